#pragma once
// The program side of a local server: a program that serves its classes to other processes
// over the session bus, each under the well-known name made from its ProgID.
//
//   --regserver    writes the classes' registry entries (CLSID\{clsid}\LocalServer32 with the
//                  program's path and the bus name, the ProgIDs) and the D-Bus activation
//                  files, so the bus starts the program when a client creates a class
//   --unregserver  removes them
//   --automation   the start mode the bus starts it in: no window of its own at start
//
// Exit rule: the program ends when no object of it is held by any client and it has no
// window open. serve() watches the objects; the program tells about its windows with
// setWindowCheck() and windowClosed(); unused() says it is time to end. Objects of a client
// that has left the bus, or of every client when the bus itself went away, count as
// released; so does a start that no client has asked for an object within the start wait
// (30 seconds; the tests' switch ZEL_SERVER_START_WAIT_MS sets another in a build for the
// tests), as a start whose client died before it asked.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "automation/ComPtr.h"
#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IDispatch.h"
#include "com/TypeLibrary.h"

namespace zel::remote {

class RemoteConnection;

struct LocalServerClass {
  Guid clsid;
  QString name;
  QString progId;
  QString versionIndependentProgId;  // may be empty
  std::function<ComPtr<IDispatch>()> make;
};

class LocalServer : public QObject {
  Q_OBJECT
 public:
  enum class StartMode { Standalone, Automation, RegServer, UnregServer };
  static constexpr const char* kAutomation = "--automation";
  static constexpr const char* kRegServer = "--regserver";
  static constexpr const char* kUnregServer = "--unregserver";

  // The start mode the program's arguments (without the program itself) ask for.
  static StartMode startModeOf(const QStringList& arguments);

  // library: the type library the classes' interfaces are described in (registered by its
  // own server), named in each class's entry; may be null.
  explicit LocalServer(QList<LocalServerClass> classes, const TypeLibrary* library = nullptr,
                       QObject* parent = nullptr);

  // The bus name a class is served under: from its ProgID and the settings store in force
  // (LocalServerRegistration), the same in the registering and in the started program.
  static QString busNameOf(const LocalServerClass& cls);

  // Registry entries and activation files for the program at `program` (an absolute path).
  // On failure nothing of it stays registered.
  HRESULT registerServer(const QString& program, QString* why = nullptr) const;
  HRESULT unregisterServer() const;
  // For --regserver / --unregserver: the program's exit status (0 done, 1 failed); nothing
  // for the other start modes.
  std::optional<int> registrationCommand(const QStringList& arguments, const QString& program) const;

  // Serves every class on the connection under its bus name; false (and why) when a name
  // cannot be had.
  bool serve(RemoteConnection& connection, QString* why = nullptr);

  // How long a start waits for its first object (before serve()).
  static constexpr int kStartWaitMs = 30000;
  void setStartWait(int milliseconds) { startWaitMs_ = milliseconds; }
  int startWait() const { return startWaitMs_; }

  // Tells whether a window of the program is open (no window when never set).
  void setWindowCheck(std::function<bool()> anyWindowOpen);
  // A window of the program was closed: emits unused() when nothing else keeps it.
  void windowClosed();
  // No object held and no window open.
  bool isUnused() const;

 signals:
  void unused();

 private:
  void check();

  QList<LocalServerClass> classes_;
  const TypeLibrary* library_;
  RemoteConnection* connection_ = nullptr;
  std::function<bool()> windowOpen_;
  int startWaitMs_;
};

}  // namespace zel::remote
