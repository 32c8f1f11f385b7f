#include "WindowPlacement.h"

#include <cmath>

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOption>
#include <QScreen>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#ifdef ZEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace zel::forms {

namespace {

constexpr int kGap = 8;  // the room left between two windows placed side by side

long long overlapArea(const QRect& a, const QRect& b) {
  const QRect i = a.intersected(b);
  return i.isEmpty() ? 0 : static_cast<long long>(i.width()) * i.height();
}

// The rectangle moved (not resized) so that it lies within the area as far as it can.
QRect keptWithin(QRect r, const QRect& area) {
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

}  // namespace

QRect availableArea(const QWidget* window) {
  QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect outerFrame(const QWidget* window) {
  if (!window) return {};
  if (window->isVisible()) return window->frameGeometry();
  QMargins m;
  if (window->isWindow()) {
    const_cast<QWidget*>(window)->winId();
    if (window->windowHandle()) m = window->windowHandle()->frameMargins();
  }
  return window->geometry().marginsAdded(m);
}

QPoint placeBeside(QSize frame, const QRect& anchor, const QRect& area, const QList<QRect>& taken) {
  const int w = frame.width(), h = frame.height();
  auto freeAt = [&](const QRect& r) {
    if (!area.contains(r)) return false;
    if (r.intersects(anchor)) return false;
    return std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return r.intersects(t); });
  };
  // The places beside one side: the nearest row or column first; along it, from the anchor's
  // own top (or left) edge, then past each frame taken there, the nearest first.
  auto byDistance = [](QList<int> values, int from) {
    std::sort(values.begin(), values.end(), [from](int a, int b) {
      return std::abs(a - from) != std::abs(b - from) ? std::abs(a - from) < std::abs(b - from) : a < b;
    });
    return values;
  };
  QList<int> downs{anchor.top(), area.top()}, acrosses{anchor.left(), area.left()};
  QList<int> rights{anchor.right() + 1 + kGap}, lefts{anchor.left() - kGap - w};
  QList<int> belows{anchor.bottom() + 1 + kGap}, aboves{anchor.top() - kGap - h};
  for (const QRect& t : taken) {
    downs << t.bottom() + 1 + kGap;
    acrosses << t.right() + 1 + kGap;
    if (t.right() + 1 + kGap > anchor.right()) rights << t.right() + 1 + kGap;
    if (t.left() - kGap - w < anchor.left() - w) lefts << t.left() - kGap - w;
    if (t.bottom() + 1 + kGap > anchor.bottom()) belows << t.bottom() + 1 + kGap;
    if (t.top() - kGap - h < anchor.top() - h) aboves << t.top() - kGap - h;
  }
  downs = byDistance(downs, anchor.top());
  acrosses = byDistance(acrosses, anchor.left());
  auto columns = [&](const QList<int>& xs) -> std::optional<QPoint> {
    for (int x : byDistance(xs, xs.front()))
      for (int y : downs)
        if (freeAt(QRect(x, y, w, h))) return QPoint(x, y);
    return std::nullopt;
  };
  auto rows = [&](const QList<int>& ys) -> std::optional<QPoint> {
    for (int y : byDistance(ys, ys.front()))
      for (int x : acrosses)
        if (freeAt(QRect(x, y, w, h))) return QPoint(x, y);
    return std::nullopt;
  };
  if (auto p = columns(rights)) return *p;
  if (auto p = columns(lefts)) return *p;
  if (auto p = rows(belows)) return *p;
  if (auto p = rows(aboves)) return *p;

  // No free place: of the four sides pushed into the area, the one covering least.
  const QRect candidates[] = {
      keptWithin(QRect(anchor.right() + 1 + kGap, anchor.top(), w, h), area),
      keptWithin(QRect(anchor.left() - kGap - w, anchor.top(), w, h), area),
      keptWithin(QRect(anchor.left(), anchor.bottom() + 1 + kGap, w, h), area),
      keptWithin(QRect(anchor.left(), anchor.top() - kGap - h, w, h), area),
  };
  QRect best = candidates[0];
  long long bestAnchor = std::numeric_limits<long long>::max(), bestTaken = bestAnchor;
  for (const QRect& c : candidates) {
    const long long onAnchor = overlapArea(c, anchor);
    long long onTaken = 0;
    for (const QRect& t : taken) onTaken += overlapArea(c, t);
    if (onAnchor < bestAnchor || (onAnchor == bestAnchor && onTaken < bestTaken)) {
      best = c;
      bestAnchor = onAnchor;
      bestTaken = onTaken;
    }
  }
  return best.topLeft();
}

