// The program dravik on a real X11 display (this test runs under scripts/with-xvfb, the
// program on the same X server) over the simulator daemon: the main window's help stays the
// reader's while Auto Take Pictures is open over the main window. The test works the help
// window as a person and the window system do: a real click through XTest on its Close
// button, and the window manager's close message (WM_DELETE_WINDOW, which the test sends: the
// server has no window manager). Scripted answers keep Auto Take open until the help has gone
// and then cancel it, so the program ends only once the help closed under the open dialog.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CamSimProcess.h"
#include "CaptureTestWorld.h"
#include "X11Session.h"
#include "testing/CtestEnvironment.h"

extern char** environ;

namespace dravik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the file's text satisfies `done`, woken by the file's changes; false at the
// deadline.
bool WaitForText(const fs::path& file, const std::function<bool(const std::string&)>& done, Clock::time_point deadline) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    ::inotify_add_watch(watch, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    bool met = false;
    while (!(met = done(ReadWholeFile(file))) && RemainingMs(deadline) > 0) {
        pollfd fd{watch, POLLIN, 0};
        ::poll(&fd, 1, RemainingMs(deadline));
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    ::close(watch);
    return met;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The program, started with the environment changed as given; killed if it is still running
// when the test ends.
class Program {
public:
    Program(std::vector<std::string> arguments, const std::vector<std::string>& changes) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool changed = false;
            for (const std::string& c : changes) changed = changed || c.rfind(name, 0) == 0;
            if (!changed) environment.push_back(entry);
        }
        environment.insert(environment.end(), changes.begin(), changes.end());
        std::vector<char*> argv, envp;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code once the program has ended by itself before the deadline; -1 otherwise.
    int Wait(Clock::time_point deadline) {
        if (pid_ <= 0) return -1;
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (handle >= 0) {
            pollfd fd{handle, POLLIN, 0};
            ::poll(&fd, 1, RemainingMs(deadline));
            ::close(handle);
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// The last place the scripted answers noted for the help window's Close button.
QRect LastClosePlace(const std::string& transcript) {
    static const QRegularExpression place("frmHelp: \\(cmdClose at (-?\\d+),(-?\\d+) (\\d+)x(\\d+)\\)");
    QRect rect;
    for (auto it = place.globalMatch(QString::fromStdString(transcript)); it.hasNext();) {
        const auto m = it.next();
        rect = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    }
    return rect;
}

TEST(DravikHelpOnX11, TheMainWindowsHelpClosesWhileAutoTakeIsOpen) {
    zel::forms::testing::X11Session x;
    ASSERT_TRUE(x.usable()) << x.why().toStdString() << " (the test runs under scripts/with-xvfb)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    CaptureTestWorld world;
    ASSERT_NO_FATAL_FAILURE(world.Enter(root));
    CaptureTestWorld::LeaveOnExit leave{world};
    camsimtest::CamSimProcess daemon({"--dir", world.devices, "--pictures", "1", "--profile", "gorwin"});
    ASSERT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();

    // Help, then Auto Take over the main window, twice: each time the help window notes where
    // its Close button is, and Auto Take waits until the help has gone, then is cancelled.
    const fs::path script = root + "/answers", transcript = root + "/transcript";
    std::ofstream(script) << "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
                          << "CMainFrame trigger:32813 trigger:32815 trigger:32813 trigger:32815 close\n"
                          << "frmHelp place:cmdClose\n"
                          << "frmHelp place:cmdClose\n"
                          << "CAutoTakeDlg waitclose:frmHelp click:2\n"
                          << "CAutoTakeDlg waitclose:frmHelp click:2\n";
    std::ofstream{transcript};
    const std::string build = zel::testing::buildDir();
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    Program dravik({std::string(build) + "/bin/dravik"},
                   {"QT_QPA_PLATFORM=xcb", "HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                    "ZEL_FORMS_SCRIPT=" + script.string(), "ZEL_FORMS_TRANSCRIPT=" + transcript.string()});

    struct Way {
        const char* name;
        std::function<void(std::uint32_t)> close;
    };
    const Way ways[] = {{"a click on Close", [&](std::uint32_t) { x.click(); }},
                        {"the window manager's close message", [&](std::uint32_t help) { x.sendDeleteWindow(help); }}};
    int round = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ++round;
        // The help is open and Auto Take has shown over the main window.
        ASSERT_TRUE(WaitForText(
            transcript,
            [&](const std::string& t) {
                return Count(t, "frmHelp: (cmdClose at ") >= round && Count(t, "\nCAutoTakeDlg: ") >= round;
            },
            deadline))
            << ReadWholeFile(transcript);
        const QRect close = LastClosePlace(ReadWholeFile(transcript));
        ASSERT_TRUE(close.isValid()) << ReadWholeFile(transcript);
        const std::uint32_t help = x.windowAt(close.center(), RemainingMs(deadline));
        ASSERT_NE(help, 0u) << "no window shown under the Close button";
        ASSERT_EQ(x.title(help).toStdString(), "Dravik Help") << "the Close button is covered";
        if (round == 1)
            if (const char* shot = std::getenv("ZEL_SHOT_FILE")) x.grabScreen().save(QString::fromLocal8Bit(shot));
        way.close(help);
        EXPECT_TRUE(x.waitUntilGone(help, RemainingMs(deadline))) << "the help window stayed open";
    }
    // Each Auto Take was cancelled once its help had gone; the program then closed its window.
    EXPECT_EQ(dravik.Wait(deadline), 0) << ReadWholeFile(transcript);
    EXPECT_EQ(Count(ReadWholeFile(transcript), "\nCAutoTakeDlg: "), 2);
}

}  // namespace
}  // namespace dravik
