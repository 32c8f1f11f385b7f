#pragma once

#include <cstdint>

// The image library's integer point: horizontal coordinate (column) first, then vertical (row).
// Only what the rectangle type needs is here; the image library's full point type replaces
// this header once it is available.
struct IntPoint {
    int32_t h = 0;
    int32_t v = 0;

    int32_t& operator[](int i) { return i == 0 ? h : v; }
    const int32_t& operator[](int i) const { return i == 0 ? h : v; }

    // Clamps the vertical value into top..bottom, then the horizontal one into left..right;
    // both ends inclusive, lower bound first.
    void Pin(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        if (v < top)
            v = top;
        if (v > bottom)
            v = bottom;
        if (h < left)
            h = left;
        if (h > right)
            h = right;
    }

    bool operator==(const IntPoint&) const = default;
};
