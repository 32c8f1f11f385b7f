#include "CApplication.h"
#include "HostErrorObject.h"
#include "HeadlessListBox.h"

#include "ScriptedCamera.h"
#include "automation/SafeArray.h"
#include "registry/RegKey.h"
#include "settings/Settings.h"
#include "testing/PrivateRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zel;
using namespace FWKCam2;
using ::testing::ElementsAre;
using ::testing::Pair;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One row of an EXIF table: tag number, value and the entry's raw value field.
struct Row {
  std::int32_t tag;
  Variant value;
  std::int32_t raw = 0;
};

Variant exifTable(const std::vector<Row>& rows) {
  SafeArray t = SafeArray::twoDim(VT_VARIANT, 0, 4, 0, static_cast<std::int32_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto row = static_cast<std::int32_t>(r);
    t.put(0, row, Variant("Tag" + std::to_string(rows[r].tag)));
    t.put(1, row, rows[r].value);
    t.put(2, row, Variant(rows[r].tag));
    t.put(3, row, Variant(3));
    t.put(4, row, Variant(rows[r].raw));
  }
  return Variant(std::move(t));  // the last row stays empty, as the reader leaves it
}

Variant rational(std::int32_t a, std::int32_t b) {
  return Variant(SafeArray::of(VT_VARIANT, {Variant(a), Variant(b)}));
}

Bytes jpeg() { return {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                       18, 19, 20, 21, 0xFF, 0xD9}; }

const char* const kMeteringNames[] = {"", "1-Average", "2-CenterWeightedAverage", "3-Spot"};

class CapabilityScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registry_.error(), "");
    base_ = "SOFTWARE\\Vellmar\\FramewickScanTest" + std::to_string(::getpid());
    app_.MainKey = base_;
    app_.ConfigsKey = base_ + "\\Configs";
    std::string tmpl = (fs::temp_directory_path() / "scan-XXXXXX").string();
    dir_ = std::string(::mkdtemp(tmpl.data())) + "/";
    app_.WorkDir = dir_;
    app_.SetPathExpander([](const std::string& p) { return p; });

    cam_ = ComPtr<ScriptedCamera>::adopt(new ScriptedCamera());
    cam_->nextCapture = jpeg();
    // The camera: resolutions 1, 2 and 5; ISO settings 1 and 2; metering modes 1 to 3;
    // white balances 1, 4 and 255.
    cam_->resolutionFor = [](std::int32_t r) { return r == 1 || r == 2 || r == 5 ? r : 2; };
    cam_->isoAccepted = {0, 1, 2, 7};
    cam_->meteringAccepted = {1, 2, 3, 7};
    cam_->whiteBalanceAccepted = {0, 1, 4, 255, 7};
    cam_->iso = 7;
    cam_->metering = 7;
    cam_->whiteBalance = 7;
    app_.oFWK = ComPtr<FWK_Camera3>(cam_.get());
    app_.PreviewQuality = 3;

    // What the picture of each step says: its size by the resolution, the camera's ISO
    // setting times 100, the metering mode's name and a manual white balance named after
    // the setting. The picture at resolution 2 has no metering tag.
    app_.SetExifReader([this](const Bytes&) {
      if (!exifFor) {
        std::int32_t res = cam_->lastResolution;
        std::vector<Row> rows = {{256, Variant(res * 320)}, {257, Variant(res * 240)},
                                 {34855, Variant(cam_->iso * 100)},
                                 {41987, Variant(1), 1},
                                 {37384, Variant("10-Light " + std::to_string(cam_->whiteBalance))}};
        if (res != 2 && cam_->metering >= 1 && cam_->metering <= 3)
          rows.push_back({37383, Variant(kMeteringNames[cam_->metering])});
        if (res == 1) rows.push_back({37122, rational(2, 1)});
        return exifTable(rows);
      }
      return exifFor(cam_->lastResolution);
    });
  }
  void TearDown() override {
    app_.oFWK = nullptr;
    RegKey::Root(HKEY_LOCAL_MACHINE).DeleteTree(base_);
    fs::remove_all(dir_);
  }

  // The values of one list's registry key, as (name, value) in the key's order.
  std::vector<std::pair<std::string, std::string>> stored(const std::string& list,
                                                          const std::string& config = "Default") {
    std::vector<std::pair<std::string, std::string>> values;
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, base_ + "\\Configs\\" + config + "\\" + list) != 0)
      return values;
    std::string name;
    for (std::uint32_t i = 0; key.EnumValue(i, name) == 0; ++i) {
      std::string value;
      key.GetString(name, value);
      values.emplace_back(name, value);
    }
    std::sort(values.begin(), values.end(), [](auto& a, auto& b) {
      return std::stoi(a.first) < std::stoi(b.first);
    });
    return values;
  }
  void store(const std::string& list, const std::string& name, const std::string& value,
             const std::string& config = "Default") {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, base_ + "\\Configs\\" + config + "\\" + list), 0);
    ASSERT_EQ(key.SetString(name, value), 0);
  }

  // The settings written here go to a copy of the build's registry, made before the host is.
  zel::testing::PrivateRegistry registry_;
  std::string base_;
  std::string dir_;
  ComPtr<ScriptedCamera> cam_;
  CApplication app_{hostErrorObject()};
  std::function<Variant(std::int32_t)> exifFor;
};

