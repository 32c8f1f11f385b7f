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
  // The timelapse dialog: modal. The hook runs the whole exchange: fills the dialog from the
  // configuration, and after OK stores the values into the application object and the
  // configuration and starts the series; Cancel (or the close box) stops a series. True when a
  // series started.
  std::function<bool(QWidget* owner)> Timelapse;
  // View > Camera Info...: modal; the hook fills the window from the application object and
  // writes the fields back when the user confirmed (a value the camera does not support is
  // passed over both ways).
  std::function<void(QWidget* owner)> CameraInfo;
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
