#include "camera/CProfileBuffer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors/_w32_error.h"

namespace dravik {

void CProfileBuffer::Set(const std::uint8_t* bytes, std::uint32_t length) {
    m_data.assign(bytes, bytes + length);
}

const std::uint8_t* CProfileBuffer::Get(std::uint32_t& length) const {
    length = static_cast<std::uint32_t>(m_data.size());
    return m_data.empty() ? nullptr : m_data.data();
}

void CProfileBuffer::ReadFile(const char* commandText) {
    if (!commandText || !*commandText) return;
    std::string path;
    bool quoted = false;
    for (const char* p = commandText; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (*p == ' ' || *p == '\t')) break;
        path += *p;
    }
    ReadPath(path);
}

void CProfileBuffer::ReadPath(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw _w32_error(W32FromErrno(errno), path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        throw _w32_error(W32FromErrno(err), path);
    }
    if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxFileSize)) {
        ::close(fd);
        throw _w32_error(W32_ERROR_INVALID_DATA, path);
    }
    std::vector<std::uint8_t> data(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw _w32_error(W32FromErrno(err), path);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    m_data = std::move(data);
}

}  // namespace dravik
