#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

#include "CTimelapseEngine.h"
#include "files/WholeFile.h"
#include "testing/FileFixtures.h"
#include "testing/Privileges.h"
#include "CUserErr.h"
#include "FakeHostApplication.h"
#include "FtpTestServer.h"
#include "StringTable.h"
#include "automation/AutomationDate.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "automation/SystemClock.h"

using zel::AutomationDate;
using zel::ManualClock;
using zel::ftp::test::FtpTestServer;

namespace {

double at(int h, int m, int s = 0) { return AutomationDate::fromParts(2024, 6, 15, h, m, s); }

struct Timelapse : ::testing::Test {
  Timelapse() : clock(at(12, 0)), engine(app, err, clock) {
    err.Init(zel::programFile());
    engine.TimelapseInterval = 60;
    engine.TimelapseStartTime = at(0, 0) - 1;  // yesterday
    engine.TimelapsePeriodStart = AutomationDate::fromParts(1899, 12, 30, 0, 0);
    engine.TimelapsePeriodStop = AutomationDate::fromParts(1899, 12, 30, 23, 59);
  }
  bool running() const { return engine.TimelapseFlags & CTimelapseEngine::kRunning; }

  FakeHostApplication app;
  zel::CUserErr err;
  ManualClock clock;
  CTimelapseEngine engine;
};

}  // namespace

TEST_F(Timelapse, FirstShotAtOnceThenEveryInterval) {
  engine.StartTimeLapse();
  EXPECT_TRUE(running());
  EXPECT_EQ(app.captures, 1);
  EXPECT_EQ(app.qualities.front(), 3);
  EXPECT_EQ(engine.TimelapsePhotosTaken(), 1);
  EXPECT_EQ(app.log, (std::vector<std::string>{"BeforeTimeLapseStarted", "BeforeTimelapseFired",
                                               "CapturePic", "AfterTimelapseFired"}));
  ASSERT_FALSE(app.snapIns.empty());
  EXPECT_EQ(app.snapIns.back().first, FWKCam2::sieAfterTimelapseInterval);
  EXPECT_EQ(app.snapIns.back().second, std::vector<std::string>{"pic1.jpg"});
  clock.advance(59999);
  EXPECT_EQ(app.captures, 1);
  clock.advance(1);
  EXPECT_EQ(app.captures, 2);
  clock.advance(60000);
  EXPECT_EQ(app.captures, 3);
  engine.StopTimeLapse();
  EXPECT_FALSE(running());
  EXPECT_EQ(engine.oTimelapseTimer(), nullptr);
  clock.advance(600000);
  EXPECT_EQ(app.captures, 3);
  EXPECT_EQ(engine.TimelapsePhotosTaken(), 3);  // kept after the stop
}

TEST_F(Timelapse, NoShotBeforeTheStartTimeWhileTicksStillRaiseEvents) {
  engine.TimelapseStartTime = at(12, 5);
  engine.StartTimeLapse();
  for (int i = 0; i < 4; ++i) clock.advance(60000);  // 12:04
  EXPECT_EQ(app.captures, 0);
  EXPECT_EQ(engine.TimelapsePhotosTaken(), 0);
  EXPECT_EQ(app.count("BeforeTimelapseFired"), 5);
  EXPECT_EQ(app.count("AfterTimelapseFired"), 5);
  clock.advance(60000);  // 12:05:00 exactly: not later than the start
  EXPECT_EQ(app.captures, 0);
  clock.advance(60000);
  EXPECT_EQ(app.captures, 1);
}

