// BMP picture files: reading against ImageMagick and netpbm, writing read back by both,
// run-length coded lines, bands from odd columns, resolutions, and hostile files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Image/CBmpImage.h"
#include "Image/CComDiskFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CMemoryFile.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelRowCopy.h"
#include "PictureFileTestUtil.h"
#include "TempDir.h"
#include "Win32/CDIBitmap.h"

using namespace pictest;

namespace {

struct Opened {
    std::unique_ptr<CComImage> image;
    long width = 0, height = 0;
    PixelFormat format;
};

// The writing jobs keep the stream open from OpenWrite to FinishWrite.
CComFile* OpenForWriting(const std::string& path)
{
    auto* f = new CComDiskFile(path.c_str());
    f->OpenOrCreate(CComFile::modeReadWrite);
    return f;
}

Opened OpenBmp(const std::string& path)
{
    Opened o;
    o.image.reset(CComImage::CreateByFormat(ImageFormatBmp));
    OpenOrDelete(*o.image, new CComDiskFile(path.c_str()));
    ImageRect b;
    o.image->GetBounds(&b);
    o.width = b.right;
    o.height = b.bottom;
    o.image->GetPixelFormat(&o.format);
    return o;
}

std::string ReadAllRgb(CComImage& image, long w, long h)
{
    auto band = ReadBand(image, ImageRect{0, 0, int32_t(w), int32_t(h)});
    return ExpandRgb(*band, w, h);
}

// Little-endian BMP files made by hand: header, colour table and pixel data as given.
std::string HandBmp(long w, long h, int bits, int compression, const std::vector<uint32_t>& colours,
                    const std::string& pixels, uint32_t clrUsed = 0, int32_t ppm = 0)
{
    auto le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    };
    auto le16 = [](std::string& s, uint32_t v) {
        s += char(v);
        s += char(v >> 8);
    };
    const uint32_t offset = 54 + 4 * uint32_t(colours.size());
    std::string s = "BM";
    le32(s, offset + uint32_t(pixels.size()));
    le32(s, 0);
    le32(s, offset);
    le32(s, 40);
    le32(s, uint32_t(w));
    le32(s, uint32_t(h));
    le16(s, 1);
    le16(s, uint32_t(bits));
    le32(s, uint32_t(compression));
    le32(s, uint32_t(pixels.size()));
    le32(s, uint32_t(ppm));
    le32(s, uint32_t(ppm));
    le32(s, clrUsed ? clrUsed : uint32_t(colours.size()));
    le32(s, 0);
    for (uint32_t c : colours)
        le32(s, c);
    return s + pixels;
}

// A small 4-bit run-length encoder: each line as runs of equal pixels (at most 255) then
// 0, 0; the end of bitmap after the last line.
std::string EncodeRle4(const std::vector<std::vector<uint8_t>>& linesBottomUp)
{
    std::string s;
    for (const auto& line : linesBottomUp) {
        size_t i = 0;
        while (i < line.size()) {
            size_t j = i;
            while (j < line.size() && line[j] == line[i] && j - i < 255)
                ++j;
            s += char(j - i);
            s += char((line[i] << 4) | line[i]);
            i = j;
        }
        s += '\0';
        s += '\0';
    }
    s += '\0';
    s += '\1';
    return s;
}

struct MagickCase {
    const char* name;
    const char* options;
    int type;  // pixel type read
};

const MagickCase kMagickCases[] = {
    {"bilevel", "-size 37x23 plasma:fractal -seed 3 -monochrome BMP3:", 1},
    {"nibbles", "-size 37x23 plasma:fractal -colors 12 -type Palette BMP3:", 4},
    {"bytes", "-size 37x23 plasma:fractal -colors 200 -type Palette -compress none BMP3:", 5},
    {"greyramp", "-size 3x256 gradient:black-white -type Palette -compress none BMP3:", 3},
    {"rgb5", "-size 5x4 plasma:fractal -type TrueColor BMP3:", 7},
    {"rgb", "-size 37x23 plasma:fractal -type TrueColor BMP3:", 7},
    {"rle8", "-size 37x23 plasma:fractal -colors 20 -type Palette -compress RLE BMP3:", 5},
    {"core", "-size 37x23 plasma:fractal -colors 12 -type Palette BMP2:", 4},
    {"core8", "-size 37x23 plasma:fractal -colors 100 -type Palette BMP2:", 5},
};

