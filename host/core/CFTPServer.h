#pragma once
// Publishes one local file per call to an FTP server under a fixed remote name, over its own
// short-lived connection (passive mode, optional proxy): the webcam picture of a timelapse.
// The new picture arrives under a temporary name and is renamed over the old one, so a web
// page never shows a half-sent picture and a failed upload leaves the old one in place.
// One object serves one series: it keeps what a lost connection left on the server, and its
// temporaries are named for this machine, user and settings store (a hash) and a random part.

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

#include "ftp/FtpClient.h"

namespace zel {
class CUserErr;
}

class CFTPServer : public QObject {
  Q_OBJECT

 public:
  // err: the host's error object, pointed at the host's string table.
  explicit CFTPServer(zel::CUserErr& err, QObject* parent = nullptr);

  std::string TargetURL;    // server name or address
  std::string TargetDir;    // folder relative to the login folder; "/" or "\" alone: the root
  std::string UserName;
  std::string Password;     // never logged, never put into an error text
  std::string ProxyServer;  // blank: direct connection
  std::int32_t Port = 21;   // taken as an unsigned 16-bit value; 0: the default port

  // Uploads strFileName (a local path) as strRemoteFileName into the remote folder,
  // replacing a file of that name. Raises PublishProgress before each stage and PublishDone
  // at the end. Errors are passed on with "CFTPServer.PublishFile!" in front of the source;
  // no connection stays open after a failure.
  void PublishFile(const std::string& strFileName, const std::string& strRemoteFileName);

  // The login folder found by the last PublishFile (with a trailing "/").
  const std::string& LoginFolder() const { return loginFolder_; }

 signals:
  void PublishProgress(const QString& strMessage);
  void PublishDone();

 private:
  zel::CUserErr& err_;
  std::string loginFolder_;
  zel::ftp::PublishSeries series_;
};
