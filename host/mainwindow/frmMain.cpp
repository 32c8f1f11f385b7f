/*
 * Drives the camera program's main window: it builds bars and menus in code, turns clicks, keys
 * and slider moves into calls on oApp, and shows the events coming back in the status panels. Tool
 * bar, menus and keyboard meet in shared methods such as UpdatePreview and CapturePic, which work
 * on oApp, the stored configuration and the picture box. The constructor builds the widgets,
 * Form_Load runs at the first show, and AfterCameraInitialized fills the controls that need a
 * camera. Flags such as bLoadingUI_ and bUpdatingFocus_ stop slider changes made by code from
 * going back to the camera.
 */
#include "frmMain.h"

#include "CApplication.h"
#include "CMiscUtils.h"
#include "CUserErr.h"
#include "ComponentObject.h"
#include "ControlContainer.h"
#include "FWKCam2Enums.h"
#include "ConfigurationKeys.h"
#include "FormsRuntime.h"
#include "QComboBoxAdapter.h"
#include "VersionInfo.h"
#include "WindowPlacement.h"
#include "ZELGLIMVIEWLib.h"
#include "ZELTicker1.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"
#include "automation/Conversion.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "com/DispatchEventSink.h"
#include "frmAbout.h"
#include "frmExifData.h"
#include "frmFullScreen.h"
#include "frmLCDVideo.h"
#include "frmSelectDir.h"
#include "HelpViewer.h"
#include "modMain.h"
#include "settings/_Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cfenv>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

using zel::ErrorRecord;
using zel::Variant;

namespace {

// kCameraFound and kTimelapseRunning are tested as bits with &, while kNoCamera is compared as a
// whole value. Keep that difference when adding a test.
constexpr std::int32_t kNoCamera = 8;
constexpr std::int32_t kCameraFound = 4;
constexpr std::int32_t kTimelapseRunning = 0x8000;
constexpr std::int32_t kErrNotSupported = 2100;
constexpr std::int32_t kErrNoCamera = 1007;
constexpr std::int32_t kErrNoPictures = 1006;
constexpr std::int32_t kErrInvalidTargetDir = 1005;
constexpr double kTwips = 15.0;  // twips per pixel at the design resolution

// Converts a design size to pixels and drops the fraction: 12615 twips give 841 pixels, and 882
// give 58, not 59.
int px(double twips) { return static_cast<int>(twips / kTwips); }

// Takes its argument by value and returns the changed copy, so DownloadAll can pass a temporary
// straight in and go on with forward slashes alone.
std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Strips blanks and tabs at both ends and leaves other white space, such as line ends, in place.
// For "  ed " the first kept position is 2 and the last 3, so two characters are returned. A
// string of nothing but blanks gives an empty one, which the callers test with empty().
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Whole number, halves to even.
std::int32_t roundEven(double v) {
  // nearbyint follows the current floating-point rounding mode, so the mode is set to nearest for
  // this call and the caller's mode is put back afterwards. 2.5 gives 2 and 3.5 gives 4.
  const int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  std::fesetround(old);
  return static_cast<std::int32_t>(r);
}

// The pictures of the toolbar buttons, drawn here: one small glyph per image-list key.
QIcon buttonPicture(const QString& key) {
  QPixmap pm(32, 32);
  // A new pixmap has undefined contents until it is filled. A key matched by no branch below
  // therefore gives a fully transparent icon, not noise.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(40, 40, 60), 2);
  p.setPen(pen);
  const QColor fill(110, 150, 210);
  if (key == "smallpreview" || key == "bigpreview") {
    // The square is centred in the 32 pixel picture: a side of 24 starts at (32 - 24) / 2 = 4, a
    // side of 14 at 9.
    const int s = key == "bigpreview" ? 24 : 14;
    p.setBrush(fill);
    p.drawRect((32 - s) / 2, (32 - s) / 2, s, s);
  } else if (key == "video") {
    p.setBrush(fill);
    p.drawRect(3, 9, 18, 14);
    p.drawPolygon(QPolygon({QPoint(21, 16), QPoint(29, 10), QPoint(29, 22)}));
  } else if (key == "capture") {
    p.setBrush(QColor(70, 70, 80));
    p.drawRoundedRect(3, 9, 26, 18, 3, 3);
    p.setBrush(fill);
    p.drawEllipse(QPoint(16, 18), 6, 6);
  } else if (key == "lcd") {
    p.setBrush(QColor(60, 180, 90));
    p.drawRect(5, 7, 22, 16);
    p.drawLine(16, 23, 16, 28);
  } else if (key == "exposure") {
    p.setBrush(QColor(240, 200, 60));
    p.drawEllipse(QPoint(16, 16), 9, 9);
  } else if (key == "nameoptions") {
    p.setBrush(QColor(220, 60, 60));
    p.drawEllipse(QPoint(16, 16), 12, 12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(16, 16), 7, 7);
    p.setBrush(QColor(220, 60, 60));
    p.drawEllipse(QPoint(16, 16), 3, 3);
  } else if (key == "download") {
    p.setBrush(fill);
    p.drawPolygon(QPolygon({QPoint(10, 4), QPoint(22, 4), QPoint(22, 14), QPoint(28, 14), QPoint(16, 27),
                            QPoint(4, 14), QPoint(10, 14)}));
  } else if (key == "timelapse") {
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(16, 16), 12, 12);
    p.drawLine(16, 16, 16, 7);
    p.drawLine(16, 16, 23, 16);
  } else if (key == "exif") {
    p.setBrush(Qt::white);
    p.drawRect(6, 3, 20, 26);
    for (int y = 9; y <= 23; y += 5) p.drawLine(10, y, 22, y);
  } else if (key == "scale2fit" || key == "scale2fit_x") {
    p.setBrush(Qt::NoBrush);
    p.drawRect(4, 4, 24, 24);
    p.drawLine(8, 8, 24, 24);
    p.drawLine(24, 8, 8, 24);
    // Both states of the button share the crossed frame; the _x form adds a red stroke over it.
    // Scale2Fit swaps the two pictures.
    if (key == "scale2fit_x") {
      p.setPen(QPen(QColor(200, 40, 40), 3));
      p.drawLine(4, 28, 28, 4);
    }
  }
  return QIcon(pm);
}

}  // namespace

// --- set-up -----------------------------------------------------------------------------------

frmMain::frmMain(zel::modMain& host, zel::CApplication& app, Services services)
    : oApp(&app), host_(host), services_(std::move(services)) {
  setObjectName("frmMain");
  // Qt deletes the window once a close is accepted, so it has to live on the heap, and closeEvent
  // must finish the shutdown before it accepts.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(px(12615), px(6960));
  // A service the host supplied is kept; just an empty one gets a default. Both failures of this
  // default carry number 53, which the "e" key in Form_KeyPress recognises and turns into a text
  // about the editor setting.
  if (!services_.StartProgram)
    services_.StartProgram = [](const std::string& program, const std::vector<std::string>& args) {
      // The arguments travel as a list and not as one command line, so a picture path with blanks
      // in it stays a single argument.
      QStringList list;
      for (auto& a : args) list << QString::fromStdString(a);
      const QFileInfo info(QString::fromStdString(program));
      if (!info.exists())
        throw ErrorRecord(53, "", "File not found: '" + program + "'.");
      if (!QProcess::startDetached(QString::fromStdString(program), list))
        throw ErrorRecord(53, "", "The program '" + program + "' could not be started.");
    };
  // The help page opens in the program's own help window: it needs no desktop opener.
  if (!services_.OpenDocument)
    services_.OpenDocument = [this](const std::string& file) {
      QString why;
      if (!zel::forms::showHelpFile(QString::fromStdString(file), this, &why))
        throw ErrorRecord(53, "", why.toStdString());
    };
  buildToolbars();
  buildStatusBar();
  buildMenus();
  // The picture box fills the client area between cool bar and status bar.
  auto* central = new QWidget(this);
  central->setObjectName("picArea");
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(1, 1, 1, 1);
  try {
    // The two properties are handed over as stored state, so the box is given fitting and centring
    // at its creation and not by later calls.
    zel::PropertyBag stored;
    stored.Write("FitToWindow", Variant(true));
    stored.Write("CenterInWindow", Variant(true));
    ZELPic_ = new zel::forms::ControlContainer(ZELGLIMVIEWLib::kVersionIndependentProgId, central, "ZELPic", &stored);
    layout->addWidget(ZELPic_);
    picSink_ = zel::makeObject<zel::DispatchEventSink>(ZELGLIMVIEWLib::DIID___ZELGlimview);
    picSink_->On(ZELGLIMVIEWLib::DISPID_ZoomChanged, [this](std::span<Variant>) { ZELPic_ZoomChanged(); });
    picSink_->On(ZELGLIMVIEWLib::DISPID_KeyPress, [this](std::span<Variant> a) {
      if (a.empty()) return;
      // Form_KeyPress takes the key by reference, hence the local copy. A change made there would
      // not go back into the event's argument.
      std::int16_t key = a[0].toI2();
      Form_KeyPress(key);
    });
    // Connected last, when both handlers are in the sink; an event raised before they were
    // registered would find no handler.
    ZELPic_->advise(ZELGLIMVIEWLib::DIID___ZELGlimview, picSink_.get());
  } catch (ErrorRecord& e) {
    // If the box's constructor throws, ZELPic_ is not assigned and the window goes on without a
    // picture box. This is why users of the box go through picture() and test its result.
    showError(e, "frmMain.Form_Load");
  }
  // Key preview: the window sees every key of its controls first and passes it on.
  qApp->installEventFilter(this);
}

frmMain::~frmMain() {
  // The filter is installed on the application object, which outlives this window, so it is taken
  // out first. The event sink is cleared next, so that oApp no longer reports to a window that is
  // going away.
  qApp->removeEventFilter(this);
  if (oApp) oApp->SetEventSink(nullptr);
  delete ZELPic_;  // disconnects the sink before this window goes
  ZELPic_ = nullptr;
}

// A clock supplied with the services wins over the current one. The battery and countdown timers,
// the LCD video window, the dated download folder and the motion dwell get their time here, so
// replacing the clock moves them together.
zel::Clock& frmMain::clock() const { return services_.clock ? *services_.clock : zel::Clock::current(); }

QString frmMain::text(std::int32_t id) const { return QString::fromStdString(host_.Err().GetStringResource(id)); }

