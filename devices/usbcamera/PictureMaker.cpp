/*
 * Draws a numbered test picture and encodes it in the format that the quality code selects. Make
 * looks the format up, works out the size, paints one RGB raster and passes it to the JPEG or TIFF
 * encoder or, for raw, appends its green bytes to an ExifWriter structure. libjpeg and libtiff
 * both write to memory, and a failure the encoders detect leaves them as std::runtime_error. The
 * functions share no changing state, so a picture depends on its arguments alone.
 */
#include "PictureMaker.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <tiffio.h>

#include "ExifWriter.h"

namespace korvath::sim {

namespace {

// 5x7 digits, one row per byte, bit 4 the leftmost column.
constexpr std::uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// An RGB raster: a colour gradient that differs per picture, with the number drawn large.
std::vector<std::uint8_t> Raster(std::int32_t number, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // For numbers from 0 up the base lies in 60..209 and the gradient adds at most 39, so a
    // channel stays below 256 and does not wrap. Picture 1 starts from 113, 157, 91.
    const std::uint8_t baseR = static_cast<std::uint8_t>(60 + (number * 53) % 150);
    const std::uint8_t baseG = static_cast<std::uint8_t>(60 + (number * 97) % 150);
    const std::uint8_t baseB = static_cast<std::uint8_t>(60 + (number * 31) % 150);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(baseR + (x * 40) / std::max(1u, width));
            p[1] = static_cast<std::uint8_t>(baseG + (y * 40) / std::max(1u, height));
            p[2] = baseB;
        }
    // A minus sign has no glyph and would index outside kDigits, so negative numbers are drawn as
    // 0.
    const std::string text = std::to_string(number < 0 ? 0 : number);
    // A cell is one glyph dot in pixels. Each digit takes 6 cells across, 5 of glyph and 1 of gap;
    // the text is held to half the height and eight tenths of the width. For number 0 at 320x240
    // the limits are 17 and 42, so the cell is 17.
    const std::uint32_t cell = std::max<std::uint32_t>(1, std::min<std::uint32_t>(height / 2 / 7, static_cast<std::uint32_t>(width * 8 / 10 / (6 * text.size()))));
    const std::uint32_t textWidth = static_cast<std::uint32_t>(text.size()) * 6 * cell;
    // Centres the text: 102 pixels in 320 leave 109 on the left. The subtraction is unsigned, so
    // text wider than the picture starts at 0 instead of wrapping.
    const std::uint32_t left = width > textWidth ? (width - textWidth) / 2 : 0;
    const std::uint32_t top = height > 7 * cell ? (height - 7 * cell) / 2 : 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = kDigits[text[i] - '0'];
        for (std::uint32_t row = 0; row < 7; ++row)
            for (std::uint32_t col = 0; col < 5; ++col) {
                if ((glyph[row] & (0x10 >> col)) == 0)
                    continue;
                for (std::uint32_t dy = 0; dy < cell; ++dy)
                    for (std::uint32_t dx = 0; dx < cell; ++dx) {
                        const std::uint32_t x = left + static_cast<std::uint32_t>(i) * 6 * cell + col * cell + dx;
                        const std::uint32_t y = top + row * cell + dy;
                        // Even with a cell of 1 a long number can be wider than a small raster;
                        // dots outside it are dropped.
                        if (x < width && y < height)
                            std::memset(&rgb[(static_cast<std::size_t>(y) * width + x) * 3], 255, 3);
                    }
            }
    }
    return rgb;
}