class MagickBmp : public ::testing::TestWithParam<MagickCase> {};

TEST_P(MagickBmp, ReadsPixelExactAsImageMagickAndNetpbm)
{
    const MagickCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".bmp");
    ASSERT_EQ(0, Shell("convert -seed 7 " + std::string(c.options) + "'" + path + "' 2>/dev/null"));
    Opened o = OpenBmp(path);
    EXPECT_EQ(o.format.type, c.type);
    const std::string ours = ReadAllRgb(*o.image, o.width, o.height);
    EXPECT_EQ(ours, MagickRgb(path));
    long w = 0, h = 0;
    // The netpbm reader refuses the other tool's coded lines (their runs reach past the row).
    if (std::string(c.name) != "rle8") {
        EXPECT_EQ(ours, PnmRgb(Output("bmptopnm '" + path + "' 2>/dev/null"), &w, &h));
    }
    if (std::string(c.name) == "rgb5") {
        EXPECT_EQ(std::unique_ptr<CComImage>(CComImage::CreateByFormat(ImageFormatBmp))->RowBytes(5, 7), 16);
    }

    // Bands from odd columns and rows give the same pixels as the whole picture cropped.
    for (ImageRect r : {ImageRect{3, 2, 30, 9}, ImageRect{13, 5, 37, 23}, ImageRect{1, 0, 2, 1}}) {
        if (r.right > o.width || r.bottom > o.height)
            continue;
        auto band = ReadBand(*o.image, r);
        EXPECT_EQ(ExpandRgb(*band, r.right - r.left, r.bottom - r.top), Crop(ours, o.width, r))
            << c.name << " from column " << r.left;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MagickBmp, ::testing::ValuesIn(kMagickCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpCodedLines, DecodeAsTheFormatDefines)
{
    struct Case {
        std::vector<uint8_t> codes;
        int bits;
        std::vector<unsigned> pixels;
    } cases[] = {
        {{0x03, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00}, 8, {7, 7, 7, 1, 2, 3}},
        {{0x05, 0x12, 0x00, 0x00}, 4, {1, 2, 1, 2, 1}},
        // The escape 0, 2 moves the position: the pixels passed over are index 0.
        {{0x01, 0x07, 0x00, 0x02, 0x02, 0x00, 0x02, 0x05, 0x00, 0x00}, 8, {7, 0, 0, 5, 5, 0}},
        {{0x00, 0x02, 0x03, 0x00, 0x02, 0x9A}, 4, {0, 0, 0, 9, 10}},
        // Codes running out in an absolute run: the pixels that are there, nothing more.
        {{0x00, 0x06, 0x09, 0x08}, 8, {9, 8}},
        // A run longer than the row: cut at the row's end.
        {{0xFF, 0x03}, 8, {3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row(8, 0xEE);
        bool end = false;
        const long width = long(c.pixels.size());
        const long outBytes = c.bits == 4 ? (width + 1) / 2 : width;
        CBmpImage::DecodeRleLine(c.codes.data(), long(c.codes.size()), 0, c.bits, 0, width, row.data(),
                                 outBytes, 0, &end);
        for (long i = 0; i < width; ++i) {
            const unsigned v = c.bits == 4 ? (i % 2 ? row[size_t(i / 2)] & 15 : row[size_t(i / 2)] >> 4)
                                           : row[size_t(i)];
            EXPECT_EQ(v, c.pixels[size_t(i)]) << "pixel " << i;
        }
        for (long i = outBytes; i < 8; ++i)
            EXPECT_EQ(row[size_t(i)], 0xEE) << "written past the row";
    }
    // A move down ends the line and tells where the next line's codes start.
    {
        const std::vector<uint8_t> codes{0x02, 0x04, 0x00, 0x02, 0x03, 0x02, 0x01, 0x06};
        std::vector<uint8_t> row(8, 0xEE);
        bool end = true;
        CBmpImage::RleMove move;
        EXPECT_EQ(CBmpImage::DecodeRleLine(codes.data(), long(codes.size()), 0, 8, 0, 8, row.data(), 8, 0, &end, 0,
                                           &move),
                  6);
        EXPECT_FALSE(end);
        EXPECT_EQ(move.linesDown, 2);
        EXPECT_EQ(move.nextX, 5);
        EXPECT_EQ(row, (std::vector<uint8_t>{4, 4, 0, 0, 0, 0, 0, 0}));
        // The line it lands on starts at that column.
        CBmpImage::DecodeRleLine(codes.data(), long(codes.size()), 6, 8, 0, 8, row.data(), 8, 0, &end, 5);
        EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 0, 0, 6, 0, 0}));
    }
    // An absolute run of 255 pixels is passed over as 256 bytes when later codes are found.
    std::vector<uint8_t> codes{0x00, 0xFF};
    codes.resize(2 + 256, 1);
    codes.insert(codes.end(), {0x02, 0x09, 0x00, 0x00});
    std::vector<uint8_t> row(2, 0);
    bool end = false;
    CBmpImage::DecodeRleLine(codes.data(), long(codes.size()), 0, 8, 255, 2, row.data(), 2, 0, &end);
    EXPECT_EQ(row, (std::vector<uint8_t>{9, 9}));
}

