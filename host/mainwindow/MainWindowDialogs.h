#pragma once
// The main window's seam to the host's settings and tool windows that live in the dialogs
// library: one hook per window the main window opens. The program fills them where it
// creates the main window; a hook left empty shows that the window is not available, so
// every command still ends in something the user can see.
//
// Modal windows (options, timelapse, camera information, saved settings) run inside their
// hook. Modeless ones (exposure, naming options, region statistics) are created by their
// hook, shown, and handed back as a ToolWindow: the main window keeps the window (a QPointer,
// so a window that deletes itself reads as closed) and calls its members through the
// functions the hook filled in. Their events come back through the callbacks the main window
// passes in.
#include "automation/AutomationDate.h"
#include "automation/ComPtr.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace FWKCam2 {
class FWK_Camera3;
}

namespace zel {

// The boxes of the timelapse dialog as the main window fills them from the configuration
// and reads them back after OK. Texts are what the boxes show; the check boxes are 0 or 1.
struct TimelapseDialogValues {
  std::string txtInterval;          // "TimelapseInterval"
  std::string txtStopAfterPhotos;   // "TimelapseStopAfterPhotos"
  std::string txtPeriodStart;       // "hh:mm"
  std::string txtPeriodStop;        // "hh:mm"
  double txtStartTime = 0;          // date and time (automation date)
  double txtStopTime = 0;
  int chkWebCam = 0;                // 0x4000
  int chkLocalWebCam = 0;           // 4, only meaningful while chkWebCam is 1
  bool chkLocalWebCamEnabled = false;
  int chkStopAfter = 0;             // 2
  int chkStopAt = 0;                // 1
  int chkIncludeCaptureTime = 0;
};

// The camera information dialog's controls: filled from the application object (a value the
// camera does not support leaves `has...` false and the control as the dialog made it), read
// back when the user confirmed.
struct CameraInfoValues {
  std::string txtCameraID;
  std::string txtCameraTimeout, txtCameraTimeoutHost, txtCameraTimeoutLCD;
  std::int32_t sldrLCDBrightness = 0;
  bool hasCameraID = false, hasTimeout = false, hasTimeoutHost = false, hasTimeoutLCD = false,
       hasLCDBrightness = false;
};

// A modeless tool window opened by a hook.
struct ToolWindow {
  QPointer<QWidget> window;
  // Region statistics: UpdateStats(region, changed pixels, total pixels).
  std::function<void(const std::string&, double, double)> UpdateStats;
  // Naming options: the starting-number box.
  std::function<void(std::int32_t)> SetStartingNumber;
};

struct MainWindowDialogs {
  // Tools > Options...: modal, owned by `owner`; gets the camera module and the video device
  // list. While it is open, each Apply/OK calls applyChanges (the main window then copies
  // the configuration into the application object again).
  std::function<void(QWidget* owner, ComPtr<FWKCam2::FWK_Camera3> oFWK, const std::string& videoDevices,
                     std::function<void()> applyChanges)>
      Options;
  // The timelapse dialog: modal; values filled in, changed by the user. True on OK (the main
  // window then stores the values and starts the series), false on Cancel or the close box.
  std::function<bool(QWidget* owner, TimelapseDialogValues& values)> Timelapse;
  // View > Camera Info...: modal; true when confirmed (values read back), false on Cancel.
  std::function<bool(QWidget* owner, CameraInfoValues& values)> CameraInfo;
  // View > Exposure Controls...: modeless, owned by `owner`. settingsChanged(updatePreview)
  // after the window pushed its values to the application object; statusChanged(message
  // number, text, busy); unloaded() when it closes.
  std::function<ToolWindow(QWidget* owner, std::function<void(bool)> settingsChanged,
                           std::function<void(std::int32_t, const std::string&, bool)> statusChanged,
                           std::function<void()> unloaded)>
      Exposure;
  // The file-naming window: modeless, owned by `owner`; applyChanges after Apply/OK. The
  // returned window may be shown again (the main window calls this hook with the window it
  // holds as `existing`, which the hook shows anew).
  std::function<ToolWindow(QWidget* owner, const ToolWindow& existing, std::function<void()> applyChanges)>
      NameOptions;
  // Tools > Saved Configurations...: modal; the main window re-reads its caption afterwards.
  std::function<void(QWidget* owner)> SavedSettings;
  // Motion Detection > Show Region Live Stats: modeless without owner; unloaded() when it closes.
  std::function<ToolWindow(std::function<void()> unloaded)> RegionStats;
};

}  // namespace zel