TEST_F(Timelapse, DailyWindowIsStrictToTheMinute) {
  struct Case {
    int startH, startM, stopH, stopM;
    double now;
    bool shot;
  } cases[] = {
      {8, 0, 17, 0, at(8, 0, 0), false},  {8, 0, 17, 0, at(8, 0, 1), true},
      {8, 0, 17, 0, at(16, 59, 59), true}, {8, 0, 17, 0, at(17, 0, 0), false},
      {8, 0, 17, 0, at(7, 59, 59), false}, {8, 0, 17, 0, at(23, 0), false},
      // A window over midnight.
      {22, 0, 6, 0, at(21, 59, 59), false}, {22, 0, 6, 0, at(22, 0, 0), false},
      {22, 0, 6, 0, at(22, 0, 1), true},    {22, 0, 6, 0, at(0, 0, 0), true},
      {22, 0, 6, 0, at(3, 0), true},        {22, 0, 6, 0, at(5, 59, 59), true},
      {22, 0, 6, 0, at(6, 0, 0), false},    {22, 0, 6, 0, at(12, 0), false},
      // An empty window.
      {9, 0, 9, 0, at(9, 0, 30), false},
  };
  for (const auto& c : cases) {
    FakeHostApplication a;
    ManualClock k(c.now);
    CTimelapseEngine e(a, err, k);
    e.TimelapseStartTime = at(0, 0) - 1;
    // Seconds of the stored times are ignored.
    e.TimelapsePeriodStart = AutomationDate::fromParts(1899, 12, 30, c.startH, c.startM, 42);
    e.TimelapsePeriodStop = AutomationDate::fromParts(1899, 12, 30, c.stopH, c.stopM, 42);
    e.StartTimeLapse();
    EXPECT_EQ(a.captures, c.shot ? 1 : 0) << AutomationDate::formatDateTime(c.now) << " in "
                                          << c.startH << ":" << c.startM << "-" << c.stopH;
    e.StopTimeLapse();
  }
}

TEST_F(Timelapse, StopsAfterThreeShots) {
  engine.TimelapseFlags = CTimelapseEngine::kStopAfterPhotos;
  engine.TimelapseStopAfterPhotos = 3;
  engine.StartTimeLapse();
  clock.advance(60000);
  EXPECT_TRUE(running());
  clock.advance(60000);
  EXPECT_FALSE(running());
  EXPECT_EQ(app.captures, 3);
  EXPECT_EQ(app.count("AfterTimeLapseStopped"), 1);
  EXPECT_EQ(engine.TimelapseFlags, CTimelapseEngine::kStopAfterPhotos);  // other bits kept
  clock.advance(600000);
  EXPECT_EQ(app.captures, 3);
}

TEST_F(Timelapse, StopTimeAlreadyPastEndsAfterTheFirstTick) {
  engine.TimelapseFlags = CTimelapseEngine::kStopAtTime;
  engine.TimelapseStopTime = at(11, 0);
  engine.StartTimeLapse();
  EXPECT_EQ(app.captures, 1);
  EXPECT_FALSE(running());
}

TEST_F(Timelapse, AbortStopsWithoutAShot) {
  engine.StartTimeLapse();
  app.log.clear();
  engine.Abort = true;
  clock.advance(60000);
  EXPECT_EQ(app.captures, 1);
  EXPECT_FALSE(running());
  EXPECT_FALSE(engine.Abort);
  EXPECT_EQ(app.count("AfterTimelapseFired"), 0);
  EXPECT_EQ(app.count("AfterTimeLapseStopped"), 1);
}

TEST_F(Timelapse, FailedCaptureIsReportedAndNotCounted) {
  engine.TimelapseFlags = CTimelapseEngine::kStopAfterPhotos | CTimelapseEngine::kWebcam |
                          CTimelapseEngine::kLocalWebcam;
  engine.TimelapseStopAfterPhotos = 2;
  QTemporaryDir web;
  engine.FTPTargetFolder = web.path().toStdString() + "/";
  engine.FTPTargetFile = "webcam.jpg";
  app.failCapture = true;
  engine.StartTimeLapse();
  ASSERT_EQ(app.errors.size(), 1u);
  EXPECT_EQ(std::get<0>(app.errors[0]), 2101);
  EXPECT_EQ(std::get<1>(app.errors[0]), "CApplication.CapturePic!FWK_Camera3.Capture");
  EXPECT_EQ(err.Number(), 2101);
  EXPECT_EQ(engine.TimelapsePhotosTaken(), 0);
  EXPECT_FALSE(QFile::exists(web.path() + "/webcam.jpg"));  // nothing published
  EXPECT_TRUE(running());
  app.failCapture = false;
  clock.advance(60000);
  clock.advance(60000);
  EXPECT_EQ(engine.TimelapsePhotosTaken(), 2);
  EXPECT_FALSE(running());
}

