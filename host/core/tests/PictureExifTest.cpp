// A captured picture saved byte for byte and its EXIF read by the registered EXIF reader
// component, created by its ProgID as the host does.
#include "CApplication.h"

#include "ScriptedCamera.h"
#include "testing/CtestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace zel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A file that cannot be opened gives an empty vector and no error, so the size check on the sample
// picture is what catches a missing one.
Bytes readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(PictureExifTest, CapturedPictureIsSavedWholeAndItsExifRead) {
  std::string tmpl = (fs::temp_directory_path() / "capp-exif-XXXXXX").string();
  // mkdtemp writes the random part into tmpl itself, hence the mutable data(). The final slash
  // lets dir be joined directly with the file name.
  std::string dir = std::string(::mkdtemp(tmpl.data())) + "/";
  Bytes picture = readFile(zel::testing::sourceDir() +
                           "/components/exif/fuzz/corpus/exif-intel.jpg");
  ASSERT_GT(picture.size(), 100u);

  auto cam = ComPtr<ScriptedCamera>::adopt(new ScriptedCamera());
  cam->nextCapture = picture;
  CApplication app;
  // The test keeps its own pointer in cam, so it can still look at the camera's pictures after the
  // capture.
  app.oFWK = ComPtr<FWKCam2::FWK_Camera3>(cam.get());
  app.DownloadTargetDir = dir;
  app.DownloadAfterCapture = true;
  // With this set, the capture must also empty the camera's list, checked below.
  app.DeleteAfterCapture = true;

  std::string path = app.CapturePic(1);
  EXPECT_EQ(path, dir + "P1001.jpg");
  EXPECT_EQ(readFile(path), picture);
  EXPECT_TRUE(cam->pictures.empty());

  ASSERT_TRUE(app.ExifData().isArray());
  std::string mode, aperture, shutter;
  app.GetExifExposureSettings(mode, aperture, shutter);
  EXPECT_EQ(mode, "AP");
  EXPECT_EQ(aperture, "2.8");
  EXPECT_EQ(shutter, "1/60");

  app.oFWK = nullptr;
  fs::remove_all(dir);
}

}  // namespace
