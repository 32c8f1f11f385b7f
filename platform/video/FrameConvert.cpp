#include "FrameConvert.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zel::video {

namespace {

inline std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

bool convertYuyv(std::span<const std::uint8_t> in, int width, int height, Frame& out)
{
    out = Frame{};
    if (width <= 0 || height <= 0 || (width & 1) || width > 16384 || height > 16384 ||
        in.size() != static_cast<std::size_t>(width) * height * 2)
        return false;
    out.width = width;
    out.height = height;
    out.bgrx.resize(static_cast<std::size_t>(width) * height * 4);
    const std::uint8_t* s = in.data();
    std::uint8_t* d = out.bgrx.data();
    const std::size_t pairs = static_cast<std::size_t>(width) * height / 2;
    for (std::size_t i = 0; i < pairs; ++i, s += 4, d += 8) {
        const int u = s[1] - 128, v = s[3] - 128;
        const int rv = 409 * v, guv = -100 * u - 208 * v, bu = 516 * u;
        for (int k = 0; k < 2; ++k) {
            const int c = 298 * (s[k * 2] - 16) + 128;
            d[k * 4 + 0] = clamp8((c + bu) >> 8);
            d[k * 4 + 1] = clamp8((c + guv) >> 8);
            d[k * 4 + 2] = clamp8((c + rv) >> 8);
            d[k * 4 + 3] = 0;
        }
    }
    return true;
}

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void onMessage(j_common_ptr) {}

}  // namespace

bool convertMjpeg(std::span<const std::uint8_t> in, int width, int height, Frame& out)
{
    out = Frame{};
    if (in.size() < 4 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.output_message = onMessage;
    Frame result;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, in.data(), static_cast<unsigned long>(in.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || static_cast<int>(cinfo.image_width) != width ||
        static_cast<int>(cinfo.image_height) != height) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    result.width = width;
    result.height = height;
    result.bgrx.resize(static_cast<std::size_t>(width) * height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &result.bgrx[static_cast<std::size_t>(cinfo.output_scanline) * width * 4];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    for (std::size_t i = 3; i < result.bgrx.size(); i += 4)
        result.bgrx[i] = 0;
    out = std::move(result);
    return true;
}

}  // namespace zel::video
