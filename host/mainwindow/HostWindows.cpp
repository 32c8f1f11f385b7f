/*
 * Creates, shows and removes the host's windows and passes the application's requests on to the
 * main window. Windows kept between calls sit in QPointers, which turn null when the widget is
 * deleted, so the forwarding methods test main_ and do nothing once it is gone. The camera and
 * model dialogs live on the stack for a single exec. setHost has to come first, since the methods
 * that create a window return early while host_ is null. Creating the main window or showing the
 * progress window makes it the application object's event sink.
 */
#include "HostWindows.h"

#include "CApplication.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "frmAddEditCameraModel.h"
#include "frmDownloadProgress.h"
#include "frmExifData.h"
#include "frmFullScreen.h"
#include "frmLCDVideo.h"
#include "frmSelectCamera.h"
#include "frmSelectCameraBrand.h"
#include "frmSelectDir.h"
#include "frmShowTip.h"
#include "frmSplash.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "modMain.h"
#include "settings/_Settings.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

HostWindows::HostWindows() = default;

HostWindows::~HostWindows() {
  // The list copies raw pointers before the first delete, so main_ has to come last: the progress
  // and folder windows are constructed with it, and a parent deletes its children, which would
  // leave their copies dangling. Null entries are harmless to delete.
  for (QWidget* w : {static_cast<QWidget*>(splash_.data()), static_cast<QWidget*>(progress_.data()),
                     static_cast<QWidget*>(selectDir_.data()), static_cast<QWidget*>(main_.data())})
    delete w;
}

// --- splash and tip --------------------------------------------------------------------------

void HostWindows::LoadSplash() {
  // Loaded, top-most and repainted; it is never shown by the start-up itself.
  if (!host_) return;
  splash_ = new frmSplash(host_->Err());
  splash_->repaint();
}

void HostWindows::UnloadSplash() {
  if (splash_) splash_->deleteLater();
  // Cleared at once, although the widget lives until the event loop runs, so neither the
  // destructor nor a second call touches it again.
  splash_ = nullptr;
}

void HostWindows::ShowTip(std::int32_t n, zel::_Settings& oConfig) {
  if (!host_) return;
  // Held in a QPointer because the window can delete itself inside ShowTip; the test below must
  // come before any other use of it.
  QPointer<frmShowTip> tip = new frmShowTip(host_->Err(), oConfig);
  tip->ShowTip(n);  // unloads itself when the tip is off
  if (!tip || tip->fCancel) return;
  tip->exec();
  delete tip.data();
}

// --- main window -----------------------------------------------------------------------------

void HostWindows::CreateMainWindow(zel::CApplication& oApp) {
  if (!host_) return;
  app_ = &oApp;
  main_ = new frmMain(*host_, oApp, MainWindowServices);
  oApp.SetEventSink(main_->events());
}

void HostWindows::ShowMainWindow() {
  if (!main_) return;
  main_->show();
  main_->repaint();
}

void HostWindows::UpdateStatus(std::int32_t nMessage, const std::string& sMessage, bool bBusy) {
  if (main_) main_->UpdateStatus(nMessage, sMessage, bBusy);
}

void HostWindows::UpdateBatteryStatus() {
  if (main_) main_->UpdateBatteryStatus();
}

void HostWindows::AfterCameraInitialized() {
  if (main_) main_->AfterCameraInitialized();
}

void HostWindows::ShowExifData() {
  if (main_) main_->ShowExifData();
}
void HostWindows::ShowExposure() {
  if (main_) main_->ShowExposure();
}
void HostWindows::ShowRegionStats() {
  if (main_) main_->ShowRegionStats();
}
void HostWindows::ShowVideo() {
  if (main_) main_->ShowVideo();
}
void HostWindows::ShowNamingOptions() {
  if (main_) main_->ShowNamingOptions();
}
void HostWindows::StartMotionDetection() {
  if (main_) main_->StartMotionDetection();
}
void HostWindows::StopMotionDetection() {
  if (main_) main_->StopMotionDetection();
}

void HostWindows::CapturePic() {
  if (main_) main_->CapturePic();
}

// Without a main window lngPreviewSize keeps the caller's value.
void HostWindows::UpdatePreview(std::int32_t& lngPreviewSize) {
  if (main_) main_->UpdatePreview(lngPreviewSize);
}

void HostWindows::SetUI(bool boolEnable, bool index) {
  if (main_) main_->SetUI(boolEnable, index ? 1 : 0);
}

void HostWindows::UpdateUIFromSnapIn() {
  if (main_) main_->UpdateUIFromSnapIn();
}

std::int32_t HostWindows::hWnd() {
  // Masked to 31 bits so the result is never negative: an id of 0x80000005 comes back as 5. Zero
  // means there is no main window.
  return main_ ? static_cast<std::int32_t>(main_->winId() & 0x7FFFFFFF) : 0;
}

void HostWindows::AddMenuItem(const std::string& menu, const std::string& caption, const std::string& tag) {
  if (main_) main_->AddMenuItem(menu, caption, tag);
}