TEST(BmpCodedLines, ByteRunsStopAtTheLimit)
{
    const uint8_t in[] = {0x80, 0x07, 0x01, 0x01, 0x02};
    std::vector<uint8_t> out(200, 0);
    long inPos = 0, outPos = 0;
    CBmpImage::DecodeByteRuns(in, sizeof in, inPos, out.data(), outPos, 131);
    EXPECT_EQ(outPos, 131);
    EXPECT_EQ(out[128], 7);
    EXPECT_EQ(out[129], 1);
    EXPECT_EQ(out[130], 2);
    EXPECT_EQ(inPos, 5);
}

TEST(BmpRle4, SmallEncoderFileReadsAsItsLines)
{
    // 11 x 3 picture, 16 colours of the library's own ramp but not grey (to keep type 4).
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < 16; ++i)
        colours.push_back((i * 16) << 16 | (255 - i * 16) << 8 | (i * 5));
    std::vector<std::vector<uint8_t>> top{{1, 1, 1, 2, 2, 3, 4, 5, 5, 5, 15},
                                          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                          {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 14}};
    std::vector<std::vector<uint8_t>> bottomUp(top.rbegin(), top.rend());
    TempDir dir;
    const std::string path = dir.File("rle4.bmp");
    TempDir::WriteFile(path, HandBmp(11, 3, 4, 2, colours, EncodeRle4(bottomUp)));
    Opened o = OpenBmp(path);
    EXPECT_EQ(o.format.type, 4);
    auto band = ReadBand(*o.image, ImageRect{0, 0, 11, 3});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) {
            const uint8_t b = band->GetData()[y * band->Format().rowBytes + x / 2];
            EXPECT_EQ(x % 2 ? b & 15 : b >> 4, top[size_t(y)][size_t(x)]) << x << "," << y;
        }
    EXPECT_EQ(ExpandRgb(*band, 11, 3), MagickRgb(path));
    // A band from column 3 decodes the same pixels.
    auto part = ReadBand(*o.image, ImageRect{3, 1, 10, 3});
    EXPECT_EQ(ExpandRgb(*part, 7, 2), Crop(ExpandRgb(*band, 11, 3), 11, ImageRect{3, 1, 10, 3}));
    // Drawing gets the coded rows expanded.
    CDIBitmap* dib = o.image->GetDIBitmap(nullptr);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->GetBitmapInfo()->bmiHeader.biCompression, 0u);
    EXPECT_EQ(static_cast<const uint8_t*>(dib->GetBits())[2 * 8] >> 4, 1);  // top row, stored last
}

