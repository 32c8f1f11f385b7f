#include "CApplication.h"

#include "CMiscUtils.h"
#include "CShutterChannel.h"
#include "CTimelapseEngine.h"
#include "CUserErr.h"
#include "ICTagsifter.h"
#include "PictureNaming.h"
#include "StringTable.h"
#include "automation/Conversion.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "settings/Settings.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

using namespace FWKCam2;

namespace {

// Error numbers of the host (texts in the host's string table).
constexpr std::int32_t kErrNoPictures = 1006;
constexpr std::int32_t kErrNoCamera = 1007;
constexpr std::int32_t kErrInvalidParameter = 1010;
constexpr std::int32_t kErrFileExists = 1011;
constexpr std::int32_t kErrNoModelChosen = 1009;
constexpr std::int32_t kErrModelListCorrupt = 1028;
constexpr std::int32_t kErrNotSupported = 2100;
// A camera module's report that another program is using the camera: the USB camera
// control's busy error (also when another program took or erased the selected picture).
constexpr std::int32_t kErrCameraBusy = static_cast<std::int32_t>(0x8004001Eu);
// Texts of the host's string table.
constexpr std::int32_t kTextInitializing = 291;
constexpr std::int32_t kTextWaiting = 303;

constexpr const char* kMachine = "HKEY_LOCAL_MACHINE";

Variant byteArray(const CApplication::Bytes& b) { return Variant(SafeArray::fromBytes(b)); }

CApplication::Bytes bytesOf(const Variant& v) {
  if (v.vt() != VT_BYTE_ARRAY || v.array().dims() != 1) throw ErrorRecord::typeMismatch();
  return v.array().bytes();
}

// The EXIF table of a picture, read by the EXIF reader component.
Variant readExifWithTagsift(const CApplication::Bytes& bytes) {
  auto reader = ComRuntime::CreateObjectAs<ICTagsifter>(tagsift::kVersionIndependentProgId);
  auto check = [](HRESULT hr) {
    if (failed(hr)) throw ErrorRecord::fromHResult(hr);
  };
  check(reader->put_ImageData(byteArray(bytes)));
  check(reader->DecodeExif());
  Variant table;
  check(reader->get_ExifData(&table));
  return table;
}

std::string shortestText(double x) { return Conversion::formatDouble(x); }

std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Runs f and reports whether it ran without an error record.
template <class F>
bool quietly(F&& f) {
  try {
    f();
    return true;
  } catch (const ErrorRecord&) {
    return false;
  }
}

// Runs f; an error leaves with "procedure!" in front of its source, raised directly.
template <class F>
decltype(auto) direct(const char* procedure, F&& f) {
  return ErrorRecord::passOn(procedure, std::forward<F>(f));
}

}  // namespace

// Runs f; an error is raised again through the error object (which logs it when asked to)
// with "procedure!" in front of its source and everything else kept.
template <class F>
decltype(auto) CApplication::member(const char* procedure, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const ErrorRecord& e) {
    ErrorRecord copy = e;
    copy.addCaller(procedure);
    err_->Raise(copy.number(), copy.source(), copy.description(), copy.helpFile(),
                copy.helpContext());
  }
}

CApplication::CApplication() : CApplication(nullptr, Clock::current()) {}

CApplication::CApplication(CUserErr& err, Clock& clock) : CApplication(&err, clock) {}

CApplication::CApplication(CUserErr* err, Clock& clock)
    : err_(err),
      clock_(clock),
      exifReader_(readExifWithTagsift),
      expandPath_([](const std::string& p) {
        return CMiscUtils().SubstitutePathTokens(p, std::string());
      }) {
  if (!err_) {
    ownErr_ = std::make_unique<CUserErr>();
    ownErr_->Init(programFile());
    err_ = ownErr_.get();
  }
  auto seed = static_cast<std::uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  random_ = [engine = std::mt19937(seed)]() mutable {
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine);
  };
  timelapse_ = std::make_unique<CTimelapseEngine>(*this, *err_, clock_);
  shutter_ = std::make_unique<CShutterChannel>(*this, *err_, clock_);
}

CApplication::~CApplication() {
  shutter_.reset();
  timelapse_.reset();
}

CFileIO& CApplication::FileIO() {
  if (!oFileIO_) oFileIO_ = std::make_unique<CFileIO>();
  return *oFileIO_;
}

