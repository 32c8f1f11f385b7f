/*
 * Writes, removes and serves the registration of a set of COM classes that live in their own
 * process and are reached over the session bus. At start the command line selects a mode:
 * registrationCommand handles the two registration switches and yields the exit code, and
 * otherwise serve takes one bus name per class. From then on released objects, a lost bus, closed
 * windows and the end of the start wait all lead to check, which emits unused once nothing keeps
 * the process needed. The same name derivation is used for registering and serving, so both must
 * run with the same settings store.
 */
#include "comremote/LocalServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <stdexcept>

#include "com/CoClassEntry.h"
#include "com/ComRegistration.h"
#include "com/ComResult.h"
#include "comremote/LocalServerRegistration.h"
#include "comremote/RemoteConnection.h"
#include "ipc/SessionBus.h"

namespace zel::remote {

namespace {

// The entry the registration writes; the strings live as long as the caller's copies.
struct EntryText {
  std::string name, progId, versionIndependentProgId;
};

// The texts are copied into the caller's struct first because the entry's fields are set from
// them, not from temporaries. Keep the EntryText alive for as long as the returned entry is used.
CoClassEntry entryOf(const LocalServerClass& c, EntryText& text) {
  text = {c.name.toStdString(), c.progId.toStdString(), c.versionIndependentProgId.toStdString()};
  CoClassEntry e;
  e.clsid = c.clsid;
  e.name = text.name;
  e.progId = text.progId;
  e.versionIndependentProgId = text.versionIndependentProgId;
  return e;
}

// The bus reads new activation files when it notices them; asking it to reload makes sure
// a client that creates the class right after registration finds it.
void askBusToReload() {
  QDBusConnection bus = zel::ipc::sessionBus();
  if (!bus.isConnected()) return;
  auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("ReloadConfig"));
  // Blocks for at most 10 seconds. The reply is not looked at, so a bus that refuses to reload
  // does not turn a finished registration into a failure.
  bus.call(msg, QDBus::Block, 10000);
}

}  // namespace

// The first known switch decides and unknown arguments are skipped: with kAutomation before
// kRegServer the mode is Automation. No known switch at all means Standalone.
LocalServer::StartMode LocalServer::startModeOf(const QStringList& arguments) {
  for (const auto& a : arguments) {
    if (a == QLatin1String(kRegServer)) return StartMode::RegServer;
    if (a == QLatin1String(kUnregServer)) return StartMode::UnregServer;
    if (a == QLatin1String(kAutomation)) return StartMode::Automation;
  }
  return StartMode::Standalone;
}

namespace {

// The start wait: the tests' switch where it holds a number of milliseconds (1 to 600000),
// read only by a build for the tests.
int startWaitFromEnvironment() {
#if ZEL_TEST_SWITCHES
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("ZEL_SERVER_START_WAIT_MS", &ok);
  // A set value of 0, 700000 or plain text falls back to kStartWaitMs; 250 is taken as it is.
  return ok && ms > 0 && ms <= 600000 ? ms : LocalServer::kStartWaitMs;
#else
  return LocalServer::kStartWaitMs;
#endif
}

}  // namespace

LocalServer::LocalServer(QList<LocalServerClass> classes, const TypeLibrary* library, QObject* parent)
    : QObject(parent), classes_(std::move(classes)), library_(library), startWaitMs_(startWaitFromEnvironment()) {}

QString LocalServer::busNameOf(const LocalServerClass& cls) {
  return LocalServerRegistration::busNameOf(cls.progId, LocalServerRegistration::storeInForce());
}

// All or nothing: the first failure undoes every class, including those not reached yet, which
// works because removing an absent activation file counts as success. The cause is stored before
// the undo, and the undo's own result is dropped so the caller sees the first error.
HRESULT LocalServer::registerServer(const QString& program, QString* why) const {
  auto fail = [&](HRESULT hr, const QString& text) {
    if (why) *why = text;
    unregisterServer();
    return hr;
  };
  for (const auto& c : classes_) {
    const QString busName = busNameOf(c);
    EntryText text;
    const HRESULT hr = ComRegistration::registerLocalServerClass(entryOf(c, text), program.toStdString(),
                                                                 busName.toStdString(), library_);
    if (failed(hr)) return fail(hr, QStringLiteral("cannot write the registry entries of ") + c.progId);
    QString reason;
    if (!LocalServerRegistration::registerServer(busName, program, {QString::fromLatin1(kAutomation)}, &reason))
      return fail(SELFREG_E_CLASS, QStringLiteral("cannot write the activation file of %1: %2").arg(c.progId, reason));
  }
  // One reload after the loop covers the activation files of all classes.
  askBusToReload();
  return S_OK;
}

// Goes on after a failure so that one stubborn class does not leave the others registered; a
// single failure is still enough for SELFREG_E_CLASS.
HRESULT LocalServer::unregisterServer() const {
  HRESULT result = S_OK;
  for (const auto& c : classes_) {
    EntryText text;
    if (failed(ComRegistration::unregisterClass(entryOf(c, text)))) result = SELFREG_E_CLASS;
    if (!LocalServerRegistration::unregisterServer(busNameOf(c))) result = SELFREG_E_CLASS;
  }
  askBusToReload();
  return result;
}

// A value is the process exit code, 0 or 1, and means the program should end; nullopt means no
// registration was asked for and the program goes on to its normal start.
std::optional<int> LocalServer::registrationCommand(const QStringList& arguments,
                                                    const QString& program) const {
  const StartMode mode = startModeOf(arguments);
  if (mode == StartMode::RegServer) {
    QString why;
    if (failed(registerServer(program, &why))) {
      qWarning("%s", qPrintable(why));
      return 1;
    }
    return 0;
  }
  if (mode == StartMode::UnregServer) return failed(unregisterServer()) ? 1 : 0;
  return std::nullopt;
}

bool LocalServer::serve(RemoteConnection& connection, QString* why) {
  // Only a pointer is kept, and isUnused reads it later, so the connection must outlive its use
  // here.
  connection_ = &connection;
  // UniqueConnection keeps a second call with the same connection from running check twice for one
  // signal.
  connect(&connection, &RemoteConnection::lastObjectReleased, this, &LocalServer::check, Qt::UniqueConnection);
  connect(&connection, &RemoteConnection::disconnected, this, &LocalServer::check, Qt::UniqueConnection);
  if (!connection.bus().isConnected()) {
    if (why) *why = QStringLiteral("there is no session bus to serve on");
    return false;
  }
  for (const auto& c : classes_) {
    if (!connection.serveClass(busNameOf(c), c.make)) {
      if (why) *why = QStringLiteral("the bus name %1 is taken or cannot be had").arg(busNameOf(c));
      return false;
    }
  }
  // A start that no client asks for an object (its client died first, or nobody asked for
  // one) ends once the wait is over, as after the last object was released.
  QTimer::singleShot(startWaitMs_, this, &LocalServer::check);
  return true;
}

void LocalServer::setWindowCheck(std::function<bool()> anyWindowOpen) { windowOpen_ = std::move(anyWindowOpen); }

void LocalServer::windowClosed() { check(); }

// An export held by any client or an open window keeps the server in use. Before serve there is no
// connection, which counts as nothing held, and without a window check no window counts as open.
bool LocalServer::isUnused() const {
  const bool held = connection_ && connection_->exportedCount() > 0;
  return !held && !(windowOpen_ && windowOpen_());
}

void LocalServer::check() {
  if (isUnused()) emit unused();
}

}  // namespace zel::remote
