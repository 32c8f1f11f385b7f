/*
 * Builds a window of menus, a state label, a picture area and a status line, and keeps them in
 * step with the camera. User actions leave through the hooks, each tested before its call so that
 * it may stay unset; camera events come in as overrides that end in setStatus, showPicture or
 * refreshState. Menus are found by name in the menus_ map, which the constructor fills and
 * addMenuItem reads.
 */
#include "StandInMainWindow.h"

#include "CApplication.h"
#include "automation/ErrorRecord.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>

StandInMainWindow::StandInMainWindow(zel::CApplication& app, Hooks hooks) : app_(app), hooks_(std::move(hooks)) {
  setObjectName("frmMain");
  setWindowTitle("Framewick");
  auto* central = new QWidget(this);
  lblState_ = new QLabel(central);
  lblState_->setObjectName("lblState");
  picture_ = new QLabel(central);
  picture_->setObjectName("picPreview");
  picture_->setMinimumSize(320, 240);
  picture_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(lblState_);
  layout->addWidget(picture_, 1);
  setCentralWidget(central);
  status_ = new QLabel(this);
  status_->setObjectName("status");
  statusBar()->addWidget(status_, 1);

  const std::pair<const char*, const char*> menus[] = {{"mnuFile", "&File"},   {"mnuView", "&View"},
                                                       {"mnuTools", "&Tools"}, {"mnuMotion", "&Motion"},
                                                       {"mnuSnapIns", "SnapIns"}, {"mnuHelp", "&Help"}};
  for (auto [name, caption] : menus) {
    QMenu* m = menuBar()->addMenu(caption);
    m->setObjectName(name);
    menus_[name] = m;
    // Opening a top menu is reported like a click on a "mnuMain" item, with its caption, ampersand
    // included, and an empty tag.
    connect(m, &QMenu::aboutToShow, this, [this, caption = std::string(caption)] {
      if (hooks_.menuClicked) hooks_.menuClicked("mnuMain", caption, std::string());
    });
  }
  menus_["mnuFile"]->addAction("&Capture", this, [this] { if (hooks_.capture) hooks_.capture(); });
  menus_["mnuFile"]->addAction("&Preview", this, [this] { if (hooks_.preview) hooks_.preview(); });
  menus_["mnuFile"]->addSeparator();
  menus_["mnuFile"]->addAction("E&xit", this, [this] { close(); });
  menus_["mnuView"]->addAction("&Full Screen", this, [this] { if (hooks_.fullScreen) hooks_.fullScreen(); })
      ->setObjectName("mnuFullScreen");
  menus_["mnuView"]->addAction("&LCD Video", this, [this] { if (hooks_.lcdVideo) hooks_.lcdVideo(); })
      ->setObjectName("mnuLCDVideo");
  menus_["mnuView"]->addAction("&Exif Data", this, [this] { if (hooks_.exifData) hooks_.exifData(); })
      ->setObjectName("mnuExifData");
  menus_["mnuHelp"]->addAction("&About Framewick...", this, [this] { if (hooks_.about) hooks_.about(); })
      ->setObjectName("mnuAbout");
  // This separator counts as an action, so snapInMenuCount gives 1 before any snap-in has added an
  // item, and still counts it once hidden.
  snapInSeparator_ = menus_["mnuSnapIns"]->addSeparator();
  menus_["mnuSnapIns"]->menuAction()->setEnabled(false);
  // Comes last because it writes to lblState_ and already queries the camera through app_.
  refreshState();
}

void StandInMainWindow::setStatus(const QString& text, bool busy) {
  status_->setText(text);
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void StandInMainWindow::refreshState() {
  QString text = "Camera model: " + QString::fromStdString(app_.CameraType.empty() ? "(none)" : app_.CameraType);
  // Status 8 means no camera, and the pictures are then not counted. An ErrorRecord from either
  // call adds its description below the lines gathered so far, so the label is still updated.
  try {
    const std::int32_t s = app_.CameraStatus();
    text += s == 8 ? "\nNo camera found." : "\nCamera connected.";
    if (s != 8) text += "\nPictures in camera: " + QString::number(app_.NumberOfPics());
  } catch (const zel::ErrorRecord& e) {
    text += "\n" + QString::fromStdString(e.description());
  }
  lblState_->setText(text);
}

void StandInMainWindow::showPicture(const QString& file) {
  QPixmap p(file);
  // A file that can't be loaded leaves the previous picture in place. The scaling uses the label's
  // size at this moment; a later resize doesn't repeat it.
  if (!p.isNull()) picture_->setPixmap(p.scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void StandInMainWindow::AfterCapturePic(const std::string& strName) {
  // The name serves as status text and as the file to load; false also ends the wait cursor that
  // BeforeCapturePic set.
  setStatus(QString::fromStdString(strName), false);
  showPicture(QString::fromStdString(strName));
  refreshState();
}

void StandInMainWindow::BeforeDownloadPic(std::int32_t, std::int32_t, const std::string& strName) {
  setStatus(QString::fromStdString(strName) + " - Downloading picture", true);
}

void StandInMainWindow::addMenuItem(const std::string& menu, const std::string& caption, const std::string& tag) {
  auto it = menus_.find(menu);
  // "mnuMain" is no key of menus_: it stands for the menu bar itself, so the item becomes a
  // top-level entry there.
  if (menu == "mnuMain") {
    QAction* a = menuBar()->addAction(QString::fromStdString(caption));
    connect(a, &QAction::triggered, this, [this, menu, caption, tag] {
      if (hooks_.menuClicked) hooks_.menuClicked(menu, caption, tag);
    });
    return;
  }
  // An item for an unknown menu is dropped silently.
  if (it == menus_.end()) return;
  QAction* a = it->second->addAction(QString::fromStdString(caption));
  a->setVisible(true);
  connect(a, &QAction::triggered, this, [this, menu, caption, tag] {
    if (hooks_.menuClicked) hooks_.menuClicked(menu, caption, tag);
  });
}

int StandInMainWindow::snapInMenuCount() const { return static_cast<int>(menus_.at("mnuSnapIns")->actions().size()); }

void StandInMainWindow::enableSnapInMenu(bool enable) {
  menus_["mnuSnapIns"]->menuAction()->setEnabled(enable);
  // Once hidden, the separator stays hidden, even when the menu is disabled again.
  if (enable) snapInSeparator_->setVisible(false);
}

// Exit in the File menu also ends here, through close(). With canClose unset, the close is
// allowed.
void StandInMainWindow::closeEvent(QCloseEvent* e) {
  if (hooks_.canClose && !hooks_.canClose()) {
    e->ignore();
    return;
  }
  if (!closed_) {
    // Set before the hook runs, so closing is called once even if the hook or a later call closes
    // the window again.
    closed_ = true;
    if (hooks_.closing) hooks_.closing();
  }
  e->accept();
}
