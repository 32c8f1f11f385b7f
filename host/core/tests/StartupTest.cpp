// The host's start-up, configuration, command line, download-all road and shut-down, run in
// this process against a private registry, with the host's windows as a recorder.
#include "ConfigurationKeys.h"
#include "ScriptedCamera.h"
#include "StartupFixture.h"
#include "automation/AutomationDate.h"
#include "automation/ManualClock.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

using namespace zel;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using StartupTest = StartupFixture;

// Bytes that look like a JPEG picture to the host (start, some data, end marker).
std::string jpeg(const std::string& text) {
  // The text goes into the picture's bytes, so pictures with different texts can be told apart
  // after a download. "first" gives 4 + 5 + 40 + 2 = 51 bytes.
  return "\xFF\xD8\xFF\xE0" + text + std::string(40, '.') + "\xFF\xD9";
}

// Each configuration is a subkey of this key, holding its settings. The key's own values are the
// list of configuration names.
const std::string kConfigs = std::string(StartupFixture::kMain) + "\\Configs";

TEST_F(StartupTest, FirstStartOnAnEmptyRegistryCreatesTheConfigurationWithItsDefaults) {
  useRegistry(false);
  // The defaults for the timelapse times come from the clock, so it is held at 21:05:09. The stop
  // time is then expected one hour later, at 22:05:09.
  ManualClock clock(AutomationDate::fromParts({2026, 12, 13, 21, 5, 9}));
  Clock::Scoped scoped(clock);
  EXPECT_TRUE(host().Main(""));
  // No camera model can be chosen from an empty model table; start-up goes on.
  ASSERT_EQ(windows_.errors.size(), 1u);
  EXPECT_EQ(windows_.errors[0].first, 1028);
  // Only the beginning of the source is fixed; which inner method reported the error is left open.
  EXPECT_THAT(windows_.errors[0].second, ::testing::StartsWith("modMain.Main!CApplication.Init!"));
  // With no camera model configured the splash goes before the main window is shown.
  std::vector<std::string> first(windows_.log.begin(), windows_.log.begin() + 5);
  EXPECT_THAT(first, ElementsAre("LoadSplash", "ShowTip 16385", "CreateMainWindow", "UnloadSplash", "ShowMainWindow"));
  host().Shutdown();

  // The registry is read after Shutdown, because that is when the configuration and then the main
  // settings are saved.
  EXPECT_THAT(values(kMain), ElementsAre("CurrentConfiguration=1:Default",
                                         "StringResources=1:" + programFile()));
  EXPECT_THAT(values(kConfigs), ElementsAre("Default=1:Default"));
  std::vector<std::string> expected;
  // The expected list is built from the host's own key table with the same clock, so a key added
  // there is covered without a change here.
  for (const ConfigurationKeys::Key& k : ConfigurationKeys::Table(clock.now())) {
    Variant v = k.value;
    // Start-up sets MotionMonitor to the number 0 whatever the table or the store says.
    if (k.name == "MotionMonitor") v = Variant(0);
    // Whole numbers are stored as registry type 4, everything else as text of type 1.
    bool number = v.valueType() == VT_I4;
    expected.push_back(k.name + "=" + (number ? "4:" : "1:") + v.toString());
  }
  std::vector<std::string> stored = values(kConfigs + "\\Default");
  // The registry gives its values in its own order, so both lists are sorted before they are
  // compared.
  std::sort(expected.begin(), expected.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_THAT(stored, ElementsAreArray(expected));
  // These three are written out because the list above comes from the table itself and would
  // follow a wrong default there.
  EXPECT_THAT(stored, Contains("TimelapseStartTime=1:12/13/2026 21:05:09"));
  EXPECT_THAT(stored, Contains("TimelapseStopTime=1:12/13/2026 22:05:09"));
  EXPECT_THAT(stored, Contains("FilePrefix=1:\"ZELFW\"000000"));
}

TEST_F(StartupTest, ConfigurationNamedOnTheCommandLineBecomesTheCurrentOne) {
  useRegistry(false);
  configure("Default", {{"MotionMonitor", "1"}, {"TimelapseStartTime", "01/02/2003 04:05:06"}});
  EXPECT_TRUE(host().Main("/C Night"));
  host().Shutdown();
  EXPECT_THAT(values(kMain), Contains("CurrentConfiguration=1:Night"));
  // configure() made the Default subkey but no value naming it, so Night, entered by the host, is
  // the only name listed.
  EXPECT_THAT(values(kConfigs), ElementsAre("Night=1:Night"));
  EXPECT_THAT(values(kConfigs + "\\Night"), Contains("EnabledSnapIns=1:,FindKor"));
  // The stored configuration was left alone.
  EXPECT_THAT(values(kConfigs + "\\Default"), ElementsAre("MotionMonitor=1:1", "TimelapseStartTime=1:01/02/2003 04:05:06"));

  // A later start without /C uses Night; its stored values win, MotionMonitor is reset.
  configure("Night", {{"TimelapseStartTime", "01/02/2003 04:05:06"}, {"MotionMonitor", "1"}});
  // host() builds a new modMain only when there is none. The reset makes the second start read
  // everything from the registry again.
  host_.reset();
  EXPECT_TRUE(host().Main(""));
  EXPECT_EQ(host().StartSwitches().configuration, "Night");
  host().Shutdown();
  EXPECT_THAT(values(kConfigs + "\\Night"), Contains("TimelapseStartTime=1:01/02/2003 04:05:06"));
  // The text "1" written above has become the number 0, so the type changes along with the value.
  EXPECT_THAT(values(kConfigs + "\\Night"), Contains("MotionMonitor=4:0"));
}

// One command line with the switches, the configuration name and the error number it must lead to.
struct CommandLineCase {
  const char* line;
  bool timelapse, motion, downloadAll;
  const char* configuration;
  std::int32_t error;  // 0: none
};

TEST_F(StartupTest, CommandLineTable) {
  useRegistry(false);
  // Main is not called in this test, so the error object is set up by hand. The range 1000 to 1999
  // covers the 1012 and 1013 expected below.
  host().Err().Init(programFile(), 1000, 1999);
  // In "/C /T" the word after the single blank is taken as the name and still counts as a switch,
  // so both results are set. In "/C A\B /C Good /M" the bad name gives 1012, yet Good and /M are
  // still taken: the rest of the line is read before the error is raised.
  const CommandLineCase cases[] = {
      {"", false, false, false, "Stored", 0},
      {" /", false, false, false, "Stored", 0},  // one character is not parsed
      {"/t /c Night", true, false, false, "Night", 0},
      {"/C", false, false, false, "Stored", 1012},
      {"/T /C", true, false, false, "Stored", 1012},
      {"/C /T", true, false, false, "/T", 0},
      {"/C A /c B", false, false, false, "B", 0},
      {"/D /T", true, false, true, "Stored", 1013},
      {"/M /D", false, true, true, "Stored", 1013},
      {"/T /M", true, true, false, "Stored", 1013},
      {"/d  /x", false, false, true, "Stored", 0},
      {"/C A\\B", false, false, false, "Stored", 1012},  // a name is one key name only
      {"/C  /T", true, false, false, "Stored", 1012},     // two blanks: the name is empty
      {"/C A\\B /C Good /M", false, true, false, "Good", 1012},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The switches are declared outside the try block, because what was parsed before an error is
    // part of the expected result.
    modMain::Switches s;
    // This takes the place of the name read from the registry; it must survive when the line gives
    // no valid name.
    s.configuration = "Stored";
    std::int32_t error = 0;
    try {
      // A parse error skips CheckSwitches, so 1012 is reported ahead of any clash between
      // switches. CheckSwitches alone gives 1013, for two of /T, /M and /D together.
      host().ParseCommandLine(c.line, s);
      host().CheckSwitches(s);
    } catch (const ErrorRecord& e) {
      error = e.number();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(s.timelapse, c.timelapse);
    EXPECT_EQ(s.motion, c.motion);
    EXPECT_EQ(s.downloadAll, c.downloadAll);
    EXPECT_EQ(s.configuration, c.configuration);
  }
  try {
    modMain::Switches s;
    host().ParseCommandLine("/C", s);
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.description(), "Invalid configuration '%' specified.");
  }
}

TEST_F(StartupTest, MissingConfigurationNameIsShownAndTheStoredOneUsed) {
  useRegistry(false);
  setValue(kMain, "CurrentConfiguration", "Stored");
  EXPECT_TRUE(host().Main("/T /C"));
  // The number of errors is not fixed: on an empty registry the missing camera model adds its own
  // 1028 after this one.
  ASSERT_FALSE(windows_.errors.empty());
  EXPECT_EQ(windows_.errors[0], std::pair(1012, std::string("modMain.Main!Framewick")));
  EXPECT_EQ(windows_.descriptions[0], "Invalid configuration '%' specified.");
  EXPECT_EQ(host().StartSwitches().configuration, "Stored");
  EXPECT_TRUE(host().StartSwitches().timelapse);
  host().Shutdown();
  EXPECT_THAT(values(kConfigs), ElementsAre("Stored=1:Stored"));
}

TEST_F(StartupTest, ExclusiveSwitchesEndTheDownloadRoadAndAreHonouredOtherwise) {
  useRegistry(true);
  configureFolderCamera("");
  // Main returns false on the /D road, which ends without a main window. Here the clash is found
  // before the camera is even created.
  EXPECT_FALSE(host().Main("/D /T"));
  EXPECT_THAT(windows_.errors, ElementsAre(std::pair(1013, std::string("modMain.Main!Framewick"))));
  EXPECT_THAT(callsStartingWith("camera."), ElementsAre());  // no camera was touched
  EXPECT_THAT(windows_.log, Not(Contains("CreateMainWindow")));

  // The recorder outlives the host, so the first run's errors have to be cleared by hand.
  windows_.errors.clear();
  host_.reset();
  EXPECT_TRUE(host().Main("/T /M"));
  EXPECT_THAT(windows_.errors, ElementsAre(std::pair(1013, std::string("modMain.Main!Framewick"))));
  // Without /D the clash is only shown, and both switches then take effect; motion detection is
  // the last thing started.
  EXPECT_EQ(windows_.log.back(), "StartMotionDetection");
  EXPECT_NE(host().oApplication->TimelapseFlags() & 0x8000, 0);  // the timelapse runs
  host().Shutdown();
}

TEST_F(StartupTest, DownloadAllSavesEveryPictureIntoTheChosenFolder) {
  useRegistry(true);
  configureFolderCamera(",TestOne,TestTwo");
  addPicture("P0001.JPG", jpeg("first"));
  addPicture("P0002.JPG", jpeg("second"));
  // The answer has no slash at its end, so the host has to add the separator before the file
  // names.
  windows_.answerDir = (dir_ / "chosen").string();
  std::filesystem::create_directories(dir_ / "chosen");
  EXPECT_FALSE(host().Main("/D"));
  EXPECT_THAT(windows_.errors, ElementsAre());
  // The saved name keeps the picture's stem and gets a lower-case extension, P0001.JPG becoming
  // P0001.jpg. The content must match byte for byte, hence the binary streams.
  for (const char* name : {"P0001", "P0002"}) {
    std::ifstream saved(dir_ / "chosen" / (std::string(name) + ".jpg"), std::ios::binary);
    std::ifstream original(dir_ / "pictures" / (std::string(name) + ".JPG"), std::ios::binary);
    std::string a((std::istreambuf_iterator<char>(saved)), {});
    std::string b((std::istreambuf_iterator<char>(original)), {});
    EXPECT_EQ(a, b) << name;
  }
  // The configured target folder is only the suggestion; the files went to the folder the user
  // chose.
  EXPECT_EQ(windows_.offeredDir, (dir_ / "out").string() + "/");
  // No snap-in takes part in the download-all road.
  EXPECT_THAT(callsStartingWith("Test"), ElementsAre());
  EXPECT_THAT(windows_.log, ElementsAre("LoadSplash", "ShowTip 16385", "ShowDownloadProgress", "UnloadSplash",
                                        "SelectDir Select target directory:", "UnloadSelectDir",
                                        "UnloadDownloadProgress"));
  // Nobody has called Shutdown on the host at this point, so Main itself must have closed the
  // camera.
  EXPECT_THAT(callsStartingWith("camera."), Contains("camera.Shutdown"));
}

TEST_F(StartupTest, DownloadAllEdgeCases) {
  useRegistry(true);
  configureFolderCamera("");
  // A camera without pictures: 1006, no folder choice.
  EXPECT_FALSE(host().Main("/D"));
  // The camera is asked for its pictures before the user is asked for a folder.
  EXPECT_THAT(windows_.errors, ElementsAre(std::pair(1006, std::string("modMain.Main!Framewick"))));
  EXPECT_THAT(windows_.log, Not(Contains(HasSubstr("SelectDir"))));

  // A cancelled choice downloads nothing.
  addPicture("P0001.JPG", jpeg("x"));
  // A fresh recorder drops the errors and the log of the run before, and its sink too, which is
  // why the sink is set again.
  windows_ = RecordingHostWindows();
  windows_.sink = [this](const std::string& line) { append("window." + line); };
  windows_.cancelDir = true;
  host_.reset();
  EXPECT_FALSE(host().Main("/D"));
  EXPECT_THAT(windows_.errors, ElementsAre());
  // The call log is not emptied between the runs, so this covers the first one as well.
  EXPECT_THAT(calls(), Not(Contains(HasSubstr("DownloadPic"))));

  // An empty folder text: 1005.
  windows_ = RecordingHostWindows();
  // Blanks alone count as no folder. This error carries frmMain.DownloadAll as its source, while
  // the missing pictures were reported by modMain.Main.
  windows_.answerDir = "   ";
  host_.reset();
  EXPECT_FALSE(host().Main("/D"));
  EXPECT_THAT(windows_.errors, ElementsAre(std::pair(1005, std::string("frmMain.DownloadAll"))));
}

// Memory that runs out on the download road outside the download itself (here while the folder
// is chosen), or a failure that is no error record, ends the road with the error shown as what
// it is: 7 "Out of memory", or 440 in its own words.
TEST_F(StartupTest, TheDownloadRoadShowsMemoryThatRanOutAsSuch) {
  // Each fault is an exception thrown out of the folder window, with the number and text the user
  // must see for it.
  struct Fault {
    const char* what;
    std::function<void()> raise;
    std::int32_t number;
    const char* description;
  } faults[] = {
      {"memory", [] { throw std::bad_alloc(); }, 7, "Out of memory"},
      {"another exception", [] { throw std::runtime_error("the folder window gave up"); }, 440,
       "the folder window gave up"},
  };
  useRegistry(true);
  configureFolderCamera("");
  addPicture("P0001.JPG", jpeg("x"));
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    windows_ = RecordingHostWindows();
    windows_.sink = [&](const std::string& line) {
      // The match is on the start of the line, so the later "UnloadSelectDir" does not raise the
      // fault a second time. The exception leaves the recorder and passes up through the host's
      // own calls.
      if (line.rfind("SelectDir", 0) == 0) f.raise();
    };
    host_.reset();
    EXPECT_FALSE(host().Main("/D"));
    EXPECT_THAT(windows_.errors, ElementsAre(std::pair(f.number, std::string("modMain.Main!Framewick"))));
    EXPECT_THAT(windows_.descriptions, ElementsAre(f.description));
    EXPECT_THAT(calls(), Not(Contains(HasSubstr("DownloadPic"))));
  }
}

