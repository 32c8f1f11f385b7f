/*
 * Makes the camera-specific parts of a JPEG and the synthetic shots of a panorama. RGB rows go
 * through EncodeRgbJpeg; the caller then measures that plain file with JpegFrameSize and
 * JpegPictureLength, puts the numbers into a block with FormatPictureBlock and splices block and
 * thumbnail in with WithCameraSegments. Measuring the plain file first works because the segments
 * go in ahead of the first quantisation table, so the length counted from that table stays true.
 * The functions share no state and hand their results back by value.
 */
#include "SerialPictureFile.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace korvath::serialsim {

namespace {

// The length matters: FormatPictureBlock patches the long form's length field at fixed offset 25,
// one blank behind these 24 characters.
const char kMaker[] = "KORVATH OPTICAL CO.,LTD.";  // 24 characters

void Append(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

void Line(std::vector<std::uint8_t>& out, const std::string& text)
{
    Append(out, text);
    Append(out, "\r\n");
}

std::string KeyInt(const char* key, std::int32_t value) { return std::string(key) + std::to_string(value); }

// Texts stop at their first zero byte, as the camera copies them.
std::string Text(const std::string& s) { return s.substr(0, s.find('\0')); }

// The manager must stay the first member: libjpeg hands back only a pointer to it, and
// JpegErrorExit casts that pointer to the whole struct.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's own error_exit, which ends the process. It must not return, so it saves the
// message and jumps back to the setjmp in EncodeRgbJpeg.
void JpegErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// The scene all shots of a panorama series are cut from: broad colour waves with a grid of
// hashed blocks, so neighbouring shots can be matched where they overlap.
void ScenePixel(int x, int y, std::uint8_t* rgb)
{
    // Colour depends on the scene position alone, so two shots that cover the same x and y get
    // identical pixels there. The waves stay within 40-200 for red, 40-180 for green and 40-160
    // for blue.
    const double fx = x, fy = y;
    int r = static_cast<int>(120 + 80 * std::sin(fx * 0.021) * std::cos(fy * 0.033));
    int g = static_cast<int>(110 + 70 * std::sin(fx * 0.013 + fy * 0.017));
    int b = static_cast<int>(100 + 60 * std::cos(fx * 0.029 - fy * 0.011));
    const std::uint32_t cell = static_cast<std::uint32_t>(x / 12) * 73856093u ^ static_cast<std::uint32_t>(y / 12) * 19349663u;
    const std::uint32_t h = (cell * 2654435761u) >> 24;
    // The hash is one value per 12 x 12 cell, 0 to 255, so roughly a quarter of the cells are
    // altered. Red wraps instead of saturating: 200 + 59 * 3 = 377 becomes 121.
    if (h < 60) {
        r = (r + static_cast<int>(h * 3)) & 0xFF;
        g = 255 - g;
    }
    rgb[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    rgb[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
    rgb[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
}

}  // namespace

std::vector<std::uint8_t> FormatPictureBlock(const PictureBlockFields& f, bool longForm)
{
    std::vector<std::uint8_t> out;
    Append(out, kMaker);
    if (longForm)
        out.insert(out.end(), 8, ' ');  // blanks, a zero byte and the length: filled in below
    else
        out.push_back(0);
    Append(out, "\r\n");
    Line(out, "[picture info]");
    // Any negative time is written as -1, the mark for an unknown time.
    Line(out, KeyInt("TimeDate=", std::max(f.timeDate, -1)));
    Line(out, KeyInt("Shutter=", f.shutter));
    Line(out, KeyInt("Flash=", f.flash));
    Line(out, KeyInt("Resolution=", f.resolution));
    Line(out, KeyInt("Protect=", f.protect));
    if (longForm) {
        Line(out, "ContTake=0");
        Line(out, "ImageSize=" + std::to_string(f.width) + "-" + std::to_string(f.height));
        Line(out, "ColorMode=1");
        Line(out, "FNumber=F2.8");
        Line(out, "Zoom=0");
        Line(out, KeyInt("Macro=", f.macro));
    }
    Line(out, "[camera info]");
    Line(out, "Type=" + Text(f.type));
    Line(out, "Serial#=" + Text(f.serial));
    Line(out, "Version=" + Text(f.version));
    Line(out, "ID=" + Text(f.id));
    Line(out, "[diag info]");
    if (!longForm) {
        for (const char* fixed : {"P#=6", "QF=84", "Rg=350", "Gg=128", "Bg=253", "Ag=105", "FSadj=77"})
            Line(out, fixed);
    }
    Line(out, KeyInt("PicLen=", f.picLen));
    Line(out, KeyInt("ThmLen=", f.thumbnailLength + 18));
    Append(out, "[user]");
    // The offsets fit together without gaps at the end: five lines of 18 bytes from 136 stop at
    // 226, where the two marks sit, and 28 blanks from 228 fill the area to 256.
    std::uint8_t area[256];
    std::memset(area, 0, sizeof area);
    area[0] = 0xFF;
    for (int line = 0; line < 5; ++line) {
        std::memset(area + 136 + line * 18, ' ', 16);
        area[136 + line * 18 + 16] = '\r';
        area[136 + line * 18 + 17] = '\n';
    }
    area[226] = static_cast<std::uint8_t>(f.signedMark);
    area[227] = f.unsignedMark;
    std::memset(area + 228, ' ', 28);
    out.insert(out.end(), area, area + sizeof area);
    Append(out, "\r\n[end]\r\n");
    out.push_back(0);
    // Runs last because the number counts the whole block, closing zero included. A size of 612 is
    // printed as four blanks and "612" into bytes 25-31; the zero at 27 then replaces a blank,
    // which holds for lengths of up to four digits.
    if (longForm) {
        char length[8];
        std::snprintf(length, sizeof length, "%7d", static_cast<int>(out.size()));
        std::memcpy(out.data() + 25, length, 7);
        out[27] = 0;
    }
    return out;
}

std::int32_t JpegPictureLength(const std::vector<std::uint8_t>& jpeg)
{
    // Starts behind the two-byte start marker. A table at offset 2 of a 1000-byte file gives 1000
    // - 2 + 20 = 1018.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xDB)
            return static_cast<std::int32_t>(jpeg.size() - at + 20);
        // Behind a scan header comes coded data without segment lengths, so the walk cannot go on.
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The length field counts its own two bytes but not the marker's two: a field of 16 moves
        // on by 18.
        at += 2 + ((static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    }
    return 0;
}

bool JpegFrameSize(const std::vector<std::uint8_t>& jpeg, int& width, int& height)
{
    std::size_t at = 2;
    while (at + 9 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        // C4, C8 and CC lie in the range of the frame headers but are not frame headers. When none
        // is found, width and height keep the caller's values.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            height = (jpeg[at + 5] << 8) | jpeg[at + 6];
            width = (jpeg[at + 7] << 8) | jpeg[at + 8];
            return true;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        at += 2 + ((static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    }
    return false;
}

std::vector<std::uint8_t> WithCameraSegments(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& block,
                                             const std::vector<std::uint8_t>& thumbnail)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::invalid_argument("not a JPEG file");
    // A segment's 16-bit length includes itself (2 bytes) and, for the thumbnail, the 6-byte JFXX
    // head.
    if (block.size() + 2 > 65535 || thumbnail.size() + 8 > 65535)
        throw std::invalid_argument("segment too long");
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && (jpeg[at + 1] == 0xE0 || jpeg[at + 1] == 0xE1))
        at += 2 + ((static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    // A length field that points past the end of the file would leave the iterators below out of
    // range.
    at = std::min(at, jpeg.size());
    std::vector<std::uint8_t> segments;
    auto segment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& body) {
        const std::size_t length = 2 + head.size() + body.size();
        segments.insert(segments.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        segments.insert(segments.end(), head.begin(), head.end());
        segments.insert(segments.end(), body.begin(), body.end());
    };
    if (!thumbnail.empty())
        segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x10}, thumbnail);
    segment(0xEC, {}, block);
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

std::vector<std::uint8_t> EncodeRgbJpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality)
{
    jpeg_compress_struct cinfo{};
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Control returns here with a nonzero value when JpegErrorExit jumps, which turns a libjpeg
    // error into an exception.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + errors.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Without the JFIF header the file has no APP0 of its own, so WithCameraSegments inserts
    // directly behind the start marker.
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * static_cast<std::size_t>(width) * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Must follow jpeg_finish_compress, which stores the final address and size through the
    // pointers given to jpeg_mem_dest. The buffer comes from malloc, hence the free.
    std::vector<std::uint8_t> result(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return result;
}

std::vector<std::uint8_t> PanoramaShot(int direction, int index, int count, int width, int height, int& outWidth,
                                       int& outHeight)
{
    const bool reversed = direction == 2 || direction == 4, turned = direction == 3 || direction == 4;
    // Of three shots, index 0 of a reversed series is shot 2. At width 320 the shots start at 0,
    // 213 and 426, so neighbours share 107 columns.
    const int shot = reversed ? count - 1 - index : index;
    const int left = shot * (width * 2 / 3);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ScenePixel(left + x, y, &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3]);
    outWidth = width;
    outHeight = height;
    if (!turned)
        return rgb;
    // A quarter turn counter-clockwise: column x becomes row width-1-x.
    std::vector<std::uint8_t> out(rgb.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&out[(static_cast<std::size_t>(width - 1 - x) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y)) * 3],
                        &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3], 3);
    outWidth = height;
    outHeight = width;
    return out;
}

}  // namespace korvath::serialsim
