// The video and motion window offscreen with the registered video control on synthetic
// scenes (ZEL_VIDEO_SLOTS) whose driver records every call: what the user sees (caption,
// Video menu per the driver's dialogs, the window above the others while monitoring), what
// reaches the control from the configuration, the snap-in events around a switch, unloading,
// and the control's reports passed on to the region statistics.
#include <gmock/gmock.h>
#include <new>
#include <stdexcept>
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "ControlContainer.h"
#include "DetectionRegion.h"
#include "FWKCam2Enums.h"
#include "FormsRuntime.h"
#include "HostDialogs.h"
#include "LUMAWATCHLib.h"
#include "LumawatchStoredForm.h"
#include "ScriptedAnswers.h"
#include "WindowTestSupport.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "frmRegionStats.h"
#include "frmVideo.h"

using namespace zel;
using namespace LUMAWATCHLib;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Built on the first call and kept for the whole process, so every context() that passes it refers
// to the same instance, which outlives the windows of each test.
CMiscUtils& videoUtils() {
  static CMiscUtils u;
  return u;
}

// A file that does not exist gives an empty string, because the stream then has nothing to copy.
// The tests rely on this: after QFile::remove(log0), or before the driver's first call, an empty
// log reads the same as no calls.
std::string readText(const QString& path) {
  std::ifstream in(path.toStdString());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Synthetic scenes in a folder of the test's own, each with a recording driver, as the
// capture slots of this process.
class VideoWindow : public ::testing::Test {
 protected:
  // The sink keeps a snap-in event as its number in text and appends "+args" when arguments come
  // with it. A later match on "16" therefore states two things: the event's number, and that it
  // carried no arguments.
  void SetUp() override {
    config = defaultConfiguration();
    app.SetSnapInSink([this](FWKCam2::SnapInEvents e, std::span<Variant> args) {
      snapIns.push_back(std::to_string(static_cast<int>(e)) + (args.empty() ? "" : "+args"));
    });
    // The slots have to exist before a test creates its first window; a test that needs other
    // abilities calls scenes() again before it starts the video.
    scenes("caps overlay source format display\n");
  }
  // A window that unloaded may have deleted itself, in which case its QPointer is null and is
  // skipped. The rest are deleted here, while app, config and clock, which the windows were given
  // through context(), still exist.
  void TearDown() override {
    for (auto& w : open)
      if (w) delete w.data();
    ::unsetenv("ZEL_VIDEO_SLOTS");
  }
  // Slot 0 shows a scene with `extra` statements; slot 1 another scene of its own.
  void scenes(const std::string& extra, const std::string& extra1 = "") {
    // The stream is a temporary that closes at the end of the statement, so the scene is complete
    // on disk before the variable names it. `extra` has to end in a newline, or the log statement
    // would be joined to its last line. A second call replaces the scenes but leaves the log files
    // as they are.
    std::ofstream(dir.filePath("s0.txt").toStdString())
        << "size 160 120\nbackground 20 40 60\n" << extra << "log " << log0.toStdString() << "\n";
    std::ofstream(dir.filePath("s1.txt").toStdString())
        << "size 160 120\n" << extra1 << "log " << log1.toStdString() << "\n";
    // The value has one entry per slot, parted by a semicolon:
    // 0=synthetic:<dir>/s0.txt;1=synthetic:<dir>/s1.txt.
    const std::string v = "0=synthetic:" + dir.filePath("s0.txt").toStdString() +
                          ";1=synthetic:" + dir.filePath("s1.txt").toStdString();
    ::setenv("ZEL_VIDEO_SLOTS", v.c_str(), 1);
  }
  // The path given here is what $(AppPath) becomes in the region file tests. The context points to
  // the fixture's own clock, so a window must not outlive the fixture; TearDown sees to that.
  dialogs::HostContext context() { return {hostErrorObject(), videoUtils(), app, config, nullptr, "/opt/framewick", &clock}; }
  // The window is tracked from its creation, so a test that stops at a failed ASSERT leaves
  // nothing behind. Without a progId the form uses the control it is designed for; another one
  // lets a test run the form with no control.
  frmVideo* window(const std::string& progId = {}) {
    auto* w = new frmVideo(context(), progId);
    open.push_back(w);
    return w;
  }
  // Asks the control's object directly by dispatch id instead of going through the form's members,
  // so a check sees the control's own state. Lumawatch1() must not be null, which rules this
  // helper out for a form whose control could not be created.
  Variant get(frmVideo* w, DispId id) {
    return LateBinding::invoke(w->Lumawatch1()->object().get(), id, DispatchKind::Get, {});
  }
  // The counterpart of get(): the value becomes the single element of a named argument list, as
  // the call needs arguments that live until it returns.
  void let(frmVideo* w, DispId id, Variant v) {
    std::vector<Variant> args{std::move(v)};
    LateBinding::invoke(w->Lumawatch1()->object().get(), id, DispatchKind::Let, args);
  }
  // A region file with the region "Door" over the left part of a 160 x 120 picture.
  QString writeDoor() {
    // The corners span x 0 to 80 and y 10 to 70, the left half of the picture less a strip above
    // and below. The geometry encoded with the regions has the size that scenes() writes, 160 x
    // 120, and has to change together with it.
    std::vector<std::unique_ptr<lumawatch::CDetectionRegion>> regions;
    regions.push_back(std::make_unique<lumawatch::CDetectionRegion>());
    regions[0]->m_strName = "Door";
    regions[0]->m_arrPoints = {{0, 10}, {80, 10}, {80, 70}, {0, 70}};
    regions[0]->m_nRegionColorThreshold = 10;
    regions[0]->m_dRegionMotionThreshold = 2.0;
    const auto file = lumawatch::encodeRegionFile(lumawatch::FrameGeometry::bgrx(160, 120), 3, regions);
    const QString path = dir.filePath("motion.rgn");
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
  }
  static bool topMost(QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
  void set(const char* key, const Variant& v) { setConfig(*config, key, v); }

  // The order of the members matters: log0 and log1 are built from dir, and app takes clock, so
  // each has to follow what it uses. Destruction runs the other way round, and the folder goes
  // last.
  QTemporaryDir dir;
  QString log0 = dir.filePath("driver0.log"), log1 = dir.filePath("driver1.log");
  ManualClock clock;
  CApplication app{hostErrorObject(), clock};
  ComPtr<_Settings> config;
  std::vector<std::string> snapIns;
  std::vector<QPointer<frmVideo>> open;
  ErrorDialogs errors;
  MessageBoxes boxes;
};

// Looks at the form straight after construction, before StartVideo, so whatever it finds comes
// from loading alone.
TEST_F(VideoWindow, CaptionMenuAndTheStoredDesignState) {
  frmVideo* w = window();
  EXPECT_EQ(w->windowTitle(), "Framewick Video");
  EXPECT_EQ(w->mnuMain()->title(), "V&ideo");
  std::vector<std::string> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(w->mnuVideo(i)->text().toStdString());
    EXPECT_FALSE(w->mnuVideo(i)->isEnabled()) << "no driver dialog before the video starts";
  }
  EXPECT_THAT(items, ElementsAre("&Display", "&Format", "&Source"));
  ASSERT_TRUE(w->Lumawatch1());
  // The design state: 57 bytes, the extent 1720 x 1720 and the adaptive algorithm, read back
  // from the control as it stores itself.
  EXPECT_EQ(frmVideo::kStoredForm.size(), 57u);
  // The control is saved and decoded again instead of comparing kStoredForm itself, which shows
  // that the stored bytes reached the control and were understood.
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(w->Lumawatch1()->control()->SaveToStream(bytes, false), S_OK);
  auto p = lumawatch::decode(bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->extentWidth, 1720);
  EXPECT_EQ(p->extentHeight, 1720);
  EXPECT_EQ(p->detectionAlgorithm, daAdaptive);
  // Just three fields are changed from the defaults before the whole structure is compared, so a
  // stray value in a property not named here fails the test as well.
  lumawatch::StoredProperties defaults;
  defaults.extentWidth = defaults.extentHeight = 1720;
  defaults.detectionAlgorithm = daAdaptive;
  EXPECT_EQ(*p, defaults);
  // Loading only resolves the texts: no stream, no driver call.
  EXPECT_FALSE(get(w, DISPID_StreamConnected).toBool());
  EXPECT_EQ(readText(log0), "");
  EXPECT_THAT(w->DeviceList(), HasSubstr("|"));
  EXPECT_THAT(errors.shown, IsEmpty());
}

// Each round pairs a driver's abilities with the menu, the draw mode and the driver calls they
// lead to. The overlay ability picks the draw mode and the stream call; the other three each
// decide one menu item and one dialog.
TEST_F(VideoWindow, StartVideoFollowsTheDriversAbilities) {
  struct Case {
    const char* caps;
    bool display, format, source;
    std::int32_t drawMode;
    const char* streamCall;
  };
  // The last row has no caps statement at all: the stream still runs, in preview mode, and no
  // dialog is offered.
  const Case cases[] = {
      {"caps overlay source format display\n", true, true, true, dmOverlay, "overlay 1"},
      {"caps source\n", false, false, true, dmPreview, "preview 1"},
      {"caps format display\n", true, true, false, dmPreview, "preview 1"},
      {"", false, false, false, dmPreview, "preview 1"},
  };
  set("MotionMonitor", Variant(false));  // as the host resets it at every start
  // The scene is rewritten and the log removed before the round's window exists, so "connect" and
  // the stream call found below belong to this round.
  for (const Case& c : cases) {
    scenes(c.caps);
    QFile::remove(log0);
    frmVideo* w = window();
    w->show();
    w->StartVideo();
    EXPECT_EQ(w->mnuVideo(0)->isEnabled(), c.display) << c.caps;
    EXPECT_EQ(w->mnuVideo(1)->isEnabled(), c.format) << c.caps;
    EXPECT_EQ(w->mnuVideo(2)->isEnabled(), c.source) << c.caps;
    EXPECT_EQ(get(w, DISPID_DrawMode).toI4(), c.drawMode) << c.caps;
    EXPECT_EQ(get(w, DISPID_PreviewFrameRate).toI4(), 15) << c.caps;
    EXPECT_TRUE(get(w, DISPID_StreamStarted).toBool()) << c.caps;
    EXPECT_THAT(readText(log0), HasSubstr(std::string("connect\n")));
    EXPECT_THAT(readText(log0), HasSubstr(c.streamCall));
    // Each enabled item opens its driver dialog; the window's own members do the same.
    QFile::remove(log0);
    for (int i = 0; i < 3; ++i)
      if (w->mnuVideo(i)->isEnabled()) w->mnuVideo(i)->trigger();
    // Built in the order display, format, source because the loop above triggers the items by
    // index 0, 1, 2. The log must show the same order.
    std::string dialogs;
    if (c.display) dialogs += "dialog display\n";
    if (c.format) dialogs += "dialog format\n";
    if (c.source) dialogs += "dialog source\n";
    std::string opened;
    // Keeps the lines that begin with "dialog "; rfind with position 0 matches at the start of the
    // line or not at all. Other driver calls made in between do not disturb the comparison.
    std::istringstream calls(readText(log0));
    for (std::string line; std::getline(calls, line);)
      if (line.rfind("dialog ", 0) == 0) opened += line + "\n";
    EXPECT_EQ(opened, dialogs) << c.caps;
    // These calls come after the log was compared, so the dialogs they open are not counted above.
    // The result tells whether the driver has the dialog: false for a missing one, with no error
    // shown.
    EXPECT_EQ(w->ShowVideoSourceDlg(), c.source) << c.caps;
    EXPECT_EQ(w->ShowVideoFormatDlg(), c.format) << c.caps;
    EXPECT_EQ(w->ShowVideoDisplayDlg(), c.display) << c.caps;
    // Monitoring off (MotionMonitor 0): not above the others.
    EXPECT_FALSE(get(w, DISPID_MotionEnabled).toBool());
    EXPECT_FALSE(topMost(w));
    // Ends this round's window before the next round writes a new scene for the same slot.
    w->Unload();
  }
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_THAT(snapIns, IsEmpty()) << "starting the video fires no snap-in event";
}

TEST_F(VideoWindow, StartVideoUsesTheDeviceIndexAndResumesMonitoringAboveTheOthers) {
  set("MotionMonitor", Variant(true));
  frmVideo* w = window();
  // The index has to be set before StartVideo, which hands it to the control and connects. The
  // empty log of slot 0 below shows that the default device was not touched on the way.
  w->DeviceIndex = 1;
  w->show();
  w->StartVideo();
  EXPECT_EQ(get(w, DISPID_DeviceIndex).toI4(), 1);
  EXPECT_EQ(readText(log0), "");
  EXPECT_THAT(readText(log1), HasSubstr("connect"));
  EXPECT_TRUE(get(w, DISPID_MotionEnabled).toBool());
  EXPECT_TRUE(w->MotionMonitor());
  EXPECT_TRUE(topMost(w)) << "top-most equals the monitoring read back";
  EXPECT_TRUE(w->isVisible());
  EXPECT_THAT(snapIns, IsEmpty());
  EXPECT_THAT(errors.shown, IsEmpty());
}

// The scene refuses the connection, so StartVideo has to throw. The error keeps its number and
// gets the method's name in front of its source, and what StartVideo would do after connecting is
// left undone.
TEST_F(VideoWindow, AFailingConnectionReachesTheCallerAndLeavesTheWindowWithoutVideo) {
  scenes("caps overlay source format display\nfail connect\n");
  frmVideo* w = window();
  w->show();
  try {
    w->StartVideo();
    // Reached when nothing was thrown; without it the test would pass silently, as the checks in
    // the handler would not run.
    ADD_FAILURE() << "StartVideo did not fail";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), kErrDeviceInUse);
    EXPECT_THAT(e.source(), StartsWith("frmVideo.StartVideo!"));
  }
  EXPECT_TRUE(w->isVisible());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(w->mnuVideo(i)->isEnabled());
  EXPECT_EQ(get(w, DISPID_PreviewFrameRate).toI4(), 15) << "the design state, not set by StartVideo";
  EXPECT_EQ(get(w, DISPID_ColorThreshold).toI4(), 20) << "ApplySettings did not run";
  EXPECT_THAT(errors.shown, IsEmpty()) << "the caller shows it";
}

