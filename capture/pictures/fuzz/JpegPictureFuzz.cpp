// Arbitrary bytes through the JPEG picture: decode, rectangle, EXIF block and rotation.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>

#include "errors/_kor_take_error.h"
#include "pictures/CJpegPicture.h"

using namespace dravik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Limits input to 1 MiB, which also means the casts of the size to 32 bits lose nothing.
    if (size > (1u << 20))
        return 0;
    CJpegPicture picture;
    picture.SetData(data, static_cast<std::uint32_t>(size));
    try {
        // The pointer starts as null, so freeing it is harmless when the input has no EXIF block.
        std::uint8_t* block = nullptr;
        std::uint32_t length = 0;
        bool frees = false;
        picture.GetExifBlock(block, length, frees);
        std::free(block);
    } catch (_kor_take_error&) {
    }
    // Only frames of a size the fuzzer's memory limit allows are decoded and turned.
    int width = 0, height = 0, subsampling = 0, colours = 0;
    tjhandle handle = tjInitDecompress();
    // The width is widened before multiplying because a JPEG side can reach 65535 and the product
    // would overflow an int. The limit is 1,048,576 pixels, for example 1024x1024; an unreadable
    // header also counts as not small.
    const bool small = handle != nullptr &&
                       tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                                           &subsampling, &colours) == 0 &&
                       std::int64_t(width) * height <= (1 << 20);
    if (handle != nullptr)
        tjDestroy(handle);
    if (!small)
        return 0;
    // Each scale has its own try block, so a failure at one does not keep the others from running.
    for (int denom : {1, 2, 4}) {
        try {
            picture.Decode(1, denom);
        } catch (_kor_take_error&) {
        }
    }
    try {
        picture.DecodeRect(0, 0, 2, 2);
    } catch (_kor_take_error&) {
    }
    try {
        // The turn count is derived from the size, so an input always repeats the same path: size
        // 300 gives 1, 301 gives 2 and 302 gives 3.
        picture.Rotate(1 + static_cast<int>(size % 3));
        picture.GetWidth();
    } catch (_kor_take_error&) {
    }
    return 0;
}
