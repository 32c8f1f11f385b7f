/*
 * Stores an FTP error's details beside its message.
 */
#include "ftp/FtpFailure.h"

namespace zel::ftp {

// `runtime_error` copies `what`; `response` is moved into place.
FtpFailure::FtpFailure(Kind kind, int curlCode, std::string response, const std::string& what)
    : std::runtime_error(what), kind_(kind), curlCode_(curlCode), response_(std::move(response)) {}

}  // namespace zel::ftp
