/*
 * Builds a plain-text report on the system and the connected camera, one line at a time, when the
 * button is clicked. OnGather() runs the camera calls in order inside GuardedCameraCalls() and
 * hands each finding to Report(), which appends it and pumps messages so that the text grows while
 * the work goes on. The zoom position and the busy state are put back at the end.
 */
#include "app/CCamTest.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>

#include "app/CDetectCapabilitiesDlg.h"
#include "app/COpticalZoomRangeDlg.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"
#include "camera/DiagnosticsLog.h"

namespace dravik {

// Takes the first PRETTY_NAME line that leaves some text once a matching pair of quotes and the
// control characters are gone: PRETTY_NAME="Debian" gives Debian. An empty value lets the search
// go on, and a file that cannot be opened ends in "Unknown".
std::string OperatingSystemName() {
    std::ifstream in(GetDiagnosticsPlaces().osRelease);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
        std::string v = line.substr(12);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
        std::string out;
        for (unsigned char c : v)
            if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
        if (!out.empty()) return out;
    }
    return "Unknown";
}

CCamTest::CCamTest(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QWidget(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CCamTest"));
    setWindowTitle(QStringLiteral("Testing Camera Capabilities"));
    auto* warning = new QLabel(QStringLiteral("Do not use this if you do not know what you are doing!"), this);
    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(QStringLiteral("1064"));
    m_report->setReadOnly(true);
    m_report->setMinimumSize(380, 200);
    m_gather = new QPushButton(QStringLiteral("&Gather"), this);
    m_gather->setObjectName(QStringLiteral("1110"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addWidget(m_report, 1);
    layout->addWidget(m_gather, 0, Qt::AlignLeft);
    connect(m_gather, &QPushButton::clicked, this, &CCamTest::OnGather);
}

std::string CCamTest::GetReport() const { return m_report->toPlainText().toStdString(); }

void CCamTest::Report(const std::string& line) {
    m_report->moveCursor(QTextCursor::End);
    m_report->insertPlainText(QString::fromStdString(line));
    PumpMessages(this);
}

void CCamTest::OnGather() {
    // Report() pumps messages in the middle of the run, so a second call could arrive before the
    // first is done; it is turned away here.
    if (m_busy.IsBusy()) return;
    m_busy.Set(true);
    m_gather->setEnabled(false);
    m_report->clear();
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        Report("OS: " + OperatingSystemName() + "\n");
        Report("Camera Type: " + m_camera->GetCameraType() + "\n");
        Report("Camera ID: " + m_camera->GetCameraId() + "\n");
        m_camera->DigitalZoomOff();
        // Remembered before the range is measured, so that the lens can be sent back to where the
        // user had it.
        const int zoom = m_camera->GetOpticalZoom();
        const CValueRange range = MeasureZoomRange(*m_camera);
        m_camera->SetOpticalZoom(zoom);
        if (m_view) m_view->SetZoomStatus(m_camera->GetOpticalZoom(), true);
        char line[64];
        std::snprintf(line, sizeof line, "Zoom: %d-%d\n", range.GetMin(), range.GetMax());
        Report(line);
        // The firmware text is read from a picture, so one is taken only when the view holds none
        // yet.
        if (m_view && m_view->GetPictureCount() == 0) {
            m_view->TakePicture();
            PumpMessages(this);
        }
        // Without a picture (the take failed) there is no firmware text to read.
        std::string firmware;
        if (m_view && m_view->GetPictureCount() > 0) firmware = PictureSoftware(*m_view->GetPicture(0));
        Report("Firmware version: " + firmware + "\n");
        m_camera->Disconnect();
    });
    m_gather->setEnabled(true);
    m_busy.Set(false);
}

}  // namespace dravik
