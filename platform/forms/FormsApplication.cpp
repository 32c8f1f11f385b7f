#include "FormsApplication.h"

#include "DisplayCheck.h"
#include "FormsRuntime.h"
#include "QtArguments.h"
#include "ScriptedAnswers.h"
#include "UnattendedAnswers.h"
#include "WindowPlacement.h"
#include "files/FileSizeLimit.h"
#include "ipc/RuntimeFolder.h"
#include "ipc/SessionBus.h"
#include "process/StartLimits.h"

#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <csignal>
#include <unistd.h>

#ifdef ZEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace zel::forms {

namespace {

bool named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// What a program's start knows for the lines it may have to write while Qt starts and after:
// set before Qt is asked for anything.
struct Start {
    std::string program = "program";  // the program's file name, which begins its lines
    std::string hint;                 // how to run without a display
    std::string platform;             // the platform Qt is told ("" where Qt chooses its own)
    std::string xDisplay;             // the X display Qt is told
    bool road = false;                // the start is on one of the program's unattended roads
    std::string tooFewFiles;          // the line of a start the open-file limit leaves short
    std::vector<std::string> argv;    // the arguments as the program got them
    // Qt's messages while it starts, held back until it has started.
    struct Held {
        QtMsgType type;
        QString message;
        const char* file;
        int line;
        const char* function;
        const char* category;
    };
    std::mutex mutex;
    std::vector<Held> held;
    QtMessageHandler before = nullptr;  // the handler of messages before Qt started
};

Start& start()
{
    static Start s;
    return s;
}

// Writes a line on standard error as it stands, without the C library's buffers (which a
// program ending at once would not empty).
void writeLine(const std::string& line)
{
    std::fflush(stdout);
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

// The program's one line where it cannot show its windows, and its end with 1: at once (not
// through the program's exit handlers) where Qt was starting.
[[noreturn]] void needsADisplay(const std::string& why, bool atOnce)
{
    const Start& s = start();
    std::string line = s.program + ": needs a display to show its windows (" + why + ")";
    if (!s.hint.empty())
        line += "; " + s.hint;
    writeLine(line + "\n");
    if (atOnce)
        ::_exit(1);
    std::exit(1);
}

bool windowsUnseenOn(const std::string& platform)
{
    const QString p = QString::fromStdString(platform).section(QLatin1Char(':'), 0, 0);
    return p.compare(QLatin1String("offscreen"), Qt::CaseInsensitive) == 0 ||
           p.compare(QLatin1String("minimal"), Qt::CaseInsensitive) == 0;
}

// The box of a start the open-file limit leaves short, once Qt has started on a display where
// windows are seen (its line is written already); then the end with 1, at once: nothing of the
// program has run.
[[noreturn]] void tooFewOpenFiles()
{
    const Start& s = start();
    if (!windowsInvisible()) {
        ScriptedAnswers::installFromEnvironment();
        UnattendedAnswers::Reported reported;  // the line says it
        QString text = QString::fromStdString(s.tooFewFiles.substr(s.program.size() + 2));
        text[0] = text[0].toUpper();
        messageBox(text + QLatin1Char('.'), QString::fromStdString(s.program), 16);
    }
    std::fflush(stdout);
    ::_exit(1);
}

// Where Qt cannot start the platform it was told (its plugin ends the program: no device for
// eglfs, no screen for linuxfb), an unattended road starts again on the offscreen platform,
// once: that start names offscreen, which is not started again. Returns only where it cannot.
void startAgainOffscreen()
{
    Start& s = start();
    if (!s.road || QString::fromStdString(s.platform).compare(QLatin1String("offscreen"), Qt::CaseInsensitive) == 0)
        return;
    std::vector<char*> argv;
    for (std::string& a : s.argv)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(s.argv.size());
    offscreenArguments(argc, argv.data());
    // Children the road starts see the same, as where no display counts.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    DisplayCheck::release();
    ::execv("/proc/self/exe", argv.data());
}

// Where an address-space limit is set and the plugin of the platform Qt could not start cannot
// be loaded for want of room now either, the line says so: the display is there.
void platformUnmapped()
{
    if (process::addressSpaceLimitKb() == 0)
        return;
    const Start& s = start();
    const std::string platform = s.platform.empty() ? "xcb" : s.platform.substr(0, s.platform.find_first_of(":;"));
    const std::string file = DisplayCheck::platformPluginFile(platform);
    if (file.empty())
        return;
    void* plugin = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin != nullptr) {
        ::dlclose(plugin);
        return;
    }
    const char* error = ::dlerror();
    const std::string why = error != nullptr ? error : "";
    if (!process::loadFailedForAddressSpace(why))
        return;
    writeLine(s.program + ": the address-space limit (ulimit -v) is " + std::to_string(process::addressSpaceLimitKb()) +
              " KB, too little to load the platform plugin " + platform + " (" + why + ")\n");
    ::_exit(1);
}

[[noreturn]] void platformFailed(const std::string& what)
{
    startAgainOffscreen();
    platformUnmapped();
    const std::string& platform = start().platform;
    needsADisplay("Qt cannot start " + (platform.empty() ? std::string("its platform") : "the platform " + platform) +
                      (what.empty() ? "" : ": " + what),
                  true);
}

// Qt could not start a thread (the system refused its stack: an address-space limit, a limit of
// processes): Qt would wait for the thread for ever (the D-Bus connection's, the display's event
// reader) or never run what it hands it. The program ends with one line at once instead.
void endWhereAThreadCouldNotStart(const QString& message)
{
    if (!message.startsWith(QLatin1String("QThread::start: Thread creation error")))
        return;
    // Qt's message ends with the system's reason in parentheses.
    const qsizetype open = message.lastIndexOf(QLatin1Char('('));
    std::string line = start().program + ": Qt cannot start a thread";
    if (open >= 0)
        line += " " + message.mid(open).toStdString();
    if (const std::uint64_t limitKb = process::addressSpaceLimitKb(); limitKb != 0)
        line += "; the address-space limit (ulimit -v) is " + std::to_string(limitKb) + " KB";
    writeLine(line + "\n");
    ::_exit(1);
}

// Qt's messages while it starts: a fatal one (a platform plugin that cannot start ends the
// program through it) becomes the program's own line; the others wait until Qt has started.
void whileQtStarts(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    endWhereAThreadCouldNotStart(message);
    Start& s = start();
    std::unique_lock lock(s.mutex);
    if (type != QtFatalMsg) {
        s.held.push_back({type, message, context.file, context.line, context.function, context.category});
        return;
    }
    QString said = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    // Qt's general word on platform plugins says nothing of what failed; the warning before it does.
    if (said.startsWith(QLatin1String("This application failed to start because no Qt platform plugin"))) {
        said.clear();
        for (const Start::Held& h : s.held)
            if (h.type == QtWarningMsg || h.type == QtCriticalMsg)
                said = h.message.section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    lock.unlock();
    platformFailed(said.toStdString());
}

// Once Qt has started: the messages held back go to the handler there was before, unless
// the platform started without a screen (linuxfb without a framebuffer), which would end the
// program at its first window.
void qtStarted()
{
    Start& s = start();
    qInstallMessageHandler(s.before);
    if (QGuiApplication::screens().isEmpty())
        platformFailed("it has no screen");
    std::vector<Start::Held> held;
    {
        std::lock_guard lock(s.mutex);
        held.swap(s.held);
    }
    for (const Start::Held& h : held)
        qt_message_output(h.type, QMessageLogContext(h.file, h.line, h.function, h.category), h.message);
}

// After the start: the handler of Qt's messages the program runs with.
QtMessageHandler g_qtHandler = nullptr;
#ifdef ZEL_HAVE_XCB
// Qt's connection to the X display, while the application lives.
xcb_connection_t* g_xConnection = nullptr;
#endif

// The X display went away (its server ended, the ssh forwarding broke): the program's one
// line, and its end with 1 at once. Nothing of the program runs on (no window's Shutdown
// re-entered from the middle of an X call): what it was writing stays as it was, which the
// whole-file writer keeps whole.
[[noreturn]] void displayWentAway()
{
    const Start& s = start();
    writeLine(s.program + ": the display " + s.xDisplay + " went away\n");
    ::_exit(1);
}

// The X library's handler of a connection it finds broken (its own writes lines and exits
// through the program's exit handlers).
struct XDisplayOpaque;
int xConnectionBroke(XDisplayOpaque*)
{
    displayWentAway();
}

// Qt's messages while the program runs.
void whileQtRuns(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    endWhereAThreadCouldNotStart(message);
#ifdef ZEL_HAVE_XCB
    // Qt's X platform says that its connection broke and ends the program without a line of
    // the program's own.
    if (g_xConnection != nullptr && xcb_connection_has_error(g_xConnection) != 0)
        displayWentAway();
#endif
    if (type == QtWarningMsg && windowsInvisible() &&
        (message.contains(QLatin1String("does not support propagateSizeHints")) ||
         message.contains(QLatin1String("does not support raise()"))))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}

#ifdef ZEL_HAVE_XCB
// A write to an X server that has just gone raises SIGPIPE, which ends the program without a
// word before the X library or Qt see the connection broken (as they do when their read finds
// it closed first). Caught by a handler that does nothing, the write fails, the connection
// reports its error and the program ends with its line. A handler, unlike SIG_IGN, goes back
// to the default at exec; one the program set itself is left alone.
void writesToAGoneServerFail()
{
    struct sigaction old;
    std::memset(&old, 0, sizeof old);
    if (::sigaction(SIGPIPE, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
        return;
    zel::files::treatBrokenPipeAsWriteError();
}
#endif

// On the X platform, a display that goes away ends the program with its own line.
bool watchTheXDisplay()
{
#ifdef ZEL_HAVE_XCB
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    g_xConnection = x11 != nullptr ? x11->connection() : nullptr;
    if (g_xConnection == nullptr)
        return false;
    writesToAGoneServerFail();
    // The X library the platform loaded (Qt's X platform uses it beside its own connection).
    if (void* library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
        using Handler = int (*)(XDisplayOpaque*);
        using SetHandler = Handler (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(library, "XSetIOErrorHandler")))
            set(&xConnectionBroke);
        ::dlclose(library);
    }
    return true;
#else
    return false;
#endif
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

int& FormsApplication::prepareDisplay(int& argc, char** argv, const UnattendedRoads& unattended,
                                      const process::StartNeeds* needs)
{
    Start& s = start();
    if (argc > 0 && argv[0] != nullptr) {
        s.program = argv[0];
        if (const auto slash = s.program.rfind('/'); slash != std::string::npos)
            s.program.erase(0, slash + 1);
    }
    // The system's limits before anything starts a thread: Qt gives each thread an event loop
    // with a descriptor of its own (GLib ends the program by a signal where it gets none), and
    // a thread Qt cannot start leaves the program waiting for it for ever.
    const process::OpenFileLimit files = process::raiseOpenFileLimit();
    process::fitAllocatorToAddressSpace();
    s.hint = unattended.hint;
    s.argv.assign(argv, argv + argc);
    // What Qt takes out of the arguments, and what the program reads: its road is decided on
    // the latter, as the program itself reads its arguments once Qt has started.
    const QtArguments qt = readQtArguments(argc, argv);
    s.road = unattended.taken && unattended.taken(qt.program);
    // The address space the start needs on the platform it is about to use: where the windows
    // are seen, Qt's display and D-Bus threads, the platform plugin and fonts come with it. A
    // start below what any platform needs ends before the display check (which maps Qt's
    // plugins to read them), naming the need of the platform the arguments and the environment
    // name; the others once the check has decided.
    const auto addressSpaceShortage = [&](bool onADisplay) {
        return process::addressSpaceShortage(
            s.program, needs ? needs->addressSpaceFor(onADisplay) : process::AddressSpaceNeed{});
    };
    const auto endShortOfAddressSpace = [&](const std::string& line) {
        DisplayCheck::release();
        writeLine(line + "\n");
        std::exit(1);
    };
    const std::string platformNamed = !qt.platform.empty()     ? qt.platform
                                      : named("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM")
                                                                 : "";
    const bool displayNamed = !platformNamed.empty()
                                  ? !windowsUnseenOn(platformNamed)
                                  : !qt.display.empty() || named("DISPLAY") || named("WAYLAND_DISPLAY");
    if (!addressSpaceShortage(false).empty())
        endShortOfAddressSpace(addressSpaceShortage(displayNamed));
    // Open files: the need of the platform named (the display check itself needs descriptors;
    // where it cannot have them the display would look missing), or of the display the check
    // finds where none was named (below).
    const auto openFilesShortage = [&](bool onADisplay) {
        return process::openFilesShortage(s.program, needs ? needs->openFilesFor(onADisplay) : process::OpenFilesNeed{});
    };
    s.tooFewFiles = openFilesShortage(displayNamed);
    // Qt asks for the session bus by itself (a menu bar, accessibility).
    ipc::keepFromStartingABus();
    // A display counts only when it answers, and a platform only when Qt has its plugin: a
    // display that is gone (an ssh session's forwarding that ended, a DISPLAY left in a
    // crontab, the Wayland socket of a session that ended) would make Qt abort. The check
    // starts no thread where none can be had.
    const DisplayCheck::Outcome display = DisplayCheck::check(qt);
    const std::string platform = !display.platform.empty() ? display.platform : platformNamed;
    const bool onADisplay = display.usable && !windowsUnseenOn(platform);
    // A start that needs a display and has none says that instead (below).
    if (display.usable || s.road)
        if (const std::string line = addressSpaceShortage(onADisplay); !line.empty())
            endShortOfAddressSpace(line);
    if (s.tooFewFiles.empty() && onADisplay && !displayNamed)
        s.tooFewFiles = openFilesShortage(true);
    // Too few open files: the line is written; the box too, where a display shows it and the
    // limit leaves it room (Qt starts for it, and the constructor ends the program).
    if (!s.tooFewFiles.empty()) {
        writeLine(s.tooFewFiles + "\n");
        if (!onADisplay || files.soft < kOpenFilesForTheBox) {
            DisplayCheck::release();
            std::exit(1);
        }
    }
    if (display.usable) {
        if (!display.platform.empty())
            ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
    } else {
        DisplayCheck::release();
        if (!s.road)
            needsADisplay(display.why, false);
        // Children the road starts see the same: no display, windows offscreen.
        offscreenArguments(argc, argv);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    nameRuntimeFolder();
    s.platform = qt.platform.empty() ? (named("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") : qt.platform;
    if (!display.usable)
        s.platform = "offscreen";
    s.xDisplay = qt.display.empty() ? (named("DISPLAY") ? std::getenv("DISPLAY") : "") : qt.display;
    // A platform plugin that cannot start ends the program through Qt's fatal message.
    s.before = qInstallMessageHandler(whileQtStarts);
    return argc;
}

FormsApplication::FormsApplication(int& argc, char** argv, const UnattendedRoads& unattended)
    : FormsApplication(argc, argv, unattended, process::StartNeeds{})
{
}

FormsApplication::FormsApplication(int& argc, char** argv, const UnattendedRoads& unattended,
                                   const process::StartNeeds& needs)
    : QApplication(prepareDisplay(argc, argv, unattended, &needs), argv)
{
    // Qt has made its connection to the display: the check's own may go now without the
    // display's server resetting in between.
    DisplayCheck::release();
    qtStarted();
    if (!start().tooFewFiles.empty())
        tooFewOpenFiles();
    // Qt's messages pass the program's handler on every platform (a thread Qt cannot start);
    // on the X platform a display that goes away ends the program with its own line.
    watchTheXDisplay();
    g_qtHandler = qInstallMessageHandler(whileQtRuns);
    // Where nobody can answer a modal window, it is answered as soon as it shows.
    installEventFilter(new UnattendedAnswers(this));
    installEventFilter(new FileDialogFit(this));
}

FormsApplication::~FormsApplication()
{
#ifdef ZEL_HAVE_XCB
    // Qt closes its connection with the application.
    g_xConnection = nullptr;
#endif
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

namespace {

bool outOfMemory(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The line of an error where memory has run out: written without allocating.
void writeOutOfMemoryLine()
{
    process::reportOutOfMemory(start().program.c_str());
}

// The error's line on standard error, whatever it meets: where the line itself cannot be made
// for want of memory, the line of that.
void writeErrorLine(std::exception_ptr error) noexcept
{
    try {
        reportLine(FormsApplication::describe(error));
    } catch (...) {
        writeOutOfMemoryLine();
    }
}

}  // namespace

void FormsApplication::handleEscapedError(std::exception_ptr error)
{
    ++g_caught;
    // Out of memory: one line, no window. A box needs memory itself (Qt's X platform crashed
    // building one after the display's shared memory could not be mapped).
    if (outOfMemory(error)) {
        writeOutOfMemoryLine();
        return;
    }
    if (g_showing) {
        // Under the window of another caught error only the line is written.
        writeErrorLine(error);
        return;
    }
    // Where no window can be seen and nothing answers one, the run must not wait for one.
    const bool show = !nobodyAnswers();
    // Where the windows are seen the line comes first too, so that what the box would say is
    // on standard error even where the box cannot be built. (Where they are not, the display
    // writes it.)
    if (show && !windowsInvisible())
        writeErrorLine(error);
    g_showing = true;
    try {
        if (display())
            display()(error, show);
        else
            showPlainly(error, show);
    } catch (const std::bad_alloc&) {
        // Memory ran out while the error was being shown.
        writeOutOfMemoryLine();
    } catch (...) {
        // A display that fails itself still leaves the line on standard error.
        if (windowsInvisible() || !show)
            writeErrorLine(error);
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
