#pragma once

#include <cstdint>

#include "Image/CImageBuffer.h"

// Turns four-channel ink pixels (cyan, magenta, yellow, black) into red, green and blue:
// RGB = 255 x (1 - ink) x (1 - black), both inks normalised over the range lo..hi (lo and below
// is no ink, hi and above full ink), the product taken from two tables so that each output
// sample costs one multiplication and one shift. Also holds four channel lookup tables.
class CToneTable {
public:
    CToneTable() = default;
    ~CToneTable() = default;

    void SetDefaultRange() { SetRange(25, 225); }
    // Rebuilds the tables when lo < hi and hi - lo < 256; stores the bounds in every case.
    void SetRange(int16_t lo, int16_t hi);

    // Converts rows x width pixels of four consecutive ink bytes into `dstPixelBytes` (3 or 4;
    // with 4 the first byte of each pixel is left alone) red, green, blue bytes.
    void Cmyk4ToRgb(int32_t width, int32_t rows, const uint8_t* src, int16_t srcPixelStep,
                    int32_t srcRowBytes, uint8_t* dst, int16_t dstPixelBytes, int32_t dstRowBytes);
    // The same with the three outputs in separate planes of `planeRowBytes` per row.
    void Cmyk4ToRgbPlanes(int32_t width, int32_t rows, const uint8_t* src, int16_t srcPixelStep,
                          int32_t srcRowBytes, uint8_t* red, uint8_t* green, uint8_t* blue,
                          int32_t planeRowBytes);
    // A band of four-sample pixels, at the band's own steps.
    void ConvertCmykBand(const CImageBuffer* band, uint8_t* dst, int16_t dstPixelBytes, int32_t dstRowBytes);
    // A band of one byte per pixel, each byte v standing for the ink (table 0[v] .. table 3[v]).
    void ConvertIndexedBand(const CImageBuffer* band, uint8_t* dst, int16_t dstPixelBytes, int32_t dstRowBytes);

    void SetChannelTable(const uint8_t table[256], int16_t channel);
    // Tables 0, 1, 2 become the identity; table 3 (black ink) becomes all 0.
    void InitChannelTables();
    // Destination sample ch = table ch[source's first sample], for each destination channel.
    void ExpandChannels(const CImageBuffer* src, CImageBuffer* dst) const;
    // Destination sample ch = table ch[source sample ch].
    void MapChannels(const CImageBuffer* src, CImageBuffer* dst) const;

    int16_t Low() const { return m_lo; }
    int16_t High() const { return m_hi; }

    // Channels of a pixel type: 1 to 5 one, 6 and 7 three, 8 and 9 four, others none.
    static int ChannelCount(int32_t pixelType);

private:
    void Convert(int32_t width, int32_t rows, const uint8_t* src, int32_t srcPixelStep, int32_t srcSampleStep,
                 int32_t srcRowBytes, uint8_t* dst, int32_t dstPixelBytes, int32_t dstRowBytes, bool indexed);
    void Channels(const CImageBuffer* src, CImageBuffer* dst, bool sameChannel) const;

    int16_t m_lo = 0;
    int16_t m_hi = 0;
    uint8_t m_level[256] = {};
    uint32_t m_reciprocal[256] = {};
    uint8_t m_channel[4][256] = {};
};
