#pragma once
// The host's application object: it holds the camera module, passes the camera's settings
// through to it (each failure gets "CApplication.<member>(Get)!" or "(Set)!" in front of
// its source), keeps the host's settings, and runs the picture road: capture, preview,
// download, naming and saving. What happens is told to the windows through
// CApplicationEvents, and to the snap-ins through ThrowSnapInEvent.
//
// Saving never loses a picture: a file is written under a temporary name and appears under
// its own name only when complete; an existing file is never touched (error 1011); a
// picture is erased on the camera only after it was saved.

#include "CApplicationEvents.h"
#include "CApplicationWindows.h"
#include "CFileIO.h"
#include "FWK_Camera3.h"
#include "automation/ComPtr.h"
#include "automation/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zel {

class CApplication {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // The snap-in fan-out; arguments that snap-ins may change are by-reference values.
  using SnapInSink = std::function<void(FWKCam2::SnapInEvents, std::span<Variant>)>;
  // Decodes the EXIF block of a picture: the EXIF reader's table, or empty.
  using ExifReader = std::function<Variant(const Bytes&)>;
  // Expands path tokens in a path.
  using PathExpander = std::function<std::string(const std::string&)>;

  CApplication();
  ~CApplication();

  // The camera module (empty until one is bound).
  ComPtr<FWKCam2::FWK_Camera3> oFWK;

  // --- camera module binding ---------------------------------------------------------------
  // The model table: one string value per camera model, the ProgID of its module class.
  std::string ModelsKey = "SOFTWARE\\Vellmar\\Framewick\\1.5\\Models";
  // Creates the module of the model CameraType (asking for a model when none is set),
  // selects the camera sCameraID (asking the user when empty) and initialises it on
  // CommPort/CommSpeed. A step the camera does not support (2100) is passed over.
  void Init(const std::string& sCameraID);
  bool IsIniting() const { return initing_; }
  void SelectCamera();
  Variant EnumerateCameras();
  // Shuts the working module down and binds the module of another model.
  void ChangeCameraModel(const std::string& strModelName, const std::string& strProgID,
                         const std::string& sCameraID);
  // Lets the user choose CameraType from the model table.
  void GetCameraModel();
  // Turns the camera's display off, shuts the module down and releases it; never fails.
  void Shutdown();

  // --- wiring ----------------------------------------------------------------------------
  void SetEventSink(CApplicationEvents* sink) { events_ = sink ? sink : &noEvents_; }
  void SetWindows(CApplicationWindows* windows) { windows_ = windows ? windows : &noWindows_; }
  void SetSnapInSink(SnapInSink sink) { snapIns_ = std::move(sink); }
  void SetExifReader(ExifReader reader) { exifReader_ = std::move(reader); }
  void SetPathExpander(PathExpander expander) { expandPath_ = std::move(expander); }
  void SetRandom(std::function<float()> random) { random_ = std::move(random); }
  CFileIO& FileIO();

  void ThrowSnapInEvent(FWKCam2::SnapInEvents fEvent, std::span<Variant> vParms);

  // --- settings passed through to the camera module ----------------------------------------
  std::int32_t Bias();
  void Bias(std::int32_t v);
  std::int32_t BatteryStatus();
  std::int32_t CameraStatus();  // 8 (csNotFound) with no module
  FWKCam2::FWK_CaptureMode3 CaptureMode();  // errors pass unchanged
  void CaptureMode(FWKCam2::FWK_CaptureMode3 v);
  std::int32_t CameraTimeoutLCD();
  void CameraTimeoutLCD(std::int32_t v);
  std::int32_t NumberOfPics();
  double WhiteBalance();
  void WhiteBalance(double v);  // rounded half to even
  std::int32_t Zoom();
  void Zoom(const std::int32_t& lngZoom);  // the module's adjustment stays in the module
  std::string CameraTypeName();

  // --- settings held here ------------------------------------------------------------------
  bool Abort = false;
  std::string CameraType;
  std::int32_t CaptureQuality = 0;
  std::int32_t PreviewQuality = 0;
  std::int32_t CommPort = 0;
  std::int32_t CommSpeed = 0;
  bool DeleteAfterCapture = false;
  bool DeleteAfterDownload = false;
  bool DownloadAfterCapture = false;
  std::string DownloadTargetDir;
  std::string FilePrefix;
  bool GenerateFileNames = false;
  bool GenerateUniquePrefix = false;
  std::string WorkDir;

  // --- naming ------------------------------------------------------------------------------
  std::string GeneratedPrefix();
  std::int32_t NextFileNumber();  // advances the number, raises FileNumberChanged
  void NextFileNumber(std::int32_t nNew) { fileNumber_ = nNew; }
  Variant ExifData() const { return exifData_; }
  void GetExifExposureSettings(std::string& strMode, std::string& strAperture,
                               std::string& strShutter);

  // --- capture, preview, download ------------------------------------------------------------
  std::string CapturePic(std::int32_t lngResolution);
  std::string GetPreviewPic(std::int32_t& lngSize, bool bQuiet, bool fDelete,
                            std::int32_t& nResolutionUsed);
  void DeleteCameraPic(std::int32_t lngPicNum);
  void DownloadAllPics(const std::string& strTargetDir);

 private:
  std::string DownloadPic(std::int32_t n, const std::string& folder, std::int32_t total,
                          bool quiet);
  void WritePic(const std::string& path, Bytes& bytes, const std::string& type, bool quiet);
  void ExtractExif(const Bytes& bytes);
  FWKCam2::FWK_Camera3& camera();
  std::string expand(const std::string& path);

  CApplicationEvents noEvents_;
  CApplicationEvents* events_ = &noEvents_;
  CApplicationWindows noWindows_;
  CApplicationWindows* windows_ = &noWindows_;
  bool initing_ = false;
  SnapInSink snapIns_;
  ExifReader exifReader_;
  PathExpander expandPath_;
  std::function<float()> random_;
  std::unique_ptr<CFileIO> oFileIO_;
  Variant exifData_;
  std::string sLastFileType_;
  std::string generatedPrefix_;
  std::int32_t fileNumber_ = 0;
};

}  // namespace zel