TEST_F(StartupTest, DownloadAllDateFolder) {
  useRegistry(true);
  configureFolderCamera("");
  addPicture("P0001.JPG", jpeg("x"));
  // This day gives the folder name "Mar-05-2005".
  ManualClock clock(AutomationDate::fromParts({2005, 3, 5, 10, 0, 0}));
  Clock::Scoped scoped(clock);
  const std::string base = (dir_ / "Pics").string();
  std::filesystem::create_directories(base);
  // The configured target and the folder the host must offer for it. The date is simply appended
  // to the text, so only a separator at the end makes it a subfolder: "Pics" gives
  // "PicsMar-05-2005/", "Pics/" gives "Pics/Mar-05-2005/".
  struct Case {
    std::string target, offered;
    bool created;
  } cases[] = {
      {base, base + "Mar-05-2005/", true},          // glued to the last folder's name
      {base + "/", base + "/Mar-05-2005/", true},   // a subfolder
      {base + "\\", base + "/Mar-05-2005/", true},  // the system's separator is read as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    configure("Default", {{"AutoCreateDir", "1"}, {"DownloadTargetDir", c.target}});
    // The second and third case lead to the same folder; it is removed so that each run has to
    // create it itself.
    std::filesystem::remove_all(c.offered);
    windows_ = RecordingHostWindows();
    host_.reset();
    EXPECT_FALSE(host().Main("/D"));
    EXPECT_THAT(windows_.errors, ElementsAre());
    EXPECT_EQ(windows_.offeredDir, c.offered);
    // No answer was set in the recorder, so the file in this folder shows that the offer was taken
    // as it stood.
    EXPECT_TRUE(std::filesystem::exists(c.offered + "P0001.jpg"));
  }
  // A missing parent is not created: the error is shown and nothing is saved.
  configure("Default", {{"AutoCreateDir", "1"}, {"DownloadTargetDir", (dir_ / "no" / "such").string() + "/"}});
  windows_ = RecordingHostWindows();
  host_.reset();
  EXPECT_FALSE(host().Main("/D"));
  // Only the date folder itself is ever created. Here "no" and "such" are missing above it, so
  // creating it fails with 75.
  ASSERT_EQ(windows_.errors.size(), 1u);
  EXPECT_EQ(windows_.errors[0].first, 75);
}