TEST(BmpResolution, PixelsPerMetreReadAndWritten)
{
    TempDir dir;
    const std::string path = dir.File("res.bmp");
    std::string pixels(4, '\0');
    TempDir::WriteFile(path, HandBmp(1, 1, 24, 0, {}, pixels, 0, 2834));
    Opened o = OpenBmp(path);
    ImageResolution res;
    o.image->GetResolution(&res);
    EXPECT_EQ(res.horizontal, 4717517);
    EXPECT_EQ(res.vertical, 4717517);

    TempDir::WriteFile(path, HandBmp(1, 1, 24, 0, {}, pixels, 0, 0));
    Opened zero = OpenBmp(path);
    zero.image->GetResolution(&res);
    EXPECT_EQ(res.horizontal, 0x00480000);

    const std::string out = dir.File("out.bmp");
    std::unique_ptr<CComImage> w(CComImage::CreateByFormat(ImageFormatBmp));
    ImageRect bounds{0, 0, 2, 2};
    ImageResolution dpi72;
    w->OpenWrite(OpenForWriting(out), &bounds, 7, &dpi72, nullptr);
    w->FinishWrite();
    w.reset();
    const std::string file = TempDir::ReadFile(out);
    ASSERT_GE(file.size(), 46u);
    uint32_t ppm;
    std::memcpy(&ppm, file.data() + 38, 4);
    EXPECT_EQ(ppm, 2834u);
}

// A band of the type whose pixel (x, y) is value(x, y) (indices, grey levels or RGB samples).
std::unique_ptr<CImageBuffer> MakeBand(long w, long h, int type, PaletteData* palette)
{
    BandRegion region;
    region.imageWidth = int32_t(w);
    region.imageHeight = int32_t(h);
    region.rect = ImageRect{0, 0, int32_t(w), int32_t(h)};
    auto band = std::make_unique<CImageBuffer>(region);
    PixelFormat f = PixelFormat::ForWidth(w, type);
    f.palette = palette;
    band->SetFormat(f);
    uint8_t* d = band->GetData();
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            uint8_t* row = d + y * f.rowBytes;
            const unsigned v = unsigned(x * 7 + y * 13 + (x * y) % 5);
            switch (type) {
            case 1: if ((x + y) % 3 == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8)); break;
            case 2: case 4: row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
            case 3: case 5: row[x] = uint8_t(v); break;
            default: row[3 * x] = uint8_t(v); row[3 * x + 1] = uint8_t(v * 3); row[3 * x + 2] = uint8_t(255 - v); break;
            }
        }
    return band;
}

PaletteData* ColourPalette(int n)
{
    PaletteData* p = PaletteAlloc(n);
    unsigned char* e = PaletteEntries(p);
    for (int i = 0; i < n; ++i) {
        e[3 * i] = uint8_t(i * 37);
        e[3 * i + 1] = uint8_t(255 - i);
        e[3 * i + 2] = uint8_t(i * 11);
    }
    return p;
}

class WrittenBmp : public ::testing::TestWithParam<int> {};

TEST_P(WrittenBmp, ReadsBackEqualInBothTools)
{
    const int type = GetParam();
    const long w = 29, h = 11;
    TempDir dir;
    const std::string path = dir.File("w.bmp");
    PaletteData* palette = type == 4 ? ColourPalette(16) : type == 5 ? ColourPalette(256) : nullptr;
    auto band = MakeBand(w, h, type, palette);
    const std::string expected = ExpandRgb(*band, w, h);
    {
        std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
        ImageRect bounds{0, 0, int32_t(w), int32_t(h)};
        ImageResolution res;
        image->OpenWrite(OpenForWriting(path), &bounds, type, &res,
                         palette ? CopyPaletteData(palette) : nullptr);
        const std::string before(reinterpret_cast<const char*>(band->GetData()), size_t(band->Format().rowBytes * h));
        image->WriteRows(band.get());
        EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(band->GetData()), before.size()))
            << "the band is handed back as it came";
        image->FinishWrite();
    }
    PaletteFree(palette);
    const std::string file = TempDir::ReadFile(path);
    uint32_t size;
    std::memcpy(&size, file.data() + 2, 4);
    EXPECT_EQ(size, file.size());

    Opened o = OpenBmp(path);
    // A 16-step grey ramp is no 256-entry ramp: 4-bit grey reads back as 4-bit palette.
    EXPECT_EQ(o.format.type, type == 2 ? 4 : type);
    auto back = ReadBand(*o.image, ImageRect{0, 0, int32_t(w), int32_t(h)});
    const std::string ours = ExpandRgb(*back, w, h);
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(ours, MagickRgb(path));
    EXPECT_EQ(ours, PnmRgb(Output("bmptopnm '" + path + "' 2>/dev/null")));
}

INSTANTIATE_TEST_SUITE_P(Types, WrittenBmp, ::testing::Values(1, 2, 3, 4, 5, 7));

