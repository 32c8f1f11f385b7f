// The program dravik as a whole, offscreen on the simulator daemon, started under the system's
// limits as `ulimit` in the shell that starts it sets them (in its own process only): Download
// All of the camera's pictures, answered by script.
// - Open files: soft limits under a hard limit of 1024 are raised, and the download saves every
//   picture, as it does under hard limits of 22 and 16 (on one processor); a hard limit of just
//   the program's need lets it start, and the save that meets "Too many open files" says so in
//   its box as 0x21 (never as 0x04); one below ends the start with the line naming the open-file
//   limit and both figures. Never a signal.
// The rows run on one processor, where the figures are the same on every machine. Little address
// space: programs_address_space_test (scripts/tests), with every window program.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CamSimProcess.h"
#include "FormsRuntime.h"
#include "app/StartNeeds.h"
#include "testing/MeasuredRun.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 3;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    zel::testing::MeasuredRun run;
    std::string transcript;
    int saved = 0;
};

// Dravik on a simulated Gorwin camera of its own with kPictures pictures, in a folder of its
// own under `root`: the first start's camera type answered, then Download All into a folder.
Outcome DownloadAll(const std::string& root, zel::testing::RunOptions limits) {
    Outcome o;
    const std::string devices = root + "/devices", pictures = root + "/pictures";
    fs::create_directories(devices);
    fs::create_directories(pictures);
    fs::create_directories(root + "/home");
    fs::copy_file(std::getenv("ZEL_TEST_REGISTRY"), root + "/registry.db");
    camsimtest::CamSimProcess daemon(
        {"--dir", devices, "--pictures", std::to_string(kPictures), "--profile", "gorwin"});
    EXPECT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();
    std::ofstream(root + "/answers") << "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
                                     << "CMainFrame trigger:32816 close\n"
                                     << "CDownloadAllDlg set:1073=" << pictures << " click:1 close\n"
                                     << "MsgBox click:OK\n";
    limits.inherit = false;
    for (const QString& e : zel::forms::unattendedEnvironment().toStringList())
        limits.environment.push_back(e.toStdString());
    for (const std::string& e :
         {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data", "XDG_RUNTIME_DIR=" + root,
          "ZEL_REGISTRY=" + root + "/registry.db", "KORVATH_DEVICES=" + devices, "TMPDIR=" + root,
          "ZEL_FORMS_SCRIPT=" + root + "/answers", "ZEL_FORMS_TRANSCRIPT=" + root + "/transcript"})
        limits.environment.push_back(e);
    limits.errFile = root + "/err.txt";
    if (limits.processors == 0) limits.processors = 1;
    o.run = zel::testing::runMeasured({std::string(std::getenv("ZEL_BUILD_DIR")) + "/bin/dravik"}, limits);
    o.transcript = ReadAll(root + "/transcript");
    for (const auto& e : fs::directory_iterator(pictures)) o.saved += e.is_regular_file() ? 1 : 0;
    return o;
}

std::string Shown(const Outcome& o) {
    return "exit " + std::to_string(o.run.exitCode) + ", signal " + std::to_string(o.run.signal) + "\n" + o.run.err +
           "\n" + o.transcript;
}

TEST(DravikLimits, FewOpenFilesAreRaisedOrNamedAndNeverEndTheProgramBySignal) {
    enum class Ends { Saves, SaveMeetsTheLimit, Line };
    // On one processor the program starts and connects with its need; the save needs one more.
    const long need = static_cast<long>(kOpenFilesNeeded.files(1));
    struct Row {
        long soft, hard;
        Ends ends;
    } rows[] = {
        {12, 1024, Ends::Saves}, {16, 1024, Ends::Saves},         {19, 1024, Ends::Saves},
        {22, 1024, Ends::Saves}, {22, 22, Ends::Saves},           {16, 16, Ends::Saves},
        {need, need, Ends::SaveMeetsTheLimit}, {need - 1, need - 1, Ends::Line},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("ulimit -Sn " + std::to_string(row.soft) + " -Hn " + std::to_string(row.hard));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        zel::testing::RunOptions limits;
        limits.openFilesSoft = row.soft;
        limits.openFilesHard = row.hard;
        limits.timeoutSeconds = 120;
        const Outcome o = DownloadAll(dir.path().toStdString(), limits);
        ASSERT_EQ(o.run.signal, 0) << Shown(o);
        EXPECT_EQ(o.transcript.find("(0x04)"), std::string::npos) << Shown(o);
        switch (row.ends) {
        case Ends::Saves:
            EXPECT_EQ(o.run.exitCode, 0) << Shown(o);
            EXPECT_EQ(o.saved, kPictures) << Shown(o);
            break;
        case Ends::SaveMeetsTheLimit:
            EXPECT_LT(o.saved, kPictures) << Shown(o);
            EXPECT_NE(o.transcript.find("MsgBox: Error: Too many open files: the system lets Dravik open no more(0x21)"),
                      std::string::npos)
                << Shown(o);
            break;
        case Ends::Line:
            EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
            EXPECT_EQ(o.run.err, "dravik: the open-file limit (ulimit -n) is " + std::to_string(row.hard) +
                                     " open files; dravik needs at least " + std::to_string(kOpenFilesNeeded.files(1)) + " on 1 processor\n");
            EXPECT_EQ(o.saved, 0);
            EXPECT_EQ(o.transcript, "") << "no window was shown";
            break;
        }
    }
}

}  // namespace
}  // namespace dravik
