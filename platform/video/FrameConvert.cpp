/*
 * Turns raw camera pictures into 32-bit frames, by table lookup for YUYV and through libjpeg for
 * MJPEG. Both converters check the size limits before they write pixels and reset the output frame
 * when they refuse. The MJPEG path leaves libjpeg by a long jump on a fatal error, so its cleanup
 * for that case sits in the setjmp branch.
 */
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
    // Two neighbouring pixels share one U and one V, so an odd width has no complete last group.
    // The byte count must match exactly: 640 x 480 needs 614400.
    if (width <= 0 || height <= 0 || (width & 1) || width > 16384 || height > 16384 ||
        in.size() != static_cast<std::size_t>(width) * height * 2) {
        out = Frame{};
        return false;
    }
    out.width = width;
    out.height = height;
    out.bgrx.resize(static_cast<std::size_t>(width) * height * 4);
    // Per-byte terms of the conversion, computed once; a clamp table turns the sums (in
    // 1/256) into bytes without branches.
    struct Tables {
        int y[256], rv[256], gu[256], gv[256], bu[256];
        std::uint8_t clamp[1024];
        Tables()
        {
            for (int i = 0; i < 256; ++i) {
                // Scaled by 256, with 128 added to round the later shift: Y 16 gives 128 >> 8 = 0
                // and Y 235 gives 65390 >> 8 = 255.
                y[i] = 298 * (i - 16) + 128;
                rv[i] = 409 * (i - 128);
                gu[i] = -100 * (i - 128);
                gv[i] = -208 * (i - 128);
                bu[i] = 516 * (i - 128);
            }
            for (int i = 0; i < 1024; ++i)
                clamp[i] = clamp8(i - 384);
        }
    };
    static const Tables t;
    const std::uint8_t* s = in.data();
    std::uint8_t* d = out.bgrx.data();
    // Points at the entry for 0, so indexes from -384 to 639 are valid. The extreme sums are
    // blue's: -277 for Y 0, U 0 and 534 for Y 255, U 255.
    const std::uint8_t* c = t.clamp + 384;
    const std::size_t pairs = static_cast<std::size_t>(width) * height / 2;
    for (std::size_t i = 0; i < pairs; ++i, s += 4, d += 8) {
        const int rv = t.rv[s[3]], guv = t.gu[s[1]] + t.gv[s[3]], bu = t.bu[s[1]];
        const int y0 = t.y[s[0]], y1 = t.y[s[2]];
        d[0] = c[(y0 + bu) >> 8];
        d[1] = c[(y0 + guv) >> 8];
        d[2] = c[(y0 + rv) >> 8];
        d[3] = 0xFF;
        d[4] = c[(y1 + bu) >> 8];
        d[5] = c[(y1 + guv) >> 8];
        d[6] = c[(y1 + rv) >> 8];
        d[7] = 0xFF;
    }
    return true;
}

namespace {

// base must stay the first member: libjpeg hands back a pointer to it, and onError() casts that to
// the whole struct.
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
    if (in.size() < 4 || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        out = Frame{};
        return false;
    }
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.output_message = onMessage;
    // Decoded into the caller's buffer (kept from frame to frame); emptied on failure.
    Frame& result = out;
    // Set before the first libjpeg call that can fail. The jump runs no destructors, so no local
    // that owns memory may be added below.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out = Frame{};
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, in.data(), static_cast<unsigned long>(in.size()));
    // The rows below are laid out by the caller's width, so a picture of another size must be
    // refused before decoding.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || static_cast<int>(cinfo.image_width) != width ||
        static_cast<int>(cinfo.image_height) != height) {
        jpeg_destroy_decompress(&cinfo);
        out = Frame{};
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRX;
    // Video frames: the fast integer transform and plain upsampling, as preview needs.
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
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
    return true;
}

}  // namespace zel::video
