// A camera module for whole-program tests of the host (ProgID FramewickTest.FolderCamera):
// its pictures are the files of the folder $ZEL_TEST_CAMERA_PICTURES in name order (none
// when it is unset), picture n being the n-th; every call of the host is appended to
// $ZEL_TEST_CAMERA_LOG when that is set. It has one camera, "TESTCAM-1", or none when
// $ZEL_TEST_CAMERA_ABSENT is set (Init then raises 2101 and the status is "not found").
// With $ZEL_TEST_CAMERA_ZOOM "min,max,default" it has a zoom lens of that range whose
// default position GetCameraDefaults gives; each zoom set is logged as "Zoom <asked>".
#include "FWK_Camera3Placeholder.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace FWKCam2;
namespace fs = std::filesystem;

// Registration ties the ProgID to this id, so a changed id needs the module registered again.
constexpr zel::Guid kClassId = zel::Guid::parse("{6B1F3C52-2D7E-4A0B-9E64-3F1A7C2B5D10}");

// Overrides just the calls the tests need and leaves the others to the placeholder base. The file
// list and lens are read once at creation, whereas the absent switch and log path are looked up on
// each use.
class FolderCamera : public FWK_Camera3Placeholder {
 public:
  static zel::ComPtr<FolderCamera> create() {
    return zel::ComPtr<FolderCamera>::adopt(new FolderCamera());
  }
  FolderCamera() {
    if (const char* dir = std::getenv("ZEL_TEST_CAMERA_PICTURES"); dir && *dir) {
      // Subfolders are passed over. A folder that cannot be opened makes the iterator throw, and
      // the object is then not created.
      for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files_.push_back(e.path());
      // The iterator gives files in no particular order, so sorting is what keeps picture numbers
      // stable. The order is by text: "pic10.jpg" comes before "pic2.jpg".
      std::sort(files_.begin(), files_.end());
    }
    log("created");
  }
  // Shows in the log when the last reference to the camera was dropped.
  ~FolderCamera() override { log("released"); }

  std::string get_CameraID() override { return "TESTCAM-1"; }
  std::string get_CameraName() override { return "Folder camera"; }
  std::int32_t get_CameraStatus() override { return absent() ? csNotFound : csConnected | csFound; }
  std::int32_t get_NumberOfPics() override {
    log("NumberOfPics");
    return static_cast<std::int32_t>(files_.size());
  }
  std::string get_FileName(std::int32_t n) override { return at(n).filename().string(); }
  zel::Variant DownloadPic(std::int32_t n) override {
    // Logged before the number is checked, so a request that at() refuses with 2105 appears too.
    log("DownloadPic " + std::to_string(n));
    std::ifstream in(at(n), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return zel::Variant(zel::SafeArray::fromBytes(std::move(bytes)));
  }
  // Takes no new picture: the result is the number of the last file, or 0 with an empty folder.
  // The resolution is only logged.
  std::int32_t CapturePic(std::int32_t resolution) override {
    log("CapturePic " + std::to_string(resolution));
    return static_cast<std::int32_t>(files_.size());
  }
  FWK_CaptureMode3 get_CaptureMode() override { return mode_; }
  void put_CaptureMode(FWK_CaptureMode3 v) override { mode_ = v; }
  zel::Variant EnumerateCameras() override {
    // The first index is the field (0 to 2: number, name, id), the second the camera, here the
    // single row 0.
    zel::SafeArray list = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 2, 0, 0);
    list.put(0, 0, zel::Variant(0));
    list.put(1, 0, zel::Variant("Folder camera"));
    list.put(2, 0, zel::Variant("TESTCAM-1"));
    return zel::Variant(std::move(list));
  }
  void SelectCamera(const std::string& id) override { log("SelectCamera " + id); }
  std::int32_t get_ZoomMin() override { return lens_.min; }
  std::int32_t get_ZoomMax() override { return lens_.max; }
  std::int32_t get_Zoom() override { return zoom_; }
  // Logs the position asked for, then keeps it within the lens range. With "10,50,20", asking for
  // 80 logs "Zoom 80" and stores 50. Without a lens the call does nothing and is not logged.
  void put_Zoom(std::int32_t& value) override {
    if (!lens_.present) return;
    log("Zoom " + std::to_string(value));
    zoom_ = std::clamp(value, lens_.min, lens_.max);
  }
  void GetCameraDefaults(std::int32_t&, double&, double&, double&, std::int32_t&, std::int32_t&, std::int32_t&,
                         std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
                         std::int32_t& nZoomPosition) override {
    // The zoom position is the one argument written; the others keep what the caller put in them.
    if (lens_.present) nZoomPosition = lens_.start;
  }
  std::string Init(std::int32_t port, std::int32_t speed) override {
    // Comes before the absent check, so a failed Init is on record as well.
    log("Init " + std::to_string(port) + " " + std::to_string(speed));
    if (absent()) throw zel::ErrorRecord(2101, "FramewickTest.FolderCamera", "No camera was found.");
    return {};
  }
  void Shutdown() override { log("Shutdown"); }

 private:
  // Being set is what counts: even an empty value makes the camera absent.
  static bool absent() { return std::getenv("ZEL_TEST_CAMERA_ABSENT") != nullptr; }
  // Turns the host's picture numbers, which start at 1, into list positions. With three files, 1
  // to 3 give positions 0 to 2, while 0 and 4 raise 2105.
  const fs::path& at(std::int32_t n) {
    if (n < 1 || n > static_cast<std::int32_t>(files_.size()))
      throw zel::ErrorRecord(2105, "FramewickTest.FolderCamera", "No such picture.");
    return files_[static_cast<std::size_t>(n - 1)];
  }
  void log(const std::string& line) {
    const char* file = std::getenv("ZEL_TEST_CAMERA_LOG");
    if (!file || !*file) return;
    // Opening for append and closing after each line puts every entry in the file at once and
    // keeps earlier ones. If the file cannot be opened, the line is dropped and the camera carries
    // on.
    if (std::FILE* f = std::fopen(file, "a")) {
      std::fprintf(f, "camera.%s\n", line.c_str());
      std::fclose(f);
    }
  }

  struct Lens {
    bool present = false;
    std::int32_t min = 0, max = 0, start = 0;
  };
  static Lens lens() {
    Lens l;
    const char* zoom = std::getenv("ZEL_TEST_CAMERA_ZOOM");
    // All three numbers must be read for a lens to exist: "10,50" gives only two, so present stays
    // false.
    l.present = zoom && std::sscanf(zoom, "%d,%d,%d", &l.min, &l.max, &l.start) == 3;
    return l;
  }

  std::vector<fs::path> files_;
  FWK_CaptureMode3 mode_ = cmSingle;
  // Set before the constructor body runs; later changes to the variable do not reach this object.
  Lens lens_ = lens();
  std::int32_t zoom_ = 0;
};

const zel::CoClassEntry classes[] = {
    {kClassId, "FolderCamera", "FramewickTest.FolderCamera.1", "FramewickTest.FolderCamera",
     &zel::ClassFactory<FolderCamera>::get},
};

const zel::InprocServer& server() {
  // Built on the first call and kept from then on, so each caller gets the same server over the
  // class table.
  static const zel::InprocServer s(classes);
  return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
