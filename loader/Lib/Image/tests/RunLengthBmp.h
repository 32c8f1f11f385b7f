#pragma once

// Run-length BMP files made byte by byte, for the tests and benchmarks of pictures whose
// header claims far more rows than their few coded bytes: the tall files users met (a header
// of 60, 63 or 127 x 16,777,280 pixels in 1 to 2 KB) are listed once here, so that the
// program's test and the load benchmark open the same bytes.

#include <algorithm>
#include <cstdint>
#include <string>

namespace synthetic {

// A bottom-up BMP of `size` bytes: an info header of 40 bytes, a full palette, then runs of the
// line's width (at most 255 pixels of colour 0x11) each ended by an end of line, padded with
// end-of-line pairs and closed by the end of the bitmap. `bits` 8 gives the 8-bit coding
// (compression 1), 4 the 4-bit one (compression 2).
inline std::string RunLengthBmp(uint32_t width, uint32_t height, int bits, int size)
{
    std::string bmp = "BM";
    auto le32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += char(v >> (8 * i));
    };
    auto le16 = [&bmp](uint32_t v) { bmp += char(v), bmp += char(v >> 8); };
    const uint32_t colours = 1u << bits, offset = 54 + 4 * colours;
    le32(uint32_t(size)), le32(0), le32(offset);
    le32(40), le32(width), le32(height), le16(1), le16(uint32_t(bits)), le32(bits == 8 ? 1 : 2);
    le32(uint32_t(size) - offset), le32(2835), le32(2835), le32(colours), le32(0);
    for (uint32_t i = 0; i < colours; ++i)
        le32(0x00102030u * i);
    // Runs of the line's width, line after line, then the end of the bitmap.
    while (bmp.size() + 4 < size_t(size)) {
        bmp += char(std::min<uint32_t>(width, 255)), bmp += char(0x11);
        bmp += char(0), bmp += char(0);
    }
    while (bmp.size() + 2 < size_t(size))
        bmp += char(0), bmp += char(0);
    bmp += char(0), bmp += char(1);
    return bmp;
}

struct TallRunLengthBmp {
    const char* name;
    uint32_t width;
    uint32_t height;
    int bits;
    int size;

    std::string Bytes() const { return RunLengthBmp(width, height, bits, size); }
};

// The tall run-length files: each is refused as out of memory before a row is expanded.
inline constexpr TallRunLengthBmp kTallRunLengthBmps[] = {
    {"tall60.bmp", 60, 16777280, 8, 1086},
    {"tall63.bmp", 63, 16777280, 8, 2102},
    {"tall127.bmp", 127, 16777280, 4, 1086},
};

}  // namespace synthetic
