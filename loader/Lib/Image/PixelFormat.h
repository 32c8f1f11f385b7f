#pragma once

#include "Image/PaletteData.h"

#include <cstdint>

// Pixel format descriptor: pixel type, row bytes (distance from one row to the next), pixel
// step (bytes from one pixel to the next), sample step (bytes between two samples of one
// pixel) and the palette block or null. The object that keeps a descriptor owns its
// palette; copies handed out share the pointer without owning it.
struct PixelFormat {
    int32_t type = 0;
    int32_t rowBytes = 0;
    int32_t pixelStep = 0;
    int32_t sampleStep = 0;
    PaletteData* palette = nullptr;

    // A descriptor for width pixels of type with the library's steps and no palette;
    // raises ImageParamErr as PixelTypeRowBytes does.
    static PixelFormat ForWidth(int64_t width, int type);
};
