/*
 * Creates the host's windows and dialogs, shows them and takes them down, and carries calls
 * between them, the host and the application object. What the user does in the main window comes
 * back through the hooks set in CreateMainWindow; a new picture goes from app_ to the picture
 * windows, and the Exif window is then reloaded. Methods that need host_, app_ or a window test
 * for it first and otherwise do nothing or return a default. app_ is set by CreateMainWindow or
 * ShowDownloadProgress, so captures and previews work only after one of them.
 */
#include "HostStandInWindows.h"

#include "CApplication.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "StandInMainWindow.h"
#include "VersionInfo.h"
#include "ZELGLIMVIEWLib.h"
#include "automation/LateBinding.h"
#include "frmAbout.h"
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

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

HostStandInWindows::HostStandInWindows() = default;

HostStandInWindows::~HostStandInWindows() {
  // The list copies the raw pointers before the first delete. main_ comes last because the
  // progress and folder dialogs are given it when they are made, and deleting it first could leave
  // their entries here dangling. Null entries do no harm to delete.
  for (QWidget* w : {static_cast<QWidget*>(fullScreen_.data()), static_cast<QWidget*>(lcdVideo_.data()),
                     static_cast<QWidget*>(exifData_.data()), static_cast<QWidget*>(splash_.data()),
                     static_cast<QWidget*>(progress_.data()), static_cast<QWidget*>(selectDir_.data()),
                     static_cast<QWidget*>(main_.data())})
    delete w;
}

QString HostStandInWindows::text(std::int32_t id, const char* fallback) const {
  // The fallback is used both without a host and when the resource string is empty.
  std::string s = host_ ? host_->Err().GetStringResource(id) : std::string();
  return QString::fromStdString(s.empty() ? std::string(fallback) : s);
}

void HostStandInWindows::showError(const zel::ErrorRecord& e) {
  if (!host_) return;
  // The record is copied into the host's own error object, which then displays itself. Without a
  // host the error is dropped.
  host_->Err().CopyErrorInfo(e);
  host_->Err().DisplayError(host_->Err());
}

// --- splash and tip --------------------------------------------------------------------------

void HostStandInWindows::LoadSplash() {
  // Loaded, top-most and repainted; it is never shown by the start-up itself.
  if (!host_) return;
  splash_ = new frmSplash(host_->Err());
  splash_->repaint();
}

void HostStandInWindows::UnloadSplash() {
  // The window lives on until the event loop runs again, but the pointer is cleared at once, so a
  // second call finds nothing to do.
  if (splash_) splash_->deleteLater();
  splash_ = nullptr;
}

void HostStandInWindows::ShowTip(std::int32_t n, zel::_Settings& oConfig) {
  if (!host_) return;
  // ShowTip(n) can delete the dialog, and the dialog may also be gone after exec. QPointer turns
  // null in both cases, which the test below relies on and which makes the final delete harmless.
  QPointer<frmShowTip> tip = new frmShowTip(host_->Err(), oConfig);
  tip->ShowTip(n);  // unloads itself when the tip is off
  if (!tip || tip->fCancel) return;
  tip->exec();
  delete tip.data();
}

// --- main window -----------------------------------------------------------------------------

void HostStandInWindows::CreateMainWindow(zel::CApplication& oApp) {
  app_ = &oApp;
  // The hooks keep the address of this object, so it has to outlive the window that holds them.
  StandInMainWindow::Hooks hooks;
  hooks.menuClicked = [this](const std::string& m, const std::string& c, const std::string& t) {
    if (host_) host_->SnapIns().SendSnapInMenu(m, c, t);
  };
  hooks.capture = [this] {
    // CapturePic lets errors through to its caller. Here the caller is the window's event
    // handling, so the error is caught and shown. UpdatePreview catches its own errors and needs
    // no such block.
    try {
      CapturePic();
    } catch (const zel::ErrorRecord& e) {
      showError(zel::ErrorRecord(e).addCaller("frmMain.CapturePic"));
    }
  };
  hooks.preview = [this] {
    std::int32_t size = 1;
    UpdatePreview(size);
  };
  // The window refuses to close while the host is still starting.
  hooks.canClose = [this] { return !host_ || !host_->Starting(); };
  hooks.fullScreen = [this] { ShowFullScreen(); };
  hooks.lcdVideo = [this] { ToggleLCDVideo(); };
  hooks.exifData = [this] { ShowExifData(); };
  hooks.about = [this] { ShowAbout(); };
  hooks.closing = [this] {
    if (host_) host_->Shutdown();
  };
  main_ = new StandInMainWindow(oApp, std::move(hooks));
  main_->setAttribute(Qt::WA_DeleteOnClose);
  oApp.SetEventSink(main_);
}

void HostStandInWindows::ShowMainWindow() {
  if (!main_) return;
  main_->show();
  main_->repaint();
}

void HostStandInWindows::UpdateStatus(std::int32_t nMessage, const std::string& sMessage, bool bBusy) {
  if (!main_) return;
  // A message number other than 0 wins over the text; a number without a resource string gives an
  // empty status.
  main_->setStatus(nMessage != 0 ? text(nMessage, "") : QString::fromStdString(sMessage), bBusy);
}