// A capture of the series that runs out of memory, or fails with an exception that is no error
// record, is reported as such (7 "Out of memory", or in its own words) and not counted; the
// series goes on.
TEST_F(Timelapse, ACaptureOutOfMemoryOrAForeignFailureIsNamedAndTheSeriesGoesOn) {
  struct Fault {
    const char* what;
    std::function<void()> raise;
    std::int32_t number;
    const char* description;
  } faults[] = {
      {"memory", [] { throw std::bad_alloc(); }, 7, "Out of memory"},
      {"another exception", [] { throw std::runtime_error("the transfer was cut"); }, 51, "the transfer was cut"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    app.errors.clear();
    engine.TimelapseFlags = CTimelapseEngine::kStopAfterPhotos;
    engine.TimelapseStopAfterPhotos = 1;
    bool failed = false;
    app.onCapture = [&] {
      if (!failed) {
        failed = true;
        f.raise();
      }
    };
    engine.StartTimeLapse();
    ASSERT_EQ(app.errors.size(), 1u);
    EXPECT_EQ(std::get<0>(app.errors[0]), f.number);
    EXPECT_EQ(std::get<1>(app.errors[0]), "CApplication.oTimelapseTimer_Timer");
    EXPECT_EQ(std::get<2>(app.errors[0]), f.description);
    EXPECT_EQ(engine.TimelapsePhotosTaken(), 0);
    EXPECT_TRUE(running());
    clock.advance(60000);
    EXPECT_EQ(engine.TimelapsePhotosTaken(), 1);
    EXPECT_FALSE(running());
    app.onCapture = nullptr;
  }
}

TEST_F(Timelapse, CaptureThatSavedNothingPublishesNothing) {
  engine.TimelapseFlags = CTimelapseEngine::kWebcam | CTimelapseEngine::kLocalWebcam;
  QTemporaryDir web;
  engine.FTPTargetFolder = web.path().toStdString() + "/";
  engine.FTPTargetFile = "webcam.jpg";
  engine.DeleteAfterUpload = true;
  app.saveNothing = true;
  engine.StartTimeLapse();
  EXPECT_EQ(app.captures, 1);
  EXPECT_TRUE(app.errors.empty());
  EXPECT_FALSE(QFile::exists(web.path() + "/webcam.jpg"));
  EXPECT_TRUE(QDir(QString::fromStdString(app.folder())).exists());
}

TEST_F(Timelapse, LocalWebcamReplacesTheTargetAndDeletesTheLocalPicture) {
  engine.TimelapseFlags = CTimelapseEngine::kWebcam | CTimelapseEngine::kLocalWebcam;
  QTemporaryDir web;
  engine.FTPTargetFolder = web.path().toStdString() + "\\";  // written with a backslash
  engine.FTPTargetFile = "webcam.jpg";
  engine.DeleteAfterUpload = true;
  engine.StartTimeLapse();
  engine.FTPTargetFile = "other.jpg";  // takes effect at the next start only
  clock.advance(60000);
  QFile f(web.path() + "/webcam.jpg");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("picture 2"));
  EXPECT_EQ(QDir(web.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"webcam.jpg"});
  EXPECT_FALSE(QFile::exists(QString::fromStdString(app.folder()) + "/pic1.jpg"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(app.folder()) + "/pic2.jpg"));

  // A copy that fails (the folder is gone) is silent and keeps the picture.
  engine.FTPTargetFolder = "/no/such/folder/";
  clock.advance(60000);
  EXPECT_TRUE(app.errors.empty());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(app.folder()) + "/pic3.jpg"));

  // Without webcam mode DeleteAfterUpload does not touch the pictures.
  engine.TimelapseFlags = 0;
  clock.advance(60000);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(app.folder()) + "/pic4.jpg"));
}

