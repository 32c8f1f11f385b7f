/*
 * Packs a point into 32 bits and clamps it into a rectangle.
 */
#include "Image/IntPoint.h"

namespace {
int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}
}

uint32_t IntPoint::Pack() const
{
    // The masks keep a negative y out of the upper half: (1, -2) packs to 0x0001FFFE.
    return (static_cast<uint32_t>(x) & 0xFFFFu) << 16 | (static_cast<uint32_t>(y) & 0xFFFFu);
}

uint32_t IntPoint::PackClamped() const
{
    return IntPoint(Clamp(x, -32768, 32767), Clamp(y, -32768, 32767)).Pack();
}

void IntPoint::Pin(const int32_t r[4])
{
    y = Clamp(y, r[1], r[3]);
    x = Clamp(x, r[0], r[2]);
}

void IntPoint::Pin(const ImageRect& r)
{
    const int32_t words[4] = {r.left, r.top, r.right, r.bottom};
    Pin(words);
}
