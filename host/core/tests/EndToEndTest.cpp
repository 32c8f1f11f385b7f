// The host's application object on the real stack: the generic USB camera module created by
// its ProgID from the model table, its hidden camera control, and cameras that the simulator
// daemon serves; saved pictures are read back by the EXIF reader component.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CApplication.h"
#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "CameraModelProfile.h"
#include "ExifTable.h"
#include "HeadlessListBox.h"
#include "HostErrorObject.h"
#include "ICTagsifter.h"
#include "PictureMaker.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using namespace zel;
using namespace FWKCam2;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string tempPath(const std::string& leaf) {
  return (fs::temp_directory_path() / (leaf + std::to_string(::getpid()))).string();
}

using exiftest::exifOf;
using exiftest::readFile;

// What the host is told, and the camera selection window choosing the first camera.
class Windows : public CApplicationEvents, public CApplicationWindows {
 public:
  std::vector<std::string> log;
  std::string SelectCamera(const Variant& cameras) override {
    log.push_back("SelectCamera window");
    return cameras.array().get(2, cameras.array().lbound(2)).toString();
  }
  void AfterCameraInitialized() override { log.push_back("AfterCameraInitialized"); }
  void BeforeCapturePic() override { log.push_back("BeforeCapturePic"); }
  void BeforeDownloadPic(std::int32_t n, std::int32_t t, const std::string& s) override {
    log.push_back("BeforeDownloadPic " + std::to_string(n) + "/" + std::to_string(t) + " " + s);
  }
  void BeforeWritePic(const std::string& s) override { log.push_back("BeforeWritePic " + s); }
  void AfterWritePic(const std::string& s) override { log.push_back("AfterWritePic " + s); }
  void AfterDownloadPic(const std::string& s) override {
    log.push_back("AfterDownloadPic " + s);
    if (eraseElsewhere) eraseElsewhere(false);
  }
  void AfterDeleteCameraPic() override {
    if (eraseElsewhere) eraseElsewhere(true);
  }
  // Called once a picture is saved (false) and once it is erased on the camera (true).
  std::function<void(bool)> eraseElsewhere;
  void AfterCapturePic(const std::string& s) override { log.push_back("AfterCapturePic " + s); }
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the build's registry (camera module, control and EXIF reader registered
    // there), with the simulator's camera on the supported-camera list and in the host's
    // model table.
    const std::string shared = zel::testing::testRegistry();
    // In a folder of its own, removed whole at the end: the store may still make its journal
    // beside it after the test (when the application object goes), which then has nowhere to go.
    registryFolder_ = tempPath("framewick-e2e-registry-");
    fs::remove_all(registryFolder_);
    fs::create_directories(registryFolder_);
    registry_ = registryFolder_ + "/registry.db";
    fs::copy_file(shared, registry_, fs::copy_options::overwrite_existing);
    ::setenv("ZEL_REGISTRY", registry_.c_str(), 1);
    RegKey key;
    key.Create(HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
    key.SetString("Type_S", "YARV DSC,HalvikZ");
    RegKey models;
    models.Create(HKEY_LOCAL_MACHINE, app_.ModelsKey);
    models.SetString("HalvikZ", "KorV331.CBase");

    devices_ = tempPath("framewick-e2e-devices-");
    fs::remove_all(devices_);
    fs::create_directories(devices_);
    ::setenv("KORVATH_DEVICES", devices_.c_str(), 1);
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(
        std::vector<std::string>{"--dir", devices_, "--pictures", "0", "--profile", "halvik"});
    ASSERT_EQ(daemon_->FirstLine(), "ready " + devices_);
    control_ = std::make_unique<camsimtest::CamSimControlClient>(devices_ + "/camsim.control");
    ASSERT_TRUE(control_->Connected());

    pictures_ = tempPath("framewick-e2e-pictures-") + "/";
    fs::remove_all(pictures_);
    fs::create_directories(pictures_);
    fs::permissions(pictures_, fs::perms::owner_all);
    app_.SetEventSink(&windows_);
    app_.SetWindows(&windows_);
    app_.SetPathExpander([](const std::string& p) { return p; });
    app_.DownloadTargetDir = pictures_;
    app_.WorkDir = pictures_;
    app_.CurrentConfigurationName = [] { return std::string("EndToEnd"); };
    app_.CameraType = "HalvikZ";
    app_.Init("");
  }
  void TearDown() override {
    app_.Shutdown();
    control_.reset();
    daemon_.reset();
    ::unsetenv("KORVATH_DEVICES");
    ::unsetenv("ZEL_REGISTRY");
    fs::remove_all(devices_);
    fs::remove_all(pictures_);
    fs::remove_all(registryFolder_);
  }

