// Every program of the suite started as from cron or ssh: no display (neither DISPLAY nor
// WAYLAND_DISPLAY set) and no Qt platform named. An interactive start writes one line that the
// program needs a display and ends with 1 before it touches anything (its settings store is
// not even made); an unattended road runs offscreen and ends with its own line and exit code.
// None aborts in Qt (exit 134) and none shows Qt's lines about a display it cannot open.
// The same for display names and platforms a live X server cannot give (OnAOneScreenServer.*,
// run under scripts/with-xvfb), and a program whose X server goes away while it runs ends
// with its own line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ProgramRun.h"
#include "FormsRuntime.h"
#include "testing/Skip.h"
#include "testing/ProgramTemp.h"
#include "testing/CtestEnvironment.h"

namespace {

using zel::formstest::ProgramRun;

class NoDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("runtime"));
        QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
        ASSERT_TRUE(QDir(dir.path()).mkpath("devices"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("serial"));
    }

    // The environment of a start from cron: a user's own store and runtime folder, nothing to
    // answer windows, no display and no platform.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = zel::forms::unattendedEnvironment();
        for (const char* gone : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(gone);
        env.insert("HOME", dir.path());
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("ZEL_REGISTRY", Store());
        env.insert("KORVATH_DEVICES", dir.filePath("devices"));
        env.insert("KORVATH_SERIAL", dir.filePath("serial"));
        env.insert("TMPDIR", QString::fromStdString(zel::testing::programTempFolder(dir.path().toStdString())));
        return env;
    }
    QString Store() const { return dir.filePath("registry.db"); }

    static ProgramRun Run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/" + program, args);
        const bool finished = p.waitForFinished(180000);
        return zel::formstest::Collect(p, finished);
    }
    static long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

    // Every program's interactive start: the program, and the hint its line ends with.
    static std::vector<std::pair<QString, std::string>> InteractiveStarts()
    {
        return {{"framewick", "; framewick /D runs without one"},
                {"lumbra", "; lumbra /p and /pt print without one"},
                {"dravik", ""},
                {"slidora", ""},
                {"korreg", ""},
                {"trigwell", "; trigwell /C runs without one"}};
    }

    // Starts the programs at once and waits for each: each result with the time from its
    // start to its end.
    struct TimedRun {
        ProgramRun run;
        qint64 milliseconds = 0;
    };
    struct Launch {
        QString program;
        QStringList args;
        QProcessEnvironment env;
    };
    // Every unattended road, each with a store of its own (what one run writes never changes
    // what the next one meets): framewick /D, trigwell /C where no host runs, lumbra /pt
    // printing a picture into a PDF, slidora --automation where no session bus exists.
    struct Road {
        QString program;
        QStringList args;
        QString pdf;  // where the road prints, if it does
    };
    std::vector<Road> Roads()
    {
        const QString picture = dir.filePath("picture.jpg");
        if (!QFile::exists(picture))
            QProcess::execute("convert", {"-size", "64x48", "xc:green", picture});
        const QString pdf = dir.filePath(QString("out-%1.pdf").arg(++runs));
        return {{"framewick", {"/D"}, {}},
                {"trigwell", {"/C"}, {}},
                {"lumbra", {"/pt", picture, pdf}, pdf},
                {"slidora", {"--automation"}, {}}};
    }
    // A road's start with a store of its own, where no session bus exists; Qt's options
    // `before` its own arguments.
    Launch RoadLaunch(const Road& road, QProcessEnvironment env, const QStringList& before = {})
    {
        env.insert("ZEL_REGISTRY", dir.filePath(QString("road-%1.db").arg(++runs)));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return {road.program, before + road.args, env};
    }

    ProgramRun RunRoad(const Road& road, QProcessEnvironment env)
    {
        const Launch launch = RoadLaunch(road, std::move(env));
        return Run(launch.program, launch.args, launch.env);
    }

    static std::vector<TimedRun> RunAtOnce(const std::vector<std::pair<QString, QStringList>>& starts,
                                           const QProcessEnvironment& env)
    {
        std::vector<Launch> launches;
        for (const auto& [program, args] : starts)
            launches.push_back({program, args, env});
        return RunAtOnce(launches);
    }
    static std::vector<TimedRun> RunAtOnce(const std::vector<Launch>& starts)
    {
        std::vector<std::unique_ptr<QProcess>> processes;
        std::vector<TimedRun> runs(starts.size());
        std::vector<QElapsedTimer> clocks(starts.size());
        QEventLoop loop;
        std::size_t ended = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes[i]->setProcessEnvironment(starts[i].env);
            QObject::connect(processes[i].get(), &QProcess::finished, &loop, [&, i] {
                runs[i].milliseconds = clocks[i].elapsed();
                runs[i].run.finished = true;
                if (++ended == starts.size())
                    loop.quit();
            });
            QObject::connect(processes[i].get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
                if (e == QProcess::FailedToStart && ++ended == starts.size())
                    loop.quit();
            });
            clocks[i].start();
            processes[i]->start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/" + starts[i].program,
                                starts[i].args);
        }
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);  // a start that waits fails the test
        loop.exec();
        for (std::size_t i = 0; i < starts.size(); ++i) {
            QProcess& p = *processes[i];
            runs[i].run = zel::formstest::Collect(p, runs[i].run.finished);
        }
        return runs;
    }

    // A display number no X server here serves: neither its socket file nor an abstract
    // socket of that name exists.
    static std::string UnservedXDisplay()
    {
        QFile sockets("/proc/net/unix");
        const QByteArray served = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
        int number = 4917;
        while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)) ||
               served.contains(QString("/tmp/.X11-unix/X%1\n").arg(number).toUtf8()))
            ++number;
        return ":" + std::to_string(number);
    }

    int runs = 0;

    QTemporaryDir dir;
};

