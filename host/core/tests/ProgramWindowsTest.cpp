// framewick started with its main window, with the real camera module against the simulated
// camera daemon: the settings it pushes and keeps, a capture, and the texts of every window.
#include "SimulatedCameraProgramFixture.h"
#include "WindowTexts.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST_F(SimulatedCameraProgramTest, InteractiveRunPushesTheExposureSettingsAndShutsTheCameraDown) {
  startCamera(1);
  EXPECT_EQ(run({}, "frmMain close\n"), 0);
  std::vector<std::string> config = values(std::string(kMain) + "\\Configs\\Default");
  // The exposure keys were made from the camera module's defaults, in their stored forms.
  for (const char* prefix : {"Bias=1:B", "Aperture=1:A", "Shutter=1:S", "ProgramMode=4:", "ISO=4:", "Zoom=4:"})
    EXPECT_THAT(config, Contains(::testing::StartsWith(prefix))) << prefix;
  EXPECT_THAT(config, Contains("BurstMaxPics=4:3"));
  EXPECT_THAT(config, Contains("CameraType=1:Korvath USB camera"));
  // Both snap-ins were loaded and shut down.
  EXPECT_THAT(callsStartingWith("TestOne.Shutdown"), ::testing::SizeIs(1));
  EXPECT_THAT(callsStartingWith("TestTwo.Shutdown"), ::testing::SizeIs(1));
  EXPECT_THAT(read(dir_ / "errors.log"), Not(HasSubstr("#,"))) << read(dir_ / "errors.log");
}

// The exposure compensation a picture records (EXIF tag 0x9204, ExposureBiasValue, which
// exiftool calls ExposureCompensation), as exiftool reads it, in EV; none when it cannot be
// read.
std::optional<double> exposureBiasOf(const std::filesystem::path& picture) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const std::string file = picture.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const char* argv[] = {"exiftool", "-s3", "-n", "-ExposureCompensation", file.c_str(), nullptr};
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end != text.c_str() ? std::optional<double>(value) : std::nullopt;
}

TEST_F(SimulatedCameraProgramTest, FirstStartCapturesWithoutCompensationAndAStoredBiasStays) {
  struct Case {
    const char* stored;    // the Bias key before the start ("" none: the first start)
    const char* expected;  // the Bias key afterwards
    double ev;             // the captured picture's ExposureBiasValue
  };
  const Case cases[] = {
      {"", "Bias=1:B100", 0.0},
      // A store that holds "B0" (from an earlier first start) is the user's setting.
      {"B0", "Bias=1:B0", -2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored '") + c.stored + "'");
    zel::RegKey config;
    ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\Configs\\Default"), 0);
    config.DeleteValue("Bias");
    if (*c.stored != '\0') {
      ASSERT_EQ(config.SetString("Bias", c.stored), 0);
    }
    std::filesystem::remove_all(dir_ / "out");
    std::filesystem::create_directories(dir_ / "out");
    startCamera(0);

    EXPECT_EQ(run({}, "frmMain click:capture close\n"), 0) << read(dir_ / "stderr.txt");
    EXPECT_THAT(values(std::string(kMain) + "\\Configs\\Default"), Contains(c.expected));
    std::vector<std::string> pictures = filesIn(dir_ / "out");
    ASSERT_EQ(pictures.size(), 1u) << read(dir_ / "errors.log");
    EXPECT_EQ(exposureBiasOf(dir_ / "out" / pictures[0]), std::optional<double>(c.ev));
    daemon_.reset();
  }
}

// Every window a user opens from the menus and tool bars, on the simulated camera: no caption,
// label, tab, menu text or tool tip is left as a number of the string table, and no control
// cuts its text.
TEST_F(SimulatedCameraProgramTest, EveryWindowShowsItsTextsInWordsAndWhole) {
  startCamera(1);
  configure("Default", {{"ShowTips", "16384"}});  // the tip window shows at the start
  const auto texts = dir_ / "texts.txt";
  ::setenv("ZEL_FORMS_TEXTS", texts.c_str(), 1);
  // A capture first, so the EXIF window shows the picture's entries (values longer than
  // their column among them); then File > Open, View > Camera Info, Exposure Controls,
  // Advanced Tools (its camera model items), Exif Data; Tools > TimeLapse, Select Camera,
  // Saved Configurations, Options; the name options button; Help > About. (Motion Detection
  // needs a video device.)
  const std::string script =
      "frmMain click:capture trigger:mnuView(2) trigger:mnuView(3) trigger:mnuView(7) trigger:mnuTools(7) trigger:mnuTools(9) "
      "trigger:mnuTools(12) trigger:mnuTools(14) trigger:nameoptions trigger:mnuView(5) "
      "trigger:mnuTools(0) trigger:mnuTools(1) trigger:mnuHelp(1) walk close\n"
      "frmTimelapse click:cmdAction(1)\n"
      "frmOptions click:cmdAction(2)\n"
      "frmAddEditCameraModel click:cmdAction(1)\n";
  const int code = run({}, script);
  ::unsetenv("ZEL_FORMS_TEXTS");
  EXPECT_EQ(code, 0) << read(dir_ / "stderr.txt");
  const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(QString::fromStdString(texts.string()));
  for (const char* window : {"frmMain", "frmShowTip", "frmViewCameraInfo", "frmExposure", "frmExifData", "frmTimelapse",
                             "frmSelectCamera", "frmSavedSettings", "frmOptions", "frmNameOptions",
                             "frmSelectCameraBrand", "frmAddEditCameraModel", "frmAbout"})
    EXPECT_TRUE(walked.windows.contains(window)) << window << " was not seen: " << walked.windows.join(", ").toStdString()
                                                 << "\n" << read(dir_ / "transcript.txt");
  EXPECT_EQ(walked.numbers.join("\n").toStdString(), "");
  EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
}

}  // namespace
