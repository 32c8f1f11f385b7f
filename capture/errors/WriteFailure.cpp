#include "errors/WriteFailure.h"

namespace dravik {

_w32_error WriteFailure(const zel::files::FileWriteResult& written, const std::string& context)
{
    const std::uint32_t code = W32FromErrno(written.error);
    using zel::files::FileWrite;
    switch (written.outcome) {
    // The system refused a step: its message for the number is the reason.
    case FileWrite::Failed:
    case FileWrite::Written: return _w32_error(code, context);
    // A file whose owner would lose its access, or has no account here: refused for this user
    // alone, which "Access is denied" does not say.
    case FileWrite::OwnerLockedOut:
        return _w32_error(code, "The file cannot be written by this user: " + written.reason() + ".", context);
    // Every other refusal is the writer's own (a read-only file, one marked immutable or
    // append-only, another user's file in a sticky folder, a name that stands for no file, a
    // file replaced meanwhile, ...): the system's message for its number ("Access is denied")
    // would hide why, so the writer's reason is the message.
    default: break;
    }
    return _w32_error(code, "The file cannot be written: " + written.reason() + ".", context);
}

}  // namespace dravik