TEST_F(NoDisplayTest, AnInteractiveStartSaysItNeedsADisplayInOneLineAndEndsWith1)
{
    const std::string needs = ": needs a display to show its windows (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    struct Case {
        const char* program;
        QStringList args;
        const char* hint;  // after the line's text
    } cases[] = {
        {"framewick", {}, "; framewick /D runs without one"},
        {"framewick", {"/C", "Night"}, "; framewick /D runs without one"},
        {"lumbra", {}, "; lumbra /p and /pt print without one"},
        {"lumbra", {dir.filePath("picture.jpg")}, "; lumbra /p and /pt print without one"},
        {"dravik", {}, ""},
        {"slidora", {}, ""},
        {"korreg", {}, ""},
        {"trigwell", {}, "; trigwell /C runs without one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        const ProgramRun r = Run(c.program, c.args, Environment());
        ASSERT_TRUE(r.finished) << "the start waited: " << r.err;
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.program + needs + c.hint + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(QFile::exists(Store())) << "nothing was touched";
    }
}

TEST_F(NoDisplayTest, TheUnattendedRoadsRunOffscreenAndEndWithTheirOwnLine)
{
    // Printing from the command line: the job is done.
    const QString picture = dir.filePath("picture.jpg");
    ASSERT_EQ(QProcess::execute("convert", {"-size", "320x240", "xc:blue", picture}), 0);
    const QString pdf = dir.filePath("out.pdf");
    ProgramRun r = Run("lumbra", {"/pt", picture, pdf}, Environment());
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(QFile::exists(pdf));

    // One shutter trip where no host runs, and the slide show started as by the bus where no
    // session bus exists: each ends with its own line, and exits 1.
    QProcessEnvironment withoutBus = Environment();
    withoutBus.remove("DBUS_SESSION_BUS_ADDRESS");
    const struct {
        const char* program;
        QStringList args;
        QProcessEnvironment env;
    } roads[] = {
        {"trigwell", {"/C"}, Environment()},
        {"slidora", {"--automation"}, withoutBus},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.program);
        r = Run(road.program, road.args, road.env);
        ASSERT_TRUE(r.finished) << r.err;
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind(std::string(road.program) + ": ", 0), 0u) << r.err;
    }
    EXPECT_EQ(r.err, "slidora: there is no session bus to serve on\n");
}