void frmMain::buildToolbars() {
  // The cool bar: bands "setup", "functions" and "view" on the first row, "zoom" (with its
  // caption) and "focus" on the second.
  auto* cb = new QWidget(this);
  cb_ = cb;
  cb->setObjectName("cb");
  cb->setProperty("zelType", "CoolBar");
  auto* rows = new QVBoxLayout(cb);
  rows->setContentsMargins(2, 2, 2, 2);
  rows->setSpacing(2);
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  rows->addLayout(row1);
  rows->addLayout(row2);
  // Builds one band: a holder widget with an optional caption label, whose layout is returned for
  // the caller to fill. The width is used twice, as the stretch factor, so the bands share a row
  // in proportion, and as a minimum of half its pixel size: 2880 twips are 192 pixels and give a
  // minimum of 96.
  auto band = [&](const char* key, QHBoxLayout* row, int minHeight, int width, const QString& caption) {
    auto* w = new QWidget(cb);
    w->setObjectName(QString("band_") + key);
    w->setWindowTitle(caption);
    zel::forms::setTag(w, key);
    w->setMinimumHeight(px(minHeight));
    w->setMinimumWidth(px(width) / 2);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    if (!caption.isEmpty()) {
      auto* c = new QLabel(caption, w);
      c->setObjectName(QString("lblBand_") + key);
      l->addWidget(c);
    }
    row->addWidget(w, width);
    return l;
  };
  // The four bars share one object name and differ by the index property. Code addresses them by
  // position: 0 is placed in the setup band, 1 in functions, 2 in focus and 3 in view.
  for (int i = 0; i < 4; ++i) {
    auto* t = new QToolBar(cb);
    t->setObjectName("tb");
    t->setProperty("index", i);
    t->setIconSize(QSize(24, 24));
    t->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tb_.push_back(t);
  }
  // Creates a button and registers it in buttons_ under its key, where SetUI and Scale2Fit look it
  // up. The click handler captures the key as a bare pointer, so it must be a string literal or
  // otherwise outlive the button. A tip of 0 sets no tool tip text.
  auto addButton = [&](int bar, const char* key, const char* pic, std::int32_t tip) {
    QAction* a = tb_[bar]->addAction(buttonPicture(pic), QString());
    a->setObjectName(key);
    a->setProperty("key", key);
    // Records which picture the button shows. For scale2fit this property is also the state of the
    // button: Scale2Fit toggles it and ZELPic_ZoomChanged reads it.
    a->setProperty("image", pic);
    if (tip) a->setToolTip(text(tip));
    if (auto* w = tb_[bar]->widgetForAction(a)) w->setObjectName(key);  // scripts click it by key
    connect(a, &QAction::triggered, this, [this, key] { tb_ButtonClick(key); });
    buttons_[key] = a;
  };
  addButton(0, "preview", "smallpreview", 201);
  addButton(0, "bigpreview", "bigpreview", 0);
  addButton(0, "videopreview", "video", 253);
  addButton(0, "capture", "capture", 202);
  addButton(0, "lcd", "lcd", 203);
  addButton(0, "exposure", "exposure", 209);
  addButton(0, "nameoptions", "nameoptions", 415);
  addButton(1, "download", "download", 204);
  addButton(1, "timelapse", "timelapse", 205);
  addButton(1, "exif", "exif", 206);
  addButton(3, "scale2fit", "scale2fit", 400);
  txtGlimviewZoom_ = new QLineEdit(tb_[3]);
  txtGlimviewZoom_->setObjectName("txtGlimviewZoom");
  // A display field: its text is set by Form_Load, Scale2Fit and ZELPic_ZoomChanged and cannot be
  // typed in.
  txtGlimviewZoom_->setEnabled(false);
  txtGlimviewZoom_->setMaximumWidth(70);
  tb_[3]->addWidget(txtGlimviewZoom_);

  cmbFocusMode_ = new QComboBox(tb_[2]);
  cmbFocusMode_->setObjectName("cmbFocusMode");
  cmbFocusMode_->setMinimumWidth(px(1500));
  // This signal also comes when code changes the index, as SetUI does. cmbFocusMode_Click
  // therefore has to tell a user's choice from a mere update, which it does by comparing with the
  // camera's mode.
  connect(cmbFocusMode_, &QComboBox::currentIndexChanged, this, [this] { cmbFocusMode_Click(); });
  sldrFocus_ = new QSlider(Qt::Horizontal, tb_[2]);
  sldrFocus_->setObjectName("sldrFocus");
  sldrFocus_->setRange(0, 240);
  sldrFocus_->setTickInterval(20);
  sldrFocus_->setTickPosition(QSlider::TicksBelow);
  sldrFocus_->setPageStep(48);
  sldrFocus_->setMinimumWidth(px(1900));
  // A slider's change runs once per completed change: at the end of a drag, for each key or
  // page step, and when code sets its value (as Enter in the focus box does); not for every
  // step of a drag, each of which would set the camera and take a preview.
  sldrFocus_->setTracking(false);
  connect(sldrFocus_, &QSlider::valueChanged, this, [this] { sldrFocus_Change(); });
  txtFocusPosition_ = new QLineEdit(tb_[2]);
  txtFocusPosition_->setObjectName("txtFocusPosition");
  txtFocusPosition_->setMaximumWidth(60);
  tb_[2]->addWidget(cmbFocusMode_);
  tb_[2]->addWidget(sldrFocus_);
  tb_[2]->addWidget(txtFocusPosition_);

  sldrZoom_ = new QSlider(Qt::Horizontal, cb);
  sldrZoom_->setObjectName("sldrZoom");
  sldrZoom_->setRange(0, 200);
  sldrZoom_->setTickInterval(25);
  sldrZoom_->setTickPosition(QSlider::TicksBelow);
  sldrZoom_->setPageStep(25);
  sldrZoom_->setTracking(false);
  connect(sldrZoom_, &QSlider::valueChanged, this, [this] { sldrZoom_Change(); });

  band("setup", row1, 360, 2880, {})->addWidget(tb_[0]);
  band("functions", row1, 360, 1290, {})->addWidget(tb_[1]);
  band("view", row1, 360, 2310, {})->addWidget(tb_[3]);
  row1->addStretch(1);
  band("zoom", row2, 270, 3495, text(207))->addWidget(sldrZoom_);
  band("focus", row2, 360, 5445, {})->addWidget(tb_[2]);
  row2->addStretch(1);
  // Setting a menu widget replaces the one the window has. buildMenus, which creates the menu bar,
  // must therefore run after this method; the other way round its menu bar would be dropped.
  setMenuWidget(nullptr);
  auto* top = new QToolBar(this);
  top->setObjectName("cbHolder");
  top->setMovable(false);
  top->setFloatable(false);
  // The whole two-row widget sits in one fixed tool bar, because addToolBar takes a QToolBar and
  // not a plain widget.
  top->addWidget(cb);
  addToolBar(Qt::TopToolBarArea, top);
}

// Adds the panels in table order and keeps them in panels_ under their keys, by which setPanel and
// panelText find them. The status panel is the one that stretches and takes up the spare width.
void frmMain::buildStatusBar() {
  struct Panel {
    const char* key;
    int width;
    bool stretch;
  };
  const Panel panels[] = {{"progress", 882, false},  {"pics", 1764, false},          {"progress_a", 1764, false},
                          {"status", 2540, true},     {"camera_status", 3246, false}, {"mode", 1764, false}};
  QStatusBar* sb = statusBar();
  sb->setObjectName("sb");
  for (const Panel& p : panels) {
    auto* l = new QLabel(sb);
    l->setObjectName(p.key);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(px(p.width));
    sb->addWidget(l, p.stretch ? 1 : 0);
    panels_[p.key] = l;
  }
  // The battery gauge lies over the first panel.
  pb_ = new QProgressBar(panels_["progress"]);
  pb_->setObjectName("pb");
  // tmrBatteryStatus_Timer checks a level against this range before showing it, so changing the
  // range changes which levels are accepted.
  pb_->setRange(0, 100);
  pb_->setValue(0);
  pb_->setTextVisible(false);
  auto* l = new QHBoxLayout(panels_["progress"]);
  l->setContentsMargins(2, 2, 2, 2);
  l->addWidget(pb_);
}

// Appends an item, or a separator for id 0, and numbers it by its position with separators
// counted. The click handlers switch on that number: in mnuFile the items 184, separator, 102,
// 125, separator, 109 make 109 number 5, the case that closes the window. An entry inserted in the
// middle shifts the numbers after it, and the cases must follow.
QAction* frmMain::addItem(const std::string& menu, std::int32_t id, const char* shortcut) {
  // at() throws for an unknown menu, so buildMenus has to create the top menus before it adds
  // items to them.
  QMenu* m = menus_.at(menu);
  QAction* a = id == 0 ? m->addSeparator() : m->addAction(text(id));
  a->setProperty("index", static_cast<int>(items_[menu].size()));
  a->setObjectName(QString::fromStdString(menu));
  if (shortcut) a->setShortcut(QKeySequence(shortcut));
  if (id != 0) connect(a, &QAction::triggered, this, [this, menu, a] { menuClicked(menu, a); });
  items_[menu].push_back(a);
  return a;
}

void frmMain::buildMenus() {
  const std::pair<const char*, std::int32_t> tops[] = {{"mnuFile", 106},   {"mnuView", 186},    {"mnuTools", 107},
                                                       {"mnuMotion", 307}, {"mnuSnapIns", 403}, {"mnuHelp", 108}};
  int index = 0;
  for (auto [name, caption] : tops) {
    QMenu* m = menuBar()->addMenu(text(caption));
    m->setObjectName(name);
    m->menuAction()->setObjectName("mnuMain");
    m->menuAction()->setProperty("index", index++);
    menus_[name] = m;
    // State is refreshed just before a menu opens, so marks and greyed items are current when the
    // user sees them. The snap-ins are told afterwards, with the menu's caption and tag.
    connect(m, &QMenu::aboutToShow, this, [this, m] {
      handler("frmMain.mnuMain_Click", [&] {
        SetUI(true, 1);
        HandleSnapInMenu("mnuMain", m->title().toStdString(), zel::forms::tag(m->menuAction()).toStdString());
      });
    });
  }
  addItem("mnuFile", 184, "Ctrl+O");
  addItem("mnuFile", 0);
  addItem("mnuFile", 102, "Ctrl+C");
  addItem("mnuFile", 125, "Ctrl+P");
  addItem("mnuFile", 0);
  addItem("mnuFile", 109, "Ctrl+Q");

  addItem("mnuView", 187);
  addItem("mnuView", 0);
  addItem("mnuView", 272);
  addItem("mnuView", 197)->setCheckable(true);
  addItem("mnuView", 0);
  addItem("mnuView", 245)->setCheckable(true);
  addItem("mnuView", 0);
  addItem("mnuView", 274);
  addItem("mnuView", 0);
  addItem("mnuView", 394, "Ctrl+W");

  // These six entries start hidden and are shown by the checkable item 5 of the View menu. Hidden
  // or not they count in the numbering, so the next item, 147, has index 6.
  for (std::int32_t id : {236, 242, 243, 0, 388, 0}) {
    QAction* a = addItem("mnuTools", id);
    a->setVisible(false);
    hiddenTools_.push_back(a);
  }
  addItem("mnuTools", 147);
  addItem("mnuTools", 112)->setCheckable(true);
  addItem("mnuTools", 180);
  addItem("mnuTools", 292);
  addItem("mnuTools", 290)->setCheckable(true);
  addItem("mnuTools", 0);
  addItem("mnuTools", 282);
  addItem("mnuTools", 0);
  addItem("mnuTools", 110);

  addItem("mnuMotion", 313);
  addItem("mnuMotion", 314);
  addItem("mnuMotion", 340);
  addItem("mnuMotion", 0);
  // Index 4 of this menu. SetUI, fVideo_MotionMonitorChanged, StartMotionDetection and
  // StopMotionDetection set its mark by that number.
  addItem("mnuMotion", 311)->setCheckable(true);

  // A placeholder that keeps the menu from being empty. EnableSnapInMenu hides it when the menu is
  // enabled.
  snapInSeparator_ = addItem("mnuSnapIns", 0);

  addItem("mnuHelp", 259);
  addItem("mnuHelp", 111);
}

// --- what the user sees ---------------------------------------------------------------------

