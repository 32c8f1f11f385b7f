#pragma once
// Whether a program's start finds a display that Qt can open, asked before Qt is.
//
// Qt aborts a program (exit 134, several lines) when its platform cannot be opened: an X display
// that is gone or never answers, a Wayland socket left from a session that ended, a platform
// with no plugin. The check looks at what the environment and the arguments name, as Qt will
// use it, and counts a display only when it answers:
// - An X display (DISPLAY, a -display argument) counts when a connection to it is made within
//   5 seconds and its server has the screen the name gives (":0.1" names screen 1). A refused
//   connection is tried again for up to 1 second from the end of the first refusal (a server
//   that resets when its last client leaves refuses connections for a moment, and on a busy
//   machine a refusal during the reset can itself take seconds); a connection the server turns
//   away with a reason (no authorisation) is not, and the reason is kept. The connection is
//   made on a thread of its own, so a display that accepts and never speaks (a dropped ssh
//   forwarding whose listener is still there) is left behind at the deadline.
// - A Wayland display (WAYLAND_DISPLAY, or "wayland-0" where the platform is named and the
//   variable is not set) counts when its socket accepts a connection: $XDG_RUNTIME_DIR/<name>,
//   or the absolute path it names; a relative name without XDG_RUNTIME_DIR counts as none.
// - Every platform named (QT_QPA_PLATFORM, a -platform argument, also lists "a;b") must have
//   a plugin Qt finds; "xcb" and "wayland..." must also find their display. Other platforms
//   (offscreen, minimal, ...) are left to Qt.
// - Where no platform is named and only one of an X and a Wayland display answers, that one
//   is named for Qt (platform()): Qt chooses by its own order, not by which display works.
//
// The connections the check made stay open until release(), which the program's application
// calls once Qt has made its own: an X server started the usual way resets when its last
// client leaves and refuses connections meanwhile, so a check that closed its connection just
// before Qt connects would make Qt's attempt fail.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "QtArguments.h"

namespace zel::forms {

class DisplayCheck {
public:
    struct Outcome {
        bool usable = false;   // Qt finds what it is told to open, or the choice is Qt's own
        std::string platform;  // to name for Qt (QT_QPA_PLATFORM) where not empty
        std::string why;       // where not usable: why, for the program's one line
    };

    // Looks at the environment and at Qt's options among the program's arguments.
    static Outcome check(const QtArguments& arguments);

    // Closes the connections the checks made; called once Qt has made its own.
    static void release();

    // The parts of the check, also for tests.
    struct Answer {
        bool open = false;
        std::string why;  // where not open: "cannot be opened", with the reason where known
    };
    // One attempt to connect to an X display, as the check makes it (again while refused).
    struct XConnection {
        enum class State { Open, Refused, TurnedAway };
        State state = State::Refused;
        std::string said;            // where turned away: the server's reason, if it gave one
        int screens = 0;             // where open: how many screens the server has
        std::shared_ptr<void> kept;  // where open: the connection, closed when let go
    };
    // What the X probe works with: the attempt, the clock it counts the retry window on and
    // the pause between two attempts; each left empty is the real one (a test passes its own).
    struct XSeams {
        std::function<XConnection(const std::string& display)> connect;
        std::function<std::chrono::steady_clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> pause;
    };
    // An X display by name (empty: DISPLAY). An open connection is kept until release().
    static Answer probeX(const std::string& display, std::chrono::milliseconds deadline = std::chrono::seconds(5),
                         std::chrono::milliseconds retryFor = std::chrono::seconds(1), const XSeams& seams = {});
    // A Wayland display by name (empty: "wayland-0"), found as the Wayland client library finds
    // it. A connected socket is kept until release().
    static Answer probeWayland(const std::string& name);
    // Whether Qt has a platform plugin answering to this name (case-insensitive).
    static bool qtHasPlatform(const std::string& name);
    // The file of Qt's platform plugin answering to this name, as Qt finds it first; "" where
    // Qt has none.
    static std::string platformPluginFile(const std::string& name);
};

}  // namespace zel::forms