// A folder text with its path tokens replaced; "\" separators (as stored settings may hold
// them) become "/".
std::string CApplication::expand(const std::string& path) {
  std::string folder = expandPath_(path);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

FWK_Camera3& CApplication::camera() {
  if (!oFWK) throw ErrorRecord::objectNotSet();
  return *oFWK;
}

void CApplication::raise(std::int32_t number, const std::string& messageData) {
  if (messageData.empty()) err_->Raise(number, "");
  err_->Raise(number, "", "", "", 0, Variant(SafeArray::of(VT_VARIANT, {Variant(messageData)})));
}

void CApplication::Shutdown() {
  if (!oFWK) return;
  quietly([&] { oFWK->put_LCDState(lcdOff); });
  quietly([&] { oFWK->Shutdown(); });
  oFWK = nullptr;
}

void CApplication::ThrowSnapInEvent(SnapInEvents fEvent, std::span<Variant> vParms) {
  if (snapIns_) snapIns_(fEvent, vParms);
}

// --- pass-through ------------------------------------------------------------------------

bool CApplication::Abort() {
  return member("CApplication.Abort(Get)", [&] { return timelapse_->Abort; });
}
void CApplication::Abort(bool v) {
  member("CApplication.Abort(Set)", [&] { timelapse_->Abort = v; });
}
std::int32_t CApplication::BatteryStatus() {
  return member("CApplication.BatteryStatus(Get)", [&] { return camera().get_BatteryStatus(); });
}
std::int32_t CApplication::Bias() {
  return member("CApplication.Bias(Get)", [&] { return camera().get_Bias(); });
}
void CApplication::Bias(std::int32_t v) {
  member("CApplication.Bias(Set)", [&] { camera().put_Bias(v); });
}
std::int32_t CApplication::BurstMaxPics() {
  return member("CApplication.BurstMaxPics(Get)", [&] { return camera().get_BurstMaxPics(); });
}
void CApplication::BurstMaxPics(std::int32_t v) {
  member("CApplication.BurstMaxPics(Set)", [&] { camera().put_BurstMaxPics(v); });
}
std::int32_t CApplication::CameraNumber() {
  return member("CApplication.CameraNumber(Get)", [&] { return camera().get_CameraNumber(); });
}
void CApplication::CameraNumber(std::int32_t v) {
  member("CApplication.CameraNumber(Set)", [&] { camera().put_CameraNumber(v); });
}
std::string CApplication::CameraID() {
  return member("CApplication.CameraID(Get)", [&] { return camera().get_CameraID(); });
}
void CApplication::CameraID(const std::string& v) {
  member("CApplication.CameraID(Set)", [&] { camera().put_CameraID(v); });
}
std::int32_t CApplication::CameraStatus() {
  if (!oFWK) return 8;
  return member("CApplication.CameraStatus(Get)", [&] { return oFWK->get_CameraStatus(); });
}
Date CApplication::CameraTime() {
  return member("CApplication.CameraTime(Get)", [&] { return camera().get_CameraTime(); });
}
void CApplication::CameraTime(Date v) {
  member("CApplication.CameraTime(Set)", [&] { camera().put_CameraTime(v); });
}
std::int32_t CApplication::CameraTimeout() {
  return member("CApplication.CameraTimeout(Get)", [&] { return camera().get_CameraTimeout(); });
}
void CApplication::CameraTimeout(std::int32_t lngSeconds) {
  member("CApplication.CameraTimeout(Set)", [&] { camera().put_CameraTimeout(lngSeconds); });
}
std::int32_t CApplication::CameraTimeoutHost() {
  return member("CApplication.CameraTimeoutHost(Get)",
                [&] { return camera().get_CameraTimeoutHost(); });
}
void CApplication::CameraTimeoutHost(std::int32_t lngSeconds) {
  member("CApplication.CameraTimeoutHost(Set)",
         [&] { camera().put_CameraTimeoutHost(lngSeconds); });
}
std::int32_t CApplication::CameraTimeoutLCD() {
  return member("CApplication.CameraTimeoutLCD(Get)",
                [&] { return camera().get_CameraTimeoutLCD(); });
}
void CApplication::CameraTimeoutLCD(std::int32_t lngSeconds) {
  member("CApplication.TimeoutLCD(Set)", [&] { camera().put_CameraTimeoutLCD(lngSeconds); });
}
std::string CApplication::CameraTypeName() {
  return member("CApplication.CameraTypeName(Get)", [&] { return camera().get_CameraType(); });
}
FWK_CaptureMode3 CApplication::CaptureMode() { return camera().get_CaptureMode(); }
void CApplication::CaptureMode(FWK_CaptureMode3 v) { camera().put_CaptureMode(v); }
std::int32_t CApplication::ExternalFlashMode() { return camera().get_ExternalFlashMode(); }
void CApplication::ExternalFlashMode(std::int32_t v) { camera().put_ExternalFlashMode(v); }
std::int32_t CApplication::FlashMode() {
  return member("CApplication.FlashMode(Get)", [&] { return camera().get_FlashMode(); });
}
void CApplication::FlashMode(std::int32_t lngNewMode) {
  member("CApplication.FlashMode(Set)", [&] { camera().put_FlashMode(lngNewMode); });
}
std::int32_t CApplication::FocalLength() {
  return member("CApplication.FocalLength(Get)", [&] { return camera().get_FocalLength(); });
}
void CApplication::FocalLength(const std::int32_t& lngFocalLength) {
  member("CApplication.FocalLength(Set)", [&] {
    std::int32_t local = lngFocalLength;
    camera().put_FocalLength(local);
  });
}
FWK_FocusMode3 CApplication::FocusMode() {
  return member("CApplication.FocusMode(Get)", [&] { return camera().get_FocusMode(); });
}
void CApplication::FocusMode(FWK_FocusMode3 v) {
  member("CApplication.FocusMode(Set)", [&] { camera().put_FocusMode(v); });
}
std::int32_t CApplication::ISO() {
  return member("CApplication.ISO(Get)", [&] { return camera().get_ISO(); });
}
void CApplication::ISO(std::int32_t lngNewSpeed) {
  member("CApplication.ISO(Set)", [&] { camera().put_ISO(lngNewSpeed); });
}
std::int32_t CApplication::LCDBrightness() {
  return member("CApplication.LCDBrightness(Get)", [&] { return camera().get_LCDBrightness(); });
}
void CApplication::LCDBrightness(std::int32_t lngBrightness) {
  member("CApplication.LCDBrightness(Set)", [&] { camera().put_LCDBrightness(lngBrightness); });
}
FWK_LCDMode3 CApplication::LCDState() {
  return member("CApplication.LCDState(Get)", [&] { return camera().get_LCDState(); });
}
void CApplication::LCDState(FWK_LCDMode3 lngNewState) {
  member("CApplication.LCDState(Set)", [&] { camera().put_LCDState(lngNewState); });
}
std::int32_t CApplication::MeteringMode() {
  return member("CApplication.MeteringMode(Get)", [&] { return camera().get_MeteringMode(); });
}
void CApplication::MeteringMode(std::int32_t lngNewMode) {
  member("CApplication.MeteringMode(Set)", [&] { camera().put_MeteringMode(lngNewMode); });
}
std::int32_t CApplication::NumberOfPics() {
  return member("CApplication.NumberOfPics(Get)", [&] { return camera().get_NumberOfPics(); });
}
std::int32_t CApplication::RemainingPics() {
  return member("CApplication.RemainingPics(Get)", [&] { return camera().get_RemainingPics(); });
}
double CApplication::WhiteBalance() {
  return member("CApplication.WhiteBalance(Get)",
                [&] { return static_cast<double>(camera().get_WhiteBalance()); });
}
void CApplication::WhiteBalance(double dblWhiteBalance) {
  member("CApplication.WhiteBalance(Set)", [&] {
    auto r = Conversion::toInteger(dblWhiteBalance, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
    camera().put_WhiteBalance(static_cast<std::int32_t>(r));
  });
}
std::int32_t CApplication::Zoom() {
  return member("CApplication.Zoom(Get)", [&] { return camera().get_Zoom(); });
}
void CApplication::Zoom(const std::int32_t& lngZoom) {
  member("CApplication.Zoom(Set)", [&] {
    std::int32_t local = lngZoom;
    camera().put_Zoom(local);
  });
}
std::int32_t CApplication::ZoomMin() {
  return member("CApplication.ZoomMin(Get)", [&] { return camera().get_ZoomMin(); });
}
std::int32_t CApplication::ZoomMax() {
  return member("CApplication.ZoomMax(Get)", [&] { return camera().get_ZoomMax(); });
}

void CApplication::GetExposureProps(std::int32_t& lngMode, double& dblAperture,
                                    double& dblShutter) {
  member("CApplication.GetExposureProps",
         [&] { camera().GetExposureProps(lngMode, dblAperture, dblShutter); });
}
void CApplication::SetExposureProps(std::int32_t& lngMode, double& dblAperture,
                                    double& dblShutter) {
  member("CApplication.SetExposureProps",
         [&] { camera().SetExposureProps(lngMode, dblAperture, dblShutter); });
}
void CApplication::GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& dblAperture,
                               double& dblShutter) {
  member("CApplication.GetPicProps",
         [&] { camera().GetPicProps(lngPicNum, nMode, dblAperture, dblShutter); });
}
void CApplication::TranslateExposureSettings(std::int32_t lngMode, double dblAperture,
                                             double& dblShutter, std::string& strMode,
                                             std::string& strAperture, std::string& strShutter) {
  member("CApplication.TranslateExposureSettings", [&] {
    camera().TranslateExposureSettings(lngMode, dblAperture, dblShutter, strMode, strAperture,
                                       strShutter);
  });
}

// --- naming ---------------------------------------------------------------------------------

std::string CApplication::GeneratedPrefix() {
  if (generatedPrefix_.empty()) generatedPrefix_ = PictureNaming::MakePrefix(random_);
  return generatedPrefix_;
}

std::int32_t CApplication::NextFileNumber() {
  if (fileNumber_ == std::numeric_limits<std::int32_t>::max()) throw ErrorRecord::overflow();
  ++fileNumber_;
  events_->FileNumberChanged(fileNumber_);
  return fileNumber_;
}

void CApplication::GetExifExposureSettings(std::string& strMode, std::string& strAperture,
                                           std::string& strShutter) {
  member("CApplication.GetExifExposureSettings", [&] {
    if (exifData_.isEmpty()) return;
    const SafeArray& t = exifData_.array();
    // A rational is a pair of 32-bit integers; 0/0 means "unknown" and is passed over.
    auto rational = [](const Variant& v, double& out) {
      if (!v.isArray() || v.array().size() != 2) throw ErrorRecord::typeMismatch();
      const SafeArray& a = v.array();
      double num = a.getFlat(0).toDouble();
      double den = a.getFlat(1).toDouble();
      if (num == 0 && den == 0) return false;
      if (den == 0) throw ErrorRecord::runtime(11);
      out = num / den;
      return true;
    };
    for (std::int32_t row = t.lbound(2); row <= t.ubound(2); ++row) {
      std::int32_t tag = t.get(2, row).toI4();
      double x = 0;
      if (tag == 33434) {
        if (!rational(t.get(1, row), x)) continue;
        if (x == 0) throw ErrorRecord::runtime(11);
        strShutter = x >= 1 ? shortestText(x) + "\"" : "1/" + shortestText(1 / x);
      } else if (tag == 33437) {
        if (rational(t.get(1, row), x)) strAperture = shortestText(x);
      } else if (tag == 34850) {
        switch (t.get(4, row).toI4()) {
          case 1: strMode = "MAN"; break;
          case 2: strMode = "AUTO"; break;
          case 3: strMode = "AP"; break;
          case 4: strMode = "SP"; break;
          default: strMode = t.get(1, row).toString(); break;
        }
      }
    }
  });
}

// --- capture and preview ----------------------------------------------------------------------

std::string CApplication::CapturePic(std::int32_t lngResolution) {
  return member("CApplication.CapturePic", [&] {
    events_->BeforeCapturePic();
    std::string folder;
    try {
      ThrowSnapInEvent(sieBeforeCapture, {});
      folder = expand(DownloadTargetDir);
      std::int32_t n = camera().CapturePic(lngResolution);
      std::string name;
      if (DownloadAfterCapture) name = DownloadPic(n, folder, 1, false);
      // A picture is erased only once it is saved: with download off it stays on the camera.
      if (DeleteAfterCapture && DownloadAfterCapture) DeleteCameraPic(n);
      events_->AfterCapturePic(folder + name);
      Variant arg(name);
      ThrowSnapInEvent(sieAfterCapture, std::span<Variant>(&arg, 1));
      return folder + name;
    } catch (const ErrorRecord& e) {
      ErrorRecord saved = e;
      events_->AfterCapturePic(std::string());
      throw saved;
    }
  });
}

std::string CApplication::GetPreviewPic(std::int32_t& lngSize, bool bQuiet, bool fDelete,
                                        std::int32_t& nResolutionUsed) {
  return member("CApplication.GetPreviewPic", [&] {
    if (!bQuiet) events_->BeforeGetPreviewPic();
    try {
      Variant size = Variant::byRef(&lngSize);
      ThrowSnapInEvent(sieBeforeUpdatePreview, std::span<Variant>(&size, 1));
      // The folder is made sure of before the camera takes anything.
      std::string folder = previewFolder();
      std::int32_t n = 0;
      if (lngSize == 1) {
        nResolutionUsed = PreviewQuality;
        Variant res = Variant::byRef(&nResolutionUsed);
        n = camera().GetPreviewPic(true, res);
      } else {
        Variant res(static_cast<short>(-1));
        n = camera().GetPreviewPic(false, res);
      }
      std::string name = DownloadPic(n, folder, 1, bQuiet);
      if (!bQuiet) {
        if (n != 0) DeleteCameraPic(n);
        events_->AfterGetPreviewPic();
      } else if (n != 0 && fDelete) {
        DeleteCameraPic(n);
      }
      ThrowSnapInEvent(sieAfterUpdatePreview, {});
      return folder + name;
    } catch (const ErrorRecord& e) {
      ErrorRecord saved = e;
      events_->AfterGetPreviewPic();
      throw saved;
    }
  });
}

template <class F>
decltype(auto) CApplication::cameraStep(const std::string& step, F&& f) {
  try {
    return f();
  } catch (...) {
    cameraStepFailed_ = true;
    failedCameraStep_ = step;
    throw;
  }
}

void CApplication::DeleteCameraPic(std::int32_t lngPicNum) {
  member("CApplication.DeleteCameraPic", [&] {
    events_->BeforeDeleteCameraPic(lngPicNum);
    cameraStep("erasing picture " + std::to_string(lngPicNum), [&] { camera().DeletePic(lngPicNum); });
    events_->AfterDeleteCameraPic();
  });
}

// --- download -----------------------------------------------------------------------------------

std::string CApplication::DownloadPic(std::int32_t n, const std::string& folder,
                                      std::int32_t total, bool quiet,
                                      const std::string* cameraName) {
  return member("CApplication.DownloadPic", [&] {
    std::string baseName;
    try {
      if (n == 0) {
        // Each preview gets a name of its own (process and running count), so no two
        // previews of this or another host meet; the file is still created exclusively.
        baseName = "preview-" + std::to_string(::getpid()) + "-" + std::to_string(++previewCount_);
      } else if (GenerateFileNames) {
        if (FilePrefix.empty()) FilePrefix = "000000";
        std::int32_t k = NextFileNumber();
        baseName = PictureNaming::FormatNumber(FilePrefix, k);
        if (GenerateUniquePrefix) baseName = GeneratedPrefix() + baseName;
        baseName = PictureNaming::SanitizeBaseName(baseName);
      } else {
        baseName = PictureNaming::BaseNameFromCameraName(
            cameraName != nullptr ? *cameraName
                                  : cameraStep("reading the name of picture " + std::to_string(n),
                                               [&] { return camera().get_FileName(n); }));
      }
      if (!quiet) {
        if (total == 1)
          events_->BeforeDownloadPic(1, 1, baseName);
        else
          events_->BeforeDownloadPic(n, total, baseName);
      }
      std::int32_t fetch = n;
      Variant number = Variant::byRef(&fetch);
      ThrowSnapInEvent(sieBeforeDownloadPic, std::span<Variant>(&number, 1));

      Bytes bytes = bytesOf(cameraStep("reading picture " + std::to_string(fetch),
                                       [&] { return camera().DownloadPic(fetch); }));
      // Every download names its file by its own type; only downloads that are not quiet
      // keep their type and EXIF table for the windows.
      std::string type = PictureNaming::GetPicFileType(bytes);
      if (!quiet) {
        ExtractExif(bytes);
        sLastFileType_ = type;
      }

      Variant data(SafeArray::fromBytes(bytes));
      Variant dataRef = Variant::byRef(&data);
      ThrowSnapInEvent(sieAfterDownloadPic, std::span<Variant>(&dataRef, 1));
      bytes = bytesOf(data);

      Variant name = Variant::byRef(&baseName);
      ThrowSnapInEvent(sieBeforeFileSave, std::span<Variant>(&name, 1));
      baseName = PictureNaming::SanitizeBaseName(baseName);

      std::string path = expand(folder) + baseName + "." + type;
      WritePic(path, bytes, type, quiet, n);
      if (!quiet) events_->AfterDownloadPic(baseName);
      Variant savedPath(path);
      ThrowSnapInEvent(sieAfterFileSave, std::span<Variant>(&savedPath, 1));
      return baseName + "." + type;
    } catch (const ErrorRecord& e) {
      ErrorRecord saved = e;
      if (!quiet) events_->AfterDownloadPic(baseName);
      throw saved;
    }
  });
}

void CApplication::WritePic(const std::string& path, Bytes& bytes, const std::string& type,
                            bool quiet, std::int32_t fromCamera) {
  member("CApplication.WritePic", [&] {
    if (!quiet) events_->BeforeWritePic(path);
    // Anything at the name counts, a link that leads nowhere too: it is never written through.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) raise(kErrFileExists, path);
    if (!quiet && type == "jpg") PictureNaming::RepairJpegEnd(bytes);
    CFileIO& file = FileIO();
    file.OpenNewFile(path);
    try {
      file.WriteBytes(bytes);
      // Another program that took the picture over while this one was held up (stopped,
      // say) has saved it by now: its bytes are not written a second time.
      const std::string asking = "asking whether picture " + std::to_string(fromCamera) + " is still this program's";
      if (fromCamera != 0 && cameraStep(asking, [&] { return camera().get_PicTakenElsewhere(fromCamera); }))
        cameraStep(asking, [&] {
          throw ErrorRecord(kErrCameraBusy, "",
                            "Error: another program took over picture " + std::to_string(fromCamera) +
                                " while this one saved it");
        });
      file.CloseFile();
    } catch (...) {
      file.AbandonFile();
      throw;
    }
    if (!quiet) events_->AfterWritePic(path);
  });
}

void CApplication::ExtractExif(const Bytes& bytes) {
  member("CApplication.ExtractExif", [&] { exifData_ = exifReader_(bytes); });
}

void CApplication::DownloadAllPics(const std::string& strTargetDir) {
  member("CApplication.DownloadAllPics", [&] {
    timelapse_->Abort = false;
    picturesDownloaded_ = 0;
    picturesSkipped_ = 0;
    bool restore = false;
    if (camera().get_CaptureMode() == cmBuffer) {
      camera().put_CaptureMode(cmSingle);
      restore = true;
    }
    try {
      const std::int32_t count = camera().get_NumberOfPics();
      if (count == 0) raise(kErrNoPictures);
      // How many pictures this run leaves on the camera by its own account: another program
      // that takes pictures away shows in the camera's count falling below it.
      std::int32_t expected = count;
      // The pictures of the card as this run found it that it has neither saved nor passed
      // over yet. The two counts grow only by what is taken from here, one for one, and it
      // never falls below zero: so no picture is counted twice, and once the walk below has
      // reached the first picture, what is left here is moved to the skipped ones, so none is
      // missed either. Saved and skipped then add up to `count`: every picture of the card
      // left this run's reach, saved by it or taken, erased or held by another program.
      std::int32_t unaccounted = count;
      // The camera names of the pictures this run saved, or passed over as another program's,
      // in this run. Another program that erases pictures moves the ones after them down, so
      // a number may name a picture this run has dealt with already: such a one is passed
      // over, and is never fetched or saved a second time, whatever the file naming.
      std::set<std::string> dealtWith;
      // The walk goes from the last picture down. Pictures keep their order on the camera
      // when others are erased, and this run deals with them from the last down, so the ones
      // it has not dealt with that are still there are pictures 1 to n for some n no greater
      // than `unaccounted`, and `k` never exceeds `unaccounted`.
      std::int32_t k = count;
      bool aborted = false;
      // The error that ends the run, with where it stopped and what it left on the camera.
      const auto stopped = [&](const ErrorRecord& e, const std::string& step, const std::optional<std::int32_t>& left) {
        ErrorRecord said = e;
        std::string where = "; the download stopped while " + step + ": ";
        if (left)
          where += std::to_string(*left) + (*left == 1 ? " picture is" : " pictures are") + " still on the camera";
        else
          where += "the camera did not say how many pictures it holds (" + std::to_string(expected) +
                   " by this run's account)";
        said.setDescription(e.description() + where);
        return said;
      };
      while (k >= 1) {
        cameraStepFailed_ = false;
        try {
          // Read before the picture is fetched, in the same claim as its fetch: another
          // program's erases cannot come between them.
          const std::string name = cameraStep("reading the name of picture " + std::to_string(k),
                                              [&] { return camera().get_FileName(k); });
          if (dealtWith.count(name) != 0) {
            --k;
          } else {
            // The first picture from the top not dealt with: the ones not dealt with above it
            // are gone (taken or erased by another program) or were passed over as in use.
            // Skipped: exactly those, taken from `unaccounted` (k never exceeds it), and never
            // again, since the walk only goes down.
            picturesSkipped_ += unaccounted - k;
            unaccounted = k;
            dealtWith.insert(name);
            DownloadPic(k, strTargetDir, count, false, &name);
            // Saved: this one picture, taken from `unaccounted`; its name keeps it from being
            // fetched, saved or counted again.
            ++picturesDownloaded_;
            --unaccounted;
            if (DeleteAfterDownload) {
              DeleteCameraPic(k);
              --expected;
            }
            --k;
          }
        } catch (const ErrorRecord& e) {
          // The picture another program took, erased or was using is passed over and the
          // run goes on with the pictures still there; any other failure ends it.
          if (!cameraStepFailed_) throw;
          const std::optional<std::int32_t> left = picturesNow();
          const bool taken =
              left && (e.number() == kErrCameraBusy || (*left < expected && k > *left));
          // The report says where the run stopped and what it left.
          if (!taken) throw stopped(e, failedCameraStep_, left);
          // The picture at k is not dealt with here: it is counted as skipped when the walk
          // finds the next picture below it, or at the end.
          expected = *left;
          k = std::min(k - 1, *left);
        } catch (const std::exception& x) {
          // Memory that ran out (a camera-size picture under a memory limit) or another failure
          // that is no error record ends the run too, named as what it is, and says where the
          // run stopped and what it left, in or out of a camera step.
          const bool memory = dynamic_cast<const std::bad_alloc*>(&x) != nullptr;
          const ErrorRecord e = memory ? ErrorRecord::runtime(RuntimeError::OutOfMemory) : ErrorRecord(440, "", x.what());
          ErrorRecord said = e;
          try {
            std::optional<std::int32_t> left;
            try {
              left = picturesNow();
            } catch (const std::exception&) {
            }
            said = stopped(e, cameraStepFailed_ ? failedCameraStep_ : "downloading picture " + std::to_string(k), left);
          } catch (const std::bad_alloc&) {
            // Not even the sentence could be made: the cause alone.
          }
          throw said;
        }
        if (timelapse_->Abort) {
          aborted = true;
          break;
        }
      }
      // The walk has passed the first picture, so every picture not dealt with is gone or
      // was held by another program: the rest of `unaccounted` is skipped, and nothing is
      // left in it to be counted again. A run stopped by the user leaves those pictures on the
      // camera, not counted.
      if (!aborted) picturesSkipped_ += unaccounted;
    } catch (...) {
      // The camera is left in the capture mode it had, whatever went wrong.
      if (restore) {
        try {
          camera().put_CaptureMode(cmBuffer);
        } catch (const ErrorRecord&) {
        }
      }
      throw;
    }
    if (restore) camera().put_CaptureMode(cmBuffer);
  });
}

std::optional<std::int32_t> CApplication::picturesNow() {
  // A camera that cannot say how many pictures it holds now is not second-guessed (nor
  // waited for again: right after the busy error it answers at once).
  try {
    return camera().get_NumberOfPics();
  } catch (const ErrorRecord&) {
    return std::nullopt;
  }
}

// Previews go into a folder that only this user can enter: the work folder itself when it is
// one, otherwise a folder of this user's own inside it (created 0700, refused when it exists
// as a link, with another owner or open to others).
std::string CApplication::previewFolder() {
  std::string folder = WorkDir.empty() ? privateTempFolder() + "/" : expand(WorkDir);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  auto isPrivate = [](const std::string& path, bool follow) {
    struct stat st {};
    int r = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return r == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
  };
  if (isPrivate(folder, true)) return folder;
  std::string own = folder + "framewick-" + std::to_string(::getuid());
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
    throw ErrorRecord(75, "", "The preview folder " + own + " cannot be created: " +
                                  std::strerror(errno));
  if (!isPrivate(own, false))
    throw ErrorRecord(75, "", "The preview folder " + own +
                                  " is not a private folder of this user and is not used.");
  return own + "/";
}

// --- camera module binding ---------------------------------------------------------------------

ComPtr<_Settings> CApplication::loadModels() {
  auto models = makeObject<Settings>();
  models->Load(kMachine, ModelsKey);
  return ComPtr<_Settings>(models.get());
}

namespace {

std::vector<std::pair<std::string, std::string>> entriesOf(_Settings& list) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::int32_t i = 1; i <= list.get_Count(); ++i) {
    auto item = list.get_Item(Variant(i));
    entries.emplace_back(item->get_Name(), item->get_Value().toString());
  }
  return entries;
}

}  // namespace

