// The display check (DisplayCheck.h) against real sockets and a real X server.
//
// DisplayCheck.*: in this process, without a display: Wayland sockets as a session leaves
// them (a listener, none, a file nobody listens on, a relative name without XDG_RUNTIME_DIR),
// an X display nobody serves (refused, tried again for the time given) and one that takes the
// connection and never speaks (a TCP listener that never reads: left behind at the deadline).
//
// OnAnXServer.*: on a server of scripts/with-xvfb with the server's default reset and no other
// client: a server that turns the check away says why, in the check's words and not on
// standard error; and a program that needs the display and ends by itself (its window
// answered by a script) starts 200 times in a row (ZEL_DISPLAY_STARTS: another number), each
// start reaching the display. Each start's check connects before Qt does and the program's end
// leaves the server without a client, so every start meets a server that has just reset or is
// resetting.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ProgramRun.h"
#include "DisplayCheck.h"
#include "QtArguments.h"
#include "testing/CtestEnvironment.h"

#ifdef ZEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

using zel::forms::DisplayCheck;

// A Unix socket at a path: listening, or left as a file nobody listens on (a session that
// ended without removing it).
class UnixSocketFile {
public:
    UnixSocketFile(const std::string& path, bool listening) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 (!listening || ::listen(fd_, 4) == 0);
        if (!listening) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~UnixSocketFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool bound() const { return bound_; }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// A TCP listener on the loopback for X display number 6000+N that never accepts or reads: the
// connection is made by the kernel and nobody ever answers it (a dropped ssh forwarding whose
// listener is still there).
class SilentXListener {
public:
    SilentXListener()
    {
        for (int number = 117; number < 400 && display_.empty(); ++number) {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0)
                display_ = "127.0.0.1:" + std::to_string(number);
            else
                ::close(fd_), fd_ = -1;
        }
    }
    ~SilentXListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    const std::string& display() const { return display_; }

private:
    int fd_ = -1;
    std::string display_;
};

// An X display number nobody serves here: neither its socket file nor an abstract socket of
// that name exists.
[[maybe_unused]] std::string unservedXDisplay()
{
    QFile sockets("/proc/net/unix");
    const QByteArray served = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
    int number = 4917;
    while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)) ||
           served.contains(QString("/tmp/.X11-unix/X%1\n").arg(number).toUtf8()))
        ++number;
    return ":" + std::to_string(number);
}

// Sets an environment variable (or removes it: nullptr) for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { had_ ? ::setenv(name_.c_str(), old_.c_str(), 1) : ::unsetenv(name_.c_str()); }

private:
    std::string name_, old_;
    bool had_ = false;
};

TEST(DisplayCheck, AWaylandDisplayCountsOnlyWhenItsSocketTakesAConnection)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string runtime = dir.path().toStdString();
    UnixSocketFile live(runtime + "/wayland-live", true);
    UnixSocketFile deflt(runtime + "/wayland-0", true);
    UnixSocketFile stale(runtime + "/wayland-stale", false);
    ASSERT_TRUE(live.bound() && deflt.bound() && stale.bound());
    ScopedVariable folder("XDG_RUNTIME_DIR", runtime.c_str());
    const struct {
        std::string name;
        bool open;
        std::string why;
    } cases[] = {
        {"wayland-live", true, ""},
        {"", true, ""},  // the client library's own default, wayland-0
        {runtime + "/wayland-live", true, ""},
        {"wayland-gone", false, "the Wayland display wayland-gone cannot be opened"},
        {"wayland-stale", false, "the Wayland display wayland-stale cannot be opened"},
        {runtime + "/wayland-stale", false, "the Wayland display " + runtime + "/wayland-stale cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayCheck::Answer answer = DisplayCheck::probeWayland(c.name);
        EXPECT_EQ(answer.open, c.open);
        EXPECT_EQ(answer.why, c.why);
    }
    DisplayCheck::release();

    // A relative name without a runtime folder names no socket at all: not the one of that
    // name in any folder, not in the folder the suite would name for itself.
    ScopedVariable none("XDG_RUNTIME_DIR", nullptr);
    const DisplayCheck::Answer answer = DisplayCheck::probeWayland("wayland-live");
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(answer.why, "the Wayland display wayland-live cannot be opened: XDG_RUNTIME_DIR is not set");
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr) << "the check names no runtime folder";
}

