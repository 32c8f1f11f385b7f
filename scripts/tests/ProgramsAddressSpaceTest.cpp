// The window programs that need no camera (Lumbra, the slide show, KorReg, Trigwell) started
// offscreen as a user starts them from a shell with little address space (`ulimit -v`, set in
// the program's own process), on one processor and on two, in 2 MB steps from below the need
// the program names to 40 MB above it: below its need the start ends with one line naming the
// limit and both figures, exit 1; from the need on the main window shows and closes as the
// script says, exit 0. Never a signal, never a wait that outlasts the run's limit: just above a
// bare start a thread Qt could not start made a program wait for ever, and the font library
// crashed for want of memory. Dravik and framewick /D have rows of their own on the simulated
// camera (capture/app/tests/LimitsRunTest.cpp, host/core/tests/LimitsProgramTest.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QTemporaryDir>

#include "OffscreenRun.h"
#include "testing/Skip.h"

namespace {

using namespace offscreen;

// The need the program's refusal line names ("... needs at least N KB on P processor(s)"), in
// KB; 0 where the line is not there.
long NeedNamed(const std::string& err) {
    const std::string words = "needs at least ";
    const std::size_t at = err.find(words);
    return at == std::string::npos ? 0 : std::atol(err.c_str() + at + words.size());
}

TEST(ProgramsAddressSpace, EachWindowProgramStartsFromItsNeedOnAndNeverEndsBySignal) {
    struct Program {
        std::string name;
        std::string window;  // its main window, as the script names it
    } programs[] = {{"lumbra", "CMainFrame"}, {"slidora", "frmMain"}, {"korreg", "frmMain"}, {"trigwell", "frmMain"}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Program& p : programs) {
        for (const int processors : {1, 2}) {
            const std::string row = p.name + " on " + std::to_string(processors) + " processor(s)";
            SCOPED_TRACE(row);
            if (zel::testing::processorsAllowed() < processors) {
                zel::testing::skipRow(row, "this test may run on fewer processors");
                continue;
            }
            zel::testing::RunOptions limits;
            limits.processors = processors;
            limits.timeoutSeconds = 60;
            // First below any need (yet above what the system's loader needs to map the
            // libraries, about 80 MB): the line says what this start needs.
            limits.addressSpace = 84L << 20;
            const std::string root = dir.path().toStdString() + "/" + p.name;
            const Outcome probe = RunOffscreen(root, p.name, p.window + " close\n", limits);
            const long needKb = NeedNamed(probe.run.err);
            ASSERT_GT(needKb, 0) << Shown(probe);
            const long needMb = (needKb + 1023) / 1024;
            for (long mb = needMb - 4; mb <= needMb + 40; mb += 2) {
                SCOPED_TRACE("ulimit -v " + std::to_string(mb * 1024));
                limits.addressSpace = mb << 20;
                const Outcome o = RunOffscreen(root, p.name, p.window + " close\n", limits);
                ASSERT_FALSE(o.run.timedOut) << Shown(o);
                ASSERT_EQ(o.run.signal, 0) << Shown(o);
                if (mb * 1024 < needKb) {
                    EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
                    EXPECT_EQ(NeedNamed(o.run.err), needKb) << Shown(o);
                } else {
                    EXPECT_EQ(o.run.exitCode, 0) << Shown(o);
                    EXPECT_EQ(NeedNamed(o.run.err), 0) << Shown(o);
                }
            }
        }
    }
}

}  // namespace
