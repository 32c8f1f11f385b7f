// The window programs that need no camera (Lumbra, the slide show, KorReg, Trigwell) started
// offscreen as a user starts them from a shell with few open files (`ulimit -n`, set in the
// program's own process): a soft limit under a hard limit of 1024 is raised and the main window
// shows and closes as the script says; a hard limit below what the program needs ends the start
// with one line naming the open-file limit and both figures, exit 1. Never a signal, never a
// line of "Too many open files". Dravik and framewick /D have tests of their own on the
// simulated camera (capture/app/tests/LimitsRunTest.cpp, host/core/tests/LimitsProgramTest.cpp).
// And a program the raised program starts sees the raised soft limit (at most 1024), or the
// limit the program was started with where that was higher.
// The rows run on one processor, where the figures are the same on every machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "FormsRuntime.h"
#include "OffscreenRun.h"
#include "loader/App/Win/StartNeeds.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "testing/MeasuredRun.h"
#include "snapins/slideshow/StartNeeds.h"
#include "testing/Skip.h"
#include "tools/cameralist/StartNeeds.h"
#include "tools/shutter/StartNeeds.h"

namespace fs = std::filesystem;

namespace {

using namespace offscreen;

TEST(ProgramsOpenFileLimit, EachWindowProgramRaisesTheLimitOrNamesItAndNeverEndsBySignal) {
    struct Program {
        std::string name;
        std::string window;  // its main window, as the script names it
        long needs;          // the open files it needs offscreen on one processor (its StartNeeds.h)
    } programs[] = {
        {"lumbra", "CMainFrame", long(lumbra::kOpenFilesNeeded.files(1))},
        {"slidora", "frmMain", long(slidora::kOpenFilesNeeded.files(1))},
        {"korreg", "frmMain", long(korreg::kOpenFilesNeeded.files(1))},
        {"trigwell", "frmMain", long(trigwell::kOpenFilesNeeded.files(1))},
    };
    const std::vector<std::pair<long, long>> fixed = {{12, 1024}, {16, 1024}, {19, 1024}, {22, 1024}, {22, 22}, {16, 16}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Program& p : programs) {
        // And a hard limit one below the need, which the start cannot raise.
        std::vector<std::pair<long, long>> rows = fixed;
        rows.emplace_back(p.needs - 1, p.needs - 1);
        for (const auto& [soft, hard] : rows) {
            const long row[2] = {soft, hard};
            SCOPED_TRACE(p.name + " under ulimit -Sn " + std::to_string(row[0]) + " -Hn " + std::to_string(row[1]));
            zel::testing::RunOptions limits;
            limits.openFilesSoft = row[0];
            limits.openFilesHard = row[1];
            const std::string root = dir.path().toStdString() + "/" + p.name + std::to_string(row[0]) + "-" +
                                     std::to_string(row[1]);
            const Outcome o = RunOffscreen(root, p.name, p.window + " close\n", limits);
            ASSERT_EQ(o.run.signal, 0) << Shown(o);
            EXPECT_EQ(o.run.err.find("Too many open files"), std::string::npos) << Shown(o);
            if (row[1] >= p.needs) {
                EXPECT_EQ(o.run.exitCode, 0) << Shown(o);
                EXPECT_NE(o.transcript.find(p.window + ":"), std::string::npos) << "the main window shown\n" << Shown(o);
            } else {
                EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
                EXPECT_EQ(o.run.err, p.name + ": the open-file limit (ulimit -n) is " + std::to_string(row[1]) +
                                         " open files; " + p.name + " needs at least " + std::to_string(p.needs) +
                                         " on 1 processor\n");
                EXPECT_EQ(o.transcript, "") << "no window was shown";
            }
        }
    }
}

// KorReg's about box starts the system information program (a script of the test's that
// writes its own soft limit into a named pipe the test reads).
TEST(ProgramsOpenFileLimit, AProgramItStartsSeesTheRaisedLimitOrAHigherOneItWasStartedWith) {
    struct rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string pipe = root + "/limit", reporter = root + "/report-limit";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(reporter) << "#!/bin/sh\nulimit -Sn > '" << pipe << "'\n";
    ::chmod(reporter.c_str(), 0700);
    const auto pointAtTheReporter = [&](const std::string& store) {
        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(store, reg), zel::ERROR_SUCCESS);
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::RegKey::Root(reg, zel::HKEY_LOCAL_MACHINE), "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                  zel::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("PATH", reporter), zel::ERROR_SUCCESS);
    };
    struct Row {
        long soft, hard;
        std::string seen;
    } rows[] = {{12, 1024, "1024"}, {16, 4096, "1024"}, {2000, 4096, "2000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE("ulimit -Sn " + std::to_string(row.soft) + " -Hn " + std::to_string(row.hard));
        if (static_cast<rlim_t>(row.hard) > own.rlim_max && ::geteuid() != 0) {
            zel::testing::skipRow("hard " + std::to_string(row.hard), "this process's hard open-file limit is lower");
            continue;
        }
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        zel::testing::RunOptions limits;
        limits.openFilesSoft = row.soft;
        limits.openFilesHard = row.hard;
        const Outcome o = RunOffscreen(root + "/korreg", "korreg",
                              "frmMain trigger:mnuHelp(1) close\nfrmAbout click:cmdSysInfo click:cmdOK\n", limits,
                              pointAtTheReporter);
        ASSERT_EQ(o.run.signal, 0) << Shown(o);
        EXPECT_EQ(o.run.exitCode, 0) << Shown(o);
        // The started program may still be on its way: its line, waited for (at most 60 s).
        std::string seen;
        for (;;) {
            struct pollfd ready = {reader, POLLIN, 0};
            if (::poll(&ready, 1, 60000) <= 0) break;
            char chunk[64];
            const ssize_t n = ::read(reader, chunk, sizeof chunk);
            if (n <= 0) break;
            seen.append(chunk, static_cast<std::size_t>(n));
            if (seen.back() == '\n') break;
        }
        ::close(reader);
        EXPECT_EQ(seen, row.seen + "\n") << Shown(o);
    }
}

// On an X display (registered under scripts/with-xvfb as programs_open_file_limit_x11): a start
// short of open files shows the box with the line's words as well, where the limit leaves it
// room (Lumbra on two processors, 16 open files, below its need on a display); under a limit that
// leaves it none, the line alone (Lumbra on one processor, 12).
TEST(ProgramsOpenFileLimitOnX11, AStartShortOfOpenFilesShowsTheBoxWhereTheLimitLeavesItRoom) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs as programs_open_file_limit_x11, under scripts/with-xvfb";
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    if (CPU_COUNT(&own) < 2) {
        zel::testing::skipRow("two processors", "this process may run on one processor only");
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Row {
        long limit;
        int processors;
        bool box;
    } rows[] = {{16, 2, true}, {12, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("ulimit -n " + std::to_string(row.limit) + " on " + std::to_string(row.processors));
        zel::testing::RunOptions limits;
        limits.openFilesSoft = limits.openFilesHard = row.limit;
        limits.processors = row.processors;
        const std::string root = dir.path().toStdString() + "/" + std::to_string(row.limit);
        // Lumbra's need where its windows are seen (its StartNeeds.h), above the limit of each row.
        const unsigned long need = lumbra::kOpenFilesOnADisplay.files(unsigned(row.processors));
        ASSERT_GT(need, static_cast<unsigned long>(row.limit));
        const std::string text = "he open-file limit (ulimit -n) is " + std::to_string(row.limit) +
                                 " open files; lumbra needs at least " + std::to_string(need) + " on " +
                                 zel::testing::processorsText(unsigned(row.processors));
        const Outcome o = RunOffscreen(root, "lumbra", "MsgBox click:OK\nCMainFrame close\n", limits, {}, true);
        ASSERT_EQ(o.run.signal, 0) << Shown(o);
        EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
        EXPECT_EQ(o.run.err, "lumbra: t" + text + "\n");
        EXPECT_EQ(o.transcript, row.box ? "MsgBox: T" + text + ".\n" : "") << Shown(o);
    }
}

}  // namespace