void CApplication::Init(const std::string& sCameraID) {
  member("CApplication.Init", [&] {
    initing_ = true;
    // The flag never outlives the call, whatever way it ends.
    struct Clear {
      bool& flag;
      ~Clear() { flag = false; }
    } clear{initing_};
    // A step that the camera does not support is passed over.
    auto step = [](auto&& f) {
      try {
        f();
      } catch (const ErrorRecord& e) {
        if (e.number() != kErrNotSupported) throw;
      }
    };
    try {
      step([&] { events_->StatusChanged(err_->GetStringResource(kTextInitializing), 1, 2); });
      step([&] {
        if (CameraType.empty()) GetCameraModel();
        // The model window left without a choice (nobody could answer it) names no model:
        // told as the window's own refusal rather than as a class that cannot be created.
        if (CameraType.empty()) raise(kErrNoModelChosen);
      });
      step([&] {
        ComPtr<_Settings> models = loadModels();
        // A model without an entry gives an empty ProgID (and the entry is not kept).
        std::string progId = models->get_Item(Variant(CameraType))->get_Value().toString();
        models = nullptr;
        oFWK = ComRuntime::CreateObjectAs<FWK_Camera3>(progId);
      });
      step([&] {
        if (!sCameraID.empty())
          camera().SelectCamera(sCameraID);
        else
          SelectCamera();
      });
      step([&] { camera().Init(CommPort, CommSpeed); });
      step([&] { events_->AfterCameraInitialized(); });
      step([&] { events_->StatusChanged(err_->GetStringResource(kTextWaiting), 1, 1); });
    } catch (const ErrorRecord& e) {
      err_->CopyErrorInfo(e);
      ErrorRecord saved = e;
      quietly([&] { events_->StatusChanged(err_->GetStringResource(kTextWaiting), 1, 1); });
      throw saved;
    }
  });
}