TEST_F(VideoWindow, ApplySettingsPushesTheMotionKeys) {
  struct Case {
    std::int32_t configured;
    std::int32_t expected;  // the control's algorithm afterwards (it starts at 2)
  };
  // 0 and 2 select an algorithm of their own, while 1 and the values outside the range, 3 and -1,
  // end at daOverall.
  for (const Case& c : {Case{0, daColorPart}, Case{1, daOverall}, Case{2, daAdaptive}, Case{3, daOverall},
                        Case{-1, daOverall}}) {
    frmVideo* w = window();
    // The design state is already daAdaptive, so from there the row for 2 would pass even if
    // nothing were written. Starting at daOverall makes the rows for 0 and 2 show a real change.
    let(w, DISPID_DetectionAlgorythm, Variant(daOverall));
    set("DetectionAlgorythm", Variant(c.configured));
    set("DetectionRegionFile", Variant(""));
    w->ApplySettings();
    EXPECT_EQ(get(w, DISPID_DetectionAlgorythm).toI4(), c.expected) << c.configured;
    w->Unload();
  }
  // The other keys, as the configuration holds them.
  set("MotionDetectFPS", Variant(4));
  set("MotionDetectColorThreshold", Variant(33));
  set("MotionDetectMotionThreshold", Variant(12.5));
  set("TrackRegionStats", Variant(0));
  set("AdaptiveReferenceFrames", Variant(7));
  frmVideo* w = window();
  w->ApplySettings();
  EXPECT_EQ(get(w, DISPID_MotionFPS).toI4(), 4);
  EXPECT_EQ(get(w, DISPID_ColorThreshold).toI4(), 33);
  EXPECT_EQ(get(w, DISPID_MotionThreshold).toDouble(), 12.5);
  EXPECT_FALSE(get(w, DISPID_TrackRegionStats).toBool());
  // The stored form holds an interval, not a rate: 4 checks a second are saved as 1000 / 4 = 250.
  std::vector<std::uint8_t> bytes;
  w->Lumawatch1()->control()->SaveToStream(bytes, false);
  EXPECT_EQ(lumawatch::decode(bytes)->motionInterval, 250);
  EXPECT_EQ(get(w, DISPID_RegionFilePath).toString(), "");
  EXPECT_THAT(boxes.shown, IsEmpty()) << "an empty region file is not loaded";
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_THAT(snapIns, IsEmpty()) << "ApplySettings fires no snap-in event";
}

