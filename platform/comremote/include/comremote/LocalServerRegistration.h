#pragma once
// Registration of a program as a local server: its well-known bus name comes from its class,
// and a D-Bus activation file in the user's services folder
// ($XDG_DATA_HOME/dbus-1/services, ~/.local/share when unset) lets the bus start it when a
// client asks for the class.

#include <QString>
#include <QStringList>

namespace zel::remote {

class LocalServerRegistration {
 public:
  // "org.zel.Server." + the ProgID, each element made a valid bus name element
  // ("Slidora.SnapIn" -> "org.zel.Server.Slidora.SnapIn"; other characters become '_',
  // an element starting with a digit gets a leading '_').
  static QString busNameOf(const QString& progId);
  static QString servicesFolder();
  static QString activationFileOf(const QString& busName);
  // The activation file's text; the program must be an absolute path and the arguments
  // plain words (letters, digits, and -_./=:), otherwise std::invalid_argument.
  static QString activationText(const QString& busName, const QString& program,
                                const QStringList& arguments);
  // Writes (atomically) or removes the activation file; false when it cannot.
  static bool registerServer(const QString& busName, const QString& program,
                             const QStringList& arguments, QString* why = nullptr);
  static bool unregisterServer(const QString& busName);
};

}  // namespace zel::remote