TEST_F(StartupTest, WindowStatesReopenTheToolWindowsInTheirOrder) {
  useRegistry(true);
  configureFolderCamera("");
  // 31 is 1 + 2 + 4 + 8 + 16, the five lowest bits set, and five tool windows are expected.
  configure("Default", {{"WindowStates", "31"}});
  ASSERT_TRUE(host().Main(""));
  std::vector<std::string> shown;
  // The main window and the tip also log lines that begin with "Show"; they are left out so that
  // only the tool windows are compared.
  for (auto& l : windows_.log)
    if (l.rfind("Show", 0) == 0 && l != "ShowMainWindow" && l.rfind("ShowTip", 0) != 0) shown.push_back(l);
  EXPECT_THAT(shown, ElementsAre("ShowExifData", "ShowExposure", "ShowRegionStats", "ShowVideo", "ShowNamingOptions"));
  host().Shutdown();
}

TEST_F(StartupTest, WithoutCameraNoExposureIsPushedButTheModelIsStoredAndSnapInsLoad) {
  useRegistry(true);
  configureFolderCamera(",TestOne");
  // This replaces the fixture's TESTCAM-1 with a number the test camera does not have, so a change
  // made by the start would show.
  configure("Default", {{"CameraID", "KEPT"}});
  ::setenv("ZEL_TEST_CAMERA_ABSENT", "1", 1);
  EXPECT_TRUE(host().Main(""));
  ::unsetenv("ZEL_TEST_CAMERA_ABSENT");
  ASSERT_EQ(windows_.errors.size(), 1u);
  // The missing camera is reported once and start-up goes on: Main returns true and the snap-in is
  // loaded.
  EXPECT_EQ(windows_.errors[0].first, 2101);
  EXPECT_THAT(windows_.log, Not(Contains("AfterCameraInitialized")));
  EXPECT_EQ(host().SnapIns().nSnapInCount, 1);
  host().Shutdown();
  std::vector<std::string> stored = values(kConfigs + "\\Default");
  EXPECT_THAT(stored, Contains("CameraID=1:KEPT"));
  EXPECT_THAT(stored, Contains("CameraType=1:Folder"));
  // The exposure keys are stored when the settings are pushed to a camera. Without one they must
  // not appear, or made-up values would count as stored on the next start.
  EXPECT_THAT(stored, Not(Contains(HasSubstr("Aperture="))));
}