TEST_F(VideoWindow, ApplySettingsExpandsTheRegionFileAndLoadsIt) {
  // A path with a token, a missing file (the control tells its failure) and a real file.
  set("DetectionRegionFile", Variant("$(AppPath)\\motion.rgn"));
  // The token becomes the application path of context() and the backslash a slash, so the
  // configured text ends as /opt/framewick/motion.rgn. The path is set on the control even though
  // no such file exists.
  frmVideo* w = window();
  w->ApplySettings();
  EXPECT_EQ(get(w, DISPID_RegionFilePath).toString(), "/opt/framewick/motion.rgn");
  EXPECT_EQ(boxes.shown.size(), 1u) << "LoadRegions was called with the missing file";
  set("DetectionRegionFile", Variant("$(AppPath)/motion.rgn"));
  // The same setting with a forward slash gives the same path. This call reports the missing file
  // again, which is why the boxes are cleared before the real file is tried.
  w->ApplySettings();
  EXPECT_EQ(get(w, DISPID_RegionFilePath).toString(), "/opt/framewick/motion.rgn");

  // With a file that decodes, silence is the proof of loading, since a failed load shows a message
  // box as above.
  const QString path = writeDoor();
  set("DetectionRegionFile", Variant(path.toStdString()));
  boxes.shown.clear();
  w->ApplySettings();
  EXPECT_THAT(boxes.shown, IsEmpty()) << "the region file was loaded";
  EXPECT_EQ(get(w, DISPID_RegionFilePath).toString(), path.toStdString());
  EXPECT_THAT(errors.shown, IsEmpty());
}

