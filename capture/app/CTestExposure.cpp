/*
 * Shows the camera's program mode, exposure time and aperture for editing and sends them back on
 * request. The mode member follows the list at once, while the two numbers reach their members
 * only when the fields are read on apply. After applying, the camera's own values are read back
 * and shown if they differ from the request. Edits set a modified flag, which a completed apply
 * clears.
 */
#include "app/CTestExposure.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "FormsRuntime.h"
#include "app/CameraDialogSupport.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"

namespace dravik {

CTestExposure::CTestExposure(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QWidget(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CTestExposure"));
    setWindowTitle(QStringLiteral("Custom Exposure"));
    auto* warning = new QLabel(QStringLiteral("Do not use this if you do not know what you are doing!"), this);
    m_modeList = new QComboBox(this);
    m_modeList->setObjectName(QStringLiteral("1041"));
    m_exposureField = new QLineEdit(this);
    m_exposureField->setObjectName(QStringLiteral("1012"));
    m_apertureField = new QLineEdit(this);
    m_apertureField->setObjectName(QStringLiteral("1112"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Program Mode:"), m_modeList);
    form->addRow(QStringLiteral("&Exposure Time (microseconds):"), m_exposureField);
    form->addRow(QStringLiteral("&Aperture (0 - 1000):"), m_apertureField);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addLayout(form);
    layout->addStretch(1);

    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->GetExposure(m_mode, m_aperture, m_exposureTime);
    });
    FillValueCombo(m_modeList, m_camera->GetValueList("ProgamMode"), m_mode);
    EnableForMode();
    ShowData();
    // Connected after the list is filled, so the filling does not count as an edit.
    connect(m_modeList, &QComboBox::currentIndexChanged, this, [this] {
        // The index is -1 when the list has no current item, and there is then no value to take.
        if (m_modeList->currentIndex() < 0) return;
        m_mode = ComboValue(m_modeList);
        EnableForMode();
        m_modified = true;
    });
    connect(m_exposureField, &QLineEdit::textEdited, this, [this] { m_modified = true; });
    connect(m_apertureField, &QLineEdit::textEdited, this, [this] { m_modified = true; });
}

// Mode 1 opens both fields, 2 only the aperture, 3 only the exposure time and 0 neither. Another
// mode leaves them as they were.
void CTestExposure::EnableForMode() {
    switch (m_mode) {
    case 0:
        m_exposureField->setEnabled(false), m_apertureField->setEnabled(false);
        break;
    case 1:
        m_exposureField->setEnabled(true), m_apertureField->setEnabled(true);
        break;
    case 2:
        m_exposureField->setEnabled(false), m_apertureField->setEnabled(true);
        break;
    case 3:
        m_exposureField->setEnabled(true), m_apertureField->setEnabled(false);
        break;
    default:
        break;
    }
}

bool CTestExposure::ReadData() {
    bool ok = false;
    const qulonglong exposure = m_exposureField->text().trimmed().toULongLong(&ok);
    if (!ok || exposure > 0xFFFFFFFFull) {
        zel::forms::messageBox(QStringLiteral("Please enter a positive integer."), QStringLiteral("Dravik"), 48, window());
        m_exposureField->setFocus();
        return false;
    }
    int aperture = 0;
    if (!ReadIntField(m_apertureField, 0, 1000, aperture)) return false;
    // The time is an unsigned 32-bit number kept in an int: 4000000000 is stored as -294967296,
    // and ShowData casts it back before showing it. Both members are set only after both fields
    // have passed.
    m_exposureTime = static_cast<int>(static_cast<std::uint32_t>(exposure));
    m_aperture = aperture;
    return true;
}

void CTestExposure::ShowData() {
    m_exposureField->setText(QString::number(static_cast<std::uint32_t>(m_exposureTime)));
    m_apertureField->setText(QString::number(m_aperture));
}

bool CTestExposure::OnApply() {
    if (!ReadData()) return false;
    // The request is kept in locals because GetExposure overwrites the members with what the
    // camera reports.
    const int mode = m_mode, aperture = m_aperture, exposure = m_exposureTime;
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->SetExposure(mode, aperture, exposure);
        m_camera->GetExposure(m_mode, m_aperture, m_exposureTime);
        m_camera->Disconnect();
        // This leaves only the lambda, so the flag below is still cleared.
        if (m_mode == mode && m_aperture == aperture && m_exposureTime == exposure) return;
        if (m_mode != mode) SelectComboValue(m_modeList, m_mode);
        EnableForMode();
        ShowData();
        DefaultBeep();
    });
    // Cleared last, because selecting the camera's mode in the list can run the change handler,
    // which sets the flag. The result is true even when the camera settled on other values; false
    // means a field could not be read.
    m_modified = false;
    return true;
}

}  // namespace dravik