QString frmMain::panelText(const std::string& key) const {
  auto it = panels_.find(key);
  return it == panels_.end() ? QString() : it->second->text();
}
// Looks up with find, so an unknown key gives null and leaves no empty entry behind, as operator[]
// would.
QAction* frmMain::button(const std::string& key) const {
  auto it = buttons_.find(key);
  return it == buttons_.end() ? nullptr : it->second;
}
QMenu* frmMain::menu(const std::string& name) const {
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}
// Gives null for an unknown menu or an index outside its list. Items that snap-ins added are not
// kept in items_, so they cannot be reached by index; menuItemByCaption finds them.
QAction* frmMain::menuItem(const std::string& m, int index) const {
  auto it = items_.find(m);
  if (it == items_.end() || index < 0 || index >= static_cast<int>(it->second.size())) return nullptr;
  return it->second[index];
}
// Compares captions with the & markers removed on both sides, so "Open" finds "&Open". It searches
// the menu itself, which includes snap-in items, skips separators and returns the first match.
QAction* frmMain::menuItemByCaption(const std::string& m, const QString& caption) const {
  QMenu* mm = menu(m);
  if (!mm) return nullptr;
  QString want = caption;
  want.remove('&');
  for (QAction* a : mm->actions()) {
    QString t = a->text();
    t.remove('&');
    if (!a->isSeparator() && t == want) return a;
  }
  return nullptr;
}
zel::ComPtr<zel::IDispatch> frmMain::picture() const {
  return ZELPic_ ? ZELPic_->object() : zel::ComPtr<zel::IDispatch>();
}

// A key without a panel is ignored, so a wrong key shows up as a missing text and not as an error.
void frmMain::setPanel(const std::string& key, const QString& t) {
  if (auto it = panels_.find(key); it != panels_.end()) it->second->setText(t);
}

// This pair expects host_.oConfig to be set. Code that can run without a configuration, such as
// neverStored and Form_Load, tests for it first.
Variant frmMain::config(const char* key) const { return host_.oConfig->get_Item(Variant(key))->get_Value(); }
void frmMain::setConfig(const char* key, const Variant& value) { host_.oConfig->get_Item(Variant(key))->put_Value(value); }

// Takes the error by value: the procedure name is added to a copy, and the caller's record keeps
// its own list of callers.
void frmMain::showError(ErrorRecord e, const char* procedure) {
  e.addCaller(procedure);
  host_.Err().DisplayError(e, 0);
}

// The outer guard for event code: runs f and shows an error instead of letting it travel into Qt's
// event loop. bad_alloc is caught before std::exception because it derives from it and would
// otherwise be shown as a plain 440. Nothing is returned, so code after the call runs after a
// failure too; several callers rely on that to reset a flag or the buttons.
template <class F>
void frmMain::handler(const char* procedure, F&& f) {
  try {
    std::forward<F>(f)();
  } catch (ErrorRecord& e) {
    showError(e, procedure);
  } catch (const std::bad_alloc&) {
    // Memory that ran out (a capture's picture under a memory limit) says so.
    showError(ErrorRecord::runtime(zel::RuntimeError::OutOfMemory), procedure);
  } catch (const std::exception& x) {
    showError(ErrorRecord(440, "", x.what()), procedure);
  }
}

// Raises the no-camera error and so ends the command that called it. It must be called where an
// ErrorRecord is caught, and before the command changes anything that should stay as it was.
void frmMain::NoCameraCheck() {
  if (oApp->CameraStatus() == kNoCamera) host_.Err().Raise(kErrNoCamera);
}

void frmMain::HandleSnapInMenu(const std::string& menu, const std::string& caption, const std::string& tag) {
  host_.SnapIns().SendSnapInMenu(menu, caption, tag);
}

void frmMain::setCaptionFromSettings() {
  std::string name;
  // Without main settings the name stays empty and the title ends after the dash.
  if (host_.oMainSettings)
    name = host_.oMainSettings->get_Item(Variant("CurrentConfiguration"))->get_Value().toString();
  setWindowTitle(text(105) + " - " + QString::fromStdString(name));
}

// --- frame: load, layout, keys, closing --------------------------------------------------------

void frmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Form_Load belongs to the first show alone. The flag is set before the call, so a show event
  // that arrives during loading does not start it again.
  if (!loaded_) {
    loaded_ = true;
    Form_Load();
  }
}

void frmMain::Form_Load() {
  handler("frmMain.Form_Load", [&] {
    // While this is true the two slider handlers return at once, so slider values set during
    // loading are not sent to the camera.
    bLoadingUI_ = true;
    setCaptionFromSettings();
    setPanel("mode", text(146));
    // A rectangle stored by this window is restored; without one (the key absent at the first
    // start, or holding its default text) the window opens where all of it shows.
    if (host_.oConfig) {
      if (neverStored("frmMain"))
        FirstStartLayout();
      else
        host_.Utils().SetFormPosition(this, host_.oConfig.get());
    }
    // The capture devices, read once through a hidden video window.
    bDeviceProbeDone_ = false;
    if (services_.video) {
      // The probe window gets no callbacks, so its unloading does not reach fVideo_Unloaded. It is
      // a local that is asked for its devices and dropped, and it is not stored in fVideo_. An
      // empty device list later keeps the video button disabled.
      if (auto probe = services_.video(zel::VideoWindowEvents{})) {
        sVideoDeviceList_ = trimmed(probe->DeviceList());
        probe->Unload();
      }
    }
    bDeviceProbeDone_ = true;
    // Until the camera is ready the video button and the Motion Detection menu follow the
    // same rule as SetUI gives them.
    buttons_["videopreview"]->setEnabled(!sVideoDeviceList_.empty());
    menus_["mnuMotion"]->menuAction()->setEnabled(false);
    // Index 10 in the Tools menu is the external shutter item; its mark starts from what oApp
    // reports.
    if (oApp->ExternalShutterEnabled()) items_["mnuTools"][10]->setChecked(true);
    // The battery timer and the countdown timer follow the clock.
    tmrBatteryStatus_ = std::make_unique<ComponentObject>(ComponentObject::create("ZELTicker1.ZELTicker", clock()));
    tmrBatteryStatus_->on(ZELTicker1::DIID___ZELTicker, ZELTicker1::DISPID_Timer,
                          [this](std::span<Variant>) { tmrBatteryStatus_Timer(); });
    tmrBatteryStatus_->let(ZELTicker1::DISPID_Interval, Variant(60000));
    // Starts from the remembered flag: if a battery check ran before this point and found no
    // camera, batteryTimerOn_ is already false and the timer is created switched off.
    tmrBatteryStatus_->let(ZELTicker1::DISPID_Enabled, Variant(batteryTimerOn_));
    oTLUITimer_ = std::make_unique<ComponentObject>(ComponentObject::create("ZELTicker1.ZELTicker", clock()));
    // Just the handler is connected here. BeforeTimeLapseStarted sets the interval and switches
    // the countdown on, and AfterTimeLapseStopped switches it off.
    oTLUITimer_->on(ZELTicker1::DIID___ZELTicker, ZELTicker1::DISPID_Timer,
                    [this](std::span<Variant>) { oTLUITimer_Timer(); });
    bLoadingUI_ = false;
    txtGlimviewZoom_->setText(text(401));
    if (auto pic = picture()) {
      zel::LateBinding::let(pic, "FitToWindow", Variant(true));
      zel::LateBinding::let(pic, "CenterInWindow", Variant(true));
    }
  });
}

// Tells whether the stored value is still the window's default text. Without a configuration, or
// when reading fails, the answer is false, so a window is not moved to a first-start place on the
// strength of an error.
bool frmMain::neverStored(const std::string& windowKey) const {
  if (!host_.oConfig) return false;
  try {
    return zel::ConfigurationKeys::IsWindowDefault(windowKey, config(windowKey.c_str()).toString());
  } catch (const ErrorRecord&) {
    return false;
  }
}

void frmMain::FirstStartLayout() {
  // The client size the bars need with every button and panel shown, and a picture area of
  // the camera's 4:3 shape at least 960 pixels wide.
  if (layout()) layout()->activate();
  const QSize bars = sizeHint();
  // The widest of the window's own hint, the bars and the status bar wins, with 960 as the lower
  // limit.
  const int width = std::max({bars.width(), cb_->sizeHint().width(), statusBar()->sizeHint().width(), 960});
  const int chrome = (menuBar() ? menuBar()->sizeHint().height() : 0) + cb_->sizeHint().height() +
                     statusBar()->sizeHint().height() + 12;
  // The picture area takes three quarters of the width as its height: 960 pixels wide gives 720
  // high, to which the height of menu, bars and status bar is added.
  const QSize client(width, chrome + width * 3 / 4);
  // The part of the frame that lies outside the client area. firstStartFrame works with it added;
  // it is taken off again below because resize sets the size without the frame, while move places
  // the frame's corner.
  const QSize extra = zel::forms::outerFrame(this).size() - geometry().size();
  const QRect frame = zel::forms::firstStartFrame(client, extra, zel::forms::availableArea(this));
  move(frame.topLeft());
  resize(frame.size() - extra);
}

// Moves a tool window beside this one if it has no stored rectangle yet. The object name serves as
// the configuration key, so a window must carry its key as its name before it comes here. Null is
// accepted and ignored.
void frmMain::placeFirstOpening(QWidget* window) {
  if (window && neverStored(window->objectName().toStdString())) zel::forms::moveBeside(window, this);
}

void frmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // The window's minimum size; a minimised window is not laid out. It is never below what the
  // bars need, so the status panels are never pushed over each other.
  if (isMinimized()) return;
  // The design minimum of 7000 by 5300 twips comes to 466 by 353 pixels. The following lines can
  // raise it but not lower it, as expandedTo and max keep the larger value.
  QSize least(px(7000) - (width() - geometry().width()), px(5300) - (height() - geometry().height()));
  if (layout()) least = least.expandedTo(layout()->minimumSize());
  if (statusBar()->isVisible()) least.setWidth(std::max(least.width(), statusBar()->minimumSizeHint().width()));
  setMinimumSize(least);
}

// Sits on the application, so it is offered the events of other windows too; the window() test
// lets those pass. Each way out returns false, so a key acted on here still reaches its control.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != this) return false;
  auto* k = static_cast<QKeyEvent*>(event);
  if (type == QEvent::KeyRelease) {
    // A key's press ends with its release: the next press is a new key, even where Qt builds
    // it at the same address. The focus box's Enter acts when the key comes up.
    lastKey_ = nullptr;
    // Holding a key down produces automatic releases, and these are skipped so that one press of
    // Enter acts once. Return and the keypad's Enter are both passed on as 13, the code
    // txtFocusPosition_KeyUp waits for.
    if (w == txtFocusPosition_ && !k->isAutoRepeat() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter))
      txtFocusPosition_KeyUp(13);
    return false;
  }
  // A key a control leaves is delivered again to its parent, one level at a time, as the same
  // event: it is seen once, at the control that got it first.
  const bool again = event == lastKey_ && lastKeyWidget_ && w == lastKeyWidget_->parentWidget();
  // Stored before the early return, so the remembered widget climbs along with the event. At each
  // further level the comparison is with the widget just below, which keeps recognising a key that
  // passes through several parents.
  lastKey_ = event;
  lastKeyWidget_ = w;
  if (again) return false;
  // The picture box tells its keys through its own KeyPress event.
  if (ZELPic_ && ZELPic_->isAncestorOf(w)) return false;
  // Stays 0 for keys without text, for characters from 256 up and for Ctrl combinations, which
  // belong to the menu shortcuts; 0 is then not passed on. Escape is recognised by its key and
  // given as 27. Typing "p" gives 112, the 'p' case of Form_KeyPress.
  std::int16_t key = 0;
  if (k->key() == Qt::Key_Escape)
    key = 27;
  else if (!k->text().isEmpty() && k->text().at(0).unicode() < 256 && !(k->modifiers() & Qt::ControlModifier))
    key = static_cast<std::int16_t>(k->text().at(0).unicode());
  if (key) Form_KeyPress(key);
  return false;  // every key goes on to its control
}

