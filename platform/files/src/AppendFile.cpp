/*
 * Opens the name first and judges it afterwards from the descriptor, so the node checked is the
 * very one the caller will write to, even if the name is given to something else meanwhile.
 */
#include "files/AppendFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::files {

int openAppendFile(const std::string& path, FileWriteResult& result, mode_t mode, bool followLinks) {
    result = {};
    if (path.empty()) {
        result = FileWriteResult::failed(ENOENT);
        return -1;
    }
    int fd;
    do {
        // O_NOFOLLOW guards the last part of the path only; links among its folders are still
        // followed.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW),
                    mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved first, as the stat below may overwrite errno.
        const int err = errno;
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            // A named pipe that nobody reads refuses a writer that does not wait, so does a socket.
            result = {FileWrite::NotAFile, EINVAL, static_cast<mode_t>(st.st_mode & S_IFMT)};
        else if (err == EISDIR)
            result = {FileWrite::NotAFile, EISDIR, S_IFDIR};
        else
            result = FileWriteResult::failed(err);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result = FileWriteResult::failed(errno);
        ::close(fd);
        return -1;
    }
    // Reached by nodes that open without error, such as a pipe that has a reader, or /dev/null
    // (EINVAL, kind S_IFCHR).
    if (!S_ISREG(st.st_mode)) {
        result = {FileWrite::NotAFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, static_cast<mode_t>(st.st_mode & S_IFMT)};
        ::close(fd);
        return -1;
    }
    // A regular file: writes go on as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    // Clearing one bit of the flags just read keeps O_APPEND, which F_SETFL would otherwise drop.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace zel::files
