/*
 * Lets the user set the camera's optical zoom with a slider, try it with a test picture, and go
 * back to the zoom found at opening. The constructor saves that zoom and fits the slider to the
 * camera's range; if the range is unknown, the range dialog is scheduled. The end of a slider move
 * goes through NudgeZoom, and the slider then takes the zoom the camera reports. While m_busy is
 * set, OK is ignored and Cancel is only noted in m_cancel, to be carried out when the test ends.
 */
#include "app/COpticalZoomDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/COpticalZoomRangeDlg.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"

namespace dravik {

// Asks for target and, if the camera has not moved in the wanted direction, asks for ever larger
// steps. From 10 to 11 with the camera staying at 10, it next requests 13, then 15; if that gives
// 12, the loop ends and 12 is returned. The result can thus differ from target. kMaxZoomRequests
// counts the first request too and bounds the loop when the zoom does not move at all.
int NudgeZoom(CCamera& camera, int target) {
    const int start = camera.GetOpticalZoom();
    if (start == target) return target;
    camera.SetOpticalZoom(target);
    int requests = 1;
    int v = camera.GetOpticalZoom();
    const bool up = start < target;
    for (int step = 3; (up ? v <= start : v >= start) && requests < kMaxZoomRequests; step += 2, ++requests) {
        camera.SetOpticalZoom(up ? v + step : v - step);
        v = camera.GetOpticalZoom();
    }
    return v;
}

COpticalZoomDlg::COpticalZoomDlg(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("COpticalZoomDlg"));
    setWindowTitle(QStringLiteral("Optical Zoom Adjustment"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("1009"));
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setMinimumWidth(240);
    m_buddy = new QLineEdit(this);
    m_buddy->setObjectName(QStringLiteral("1010"));
    m_buddy->setReadOnly(true);
    m_buddy->setMaximumWidth(48);
    m_minLabel = new QLabel(this);
    m_minLabel->setObjectName(QStringLiteral("1052"));
    m_maxLabel = new QLabel(this);
    m_maxLabel->setObjectName(QStringLiteral("1051"));
    m_rangeButton = new QPushButton(QStringLiteral("Zoom &Range"), this);
    m_rangeButton->setObjectName(QStringLiteral("1050"));
    m_testButton = new QPushButton(QStringLiteral("&Test"), this);
    m_testButton->setObjectName(QStringLiteral("1001"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("2"));
    auto* helpButton = new QPushButton(QStringLiteral("&Help"), this);
    helpButton->setObjectName(QStringLiteral("1083"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Optical zoom:"), this), 0, 0);
    grid->addWidget(m_slider, 0, 1, 1, 2);
    grid->addWidget(m_buddy, 0, 3);
    grid->addWidget(m_minLabel, 1, 1, Qt::AlignLeft);
    grid->addWidget(m_maxLabel, 1, 2, Qt::AlignRight);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_rangeButton);
    buttons->addWidget(m_testButton);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(helpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &COpticalZoomDlg::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &COpticalZoomDlg::reject);
    connect(m_testButton, &QPushButton::clicked, this, &COpticalZoomDlg::OnTest);
    connect(m_rangeButton, &QPushButton::clicked, this, [this] { OnZoomRange(false); });
    connect(helpButton, &QPushButton::clicked, this, [this] {
        if (m_view) m_view->ShowHelp(this, "Dravik.htm#CONTROL_ZOOM");
    });
    ConnectScrollCodes(m_slider, this, [this](int code) { OnSlider(code); });

    m_busy.Set(true);
    // -1 to -1 stands for an unknown range, and it remains so if the calls below do not deliver
    // one.
    CValueRange range(-1, -1);
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->DigitalZoomOff();
        m_savedZoom = m_camera->GetOpticalZoom();
        range = m_camera->GetRange("OpticalZoom");
        SetUpSlider(range, m_savedZoom);
        m_camera->LcdOn();
        if (m_view) m_view->SetLcdStatus(true, true);
        m_camera->Disconnect();
    });
    // Repeats the set-up for the case where the guarded block ended before its own call; the
    // slider then covers 0 to 0.
    SetUpSlider(range, m_savedZoom);
    m_busy.Set(false);
    // An unknown range: the range dialog opens as soon as this one runs.
    if (range.GetMin() == -1 && range.GetMax() == -1)
        QTimer::singleShot(0, this, [this] { OnZoomRange(true); });
}

COpticalZoomDlg::~COpticalZoomDlg() {
    // m_closed is set wherever the dialog finishes normally, so the zoom is not restored a second
    // time, nor after OK.
    if (m_closed || !m_cancel) return;
    // Cancel was asked for during a test and the window goes without its handler.
    RestoreZoom();
}

void COpticalZoomDlg::SetUpSlider(const CValueRange& range, int position) {
    // Negative limits are raised to 0, so the unknown range -1 to -1 becomes 0 to 0.
    const int minimum = std::max(range.GetMin(), 0), maximum = std::max(range.GetMax(), 0);
    m_slider->blockSignals(true);
    // The range must precede the value, because QSlider clamps: a zoom of 120 set under the
    // default limit of 99 would be cut to 99.
    m_slider->setRange(minimum, maximum);
    m_slider->setPageStep(10);
    m_slider->setTickInterval(10);
    m_slider->setValue(position);
    m_slider->blockSignals(false);
    m_buddy->setText(Num3(m_slider->value()));
    m_minLabel->setText(Num3(minimum));
    m_maxLabel->setText(Num3(maximum));
}

void COpticalZoomDlg::OnSlider(int code) {
    // Codes below 8 only update the number during a move, code 8 sends the zoom to the camera, and
    // higher codes are ignored.
    if (code < 8) {
        m_buddy->setText(Num3(m_slider->value()));
        return;
    }
    if (code > 8) return;
    const int target = m_slider->value();
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        const int v = NudgeZoom(*m_camera, target);
        if (m_view) m_view->SetZoomStatus(v, true);
        SetSliderQuietly(m_slider, v);
        m_buddy->setText(Num3(v));
        m_camera->LcdOff();
        m_camera->LcdOn();
        m_camera->Disconnect();
    });
}

