#pragma once

#include <cstdint>

#include "Image/ImageRect.h"
#include "Image/IntPoint.h"

// The platform's rectangle record: the same four fields in the same order.
struct PlatformRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The picture loader's integer rectangle: columns left .. right - 1 and rows top .. bottom - 1
// (half-open). Laid out as two IntPoints, top-left then bottom-right.
struct IntRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr IntRect() = default;
    constexpr IntRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    // The image library's bounds rectangle has the same layout.
    constexpr IntRect(const ImageRect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
    ImageRect ToImageRect() const { return ImageRect{left, top, right, bottom}; }

    operator PlatformRect() const { return PlatformRect{left, top, right, bottom}; }

    // Each field clamped to -32768 .. 32767.
    IntRect ClampTo16() const;

    // Index 0: (left, top); any other index: (right, bottom).
    IntPoint& Corner(int i);
    const IntPoint& Corner(int i) const;

    IntRect operator+(const IntRect& r) const;
    IntRect operator-(const IntRect& r) const;
    IntRect& operator+=(const IntRect& r);
    IntRect& operator-=(const IntRect& r);
    IntRect operator+(const IntPoint& p) const;
    IntRect operator-(const IntPoint& p) const;
    IntRect& operator+=(const IntPoint& p);
    IntRect& operator-=(const IntPoint& p);
    // All four fields negated, no reordering.
    IntRect operator-() const;

    // left += d.x, top += d.y, right -= d.x, bottom -= d.y.
    void Inset(const IntPoint& d);

    bool operator==(const IntRect&) const = default;

    // Intersection; all zero when the result is not normal.
    IntRect operator&(const IntRect& r) const;
    // Bounding union of both, whatever their shape.
    IntRect operator|(const IntRect& r) const;

    int IsNormal() const;
    // Swaps top/bottom when top > bottom, then left/right when right < left.
    void Normalize();
    int IsEmpty() const;
    // Axis 1: height; any other axis: width.
    int32_t Extent(int axis) const;
    // (width, height).
    IntPoint GetSize() const;
    // Half-open containment of a point.
    int Contains(const IntPoint& p) const;
    // Edge-inclusive containment of a rectangle.
    int Contains(const IntRect& r) const;
};

void IntRectCopy(const IntRect* source, IntRect* destination);
void IntRectClamp16(const IntRect* source, IntRect* destination);
// The argument order is top, left, bottom, right; the result is normalised.
void IntRectSet(IntRect* rect, int32_t top, int32_t left, int32_t bottom, int32_t right);
void IntRectOffset(IntRect* rect, int32_t dh, int32_t dv);
void IntRectInset(IntRect* rect, int32_t dh, int32_t dv);
void IntRectFromPoints(const IntPoint* p1, const IntPoint* p2, IntRect* rect);
int IntRectContainsPoint(const IntPoint* point, const IntRect* rect);
int IntRectIsEmpty(const IntRect* rect);
int IntRectEqual(const IntRect* a, const IntRect* b);
int32_t IntRectExtent(const IntRect* rect, int axis);
// Clamps the point into the rectangle, both ends inclusive.
void IntRectPin(const IntRect* rect, IntPoint* point);
// destination = a & b; 1 when the destination is not empty.
int IntRectIntersect(const IntRect* a, const IntRect* b, IntRect* destination);
void IntRectUnion(const IntRect* a, const IntRect* b, IntRect* destination);