TEST(BmpWrite, BandFromColumnThreeKeepsTheBitsAround)
{
    TempDir dir;
    const std::string path = dir.File("b.bmp");
    std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
    ImageRect bounds{0, 0, 20, 2};
    ImageResolution res;
    CMemoryFile* mem = CreateMemoryFile(16);
    mem->Open(CComFile::modeReadWrite);
    image->OpenWrite(mem, &bounds, 1, &res, nullptr);
    auto whole = MakeBand(20, 2, 1, nullptr);
    whole->Fill(0);  // all black
    image->WriteRows(whole.get());
    auto part = MakeBand(9, 2, 1, nullptr);
    part->Fill(0xFF);  // white
    BandRegion r = part->Region();
    r.rect = ImageRect{3, 0, 12, 2};
    part->SetRegion(r);
    image->WriteRows(part.get());
    auto back = ReadBand(*image, bounds);
    for (int x = 0; x < 20; ++x) {
        const int bit = (back->GetData()[x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(bit, x >= 3 && x < 12 ? 1 : 0) << x;
    }
    // Read from column 3: the same bits as the whole row without its first three pixels.
    auto from3 = ReadBand(*image, ImageRect{3, 0, 20, 2});
    EXPECT_EQ(ExpandRgb(*from3, 17, 2), Crop(ExpandRgb(*back, 20, 2), 20, ImageRect{3, 0, 20, 2}));
}

TEST(BmpWrite, SixteenBitRowsAreThePlainFiveFiveFiveLayout)
{
    // Type 6 pixels are the 16-bit layout of the format: written as they are, read back the
    // same by this class and by ImageMagick.
    const long w = 32, h = 3;
    TempDir dir;
    const std::string path = dir.File("s.bmp");
    BandRegion region;
    region.imageWidth = int32_t(w);
    region.imageHeight = int32_t(h);
    region.rect = ImageRect{0, 0, int32_t(w), int32_t(h)};
    CImageBuffer band(region);
    band.SetFormat(PixelFormat::ForWidth(w, 6));
    auto word = [](long x, long y) { return unsigned((x % 32) << 10 | ((31 - x + y) % 32) << 5 | ((x * 7 + y) % 32)); };
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            uint8_t* p = band.GetData() + y * band.Format().rowBytes + 2 * x;
            p[0] = uint8_t(word(x, y));
            p[1] = uint8_t(word(x, y) >> 8);
        }
    const std::string rows(reinterpret_cast<const char*>(band.GetData()), size_t(band.Format().rowBytes * h));
    {
        std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
        ImageRect bounds = region.rect;
        ImageResolution res;
        image->OpenWrite(OpenForWriting(path), &bounds, 6, &res, nullptr);
        image->WriteRows(&band);
        image->FinishWrite();
    }
    const std::string file = TempDir::ReadFile(path);
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(uint8_t(file[28]), 16);
    EXPECT_EQ(uint8_t(file[30]), 0) << "no colour masks";
    Opened o = OpenBmp(path);
    EXPECT_EQ(o.format.type, 6);
    auto back = ReadBand(*o.image, region.rect);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->GetData()), rows.size()), rows);
    const std::string magick = MagickRgb(path);
    ASSERT_EQ(magick.size(), size_t(3 * w * h));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const unsigned v = word(x, y);
            const uint8_t* px = reinterpret_cast<const uint8_t*>(magick.data()) + 3 * (y * w + x);
            EXPECT_EQ(px[0] >> 3, (v >> 10) & 31) << x << "," << y;
            EXPECT_EQ(px[1] >> 3, (v >> 5) & 31) << x << "," << y;
            EXPECT_EQ(px[2] >> 3, v & 31) << x << "," << y;
        }
}

TEST(BmpWrite, RefusedTypesLeaveNoFile)
{
    TempDir dir;
    for (int type : {8, 0, 9}) {
        const std::string path = dir.File("t.bmp");
        std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
        ImageRect bounds{0, 0, 4, 4};
        ImageResolution res;
        EXPECT_EQ(CodeOf([&] { OpenWriteOrDelete(*image, new CComDiskFile(path.c_str()), &bounds, type, &res, nullptr); }),
                  BMPParamErr);
        EXPECT_FALSE(TempDir::Exists(path)) << type;
    }
}

