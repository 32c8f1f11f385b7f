/*
 * Rounds, formats, moves and combines double-precision rectangles field by field. Edges are put
 * back in order only by Normalize and by the negation that calls it.
 */
#include "LogRect.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
int32_t RoundHalfUpTruncated(double v)
{
    // The cast cuts toward zero after the shift, so -1.5 gives -1; the sum must fit int32_t, as
    // the conversion is undefined beyond it.
    return static_cast<int32_t>(v + 0.5);
}
} // namespace

IntRect LogRect::ToIntRect() const
{
    IntRect r;
    r.left = RoundHalfUpTruncated(left);
    r.top = RoundHalfUpTruncated(top);
    r.right = RoundHalfUpTruncated(right);
    r.bottom = RoundHalfUpTruncated(bottom);
    return r;
}

const char* LogRect::Describe() const
{
    static char buffer[128];
    std::snprintf(buffer, sizeof buffer, "LogRect(%f, %f, %f, %f)", left, top, right, bottom);
    return buffer;
}

void LogRect::Normalize()
{
    if (bottom < top)
        std::swap(top, bottom);
    if (right < left)
        std::swap(left, right);
}

void LogRect::Inset(double dx, double dy)
{
    // Both sides move, so the width shrinks by 2 * dx; a negative dx widens it.
    left += dx;
    top += dy;
    right -= dx;
    bottom -= dy;
}

void LogRect::Offset(double dx, double dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

LogRect& LogRect::operator+=(const LogRect& r)
{
    left += r.left;
    top += r.top;
    right += r.right;
    bottom += r.bottom;
    return *this;
}

LogRect& LogRect::operator-=(const LogRect& r)
{
    left -= r.left;
    top -= r.top;
    right -= r.right;
    bottom -= r.bottom;
    return *this;
}

LogRect LogRect::operator-() const
{
    LogRect r(-left, -top, -right, -bottom);
    // Negating left 1 and right 3 gives -1 and -3, so the edges must trade places.
    r.Normalize();
    return r;
}

LogRect LogRect::operator&(const LogRect& o) const
{
    LogRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
              std::min(bottom, o.bottom));
    // Rectangles that merely touch pass this test and keep the position of their shared edge.
    if (r.right < r.left || r.bottom < r.top)
        return kZeroLogRect;
    return r;
}

LogRect LogRect::operator|(const LogRect& o) const
{
    return LogRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                   std::max(bottom, o.bottom));
}
