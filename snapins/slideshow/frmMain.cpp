#include "frmMain.h"

#include <algorithm>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QStatusBar>
#include <QToolBar>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ControlContainer.h"
#include "FormsRuntime.h"
#include "InputBox.h"
#include "VersionInfo.h"
#include "ICTagsifter.h"
#include "ZELGLIMVIEWLib.h"
#include "com/ComRuntime.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"
#include "automation/Conversion.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "com/DispatchEventSink.h"
#include "frmAbout.h"
#include "frmExifData.h"
#include "files/RegularFile.h"
#include "frmOptions.h"
#include "modMain.h"

using slidora::PlaylistDocument;
using Node = PlaylistDocument::Node;
namespace G = ZELGLIMVIEWLib;

namespace {

int px(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelX())); }

// The images of the image list il16, drawn at 16 x 16.
QIcon il16(const QString& key) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 60, 120);
  p.setPen(QPen(ink, 1.5));
  p.setBrush(ink);
  if (key == "forward" || key == "play") {
    if (key == "play") p.setBrush(QColor(0, 140, 0)), p.setPen(QColor(0, 110, 0));
    p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)}));
  } else if (key == "backward") {
    p.drawPolygon(QPolygonF({QPointF(12, 2), QPointF(3, 8), QPointF(12, 14)}));
  } else if (key == "jumpto") {
    p.drawLine(QPointF(2, 8), QPointF(10, 8));
    p.drawPolygon(QPolygonF({QPointF(9, 4), QPointF(13, 8), QPointF(9, 12)}));
    p.drawLine(QPointF(14.5, 2), QPointF(14.5, 14));
  } else if (key == "pause") {
    p.drawRect(QRectF(3, 2, 3, 12));
    p.drawRect(QRectF(10, 2, 3, 12));
  } else if (key == "exif") {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(ink);
    p.drawRect(QRectF(7, 7, 2, 5));
    p.drawEllipse(QRectF(7, 3.5, 2, 2));
  } else if (key == "scale2fit" || key == "scale2fit_x") {
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    p.drawLine(QPointF(4, 8), QPointF(12, 8));
    p.drawLine(QPointF(4, 6), QPointF(4, 10));
    p.drawLine(QPointF(12, 6), QPointF(12, 10));
    if (key == "scale2fit_x") {
      p.setPen(QPen(QColor(180, 0, 0), 2));
      p.drawLine(QPointF(2, 2), QPointF(14, 14));
      p.drawLine(QPointF(14, 2), QPointF(2, 14));
    }
  }
  return QIcon(pm);
}

zel::Variant messageData(std::initializer_list<std::string> data) {
  std::vector<zel::Variant> items;
  for (const std::string& s : data) items.emplace_back(s);
  return zel::Variant(zel::SafeArray::of(zel::VT_VARIANT, items));
}

// The runtime's error for a failed file operation.
zel::ErrorRecord fileError(int err, const std::string& path) {
  std::int32_t n = 75;  // Path/File access error
  if (err == ENOENT) n = 53;
  else if (err == EACCES || err == EPERM || err == EROFS) n = 70;
  else if (err == EEXIST) n = 58;
  else if (err == ENOTDIR) n = 76;
  const std::string d(zel::ErrorRecord::runtimeDescription(n));
  return zel::ErrorRecord(n, "", d + " ('" + path + "': " + std::strerror(err) + ")");
}

// The runtime's "Path/File access error" with what was wrong.
zel::ErrorRecord accessError(const std::string& message) {
  const std::string d(zel::ErrorRecord::runtimeDescription(75));
  return zel::ErrorRecord(75, "", d + " (" + message + ")");
}

// The runtime's error for a file that is there but cannot be read as one: a folder, a named
// pipe, a device, or a file past the limit of its kind.
zel::ErrorRecord unreadableFileError(const zel::files::FileReadResult& read, const std::string& path) {
  if (read.outcome == zel::files::FileRead::OpenFailed || read.outcome == zel::files::FileRead::ReadFailed)
    return fileError(read.error, path);
  return accessError(read.message(path));
}

// The runtime's error for a file that cannot be written: the system's refusal of a step, or
// the writer's reason for a refusal of its own (what stands at the name when it is no file to
// replace, a file marked immutable or append-only, another user's file in a sticky folder, ...).
zel::ErrorRecord unwritableFileError(const zel::files::FileWriteResult& written, const std::string& path) {
  if (written.outcome == zel::files::FileWrite::Failed) return fileError(written.error, path);
  return accessError(written.message(path));
}

// The largest playlist read (a folder of 100,000 pictures writes about 5 MB) and the largest
// picture handed to the EXIF reader.
constexpr std::uint64_t kMaxPlaylistBytes = std::uint64_t(64) << 20;
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t(512) << 20;

// The playlist's file in a folder: "ZELss.xml" when it is there, else any name that equals
// it without regard to case; "" when there is none. What is found is returned whatever it is,
// so that a folder, named pipe or device under that name gets its own error when it is read
// (it is never read as a playlist, nor silently replaced by a new one).
std::string findPlaylist(const std::string& folder) {
  struct stat st {};
  if (::lstat((folder + slidora::kPlaylist).c_str(), &st) == 0) return folder + slidora::kPlaylist;
  const QDir dir(QString::fromStdString(folder));
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
    if (name.compare(QLatin1String("zelss.xml"), Qt::CaseInsensitive) == 0) return folder + name.toStdString();
  return {};
}

}  // namespace

