/*
 * Builds a modal-style slider dialog that changes the brightness of the camera's display while it
 * is open. The constructor reads the present brightness and the permitted range in one connected
 * session and loads them into the slider. OnSlider then keeps the number beside the slider current
 * and writes to the camera at the end of a move, so OK has nothing left to send. Cancelling goes
 * through reject, which compares the camera with the value saved at opening and writes that value
 * back if they differ.
 */
#include "app/CLcdBrightnessDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/CameraDialogSupport.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"

namespace dravik {

CLcdBrightnessDlg::CLcdBrightnessDlg(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CLcdBrightnessDlg"));
    setWindowTitle(QStringLiteral("LCD Brightness Adjustment"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("1122"));
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setMinimumWidth(200);
    m_buddy = new QLineEdit(this);
    m_buddy->setObjectName(QStringLiteral("1064"));
    m_buddy->setReadOnly(true);
    m_buddy->setMaximumWidth(48);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Brightness:"), this), 0, 0);
    grid->addWidget(m_slider, 0, 1, 1, 2);
    grid->addWidget(m_buddy, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("1"), this), 1, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("7"), this), 1, 2, Qt::AlignRight);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CLcdBrightnessDlg::reject);
    ConnectScrollCodes(m_slider, this, [this](int code) { OnSlider(code); });

    // These limits stay in force if the camera's own range is not obtained, and they match the
    // fixed 1 and 7 labels under the slider.
    CValueRange range(1, 7);
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->LcdOn();
        m_savedBrightness = m_camera->GetLcdBrightness();
        range = m_camera->GetRange("LcdBrightness");
        m_camera->Disconnect();
    });
    // With signals blocked, loading the range and value is not taken for a move by the user. The
    // number field therefore has to be filled by hand afterwards, from the slider's value after
    // clamping to the range.
    m_slider->blockSignals(true);
    m_slider->setRange(range.GetMin(), range.GetMax());
    m_slider->setPageStep(1);
    m_slider->setTickInterval(1);
    m_slider->setValue(m_savedBrightness);
    m_slider->blockSignals(false);
    m_buddy->setText(Num3(m_slider->value()));
}

void CLcdBrightnessDlg::OnSlider(int code) {
    const int p = m_slider->value();
    m_buddy->setText(Num3(p));
    // Only code 8 reaches the camera; all other codes just refresh the number, so dragging does
    // not open a session for each step.
    if (code != 8) return;
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->LcdOff();
        m_camera->SetLcdBrightness(p);
        m_camera->LcdOn();
        m_camera->Disconnect();
    });
}

// Escape and the window's close button also arrive here, since QDialog routes them through reject.
// Opened at 4 and moved to 6, the camera reports 6, which differs, so 4 is written back; if it
// still reports 4, the display is not switched off and on.
void CLcdBrightnessDlg::reject() {
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        if (m_camera->GetLcdBrightness() != m_savedBrightness) {
            m_camera->LcdOff();
            m_camera->SetLcdBrightness(m_savedBrightness);
            m_camera->LcdOn();
        }
        m_camera->Disconnect();
    });
    QDialog::reject();
}

}  // namespace dravik