// Puts the window above the others through MotionMonitor first, then changes the configuration
// alone. ApplySettings is expected to follow the configuration for monitoring, but to leave the
// window's position and the snap-in events to MotionMonitor.
TEST_F(VideoWindow, ApplySettingsRestartsMonitoringOnlyWhenConfigured) {
  frmVideo* w = window();
  w->show();
  w->StartVideo();
  w->MotionMonitor(true);
  snapIns.clear();
  set("MotionMonitor", Variant(true));
  w->ApplySettings();
  EXPECT_TRUE(get(w, DISPID_MotionEnabled).toBool());
  set("MotionMonitor", Variant(false));
  w->ApplySettings();
  EXPECT_FALSE(get(w, DISPID_MotionEnabled).toBool());
  EXPECT_TRUE(topMost(w)) << "ApplySettings leaves the top-most state alone";
  EXPECT_THAT(snapIns, IsEmpty());

  // A rate the control cannot run (the options window takes any) leaves the control's own
  // rate; every key after it still applies.
  set("MotionDetectFPS", Variant(4));
  // Puts a known rate of 4 into the control, so that the rounds below can tell a kept rate from a
  // written one.
  w->ApplySettings();
  int colour = 40;
  // The rates are zero, one above the highest that is taken, negative, a fraction below one and a
  // number too large for 32 bits. The colour threshold goes up by one each round, 41 to 45, so
  // each round shows afresh that the keys after the rate were applied and not left over.
  for (const Variant& rate : {Variant(0), Variant(1001), Variant(-3), Variant(0.4), Variant(1e12)}) {
    set("MotionDetectFPS", rate);
    set("MotionDetectColorThreshold", Variant(++colour));
    set("MotionMonitor", Variant(true));
    w->ApplySettings();
    EXPECT_EQ(get(w, DISPID_MotionFPS).toI4(), 4) << rate.toString();
    EXPECT_EQ(get(w, DISPID_ColorThreshold).toI4(), colour) << rate.toString();
    EXPECT_TRUE(get(w, DISPID_MotionEnabled).toBool()) << rate.toString();
  }
  set("MotionDetectFPS", Variant(1000));
  w->ApplySettings();
  // 1000 is taken while 1001 was refused above, which fixes the upper end of the range.
  EXPECT_EQ(get(w, DISPID_MotionFPS).toI4(), 1000);

  // A value the control refuses stops the settings there and reaches the caller as it is.
  set("AdaptiveReferenceFrames", Variant(0));
  set("MotionMonitor", Variant(true));
  // Unlike a bad rate, a refused number of reference frames is not skipped: the control's error
  // leaves ApplySettings with its number intact and the method's name in front of the source.
  try {
    w->ApplySettings();
    ADD_FAILURE() << "ApplySettings did not fail";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), kErrInvalidValue);
    EXPECT_THAT(e.source(), StartsWith("frmVideo.ApplySettings!"));
  }
  // Monitoring was on after the call before this one, so false means that ApplySettings switches
  // it off before the refused key and turns it on again in a later step. A failure in between
  // leaves it off.
  EXPECT_FALSE(get(w, DISPID_MotionEnabled).toBool()) << "the step after the refused one did not run";
  EXPECT_THAT(errors.shown, IsEmpty());
}