frmMain::frmMain(slidora::modMain& program, QWidget* parent) : QMainWindow(parent), program_(program) {
  setObjectName("frmMain");
  setWindowTitle("101");
  zel::forms::setTag(this, "101");

  QMenuBar* bar = menuBar();
  auto topMenu = [&](int index, const char* number) {
    QMenu* m = bar->addMenu(QString::fromLatin1(number));
    m->setObjectName("mnuMain");
    m->menuAction()->setObjectName("mnuMain");
    m->menuAction()->setProperty("index", index);
    mnuMain_[index] = m->menuAction();
    return m;
  };
  auto item = [](QMenu* menu, const char* name, int index, const char* number, const char* keys = nullptr) {
    QAction* a = number[0] == '-' ? menu->addSeparator() : menu->addAction(QString::fromLatin1(number));
    a->setObjectName(name);
    a->setProperty("index", index);
    if (keys) a->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    return a;
  };
  QMenu* file = topMenu(0, "102");
  mnuFile_[0] = item(file, "mnuFile", 0, "105");
  QMenu* show = topMenu(1, "113");
  const char* showTexts[10] = {"103", "127", "-", "114", "115", "119", "120", "121", "122", "123"};
  const char* showKeys[10] = {"F2", "F5", nullptr, "Ctrl+S", "Ctrl+F", "Ctrl+B", "Ctrl+J", "Ctrl+E", "Ctrl+D", "Ctrl+R"};
  for (int i = 0; i < 10; ++i) mnuSlideshow_[i] = item(show, "mnuSlideshow", i, showTexts[i], showKeys[i]);
  QMenu* view = topMenu(2, "296");
  mnuView_[0] = item(view, "mnuView", 0, "297");
  mnuView_[1] = item(view, "mnuView", 1, "298");
  for (QAction* a : mnuView_) a->setCheckable(true), a->setChecked(true);
  QMenu* tools = topMenu(3, "106");
  const char* toolTexts[4] = {"124", "126", "125", "107"};
  for (int i = 0; i < 4; ++i) mnuTools_[i] = item(tools, "mnuTools", i, toolTexts[i]);
  QMenu* help = topMenu(4, "108");
  mnuHelp_[0] = item(help, "mnuHelp", 0, "109");
  mnuHelp_[1] = item(help, "mnuHelp", 1, "110");

  // The client area holds the toolbar (aligned top), the status bar (aligned bottom) and the
  // picture box, which the layout places between them.
  client_ = new QWidget(this);
  client_->setObjectName("client");
  setCentralWidget(client_);
  tb_ = new QToolBar(client_);
  tb_->setObjectName("tb");
  tb_->setIconSize(QSize(16, 16));
  tb_->setMovable(false);
  struct ButtonRow { const char* key; const char* tip; const char* image; };
  const ButtonRow rows[] = {{"backward", "299", "backward"}, {"forward", "300", "forward"},
                            {"jumpto", "301", "jumpto"},     {"slideshow", "302", "play"},
                            {nullptr, nullptr, nullptr},     {"exif", "303", "exif"},
                            {nullptr, nullptr, nullptr},     {"scale2fit", "304", "scale2fit"}};
  for (const ButtonRow& r : rows) {
    if (!r.key) {
      tb_->addSeparator();
      continue;
    }
    QAction* a = tb_->addAction(il16(r.image), QString());
    a->setObjectName(r.key);
    a->setToolTip(QString::fromLatin1(r.tip));
    a->setProperty("key", QString::fromLatin1(r.key));
    a->setProperty("imageKey", QString::fromLatin1(r.image));
    buttons_[r.key] = a;
    const QString key = r.key;
    connect(a, &QAction::triggered, this, [this, key] { tb_ButtonClick(key); });
  }
  txtGlimviewZoom_ = new QLineEdit(tb_);
  txtGlimviewZoom_->setObjectName("txtGlimviewZoom");
  txtGlimviewZoom_->setReadOnly(true);
  txtGlimviewZoom_->setFixedWidth(px(900));
  txtGlimviewZoom_->setFocusPolicy(Qt::NoFocus);
  tb_->addSeparator();
  tb_->addWidget(txtGlimviewZoom_);

  sb_ = new QStatusBar(client_);
  sb_->setObjectName("sb");
  sb_->setSizeGripEnabled(false);
  const std::pair<const char*, double> panelRows[] = {{"status", 1440}, {"filenum", 1440}, {"filetime", 2000},
                                                      {"displayfile", 3660}};
  for (const auto& [key, width] : panelRows) {
    auto* l = new QLabel(sb_);
    l->setObjectName(key);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    // The date panel takes a whole date and time in the window's font.
    int least = px(width);
    if (QString(key) == "filetime")
      least = std::max(least, l->fontMetrics().horizontalAdvance("88/88/8888 88:88:88") + 2 * l->frameWidth() + 6);
    l->setMinimumWidth(least);
    sb_->addWidget(l, QString(key) == "displayfile" ? 1 : 0);
    panels_[key] = l;
  }
  tb_->adjustSize();
  sb_->adjustSize();

  connect(mnuFile_[0], &QAction::triggered, this, [this] { mnuFile_Click(0); });
  for (int i = 0; i < 10; ++i)
    if (!mnuSlideshow_[i]->isSeparator())
      connect(mnuSlideshow_[i], &QAction::triggered, this, [this, i] { mnuSlideshow_Click(i); });
  for (int i = 0; i < 2; ++i) connect(mnuView_[i], &QAction::triggered, this, [this, i] { mnuView_Click(i); });
  for (int i = 0; i < 4; ++i)
    if (!mnuTools_[i]->isSeparator())
      connect(mnuTools_[i], &QAction::triggered, this, [this, i] { mnuTools_Click(i); });
  for (int i = 0; i < 2; ++i) connect(mnuHelp_[i], &QAction::triggered, this, [this, i] { mnuHelp_Click(i); });
  connect(&tmr_, &ZELTicker::Timer, this, [this] { tmr_Timer(); });

  Form_Load();
}

frmMain::~frmMain() {
  tmr_.setEnabled(false);
  delete fExifData_;
  fExifData_ = nullptr;
  pic_ = {};
  delete ZELPic_;  // disconnects the event sink before the window goes
  ZELPic_ = nullptr;
}

frmMain::Running::Running(frmMain& w) : w_(w) { ++w_.running_; }

frmMain::Running::~Running() {
  if (--w_.running_ == 0 && w_.deleteWhenIdle_) w_.deleteLater();
}

void frmMain::deleteWhenIdle() {
  if (running_ == 0) {
    delete this;
    return;
  }
  deleteWhenIdle_ = true;
}