TEST(BmpWrite, MemoryStreamHoldsTheRowsAndKeepsItsLength)
{
    CMemoryFile* mem = CreateMemoryFile(5000);
    mem->Open(CComFile::modeReadWrite);
    std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
    ImageRect bounds{0, 0, 5, 3};
    ImageResolution res;
    image->OpenWrite(mem, &bounds, 7, &res, nullptr);
    auto band = MakeBand(5, 3, 7, nullptr);
    image->WriteRows(band.get());
    image->FinishWrite();
    EXPECT_EQ(mem->GetLength(), 5000);
    const auto* bytes = static_cast<const uint8_t*>(mem->GetBuffer());
    // Last picture row first, blue green red.
    EXPECT_EQ(bytes[54], band->GetData()[2 * band->Format().rowBytes + 2]);
    EXPECT_EQ(bytes[56], band->GetData()[2 * band->Format().rowBytes + 0]);
}

TEST(BmpRead, TopDownFileReadsTopDown)
{
    TempDir dir;
    const std::string path = dir.File("td.bmp");
    // 1 x 2 picture, top-down: first stored row is the top one (red).
    std::string pixels("\x00\x00\xff\x00\x00\xff\x00\x00", 8);
    std::string file = HandBmp(1, 2, 24, 0, {}, pixels);
    const int32_t neg = -2;
    std::memcpy(&file[22], &neg, 4);
    TempDir::WriteFile(path, file);
    Opened o = OpenBmp(path);
    EXPECT_EQ(ReadAllRgb(*o.image, 1, 2), std::string("\xff\x00\x00\x00\xff\x00", 6));
}

TEST(BmpHostile, EveryTruncationAndDamageGivesTheFormatError)
{
    TempDir dir;
    const std::string src = dir.File("src.bmp");
    ASSERT_EQ(0, Shell("convert -seed 7 -size 19x7 plasma:fractal -colors 20 -type Palette -compress RLE BMP3:'" +
                     src + "' 2>/dev/null"));
    const std::string rle = TempDir::ReadFile(src);
    ASSERT_EQ(0, Shell("convert -seed 7 -size 19x7 plasma:fractal -type TrueColor BMP3:'" + src + "'"));
    const std::string rgb = TempDir::ReadFile(src);
    const std::string path = dir.File("h.bmp");
    // Keeps the library's shared state alive between the many short-lived images.
    std::unique_ptr<CComImage> keep(CComImage::CreateByFormat(ImageFormatBmp));
    for (const std::string* whole : {&rle, &rgb}) {
        // (An empty memory stream has no block at all: the stream itself refuses it.)
        for (size_t n = 1; n < whole->size(); ++n) {
            std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
            const int code = CodeOf([&] {
                OpenOrDelete(*image, MemoryStreamOf(whole->substr(0, n)));
                auto band = ReadBand(*image, ImageRect{-2, -1, 30, 9});
            });
            // A run-length file cut inside its codes opens (its header's sizes are patched
            // below); everything else is refused.
            EXPECT_EQ(code, BMPParamErr) << n;
        }
    }
    // Header sizes that say the codes are shorter than they are: lines end where the codes end.
    std::string patched = rle.substr(0, rle.size() - 9);
    const uint32_t newSize = uint32_t(patched.size());
    std::memcpy(&patched[2], &newSize, 4);
    TempDir::WriteFile(path, patched);
    Opened o = OpenBmp(path);
    auto band = ReadBand(*o.image, ImageRect{0, 0, 19, 7});
    EXPECT_NE(band->GetData(), nullptr);

    // Colours used 5000, a pixel block shorter than its rows, run-length coding at 24 bits:
    // damaged. 16-bit pixels with colour masks and 32-bit pixels are valid files of kinds the
    // class does not read: not supported.
    std::string many = HandBmp(1, 1, 8, 0, {0}, std::string(4, '\0'), 5000);
    std::string sixteen = HandBmp(1, 1, 16, 3, {0x7C00, 0x3E0, 0x1F}, std::string(4, '\0'));
    std::string thirtyTwo = HandBmp(1, 1, 32, 0, {}, std::string(4, '\0'));
    std::string shortRows = HandBmp(9, 9, 24, 0, {}, std::string(20, '\0'));
    std::string rleWrongBits = HandBmp(2, 2, 24, 1, {}, std::string(8, '\0'));
    for (const std::string* f : {&many, &shortRows, &rleWrongBits, &sixteen, &thirtyTwo}) {
        TempDir::WriteFile(path, *f);
        std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
        const bool valid = f == &sixteen || f == &thirtyTwo;
        EXPECT_EQ(CodeOf([&] { OpenOrDelete(*image, new CComDiskFile(path.c_str())); }),
                  valid ? NotSupportFormatErr : BMPParamErr);
    }
    // Coded lines whose runs overrun the row and the data, and an end of bitmap: no access
    // outside; pixels no code reaches, and the lines after the end, are index 0.
    const std::string codes("\xFF\x05\x00\x00\x00\x09\x01\x02", 8);
    TempDir::WriteFile(path, HandBmp(4, 3, 8, 1, std::vector<uint32_t>(256, 0x00102030), codes));
    Opened c = OpenBmp(path);
    auto coded = std::make_unique<CImageBuffer>(RegionOf(*c.image, ImageRect{0, 0, 4, 3}));
    PixelFormat f = PixelFormat::ForWidth(4, 5);
    coded->SetFormat(f);
    coded->Fill(0xAA);
    c.image->ReadRows(coded.get());
    const uint8_t* d = coded->GetData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 2 * f.rowBytes), 4), std::string("\x05\x05\x05\x05"));
    EXPECT_EQ(d[1 * f.rowBytes], 1);
    EXPECT_EQ(d[1 * f.rowBytes + 1], 2);
    EXPECT_EQ(d[1 * f.rowBytes + 2], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), 4), std::string(4, '\0'));
}

