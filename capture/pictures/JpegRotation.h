#pragma once
// Lossless quarter turns of a JPEG file through the library's transform interface: the
// coefficients are turned, nothing is recompressed, every marker (the EXIF block among them)
// is carried over and no JFIF header is added. Partial blocks at the right and bottom edges
// stay where they are (no trimming).

#include <cstdint>

namespace dravik {

struct JpegBuffer {
    std::uint8_t* data = nullptr;  // std::malloc'd; the caller frees it
    std::uint32_t length = 0;
};

// turns 1, 2, 3 (90, 180, 270 degrees clockwise). The bytes must already have passed a full
// read of their coefficients (so data faults were reported with the library's own codes); a
// failure here raises _w32_error 8, a transform that warned (data cut or corrupt) 13: its
// output is never taken.
JpegBuffer TransformJpeg(const std::uint8_t* data, std::uint32_t length, int turns);

}  // namespace dravik