// A camera module with defaults of its own.
class DefaultsCamera : public ScriptedCamera {
 public:
  void GetCameraDefaults(std::int32_t& program, double& aperture, double& shutter, double& bias,
                         std::int32_t& captureMode, std::int32_t& externalFlash, std::int32_t& flash,
                         std::int32_t& focusPosition, std::int32_t& focusMode, std::int32_t& iso,
                         std::int32_t& metering, std::int32_t& whiteBalance, std::int32_t& zoom) override {
    // The bias of 100 is far from every result expected in the test, so a default taken in place
    // of the stored text would be noticed.
    program = 2, aperture = 2.8, shutter = 0.004, bias = 100, captureMode = 0, externalFlash = 1, flash = 2;
    focusPosition = 5, focusMode = 1, iso = 3, metering = 2, whiteBalance = 4, zoom = 7;
  }
};

TEST_F(StartupTest, ExposureSettingsFromTheStoreOverTheCamerasDefaults) {
  useRegistry(true);
  configureFolderCamera("");
  ASSERT_TRUE(host().Main(""));
  auto camera = ComPtr<DefaultsCamera>::adopt(new DefaultsCamera());
  // The folder camera from the start gives way to this one; `camera` stays in the test's hands so
  // that its log and bias can be read after each push.
  host().oApplication->oFWK = ComPtr<FWKCam2::FWK_Camera3>(camera);
  // Keys stored by the start (from the first camera's defaults) win over another camera's;
  // without them this camera's defaults are taken.
  for (const char* key : {"ProgramMode", "Shutter", "BurstMaxPics"}) host().oConfig->Remove(Variant(key));
  // The first character is dropped whatever it is, as "X7" shows, and the rest is rounded to a
  // whole number with halves going to the even side: "B-1.5" gives -2 and "B2.5" gives 2.
  struct Case {
    const char* bias;
    std::int32_t expected;
  } cases[] = {{"B-1.5", -2}, {"B2.5", 2}, {"B-1", -1}, {"X7", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bias);
    host().oConfig->get_Item(Variant("Bias"))->put_Value(Variant(c.bias));
    host().oConfig->get_Item(Variant("Aperture"))->put_Value(Variant("28"));  // the first character goes
    windows_.log.clear();
    camera->log.clear();
    host().ApplyExposureSettings();
    EXPECT_EQ(camera->bias, c.expected);
    // Program 2 and shutter 0.004 are this camera's defaults, as their keys were removed. The
    // aperture is the stored "28" without its first character, so 8 and not the default 2.8.
    EXPECT_THAT(camera->log, Contains("SetExposureProps=2,8,0.004"));
    EXPECT_THAT(camera->log, Contains("BurstMaxPics(Set)=3"));  // not the camera's default
    EXPECT_THAT(windows_.log, ElementsAre("UpdateStatus 398 '' busy", "UpdateStatus 303 ''", "AfterCameraInitialized"));
  }
  // The default taken for the missing key was also written back, with a letter in front like the
  // other stored texts.
  EXPECT_EQ(host().oConfig->get_Item(Variant("Shutter"))->get_Value().toString(), "S0.004");

  // A stored value that does not convert fails the call; what was pushed before stays.
  host().oConfig->get_Item(Variant("Aperture"))->put_Value(Variant("A"));
  // Without its first character "A" leaves no text to convert to a number.
  windows_.log.clear();
  try {
    host().ApplyExposureSettings();
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.source().rfind("modMain.ApplyExposureSettings!", 0), 0u);
  }
  // 7 is the bias from the last case above, "X7".
  EXPECT_EQ(camera->bias, 7);
  // The busy status is still taken back after the failure, but the window is not told that the
  // camera is ready.
  EXPECT_THAT(windows_.log, ElementsAre("UpdateStatus 398 '' busy", "UpdateStatus 303 ''"));
  host().Shutdown();
}