#ifdef ZEL_HAVE_XCB
TEST(DisplayCheck, AnXDisplayNobodyServesIsTriedForTheTimeGivenThenRefused)
{
    const std::string display = unservedXDisplay();
    QElapsedTimer took;
    took.start();
    const DisplayCheck::Answer answer =
        DisplayCheck::probeX(display, std::chrono::seconds(20), std::chrono::milliseconds(300));
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(answer.why, "the display " + display + " cannot be opened");
    EXPECT_GE(took.elapsed(), 300) << "a refused connection is tried again for the time given";

    // A name that is no X display's is not tried again.
    const DisplayCheck::Answer garbage = DisplayCheck::probeX("no display here", std::chrono::seconds(20));
    EXPECT_FALSE(garbage.open);
    EXPECT_EQ(garbage.why, "the display no display here cannot be opened");
}

TEST(DisplayCheck, AnXDisplayThatNeverAnswersIsLeftBehindAtTheDeadline)
{
    SilentXListener silent;
    ASSERT_FALSE(silent.display().empty()) << "no loopback port for a listener";
    ScopedVariable auth("XAUTHORITY", "/dev/null");
    QElapsedTimer took;
    took.start();
    const DisplayCheck::Answer answer = DisplayCheck::probeX(silent.display(), std::chrono::seconds(1));
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(answer.why, "the display " + silent.display() + " cannot be opened: it did not answer within 1 second");
    EXPECT_LT(took.elapsed(), 4000) << "the check waits for the deadline, not for the display";
}

// The retry window of a refused X connection, on the test's own clock: the attempt is the
// test's, and so is the time each attempt and each pause between two takes. The window is
// counted from the end of the first refusal: a refusal that takes long (a busy server
// resetting) does not use it up, and refusals that come at once end about a second later.
TEST(DisplayCheck, ARefusedXDisplayIsTriedAgainForASecondFromTheEndOfTheFirstRefusal)
{
    using namespace std::chrono;
    using State = DisplayCheck::XConnection::State;
    struct Case {
        const char* what;
        milliseconds firstTakes;       // the first attempt's time to its answer
        bool opensOnSecond;            // the second attempt opens, else every one is refused
        bool open;
        milliseconds leastElapsed, mostElapsed;  // on the test's clock, at the end
    } cases[] = {
        {"a slow refusal, then a server that takes the connection", milliseconds(1500), true, true,
         milliseconds(1500), milliseconds(1600)},
        {"refusals that come at once", milliseconds(0), false, false, milliseconds(1000), milliseconds(1100)},
        {"a slow refusal, then refusals that come at once", milliseconds(1500), false, false, milliseconds(2500),
         milliseconds(2600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read and written only by the probe's thread until the probe has answered.
        steady_clock::time_point now{};
        int attempts = 0;
        DisplayCheck::XSeams seams;
        seams.connect = [&](const std::string&) {
            DisplayCheck::XConnection result;
            if (++attempts == 1)
                now += c.firstTakes;
            else if (c.opensOnSecond) {
                result.state = State::Open;
                result.screens = 1;
                result.kept = std::make_shared<int>(0);
            }
            return result;
        };
        seams.now = [&] { return now; };
        seams.pause = [&](milliseconds pause) { now += pause; };
        const DisplayCheck::Answer answer = DisplayCheck::probeX(":9", seconds(20), seconds(1), seams);
        EXPECT_EQ(answer.open, c.open) << answer.why;
        EXPECT_EQ(answer.why, c.open ? "" : "the display :9 cannot be opened");
        const auto elapsed = duration_cast<milliseconds>(now - steady_clock::time_point{});
        EXPECT_GE(elapsed, c.leastElapsed);
        EXPECT_LT(elapsed, c.mostElapsed);
        EXPECT_GE(attempts, 2) << "a refusal is tried again";
    }
    DisplayCheck::release();

    // A server that turns the connection away with a reason is not asked again.
    int attempts = 0;
    DisplayCheck::XSeams seams;
    seams.connect = [&](const std::string&) {
        ++attempts;
        DisplayCheck::XConnection result;
        result.state = State::TurnedAway;
        result.said = "Authorization required";
        return result;
    };
    const DisplayCheck::Answer answer = DisplayCheck::probeX(":9", seconds(20), seconds(1), seams);
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(answer.why, "the display :9 cannot be opened: Authorization required");
    EXPECT_EQ(attempts, 1);
}

// A connection whose server closed it before the X library wrote its greeting (a server that
// resets as its last client left, when the next program's check connects): the library's write
// raises SIGPIPE in the check's thread, which would end the program without a word. Here the
// attempt raises it as that write would, on the test's clock: the program goes on, the
// connection counts as refused and is tried again, and the signal stays with the check.
TEST(DisplayCheck, ABrokenPipeWhileConnectingNeverEndsTheProgram)
{
    using namespace std::chrono;
    steady_clock::time_point now{};
    int attempts = 0;
    DisplayCheck::XSeams seams;
    seams.connect = [&](const std::string&) {
        ++attempts;
        ::pthread_kill(::pthread_self(), SIGPIPE);
        return DisplayCheck::XConnection{};
    };
    seams.now = [&] { return now; };
    seams.pause = [&](milliseconds pause) { now += pause; };
    const DisplayCheck::Answer answer = DisplayCheck::probeX(":9", seconds(20), seconds(1), seams);
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(answer.why, "the display :9 cannot be opened");
    EXPECT_GE(attempts, 2) << "a broken connection is tried again";
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the signal reached the program";
}

// The X library itself against a server that closes every connection the moment it takes it
// (an abstract socket of a display number nobody serves), as a resetting server does: every
// attempt is refused, tried again for the time given, and the program goes on. (Whether one of
// the library's writes meets the closed connection, and raises the signal, is up to timing;
// the case above makes it happen every time.)
TEST(DisplayCheck, AServerThatClosesEveryConnectionIsRefusedAndTheProgramGoesOn)
{
    const std::string display = unservedXDisplay();
    const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 16), 0);
    std::atomic<int> taken{0};
    std::thread closer([&] {
        for (;;) {
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            ++taken;
            ::shutdown(c, SHUT_RDWR);
            ::close(c);
        }
    });
    ScopedVariable auth("XAUTHORITY", "/dev/null");
    const DisplayCheck::Answer answer = DisplayCheck::probeX(display, std::chrono::seconds(20), std::chrono::milliseconds(300));
    ::shutdown(listener, SHUT_RDWR);
    closer.join();
    ::close(listener);
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(answer.why, "the display " + display + " cannot be opened");
    EXPECT_GE(taken.load(), 2) << "the server took the check's connections";
}

