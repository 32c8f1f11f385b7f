#pragma once
// The FTP helpers of the webcam upload, over an open FTP session. Each passes a failure on
// with "modWinInet.<procedure>!" in front of the source; ErrorOut turns a failed session
// step into the error the caller sees (12003 with the server's reply when the server
// answered with an error, otherwise a system error number with an empty description).

#include <cstdint>
#include <string>

#include "ftp/FtpClient.h"

namespace zel {
class CUserErr;
}

namespace modWinInet {

// Makes folder the session's folder. A folder that begins with the server name loses that
// prefix first; an empty folder is the root.
void ftpChDir(zel::CUserErr& err, zel::ftp::FtpClient& connection, const std::string& folder,
              const std::string& serverName);
// The folder the server put the user in after login. A server that gives none is error 1039.
std::string ftpGetCurrentDir(zel::CUserErr& err, zel::ftp::FtpClient& connection);
// Changes to the folder, then publishes the local file under the remote name (a temporary
// name first, renamed over the old file, so the server never holds a partial picture under
// the remote name). `series`: what the publisher keeps between the pictures of its series
// (its temporaries that lost connections left; see FtpClient::publish).
void ftpPut(zel::CUserErr& err, zel::ftp::FtpClient& connection, const std::string& remoteName,
            const std::string& folder, const std::string& localPath, std::int32_t transferFlags,
            const std::string& serverName, zel::ftp::PublishSeries* series = nullptr);
// Changes to the folder, then deletes the remote file.
void ftpDelete(zel::CUserErr& err, zel::ftp::FtpClient& connection,
               const std::string& remoteName, const std::string& folder,
               const std::string& serverName);
// Raises the error of a failed session step; never returns.
[[noreturn]] void ErrorOut(zel::CUserErr& err, const zel::ftp::FtpFailure& failure,
                           const std::string& functionName);

}  // namespace modWinInet
