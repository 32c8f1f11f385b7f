// The whole host on a serial camera: Framewick's main window started from a copy of the
// build's test registry (where registering the serial module added its models to the host's
// model table), with "Korvath MarvikZoom" as the configured model, driving the serial camera
// module KorV212.Marvik over the real serial control against the simulated serial camera
// daemon on a pseudo-terminal. Pictures are compared with the camera's own bytes and read by
// the EXIF reader component; `framewick /D` runs as a whole program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "CApplication.h"
#include "ExifTable.h"
#include "HostWindows.h"
#include "ProgramRunner.h"
#include "SerialSimProcess.h"
#include "StartupFixture.h"
#include "WindowTestSupport.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "frmMain.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using namespace zel;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs the host against a simulated serial camera and compares what it leaves behind, such as
// downloaded files, stored lists and error dialogs, with what the simulator reports over its own
// command channel. The fixture first prepares the registry, folders, simulator process and
// configuration. Tests that need the main window then call start(), while the last one runs the
// built program as a child process. The error recorder is created before start(), so that startup
// errors are recorded too.
void PrintTo(const ShownError& e, std::ostream* os) { *os << e.number << " " << e.source << ": " << e.description; }

namespace {

using Bytes = std::vector<std::uint8_t>;
using exiftest::exifOf;
using exiftest::readFile;

// An EXIF rational (numerator, denominator) as a number.
double ratio(const Variant& v) {
  // A value that isn't an array gives -1, which no expected F-number equals. Otherwise the two
  // elements are read from the lower bound on, so {28, 10} gives 2.8 whatever the array's base.
  if (!v.isArray()) return -1;
  const SafeArray& a = v.array();
  return a.get(a.lbound(1)).toDouble() / a.get(a.lbound(1) + 1).toDouble();
}

class MainWindowSerialCamera : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    useRegistry(true);
    serial_ = (dir_ / "serial").string();
    fs::create_directories(serial_);
    ::setenv("KORVATH_SERIAL", serial_.c_str(), 1);
    daemon_ = std::make_unique<serialsimtest::SerialSimProcess>(
        serial_, std::vector<std::string>{"--port", "COM1", "--pictures", "3"});
    // Reading the ready line holds the setup until the simulator has announced itself; if the line
    // differs, the fatal failure ends SetUp and GoogleTest skips the test body.
    ASSERT_EQ(daemon_->FirstLine(), "ready " + serial_);
    target_ = dir_ / "captured";
    fs::create_directories(target_);
    // CommPort 1 matches the simulator's --port COM1. With ShowTips at 16385, tip 16385 doesn't
    // open a window, as the tip cases in FramewickWindowsTest.cpp show.
    configure("Default", {{"CameraType", "Korvath MarvikZoom"},
                          {"CameraID", "KORVATH-S1"},
                          {"ShowTips", "16385"},
                          {"LogFilePath", (dir_ / "errors.log").string()},
                          {"DownloadTargetDir", target_.string() + "/"},
                          {"CommPort", "1"},
                          {"CommSpeed", "0"}});
  }
  void TearDown() override {
    if (auto* w = windows.mainWindow()) w->close();
    // DeferredDelete events are sent explicitly because processEvents outside a running event loop
    // doesn't deliver them. A window closed with deleteLater is thus destroyed while hostMain_
    // still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The host goes before the simulator, so whatever it sends the camera on the way out still
    // finds a partner on the port.
    hostMain_.reset();
    daemon_.reset();
    ::unsetenv("KORVATH_SERIAL");
    StartupFixture::TearDown();
  }
  frmMain& start() {
    hostMain_ = std::make_unique<modMain>(windows, programFile());
    windows.setHost(hostMain_.get());
    EXPECT_TRUE(hostMain_->Main(""));
    QCoreApplication::processEvents();
    return *windows.mainWindow();
  }
  // The bytes of a picture as the camera holds it.
  Bytes cameraPicture(int number) {
    const QJsonObject reply = daemon_->Ask({{"cmd", "picture"}, {"number", number}});
    const QByteArray bytes = QByteArray::fromBase64(reply.value("bytes").toString().toLatin1());
    return Bytes(bytes.begin(), bytes.end());
  }
  modMain& hostMain() { return *hostMain_; }
  int cameraPictures() { return daemon_->Ask({{"cmd", "status"}}).value("pictures").toInt(); }

  HostWindows windows;
  std::unique_ptr<modMain> hostMain_;
  std::string serial_;
  fs::path target_;
  std::unique_ptr<serialsimtest::SerialSimProcess> daemon_;
};