template <class F>
void frmMain::handler(const char* procedure, F&& f) {
  const Running running(*this);
  try {
    zel::ErrorRecord::passOn(procedure, std::forward<F>(f));
  } catch (const zel::ErrorRecord& e) {
    program_.err().DisplayError(e, 0);
  } catch (const std::bad_alloc&) {
    // Memory that ran out (a playlist of a large folder under a memory limit) says so.
    zel::ErrorRecord e(zel::RuntimeError::OutOfMemory, "", "");
    e.addCaller(procedure);
    program_.err().DisplayError(e, 0);
  } catch (const std::exception& x) {
    zel::ErrorRecord e(440, "", x.what());
    e.addCaller(procedure);
    program_.err().DisplayError(e, 0);
  }
}

void frmMain::raise(std::int32_t number, std::initializer_list<std::string> data) {
  program_.err().Raise(number, "", "", "", 0, data.size() ? messageData(data) : zel::Variant::missing());
}

// --- picture box -------------------------------------------------------------------------

zel::Variant frmMain::picGet(std::int32_t id) {
  if (!pic_) throw zel::ErrorRecord::objectNotSet();
  return zel::LateBinding::invoke(pic_.get(), id, zel::DispatchKind::Get, {});
}

void frmMain::picLet(std::int32_t id, const zel::Variant& value) {
  if (!pic_) throw zel::ErrorRecord::objectNotSet();
  zel::Variant args[] = {value};
  zel::LateBinding::invoke(pic_.get(), id, zel::DispatchKind::Let, args);
}

void frmMain::picCall(std::int32_t id) {
  if (!pic_) throw zel::ErrorRecord::objectNotSet();
  zel::LateBinding::invoke(pic_.get(), id, zel::DispatchKind::Method, {});
}

std::int32_t frmMain::windowBackColor() const {
  const QColor c = palette().color(QPalette::Window);
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// --- small helpers -----------------------------------------------------------------------

QString frmMain::panelText(const QString& key) const {
  auto it = panels_.find(key);
  return it == panels_.end() ? QString() : it->second->text();
}

QAction* frmMain::button(const QString& key) const {
  auto it = buttons_.find(key);
  return it == buttons_.end() ? nullptr : it->second;
}

QString frmMain::buttonImage(const QString& key) const {
  QAction* b = button(key);
  return b ? b->property("imageKey").toString() : QString();
}

void frmMain::setButtonImage(const QString& key, const QString& image) {
  if (QAction* b = button(key)) {
    b->setProperty("imageKey", image);
    b->setIcon(il16(image));
  }
}

std::string frmMain::folder() { return program_.setting("Folder").toString(); }

std::string frmMain::title() const { return zel::forms::programVersionInfo().title; }

double frmMain::secondsSinceMidnight() const {
  const double now = zel::Clock::current().now();
  return (now - std::floor(now)) * 86400.0;
}

std::int32_t frmMain::imageCount() const {
  const Node* root = oXMLDoc_.root();
  if (!root) throw zel::ErrorRecord::objectNotSet();
  const auto text = root->attribute("imagecount");
  if (!text) throw zel::ErrorRecord::invalidUseOfNull();
  const auto n = zel::Conversion::parseNumber(*text);
  if (!n) throw zel::ErrorRecord::typeMismatch();
  return static_cast<std::int32_t>(zel::Conversion::toInteger(*n, INT32_MIN, INT32_MAX));
}

Node* frmMain::entry(std::int32_t position) {
  Node* images = oXMLDoc_.images();
  if (!images) throw zel::ErrorRecord::objectNotSet();
  if (position < 0) return nullptr;
  std::int32_t i = 0;
  for (Node& c : images->children)
    if (c.kind == Node::Element && i++ == position) return &c;
  return nullptr;
}

std::int32_t frmMain::findEntry(const std::string& name) const {
  const Node* images = oXMLDoc_.images();
  if (!images) return -1;
  std::int32_t i = 0;
  for (const Node& c : images->children) {
    if (c.kind != Node::Element) continue;
    if (!c.attributes.empty() && c.attributes.front().second == name) return i;
    ++i;
  }
  return -1;
}

std::string frmMain::currentName() {
  const Node* e = entry(nCurrentPic_);
  if (!e) raise(1001);
  return firstAttribute(*e);
}

std::string frmMain::firstAttribute(const Node& e) const {
  if (e.attributes.empty()) throw zel::ErrorRecord::objectNotSet();
  return e.attributes.front().second;
}

void frmMain::timerOff() {
  tmr_.setEnabled(false);
  dStopTime_ = secondsSinceMidnight();
  setButtonImage("slideshow", "play");
  // The show's state is said at once: a picture that then fails to show (missing at the end of
  // the show) leaves the other panels as they were, but not "running".
  panels_["status"]->setText(QString::fromStdString(program_.err().GetStringResource(286)));
}

void frmMain::rangeMarker() {
  std::int32_t color = windowBackColor();
  if (nCurrentPic_ == nAnimateStart_) color = 0x008000;      // RGB(0, 128, 0)
  else if (nCurrentPic_ == nAnimateEnd_) color = 0x000080;   // RGB(128, 0, 0)
  picLet(G::DISPID_BackColor, zel::Variant(color));
}

// --- load, layout, close -------------------------------------------------------------------

void frmMain::Form_Load() {
  handler("frmMain.Form_Load", [&] {
    // The picture box: a failure to create it is shown, and the window goes on without it.
    zel::PropertyBag stored;
    stored.Write("FitToWindow", zel::Variant(true));
    stored.Write("CenterInWindow", zel::Variant(true));
    ZELPic_ = new zel::forms::ControlContainer(G::kVersionIndependentProgId, client_, "ZELPic", &stored);
    pic_ = ZELPic_->object();
    sink_ = zel::makeObject<zel::DispatchEventSink>(G::DIID___ZELGlimview);
    sink_->On(G::DISPID_KeyPress, [this](std::span<zel::Variant> a) {
      if (!a.empty()) pic_KeyPress(a[0].toI2());
    });
    sink_->On(G::DISPID_ZoomChanged, [this](std::span<zel::Variant>) { ZELPic_ZoomChanged(); });
    ZELPic_->advise(G::DIID___ZELGlimview, sink_.get());
  });
  handler("frmMain.Form_Load", [&] {
    program_.err().LoadResStringsForm(this);
    for (auto& [key, b] : buttons_) {
      bool numeric = false;
      const int n = b->toolTip().toInt(&numeric);
      if (numeric) b->setToolTip(QString::fromStdString(program_.err().GetStringResource(n)));
    }
    program_.misc().SetFormPosition(this, program_.settings().get());
    setWindowTitle(QString::fromStdString(program_.err().FormatMessage(101, messageData({folder()}))));
    const bool status = program_.settingBool("Statusbar");
    sb_->setVisible(status);
    mnuView_[1]->setChecked(status);
    keepStatusPanelsApart();
    const bool toolbar = program_.settingBool("Toolbar");
    tb_->setVisible(toolbar);
    mnuView_[0]->setChecked(toolbar);
    if (program_.settingBool("ScaleToFit")) {
      setButtonImage("scale2fit", "scale2fit");
      txtGlimviewZoom_->setText(QString::fromStdString(program_.err().GetStringResource(305)));
    } else {
      setButtonImage("scale2fit", "scale2fit_x");
      txtGlimviewZoom_->setText(QString::number(picGet(G::DISPID_ZoomPercent).toI4()) + "%");
    }
    loaded_ = true;
    Layout();
    LoadFolder(folder(), false, false);
    nAnimateStart_ = 0;
    nAnimateEnd_ = imageCount() - 1;
    bAnimate_ = false;
    bAnimateForward_ = true;
    fUnloading = false;
  });
  loaded_ = true;
}

void frmMain::keepStatusPanelsApart() {
  // The bars are placed by hand: while the status bar shows, the window never gets narrower
  // than its panels need, so no panel is pushed over its neighbour.
  client_->setMinimumWidth(sb_->isVisibleTo(this) ? sb_->minimumSizeHint().width() : 0);
}

void frmMain::placeBars() {
  const int w = client_->width();
  tb_->setGeometry(0, 0, w, tb_->sizeHint().height());
  const int sh = sb_->sizeHint().height();
  sb_->setGeometry(0, client_->height() - sh, w, sh);
}

void frmMain::Layout() {
  if (!loaded_) return;
  placeBars();
  if (zel::forms::windowState(this) == 1) return;  // minimised: nothing moves
  try {
    // The picture box fills the client area, the part of the window inside its frame and
    // below its menu bar, as the window has it now: from below the toolbar down to the top
    // of the status bar, from the left edge to the right one.
    const double tx = zel::forms::twipsPerPixelX(this);
    const double ty = zel::forms::twipsPerPixelY(this);
    const double width = client_->width() * tx - 5;
    double height = client_->height() * ty - 5;
    double top = 5;
    if (mnuView_[1]->isChecked()) height -= sb_->sizeHint().height() * ty;
    if (mnuView_[0]->isChecked()) {
      height -= tb_->sizeHint().height() * ty;
      top = 5 + tb_->sizeHint().height() * ty;
    }
    if (ZELPic_ && width > 0 && height > 0) ZELPic_->Move(5, top, width, height);
  } catch (...) {
    // A window too small for the picture box: the layout leaves it.
  }
}

void frmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Layout();
}

void frmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) Layout();
}

void frmMain::closeEvent(QCloseEvent* event) {
  bool hideOnly = false;
  handler("frmMain.Form_QueryUnload", [&] {
    hideOnly = program_.startMode() == slidora::Automation && !fUnloading;
  });
  if (hideOnly) {
    event->ignore();
    hide();
    if (fExifData_) fExifData_->hide();
    return;
  }
  Form_Unload();
  event->accept();
}

void frmMain::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  tmr_.setEnabled(false);
  handler("frmMain.Form_Unload", [&] {
    if (fExifData_ && fExifData_->isVisible()) fExifData_->close();
    if (!program_.settings()) return;
    program_.misc().SaveFormPosition(this, program_.settings().get());
    program_.settings()->Save();
    if (program_.snapinCount() < 2) program_.settings() = {};
  });
}

// --- menus, toolbar, keys, zoom ----------------------------------------------------------------

void frmMain::mnuFile_Click(int index) {
  handler("frmMain.mnuFile_Click", [&] {
    if (index == 0) close();
  });
}

void frmMain::mnuSlideshow_Click(int index) {
  handler("frmMain.mnuSlideshow_Click", [&] {
    switch (index) {
      case 0: {
        std::string chosen = program_.misc().BrowseForDirectory(this, program_.err().GetStringResource(279), folder());
        if (chosen.empty()) return;
        if (chosen.back() == '\\') chosen.back() = '/';
        if (chosen.back() != '/') chosen += '/';
        LoadFolder(chosen, false, true);
        break;
      }
      case 1: LoadFolder(folder(), true, true); break;
      case 3: StartStop(); break;
      case 4: Forward(); break;
      case 5: Backward(); break;
      case 6: JumpTo(); break;
      case 7: Edit(); break;
      case 8: Delete(); break;
      case 9: Rename(); break;
      default: break;
    }
  });
}

void frmMain::mnuView_Click(int index) {
  handler("frmMain.mnuView_Click", [&] {
    // The check mark was inverted by the menu itself.
    const bool on = mnuView_[index]->isChecked();
    if (index == 0) {
      tb_->setVisible(on);
      program_.setSetting("Toolbar", zel::Variant(on));
    } else {
      sb_->setVisible(on);
      keepStatusPanelsApart();
      program_.setSetting("Statusbar", zel::Variant(on));
    }
    Layout();
  });
}

void frmMain::mnuTools_Click(int index) {
  handler("frmMain.mnuTools_Click", [&] {
    if (index == 0) ShowExif();
    else if (index == 1) ShowFileInfo();
    if (index == 3) {
      frmOptions options(program_, this);
      options.exec();
    }
  });
}

void frmMain::mnuHelp_Click(int index) {
  handler("frmMain.mnuHelp_Click", [&] {
    if (index != 1) return;  // "Contents..." has nothing to open
    zel::forms::frmAbout about(zel::forms::programVersionInfo(), this,
                               [this](const zel::ErrorRecord& e) { program_.err().DisplayError(e, 0); });
    about.exec();
  });
}

