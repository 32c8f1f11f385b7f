#pragma once

#include <cstdint>
#include <cstring>

// Pixel access within rows of 1, 4, 8 and 24-bit pixels, shared by the file formats.
namespace PixelRow {

// Pixel i of a row of 1, 4 or 8-bit pixels.
inline unsigned Get(const uint8_t* row, long i, int bits)
{
    switch (bits) {
    case 1: return (row[i >> 3] >> (7 - (i & 7))) & 1u;
    case 4: return (i & 1) ? (row[i >> 1] & 0x0Fu) : (row[i >> 1] >> 4);
    default: return row[i];
    }
}

inline void Set(uint8_t* row, long i, int bits, unsigned v)
{
    switch (bits) {
    case 1: {
        const uint8_t mask = uint8_t(0x80u >> (i & 7));
        row[i >> 3] = v & 1u ? uint8_t(row[i >> 3] | mask) : uint8_t(row[i >> 3] & ~mask);
        break;
    }
    case 4:
        if (i & 1)
            row[i >> 1] = uint8_t((row[i >> 1] & 0xF0u) | (v & 0x0Fu));
        else
            row[i >> 1] = uint8_t((row[i >> 1] & 0x0Fu) | ((v & 0x0Fu) << 4));
        break;
    default: row[i] = uint8_t(v); break;
    }
}

// Copies pixels [sx, sx + n) of src to [dx, dx + n) of dst (bits a pixel: 1, 4, 8, 24).
// Whole bytes move at once when the span starts and ends on byte boundaries; otherwise pixel
// by pixel, so that the bits of dst outside the span keep their values.
inline void Copy(uint8_t* dst, long dx, const uint8_t* src, long sx, long n, int bits)
{
    if (n <= 0)
        return;
    if (bits >= 8) {
        const long step = bits / 8;
        std::memmove(dst + dx * step, src + sx * step, size_t(n * step));
        return;
    }
    const long perByte = 8 / bits;
    if (sx % perByte == 0 && dx % perByte == 0 && n % perByte == 0) {
        std::memmove(dst + dx / perByte, src + sx / perByte, size_t(n / perByte));
        return;
    }
    for (long i = 0; i < n; ++i)
        Set(dst, dx + i, bits, Get(src, sx + i, bits));
}

}  // namespace PixelRow
