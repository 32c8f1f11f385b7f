/*
 * Implements a picture box control that clients drive late-bound by name or dispatch id. Calls go
 * through Invoke into one shared dispatch table, then to the get_, put_ and ClearPicture members,
 * which act on a window made on first need. The window's callbacks travel the other way and are
 * fired to the sinks of the connection point. Settings are loaded from a stream or a property bag
 * into a Stored value, checked, and only then applied, while dirty_ tracks whether they have
 * changed since.
 */
#include "ZELGlimview.h"

#include <QCheckBox>
#include <QFile>

#include <cerrno>

#include "files/RegularFile.h"
#include <QFormLayout>
#include <QSpinBox>

#include "ZELGlimviewWindow.h"
#include "automation/DispatchBinding.h"

using namespace ZELGLIMVIEWLib;

namespace {

// Red sits in the lowest byte and blue in the third: 0x0080FF gives red 255, green 128, blue 0.
// Every negative value becomes the same grey, so which system colour was asked for is lost here.
QColor fromOleColor(int c) {
  if (c < 0) return QColor(128, 128, 128);  // a system colour: the control's own grey
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

constexpr char kStreamMagic[4] = {'G', 'L', 'V', '1'};
// Magic at 0, the fit flag at 4, the center flag at 5, zoom at 6 and colour at 10: 14 bytes.
// LoadFromStream reads at these fixed offsets, so a change of layout must be made there and in
// SaveToStream together.
constexpr std::size_t kStreamSize = 4 + 1 + 1 + 4 + 4;

// Lowest byte first whatever the machine's own order: 100 is written as 64 00 00 00 in hex. The
// shift works on the unsigned value, so negative numbers keep their bit pattern.
void putLe32(std::vector<std::uint8_t>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
// Does no bounds check: the caller must have made sure that four bytes follow from at.
std::int32_t getLe32(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(b[at + i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

}  // namespace

ZELGlimview::ZELGlimview() : events_(identity(), DIID___ZELGlimview) {}

ZELGlimview::~ZELGlimview() {
  // Sinks are dropped before the window goes, so nothing the window might still report while being
  // destroyed reaches a client. If its parent has already deleted the window, the pointer is null
  // and the delete does nothing.
  events_.UnadviseAll();
  delete window_.data();
}

const zel::DispatchTable& ZELGlimview::Table() {
  using B = zel::DispatchBinding;
  using C = ZELGlimview;
  // Built at the first call and shared by all objects of the class. A property's get and let share
  // one id and are told apart by the dispatch kind; Clear and ClearPicture run the same method.
  static const zel::DispatchTable table(
      "ZELGlimview",
      {
          B::get<&C::get_FitToWindow>("FitToWindow", DISPID_FitToWindow),
          B::let<&C::put_FitToWindow>("FitToWindow", DISPID_FitToWindow, {"bFit"}),
          B::get<&C::get_CenterInWindow>("CenterInWindow", DISPID_CenterInWindow),
          B::let<&C::put_CenterInWindow>("CenterInWindow", DISPID_CenterInWindow, {"bCenter"}),
          B::get<&C::get_PictureFile>("PictureFile", DISPID_PictureFile),
          B::let<&C::put_PictureFile>("PictureFile", DISPID_PictureFile, {"sPath"}),
          B::get<&C::get_ZoomPercent>("ZoomPercent", DISPID_ZoomPercent),
          B::let<&C::put_ZoomPercent>("ZoomPercent", DISPID_ZoomPercent, {"nPercent"}),
          B::method<&C::ClearPicture>("Clear", DISPID_Clear),
          B::method<&C::ClearPicture>("ClearPicture", DISPID_ClearPicture),
          B::get<&C::get_BackColor>("BackColor", DISPID_BackColor),
          B::let<&C::put_BackColor>("BackColor", DISPID_BackColor, {"nColor"}),
      },
      {IID__ZELGlimview});
  return table;
}

zel::HRESULT ZELGlimview::GetIDsOfNames(std::string_view name, zel::DispId* id) {
  if (!id) return zel::E_POINTER;
  const auto found = Table().idOfName(name);
  *id = found ? *found : zel::DISPID_UNKNOWN;
  return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT ZELGlimview::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                                 zel::Variant* result, zel::ErrorRecord* error, std::uint32_t* argError) {
  // An event sink may let go of its reference while a member runs: the object stays.
  const zel::ComPtr<_ZELGlimview> keep(this);
  return Table().invoke(static_cast<zel::IDispatch*>(this), id, kind, args, result, error, argError);
}

zel::HRESULT ZELGlimview::FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) {
  return zel::ConnectionPoint::Find(eventIid, point, {&events_});
}

ZELGlimviewWindow& ZELGlimview::window() {
  if (!window_) {
    // Made on first need; should its parent have deleted it, a new one starts from the
    // stored defaults.
    window_ = new ZELGlimviewWindow;
    window_->setUserMode(userMode_);
    // The callbacks hold a plain pointer to this object, which is sound because the destructor
    // deletes the window.
    window_->onZoomChanged = [this] { Fire_ZoomChanged(); };
    window_->onKeyPress = [this](short& k) { Fire_KeyPress(k); };
  }
  return *window_;
}

QWidget* ZELGlimview::ControlWidget(QWidget* parent) {
  ZELGlimviewWindow& w = window();
  // Qt hides a widget when its parent changes, so an unchanged parent is left alone. A null parent
  // keeps the present one.
  if (parent && w.parentWidget() != parent) w.setParent(parent);
  return &w;
}

void ZELGlimview::SetAmbientUserMode(bool userMode) {
  // Kept here as well as in the window, so that a window made later starts in the same mode.
  userMode_ = userMode;
  window().setUserMode(userMode);
}

// --- stored properties -------------------------------------------------------------------------

ZELGlimview::Stored ZELGlimview::stored() {
  ZELGlimviewWindow& w = window();
  Stored s;
  s.fit = w.fitToWindow();
  s.center = w.centerInWindow();
  // The zoom that was set, not the shown one that get_ZoomPercent returns.
  s.zoom = w.zoomPercent();
  s.backColor = get_BackColor();
  return s;
}

// Goes straight to the window's setters, past the put_ members, and ends with the control counted
// as unchanged. The zoom must already be within range, since it is not checked here.
void ZELGlimview::apply(const Stored& s) {
  ZELGlimviewWindow& w = window();
  w.setFitToWindow(s.fit);
  w.setCenterInWindow(s.center);
  w.setZoomPercent(s.zoom);
  w.setBackColor(fromOleColor(s.backColor));
  dirty_ = false;
}

zel::HRESULT ZELGlimview::InitNew() {
  apply(Stored{});
  return zel::S_OK;
}

zel::HRESULT ZELGlimview::SaveToStream(std::vector<std::uint8_t>& out, bool clearDirty) {
  const Stored s = stored();
  // Replaces whatever the vector held.
  out.assign(kStreamMagic, kStreamMagic + 4);
  out.push_back(s.fit ? 1 : 0);
  out.push_back(s.center ? 1 : 0);
  putLe32(out, s.zoom);
  putLe32(out, s.backColor);
  if (clearDirty) dirty_ = false;
  return zel::S_OK;
}

zel::HRESULT ZELGlimview::LoadFromStream(std::span<const std::uint8_t> b) {
  // The size is tested first, so the magic and flag reads after it stay inside the data. A longer
  // stream is refused too, as is a flag other than 0 or 1.
  if (b.size() != kStreamSize || !std::equal(kStreamMagic, kStreamMagic + 4, b.begin()) || b[4] > 1 || b[5] > 1)
    return zel::E_FAIL;
  Stored s;
  s.fit = b[4] != 0;
  s.center = b[5] != 0;
  s.zoom = getLe32(b, 6);
  s.backColor = getLe32(b, 10);
  // Checked before apply, so a refused stream leaves the control as it was.
  if (s.zoom < ZELGlimviewWindow::kMinZoom || s.zoom > ZELGlimviewWindow::kMaxZoom) return zel::E_FAIL;
  apply(s);
  return zel::S_OK;
}

zel::HRESULT ZELGlimview::SaveToPropertyBag(zel::PropertyBag& bag, bool clearDirty) {
  const Stored s = stored();
  bag.Write("FitToWindow", zel::Variant(s.fit));
  bag.Write("CenterInWindow", zel::Variant(s.center));
  bag.Write("ZoomPercent", zel::Variant(s.zoom));
  bag.Write("BackColor", zel::Variant(s.backColor));
  if (clearDirty) dirty_ = false;
  return zel::S_OK;
}

zel::HRESULT ZELGlimview::LoadFromPropertyBag(const zel::PropertyBag& bag) {
  // A property missing from the bag keeps the default from Stored, not the control's current
  // value.
  Stored s;
  try {
    if (auto v = bag.Read("FitToWindow")) s.fit = v->toBool();
    if (auto v = bag.Read("CenterInWindow")) s.center = v->toBool();
    if (auto v = bag.Read("ZoomPercent")) s.zoom = v->toI4();
    if (auto v = bag.Read("BackColor")) s.backColor = v->toI4();
  } catch (const zel::ErrorRecord&) {
    return zel::DISP_E_TYPEMISMATCH;
  }
  if (s.zoom < ZELGlimviewWindow::kMinZoom || s.zoom > ZELGlimviewWindow::kMaxZoom) return zel::DISP_E_TYPEMISMATCH;
  apply(s);
  return zel::S_OK;
}

QWidget* ZELGlimview::CreatePropertyPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName("ZELGlimviewPropertyPage");
  auto* fit = new QCheckBox("Fit to window", page);
  fit->setObjectName("chkFitToWindow");
  fit->setChecked(get_FitToWindow());
  auto* center = new QCheckBox("Center in window", page);
  center->setObjectName("chkCenterInWindow");
  center->setChecked(get_CenterInWindow());
  auto* zoom = new QSpinBox(page);
  zoom->setObjectName("txtZoomPercent");
  // The same limits put_ZoomPercent checks, so no value from this box makes it throw out of the
  // slot.
  zoom->setRange(ZELGlimviewWindow::kMinZoom, ZELGlimviewWindow::kMaxZoom);
  zoom->setSuffix(" %");
  zoom->setValue(window().zoomPercent());
  auto* layout = new QFormLayout(page);
  layout->addRow(fit);
  layout->addRow(center);
  layout->addRow("Zoom:", zoom);
  // The page holds a reference, so it may outlive the window it was opened from.
  zel::ComPtr<_ZELGlimview> self(this);
  // Connected only after the boxes are filled, so opening the page does not call the put_ members.
  // Later edits take effect at once.
  QObject::connect(fit, &QCheckBox::toggled, page, [self](bool on) {
    static_cast<ZELGlimview*>(self.get())->put_FitToWindow(on);
  });
  QObject::connect(center, &QCheckBox::toggled, page, [self](bool on) {
    static_cast<ZELGlimview*>(self.get())->put_CenterInWindow(on);
  });
  QObject::connect(zoom, &QSpinBox::valueChanged, page, [self](int v) {
    static_cast<ZELGlimview*>(self.get())->put_ZoomPercent(v);
  });
  return page;
}

// --- members ----------------------------------------------------------------------------------

bool ZELGlimview::get_FitToWindow() { return window().fitToWindow(); }
void ZELGlimview::put_FitToWindow(bool on) {
  // Compared before the window is changed; writing the same value again does not mark the control
  // dirty.
  if (window().fitToWindow() != on) dirty_ = true;
  window().setFitToWindow(on);
}
bool ZELGlimview::get_CenterInWindow() { return window().centerInWindow(); }
void ZELGlimview::put_CenterInWindow(bool on) {
  if (window().centerInWindow() != on) dirty_ = true;
  window().setCenterInWindow(on);
}

std::string ZELGlimview::get_PictureFile() { return path_; }

void ZELGlimview::put_PictureFile(std::string path) {
  // Recorded before the file is read, so the path reads back even when loading fails.
  path_ = path;
  ZELGlimviewWindow& w = window();
  if (path.empty()) {
    w.clearPicture();
    return;
  }
  // Read without blocking and only as a regular file within the picture limit: a named pipe,
  // a device or a folder is refused at once with its reason.
  std::string bytes;
  const zel::files::FileReadResult read = zel::files::readRegularFile(path, kMaxPictureFileBytes, bytes);
  if (!read.ok()) {
    // The old picture goes before the error is raised. A missing file gives 53, any other failed
    // read 75 with the reason, and bytes that are no picture give kErrInvalidPicture.
    w.clearPicture();
    if (read.outcome == zel::files::FileRead::OpenFailed && read.error == ENOENT)
      throw zel::ErrorRecord(53, "ZELGlimview.PictureFile", "File not found");
    throw zel::ErrorRecord(75, "ZELGlimview.PictureFile", "Path/File access error (" + read.message(path) + ")");
  }
  if (!w.loadBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))))
    throw zel::ErrorRecord(kErrInvalidPicture, "ZELGlimview.PictureFile", "Invalid picture");
}