void CApplication::SelectCamera() {
  direct("CApplication.SelectCamera", [&] {
    Variant cameras = camera().EnumerateCameras();
    std::string id = windows_->SelectCamera(cameras);
    camera().SelectCamera(id);
    events_->AfterCameraSelected();
  });
}

Variant CApplication::EnumerateCameras() {
  return member("CApplication.EnumerateCameras", [&] { return camera().EnumerateCameras(); });
}

void CApplication::ChangeCameraModel(const std::string& strModelName, const std::string& strProgID,
                                     const std::string& sCameraID) {
  member("CApplication.ChangeCameraModel", [&] {
    // The arguments are checked before the working module is given up.
    if (strProgID.empty() && strModelName.empty()) raise(kErrInvalidParameter);
    if (oFWK) {
      auto module = std::move(oFWK);
      module->Shutdown();
    }
    if (strProgID.empty()) CameraType = strModelName;
    Init(sCameraID);
  });
}

void CApplication::GetCameraModel() {
  direct("CApplication.GetCameraModel", [&] {
    ComPtr<_Settings> models = loadModels();
    if (models->get_Count() == 0) raise(kErrModelListCorrupt);
    CameraType = windows_->SelectCameraModel(entriesOf(*models), CameraType);
  });
}

void CApplication::AddEditCameraModel(bool boolEdit) {
  direct("CApplication.AddEditCameraModel", [&] {
    ComPtr<_Settings> models = loadModels();
    std::string model, progId;
    if (boolEdit) {
      // The model window offers no way out of an empty list: refused before it opens.
      if (models->get_Count() == 0) raise(kErrModelListCorrupt);
      auto entries = entriesOf(*models);
      model = windows_->SelectCameraModel(entries, CameraType);
      for (auto& [name, value] : entries)
        if (lowerCase(name) == lowerCase(model)) progId = value;
    }
    if (windows_->AddEditCameraModel(model, progId, boolEdit))
      models->get_Item(Variant(model), Variant(model))->put_Value(Variant(progId));
    models->Save();
  });
}

