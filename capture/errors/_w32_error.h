#pragma once
// A system error: a Win32 error number (raise sites map errno through W32FromErrno) and the
// file or action concerned. The name is the system's message for the code, looked up once.

#include "errors/_kor_take_error.h"

namespace dravik {

// Win32 error numbers raised by the capture program.
enum : std::uint32_t {
    W32_ERROR_FILE_NOT_FOUND = 2,
    W32_ERROR_PATH_NOT_FOUND = 3,
    W32_ERROR_TOO_MANY_OPEN_FILES = 4,  // the system's number; its text says nothing of the cause
    W32_ERROR_ACCESS_DENIED = 5,
    W32_ERROR_NOT_ENOUGH_MEMORY = 8,
    W32_ERROR_WRITE_PROTECT = 19,
    W32_ERROR_NOT_READY = 21,
    W32_ERROR_GEN_FAILURE = 31,
    W32_ERROR_SHARING_VIOLATION = 32,
    W32_ERROR_FILE_EXISTS = 80,
    W32_ERROR_NOT_SUPPORTED = 50,
    W32_ERROR_INVALID_PARAMETER = 87,
    W32_ERROR_DISK_FULL = 112,
    W32_ERROR_INSUFFICIENT_BUFFER = 122,
    W32_ERROR_INVALID_NAME = 123,
    W32_ERROR_DIR_NOT_EMPTY = 145,
    W32_ERROR_ALREADY_EXISTS = 183,
    W32_ERROR_FILENAME_EXCED_RANGE = 206,
    W32_ERROR_FILE_TOO_LARGE = 223,
    W32_ERROR_CANT_RESOLVE_FILENAME = 1921,
    W32_ERROR_INVALID_USER_BUFFER = 1784,
    W32_RPC_X_BAD_STUB_DATA = 1783,
    W32_ERROR_INVALID_DATA = 13,
    W32_RPC_S_INVALID_BOUND = 1734,
    W32_ERROR_UNKNOWN_IMAGE_TYPE = 1804,  // the system's "invalid datatype" number
    W32_E_OUTOFMEMORY = 0x8007000E,
    W32_E_FAIL = 0x80004005,
    W32_TYPE_E_OUTOFBOUNDS = 0x8002802C,
    // The system refused a file for too many open files (EMFILE, ENFILE): the number and text the
    // camera layer gives the same refusal (its code 33), so every box names it alike.
    DRAVIK_TOO_MANY_OPEN_FILES = 0x21,
    // An errno value without a Win32 number of its own: this bit (which the system leaves to
    // programs for their own codes) and the value; its text is the system's for the value.
    W32_ERRNO_BASE = 0x20000000,
};

// The Win32 number for an errno value; a value without one is W32_ERRNO_BASE | the value.
std::uint32_t W32FromErrno(int err);

class _w32_error : public _kor_take_error {
public:
    explicit _w32_error(std::uint32_t code, const std::string& context = std::string());
    // An error whose own text says more than the system's message for the code (the name then
    // stands in its place in the box).
    _w32_error(std::uint32_t code, const std::string& name, const std::string& context);

    // The system message for the code, asked for on the first call only.
    std::string GetName() override;
    bool HasCode() override;
};

}  // namespace dravik
