/*
 * Finds the two ends of a lens's zoom travel and lets the user accept, retype or measure them. The
 * constructor asks the camera for its position and known range and fills the fields; a test drives
 * the lens to both ends and puts it back. The fields are read into the members before a test or an
 * OK, and OK hands a changed range to the camera. OK and Cancel both return the lens to the
 * position read at opening. A busy flag turns test, OK and Cancel away while the opening read or a
 * test runs.
 */
#include "app/COpticalZoomRangeDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "FormsRuntime.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"

namespace dravik {

// Two equal reads in a row mark the end of travel. A lens that stops at 4500 reads 4500 for
// requests 10000 and 10100, so the search ends after 2 requests; one that stops at 10250 reads
// 10000, 10100, 10200, 10250, 10250 and takes 5.
int FindMaximumZoom(CCamera& camera, int* requests) {
    int request = 10000;
    camera.SetOpticalZoom(request);
    int count = 1;
    int read = camera.GetOpticalZoom();
    int maximum;
    do {
        maximum = read;
        // Checked before the next request, so a lens whose reads keep changing gets at most 200
        // requests, the last one for 10000 + 199 * 100 = 29900.
        if (count >= kMaxZoomRequests) break;
        request += 100;
        camera.SetOpticalZoom(request);
        ++count;
        read = camera.GetOpticalZoom();
    } while (read != maximum);
    maximum = read;
    if (requests) *requests = count;
    return maximum;
}

// Leaves the lens at its far end, so the caller must note the position first and set it again
// afterwards.
CValueRange MeasureZoomRange(CCamera& camera) {
    camera.SetOpticalZoom(0);
    const int minimum = camera.GetOpticalZoom();
    const int maximum = FindMaximumZoom(camera);
    return CValueRange(minimum, maximum);
}

COpticalZoomRangeDlg::COpticalZoomRangeDlg(CCamera* camera, ICameraToolView* view, bool unknownRange, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_view(view), m_unknown(unknownRange) {
    setObjectName(QStringLiteral("COpticalZoomRangeDlg"));
    setWindowTitle(QStringLiteral("Optical Zoom Range"));
    m_firstLine = new QLabel(QStringLiteral("Dravik does not  know Optical Zoom Range for this camera."), this);
    m_firstLine->setObjectName(QStringLiteral("1091"));
    auto* help = new QLabel(QStringLiteral("Press \"Test Zoom Range\" to let Dravik find it by moving the lens, "
                                           "or enter the values yourself."),
                            this);
    help->setWordWrap(true);
    m_minField = new QLineEdit(this);
    m_minField->setObjectName(QStringLiteral("1064"));
    m_maxField = new QLineEdit(this);
    m_maxField->setObjectName(QStringLiteral("1067"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("M&in Zoom:"), m_minField);
    form->addRow(QStringLiteral("M&ax Zoom:"), m_maxField);
    m_testButton = new QPushButton(QStringLiteral("Test Zoom &Range"), this);
    m_testButton->setObjectName(QStringLiteral("1050"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("2"));
    auto* helpButton = new QPushButton(QStringLiteral("&Help"), this);
    helpButton->setObjectName(QStringLiteral("1083"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_testButton);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(helpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_firstLine);
    layout->addWidget(help);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &COpticalZoomRangeDlg::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &COpticalZoomRangeDlg::reject);
    connect(m_testButton, &QPushButton::clicked, this, &COpticalZoomRangeDlg::OnTestRange);
    connect(helpButton, &QPushButton::clicked, this, [this] {
        if (m_view) m_view->ShowHelp(this, "Dravik.htm#CONTROL_ZOOM");
    });

    m_busy.Set(true);
    // -1 marks a bound that is not known. The range stays at -1 if the camera calls end before
    // GetRange, and the fields then show 0.
    CValueRange range(-1, -1);
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->DigitalZoomOff();
        m_savedZoom = m_camera->GetOpticalZoom();
        range = m_camera->GetRange("OpticalZoom");
        m_camera->Disconnect();
    });
    m_minZoom = std::max(range.GetMin(), 0);
    m_maxZoom = std::max(range.GetMax(), 0);
    if (range.GetMin() != -1 && range.GetMax() != -1)
        m_firstLine->setText(QStringLiteral("Retest or reenter the Optical Zoom Range."));
    if (m_unknown) ErrorBeep();
    ShowData();
    m_busy.Set(false);
}

// Both fields are parsed into locals first, so a bad second field leaves both members as they
// were.
bool COpticalZoomRangeDlg::ReadData() {
    int minZoom = 0, maxZoom = 0;
    if (!ReadIntField(m_minField, INT_MIN, INT_MAX, minZoom) || !ReadIntField(m_maxField, INT_MIN, INT_MAX, maxZoom))
        return false;
    m_minZoom = minZoom, m_maxZoom = maxZoom;
    return true;
}

void COpticalZoomRangeDlg::ShowData() {
    m_minField->setText(QString::number(m_minZoom));
    m_maxField->setText(QString::number(m_maxZoom));
}

void COpticalZoomRangeDlg::EnableControls(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_testButton, m_minField, m_maxField, m_ok, m_cancelButton})
        w->setEnabled(enable);
}

void COpticalZoomRangeDlg::OnTestRange() {
    if (m_busy.IsBusy() || !ReadData()) return;
    m_busy.Set(true);
    EnableControls(false);
    // The busy flag and the disabled controls come before the pumping, so a second click handled
    // here cannot start another test.
    PumpMessages(this);
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        const int before = m_camera->GetOpticalZoom();
        const CValueRange found = MeasureZoomRange(*m_camera);
        m_minZoom = found.GetMin(), m_maxZoom = found.GetMax();
        m_camera->SetOpticalZoom(before);
        // The status gets the position read back, because a lens need not stop exactly where it
        // was sent.
        if (m_view) m_view->SetZoomStatus(m_camera->GetOpticalZoom(), true);
        ShowData();
        m_camera->Disconnect();
    });
    // Repeated outside the guarded block, so the fields match the members even when that block is
    // left before its own ShowData.
    ShowData();
    m_busy.Set(false);
    EnableControls(true);
}

void COpticalZoomRangeDlg::RestoreZoom() {
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        // A lens already in place is not driven again.
        if (m_camera->GetOpticalZoom() != m_savedZoom) {
            m_camera->SetOpticalZoom(m_savedZoom);
            if (m_view) m_view->SetZoomStatus(m_camera->GetOpticalZoom(), true);
        }
        m_camera->Disconnect();
    });
}

void COpticalZoomRangeDlg::accept() {
    if (m_busy.IsBusy() || !ReadData()) return;
    // OK on an unchanged range neither asks the question nor sets the range.
    const CValueRange current = m_camera->GetRange("OpticalZoom");
    if (m_minZoom != current.GetMin() || m_maxZoom != current.GetMax()) {
        const int answer = zel::forms::messageBox(QStringLiteral("Do you want to use this zoom range in the future?"),
                                                  QStringLiteral("Dravik"), 4 | 64, this);
        // The new range is set whatever the answer; the answer only decides the last argument.
        GuardedCameraCalls(m_camera, m_view, [&] {
            m_camera->SetRange("OpticalZoom", CValueRange(m_minZoom, m_maxZoom), answer == 6);
        });
    }
    QDialog::accept();
    RestoreZoom();
}

// Escape and the window's close button also end up here, so the dialog cannot be dismissed in the
// middle of a test.
void COpticalZoomRangeDlg::reject() {
    if (m_busy.IsBusy()) return;
    RestoreZoom();
    QDialog::reject();
}

}  // namespace dravik
