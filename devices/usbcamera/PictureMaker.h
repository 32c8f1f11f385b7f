#pragma once
// Makes the camera's pictures: real JPEG files with an EXIF block that records the capture
// settings, TIFF files for the TIFF quality codes, and a raw stub ("IIRS" and the EXIF
// structure, then sensor bytes) for the raw code. Every picture shows its number.

#include <cstdint>
#include <vector>

#include "CaptureSettings.h"

namespace korvath::sim {

class PictureMaker {
public:
    enum class Kind { Jpeg, Tiff, Raw };
    struct Format {
        std::uint32_t width = 640;
        std::uint32_t height = 480;
        Kind kind = Kind::Jpeg;
        bool high = false;  // high quality (less compression)
    };

    // The picture format of a resolution code; unknown codes are 640x480 JPEG.
    static Format FormatOf(std::int32_t quality);
    // The picture of number `number` taken with `settings`. `fast` makes it an eighth of the
    // size in each direction; a preview is a small 320x240 JPEG.
    static std::vector<std::uint8_t> Make(const CaptureSettings& settings, std::int32_t number, bool fast,
                                          bool preview = false);
    // The encoded size that Make uses for a format.
    static void EncodedSize(const Format& format, bool fast, bool preview, std::uint32_t& width,
                            std::uint32_t& height);
};

}  // namespace korvath::sim