void COpticalZoomDlg::OnZoomRange(bool unknownRange) {
    {
        COpticalZoomRangeDlg range(m_camera, m_view, unknownRange, this);
        range.exec();
    }
    const CValueRange range = m_camera->GetRange("OpticalZoom");
    // The slider's present value is kept as the position if the camera cannot be read.
    int position = m_slider->value();
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        position = m_camera->GetOpticalZoom();
        m_camera->Disconnect();
    });
    SetUpSlider(range, position);
}

void COpticalZoomDlg::EnableControls(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_testButton, m_rangeButton, m_slider, m_ok, m_cancelButton})
        w->setEnabled(enable);
}

void COpticalZoomDlg::OnTest() {
    // PumpMessages handles waiting events, so a second click could otherwise start a test inside
    // this one.
    if (m_busy.IsBusy()) return;
    m_busy.Set(true);
    EnableControls(false);
    PumpMessages(this);
    if (m_view) {
        m_view->ClearFocusSamples();
        m_view->TakePictureAt(4);
    }
    m_busy.Set(false);
    EnableControls(true);
    // Although the Cancel button is disabled during the test, Escape and the window's close button
    // still reach reject, which then only sets m_cancel. That request is completed here, once the
    // picture has been taken.
    if (m_cancel) {
        RestoreZoom();
        m_closed = true;
        QDialog::reject();
    }
}

void COpticalZoomDlg::RestoreZoom() {
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        // Comparing first avoids moving the zoom and switching the display off and on when nothing
        // changed. The status gets the value read back, not the one requested.
        if (m_camera->GetOpticalZoom() != m_savedZoom) {
            m_camera->SetOpticalZoom(m_savedZoom);
            if (m_view) m_view->SetZoomStatus(m_camera->GetOpticalZoom(), true);
            m_camera->LcdOff();
            m_camera->LcdOn();
        }
        m_camera->Disconnect();
    });
}

// The zoom was already sent when the slider move ended, so accepting just closes the dialog and
// leaves the camera as it is.
void COpticalZoomDlg::accept() {
    if (m_busy.IsBusy()) return;
    m_closed = true;
    QDialog::accept();
}

void COpticalZoomDlg::reject() {
    if (m_busy.IsBusy()) {
        m_cancel = true;
        return;
    }
    RestoreZoom();
    m_closed = true;
    QDialog::reject();
}

}  // namespace dravik
