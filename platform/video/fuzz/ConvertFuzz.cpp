// libFuzzer target: any bytes as a camera frame, YUYV and MJPEG, at a size taken from the
// first bytes. The converters must refuse or convert without reading outside the bytes.
#include <cstdint>
#include <cstdlib>

#include "FrameConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int w = (data[0] % 64 + 1) * 2;
    const int h = data[1] % 64 + 1;
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    zel::video::Frame f;
    if (zel::video::convertYuyv(rest, w, h, f) && f.bgrx.size() != static_cast<std::size_t>(w) * h * 4)
        std::abort();
    if (zel::video::convertMjpeg(rest, w, h, f) && f.bgrx.size() != static_cast<std::size_t>(w) * h * 4)
        std::abort();
    return 0;
}
