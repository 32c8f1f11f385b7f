// Pictures as other programs write them (checked in under tests/fixtures/foreign with their
// expected pixels; make-foreign.sh made them once with cjpeg, ImageMagick, the DICOM toolkit,
// libtiff and its tools, and exiftool), loaded for display as the application loads them: each gives its
// right pixels or is refused by name, never shown with wrong pixels. Then the decoded-size
// bound that every format shares, and damage that decoding goes past.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Image/CBmpImage.h"
#include "Image/CComDiskFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CTiffImage.h"
#include "Image/CX3KImage.h"
#include "Image/CheckedSize.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "JCodecFrame.h"
#include "PictureFileTestUtil.h"
#include "RgbPictures.h"
#include "TempDir.h"
#include "Win32/CMemoryException.h"

using namespace pictest;

namespace {

constexpr ImageResolution kRes{0x00480000, 0x00480000};

std::string Foreign(const std::string& name) { return Fixture("foreign/" + name); }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Psnr(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// What f raised: the error's code and detail (0 when nothing; -2 for the out-of-memory
// exception, -1 for any other library error), and for a picture too wide its width and the
// limit told.
struct Refusal {
    int code = 0;
    int detail = 0;
    int64_t width = 0, limit = 0;
};
Refusal RefusalOf(const std::function<void()>& f)
{
    Refusal r;
    try {
        f();
    } catch (CImageException* e) {
        r = Refusal{e->m_nCode, e->m_nDetail, e->m_nWidth, e->m_nWidthLimit};
        e->Delete();
    } catch (CMemoryException* e) {
        r.code = -2;
        e->Delete();
    } catch (CException* e) {
        r.code = -1;
        e->Delete();
    }
    return r;
}

// What loading a file for display gave: what it raised, and the picture when it loaded.
struct Loaded {
    int code = 0;
    int detail = 0;
    std::unique_ptr<CComImage> image;
};

// Loads the stream (which stays the caller's in the library; deleted here) for display.
Loaded LoadForDisplay(CComFile* stream)
{
    std::unique_ptr<CComFile> owned(stream);
    Loaded out;
    const Refusal r = RefusalOf([&] { out.image.reset(LoadImageFile(stream, nullptr, nullptr)); });
    out.code = r.code;
    out.detail = r.detail;
    return out;
}

std::string RgbOf(CComImage& image)
{
    ImageRect b;
    image.GetBounds(&b);
    auto band = ReadBand(image, b);
    return ExpandRgb(*band, b.right, b.bottom);
}

}  // namespace

// Every kind of file: the pixels within the given PSNR of the expected ones (99: exactly), or
// the error that names why it is not shown.
TEST(ForeignPictures, RightPixelsOrTheNamedRefusal)
{
    struct Case {
        const char* file;
        const char* expected;  // PPM of the expected pixels, or null for a refusal
        double minPsnr;
        int code;    // the refusal's error number
        int detail;  // and its detail
    };
    const Case cases[] = {
        // JPEG: red, green and blue as they are (Adobe transform 0, components R, G, B) in
        // their own colours, as the YCbCr file of the same picture.
        {"rgb.jpg", "source.ppm", 35.0, 0, 0},
        {"ycbcr.jpg", "source.ppm", 25.0, 0, 0},  // chroma halved both ways
        {"cmyk.jpg", nullptr, 0, NotSupportFormatErr, 0},
        {"lossless.jpg", nullptr, 0, 10040, 0},
        // BMP: version 4 and 5 headers with the rows the class reads; 32-bit rows with and
        // without colour masks, 16-bit rows with 5-6-5 masks.
        {"v4.bmp", "source.ppm", 99.0, 0, 0},
        {"v5.bmp", "source.ppm", 99.0, 0, 0},
        {"xrgb32.bmp", nullptr, 0, NotSupportFormatErr, 0},
        {"bgra32.bmp", nullptr, 0, NotSupportFormatErr, 0},
        {"rgb565.bmp", nullptr, 0, NotSupportFormatErr, 0},
        // TIFF: a palette picture with its ColorMap, and without one (its indices have no
        // colours: a damaged tag); YCbCr samples without JPEG coding (the colour mode named).
        {"palette.tif", "palette.ppm", 99.0, 0, 0},
        {"palette-no-colormap.tif", nullptr, 0, TIFFBadTagErr, 0},
        {"ycbcr.tif", nullptr, 0, TIFFNotSupportCompressionErr, ImageErrorDetailYCbCr},
        // TIFF with EXIF: libtiff's pointers to the EXIF and GPS directories have field type
        // 13 (IFD), as had the serial camera simulator's picture; exiftool's are LONG, beside
        // private entries of the field types 6-12, which the reader passes over. Both byte orders.
        {"camera-exif-ifd-type13.tif", "camera-exif-ifd-type13.ppm", 99.0, 0, 0},
        {"exif-libtiff.tif", "source.ppm", 99.0, 0, 0},
        {"exif-libtiff-mm.tif", "source.ppm", 99.0, 0, 0},
        {"exif-exiftool.tif", "source.ppm", 99.0, 0, 0},
        {"exif-exiftool-mm.tif", "source.ppm", 99.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Loaded got = LoadForDisplay(new CComDiskFile(Foreign(c.file).c_str()));
        if (!c.expected) {
            EXPECT_EQ(got.code, c.code);
            EXPECT_EQ(got.detail, c.detail);
            EXPECT_EQ(got.image, nullptr);
            continue;
        }
        ASSERT_EQ(got.code, 0);
        ASSERT_NE(got.image, nullptr);
        long w = 0, h = 0;
        const std::string want = PnmRgb(ReadAll(Foreign(c.expected)), &w, &h);
        ImageRect b;
        got.image->GetBounds(&b);
        EXPECT_EQ(b.right, w);
        EXPECT_EQ(b.bottom, h);
        const std::string rgb = RgbOf(*got.image);
        if (c.minPsnr >= 99.0)
            EXPECT_EQ(rgb, want);
        else
            EXPECT_GT(Psnr(rgb, want), c.minPsnr);
        EXPECT_FALSE(got.image->IsDamaged());
    }
    // The codec's number for the lossless file is one of a valid picture of a kind it does
    // not read, which the application tells as a format that is not supported.
    EXPECT_TRUE(JPEGIsUnsupported(10040));
    EXPECT_FALSE(JPEGIsDataError(10040));
}

// The same RGB stream without its Adobe segment still says what it holds by its component
// names; with the segment saying YCbCr (transform 1) and neutral names, the samples are YCbCr.
TEST(ForeignPictures, RgbJpegIsToldByItsAdobeSegmentOrItsComponentNames)
{
    const std::string rgb = ReadAll(Foreign("rgb.jpg"));
    const size_t app14 = rgb.find("\xFF\xEE");
    ASSERT_NE(app14, std::string::npos);
    const size_t length = (uint8_t(rgb[app14 + 2]) << 8) | uint8_t(rgb[app14 + 3]);
    const std::string noSegment = rgb.substr(0, app14) + rgb.substr(app14 + 2 + length);
    std::string transformOne = rgb;
    transformOne[app14 + 4 + 11] = 1;
    const size_t sof = transformOne.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    const size_t sos = transformOne.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    for (int k = 0; k < 3; ++k) {
        transformOne[sof + 10 + 3 * k] = char(1 + k);  // components 1, 2, 3 in the frame
        transformOne[sos + 5 + 2 * k] = char(1 + k);   // and in the scan
    }
    long w = 0, h = 0;
    const std::string want = PnmRgb(ReadAll(Foreign("source.ppm")), &w, &h);
    for (const auto& [name, bytes, own] : {std::tuple{"no Adobe segment", noSegment, true},
                                           std::tuple{"transform 1, components 1-3", transformOne, false}}) {
        SCOPED_TRACE(name);
        Loaded got = LoadForDisplay(MemoryStreamOf(bytes));
        ASSERT_NE(got.image, nullptr) << got.code;
        const double psnr = Psnr(RgbOf(*got.image), want);
        if (own)
            EXPECT_GT(psnr, 35.0);
        else
            EXPECT_LT(psnr, 20.0) << "RGB samples read as YCbCr are wrong colours";
    }
}

// A scan that used a Huffman table the file never defined, or that holds a code no table has
// (32 one-bits; runs of 4 to 300 codes, with and without restart markers), decodes with the
// picture kept, and the picture is marked damaged, also through a conversion; the same
// pictures undamaged are not.
TEST(ForeignPictures, ScansThatDecodePastDamageMarkThePictureDamaged)
{
    struct Case {
        std::string file;
        int32_t width, height;
        bool damaged;
    };
    std::vector<Case> cases = {{"damaged-undefined-table.jpg", 24, 16, true}, {"damaged-bad-code.jpg", 24, 16, true}};
    for (const char* layout : {"plain", "rows", "mcus8"}) {
        for (int run : {4, 16, 50, 300})
            cases.push_back({"damaged-run" + std::to_string(run) + "-" + layout + ".jpg", 160, 96, true});
        cases.push_back({std::string("damage-source-") + layout + ".jpg", 160, 96, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Loaded got = LoadForDisplay(new CComDiskFile(Foreign(c.file).c_str()));
        ASSERT_EQ(got.code, 0);
        ASSERT_NE(got.image, nullptr);
        ImageRect b;
        got.image->GetBounds(&b);
        EXPECT_EQ(b.right, c.width);
        EXPECT_EQ(b.bottom, c.height);
        EXPECT_EQ(got.image->IsDamaged(), c.damaged);
        // Opened in place, the mark comes with the rows.
        CJpegImage jpeg(kRes);
        OpenOrDelete(jpeg, new CComDiskFile(Foreign(c.file).c_str()));
        RgbOf(jpeg);
        EXPECT_EQ(jpeg.IsDamaged(), c.damaged);
    }
}

namespace {

// A bottom-up run-length BMP whose header claims width x height pixels and whose codes end
// the bitmap at once (the decoders show such lines as index 0).
std::string TallRleBmp(uint32_t width, uint32_t height, int bits)
{
    std::string out = "BM";
    auto le32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    };
    auto le16 = [&out](uint32_t v) { out += char(v), out += char(v >> 8); };
    const uint32_t colours = 1u << bits;
    const uint32_t offset = 54 + 4 * colours;
    le32(offset + 4), le32(0), le32(offset);
    le32(40), le32(width), le32(height), le16(1), le16(uint32_t(bits)), le32(bits == 8 ? 1 : 2), le32(4);
    le32(2835), le32(2835), le32(colours), le32(0);
    for (uint32_t i = 0; i < colours; ++i)
        le32(i * 0x010101u);
    out += std::string("\x02\x01\x00\x01", 4);  // a run of two, end of bitmap
    return out;
}

// A baseline JPEG of the given size made by the library itself, its frame header then made to
// claim another size.
std::string JpegClaiming(uint16_t width, uint16_t height, int type)
{
    std::unique_ptr<CMemoryFile> file(new CMemoryFile(0));
    file->Open(CComFile::modeReadWrite);
    {
        CJpegImage jpeg(kRes);
        jpeg.SetStreamNotOwned(1);
        const ImageRect bounds{0, 0, 16, 16};
        jpeg.OpenWrite(file.get(), &bounds, type, &kRes, nullptr);
        CImageBuffer band(BandRegion{16, 16, bounds});
        band.SetFormat(PixelFormat::ForWidth(16, type));
        band.Fill(0x80);
        jpeg.WriteRows(&band);
        jpeg.FinishWrite();
    }
    std::string bytes(static_cast<const char*>(file->GetBuffer()), size_t(file->GetLength()));
    const size_t sof = bytes.find("\xFF\xC0");
    bytes[sof + 5] = char(height >> 8), bytes[sof + 6] = char(height);
    bytes[sof + 7] = char(width >> 8), bytes[sof + 8] = char(width);
    return bytes;
}

// A little-endian TIFF of an 8-bit grey or RGB picture of width x height whose strips, one a
// row, all share the one row of bytes behind the directory.
std::string SharedStripTiff(uint32_t width, uint32_t height, bool rgb)
{
    const uint32_t samples = rgb ? 3 : 1, rowBytes = width * samples;
    std::string out = "II";
    auto le16 = [&out](uint32_t v) { out += char(v), out += char(v >> 8); };
    auto le32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char(v >> (8 * i));
    };
    const uint32_t entries = 9;
    const uint32_t area = 8 + 2 + 12 * entries + 4;
    const uint32_t bits = area, offsets = bits + 8, counts = offsets + 4 * height, pixels = counts + 4 * height;
    le16(42), le32(8), le16(entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        le16(tag), le16(type), le32(count);
        if (type == 3 && count == 1)
            le16(value), le16(0);
        else
            le32(value);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, samples, samples == 1 ? 8 : bits);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, rgb ? 2 : 1);
    entry(273, 4, height, offsets);
    entry(277, 3, 1, samples);
    entry(278, 4, 1, 1);
    entry(279, 4, height, counts);
    le32(0);
    le16(8), le16(8), le16(8), le16(0);
    for (uint32_t r = 0; r < height; ++r)
        le32(pixels);
    for (uint32_t r = 0; r < height; ++r)
        le32(rowBytes);
    out += std::string(rowBytes, '\x40');
    return out;
}

// The X3K header in front of a JPEG stream.
std::string X3kAround(const std::string& jpeg)
{
    std::string head(74, '\0');
    head[0] = char(0x80), head[1] = 0x3E;
    std::memcpy(&head[2], "DSCIM", 5);
    head[59] = 74;
    return head + jpeg;
}

}  // namespace

// Every format's reader bounds the picture its header describes (width x height x the bytes of
// its pixel type) to 512 MB before any row buffer is sized by it: above, the out-of-memory
// exception; at the bound, the picture opens as before. Headers are small; the pictures they
// describe are not.
TEST(DecodedSizeBound, EveryFormatRefusesAPictureAboveTheBoundAndOpensOneAtIt)
{
    // 512 MB = 2^29 bytes.
    struct Case {
        const char* name;
        int format;
        std::string above;  // describes 2^29 + a row
        std::string at;     // describes at most 2^29
    };
    const Case cases[] = {
        // RLE8 60 x 16,777,280 (1.0 GB) as users met it, and 64 x 8,388,608 bytes exactly.
        {"BMP RLE8", ImageFormatBmp, TallRleBmp(60, 16777280, 8), TallRleBmp(64, 8388608, 8)},
        {"BMP RLE8 63 wide", ImageFormatBmp, TallRleBmp(63, 16777280, 8), TallRleBmp(63, 8521760, 8)},
        // RLE4 127 x 16,777,280: 64 bytes a row.
        {"BMP RLE4", ImageFormatBmp, TallRleBmp(127, 16777280, 4), TallRleBmp(128, 8388608, 4)},
        // JPEG 65,535 x 65,535 RGB (12.9 GB) against 10,922 x 16,384; grey 32,767 wide.
        {"JPEG RGB", ImageFormatJpeg, JpegClaiming(65535, 65535, 7), JpegClaiming(10922, 16384, 7)},
        {"JPEG grey", ImageFormatJpeg, JpegClaiming(32767, 16385, 3), JpegClaiming(32767, 16384, 3)},
        {"X3K", ImageFormatX3K, X3kAround(JpegClaiming(65535, 65535, 7)), X3kAround(JpegClaiming(10922, 16384, 7))},
        // TIFF strips that share their bytes: 10,000-wide RGB rows.
        {"TIFF RGB", ImageFormatTiff, SharedStripTiff(10000, 17896, true), SharedStripTiff(10000, 17895, true)},
        {"TIFF grey", ImageFormatTiff, SharedStripTiff(32767, 16385, false), SharedStripTiff(32767, 16384, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryFile> a(MemoryStreamOf(c.above));
        std::unique_ptr<CComImage> above(CComImage::CreateByFormat(c.format));
        above->SetStreamNotOwned(1);
        bool outOfMemory = false;
        try {
            above->OpenRead(a.get());
        } catch (CMemoryException* e) {
            outOfMemory = true;
            e->Delete();
        } catch (CException* e) {
            ADD_FAILURE() << "another error than out of memory";
            e->Delete();
        }
        EXPECT_TRUE(outOfMemory);

        std::unique_ptr<CMemoryFile> b(MemoryStreamOf(c.at));
        std::unique_ptr<CComImage> at(CComImage::CreateByFormat(c.format));
        at->SetStreamNotOwned(1);
        ASSERT_EQ(CodeOf([&] { at->OpenRead(b.get()); }), 0);
        ImageRect bounds;
        at->GetBounds(&bounds);
        PixelFormat f;
        at->GetPixelFormat(&f);
        EXPECT_GT(bounds.bottom, 0);
        EXPECT_LE(DecodedPictureBytes(bounds.right, bounds.bottom, f.type), kMaxPictureCopyBytes);
        EXPECT_GT(DecodedPictureBytes(bounds.right, bounds.bottom, f.type), kMaxPictureCopyBytes - (int64_t(1) << 17))
            << "the case sits at the bound";
    }
    // Loaded for display, the tall run-length files end the same way, before a row is expanded.
    for (const std::string& bytes : {TallRleBmp(60, 16777280, 8), TallRleBmp(127, 16777280, 4)})
        EXPECT_EQ(LoadForDisplay(MemoryStreamOf(bytes)).code, -2);
}

// The bound's arithmetic for every pixel type.
TEST(DecodedSizeBound, BytesOfEveryPixelType)
{
    const struct {
        int type;
        int64_t width, height, bytes;
    } cases[] = {
        {1, 9, 2, 4},   {2, 3, 2, 4},   {3, 3, 2, 6},   {4, 3, 2, 4},  {5, 3, 2, 6},
        {6, 3, 2, 12},  {7, 3, 2, 18},  {8, 3, 2, 24},  {0, 3, 2, -1}, {9, 3, 2, -1},
        {7, 65535, 65535, int64_t(65535) * 65535 * 3},  {3, -1, 2, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodedPictureBytes(c.width, c.height, c.type), c.bytes) << c.type;
}

namespace {

// The reference encoder's JPEG of the rows (every component sampled 1 by 1) and the reference
// decoder's pixels of it.
struct ReferenceJpeg {
    std::string jpeg, rgb;
};
ReferenceJpeg CjpegOf(long w, long h, const std::string& rgb)
{
    TempDir dir;
    TempDir::WriteFile(dir.File("p.ppm"), "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + rgb);
    ReferenceJpeg out;
    if (Shell("cjpeg -quality 95 -sample 1x1 -outfile '" + dir.File("p.jpg") + "' '" + dir.File("p.ppm") + "'") != 0 ||
        Shell("djpeg -dct int -outfile '" + dir.File("d.ppm") + "' '" + dir.File("p.jpg") + "'") != 0)
        return out;
    out.jpeg = TempDir::ReadFile(dir.File("p.jpg"));
    out.rgb = PnmRgb(TempDir::ReadFile(dir.File("d.ppm")));
    return out;
}

int MaxDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return most;
}

}  // namespace

// Valid pictures wider than the library's 16-bit row byte counts hold: 24-bit colour 12,000
// pixels wide as JPEG (the reference encoder's), BMP and TIFF, and 8-bit grey 40,000 wide, a few
// rows high. Each is refused as a picture too wide, never as damaged or invalid, telling its
// width and the widest of its kind: opened, what the reader holds (10,922 for 24-bit rows,
// 10,921 for a BMP file's rows padded to 4 bytes, 32,767 for grey); loaded for display, the
// widest picture that shows (a BMP-format picture's). 10,900 pixels of the same open and show
// with their pixels (the JPEG's within 4 of the reference decoder's, as the JPEG tests allow).
TEST(WidePictures, APictureTooWideIsToldSoWithItsWidthAndTheWidestOfItsKind)
{
    constexpr long kRows = 8;
    const std::string wide = synthetic::PatternRgb(12000, kRows), fits = synthetic::PatternRgb(10900, kRows);
    const ReferenceJpeg wideJpeg = CjpegOf(12000, kRows, wide), fitsJpeg = CjpegOf(10900, kRows, fits);
    ASSERT_FALSE(wideJpeg.jpeg.empty());
    ASSERT_FALSE(fitsJpeg.jpeg.empty());
    struct Case {
        const char* name;
        int format;
        std::string bytes;
        int64_t width, openLimit, loadLimit;
    };
    const Case cases[] = {
        {"JPEG", ImageFormatJpeg, wideJpeg.jpeg, 12000, 10922, 10921},
        {"BMP", ImageFormatBmp, synthetic::RgbBmp(12000, kRows, wide), 12000, 10921, 10921},
        {"TIFF", ImageFormatTiff, synthetic::RgbTiff(12000, kRows, wide), 12000, 10922, 10921},
        {"grey TIFF", ImageFormatTiff, SharedStripTiff(40000, kRows, false), 40000, 32767, 32764},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryFile> file(MemoryStreamOf(c.bytes));
        std::unique_ptr<CComImage> image(CComImage::CreateByFormat(c.format));
        image->SetStreamNotOwned(1);
        const Refusal opened = RefusalOf([&] { image->OpenRead(file.get()); });
        EXPECT_EQ(opened.code, PictureTooWideErr);
        EXPECT_EQ(opened.width, c.width);
        EXPECT_EQ(opened.limit, c.openLimit);
        const Refusal loaded = RefusalOf([&] { delete LoadImageFile(file.get(), nullptr, nullptr); });
        EXPECT_EQ(loaded.code, PictureTooWideErr);
        EXPECT_EQ(loaded.width, c.width);
        EXPECT_EQ(loaded.limit, c.loadLimit);
    }
    for (const auto& [name, bytes, tolerance] :
         {std::tuple{"JPEG", fitsJpeg.jpeg, 4}, std::tuple{"BMP", synthetic::RgbBmp(10900, kRows, fits), 0},
          std::tuple{"TIFF", synthetic::RgbTiff(10900, kRows, fits), 0}}) {
        SCOPED_TRACE(name);
        Loaded got = LoadForDisplay(MemoryStreamOf(bytes));
        ASSERT_EQ(got.code, 0);
        ASSERT_NE(got.image, nullptr);
        ImageRect b;
        got.image->GetBounds(&b);
        EXPECT_EQ(b.right, 10900);
        EXPECT_EQ(b.bottom, kRows);
        EXPECT_LE(MaxDifference(RgbOf(*got.image), tolerance ? fitsJpeg.rgb : fits), tolerance);
    }
    // A run-length BMP claiming 60,000 x 60,000 pixels is out of memory, before its rows or its
    // width are looked at.
    EXPECT_EQ(LoadForDisplay(MemoryStreamOf(TallRleBmp(60000, 60000, 8))).code, -2);
    std::unique_ptr<CMemoryFile> huge(MemoryStreamOf(TallRleBmp(60000, 60000, 8)));
    CBmpImage bmp(0x00480000, 0x00480000);
    bmp.SetStreamNotOwned(1);
    EXPECT_EQ(RefusalOf([&] { bmp.OpenRead(huge.get()); }).code, -2);
}