// --- capability scan and option lists ---------------------------------------------------------

std::string CApplication::configurationKey() {
  std::string name;
  if (CurrentConfigurationName) {
    name = CurrentConfigurationName();
  } else {
    auto main = makeObject<Settings>();
    main->Load(kMachine, MainKey);
    name = main->get_Item(Variant("CurrentConfiguration"), Variant("Default"))->get_Value().toString();
  }
  return ConfigsKey + "\\" + name;
}

namespace {

// The part of an EXIF value text after its leading number: "2-CenterWeightedAverage" gives
// "CenterWeightedAverage", "10-Cloudy Weather" gives "Cloudy Weather".
std::string afterNumber(const std::string& text) {
  auto dash = text.find('-');
  return dash == std::string::npos ? std::string() : text.substr(dash + 1);
}

void setEntry(_Settings& list, const std::string& name, const std::string& value) {
  list.get_Item(Variant(name), Variant(""))->put_Value(Variant(value));
}

}  // namespace

void CApplication::ScanForResolutions() {
  member("CApplication.ScanForResolutions", [&] {
    // What the camera and the host had before, put back at the end whatever happens.
    struct Restore {
      CApplication& app;
      std::int32_t previewQuality;
      std::optional<std::int32_t> iso, metering, whiteBalance;
      ~Restore() {
        app.PreviewQuality = previewQuality;
        if (!app.oFWK) return;
        if (iso) quietly([&] { app.oFWK->put_ISO(*iso); });
        if (metering) quietly([&] { app.oFWK->put_MeteringMode(*metering); });
        if (whiteBalance) quietly([&] { app.oFWK->put_WhiteBalance(*whiteBalance); });
      }
    };
    auto saveLists = [&] {
      for (auto* list : {&savedResolutions_, &savedISOs_, &savedMeteringModes_, &savedWhiteBalances_})
        if (*list) quietly([&] { (*list)->Save(); });
    };
    try {
      if (CameraStatus() & 8) raise(kErrNoCamera);
      Restore restore{*this, PreviewQuality, {}, {}, {}};
      quietly([&] { restore.iso = camera().get_ISO(); });
      quietly([&] { restore.metering = camera().get_MeteringMode(); });
      quietly([&] { restore.whiteBalance = camera().get_WhiteBalance(); });

      const std::string base = configurationKey();
      auto load = [&](const char* subKey) {
        auto list = makeObject<Settings>();
        list->Load(kMachine, base + "\\" + subKey);
        return ComPtr<_Settings>(list.get());
      };
      savedResolutions_ = load("Res");
      savedISOs_ = load("ISO");
      savedMeteringModes_ = load("Metering");
      savedWhiteBalances_ = load("WB");
      setEntry(*savedISOs_, "0", "Auto");
      setEntry(*savedWhiteBalances_, "0", "Auto");

      scanSteps();

      FWK_Camera3& cam = camera();
      quietly([&] { cam.put_WhiteBalance(0); });
      if (quietly([&] { cam.put_WhiteBalance(255); }) &&
          quietly([&] {
            if (cam.get_WhiteBalance() != 255) throw ErrorRecord(kErrNotSupported, "", "");
          }))
        setEntry(*savedWhiteBalances_, "255", "Cloudy Weather");
      saveLists();
    } catch (const ErrorRecord& e) {
      err_->CopyErrorInfo(e);
      ErrorRecord saved = e;
      saveLists();
      throw saved;
    }
  });
}

