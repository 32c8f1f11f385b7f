/*
 * Simulates a camera in memory: a test sets the public fields, lets calls come in through the
 * overridden interface, then reads the log and fields to see what happened. Members that go
 * through fail() log their text, run the meanwhile hook and raise any error stored under that text
 * before they touch state, so a failed call changes nothing by itself. Picture numbers are
 * resolved by at(), and restricted settings are checked by take(). A big preview is a real
 * capture: it goes on to CapturePic and so adds a picture.
 */
#pragma once
// A camera module for tests: it holds pictures (file name and bytes), answers the members
// the host's picture road uses, logs every call, and fails a member on request.

#include "FWK_Camera3Placeholder.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Some members bypass fail(): the ISO, metering, zoom and camera status members leave no log
// entry, and the combo loaders, Shutdown and the white balance setter only append one. An entry in
// failures has no effect on these.
class ScriptedCamera : public FWKCam2::FWK_Camera3Placeholder {
 public:
  struct Picture {
    std::string fileName;
    std::vector<std::uint8_t> bytes;
  };

  std::vector<Picture> pictures;  // picture n is pictures[n - 1]
  Picture preview;                // picture 0
  // Entries are in call order. A setter's entry gains "=value" only after fail() has returned, so
  // an entry without it marks a set that raised an error.
  std::vector<std::string> log;
  // The key must be the exact text given to fail(), arguments included: "DownloadPic(2)" fails
  // picture 2 alone, while "FileName" fails for every picture.
  std::map<std::string, zel::ErrorRecord> failures;  // member name -> error it raises
  FWKCam2::FWK_CaptureMode3 captureMode = FWKCam2::cmSingle;
  std::int32_t bias = 0, whiteBalance = 0, zoom = 0, zoomMax = 5;
  // Zero counts as a reported resolution too, since only negative values mean as asked.
  std::int32_t bigPreviewResolution = -1;  // what a big preview reports it used (-1: as asked)
  // The resolution a big preview really uses for the one asked (none: as asked).
  std::function<std::int32_t(std::int32_t)> resolutionFor;
  // Set after fail() in CapturePic, so a capture that raises an error leaves the previous value.
  std::int32_t lastResolution = 0;  // of the last capture
  // Copied into each new picture, so later captures repeat these bytes until the test changes
  // them.
  std::vector<std::uint8_t> nextCapture;
  std::int32_t cameraStatus = 0;
  // Settings the camera takes (empty: every value); another value is refused with 2100 and
  // the setting stays as it was.
  std::int32_t iso = 0, metering = 0;
  std::set<std::int32_t> isoAccepted, meteringAccepted, whiteBalanceAccepted;

  // Runs before each logged member (as another program using the camera meanwhile); it may
  // change the pictures or throw.
  std::function<void(const std::string&)> meanwhile;

  // The entry is logged before anything can throw, so failed calls show up as well. The lookup
  // comes after the hook, which lets meanwhile add or remove the failure for the very call it is
  // running in.
  void fail(const std::string& member) {
    log.push_back(member);
    if (meanwhile) meanwhile(member);
    auto it = failures.find(member);
    if (it != failures.end()) throw it->second;
  }

