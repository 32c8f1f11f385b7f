#pragma once

#include <cstdint>

#include "Image/CImageBuffer.h"
#include "Image/PaletteData.h"

// Reduces bands of a picture to fewer colours: to 1-bit black and white (bit 1 = white, first
// pixel in the most significant bit) or to 8-bit palette indices. The output is written in
// place over the band's data, row r at r x the output row bytes; bands span whole rows and
// come from top to bottom. Accepted sources: pixel types 3, 5, 6, 7 and 8.
class CHalftoner {
public:
    // Grey levels come from the codec's colour tables, which every halftoner keeps alive.
    CHalftoner();
    virtual ~CHalftoner();
    CHalftoner(const CHalftoner&) = delete;
    CHalftoner& operator=(const CHalftoner&) = delete;
    // One-time preparation, after creation and before the first band.
    virtual void PrepareTables() = 0;
    // Rewrites the band as 1-bit rows of `rowBytes` bytes and gives it that format.
    virtual void ReduceToBilevel(CImageBuffer* band, int32_t rowBytes) = 0;
    // Rewrites the band as 8-bit palette indices of `rowBytes` bytes through the 4-bits-per-
    // channel inverse colour map of `palette` and gives it that format.
    virtual void ReduceToPalette(CImageBuffer* band, int32_t rowBytes, const uint8_t* inverseMap,
                                 const PaletteData* palette) = 0;

protected:
    // The band's format after a reduction: the given type and row bytes, one byte steps, the
    // palette word unchanged.
    static void SetOutputFormat(CImageBuffer* band, int32_t type, int32_t rowBytes);
};

// Halftoners for 1-bit output: modes 1 to 9 ordered dither, 100 Floyd-Steinberg,
// 101 Jarvis-Judice-Ninke, 102 Stucki, 200 the colour-cube dither, 300 a plain threshold at
// grey 128; null for any other mode. The caller deletes the object.
CHalftoner* CreateBilevelHalftoner(int mode);
// The same modes for 8-bit palette output; the ordered modes and 200 give the colour-cube
// dither, 300 the nearest palette colour without dither.
CHalftoner* CreateColorHalftoner(int mode);
