// The program dravik as a user starts it where no window can be seen (offscreen) and nothing
// answers its windows (no scripted answers), over the simulator daemon: a camera with a weak
// battery and a full card and a capture profile on the command line that does not exist. Each
// window that opens (the battery warning, the full-card box, the error box) returns at once
// with its text on standard error, and the program goes on to the next one and then runs on.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "CaptureTestWorld.h"
#include "FormsRuntime.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace dravik {
namespace {

TEST(DravikUnattended, WindowsNobodyCanAnswerReturnAtOnceAndTheProgramGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    CaptureTestWorld world;
    ASSERT_NO_FATAL_FAILURE(world.Enter(root));
    CaptureTestWorld::LeaveOnExit leave{world};

    camsimtest::CamSimProcess daemon({"--dir", world.devices, "--pictures", "3", "--profile", "gorwin"});
    ASSERT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();
    camsimtest::CamSimControlClient control(world.devices + "/camsim.control");
    ASSERT_TRUE(control.Ask({{"cmd", "scenario"}, {"fullCard", true}, {"battery", 20}}).value("ok").toBool());
    // The USB camera was chosen at an earlier start, so the program connects without asking.
    zel::RegKey key;
    ASSERT_EQ(key.Create(zel::HKEY_CURRENT_USER, "SOFTWARE\\Orvelle\\Dravik"), zel::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LastUsedCameraType", "KOR_SDK3.0"), zel::ERROR_SUCCESS);

    const std::string profile = root + "/missing.prf";
    QProcessEnvironment env = zel::forms::unattendedEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/dravik", {QString::fromStdString(profile)});
    ASSERT_TRUE(p.waitForStarted(30000));

    // Standard error until the last window's line, or the program's end; a program that waits
    // for a person fails at the deadline.
    const QString last = QString::fromStdString("Error: The system cannot find the file specified.(0x02) " + profile);
    QString err;
    QDeadlineTimer deadline(120000);
    while (!err.contains(last) && p.state() == QProcess::Running && !deadline.hasExpired()) {
        p.waitForReadyRead(500);
        err += QString::fromUtf8(p.readAllStandardError());
    }
    err += QString::fromUtf8(p.readAllStandardError());
    const bool running = p.state() == QProcess::Running;
    p.kill();
    p.waitForFinished(30000);

    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("dravik: Warning: only 20% of battery remains.")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("(cancelled)")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "dravik: Camera card is full. Space for at least one picture is required for successful operation.");
    EXPECT_EQ(lines[2], last) << "the program's own error line, written once";
    EXPECT_TRUE(running) << "the program goes on with its main window";
}

// A capture profile on the command line whose name stands for no file: a named pipe nobody
// writes to (a plain open waits for ever), a link to /dev/zero and a folder. Each ends within
// seconds with its own error line, and the program runs on.
TEST(DravikUnattended, AProfileNameThatIsNoFileGetsItsOwnErrorAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    CaptureTestWorld world;
    ASSERT_NO_FATAL_FAILURE(world.Enter(root));
    CaptureTestWorld::LeaveOnExit leave{world};

    camsimtest::CamSimProcess daemon({"--dir", world.devices, "--pictures", "3", "--profile", "gorwin"});
    ASSERT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();
    zel::RegKey key;
    ASSERT_EQ(key.Create(zel::HKEY_CURRENT_USER, "SOFTWARE\\Orvelle\\Dravik"), zel::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LastUsedCameraType", "KOR_SDK3.0"), zel::ERROR_SUCCESS);

    const std::string fifo = root + "/pipe.cpff", zero = root + "/zero.cpff", folder = root + "/folder.cpff";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    std::filesystem::create_directory(folder);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {fifo, "it is a named pipe, not a file"},
        {zero, "it is a device, not a file"},
        {folder, "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = zel::forms::unattendedEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/dravik", {QString::fromStdString(c.path)});
        ASSERT_TRUE(p.waitForStarted(30000));
        const QString line = QString::fromStdString("Error: The data is invalid.(0x0d) " + c.path + " (" + c.reason + ")");
        QString err;
        QDeadlineTimer deadline(60000);
        while (!err.contains('\n') && p.state() == QProcess::Running && !deadline.hasExpired()) {
            p.waitForReadyRead(200);
            err += QString::fromUtf8(p.readAllStandardError());
        }
        const bool running = p.state() == QProcess::Running;
        p.kill();
        p.waitForFinished(30000);
        EXPECT_EQ(err.toStdString(), (line + "\n").toStdString());
        EXPECT_TRUE(running) << "the program goes on with its main window";
    }
}

}  // namespace
}  // namespace dravik