// The 75 steps of the scan. Each step starts from nothing (no value is carried over from an
// earlier picture) and records a value only when the camera read back the index it was set
// to, so an entry always describes a picture taken with that very setting.
void CApplication::scanSteps() {
  FWK_Camera3& cam = camera();
  for (std::int32_t i = 1; i <= 75; ++i) {
    PreviewQuality = i;
    quietly([&] { cam.put_ISO(i); });
    quietly([&] { cam.put_MeteringMode(i); });
    quietly([&] { cam.put_WhiteBalance(0); });
    quietly([&] { cam.put_WhiteBalance(i); });

    std::int32_t size = 1;
    std::int32_t used = 0;
    std::string path = GetPreviewPic(size, false, true, used);
    ::unlink(path.c_str());
    if (used != i) continue;

    std::int32_t width = 0, height = 0, isoSpeed = 0, whiteBalanceFlag = 0;
    std::string compression = "N/A", meteringName, lightSource;
    const std::string name = std::to_string(i);
    if (exifData_.isEmpty()) {
      setEntry(*savedResolutions_, name, "Unknown format - " + name);
    } else {
      const SafeArray& t = exifData_.array();
      for (std::int32_t row = t.lbound(2); row <= t.ubound(2); ++row) {
        const Variant& value = t.get(1, row);
        switch (t.get(2, row).toI4()) {
          case 256: case 40962: width = value.toI4(); break;
          case 257: case 40963: height = value.toI4(); break;
          case 34855: isoSpeed = value.toI4(); break;
          case 37122:
            if (!value.isArray() || value.array().size() != 2) throw ErrorRecord::typeMismatch();
            compression = value.array().getFlat(0).toString() + " to " +
                          value.array().getFlat(1).toString();
            break;
          case 37383: meteringName = afterNumber(value.toString()); break;
          case 37384: lightSource = afterNumber(value.toString()); break;
          case 41987: whiteBalanceFlag = t.get(4, row).toI4(); break;
          default: break;
        }
      }
      std::string size = (width < 1000 ? " " : "") + std::to_string(width) + "x" +
                         std::to_string(height);
      std::string type = lowerCase(sLastFileType_);
      std::string text;
      if (type == "jpg")
        text = "JPEG " + size + " Compression=" + compression;
      else if (type == "tif")
        text = "TIFF " + size;
      else if (type == "krf")
        text = "RAW " + size;
      else
        text = "Unknown Type - " + name;
      setEntry(*savedResolutions_, name, text);
    }
    auto readsBack = [&](auto getter) {
      std::int32_t v = -1;
      return quietly([&] { v = static_cast<std::int32_t>(getter()); }) && v == i;
    };
    if (isoSpeed != 0 && readsBack([&] { return cam.get_ISO(); }))
      setEntry(*savedISOs_, name, std::to_string(isoSpeed));
    if (!meteringName.empty() && readsBack([&] { return cam.get_MeteringMode(); }))
      setEntry(*savedMeteringModes_, name, meteringName);
    if (whiteBalanceFlag != 0 && !lightSource.empty() &&
        readsBack([&] { return cam.get_WhiteBalance(); }))
      setEntry(*savedWhiteBalances_, name, lightSource);
  }
}

