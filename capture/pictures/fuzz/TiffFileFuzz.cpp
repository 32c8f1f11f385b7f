// Arbitrary bytes through the TIFF reader: parse, every getter, the EXIF texts, the rewrite,
// and the TIFF picture's decodes and rotation.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "errors/_kor_take_error.h"
#include "pictures/CExifPictureInfo.h"
#include "pictures/CTiffFile.h"
#include "pictures/CTiffPicture.h"

using namespace dravik;

namespace {

// Pictures larger than this are not decoded here (the bitmap alone would pass the fuzzer's
// memory limit); the reader and the rewriter still see them.
constexpr std::uint64_t kMaxPixels = 4u << 20;

void Getters(CTiffFile& f)
{
    f.GetImageWidth();
    f.GetImageLength();
    f.GetSamplesPerPixel();
    f.GetOrientation();
    f.GetSoftware();
    f.IsSupportedStripLayout();
    f.IsSupportedPixelFormat();
    for (std::uint32_t i = 0; i < f.GetStripCount() && i < 64; ++i) {
        try {
            f.GetStripData(i);
        } catch (_kor_take_error&) {
        }
    }
    f.GetMakerNote();
    CExifPictureInfo info(&f);
    info.GetDimensions("%dx%d");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto* block = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0)
        std::memcpy(block, data, size);
    std::uint32_t length = static_cast<std::uint32_t>(size);
    std::uint64_t pixels = 0;
    try {
        CTiffFile file(block, length);
        file.Parse();
        try {
            Getters(file);
        } catch (_kor_take_error&) {
        }
        pixels = std::uint64_t(file.GetImageWidth()) * file.GetImageLength();
        file.Rotate(size % 2 == 0 ? 1 : 3);
        Getters(file);
    } catch (_kor_take_error&) {
    }
    std::free(block);

    if (pixels > kMaxPixels)
        return 0;
    try {
        CTiffPicture picture;
        picture.SetData(data, static_cast<std::uint32_t>(size));
        picture.Decode(1, size % 3 == 0 ? 1 : (size % 3 == 1 ? 2 : 4));
        picture.GetWidth();
        picture.DecodeRect(1, 1, 3, 2);
        picture.Rotate(1);
        picture.Decode(1, 1);
    } catch (_kor_take_error&) {
    }
    return 0;
}
