// Fuzz target: the X3K image class opening and reading arbitrary bytes.
#include "Image/CX3KImage.h"
#include "Image/ImageFormat.h"
#include "JpegImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzImageClass<CX3KImage>(data, size, ImageFormatX3K);
}