// A display whose server lacks the screen the name gives (":0.1" on a desktop of one screen)
// is one that cannot be opened: Qt would fail on it, or crash on a negative one.
TEST(DisplayCheck, AScreenTheServerLacksIsADisplayThatCannotBeOpened)
{
    struct Case {
        const char* display;
        int screens;  // the server's
        std::string why;  // empty: open
    } cases[] = {
        {":9", 1, ""},
        {":9.0", 1, ""},
        {":9.1", 2, ""},
        {":9.1", 1, "the display :9.1 cannot be opened: its server has no screen 1"},
        {":9.5", 2, "the display :9.5 cannot be opened: its server has no screen 5"},
        {":9.-1", 1, "the display :9.-1 cannot be opened: its server has no screen -1"},
        {"localhost:9.4294967295", 1, "the display localhost:9.4294967295 cannot be opened: its server has no screen "
                                      "4294967295"},
        {":9.x", 1, "the display :9.x cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        std::weak_ptr<void> connection;
        DisplayCheck::XSeams seams;
        seams.connect = [&](const std::string&) {
            DisplayCheck::XConnection result;
            result.state = DisplayCheck::XConnection::State::Open;
            result.screens = c.screens;
            result.kept = std::make_shared<int>(0);
            connection = result.kept;
            return result;
        };
        const DisplayCheck::Answer answer = DisplayCheck::probeX(c.display, std::chrono::seconds(20),
                                                                 std::chrono::seconds(1), seams);
        EXPECT_EQ(answer.open, c.why.empty());
        EXPECT_EQ(answer.why, c.why);
        EXPECT_EQ(connection.expired(), !c.why.empty()) << "a connection is kept only while it counts";
        DisplayCheck::release();
        EXPECT_TRUE(connection.expired()) << "released";
    }
}

#endif

// What the program reads once Qt has taken its options out, and what Qt is told: Qt takes
// its options in rounds, each over what the rounds before left, and the X platform's own only
// on that platform.
TEST(QtArguments, TheProgramReadsWhatQtLeavesOfItsArguments)
{
    struct Case {
        std::vector<std::string> argv;  // after the program's name
        std::vector<std::string> program;
        std::string platform, display;
        std::vector<std::string> offscreen;  // argv readied for the offscreen platform
    } cases[] = {
        {{"/C"}, {"/C"}, "", "", {"/C"}},
        {{"-platform", "nonsense", "/C"}, {"/C"}, "nonsense", "", {"-platform", "offscreen", "/C"}},
        {{"/C", "-display", ":7"}, {"/C"}, "", ":7", {"/C"}},
        {{"--display", ":7", "--platform", "xcb", "/C"}, {"/C"}, "xcb", ":7", {"--platform", "offscreen", "/C"}},
        {{"/C", "extra"}, {"/C", "extra"}, "", "", {"/C", "extra"}},
        // The last -platform counts; one without a value is taken all the same.
        {{"-platform", "a", "/C", "-platform", "b", "-platform"}, {"/C"}, "b", "",
         {"-platform", "offscreen", "/C", "-platform", "offscreen", "-platform"}},
        // A -display without a value is left to the program, as Qt leaves it.
        {{"/C", "-display"}, {"/C", "-display"}, "", "", {"/C", "-display"}},
        // The X platform's round comes before the application's: -style takes "/C".
        {{"-style", "-display", ":7", "/C"}, {}, "", ":7", {"-style", "/C"}},
        // The platform's round comes first: -geometry takes "-platform".
        {{"-geometry", "-platform", "xcb", "/C"}, {"xcb", "/C"}, "", "", {"xcb", "/C"}},
        {{"-style=fusion", "-reverse", "-stylesheet", "s.qss", "-widgetcount", "/C", "-name", "n", "-nograb"},
         {"/C"}, "", "", {"-style=fusion", "-reverse", "-stylesheet", "s.qss", "-widgetcount", "/C"}},
        {{"-stylesheet", "-reverse", "x"}, {}, "", "", {"-stylesheet", "-reverse", "x"}},
        {{"-title", "t", "-icon", "i.png", "-qwindowtitle", "q", "/D", "-title"}, {"/D"}, "", "",
         {"-qwindowtitle", "q", "/D"}},
        {{"---style", "x", "-Style", "y", "-", "--"}, {"---style", "x", "-Style", "y", "-", "--"}, "", "",
         {"---style", "x", "-Style", "y", "-", "--"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"program"};
        args.insert(args.end(), c.argv.begin(), c.argv.end());
        std::string trace;
        for (const std::string& a : args)
            trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const zel::forms::QtArguments read = zel::forms::readQtArguments(static_cast<int>(args.size()), argv.data());
        EXPECT_EQ(read.program, c.program);
        EXPECT_EQ(read.platform, c.platform);
        EXPECT_EQ(read.display, c.display);

        int argc = static_cast<int>(args.size());
        zel::forms::offscreenArguments(argc, argv.data());
        std::vector<std::string> offscreen(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(offscreen, c.offscreen);
        EXPECT_EQ(argv[argc], nullptr);
    }
}

// A folder with the script that answers the program's window, and a runtime folder.
class StartFolder {
public:
    StartFolder()
    {
        QFile script(dir.filePath("script"));
        script.open(QIODevice::WriteOnly);
        script.write("frmStart close\n");
        script.close();
        QDir(dir.path()).mkdir("runtime");
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString script() const { return dir.filePath("script"); }
    QString runtime() const { return dir.filePath("runtime"); }

private:
    QTemporaryDir dir;
};

// What a start of the program that needs a display did.
using Start = zel::formstest::ProgramRun;

// Argument lists of Qt's options and the program's own, as a real program is started with
// them (`display` where an X display is named).
std::vector<std::vector<std::string>> argumentLists(const std::string& display)
{
    return {
        {"/C", "-display", display},
        {"-platform", "xcb", "/C"},
        {"--display", display, "--platform", "xcb", "/C", "extra"},
        {"-style", "-display", display, "/C"},
        {"-style=fusion", "-reverse", "-widgetcount", "/C", "-name", "n", "-nograb", "-dograb"},
        {"-stylesheet", "-reverse", "/C"},
        {"-title", "t", "-qwindowtitle", "q", "/D", "-icon"},
        {"/C", "extra", "-display"},
    };
}

// The arguments the program wrote it read once Qt had started.
std::vector<std::string> argumentsRead(const std::string& out)
{
    std::vector<std::string> read;
    std::size_t from = 0;
    for (std::size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
        if (out.compare(from, 9, "argument ") == 0)
            read.push_back(out.substr(from + 9, end - from - 9));
    return read;
}

// Runs the program that needs a display and ends by itself, with arguments: its window
// answered by a script. An empty value in `set` removes the variable.
Start startWith(const std::vector<std::string>& arguments, const QString& script, const QString& runtime,
                const std::vector<std::pair<QString, QString>>& set = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* gone : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "ZEL_FORMS_TESTS_ANSWER"})
        env.remove(gone);
    env.insert("ZEL_FORMS_SCRIPT", script);
    env.insert("XDG_RUNTIME_DIR", runtime);
    for (const auto& [name, value] : set)
        value.isEmpty() ? env.remove(name) : env.insert(name, value);
    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/zel_display_start_program", args);
    const bool finished = p.waitForFinished(120000);
    return zel::formstest::Collect(p, finished);
}

Start startOnTheDisplay(const QString& script, const QString& runtime,
                        const std::vector<std::pair<QString, QString>>& set = {})
{
    return startWith({}, script, runtime, set);
}

std::vector<std::string> programRead(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "program");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    return zel::forms::readQtArguments(static_cast<int>(argv.size()), argv.data()).program;
}

// A real program offscreen, its arguments readied for that platform: it reads what it would
// read on an X display, as the check read it.
TEST(DisplayCheck, OffscreenAProgramReadsTheArgumentsItWouldReadOnAnXDisplay)
{
    StartFolder folder;
    for (const std::vector<std::string>& arguments : argumentLists(":7")) {
        std::vector<std::string> readied{"program"};
        readied.insert(readied.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : readied)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(readied.size());
        zel::forms::offscreenArguments(argc, argv.data());
        const std::vector<std::string> given(argv.begin() + 1, argv.begin() + argc);
        std::string trace;
        for (const std::string& a : given)
            trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const Start s = startWith(given, folder.script(), folder.runtime(),
                                  {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}});
        ASSERT_TRUE(s.finished && !s.crashed) << s.err;
        EXPECT_EQ(s.exitCode, 0) << s.err;
        EXPECT_EQ(s.out.rfind("offscreen ", 0), 0u) << s.out;
        EXPECT_EQ(argumentsRead(s.out), programRead(arguments));
    }
}

#ifdef ZEL_HAVE_XCB
// A real program on the X display: what it reads once Qt has taken its options out is what
// the check read before Qt started.
TEST(OnAnXServer, AProgramReadsTheArgumentsTheCheckRead)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under scripts/with-xvfb";
    StartFolder folder;
    for (const std::vector<std::string>& arguments : argumentLists(std::getenv("DISPLAY"))) {
        std::string trace;
        for (const std::string& a : arguments)
            trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const Start s = startWith(arguments, folder.script(), folder.runtime());
        ASSERT_TRUE(s.finished && !s.crashed) << s.err;
        EXPECT_EQ(s.exitCode, 0) << s.err;
        EXPECT_EQ(s.out.rfind("xcb ", 0), 0u) << s.out;
        EXPECT_EQ(argumentsRead(s.out), programRead(arguments));
    }
}

