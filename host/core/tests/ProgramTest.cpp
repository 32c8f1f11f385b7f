// The host program framewick as a real process: the download-all road (/D) with the folder
// choice answered by the test through the program's scripted answers.
#include "ProgramFixture.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"

#include <gmock/gmock.h>

#include <functional>
#include <sys/stat.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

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

// Whatever stands at a picture's name counts as a file that exists, a link that leads
// nowhere too: the download stops at 1011 with exit code 1, and the name is left as it was.
TEST_F(ProgramTest, AnythingAtAPicturesNameStopsAt1011AndIsLeftAlone) {
  prepare();
  addPictures(2);
  const auto chosen = dir_ / "chosen";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"regular file", [](const std::filesystem::path& p) { std::ofstream(p) << "mine"; }},
      {"link that leads nowhere", [](const std::filesystem::path& p) { std::filesystem::create_symlink("nowhere.jpg", p); }},
      {"link to a file", [&](const std::filesystem::path& p) {
         std::ofstream(dir_ / "elsewhere.jpg") << "mine";
         std::filesystem::create_symlink(dir_ / "elsewhere.jpg", p);
       }},
      {"named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(chosen);
    std::filesystem::remove(dir_ / "errors.log");
    std::filesystem::create_directories(chosen);
    const auto name = chosen / "P0002.jpg";
    c.make(name);
    const auto before = std::filesystem::symlink_status(name).type();
    EXPECT_EQ(run({"/D"}, "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdOK\n"), 1);
    EXPECT_THAT(read(dir_ / "errors.log"), HasSubstr(",1011,"));
    EXPECT_THAT(read(dir_ / "stderr.txt"), HasSubstr("framewick: error 1011 in "));
    EXPECT_EQ(std::filesystem::symlink_status(name).type(), before) << "left as it was";
    EXPECT_THAT(filesIn(chosen), ElementsAre("P0002.jpg")) << "the run stopped there";
  }
  EXPECT_EQ(read(dir_ / "elsewhere.jpg"), "mine");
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

// framewick /D /C: the configuration's name is missing. The error line says so (no "%" of the
// message text is left), and the run goes on with the configuration in use before: its folder
// is offered and every picture saved there; the run ended normally.
TEST_F(ProgramTest, DownloadWithoutAConfigurationNameSaysSoAndGoesOnWithTheStoredOne) {
  prepare();
  addPictures(2);
  const auto stored = dir_ / "stored";
  std::filesystem::create_directories(stored);
  configure("Stored", {{"CameraType", "Folder"},
                       {"CameraID", "TESTCAM-1"},
                       {"DownloadTargetDir", stored.string() + "/"},
                       {"LogFilePath", (dir_ / "errors.log").string()},
                       {"ShowTips", "16385"}});
  setValue(kMain, "CurrentConfiguration", "Stored");
  EXPECT_EQ(run({"/D", "/C"}, "frmSelectDir click:cmdAction(0)\n"), 0);
  EXPECT_EQ(read(dir_ / "stderr.txt"),
            "framewick: error 1012 in modMain.Main!Framewick: Invalid configuration '(no name after /C)' specified.\n");
  EXPECT_THAT(filesIn(stored), ElementsAre("P0001.jpg", "P0002.jpg"));
  EXPECT_THAT(filesIn(dir_ / "out"), IsEmpty());
  EXPECT_THAT(values(kMain), Contains("CurrentConfiguration=1:Stored"));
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