// A DISPLAY that names an X display nobody serves (an ssh session's forwarding that ended, a
// DISPLAY left in a crontab) counts as no display: an interactive start says so in its one
// line, an unattended road runs offscreen. Neither aborts in Qt.
TEST_F(NoDisplayTest, ADisplayThatCannotBeOpenedCountsAsNone)
{
    // A display number no X server here serves: neither its socket file nor an abstract
    // socket of that name exists.
    QFile sockets("/proc/net/unix");
    ASSERT_TRUE(sockets.open(QIODevice::ReadOnly));
    const QByteArray served = sockets.readAll();
    int number = 4917;
    while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)) ||
           served.contains(QString("/tmp/.X11-unix/X%1\n").arg(number).toUtf8()))
        ++number;
    const std::string display = ":" + std::to_string(number);
    QProcessEnvironment env = Environment();
    env.insert("DISPLAY", QString::fromStdString(display));

    ProgramRun r = Run("korreg", {}, env);
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "korreg: needs a display to show its windows (the display " + display + " cannot be opened)\n");
    EXPECT_FALSE(QFile::exists(Store())) << "nothing was touched";

    const QString picture = dir.filePath("picture.jpg");
    ASSERT_EQ(QProcess::execute("convert", {"-size", "64x48", "xc:red", picture}), 0);
    const QString pdf = dir.filePath("out.pdf");
    r = Run("lumbra", {"/pt", picture, pdf}, env);
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(QFile::exists(pdf));
}

// What a session leaves behind when it ends, and a platform named without its display: a
// WAYLAND_DISPLAY whose socket is gone or has nobody listening on it (each alone and with a
// DISPLAY nobody serves), QT_QPA_PLATFORM=xcb without a DISPLAY or with one nobody serves, a
// platform Qt has no plugin for, a relative WAYLAND_DISPLAY with no runtime folder named. An
// interactive start of every program writes its one line and exits 1; every unattended road
// runs offscreen and ends as it does where no display is named at all. None aborts in Qt.
TEST_F(NoDisplayTest, AStaleWaylandSocketOrANamedPlatformWithoutItsDisplayCountsAsNone)
{
    const QString runtime = dir.filePath("runtime");
    // A socket file nobody listens on, as a compositor that was killed leaves it.
    const QString stale = runtime + "/wayland-stale";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", qPrintable(stale));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const std::string x = UnservedXDisplay();
    const std::string gone = "the Wayland display wayland-0 cannot be opened";
    const std::string noListener = "the Wayland display wayland-stale cannot be opened";
    const std::string xGone = "the display " + x + " cannot be opened";
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::string>> set;  // an empty value removes it
        std::string why;
        bool roads;
    } cases[] = {
        {"a Wayland socket that is gone", {{"WAYLAND_DISPLAY", "wayland-0"}}, gone, true},
        {"a Wayland socket nobody listens on", {{"WAYLAND_DISPLAY", "wayland-stale"}}, noListener, true},
        {"a Wayland socket that is gone and a stale DISPLAY",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", x}}, xGone + "; " + gone, true},
        {"a Wayland socket nobody listens on, by its path, and a stale DISPLAY",
         {{"WAYLAND_DISPLAY", stale.toStdString()}, {"DISPLAY", x}},
         xGone + "; the Wayland display " + stale.toStdString() + " cannot be opened", true},
        {"QT_QPA_PLATFORM=xcb without a display", {{"QT_QPA_PLATFORM", "xcb"}},
         "the platform xcb needs DISPLAY, which is not set", true},
        {"QT_QPA_PLATFORM=xcb and a stale DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x}}, xGone, true},
        {"QT_QPA_PLATFORM=wayland and no compositor", {{"QT_QPA_PLATFORM", "wayland"}}, gone, true},
        {"a platform Qt has no plugin for", {{"QT_QPA_PLATFORM", "nosuchplatform"}},
         "Qt has no platform plugin for nosuchplatform", true},
        // A start with no runtime folder named: the roads would name the suite's own.
        {"a relative WAYLAND_DISPLAY without XDG_RUNTIME_DIR",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", ""}},
         gone + ": XDG_RUNTIME_DIR is not set", false},
    };

    // The unattended roads where nothing is named: what each writes and its exit code.
    std::vector<ProgramRun> usual;
    for (const Road& road : Roads()) {
        usual.push_back(RunRoad(road, Environment()));
        ASSERT_TRUE(usual.back().finished && !usual.back().crashed) << usual.back().err;
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = Environment();
        for (const auto& [name, value] : c.set)
            value.empty() ? env.remove(name) : env.insert(name, QString::fromStdString(value));

        std::vector<std::pair<QString, QStringList>> starts;
        for (const auto& [program, hint] : InteractiveStarts())
            starts.push_back({program, {}});
        const std::vector<TimedRun> interactive = RunAtOnce(starts, env);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const ProgramRun& r = interactive[i].run;
            const std::string program = starts[i].first.toStdString();
            SCOPED_TRACE(program);
            ASSERT_TRUE(r.finished) << "the start waited: " << r.err;
            EXPECT_FALSE(r.crashed) << r.err;
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, program + ": needs a display to show its windows (" + c.why + ")" +
                                 InteractiveStarts()[i].second + "\n");
            EXPECT_EQ(r.out, "");
        }
        EXPECT_FALSE(QFile::exists(Store())) << "nothing was touched";

        if (!c.roads)
            continue;
        const std::vector<Road> roads = Roads();
        for (std::size_t i = 0; i < roads.size(); ++i) {
            SCOPED_TRACE(roads[i].program.toStdString() + " " + roads[i].args.first().toStdString());
            const ProgramRun r = RunRoad(roads[i], env);
            ASSERT_TRUE(r.finished) << r.err;
            EXPECT_FALSE(r.crashed) << r.err;
            EXPECT_EQ(r.exitCode, usual[i].exitCode) << r.err;
            EXPECT_EQ(r.err, usual[i].err);
            if (!roads[i].pdf.isEmpty()) {
                EXPECT_TRUE(QFile::exists(roads[i].pdf)) << "the picture was printed";
            }
        }
    }

    // A platform without a plugin named by Qt's own argument, which Qt takes before
    // QT_QPA_PLATFORM: the same line; the road prints offscreen all the same.
    ProgramRun r = Run("korreg", {"-platform", "nosuchplatform"}, Environment());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "korreg: needs a display to show its windows (Qt has no platform plugin for nosuchplatform)\n");
    Road print = Roads()[2];
    print.args.prepend("nosuchplatform");
    print.args.prepend("-platform");
    r = RunRoad(print, Environment());
    ASSERT_TRUE(r.finished);
    EXPECT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(QFile::exists(print.pdf));
}

