#pragma once
// The host's windows in the program: the splash and tip windows, the folder choice and the
// download progress of the download-all road, the camera, model and add/edit model windows,
// the picture windows (full screen, LCD video, EXIF data) and the about box, with a stand-in
// main window until the real one exists; and the error dialog.
#include "CApplicationWindows.h"
#include "IHostWindows.h"

#include <QPointer>
#include <memory>

class StandInMainWindow;
class QWidget;
class frmDownloadProgress;
class frmExifData;
class frmFullScreen;
class frmLCDVideo;
class frmSelectDir;
class frmSplash;

namespace zel {
class modMain;
}

class HostStandInWindows : public zel::IHostWindows, public zel::CApplicationWindows {
 public:
  HostStandInWindows();
  ~HostStandInWindows() override;
  void setHost(zel::modMain* host) { host_ = host; }

  void LoadSplash() override;
  void UnloadSplash() override;
  void ShowTip(std::int32_t nTipNumber, zel::_Settings& oConfig) override;
  void CreateMainWindow(zel::CApplication& oApp) override;
  bool MainWindowExists() const override { return !main_.isNull(); }
  void ShowMainWindow() override;
  void UpdateStatus(std::int32_t nMessage, const std::string& sMessage, bool bBusy) override;
  void UpdateBatteryStatus() override;
  void AfterCameraInitialized() override;
  void ShowExifData() override;
  void ShowExposure() override {}
  void ShowRegionStats() override {}
  void ShowVideo() override {}
  void ShowNamingOptions() override {}
  void StartMotionDetection() override {}
  void StopMotionDetection() override {}
  void CapturePic() override;
  void UpdatePreview(std::int32_t& lngPreviewSize) override;
  void SetUI(bool boolEnable, bool index) override;
  void UpdateUIFromSnapIn() override {}
  std::int32_t hWnd() override;
  std::int32_t hDC() override { return 0; }
  void AddMenuItem(const std::string& menu, const std::string& caption, const std::string& tag) override;
  std::int32_t SnapInMenuCount() override;
  void EnableSnapInMenu(bool enable) override;
  void SaveMainWindowPosition(zel::_Settings& oConfig) override;
  void UnloadAllWindows() override;
  void ShowDownloadProgress(zel::CApplication& oApp) override;
  void UnloadDownloadProgress() override;
  bool SelectDir(const std::string& label, std::string& folder) override;
  void UnloadSelectDir() override;
  void DisplayError(zel::CUserErr& err) override;

  // CApplicationWindows
  std::string SelectCamera(const zel::Variant& cameraList) override;
  std::string SelectCameraModel(const std::vector<std::pair<std::string, std::string>>& models,
                                const std::string& current) override;
  bool AddEditCameraModel(std::string& model, std::string& progId, bool boolEdit) override;

  // The main window's picture windows and about box.
  void ShowFullScreen();
  void ToggleLCDVideo();
  void ShowAbout();

 private:
  QString text(std::int32_t id, const char* fallback) const;
  void showError(const zel::ErrorRecord& e);

  zel::modMain* host_ = nullptr;
  zel::CApplication* app_ = nullptr;
  void reloadExif();
  void showInFullScreen(const std::string& file);

  QPointer<frmSplash> splash_;
  QPointer<StandInMainWindow> main_;
  QPointer<frmDownloadProgress> progress_;
  QPointer<frmSelectDir> selectDir_;
  QPointer<frmFullScreen> fullScreen_;
  QPointer<frmLCDVideo> lcdVideo_;
  QPointer<frmExifData> exifData_;
};