// Four paths that exist but hold no regions: a folder, a device without an end, a named pipe and a
// file of 1 GiB. Opening a pipe for reading normally waits for a writer, and reading the device to
// its end would not finish, so a careless load would hang here instead of failing.
TEST_F(VideoWindow, ARegionFileThatIsNoFileAndARateOfZeroStillStartTheWindowWithEveryKey) {
  const QString fifo = dir.filePath("pipe.rgn"), sparse = dir.filePath("huge.rgn");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  {
    QFile f(sparse);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Growing the file by resize writes no data; where the file system supports holes, the 2^30
    // bytes take up almost no disk space.
    ASSERT_TRUE(f.resize(qint64(1) << 30));
  }
  set("MotionDetectFPS", Variant(0));
  set("MotionDetectColorThreshold", Variant(33));
  set("MotionDetectMotionThreshold", Variant(12.5));
  set("TrackRegionStats", Variant(1));
  set("DetectionAlgorythm", Variant(0));
  set("AdaptiveReferenceFrames", Variant(7));
  set("MotionMonitor", Variant(true));
  for (const QString& path : {dir.path(), QString("/dev/zero"), fifo, sparse}) {
    set("DetectionRegionFile", Variant(path.toStdString()));
    boxes.shown.clear();
    frmVideo* w = window();
    w->show();
    w->StartVideo();  // raises nothing
    // An ASSERT, because the next lines index the first box. One box for each start also shows
    // that the load is not tried again.
    ASSERT_EQ(boxes.shown.size(), 1u) << path.toStdString();
    EXPECT_THAT(boxes.shown[0].text.toStdString(), HasSubstr(path.toStdString()));
    EXPECT_EQ(boxes.shown[0].caption, "Lumawatch");
    EXPECT_TRUE(get(w, DISPID_StreamStarted).toBool());
    // The configured rate of 0 is skipped, so the control keeps the 2 it was loaded with, while
    // the keys checked below all carry the configured values.
    EXPECT_EQ(get(w, DISPID_MotionFPS).toI4(), 2) << "the design state's rate";
    EXPECT_EQ(get(w, DISPID_ColorThreshold).toI4(), 33);
    EXPECT_EQ(get(w, DISPID_MotionThreshold).toDouble(), 12.5);
    EXPECT_TRUE(get(w, DISPID_TrackRegionStats).toBool());
    EXPECT_EQ(get(w, DISPID_DetectionAlgorythm).toI4(), daColorPart);
    EXPECT_EQ(get(w, DISPID_AdaptiveReferenceFrames).toI4(), 7);
    EXPECT_TRUE(get(w, DISPID_MotionEnabled).toBool());
    EXPECT_TRUE(topMost(w));
    w->Unload();
  }
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(VideoWindow, FailingRightClickCommandsShowOneMessageEachAndTheWindowStays) {
  // Real message boxes, answered by the forms layer's scripted answers.
  forms::setMessageBoxHook({});
  set("DetectionRegionFile", Variant(""));
  const QString script = dir.filePath("answers"), transcript = dir.filePath("transcript");
  // Runs `action` with the answers `lines`; gives the lines of the windows shown meanwhile.
  auto answered = [&](const QString& lines, const std::function<void()>& action) {
    QFile::remove(transcript);
    {
      // The inner block closes the script, and so flushes it, before ScriptedAnswers is given its
      // path.
      QFile f(script);
      f.open(QIODevice::WriteOnly | QIODevice::Truncate);
      f.write(lines.toUtf8());
    }
    forms::ScriptedAnswers answers(script, transcript);
    // Installed on the application, the filter sees the events of every window, including menus
    // and messages that open while `action` runs. It is removed before `answers` goes out of
    // scope.
    qApp->installEventFilter(&answers);
    action();
    qApp->removeEventFilter(&answers);
    QStringList shown = QString::fromStdString(readText(transcript)).split('\n', Qt::SkipEmptyParts);
    shown.removeIf([](const QString& l) { return !l.startsWith("MsgBox:"); });
    return shown;
  };
  // With ZEL_SHOT_DIR set the menu and the message are grabbed there (under Xvfb).
  const QString shots = qEnvironmentVariable("ZEL_SHOT_DIR");
  auto rightClick = [&](frmVideo* w, const QString& item) {
    const QString grab = shots.isEmpty() ? QString() : " grab:" + shots + "/video-control-";
    // Without grabs the script is one line, such as LumawatchRegionMenu choose:"Show Regions".
    // With them, the menu line also names a picture, and a second line grabs the message and
    // clicks OK.
    QString lines = "LumawatchRegionMenu" + (grab.isEmpty() ? "" : grab + "menu.png") + " choose:\"" + item + "\"\n";
    if (!grab.isEmpty()) lines += "MsgBox" + grab + "message.png click:OK\n";
    return answered(lines, [&] {
      // The event goes straight to the control's widget and is handled before sendEvent returns,
      // so the menu and its command run while the filter is still installed. ASSERT_TRUE leaves
      // just this inner lambda, which has to return void for it.
      QWidget* control = w->findChild<QWidget*>("Lumawatch");
      ASSERT_TRUE(control);
      QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), control->mapToGlobal(QPoint(20, 20)));
      QApplication::sendEvent(control, &e);
    });
  };
  // Shows the window and starts the video, and returns the messages that came up. An error thrown
  // by StartVideo is dropped, because showing it is the caller's task; a message the control shows
  // by itself still lands in the list.
  auto start = [&](frmVideo* w) {
    return answered("", [&] {
      w->show();
      try {
        w->StartVideo();
      } catch (const ErrorRecord&) {
        // the owner shows it
      }
    });
  };
  const QStringList inUse{"MsgBox: The capture device is already in use."};

  // No capture device in slot 0, and a device that refuses the connection.
  for (const char* slotTable : {"1=synthetic:", "0=synthetic:"}) {
    std::ofstream(dir.filePath("refusing.txt").toStdString()) << "size 160 120\nfail connect\n";
    ::setenv("ZEL_VIDEO_SLOTS", (slotTable + dir.filePath("refusing.txt").toStdString()).c_str(), 1);
    frmVideo* w = window();
    start(w);
    EXPECT_EQ(rightClick(w, "Show Regions"), inUse) << slotTable;
    // The command is repeated to show that one failure neither silences the next nor doubles its
    // message.
    EXPECT_EQ(rightClick(w, "Show Regions"), inUse) << slotTable;
    EXPECT_TRUE(w->isVisible());
    w->Unload();
  }

  // A device that stops connecting while the regions are on show.
  scenes("caps overlay\n");
  frmVideo* w = window();
  EXPECT_THAT(start(w), IsEmpty());
  EXPECT_THAT(rightClick(w, "Show Regions"), IsEmpty());
  // The scene is replaced under a running window. Going back to the video connects again, and that
  // new connection meets the refusal.
  scenes("fail connect\n");
  EXPECT_EQ(rightClick(w, "Show Video"), inUse);
  EXPECT_TRUE(w->isVisible());
  w->Unload();

  // A folder as the region file: its message once, at the start; the menu's commands work.
  scenes("caps overlay\n");
  set("DetectionRegionFile", Variant(dir.path().toStdString()));
  w = window();
  const QStringList atStart = start(w);
  // An ASSERT, as the next line takes the first element. The message comes from loading the
  // regions during StartVideo and does not stop the stream, so both menu commands work afterwards.
  ASSERT_EQ(atStart.size(), 1);
  EXPECT_THAT(atStart[0].toStdString(), StartsWith("MsgBox: Failed to open the detection region file"));
  EXPECT_THAT(rightClick(w, "Show Regions"), IsEmpty());
  EXPECT_THAT(rightClick(w, "Show Video"), IsEmpty());
  EXPECT_TRUE(get(w, DISPID_StreamStarted).toBool());
  w->Unload();
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(VideoWindow, MotionMonitorSwitchesWithSnapInEventsAndTopMost) {
  frmVideo* w = window();
  w->show();
  w->StartVideo();
  int changed = 0;
  w->MotionMonitorChanged = [&](bool) { ++changed; };
  // Switching on fires 16 before the control is switched and 5 after it; switching off below fires
  // 17 and then 6. The order in the list is part of what is checked.
  w->MotionMonitor(true);
  EXPECT_THAT(snapIns, ElementsAre("16", "5"));
  EXPECT_TRUE(get(w, DISPID_MotionEnabled).toBool());
  EXPECT_TRUE(topMost(w));
  EXPECT_TRUE(w->isVisible());
  snapIns.clear();
  w->MotionMonitor(false);
  EXPECT_THAT(snapIns, ElementsAre("17", "6"));
  EXPECT_FALSE(get(w, DISPID_MotionEnabled).toBool());
  EXPECT_FALSE(topMost(w));
  EXPECT_EQ(changed, 0) << "its own switch raises no MotionMonitorChanged";

  // A switch the control makes (its context menu) reaches the owner once; top-most follows.
  std::vector<bool> seen;
  w->MotionMonitorChanged = [&](bool on) { seen.push_back(on); };
  std::vector<Variant> on{Variant(1)};
  // Calls the form's event sink as the control would, without switching the control itself. What
  // is tested is the form's reaction alone: it passes the new state to the owner and sets the
  // top-most flag to match.
  ASSERT_EQ(w->controlEvents()->Invoke(DISPID_MotionMonitorChanged, DispatchKind::Method, on, nullptr, nullptr,
                                       nullptr),
            S_OK);
  EXPECT_THAT(seen, ElementsAre(true));
  EXPECT_TRUE(topMost(w));
  snapIns.clear();
  std::vector<Variant> off{Variant(0)};
  w->controlEvents()->Invoke(DISPID_MotionMonitorChanged, DispatchKind::Method, off, nullptr, nullptr, nullptr);
  EXPECT_THAT(seen, ElementsAre(true, false));
  EXPECT_FALSE(topMost(w));
  EXPECT_THAT(snapIns, IsEmpty()) << "no snap-in event on the control's own switch";
  EXPECT_THAT(errors.shown, IsEmpty());
}

