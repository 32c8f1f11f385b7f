#pragma once

#include <cstdint>

// Bounds rectangle: left, top, right, bottom; right and bottom are exclusive. An image's
// bounds start at (0, 0).
struct ImageRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // Widths and heights are computed in 64 bits, so extreme corners cannot wrap.
    int64_t Width() const { return int64_t(right) - left; }
    int64_t Height() const { return int64_t(bottom) - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    int32_t operator[](int i) const { return i == 0 ? left : i == 1 ? top : i == 2 ? right : bottom; }

    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};