// One key table for three sources: the event filter, the picture box's KeyPress event and the
// video window's callback. Errors from CapturePic and Scale2Fit, which pass them on, end in the
// handler here.
void frmMain::Form_KeyPress(std::int16_t& keyAscii) {
  handler("frmMain.Form_KeyPress", [&] {
    switch (keyAscii) {
      case 27:
        // Abort is called whether or not a series runs; StopTimeLapse follows just when the
        // running bit is set in the flags.
        oApp->Abort(true);
        if (oApp->TimelapseFlags() & kTimelapseRunning) oApp->StopTimeLapse();
        break;
      case ' ':
        CapturePic();
        break;
      case 'p':
      case 'P': {
        // UpdatePreview takes the size by reference, so a named variable is needed where a literal
        // would not compile.
        std::int32_t size = 2;
        UpdatePreview(size);
        break;
      }
      case 'b':
      case 'B': {
        std::int32_t size = 1;
        UpdatePreview(size);
        break;
      }
      case 'e':
      case 'E': {
        // The editor is the trimmed program path; the picture is its one argument.
        const std::string editor = trimmed(config("EditorPath").toString());
        // DisplayPic sets the file name and UpdatePreview empties it, so the key works after a
        // picture was displayed and does nothing after a preview, whose file is already deleted.
        if (sCurrentPicFile_.empty() || editor.empty()) break;
        try {
          services_.StartProgram(editor, {sCurrentPicFile_});
        } catch (const ErrorRecord& e) {
          // An editor that cannot be started: the text says where the editor is set.
          if (e.number() != 53) throw;
          throw ErrorRecord(53, e.source(), host_.Err().FormatMessage(1041, Variant(zel::SafeArray::of(zel::VT_VARIANT, {Variant(editor)}))));
        }
        break;
      }
      case 'l':
      case 'L':
        Scale2Fit();
        break;
      default:
        break;
    }
  });
}

// Stores which tool windows are open as a sum of bits: exposure 1, video 2, region statistics 4,
// Exif 8, naming 16. With exposure and Exif open the value is 1 + 8 = 9. The naming window counts
// just while it is visible. This has to run before the shutdown, while the pointers still describe
// what the user had open.
void frmMain::Form_QueryUnload() {
  handler("frmMain.Form_QueryUnload", [&] {
    std::int32_t states = 0;
    if (fExposure_.window) states |= 1;
    if (fVideo_) states |= 2;
    if (fRegionStats_.window) states |= 4;
    if (fExifData_) states |= 8;
    if (fNameOptions_.window && fNameOptions_.window->isVisible()) states |= 16;
    setConfig("WindowStates", Variant(states));
  });
}

void frmMain::closeEvent(QCloseEvent* e) {
  // Not before the start-up is over; then never cancelled.
  if (host_.Starting()) {
    e->ignore();
    return;
  }
  // The flag is set first, so a close event arriving during the shutdown does not start a second
  // one. Storing the window states and shutting down are guarded separately: an error in the first
  // does not keep the second from running.
  if (!unloaded_) {
    unloaded_ = true;
    Form_QueryUnload();
    handler("frmMain.Form_Unload", [&] { host_.Shutdown(); });
  }
  e->accept();
}

void frmMain::UnloadToolWindows() {
  // Windows that are not open give null and are skipped. Closing one can run its unload callback,
  // which clears the matching member, as it does for fExifData_.
  for (QWidget* w : {static_cast<QWidget*>(fFullScreen_.data()), static_cast<QWidget*>(fLCDVideo_.data()),
                     static_cast<QWidget*>(fExifData_.data()), fExposure_.window.data(), fRegionStats_.window.data(),
                     fNameOptions_.window.data()})
    if (w) w->close();
  // The video window is not destroyed inside its own Unload call. fVideo_Unloaded moves it to
  // fVideoReleased_, which keeps the object until another one takes its place; the second test
  // does the same for a window that did not report back.
  if (fVideo_) {
    fVideo_->Unload();  // its Unloaded saves the rectangle and releases it
    if (fVideo_) fVideoReleased_ = std::move(fVideo_);
  }
}

// --- commands and UI state ----------------------------------------------------------------------

void frmMain::SetUI(bool boolEnable, int) {
  // Each group of changes runs as a step of its own with errors dropped, so an unreadable setting
  // or a camera error in one step leaves the others applied.
  auto step = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
  // Sets the command buttons of bars 0 and 1 to one common state. The view and focus bars are left
  // alone and stay usable while a command runs.
  step([&] {
    for (int bar : {0, 1})
      for (QAction* a : tb_[bar]->actions()) a->setEnabled(boolEnable);
  });
  // The common state has just enabled all buttons of the two bars; these steps now take back what
  // does not fit, such as the capture button during a series.
  if (boolEnable) {
    step([&] { menus_["mnuMotion"]->menuAction()->setEnabled(static_cast<bool>(fVideo_)); });
    step([&] { items_["mnuMotion"][4]->setChecked(config("MotionMonitor").toBool()); });
    step([&] {
      // During a series, capture and download are off both as buttons and as menu items (2 in
      // mnuFile, 6 in mnuTools). The timelapse item, 7, stays enabled and shows the mark, so the
      // user can still open its dialog to stop the series.
      const bool running = oApp->TimelapseFlags() & kTimelapseRunning;
      buttons_["capture"]->setEnabled(!running);
      buttons_["download"]->setEnabled(!running);
      items_["mnuFile"][2]->setEnabled(!running);
      items_["mnuTools"][6]->setEnabled(!running);
      items_["mnuTools"][7]->setEnabled(true);
      items_["mnuTools"][7]->setChecked(running);
      items_["mnuTools"][8]->setEnabled(true);
    });
    step([&] { buttons_["videopreview"]->setEnabled(!sVideoDeviceList_.empty()); });
  }
  // Brings the combo box in line with the camera, also when the buttons are being disabled.
  // Entries are matched by their item data and not by position. If no entry has the camera's mode,
  // the box ends up with nothing selected.
  step([&] {
    if (!(oApp->CameraStatus() & kCameraFound)) return;
    const std::int32_t mode = oApp->FocusMode();
    auto select = [&] {
      for (int i = 0; i < cmbFocusMode_->count(); ++i)
        if (cmbFocusMode_->itemData(i).toInt() == mode) {
          cmbFocusMode_->setCurrentIndex(i);
          return;
        }
    };
    const int current = cmbFocusMode_->currentIndex();
    if (current < 0) {
      select();
    } else if (cmbFocusMode_->itemData(current).toInt() != mode) {
      cmbFocusMode_->setCurrentIndex(-1);
      select();
    }
  });
}

void frmMain::AfterCameraInitialized() {
  handler("frmMain.AfterCameraInitialized", [&] {
    // Holds back the slider handlers while ranges and values are set. The zoom is sent to the
    // camera by an explicit call below, and not by the slider's signal.
    bLoadingUI_ = true;
    setConfig("ZoomMin", Variant(oApp->ZoomMin()));
    setConfig("ZoomMax", Variant(oApp->ZoomMax()));
    // The range comes before the value, because a slider forces a value into the range it has at
    // that moment.
    sldrZoom_->setRange(config("ZoomMin").toI4(), config("ZoomMax").toI4());
    const std::int32_t zoom = host_.oConfig->get_Item(Variant("Zoom"), Variant(0))->get_Value().toI4();
    sldrZoom_->setValue(zoom);
    oApp->Zoom(zoom);
    const std::int32_t focus = oApp->FocalLength();
    // A slider would quietly clamp such a value and show a wrong position, so a focal length
    // outside the range is raised as an error.
    if (focus < sldrFocus_->minimum() || focus > sldrFocus_->maximum()) throw ErrorRecord(380, "", "Invalid property value");
    sldrFocus_->setValue(focus);
    txtFocusPosition_->setText(QString::number(sldrFocus_->value()));
    // A tenth of the zoom range, rounded with halves to even: 0 to 200 gives 20, while a range of
    // 25 gives 2.5 and so 2.
    const std::int32_t step = roundEven((sldrZoom_->maximum() - sldrZoom_->minimum()) / 10.0);
    sldrZoom_->setPageStep(step);
    sldrZoom_->setTickInterval(step);
    {
      // Filling the list moves the current index, which would run cmbFocusMode_Click and could
      // send a mode to the camera. The signals are blocked for this block; SetUI below then
      // selects the entry that matches the camera.
      QSignalBlocker quiet(cmbFocusMode_);
      auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(cmbFocusMode_);
      zel::ComPtr<zel::IDispatch> cmb(adapter.get());
      oApp->oFWK->LoadComboWithFocusModes(cmb);
    }
    sldrFocus_->setPageStep(20);
    SetUI(true, 1);
    bLoadingUI_ = false;
    repaint();
  });
}

void frmMain::UpdateUIFromSnapIn() {
  handler("frmMain.UpdateUIFromSnapIn", [&] {
    // Without a camera the focus controls were never set up and there is no position to
    // read: a snap-in's configuration change is no reason for a camera error.
    if (oApp->CameraStatus() == kNoCamera) return;
    const std::int32_t focus = oApp->FocalLength();
    if (focus < sldrFocus_->minimum() || focus > sldrFocus_->maximum()) throw ErrorRecord(380, "", "Invalid property value");
    // The camera is already there: moving the slider sends nothing back and takes no preview.
    struct Quiet {
      bool& flag;
      bool was;
      // Puts the former value back on the way out, also after an exception. Writing plain false
      // would release the guard of an outer sldrFocus_Change if this ran inside one.
      ~Quiet() { flag = was; }
    } quiet{bUpdatingFocus_, bUpdatingFocus_};
    bUpdatingFocus_ = true;
    sldrFocus_->setValue(focus);
    txtFocusPosition_->setText(QString::number(focus));
  });
}

void frmMain::sldrZoom_Change() {
  // Setting the range below can itself move the slider and signal again; the flag stops that
  // second round. It is cleared after the handler call, which catches errors, so a failed zoom
  // does not leave the slider blocked.
  if (bUpdatingZoom_ || bLoadingUI_) return;
  bUpdatingZoom_ = true;
  handler("frmMain.sldrZoom_Change", [&] {
    sldrZoom_->setRange(config("ZoomMin").toI4(), config("ZoomMax").toI4());
    oApp->Zoom(sldrZoom_->value());
    // What is stored is the zoom oApp reports after the change, not the position the slider was
    // given.
    setConfig("Zoom", Variant(oApp->Zoom()));
    if (config("AutoUpdatePreview").toBool()) {
      std::int32_t size = 0;
      UpdatePreview(size);
    }
  });
  bUpdatingZoom_ = false;
}

void frmMain::sldrFocus_Change() {
  if (bUpdatingFocus_ || bLoadingUI_) return;
  bUpdatingFocus_ = true;
  handler("frmMain.sldrFocus_Change", [&] {
    // The position is sent first, then the optional preview is taken with it, and last the value
    // oApp reports back is stored and shown in the text box.
    oApp->FocalLength(sldrFocus_->value());
    if (config("AutoUpdatePreview").toBool()) {
      std::int32_t size = 0;
      UpdatePreview(size);
    }
    setConfig("FocalLength", Variant(oApp->FocalLength()));
    txtFocusPosition_->setText(QString::fromStdString(config("FocalLength").toString()));
  });
  bUpdatingFocus_ = false;
}

void frmMain::txtFocusPosition_KeyUp(int keyCode) {
  if (keyCode != 13) return;
  handler("frmMain.txtFocusPosition_KeyUp", [&] {
    const std::int32_t v = Variant(txtFocusPosition_->text().toStdString()).toI4();  // type error when not a number
    // Moving the slider is what sends the position, through sldrFocus_Change. The slider clamps to
    // its range of 0 to 240, so 300 acts as 240; a value equal to the present one gives no signal
    // and sends nothing.
    sldrFocus_->setValue(v);
  });
}