  QJsonObject ask(const QJsonObject& request) {
    QJsonObject reply = control_->Ask(request);
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
    return reply;
  }
  // The picture as the camera holds it.
  Bytes cameraPicture(int number) {
    QByteArray b = QByteArray::fromBase64(
        ask({{"cmd", "picture"}, {"number", number}}).value("bytes").toString().toLatin1());
    return Bytes(b.begin(), b.end());
  }
  int cameraPictureCount() {
    return ask({{"cmd", "status"}}).value("cameras").toArray().first().toObject().value("pictures").toInt();
  }
  // The values of one scanned list's registry key: name -> value.
  std::map<std::int32_t, std::string> stored(const std::string& list) {
    std::map<std::int32_t, std::string> values;
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, app_.ConfigsKey + "\\EndToEnd\\" + list) != 0) return values;
    std::string name;
    for (std::uint32_t i = 0; key.EnumValue(i, name) == 0; ++i) {
      std::string value;
      key.GetString(name, value);
      values[std::stoi(name)] = value;
    }
    return values;
  }

  std::string registryFolder_, registry_, devices_, pictures_;
  std::unique_ptr<camsimtest::CamSimProcess> daemon_;
  std::unique_ptr<camsimtest::CamSimControlClient> control_;
  CApplication app_{hostErrorObject()};
  Windows windows_;
};

}  // namespace

TEST_F(EndToEndTest, CaptureWithDownloadSavesTheCamerasPictureWithTheSettingsUsed) {
  EXPECT_EQ(windows_.log, (std::vector<std::string>{"SelectCamera window", "AfterCameraInitialized"}));
  EXPECT_EQ(app_.CameraStatus() & 8, 0);
  app_.ISO(3);  // ISO 400
  std::int32_t mode = 3;
  double aperture = 5.6, shutter = 0.004;
  app_.SetExposureProps(mode, aperture, shutter);
  app_.DownloadAfterCapture = true;
  app_.GenerateFileNames = true;
  app_.FilePrefix = "\"ZELFW\"000000";
  app_.NextFileNumber(41);
  windows_.log.clear();

  const std::string path = app_.CapturePic(7);
  const std::string file = pictures_ + "ZELFW000042.jpg";
  EXPECT_EQ(path, file);
  EXPECT_THAT(windows_.log,
              ElementsAre("BeforeCapturePic", "BeforeDownloadPic 1/1 ZELFW000042",
                          "BeforeWritePic " + file, "AfterWritePic " + file,
                          "AfterDownloadPic ZELFW000042", "AfterCapturePic " + file));

  // Byte for byte the picture the camera holds; it stays there (no delete asked for).
  ASSERT_EQ(cameraPictureCount(), 1);
  const Bytes saved = readFile(file);
  EXPECT_EQ(saved, cameraPicture(1));

  // Its EXIF says how it was taken.
  auto tags = exifOf(saved);
  EXPECT_EQ(tags[34855].toI4(), 400);                   // ISOSpeedRatings
  EXPECT_EQ(tags[34850].toString().substr(0, 1), "3");  // ExposureProgram: aperture priority
  EXPECT_EQ(tags[272].toString(), "Korvath HalvikZ");   // Model
  std::string m, a, s;
  app_.GetExifExposureSettings(m, a, s);
  EXPECT_EQ(m, "AP");
  EXPECT_EQ(a, "5.6");
  EXPECT_EQ(s, "1/250");
}

