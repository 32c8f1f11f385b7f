#include "FormsApplication.h"

#include "DisplayCheck.h"
#include "FormsRuntime.h"
#include "UnattendedAnswers.h"
#include "WindowPlacement.h"
#include "ipc/RuntimeFolder.h"
#include "ipc/SessionBus.h"

#include <QEvent>
#include <QFileDialog>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>


namespace zel::forms {

namespace {

QtMessageHandler g_qtHandler = nullptr;

void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && (message.contains(QLatin1String("does not support propagateSizeHints")) ||
                                 message.contains(QLatin1String("does not support raise()"))))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}

FormsApplication::ErrorDisplay& display()
{
    static FormsApplication::ErrorDisplay d;
    return d;
}

int g_caught = 0;
bool g_showing = false;

// Qt's own file dialogs open at a size where their places, columns and file types show whole.
class FileDialogFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched); dialog && !dialog->property("fitted").toBool()) {
                dialog->setProperty("fitted", true);
                fitFileDialog(dialog);
            }
        return QObject::eventFilter(watched, event);
    }
};

bool named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Whether Qt's own options (one dash or two) name a platform or a display.
bool platformArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--", 2) == 0)
            ++a;
        if (std::strcmp(a, "-platform") == 0 || std::strcmp(a, "-display") == 0)
            return true;
    }
    return false;
}

// A start sent offscreen: a platform its arguments name (which Qt would take before
// QT_QPA_PLATFORM) becomes the offscreen one too.
void sendOffscreen(int argc, char** argv)
{
    static char offscreen[] = "offscreen";
    ::setenv("QT_QPA_PLATFORM", offscreen, 1);
    for (int i = 1; i + 1 < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--", 2) == 0)
            ++a;
        if (std::strcmp(a, "-platform") == 0)
            argv[i + 1] = offscreen;
    }
}

// Where the session names no runtime folder (cron, ssh), the suite's own is named for Qt and
// for the programs started from here, instead of Qt writing a line about the one it picks
// itself. One that cannot be trusted is left unnamed (its users say so).
void nameRuntimeFolder()
{
    if (named("XDG_RUNTIME_DIR"))
        return;
    try {
        ::setenv("XDG_RUNTIME_DIR", ipc::RuntimeFolder::base().c_str(), 1);
    } catch (...) {
    }
}

}  // namespace

bool FormsApplication::displayNamed(int argc, char** argv)
{
    return named("DISPLAY") || named("WAYLAND_DISPLAY") || named("QT_QPA_PLATFORM") || platformArgument(argc, argv);
}

int& FormsApplication::prepareDisplay(int& argc, char** argv, const UnattendedRoads& unattended)
{
    // Qt asks for the session bus by itself (a menu bar, accessibility).
    ipc::keepFromStartingABus();
    // A display counts only when it answers, and a platform only when Qt has its plugin: a
    // display that is gone (an ssh session's forwarding that ended, a DISPLAY left in a
    // crontab, the Wayland socket of a session that ended) would make Qt abort.
    const DisplayCheck::Outcome display = DisplayCheck::check(argc, argv);
    if (display.usable) {
        if (!display.platform.empty())
            ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
        nameRuntimeFolder();
        return argc;
    }
    DisplayCheck::release();
    const std::string& why = display.why;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (unattended.taken && unattended.taken(arguments)) {
        // Children the road starts see the same: no display, windows offscreen.
        sendOffscreen(argc, argv);
        nameRuntimeFolder();
        return argc;
    }
    std::string program = argc > 0 && argv[0] ? argv[0] : "program";
    if (const auto slash = program.rfind('/'); slash != std::string::npos)
        program.erase(0, slash + 1);
    std::string line = program + ": needs a display to show its windows (" + why + ")";
    if (!unattended.hint.empty())
        line += "; " + unattended.hint;
    line += "\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::exit(1);
}

FormsApplication::FormsApplication(int& argc, char** argv, const UnattendedRoads& unattended)
    : QApplication(prepareDisplay(argc, argv, unattended), argv)
{
    // Qt has made its connection to the display: the check's own may go now without the
    // display's server resetting in between.
    DisplayCheck::release();
    if (windowsInvisible())
        g_qtHandler = qInstallMessageHandler(quietOffscreen);
    // Where nobody can answer a modal window, it is answered as soon as it shows.
    installEventFilter(new UnattendedAnswers(this));
    installEventFilter(new FileDialogFit(this));
}

FormsApplication::~FormsApplication()
{
    if (g_qtHandler) {
        qInstallMessageHandler(g_qtHandler);
        g_qtHandler = nullptr;
    }
}

bool FormsApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleEscapedError(std::current_exception());
        return true;
    }
}

FormsApplication::ErrorDisplay FormsApplication::setErrorDisplay(ErrorDisplay d)
{
    std::swap(display(), d);
    return d;
}

void FormsApplication::handleEscapedError(std::exception_ptr error)
{
    ++g_caught;
    if (g_showing) {
        // Under the window of another caught error only the line is written.
        reportLine(describe(error));
        return;
    }
    // Where no window can be seen and nothing answers one, the run must not wait for one.
    const bool show = !nobodyAnswers();
    g_showing = true;
    try {
        if (display())
            display()(error, show);
        else
            showPlainly(error, show);
    } catch (...) {
        // A display that fails itself still leaves the line on standard error.
        reportLine(describe(error));
    }
    g_showing = false;
}

int FormsApplication::escapedErrors() { return g_caught; }

int FormsApplication::exitCode(int code)
{
    return code == 0 && g_caught > 0 && windowsInvisible() ? 1 : code;
}

std::string FormsApplication::describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Out of memory.";
    } catch (const std::exception& e) {
        if (e.what() && *e.what())
            return e.what();
    } catch (...) {
    }
    return "Unexpected error.";
}

void FormsApplication::showPlainly(std::exception_ptr error, bool show)
{
    const std::string text = describe(error);
    if (windowsInvisible())
        reportLine(text);
    if (show) {
        UnattendedAnswers::Reported reported;  // the line above says it
        messageBox(QString::fromStdString(text), applicationName(), 16);
    }
}

}  // namespace zel::forms