void frmMain::tb_ButtonClick(const QString& key) {
  handler("frmMain.tb_ButtonClick", [&] {
    if (key == "forward") Forward();
    else if (key == "backward") Backward();
    else if (key == "jumpto") JumpTo();
    else if (key == "slideshow") StartStop();
    else if (key == "exif") ShowExif();
    else if (key == "scale2fit") Scale2Fit(!program_.settingBool("ScaleToFit"));
  });
}

void frmMain::pic_KeyPress(short keyAscii) {
  handler("frmMain.pic_KeyPress", [&] {
    char k = static_cast<char>(keyAscii);
    if (k >= 'A' && k <= 'Z') k = static_cast<char>(k - 'A' + 'a');
    switch (k) {
      case 'a': StartStopAnimate(); break;
      case 'b': Backward(); break;
      case 'c':
        nAnimateStart_ = 0;
        nAnimateEnd_ = imageCount() - 1;
        break;
      case 'd': Delete(); break;
      case 'e': Edit(); break;
      case 'f': Forward(); break;
      case 'h': LoadFolder(folder(), false, false); break;
      case 'i': {
        const double span = dStopTime_ - dStartTime_;
        if (span == 0) throw zel::ErrorRecord::runtime(11);
        const double rate = imageCount() / span;
        zel::forms::messageBox(QString::fromStdString(zel::Conversion::formatDouble(rate)),
                               QString::fromStdString(title()), 0, this);
        break;
      }
      case 'j': JumpTo(); break;
      case 'l': Scale2Fit(!program_.settingBool("ScaleToFit")); break;
      case 'r': Rename(); break;
      case 's': StartStop(); break;
      case 'x': nAnimateStart_ = nCurrentPic_; break;
      case 'y': nAnimateEnd_ = nCurrentPic_; break;
      case ' ': close(); break;
      default: break;
    }
  });
}

void frmMain::ZELPic_ZoomChanged() {
  handler("frmMain.ZELPic_ZoomChanged", [&] {
    txtGlimviewZoom_->setText(QString::number(picGet(G::DISPID_ZoomPercent).toI4()) + "%");
  });
}

void frmMain::Scale2Fit(bool bFit) {
  zel::ErrorRecord::passOn("frmMain.Scale2Fit", [&] {
    picLet(G::DISPID_FitToWindow, zel::Variant(bFit));
    picLet(G::DISPID_CenterInWindow, zel::Variant(bFit));
    if (bFit) {
      setButtonImage("scale2fit", "scale2fit");
      txtGlimviewZoom_->setText(QString::fromStdString(program_.err().GetStringResource(305)));
    } else {
      picLet(G::DISPID_ZoomPercent, zel::Variant(std::int32_t{100}));
      setButtonImage("scale2fit", "scale2fit_x");
      txtGlimviewZoom_->setText(QString::number(picGet(G::DISPID_ZoomPercent).toI4()) + "%");
    }
    program_.setSetting("ScaleToFit", zel::Variant(bFit));
  });
}

// --- navigation and the show -----------------------------------------------------------------

void frmMain::Forward() {
  zel::ErrorRecord::passOn("frmMain.Forward", [&] {
    const std::int32_t n = imageCount();
    if (n == 0) raise(1002, {folder()});
    bForward_ = true;
    nCurrentPic_ += program_.setting("DisplayInterval").toI4();
    if (nCurrentPic_ >= n - 1) {
      nCurrentPic_ = n - 1;
      timerOff();
    }
    if (bAnimate_ && nCurrentPic_ > nAnimateEnd_) {
      nCurrentPic_ = nAnimateEnd_;
      bAnimateForward_ = false;
    }
    if (!bAnimate_) rangeMarker();
    ShowPic();
  });
}

void frmMain::Backward() {
  zel::ErrorRecord::passOn("frmMain.Backward", [&] {
    bForward_ = false;
    nCurrentPic_ -= program_.setting("DisplayInterval").toI4();
    if (nCurrentPic_ < 0) {
      nCurrentPic_ = 0;
      timerOff();
    }
    if (bAnimate_ && nCurrentPic_ < nAnimateStart_) {
      nCurrentPic_ = nAnimateStart_;
      bAnimateForward_ = true;
    }
    if (!bAnimate_) rangeMarker();
    ShowPic();
  });
}

void frmMain::JumpTo() {
  zel::ErrorRecord::passOn("frmMain.JumpTo", [&] {
    if (tmr_.Enabled()) return;
    const std::string answer = zel::forms::inputBox(QString::fromStdString(program_.err().GetStringResource(289)),
                                                     QString::fromStdString(title()), {}, this)
                                   .toStdString();
    if (QString::fromStdString(answer).trimmed().isEmpty() || unloaded_) return;
    const auto number = zel::Conversion::parseNumber(answer);
    if (!number) throw zel::ErrorRecord::typeMismatch();
    const auto n = static_cast<std::int32_t>(zel::Conversion::toInteger(*number, INT32_MIN, INT32_MAX));
    const std::int32_t count = imageCount();
    if (n <= 0) nCurrentPic_ = 0;
    else if (n >= count) nCurrentPic_ = count - 1;
    else nCurrentPic_ = n - 1;
    if (!bAnimate_) rangeMarker();
    ShowPic();
  });
}

void frmMain::StartStop() {
  try {
    if (tmr_.Enabled()) {
      timerOff();
      return;
    }
    dStartTime_ = secondsSinceMidnight();
    if (nCurrentPic_ >= imageCount() - 1) nCurrentPic_ = 0;
    if (bForward_) Forward();
    else Backward();
    const double ms = zel::Conversion::roundHalfEven(program_.setting("DisplayDuration").toDouble() * 1000);
    tmr_.setInterval(static_cast<std::int32_t>(zel::Conversion::toInteger(ms, INT32_MIN, INT32_MAX)));
    tmr_.setEnabled(true);
    if (ZELPic_ && ZELPic_->controlWidget()) ZELPic_->controlWidget()->setFocus();
    setButtonImage("slideshow", "pause");
  } catch (zel::ErrorRecord& e) {
    program_.err().CopyErrorInfo(e);
    tmr_.setEnabled(false);
    e.addCaller("frmMain.StartStop");
    throw;
  }
}