TEST(OnAnXServer, AServerThatTurnsTheCheckAwaySaysWhyInTheChecksWords)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under scripts/with-xvfb";
    // Without the server's cookie: the X library's reason becomes the check's, written once
    // by the program's own line, never by the library on standard error.
    ScopedVariable auth("XAUTHORITY", "/dev/null");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int saved = ::dup(STDERR_FILENO);
    const int caught = ::open(qPrintable(dir.filePath("stderr")), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(caught, STDERR_FILENO);
    const DisplayCheck::Answer answer = DisplayCheck::probeX("");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(caught);
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(answer.why, std::string("the display ") + std::getenv("DISPLAY") +
                              " cannot be opened: Authorization required, but no authorization protocol specified");
    QFile written(dir.filePath("stderr"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), "");
}

TEST(OnAnXServer, TheChecksConnectionStaysUntilTheNextClientIsIn)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under scripts/with-xvfb";
    // As a program starts: the check, then Qt's own connection, then the check's goes; then
    // the program ends and the server resets before the next round's check. A check that
    // closed its connection at once would leave Qt a server that is resetting; one that did
    // not try again would meet the reset itself.
    const int rounds = 100;
    int checkRefused = 0;
    int nextRefused = 0;
    std::string why;
    for (int i = 0; i < rounds; ++i) {
        const DisplayCheck::Answer answer = DisplayCheck::probeX("");
        if (!answer.open) {
            ++checkRefused;
            why = answer.why;
            continue;
        }
        xcb_connection_t* next = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(next) != 0)
            ++nextRefused;
        DisplayCheck::release();
        xcb_disconnect(next);
    }
    EXPECT_EQ(checkRefused, 0) << why;
    EXPECT_EQ(nextRefused, 0) << "of " << rounds << " connections made while the check's was open";
}