TEST_F(MainWindowSerialCamera, TheModelTableNamesTheSerialModelsAndTheHostDrivesTheConfiguredOne) {
  zel::RegKey models;
  ASSERT_EQ(models.Open(HKEY_LOCAL_MACHINE, std::string(kMain) + "\\Models"), 0);
  for (auto [name, progId] : {std::pair{"Korvath MarvikZoom", "KorV212.Marvik"},
                              std::pair{"Korvath IstrelUltraZoom", "KorV212.Istrel"},
                              std::pair{"Korvath Zorvel", "KorV212.Zorvel"},
                              std::pair{"Korvath KivrenZoom", "KorV212.Kivren"}}) {
    std::string value;
    EXPECT_EQ(models.GetString(name, value), 0) << name;
    EXPECT_EQ(value, progId);
  }
  ErrorDialogs errors;
  frmMain& w = start();
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(w.oApp->CameraType, "Korvath MarvikZoom");
}

TEST_F(MainWindowSerialCamera, ACaptureDownloadsThePictureAsTheCameraHoldsItWithTheSettingsUsed) {
  ErrorDialogs errors;
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  const int before = cameraPictures();
  // Written to the configuration and to the running application object, so both agree whichever
  // one the capture consults.
  hostMain().oConfig->get_Item(Variant("DownloadAfterCapture"))->put_Value(Variant(true));
  w.oApp->DownloadAfterCapture = true;
  w.oApp->DownloadTargetDir = target_.string() + "/";
  std::int32_t mode = 3;  // aperture priority
  double aperture = 2.8, shutter = 1.0 / 125;
  w.oApp->SetExposureProps(mode, aperture, shutter);
  w.oApp->ISO(3);          // 400
  w.oApp->MeteringMode(3);  // spot
  w.button("capture")->trigger();
  QCoreApplication::processEvents();
  EXPECT_THAT(errors.shown, IsEmpty());
  // Fatal, because before + 1 is used below as the number of the new picture: with the simulator's
  // 3 pictures it is number 4.
  ASSERT_EQ(cameraPictures(), before + 1);
  ASSERT_FALSE(w.CurrentPicFile().empty());
  EXPECT_EQ(fs::path(w.CurrentPicFile()).parent_path(), target_);
  const Bytes saved = readFile(w.CurrentPicFile());
  EXPECT_EQ(saved, cameraPicture(before + 1)) << "byte for byte the camera's picture";
  auto tags = exifOf(saved);
  EXPECT_EQ(tags[34855].toI4(), 400);                    // ISOSpeedRatings
  // The tag's text starts with the code and a dash. Comparing both characters keeps a code such as
  // 33 from passing for 3.
  EXPECT_EQ(tags[37383].toString().substr(0, 2), "3-");  // MeteringMode: spot
  EXPECT_EQ(tags[34850].toString().substr(0, 1), "3");  // ExposureProgram: aperture priority
  EXPECT_DOUBLE_EQ(ratio(tags[33437]), 2.8);             // FNumber
}

TEST_F(MainWindowSerialCamera, SmallAndBigPreviewsShowTheCamerasPictureAndLeaveNothingBehind) {
  ErrorDialogs errors;
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  const int before = cameraPictures();
  std::vector<std::string> shown;
  for (const char* button : {"preview", "bigpreview"}) {
    w.button(button)->trigger();
    QCoreApplication::processEvents();
    EXPECT_THAT(errors.shown, IsEmpty()) << button;
    // PictureFile still names the file after its deletion, so the test can check both that a file
    // was loaded and that it is gone.
    shown.push_back(LateBinding::get(w.picture(), "PictureFile").toString());
    EXPECT_FALSE(shown.back().empty()) << button;
    EXPECT_FALSE(fs::exists(shown.back())) << "the preview file is gone: " << button;
  }
  EXPECT_NE(shown[0], shown[1]);
  // The big preview was taken as a picture on the camera and erased there again.
  EXPECT_EQ(cameraPictures(), before);
  EXPECT_TRUE(fs::is_empty(target_));
}

TEST_F(MainWindowSerialCamera, ARefusedCaptureShowsTheModelsAndTheGenericCamerasSourceAndDownloadsNothing) {
  ErrorDialogs errors;
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  const int before = cameraPictures();
  // Set after startup, so that it meets the capture and not the connection. The check is fatal
  // because without the fault the capture would succeed and the expectations below would mean
  // nothing.
  ASSERT_TRUE(daemon_->Fault("dc1", -1, 0, 0x02));
  w.button("capture")->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 15);
  // The source is a chain of names joined by '!': the model's own method comes first, then the
  // generic camera's method beneath it.
  EXPECT_THAT(errors.shown[0].source, HasSubstr("Marvik.CapturePic!CBase.CapturePic!"));
  EXPECT_EQ(cameraPictures(), before);
  EXPECT_TRUE(fs::is_empty(target_));
  EXPECT_TRUE(w.button("capture")->isEnabled());
}

