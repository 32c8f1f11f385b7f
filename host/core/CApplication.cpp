#include "CApplication.h"

#include "CMiscUtils.h"
#include "ICTagsifter.h"
#include "PictureNaming.h"
#include "automation/Conversion.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <unistd.h>

namespace zel {

using namespace FWKCam2;

namespace {

constexpr std::int32_t kErrFileExists = 1011;
constexpr std::int32_t kErrNoPictures = 1006;
constexpr const char* kTextInitializing = "Initializing camera...";
constexpr const char* kTextWaiting = "Waiting...";

// Runs f; an error leaves with "procedure!" in front of its source.
template <class F>
decltype(auto) member(const char* procedure, F&& f) {
  return ErrorRecord::passOn(procedure, std::forward<F>(f));
}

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

}  // namespace

CApplication::CApplication()
    : exifReader_(readExifWithTagsift),
      expandPath_([](const std::string& p) { return CMiscUtils().SubstitutePathTokens(p, std::string()); }) {
  auto seed = static_cast<std::uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  random_ = [engine = std::mt19937(seed)]() mutable {
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine);
  };
}

CApplication::~CApplication() = default;

CFileIO& CApplication::FileIO() {
  if (!oFileIO_) oFileIO_ = std::make_unique<CFileIO>();
  return *oFileIO_;
}

std::string CApplication::expand(const std::string& path) { return expandPath_(path); }

FWK_Camera3& CApplication::camera() {
  if (!oFWK) throw ErrorRecord::objectNotSet();
  return *oFWK;
}

void CApplication::Shutdown() {
  if (!oFWK) return;
  try {
    oFWK->put_LCDState(lcdOff);
  } catch (...) {
  }
  try {
    oFWK->Shutdown();
  } catch (...) {
  }
  oFWK = nullptr;
}

void CApplication::ThrowSnapInEvent(SnapInEvents fEvent, std::span<Variant> vParms) {
  if (snapIns_) snapIns_(fEvent, vParms);
}

// --- pass-through ------------------------------------------------------------------------

