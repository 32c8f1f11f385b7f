#pragma once
// The host's windows as its start-up, snap-in host and command object use them: the splash
// and tip windows, the main window's services, the download-progress window and the folder
// choice of the download-all road, and the error dialog. The program puts its windows behind
// this; tests put a recorder.

#include <cstdint>
#include <string>

namespace zel {

class CApplication;
class CUserErr;
class _Settings;

class IHostWindows {
 public:
  virtual ~IHostWindows() = default;

  // --- splash and tip ----------------------------------------------------------------------
  // Creates the splash window, which makes itself top-most, and repaints it (never Show).
  virtual void LoadSplash() = 0;
  virtual void UnloadSplash() = 0;
  // The tip window: shows tip nTipNumber modally when (nTipNumber And ShowTips) is 16384;
  // "Don't show this tip again" adds the number to ShowTips in oConfig.
  virtual void ShowTip(std::int32_t nTipNumber, _Settings& oConfig) = 0;

  // --- the main window -----------------------------------------------------------------------
  virtual void CreateMainWindow(CApplication& oApp) = 0;
  virtual bool MainWindowExists() const = 0;
  // Shows the main window without waiting and repaints it.
  virtual void ShowMainWindow() = 0;
  // Status panel: string nMessage of the host's table, or sMessage when nMessage is 0.
  virtual void UpdateStatus(std::int32_t nMessage, const std::string& sMessage, bool bBusy) = 0;
  virtual void UpdateBatteryStatus() = 0;
  virtual void AfterCameraInitialized() = 0;
  virtual void ShowExifData() = 0;
  virtual void ShowExposure() = 0;
  virtual void ShowRegionStats() = 0;
  virtual void ShowVideo() = 0;
  virtual void ShowNamingOptions() = 0;
  virtual void StartMotionDetection() = 0;
  virtual void StopMotionDetection() = 0;
  // One capture at the configured quality with the main window's follow-up.
  virtual void CapturePic() = 0;
  // A big (1) or small preview shown in the main window; shows its own errors.
  virtual void UpdatePreview(std::int32_t& lngPreviewSize) = 0;
  virtual void SetUI(bool boolEnable, bool index) = 0;
  // After a snap-in changed settings: the focus slider and its text from the camera's focus
  // position, without setting the camera again; shows its own errors.
  virtual void UpdateUIFromSnapIn() = 0;
  virtual std::int32_t hWnd() = 0;
  virtual std::int32_t hDC() = 0;
  // Appends an item to one of the menus mnuFile, mnuView, mnuTools, mnuMotion, mnuSnapIns,
  // mnuHelp or mnuMain; new items of mnuSnapIns and mnuTools are made visible.
  virtual void AddMenuItem(const std::string& menu, const std::string& caption,
                           const std::string& tag) = 0;
  // Number of items of mnuSnapIns, its separator (item 0) included.
  virtual std::int32_t SnapInMenuCount() = 0;
  // Enables or disables the top-level SnapIns menu; enabling hides the separator.
  virtual void EnableSnapInMenu(bool enable) = 0;
  // Saves the main window's position into the configuration when it is visible and
  // neither minimised nor maximised.
  virtual void SaveMainWindowPosition(_Settings& oConfig) = 0;
  // Unloads every open window.
  virtual void UnloadAllWindows() = 0;

  // --- the download-all road -------------------------------------------------------------------
  // The download-progress window, modeless, handling oApp's events; Cancel sets Abort.
  virtual void ShowDownloadProgress(CApplication& oApp) = 0;
  virtual void UnloadDownloadProgress() = 0;
  // The folder choice, modal: the label, the folder text (shown and read back); true when
  // the user cancelled.
  virtual bool SelectDir(const std::string& label, std::string& folder) = 0;
  // Unloads the folder-choice window (nothing when it is not loaded).
  virtual void UnloadSelectDir() = 0;

  // --- errors ----------------------------------------------------------------------------
  // The error dialog for the error the error object holds (which also logs it).
  virtual void DisplayError(CUserErr& err) = 0;
};

}  // namespace zel
