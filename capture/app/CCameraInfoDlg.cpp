/*
 * Shows the camera's type, ID and clock, and on OK writes back an edited ID and, if asked, the
 * computer's time. The constructor reads everything once and then starts a one-second timer, whose
 * ticks run ReadClock() again. Clock values are automation dates, counted in days, and pass
 * through ShownFromCamera() on the way in and CameraFromLocal() on the way out. Both use the same
 * offset, so a time that was set reads back as the local time.
 */
#include "app/CCameraInfoDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <time.h>

#include <chrono>

#include "app/CameraDialogSupport.h"
#include "app/CameraToolView.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"
#include "camera/CCamera.h"

namespace dravik {

CCameraInfoDlg::CCameraInfoDlg(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CCameraInfoDlg"));
    setWindowTitle(QStringLiteral("Camera Info"));
    auto* form = new QFormLayout;
    m_type = new QLineEdit(this);
    m_type->setObjectName(QStringLiteral("1021"));
    m_type->setReadOnly(true);
    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("1022"));
    m_date = new QLabel(this);
    m_date->setObjectName(QStringLiteral("1045"));
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("1046"));
    m_setTime = new QCheckBox(QStringLiteral("&Set Current Time"), this);
    m_setTime->setObjectName(QStringLiteral("1044"));
    form->addRow(QStringLiteral("Camera Type:"), m_type);
    form->addRow(QStringLiteral("Camera ID:"), m_id);
    form->addRow(QStringLiteral("Date:"), m_date);
    form->addRow(QStringLiteral("Time:"), m_time);
    form->addRow(QString(), m_setTime);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_type->setText(QString::fromStdString(m_camera->GetCameraType()));
        m_id->setText(QString::fromStdString(m_camera->GetCameraId()));
        ReadClock();
        m_camera->Disconnect();
    });
    // Taken from the field rather than from the camera, because accept() compares it with the same
    // field. If the read failed before the ID arrived, both are empty and no ID is written unless
    // the user types one.
    m_idAtOpening = m_id->text().toStdString();
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CCameraInfoDlg::OnTimer);
    m_timer->start();
}

// The offset belongs to the moment given by the program's clock, so it follows daylight saving.
// localtime_r() need not look at the time zone setting by itself, hence the tzset() before it. Two
// hours ahead of UTC gives 7200.
long CCameraInfoDlg::UtcOffsetSeconds() {
    const auto now = zel::AutomationDate::toTimePoint(zel::Clock::current().now(), true);
    const time_t t = std::chrono::system_clock::to_time_t(now);
    struct tm local {};
    ::tzset();
    ::localtime_r(&t, &local);
    return local.tm_gmtoff;
}

double CCameraInfoDlg::ShownFromCamera(double cameraValue, long offsetSeconds) {
    return cameraValue - offsetSeconds / 86400.0;
}

double CCameraInfoDlg::CameraFromLocal(double localValue, long offsetSeconds) {
    return localValue + offsetSeconds / 86400.0;
}

// Uses its own table instead of the locale's month names, so the text stays English everywhere.
// Months count from 1: month 3, day 5 of 2024 gives "March 05, 2024".
std::string CCameraInfoDlg::DateText(double date) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    const auto p = zel::AutomationDate::toParts(date);
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d, %04d", kMonths[p.month - 1], p.day, p.year);
    return text;
}

std::string CCameraInfoDlg::TimeText(double date) {
    const auto p = zel::AutomationDate::toParts(date);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    return text;
}

void CCameraInfoDlg::ReadClock() {
    m_camera->Connect();
    const double shown = ShownFromCamera(m_camera->GetCameraTime(), UtcOffsetSeconds());
    m_date->setText(QString::fromStdString(DateText(shown)));
    m_time->setText(QString::fromStdString(TimeText(shown)));
    m_camera->Disconnect();
    // Cleared only after a complete read, which ends a run of failures and lets the next one show
    // its box again.
    m_errorShown = false;
}

void CCameraInfoDlg::OnTimer() {
    try {
        ReadClock();
    } catch (...) {
        // One box per run of failures: a camera that stays away would otherwise show one
        // every second.
        if (m_errorShown) {
            // ReadClock() threw before reaching its own Disconnect(), so that is made up for here;
            // a failure of this call is swallowed to keep it from leaving the timer's slot.
            try {
                m_camera->Disconnect();
            } catch (...) {
            }
            if (m_view) m_view->SetStatusText("Error.");
            return;
        }
        // Set before the report, so that a tick arriving while the box is up takes the quiet
        // branch above.
        m_errorShown = true;
        ReportCameraFailure(m_camera, m_view, std::current_exception());
    }
}

// The timer stops first, so no tick reads the clock while the ID and time are being written. The
// dialog is closed before the camera is touched, and a failure there no longer keeps it open.
void CCameraInfoDlg::accept() {
    m_timer->stop();
    QDialog::accept();
    const std::string id = m_id->text().toStdString();
    const bool setTime = m_setTime->isChecked();
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        if (id != m_idAtOpening) m_camera->SetCameraId(id.c_str());
        // The time is fetched only now, after the ID has been sent, so that it is not already old
        // when it reaches the camera.
        if (setTime)
            m_camera->SetCameraTime(CameraFromLocal(zel::Clock::current().now(), UtcOffsetSeconds()));
        m_camera->Disconnect();
    });
}

}  // namespace dravik