#endif


// A session's WAYLAND_DISPLAY left beside a working X display, or the X platform named: the
// program runs on the X display, and Qt says nothing about a platform it tried first.
TEST(OnAnXServer, AWaylandDisplayThatIsGoneLeavesQtTheXDisplay)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under scripts/with-xvfb";
    StartFolder folder;
    UnixSocketFile stale(folder.runtime().toStdString() + "/wayland-stale", false);
    ASSERT_TRUE(stale.bound());
    const struct {
        const char* what;
        std::vector<std::pair<QString, QString>> set;
    } cases[] = {
        {"a Wayland socket that is gone", {{"WAYLAND_DISPLAY", "wayland-0"}}},
        {"a Wayland socket nobody listens on", {{"WAYLAND_DISPLAY", "wayland-stale"}}},
        {"the X platform named", {{"QT_QPA_PLATFORM", "xcb"}}},
        {"the X platform named first of two", {{"QT_QPA_PLATFORM", "xcb;wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Start s = startOnTheDisplay(folder.script(), folder.runtime(), c.set);
        ASSERT_TRUE(s.finished) << s.err;
        EXPECT_FALSE(s.crashed) << s.err;
        EXPECT_EQ(s.exitCode, 0) << s.err;
        EXPECT_EQ(s.out.rfind("xcb ", 0), 0u) << s.out;
        EXPECT_EQ(s.err, "");
    }
}

TEST(OnAnXServer, AProgramThatNeedsTheDisplayReachesItOnEveryStart)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under scripts/with-xvfb";
    DisplayCheck::release();  // no client of this process holds the display
    StartFolder folder;
    // 200 in a row; ZEL_DISPLAY_STARTS runs another number (a long run by hand, or a short one).
    const int asked = qEnvironmentVariableIntValue("ZEL_DISPLAY_STARTS");
    const int starts = asked > 0 ? asked : 200;
    std::vector<std::string> failed;
    for (int i = 1; i <= starts; ++i) {
        const Start s = startOnTheDisplay(folder.script(), folder.runtime());
        // The program writes the platform it ran on and the screen it found there.
        if (!s.finished || s.crashed || s.exitCode != 0 || s.out.rfind("xcb ", 0) != 0 || !s.err.empty())
            failed.push_back("start " + std::to_string(i) + ": " + (s.finished ? "" : "did not end, ") +
                             (s.crashed ? "crashed" : "exit " + std::to_string(s.exitCode)) + ", out \"" + s.out +
                             "\", err \"" + s.err + "\"");
        // How far the row is, for a run that a busy machine makes long.
        if (i % 25 == 0 || i == starts) {
            std::printf("%d of %d starts, %zu did not reach the display\n", i, starts, failed.size());
            std::fflush(stdout);
        }
    }
    std::string first;
    for (std::size_t i = 0; i < failed.size() && i < 5; ++i)
        first += failed[i] + "\n";
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << starts << " starts did not reach the display:\n"
                                << first;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
