#include "HostStandInWindows.h"

#include "CApplication.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "StandInDownloadProgress.h"
#include "StandInMainWindow.h"
#include "StandInSelectDir.h"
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
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

HostStandInWindows::HostStandInWindows() = default;

HostStandInWindows::~HostStandInWindows() {
  for (QWidget* w : {static_cast<QWidget*>(splash_.data()), static_cast<QWidget*>(progress_.data()),
                     static_cast<QWidget*>(selectDir_.data()), static_cast<QWidget*>(main_.data())})
    delete w;
}

QString HostStandInWindows::text(std::int32_t id, const char* fallback) const {
  std::string s = host_ ? host_->Err().GetStringResource(id) : std::string();
  return QString::fromStdString(s.empty() ? std::string(fallback) : s);
}

void HostStandInWindows::showError(const zel::ErrorRecord& e) {
  if (!host_) return;
  host_->Err().CopyErrorInfo(e);
  host_->Err().DisplayError(host_->Err());
}

// --- splash and tip --------------------------------------------------------------------------

void HostStandInWindows::LoadSplash() {
  // Loaded, top-most and repainted; it is never shown by the start-up itself.
  auto* w = new QLabel("Framewick");
  w->setObjectName("frmSplash");
  zel::forms::setTopMost(w, true);
  w->repaint();
  splash_ = w;
}

void HostStandInWindows::UnloadSplash() {
  if (splash_) splash_->deleteLater();
  splash_ = nullptr;
}

void HostStandInWindows::ShowTip(std::int32_t n, zel::_Settings& oConfig) {
  std::int32_t tips = oConfig.get_Item(zel::Variant("ShowTips"))->get_Value().toI4();
  if ((n & tips) != 16384) return;
  QDialog tip;
  tip.setObjectName("frmShowTip");
  tip.setWindowTitle("Framewick");
  auto* lbl = new QLabel(text(n, ""), &tip);
  lbl->setObjectName("lblTipText");
  lbl->setWordWrap(true);
  auto* chk = new QCheckBox(text(419, "Don't show this tip again."), &tip);
  chk->setObjectName("chkDontShow");
  auto* ok = new QPushButton("OK", &tip);
  ok->setObjectName("cmdOK");
  auto* layout = new QVBoxLayout(&tip);
  layout->addWidget(lbl);
  layout->addWidget(chk);
  layout->addWidget(ok);
  QObject::connect(ok, &QPushButton::clicked, &tip, &QDialog::accept);
  tip.exec();
  if (chk->isChecked()) oConfig.get_Item(zel::Variant("ShowTips"))->put_Value(zel::Variant(tips | n));
}

// --- main window -----------------------------------------------------------------------------