TEST_F(StartupTest, ShutdownOrder) {
  useRegistry(true);
  configureFolderCamera(",TestOne,TestTwo");
  ASSERT_TRUE(host().Main(""));
  EXPECT_THAT(windows_.errors, ElementsAre());
  EXPECT_EQ(host().SnapIns().nSnapInCount, 2);
  // The marker separates the lines of the start from those of the shut-down in the one call log.
  append("-- shut-down");
  host().Shutdown();
  std::vector<std::string> lines = calls();
  auto from = std::find(lines.begin(), lines.end(), "-- shut-down");
  // Without the marker, from + 1 would point past the end of the list.
  ASSERT_NE(from, lines.end());
  // Each snap-in is shut down and released before the next one is touched, and all of them go
  // before the windows and the camera. The settings are saved last, once nothing is left that
  // could change them.
  EXPECT_THAT(std::vector<std::string>(from + 1, lines.end()),
              ElementsAre("TestOne.Shutdown", "TestOne.released", "TestTwo.Shutdown", "TestTwo.released",
                          "trace.snap-ins shut down", "trace.command object released",
                          "window.SaveMainWindowPosition", "window.UnloadAllWindows", "trace.windows unloaded",
                          "camera.Shutdown", "camera.released", "trace.application released",
                          "trace.log closed", "trace.configuration saved", "trace.main settings saved"));
  // Both values were in the configuration before the start and must still be there after the final
  // save.
  EXPECT_THAT(values(kConfigs + "\\Default"), Contains("CameraID=1:TESTCAM-1"));
  EXPECT_THAT(values(kConfigs + "\\Default"), Contains("CameraType=1:Folder"));
}

}  // namespace