// Carries the state for one libjpeg error. manager has to stay the first member, because
// JpegErrorExit turns the jpeg_error_mgr pointer back into a JpegErrors pointer.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires this callback not to return, and its default one ends the process. The message
// is formatted first, then control goes back to the setjmp in EncodeJpeg.
void JpegErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                     int quality, const std::vector<std::uint8_t>& tiff)
{
    // An EXIF block in APP1 is the text Exif, two zero bytes and then the TIFF structure, whose
    // offsets count from its own start.
    std::vector<std::uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    jpeg_compress_struct cinfo{};
    JpegErrors errors;
    // The error manager is in place before jpeg_create_compress, since that call can already
    // report an error.
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns 0 on the direct call and 1 after JpegErrorExit jumps here. The exception is
    // thrown from this frame, so it does not have to pass through the C code of libjpeg.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + errors.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults needs the input colour space and overwrites the quality and header
    // settings, so those follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.write_JFIF_header = FALSE;  // the EXIF block is the first segment
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers have to come between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress. The library allocated the memory
    // with malloc, so it is copied out and released with free.
    std::vector<std::uint8_t> result(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return result;
}

// A growing memory file for libtiff.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    // May lie past the end after a seek; the next write then fills the gap with zeros.
    toff_t position = 0;
};

tsize_t MemRead(thandle_t h, tdata_t data, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (f->position >= f->bytes.size())
        return 0;
    const tsize_t n = std::min<tsize_t>(size, static_cast<tsize_t>(f->bytes.size() - f->position));
    std::memcpy(data, f->bytes.data() + f->position, static_cast<std::size_t>(n));
    f->position += static_cast<toff_t>(n);
    return n;
}

// Grows the file to fit: 10 bytes written at position 120 of a 100-byte file make it 130 long,
// with zeros in 100..119.
tsize_t MemWrite(thandle_t h, tdata_t data, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    const std::size_t end = static_cast<std::size_t>(f->position) + static_cast<std::size_t>(size);
    if (end > f->bytes.size())
        f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->position, data, static_cast<std::size_t>(size));
    f->position = end;
    return size;
}

toff_t MemSeek(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = f->position;
    else if (whence == SEEK_END)
        base = f->bytes.size();
    f->position = base + offset;
    return f->position;
}

// Closing frees nothing, as the MemoryFile belongs to EncodeTiff, which still reads its bytes
// after TIFFClose.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

// The EXIF standard gives the main directory's pointer to the EXIF directory (tag 34665) the
// type LONG, as the camera's JPEG pictures carry it; libtiff writes it with type IFD (13),
// which readers of baseline TIFF refuse as an unknown field type. The entry's type is set to
// LONG in place: its count and value (the offset) stay as they are.
void MarkExifPointerLong(std::vector<std::uint8_t>& tiff)
{
    if (tiff.size() < 8)
        return;
    const bool little = tiff[0] == 'I';
    auto get = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = little ? v | static_cast<std::uint32_t>(tiff[at + i]) << (8 * i) : (v << 8) | tiff[at + i];
        return v;
    };
    const std::size_t ifd = get(4, 4);
    if (ifd + 2 > tiff.size())
        return;
    const std::size_t count = get(ifd, 2);
    // Stops at the end of the table or of the data, whichever comes first, so a count too large
    // for the file cannot lead past the end.
    for (std::size_t e = ifd + 2; e + 12 <= tiff.size() && e < ifd + 2 + 12 * count; e += 12) {
        if (get(e, 2) == 34665 && get(e + 2, 2) == 13) {
            tiff[e + 2] = little ? 4 : 0;
            tiff[e + 3] = little ? 0 : 4;
        }
    }
}

