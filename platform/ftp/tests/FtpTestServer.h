#pragma once
// Starts the pyftpdlib server of ftp_server.py on a free loopback port with a temporary
// root folder, and stops it when the object goes. Debian's Python modules belong to
// /usr/bin/python3, so that interpreter is named.

#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <string>

namespace zel::ftp::test {

class FtpTestServer {
 public:
  static constexpr const char* kUser = "cam";
  static constexpr const char* kPassword = "s3cret-Pw";
  static constexpr const char* kReader = "viewer";

  // loginDir: the folder users land in after login ("/" or e.g. "/home/cam", created);
  // further: more options of ftp_server.py ("--no-replace", "--keep" NAME).
  explicit FtpTestServer(const QString& loginDir = "/", int cutAfter = 0,
                         const QStringList& further = {}) {
    QDir(root()).mkpath(root() + loginDir);
    QStringList args{QString::fromLocal8Bit(std::getenv("ZEL_FTP_SERVER")),
                     "--root",     root(),
                     "--user",     kUser,
                     "--password", kPassword,
                     "--reader",   kReader,
                     "--login-dir", loginDir,
                     "--log",      log()};
    if (cutAfter) args << "--cut-after" << QString::number(cutAfter);
    args << further;
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.start("/usr/bin/python3", args);
    if (proc_.waitForReadyRead(15000)) port_ = proc_.readLine().trimmed().toInt();
  }
  ~FtpTestServer() {
    proc_.kill();
    proc_.waitForFinished(5000);
  }

  int port() const { return port_; }
  // The server's root folder on disk.
  QString root() const { return dir_.path() + "/root"; }
  QString log() const { return dir_.path() + "/uploads.log"; }
  QString file(const QString& serverPath) const { return root() + serverPath; }
  QByteArray read(const QString& serverPath) const {
    QFile f(file(serverPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool write(const QString& serverPath, const QByteArray& bytes) const {
    QFile f(file(serverPath));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
  // Ends the server's staying away after a dropped connection (--stay-away): the next
  // connection is served.
  void comeBack() const { ::kill(static_cast<pid_t>(proc_.processId()), SIGUSR1); }
  // Moves the server's clock an hour on: files received from now on are stamped an hour later.
  void hourOn() const { ::kill(static_cast<pid_t>(proc_.processId()), SIGUSR2); }
  // Makes a file on the server look last changed `seconds` ago (its MDTM).
  bool age(const QString& serverPath, long seconds) const {
    const std::string p = file(serverPath).toStdString();
    struct utimbuf t;
    t.actime = t.modtime = std::time(nullptr) - seconds;
    return ::utime(p.c_str(), &t) == 0;
  }
  QString logText() const {
    QFile f(log());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // A local scratch folder for files to upload.
  QString scratch() const {
    QDir(dir_.path()).mkpath("local");
    return dir_.path() + "/local";
  }

 private:
  QTemporaryDir dir_;
  QProcess proc_;
  int port_ = 0;
};

}  // namespace zel::ftp::test