void frmMain::StartStopAnimate() {
  bAnimate_ = !bAnimate_;
  if (bAnimate_) {
    picLet(G::DISPID_BackColor, zel::Variant(windowBackColor()));
    nCurrentPic_ = nAnimateStart_;
  }
  StartStop();
}

void frmMain::tmr_Timer() {
  const Running running(*this);
  try {
    if (nCurrentPic_ < 1 && !bForward_) timerOff();
    if (bAnimate_) {
      if (bAnimateForward_) Forward();
      else Backward();
    } else if (bForward_) {
      Forward();
    } else {
      Backward();
    }
  } catch (zel::ErrorRecord& e) {
    e.addCaller("frmMain.tmr_Timer");
    // The position stays on the picture that failed and the next tick steps on from it, so no
    // picture after it is passed over; ticks and a rebuild of the playlist while the error
    // window is open leave their own position.
    program_.err().DisplayError(e, 0);
  }
}

void frmMain::Edit() {
  zel::ErrorRecord::passOn("frmMain.Edit", [&] {
    if (nCurrentPic_ < 0 || nCurrentPic_ >= imageCount()) raise(1001);
    Node* e = entry(nCurrentPic_);
    if (!e) raise(1001);
    const std::string name = firstAttribute(*e);
    const std::string path = folder() + name;
    if (!slidora::isBareName(name)) raise(1005, {path});
    // The editor setting is a program and fixed arguments; the picture's path is one more
    // argument of its own, whatever it holds. No shell sees any of it.
    QStringList args = QProcess::splitCommand(QString::fromStdString(program_.setting("Editor").toString()));
    // An editor that cannot be started is error 53; its text says where the editor is set.
    if (args.isEmpty()) throw zel::ErrorRecord(53, "", program_.err().FormatMessage(1009));
    const QString program = args.takeFirst();
    args << QString::fromStdString(path);
    if (!QProcess::startDetached(program, args))
      throw zel::ErrorRecord(53, "", program_.err().FormatMessage(1007, messageData({program.toStdString()})));
  });
}

// --- the playlist ---------------------------------------------------------------------------------

void frmMain::savePlaylist(const PlaylistDocument& doc, const std::string& folderPath) {
  const std::string path = folderPath + slidora::kPlaylist;
  if (const auto written = slidora::replaceFile(path, doc.serialize()); !written.ok()) throw unwritableFileError(written, path);
}

void frmMain::LoadFolder(const std::string& sFolderIn, bool bRefresh, bool bShowFirst) {
  zel::ErrorRecord::passOn("frmMain.LoadFolder", [&] {
    std::string sFolder = sFolderIn;
    if (!sFolder.empty() && sFolder.back() == '\\') sFolder.back() = '/';
    if (sFolder.empty() || sFolder.back() != '/') sFolder += '/';
    panels_["status"]->clear();
    panels_["filenum"]->clear();
    panels_["filetime"]->clear();
    panels_["displayfile"]->setText(QString::fromStdString(program_.err().GetStringResource(292)));
    const std::string existing = findPlaylist(sFolder);
    if (existing.empty() || bRefresh) {
      nCurrentPic_ = -1;
      oXMLDoc_ = LoadFilePaths(sFolder);
    } else {
      oXMLDoc_ = LoadXML(existing);
    }
    // The folder is stored once its document is in place, so entries and folder always match.
    program_.setSetting("Folder", zel::Variant(sFolder));
    panels_["displayfile"]->clear();
    if (program_.settingBool("AutoShowFirstImage") || bShowFirst) {
      nCurrentPic_ = 0;
      ShowPic();
    } else {
      nCurrentPic_ = -1;
      picCall(G::DISPID_Clear);
    }
    setWindowTitle(QString::fromStdString(program_.err().FormatMessage(101, messageData({folder()}))));
  });
}

PlaylistDocument frmMain::LoadFilePaths(const std::string& sPath) {
  return zel::ErrorRecord::passOn("frmMain.LoadFilePaths", [&] {
    const double duration = program_.setting("DisplayDuration").toDouble() * 1000;
    std::vector<std::string> names;
    int err = 0;
    if (!slidora::listPictures(sPath, names, &err)) throw fileError(err, sPath);
    for (const std::string& name : names)
      if (name.find('\'') != std::string::npos) raise(1004, {name});
    PlaylistDocument doc = PlaylistDocument::build(zel::Conversion::formatDouble(duration), names);
    savePlaylist(doc, sPath);
    // The style sheet beside the playlist, under the name the playlist gives it.
    const std::string source = program_.programFolder() + slidora::kStyleSheet;
    const std::string target = sPath + slidora::kStyleSheetCopy;
    QFile in(QString::fromStdString(source));
    if (!in.open(QIODevice::ReadOnly)) throw fileError(ENOENT, source);
    if (const auto written = slidora::replaceFile(target, in.readAll()); !written.ok()) throw unwritableFileError(written, target);
    return doc;
  });
}