TEST_F(Timelapse, FtpWebcamUploadsAndDeletesOnlyWhatWasPublished) {
  FtpTestServer server("/home/cam");
  ASSERT_GT(server.port(), 0);
  QDir(server.root()).mkpath("home/cam/www/images");
  engine.TimelapseFlags = CTimelapseEngine::kWebcam;
  engine.FTPTargetIP = "127.0.0.1";
  engine.FTPTargetPort = server.port();
  engine.FTPUsername = FtpTestServer::kUser;
  engine.FTPPassword = "wrong";
  engine.FTPTargetFolder = "www/images";
  engine.FTPTargetFile = "webcam.jpg";
  engine.DeleteAfterUpload = true;
  engine.StartTimeLapse();
  ASSERT_EQ(app.errors.size(), 1u);
  EXPECT_EQ(std::get<0>(app.errors[0]), 1033);
  EXPECT_EQ(std::get<1>(app.errors[0]), "CFTPServer.PublishFile!InternetConnect!");
  // The picture that did not get out stays.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(app.folder()) + "/pic1.jpg"));
  EXPECT_EQ(engine.TimelapsePhotosTaken(), 1);

  engine.FTPPassword = FtpTestServer::kPassword;
  engine.StartTimeLapse();  // restart: settings copied again
  EXPECT_EQ(app.errors.size(), 1u);
  EXPECT_TRUE(server.read("/home/cam/www/images/webcam.jpg").contains("picture 2"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(app.folder()) + "/pic2.jpg"));
  EXPECT_EQ(app.count("PublishDone"), 1);
  EXPECT_EQ(app.progress.back(), "Closing website connection");
  engine.StopTimeLapse();
  EXPECT_EQ(engine.oFTP(), nullptr);
}

TEST_F(Timelapse, TickDuringARunningShotIsSkipped) {
  engine.IncludeCaptureTime = true;  // the timer keeps running during the capture
  bool first = true;
  app.onCapture = [&] {
    if (first) {
      first = false;
      clock.advance(60000);  // a long capture: the next tick comes inside it
    }
  };
  engine.StartTimeLapse();
  EXPECT_EQ(app.captures, 1);
  EXPECT_EQ(app.count("BeforeTimelapseFired"), 1);
  clock.advance(60000);
  EXPECT_EQ(app.captures, 2);
}

TEST_F(Timelapse, StopFromInsideATickAndOverflow) {
  // A handler that stops the series during the tick: the tick does not restart a timer.
  app.onEvent = [&](IHostApplication::Event e) {
    if (e == IHostApplication::Event::AfterTimelapseFired) {
      app.onEvent = nullptr;
      engine.StopTimeLapse();
    }
  };
  engine.StartTimeLapse();
  EXPECT_FALSE(running());
  ASSERT_EQ(app.errors.size(), 1u);
  EXPECT_EQ(std::get<0>(app.errors[0]), 91);
  clock.advance(600000);
  EXPECT_EQ(app.captures, 1);

  // An interval beyond 32-bit milliseconds.
  engine.TimelapseInterval = 2147484;
  try {
    engine.StartTimeLapse();
    ADD_FAILURE();
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 6);
    EXPECT_EQ(e.source().rfind("CApplication.StartTimeLapse!", 0), 0u);
  }
  EXPECT_TRUE(running());  // the running bit stays; the timer is not enabled
  ASSERT_NE(engine.oTimelapseTimer(), nullptr);
  EXPECT_FALSE(zel::LateBinding::get(engine.oTimelapseTimer(), "Enabled").toBool());
  engine.StopTimeLapse();
}

// The series' timer is the registered timer component, reached by its ProgID.
TEST_F(Timelapse, TimerIsTheRegisteredComponent) {
  engine.TimelapseInterval = 90;
  engine.StartTimeLapse();
  zel::IDispatch* timer = engine.oTimelapseTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(zel::LateBinding::get(timer, "Interval").toI4(), 90000);
  EXPECT_TRUE(zel::LateBinding::get(timer, "Enabled").toBool());
  engine.StopTimeLapse();
  EXPECT_EQ(engine.oTimelapseTimer(), nullptr);
}