  std::int32_t get_Bias() override { return fail("Bias(Get)"), bias; }
  // The comma operator runs fail() first, so an error leaves the old bias in place.
  void put_Bias(std::int32_t v) override { fail("Bias(Set)"), bias = v; }
  std::int32_t get_WhiteBalance() override { return whiteBalance; }
  void put_WhiteBalance(std::int32_t v) override {
    // Logged before take() checks the value, so a refused white balance still appears in the log.
    log.push_back("WhiteBalance=" + std::to_string(v));
    whiteBalance = take(whiteBalanceAccepted, v);
  }
  // Plain settings: what was put is read back.
  std::map<std::string, std::int32_t> values;
  std::string cameraId = "MAC_Gorwin";
  std::int32_t putValue(const std::string& name, std::int32_t v) {
    fail(name + "(Set)");
    // Extends the entry fail() has just added, which relies on meanwhile not appending to the log
    // itself.
    log.back() += "=" + std::to_string(v);
    return values[name] = v;
  }
  // A setting that was not put before reads as 0, because the map lookup creates it.
  std::int32_t getValue(const std::string& name) { return fail(name + "(Get)"), values[name]; }
  std::int32_t get_BurstMaxPics() override { return getValue("BurstMaxPics"); }
  void put_BurstMaxPics(std::int32_t v) override { putValue("BurstMaxPics", v); }
  std::int32_t get_CameraNumber() override { return getValue("CameraNumber"); }
  void put_CameraNumber(std::int32_t v) override { putValue("CameraNumber", v); }
  std::int32_t get_CameraTimeout() override { return getValue("CameraTimeout"); }
  void put_CameraTimeout(std::int32_t v) override { putValue("CameraTimeout", v); }
  std::int32_t get_CameraTimeoutHost() override { return getValue("CameraTimeoutHost"); }
  void put_CameraTimeoutHost(std::int32_t v) override { putValue("CameraTimeoutHost", v); }
  std::int32_t get_ExternalFlashMode() override { return getValue("ExternalFlashMode"); }
  void put_ExternalFlashMode(std::int32_t v) override { putValue("ExternalFlashMode", v); }
  std::int32_t get_FlashMode() override { return getValue("FlashMode"); }
  void put_FlashMode(std::int32_t v) override { putValue("FlashMode", v); }
  std::int32_t get_FocalLength() override { return getValue("FocalLength"); }
  // The parameter is a reference, so the stored value is written back to the caller; here it
  // equals what was passed.
  void put_FocalLength(std::int32_t& v) override { v = putValue("FocalLength", v); }
  FWKCam2::FWK_FocusMode3 get_FocusMode() override {
    return static_cast<FWKCam2::FWK_FocusMode3>(getValue("FocusMode"));
  }
  void put_FocusMode(FWKCam2::FWK_FocusMode3 v) override { putValue("FocusMode", v); }
  std::int32_t get_LCDBrightness() override { return getValue("LCDBrightness"); }
  void put_LCDBrightness(std::int32_t v) override { putValue("LCDBrightness", v); }
  FWKCam2::FWK_LCDMode3 get_LCDState() override {
    return static_cast<FWKCam2::FWK_LCDMode3>(getValue("LCDState"));
  }
  void put_LCDState(FWKCam2::FWK_LCDMode3 v) override { putValue("LCDState", v); }
  std::string get_CameraID() override { return fail("CameraID(Get)"), cameraId; }
  void GetExposureProps(std::int32_t& mode, double& aperture, double& shutter) override {
    fail("GetExposureProps");
    mode = exposureMode, aperture = exposureAperture, shutter = exposureShutter;
  }
  void SetExposureProps(std::int32_t& mode, double& aperture, double& shutter) override {
    fail("SetExposureProps");
    log.back() += "=" + std::to_string(mode) + "," + zel::Variant(aperture).toString() + "," +
                  zel::Variant(shutter).toString();
    exposureMode = mode, exposureAperture = aperture, exposureShutter = shutter;
  }
  void GetPicProps(std::int32_t n, std::int32_t& mode, double& aperture, double& shutter) override {
    fail("GetPicProps(" + std::to_string(n) + ")");
    // The same values for every picture number, with no check that the picture exists.
    mode = 4, aperture = 8, shutter = 0.002;
  }
  void TranslateExposureSettings(std::int32_t mode, double aperture, double& shutter,
                                 std::string& sMode, std::string& sAperture,
                                 std::string& sShutter) override {
    // The shutter reference is left as it came in; only the three texts are filled.
    fail("TranslateExposureSettings");
    sMode = "mode " + std::to_string(mode);
    sAperture = "f/" + zel::Variant(aperture).toString();
    sShutter = zel::Variant(shutter).toString() + " s";
  }
  std::int32_t exposureMode = 2;
  double exposureAperture = 2.8, exposureShutter = 0.008;

