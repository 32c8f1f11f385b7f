#pragma once
// The host's settings, tool and configuration windows as the main window opens them: one
// entry point per window. The modal ones run their whole exchange with the application
// object and the configuration (fill, show, store back) and show their own errors; the
// modeless ones are created, shown and handed back for the caller to keep (they delete
// themselves when closed: keep them in a QPointer).
#include <QPointer>

#include <functional>
#include <string>

#include "automation/Clock.h"
#include "automation/ComPtr.h"

class QWidget;
class frmExposure;
class frmNameOptions;
class frmRegionStats;

namespace zel {
class CApplication;
class CMiscUtils;
class CUserErr;
class _Settings;
}  // namespace zel

namespace zel::dialogs {

// What every window needs of the host.
struct HostContext {
  CUserErr& err;                  // the host's error object
  CMiscUtils& utils;              // window positions, column widths, path tokens, folder dialog
  CApplication& app;              // the application object (its oFWK is the camera module)
  ComPtr<_Settings>& oConfig;     // the current configuration (replaced by a saved one's Load)
  QWidget* owner = nullptr;       // the main window
  std::string appPath;            // $(AppPath): the host program's folder
  Clock* clock = nullptr;         // "now" of the timelapse and camera clock (nullptr: current)
};

// The timelapse dialog, modal. Fills it from the configuration (TimelapseInterval,
// TimelapseStopAfterPhotos, TimelapsePeriodStart/Stop "hh:mm", TimelapseStartTime/StopTime
// "mm/dd/yyyy hh:mm:ss", TimelapseFlags, IncludeCaptureTime); after "&Start" stores the
// values into the application object and the configuration (not saved) and starts the
// series: returns true. After "&Cancel" or the title-bar close stops a running series and
// returns false. A value that cannot be converted is shown; then nothing is stored and no
// series starts (false).
bool RunTimelapse(const HostContext& host);

// The camera information window, modal. With the camera status 8 shows 1007 and opens
// nothing. Fills the fields from the application object (a value the camera does not support,
// 2100, is passed over), shows the window and, after "Update", writes the fields back
// (CameraID also into the configuration key CameraID; 2100 passed over). "Sync to PC" sets
// the camera clock at once. Returns true when the fields were written back.
bool RunCameraInfo(const HostContext& host);

// The exposure window, modeless, owned by host.owner. Connect its events before use:
// Unload, ExposureSettingsChanged(bool fUpdatePreview) (then copy the application object's
// exposure values into the configuration), StatusChanged(n, text, busy).
frmExposure* ShowExposure(const HostContext& host);

// The region statistics window, modeless. Call UpdateStats(region, changed, total) for every
// motion check while it lives; AfterUnload tells it went.
frmRegionStats* ShowRegionStats(const HostContext& host);

// The file naming window, modeless. The caller first writes the application object's next
// file number into the configuration key StartingFileNumber. ApplyChangesEvent: run
// modMain::InitAppFileNameSettings.
frmNameOptions* ShowNameOptions(const HostContext& host);

// The settings dialog, modal. oSnapInList: the host's SnapIns collection (name = ProgID);
// strVideoDeviceList: the video window's devices, each followed by "|". applyChanges runs
// after every "OK"/"Apply" that stored and saved the configuration (modMain::InitAppObject,
// then the video window's ApplySettings). Returns whether anything was applied.
bool RunOptions(const HostContext& host, ComPtr<_Settings> oSnapInList, const std::string& strVideoDeviceList,
                const std::function<void()>& applyChanges);

// The saved configurations window, modal. oMainSettings holds CurrentConfiguration;
// applyExposureSettings is modMain::ApplyExposureSettings. After "Load" host.oConfig is the
// loaded configuration. Returns the name of the configuration in use afterwards (for the
// caption "<title> - <name>").
std::string RunSavedSettings(const HostContext& host, ComPtr<_Settings> oMainSettings,
                             const std::function<void()>& applyExposureSettings);

}  // namespace zel::dialogs
