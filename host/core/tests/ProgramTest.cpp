// The host program framewick as a real process: the download-all road (/D) with the folder
// choice answered by the test through the program's scripted answers.
#include "StartupFixture.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class ProgramTest : public StartupFixture {
 protected:
  // Runs framewick with the arguments; the folder choice and other windows are answered by
  // `script` (lines "<window> <actions>").
  int run(const std::vector<std::string>& arguments, const std::string& script) {
    std::string scriptFile = (dir_ / "answers.txt").string();
    std::ofstream(scriptFile) << script;
    ::setenv("ZEL_FORMS_SCRIPT", scriptFile.c_str(), 1);
    ::setenv("ZEL_FORMS_TRANSCRIPT", (dir_ / "transcript.txt").c_str(), 1);
    std::string program = std::string(std::getenv("ZEL_BUILD_DIR")) + "/bin/framewick";
    const std::string errors = (dir_ / "stderr.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      // Standard error into a file of the test's (what a terminal would show).
      int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) ::dup2(fd, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::vector<std::string> filesIn(const std::filesystem::path& p) {
    std::vector<std::string> names;
    if (std::filesystem::exists(p))
      for (auto& e : std::filesystem::directory_iterator(p)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void prepare() {
    useRegistry(true);
    configureFolderCamera(",TestOne,TestTwo");
    configure("Default", {{"LogFilePath", (dir_ / "errors.log").string()}});
  }
  // Pictures with an EXIF-less JPEG body of some size.
  void addPictures(int n) {
    for (int i = 1; i <= n; ++i) {
      std::string bytes = "\xFF\xD8\xFF\xE0";
      for (int k = 0; k < 200 * i; ++k) bytes += static_cast<char>((k * 7 + i) & 0x7F);
      bytes += "\xFF\xD9";
      char name[16];
      std::snprintf(name, sizeof name, "P%04d.JPG", i);
      addPicture(name, bytes);
    }
  }
};

TEST_F(ProgramTest, DownloadAllSavesEveryPictureByteForByte) {
  prepare();
  addPictures(3);
  const auto chosen = dir_ / "chosen";
  std::filesystem::create_directories(chosen);
  EXPECT_EQ(run({"/D"}, "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdAction(0)\n"), 0);
  EXPECT_THAT(filesIn(chosen), ElementsAre("P0001.jpg", "P0002.jpg", "P0003.jpg"));
  for (const char* n : {"P0001", "P0002", "P0003"})
    EXPECT_EQ(read(chosen / (std::string(n) + ".jpg")), read(dir_ / "pictures" / (std::string(n) + ".JPG"))) << n;
  // No snap-in is loaded on this road, though two are enabled.
  EXPECT_THAT(callsStartingWith("Test"), IsEmpty());
  EXPECT_THAT(calls(), Contains("camera.Shutdown"));
  EXPECT_THAT(read(dir_ / "errors.log"), Not(HasSubstr("#,")));  // nothing was logged
  EXPECT_THAT(read(dir_ / "transcript.txt"), HasSubstr("frmSelectDir: Select target directory:"));
}

TEST_F(ProgramTest, SecondDownloadIntoTheSameFolderStopsAt1011WithExitCode1) {
  prepare();
  addPictures(2);
  const auto chosen = dir_ / "chosen";
  std::filesystem::create_directories(chosen);
  const std::string answer = "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdOK\n";
  EXPECT_EQ(run({"/D"}, answer), 0);
  const std::string first = read(chosen / "P0002.jpg");
  EXPECT_EQ(run({"/D"}, answer), 1);
  EXPECT_THAT(read(dir_ / "errors.log"), HasSubstr(",1011,"));
  EXPECT_EQ(read(chosen / "P0002.jpg"), first) << "a saved picture is never written over";
}

// A settings store that is no store: the run ends with exit code 1 and one line on
// standard error naming the store, its own reason and what to do; the file is not changed.
TEST_F(ProgramTest, DamagedSettingsStoreIsNamedWithItsReasonAndLeftAlone) {
  useRegistry(false);
  const auto store = dir_ / "registry.db";
  const std::string garbage(8192, 'x');
  std::ofstream(store, std::ios::binary) << garbage;
  EXPECT_EQ(run({"/D"}, ""), 1);
  const std::string errors = read(dir_ / "stderr.txt");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_THAT(errors, HasSubstr("framewick: error "));
  EXPECT_THAT(errors, HasSubstr("The settings store " + store.string() + " cannot be used (file is not a database)"));
  EXPECT_THAT(errors, HasSubstr("move the file away"));
  EXPECT_EQ(read(store), garbage);
}

TEST_F(ProgramTest, CameraWithoutPicturesGives1006AndNoFolderChoice) {
  prepare();
  EXPECT_EQ(run({"/D"}, ""), 1) << "the run ended by an error";
  // Offscreen nobody sees the error window: the error is also one line on standard error.
  EXPECT_EQ(read(dir_ / "stderr.txt"),
            "framewick: error 1006 in modMain.Main!Framewick: No pictures stored in camera.\n");
  std::string log = read(dir_ / "errors.log");
  EXPECT_THAT(log, HasSubstr("\"modMain.Main!Framewick\",1006,\"No pictures stored in camera.\""));
  EXPECT_THAT(read(dir_ / "transcript.txt"), Not(HasSubstr("frmSelectDir")));
}

TEST_F(ProgramTest, CancelledFolderChoiceDownloadsNothing) {
  prepare();
  addPictures(2);
  EXPECT_EQ(run({"/d"}, "frmSelectDir click:cmdAction(1)\n"), 0);
  EXPECT_THAT(calls(), Not(Contains(HasSubstr("DownloadPic"))));
  EXPECT_THAT(filesIn(dir_ / "out"), IsEmpty());
}

TEST_F(ProgramTest, InteractiveRunWithConfigurationSavesItWhenClosed) {
  prepare();
  addPictures(1);
  configure("Night", {{"EnabledSnapIns", ",TestOne,TestTwo"}, {"TestSnapInLog", logFile_},
                      {"CameraType", "Folder"}, {"CameraID", "TESTCAM-1"}, {"ShowTips", "16385"}});
  EXPECT_EQ(run({"/C", "Night"}, "frmMain close\n"), 0);
  EXPECT_THAT(values(kMain), Contains("CurrentConfiguration=1:Night"));
  std::vector<std::string> night = values(std::string(kMain) + "\\Configs\\Night");
  EXPECT_THAT(night, Contains("MotionMonitor=4:0"));
  EXPECT_THAT(night, Contains("CameraID=1:TESTCAM-1"));
  EXPECT_THAT(night, Contains("Aperture=1:A0"));  // the exposure keys from the camera's defaults
  // Both snap-ins took part and were shut down in load order when the window closed.
  EXPECT_THAT(callsStartingWith("TestOne.Shutdown"), ::testing::SizeIs(1));
  std::vector<std::string> ends;
  for (auto& l : calls())
    if (l.find(".Shutdown") != std::string::npos) ends.push_back(l);
  EXPECT_THAT(ends, ElementsAre("TestOne.Shutdown", "TestTwo.Shutdown", "camera.Shutdown"));
  EXPECT_THAT(read(dir_ / "transcript.txt"), HasSubstr("frmMain: "));
}

TEST_F(ProgramTest, DateFolderWithAndWithoutFinalSeparator) {
  prepare();
  addPictures(1);
  const std::string base = (dir_ / "Pics").string();
  std::filesystem::create_directories(base);
  auto today = [] {
    zel::AutomationDate::Parts p = zel::AutomationDate::toParts(zel::Clock::current().now());
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[16];
    std::snprintf(text, sizeof text, "%s-%02d-%04d", months[p.month - 1], p.day, p.year);
    return std::string(text);
  };
  for (const std::string& target : {base, base + "/"}) {
    SCOPED_TRACE(target);
    configure("Default", {{"AutoCreateDir", "1"}, {"DownloadTargetDir", target}});
    std::string before = today();
    // The offered folder is taken as it is (OK without a change).
    EXPECT_EQ(run({"/D"}, "frmSelectDir click:cmdAction(0)\n"), 0);
    std::string after = today();
    bool found = false;
    for (const std::string& day : {before, after}) {
      std::string folder = target + day + "/";
      if (std::filesystem::exists(folder + "P0001.jpg")) {
        found = true;
        std::filesystem::remove_all(folder);
      }
    }
    EXPECT_TRUE(found) << read(dir_ / "errors.log");
  }
}

}  // namespace

#ifdef ZEL_HAVE_KORV33
// The same road with the real camera module (KorV331.CBase over the USB camera control)
// against the simulated camera daemon.
#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "WindowTexts.h"

#include <QImage>
#include <QJsonArray>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

class SimulatedCameraProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    devices_ = (dir_ / "devices").string();
    std::filesystem::create_directories(devices_);
    ::setenv("KORVATH_DEVICES", devices_.c_str(), 1);
    useRegistry(true);
    configureFolderCamera(",TestOne,TestTwo");
    setValue(std::string(kMain) + "\\Models", "Korvath USB camera", "KorV331.CBase");
    zel::RegKey list;
    ASSERT_EQ(list.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera"), 0);
    ASSERT_EQ(list.SetString("Type_S", "YARV DSC"), 0);
    configure("Default", {{"CameraType", "Korvath USB camera"}, {"LogFilePath", (dir_ / "errors.log").string()}});
  }
  void TearDown() override {
    daemon_.reset();
    ::unsetenv("KORVATH_DEVICES");
    ProgramTest::TearDown();
  }
  // Starts the daemon with `pictures` pictures made from files of our own; their bytes.
  std::vector<std::string> startCamera(int pictures) {
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(
        std::vector<std::string>{"--dir", devices_, "--pictures", "0"});
    EXPECT_EQ(daemon_->FirstLine().rfind("ready", 0), 0u);
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    std::vector<std::string> bytes;
    for (int i = 0; i < pictures; ++i) {
      QImage image(64 + 16 * i, 48, QImage::Format_RGB32);
      image.fill(QColor(40 * i, 120, 200 - 30 * i));
      std::string file = (dir_ / ("source" + std::to_string(i) + ".jpg")).string();
      EXPECT_TRUE(image.save(QString::fromStdString(file), "JPG"));
      bytes.push_back(read(file));
      EXPECT_TRUE(control.Ask({{"cmd", "addPictures"}, {"file", QString::fromStdString(file)}}).value("ok").toBool());
    }
    QJsonObject status = control.Ask({{"cmd", "status"}});
    std::string id = status.value("cameras").toArray().at(0).toObject().value("cameraId").toString().toStdString();
    configure("Default", {{"CameraID", id}});
    return bytes;
  }
  std::string devices_;
  std::unique_ptr<camsimtest::CamSimProcess> daemon_;
};

TEST_F(SimulatedCameraProgramTest, DownloadAllFromTheSimulatedCamera) {
  std::vector<std::string> camera = startCamera(3);
  const auto chosen = dir_ / "chosen";
  std::filesystem::create_directories(chosen);
  EXPECT_EQ(run({"/D"}, "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdAction(0)\n"), 0);
  std::vector<std::string> saved;
  for (const std::string& name : filesIn(chosen)) saved.push_back(read(chosen / name));
  std::sort(saved.begin(), saved.end());
  std::sort(camera.begin(), camera.end());
  EXPECT_EQ(saved, camera) << read(dir_ / "errors.log");
  EXPECT_THAT(callsStartingWith("Test"), IsEmpty());  // no snap-in on this road
  // The progress window showed before the first picture, its marks still unfilled.
  EXPECT_THAT(read(dir_ / "transcript.txt"), HasSubstr("frmDownloadProgress: Downloading picture % of %."));
}

// Pictures of a few bytes (a JPEG head without its end, three bytes of no known type) lie on
// the camera among ordinary ones: each is named like any other and saved, the JPEG with its
// end marker appended, and the download goes on to the last picture.
TEST_F(SimulatedCameraProgramTest, TinyPicturesAreSavedAndTheDownloadGoesOn) {
  std::vector<std::string> camera = startCamera(2);
  camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
  const std::string tinyJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
  const std::string tinyOther("abc");
  for (const auto& [bytes, extension] : {std::pair{tinyJpeg, "JPG"}, std::pair{tinyOther, "RAW"}}) {
    const std::string file = (dir_ / ("tiny." + std::string(extension))).string();
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_TRUE(control.Ask({{"cmd", "addPictures"}, {"file", QString::fromStdString(file)}, {"extension", extension}})
                    .value("ok")
                    .toBool());
  }
  const auto chosen = dir_ / "chosen";
  std::filesystem::create_directories(chosen);
  EXPECT_EQ(run({"/D"}, "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdAction(0)\n"), 0)
      << read(dir_ / "stderr.txt") << read(dir_ / "errors.log");
  const std::vector<std::string> names = filesIn(chosen);
  ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names) << read(dir_ / "errors.log");
  std::vector<std::string> saved;
  for (const std::string& name : names) {
    saved.push_back(read(chosen / name));
    // The camera's own name of each picture, with the type its bytes show.
    const std::string type = name.substr(name.rfind('.') + 1);
    EXPECT_EQ(type, saved.back() == tinyOther ? "unk" : "jpg") << name;
  }
  std::vector<std::string> expected = camera;
  expected.push_back(tinyJpeg + "\xFF\xD9");
  expected.push_back(tinyOther);
  std::sort(saved.begin(), saved.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(saved, expected);
  EXPECT_THAT(read(dir_ / "errors.log"), Not(HasSubstr("#,")));
}

TEST_F(SimulatedCameraProgramTest, CancelDuringTheDownloadStopsAfterThePictureInHand) {
  std::vector<std::string> camera = startCamera(3);
  const auto chosen = dir_ / "chosen";
  std::filesystem::create_directories(chosen);
  // Cancel is clicked as soon as the folder window no longer blocks the progress window:
  // at the first picture's update.
  EXPECT_EQ(run({"/D"}, "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdAction(0)\n"
                        "frmDownloadProgress click:cmdAction\n"),
            0);
  std::vector<std::string> names = filesIn(chosen);
  ASSERT_EQ(names.size(), 1u) << read(dir_ / "errors.log");
  EXPECT_THAT(camera, Contains(read(chosen / names[0])));  // that picture was saved whole
  EXPECT_THAT(read(dir_ / "errors.log"), Not(HasSubstr("#,")));
}

TEST_F(SimulatedCameraProgramTest, CancelledChoiceDownloadsNothing) {
  startCamera(2);
  EXPECT_EQ(run({"/D"}, "frmSelectDir click:cmdAction(1)\n"), 0);
  EXPECT_THAT(filesIn(dir_ / "out"), IsEmpty());
  EXPECT_THAT(read(dir_ / "errors.log"), Not(HasSubstr("#,")));
}

TEST_F(SimulatedCameraProgramTest, DateFolderWithAndWithoutFinalSeparator) {
  std::vector<std::string> camera = startCamera(1);
  const std::string base = (dir_ / "Pics").string();
  std::filesystem::create_directories(base);
  for (const std::string& target : {base, base + "/"}) {
    SCOPED_TRACE(target);
    configure("Default", {{"AutoCreateDir", "1"}, {"DownloadTargetDir", target}});
    EXPECT_EQ(run({"/D"}, "frmSelectDir click:cmdAction(0)\n"), 0);
    // Today's folder (the day the run began or ended) holds the camera's picture.
    std::vector<std::string> dated;
    for (auto& e : std::filesystem::directory_iterator(target.back() == '/' ? target : dir_.string()))
      if (e.is_directory() && e.path().string().rfind(target, 0) == 0 && e.path().string() != base)
        dated.push_back(e.path().string());
    ASSERT_EQ(dated.size(), 1u) << read(dir_ / "errors.log");
    std::vector<std::string> names = filesIn(dated[0]);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(read(std::filesystem::path(dated[0]) / names[0]), camera[0]);
    std::filesystem::remove_all(dated[0]);
  }
}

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

TEST_F(SimulatedCameraProgramTest, CameraWithoutPictures) {
  startCamera(0);
  EXPECT_EQ(run({"/D"}, ""), 1);
  EXPECT_THAT(read(dir_ / "errors.log"), HasSubstr(",1006,\"No pictures stored in camera.\""));
  EXPECT_THAT(read(dir_ / "transcript.txt"), Not(HasSubstr("frmSelectDir")));
}

// Every window a user opens from the menus and tool bars, on the simulated camera: no caption,
// label, tab, menu text or tool tip is left as a number of the string table, and no control
// cuts its text.
TEST_F(SimulatedCameraProgramTest, EveryWindowShowsItsTextsInWordsAndWhole) {
  startCamera(1);
  configure("Default", {{"ShowTips", "16384"}});  // the tip window shows at the start
  const auto texts = dir_ / "texts.txt";
  ::setenv("ZEL_FORMS_TEXTS", texts.c_str(), 1);
  // File > Open, View > Camera Info, Exposure Controls, Advanced Tools (its camera model
  // items), Exif Data; Tools > TimeLapse, Select Camera, Saved Configurations, Options;
  // the name options button; Help > About. (Motion Detection needs a video device.)
  const std::string script =
      "frmMain trigger:mnuView(2) trigger:mnuView(3) trigger:mnuView(7) trigger:mnuTools(7) trigger:mnuTools(9) "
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
#endif