ErrorRecord errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return {};
}

}  // namespace

TEST_F(CapabilityScanTest, WritesOnlyWhatTheCameraCarriedOutAndRestoresItsSettings) {
  store("Res", "9", "JPEG 2880x2160 Compression=N/A");  // from an earlier scan: kept
  app_.ScanForResolutions();

  EXPECT_THAT(stored("Res"), ElementsAre(Pair("1", "JPEG  320x240 Compression=2 to 1"),
                                         Pair("2", "JPEG  640x480 Compression=N/A"),
                                         Pair("5", "JPEG 1600x1200 Compression=N/A"),
                                         Pair("9", "JPEG 2880x2160 Compression=N/A")));
  // ISO 5 was refused: its picture was taken at ISO 2 and is not recorded under 5.
  EXPECT_THAT(stored("ISO"), ElementsAre(Pair("0", "Auto"), Pair("1", "100"), Pair("2", "200")));
  // The picture at resolution 2 has no metering tag: nothing is carried over from step 1.
  EXPECT_THAT(stored("Metering"), ElementsAre(Pair("1", "Average")));
  EXPECT_THAT(stored("WB"), ElementsAre(Pair("0", "Auto"), Pair("1", "Light 1"),
                                        Pair("255", "Cloudy Weather")));

  // Each step took one big preview at its index, erased it and left no file behind.
  int previews = 0;
  for (auto& line : cam_->log) previews += line.rfind("GetPreviewPic(big,", 0) == 0;
  EXPECT_EQ(previews, 75);
  EXPECT_TRUE(cam_->pictures.empty());
  EXPECT_TRUE(fs::is_empty(dir_));

  // The camera and the host are back where they were.
  EXPECT_EQ(cam_->iso, 7);
  EXPECT_EQ(cam_->metering, 7);
  EXPECT_EQ(cam_->whiteBalance, 7);
  EXPECT_EQ(app_.PreviewQuality, 3);

  // The members hold the lists, which now fill the combo boxes.
  ASSERT_TRUE(app_.SavedResolutions());
  auto combo = makeObject<forms::HeadlessListBox>();
  ComPtr<IDispatch> cmb(combo.get());
  app_.LoadComboWithISOs(cmb);
  EXPECT_THAT(combo->items(), ElementsAre(Pair("Auto", 0), Pair("100", 1), Pair("200", 2)));
}

TEST_F(CapabilityScanTest, ResolutionDescriptionsByPictureType) {
  struct Case {
    const char* type;
    std::vector<Row> rows;
    bool noExif;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"jpg", {{256, Variant(640)}, {257, Variant(480)}, {37122, rational(2, 1)}}, false,
       "JPEG  640x480 Compression=2 to 1"},
      {"jpg", {{256, Variant(100)}, {40962, Variant(1280)}, {40963, Variant(960)}}, false,
       "JPEG 1280x960 Compression=N/A"},
      {"tif", {{256, Variant(2048)}, {257, Variant(1536)}}, false, "TIFF 2048x1536"},
      {"krf", {{256, Variant(999)}}, false, "RAW  999x0"},
      {"unk", {{256, Variant(640)}}, false, "Unknown Type - 1"},
      {"jpg", {}, true, "Unknown format - 1"},
  };
  const std::map<std::string, Bytes> pictures = {
      {"jpg", jpeg()},
      {"tif", {'I', 'I', 42, 0, 8, 0, 0, 0}},
      {"krf", {'I', 'I', 'R', 'S', 1, 2}},
      {"unk", {'M', 'M', '*', 0, 0, 0}}};
  cam_->resolutionFor = [](std::int32_t r) { return r == 1 ? 1 : 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    cam_->nextCapture = pictures.at(c.type);
    exifFor = [&](std::int32_t) { return c.noExif ? Variant() : exifTable(c.rows); };
    app_.ScanForResolutions();
    EXPECT_THAT(stored("Res"), ElementsAre(Pair("1", c.expected)));
  }
}