void HostStandInWindows::UpdateBatteryStatus() {
  if (main_) main_->refreshState();
}

void HostStandInWindows::AfterCameraInitialized() {
  if (main_) main_->refreshState();
}

void HostStandInWindows::CapturePic() {
  if (!app_ || !host_) return;
  // The quality is read from the settings at each capture, so a change applies to the next
  // picture. If the capture throws, the windows keep what they show.
  std::int32_t quality = host_->oConfig->get_Item(zel::Variant("CaptureQuality"))->get_Value().toI4();
  const std::string file = app_->CapturePic(quality);
  showInFullScreen(file);
  reloadExif();
}

void HostStandInWindows::UpdatePreview(std::int32_t& lngPreviewSize) {
  if (!app_) return;
  try {
    // Only 1 is kept as it is; other values, 2 for example, become 0. The caller's variable is
    // read but not changed.
    std::int32_t size = lngPreviewSize == 1 ? 1 : 0;
    std::int32_t used = 0;
    std::string file = app_->GetPreviewPic(size, false, true, used);
    if (main_) main_->showPicture(QString::fromStdString(file));
    showInFullScreen(file);
    // The preview file is temporary: it goes once both windows have been given it, so they must
    // have loaded it by the time their calls return.
    QFile::remove(QString::fromStdString(file));
    reloadExif();
    if (main_) main_->refreshState();
  } catch (const zel::ErrorRecord& e) {
    showError(zel::ErrorRecord(e).addCaller("frmMain.UpdatePreview"));
  }
}

void HostStandInWindows::SetUI(bool boolEnable, bool) {
  if (main_) main_->menuBar()->setEnabled(boolEnable);
}

std::int32_t HostStandInWindows::hWnd() {
  // The mask keeps the low 31 bits, so the result fits a signed 32-bit value and is not negative;
  // a larger window id loses its upper bits.
  return main_ ? static_cast<std::int32_t>(main_->winId() & 0x7FFFFFFF) : 0;
}

void HostStandInWindows::AddMenuItem(const std::string& menu, const std::string& caption, const std::string& tag) {
  if (main_) main_->addMenuItem(menu, caption, tag);
}

// Without a main window the count is 1, not 0.
std::int32_t HostStandInWindows::SnapInMenuCount() { return main_ ? main_->snapInMenuCount() : 1; }

void HostStandInWindows::EnableSnapInMenu(bool enable) {
  if (main_) main_->enableSnapInMenu(enable);
}

void HostStandInWindows::SaveMainWindowPosition(zel::_Settings& oConfig) {
  // A hidden, minimized or maximized window leaves the saved position as it was.
  if (!main_ || !main_->isVisible() || main_->isMinimized() || main_->isMaximized()) return;
  zel::forms::TwipsRect r = zel::forms::normalRect(main_);
  // The value is left, top, width, height and a closing 0, with fractions cut off: 1200.7, 600,
  // 9000 and 7000 give "1200,600,9000,7000,0".
  std::string value = std::to_string(static_cast<int>(r.left)) + "," + std::to_string(static_cast<int>(r.top)) +
                      "," + std::to_string(static_cast<int>(r.width)) + "," +
                      std::to_string(static_cast<int>(r.height)) + ",0";
  oConfig.get_Item(zel::Variant("frmMain"))->put_Value(zel::Variant(value));
}

void HostStandInWindows::UnloadAllWindows() {
  // The picture windows close (saving what they keep), the others go.
  for (QWidget* w : {static_cast<QWidget*>(fullScreen_.data()), static_cast<QWidget*>(lcdVideo_.data()),
                     static_cast<QWidget*>(exifData_.data())})
    if (w) w->close();
  for (QWidget* w : {static_cast<QWidget*>(splash_.data()), static_cast<QWidget*>(progress_.data()),
                     static_cast<QWidget*>(selectDir_.data()), static_cast<QWidget*>(main_.data())})
    if (w) {
      // deleteLater waits for the event loop, so hiding takes the window off the screen now.
      w->hide();
      w->deleteLater();
    }
  // The sink may be one of the windows just given up, so it is cleared. The pointers are compared
  // before app_ is used: if the host has another application object by now, app_ is left alone.
  if (host_ && host_->oApplication.get() == app_ && app_) app_->SetEventSink(nullptr);
}

// --- download-all road -------------------------------------------------------------------------

void HostStandInWindows::ShowDownloadProgress(zel::CApplication& oApp) {
  if (!host_) return;
  app_ = &oApp;
  progress_ = new frmDownloadProgress(host_->Err(), main_);
  progress_->oApp = &oApp;
  // The progress window takes over the application's events from whichever window had them.
  oApp.SetEventSink(progress_);
  progress_->show();
}

void HostStandInWindows::UnloadDownloadProgress() {
  if (host_ && host_->oApplication.get() == app_ && app_) app_->SetEventSink(nullptr);
  if (progress_) {
    // The dialog outlives this call until the event loop deletes it, so it must not keep the
    // application pointer.
    progress_->oApp = nullptr;
    progress_->deleteLater();
  }
  progress_ = nullptr;
}

