// The programs the run scripts drive by a script where no display is (`make run-dravik`,
// `make lumbra`), started as those scripts start them but with no camera there: what the
// script waits for (the picture-taking action, which a camera error keeps greyed) never comes,
// and the script gives up after its limit (ZEL_FORMS_SCRIPT_WAIT_S) with a line saying what it
// waited for, exit 1. Before, such a run waited for ever. A program that needs no waiting ends
// by itself as well. Never a signal, never the harness's own time-out.
#include <gtest/gtest.h>

#include <string>

#include <QTemporaryDir>

#include "OffscreenRun.h"

namespace {

using namespace offscreen;

TEST(ScriptedWait, EveryScriptedRunEndsWhenWhatItWaitsForNeverComes) {
    struct Row {
        std::string program;
        std::string script;  // as its run script writes it
        std::string waitedFor;  // the line's words where the script had to give up, else empty
    } rows[] = {
        {"dravik",
         "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
         "CMainFrame trigger:32794 trigger:32793 trigger:57665 waitclose:CMainFrame\n"
         "FileSave set:txtFileName=\"/nonexistent/dravik-picture\" click:cmdSave\n",
         "dravik: the script gave up waiting for the action 32794 to be enabled (window CMainFrame) after "},
        {"lumbra", "CMainFrame trigger:32779 walk close\nMsgBox click:Yes\n", ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        zel::testing::RunOptions options;
        options.environment.push_back("ZEL_FORMS_SCRIPT_WAIT_S=2");
        const Outcome o = RunOffscreen(dir.path().toStdString() + "/" + row.program, row.program, row.script, options);
        ASSERT_FALSE(o.run.timedOut) << Shown(o);
        ASSERT_EQ(o.run.signal, 0) << Shown(o);
        if (row.waitedFor.empty()) {
            EXPECT_EQ(o.run.err.find("the script gave up"), std::string::npos) << Shown(o);
            continue;
        }
        EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
        EXPECT_NE(o.run.err.find(row.waitedFor), std::string::npos) << Shown(o);
        EXPECT_NE(o.transcript.find("(gave up waiting for "), std::string::npos) << Shown(o);
    }
}

}  // namespace