std::vector<std::uint8_t> EncodeTiff(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                     const CaptureSettings& s, std::int32_t number)
{
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("picture.tif", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                               MemUnmap);
    if (tif == nullptr)
        throw std::runtime_error("TIFF encoding failed");
    const std::string description = "Korvath picture " + std::to_string(number);
    const std::string date = ExifWriter::DateText(s.cameraTime);

    // The EXIF directory goes first, so the main directory can point at it.
    std::uint64_t exifOffset = 0;
    if (TIFFCreateEXIFDirectory(tif) != 0) {
        TIFFClose(tif);
        throw std::runtime_error("TIFF encoding failed");
    }
    const std::uint16_t iso = static_cast<std::uint16_t>(s.isoSpeed);
    TIFFSetField(tif, EXIFTAG_EXPOSURETIME, s.shutterUs / 1000000.0);
    TIFFSetField(tif, EXIFTAG_FNUMBER, s.aperture / 10.0);
    TIFFSetField(tif, EXIFTAG_EXPOSUREPROGRAM, static_cast<std::uint16_t>(std::clamp(s.programMode, 0, 8)));
    TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
    TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, date.c_str());
    TIFFSetField(tif, EXIFTAG_EXPOSUREBIASVALUE, s.biasTenths / 10.0);
    TIFFSetField(tif, EXIFTAG_METERINGMODE,
                 static_cast<std::uint16_t>(s.metering >= 0 && s.metering <= 6 ? s.metering : 255));
    TIFFSetField(tif, EXIFTAG_LIGHTSOURCE, ExifWriter::LightSource(s.whiteBalance));
    TIFFSetField(tif, EXIFTAG_FLASH, ExifWriter::FlashCode(s.flash));
    TIFFSetField(tif, EXIFTAG_FOCALLENGTH, s.zoom / 10.0);
    TIFFSetField(tif, EXIFTAG_WHITEBALANCE, static_cast<std::uint16_t>(s.whiteBalance == 0 ? 0 : 1));
    // The return values differ: TIFFWriteCustomDirectory gives 0 on failure, TIFFCreateDirectory 0
    // on success. The first stores the EXIF offset; the second starts the main directory, which
    // has to exist before the fields below are set.
    if (TIFFWriteCustomDirectory(tif, &exifOffset) == 0 || TIFFCreateDirectory(tif) != 0) {
        TIFFClose(tif);
        throw std::runtime_error("TIFF encoding failed");
    }
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Aims at strips of up to 64 KB: a width of 640 has 1920 bytes per row and gives 34 rows. The
    // lower bound of 1 covers rows longer than that, and width must not be 0.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::max<std::uint32_t>(1, 65536 / (width * 3)));
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    TIFFSetField(tif, TIFFTAG_MAKE, "Korvath");
    TIFFSetField(tif, TIFFTAG_MODEL, s.cameraName.empty() ? "Korvath camera" : s.cameraName.c_str());
    TIFFSetField(tif, TIFFTAG_DATETIME, date.c_str());
    for (std::uint32_t y = 0; y < height; ++y) {
        auto* row = const_cast<std::uint8_t*>(&rgb[static_cast<std::size_t>(y) * width * 3]);
        if (TIFFWriteScanline(tif, row, y, 0) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("TIFF encoding failed");
        }
    }
    // TIFFClose writes out the main directory and what is still buffered, so the bytes are
    // complete, and ready for the pointer patch, only after it.
    TIFFClose(tif);
    MarkExifPointerLong(file.bytes);
    return file.bytes;
}

}  // namespace

