#include "BmpWriter.h"

#include "files/WholeFile.h"

namespace zel::video {

namespace {
void le16(std::vector<std::uint8_t>& o, std::uint32_t v) { o.push_back(v & 0xFF), o.push_back((v >> 8) & 0xFF); }
void le32(std::vector<std::uint8_t>& o, std::uint32_t v) { le16(o, v & 0xFFFF), le16(o, v >> 16); }
}  // namespace

std::vector<std::uint8_t> encodeBmp(const Frame& f)
{
    const std::uint32_t stride = (static_cast<std::uint32_t>(f.width) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(f.height);
    std::vector<std::uint8_t> o;
    o.reserve(54 + imageSize);
    o.push_back('B'), o.push_back('M');
    le32(o, 54 + imageSize);
    le32(o, 0);
    le32(o, 54);
    le32(o, 40);
    le32(o, static_cast<std::uint32_t>(f.width));
    le32(o, static_cast<std::uint32_t>(f.height));  // positive: bottom row first
    le16(o, 1);
    le16(o, 24);
    le32(o, 0);  // no compression
    le32(o, imageSize);
    le32(o, 2835), le32(o, 2835);  // 72 dots per inch
    le32(o, 0), le32(o, 0);
    for (int y = f.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &f.bgrx[static_cast<std::size_t>(y) * f.width * 4];
        for (int x = 0; x < f.width; ++x)
            o.insert(o.end(), row + x * 4, row + x * 4 + 3);
        for (std::uint32_t pad = f.width * 3; pad < stride; ++pad)
            o.push_back(0);
    }
    return o;
}

zel::files::FileWriteResult writeBmpFile(const std::string& path, const Frame& frame)
{
    // Whole or not at all, through a temporary beside the name; a folder, pipe or device at
    // the name is refused and left as it is.
    return zel::files::writeWholeFile(path, encodeBmp(frame));
}

}  // namespace zel::video
