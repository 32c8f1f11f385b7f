#pragma once
// The host's application object: it holds the camera module, passes the camera's settings
// through to it (each failure gets "CApplication.<member>(Get)!" or "(Set)!" in front of
// its source), keeps the host's settings, runs the picture road (capture, preview,
// download, naming and saving), the capability scan and its option lists, and owns the
// timelapse engine and the external-shutter channel. What happens is told to the windows
// through CApplicationEvents, and to the snap-ins through ThrowSnapInEvent.
//
// Saving never loses a picture: a file is written under a temporary name and appears under
// its own name only when complete; an existing file is never touched (error 1011); a
// picture is erased on the camera only after it was saved.
//
// Numbered errors are raised through the host's error object (CUserErr) with the texts of
// the host's string table (Framewick.txt, carried inside the program file).

#include "CApplicationEvents.h"
#include "CApplicationWindows.h"
#include "CFileIO.h"
#include "FWK_Camera3.h"
#include "IHostApplication.h"
#include "automation/Clock.h"
#include "automation/ComPtr.h"
#include "automation/Variant.h"
#include "com/Date.h"
#include "settings/_Settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CShutterChannel;
class CTimelapseEngine;

namespace zel {

class CUserErr;

class CApplication : public IHostApplication {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // The snap-in fan-out; arguments that snap-ins may change are by-reference values.
  using SnapInSink = std::function<void(FWKCam2::SnapInEvents, std::span<Variant>)>;
  // Decodes the EXIF block of a picture: the EXIF reader's table, or empty.
  using ExifReader = std::function<Variant(const Bytes&)>;
  // Expands path tokens in a path.
  using PathExpander = std::function<std::string(const std::string&)>;

  // With an error object of its own, pointed at the running program's string table.
  CApplication();
  // With the host's error object; every wait and timer follows `clock`.
  explicit CApplication(CUserErr& err, Clock& clock = Clock::current());
  ~CApplication() override;
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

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
  // Checks its arguments, shuts the working module down and binds the module of another
  // model.
  void ChangeCameraModel(const std::string& strModelName, const std::string& strProgID,
                         const std::string& sCameraID);
  // Lets the user choose CameraType from the model table.
  void GetCameraModel();
  // Lets the user add a model entry (or, with boolEdit, change one chosen first) and saves
  // the model table.
  void AddEditCameraModel(bool boolEdit);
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
  CUserErr& ErrorObject() { return *err_; }
  CTimelapseEngine& TimeLapse() { return *timelapse_; }
  CShutterChannel& Shutter() { return *shutter_; }

  void ThrowSnapInEvent(FWKCam2::SnapInEvents fEvent, std::span<Variant> vParms);

  // --- settings passed through to the camera module ----------------------------------------
  bool Abort();  // held by the timelapse engine, also read by DownloadAllPics
  void Abort(bool v);
  std::int32_t BatteryStatus();
  std::int32_t Bias();
  void Bias(std::int32_t v);
  std::int32_t BurstMaxPics();
  void BurstMaxPics(std::int32_t v);
  std::int32_t CameraNumber();
  void CameraNumber(std::int32_t v);
  std::string CameraID() override;
  void CameraID(const std::string& v);
  std::int32_t CameraStatus();  // 8 (csNotFound) with no module
  Date CameraTime();
  void CameraTime(Date v);
  std::int32_t CameraTimeout();
  void CameraTimeout(std::int32_t lngSeconds);
  std::int32_t CameraTimeoutHost();
  void CameraTimeoutHost(std::int32_t lngSeconds);
  std::int32_t CameraTimeoutLCD();
  void CameraTimeoutLCD(std::int32_t lngSeconds);
  std::string CameraTypeName();
  FWKCam2::FWK_CaptureMode3 CaptureMode();  // errors pass unchanged
  void CaptureMode(FWKCam2::FWK_CaptureMode3 v);
  std::int32_t ExternalFlashMode();  // errors pass unchanged
  void ExternalFlashMode(std::int32_t v);
  std::int32_t FlashMode();
  void FlashMode(std::int32_t lngNewMode);
  std::int32_t FocalLength();
  void FocalLength(const std::int32_t& lngFocalLength);  // the module's adjustment stays there
  FWKCam2::FWK_FocusMode3 FocusMode();
  void FocusMode(FWKCam2::FWK_FocusMode3 v);
  std::int32_t ISO();
  void ISO(std::int32_t lngNewSpeed);
  std::int32_t LCDBrightness();
  void LCDBrightness(std::int32_t lngBrightness);
  FWKCam2::FWK_LCDMode3 LCDState();
  void LCDState(FWKCam2::FWK_LCDMode3 lngNewState);
  std::int32_t MeteringMode();
  void MeteringMode(std::int32_t lngNewMode);
  std::int32_t NumberOfPics();
  std::int32_t RemainingPics();
  double WhiteBalance();
  void WhiteBalance(double dblWhiteBalance);  // rounded half to even
  std::int32_t Zoom();
  void Zoom(const std::int32_t& lngZoom);  // the module's adjustment stays in the module
  std::int32_t ZoomMin();
  std::int32_t ZoomMax();

