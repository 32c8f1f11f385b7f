#include "errors/WriteFailure.h"

namespace dravik {

_w32_error WriteFailure(const zel::files::FileWriteResult& written, const std::string& context)
{
    const std::uint32_t code = W32FromErrno(written.error);
    if (written.outcome == zel::files::FileWrite::NotAFile || written.outcome == zel::files::FileWrite::NoReader)
        return _w32_error(code, "The file cannot be written: " + written.reason() + ".", context);
    return _w32_error(code, context);
}

}  // namespace dravik
