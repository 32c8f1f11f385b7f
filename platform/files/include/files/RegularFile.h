#pragma once
// Reading a file that a user or a setting names (a picture, a playlist, a settings file, an
// import file). Such a name may stand for something that is not a file at all: a folder, a
// named pipe nobody writes to (a plain open or read waits for ever), a device that never ends
// (/dev/zero), or a file far too large for what it claims to be. So the file is opened without
// blocking, kept only when the opened descriptor is a regular file, and read only up to a limit
// suited to its kind; anything else comes back as an outcome the caller turns into that file's
// own message.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zel::files {

enum class FileRead {
    Read,        // the bytes are there
    OpenFailed,  // it could not be opened (error: the errno, e.g. ENOENT, EACCES)
    NotAFile,    // a folder, a named pipe, a device or a socket: never read
    TooLarge,    // more bytes than the limit of its kind
    ReadFailed,  // a read failed (error: the errno)
};

struct FileReadResult {
    FileRead outcome = FileRead::Read;
    // The errno that stands for the outcome: the system's for OpenFailed and ReadFailed,
    // EISDIR for a folder and EINVAL for another kind of node (NotAFile), EFBIG (TooLarge).
    int error = 0;
    // The file type bits of what the name stands for (NotAFile).
    mode_t kind = 0;
    // The limit in force (TooLarge).
    std::uint64_t limit = 0;

    bool ok() const { return outcome == FileRead::Read; }
    // Why it could not be read, as the end of a sentence: "it is a folder, not a file",
    // "it is a named pipe, not a file", "it is larger than 64 MB", "No such file or directory".
    std::string reason() const;
    // The whole message: "'<path>' cannot be read: <reason>."
    std::string message(const std::string& path) const;
};

// Opens path for reading without blocking (O_NONBLOCK | O_NOCTTY | O_CLOEXEC) and keeps the
// descriptor only when fstat shows a regular file of at most `limit` bytes; the descriptor is
// then switched back to blocking reads and belongs to the caller. -1 otherwise, with `result`
// saying why. `size` receives the file's size when given.
int openRegularFile(const std::string& path, std::uint64_t limit, FileReadResult& result,
                    std::uint64_t* size = nullptr);

// The whole file as bytes, at most `limit` of them (a file that grows past the limit while it
// is read is TooLarge). On failure `bytes` is empty.
FileReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::string& bytes);
FileReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes);

// "a folder", "a named pipe", "a device", "a socket", "a symbolic link" or "not a file" for
// the file type bits of st_mode.
std::string kindName(mode_t mode);
// Why such a node is no file, as the end of a sentence: "it is a named pipe, not a file".
std::string notAFileReason(mode_t mode);
// A size limit as people say it: "64 MB", "2 GB", "512 KB", "100 bytes".
std::string sizeText(std::uint64_t bytes);

}  // namespace zel::files