void frmMain::cmbFocusMode_Click() {
  handler("frmMain.cmbFocusMode_Click", [&] {
    const int i = cmbFocusMode_->currentIndex();
    // SetUI sets the index to -1 before it selects another entry, and that change arrives here as
    // well.
    if (i < 0) return;
    const std::int32_t mode = cmbFocusMode_->itemData(i).toInt();
    // When SetUI selected the entry, it already matches the camera, and nothing is sent back or
    // stored.
    if (mode == oApp->FocusMode()) return;
    oApp->FocusMode(static_cast<FWKCam2::FWK_FocusMode3>(mode));
    setConfig("FocusMode", Variant(mode));
    // The slider's position is sent again after the mode change, so the camera and the shown
    // position agree under the new mode.
    oApp->FocalLength(sldrFocus_->value());
  });
}

void frmMain::Scale2Fit() {
  // Switches between a fitted picture and free zoom, with the button's image property as the one
  // record of the state. Errors go on to the caller, so the call has to stand inside a handler.
  ErrorRecord::passOn("frmMain.Scale2Fit", [&] {
    QAction* b = buttons_.at("scale2fit");
    auto pic = picture();
    if (b->property("image").toString() == "scale2fit") {
      // The state changes before the box does. Setting the zoom may raise ZoomChanged, and
      // ZELPic_ZoomChanged reads this property to decide whether to show a percentage.
      b->setProperty("image", "scale2fit_x");
      b->setIcon(buttonPicture("scale2fit_x"));
      if (pic) {
        zel::LateBinding::let(pic, "FitToWindow", Variant(false));
        zel::LateBinding::let(pic, "CenterInWindow", Variant(false));
        zel::LateBinding::let(pic, "ZoomPercent", Variant(100));
        txtGlimviewZoom_->setText(QString::fromStdString(zel::LateBinding::get(pic, "ZoomPercent").toString()) + "%");
      }
    } else {
      // Marked as fitted first, so a zoom change caused by the fitting itself does not write a
      // percentage into the text field.
      b->setProperty("image", "scale2fit");
      b->setIcon(buttonPicture("scale2fit"));
      if (pic) {
        zel::LateBinding::let(pic, "FitToWindow", Variant(true));
        zel::LateBinding::let(pic, "CenterInWindow", Variant(true));
      }
      txtGlimviewZoom_->setText(text(401));
    }
  });
}

void frmMain::ZELPic_ZoomChanged() {
  handler("frmMain.ZELPic_ZoomChanged", [&] {
    // While the picture is fitted the text reads "locked": the box's own fitting is no zoom.
    if (buttons_.at("scale2fit")->property("image").toString() == "scale2fit") return;
    if (auto pic = picture())
      txtGlimviewZoom_->setText(QString::fromStdString(zel::LateBinding::get(pic, "ZoomPercent").toString()) + "%");
  });
}

void frmMain::ToggleLCDVideo() {
  if (!fLCDVideo_) {
    fLCDVideo_ = new frmLCDVideo(host_.Err(), host_.Utils(), host_.oConfig, *oApp, clock());
    fLCDVideo_->Unload = [this] {
      // The window's own unload: forgotten quietly.
      fLCDVideo_ = nullptr;
    };
    fLCDVideo_->show();
  } else {
    // The member is cleared before the close, so code that runs during it already sees the window
    // as gone. The local QPointer keeps the window reachable for the close call.
    QPointer<frmLCDVideo> w = fLCDVideo_;
    fLCDVideo_ = nullptr;
    w->close();
  }
}

void frmMain::tb_ButtonClick(const std::string& key) {
  // The buttons are off while the command runs, so a second click cannot start another one during
  // a long camera call. handler shows an ErrorRecord or a standard exception and returns, so the
  // enabling call at the end is reached after such a failure too.
  SetUI(false, 1);
  handler("frmMain.tb_ButtonClick", [&] {
    if (key == "preview") {
      // With EnableLCDVideo set, this button opens or closes the live window instead of taking a
      // single preview.
      if (config("EnableLCDVideo").toBool()) {
        ToggleLCDVideo();
      } else {
        std::int32_t size = 2;
        UpdatePreview(size);
      }
    } else if (key == "bigpreview") {
      std::int32_t size = 1;
      UpdatePreview(size);
    } else if (key == "videopreview") {
      ShowVideo();
    } else if (key == "capture") {
      CapturePic();
    } else if (key == "exposure") {
      // ShowExposure does not test for a camera itself, so its callers here and in mnuView_Click
      // do.
      NoCameraCheck();
      ShowExposure();
    } else if (key == "download") {
      DownloadAll();
    } else if (key == "exif") {
      ShowExifData();
    } else if (key == "timelapse") {
      TimeLapse();
    } else if (key == "lcd") {
      // Toggles by the camera's present state. The setting is written after the camera call, so a
      // call that fails leaves the stored value as it was.
      if (oApp->LCDState() == FWKCam2::lcdOff) {
        oApp->LCDState(FWKCam2::lcdMonitor);
        setConfig("LCDState", Variant(1));
      } else {
        oApp->LCDState(FWKCam2::lcdOff);
        setConfig("LCDState", Variant(0));
      }
    } else if (key == "scale2fit") {
      Scale2Fit();
    } else if (key == "nameoptions") {
      ShowNamingOptions();
    }
  });
  SetUI(true, 1);
}

void frmMain::menuClicked(const std::string& menu, QAction* item) {
  // Items from addItem and from AddMenuItem both arrive here and are passed on by the name of
  // their menu. The handlers then tell built-in items from snap-in items by the snapIn property.
  if (menu == "mnuFile") mnuFile_Click(item);
  else if (menu == "mnuView") mnuView_Click(item);
  else if (menu == "mnuTools") mnuTools_Click(item);
  else if (menu == "mnuMotion") mnuMotion_Click(item);
  else if (menu == "mnuHelp") mnuHelp_Click(item);
  else if (menu == "mnuSnapIns")
    handler("frmMain.mnuSnapIns_Click", [&] {
      HandleSnapInMenu("mnuSnapIns", item->text().toStdString(), zel::forms::tag(item).toStdString());
    });
}

void frmMain::mnuFile_Click(QAction* item) {
  // Snap-in items carry no index property, and toInt of a missing property gives 0, which would
  // start the first command of the menu. They get -1 and fall through to default, where the
  // snap-ins receive them.
  const int index = item->property("snapIn").toBool() ? -1 : item->property("index").toInt();
  handler("frmMain.mnuFile_Click", [&] {
    switch (index) {
      case 0: {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          "JPEG files (*.jpg *.JPG);;All Files (*)");
        // An empty name means that the file dialog was cancelled; the picture shown so far then
        // stays.
        if (!file.isEmpty()) DisplayPic(file.toStdString());
        break;
      }
      case 2:
        NoCameraCheck();
        CapturePic();
        break;
      case 3: {
        NoCameraCheck();
        std::int32_t size = 0;
        UpdatePreview(size);
        break;
      }
      case 5:
        // The close is put off until the event loop runs again, so the menu click has returned
        // before the window, which is deleted on close, goes away.
        QTimer::singleShot(0, this, [this] { close(); });
        break;
      default:
        HandleSnapInMenu("mnuFile", item->text().toStdString(), zel::forms::tag(item).toStdString());
    }
  });
}

void frmMain::closeExifData() {
  if (fExifData_) fExifData_->close();
}

void frmMain::mnuView_Click(QAction* item) {
  const int index = item->property("snapIn").toBool() ? -1 : item->property("index").toInt();
  // "Not supported by the selected camera" is skipped: the command goes on.
  auto tolerant = [](auto&& f) {
    try {
      f();
    } catch (const ErrorRecord& e) {
      if (e.number() != kErrNotSupported) throw;
    }
  };
  try {
    switch (index) {
      case 0:
        tolerant([&] {
          if (auto pic = picture()) zel::LateBinding::call(pic, "ClearPicture");
        });
        break;
      case 2:
        NoCameraCheck();
        CameraInformation();
        break;
      case 3:
        // The mark is ShowExposure's: the click's own toggle is undone first.
        item->setChecked(!item->isChecked());
        NoCameraCheck();
        tolerant([&] { ShowExposure(); });
        break;
      case 5: {
        QAction* advanced = items_["mnuView"][5];
        // Qt has already toggled the checkable item when the click arrives, so isChecked is the
        // state the user asked for.
        for (QAction* a : hiddenTools_) a->setVisible(advanced->isChecked());
        break;
      }
      case 7:
        NoCameraCheck();
        tolerant([&] { ShowExifData(); });
        break;
      case 9:
        NoCameraCheck();
        ShowFullScreen();
        break;
      default:
        NoCameraCheck();
        HandleSnapInMenu("mnuView", item->text().toStdString(), zel::forms::tag(item).toStdString());
    }
  } catch (ErrorRecord& e) {
    showError(e, "frmMain.mnuView_Click");
    // A View command that ends in an ErrorRecord also closes the Exif window, whichever command it
    // was.
    closeExifData();
  }
}

void frmMain::CameraInformation() {
  // Dialogs are supplied through services_ and may be absent. A missing one is told in a message
  // box and is not treated as an error; the other dialog commands follow the same pattern.
  if (!services_.dialogs.CameraInfo) {
    zel::forms::messageBox("The camera information window is not available.", text(105), 64, this);
    return;
  }
  services_.dialogs.CameraInfo(this);
}

void frmMain::mnuTools_Click(QAction* item) {
  const int index = item->property("snapIn").toBool() ? -1 : item->property("index").toInt();
  handler("frmMain.mnuTools_Click", [&] {
    // The case numbers are the positions given in buildMenus, with the hidden entries counted. 3,
    // 5, 11 and 13 are separators, which have no click handler and so no case.
    switch (index) {
      case 0:
        oApp->GetCameraModel();
        oApp->ChangeCameraModel(oApp->CameraType, "", "");
        host_.ApplyExposureSettings();
        // Written after the model change has gone through, so an error before this point leaves
        // the stored type and id unchanged.
        setConfig("CameraType", Variant(oApp->CameraType));
        setConfig("CameraID", Variant(oApp->CameraID()));
        if (fExposure_.window) fExposure_.window->close();
        break;
      case 1:
        oApp->AddEditCameraModel(false);
        break;
      case 2:
        oApp->AddEditCameraModel(true);
        break;
      case 4:
        NoCameraCheck();
        // An answer other than 6 leaves the command without scanning.
        if (zel::forms::messageBox(text(389), QString(), 4, this) != 6) break;
        oApp->ScanForResolutions();
        zel::forms::messageBox(text(390), QString(), 0, this);
        break;
      case 6:
        NoCameraCheck();
        DownloadAll();
        break;
      case 7:
        NoCameraCheck();
        TimeLapse();
        break;
      case 8:
        Slideshow();
        break;
      case 9:
        oApp->SelectCamera();
        setConfig("CameraID", Variant(oApp->CameraID()));
        oApp->GetCameraModel();
        setConfig("CameraType", Variant(oApp->CameraType));
        // The model is changed with the values read back from the configuration, so the two
        // settings above have to be written first.
        oApp->ChangeCameraModel(config("CameraType").toString(), "", config("CameraID").toString());
        host_.ApplyExposureSettings();
        if (fExposure_.window) fExposure_.window->close();
        break;
      case 10: {
        QAction* a = items_["mnuTools"][10];
        const bool wanted = a->isChecked();  // the click already toggled the mark
        // The old mark is put back before the check, so an error from NoCameraCheck leaves the
        // item as it was. With a camera present the wanted mark is set again and the shutter
        // setting follows it.
        a->setChecked(!wanted);
        NoCameraCheck();
        a->setChecked(wanted);
        oApp->ExternalShutterEnabled(wanted);
        setConfig("ExternalShutterEnabled", Variant(wanted));
        break;
      }
      case 12:
        if (services_.dialogs.SavedSettings)
          services_.dialogs.SavedSettings(this);
        else
          zel::forms::messageBox("The saved configurations window is not available.", text(105), 64, this);
        setCaptionFromSettings();
        break;
      case 14:
        if (services_.dialogs.Options)
          services_.dialogs.Options(this, oApp->oFWK, sVideoDeviceList_, [this] {
            // This runs when the dialog applies its changes, so it has a handler of its own with
            // its own procedure name. An open video window is told as well.
            handler("frmMain.fOptions_ApplyChanges", [&] {
              host_.InitAppObject();
              if (fVideo_) fVideo_->ApplySettings();
            });
          });
        else
          zel::forms::messageBox("The options window is not available.", text(105), 64, this);
        break;
      default:
        NoCameraCheck();
        HandleSnapInMenu("mnuTools", item->text().toStdString(), zel::forms::tag(item).toStdString());
    }
  });
  // The TimeLapse item's mark follows the series, not the click.
  SetUI(true, -1);
}

