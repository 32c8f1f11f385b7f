/*
 * Runs the folder change, upload and delete of an FTP session and turns a failed step into a
 * numbered error. ftpPut and ftpDelete go through ftpChDir first and then work out the folder path
 * a second time, because ftpChDir cleans up only its own copy. A FtpFailure in those three goes to
 * ErrorOut, which picks the number by the kind of failure, while ftpGetCurrentDir raises 1039
 * itself.
 */
#include "modWinInet.h"

#include "CUserErr.h"

namespace modWinInet {

namespace {
constexpr std::int32_t kExtendedError = 12003;    // the server answered with an error
constexpr std::int32_t kConnectionAborted = 12030;
constexpr std::int32_t kFileNotFound = 2;
constexpr std::int32_t kInvalidParameter = 87;

std::string forwardSlashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}
}  // namespace

void ftpChDir(zel::CUserErr& err, zel::ftp::FtpClient& connection, const std::string& folder,
              const std::string& serverName) {
  zel::ErrorRecord::passOn("modWinInet.ftpChDir", [&] {
    std::string dir = folder;
    // For the server "host", the folder "host\pics" becomes "\pics" here and "/pics" below. A
    // folder shorter than the server name compares as different and stays whole.
    if (!serverName.empty() && dir.compare(0, serverName.size(), serverName) == 0)
      dir.erase(0, serverName.size());
    dir = forwardSlashes(dir);
    // A folder that was nothing but the server name is empty by now and means the root.
    if (dir.empty()) dir = "/";
    try {
      connection.checkFolder(dir);
    } catch (const zel::ftp::FtpFailure& f) {
      ErrorOut(err, f, "ftpChDir");
    }
  });
}

std::string ftpGetCurrentDir(zel::CUserErr& err, zel::ftp::FtpClient& connection) {
  return zel::ErrorRecord::passOn("modWinInet.ftpGetCurrentDir", [&]() -> std::string {
    try {
      return connection.loginFolder();
    } catch (const zel::ftp::FtpFailure&) {
      // No return follows in this lambda, so it counts on Raise to throw.
      err.Raise(1039, "FtpGetCurrentDirectory");
    }
  });
}

void ftpPut(zel::CUserErr& err, zel::ftp::FtpClient& connection, const std::string& remoteName,
            const std::string& folder, const std::string& localPath, std::int32_t,
            const std::string& serverName, zel::ftp::PublishSeries* series) {
  zel::ErrorRecord::passOn("modWinInet.ftpPut", [&] {
    std::string dir = folder.empty() ? std::string("/") : folder;
    // Stands outside the try: a failed folder change has been through ErrorOut already and leaves
    // here before anything is published.
    ftpChDir(err, connection, dir, serverName);
    if (!serverName.empty() && dir.compare(0, serverName.size(), serverName) == 0)
      dir.erase(0, serverName.size());
    dir = forwardSlashes(dir);
    if (dir.empty()) dir = "/";
    try {
      // Always binary: pictures.
      connection.publish(localPath, dir, remoteName, series);
    } catch (const zel::ftp::FtpFailure& f) {
      ErrorOut(err, f, "ftpPut");
    }
  });
}

void ftpDelete(zel::CUserErr& err, zel::ftp::FtpClient& connection,
               const std::string& remoteName, const std::string& folder,
               const std::string& serverName) {
  zel::ErrorRecord::passOn("modWinInet.ftpDelete", [&] {
    std::string dir = folder.empty() ? std::string("/") : folder;
    // A folder that cannot be entered ends the call here, before the remove.
    ftpChDir(err, connection, dir, serverName);
    if (!serverName.empty() && dir.compare(0, serverName.size(), serverName) == 0)
      dir.erase(0, serverName.size());
    dir = forwardSlashes(dir);
    if (dir.empty()) dir = "/";
    try {
      connection.remove(dir, remoteName);
    } catch (const zel::ftp::FtpFailure& f) {
      ErrorOut(err, f, "ftpDelete");
    }
  });
}

void ErrorOut(zel::CUserErr& err, const zel::ftp::FtpFailure& failure,
              const std::string& functionName) {
  zel::ErrorRecord::passOn("modWinInet.ErrorOut", [&] {
    using Kind = zel::ftp::FtpFailure::Kind;
    switch (failure.kind()) {
      case Kind::Server:
        // The cases have no break after Raise; they rely on it not returning, or the next case's
        // number would be raised.
        err.Raise(kExtendedError, functionName, failure.response());
      case Kind::Local:
        err.Raise(kFileNotFound, functionName);
      case Kind::Invalid:
        err.Raise(kInvalidParameter, functionName);
      case Kind::Connect:
      case Kind::Transfer:
        // A failed connection or transfer shares the number raised below the switch.
        break;
    }
    err.Raise(kConnectionAborted, functionName);
  });
  throw zel::ErrorRecord(kConnectionAborted, functionName);  // not reached
}

}  // namespace modWinInet