// Codes without a case keep Format's defaults or get the 640x480 fallback of their range: 22 is
// JPEG, 45 TIFF, 60 raw. For JPEG codes the high flag must agree with the list in
// ExifWriter::Build.
PictureMaker::Format PictureMaker::FormatOf(std::int32_t quality)
{
    Format f;
    auto set = [&](std::uint32_t w, std::uint32_t h, Kind kind, bool high) {
        f.width = w;
        f.height = h;
        f.kind = kind;
        f.high = high;
    };
    switch (quality) {
    case 1: set(640, 480, Kind::Jpeg, false); break;
    case 4: set(640, 480, Kind::Jpeg, true); break;
    case 5: set(1024, 768, Kind::Jpeg, false); break;
    case 6: set(1024, 768, Kind::Jpeg, true); break;
    case 7: set(1280, 960, Kind::Jpeg, false); break;
    case 8: set(1280, 960, Kind::Jpeg, true); break;
    case 9: set(1600, 1200, Kind::Jpeg, false); break;
    case 10: set(1600, 1200, Kind::Jpeg, true); break;
    case 11: set(1368, 1024, Kind::Jpeg, false); break;
    case 12: set(1368, 1024, Kind::Jpeg, true); break;
    case 2: set(2048, 1536, Kind::Jpeg, false); break;
    case 3: set(2048, 1536, Kind::Jpeg, true); break;
    case 13: set(2288, 1712, Kind::Jpeg, false); break;
    case 14: set(2288, 1712, Kind::Jpeg, true); break;
    case 15: set(2288, 1520, Kind::Jpeg, false); break;
    case 16: set(2288, 1520, Kind::Jpeg, true); break;
    case 17: set(2560, 1696, Kind::Jpeg, false); break;
    case 18: set(2560, 1696, Kind::Jpeg, true); break;
    case 19: set(2816, 2112, Kind::Jpeg, true); break;
    case 20: set(3200, 2400, Kind::Jpeg, false); break;
    case 21: set(3200, 2400, Kind::Jpeg, true); break;
    case 32: set(1600, 1200, Kind::Tiff, true); break;
    case 33: set(640, 480, Kind::Tiff, true); break;
    case 34: set(1024, 768, Kind::Tiff, true); break;
    case 35: set(1280, 960, Kind::Tiff, true); break;
    case 36: set(1600, 1200, Kind::Tiff, true); break;
    case 37: set(2048, 1536, Kind::Tiff, true); break;
    case 38: set(2288, 1712, Kind::Tiff, true); break;
    case 39: set(2288, 1520, Kind::Tiff, true); break;
    case 40: set(2560, 1696, Kind::Tiff, true); break;
    case 41: set(3264, 2176, Kind::Tiff, true); break;
    case 48: set(3264, 2448, Kind::Tiff, true); break;
    case 49: set(2560, 1920, Kind::Raw, true); break;
    default:
        // Codes of other models: JPEG below 32, TIFF up to 48, raw beyond.
        if (quality >= 32 && quality <= 48)
            set(640, 480, Kind::Tiff, true);
        else if (quality > 48)
            set(640, 480, Kind::Raw, true);
        break;
    }
    return f;
}

// A preview replaces the size of the format, and fast then divides by 8 with a floor of 16 pixels:
// 640x480 becomes 80x60, a fast preview 40x30.
void PictureMaker::EncodedSize(const Format& format, bool fast, bool preview, std::uint32_t& width,
                               std::uint32_t& height)
{
    width = preview ? 320 : format.width;
    height = preview ? 240 : format.height;
    if (fast) {
        width = std::max<std::uint32_t>(16, width / 8);
        height = std::max<std::uint32_t>(16, height / 8);
    }
}

std::vector<std::uint8_t> PictureMaker::Make(const CaptureSettings& settings, std::int32_t number, bool fast,
                                             bool preview)
{
    // A preview changes the kind but keeps high, so its compression still follows the quality
    // code.
    Format format = FormatOf(settings.quality);
    if (preview)
        format.kind = Kind::Jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    EncodedSize(format, fast, preview, width, height);
    const std::vector<std::uint8_t> rgb = Raster(number, width, height);
    switch (format.kind) {
    case Kind::Jpeg:
        return EncodeJpeg(rgb, width, height, format.high ? 92 : 70,
                          ExifWriter::Build(settings, number, width, height));
    case Kind::Tiff:
        return EncodeTiff(rgb, width, height, settings, number);
    case Kind::Raw: {
        std::vector<std::uint8_t> raw = ExifWriter::Build(settings, number, width, height, "IIRS");
        // Sensor bytes: one green sample per pixel of the raster.
        raw.reserve(raw.size() + static_cast<std::size_t>(width) * height);
        // Takes byte 1, the green one, of each RGB triple, so a raw picture is the EXIF structure
        // plus width x height bytes.
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
            raw.push_back(rgb[i * 3 + 1]);
        return raw;
    }
    }
    return {};
}

}  // namespace korvath::sim
