/*
 * Maps errno values to Win32 numbers and gives such an error its name, which is fetched through
 * SystemMessage when first needed, not when the error is made.
 */
#include "errors/_w32_error.h"

#include <cerrno>

#include "errors/SystemMessages.h"

namespace dravik {

std::uint32_t W32FromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return W32_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return W32_ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DRAVIK_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return W32_ERROR_ACCESS_DENIED;
    case ENOMEM: return W32_ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return W32_ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return W32_ERROR_SHARING_VIOLATION;
    case EEXIST: return W32_ERROR_ALREADY_EXISTS;
    case EINVAL: return W32_ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return W32_ERROR_DISK_FULL;
    case ENAMETOOLONG: return W32_ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return W32_ERROR_DIR_NOT_EMPTY;
    case ENXIO:
    case ENODEV: return W32_ERROR_NOT_READY;
    case ELOOP: return W32_ERROR_CANT_RESOLVE_FILENAME;
    case EFBIG: return W32_ERROR_FILE_TOO_LARGE;
    // EIO (5) becomes 0x20000005. A negative value or one above 0xFFFF would not fit the lower 16
    // bits that SystemMessageTable reads back, so it becomes the general failure.
    default:
        // Any other value keeps its own number, and so its own text (SystemMessages.h).
        return err > 0 && err <= 0xFFFF ? W32_ERRNO_BASE | static_cast<std::uint32_t>(err) : W32_ERROR_GEN_FAILURE;
    }
}

_w32_error::_w32_error(std::uint32_t code, const std::string& context) : _kor_take_error(code, std::string(), context)
{
}

_w32_error::_w32_error(std::uint32_t code, const std::string& name, const std::string& context)
    : _kor_take_error(code, name, context)
{
}

std::string _w32_error::GetName()
{
    // An empty name means none was given or fetched yet. Storing the text in the object lets later
    // copies carry it along.
    if (m_name.empty())
        m_name = CutErrorText(SystemMessage(m_code));
    return m_name;
}

// With code 0 the box says "Unknown Error" and shows the context alone, without the name.
bool _w32_error::HasCode() { return m_code != 0; }

}  // namespace dravik