// A DISPLAY that takes the connection and never answers (an ssh forwarding whose far end is
// gone while its listener stays): a TCP listener on the loopback that never reads. The check
// leaves it behind at its deadline of 5 seconds: every unattended road runs offscreen and ends
// as it does where no display is named, every interactive start writes its line and exits 1.
// What the silent display adds to a start (its time less the same start's where no display is
// named, measured just before) is the deadline and a margin: the margin of 4 seconds holds on a
// machine with four busy loops per core, and a check that waited twice its deadline still
// fails. The deadline itself: DisplayCheck.AnXDisplayThatNeverAnswersIsLeftBehindAtTheDeadline.
TEST_F(NoDisplayTest, ADisplayThatNeverAnswersCountsAsNoneWithinSevenSeconds)
{
    constexpr qint64 kDeadline = 5000;
    constexpr qint64 kMargin = 4000;
    int listener = -1;
    std::string display;
    for (int number = 131; number < 400 && display.empty(); ++number) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 16) == 0)
            display = "127.0.0.1:" + std::to_string(number);
        else
            ::close(listener), listener = -1;
    }
    ASSERT_FALSE(display.empty()) << "no loopback port for a listener";
    QProcessEnvironment env = Environment();
    env.insert("DISPLAY", QString::fromStdString(display));
    const std::string why = "the display " + display + " cannot be opened: it did not answer within 5 seconds";

    // A start right after the same start without a display, one at a time (the two meet the
    // same load): both runs, and what the silent display added.
    struct Timed {
        ProgramRun usual, silent;
        qint64 added = 0;
        std::string times;
    };
    const auto timed = [&](const std::function<ProgramRun(const QProcessEnvironment&)>& start) {
        Timed t;
        QElapsedTimer took;
        took.start();
        t.usual = start(Environment());
        const qint64 usual = took.restart();
        t.silent = start(env);
        const qint64 silent = took.elapsed();
        t.added = silent - usual;
        t.times = "with the silent display " + std::to_string(silent) + " ms, without a display " +
                  std::to_string(usual) + " ms";
        return t;
    };
    for (const auto& [program, hint] : InteractiveStarts()) {
        SCOPED_TRACE(program.toStdString());
        const Timed t = timed([&, program = program](const QProcessEnvironment& e) { return Run(program, {}, e); });
        ASSERT_TRUE(t.usual.finished) << t.usual.err;
        ASSERT_TRUE(t.silent.finished) << t.silent.err;
        EXPECT_FALSE(t.silent.crashed) << t.silent.err;
        EXPECT_EQ(t.silent.exitCode, 1);
        EXPECT_EQ(t.silent.err,
                  program.toStdString() + ": needs a display to show its windows (" + why + ")" + hint + "\n");
        EXPECT_LE(t.added, kDeadline + kMargin) << t.times;
    }
    for (const Road& road : Roads()) {
        SCOPED_TRACE(road.program.toStdString() + " " + road.args.first().toStdString());
        const Timed t = timed([&](const QProcessEnvironment& e) { return RunRoad(road, e); });
        ASSERT_TRUE(t.silent.finished) << t.silent.err;
        EXPECT_FALSE(t.silent.crashed) << t.silent.err;
        EXPECT_EQ(t.silent.exitCode, t.usual.exitCode) << t.silent.err;
        EXPECT_EQ(t.silent.err, t.usual.err);
        EXPECT_LE(t.added, kDeadline + kMargin) << t.times;
    }
    ::close(listener);
}