TEST_F(EndToEndTest, ScanRecordsExactlyTheResolutionsTheCameraTakes) {
  const std::int32_t iso = app_.ISO(), metering = app_.MeteringMode();
  const double whiteBalance = app_.WhiteBalance();
  app_.ScanForResolutions();

  const auto* profile = korvath::sim::CameraModelProfile::Find("halvik");
  ASSERT_NE(profile, nullptr);
  std::set<std::int32_t> expected(profile->qualityCodes.begin(), profile->qualityCodes.end());
  auto res = stored("Res");
  std::set<std::int32_t> names;
  for (auto& [code, text] : res) {
    names.insert(code);
    auto kind = korvath::sim::PictureMaker::FormatOf(code).kind;
    const char* word = kind == korvath::sim::PictureMaker::Kind::Jpeg   ? "JPEG "
                       : kind == korvath::sim::PictureMaker::Kind::Tiff ? "TIFF "
                                                                        : "RAW ";
    EXPECT_EQ(text.rfind(word, 0), 0u) << code << ": " << text;
  }
  EXPECT_EQ(names, expected);
  // The simulator's small pictures: an eighth of the size each way.
  std::uint32_t w = 0, h = 0;
  korvath::sim::PictureMaker::EncodedSize(korvath::sim::PictureMaker::FormatOf(1), true, false, w, h);
  EXPECT_EQ(res[1], "JPEG  " + std::to_string(w) + "x" + std::to_string(h) + " Compression=2 to 1");
  // ISO entries only for steps the camera carried out at that resolution and that ISO code.
  // (A camera without a fourth speed refuses code 4, so that step is not carried out.)
  std::map<std::int32_t, std::string> isos{{0, "Auto"}, {1, "100"}};
  if (profile->AcceptsIso(4)) isos[4] = std::to_string(profile->IsoSpeed(4));
  EXPECT_EQ(stored("ISO"), isos);
  EXPECT_EQ(stored("WB").at(0), "Auto");

  // Every picture of the scan was erased again; the camera has its settings back.
  EXPECT_EQ(cameraPictureCount(), 0);
  EXPECT_EQ(app_.ISO(), iso);
  EXPECT_EQ(app_.MeteringMode(), metering);
  EXPECT_EQ(app_.WhiteBalance(), whiteBalance);

  // The exposure window's quality list comes from the scan now.
  auto box = makeObject<forms::HeadlessListBox>();
  ComPtr<IDispatch> cmb(box.get());
  app_.LoadComboWithQuality(cmb);
  std::set<std::int32_t> data;
  for (auto& [text, code] : box->items()) data.insert(code);
  EXPECT_EQ(data, expected);

  // A camera that is gone: 1007, and the stored lists stay as they are.
  auto before = std::vector{stored("Res"), stored("ISO"), stored("Metering"), stored("WB")};
  ask({{"cmd", "unplug"}});
  EXPECT_FALSE(app_.oFWK->CheckForCamera(-1, -1));
  ASSERT_EQ(app_.CameraStatus(), 8);
  try {
    app_.ScanForResolutions();
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1007);
  }
  EXPECT_EQ(before, (std::vector{stored("Res"), stored("ISO"), stored("Metering"), stored("WB")}));
}

TEST_F(EndToEndTest, DownloadAllSavesEveryPictureThenErasesIt) {
  ask({{"cmd", "addPictures"}, {"count", 3}});
  std::multiset<Bytes> onCamera;
  for (int n = 1; n <= 3; ++n) onCamera.insert(cameraPicture(n));
  app_.DeleteAfterDownload = true;
  windows_.log.clear();
  app_.DownloadAllPics(pictures_);

  std::multiset<Bytes> saved;
  for (auto& entry : fs::directory_iterator(pictures_)) saved.insert(readFile(entry.path().string()));
  EXPECT_EQ(saved, onCamera);
  EXPECT_EQ(cameraPictureCount(), 0);
  EXPECT_EQ(windows_.log.front().rfind("BeforeDownloadPic 3/3 ", 0), 0u) << windows_.log.front();

  // With nothing left: 1006, from the host's texts.
  try {
    app_.DownloadAllPics(pictures_);
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1006);
    EXPECT_EQ(e.description(), "No pictures stored in camera.");
    EXPECT_EQ(e.source(), "CApplication.DownloadAllPics!");
  }
}