// Returns true when the user cancelled, and also without a host. folder takes the text of the box
// even after a cancel, so callers have to look at the result before using it.
bool HostStandInWindows::SelectDir(const std::string& label, std::string& folder) {
  if (!host_) return true;
  if (!selectDir_) selectDir_ = new frmSelectDir(host_->Err(), host_->Utils(), main_);
  selectDir_->lbl->setText(QString::fromStdString(label));
  selectDir_->txtDir->setText(QString::fromStdString(folder));
  // The dialog is kept between calls, so the flag is reset each time. It starts as true, so that
  // closing the window without confirming counts as a cancel.
  selectDir_->boolCancelled = true;
  selectDir_->exec();
  folder = selectDir_->txtDir->text().toStdString();
  return selectDir_->boolCancelled;
}

void HostStandInWindows::UnloadSelectDir() {
  if (selectDir_) selectDir_->deleteLater();
  selectDir_ = nullptr;
}

void HostStandInWindows::DisplayError(zel::CUserErr& err) { err.DisplayError(err); }

// --- camera and model choice ------------------------------------------------------------------

std::string HostStandInWindows::SelectCamera(const zel::Variant& cameraList) {
  if (!host_) return {};
  frmSelectCamera d(host_->Err(), main_);
  d.LoadCameras(cameraList);
  d.exec();
  return d.CameraID;
}

std::string HostStandInWindows::SelectCameraModel(const std::vector<std::pair<std::string, std::string>>& models,
                                                  const std::string& current) {
  if (!host_) return current;
  // The dialog gets the names alone; the caller has to look up the program id for the name that
  // comes back.
  std::vector<std::string> names;
  for (auto& [name, progId] : models) names.push_back(name);
  frmSelectCameraBrand d(host_->Err(), std::move(names), current, main_);
  d.exec();
  return d.strCameraModel;
}

bool HostStandInWindows::AddEditCameraModel(std::string& model, std::string& progId, bool) {
  if (!host_) return false;
  frmAddEditCameraModel d(host_->Err(), main_);
  d.txtModel->setText(QString::fromStdString(model));
  d.txtProgID->setText(QString::fromStdString(progId));
  d.exec();
  // model and progId change only after OK; on a cancel the caller keeps its own values.
  if (!d.boolOK) return false;
  model = d.txtModel->text().toStdString();
  progId = d.txtProgID->text().toStdString();
  return true;
}

// --- picture windows and about box -----------------------------------------------------------

void HostStandInWindows::ShowFullScreen() {
  if (!host_ || !app_) return;
  if (fullScreen_) {
    fullScreen_->raise();
    return;
  }
  fullScreen_ = new frmFullScreen(host_->Err(), host_->Utils(), "Framewick");
  // Clearing the pointer on unload lets the next call build a new window; while one is open, a
  // call just raises it.
  fullScreen_->Unload = [this] { fullScreen_ = nullptr; };
  fullScreen_->CapturePic = [this] {
    try {
      CapturePic();
    } catch (const zel::ErrorRecord& e) {
      showError(zel::ErrorRecord(e).addCaller("frmMain.fFullScreen_CapturePic"));
    }
  };
  fullScreen_->UpdatePreview = [this] {
    std::int32_t size = 1;
    UpdatePreview(size);
  };
  fullScreen_->show();
}

void HostStandInWindows::showInFullScreen(const std::string& file) {
  if (!fullScreen_ || file.empty() || !fullScreen_->pic()) return;
  // Errors are shown here and not passed on, so a capture or preview still goes on to its later
  // steps.
  try {
    zel::LateBinding::let(fullScreen_->pic(), "PictureFile", zel::Variant(file));
  } catch (const zel::ErrorRecord& e) {
    showError(zel::ErrorRecord(e).addCaller("frmMain.ShowPicture"));
  }
}

void HostStandInWindows::ToggleLCDVideo() {
  if (!host_ || !app_) return;
  // The second call closes the window, and its Unload callback clears the pointer, so the third
  // opens a new one.
  if (lcdVideo_) {
    lcdVideo_->close();
    return;
  }
  lcdVideo_ = new frmLCDVideo(host_->Err(), host_->Utils(), host_->oConfig, *app_);
  lcdVideo_->Unload = [this] { lcdVideo_ = nullptr; };
  lcdVideo_->show();
}

void HostStandInWindows::ShowExifData() {
  if (!host_ || !app_) return;
  if (!exifData_) {
    exifData_ = new frmExifData(host_->Err(), host_->Utils(), host_->oConfig);
    exifData_->Unload = [this] { exifData_ = nullptr; };
  }
  // An open window is reused, and its data is loaded again on each call before it is shown.
  exifData_->ReloadExif(app_->ExifData());
  exifData_->show();
}

void HostStandInWindows::reloadExif() {
  if (exifData_ && app_) exifData_->ReloadExif(app_->ExifData());
}

void HostStandInWindows::ShowAbout() {
  zel::forms::frmAbout about(zel::forms::programVersionInfo(), main_, [this](const zel::ErrorRecord& e) {
    showError(e);
  });
  about.exec();
}
