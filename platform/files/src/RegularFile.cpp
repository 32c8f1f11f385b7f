/*
 * Reads a regular file whole into memory, up to a byte limit, and words the failures for a user.
 * Both public readers go through one template, which has the file opened and checked first and
 * then reads until the end. The outcome travels in a FileReadResult: the opener resets and fills
 * it, the read loop may replace it, and its text is built only on request.
 */
#include "files/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::files {
namespace {

template <class Bytes>
FileReadResult readInto(const std::string& path, std::uint64_t limit, Bytes& bytes) {
    bytes.clear();
    FileReadResult result;
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, limit, result, &size);
    if (fd < 0) return result;
    // The size is only a hint, already checked against the limit. A file that reports 0 bytes, as
    // many under /proc do, is still read to its end by the loop.
    bytes.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = {FileRead::ReadFailed, errno, 0, 0};
            break;
        }
        if (n == 0) break;
        // Exactly the limit is allowed: with a limit of 10 and 8 bytes held, 2 more are kept,
        // while 3 more would make 11 and end the read.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            // The file grew past the limit while it was read.
            result = {FileRead::TooLarge, EFBIG, 0, limit};
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    // A failed read hands back no partial content.
    if (!result.ok()) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return result;
}

}  // namespace

std::string kindName(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a named pipe";
    case S_IFCHR:
    case S_IFBLK: return "a device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "not a file";
    }
}

std::string notAFileReason(mode_t mode) {
    const std::string name = kindName(mode);
    // Compares with the default text of kindName, so the two must change together.
    return name == "not a file" ? "it is not a file" : "it is " + name + ", not a file";
}

// Uses the largest unit that divides the size exactly, so nothing is rounded: 2097152 gives "2
// MB", but 1536 stays "1536 bytes".
std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    if (bytes >= kGB && bytes % kGB == 0) return std::to_string(bytes / kGB) + " GB";
    if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
    if (bytes >= kKB && bytes % kKB == 0) return std::to_string(bytes / kKB) + " KB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string FileReadResult::reason() const {
    switch (outcome) {
    case FileRead::Read: return {};
    case FileRead::NotAFile: return notAFileReason(kind);
    case FileRead::TooLarge: return "it is larger than " + sizeText(limit);
    case FileRead::OpenFailed:
    case FileRead::ReadFailed: break;
    }
    // An error of 0 would be worded as success, so EIO stands in for it.
    return std::strerror(error ? error : EIO);
}

std::string FileReadResult::message(const std::string& path) const {
    return "'" + path + "' cannot be read: " + reason() + ".";
}

// On success the caller owns the returned descriptor and must close it. On failure it gets -1, and
// `size` is left untouched.
int openRegularFile(const std::string& path, std::uint64_t limit, FileReadResult& result, std::uint64_t* size) {
    result = {};
    if (path.empty()) {
        result = {FileRead::OpenFailed, ENOENT, 0, 0};
        return -1;
    }
    // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever if none comes.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved first, because the stat below can overwrite errno.
        const int err = errno;
        // A socket (which no open takes) or a device without its driver is no file either:
        // said as such, not as the system's "No such device or address".
        struct stat what {};
        if (::stat(path.c_str(), &what) == 0 && !S_ISREG(what.st_mode) && !S_ISDIR(what.st_mode)) {
            result = {FileRead::NotAFile, EINVAL, static_cast<mode_t>(what.st_mode & S_IFMT), 0};
            return -1;
        }
        result = {FileRead::OpenFailed, err, 0, 0};
        return -1;
    }
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read, even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Recorded before the close, which may change errno.
        result = {FileRead::OpenFailed, errno, 0, 0};
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        result = {FileRead::NotAFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, static_cast<mode_t>(st.st_mode & S_IFMT), 0};
        ::close(fd);
        return -1;
    }
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
        result = {FileRead::TooLarge, EFBIG, 0, limit};
        ::close(fd);
        return -1;
    }
    // A regular file: reads go on as usual (a file on a slow or network file system is read
    // completely, not cut at the first short read).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

FileReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::string& bytes) {
    return readInto(path, limit, bytes);
}

FileReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
    return readInto(path, limit, bytes);
}

}  // namespace zel::files