  void GetExposureProps(std::int32_t& lngMode, double& dblAperture, double& dblShutter);
  void SetExposureProps(std::int32_t& lngMode, double& dblAperture, double& dblShutter) override;
  void GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& dblAperture,
                   double& dblShutter);
  void TranslateExposureSettings(std::int32_t lngMode, double dblAperture, double& dblShutter,
                                 std::string& strMode, std::string& strAperture,
                                 std::string& strShutter);

  // --- settings held here ------------------------------------------------------------------
  std::string CameraType;
  std::int32_t CaptureQuality() override { return captureQuality_; }
  void CaptureQuality(std::int32_t nQuality) { captureQuality_ = nQuality; }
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
  // Folder of preview files; previews go into a private folder of this user inside it
  // (the folder itself when it is one already).
  std::string WorkDir;

  // --- timelapse and webcam upload (held by the timelapse engine) ------------------------------
  std::int32_t TimelapseFlags() const;
  void TimelapseFlags(std::int32_t nFlags);
  std::int32_t TimelapseInterval() const;
  void TimelapseInterval(std::int32_t nInterval);
  Date TimelapsePeriodStart() const;
  void TimelapsePeriodStart(Date timeStart);
  Date TimelapsePeriodStop() const;
  void TimelapsePeriodStop(Date timeStop);
  Date TimelapseStartTime() const;
  void TimelapseStartTime(Date dateStart);
  Date TimelapseStopTime() const;
  void TimelapseStopTime(Date dateStop);
  std::int32_t TimelapseStopAfterPhotos() const;
  void TimelapseStopAfterPhotos(std::int32_t nNumberofPhotos);
  std::int32_t TimelapsePhotosTaken() const;
  bool IncludeCaptureTime() const;
  void IncludeCaptureTime(bool v);
  bool DeleteAfterUpload() const;
  void DeleteAfterUpload(bool v);
  std::string FTPPassword() const;
  void FTPPassword(const std::string& v);
  std::string FTPProxyServer() const;
  void FTPProxyServer(const std::string& v);
  std::string FTPTargetFile() const;
  void FTPTargetFile(const std::string& v);
  std::string FTPTargetFolder() const;
  void FTPTargetFolder(const std::string& v);
  std::string FTPTargetIP() const;
  void FTPTargetIP(const std::string& v);
  std::int32_t FTPTargetPort() const;
  void FTPTargetPort(std::int32_t v);
  std::string FTPUsername() const;
  void FTPUsername(const std::string& v);
  void StartTimeLapse();
  void StopTimeLapse();

  // --- external shutter ----------------------------------------------------------------------
  bool ExternalShutterEnabled() const;
  void ExternalShutterEnabled(bool bEnable);  // starts or stops listening

  // --- naming ------------------------------------------------------------------------------
  std::string GeneratedPrefix();
  std::int32_t NextFileNumber();  // advances the number, raises FileNumberChanged
  void NextFileNumber(std::int32_t nNew) { fileNumber_ = nNew; }
  Variant ExifData() const { return exifData_; }
  void GetExifExposureSettings(std::string& strMode, std::string& strAperture,
                               std::string& strShutter);

  // --- capture, preview, download ------------------------------------------------------------
  std::string CapturePic(std::int32_t lngResolution) override;
  std::string GetPreviewPic(std::int32_t& lngSize, bool bQuiet, bool fDelete,
                            std::int32_t& nResolutionUsed);
  void DeleteCameraPic(std::int32_t lngPicNum);
  void DownloadAllPics(const std::string& strTargetDir);
  // The pictures the last DownloadAllPics saved (also when it stopped by an error).
  std::int32_t PicturesDownloaded() const { return picturesDownloaded_; }
  // The pictures it passed over because another program took or erased them, or was using
  // the camera then (they are saved by that program or still on the camera). After a run that
  // ended normally the two add up to the pictures the camera held at its start.
  std::int32_t PicturesSkipped() const { return picturesSkipped_; }

  // --- capability scan and option lists ---------------------------------------------------
  // Where the scanned lists are stored: ConfigsKey\<configuration>\Res (ISO, Metering, WB)
  // under HKEY_LOCAL_MACHINE. The configuration's name comes from CurrentConfigurationName
  // (by default the CurrentConfiguration value of the host's main key).
  std::string MainKey = "SOFTWARE\\Vellmar\\Framewick\\1.5";
  std::string ConfigsKey = "SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs";
  std::function<std::string()> CurrentConfigurationName;

