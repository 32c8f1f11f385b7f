#pragma once

#include <cstdint>

#include "Image/PaletteData.h"
#include "Image/PixelFormat.h"
#include "JColor.h"

// Reads the colour or grey level of the pixels of a band row, by pixel type: 3 grey byte,
// 5 palette index, 6 RGB in a little-endian 5-5-5 word, 7 red, green, blue samples, 8 a spare
// sample then red, green, blue. Grey and palette bytes without a palette read as (v, v, v);
// indices beyond a short palette read as black.
struct BandPixels {
    const PixelFormat& format;

    bool Supported() const
    {
        return format.type == 3 || format.type == 5 || format.type == 6 || format.type == 7 ||
               format.type == 8;
    }

    void Rgb(const uint8_t* pixel, uint8_t rgb[3]) const
    {
        const int32_t ss = format.sampleStep;
        switch (format.type) {
        case 7:
            rgb[0] = pixel[0];
            rgb[1] = pixel[ss];
            rgb[2] = pixel[2 * ss];
            return;
        case 8:
            rgb[0] = pixel[ss];
            rgb[1] = pixel[2 * ss];
            rgb[2] = pixel[3 * ss];
            return;
        case 6: {
            const unsigned word = pixel[0] | (pixel[1] << 8);
            rgb[0] = static_cast<uint8_t>(((word >> 10) & 31) << 3);
            rgb[1] = static_cast<uint8_t>(((word >> 5) & 31) << 3);
            rgb[2] = static_cast<uint8_t>((word & 31) << 3);
            return;
        }
        default: {
            const uint8_t v = pixel[0];
            if (format.palette && v < PaletteCount(format.palette)) {
                const uint8_t* e = PaletteEntries(format.palette) + 3 * v;
                rgb[0] = e[0];
                rgb[1] = e[1];
                rgb[2] = e[2];
            } else if (format.palette) {
                rgb[0] = rgb[1] = rgb[2] = 0;  // beyond a short palette: black
            } else {
                rgb[0] = rgb[1] = rgb[2] = v;
            }
            return;
        }
        }
    }

    uint8_t Gray(const uint8_t* pixel) const
    {
        if (format.type == 3)
            return pixel[0];
        uint8_t rgb[3];
        Rgb(pixel, rgb);
        return JColor_Rgb2Gray(rgb[0], rgb[1], rgb[2]);
    }
};

// Sets or clears the bit of pixel x in a 1-bit row (most significant bit first).
inline void PutBit(uint8_t* row, int32_t x, bool white)
{
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    if (white)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
}
