#include "HostDialogHooks.h"

#include "HostDialogs.h"
#include "frmExposure.h"
#include "frmNameOptions.h"
#include "frmRegionStats.h"
#include "frmVideo.h"
#include "modMain.h"

#include <QLineEdit>
#include <QPointer>

namespace zel {

namespace {

// The seam's window over frmVideo. An unloaded window deletes itself at a later turn of the
// event loop, which may be long in coming (the device probe's window, unloaded while the main
// window loads, lingered hidden for minutes); the holder unloads a window still open when it
// goes and deletes it with itself. The main window releases a holder only after its window's
// unloading has returned.
class HostVideo : public IVideoWindow {
 public:
  explicit HostVideo(frmVideo* w) : w_(w) {}
  ~HostVideo() override {
    if (!w_) return;
    if (!w_->isUnloaded()) {
      w_->Unloaded = nullptr;
      w_->MotionDetected = nullptr;
      w_->AfterMotionCheck = nullptr;
      w_->MotionMonitorChanged = nullptr;
      w_->OnKeyPress = nullptr;
      w_->Unload();
    }
    delete w_.data();
  }
  QWidget* window() override { return w_; }
  std::string DeviceList() override { return w_ ? w_->DeviceList() : std::string(); }
  void DeviceIndex(std::int16_t index) override {
    if (w_) w_->DeviceIndex = index;
  }
  void StartVideo() override { need().StartVideo(); }
  void RestartVideo() override { need().RestartVideo(); }
  void ShowRegions() override { need().ShowRegions(); }
  void MotionMonitor(bool on) override { need().MotionMonitor(on); }
  void ApplySettings() override { need().ApplySettings(); }
  // The window's Unloaded may release this holder: nothing of it is used afterwards.
  void Unload() override {
    QPointer<frmVideo> w = w_;
    if (w) w->Unload();
  }

 private:
  frmVideo& need() {
    if (!w_) throw ErrorRecord::objectNotSet();
    return *w_;
  }
  QPointer<frmVideo> w_;
};

}  // namespace

VideoWindowFactory HostVideoWindow(modMain& host, Clock* clock) {
  return [&host, clock](VideoWindowEvents events) -> std::unique_ptr<IVideoWindow> {
    const dialogs::HostContext context{host.Err(), host.Utils(), *host.oApplication, host.oConfig,
                                       nullptr,    host.AppPath(), clock};
    auto* w = new frmVideo(context);
    w->Unloaded = std::move(events.Unloaded);
    w->MotionDetected = std::move(events.MotionDetected);
    w->AfterMotionCheck = std::move(events.AfterMotionCheck);
    w->MotionMonitorChanged = std::move(events.MotionMonitorChanged);
    w->OnKeyPress = std::move(events.OnKeyPress);
    return std::make_unique<HostVideo>(w);
  };
}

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
