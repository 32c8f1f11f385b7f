#pragma once

#include "Image/ImageRect.h"

#include <cstdint>

// A 2-D integer point: the first coordinate (horizontal, the column) and the second
// (vertical, the row). Packed into 32 bits the first goes into the high half.
struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;

    IntPoint() = default;
    IntPoint(int32_t first, int32_t second) : x(first), y(second) {}

    int32_t First() const { return x; }
    int32_t& operator[](int i) { return i == 0 ? x : y; }
    int32_t operator[](int i) const { return i == 0 ? x : y; }

    // Each coordinate truncated to 16 bits.
    uint32_t Pack() const;
    // Each coordinate first clamped to -32768 .. 32767.
    uint32_t PackClamped() const;

    IntPoint operator+(const IntPoint& o) const { return {x + o.x, y + o.y}; }
    IntPoint operator-(const IntPoint& o) const { return {x - o.x, y - o.y}; }
    IntPoint& operator+=(const IntPoint& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    IntPoint& operator-=(const IntPoint& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    bool operator==(const IntPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const IntPoint& o) const { return !(*this == o); }
    // True only when the relation holds for both coordinates.
    bool operator<(const IntPoint& o) const { return x < o.x && y < o.y; }
    bool operator>(const IntPoint& o) const { return x > o.x && y > o.y; }
    bool operator<=(const IntPoint& o) const { return x <= o.x && y <= o.y; }
    bool operator>=(const IntPoint& o) const { return x >= o.x && y >= o.y; }

    bool IsZero() const { return x == 0 && y == 0; }

    // Clamps the second coordinate into r[1] .. r[3], then the first into r[0] .. r[2], both
    // ends inclusive, lower bound first (an empty rectangle leaves the upper bound).
    void Pin(const int32_t r[4]);
    void Pin(const ImageRect& r);
};
