/*
 * Turns an error into message-box text and shows it while a process-wide counter is above 0.
 * ReportException takes an exception of any type, has FamilyError convert it, adds the caller's
 * line and passes the object to ReportError, which checks the counter before it builds the text.
 * The counter starts at 0, so no box appears until EnableErrorReports(true) has run.
 */
#include "errors/ReportError.h"

#include <QGuiApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "FormsRuntime.h"
#include "UnattendedAnswers.h"
#include "errors/_kor_take_error.h"
#include "errors/_w32_error.h"

namespace dravik {

namespace {
std::uint32_t g_reportCounter = 0;
QPointer<QWidget>& Owner()
{
    // QPointer becomes null when its widget is destroyed, so a box shown after that gets no owner
    // instead of a dangling pointer.
    static QPointer<QWidget> owner;
    return owner;
}
constexpr int kBoxOkExclamation = 0x30;
}  // namespace

std::string ErrorReportText(_kor_take_error& error)
{
    std::string text;
    if (error.HasCode()) {
        char code[16];
        // Two digits are the least width, not the most: 5 prints as 05, 0x8002802C as all eight
        // digits, which fit the 16 bytes with their end.
        std::snprintf(code, sizeof code, "%02x", static_cast<unsigned>(error.GetCode()));
        text = "Error: " + error.GetName() + "(0x" + code + ")\n" + error.GetContext();
    } else {
        text = "Unknown Error\n\n" + error.GetContext();
    }
    // The box's buffer holds 2048 characters including the end.
    QString q = QString::fromStdString(text);
    if (q.size() > 2047)
        q.truncate(2047);
    return q.toStdString();
}

void ReportError(_kor_take_error& error)
{
    if (ErrorReportsMuted())
        return;
    try {
        const std::string text = ErrorReportText(error);
        // Without a visible display the text also goes to standard error, on one line.
        const QString platform = QGuiApplication::platformName();
        const bool unseen = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
        if (unseen) {
            const QString line = QString::fromStdString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        // The line above already tells the box's text.
        std::optional<zel::forms::UnattendedAnswers::Reported> reported;
        // The optional lives until the try block ends, so the object spans the messageBox call
        // below.
        if (unseen)
            reported.emplace();
        zel::forms::messageBox(QString::fromStdString(text), QStringLiteral("Dravik"), kBoxOkExclamation, Owner());
    } catch (...) {
        // Reporting never raises.
    }
}

void ReportException(const std::exception_ptr& error, const std::string& line)
{
    const std::exception_ptr family = FamilyError(error);
    try {
        std::rethrow_exception(family);
    } catch (_kor_take_error& e) {
        try {
            if (!line.empty())
                e.AddContextLine(line);
        } catch (...) {
            // A line that could not be added leaves the error as it was.
        }
        ReportError(e);
    } catch (...) {
    }
}

void EnableErrorReports(bool on)
{
    // Taking one away at 0 must do nothing: the unsigned counter would wrap to its largest value
    // and unmute every report.
    if (on)
        ++g_reportCounter;
    else if (g_reportCounter != 0)
        --g_reportCounter;
}

bool ErrorReportsMuted() { return g_reportCounter == 0; }

void SetErrorReportOwner(QWidget* owner) { Owner() = owner; }

}  // namespace dravik