namespace {

void moveBesideRect(QWidget* window, const QRect& anchor, const QWidget* anchorWindow, const QRect& area) {
  const QRect own = outerFrame(window);
  QList<QRect> taken;
  for (QWidget* other : QApplication::topLevelWidgets())
    if (other != window && other != anchorWindow && other->isVisible() && !other->isMinimized() &&
        other->windowType() != Qt::Popup && other->windowType() != Qt::ToolTip)
      taken << other->frameGeometry();
  window->move(placeBeside(own.size(), anchor, area, taken));  // a top-level window's position is its frame's
}

}  // namespace

void moveBeside(QWidget* window, const QWidget* anchor) {
  if (!window || !anchor) return;
  moveBesideRect(window, outerFrame(anchor), anchor, availableArea(anchor));
}

void moveBeside(QWidget* window, const QRect& anchor) {
  if (!window || anchor.isEmpty()) return;
  QScreen* screen = QGuiApplication::screenAt(anchor.center());
  const QRect area = screen ? screen->availableGeometry() : availableArea(window);
  moveBesideRect(window, anchor, nullptr, area);
}

std::optional<QRect> nativeWindowRect(unsigned long handle) {
#ifdef ZEL_HAVE_XCB
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || handle == 0) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(handle);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  if (!geometry) return std::nullopt;
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr);
  std::optional<QRect> r;
  if (at) r = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
  std::free(at);
  std::free(geometry);
  return r;
#else
  (void)handle;
  return std::nullopt;
#endif
}

QRect firstStartFrame(QSize client, QSize frameExtra, const QRect& area) {
  const int w = std::min(client.width() + frameExtra.width(), area.width());
  const int h = std::min(client.height() + frameExtra.height(), area.height());
  return QRect(area.topLeft(), QSize(w, h));
}

void fitFileDialog(QFileDialog* dialog) {
  if (!dialog) return;
  // The detailed list: the name column takes what the others leave; they hold their contents
  // whole as the folder's entries arrive.
  if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    for (int i = 0; i < header->count(); ++i)
      header->setSectionResizeMode(i, i == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  }
  // The places, as wide as their longest name.
  if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
    places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + 2);
  // Its frame within the area, around the centre it had.
  const QRect area = availableArea(dialog);
  const QRect frame = outerFrame(dialog);
  const QMargins margins(dialog->geometry().left() - frame.left(), dialog->geometry().top() - frame.top(),
                         frame.right() - dialog->geometry().right(), frame.bottom() - dialog->geometry().bottom());
  const QSize size = dialog->size().expandedTo(QSize(860, 520)).boundedTo(area.marginsRemoved(margins).size());
  QRect placed(QPoint(0, 0), size.grownBy(margins));
  placed.moveCenter(frame.center());
  dialog->setGeometry(keptWithin(placed, area).marginsRemoved(margins));
}

namespace {

// The title bar of the sub-window as it draws it at `width`: its own title font, inside the
// border the style gives it.
QStyleOptionTitleBar titleBarOption(const QMdiSubWindow* sub, int width) {
  QStyleOptionTitleBar o;
  o.initFrom(sub);
  o.subControls = QStyle::SC_All;
  o.titleBarFlags = sub->windowFlags();
  o.titleBarState = sub->windowState();
  o.icon = sub->windowIcon();
  o.text = sub->windowTitle();
  o.fontMetrics = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"));
  const int border = sub->style()->styleHint(QStyle::SH_TitleBar_NoBorder, &o, sub) ? 0 : 4;
  const int height = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, sub);
  o.rect = QRect(border, border, width - 2 * border, height);
  return o;
}

// What of a title bar's width its title cannot use: border, icon, buttons, and the ends of
// the label the style keeps clear (Fusion elides a title 14 pixels short of its label).
int titleBarChrome(const QMdiSubWindow* sub) {
  constexpr int kWide = 4000;
  const QStyleOptionTitleBar o = titleBarOption(sub, kWide);
  const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &o, QStyle::SC_TitleBarLabel, sub);
  const int ends = sub->style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ? 14 : 0;
  return kWide - label.width() + ends;
}

}  // namespace

TitleFit mdiTitleFit(const QMdiSubWindow* sub) {
  if (!sub || sub->windowTitle().isEmpty()) return {};
  // The title's advance in whole pixels, rounded up: the style elides a title whose fractional
  // advance (82.08 pixels, say, with unhinted glyphs on an X display) exceeds its room, which
  // the rounded integer advance (82) would not tell.
  const QFontMetricsF exact(QApplication::font("QMdiSubWindowTitleBar"));
  const int needed = static_cast<int>(std::ceil(exact.horizontalAdvance(sub->windowTitle()) - 1e-6));
  return {needed, sub->width() - titleBarChrome(sub)};
}

int mdiWidthForTitle(const QMdiSubWindow* sub) {
  if (!sub) return 0;
  const TitleFit fit = mdiTitleFit(sub);
  return sub->width() + fit.needed - fit.room;
}

}  // namespace zel::forms
