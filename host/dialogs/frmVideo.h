#pragma once
// The video and motion-detection window: it carries the video control Lumawatch1, connects
// it to the capture device the owner names (DeviceIndex), starts the live video, pushes the
// motion part of the configuration into the control (ApplySettings), switches monitoring
// with the snap-in events around the switch and stays above every other window while the
// control monitors. The control's motion reports and key presses travel on as the window's
// own events. Modeless and sizable; the owner places it and keeps its rectangle.
//
// The control is called late-bound by dispatch id only and takes its stored design state
// from the window (kStoredForm) through the containment interface.
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"

class QAction;
class QMenu;

namespace zel {
class CApplication;
class CMiscUtils;
class CUserErr;
class DispatchEventSink;
class _Settings;
namespace forms {
class ControlContainer;
}
namespace dialogs {
struct HostContext;
}
}  // namespace zel

class frmVideo : public QMainWindow {
 public:
  // The control's stored state kept in the window definition: 57 bytes, extent 1720 x 1720
  // HIMETRIC, detection algorithm 3 (adaptive), everything else at the control's defaults.
  static const std::array<std::uint8_t, 57> kStoredForm;

  // Creates the window hidden and runs its loading: texts, then the control of `progId`
  // (the video control unless a caller names another class). A control that cannot be
  // created is shown as an error of the loading; the window then stays without one.
  explicit frmVideo(const zel::dialogs::HostContext& host, const std::string& progId = {});
  ~frmVideo() override;

  // --- public members, as the owner calls them ------------------------------------------------
  void InitRegions();
  void RestartVideo();
  void ShowRegions();
  bool MotionMonitor();
  void MotionMonitor(bool v);
  // Raise their errors to the caller ("frmVideo.StartVideo!", "frmVideo.ApplySettings!").
  void StartVideo();
  void ApplySettings();
  std::string DeviceList();
  bool ShowVideoDisplayDlg();
  bool ShowVideoFormatDlg();
  bool ShowVideoSourceDlg();
  std::int32_t PreviewFrameRate();
  void PreviewFrameRate(std::int32_t vNewValue);
  std::int16_t DeviceIndex = 0;

  // Unloads the window: monitoring off, stream stopped, driver disconnected, then Unloaded;
  // the window deletes itself afterwards. Runs once, whether by this call or the close box.
  void Unload();

  // --- events, in their order of declaration --------------------------------------------------
  std::function<void()> Unloaded;
  std::function<void(const std::string& sRegionName, double nChanged, double nTotal)> MotionDetected;
  std::function<void(const std::string& sRegionName, double nChanged, double nTotal)> AfterMotionCheck;
  std::function<void(bool bNewValue)> MotionMonitorChanged;
  std::function<void(std::int16_t& KeyAscii)> OnKeyPress;

  // --- what tests and the owner look at ---------------------------------------------------------
  zel::forms::ControlContainer* Lumawatch1() const { return Lumawatch1_; }
  QAction* mnuVideo(int index) const { return mnuVideo_[static_cast<std::size_t>(index)]; }
  QMenu* mnuMain() const { return mnuMain_; }
  // The sink the control raises its events on (the events reach the window through it).
  zel::IDispatch* controlEvents() const;
  bool isUnloaded() const { return unloaded_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Form_Load(const std::string& progId);
  void Form_Unload();
  void mnuVideo_Click(int index);
  void Lumawatch1_AfterMotionCheck(std::span<zel::Variant> args);
  void Lumawatch1_MotionDetected(std::span<zel::Variant> args);
  void Lumawatch1_MotionMonitorChanged(std::span<zel::Variant> args);
  void Lumawatch1_OnKeyPress(std::span<zel::Variant> args);

  // Late-bound calls on the control by dispatch id; 91 without a control.
  zel::Variant get(zel::DispId id);
  void let(zel::DispId id, zel::Variant value);
  zel::Variant call(zel::DispId id);
  zel::Variant config(const char* key) const;

  zel::CUserErr& err_;
  zel::CMiscUtils& utils_;
  zel::CApplication& app_;
  zel::ComPtr<zel::_Settings>& oConfig_;
  std::string appPath_;
  QWidget* client_ = nullptr;
  zel::forms::ControlContainer* Lumawatch1_ = nullptr;
  zel::ComPtr<zel::DispatchEventSink> sink_;
  QMenu* mnuMain_ = nullptr;
  std::array<QAction*, 3> mnuVideo_{};
  bool unloaded_ = false;
};