// Without a main window the count is 1, not 0.
std::int32_t HostWindows::SnapInMenuCount() { return main_ ? main_->SnapInMenuCount() : 1; }

void HostWindows::EnableSnapInMenu(bool enable) {
  if (main_) main_->EnableSnapInMenu(enable);
}

void HostWindows::SaveMainWindowPosition(zel::_Settings& oConfig) {
  // A hidden, minimized or maximized window leaves the stored position as it was.
  if (!main_ || !main_->isVisible() || main_->isMinimized() || main_->isMaximized()) return;
  zel::forms::TwipsRect r = zel::forms::normalRect(main_);
  // Left, top, width and height in twips with fractions dropped, then a fixed 0, for example
  // "1500,300,12000,9000,0".
  std::string value = std::to_string(static_cast<int>(r.left)) + "," + std::to_string(static_cast<int>(r.top)) +
                      "," + std::to_string(static_cast<int>(r.width)) + "," +
                      std::to_string(static_cast<int>(r.height)) + ",0";
  oConfig.get_Item(zel::Variant("frmMain"))->put_Value(zel::Variant(value));
}

void HostWindows::UnloadAllWindows() {
  // The tool and picture windows close (saving what they keep), the others go.
  if (main_) main_->UnloadToolWindows();
  // The pointers are not cleared here; they turn null when the event loop deletes the widgets, so
  // MainWindowExists stays true until then. The destructor deletes what is still left.
  for (QWidget* w : {static_cast<QWidget*>(splash_.data()), static_cast<QWidget*>(progress_.data()),
                     static_cast<QWidget*>(selectDir_.data())})
    if (w) {
      w->hide();
      w->deleteLater();
    }
  if (main_) {
    // Detached first, so the application object holds no sink that is about to be deleted.
    main_->oApp->SetEventSink(nullptr);
    main_->hide();
    main_->deleteLater();
  }
}

// --- download-all road -------------------------------------------------------------------------

void HostWindows::ShowDownloadProgress(zel::CApplication& oApp) {
  if (!host_) return;
  app_ = &oApp;
  progress_ = new frmDownloadProgress(host_->Err(), main_);
  progress_->oApp = &oApp;
  oApp.SetEventSink(progress_);
  progress_->show();
}

void HostWindows::UnloadDownloadProgress() {
  // app_ is a plain pointer that does not keep its object alive, so it is used only while the host
  // still holds that same object.
  if (host_ && host_->oApplication.get() == app_ && app_) app_->SetEventSink(nullptr);
  if (progress_) {
    // The window outlives this call until its deferred deletion, and must not reach the
    // application object in that time.
    progress_->oApp = nullptr;
    progress_->deleteLater();
  }
  progress_ = nullptr;
}

// Returns true when cancelled, also when there is no host. The dialog is kept for the next call
// until UnloadSelectDir.
bool HostWindows::SelectDir(const std::string& label, std::string& folder) {
  if (!host_) return true;
  if (!selectDir_) selectDir_ = new frmSelectDir(host_->Err(), host_->Utils(), main_);
  selectDir_->lbl->setText(QString::fromStdString(label));
  selectDir_->txtDir->setText(QString::fromStdString(folder));
  // Preset on each run, because the reused dialog still carries the previous answer; closing it
  // without clearing the flag counts as cancelled.
  selectDir_->boolCancelled = true;
  selectDir_->exec();
  // Copied back even after a cancel, so callers must check the result before using folder.
  folder = selectDir_->txtDir->text().toStdString();
  return selectDir_->boolCancelled;
}

void HostWindows::UnloadSelectDir() {
  if (selectDir_) selectDir_->deleteLater();
  selectDir_ = nullptr;
}

void HostWindows::DisplayError(zel::CUserErr& err) { err.DisplayError(err); }

// --- camera and model choice ------------------------------------------------------------------

std::string HostWindows::SelectCamera(const zel::Variant& cameraList) {
  if (!host_) return {};
  frmSelectCamera d(host_->Err(), main_);
  d.LoadCameras(cameraList);
  d.exec();
  return d.CameraID;
}

std::string HostWindows::SelectCameraModel(const std::vector<std::pair<std::string, std::string>>& models,
                                                  const std::string& current) {
  if (!host_) return current;
  std::vector<std::string> names;
  // Only the names go to the dialog; the caller has to look up the progId for the name returned.
  for (auto& [name, progId] : models) names.push_back(name);
  frmSelectCameraBrand d(host_->Err(), std::move(names), current, main_);
  d.exec();
  return d.strCameraModel;
}

// The unnamed flag is ignored: adding and editing run the same dialog, filled with the strings
// passed in. Both strings change only when the result is true.
bool HostWindows::AddEditCameraModel(std::string& model, std::string& progId, bool) {
  if (!host_) return false;
  frmAddEditCameraModel d(host_->Err(), main_);
  d.txtModel->setText(QString::fromStdString(model));
  d.txtProgID->setText(QString::fromStdString(progId));
  d.exec();
  if (!d.boolOK) return false;
  model = d.txtModel->text().toStdString();
  progId = d.txtProgID->text().toStdString();
  return true;
}