// Compressions the class does not read (colour masks, embedded JPEG or PNG, Huffman, values
// no file format defines), at every bit count it reads: refused when the file opens as a format
// that is not supported, never opened as a picture whose every pixel is index 0. Among them a
// 1,086-byte bilevel file whose header claims 127 x 16,777,280 pixels: loaded for display it is
// refused before anything is sized by its header.
TEST(BmpHostile, CompressionsTheClassDoesNotReadAreRefusedAsNotSupported)
{
    TempDir dir;
    const std::string path = dir.File("c.bmp");
    for (int bits : {1, 4, 8, 24}) {
        // A red 4 x 2 picture: colour 1 of the table, or red pixels stored blue, green, red.
        const long w = 4, h = 2, stride = ((w * bits + 31) / 32) * 4;
        std::vector<uint32_t> colours;
        std::string rows;
        if (bits == 24) {
            std::string row;
            for (long x = 0; x < w; ++x)
                row += std::string("\x00\x00\xff", 3);
            row.resize(size_t(stride), '\0');
            rows = row + row;
        } else {
            colours.assign(size_t(1) << bits, 0);
            colours[1] = 0x00FF0000;
            std::string row(size_t(stride), '\0');
            for (long x = 0; x < w; ++x)
                PixelRow::Set(reinterpret_cast<uint8_t*>(row.data()), x, bits, 1);
            rows = row + row;
        }
        for (uint32_t compression : {3u, 4u, 5u, 6u, 11u, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, compression " + std::to_string(compression));
            TempDir::WriteFile(path, HandBmp(w, h, bits, int(compression), colours, rows));
            std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatBmp));
            EXPECT_EQ(CodeOf([&] { OpenOrDelete(*image, new CComDiskFile(path.c_str())); }), NotSupportFormatErr);
        }
        // The same file uncompressed is the red picture (a bilevel one black and white: index 1
        // of a table with black first is white).
        TempDir::WriteFile(path, HandBmp(w, h, bits, 0, colours, rows));
        Opened o = OpenBmp(path);
        std::string expected;
        for (long k = 0; k < w * h; ++k)
            expected += bits == 1 ? std::string("\xff\xff\xff", 3) : std::string("\xff\x00\x00", 3);
        EXPECT_EQ(ReadAllRgb(*o.image, w, h), expected) << bits;
    }

    // 127 x 16,777,280 pixels of 1 bit in 1,086 bytes, compression 0x80000000: nothing near the
    // 268 MB its rows would take in memory is asked for.
    const std::string tall =
        HandBmp(127, 16777280, 1, int(0x80000000u), {0x00FFFFFF, 0}, std::string(1024, '\x55'));
    ASSERT_EQ(tall.size(), 1086u);
    TempDir::WriteFile(path, tall);
    size_t largest = 0;
    MemSetFailureHook([&](size_t n) {
        largest = std::max(largest, n);
        return false;
    });
    {
        CComDiskFile disk(path.c_str());
        EXPECT_EQ(CodeOf([&] { std::unique_ptr<CComImage> loaded(LoadImageFile(&disk, nullptr, nullptr)); }),
                  NotSupportFormatErr);
    }
    MemSetFailureHook(nullptr);
    EXPECT_LT(largest, size_t(1) << 20);
}

