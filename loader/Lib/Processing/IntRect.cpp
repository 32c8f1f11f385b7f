/*
 * Does the arithmetic, set operations and tests of a half-open integer rectangle, then exposes
 * them through free functions that take pointers. Edge arithmetic goes through Add and Sub, so
 * overflow wraps around instead of being undefined. Rectangles may be inverted: only Normalize,
 * and the free functions that call it, reorder edges, while operator& replaces an inverted result
 * with zeros. The free functions dereference their pointers unchecked, so null is not allowed.
 */
#include "IntRect.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Corner views two neighbouring fields as one IntPoint, which needs both types to be free of
// padding and extra fields.
static_assert(sizeof(IntRect) == 4 * sizeof(int32_t));
static_assert(sizeof(IntPoint) == 2 * sizeof(int32_t));

namespace {
int32_t Clamp16(int32_t v)
{
    return std::clamp<int32_t>(v, -32768, 32767);
}

// Plain 32-bit signed arithmetic that wraps instead of overflowing.
int32_t Add(int32_t a, int32_t b)
{
    // Unsigned addition is modulo 2^32, so 2147483647 + 1 becomes -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t Sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
} // namespace

IntRect IntRect::ClampTo16() const
{
    return IntRect(Clamp16(left), Clamp16(top), Clamp16(right), Clamp16(bottom));
}

IntPoint& IntRect::Corner(int i)
{
    return *reinterpret_cast<IntPoint*>(i == 0 ? &left : &right);
}

const IntPoint& IntRect::Corner(int i) const
{
    return *reinterpret_cast<const IntPoint*>(i == 0 ? &left : &right);
}

IntRect IntRect::operator+(const IntRect& r) const
{
    return IntRect(Add(left, r.left), Add(top, r.top), Add(right, r.right), Add(bottom, r.bottom));
}

IntRect IntRect::operator-(const IntRect& r) const
{
    return IntRect(Sub(left, r.left), Sub(top, r.top), Sub(right, r.right), Sub(bottom, r.bottom));
}

IntRect& IntRect::operator+=(const IntRect& r) { return *this = *this + r; }
IntRect& IntRect::operator-=(const IntRect& r) { return *this = *this - r; }

IntRect IntRect::operator+(const IntPoint& p) const
{
    return IntRect(Add(left, p.x), Add(top, p.y), Add(right, p.x), Add(bottom, p.y));
}

IntRect IntRect::operator-(const IntPoint& p) const
{
    return IntRect(Sub(left, p.x), Sub(top, p.y), Sub(right, p.x), Sub(bottom, p.y));
}

IntRect& IntRect::operator+=(const IntPoint& p) { return *this = *this + p; }
IntRect& IntRect::operator-=(const IntPoint& p) { return *this = *this - p; }

// A normal rectangle with any extent comes out inverted: (1, 2, 3, 4) becomes (-1, -2, -3, -4).
IntRect IntRect::operator-() const
{
    return IntRect(Sub(0, left), Sub(0, top), Sub(0, right), Sub(0, bottom));
}

// Negative amounts grow the rectangle. Too large an inset inverts it, as (0, 0, 10, 10) inset by 6
// gives (6, 6, 4, 4), and nothing here reorders the edges.
void IntRect::Inset(const IntPoint& d)
{
    left = Add(left, d.x);
    top = Add(top, d.y);
    right = Sub(right, d.x);
    bottom = Sub(bottom, d.y);
}

IntRect IntRect::operator&(const IntRect& r) const
{
    IntRect x(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
              std::min(bottom, r.bottom));
    // Touching rectangles pass: (0, 0, 10, 10) and (10, 0, 20, 10) give (10, 0, 10, 10), which is
    // normal though empty. A gap between them would invert the edges and yield zeros.
    if (!x.IsNormal())
        return IntRect();
    return x;
}

// Empty inputs are not ignored: (0, 0, 0, 0) with (5, 5, 10, 10) gives (0, 0, 10, 10).
IntRect IntRect::operator|(const IntRect& r) const
{
    return IntRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                   std::max(bottom, r.bottom));
}

// Equal edges count as normal here but as empty in IsEmpty, so a rectangle can be both.
int IntRect::IsNormal() const
{
    return right >= left && top <= bottom ? 1 : 0;
}

void IntRect::Normalize()
{
    if (top > bottom)
        std::swap(top, bottom);
    if (right < left)
        std::swap(left, right);
}

int IntRect::IsEmpty() const
{
    return right <= left || top >= bottom ? 1 : 0;
}

int32_t IntRect::Extent(int axis) const
{
    return axis == 1 ? Sub(bottom, top) : Sub(right, left);
}

IntPoint IntRect::GetSize() const
{
    IntPoint p;
    p.x = Sub(right, left);
    p.y = Sub(bottom, top);
    return p;
}

int IntRect::Contains(const IntPoint& p) const
{
    return left <= p.x && p.x < right && top <= p.y && p.y < bottom ? 1 : 0;
}

int IntRect::Contains(const IntRect& r) const
{
    // Only edges are compared, so (10, 10, 10, 10) lies inside (0, 0, 10, 10) although the point
    // (10, 10) does not.
    return left <= r.left && top <= r.top && right >= r.right && bottom >= r.bottom ? 1 : 0;
}

void IntRectCopy(const IntRect* source, IntRect* destination) { *destination = *source; }
void IntRectClamp16(const IntRect* source, IntRect* destination) { *destination = source->ClampTo16(); }

void IntRectSet(IntRect* rect, int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    rect->top = top;
    rect->left = left;
    rect->bottom = bottom;
    rect->right = right;
    rect->Normalize();
}

void IntRectOffset(IntRect* rect, int32_t dh, int32_t dv)
{
    IntPoint d;
    d.x = dh;
    d.y = dv;
    *rect += d;
}

void IntRectInset(IntRect* rect, int32_t dh, int32_t dv)
{
    IntPoint d;
    d.x = dh;
    d.y = dv;
    rect->Inset(d);
}

// The points may be any two opposite corners: (8, 1) and (2, 5) give (2, 1, 8, 5).
void IntRectFromPoints(const IntPoint* p1, const IntPoint* p2, IntRect* rect)
{
    rect->left = p1->x;
    rect->top = p1->y;
    rect->right = p2->x;
    rect->bottom = p2->y;
    rect->Normalize();
}

int IntRectContainsPoint(const IntPoint* point, const IntRect* rect) { return rect->Contains(*point); }
int IntRectIsEmpty(const IntRect* rect) { return rect->IsEmpty(); }
int IntRectEqual(const IntRect* a, const IntRect* b) { return *a == *b ? 1 : 0; }
int32_t IntRectExtent(const IntRect* rect, int axis) { return rect->Extent(axis); }

void IntRectPin(const IntRect* rect, IntPoint* point)
{
    const int32_t bounds[4] = {rect->left, rect->top, rect->right, rect->bottom};
    point->Pin(bounds);
}

int IntRectIntersect(const IntRect* a, const IntRect* b, IntRect* destination)
{
    *destination = *a & *b;
    // Touching inputs return 0 here, yet the destination keeps their zero-width or zero-height
    // overlap rather than zeros.
    return destination->IsEmpty() ? 0 : 1;
}

void IntRectUnion(const IntRect* a, const IntRect* b, IntRect* destination)
{
    *destination = *a | *b;
}
