#include "ipc/SessionBus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::ipc {

bool sessionBusExists() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return std::string(address) != kNoSessionBus;
  // The user's bus as the bus library looks it up itself: a socket owned by the user.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st{};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

QDBusConnection sessionBus() {
  if (sessionBusExists()) return QDBusConnection::sessionBus();
  // A name under which no connection was ever made: a connection that is not connected.
  return QDBusConnection(QStringLiteral("zel-no-session-bus"));
}

void keepFromStartingABus() {
  if (!sessionBusExists()) ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
}

}  // namespace zel::ipc