TEST_F(CapabilityScanTest, NoCameraGives1007AndLeavesTheStoredListsAlone) {
  store("Res", "1", "JPEG  640x480 Compression=N/A");
  store("ISO", "0", "Auto");
  store("ISO", "3", "400");
  auto before = std::vector{stored("Res"), stored("ISO"), stored("Metering"), stored("WB")};

  cam_->cameraStatus = 8;
  ErrorRecord e = errorOf([&] { app_.ScanForResolutions(); });
  EXPECT_EQ(e.number(), 1007);
  EXPECT_EQ(e.description(), "No camera was found.\r\nCheck connections, camera state and try again.");
  EXPECT_EQ(e.source().rfind("CApplication.ScanForResolutions!", 0), 0u) << e.source();
  EXPECT_EQ(before, (std::vector{stored("Res"), stored("ISO"), stored("Metering"), stored("WB")}));
  EXPECT_TRUE(cam_->log.empty() || cam_->log.back().rfind("GetPreviewPic", 0) != 0);

  // Without any module the same.
  app_.oFWK = nullptr;
  EXPECT_EQ(errorOf([&] { app_.ScanForResolutions(); }).number(), 1007);
  EXPECT_EQ(before, (std::vector{stored("Res"), stored("ISO"), stored("Metering"), stored("WB")}));
}

TEST_F(CapabilityScanTest, AFailingStepKeepsWhatWasFoundAndRestoresTheCamera) {
  cam_->failures.emplace("CapturePic(5)", ErrorRecord(2111, "ScriptedCamera", "Card full."));
  ErrorRecord e = errorOf([&] { app_.ScanForResolutions(); });
  EXPECT_EQ(e.number(), 2111);
  EXPECT_EQ(e.description(), "Card full.");
  EXPECT_EQ(e.source(), "CApplication.ScanForResolutions!CApplication.GetPreviewPic!ScriptedCamera");
  EXPECT_THAT(stored("Res"), ElementsAre(Pair("1", "JPEG  320x240 Compression=2 to 1"),
                                         Pair("2", "JPEG  640x480 Compression=N/A")));
  EXPECT_THAT(stored("WB"), ElementsAre(Pair("0", "Auto"), Pair("1", "Light 1")));
  EXPECT_EQ(cam_->iso, 7);
  EXPECT_EQ(cam_->metering, 7);
  EXPECT_EQ(cam_->whiteBalance, 7);
  EXPECT_EQ(app_.PreviewQuality, 3);
}

TEST_F(CapabilityScanTest, ListsBelongToTheCurrentConfiguration) {
  {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, base_), 0);
    ASSERT_EQ(key.SetString("CurrentConfiguration", "Night"), 0);
  }
  cam_->resolutionFor = [](std::int32_t r) { return r == 2 ? 2 : 0; };
  app_.ScanForResolutions();
  EXPECT_THAT(stored("Res", "Night"), ElementsAre(Pair("2", "JPEG  640x480 Compression=N/A")));
  EXPECT_TRUE(stored("Res", "Default").empty());

  // The host may name the configuration itself (its settings in memory).
  app_.CurrentConfigurationName = [] { return std::string("Studio"); };
  app_.ScanForResolutions();
  EXPECT_THAT(stored("Res", "Studio"), ElementsAre(Pair("2", "JPEG  640x480 Compression=N/A")));
}

TEST_F(CapabilityScanTest, FillersUseTheListOrElseTheModule) {
  auto combo = makeObject<forms::HeadlessListBox>();
  combo->AddItem("stale", Variant());
  combo->letItemData(0, 9);
  ComPtr<IDispatch> cmb(combo.get());

  // Without lists every filler hands the combo box to the module's own filler.
  app_.LoadComboWithQuality(cmb);
  app_.LoadComboWithISOs(cmb);
  app_.LoadComboWithMeteringModes(cmb);
  app_.LoadComboWithWhiteBalance(cmb);
  EXPECT_THAT(cam_->log, ElementsAre("LoadComboWithQuality", "LoadComboWithISOs",
                                     "LoadComboWithMeteringModes", "LoadComboWithWhiteBalance"));
  EXPECT_EQ(combo->items().size(), 1u);

  store("ISO", "0", "Auto");
  store("ISO", "3", "200");
  auto isoList = makeObject<Settings>();
  isoList->Load("HKEY_LOCAL_MACHINE", base_ + "\\Configs\\Default\\ISO");
  app_.SavedISOs(ComPtr<_Settings>(isoList.get()));
  cam_->log.clear();
  app_.LoadComboWithISOs(cmb);
  EXPECT_THAT(combo->items(), ElementsAre(Pair("Auto", 0), Pair("200", 3)));
  EXPECT_TRUE(cam_->log.empty());

  // An entry whose name is no number: the combo box's conversion error, with the prefix.
  isoList->get_Item(Variant("x"), Variant("odd"));
  ErrorRecord e = errorOf([&] { app_.LoadComboWithISOs(cmb); });
  EXPECT_EQ(e.number(), 13);
  EXPECT_EQ(e.source().rfind("CApplication.LoadComboWithISOs!", 0), 0u) << e.source();

  // No module and no list.
  app_.oFWK = nullptr;
  EXPECT_EQ(errorOf([&] { app_.LoadComboWithQuality(cmb); }).source().rfind(
                "CApplication.LoadComboWithQuality!", 0),
            0u);
}
