// framewick as a user starts it where no window can be seen (offscreen) and nothing answers
// its windows (no scripted answers): `framewick /D` on the simulated camera daemon never waits
// for a person. A camera that fails, or no camera at all, ends the run with the error's one
// line and exit code 1; the folder choice, which nobody can make, is cancelled, and the run,
// which downloaded nothing, ends with its one line and exit code 1 as well.
#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "FormsRuntime.h"
#include "StartupFixture.h"
#include "testing/ProgramTemp.h"
#include "testing/CtestEnvironment.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>

#include <algorithm>
#include <fstream>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

struct ProgramRun {
  bool finished = false;
  int exitCode = -1;
  std::string out, err;
};

class UnattendedRunTest : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    devices_ = (dir_ / "devices").string();
    std::filesystem::create_directories(devices_);
    useRegistry(true);
    setValue(std::string(kMain) + "\\Models", "Korvath USB camera", "KorV331.CBase");
    zel::RegKey list;
    ASSERT_EQ(list.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera"), 0);
    ASSERT_EQ(list.SetString("Type_S", "YARV DSC"), 0);
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(
        std::vector<std::string>{"--dir", devices_, "--pictures", "3"});
    ASSERT_EQ(daemon_->FirstLine().rfind("ready", 0), 0u) << daemon_->FirstLine();
    control_ = std::make_unique<camsimtest::CamSimControlClient>(devices_ + "/camsim.control");
    const QJsonObject status = control_->Ask({{"cmd", "status"}});
    const std::string id =
        status.value("cameras").toArray().at(0).toObject().value("cameraId").toString().toStdString();
    configure("Default", {{"CameraType", "Korvath USB camera"},
                          {"CameraID", id},
                          {"ShowTips", "0"},
                          {"AutoCreateDir", "0"},
                          {"DownloadTargetDir", (dir_ / "out").string() + "/"},
                          {"LogFilePath", (dir_ / "errors.log").string()}});
    std::filesystem::create_directories(dir_ / "out");
  }
  void TearDown() override {
    control_.reset();
    daemon_.reset();
    StartupFixture::TearDown();
  }

  // framewick /D offscreen with nothing to answer its windows, waited for at most three minutes
  // (a run that waits for a person fails the test instead of hanging it). `asFromCron`: no
  // display and no Qt platform named at all.
  ProgramRun runUnattended(const std::string& devices = {}, bool asFromCron = false) {
    QProcessEnvironment env = zel::forms::unattendedEnvironment();
    if (asFromCron)
      for (const char* gone : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(gone);
    env.insert("KORVATH_DEVICES", QString::fromStdString(devices.empty() ? devices_ : devices));
    env.insert("TMPDIR", QString::fromStdString(zel::testing::programTempFolder(dir_.string())));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/framewick", {"/D"});
    ProgramRun r;
    r.finished = p.waitForFinished(180000);
    if (!r.finished) {
      p.kill();
      p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
  }
  static long lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::string devices_;
  std::unique_ptr<camsimtest::CamSimProcess> daemon_;
  std::unique_ptr<camsimtest::CamSimControlClient> control_;
};

TEST_F(UnattendedRunTest, ACameraThatStopsAnsweringEndsTheRunWithItsErrorLine) {
  // The camera keeps nothing ready for any receive: the camera module's start fails.
  ASSERT_TRUE(control_->Ask({{"cmd", "fault"}, {"kind", "noAnswer"}, {"op", "any"}, {"count", 1000}})
                  .value("ok")
                  .toBool());
  const ProgramRun r = runUnattended();
  ASSERT_TRUE(r.finished) << "framewick waited for a person: " << r.err;
  EXPECT_EQ(r.exitCode, 1) << "the run ended by an error";
  EXPECT_EQ(lines(r.err), 1) << r.err;
  EXPECT_THAT(r.err, StartsWith("framewick: error "));
  EXPECT_THAT(r.err, HasSubstr("in modMain.Main!CApplication.Init!"));
  EXPECT_THAT(read(dir_ / "errors.log"), HasSubstr("CApplication.Init")) << "the error was shown (and logged)";
  EXPECT_EQ(r.out, "") << "no folder was chosen";
}

TEST_F(UnattendedRunTest, NoCameraEndsTheRunWithItsErrorLine) {
  // A devices folder no camera daemon serves.
  const std::string empty = (dir_ / "no-devices").string();
  std::filesystem::create_directories(empty);
  const ProgramRun r = runUnattended(empty);
  ASSERT_TRUE(r.finished) << "framewick waited for a person: " << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(lines(r.err), 1) << r.err;
  EXPECT_THAT(r.err, StartsWith("framewick: error 2121 in modMain.Main!CApplication.Init!"));
  EXPECT_THAT(r.err, HasSubstr("No camera was found."));
  EXPECT_EQ(r.out, "");
}

// Nobody chooses the folder, whether it is empty or already holds the camera's pictures from
// an earlier run: the choice is cancelled, nothing is written or taken off the camera, and
// the run tells a script so by its exit code.
TEST_F(UnattendedRunTest, TheFolderChoiceNobodyCanMakeIsCancelledAndTheRunEndsNonZero) {
  for (const bool filled : {false, true}) {
    SCOPED_TRACE(filled ? "a folder holding the pictures" : "an empty folder");
    if (filled)
      for (const char* name : {"KVR_0001.jpg", "KVR_0002.jpg", "KVR_0003.jpg"})
        std::ofstream(dir_ / "out" / name) << "saved before";
    const ProgramRun r = runUnattended();
    ASSERT_TRUE(r.finished) << "framewick waited for a person: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "framewick: Select Folder: Select target directory: (cancelled)\n");
    EXPECT_EQ(r.out, "");
    if (filled)
      for (const char* name : {"KVR_0001.jpg", "KVR_0002.jpg", "KVR_0003.jpg"})
        EXPECT_EQ(read(dir_ / "out" / name), "saved before");
    else
      EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out"));
    // The camera kept its pictures.
    EXPECT_EQ(control_->Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(), 3);
  }
}

// Started as from cron or ssh, with no display and no Qt platform named: the download-all road
// runs offscreen all the same and ends with its line and exit code, never in Qt's abort.
TEST_F(UnattendedRunTest, WithoutADisplayTheDownloadAllRoadRunsOffscreen) {
  const ProgramRun r = runUnattended({}, true);
  ASSERT_TRUE(r.finished) << "framewick waited for a person: " << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "framewick: Select Folder: Select target directory: (cancelled)\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
