/*
 * Derives bus names from ProgIDs and writes or removes the activation files with which the session
 * bus starts a server. The name also depends on the settings store in force, so servers on
 * different stores do not compete for one name. The Exec line passes that same store on, so the
 * started process derives the name it was started for. Registering goes from the store to the
 * checked text to the file; unregistering needs only the bus name.
 */
#include "comremote/LocalServerRegistration.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <stdexcept>

#include "files/WholeFile.h"

namespace zel::remote {

namespace {

// Spaces and quotes do not match, so a word put into the Exec line stays one word without quoting.
// An empty string fails too, because at least one character is needed.
bool plainWord(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_./=:+-]+$"));
  return re.match(s).hasMatch();
}

}  // namespace

// For example "My-App.Doc.1" becomes "org.zel.Server.My_App.Doc._1": the hyphen is replaced, and
// the last part gets an underscore because a bus name element may not start with a digit.
QString LocalServerRegistration::busNameOf(const QString& progId) {
  QStringList out{QStringLiteral("org"), QStringLiteral("zel"), QStringLiteral("Server")};
  for (QString part : progId.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    for (auto& c : part)
      if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_')) c = QLatin1Char('_');
    // front() needs a non-empty part, which SkipEmptyParts guarantees.
    if (part.front().isDigit()) part.prepend(QLatin1Char('_'));
    out << part;
  }
  return out.join(QLatin1Char('.'));
}

QString LocalServerRegistration::busNameOf(const QString& progId, const QString& store) {
  QString name = busNameOf(progId);
  if (store.isEmpty()) return name;
  const QByteArray digest = QCryptographicHash::hash(store.toUtf8(), QCryptographicHash::Sha1).toHex();
  // The first 16 of the 40 hex digits keep the name short. The R in front keeps the element from
  // starting with a digit.
  return name + QStringLiteral(".R") + QString::fromLatin1(digest.left(16));
}

QString LocalServerRegistration::storeInForce() {
  const QString store = qEnvironmentVariable("ZEL_REGISTRY");
  if (store.isEmpty()) return {};
  // One store, one name: the folders on the way are taken with their links followed, as the
  // store itself is opened, so a store named through a linked folder (a home folder on another
  // disk) has the same bus name as by its real path.
  const QFileInfo file(QDir::cleanPath(QFileInfo(store).absoluteFilePath()));
  // Only the folder is resolved, since the store file itself may not exist yet. A folder that does
  // not exist gives an empty string, and the cleaned absolute path is used instead.
  const QString folder = QFileInfo(file.path()).canonicalFilePath();
  if (folder.isEmpty()) return file.filePath();
  // The root folder already ends in a slash, so "/" and "store" give "/store" and not "//store".
  return folder == QLatin1String("/") ? folder + file.fileName() : folder + QLatin1Char('/') + file.fileName();
}

QString LocalServerRegistration::servicesFolder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one; otherwise the folder would depend on
  // the working directory.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/dbus-1/services");
}

QString LocalServerRegistration::activationFileOf(const QString& busName) {
  return servicesFolder() + QLatin1Char('/') + busName + QStringLiteral(".service");
}

QString LocalServerRegistration::activationText(const QString& busName, const QString& program,
                                                const QStringList& arguments, const QString& store) {
  if (!QDir::isAbsolutePath(program) || !plainWord(program))
    throw std::invalid_argument("the server program must be an absolute path of plain characters");
  if (!store.isEmpty() && (!QDir::isAbsolutePath(store) || !plainWord(store)))
    throw std::invalid_argument("the settings store " + store.toStdString() +
                                " must be an absolute path of plain characters (letters, digits and -_./=:+) "
                                "for the bus to start a server on it");
  QString exec = QStringLiteral("/usr/bin/env ");
  // Without a store the variable is removed explicitly, because the bus may hand its own
  // ZEL_REGISTRY down to the server, which would then work on another store and look for another
  // name.
  exec += store.isEmpty() ? QStringLiteral("-u ZEL_REGISTRY ") : QStringLiteral("ZEL_REGISTRY=") + store + QLatin1Char(' ');
  exec += program;
  for (const auto& a : arguments) {
    if (!plainWord(a)) throw std::invalid_argument("server arguments must be plain words");
    exec += QLatin1Char(' ') + a;
  }
  return QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(busName, exec);
}

bool LocalServerRegistration::registerServer(const QString& busName, const QString& program,
                                             const QStringList& arguments, QString* why) {
  QString text;
  try {
    text = activationText(busName, program, arguments, storeInForce());
  } catch (const std::invalid_argument& e) {
    if (why) *why = QString::fromUtf8(e.what());
    return false;
  }
  if (!QDir().mkpath(servicesFolder())) {
    if (why) *why = QStringLiteral("cannot create ") + servicesFolder();
    return false;
  }
  // Written whole (the bus never reads half a file); a folder, pipe or device under the
  // name is refused and left as it is.
  const std::string file = activationFileOf(busName).toStdString();
  const zel::files::FileWriteResult written = zel::files::writeWholeFile(file, text.toStdString());
  if (!written.ok()) {
    if (why) *why = QString::fromStdString(written.message(file));
    return false;
  }
  return true;
}

bool LocalServerRegistration::unregisterServer(const QString& busName) {
  const QString file = activationFileOf(busName);
  // A missing file is success, so unregistering can be repeated and can undo a registration that
  // stopped halfway.
  return !QFileInfo::exists(file) || QFile::remove(file);
}

}  // namespace zel::remote
