#include "errors/WriteFailure.h"

namespace dravik {

_w32_error WriteFailure(const zel::files::FileWriteResult& written, const std::string& context)
{
    const std::uint32_t code = W32FromErrno(written.error);
    using zel::files::FileWrite;
    switch (written.outcome) {
    case FileWrite::NotAFile:
    case FileWrite::NoReader:
    // The writer's own refusals, which no system error number says: the reason is the message.
    case FileWrite::Taken:
    case FileWrite::MountPoint:
    case FileWrite::ForeignLink:
    case FileWrite::AccessNotKept:
    case FileWrite::FolderRefused:
    case FileWrite::NotGivenBack:
        return _w32_error(code, "The file cannot be written: " + written.reason() + ".", context);
    // A file whose owner would lose its access, or has no account here: refused for this user
    // alone, which "Access is denied" does not say.
    case FileWrite::OwnerLockedOut:
        return _w32_error(code, "The file cannot be written by this user: " + written.reason() + ".", context);
    default: break;
    }
    return _w32_error(code, context);
}

}  // namespace dravik
