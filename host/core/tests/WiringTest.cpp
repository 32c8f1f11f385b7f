// The timelapse engine and the external-shutter channel inside the real application object:
// their pictures go through CApplication.CapturePic to a scripted camera module and are saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "CApplication.h"
#include "CShutterChannel.h"
#include "CTimelapseEngine.h"
#include "CUserErr.h"
#include "ScriptedCamera.h"
#include "StringTable.h"
#include "automation/AutomationDate.h"
#include "automation/ManualClock.h"
#include "ipc/CommandSlot.h"
#include "testing/CtestEnvironment.h"

using namespace zel;
using namespace FWKCam2;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

namespace {

double at(int h, int m) { return AutomationDate::fromParts(2024, 6, 15, h, m, 0); }

// What the host's windows and snap-ins are told.
class Windows : public CApplicationEvents, public CApplicationWindows {
 public:
  // Events go into one list in the order they arrive, so a test can check their sequence across
  // different kinds.
  std::vector<std::string> log;
  std::vector<ErrorRecord> shown;

  void BeforeTimeLapseStarted() override { log.push_back("BeforeTimeLapseStarted"); }
  void AfterTimeLapseStopped() override { log.push_back("AfterTimeLapseStopped"); }
  void BeforeTimelapseFired() override { log.push_back("BeforeTimelapseFired"); }
  void AfterTimelapseFired() override { log.push_back("AfterTimelapseFired"); }
  void BeforeCapturePic() override { log.push_back("BeforeCapturePic"); }
  void AfterCapturePic(const std::string& s) override { log.push_back("AfterCapturePic " + s); }
  // The description is left out; tests compare the number and the source chain.
  void TimelapseError(std::int32_t n, const std::string& source, const std::string&) override {
    log.push_back("TimelapseError " + std::to_string(n) + " " + source);
  }
  void DisplayError(CUserErr&, const ErrorRecord& e) override { shown.push_back(e); }
};

// Builds 62 bytes: the JPEG start marker, 58 bytes of the fill value (the resize to 60 counts the
// marker) and the end marker. Different fill values tell one capture from the next.
Bytes picture(std::uint8_t fill) {
  Bytes b{0xFF, 0xD8};
  b.resize(60, fill);
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

// A file that does not exist reads as empty, so a comparison with a picture fails without an
// exception.
Bytes readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Joins the real application object to a scripted camera, a manual clock and recording sinks.
// Tests set up cam, trigger a capture through app, and then look at the camera's log, the windows'
// lists and the files in folder.
struct Wiring : ::testing::Test {
  Wiring() : clock(at(12, 0)), app(err, clock) {
    err.Init(programFile());
    cam = ComPtr<ScriptedCamera>::adopt(new ScriptedCamera());
    cam->nextCapture = picture(0x5A);
    // The fixture keeps its own pointer to the same camera, so tests can script it and inspect it
    // while the application uses it.
    app.oFWK = ComPtr<FWK_Camera3>(cam.get());
    app.SetEventSink(&windows);
    app.SetWindows(&windows);
    // Only the event after a timelapse shot is recorded, by its first argument, the picture's
    // name; other snap-in events are ignored.
    app.SetSnapInSink([this](SnapInEvents e, std::span<Variant> args) {
      if (e == sieAfterTimelapseInterval) snapInNames.push_back(args[0].toString());
    });
    // The made-up pictures carry no Exif data, so the reader returns an empty value.
    app.SetExifReader([](const Bytes&) { return Variant(); });
    folder = dir.path().toStdString() + "/";
    // Paths are taken as they stand, which keeps the files in the temporary folder.
    app.SetPathExpander([](const std::string& p) { return p; });
    app.DownloadTargetDir = folder;
    app.DownloadAfterCapture = true;
    // Together with the download after capture this erases the picture from the camera once it is
    // saved, which the tests see as an empty cam->pictures.
    app.DeleteAfterCapture = true;
    // This quality comes back as the argument in the camera's log and in the failure key
    // "CapturePic(4)".
    app.CaptureQuality(4);
    // The slot is shared between processes, so it is cleared before and after each test; a command
    // left there could otherwise be taken for this test's own.
    zel::ipc::CommandSlot::clear();
    // Every turn of the event loop moves the clock on, so clock waits end at once.
    QObject::connect(&pump, &QTimer::timeout, [this] { clock.advance(10); });
  }
  ~Wiring() override {
    // The shutter channel is switched off while the application still has its camera, and only
    // then is the camera released.
    app.ExternalShutterEnabled(false);
    app.oFWK = nullptr;
    zel::ipc::CommandSlot::clear();
  }

  // Members are built in the order of their declaration, so err and clock must stay ahead of app,
  // which is constructed from both.
  CUserErr err;
  ManualClock clock;
  CApplication app;
  Windows windows;
  ComPtr<ScriptedCamera> cam;
  QTemporaryDir dir;
  std::string folder;
  std::vector<std::string> snapInNames;
  QTimer pump;
};

}  // namespace

TEST_F(Wiring, TimelapseShotsAreRealCapturesSavedByTheApplication) {
  app.TimelapseInterval(60);
  // A start one day back is already past, so the series may shoot at once.
  app.TimelapseStartTime(Date{at(0, 0) - 1});
  // The window's limits are times of day on 30 December 1899, day zero of automation dates, so
  // their values are plain fractions of a day. The clock's 12:00 lies inside 00:00 to 23:59.
  app.TimelapsePeriodStart(Date{AutomationDate::fromParts(1899, 12, 30, 0, 0, 0)});
  app.TimelapsePeriodStop(Date{AutomationDate::fromParts(1899, 12, 30, 23, 59, 0)});
  app.StartTimeLapse();
  EXPECT_TRUE(app.TimelapseFlags() & CTimelapseEngine::kRunning);
  // The first shot is taken within StartTimeLapse, before the clock has moved.
  EXPECT_EQ(app.TimelapsePhotosTaken(), 1);
  EXPECT_EQ(cam->log.front(), "CapturePic(4)");
  EXPECT_EQ(readFile(folder + "P1001.jpg"), picture(0x5A));
  EXPECT_TRUE(cam->pictures.empty());  // saved, then erased
  EXPECT_THAT(windows.log, ElementsAre("BeforeTimeLapseStarted", "BeforeTimelapseFired",
                                       "BeforeCapturePic", "AfterCapturePic " + folder + "P1001.jpg",
                                       "AfterTimelapseFired"));
  // Snap-ins get the bare file name, while the windows' AfterCapturePic above carries the full
  // path.
  EXPECT_THAT(snapInNames, ElementsAre("P1001.jpg"));

  // The next shot one interval later, on the application's clock.
  cam->nextCapture = picture(0x6B);
  // Naming is changed in the middle of the series and applies to the next shot without a restart.
  // The quoted part of the prefix is literal and the zeros give the counter's width, hence
  // TL001.jpg.
  app.GenerateFileNames = true;
  app.FilePrefix = "\"TL\"000";
  clock.advance(60000);
  EXPECT_EQ(app.TimelapsePhotosTaken(), 2);
  EXPECT_EQ(readFile(folder + "TL001.jpg"), picture(0x6B));

  // A failing capture is reported through TimelapseError and the series goes on.
  windows.log.clear();
  // Failures are keyed by the text of the camera call, argument included, so this one hits only
  // captures at quality 4.
  cam->failures["CapturePic(4)"] = ErrorRecord(2101, "ScriptedCamera", "No camera.");
  clock.advance(60000);
  EXPECT_THAT(windows.log, ::testing::Contains("TimelapseError 2101 CApplication.CapturePic!ScriptedCamera"));
  // Still 2: the failed shot is not counted.
  EXPECT_EQ(app.TimelapsePhotosTaken(), 2);
  EXPECT_TRUE(app.TimelapseFlags() & CTimelapseEngine::kRunning);

  // Abort is one flag, shared by the series and the download of all pictures.
  app.Abort(true);
  EXPECT_TRUE(app.TimeLapse().Abort);
  // Stopping also resets the shared flag, as the next check shows.
  app.StopTimeLapse();
  EXPECT_FALSE(app.Abort());
  EXPECT_FALSE(app.TimelapseFlags() & CTimelapseEngine::kRunning);
  EXPECT_EQ(windows.log.back(), "AfterTimeLapseStopped");
}

// Calls the channel's handler directly, without the bus or the event loop, so the whole command
// has been carried out when the call returns.
TEST_F(Wiring, ShutterCommandSetsTheCameraAndTakesOnePicture) {
  app.ExternalShutterEnabled(true);
  // The command mixes fields for two cameras. Marvik's ISO 9 must be passed over, leaving the 3
  // meant for MAC_Gorwin, and the lower-case exposure field must be matched all the same. Its
  // three values are mode, aperture and shutter time.
  zel::ipc::CommandSlot::write(
      "ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:2;MAC_Gorwin:ISO:3;Marvik:ISO:9;"
      "mac_gorwin:exposure:3:5.6:0.004;MAC_Gorwin:ZOOM:9;MAC_Gorwin:WHITEBALANCE:4;"
      "MAC_Gorwin:LCDSTATE:1;MAC_Gorwin:FOCALLENGTH:35");
  app.Shutter().oSignalhub_EventSignaled(CShutterChannel::kShutterEvent);
  EXPECT_TRUE(windows.shown.empty());
  EXPECT_EQ(cam->values["FlashMode"], 2);
  EXPECT_EQ(cam->iso, 3);
  EXPECT_EQ(cam->exposureMode, 3);
  EXPECT_EQ(cam->exposureAperture, 5.6);
  EXPECT_EQ(cam->exposureShutter, 0.004);
  EXPECT_EQ(cam->zoom, 5);  // the module clamps it
  EXPECT_EQ(cam->whiteBalance, 4);
  EXPECT_EQ(cam->values["LCDState"], 1);
  EXPECT_EQ(cam->values["FocalLength"], 35);
  // The last camera call is the erase, so the picture was taken and saved after the settings were
  // made.
  EXPECT_EQ(cam->log.back(), "DeletePic(1)");
  EXPECT_EQ(readFile(folder + "P1001.jpg"), picture(0x5A));

  // A failing setting shows the error with the application's sources, and no picture.
  cam->failures["BurstMaxPics(Set)"] = ErrorRecord(2100, "ScriptedCamera", "Not supported.");
  zel::ipc::CommandSlot::write("ZELFRAMEWICKCOMMAND;MAC_Gorwin:BURSTMAXPICS:4");
  // Cleared so that the final check sees this command's calls alone: the camera's id is read, the
  // setting is refused, and no capture follows.
  cam->log.clear();
  app.Shutter().oSignalhub_EventSignaled(CShutterChannel::kShutterEvent);
  ASSERT_EQ(windows.shown.size(), 1u);
  EXPECT_EQ(windows.shown[0].number(), 2100);
  // The source reads from the outermost caller to the origin: the handler, then the application's
  // property, then the camera.
  EXPECT_EQ(windows.shown[0].source(),
            "CApplication.oSignalhub_EventSignaled!CApplication.BurstMaxPics(Set)!ScriptedCamera");
  EXPECT_THAT(cam->log, ElementsAre("CameraID(Get)", "BurstMaxPics(Set)"));
}

TEST_F(Wiring, ShutterProgramReachesTheApplicationOverTheBus) {
  app.ExternalShutterEnabled(true);
  EXPECT_TRUE(app.ExternalShutterEnabled());
  // An interval of 0 fires on each turn of the event loop and moves the manual clock by 10 ms, so
  // waits on that clock can end while real events are being processed.
  pump.start(0);
  // The shutter program itself, tripping once; its settings go to a copy of the registry.
  const std::string store = folder + "trigwell-registry.db";
  std::filesystem::copy_file(zel::testing::testRegistry(), store,
                             std::filesystem::copy_options::overwrite_existing);
  QProcess writer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ZEL_REGISTRY", QString::fromStdString(store));
  // The environment must be set before the start, since the process receives it then.
  writer.setProcessEnvironment(env);
  writer.start(QString::fromLocal8Bit(std::getenv("ZEL_TRIGWELL")), {"/C"});
  ASSERT_TRUE(writer.waitForFinished(10000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  // The command stays in the slot after its writer has ended. It names two cameras, and only the
  // first field, FLASH:1, is for the one scripted here, which is the value checked at the end.
  EXPECT_EQ(zel::ipc::CommandSlot::read(), "ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:1;Marvik:FLASH:2");
  QElapsedTimer t;
  t.start();
  // The handler runs inside this loop. Both places are looked at because a saved picture is erased
  // from the camera, and the limit of ten real seconds ends the wait if no signal arrives.
  while (cam->pictures.empty() && !QFile::exists(QString::fromStdString(folder + "P1001.jpg")) &&
         t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(readFile(folder + "P1001.jpg"), picture(0x5A));
  EXPECT_EQ(cam->values["FlashMode"], 1);
  EXPECT_TRUE(windows.shown.empty());
}