// A timer that cannot be created (here: a registry without the component) is error 429,
// passed on by StartTimeLapse before the series is marked running.
TEST_F(Timelapse, TimerThatCannotBeCreatedIs429) {
  QTemporaryDir empty;
  const std::string saved = std::getenv("ZEL_REGISTRY") ? std::getenv("ZEL_REGISTRY") : "";
  ::setenv("ZEL_REGISTRY", (empty.path() + "/registry.db").toLocal8Bit().constData(), 1);
  zel::ErrorRecord error;
  try {
    engine.StartTimeLapse();
    ADD_FAILURE() << "started without a timer";
  } catch (const zel::ErrorRecord& e) {
    error = e;
  }
  ::setenv("ZEL_REGISTRY", saved.c_str(), 1);
  EXPECT_EQ(error.number(), 429);
  EXPECT_EQ(error.source().rfind("CApplication.StartTimeLapse!", 0), 0u) << error.source();
  EXPECT_NE(error.description().find("ZELTicker1.ZELTicker"), std::string::npos) << error.description();
  EXPECT_FALSE(running());
  EXPECT_EQ(engine.oTimelapseTimer(), nullptr);
  EXPECT_EQ(app.captures, 0);
  EXPECT_EQ(app.log, std::vector<std::string>{"BeforeTimeLapseStarted"});

  // With the component back, the next start works.
  engine.StartTimeLapse();
  EXPECT_TRUE(running());
  EXPECT_EQ(app.captures, 1);
  engine.StopTimeLapse();
}

// The one run on the real clock: one second between shots, three shots, each uploaded.
TEST(TimelapseRealClock, ThreeShotsOneSecondApartUploaded) {
  FtpTestServer server;
  ASSERT_GT(server.port(), 0);
  zel::SystemClock clock;
  FakeHostApplication app;
  zel::CUserErr err;
  err.Init(zel::programFile());
  CTimelapseEngine engine(app, err, clock);
  engine.TimelapseInterval = 1;
  engine.TimelapseStartTime = clock.now() - 1;
  // The daily window is strict to the minute, so a fixed window such as 00:00-23:59 would
  // refuse every shot in the last minute of the day: open it around the time of the run
  // (over midnight when the run is near it).
  const double timeOfDay = clock.now() - std::floor(clock.now());
  engine.TimelapsePeriodStart = std::fmod(timeOfDay + 1 - 5.0 / 1440, 1.0);
  engine.TimelapsePeriodStop = std::fmod(timeOfDay + 10.0 / 1440, 1.0);
  engine.TimelapseFlags = CTimelapseEngine::kStopAfterPhotos | CTimelapseEngine::kWebcam;
  engine.TimelapseStopAfterPhotos = 3;
  engine.FTPTargetIP = "127.0.0.1";
  engine.FTPTargetPort = server.port();
  engine.FTPUsername = FtpTestServer::kUser;
  engine.FTPPassword = FtpTestServer::kPassword;
  engine.FTPTargetFolder = "/";
  engine.FTPTargetFile = "webcam.jpg";
  QElapsedTimer elapsed;
  elapsed.start();
  engine.StartTimeLapse();
  while ((engine.TimelapseFlags & CTimelapseEngine::kRunning) && elapsed.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_FALSE(engine.TimelapseFlags & CTimelapseEngine::kRunning);
  EXPECT_EQ(app.captures, 3);
  EXPECT_EQ(app.count("PublishDone"), 3);
  EXPECT_TRUE(app.errors.empty());
  EXPECT_TRUE(server.read("/webcam.jpg").contains("picture 3"));
  EXPECT_GE(elapsed.elapsed(), 1900);
}

// The writers' list (platform/files/tests/user-file-writers.txt): the local webcam picture (a
// folder and name the settings give) is replaced through the whole-file writer.
struct UserFileWriter : Timelapse {};

TEST_F(UserFileWriter, LocalWebcamPicture) {
  zel::testing::BuildFolder folder("writer-webcam");
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  // The second user's rows capture into the camera's folder too: it is that user's, in a place
  // that user can reach whatever the run's temporary folder lets others do.
  zel::testing::BuildFolder camera("writer-camera");
  app.capturesFolder = camera.path();
  if (::geteuid() == 0)
    ASSERT_EQ(::chown(app.folder().c_str(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
  engine.TimelapseFlags = CTimelapseEngine::kWebcam | CTimelapseEngine::kLocalWebcam;
  engine.FTPTargetFolder = folder.path() + "/";
  engine.FTPTargetFile = "webcam.jpg";
  bool started = false;
  zel::testing::expectSavedThroughTheWriter(
      folder, "webcam.jpg", [](const std::string& p) { zel::testing::putFile(p, "an older webcam picture"); },
      [&](const std::string&, const std::string& node) {
        zel::files::setSwapBeforePlace(node);
        if (!started) {
          engine.StartTimeLapse();
          started = true;
        } else {
          clock.advance(60000);
        }
        zel::files::setSwapBeforePlace("");
      });
}