// Qt's own options among the arguments are taken out before the road is decided, as the
// program reads its arguments only once Qt has taken them: trigwell /C with a platform Qt has
// no plugin for, or with a display nobody serves, in either order, makes its one trip
// offscreen as where no display is named at all. A further word is no road: that start needs
// the window.
TEST_F(NoDisplayTest, QtsOwnOptionsAreNoPartOfTheRoadsArguments)
{
    const ProgramRun usual = Run("trigwell", {"/C"}, Environment());
    ASSERT_TRUE(usual.finished && !usual.crashed) << usual.err;
    const QString x = QString::fromStdString(UnservedXDisplay());
    const QStringList cases[] = {
        {"-platform", "nonsense", "/C"},
        {"/C", "-platform", "nonsense"},
        {"/C", "-display", x},
        {"--display", x, "/C"},
        {"-display", x, "-platform", "xcb", "/C", "-style", "fusion"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProgramRun r = Run("trigwell", args, Environment());
        ASSERT_TRUE(r.finished) << r.err;
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, usual.exitCode) << r.err;
        EXPECT_EQ(r.err, usual.err);
    }
    const ProgramRun r = Run("trigwell", {"/C", "extra"}, Environment());
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "trigwell: needs a display to show its windows (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "trigwell /C runs without one\n");
}

// Waits until the file holds a line that begins with `start`, woken by the file's changes;
// false when the process ended first or at the deadline.
bool WaitForLine(QProcess& process, const QString& file, const QString& start, int milliseconds)
{
    const auto holds = [&] {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QString text = QString::fromUtf8(f.readAll());
        return text.startsWith(start) || text.contains("\n" + start);
    };
    if (holds())
        return true;
    QEventLoop loop;
    QFileSystemWatcher watch({QFileInfo(file).path()});
    const auto look = [&] {
        if (QFile::exists(file) && !watch.files().contains(file))
            watch.addPath(file);
        if (holds())
            loop.quit();
    };
    QObject::connect(&watch, &QFileSystemWatcher::directoryChanged, &loop, look);
    QObject::connect(&watch, &QFileSystemWatcher::fileChanged, &loop, look);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    look();  // the file may have come between the first look and the watch
    if (!holds())
        loop.exec();
    return holds();
}

// The child process of that name of a process (its X server, of a scripts/with-xvfb run).
pid_t ChildNamed(qint64 parent, const QString& name)
{
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so from the last ")".
        const QString text = QString::fromUtf8(stat.readAll());
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QStringList after = text.mid(close + 2).split(' ');
        if (text.mid(open + 1, close - open - 1) == name && after.size() > 1 && after[1].toLongLong() == parent)
            return static_cast<pid_t>(entry.toLongLong());
    }
    return -1;
}

// Whether the process catches or ignores SIGPIPE: "caught pipe", "ignored pipe" or "default
// pipe" (its status file's masks of caught and ignored signals).
std::string SignalMasks(pid_t pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return "no status";
    bool caught = false, ignored = false;
    const unsigned long long pipe = 1ull << (SIGPIPE - 1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            caught = (line.mid(7).trimmed().toULongLong(nullptr, 16) & pipe) != 0;
        if (line.startsWith("SigIgn:"))
            ignored = (line.mid(7).trimmed().toULongLong(nullptr, 16) & pipe) != 0;
    }
    return caught ? "caught pipe" : ignored ? "ignored pipe" : "default pipe";
}

