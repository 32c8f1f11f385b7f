// Fuzz target: the JPEG image class opening and reading arbitrary bytes.
#include "Image/CJpegImage.h"
#include "Image/ImageFormat.h"
#include "JpegImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzImageClass<CJpegImage>(data, size, ImageFormatJpeg);
}
