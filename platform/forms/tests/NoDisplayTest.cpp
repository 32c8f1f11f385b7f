// Every program of the suite started as from cron or ssh: no display (neither DISPLAY nor
// WAYLAND_DISPLAY set) and no Qt platform named. An interactive start writes one line that the
// program needs a display and ends with 1 before it touches anything (its settings store is
// not even made); an unattended road runs offscreen and ends with its own line and exit code.
// None aborts in Qt (exit 134) and none shows Qt's lines about a display it cannot open.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "FormsRuntime.h"

namespace {

struct ProgramRun {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    std::string out, err;
};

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
        ProgramRun r;
        r.finished = p.waitForFinished(180000);
        if (!r.finished) {
            p.kill();
            p.waitForFinished();
        }
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = r.crashed ? -1 : p.exitCode();
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }
    static long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