// A program whose X server goes away while its main window shows (Framewick, Dravik on a
// private scripts/with-xvfb server, killed once the scripted answers' transcript shows the main
// window): one line of the program's own naming the display, exit 1, not ended by a signal,
// and no temporary of the whole-file writer left anywhere the program writes.
TEST_F(NoDisplayTest, AProgramWhoseDisplayGoesAwayEndsWithItsOwnLine)
{
    const struct {
        const char* program;
        const char* mainWindow;
    } cases[] = {{"framewick", "frmMain"}, {"dravik", "CMainFrame"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        QTemporaryDir run;
        ASSERT_TRUE(run.isValid());
        ASSERT_TRUE(QDir(run.path()).mkpath("home"));
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(zel::testing::testRegistry().c_str()), run.filePath("registry.db")));
        QFile script(run.filePath("script"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));  // no answers: each window as by Enter
        script.close();
        QProcessEnvironment env = Environment();
        env.insert("HOME", run.filePath("home"));
        env.insert("ZEL_REGISTRY", run.filePath("registry.db"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ZEL_FORMS_SCRIPT", run.filePath("script"));
        env.insert("ZEL_FORMS_TRANSCRIPT", run.filePath("transcript"));
        QProcess server;
        server.setProcessEnvironment(env);
        // The program's standard error into a file of its own (the run's also says that its
        // server was killed).
        server.start(QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/scripts/with-xvfb",
                     {"-s", "-screen 0 1024x768x24", "/bin/sh", "-c", "exec \"$0\" 2>\"$1\"",
                      QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/" + c.program,
                      run.filePath("stderr")});
        ASSERT_TRUE(server.waitForStarted());
        const bool shown = WaitForLine(server, run.filePath("transcript"), QString(c.mainWindow) + ":", 120000);
        const pid_t x = ChildNamed(server.processId(), "Xvfb");
        if (!shown || x <= 0) {
            server.kill();  // the test's own child, by its process id
            server.waitForFinished();
            QFile errors(run.filePath("stderr"));
            errors.open(QIODevice::ReadOnly);
            FAIL() << "the main window did not show: " << server.readAllStandardError().toStdString()
                   << errors.readAll().toStdString();
        }
        // A write to the gone server fails instead of raising a signal that would end the
        // program without its line (a race with its read of the closed connection, which the
        // kill below rarely loses): the program catches SIGPIPE, and ignores it not (what it
        // starts gets the default back).
        const pid_t program = ChildNamed(server.processId(), c.program);
        ASSERT_GT(program, 0);
        EXPECT_EQ(SignalMasks(program), "caught pipe") << c.program;
        ASSERT_EQ(::kill(x, SIGKILL), 0);
        ASSERT_TRUE(server.waitForFinished(60000)) << "the program did not end";
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        // The run's exit code is the program's (128 and more where a signal ended it).
        EXPECT_EQ(server.exitCode(), 1);
        QFile errors(run.filePath("stderr"));
        ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
        const QString err = QString::fromUtf8(errors.readAll());
        EXPECT_TRUE(QRegularExpression(QString("^%1: the display :\\d+ went away\\n$").arg(c.program)).match(err).hasMatch())
            << err.toStdString();
        QDirIterator files(run.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            EXPECT_FALSE(QFileInfo(file).fileName().contains(".zel-")) << "a temporary left: " << file.toStdString();
        }
    }
}

// On a live X server of one screen (scripts/with-xvfb, which DISPLAY names): display names and
// platforms that server cannot give a program. An interactive start writes its one line and
// exits 1; every unattended road runs offscreen and ends as where no display is named; none is
// ended by a signal (Qt's abort, a crash in its X platform).
class OnAOneScreenServer : public NoDisplayTest {
protected:
    void SetUp() override
    {
        NoDisplayTest::SetUp();
        server = qEnvironmentVariable("DISPLAY");
        ASSERT_FALSE(server.isEmpty()) << "runs under scripts/with-xvfb";
        for (const Road& road : Roads())
            usual.push_back(RunRoad(road, Environment()));
        for (const ProgramRun& r : usual)
            ASSERT_TRUE(r.finished && !r.crashed) << r.err;
    }

    struct Row {
        std::string what;
        std::vector<std::pair<QString, QString>> set;  // into the environment; an empty value removes
        QStringList before;                            // Qt's options before each start's own
        // In the interactive start's line; empty where the start shows its window (answered by
        // a script, which closes it) and ends with 0.
        std::string why;
    };
    // Each row over KorReg's start and the unattended roads, all at once.
    void ExpectRows(const std::vector<Row>& rows)
    {
        QFile script(dir.filePath("script"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("frmMain close\n");
        script.close();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            QProcessEnvironment env = Environment();
            env.insert("DISPLAY", server);
            for (const auto& [name, value] : row.set)
                value.isEmpty() ? env.remove(name) : env.insert(name, value);
            QProcessEnvironment interactive = env;
            if (row.why.empty()) {
                interactive.insert("ZEL_FORMS_SCRIPT", dir.filePath("script"));
                interactive.insert("ZEL_FORMS_TRANSCRIPT", dir.filePath("transcript"));
                QFile::remove(dir.filePath("transcript"));
            }
            const bool stored = QFile::exists(Store());
            std::vector<Launch> launches{{"korreg", row.before, interactive}};
            const std::vector<Road> roads = Roads();
            for (const Road& road : roads)
                launches.push_back(RoadLaunch(road, env, row.before));
            const std::vector<TimedRun> runs = RunAtOnce(launches);
            for (std::size_t i = 0; i < launches.size(); ++i) {
                const ProgramRun& r = runs[i].run;
                SCOPED_TRACE((launches[i].program + " " + launches[i].args.join(' ')).toStdString());
                ASSERT_TRUE(r.finished) << "the start waited: " << r.err;
                EXPECT_FALSE(r.crashed) << r.err;
                if (i == 0) {
                    EXPECT_EQ(r.exitCode, row.why.empty() ? 0 : 1);
                    EXPECT_EQ(r.err, row.why.empty() ? "" : "korreg: needs a display to show its windows (" + row.why + ")\n");
                    continue;
                }
                EXPECT_EQ(r.exitCode, usual[i - 1].exitCode) << r.err;
                EXPECT_EQ(r.err, usual[i - 1].err);
                if (!roads[i - 1].pdf.isEmpty()) {
                    EXPECT_TRUE(QFile::exists(roads[i - 1].pdf)) << "the picture was printed";
                }
            }
            if (!row.why.empty() && !stored) {
                EXPECT_FALSE(QFile::exists(Store())) << "nothing was touched";
            }
            if (row.why.empty()) {
                QFile transcript(dir.filePath("transcript"));
                ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
                EXPECT_TRUE(transcript.readAll().startsWith("frmMain:")) << "KorReg showed its window";
            }
        }
    }
    // The same row for a platform named by the environment and by Qt's -platform argument.
    static std::vector<Row> ByEnvironmentAndArgument(const QString& platform, const std::string& why)
    {
        return {{"QT_QPA_PLATFORM=" + platform.toStdString(), {{"QT_QPA_PLATFORM", platform}}, {}, why},
                {"-platform " + platform.toStdString(), {}, {"-platform", platform}, why}};
    }

    QString server;
    std::vector<ProgramRun> usual;  // the roads where no display is named
};

// The screen the name gives is one the server lacks, or the name gives none: as a display that
// cannot be opened. Then every program of the suite on a screen the server lacks: each ends as
// where no display is named, the interactive starts with the reason in their line.
TEST_F(OnAOneScreenServer, ADisplayNameWhoseScreenTheServerLacksCountsAsNone)
{
    std::vector<Row> rows;
    for (const char* screen : {".1", ".5", ".-1"}) {
        const std::string name = server.toStdString() + screen;
        rows.push_back({"DISPLAY=" + name, {{"DISPLAY", QString::fromStdString(name)}}, {},
                        "the display " + name + " cannot be opened: its server has no screen " + (screen + 1)});
    }
    rows.push_back({"DISPLAY=" + server.toStdString() + ".x", {{"DISPLAY", server + ".x"}}, {},
                    "the display " + server.toStdString() + ".x cannot be opened"});
    ExpectRows(rows);

    // Each program on a start that ends by itself at once: the interactive ones with nothing
    // more, the command-line programs and daemons on their usage.
    const std::map<QString, QStringList> args = {
        {"framewick", {}}, {"lumbra", {}}, {"dravik", {}}, {"slidora", {}}, {"korreg", {}}, {"trigwell", {}},
        {"zelreg", {}}, {"zelregsvr", {}}, {"zelstrtab", {}}, {"korvath-camsim", {"--no-such-option"}},
        {"korvath-serialsim", {"--no-such-option"}},
    };
    QFile list(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/programs.txt");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "no programs.txt in the build";
    const QString name = server + ".1";
    QProcessEnvironment onScreen1 = Environment();
    onScreen1.insert("DISPLAY", name);
    std::vector<Launch> without, with;
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QString program = QFileInfo(QString::fromLocal8Bit(line)).fileName();
        const auto row = args.find(program);
        ASSERT_NE(row, args.end()) << "the program " << program.toStdString() << " has no row in this test: give it one";
        without.push_back({program, row->second, Environment()});
        with.push_back({program, row->second, onScreen1});
    }
    const std::vector<TimedRun> usualRuns = RunAtOnce(without);
    const std::vector<TimedRun> runs = RunAtOnce(with);
    const std::string none = "(neither DISPLAY nor WAYLAND_DISPLAY is set)";
    const std::string lacking = "(the display " + name.toStdString() + " cannot be opened: its server has no screen 1)";
    for (std::size_t i = 0; i < with.size(); ++i) {
        SCOPED_TRACE(with[i].program.toStdString());
        const ProgramRun& u = usualRuns[i].run;
        const ProgramRun& r = runs[i].run;
        ASSERT_TRUE(u.finished && r.finished) << r.err;
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, u.exitCode) << r.err;
        std::string expected = u.err;
        if (const auto at = expected.find(none); at != std::string::npos)
            expected.replace(at, none.size(), lacking);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.out, u.out);
    }
}

