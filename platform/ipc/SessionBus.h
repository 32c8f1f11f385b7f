#pragma once
// The user's session bus, only where one exists: the bus whose address the environment names
// (DBUS_SESSION_BUS_ADDRESS), else the user's bus at $XDG_RUNTIME_DIR/bus (a socket of the
// user's own). Asked for the session bus where there is none, the bus library would start one
// of its own (autolaunch), which outlives the program; no program of the suite does that, so
// every use of the session bus goes through here.
#include <QDBusConnection>

namespace zel::ipc {

// Whether a session bus exists to connect to.
bool sessionBusExists();

// The session bus connection where a bus exists; otherwise a connection that is not
// connected (isConnected() is false), and no bus is started.
QDBusConnection sessionBus();

// Where no session bus exists, sets the environment's bus address to one the bus library
// refuses ("disabled:"), so that neither a library in this program (Qt asks for the session
// bus by itself for menu bars and accessibility) nor a program it starts makes the bus library
// start a bus. Call it before any thread starts; nothing changes where a bus exists.
void keepFromStartingABus();

// The address that stands for "no session bus".
inline constexpr const char* kNoSessionBus = "disabled:";

}  // namespace zel::ipc
