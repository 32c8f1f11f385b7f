/*
 * Builds a descriptor from the pixel-type functions, which raise for an unknown type.
 */
#include "Image/PixelFormat.h"

#include "Image/PixelType.h"

PixelFormat PixelFormat::ForWidth(int64_t width, int type)
{
    PixelFormat f;
    f.type = type;
    f.rowBytes = PixelTypeRowBytes(width, type);
    f.pixelStep = PixelTypePixelStep(type);
    f.sampleStep = 1;
    return f;
}