void CApplication::loadCombo(const char* procedure, const ComPtr<_Settings>& list,
                             const std::function<void(ComPtr<IDispatch>&)>& moduleFiller,
                             ComPtr<IDispatch>& cmb) {
  direct(procedure, [&] {
    if (!list) {
      moduleFiller(cmb);
      return;
    }
    LateBinding::call(cmb, "Clear");
    for (std::int32_t k = 1; k <= list->get_Count(); ++k) {
      auto entry = list->get_Item(Variant(k));
      LateBinding::call(cmb, "AddItem", {entry->get_Value()});
      // The entry's name is the camera's setting number; the combo box converts it.
      LateBinding::let(cmb, "ItemData", Variant(entry->get_Name()),
                       {LateBinding::get(cmb, "NewIndex")});
    }
  });
}

void CApplication::LoadComboWithQuality(ComPtr<IDispatch>& cmb) {
  loadCombo("CApplication.LoadComboWithQuality", savedResolutions_,
            [&](ComPtr<IDispatch>& c) { camera().LoadComboWithQuality(c); }, cmb);
}
void CApplication::LoadComboWithISOs(ComPtr<IDispatch>& cmb) {
  loadCombo("CApplication.LoadComboWithISOs", savedISOs_,
            [&](ComPtr<IDispatch>& c) { camera().LoadComboWithISOs(c); }, cmb);
}
void CApplication::LoadComboWithMeteringModes(ComPtr<IDispatch>& cmb) {
  loadCombo("CApplication.LoadComboWithMeteringModes", savedMeteringModes_,
            [&](ComPtr<IDispatch>& c) { camera().LoadComboWithMeteringModes(c); }, cmb);
}
void CApplication::LoadComboWithWhiteBalance(ComPtr<IDispatch>& cmb) {
  loadCombo("CApplication.LoadComboWithWhiteBalance", savedWhiteBalances_,
            [&](ComPtr<IDispatch>& c) { camera().LoadComboWithWhiteBalance(c); }, cmb);
}

// --- timelapse, webcam upload, external shutter ---------------------------------------------------

