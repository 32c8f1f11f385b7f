#pragma once
// Where a window opens when nothing stored says where: a main window at its first start, and
// a tool window at its first opening, beside its main window instead of over it. Rectangles
// are outer frames in pixels on the screen.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QFileDialog;
class QMdiSubWindow;
class QWidget;

namespace zel::forms {

// The part of the screen windows may use (without panels and docks): the screen the window is
// on, else the primary screen.
QRect availableArea(const QWidget* window);

// The outer frame of a top-level window: its frame on the screen once shown, before that its
// geometry grown by the platform's frame margins.
QRect outerFrame(const QWidget* window);

// The top-left corner for a frame of size `frame` beside `anchor` within `area`: right of the
// anchor, else left of it, below, above; along each side from the anchor's top (or left) edge
// on, stepping past the frames in `taken`. The first place that lies wholly in the area and
// meets neither the anchor nor a frame taken wins. Where there is none, the place within the
// area that covers least of the anchor (and then of the frames taken).
QPoint placeBeside(QSize frame, const QRect& anchor, const QRect& area, const QList<QRect>& taken = {});

// Moves the top-level `window` beside the top-level `anchor` on the anchor's screen, clear of
// the program's other visible top-level windows where there is room.
void moveBeside(QWidget* window, const QWidget* anchor);

// Moves the top-level `window` beside a window of another program whose frame is `anchor`.
void moveBeside(QWidget* window, const QRect& anchor);

// The rectangle on the screen of another program's top-level window, by its native handle
// (an X11 window id, such as a host hands to its snap-ins); none where the platform cannot
// tell (not X11, no such window).
std::optional<QRect> nativeWindowRect(unsigned long handle);

// A main window's first-start rectangle (outer frame) on `area`: `client` (the client size its
// content asks for) plus `frame` margins, limited to the area, at the area's top-left corner.
QRect firstStartFrame(QSize client, QSize frameExtra, const QRect& area);

// A file dialog of Qt's own as it first shows: at least 860 x 520 within the screen's available
// area (its centre kept), its places as wide as their names, and the size, type and date
// columns of its detailed list as wide as what they hold, the name column taking the rest.
// Qt's own first sizes cut the places, the columns and long file types. FormsApplication does
// it for every such dialog of a program as it first shows.
void fitFileDialog(QFileDialog* dialog);

// What an MDI child window's title bar gives its title at the window's present width: the
// width the title needs in the title bar's font, and the room it has (the bar's label less
// what the style keeps clear at its ends). A title with less room is drawn cut short.
struct TitleFit {
    int needed = 0;
    int room = 0;
};
TitleFit mdiTitleFit(const QMdiSubWindow* sub);

// The least width at which an MDI child window shows its whole title.
int mdiWidthForTitle(const QMdiSubWindow* sub);

}  // namespace zel::forms
