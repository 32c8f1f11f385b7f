/*
 * Finds the message text for an error number. SystemMessage is the entry: it asks the replaceable
 * lookup when one is set and otherwise the built-in table. The table answers listed numbers with
 * fixed texts, passes numbers that carry an errno value to the C library, and gives an empty
 * string for the rest. The lookup is process-wide, so setting it changes the answers for all later
 * callers.
 */
#include "errors/SystemMessages.h"

#include "errors/_w32_error.h"

#include <cstring>

namespace dravik {

namespace {
SystemMessageLookup& Lookup()
{
    // Built on the first call, so code that runs during static initialisation elsewhere still
    // finds a constructed, empty function.
    static SystemMessageLookup lookup;
    return lookup;
}
// The system's text for an errno value, as a sentence ("Too many levels of symbolic links.").
std::string ErrnoText(int err)
{
    char buffer[256];
    // The GNU form: the text may be a static one rather than the buffer.
    std::string text = ::strerror_r(err, buffer, sizeof buffer);
    // The library's texts carry no full stop, the table's sentences mostly do: "Input/output
    // error" becomes "Input/output error." here.
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

}  // namespace

std::string SystemMessageTable(std::uint32_t code)
{
    switch (code) {
    case 0: return "The operation completed successfully.";
    case W32_ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case W32_ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case W32_ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    // W32FromErrno gives this number for EMFILE and ENFILE, so the user reads the cause and not
    // the vaguer text of number 4 above.
    case DRAVIK_TOO_MANY_OPEN_FILES: return "Too many open files: the system lets Dravik open no more";
    case W32_ERROR_ACCESS_DENIED: return "Access is denied.";
    // "Storage" in the system's own words means memory; here a user would read it as disk.
    case W32_ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory is available to process this command.";
    case W32_ERROR_INVALID_DATA: return "The data is invalid.";
    case W32_ERROR_WRITE_PROTECT: return "The media is write protected.";
    case W32_ERROR_NOT_READY: return "The device is not ready.";
    case W32_ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.";
    case W32_ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process.";
    case W32_ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case W32_ERROR_FILE_EXISTS: return "The file exists.";
    case W32_ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case W32_ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case W32_ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case W32_ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case W32_ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case W32_ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case W32_ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case W32_ERROR_FILE_TOO_LARGE: return "The file size exceeds the limit allowed and cannot be saved.";
    case W32_ERROR_CANT_RESOLVE_FILENAME: return "The name of the file cannot be resolved by the system.";
    case W32_RPC_S_INVALID_BOUND: return "The array bounds are invalid.";
    case W32_RPC_X_BAD_STUB_DATA: return "The stub received bad data.";
    case W32_ERROR_INVALID_USER_BUFFER: return "The supplied user buffer is not valid for the requested operation.";
    case W32_ERROR_UNKNOWN_IMAGE_TYPE: return "The specified datatype is invalid.";
    case W32_E_OUTOFMEMORY: return "Not enough memory is available to complete this operation.";
    case W32_E_FAIL: return "Unspecified error";
    case W32_TYPE_E_OUTOFBOUNDS: return "Invalid number of arguments.";
    default: break;
    }
    // The whole upper half must equal the base, not just its one bit: 0x20000005 passes and asks
    // for errno 5, while 0x8007000E has another upper half and does not.
    if ((code & 0xFFFF0000u) == W32_ERRNO_BASE) return ErrnoText(static_cast<int>(code & 0xFFFFu));
    // Empty means no text is known. The box then shows the bare number, as "Error: (0x270f)" for
    // 9999.
    return std::string();
}

std::string SystemMessage(std::uint32_t code)
{
    // The test is needed because calling an empty std::function throws std::bad_function_call.
    if (Lookup())
        return Lookup()(code);
    return SystemMessageTable(code);
}

// The function stays in place until the next call here, so whatever it captured by reference must
// live that long. An empty one makes the test in SystemMessage fail, which brings the table back.
void SetSystemMessageLookup(SystemMessageLookup lookup) { Lookup() = std::move(lookup); }

}  // namespace dravik
