#pragma once

#include <cstdint>

#include "Image/PaletteData.h"

class CTiffIfd;

// Collects the numbers that describe a picture about to be written as TIFF and turns them into
// a complete directory of baseline entries in a fixed order. Owns nothing: the palette and the
// private data stay with the caller, the directory returned belongs to the caller.
class CTiffIfdBuilder {
public:
    CTiffIfdBuilder(int width, int height, short photometric, short bitsPerSample);

    void SetSubfileType(short v) { m_nSubfileType = v; }
    void SetPlanarConfig(short v) { m_nPlanarConfig = v; }
    void SetRowsPerStrip(short v) { m_nRowsPerStrip = v; }
    void SetCompression(short v) { m_nCompression = v; }
    void SetPalette(const PaletteData* palette) { m_pPaletteData = palette; }
    // Also resets the rows per strip to the height.
    void SetSamplesPerPixel(short v);
    void SetResolution(float x, float y);
    void SetPrivateTag(short tag, const void* data, int length);

    // The directory: NewSubfileType, ImageWidth, ImageLength, BitsPerSample, Compression,
    // PhotometricInterpretation, StripOffsets (relative), SamplesPerPixel, RowsPerStrip,
    // StripByteCounts, XResolution, YResolution, PlanarConfiguration, ResolutionUnit, then
    // ColorMap (palette pictures with a palette) and the private entry. A height or rows per
    // strip of 0, or more than 32,767 strips, raise TIFFParamErr.
    CTiffIfd* Build();

    int32_t m_nWidth;
    int32_t m_nHeight;
    int16_t m_nSubfileType = 0;
    int16_t m_nPhotometric;
    int16_t m_nPlanarConfig = 1;
    int16_t m_nSamplesPerPixel;
    int16_t m_nBitsPerSample;
    int16_t m_nRowsPerStrip;
    float m_fXResolution = 72.0f;
    float m_fYResolution = 72.0f;
    int16_t m_nCompression = 1;
    const PaletteData* m_pPaletteData = nullptr;
    int16_t m_nPrivateTag = 0;
    const void* m_pPrivateData = nullptr;
    int32_t m_nPrivateLength = 0;
};