TEST_F(OnAOneScreenServer, APlatformWithoutAPluginCountsAsNone)
{
    ExpectRows(ByEnvironmentAndArgument("nonsense", "Qt has no platform plugin for nonsense"));
}

// Platforms Qt has a plugin for but cannot start here: eglfs ends the start in Qt (no DRM
// device), also first in a list; linuxfb starts without a screen (no framebuffer).
TEST_F(OnAOneScreenServer, APlatformQtCannotStartCountsAsNone)
{
    if (QDir("/dev/dri").exists() || !QDir("/dev").entryList({"fb[0-9]*"}, QDir::System).isEmpty())
        ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::DisplayDevice) << "eglfs and linuxfb would start on it";
    std::vector<Row> rows;
    for (const auto& [platform, why] : std::vector<std::pair<QString, std::string>>{
             {"eglfs", "Qt cannot start the platform eglfs: Could not find DRM device!"},
             {"linuxfb", "Qt cannot start the platform linuxfb: it has no screen"},
             {"eglfs;offscreen", "Qt cannot start the platform eglfs;offscreen: Could not find DRM device!"}}) {
        const std::vector<Row> both = ByEnvironmentAndArgument(platform, why);
        rows.insert(rows.end(), both.begin(), both.end());
    }
    ExpectRows(rows);
}

// The platforms that need no display run as they do today: an interactive start shows its
// window (answered by a script, which closes it), the roads end as where no display is named.
TEST_F(OnAOneScreenServer, OffscreenAndMinimalRunAsToday)
{
    std::vector<Row> rows = ByEnvironmentAndArgument("offscreen", "");
    const std::vector<Row> minimal = ByEnvironmentAndArgument("minimal", "");
    rows.insert(rows.end(), minimal.begin(), minimal.end());
    ExpectRows(rows);
}

// A further word after trigwell's "/C" is no road: the start opens the window.
TEST_F(OnAOneScreenServer, AFurtherWordAfterTheRoadsSwitchOpensTheWindow)
{
    QFile script(dir.filePath("script"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("frmMain close\n");
    script.close();
    QProcessEnvironment env = Environment();
    env.insert("DISPLAY", server);
    env.insert("ZEL_FORMS_SCRIPT", dir.filePath("script"));
    env.insert("ZEL_FORMS_TRANSCRIPT", dir.filePath("transcript"));
    const ProgramRun r = Run("trigwell", {"/C", "extra"}, env);
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QFile transcript(dir.filePath("transcript"));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    EXPECT_TRUE(transcript.readAll().startsWith("frmMain:")) << "the main window showed";
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
