#include "app/CompleteFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "errors/_w32_error.h"

namespace dravik {
namespace {

std::atomic<unsigned> g_counter{0};

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        // A hidden name of our own in the same folder (so the rename stays on one disk); never
        // an existing entry (O_EXCL, no link followed).
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, ".%ld.%u.part", static_cast<long>(::getpid()), g_counter++);
            path_ = folder + "." + name.substr(0, 200) + suffix;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) path_.clear();
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the file and reports whether every byte reached it.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Kept() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
};

[[noreturn]] void Fail(int error, const std::string& context) {
    throw _w32_error(W32FromErrno(error ? error : EIO), context);
}

}  // namespace

void WriteCompleteFile(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       const std::string& context) {
    TemporaryFile file(path);
    if (file.fd() < 0) Fail(errno, context);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(file.fd(), bytes + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno, context);
        }
        if (n == 0) Fail(ENOSPC, context);
        done += static_cast<std::size_t>(n);
    }
    // A disk that allocates late reports a full disk only here.
    if (::fsync(file.fd()) != 0 && errno != EINVAL) Fail(errno, context);
    if (!file.Close()) Fail(errno, context);
    if (::rename(file.path().c_str(), path.c_str()) != 0) Fail(errno, context);
    file.Kept();
}

}  // namespace dravik