// The progId is not registered, so the control cannot be created: error 429 is shown while
// loading, and the form still exists. Each later use of the absent control gives 91, the error for
// an object that is not set. These members show the error themselves and return false, 0 or an
// empty text.
TEST_F(VideoWindow, WithoutTheControlEachStepShowsItsErrorAndUnloadingStillEnds) {
  frmVideo* w = window("NoSuch.Control.1");
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 429);
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmVideo.Form_Load!"));
  EXPECT_FALSE(w->Lumawatch1());
  w->show();
  // The switch fails at the control: Before only, the error shown, top-most unchanged.
  errors.shown.clear();
  w->MotionMonitor(true);
  // 16 is fired before the control is touched, so it is recorded although the switch fails; 5
  // would follow a switch that worked.
  EXPECT_THAT(snapIns, ElementsAre("16"));
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 91);
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmVideo.MotionMonitorSet!"));
  EXPECT_FALSE(topMost(w));
  struct Shown {
    std::function<void()> act;
    const char* source;
  };
  // Each action must show exactly one error, and the start of its source names the member that
  // handled it. The menu item is enabled by hand first, because trigger() does nothing on a
  // disabled action and no driver has enabled it.
  const Shown others[] = {
      {[&] { w->InitRegions(); }, "frmVideo.InitRegions!"},
      {[&] { w->RestartVideo(); }, "frmVideo.RestartVideo!"},
      {[&] { w->ShowRegions(); }, "frmVideo.ShowRegions!"},
      {[&] { EXPECT_FALSE(w->MotionMonitor()); }, "frmVideo.MotionMonitorGet!"},
      {[&] { EXPECT_EQ(w->DeviceList(), ""); }, "frmVideo.DeviceList(Get)!"},
      {[&] { EXPECT_FALSE(w->ShowVideoDisplayDlg()); }, "frmVideo.ShowVideoDisplayDlg!"},
      {[&] { EXPECT_FALSE(w->ShowVideoFormatDlg()); }, "frmVideo.ShowVideoFormatDlg!"},
      {[&] { EXPECT_FALSE(w->ShowVideoSourceDlg()); }, "frmVideo.ShowVideoSourceDlg!"},
      {[&] { EXPECT_EQ(w->PreviewFrameRate(), 0); }, "frmVideo.PreviewFrameRate(Get)!"},
      {[&] { w->PreviewFrameRate(10); }, "frmVideo.PreviewFrameRate(Set)!"},
      {[&] { w->mnuVideo(1)->setEnabled(true), w->mnuVideo(1)->trigger(); }, "frmVideo.mnuVideo_Click!"},
  };
  for (const Shown& s : others) {
    errors.shown.clear();
    s.act();
    ASSERT_EQ(errors.shown.size(), 1u) << s.source;
    EXPECT_THAT(errors.shown[0].source, StartsWith(s.source));
  }
  // Unloading fails at its first step, shows it, and still tells the owner, once.
  errors.shown.clear();
  int unloaded = 0;
  w->Unloaded = [&] { ++unloaded; };
  // Closing runs the same unloading as Unload(). The missing control makes its first step fail,
  // and the owner is still told, so an owner that waits for Unloaded is not left with a dead
  // window.
  w->close();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmVideo.Form_Unload!"));
  EXPECT_EQ(unloaded, 1);
  // The pointer is still good, as the window's deletion waits for the event loop and none has run
  // since close(). A second unload must not tell the owner again.
  w->Unload();
  EXPECT_EQ(unloaded, 1);
}

