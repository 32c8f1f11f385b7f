#pragma once
// The host's windows in the program: the splash and tip windows, the folder choice and the
// download progress of the download-all road, the camera, model and add/edit model windows,
// the main window frmMain (with the picture, tool and settings windows it opens), and the
// error dialog. The start-up reaches them through IHostWindows, the application object
// through CApplicationWindows.
#include "CApplicationWindows.h"
#include "IHostWindows.h"
#include "frmMain.h"

#include <QPointer>
#include <memory>

class QWidget;
class frmDownloadProgress;
class frmSelectDir;
class frmSplash;

namespace zel {
class modMain;
}

class HostWindows : public zel::IHostWindows, public zel::CApplicationWindows {
 public:
  HostWindows();
  ~HostWindows() override;
  void setHost(zel::modMain* host) { host_ = host; }
  // What the main window reaches outside itself (settings and tool windows, the video
  // window, program starts); set before the main window is created.
  frmMain::Services MainWindowServices;
  frmMain* mainWindow() const { return main_; }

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
  void ShowExposure() override;
  void ShowRegionStats() override;
  void ShowVideo() override;
  void ShowNamingOptions() override;
  void StartMotionDetection() override;
  void StopMotionDetection() override;
  void CapturePic() override;
  void UpdatePreview(std::int32_t& lngPreviewSize) override;
  void SetUI(bool boolEnable, bool index) override;
  void UpdateUIFromSnapIn() override;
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
  using zel::CApplicationWindows::DisplayError;

  // CApplicationWindows
  std::string SelectCamera(const zel::Variant& cameraList) override;
  std::string SelectCameraModel(const std::vector<std::pair<std::string, std::string>>& models,
                                const std::string& current) override;
  bool AddEditCameraModel(std::string& model, std::string& progId, bool boolEdit) override;

 private:
  zel::modMain* host_ = nullptr;
  zel::CApplication* app_ = nullptr;

  QPointer<frmSplash> splash_;
  QPointer<frmMain> main_;
  QPointer<frmDownloadProgress> progress_;
  QPointer<frmSelectDir> selectDir_;
};