void frmMain::mnuMotion_Click(QAction* item) {
  const int index = item->property("snapIn").toBool() ? -1 : item->property("index").toInt();
  handler("frmMain.mnuMotion_Click", [&] {
    if (index == 4) {
      QAction* a = items_["mnuMotion"][4];
      const bool wanted = a->isChecked();
      // Same order as for the external shutter item: the mark goes back first, so a missing camera
      // leaves mark, setting and video window unchanged.
      a->setChecked(!wanted);
      NoCameraCheck();
      a->setChecked(wanted);
      setConfig("MotionMonitor", Variant(wanted));
      if (fVideo_) fVideo_->MotionMonitor(wanted);
      return;
    }
    NoCameraCheck();
    switch (index) {
      case 0:
        if (fVideo_) fVideo_->RestartVideo();
        break;
      case 1:
        if (fVideo_) fVideo_->ShowRegions();
        break;
      case 2:
        ShowRegionStats();
        break;
      case -1:
        // Items that snap-ins added go to the snap-ins.
        HandleSnapInMenu("mnuMotion", item->text().toStdString(), zel::forms::tag(item).toStdString());
        break;
      default:
        break;
    }
  });
}

void frmMain::mnuHelp_Click(QAction* item) {
  const int index = item->property("snapIn").toBool() ? -1 : item->property("index").toInt();
  handler("frmMain.mnuHelp_Click", [&] {
    switch (index) {
      case 0:
        services_.OpenDocument((std::filesystem::path(host_.AppPath()) / "framewick.html").string());
        break;
      case 1:
        ShowAbout();
        break;
      default:
        HandleSnapInMenu("mnuHelp", item->text().toStdString(), zel::forms::tag(item).toStdString());
    }
  });
}

void frmMain::ShowAbout() {
  // The dialog lives on the stack, which works because exec returns when it is closed. Errors from
  // inside it come through the callback and are shown under the Help menu's procedure name.
  zel::forms::frmAbout about(zel::forms::programVersionInfo(), this, [this](const ErrorRecord& e) {
    showError(e, "frmMain.mnuHelp_Click");
  });
  about.exec();
}

// --- snap-in menus ---------------------------------------------------------------------------

void frmMain::AddMenuItem(const std::string& menu, const std::string& caption, const std::string& tag) {
  // An item for mnuMain goes straight onto the menu bar; other names must belong to a menu made by
  // buildMenus, or the call does nothing. The items are not entered in items_, so the numbers of
  // the built-in commands stay as they are.
  QAction* a = nullptr;
  if (menu == "mnuMain") {
    a = menuBar()->addAction(QString::fromStdString(caption));
    zel::forms::setTag(a, QString::fromStdString(tag));
    connect(a, &QAction::triggered, this, [this, caption, tag] {
      handler("frmMain.mnuMain_Click", [&] { HandleSnapInMenu("mnuMain", caption, tag); });
    });
    return;
  }
  QMenu* m = this->menu(menu);
  if (!m) return;
  a = m->addAction(QString::fromStdString(caption));
  // A snap-in's "-" item is a separator line, as a menu editor would draw it (without text,
  // which a style would draw as a section title).
  zel::forms::setCaption(a, QString::fromStdString(caption));
  a->setProperty("snapIn", true);
  zel::forms::setTag(a, QString::fromStdString(tag));
  a->setVisible(true);
  connect(a, &QAction::triggered, this, [this, menu, a] { menuClicked(menu, a); });
}

// Counts the built-in separator too, also while it is hidden, so the menu gives 1 before a snap-in
// has added an item.
std::int32_t frmMain::SnapInMenuCount() const {
  return static_cast<std::int32_t>(menus_.at("mnuSnapIns")->actions().size());
}

void frmMain::EnableSnapInMenu(bool enable) {
  menus_["mnuSnapIns"]->menuAction()->setEnabled(enable);
  // The separator is hidden when the menu is enabled and is not brought back when it is disabled.
  if (enable) snapInSeparator_->setVisible(false);
}

// --- picture flow ------------------------------------------------------------------------------

void frmMain::UpdateStatus(std::int32_t nMessage, const std::string& sMessage, bool bBusy) {
  handler("frmMain.UpdateStatus", [&] {
    // A message number other than 0 wins over the text; 0 with an empty text clears the panel. The
    // busy flag sets the wait cursor, which stays until a call with false, so the Before events
    // need an After event that ends the busy state.
    setPanel("status", nMessage != 0 ? text(nMessage) : QString::fromStdString(sMessage));
    if (bBusy)
      setCursor(Qt::WaitCursor);
    else
      unsetCursor();
  });
}

void frmMain::setPictureFile(const std::string& path) {
  // The same path goes to the picture box and, if it is open, to the full-screen view, so both
  // show one picture. Errors reach the caller: UpdatePreview drops an ErrorRecord, DisplayPic
  // passes it on.
  if (auto pic = picture()) zel::LateBinding::let(pic, "PictureFile", Variant(path));
  if (fFullScreen_ && fFullScreen_->pic()) zel::LateBinding::let(fFullScreen_->pic(), "PictureFile", Variant(path));
}

void frmMain::UpdatePreview(std::int32_t& lngPreviewSize) {
  handler("frmMain.UpdatePreview", [&] {
    // Emptied before the fetch, because the preview file is deleted further down and must not be
    // offered to the editor key. After a failed fetch the name is empty as well.
    sCurrentPicFile_.clear();
    std::int32_t used = 0;
    const std::string path = oApp->GetPreviewPic(lngPreviewSize, false, true, used);
    try {
      setPictureFile(path);
    } catch (const ErrorRecord&) {
    }
    // Errors from showing the picture are dropped above so that this line is reached and a refused
    // preview does not leave its file behind.
    QFile::remove(QString::fromStdString(path));
    if (fExifData_) fExifData_->ReloadExif(oApp->ExifData());
    tmrBatteryStatus_Timer();
  });
}

void frmMain::CapturePic() {
  ErrorRecord::passOn("frmMain.CapturePic", [&] {
    // Taking the picture and showing it are separate: AfterCapturePic displays the file if the
    // settings ask for it. Errors are passed on, so each caller needs a handler around the call.
    oApp->CapturePic(config("CaptureQuality").toI4());
    if (fExifData_) fExifData_->ReloadExif(oApp->ExifData());
    tmrBatteryStatus_Timer();
  });
}

void frmMain::DisplayPic(const std::string& sFile) {
  ErrorRecord::passOn("frmMain.DisplayPic", [&] {
    // Remembered before the picture is shown, so the editor key can open the file even when the
    // picture box refuses it.
    sCurrentPicFile_ = sFile;
    setPictureFile(sFile);
  });
}

void frmMain::DownloadAll() {
  try {
    if (oApp->NumberOfPics() == 0) host_.Err().Raise(kErrNoPictures);
    std::string sDir = slashes(host_.Utils().SubstitutePathTokens(config("DownloadTargetDir").toString(), host_.AppPath()));
    // The date folder is appended without a separator in front, so it joins whatever the
    // configured folder ends with.
    if (config("AutoCreateDir").toBool()) sDir += zel::DownloadDateFolder(clock().now()) + "/";
    // Both values are offered to the snap-ins and read back from the same vector: the target
    // folder, and whether the folder dialog is to appear.
    std::vector<Variant> before{Variant(sDir), Variant(true)};
    oApp->ThrowSnapInEvent(FWKCam2::sieBeforeDownloadAll, before);
    sDir = before[0].toString();
    const bool showDialog = before[1].toBool();
    bool cancelled = false;
    if (showDialog) {
      frmSelectDir dlg(host_.Err(), host_.Utils(), this);
      dlg.lbl->setText(text(152));
      dlg.txtDir->setText(QString::fromStdString(sDir));
      // Preset to cancelled, so a dialog that is closed without changing the flag counts as a
      // cancel and nothing is downloaded.
      dlg.boolCancelled = true;
      dlg.exec();
      cancelled = dlg.boolCancelled;
      sDir = dlg.txtDir->text().toStdString();
      // Adds the closing slash if neither kind of separator is there. An empty entry stays empty,
      // so the check below can report it and it does not turn into the root folder.
      if (!sDir.empty() && sDir.back() != '/' && sDir.back() != '\\') sDir += "/";
    }
    if (!cancelled) {
      if (trimmed(sDir).empty()) host_.Err().Raise(kErrInvalidTargetDir, "frmMain.DownloadAll");
      // Path tokens are replaced a second time, because a snap-in or the user may have put new
      // ones into the folder since the first replacement.
      const std::string folder =
          slashes(host_.Utils().SubstitutePathTokens(sDir, host_.AppPath()));
      // The folder exists when it is a directory; otherwise its last level is made.
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Trailing slashes are taken off for mkdir: "shots/may/" becomes "shots/may". The length
        // test keeps the root "/" as it is.
        std::string path = folder;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // mkdir creates no parent folders: for "shots/may" without "shots" it fails and error 75
        // carries the system's reason. The process's umask narrows the 0777.
        if (::mkdir(path.c_str(), 0777) != 0)
          throw ErrorRecord(75, "", "Path/File access error: '" + path + "' (" + std::strerror(errno) + ").");
      }
      oApp->DownloadAllPics(folder);
    }
    // Sent after a cancelled dialog too. The snap-ins get the folder as it was entered, before its
    // tokens were replaced for the download.
    std::vector<Variant> after{Variant(sDir)};
    oApp->ThrowSnapInEvent(FWKCam2::sieAfterDownloadAll, after);
    tmrBatteryStatus_Timer();
  } catch (ErrorRecord& e) {
    showError(e, "frmMain.DownloadAll");
    tmrBatteryStatus_Timer();
  }
}

void frmMain::Slideshow() {
  handler("frmMain.Slideshow", [&] {
    services_.StartProgram((std::filesystem::path(host_.AppPath()) / "slidora").string(), {});
    UpdateStatus(0, "", false);
  });
}

bool frmMain::BatteryTimerEnabled() const {
  // Until Form_Load has made the timer the remembered flag answers, afterwards the timer itself. A
  // timer that cannot be read counts as off.
  if (!tmrBatteryStatus_) return batteryTimerOn_;
  try {
    return tmrBatteryStatus_->get(ZELTicker1::DISPID_Enabled).toBool();
  } catch (const ErrorRecord&) {
    return false;
  }
}