std::int32_t CApplication::TimelapseFlags() const { return timelapse_->TimelapseFlags; }
void CApplication::TimelapseFlags(std::int32_t nFlags) { timelapse_->TimelapseFlags = nFlags; }
std::int32_t CApplication::TimelapseInterval() const { return timelapse_->TimelapseInterval; }
void CApplication::TimelapseInterval(std::int32_t n) { timelapse_->TimelapseInterval = n; }
Date CApplication::TimelapsePeriodStart() const { return {timelapse_->TimelapsePeriodStart}; }
void CApplication::TimelapsePeriodStart(Date t) { timelapse_->TimelapsePeriodStart = t.days; }
Date CApplication::TimelapsePeriodStop() const { return {timelapse_->TimelapsePeriodStop}; }
void CApplication::TimelapsePeriodStop(Date t) { timelapse_->TimelapsePeriodStop = t.days; }
Date CApplication::TimelapseStartTime() const { return {timelapse_->TimelapseStartTime}; }
void CApplication::TimelapseStartTime(Date t) { timelapse_->TimelapseStartTime = t.days; }
Date CApplication::TimelapseStopTime() const { return {timelapse_->TimelapseStopTime}; }
void CApplication::TimelapseStopTime(Date t) { timelapse_->TimelapseStopTime = t.days; }
std::int32_t CApplication::TimelapseStopAfterPhotos() const {
  return timelapse_->TimelapseStopAfterPhotos;
}
void CApplication::TimelapseStopAfterPhotos(std::int32_t n) {
  timelapse_->TimelapseStopAfterPhotos = n;
}
std::int32_t CApplication::TimelapsePhotosTaken() const {
  return timelapse_->TimelapsePhotosTaken();
}
bool CApplication::IncludeCaptureTime() const { return timelapse_->IncludeCaptureTime; }
void CApplication::IncludeCaptureTime(bool v) { timelapse_->IncludeCaptureTime = v; }
bool CApplication::DeleteAfterUpload() const { return timelapse_->DeleteAfterUpload; }
void CApplication::DeleteAfterUpload(bool v) { timelapse_->DeleteAfterUpload = v; }
std::string CApplication::FTPPassword() const { return timelapse_->FTPPassword; }
void CApplication::FTPPassword(const std::string& v) { timelapse_->FTPPassword = v; }
std::string CApplication::FTPProxyServer() const { return timelapse_->FTPProxyServer; }
void CApplication::FTPProxyServer(const std::string& v) { timelapse_->FTPProxyServer = v; }
std::string CApplication::FTPTargetFile() const { return timelapse_->FTPTargetFile; }
void CApplication::FTPTargetFile(const std::string& v) { timelapse_->FTPTargetFile = v; }
std::string CApplication::FTPTargetFolder() const { return timelapse_->FTPTargetFolder; }
void CApplication::FTPTargetFolder(const std::string& v) { timelapse_->FTPTargetFolder = v; }
std::string CApplication::FTPTargetIP() const { return timelapse_->FTPTargetIP; }
void CApplication::FTPTargetIP(const std::string& v) { timelapse_->FTPTargetIP = v; }
std::int32_t CApplication::FTPTargetPort() const { return timelapse_->FTPTargetPort; }
void CApplication::FTPTargetPort(std::int32_t v) { timelapse_->FTPTargetPort = v; }
std::string CApplication::FTPUsername() const { return timelapse_->FTPUsername; }
void CApplication::FTPUsername(const std::string& v) { timelapse_->FTPUsername = v; }
void CApplication::StartTimeLapse() { timelapse_->StartTimeLapse(); }
void CApplication::StopTimeLapse() { timelapse_->StopTimeLapse(); }

bool CApplication::ExternalShutterEnabled() const { return shutter_->ExternalShutterEnabled(); }
void CApplication::ExternalShutterEnabled(bool bEnable) {
  shutter_->setExternalShutterEnabled(bEnable);
}

// --- what the timelapse engine and the shutter channel ask of the application -----------------

void CApplication::ApplyCameraSetting(const std::string& word, std::int32_t value) {
  if (word == "FLASH") {
    camera().put_FlashMode(value);
  } else if (word == "BIAS") {
    Bias(value);
  } else if (word == "BURSTMAXPICS") {
    BurstMaxPics(value);
  } else if (word == "CAPTUREMODE") {
    CaptureMode(static_cast<FWK_CaptureMode3>(value));
  } else if (word == "EXTERNALFLASHMODE") {
    ExternalFlashMode(value);
  } else if (word == "FLASHMODE") {
    FlashMode(value);
  } else if (word == "FOCALLENGTH") {
    FocalLength(value);
  } else if (word == "FOCUSMODE") {
    FocusMode(static_cast<FWK_FocusMode3>(value));
  } else if (word == "ISO") {
    ISO(value);
  } else if (word == "LCDBRIGHTNESS") {
    LCDBrightness(value);
  } else if (word == "LCDSTATE") {
    LCDState(static_cast<FWK_LCDMode3>(value));
  } else if (word == "METERINGMODE") {
    MeteringMode(value);
  } else if (word == "WHITEBALANCE") {
    WhiteBalance(static_cast<double>(value));
  } else if (word == "ZOOM") {
    Zoom(value);
  } else {
    throw ErrorRecord(5, "CApplication.ApplyCameraSetting", "Invalid procedure call or argument");
  }
}

void CApplication::RaiseEvent(Event event) {
  switch (event) {
    case Event::BeforeTimeLapseStarted: events_->BeforeTimeLapseStarted(); break;
    case Event::AfterTimeLapseStopped: events_->AfterTimeLapseStopped(); break;
    case Event::BeforeTimelapseFired: events_->BeforeTimelapseFired(); break;
    case Event::AfterTimelapseFired: events_->AfterTimelapseFired(); break;
    case Event::PublishDone: events_->PublishDone(); break;
  }
}

void CApplication::RaiseTimelapseError(std::int32_t number, const std::string& source,
                                       const std::string& description) {
  events_->TimelapseError(number, source, description);
}

void CApplication::RaisePublishProgress(const std::string& message) {
  events_->PublishProgress(message);
}

void CApplication::FireSnapInEvent(SnapInEvents event, const std::vector<std::string>& args) {
  std::vector<Variant> values(args.begin(), args.end());
  ThrowSnapInEvent(event, values);
}

void CApplication::DoEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void CApplication::DisplayError(const ErrorRecord& error) { windows_->DisplayError(*err_, error); }

}  // namespace zel