TEST_F(VideoWindow, UnloadingStopsMonitoringAndTheStreamThenTellsTheOwner) {
  set("MotionMonitor", Variant(true));
  QPointer<frmVideo> w = window();
  w->show();
  w->StartVideo();
  ASSERT_TRUE(get(w, DISPID_MotionEnabled).toBool());
  // Drops the calls made while starting, so "overlay 0" and "disconnect" can come from unloading
  // alone.
  QFile::remove(log0);
  std::string atUnloaded;
  // Both start as true, so a callback that does not run fails the checks below instead of passing
  // them.
  bool monitoring = true, connected = true;
  int unloaded = 0;
  // The state is taken inside the callback, when the control can still be asked. This shows that
  // monitoring and the connection have ended before the owner is told, not merely some time later.
  w->Unloaded = [&] {
    ++unloaded;
    atUnloaded = readText(log0);
    monitoring = get(w, DISPID_MotionEnabled).toBool();
    connected = get(w, DISPID_StreamConnected).toBool();
  };
  w->close();  // the close box
  EXPECT_EQ(unloaded, 1);
  EXPECT_FALSE(monitoring);
  EXPECT_FALSE(connected);
  EXPECT_THAT(atUnloaded, HasSubstr("disconnect"));
  // The check above makes sure "disconnect" is there. Were "overlay 0" missing, find would give
  // npos, the largest value, and the comparison would fail.
  EXPECT_LT(atUnloaded.find("overlay 0"), atUnloaded.find("disconnect")) << "stream stopped before disconnecting";
  EXPECT_TRUE(snapIns.empty());
  EXPECT_TRUE(config && configValue(*config, "frmVideo").toString() == "1000,1000,5000,5000")
      << "the window does not save its own position";
  // The window deletes itself through a posted event. No event loop runs in the test, so the event
  // is delivered by hand before the QPointer is looked at.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
  EXPECT_THAT(errors.shown, IsEmpty());
}

// Feeds the event sink with reports as the control would send them and follows them to the owner's
// callbacks, where the test hands them on to a real statistics window.
TEST_F(VideoWindow, TheControlsReportsTravelOnUnchangedEvenHostileOnes) {
  frmVideo* w = window();
  QPointer<frmRegionStats> stats = dialogs::ShowRegionStats(context());
  std::vector<std::tuple<std::string, double, double>> checks, motions;
  w->AfterMotionCheck = [&](const std::string& r, double c, double t) {
    checks.emplace_back(r, c, t);
    stats->UpdateStats(r, c, t);
  };
  w->MotionDetected = [&](const std::string& r, double c, double t) { motions.emplace_back(r, c, t); };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string region;
    double changed, total;
  };
  // The rows go from a normal share through a zero total, values that are not finite and a very
  // long name to one whose bytes are not valid UTF-8. The row number here is also the row in the
  // statistics list.
  const Case cases[] = {
      {"Door", 250, 2000}, {"Zero", 5, 0},        {"NaN", nan, 100},          {"Inf", inf, 100},
      {"InfTotal", 5, inf}, {std::string(10000, 'x'), 1, 2}, {std::string("Caf\xE9\xFF", 5), 1, 4},
  };
  for (const Case& c : cases) {
    for (DispId id : {DISPID_AfterMotionCheck, DISPID_MotionDetected}) {
      std::vector<Variant> args{Variant(c.region), Variant(c.changed), Variant(c.total)};
      EXPECT_EQ(w->controlEvents()->Invoke(id, DispatchKind::Method, args, nullptr, nullptr, nullptr), S_OK);
    }
  }
  ASSERT_EQ(checks.size(), std::size(cases));
  ASSERT_EQ(motions.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(std::get<0>(checks[i]), cases[i].region);
    EXPECT_EQ(std::get<0>(motions[i]), cases[i].region);
    const double c = std::get<1>(checks[i]);
    // NaN compares unequal to itself and needs isnan; the infinite values compare equal and go
    // through the plain test.
    EXPECT_TRUE(std::isnan(cases[i].changed) ? std::isnan(c) : c == cases[i].changed);
    EXPECT_EQ(std::get<2>(checks[i]), cases[i].total);
  }
  ASSERT_EQ(stats->lv()->topLevelItemCount(), static_cast<int>(std::size(cases)));
  auto cell = [&](int row, int col) { return stats->lv()->topLevelItem(row)->text(col).toStdString(); };
  // 250 / 2000 is 0.125, shown as 12.50%. The total of zero, NaN and the infinite change leave the
  // cell blank, while 5 divided by infinity is 0 and is shown as 00.00%.
  EXPECT_EQ(cell(0, 1), "12.50%");
  for (int row : {1, 2, 3}) EXPECT_EQ(cell(row, 1), "") << row;
  EXPECT_EQ(cell(4, 1), "00.00%");
  EXPECT_EQ(stats->lv()->topLevelItem(5)->text(0).size(), 10000);
  EXPECT_EQ(cell(5, 1), "50.00%");
  EXPECT_EQ(cell(6, 1), "25.00%");

  // Key presses: the owner gets the key; what it does to the key stays with it.
  std::vector<int> keys;
  // The owner sets the key to 0, yet the argument of the event still holds 'p' afterwards: the
  // reference the owner gets is to the handler's own number, not to the control's argument.
  w->OnKeyPress = [&](std::int16_t& k) {
    keys.push_back(k);
    k = 0;
  };
  std::vector<Variant> key{Variant(static_cast<int>('p'))};
  w->controlEvents()->Invoke(DISPID_OnKeyPress, DispatchKind::Method, key, nullptr, nullptr, nullptr);
  EXPECT_THAT(keys, ElementsAre('p'));
  EXPECT_EQ(key[0].toI4(), 'p');
  // A key code that is no 16-bit number is the handler's error, shown with its source.
  std::vector<Variant> bad{Variant(100000)};
  w->controlEvents()->Invoke(DISPID_OnKeyPress, DispatchKind::Method, bad, nullptr, nullptr, nullptr);
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmVideo.Lumawatch1_OnKeyPress!"));
  EXPECT_EQ(keys.size(), 1u);

  // A handler that fails with no error record: its own (the key) and the host's shared one (the
  // monitor's switch) show memory that ran out as 7 "Out of memory" and another failure as 440
  // in its own words, with the handler's name in front of the source.
  struct Failure {
    const char* label;
    std::function<void()> raise;
    std::int32_t number;
    const char* description;
  } failures[] = {
      {"memory", [] { throw std::bad_alloc(); }, 7, "Out of memory"},
      {"another exception", [] { throw std::runtime_error("the owner's key table is gone"); }, 440,
       "the owner's key table is gone"},
      {"no exception class", [] { throw 42; }, 440, "Automation error"},
  };
  // Each round raises the same failure in both callbacks. The exception must not leave Invoke, and
  // the two errors are shown in the order of the calls: the key first, the monitor's switch
  // second.
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.label);
    w->OnKeyPress = [&](std::int16_t&) { f.raise(); };
    w->MotionMonitorChanged = [&](bool) { f.raise(); };
    errors.shown.clear();
    std::vector<Variant> pressed{Variant(static_cast<int>('q'))};
    w->controlEvents()->Invoke(DISPID_OnKeyPress, DispatchKind::Method, pressed, nullptr, nullptr, nullptr);
    std::vector<Variant> switched{Variant(true)};
    w->controlEvents()->Invoke(DISPID_MotionMonitorChanged, DispatchKind::Method, switched, nullptr, nullptr,
                               nullptr);
    ASSERT_EQ(errors.shown.size(), 2u);
    EXPECT_EQ(errors.shown[0].number, f.number);
    EXPECT_EQ(errors.shown[0].description, f.description);
    EXPECT_EQ(errors.shown[0].source, "frmVideo.Lumawatch1_OnKeyPress!");
    EXPECT_EQ(errors.shown[1].number, f.number);
    EXPECT_EQ(errors.shown[1].description, f.description);
    EXPECT_EQ(errors.shown[1].source, "frmVideo.Lumawatch1_MotionMonitorChanged!");
  }
  // The window lives until TearDown, longer than the table of failures, so the two handlers that
  // refer to it are taken off here.
  w->OnKeyPress = nullptr;
  w->MotionMonitorChanged = nullptr;
  // The statistics window is not in `open`, so TearDown would not remove it. The QPointer guards
  // against its having gone already.
  if (stats) stats->close();
}

