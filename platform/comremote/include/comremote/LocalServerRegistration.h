#pragma once
// Registration of a program as a local server: its well-known bus name comes from its class
// and the settings store in force, and a D-Bus activation file in the user's services folder
// ($XDG_DATA_HOME/dbus-1/services, ~/.local/share when unset) lets the bus start it when a
// client asks for the class.
//
// The bus starts a server with the bus's own environment, which is not the client's: a
// desktop bus knows nothing of a $ZEL_REGISTRY set in a terminal. So the start command
// carries the store the class was registered in ("/usr/bin/env ZEL_REGISTRY=<store> ...",
// or "/usr/bin/env -u ZEL_REGISTRY ..." for the user's default store), and every process the
// server starts in turn inherits it. Classes registered in different stores get different
// bus names (and activation files), so a server running for one store never answers the
// clients of another on the same bus.

#include <QString>
#include <QStringList>

namespace zel::remote {

class LocalServerRegistration {
 public:
  // "org.zel.Server." + the ProgID, each element made a valid bus name element
  // ("Slidora.SnapIn" -> "org.zel.Server.Slidora.SnapIn"; other characters become '_',
  // an element starting with a digit gets a leading '_').
  static QString busNameOf(const QString& progId);
  // The bus name of the class in the store `store` (an absolute path; empty: the user's
  // default store, which keeps the plain name): the plain name plus ".R" and 16 hex digits
  // of the store path's SHA-1.
  static QString busNameOf(const QString& progId, const QString& store);
  // The store in force for this process: the absolute path of $ZEL_REGISTRY when it is set
  // and not empty, its folders with their links followed, else empty (the user's default store).
  static QString storeInForce();
  static QString servicesFolder();
  static QString activationFileOf(const QString& busName);
  // The activation file's text, starting the program on the store `store` (see above); the
  // program must be an absolute path, the arguments and the store plain words (letters,
  // digits, and -_./=:+), otherwise std::invalid_argument.
  static QString activationText(const QString& busName, const QString& program,
                                const QStringList& arguments, const QString& store);
  // Writes (atomically) or removes the activation file, the program started on the store in
  // force; false when it cannot.
  static bool registerServer(const QString& busName, const QString& program,
                             const QStringList& arguments, QString* why = nullptr);
  static bool unregisterServer(const QString& busName);
};

}  // namespace zel::remote
