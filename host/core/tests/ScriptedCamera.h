#pragma once
// A camera module for tests: it holds pictures (file name and bytes), answers the members
// the host's picture road uses, logs every call, and fails a member on request.

#include "FWK_Camera3Placeholder.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"

#include <map>
#include <string>
#include <vector>

class ScriptedCamera : public FWKCam2::FWK_Camera3Placeholder {
 public:
  struct Picture {
    std::string fileName;
    std::vector<std::uint8_t> bytes;
  };

  std::vector<Picture> pictures;  // picture n is pictures[n - 1]
  Picture preview;                // picture 0
  std::vector<std::string> log;
  std::map<std::string, zel::ErrorRecord> failures;  // member name -> error it raises
  FWKCam2::FWK_CaptureMode3 captureMode = FWKCam2::cmSingle;
  std::int32_t bias = 0, whiteBalance = 0, zoom = 0, zoomMax = 5;
  std::int32_t bigPreviewResolution = -1;  // what a big preview reports it used (-1: as asked)
  std::vector<std::uint8_t> nextCapture;

  void fail(const std::string& member) {
    log.push_back(member);
    auto it = failures.find(member);
    if (it != failures.end()) throw it->second;
  }

  std::int32_t get_Bias() override { return fail("Bias(Get)"), bias; }
  void put_Bias(std::int32_t v) override { fail("Bias(Set)"), bias = v; }
  std::int32_t get_WhiteBalance() override { return whiteBalance; }
  void put_WhiteBalance(std::int32_t v) override {
    log.push_back("WhiteBalance=" + std::to_string(v));
    whiteBalance = v;
  }
  std::int32_t get_Zoom() override { return zoom; }
  void put_Zoom(std::int32_t& v) override {
    if (v > zoomMax) v = zoomMax;
    zoom = v;
  }
  void put_CameraTimeoutLCD(std::int32_t) override { fail("CameraTimeoutLCD(Set)"); }
  FWKCam2::FWK_CaptureMode3 get_CaptureMode() override { return captureMode; }
  void put_CaptureMode(FWKCam2::FWK_CaptureMode3 v) override {
    fail("CaptureMode(Set)");
    log.back() += "=" + std::to_string(v);
    captureMode = v;
  }
  std::int32_t get_NumberOfPics() override {
    fail("NumberOfPics");
    return static_cast<std::int32_t>(pictures.size());
  }
  std::string get_FileName(std::int32_t n) override {
    fail("FileName");
    return at(n).fileName;
  }
  zel::Variant DownloadPic(std::int32_t n) override {
    fail("DownloadPic(" + std::to_string(n) + ")");
    return zel::Variant(zel::SafeArray::fromBytes(at(n).bytes));
  }
  void DeletePic(std::int32_t n) override {
    fail("DeletePic(" + std::to_string(n) + ")");
    at(n);
    pictures.erase(pictures.begin() + (n - 1));
  }
  std::int32_t CapturePic(std::int32_t resolution) override {
    fail("CapturePic(" + std::to_string(resolution) + ")");
    pictures.push_back({"P" + std::to_string(1000 + pictures.size() + 1) + ".JPG", nextCapture});
    return static_cast<std::int32_t>(pictures.size());
  }
  std::int32_t GetPreviewPic(bool useCapture, zel::Variant& resolution) override {
    fail(std::string("GetPreviewPic(") + (useCapture ? "big" : "small") + "," +
         resolution.toString() + ")");
    if (!useCapture) return 0;
    if (bigPreviewResolution >= 0) resolution.store(zel::Variant(bigPreviewResolution));
    return CapturePic(resolution.toI4());
  }
  void Shutdown() override { log.push_back("Shutdown"); }

 private:
  Picture& at(std::int32_t n) {
    if (n == 0) return preview;
    if (n < 1 || n > static_cast<std::int32_t>(pictures.size()))
      throw zel::ErrorRecord(2105, "ScriptedCamera", "No such picture.");
    return pictures[n - 1];
  }
};
