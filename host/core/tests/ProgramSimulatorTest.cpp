// The download-all road (/D) of framewick with the real camera module against the simulated
// camera daemon.
#include "SimulatedCameraProgramFixture.h"

#include <gmock/gmock.h>

#include <QImage>
#include <QRandomGenerator>
#include <filesystem>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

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

// A picture larger than the file-size limit (`ulimit -f`, set in framewick's own process) among
// small ones, with the pictures erased after their download: the run ends at it with the
// write's error (exit 1, not killed by the limit's signal), no file or temporary is left for
// it, and it stays on the camera; the picture downloaded before it is saved and erased.
TEST_F(SimulatedCameraProgramTest, APictureOverTheFileSizeLimitStaysOnTheCamera) {
  // Room for the settings store and its journal, which the start writes to.
  constexpr rlim_t kLimit = 1024 * 1024;
  startCamera(0);
  zel::RegKey config;
  ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\Configs\\Default"), 0);
  ASSERT_EQ(config.SetDWord("DeleteAfterDownload", 1), 0);
  config.Close();
  // The camera's first picture is a JPEG of noise far over the limit, its second a small one
  // (downloaded first: the run goes from the newest picture to the oldest).
  QImage noise(1600, 1200, QImage::Format_RGB32);
  QRandomGenerator random(84);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random.generate() | 0xFF000000u);
  const std::string large = (dir_ / "large.jpg").string(), small = (dir_ / "small.jpg").string();
  ASSERT_TRUE(noise.save(QString::fromStdString(large), "JPG", 100));
  ASSERT_GT(std::filesystem::file_size(large), kLimit + kLimit / 2);
  QImage plain(64, 48, QImage::Format_RGB32);
  plain.fill(QColor(40, 120, 200));
  ASSERT_TRUE(plain.save(QString::fromStdString(small), "JPG"));
  // The store and its journal, which a start writes into from its end, fit under the limit.
  for (const char* file : {"registry.db", "registry.db-wal"})
    if (std::filesystem::exists(dir_ / file))
      ASSERT_LT(std::filesystem::file_size(dir_ / file), kLimit / 2) << file << " must fit under the limit";
  camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
  for (const std::string& file : {large, small})
    ASSERT_TRUE(control.Ask({{"cmd", "addPictures"}, {"file", QString::fromStdString(file)}}).value("ok").toBool());

  const auto chosen = dir_ / "chosen";
  std::filesystem::create_directories(chosen);
  const int code = run({"/D"}, "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdAction(0)\n", kLimit);
  EXPECT_EQ(code, 1) << "ended by the error, not killed by the limit: " << read(dir_ / "stderr.txt");
  EXPECT_THAT(read(dir_ / "errors.log"), HasSubstr("File too large")) << read(dir_ / "stderr.txt");
  // Only the small picture's file; nothing of the large one, no temporary.
  const std::vector<std::string> names = filesIn(chosen);
  ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
  EXPECT_EQ(read(chosen / names[0]), read(small));
  // The large picture alone is on the camera, as it was.
  const QJsonObject camera = control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject();
  ASSERT_EQ(camera.value("pictures").toInt(), 1);
  EXPECT_EQ(QByteArray::fromBase64(control.Ask({{"cmd", "picture"}, {"number", 1}}).value("bytes").toString().toLatin1())
                .toStdString(),
            read(large));
}

// The pictures erased after their download, and the camera refusing the erase of the first
// one saved: the run ends there (exit 1), its line names the picture's file, saved whole, and
// says that the picture may still be on the camera, where it is, with every picture after it.
TEST_F(SimulatedCameraProgramTest, AnEraseRefusedAfterTheSaveNamesThePictureSavedAndOnTheCamera) {
  const std::vector<std::string> pictures = startCamera(3);
  zel::RegKey config;
  ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\Configs\\Default"), 0);
  ASSERT_EQ(config.SetDWord("DeleteAfterDownload", 1), 0);
  config.Close();
  camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
  // Every "erase the current picture" command is answered NAK: refused, nothing erased.
  ASSERT_TRUE(control.Ask({{"cmd", "fault"}, {"kind", "answer"}, {"byte", 0x15}, {"op", "command"}, {"number", 7},
                           {"count", 1000}})
                  .value("ok")
                  .toBool());
  const auto chosen = dir_ / "chosen";
  std::filesystem::create_directories(chosen);
  EXPECT_EQ(run({"/D"}, "frmSelectDir set:txtDir=" + chosen.string() + " click:cmdAction(0)\n"), 1);
  const std::vector<std::string> names = filesIn(chosen);
  ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names) << read(dir_ / "stderr.txt");
  EXPECT_EQ(read(chosen / names[0]), pictures[2]) << "the newest picture goes first";
  EXPECT_THAT(read(dir_ / "stderr.txt"),
              HasSubstr("; the download stopped while erasing picture 3, which is saved in " +
                        (chosen / names[0]).string() +
                        " and may still be on the camera: 3 pictures are still on the camera\n"));
  EXPECT_EQ(control.Pictures(), pictures);
}

TEST_F(SimulatedCameraProgramTest, CameraWithoutPictures) {
  startCamera(0);
  EXPECT_EQ(run({"/D"}, ""), 1);
  EXPECT_THAT(read(dir_ / "errors.log"), HasSubstr(",1006,\"No pictures stored in camera.\""));
  EXPECT_THAT(read(dir_ / "transcript.txt"), Not(HasSubstr("frmSelectDir")));
}

}  // namespace
