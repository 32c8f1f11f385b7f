#include "PictureDataOffset.h"

#include <QFile>
#include <unistd.h>

#include "files/RegularFile.h"
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <cstring>

namespace {

// The most segments of a JPEG header and entries of a TIFF directory looked at: far more
// than any picture holds, so a crafted file cannot keep the walk going.
constexpr int kMaxSegments = 4096;
constexpr int kMaxEntries = 4096;

class Bytes {
public:
    Bytes(const PictureByteReader& read, long length) : m_read(read), m_length(length) {}
    long Length() const { return m_length; }
    // n bytes at position, all of them inside the picture, or false.
    bool Get(long position, uint8_t* out, long n) const
    {
        return position >= 0 && n >= 0 && position <= m_length - n && m_read(position, out, n) == n;
    }

private:
    const PictureByteReader& m_read;
    long m_length;
};

uint32_t Little(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

uint32_t Big(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// An offset inside the picture, or 0.
long Inside(const Bytes& b, long offset) { return offset > 0 && offset < b.Length() ? offset : 0; }

// The first byte of the first scan's data of the JPEG stream starting at start.
long JpegScanData(const Bytes& b, long start)
{
    uint8_t soi[2];
    if (!b.Get(start, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return 0;
    long at = start + 2;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        uint8_t byte = 0;
        if (!b.Get(at, &byte, 1) || byte != 0xFF)
            return 0;
        // Fill bytes (0xFF) may stand before a marker code.
        for (int fill = 0; byte == 0xFF; ++fill) {
            if (fill > 64 || !b.Get(++at, &byte, 1))
                return 0;
        }
        const uint8_t code = byte;
        ++at;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;  // markers without a segment
        if (code == 0x00 || code == 0xD8 || code == 0xD9)
            return 0;  // no marker, or the picture starts or ends before a scan
        uint8_t size[2];
        if (!b.Get(at, size, 2))
            return 0;
        const long length = long(Big(size, 2));
        if (length < 2)
            return 0;
        if (code == 0xDA)
            return Inside(b, at + length);
        at += length;
    }
    return 0;
}

// The first value of a TIFF entry of SHORT or LONG values (its 12 bytes at entry), or -1.
long TiffFirstValue(const Bytes& b, const uint8_t* entry, bool little)
{
    auto get = [&](const uint8_t* p, int n) { return little ? Little(p, n) : Big(p, n); };
    const uint32_t type = get(entry + 2, 2);
    const uint32_t count = get(entry + 4, 4);
    const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (size == 0 || count == 0)
        return -1;
    if (uint64_t(count) * uint64_t(size) <= 4)
        return long(get(entry + 8, size));
    uint8_t value[4];
    if (!b.Get(long(get(entry + 8, 4)), value, size))
        return -1;
    return long(get(value, size));
}

// The first strip of a TIFF's first directory (or its JPEG stream when it has no strips).
long TiffFirstStrip(const Bytes& b)
{
    uint8_t header[8];
    if (!b.Get(0, header, 8))
        return 0;
    const bool little = header[0] == 'I';
    auto get = [&](const uint8_t* p, int n) { return little ? Little(p, n) : Big(p, n); };
    if (get(header + 2, 2) != 42)
        return 0;
    const long directory = long(get(header + 4, 4));
    uint8_t countBytes[2];
    if (!b.Get(directory, countBytes, 2))
        return 0;
    const int count = int(get(countBytes, 2));
    long strip = -1, jpeg = -1;
    for (int i = 0; i < count && i < kMaxEntries; ++i) {
        uint8_t entry[12];
        if (!b.Get(directory + 2 + 12L * i, entry, 12))
            return 0;
        const uint32_t tag = get(entry, 2);
        if (tag == 273)
            strip = TiffFirstValue(b, entry, little);
        else if (tag == 513)
            jpeg = TiffFirstValue(b, entry, little);
    }
    return Inside(b, strip >= 0 ? strip : jpeg);
}

}  // namespace

long PictureDataOffset(const PictureByteReader& readAt, long length)
{
    if (!readAt || length <= 0)
        return 0;
    const Bytes b(readAt, length);
    uint8_t head[64];
    const long n = length < long(sizeof head) ? length : long(sizeof head);
    if (!b.Get(0, head, n) || n < 2)
        return 0;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        return TiffFirstStrip(b);
    if (head[0] == 'B' && head[1] == 'M')
        return n >= 14 ? Inside(b, long(Little(head + 10, 4))) : 0;
    if (head[0] == 0xFF && head[1] == 0xD8)
        return JpegScanData(b, 0);
    if (n == 64 && head[0] == 0x80 && std::memcmp(head + 2, "DSCIM", 5) == 0) {
        // The JPEG stream begins where the header says, behind the header.
        const long start = long(Big(head + 56, 4));
        return start >= 64 ? JpegScanData(b, start) : 0;
    }
    return 0;
}

long PictureDataOffsetOfMemory(const void* data, long length)
{
    if (!data)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return PictureDataOffset(
        [bytes, length](long position, void* out, long n) {
            if (position < 0 || n < 0 || position > length - n)
                return 0L;
            std::memcpy(out, bytes + position, size_t(n));
            return n;
        },
        length);
}

long PictureDataOffsetOfFile(const std::string& path)
{
    // Only a regular file, opened without blocking (the name may stand for a named pipe now).
    zel::files::FileReadResult opened;
    const int fd = zel::files::openRegularFile(path, 0x7FFFFFFF, opened);
    if (fd < 0)
        return 0;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return 0;
    }
    const qint64 size = file.size();
    if (size <= 0)
        return 0;
    return PictureDataOffset(
        [&file](long position, void* out, long n) {
            if (!file.seek(position))
                return 0L;
            return long(file.read(static_cast<char*>(out), n));
        },
        long(size));
}
