#pragma once

// 24-bit pictures made byte by byte as BMP and TIFF files, for the tests of the library and of
// the program: pictures of any width, a few rows high, whose pixels are known.

#include <cstdint>
#include <string>

namespace synthetic {

// A pattern of 24-bit pixels that changes along every row and down the picture.
inline std::string PatternRgb(long w, long h)
{
    std::string rgb;
    rgb.reserve(size_t(w * h * 3));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            rgb += char(x / 40 + y * 9);
            rgb += char(128 + (x / 97) % 64 - y);
            rgb += char(255 - x / 50);
        }
    return rgb;
}

// A bottom-up 24-bit BMP file of the rows.
inline std::string RgbBmp(long w, long h, const std::string& rgb)
{
    const uint32_t stride = uint32_t((w * 3 + 3) / 4 * 4), size = stride * uint32_t(h);
    std::string out = "BM";
    auto le = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out += char(v >> (8 * i));
    };
    le(54 + size, 4), le(0, 4), le(54, 4);
    le(40, 4), le(uint32_t(w), 4), le(uint32_t(h), 4), le(1, 2), le(24, 2), le(0, 4), le(size, 4);
    le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    for (long y = h - 1; y >= 0; --y) {
        std::string row;
        for (long x = 0; x < w; ++x) {
            const size_t p = size_t((y * w + x) * 3);
            row += rgb[p + 2], row += rgb[p + 1], row += rgb[p];
        }
        out += row + std::string(stride - row.size(), '\0');
    }
    return out;
}

// A little-endian TIFF file of the rows in one strip.
inline std::string RgbTiff(long w, long h, const std::string& rgb)
{
    std::string out = "II";
    auto le = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out += char(v >> (8 * i));
    };
    const uint32_t entries = 9, bits = 8 + 2 + 12 * entries + 4, pixels = bits + 6;
    le(42, 2), le(8, 4), le(entries, 2);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        le(tag, 2), le(type, 2), le(count, 4), le(value, type == 3 && count == 1 ? 2 : 4);
        if (type == 3 && count == 1)
            le(0, 2);
    };
    entry(256, 4, 1, uint32_t(w));
    entry(257, 4, 1, uint32_t(h));
    entry(258, 3, 3, bits);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, pixels);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, uint32_t(h));
    entry(279, 4, 1, uint32_t(rgb.size()));
    le(0, 4);
    le(8, 2), le(8, 2), le(8, 2);
    return out + rgb;
}

}  // namespace synthetic