void HostStandInWindows::CreateMainWindow(zel::CApplication& oApp) {
  app_ = &oApp;
  StandInMainWindow::Hooks hooks;
  hooks.menuClicked = [this](const std::string& m, const std::string& c, const std::string& t) {
    if (host_) host_->SnapIns().SendSnapInMenu(m, c, t);
  };
  hooks.capture = [this] {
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
  hooks.canClose = [this] { return !host_ || !host_->Starting(); };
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
  std::int32_t quality = host_->oConfig->get_Item(zel::Variant("CaptureQuality"))->get_Value().toI4();
  app_->CapturePic(quality);
}

void HostStandInWindows::UpdatePreview(std::int32_t& lngPreviewSize) {
  if (!app_) return;
  try {
    std::int32_t size = lngPreviewSize == 1 ? 1 : 0;
    std::int32_t used = 0;
    std::string file = app_->GetPreviewPic(size, false, true, used);
    if (main_) main_->showPicture(QString::fromStdString(file));
    QFile::remove(QString::fromStdString(file));
    if (main_) main_->refreshState();
  } catch (const zel::ErrorRecord& e) {
    showError(zel::ErrorRecord(e).addCaller("frmMain.UpdatePreview"));
  }
}

void HostStandInWindows::SetUI(bool boolEnable, bool) {
  if (main_) main_->menuBar()->setEnabled(boolEnable);
}

std::int32_t HostStandInWindows::hWnd() {
  return main_ ? static_cast<std::int32_t>(main_->winId() & 0x7FFFFFFF) : 0;
}

void HostStandInWindows::AddMenuItem(const std::string& menu, const std::string& caption, const std::string& tag) {
  if (main_) main_->addMenuItem(menu, caption, tag);
}

std::int32_t HostStandInWindows::SnapInMenuCount() { return main_ ? main_->snapInMenuCount() : 1; }

void HostStandInWindows::EnableSnapInMenu(bool enable) {
  if (main_) main_->enableSnapInMenu(enable);
}

void HostStandInWindows::SaveMainWindowPosition(zel::_Settings& oConfig) {
  if (!main_ || !main_->isVisible() || main_->isMinimized() || main_->isMaximized()) return;
  zel::forms::TwipsRect r = zel::forms::normalRect(main_);
  std::string value = std::to_string(static_cast<int>(r.left)) + "," + std::to_string(static_cast<int>(r.top)) +
                      "," + std::to_string(static_cast<int>(r.width)) + "," +
                      std::to_string(static_cast<int>(r.height)) + ",0";
  oConfig.get_Item(zel::Variant("frmMain"))->put_Value(zel::Variant(value));
}

void HostStandInWindows::UnloadAllWindows() {
  for (QWidget* w : {static_cast<QWidget*>(splash_.data()), static_cast<QWidget*>(progress_.data()),
                     static_cast<QWidget*>(selectDir_.data()), static_cast<QWidget*>(main_.data())})
    if (w) {
      w->hide();
      w->deleteLater();
    }
  if (host_ && host_->oApplication.get() == app_ && app_) app_->SetEventSink(nullptr);
}

// --- download-all road -------------------------------------------------------------------------

void HostStandInWindows::ShowDownloadProgress(zel::CApplication& oApp) {
  app_ = &oApp;
  progress_ = new StandInDownloadProgress(text(230, "Quick Download"), text(231, "Downloading picture % of %."),
                                          text(232, "&Cancel"), [this] {
                                            if (app_) app_->Abort(true);
                                          });
  oApp.SetEventSink(progress_);
  progress_->show();
}

void HostStandInWindows::UnloadDownloadProgress() {
  if (host_ && host_->oApplication.get() == app_ && app_) app_->SetEventSink(nullptr);
  if (progress_) progress_->deleteLater();
  progress_ = nullptr;
}

bool HostStandInWindows::SelectDir(const std::string& label, std::string& folder) {
  if (!selectDir_) selectDir_ = new StandInSelectDir(text(148, "Select Directory"), text(149, "OK"), text(150, "Cancel"));
  selectDir_->setLabel(QString::fromStdString(label));
  selectDir_->setFolder(QString::fromStdString(folder));
  selectDir_->boolCancelled = true;
  selectDir_->exec();
  folder = selectDir_->folder().toStdString();
  return selectDir_->boolCancelled;
}

void HostStandInWindows::UnloadSelectDir() {
  if (selectDir_) selectDir_->deleteLater();
  selectDir_ = nullptr;
}

void HostStandInWindows::DisplayError(zel::CUserErr& err) { err.DisplayError(err); }

// --- camera and model choice ------------------------------------------------------------------

std::string HostStandInWindows::SelectCamera(const zel::Variant& cameraList) {
  QDialog d;
  d.setObjectName("frmSelectCamera");
  d.setWindowTitle("Select Camera");
  auto* list = new QListWidget(&d);
  list->setObjectName("lvCameras");
  if (cameraList.isArray() && cameraList.array().dims() == 2) {
    const zel::SafeArray& a = cameraList.array();
    for (std::int32_t k = a.lbound(2); k <= a.ubound(2); ++k) {
      auto* item = new QListWidgetItem(QString::fromStdString(a.get(a.lbound(1) + 2, k).toString() + "  " +
                                                              a.get(a.lbound(1) + 1, k).toString()));
      item->setData(Qt::UserRole, QString::fromStdString(a.get(a.lbound(1) + 2, k).toString()));
      list->addItem(item);
    }
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("cmdOK");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (d.exec() != QDialog::Accepted || !list->currentItem()) return {};
  return list->currentItem()->data(Qt::UserRole).toString().toStdString();
}

std::string HostStandInWindows::SelectCameraModel(const std::vector<std::pair<std::string, std::string>>& models,
                                                  const std::string& current) {
  QDialog d;
  d.setObjectName("frmSelectCameraBrand");
  d.setWindowTitle("Camera Model");
  auto* combo = new QComboBox(&d);
  combo->setObjectName("cmbModels");
  for (auto& [name, progId] : models) combo->addItem(QString::fromStdString(name));
  combo->setCurrentText(QString::fromStdString(current));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("cmdAction");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(combo);
  layout->addWidget(buttons);
  if (d.exec() != QDialog::Accepted) return current;
  return combo->currentText().toStdString();
}
