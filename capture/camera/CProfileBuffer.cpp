#include "camera/CProfileBuffer.h"

#include "errors/_w32_error.h"
#include "files/RegularFile.h"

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
    // Opened without blocking and read only as a regular file of profile size: a named pipe
    // nobody writes to, a device or a folder is refused at once with its reason.
    std::vector<std::uint8_t> data;
    const zel::files::FileReadResult read = zel::files::readRegularFile(path, kMaxFileSize, data);
    switch (read.outcome) {
    case zel::files::FileRead::Read: break;
    case zel::files::FileRead::OpenFailed:
    case zel::files::FileRead::ReadFailed: throw _w32_error(W32FromErrno(read.error), path);
    case zel::files::FileRead::NotAFile:
    case zel::files::FileRead::TooLarge: throw _w32_error(W32_ERROR_INVALID_DATA, path + " (" + read.reason() + ")");
    }
    m_data = std::move(data);
}

}  // namespace dravik