int ZELGlimview::get_ZoomPercent() { return window().shownZoomPercent(); }

void ZELGlimview::put_ZoomPercent(int percent) {
  if (percent < ZELGlimviewWindow::kMinZoom || percent > ZELGlimviewWindow::kMaxZoom)
    throw zel::ErrorRecord(380, "ZELGlimview.ZoomPercent", "Invalid property value");
  if (window().zoomPercent() != percent) dirty_ = true;
  window().setZoomPercent(percent);
}

void ZELGlimview::ClearPicture() { window().clearPicture(); }

// Packs the colour the way fromOleColor unpacks it: red 255, green 128, blue 0 gives 255 + 128 *
// 256 = 33023.
int ZELGlimview::get_BackColor() {
  const QColor c = window().backColor();
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

void ZELGlimview::put_BackColor(int color) {
  if (get_BackColor() != color) dirty_ = true;
  window().setBackColor(fromOleColor(color));
}

void ZELGlimview::Fire_ZoomChanged() {
  // Events can start in the window, outside Invoke and its guard, so a reference is held here as
  // well.
  const zel::ComPtr<_ZELGlimview> keep(this);
  events_.Fire(DISPID_ZoomChanged, {});
}

void ZELGlimview::Fire_KeyPress(short& keyAscii) {
  const zel::ComPtr<_ZELGlimview> keep(this);
  // The sink gets the address of the window's own key value, so what it writes is seen by the
  // window once Fire returns.
  events_.Fire(DISPID_KeyPress, {zel::Variant::byRef(&keyAscii)});
}