// Another program erases pictures from the front while the run goes on (the camera's own erase
// through the simulator's control, as the other program's would be), between two of the
// run's pictures: the pictures after them move down, so a number the run is about to use may
// name a picture it saved already. The run notices it before fetching, whatever the file
// naming, and ends normally: every picture the other program did not erase is fetched and
// saved once, and the counts add up to the card.
TEST_F(EndToEndTest, DownloadAllPassesOverPicturesMovedDownByErasesElsewhere) {
  struct Case {
    int erased;     // d: pictures erased from the front ...
    int afterSaved;  // ... once the run has saved this many
    bool generatedNames;
    bool deleteAfterDownload;
  };
  const int count = 6;
  const Case cases[] = {
      {1, 1, false, false}, {1, 1, true, false}, {2, 1, false, false}, {2, 1, true, false},
      {3, 2, false, false}, {3, 2, true, false}, {5, 1, false, false}, {5, 1, true, false},
      {2, 1, false, true},  {2, 1, true, true},  {4, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("d=" + std::to_string(c.erased) + " after " + std::to_string(c.afterSaved) +
                 (c.generatedNames ? ", generated names" : ", camera names") +
                 (c.deleteAfterDownload ? ", delete on" : ", delete off"));
    for (int n = cameraPictureCount(); n >= 1; --n) ask({{"cmd", "erase"}, {"number", n}});
    for (auto& entry : fs::directory_iterator(pictures_)) fs::remove_all(entry.path());
    ask({{"cmd", "addPictures"}, {"count", count}});
    std::vector<Bytes> card;
    for (int n = 1; n <= count; ++n) card.push_back(cameraPicture(n));
    ASSERT_EQ(std::set<Bytes>(card.begin(), card.end()).size(), card.size());
    app_.GenerateFileNames = c.generatedNames;
    app_.DeleteAfterDownload = c.deleteAfterDownload;
    control_->Operations();

    // Once the run has dealt with a picture completely (saved it, erased it if it erases),
    // before it looks at the next one.
    int saved = 0;
    windows_.eraseElsewhere = [&](bool erasedOwn) {
      if (erasedOwn != c.deleteAfterDownload || ++saved != c.afterSaved) return;
      for (int i = 0; i < c.erased; ++i) ask({{"cmd", "erase"}, {"number", 1}});
    };
    EXPECT_NO_THROW(app_.DownloadAllPics(pictures_));
    windows_.eraseElsewhere = nullptr;

    // Pictures 1 to d are the ones erased elsewhere; every other one is saved once (as the
    // card's numbers of the saved files, 0 for bytes that are none of the card's).
    std::vector<int> files, expected;
    for (auto& entry : fs::directory_iterator(pictures_)) {
      const auto at = std::find(card.begin(), card.end(), readFile(entry.path().string()));
      files.push_back(at == card.end() ? 0 : static_cast<int>(at - card.begin()) + 1);
    }
    std::sort(files.begin(), files.end());
    for (int n = c.erased + 1; n <= count; ++n) expected.push_back(n);
    EXPECT_EQ(files, expected);
    std::vector<std::string> fetches;
    for (const std::string& op : control_->Operations())
      if (op == "GetData 14") fetches.push_back(op);
    EXPECT_EQ(fetches.size(), static_cast<std::size_t>(count - c.erased)) << "a picture fetched twice";
    EXPECT_EQ(app_.PicturesDownloaded(), count - c.erased);
    EXPECT_EQ(app_.PicturesSkipped(), c.erased);
    EXPECT_EQ(cameraPictureCount(), c.deleteAfterDownload ? 0 : count - c.erased);
  }
}

TEST_F(EndToEndTest, PreviewsAreTheCamerasAndLeaveNothingBehind) {
  // The LCD video road: small, quiet, nothing erased.
  std::int32_t size = 2, used = -7;
  std::string small = app_.GetPreviewPic(size, true, false, used);
  EXPECT_EQ(used, -7);
  EXPECT_EQ(fs::path(small).parent_path().string() + "/", pictures_);  // the folder is private
  EXPECT_EQ(readFile(small), cameraPicture(0));
  fs::remove(small);

  // A big preview is a real capture at the preview quality, erased once it was saved.
  app_.PreviewQuality = 5;
  size = 1;
  std::string big = app_.GetPreviewPic(size, false, false, used);
  EXPECT_EQ(used, 5);
  EXPECT_EQ(cameraPictureCount(), 0);
  auto tags = exifOf(readFile(big));
  std::uint32_t w = 0, h = 0;
  korvath::sim::PictureMaker::EncodedSize(korvath::sim::PictureMaker::FormatOf(5), true, false, w, h);
  EXPECT_EQ(tags[40962].toI4(), static_cast<std::int32_t>(w));  // PixelXDimension
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