void frmMain::tmrBatteryStatus_Timer() {
  // The check runs from the timer and also directly after previews, captures and downloads. Its
  // errors are dropped here, so a background reading does not put up a message box.
  auto quietly = [](auto&& f) {
    try {
      f();
      return true;
    } catch (...) {
      return false;
    }
  };
  std::int32_t status = kNoCamera;
  // A status that cannot be read counts as no camera, since quietly then returns false.
  if (!quietly([&] { status = oApp->CameraStatus(); }) || status == kNoCamera) {
    // Once no camera is found the timer stays off for the rest of the run.
    batteryTimerOn_ = false;
    quietly([&] {
      if (tmrBatteryStatus_) tmrBatteryStatus_->let(ZELTicker1::DISPID_Enabled, Variant(false));
    });
    return;
  }
  bool initing = false;
  quietly([&] { initing = oApp->IsIniting(); });
  // Leaves the panels alone while the camera is being initialised. The timer stays on, so a later
  // tick reads them.
  if (initing) return;
  quietly([&] {
    const std::int32_t level = oApp->BatteryStatus();
    // The throw does not leave quietly; it skips setValue, so a level outside the gauge's range
    // keeps the last good reading on show.
    if (level < pb_->minimum() || level > pb_->maximum()) throw ErrorRecord(380);
    pb_->setValue(level);
  });
  // A step of its own, so the picture counts are updated even if the battery could not be read. 12
  // pictures taken and 88 remaining read "12/88".
  quietly([&] {
    const std::int32_t n = oApp->NumberOfPics();
    const std::int32_t r = oApp->RemainingPics();
    setPanel("pics", QString::number(n) + "/" + QString::number(r));
  });
}

void frmMain::UpdateBatteryStatus() {
  try {
    tmrBatteryStatus_Timer();
  } catch (...) {
  }
}

// --- application events -----------------------------------------------------------------------

void frmMain::BeforeCapturePic() {
  handler("frmMain.oApp_BeforeCapturePic", [&] { UpdateStatus(123, "", true); });
}

void frmMain::AfterCapturePic(const std::string& strName) {
  try {
    // Three conditions are needed to show the picture: a file name that is not blank, download
    // after capture and display after capture.
    if (!trimmed(strName).empty() && config("DownloadAfterCapture").toBool() && config("DisplayAfterCapture").toBool())
      DisplayPic(strName);
    std::string mode, aperture, shutter;
    oApp->GetExifExposureSettings(mode, aperture, shutter);
    UpdateStatus(0, "mode=" + mode + ",aperture=" + aperture + ",shutter=" + shutter, false);
  } catch (ErrorRecord& e) {
    showError(e, "frmMain.oApp_AfterCapturePic");
    // The status line in the try block was not reached, so the wait cursor set by BeforeCapturePic
    // is taken away here.
    UpdateStatus(0, "", false);
  }
}

void frmMain::BeforeDeleteCameraPic(std::int32_t) {
  handler("frmMain.oApp_BeforeDeleteCameraPic", [&] { UpdateStatus(0, text(119).toStdString(), true); });
}
void frmMain::AfterDeleteCameraPic() {
  handler("frmMain.oApp_AfterDeleteCameraPic", [&] { UpdateStatus(0, "", false); });
}

void frmMain::BeforeDownloadPic(std::int32_t lngPicNumber, std::int32_t lngTotalPics, const std::string& strName) {
  handler("frmMain.oApp_BeforeDownloadPic", [&] {
    UpdateStatus(0, text(118).toStdString() + " - " + strName, true);
    // Turns a picture number that runs downwards into a rising count: of 10 pictures, number 10
    // reads "1 of 10" and number 1 reads "10 of 10".
    setPanel("progress_a", QString::number(lngTotalPics - lngPicNumber + 1) + " of " + QString::number(lngTotalPics));
  });
}

void frmMain::AfterDownloadPic(const std::string&) {
  handler("frmMain.oApp_AfterDownloadPic", [&] {
    UpdateStatus(0, "", false);
    setPanel("progress_a", QString());
  });
}

void frmMain::BeforeGetPreviewPic() {
  handler("frmMain.oApp_BeforeGetPreviewPic", [&] { UpdateStatus(123, "", true); });
}

void frmMain::AfterGetPreviewPic() {
  handler("frmMain.oApp_AfterGetPreviewPic", [&] {
    std::string mode, aperture, shutter;
    oApp->GetExifExposureSettings(mode, aperture, shutter);
    if (!mode.empty()) UpdateStatus(0, "mode=" + mode + ",aperture=" + aperture + ",shutter=" + shutter, false);
  });
}

void frmMain::BeforeWritePic(const std::string&) {
  handler("frmMain.oApp_BeforeWritePic", [&] { UpdateStatus(124, "", true); });
}
void frmMain::AfterWritePic(const std::string&) {
  handler("frmMain.oApp_AfterWritePic", [&] { UpdateStatus(0, "", false); });
}
void frmMain::StatusChanged(const std::string& sMessage, std::int32_t nAmountDone, std::int32_t nTotal) {
  // Busy while the amount done is below the total: 3 of 10 sets the wait cursor, 10 of 10 takes it
  // away, and so does 0 of 0.
  handler("frmMain.oApp_StatusChanged", [&] { UpdateStatus(0, sMessage, nAmountDone < nTotal); });
}
void frmMain::PublishProgress(const std::string& strMessage) {
  handler("frmMain.oApp_PublishProgress", [&] { UpdateStatus(0, strMessage, true); });
}
void frmMain::PublishDone() {
  handler("frmMain.oApp_PublishDone", [&] { UpdateStatus(0, "", false); });
}

void frmMain::FileNumberChanged(std::int32_t& nNextNumber) {
  handler("frmMain.oapp_FileNumberChanged", [&] {
    // An open naming window is told through its own callback, if it gave one; the number is stored
    // in either case.
    if (fNameOptions_.SetStartingNumber) fNameOptions_.SetStartingNumber(nNextNumber);
    setConfig("StartingFileNumber", Variant(nNextNumber));
  });
}

void frmMain::CameraConnect() {
  handler("frmMain.oapp_CameraConnect", [&] { setPanel("camera_status", text(114)); });
}
void frmMain::CameraDisconnect() {
  handler("frmMain.oApp_CameraDisconnect", [&] { setPanel("camera_status", text(115)); });
}

// --- timelapse ----------------------------------------------------------------------------------

void frmMain::TimeLapse() {
  // The command buttons stay off while the dialog is up. The try block below catches an
  // ErrorRecord, so the enabling call after it still runs.
  SetUI(false, -1);
  try {
    // The dialog's own exchange fills it from the configuration, stores the values and starts
    // the series after OK, and stops a series after Cancel or the close box.
    if (services_.dialogs.Timelapse)
      services_.dialogs.Timelapse(this);
    else
      zel::forms::messageBox("The timelapse window is not available.", text(105), 64, this);
  } catch (ErrorRecord& e) {
    showError(e, "frmMain.TimeLapse");
  }
  // Also after an error, the rule table is applied again.
  SetUI(true, -1);
  tmrBatteryStatus_Timer();
}

bool frmMain::CountdownRunning() const {
  try {
    // False as well before Form_Load has made the timer, or when it cannot be read.
    return oTLUITimer_ && oTLUITimer_->get(ZELTicker1::DISPID_Enabled).toBool();
  } catch (const ErrorRecord&) {
    return false;
  }
}

void frmMain::BeforeTimeLapseStarted() {
  handler("frmMain.oApp_BeforeTimeLapseStarted", [&] {
    setPanel("mode", text((oApp->TimelapseFlags() & 0x4000) ? 246 : 145));
    if (oTLUITimer_) {
      oTLUITimer_->let(ZELTicker1::DISPID_Interval, Variant(1000));
      oTLUITimer_->let(ZELTicker1::DISPID_Enabled, Variant(true));
    }
    // The timer ticks every 1000 ms and takes 1 off at each tick, so the interval is counted down
    // in seconds.
    nTimelapseCountdown_ = config("TimelapseInterval").toI4();
  });
}

void frmMain::oTLUITimer_Timer() {
  handler("frmMain.oTLUITimer_Timer", [&] {
    // Takes one off first and restarts when the result falls below 0: after 1 comes 0, which is
    // shown, and the next tick shows the full interval again.
    if (--nTimelapseCountdown_ < 0) nTimelapseCountdown_ = config("TimelapseInterval").toI4();
    setPanel("camera_status", QString::fromStdString(host_.Err().FormatMessage(
                                  247, Variant(zel::SafeArray::of(zel::VT_VARIANT, {Variant(nTimelapseCountdown_)})))));
  });
}

void frmMain::BeforeTimelapseFired() {
  handler("frmMain.oApp_BeforeTimelapseFired", [&] {
    // Taken from the monotonic clock, so a change of the system time during a shot does not
    // disturb the countdown. Rounded to whole seconds.
    nTimelapseShotStart_ = static_cast<std::int64_t>(std::llround(clock().monotonicMs() / 1000.0));
  });
}

void frmMain::AfterTimelapseFired() {
  handler("frmMain.oApp_AfterTimelapseFired", [&] {
    const std::int32_t interval = config("TimelapseInterval").toI4();
    // With IncludeCaptureTime the duration of the shot is taken off the wait: an interval of 30, a
    // start at 100 and an end at 104.4 seconds leave 25.6, rounded to 26. A shot longer than the
    // interval gives a negative count, and the next tick restarts it at the full interval.
    if (config("IncludeCaptureTime").toBool())
      nTimelapseCountdown_ = roundEven(interval - (clock().monotonicMs() / 1000.0 - nTimelapseShotStart_));
    else
      nTimelapseCountdown_ = interval;
    if (fExifData_) fExifData_->ReloadExif(oApp->ExifData());
  });
}

void frmMain::AfterTimeLapseStopped() {
  handler("frmMain.oApp_AfterTimeLapseStopped", [&] {
    // The timer stops before the countdown panel is emptied, as a later tick would write into the
    // panel again.
    if (oTLUITimer_) oTLUITimer_->let(ZELTicker1::DISPID_Enabled, Variant(false));
    setPanel("mode", text(146));
    UpdateStatus(0, "", false);
    setPanel("camera_status", QString());
    SetUI(true, -1);
  });
}

void frmMain::TimelapseError(std::int32_t lngNumber, const std::string&, const std::string& strDescription) {
  handler("frmMain.oApp_TimelapseError", [&] {
    UpdateStatus(0, std::to_string(lngNumber) + " - " + strDescription, false);
  });
}

// --- motion road and tool windows ---------------------------------------------------------------

void frmMain::fVideo_MotionDetected(const std::string& sRegionName, double nChanged, double nTotal) {
  handler("frmMain.fVideo_MotionDetected", [&] {
    oApp->ThrowSnapInEvent(FWKCam2::sieBeforeMotionDetected, {});
    // The changed share in percent, with 0 for a total of 0 to avoid the division. 45 of 600 gives
    // 7.5 and is shown as "07.50%", padded to five characters.
    const double share = nTotal == 0 ? 0 : nChanged / nTotal * 100.0;
    setPanel("camera_status", QString::fromStdString(sRegionName) + " " +
                                  QString::asprintf("%05.2f%%", share));
    const std::string sFile = oApp->CapturePic(config("CaptureQuality").toI4());
    setPanel("camera_status", QString());
    // The snap-ins get the bare file name: "shots/a.jpg" gives "a.jpg". A path without a separator
    // gives an empty name.
    const auto slash = sFile.find_last_of("/\\");
    std::vector<Variant> args{Variant(slash == std::string::npos ? std::string() : sFile.substr(slash + 1)),
                              Variant(sRegionName), Variant(nChanged), Variant(nTotal)};
    oApp->ThrowSnapInEvent(FWKCam2::sieAfterMotionDetected, args);
    // The dwell: seconds times 1000 in 32-bit arithmetic; an overflow is an error.
    const std::int64_t ms = static_cast<std::int64_t>(config("MotionDwell").toI4()) * 1000;
    // The product was formed in 64 bits, so it cannot wrap before this test. A dwell of 2147483
    // seconds still fits; 2147484 raises the overflow error.
    if (ms > INT32_MAX || ms < INT32_MIN) throw ErrorRecord::overflow();
    // The dwell has a ticker of its own on the window's clock, so the battery and countdown timers
    // keep their settings.
    ComponentObject ticker = ComponentObject::create("ZELTicker1.ZELTicker", clock());
    std::int32_t wait = static_cast<std::int32_t>(ms);
    ticker.call(ZELTicker1::DISPID_WaitMilliseconds, {Variant(wait)});
  });
}

