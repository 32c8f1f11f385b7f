// Every program of the suite started as from cron or ssh: no display (neither DISPLAY nor
// WAYLAND_DISPLAY set) and no Qt platform named. An interactive start writes one line that the
// program needs a display and ends with 1 before it touches anything (its settings store is
// not even made); an unattended road runs offscreen and ends with its own line and exit code.
// None aborts in Qt (exit 134) and none shows Qt's lines about a display it cannot open.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ProgramRun.h"
#include "FormsRuntime.h"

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
        return env;
    }
    QString Store() const { return dir.filePath("registry.db"); }

    static ProgramRun Run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(std::getenv("ZEL_BUILD_DIR")) + "/bin/" + program, args);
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
    ProgramRun RunRoad(const Road& road, QProcessEnvironment env)
    {
        env.insert("ZEL_REGISTRY", dir.filePath(QString("road-%1.db").arg(++runs)));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return Run(road.program, road.args, env);
    }

    // Starts the programs at once and waits for each: each result with the time from its
    // start to its end.
    struct TimedRun {
        ProgramRun run;
        qint64 milliseconds = 0;
    };
    static std::vector<TimedRun> RunAtOnce(const std::vector<std::pair<QString, QStringList>>& starts,
                                           const QProcessEnvironment& env)
    {
        std::vector<std::unique_ptr<QProcess>> processes;
        std::vector<TimedRun> runs(starts.size());
        std::vector<QElapsedTimer> clocks(starts.size());
        QEventLoop loop;
        std::size_t ended = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes[i]->setProcessEnvironment(env);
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
            processes[i]->start(QString::fromLocal8Bit(std::getenv("ZEL_BUILD_DIR")) + "/bin/" + starts[i].first,
                                starts[i].second);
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
// leaves it behind at its deadline: every unattended road runs offscreen and ends as it does
// where no display is named, every interactive start writes its line and exits 1, each within
// 7 seconds.
TEST_F(NoDisplayTest, ADisplayThatNeverAnswersCountsAsNoneWithinSevenSeconds)
{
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

    std::vector<std::pair<QString, QStringList>> starts;
    for (const auto& [program, hint] : InteractiveStarts())
        starts.push_back({program, {}});
    const std::vector<TimedRun> interactive = RunAtOnce(starts, env);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const ProgramRun& r = interactive[i].run;
        const std::string program = starts[i].first.toStdString();
        SCOPED_TRACE(program);
        ASSERT_TRUE(r.finished) << r.err;
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, program + ": needs a display to show its windows (" + why + ")" +
                             InteractiveStarts()[i].second + "\n");
        EXPECT_LE(interactive[i].milliseconds, 7000);
    }

    const std::vector<Road> roads = Roads();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.program.toStdString() + " " + road.args.first().toStdString());
        const ProgramRun usual = RunRoad(road, Environment());
        QElapsedTimer took;
        took.start();
        const ProgramRun r = RunRoad(road, env);
        const qint64 milliseconds = took.elapsed();
        ASSERT_TRUE(r.finished) << r.err;
        EXPECT_FALSE(r.crashed) << r.err;
        EXPECT_EQ(r.exitCode, usual.exitCode) << r.err;
        EXPECT_EQ(r.err, usual.err);
        EXPECT_LE(milliseconds, 7000);
    }
    ::close(listener);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