  std::int32_t get_ISO() override { return iso; }
  void put_ISO(std::int32_t v) override { iso = take(isoAccepted, v); }
  std::int32_t get_MeteringMode() override { return metering; }
  void put_MeteringMode(std::int32_t v) override { metering = take(meteringAccepted, v); }
  std::int32_t get_CameraStatus() override { return cameraStatus; }
  void LoadComboWithQuality(zel::ComPtr<zel::IDispatch>&) override { log.push_back("LoadComboWithQuality"); }
  void LoadComboWithISOs(zel::ComPtr<zel::IDispatch>&) override { log.push_back("LoadComboWithISOs"); }
  void LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>&) override {
    log.push_back("LoadComboWithMeteringModes");
  }
  void LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>&) override {
    log.push_back("LoadComboWithWhiteBalance");
  }
  std::int32_t get_Zoom() override { return zoom; }
  void put_Zoom(std::int32_t& v) override {
    // Clamps the caller's variable as well as the stored zoom: with zoomMax 5, asking for 9 leaves
    // both at 5. There is no lower limit.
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
    // The picture is looked up after fail(), so a change made by meanwhile decides which bytes are
    // returned.
    return zel::Variant(zel::SafeArray::fromBytes(at(n).bytes));
  }
  // Whether another program took over picture n since it was read (none: never).
  std::function<bool(std::int32_t)> takenElsewhere;
  bool get_PicTakenElsewhere(std::int32_t n) override {
    fail("PicTakenElsewhere(" + std::to_string(n) + ")");
    return takenElsewhere && takenElsewhere(n);
  }
  void DeletePic(std::int32_t n) override {
    fail("DeletePic(" + std::to_string(n) + ")");
    // Called for its range check alone: a number past the end throws 2105 before the erase. Later
    // pictures then move down by one, so after deleting 1 the former picture 2 is picture 1.
    at(n);
    pictures.erase(pictures.begin() + (n - 1));
  }
  std::int32_t CapturePic(std::int32_t resolution) override {
    fail("CapturePic(" + std::to_string(resolution) + ")");
    lastResolution = resolution;
    // The name follows the current count: with two pictures held, the new one is P1003.JPG and the
    // returned number is 3.
    pictures.push_back({"P" + std::to_string(1000 + pictures.size() + 1) + ".JPG", nextCapture});
    return static_cast<std::int32_t>(pictures.size());
  }
  std::int32_t GetPreviewPic(bool useCapture, zel::Variant& resolution) override {
    // Logs the resolution as asked, before the lines below replace it. A big preview thus leaves
    // two entries, this one and CapturePic with the resolution really used, and either can be made
    // to fail.
    fail(std::string("GetPreviewPic(") + (useCapture ? "big" : "small") + "," +
         resolution.toString() + ")");
    // 0 is the number at() maps to the preview picture, so a small preview adds nothing to
    // pictures.
    if (!useCapture) return 0;
    if (bigPreviewResolution >= 0) resolution.store(zel::Variant(bigPreviewResolution));
    // Receives the result of the line above: asked 4 with bigPreviewResolution 2, the function is
    // given 2, and its answer goes to both the caller and CapturePic.
    if (resolutionFor) resolution.store(zel::Variant(resolutionFor(resolution.toI4())));
    return CapturePic(resolution.toI4());
  }
  void Shutdown() override { log.push_back("Shutdown"); }

 private:
  // Returns the value rather than storing it, so when it throws the caller's assignment does not
  // happen and the old setting stays.
  static std::int32_t take(const std::set<std::int32_t>& accepted, std::int32_t v) {
    if (!accepted.empty() && !accepted.count(v))
      throw zel::ErrorRecord(2100, "ScriptedCamera", "Not supported by this camera.");
    return v;
  }
  // The reference points into the vector, so it must not be kept across a capture or a delete.
  Picture& at(std::int32_t n) {
    if (n == 0) return preview;
    if (n < 1 || n > static_cast<std::int32_t>(pictures.size()))
      throw zel::ErrorRecord(2105, "ScriptedCamera", "No such picture.");
    return pictures[n - 1];
  }
};