std::int32_t CApplication::Bias() {
  return member("CApplication.Bias(Get)", [&] { return camera().get_Bias(); });
}
void CApplication::Bias(std::int32_t v) {
  member("CApplication.Bias(Set)", [&] { camera().put_Bias(v); });
}
std::int32_t CApplication::BatteryStatus() {
  return member("CApplication.BatteryStatus(Get)", [&] { return camera().get_BatteryStatus(); });
}
std::int32_t CApplication::CameraStatus() {
  if (!oFWK) return 8;
  return member("CApplication.CameraStatus(Get)", [&] { return oFWK->get_CameraStatus(); });
}
FWK_CaptureMode3 CApplication::CaptureMode() { return camera().get_CaptureMode(); }
void CApplication::CaptureMode(FWK_CaptureMode3 v) { camera().put_CaptureMode(v); }
std::int32_t CApplication::CameraTimeoutLCD() {
  return member("CApplication.CameraTimeoutLCD(Get)",
                [&] { return camera().get_CameraTimeoutLCD(); });
}
void CApplication::CameraTimeoutLCD(std::int32_t v) {
  member("CApplication.TimeoutLCD(Set)", [&] { camera().put_CameraTimeoutLCD(v); });
}
std::int32_t CApplication::NumberOfPics() {
  return member("CApplication.NumberOfPics(Get)", [&] { return camera().get_NumberOfPics(); });
}
double CApplication::WhiteBalance() {
  return member("CApplication.WhiteBalance(Get)",
                [&] { return static_cast<double>(camera().get_WhiteBalance()); });
}
void CApplication::WhiteBalance(double v) {
  member("CApplication.WhiteBalance(Set)", [&] {
    auto r = Conversion::toInteger(v, std::numeric_limits<std::int32_t>::min(),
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
std::string CApplication::CameraTypeName() {
  return member("CApplication.CameraTypeName(Get)", [&] { return camera().get_CameraType(); });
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
      std::int32_t n = 0;
      if (lngSize == 1) {
        nResolutionUsed = PreviewQuality;
        Variant res = Variant::byRef(&nResolutionUsed);
        n = camera().GetPreviewPic(true, res);
      } else {
        Variant res(static_cast<short>(-1));
        n = camera().GetPreviewPic(false, res);
      }
      std::string folder = expand(WorkDir);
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

void CApplication::DeleteCameraPic(std::int32_t lngPicNum) {
  member("CApplication.DeleteCameraPic", [&] {
    events_->BeforeDeleteCameraPic(lngPicNum);
    camera().DeletePic(lngPicNum);
    events_->AfterDeleteCameraPic();
  });
}

// --- download -----------------------------------------------------------------------------------

std::string CApplication::DownloadPic(std::int32_t n, const std::string& folder,
                                      std::int32_t total, bool quiet) {
  return member("CApplication.DownloadPic", [&] {
    std::string baseName;
    try {
      if (n == 0) {
        // Each preview gets a name of its own, so no two previews (or two hosts) meet.
        char unique[16];
        std::snprintf(unique, sizeof unique, "%08x",
                      static_cast<unsigned>(random_() * 4294967040.0f));
        baseName = std::string("preview-") + unique;
      } else if (GenerateFileNames) {
        if (FilePrefix.empty()) FilePrefix = "000000";
        std::int32_t k = NextFileNumber();
        baseName = PictureNaming::FormatNumber(FilePrefix, k);
        if (GenerateUniquePrefix) baseName = GeneratedPrefix() + baseName;
        baseName = PictureNaming::SanitizeBaseName(baseName);
      } else {
        baseName = PictureNaming::BaseNameFromCameraName(camera().get_FileName(n));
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

      Bytes bytes = bytesOf(camera().DownloadPic(fetch));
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
      WritePic(path, bytes, type, quiet);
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
                            bool quiet) {
  member("CApplication.WritePic", [&] {
    if (!quiet) events_->BeforeWritePic(path);
    if (::access(path.c_str(), F_OK) == 0)
      throw ErrorRecord(kErrFileExists, "", "File '" + path + "' already exists.");
    if (!quiet && type == "jpg") PictureNaming::RepairJpegEnd(bytes);
    CFileIO& file = FileIO();
    file.OpenNewFile(path);
    try {
      file.WriteBytes(bytes);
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
    Abort = false;
    bool restore = false;
    if (camera().get_CaptureMode() == cmBuffer) {
      camera().put_CaptureMode(cmSingle);
      restore = true;
    }
    try {
      std::int32_t count = camera().get_NumberOfPics();
      if (count == 0) throw ErrorRecord(kErrNoPictures, "", "No pictures stored in camera.");
      for (std::int32_t k = count; k >= 1; --k) {
        DownloadPic(k, strTargetDir, count, false);
        if (DeleteAfterDownload) DeleteCameraPic(k);
        if (Abort) break;
      }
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

// --- camera module binding ---------------------------------------------------------------------

namespace {

constexpr std::int32_t kErrNotSupported = 2100;
constexpr std::int32_t kErrInvalidParameter = 1010;
constexpr std::int32_t kErrModelListCorrupt = 1028;

// The model table: model name -> ProgID of its camera module class.
std::vector<std::pair<std::string, std::string>> readModels(const std::string& subKey) {
  std::vector<std::pair<std::string, std::string>> models;
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, subKey) != 0) return models;
  std::string name;
  for (std::uint32_t i = 0; key.EnumValue(i, name) == 0; ++i) {
    std::string progId;
    key.GetString(name, progId);
    models.emplace_back(name, progId);
  }
  return models;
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
      step([&] { events_->StatusChanged(kTextInitializing, 1, 2); });
      step([&] {
        if (CameraType.empty()) GetCameraModel();
      });
      step([&] {
        std::string progId;
        RegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, ModelsKey) == 0) key.GetString(CameraType, progId);
        if (progId.empty())
          throw ErrorRecord(429, "", "ActiveX component can't create object");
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
      step([&] { events_->StatusChanged(kTextWaiting, 1, 1); });
    } catch (const ErrorRecord& e) {
      ErrorRecord saved = e;
      events_->StatusChanged(kTextWaiting, 1, 1);
      throw saved;
    }
  });
}

void CApplication::SelectCamera() {
  member("CApplication.SelectCamera", [&] {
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
    if (strProgID.empty() && strModelName.empty())
      throw ErrorRecord(kErrInvalidParameter, "", "Invalid parameter passed to routine.");
    if (oFWK) {
      auto module = std::move(oFWK);
      module->Shutdown();
    }
    if (strProgID.empty()) CameraType = strModelName;
    Init(sCameraID);
  });
}

void CApplication::GetCameraModel() {
  member("CApplication.GetCameraModel", [&] {
    auto models = readModels(ModelsKey);
    if (models.empty())
      throw ErrorRecord(kErrModelListCorrupt, "",
                        "The camera model list is corrupt.  Please remove and re-install "
                        "Framewick.");
    CameraType = windows_->SelectCameraModel(models, CameraType);
  });
}

}  // namespace zel
