#include "HostDialogHooks.h"

#include "HostDialogs.h"
#include "frmExposure.h"
#include "frmNameOptions.h"
#include "frmRegionStats.h"
#include "modMain.h"

#include <QLineEdit>

namespace zel {

MainWindowDialogs HostDialogHooks(modMain& host, Clock* clock) {
  auto context = [&host, clock](QWidget* owner) {
    return dialogs::HostContext{host.Err(),      host.Utils(), *host.oApplication, host.oConfig,
                                owner,           host.AppPath(), clock};
  };
  MainWindowDialogs d;
  d.Options = [&host, context](QWidget* owner, ComPtr<FWKCam2::FWK_Camera3>, const std::string& videoDevices,
                               std::function<void()> applyChanges) {
    dialogs::RunOptions(context(owner), host.SnapIns().oSnapInSettings, videoDevices, applyChanges);
  };
  d.Timelapse = [context](QWidget* owner) { return dialogs::RunTimelapse(context(owner)); };
  d.CameraInfo = [context](QWidget* owner) { dialogs::RunCameraInfo(context(owner)); };
  d.Exposure = [context](QWidget* owner, std::function<void(bool)> settingsChanged,
                         std::function<void(std::int32_t, const std::string&, bool)> statusChanged,
                         std::function<void()> unloaded) {
    ToolWindow shown;
    frmExposure* f = dialogs::ShowExposure(context(owner));
    if (!f) return shown;
    f->ExposureSettingsChanged = std::move(settingsChanged);
    f->StatusChanged = std::move(statusChanged);
    f->Unload = std::move(unloaded);
    shown.window = f;
    return shown;
  };
  d.NameOptions = [&host, context](QWidget* owner, const ToolWindow& existing, std::function<void()> applyChanges) {
    // The window already open is shown again with the next file number the main window has
    // just stored; otherwise a new one opens.
    if (existing.window) {
      if (existing.SetStartingNumber)
        existing.SetStartingNumber(
            host.oConfig->get_Item(Variant("StartingFileNumber"), Variant(0))->get_Value().toI4());
      existing.window->show();
      existing.window->raise();
      existing.window->activateWindow();
      return existing;
    }
    ToolWindow shown;
    frmNameOptions* f = dialogs::ShowNameOptions(context(owner));
    if (!f) return shown;
    f->ApplyChangesEvent = std::move(applyChanges);
    QPointer<frmNameOptions> window = f;
    shown.window = f;
    shown.SetStartingNumber = [window](std::int32_t n) {
      if (window) window->txtStartingNumber->setText(QString::number(n));
    };
    return shown;
  };
  d.SavedSettings = [&host, context](QWidget* owner) {
    dialogs::RunSavedSettings(context(owner), host.oMainSettings, [&host] { host.ApplyExposureSettings(); });
  };
  d.RegionStats = [context](std::function<void()> unloaded) {
    ToolWindow shown;
    frmRegionStats* f = dialogs::ShowRegionStats(context(nullptr));
    if (!f) return shown;
    f->AfterUnload = std::move(unloaded);
    QPointer<frmRegionStats> window = f;
    shown.window = f;
    shown.UpdateStats = [window](const std::string& region, double changed, double total) {
      if (window) window->UpdateStats(region, changed, total);
    };
    return shown;
  };
  return d;
}

}  // namespace zel