// Run-length files of our own that move the position (0, 2, dx, dy) and end the bitmap before
// its last line. Their colour 0 is used by no run; the masks tell which pixels codes reach.
struct CodedFixture {
    const char* file;
    int bits;
    std::vector<std::string> reached;  // top row first: X reached by a code, . passed over
};

const CodedFixture kCodedFixtures[] = {
    {"rle8-delta.bmp", 8, {"....XX......", "XXXXXXXXXXXX", ".......XXXXX", "............", "XXXXX.......",
                           "XXXX...XXX.."}},
    {"rle8-early-end.bmp", 8, {"..........", "..........", "..........", "XXXX.X....", "XXXXXXXXXX"}},
    {"rle4-delta.bmp", 4, {".........XX..", ".............", "...XXXX......", ".............", "XXXXX.XXX...."}},
    {"rle4-early-end.bmp", 4, {".........", ".........", "XXX......", "XXXXXXXXX"}},
};

class CodedBmp : public ::testing::TestWithParam<CodedFixture> {};

TEST_P(CodedBmp, ReachedPixelsAsTheReferenceDecoderAndTheRestIndexZero)
{
    const CodedFixture& c = GetParam();
    const std::string path = Fixture(c.file);
    Opened o = OpenBmp(path);
    const long w = o.width, h = o.height;
    ASSERT_EQ(h, long(c.reached.size()));
    ASSERT_EQ(w, long(c.reached[0].size()));
    EXPECT_EQ(o.format.type, c.bits == 8 ? 5 : 4);
    // A band that held other bytes: every pixel is decoded or made index 0.
    auto band = std::make_unique<CImageBuffer>(RegionOf(*o.image, ImageRect{0, 0, int32_t(w), int32_t(h)}));
    band->SetFormat(PixelFormat::ForWidth(w, o.format.type));
    band->Fill(0xAA);
    o.image->ReadRows(band.get());
    const std::string ours = ExpandRgb(*band, w, h), reference = MagickRgb(path);
    ASSERT_EQ(reference.size(), size_t(3 * w * h));
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const unsigned index = PixelRow::Get(band->GetData() + y * band->Format().rowBytes, x, c.bits);
            const std::string at = std::to_string(x) + "," + std::to_string(y);
            if (c.reached[size_t(y)][size_t(x)] == '.') {
                EXPECT_EQ(index, 0u) << at;
            } else {
                EXPECT_NE(index, 0u) << at;
                EXPECT_EQ(ours.substr(size_t(3 * (y * w + x)), 3), reference.substr(size_t(3 * (y * w + x)), 3)) << at;
            }
        }
    // The reference decoder leaves the pixels it skips at colour 0 as well.
    EXPECT_TRUE(SameBytes(ours, reference));
    // Bands from inside the picture give the same pixels.
    for (ImageRect r : {ImageRect{3, 1, int32_t(w), int32_t(h)}, ImageRect{5, 0, 8, 3}, ImageRect{1, 2, 2, 3}}) {
        auto part = ReadBand(*o.image, r);
        EXPECT_EQ(ExpandRgb(*part, r.right - r.left, r.bottom - r.top), Crop(ours, w, r)) << c.file << " " << r.left;
    }
    // Drawing gets the same rows expanded (stored bottom-up).
    CDIBitmap* dib = o.image->GetDIBitmap(nullptr);
    ASSERT_NE(dib, nullptr);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            ASSERT_EQ(PixelRow::Get(static_cast<const uint8_t*>(dib->GetBits()) + (h - 1 - y) * dib->GetRowBytes(), x,
                                    c.bits),
                      PixelRow::Get(band->GetData() + y * band->Format().rowBytes, x, c.bits))
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodedBmp, ::testing::ValuesIn(kCodedFixtures), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

}  // namespace
