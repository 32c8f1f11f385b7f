#include "CFTPServer.h"

#include <memory>

#include "CUserErr.h"
#include "ftp/FtpClient.h"
#include "modWinInet.h"
#include "registry/Registry.h"

namespace {
constexpr std::int32_t kTransferBinary = 2;

std::string trimSpaces(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}
}  // namespace

CFTPServer::CFTPServer(zel::CUserErr& err, QObject* parent) : QObject(parent), err_(err) {}

void CFTPServer::PublishFile(const std::string& strFileName,
                             const std::string& strRemoteFileName) {
  std::unique_ptr<zel::ftp::FtpClient> connection;
  try {
    emit PublishProgress(QString::fromStdString(err_.GetStringResource(219)));

    zel::ftp::FtpOptions opt;
    opt.host = TargetURL;
    opt.port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(Port) & 0xFFFFu);
    opt.user = UserName;
    opt.password = Password;
    opt.proxy = trimSpaces(ProxyServer);
    // Temporaries on the server are named for this machine, user and settings store.
    opt.publisher = zel::ftp::FtpClient::publisherPart(zel::Registry::DefaultPath());
    connection = std::make_unique<zel::ftp::FtpClient>(opt);
    try {
      connection->connect();
    } catch (const zel::ftp::FtpFailure&) {
      // The reason (unknown server, refused login) stays out of the text: it is the
      // same advice for all of them, and nothing of the login goes into it.
      err_.Raise(1033, "InternetConnect!");
    }

    std::string login = modWinInet::ftpGetCurrentDir(err_, *connection);
    if (login.empty() || (login.back() != '/' && login.back() != '\\')) login += "/";
    loginFolder_ = login;

    std::string folder = (TargetDir == "/" || TargetDir == "\\") ? std::string("/")
                                                                 : login + TargetDir;

    // The old picture is replaced by the rename at the end of the upload; it is never
    // deleted first, so a failed upload leaves it in place.
    emit PublishProgress(QString::fromStdString(err_.GetStringResource(221)));
    modWinInet::ftpPut(err_, *connection, strRemoteFileName, folder, strFileName,
                       kTransferBinary, TargetURL, &series_);

    emit PublishProgress(QString::fromStdString(err_.GetStringResource(222)));
    connection->close();
    connection.reset();
    emit PublishDone();
  } catch (zel::ErrorRecord& e) {
    err_.CopyErrorInfo(e);
    if (connection) connection->close();
    e.addCaller("CFTPServer.PublishFile");
    throw;
  }
}