TEST_F(VideoWindow, RealMotionChecksOfTheControlReachTheOwner) {
  scenes("caps overlay\nrect 0 20 30 30 250 250 250 120 0\n");
  // Makes the manual clock the current one for the rest of the test, so motion checks come when
  // the test advances it and do not depend on the speed of the machine.
  Clock::Scoped use(clock);
  set("MotionMonitor", Variant(true));
  set("MotionDetectFPS", Variant(2));
  set("MotionDetectMotionThreshold", Variant(2));
  set("DetectionRegionFile", Variant(writeDoor().toStdString()));
  frmVideo* w = window();
  w->show();
  std::vector<std::string> checks, motions;
  // Set before StartVideo, so the first check cannot be missed. The expectations inside run for
  // each report and state that the changed amount stays within a positive total.
  w->AfterMotionCheck = [&](const std::string& r, double c, double t) {
    checks.push_back(r);
    EXPECT_GT(t, 0);
    EXPECT_LE(c, t);
  };
  w->MotionDetected = [&](const std::string& r, double, double) { motions.push_back(r); };
  w->StartVideo();
  // At 2 checks a second the interval is 1000 / 2 = 500, so each step moves the clock by one
  // interval, and twelve steps leave room for a reference picture before motion is judged.
  for (int i = 0; i < 12; ++i) clock.advance(500);
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks.front(), "Door") << "the configured region file's region";
  EXPECT_FALSE(motions.empty()) << "the moving rectangle is motion";
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(VideoWindow, ResizingKeepsAtLeast2000TwipsAndTheControlFillsTheClientArea) {
  frmVideo* w = window();
  w->show();
  // Sizes are given in twips, 1440 to the inch, while the window is laid out in whole pixels. At
  // 96 dpi a pixel is 15 twips and 2000 twips are 133.3 pixels, so the checks allow for a pixel of
  // rounding.
  const double tx = forms::twipsPerPixelX(w), ty = forms::twipsPerPixelY(w);
  // Asks for less than the minimum in both directions; the correction is looked at after the
  // pending events have been handled.
  forms::moveWindow(w, 1000, 1000, 1000, 900);
  QApplication::processEvents();
  const forms::TwipsRect r = forms::normalRect(w);
  EXPECT_GE(r.width, 2000 - tx);
  EXPECT_GE(r.height, 2000 - ty);
  // A minimised window is left as it is.
  w->setWindowState(Qt::WindowMinimized);
  w->resize(40, 40);
  const QSize small = w->size();
  QApplication::processEvents();
  // Checked only if the platform really minimised the window and the size is below the minimum; at
  // 15 twips a pixel, 40 pixels are 600 twips. Otherwise there is nothing to tell a window left
  // alone from one that was corrected.
  if (w->isMinimized() && small.width() * tx < 2000) {
    EXPECT_EQ(w->size(), small);
  }
  w->setWindowState(Qt::WindowNoState);
  forms::moveWindow(w, 1000, 1000, 6000, 4500);
  QApplication::processEvents();
  const QRect g = w->Lumawatch1()->geometry();
  // The control sits 25 twips in from each edge, which takes 50 off the client width and height.
  // As 25 twips are no whole number of pixels at 96 dpi, a position may be off by one pixel and a
  // size by two.
  EXPECT_NEAR(g.x() * tx, 25, tx);
  EXPECT_NEAR(g.y() * ty, 25, ty);
  EXPECT_NEAR(g.width() * tx, videoUtils().FormClientWidth(w) - 50, 2 * tx);
  EXPECT_NEAR(g.height() * ty, videoUtils().FormClientHeight(w) - 50, 2 * ty);
  EXPECT_THAT(errors.shown, IsEmpty());
}

}  // namespace

// The region statistics' share text is "%05.2f%%" whatever the locale, for every share the
// video window can forward.
TEST(RegionStatsShare, FormatsAsTwoDecimalsZeroPadded) {
  // The shares include ones that round to nothing, ones close to a rounding edge, and negative and
  // very large ones. The width of 5 counts the point and both decimals: 0.05 gives 05.00%, while
  // 1.0 gives 100.00% and simply grows past it.
  for (double share : {0.0, 0.1234, 1.0, 0.05, 0.00004, 0.99995, 0.125, 0.135, 12.5, 1e10, -0.00001, -0.5, 2.0 / 3.0}) {
    EXPECT_EQ(frmRegionStats::Percent(share), QString::asprintf("%05.2f%%", share * 100.0)) << share;
  }
}
