#pragma once

#include <cstdint>

#include "Image/ImageRect.h"

// Where a band lies: the size of the whole picture, then the band's rectangle in picture
// coordinates (right and bottom exclusive).
struct BandRegion {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    ImageRect rect;

    int32_t Width() const { return rect.right - rect.left; }
    int32_t Height() const { return rect.bottom - rect.top; }
};