  ComPtr<_Settings> SavedResolutions() const { return savedResolutions_; }
  void SavedResolutions(ComPtr<_Settings> oNew) { savedResolutions_ = std::move(oNew); }
  ComPtr<_Settings> SavedISOs() const { return savedISOs_; }
  void SavedISOs(ComPtr<_Settings> oNew) { savedISOs_ = std::move(oNew); }
  ComPtr<_Settings> SavedMeteringModes() const { return savedMeteringModes_; }
  void SavedMeteringModes(ComPtr<_Settings> oNew) { savedMeteringModes_ = std::move(oNew); }
  ComPtr<_Settings> SavedWhiteBalances() const { return savedWhiteBalances_; }
  void SavedWhiteBalances(ComPtr<_Settings> oNew) { savedWhiteBalances_ = std::move(oNew); }

  // Takes a big preview at every resolution index 1..75 with ISO, metering mode and white
  // balance set to that index too, and records what the camera really carried out. The
  // camera's ISO, metering mode, white balance and the preview quality are put back at the
  // end, whatever happened.
  void ScanForResolutions();
  // Fill a combo box (any object answering Clear, AddItem, NewIndex and ItemData by name)
  // from the scanned list, or through the camera module's own filler when there is none.
  void LoadComboWithQuality(ComPtr<IDispatch>& cmb);
  void LoadComboWithISOs(ComPtr<IDispatch>& cmb);
  void LoadComboWithMeteringModes(ComPtr<IDispatch>& cmb);
  void LoadComboWithWhiteBalance(ComPtr<IDispatch>& cmb);

  // --- IHostApplication (the timelapse engine's and the shutter channel's view) ----------------
  void ApplyCameraSetting(const std::string& word, std::int32_t value) override;
  void RaiseEvent(Event event) override;
  void RaiseTimelapseError(std::int32_t number, const std::string& source,
                           const std::string& description) override;
  void RaisePublishProgress(const std::string& message) override;
  void FireSnapInEvent(FWKCam2::SnapInEvents event, const std::vector<std::string>& args) override;
  void DoEvents() override;
  void DisplayError(const ErrorRecord& error) override;

 private:
  CApplication(CUserErr* err, Clock& clock);
  template <class F>
  decltype(auto) member(const char* procedure, F&& f);
  // `cameraName`: picture n's camera file name when the caller has read it already (it is
  // then not read again).
  std::string DownloadPic(std::int32_t n, const std::string& folder, std::int32_t total,
                          bool quiet, const std::string* cameraName = nullptr);
  // `fromCamera`: the camera's picture the bytes were read from (0: none to ask about); just
  // before the file takes its name the camera module is asked whether another program took it
  // over meanwhile: if so the file is not written (the busy error, a camera step).
  void WritePic(const std::string& path, Bytes& bytes, const std::string& type, bool quiet,
                std::int32_t fromCamera = 0);
  void ExtractExif(const Bytes& bytes);
  // Runs one of a picture's steps on the camera; a failure there is noted as the camera's
  // (not, say, the file's), for DownloadAllPics to judge, with the step in words ("reading
  // picture 12") for the report of a run that it ends.
  template <class F>
  decltype(auto) cameraStep(const std::string& step, F&& f);
  // The number of pictures the camera holds now; none when it cannot say.
  std::optional<std::int32_t> picturesNow();
  FWKCam2::FWK_Camera3& camera();
  std::string expand(const std::string& path);
  std::string previewFolder();
  [[noreturn]] void raise(std::int32_t number, const std::string& messageData = {});
  ComPtr<_Settings> loadModels();
  std::string configurationKey();
  void loadCombo(const char* procedure, const ComPtr<_Settings>& list,
                 const std::function<void(ComPtr<IDispatch>&)>& moduleFiller,
                 ComPtr<IDispatch>& cmb);
  void scanSteps();

  std::unique_ptr<CUserErr> ownErr_;
  CUserErr* err_;
  Clock& clock_;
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
  std::int32_t captureQuality_ = 0;
  std::uint32_t previewCount_ = 0;
  std::int32_t picturesDownloaded_ = 0;
  std::int32_t picturesSkipped_ = 0;
  bool cameraStepFailed_ = false;
  std::string failedCameraStep_;
  ComPtr<_Settings> savedResolutions_, savedISOs_, savedMeteringModes_, savedWhiteBalances_;
  std::unique_ptr<CTimelapseEngine> timelapse_;
  std::unique_ptr<CShutterChannel> shutter_;
};

}  // namespace zel