TEST_F(MainWindowSerialCamera, TheCapabilityScanWritesWhatTheSimulatedCameraAccepts) {
  ErrorDialogs errors;
  std::vector<QString> boxes;
  // The hook answers in place of modal boxes, which would otherwise wait for a user while
  // trigger() is still running.
  forms::setMessageBoxHook([&](const QString& text, const QString&, int style) {
    boxes.push_back(text);
    return style == 4 ? 6 : 1;  // Yes to the question, OK to the report
  });
  // The camera takes these resolutions, ISO speeds, metering modes and white balances only;
  // another resolution is acknowledged and the camera stays at its own.
  std::vector<int> resolutions = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 18, 33, 34, 35, 36, 37};
  const std::map<int, std::vector<int>> accepted = {
      {0x01, resolutions}, {0x50, {0, 1, 2, 3}}, {0x51, {2, 3, 5}}, {0x52, {0, 1, 2, 3, 225, 255}}};
  for (const auto& [code, list] : accepted) {
    QJsonArray values;
    for (int v : list) values.append(v);
    // Only code 0x01 is sent with keep. A scan that took the acknowledgement as proof would store
    // resolutions outside the list, and the Res comparison below would fail.
    ASSERT_TRUE(daemon_->Ask({{"cmd", "accept"}, {"code", code}, {"values", values}, {"keep", code == 0x01}})
                    .value("ok")
                    .toBool());
  }
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  w.menuItem("mnuTools", 4)->trigger();
  QCoreApplication::processEvents();
  // The hook holds a reference to boxes, so it is removed before that vector goes out of scope.
  forms::setMessageBoxHook({});
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(boxes.size(), 2u);
  // The names of each stored list: the codes the scan found the camera carrying out.
  auto names = [&](const char* list) {
    std::vector<int> out;
    for (const std::string& v : values(std::string(kMain) + "\\Configs\\Default\\" + list))
      out.push_back(std::stoi(v.substr(0, v.find('='))));
    // The code is the part before '=', so "33=1:TIFF  80x60" gives 33. Sorting as numbers makes
    // the check independent of the order in which the registry lists the entries.
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names("Res"), resolutions);
  EXPECT_EQ(names("ISO"), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(names("Metering"), (std::vector<int>{2, 3, 5}));
  // The simulator accepts 225 as well, yet the stored list is expected without it: acceptance
  // alone doesn't put a code here.
  EXPECT_EQ(names("WB"), (std::vector<int>{0, 1, 2, 3, 255}));
  EXPECT_THAT(values(std::string(kMain) + "\\Configs\\Default\\Res"), ::testing::Contains("33=1:TIFF  80x60"));
}

TEST_F(MainWindowSerialCamera, TheProgramWithDDownloadsEveryPictureOfTheSerialCamera) {
  std::vector<Bytes> camera;
  for (int n = 1; n <= 3; ++n) camera.push_back(cameraPicture(n));
  const fs::path chosen = dir_ / "chosen";
  fs::create_directories(chosen);
  const fs::path script = dir_ / "answers.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // script before the child process can read it.
  std::ofstream(script) << "frmSelectDir set:txtDir=" << chosen.string() << " click:cmdOK\n";
  ::setenv("ZEL_FORMS_SCRIPT", script.c_str(), 1);
  ::setenv("ZEL_FORMS_TRANSCRIPT", (dir_ / "transcript.txt").c_str(), 1);
  int exitCode = -1;
  const std::string build = zel::testing::buildDir();
  const std::string output = camsimtest::RunProgram({std::string(build) + "/bin/framewick", "/D"}, &exitCode);
  ::unsetenv("ZEL_FORMS_SCRIPT");
  ::unsetenv("ZEL_FORMS_TRANSCRIPT");
  EXPECT_EQ(exitCode, 0) << output;
  std::vector<Bytes> saved;
  for (const auto& entry : fs::directory_iterator(chosen)) saved.push_back(readFile(entry.path()));
  // Directory iteration has no defined order, so both sides are sorted; equal pictures would still
  // have to match in number.
  std::sort(saved.begin(), saved.end());
  std::sort(camera.begin(), camera.end());
  EXPECT_EQ(saved.size(), 3u);
  // A plain bool comparison keeps a mismatch from printing whole pictures byte by byte into the
  // test log.
  EXPECT_TRUE(saved == camera) << "each picture byte for byte";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