PlaylistDocument frmMain::LoadXML(const std::string& sPath) {
  return zel::ErrorRecord::passOn("frmMain.LoadXML", [&] {
    // A file that cannot be opened loads as an empty document, as one that does not parse; a
    // name that stands for no file (a folder, named pipe or device) or a file past the limit
    // is refused with its reason, never read.
    std::string bytes;
    const zel::files::FileReadResult read = zel::files::readRegularFile(sPath, kMaxPlaylistBytes, bytes);
    if (read.outcome == zel::files::FileRead::NotAFile || read.outcome == zel::files::FileRead::TooLarge)
      throw unreadableFileError(read, sPath);
    PlaylistDocument doc = PlaylistDocument::parse(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    nCurrentPic_ = 0;
    bForward_ = true;
    return doc;
  });
}

// --- display and file operations ------------------------------------------------------------------

void frmMain::emptyDisplay() {
  panels_["filenum"]->setText(QString::fromStdString(program_.err().FormatMessage(295, messageData({"0", "0"}))));
  panels_["displayfile"]->setText(QString::fromStdString(program_.err().GetStringResource(294)));
  panels_["filetime"]->clear();
  picCall(G::DISPID_Clear);
}

void frmMain::ShowPic() {
  try {
    const std::int32_t count = imageCount();
    if (count == 0) {
      emptyDisplay();
      return;
    }
    // Copies of what is needed of the entry: the calls into the picture box and the
    // information window below may run an event loop (an error shown there), inside which
    // the playlist can be rebuilt.
    std::string name;
    std::optional<std::string> shownName;
    if (const Node* e = entry(nCurrentPic_)) {
      name = e->attribute("name").value_or(std::string());
      if (!e->attributes.empty()) shownName = e->attributes.front().second;
    } else {
      picCall(G::DISPID_Clear);
      panels_["filenum"]->clear();
      panels_["filetime"]->clear();
      panels_["displayfile"]->clear();
      return;
    }
    panels_["displayfile"]->setText(QString::fromStdString(program_.err().GetStringResource(293)));
    const std::string path = folder() + name;
    struct stat st {};
    if (!slidora::isBareName(name) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) raise(1005, {path});
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    panels_["filetime"]->setText(QString::fromStdString(
        zel::Variant::date(zel::AutomationDate::fromTimePoint(
                               std::chrono::time_point_cast<std::chrono::system_clock::duration>(modified)))
            .toString()));
    panels_["filenum"]->setText(QString::fromStdString(program_.err().FormatMessage(
        295, messageData({std::to_string(nCurrentPic_ + 1), oXMLDoc_.root()->attribute("imagecount").value_or("")}))));
    picLet(G::DISPID_PictureFile, zel::Variant(path));
    const bool fit = buttonImage("scale2fit") == "scale2fit";
    picLet(G::DISPID_FitToWindow, zel::Variant(fit));
    picLet(G::DISPID_CenterInWindow, zel::Variant(fit));
    if (fExifData_) LoadExif();
    panels_["status"]->setText(QString::fromStdString(program_.err().GetStringResource(tmr_.Enabled() ? 285 : 286)));
    if (!shownName) throw zel::ErrorRecord::objectNotSet();  // an entry without attributes
    panels_["displayfile"]->setText(QString::fromStdString(*shownName));
  } catch (zel::ErrorRecord& e) {
    program_.err().CopyErrorInfo(e);
    Node* current = entry(nCurrentPic_);
    if (current) panels_["displayfile"]->setText(QString::fromStdString(firstAttribute(*current)));
    e.addCaller("frmMain.ShowPic");
    throw;
  }
}

void frmMain::FindPic(const std::string& sName) {
  zel::ErrorRecord::passOn("frmMain.FindPic", [&] {
    if (imageCount() == 0) {
      emptyDisplay();
      return;
    }
    const QString wanted = QString::fromStdString(sName).toUpper();
    Node* images = oXMLDoc_.images();
    if (!images) throw zel::ErrorRecord::objectNotSet();
    std::int32_t position = 0;
    for (const Node& c : images->children) {
      if (c.kind != Node::Element) continue;
      if (QString::fromStdString(c.attribute("name").value_or("")).toUpper() == wanted) {
        nCurrentPic_ = position;
        break;
      }
      ++position;
    }
    ShowPic();
  });
}

void frmMain::Delete() {
  zel::ErrorRecord::passOn("frmMain.Delete", [&] {
    if (nCurrentPic_ < 0 || nCurrentPic_ >= imageCount()) raise(1001);
    // The picture is taken once, before the question, by folder and name: the file deleted is
    // the one the question names, whatever happens while the question is open.
    const std::string dir = folder();
    const std::string name = currentName();
    const std::string path = dir + name;
    if (!slidora::isBareName(name)) raise(1005, {path});
    const int answer = zel::forms::messageBox(
        QString::fromStdString(program_.err().FormatMessage(287, messageData({path}))),
        QString::fromStdString(program_.err().GetStringResource(288)), 4, this);
    // Unloaded meanwhile (the snap-in was shut down): nothing more is done.
    if (answer != 6 || unloaded_) return;
    if (::unlink(path.c_str()) != 0) throw fileError(errno, path);
    // The question ran an event loop: the show may have moved on, and a capture of the host
    // may have rebuilt the playlist or shown another folder. The entry is looked up again by
    // its name in the playlist of the picture's folder.
    if (folder() != dir) {
      removeFromPlaylistFile(dir, name);
      return;
    }
    const std::int32_t position = findEntry(name);
    if (position < 0) return;  // the playlist no longer lists it: nothing to remove
    Node* images = oXMLDoc_.images();
    std::int32_t i = 0;
    for (auto it = images->children.begin(); it != images->children.end(); ++it) {
      if (it->kind != Node::Element) continue;
      if (i++ == position) {
        images->children.erase(it);
        break;
      }
    }
    Node* root = oXMLDoc_.root();
    root->setAttribute("imagecount", std::to_string(imageCount() - 1));
    savePlaylist(oXMLDoc_, dir);
    Backward();
  });
}

void frmMain::removeFromPlaylistFile(const std::string& dir, const std::string& name) {
  const std::string path = findPlaylist(dir);
  if (path.empty()) return;
  std::string bytes;
  const zel::files::FileReadResult read = zel::files::readRegularFile(path, kMaxPlaylistBytes, bytes);
  if (read.outcome == zel::files::FileRead::NotAFile || read.outcome == zel::files::FileRead::TooLarge)
    throw unreadableFileError(read, path);
  if (!read.ok()) return;
  PlaylistDocument doc = PlaylistDocument::parse(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  Node* images = doc.images();
  Node* root = doc.root();
  if (!images || !root) return;  // a playlist that does not parse is left as it is
  for (auto it = images->children.begin(); it != images->children.end(); ++it) {
    if (it->kind == Node::Element && !it->attributes.empty() && it->attributes.front().second == name) {
      images->children.erase(it);
      const auto count = zel::Conversion::parseNumber(root->attribute("imagecount").value_or(""));
      if (count) root->setAttribute("imagecount", std::to_string(static_cast<std::int64_t>(*count) - 1));
      if (const auto written = slidora::replaceFile(path, doc.serialize()); !written.ok()) throw unwritableFileError(written, path);
      return;
    }
  }
}

void frmMain::Rename() {
  zel::ErrorRecord::passOn("frmMain.Rename", [&] {
    if (tmr_.Enabled()) return;
    if (nCurrentPic_ < 0 || nCurrentPic_ >= imageCount()) raise(1001);
    const std::string dir = folder();
    const std::string oldName = currentName();
    const std::string oldPath = dir + oldName;
    if (!slidora::isBareName(oldName)) raise(1005, {oldPath});
    const std::string answer = zel::forms::inputBox(QString::fromStdString(program_.err().GetStringResource(290)),
                                                     QString::fromStdString(title()), QString::fromStdString(oldPath), this)
                                   .toStdString();
    // Unloaded meanwhile (the snap-in was shut down): nothing more is done.
    if (QString::fromStdString(answer).trimmed().isEmpty() || unloaded_) return;
    const auto cut = answer.find_last_of("/\\");
    const std::string newName = cut == std::string::npos ? answer : answer.substr(cut + 1);
    if (!slidora::isBareName(newName)) throw zel::ErrorRecord(52, "", "Bad file name or number");
    // The input box ran an event loop: a capture of the host may have rebuilt the playlist or
    // shown another folder meanwhile. The entry is looked up again by its name; when the
    // playlist shown no longer holds it, nothing is renamed.
    const std::int32_t position = folder() == dir ? findEntry(oldName) : -1;
    if (position < 0) raise(1008, {oldPath});
    if (newName != oldName) {
      const std::string newPath = dir + newName;
      // One step that never replaces another file: the picture is either under its old
      // name or under its new one, and no other picture is lost.
      int rc = ::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && errno == EEXIST) {
        // A change of letter case only, on a file system that ignores case, names the same
        // file: that one may move.
        struct stat a {}, b {};
        const bool sameFile = ::stat(oldPath.c_str(), &a) == 0 && ::stat(newPath.c_str(), &b) == 0 &&
                              a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        if (sameFile && QString::fromStdString(newName).compare(QString::fromStdString(oldName), Qt::CaseInsensitive) == 0)
          rc = ::rename(oldPath.c_str(), newPath.c_str());
        else
          raise(1006, {newName});
      }
      if (rc != 0) throw fileError(errno, oldPath);
    }
    entry(position)->attributes.front().second = newName;
    nCurrentPic_ = position;
    savePlaylist(oXMLDoc_, dir);
    ShowPic();
  });
}

// --- picture information -------------------------------------------------------------------------

std::string frmMain::currentPicture() {
  const std::int32_t count = imageCount();
  if (count == 0 || nCurrentPic_ < 0 || nCurrentPic_ >= count) raise(1001);
  Node* e = entry(nCurrentPic_);
  if (!e) raise(1001);
  const std::string name = firstAttribute(*e);
  const std::string path = folder() + name;
  if (!slidora::isBareName(name)) raise(1005, {path});
  return path;
}

void frmMain::ShowExif() {
  zel::ErrorRecord::passOn("frmMain.ShowExif", [&] {
    if (!fExifData_) fExifData_ = new frmExifData(program_);
    fExifData_->show();
    LoadExif();
  });
}

void frmMain::LoadExif() {
  zel::ErrorRecord::passOn("frmMain.LoadExif", [&] {
    if (!fExifData_) return;
    const std::string path = currentPicture();
    std::string bytes;
    const zel::files::FileReadResult read = zel::files::readRegularFile(path, kMaxPictureBytes, bytes);
    if (!read.ok()) throw unreadableFileError(read, path);
    // The reader is created by ProgID and handed the picture by value, as a byte array.
    zel::ComPtr<zel::IUnknown> unknown = zel::ComRuntime::CreateObject(zel::tagsift::kVersionIndependentProgId);
    zel::ComPtr<zel::IDispatch> reader = unknown.as<zel::IDispatch>();
    zel::Variant data[] = {zel::Variant(zel::SafeArray::fromBytes(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))};
    zel::LateBinding::invoke(reader.get(), zel::tagsift::kDispImageData, zel::DispatchKind::Let, data);
    zel::LateBinding::invoke(reader.get(), zel::tagsift::kDispDecodeExif, zel::DispatchKind::Method, {});
    const zel::Variant table = zel::LateBinding::invoke(reader.get(), zel::tagsift::kDispExifData, zel::DispatchKind::Get, {});
    fExifData_->LoadData(table);
  });
}

void frmMain::ShowFileInfo() {
  zel::ErrorRecord::passOn("frmMain.ShowFileInfo", [&] {
    const std::string path = currentPicture();
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) throw fileError(errno, path);
    auto date = [](const statx_timestamp& t) {
      const auto tp = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                          std::chrono::nanoseconds(t.tv_nsec)));
      return zel::Variant::date(zel::AutomationDate::fromTimePoint(tp));
    };
    zel::SafeArray table = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 1, 0, 4);
    const std::int32_t names[] = {280, 281, 282, 283, 284};
    for (int r = 0; r < 5; ++r) table.put(0, r, zel::Variant(program_.err().GetStringResource(names[r])));
    // The creation time where the file system keeps one; empty otherwise.
    table.put(1, 0, (sx.stx_mask & STATX_BTIME) ? date(sx.stx_btime) : zel::Variant());
    table.put(1, 1, date(sx.stx_mtime));
    table.put(1, 2, date(sx.stx_atime));
    table.put(1, 3, zel::Variant(static_cast<double>(sx.stx_size)));
    table.put(1, 4, zel::Variant(QMimeDatabase().mimeTypeForFile(QString::fromStdString(path)).comment().toStdString()));
    if (!fExifData_) fExifData_ = new frmExifData(program_);
    fExifData_->LoadData(zel::Variant(table));
    fExifData_->show();
  });
}
