#pragma once
// A test's own connection to the X server on which a program shows its windows ($DISPLAY, as
// scripts/with-xvfb sets it), to work those windows as a person and the window system do:
// pointer moves and clicks through the XTest extension, the window manager's close message
// (WM_DELETE_WINDOW; the tests' X server has no window manager to send it), which windows are
// shown where, and a picture of the whole screen. Waits follow the server's events with a
// deadline; nothing sleeps.
#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace zel::forms::testing {

class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // Connected to the display, which has the XTest extension.
    bool usable() const { return usable_; }
    // Why not, when not.
    QString why() const { return why_; }

    // The top-level window shown under a point of the screen, once there is one, with the
    // pointer moved there through XTest; 0 when none is shown there within `waitMs`.
    std::uint32_t windowAt(QPoint at, int waitMs);
    // A press and release of the first mouse button where the pointer is, through XTest.
    void click();
    // The window manager's close request (WM_PROTOCOLS, WM_DELETE_WINDOW) to a window.
    void sendDeleteWindow(std::uint32_t window);
    // Waits until the window is no longer shown (unmapped or destroyed); false when it still
    // is after `waitMs`.
    bool waitUntilGone(std::uint32_t window, int waitMs);
    // Whether the window is shown now.
    bool shown(std::uint32_t window);
    // The window's title (_NET_WM_NAME, else WM_NAME).
    QString title(std::uint32_t window);
    // The whole screen as the server holds it.
    QImage grabScreen();

private:
    std::uint32_t atom(const char* name);
    // Handles the events that came; waits at most `waitMs` for one when none has.
    void nextEvents(int waitMs);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    bool usable_ = false;
    QString why_;
    std::uint32_t gone_ = 0;  // the window waited for, seen unmapped or destroyed
    bool goneSeen_ = false;
};

}  // namespace zel::forms::testing
