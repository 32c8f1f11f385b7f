#pragma once
// What went wrong in an FTP session: where it failed and, when the server answered with an
// error, the server's reply. Never carries the password.

#include <stdexcept>
#include <string>

namespace zel::ftp {

class FtpFailure : public std::runtime_error {
 public:
  enum class Kind {
    Connect,  // the server could not be reached or refused the login
    Server,   // the server answered a command with an error reply (see response())
    Local,    // the local file could not be read
    Invalid,  // a name or folder that cannot be sent (control characters)
    Transfer  // the connection broke or timed out during a command or transfer
  };

  FtpFailure(Kind kind, int curlCode, std::string response, const std::string& what);

  Kind kind() const { return kind_; }
  int curlCode() const { return curlCode_; }
  // The server's last reply line (e.g. "550 Not enough privileges."), without line end.
  const std::string& response() const { return response_; }

 private:
  Kind kind_;
  int curlCode_;
  std::string response_;
};

}  // namespace zel::ftp
