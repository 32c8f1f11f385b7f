/*
 * Answers layout questions about pixel types from constant tables indexed by the type number.
 * Lookup checks the number before a table is read and raises for an unknown one. The width limits
 * derive from kMaxRowBytes, so they agree with what PixelTypeRowBytes accepts.
 */
#include "Image/PixelType.h"

#include "Image/CImageException.h"

namespace {
struct Row {
    int bits;
    int samples;
    int step;
};
// The step is 1 for the packed types too, although their pixels are smaller than a byte.
constexpr Row kTable[9] = {{0, 0, 0}, {1, 1, 1}, {4, 1, 1}, {8, 1, 1}, {4, 1, 1},
                           {8, 1, 1}, {5, 3, 2}, {8, 3, 3}, {8, 4, 4}};

const Row& Lookup(int type)
{
    if (!IsValidPixelType(type))
        ThrowImageException(ImageParamErr);
    return kTable[type];
}
}

bool IsValidPixelType(int type) { return type >= PixelBilevel && type <= PixelXrgb32; }

int PixelTypeBitsPerSample(int type) { return Lookup(type).bits; }
int PixelTypeSamplesPerPixel(int type) { return Lookup(type).samples; }
int PixelTypePixelStep(int type) { return Lookup(type).step; }

int PixelTypeRowBytes(int64_t width, int type)
{
    // Called for its check alone.
    Lookup(type);
    if (width < 0 || width > INT32_MAX)
        ThrowImageException(ImageParamErr);
    int64_t bytes = 0;
    switch (type) {
    case PixelBilevel: bytes = (width + 7) / 8; break;
    case PixelGray4:
    case PixelPalette4: bytes = (width + 1) / 2; break;
    case PixelGray8:
    case PixelPalette8: bytes = width; break;
    case PixelRgb555: bytes = 2 * width; break;
    case PixelRgb24: bytes = 3 * width; break;
    case PixelXrgb32: bytes = 4 * width; break;
    }
    if (bytes > kMaxRowBytes)
        ThrowImageException(ImageParamErr);
    return static_cast<int>(bytes);
}

int64_t PixelTypeMaxWidth(int type, int rowAlign)
{
    static constexpr int kBitsPerPixel[9] = {0, 1, 4, 8, 4, 8, 16, 24, 32};
    Lookup(type);
    // Rounds down to whole aligned units: with rowAlign 4 this is 32764 bytes, and 262112 bits /
    // 24 gives 10921 pixels.
    const int64_t bytes = kMaxRowBytes / rowAlign * rowAlign;
    return bytes * 8 / kBitsPerPixel[type];
}

void CheckPictureWidth(int64_t width, int type, int rowAlign)
{
    const int64_t limit = PixelTypeMaxWidth(type, rowAlign);
    if (width > limit)
        ThrowPictureTooWide(width, limit, type);
}