void frmMain::fVideo_AfterMotionCheck(const std::string& sRegionName, double nChanged, double nTotal) {
  handler("frmMain.fVideo_AfterMotionCheck", [&] {
    // Figures that arrive while no statistics window is open are dropped.
    if (fRegionStats_.window && fRegionStats_.UpdateStats) fRegionStats_.UpdateStats(sRegionName, nChanged, nTotal);
  });
}

void frmMain::fVideo_MotionMonitorChanged(bool bNewValue) {
  handler("frmMain.fVideo_MotionMonitorChanged", [&] {
    // Setting a mark from code does not emit triggered, so mnuMotion_Click does not run and switch
    // the monitor a second time.
    items_["mnuMotion"][4]->setChecked(bNewValue);
    setConfig("MotionMonitor", Variant(items_["mnuMotion"][4]->isChecked()));
  });
}

void frmMain::fVideo_Unloaded() {
  handler("frmMain.fVideo_Unloaded", [&] {
    // The rectangle is saved here because fVideo_ is still set; the line after this handler gives
    // the window up.
    if (bDeviceProbeDone_ && fVideo_ && host_.oConfig) host_.Utils().SaveFormPosition(fVideo_->window(), host_.oConfig.get());
  });
  // A window that went (also by its close box) is no longer open; the menus follow at the
  // next SetUI.
  if (fVideo_) fVideoReleased_ = std::move(fVideo_);
}

void frmMain::ShowVideo() {
  ErrorRecord::passOn("frmMain.ShowVideo", [&] {
    // Works as a toggle: without a video window one is created and started, with one it is
    // unloaded. SetUI at the end brings the Motion Detection menu in line with the result.
    if (!fVideo_) {
      if (!services_.video) throw ErrorRecord(429, "", "No video window is available.");
      oApp->LCDState(FWKCam2::lcdMonitor);
      setConfig("LCDState", Variant(1));
      zel::VideoWindowEvents ev;
      // The callbacks hold a bare pointer to this window. The video window therefore has to be
      // unloaded before this one goes, which is what UnloadToolWindows is for.
      ev.MotionDetected = [this](const std::string& r, double c, double t) { fVideo_MotionDetected(r, c, t); };
      ev.AfterMotionCheck = [this](const std::string& r, double c, double t) { fVideo_AfterMotionCheck(r, c, t); };
      ev.MotionMonitorChanged = [this](bool on) { fVideo_MotionMonitorChanged(on); };
      ev.OnKeyPress = [this](std::int16_t& k) { Form_KeyPress(k); };
      ev.Unloaded = [this] { fVideo_Unloaded(); };
      fVideo_ = services_.video(std::move(ev));
      if (!fVideo_) throw ErrorRecord(429, "", "No video window is available.");
      // The device is chosen before StartVideo at the end of this branch, so the video starts with
      // the configured one.
      fVideo_->DeviceIndex(config("DeviceIndex").toI2());
      try {
        // A window without a stored position keeps the place it was given.
        if (host_.oConfig) host_.Utils().SetFormPosition(fVideo_->window(), host_.oConfig.get());
      } catch (const ErrorRecord&) {
      }
      // Comes after the attempt to restore the position and moves the window just when it has no
      // stored one. Placing is done before show, so the window does not jump.
      placeFirstOpening(fVideo_->window());
      fVideo_->window()->show();
      fVideo_->StartVideo();
    } else {
      fVideo_->Unload();  // its Unloaded saves the rectangle and releases it
      if (fVideo_) fVideoReleased_ = std::move(fVideo_);
    }
    SetUI(true, -1);
  });
}

void frmMain::StartMotionDetection() {
  handler("frmMain.StartMotionDetection", [&] {
    // Without a video window there is nothing to switch, so mark and setting stay as they are.
    // With one, the window is switched first and the other two follow.
    if (!fVideo_) return;
    fVideo_->MotionMonitor(true);
    items_["mnuMotion"][4]->setChecked(true);
    setConfig("MotionMonitor", Variant(true));
  });
}

void frmMain::StopMotionDetection() {
  handler("frmMain.StopMotionDetection", [&] {
    if (!fVideo_) return;
    fVideo_->MotionMonitor(false);
    items_["mnuMotion"][4]->setChecked(false);
    setConfig("MotionMonitor", Variant(false));
  });
}

void frmMain::ShowExposure() {
  ErrorRecord::passOn("frmMain.ShowExposure", [&] {
    QAction* item = items_["mnuView"][3];
    // A toggle, like the video window: an open exposure window is closed by the second call.
    if (fExposure_.window) {
      fExposure_.window->close();  // its unload comes back and clears the mark
      return;
    }
    if (!services_.dialogs.Exposure) {
      item->setChecked(false);
      zel::forms::messageBox("The exposure window is not available.", text(105), 64, this);
      return;
    }
    // Marked before the dialog is made, and taken back below if it returned no window. A closing
    // window clears the mark through the last callback, which also empties fExposure_ so that the
    // next call opens a new one.
    item->setChecked(true);
    fExposure_ = services_.dialogs.Exposure(
        this, [this](bool update) { fExposure_ExposureSettingsChanged(update); },
        [this](std::int32_t n, const std::string& s, bool busy) {
          handler("frmMain.fExposure_StatusChanged", [&] { UpdateStatus(n, s, busy); });
        },
        [this] {
          fExposure_ = {};
          items_["mnuView"][3]->setChecked(false);
        });
    if (!fExposure_.window) item->setChecked(false);
    placeFirstOpening(fExposure_.window);
  });
}

void frmMain::fExposure_ExposureSettingsChanged(bool fUpdatePreview) {
  handler("frmMain.fExposure_ExposureSettingsChanged", [&] {
    std::int32_t mode = 0;
    double aperture = 0, shutter = 0;
    // The values are read from oApp and not taken from the exposure window, so the configuration
    // holds what the camera object reports after the change.
    oApp->GetExposureProps(mode, aperture, shutter);
    setConfig("ProgramMode", Variant(mode));
    // Aperture, shutter and bias are stored as text with a leading letter, A, S or B; the other
    // settings below are stored without one.
    setConfig("Aperture", Variant("A" + zel::Conversion::formatDouble(aperture)));
    setConfig("Shutter", Variant("S" + zel::Conversion::formatDouble(shutter)));
    setConfig("Bias", Variant("B" + std::to_string(oApp->Bias())));
    setConfig("FlashMode", Variant(oApp->FlashMode()));
    setConfig("ISO", Variant(oApp->ISO()));
    setConfig("MeteringMode", Variant(oApp->MeteringMode()));
    setConfig("WhiteBalance", Variant(oApp->WhiteBalance()));
    setConfig("PreviewQuality", Variant(oApp->PreviewQuality));
    setConfig("CaptureQuality", Variant(oApp->CaptureQuality()));
    setConfig("ExternalFlashMode", Variant(oApp->ExternalFlashMode()));
    setConfig("CaptureMode", Variant(static_cast<std::int32_t>(oApp->CaptureMode())));
    setConfig("BurstMaxPics", Variant(oApp->BurstMaxPics()));
    // Size 1 is the value the bigpreview button uses. The settings are stored before the preview
    // is taken, so a slow fetch does not delay them.
    if (fUpdatePreview) {
      std::int32_t size = 1;
      UpdatePreview(size);
    }
  });
}

void frmMain::ShowNamingOptions() {
  handler("frmMain.ShowNamingOptions", [&] {
    // Written before the dialog opens, so the configuration holds oApp's current number by then.
    setConfig("StartingFileNumber", Variant(oApp->NextFileNumber()));
    if (!services_.dialogs.NameOptions) {
      zel::forms::messageBox("The file naming window is not available.", text(105), 64, this);
      return;
    }
    zel::ToolWindow shown = services_.dialogs.NameOptions(this, fNameOptions_, [this] {
      try {
        host_.InitAppFileNameSettings();
      } catch (ErrorRecord& e) {
        host_.Err().CopyErrorInfo(e);
        showError(e, "frmMain.fNameOptions_ApplyChanges");
      }
    });
    // Decided before the move, which hands over shown and with it the window. Just a window that
    // was not there before is placed; one that was already open keeps its position.
    const bool opened = shown.window && !fNameOptions_.window;
    if (shown.window || shown.SetStartingNumber) fNameOptions_ = std::move(shown);
    if (opened) placeFirstOpening(fNameOptions_.window);
  });
}

void frmMain::ShowRegionStats() {
  ErrorRecord::passOn("frmMain.ShowRegionStats", [&] {
    // Unlike the exposure window, an open statistics window is shown again and not closed.
    if (fRegionStats_.window) {
      fRegionStats_.window->show();
      return;
    }
    if (!services_.dialogs.RegionStats) {
      zel::forms::messageBox("The region statistics window is not available.", text(105), 64, this);
      return;
    }
    // The callback empties the member when the window goes, so later figures are dropped and the
    // next call creates a new window.
    fRegionStats_ = services_.dialogs.RegionStats([this] { fRegionStats_ = {}; });
    placeFirstOpening(fRegionStats_.window);
  });
}

void frmMain::ShowExifData() {
  ErrorRecord::passOn("frmMain.ShowExifData", [&] {
    if (!fExifData_) {
      fExifData_ = new frmExifData(host_.Err(), host_.Utils(), host_.oConfig);
      fExifData_->Unload = [this] { fExifData_ = nullptr; };
      placeFirstOpening(fExifData_);
    }
    // Filled before it is shown, so the window does not appear with the data of an earlier
    // picture.
    fExifData_->ReloadExif(oApp->ExifData());
    fExifData_->show();
  });
}

void frmMain::ShowFullScreen() {
  // A view that is already open is raised and keeps its callbacks; no second one is made. This
  // method has no handler of its own and relies on the one in mnuView_Click.
  if (fFullScreen_) {
    fFullScreen_->raise();
    return;
  }
  fFullScreen_ = new frmFullScreen(host_.Err(), host_.Utils(), text(105));
  fFullScreen_->Unload = [this] { fFullScreen_ = nullptr; };
  // This callback runs from the full-screen view, outside the menu command that opened it, so it
  // needs its own handler. It calls oApp directly and does not go through the window's CapturePic,
  // so the Exif reload and battery check there are not part of it.
  fFullScreen_->CapturePic = [this] {
    handler("frmMain.fFullScreen_CapturePic", [&] { oApp->CapturePic(config("CaptureQuality").toI4()); });
  };
  fFullScreen_->UpdatePreview = [this] {
    // The preview reaches the full-screen view through setPictureFile, which serves the main
    // picture box with the same file.
    std::int32_t size = 1;
    UpdatePreview(size);
  };
  fFullScreen_->show();
}
