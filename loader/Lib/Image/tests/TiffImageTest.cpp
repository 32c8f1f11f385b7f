// TIFF picture files: the directory structure, the directory builder, reading against
// ImageMagick and libtiff's tools, writing checked by them, thumbnail directories and hostile
// files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Image/CComDiskFile.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CTiffIfd.h"
#include "Image/CTiffIfdBuilder.h"
#include "Image/CTiffImage.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "PictureFileTestUtil.h"
#include "TempDir.h"

using namespace pictest;

namespace {

constexpr uint32_t kPixels = 0xFFFFFFF0;  // placeholder: the offset of the pixel data

struct Entry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;  // for RATIONAL and SRATIONAL: numerator, denominator pairs
    std::string bytes = {};        // the values' bytes as they stand (DOUBLE values, say)
};

// The unit size of a TIFF field type, and the size of one of the numbers that make up an
// entry's values (a rational is two of them).
int Unit(uint16_t type)
{
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
    }
}
int NumberSize(uint16_t type) { return type == 5 || type == 10 ? 4 : Unit(type); }

// A TIFF file made by hand: header, one directory at 8, its out-of-line values, then the pixel
// data; kPixels among the values becomes the pixel data's offset.
std::string HandTiff(const std::vector<Entry>& entries, const std::string& pixels, bool bigEndian = false,
                     uint32_t next = 0)
{
    auto put = [bigEndian](std::string& s, uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            s += char(bigEndian ? v >> (8 * (size - 1 - i)) : v >> (8 * i));
    };
    const uint32_t n = uint32_t(entries.size());
    uint32_t data = 8 + 2 + 12 * n + 4;
    std::vector<std::string> values;
    uint32_t pixelsAt = data;
    for (const Entry& e : entries) {
        std::string v;
        if (!e.bytes.empty())
            v = e.bytes;
        else
            for (uint32_t x : e.values)
                put(v, x, NumberSize(e.type));
        values.push_back(v);
        if (v.size() > 4)
            pixelsAt += uint32_t(v.size() + (v.size() & 1));
    }
    std::string s = bigEndian ? "MM" : "II";
    put(s, 42, 2);
    put(s, 8, 4);
    put(s, n, 2);
    std::string area;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string v = values[i];
        if (e.bytes.empty()) {
            v.clear();
            for (uint32_t x : e.values)
                put(v, x == kPixels ? pixelsAt : x, NumberSize(e.type));
        }
        put(s, e.tag, 2);
        put(s, e.type, 2);
        const uint32_t count = uint32_t(v.size() / size_t(Unit(e.type)));
        put(s, count, 4);
        if (v.size() <= 4) {
            s += v + std::string(4 - v.size(), '\0');
        } else {
            put(s, data + uint32_t(area.size()), 4);
            area += v;
            if (area.size() & 1)
                area += '\0';
        }
    }
    put(s, next, 4);
    return s + area + pixels;
}

std::vector<Entry> Gray8(uint32_t w, uint32_t h, uint16_t photometric = 1)
{
    return {{256, 3, {w}}, {257, 3, {h}}, {258, 3, {8}}, {262, 3, {photometric}}, {273, 4, {kPixels}},
            {279, 4, {w * h}}};
}

// A disk stream opened for reading (the reading jobs keep it open while bands are read).
CComFile* OpenedDisk(const std::string& path, int mode = CComFile::modeRead)
{
    auto* f = new CComDiskFile(path.c_str());
    if (mode == CComFile::modeRead)
        f->Open(mode);
    else
        f->OpenOrCreate(mode);
    return f;
}

std::unique_ptr<CTiffImage> OpenTiff(CComFile* file, long ifdOffset = 0)
{
    auto image = std::make_unique<CTiffImage>(0x00480000, 0x00480000);
    image->SetIfdPosition(ifdOffset, 0);
    OpenOrDelete(*image, file);
    return image;
}

std::string ReadAll(CComImage& image)
{
    ImageRect b;
    image.GetBounds(&b);
    auto band = ReadBand(image, b);
    return ExpandRgb(*band, b.right, b.bottom);
}

struct MagickTiffCase {
    const char* name;
    const char* options;  // ImageMagick options making the file
    const char* then;     // a libtiff tool run over it (in, out), or empty
    int type;
};

const MagickTiffCase kMagickTiffCases[] = {
    {"rgbII", "-type TrueColor", "", 7},
    {"rgbMM", "-type TrueColor", "tiffcp -B", 7},
    {"rgbStrips", "-type TrueColor", "tiffcp -r 5", 7},
    {"gray", "-colorspace Gray", "tiffcp -r 4", 3},
    {"palette", "-colors 200 -depth 8 -type Palette", "tiffcp -r 6", 5},
    {"bilevel", "-monochrome -depth 1", "tiffcp -r 3", 1},
    {"bilevelMinIsWhite", "-monochrome -depth 1 -define quantum:polarity=min-is-white", "", 1},
    {"rgba", "-alpha set", "tiffcp -r 5", 7},
};

class MagickTiff : public ::testing::TestWithParam<MagickTiffCase> {};

TEST_P(MagickTiff, ReadsPixelExactAsImageMagick)
{
    const MagickTiffCase& c = GetParam();
    TempDir dir;
    const std::string made = dir.File("made.tif"), path = dir.File("t.tif");
    ASSERT_EQ(0, Shell("convert -seed 7 -size 37x23 plasma:fractal -depth 8 " + std::string(c.options) +
                       " -compress none TIFF:'" + made + "' 2>/dev/null"));
    if (*c.then)
        ASSERT_EQ(0, Shell(std::string(c.then) + " -c none '" + made + "' '" + path + "'"));
    else
        ASSERT_EQ(0, Shell("cp '" + made + "' '" + path + "'"));
    auto image = OpenTiff(OpenedDisk(path));
    PixelFormat f;
    image->GetPixelFormat(&f);
    EXPECT_EQ(f.type, c.type);
    const std::string ours = ReadAll(*image);
    EXPECT_EQ(ours, MagickRgb(path));
    // Bands starting inside strips and at odd columns, and bands reaching outside the picture.
    for (ImageRect r : {ImageRect{13, 7, 37, 16}, ImageRect{3, 1, 20, 23}, ImageRect{0, 12, 37, 13}}) {
        auto band = ReadBand(*image, r);
        EXPECT_EQ(ExpandRgb(*band, r.right - r.left, r.bottom - r.top), Crop(ours, 37, r))
            << c.name << " from column " << r.left << " row " << r.top;
    }
    auto outside = ReadBand(*image, ImageRect{-3, -2, 40, 25});
    EXPECT_EQ(Crop(ExpandRgb(*outside, 43, 27), 43, ImageRect{3, 2, 40, 25}), ours);
}

INSTANTIATE_TEST_SUITE_P(Files, MagickTiff, ::testing::ValuesIn(kMagickTiffCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffRead, HandMadeLayouts)
{
    TempDir dir;
    const std::string path = dir.File("h.tif");
    const std::string gray(6, '\x40');

    // II and MM with the same grey picture; no RowsPerStrip: one strip.
    std::string le = HandTiff(Gray8(3, 2), gray), be = HandTiff(Gray8(3, 2), gray, true);
    auto a = OpenTiff(MemoryStreamOf(le)), b = OpenTiff(MemoryStreamOf(be));
    EXPECT_EQ(ReadAll(*a), ReadAll(*b));
    EXPECT_EQ(ReadAll(*a), std::string(18, '\x40'));
    // Absent resolutions read as 72 dpi, absent SamplesPerPixel as 1, absent NewSubfileType as
    // all bits.
    ImageResolution res;
    a->GetResolution(&res);
    EXPECT_EQ(res.horizontal, 0x00480000);
    EXPECT_EQ(a->GetSubfileType(), -1);

    // WhiteIsZero bilevel with all bits 0 reads as all 1 bits (white).
    auto wiz = OpenTiff(MemoryStreamOf(HandTiff({{256, 3, {12}}, {257, 3, {2}}, {258, 3, {1}}, {262, 3, {0}},
                                                  {273, 4, {kPixels}}, {279, 4, {4}}},
                                                 std::string(4, '\0'))));
    auto band = ReadBand(*wiz, ImageRect{0, 0, 12, 2});
    EXPECT_EQ(band->GetData()[0], 0xFF);
    EXPECT_EQ(band->GetData()[band->Format().rowBytes], 0xFF);

    // A palette with a ColorMap of 768 values; 0xFF80 gives 0xFF.
    std::vector<uint32_t> map(768, 0);
    map[0] = 0xFF80;
    map[256 + 1] = 0x1234;
    auto pal = OpenTiff(MemoryStreamOf(HandTiff({{256, 3, {2}}, {257, 3, {1}}, {258, 3, {8}}, {262, 3, {3}},
                                                  {273, 4, {kPixels}}, {320, 3, map}},
                                                 std::string("\x00\x01", 2))));
    PixelFormat f;
    pal->GetPixelFormat(&f);
    EXPECT_EQ(f.type, 5);
    ASSERT_EQ(PaletteCount(f.palette), 256);
    EXPECT_EQ(PaletteEntries(f.palette)[0], 0xFF);
    EXPECT_EQ(PaletteEntries(f.palette)[3 + 1], 0x12);

    // XResolution 300/1 and a rational with denominator 0.
    std::vector<Entry> e = Gray8(3, 2);
    e.push_back({282, 5, {300, 1}});
    e.push_back({283, 5, {300, 0}});
    auto r = OpenTiff(MemoryStreamOf(HandTiff(e, gray)));
    r->GetResolution(&res);
    EXPECT_EQ(res.horizontal, 300 * 65536);
    EXPECT_EQ(res.vertical, 0);

    // A magic number other than 42 reads normally.
    std::string not42 = le;
    not42[2] = 7;
    EXPECT_EQ(ReadAll(*OpenTiff(MemoryStreamOf(not42))), std::string(18, '\x40'));
}

TEST(TiffRead, RefusedLayoutsGiveTheirCodes)
{
    const std::string gray(6, '\x40');
    auto with = [&](uint16_t tag, uint16_t type, std::vector<uint32_t> v) {
        std::vector<Entry> e = Gray8(3, 2);
        bool replaced = false;
        for (Entry& x : e)
            if (x.tag == tag) {
                x = Entry{tag, type, v};
                replaced = true;
            }
        if (!replaced)
            e.push_back({tag, type, v});
        std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        return HandTiff(e, gray);
    };
    struct Case {
        const char* what;
        std::string file;
        int code;
    } cases[] = {
        {"Compression 5", with(259, 3, {5}), TIFFNotSupportCompressionErr},
        {"BitsPerSample 4", with(258, 3, {4}), TIFFNotSupportModeErr},
        {"Photometric 5", with(262, 3, {5}), TIFFNotSupportModeErr},
        {"Photometric 6 uncompressed", with(262, 3, {6}), TIFFNotSupportCompressionErr},
        {"no Photometric", HandTiff({{256, 3, {3}}, {257, 3, {2}}, {258, 3, {8}}, {273, 4, {kPixels}}}, gray),
         TIFFNotSupportModeErr},
        {"RGB of 1-bit samples", with(258, 3, {1}).replace(0, 0, "") , 0},
        {"header XX", "XX" + with(258, 3, {8}).substr(2), TIFFBadHeaderErr},
        {"strip beyond the file", with(273, 4, {100000}), TIFFDataErr},
        {"strip index beyond StripOffsets", with(278, 3, {1}), TIFFBadTagErr},
        {"RowsPerStrip 0", with(278, 3, {0}), TIFFBadTagErr},
        {"no StripOffsets", HandTiff({{256, 3, {3}}, {257, 3, {2}}, {258, 3, {8}}, {262, 3, {1}}}, gray),
         TIFFBadTagErr},
        {"XResolution stored as LONG", with(282, 4, {72}), TIFFBadTagErr},
        {"huge count", with(279, 4, std::vector<uint32_t>(1, 6)).replace(8 + 2 + 12 * 5 + 4, 4, "\xff\xff\xff\x3f", 4),
         TIFFBadTagErr},
        {"width 0", with(256, 3, {0}), TIFFNotSupportModeErr},
        {"planar", with(284, 3, {2}), 0},
        {"tag 2002 over 65535 bytes", with(2002, 1, std::vector<uint32_t>(70000, 1)), TIFFBadTagErr},
    };
    // 1-bit RGB: rows not laid out that way.
    cases[5].file = HandTiff({{256, 3, {3}}, {257, 3, {2}}, {258, 3, {1, 1, 1}}, {262, 3, {2}},
                              {273, 4, {kPixels}}, {277, 3, {3}}},
                             gray);
    cases[5].code = TIFFNotSupportModeErr;
    for (const Case& c : cases) {
        std::unique_ptr<CTiffImage> image;
        const int code = CodeOf([&] {
            image = OpenTiff(MemoryStreamOf(c.file));
            ReadAll(*image);
        });
        EXPECT_EQ(code, c.code) << c.what;
    }
    CMemoryFile* xx = MemoryStreamOf("XX" + std::string(20, '\0'));
    EXPECT_EQ(CodeOf([&] { TiffNextIfdOffset(xx, 0); }), TIFFBadHeaderErr);
    delete xx;
}

// Entries of every field type: one the reader passes over never refuses the picture for its
// type (other writers' EXIF, GPS and Interoperability pointers of field type 13, private
// entries of the TIFF 6.0 types 6-12, a text stored as SHORT); one it needs with a type whose
// values it cannot use is a damaged tag, never a value of 0. Both byte orders.
TEST(TiffRead, FieldTypesOfEntriesPassedOverOrNeeded)
{
    const std::string gray(6, '\x40');
    const std::string doubleBytes("\x00\x00\x00\x00\x00\x00\x06\xc0", 8);  // -2.75, little-endian
    const std::string block = "Type=3\r\n[end]\r\n";
    auto with = [](std::vector<Entry> e, std::vector<Entry> more) {
        for (const Entry& m : more) {
            auto same = std::find_if(e.begin(), e.end(), [&](const Entry& x) { return x.tag == m.tag; });
            if (same != e.end())
                *same = m;
            else
                e.push_back(m);
        }
        std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        return e;
    };
    std::vector<uint32_t> map(768, 0);
    const std::vector<Entry> palette = {{256, 3, {3}}, {257, 3, {2}}, {258, 3, {8}}, {262, 3, {3}},
                                        {273, 4, {kPixels}}, {279, 4, {6}}, {320, 3, map}};
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int code;
    };
    const Case cases[] = {
        {"EXIF, GPS and Interoperability pointers of type 13",
         with(Gray8(3, 2), {{34665, 13, {8}}, {34853, 13, {8}}, {40965, 13, {8}}}), 0},
        {"SubIFDs: three offsets of type 13", with(Gray8(3, 2), {{330, 13, {8, 8, 8}}}), 0},
        {"SBYTE inline and out of line", with(Gray8(3, 2), {{40000, 6, {0xFB, 7}}, {40001, 6, {1, 2, 3, 4, 5}}}), 0},
        {"UNDEFINED: tag 300, and an ICC profile", with(Gray8(3, 2), {{300, 7, {5}}, {34675, 7, {}, "profile!"}}), 0},
        {"SSHORT inline and out of line", with(Gray8(3, 2), {{40002, 8, {0xFFFE}}, {40003, 8, {1, 2, 3}}}), 0},
        {"SLONG", with(Gray8(3, 2), {{40004, 9, {0xFFFFFFF0}}, {40005, 9, {1, 2}}}), 0},
        {"SRATIONAL", with(Gray8(3, 2), {{40006, 10, {0xFFFFFFFB, 4}}}), 0},
        {"FLOAT", with(Gray8(3, 2), {{40007, 11, {0x3F000000}}}), 0},
        {"DOUBLE", with(Gray8(3, 2), {{40008, 12, {}, doubleBytes}}), 0},
        {"Make stored as SHORT", with(Gray8(3, 2), {{271, 3, {5}}}), 0},
        {"ResolutionUnit stored as SSHORT", with(Gray8(3, 2), {{296, 8, {2}}}), 0},
        {"the information block as UNDEFINED", with(Gray8(3, 2), {{2002, 7, {}, block}}), 0},

        {"NewSubfileType stored as SLONG", with(Gray8(3, 2), {{254, 9, {0}}}), TIFFBadTagErr},
        {"ImageWidth stored as SSHORT", with(Gray8(3, 2), {{256, 8, {3}}}), TIFFBadTagErr},
        {"ImageLength stored as SLONG", with(Gray8(3, 2), {{257, 9, {2}}}), TIFFBadTagErr},
        {"BitsPerSample stored as SBYTE", with(Gray8(3, 2), {{258, 6, {8}}}), TIFFBadTagErr},
        {"Compression stored as FLOAT", with(Gray8(3, 2), {{259, 11, {0x3F800000}}}), TIFFBadTagErr},
        {"Photometric stored as UNDEFINED", with(Gray8(3, 2), {{262, 7, {1}}}), TIFFBadTagErr},
        {"FillOrder stored as SSHORT", with(Gray8(3, 2), {{266, 8, {1}}}), TIFFBadTagErr},
        {"StripOffsets stored as SLONG", with(Gray8(3, 2), {{273, 9, {kPixels}}}), TIFFBadTagErr},
        {"PlanarConfiguration stored as DOUBLE", with(Gray8(3, 2), {{284, 12, {}, doubleBytes}}), TIFFBadTagErr},
        {"XResolution stored as SRATIONAL", with(Gray8(3, 2), {{282, 10, {72, 1}}}), TIFFBadTagErr},
        {"YResolution stored as DOUBLE", with(Gray8(3, 2), {{283, 12, {}, doubleBytes}}), TIFFBadTagErr},
        {"ColorMap stored as SSHORT", with(palette, {{320, 8, map}}), TIFFBadTagErr},
        {"the information block as SHORT", with(Gray8(3, 2), {{2002, 3, {1, 2, 3}}}), TIFFBadTagErr},
        {"the information block as DOUBLE", with(Gray8(3, 2), {{2002, 12, {}, doubleBytes}}), TIFFBadTagErr},
    };
    for (const Case& c : cases)
        for (const bool mm : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (mm ? ", MM" : ", II"));
            std::unique_ptr<CTiffImage> image;
            std::string pixels;
            EXPECT_EQ(CodeOf([&] {
                          image = OpenTiff(MemoryStreamOf(HandTiff(c.entries, gray, mm)));
                          pixels = ReadAll(*image);
                      }),
                      c.code);
            if (c.code == 0) {
                EXPECT_EQ(pixels, std::string(18, '\x40'));
            }
        }

    // The information block stored as UNDEFINED is the block's bytes.
    auto image = OpenTiff(MemoryStreamOf(HandTiff(with(Gray8(3, 2), {{2002, 7, {}, block}}), gray)));
    unsigned short length = 0;
    const auto* data = static_cast<const char*>(image->GetInfoBlockData(&length));
    ASSERT_EQ(length, block.size());
    EXPECT_EQ(std::string(data, length), block);

    // In the directory: a pointer of type 13 reads as a LONG, SBYTE and UNDEFINED values as
    // bytes, and an entry whose values its class cannot take keeps its count but no values.
    CMemoryFile* mem = MemoryStreamOf(HandTiff(with(Gray8(3, 2), {{271, 3, {5}},
                                                                  {34665, 13, {8}},
                                                                  {40001, 6, {1, 2, 0xFD, 4, 5}},
                                                                  {40003, 8, {1, 2, 3}},
                                                                  {40008, 12, {}, doubleBytes + doubleBytes}}),
                                               gray, true));
    CTiffIfd ifd;
    ifd.Read(mem, 0);
    EXPECT_EQ(ifd.GetValueOf(34665, 1), 8u);
    auto* sbytes = dynamic_cast<CTiffByteTag*>(ifd.Find(40001));
    ASSERT_NE(sbytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sbytes->m_pData), 5), std::string("\x01\x02\xfd\x04\x05", 5));
    for (uint16_t tag : {271, 40003, 40008}) {
        SCOPED_TRACE(tag);
        CTiffTag* e = ifd.Find(tag);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->HasValues());
        EXPECT_EQ(e->GetCount(), tag == 271 ? 1 : tag == 40003 ? 3 : 2);
        EXPECT_EQ(CodeOf([&] { e->GetValue(1); }), TIFFBadTagErr);
        EXPECT_EQ(CodeOf([&] { e->GetFloat(1); }), TIFFBadTagErr);
        char sink[64];
        if (tag == 271) {
            EXPECT_EQ(CodeOf([&] { e->GetData(sink); }), TIFFBadTagErr);
        }
    }
    delete mem;
}

// Entries of field types TIFF 6.0 does not define (0, 14-18 as BigTIFF uses them, 99): a
// private one is passed over, as TIFF 6.0 asks of readers, and the picture opens with the
// pixels it has without it, whether its values would fit the entry or lie elsewhere; a tag the
// library reads (ImageWidth, FillOrder, the information block, the EXIF pointer) of such a type
// is a damaged tag. Both byte orders; the same in exiftool's files, whose first private entry
// is given the type.
TEST(TiffRead, EntriesOfATypeTiffDoesNotDefine)
{
    const std::string gray = "\x10\x20\x30\x40\x50\x60";
    const std::vector<Entry> plain = Gray8(3, 2);
    auto with = [&plain](Entry extra) {
        std::vector<Entry> e = plain;
        e.erase(std::remove_if(e.begin(), e.end(), [&](const Entry& x) { return x.tag == extra.tag; }), e.end());
        e.push_back(extra);
        std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        return e;
    };
    const std::string exiftool[2] = {TempDir::ReadFile(Fixture("foreign/exif-exiftool.tif")),
                                     TempDir::ReadFile(Fixture("foreign/exif-exiftool-mm.tif"))};
    std::string exiftoolPixels;
    ASSERT_EQ(CodeOf([&] { exiftoolPixels = ReadAll(*OpenTiff(MemoryStreamOf(exiftool[0]))); }), 0);
    for (const uint16_t type : {0, 14, 15, 16, 17, 18, 99}) {
        for (const bool mm : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + (mm ? ", MM" : ", II"));
            const std::string without = ReadAll(*OpenTiff(MemoryStreamOf(HandTiff(plain, gray, mm))));
            for (const Entry& e : {Entry{40010, type, {}, "ab"}, Entry{40011, type, {}, "eight by"}}) {
                std::string pixels;
                EXPECT_EQ(CodeOf([&] { pixels = ReadAll(*OpenTiff(MemoryStreamOf(HandTiff(with(e), gray, mm)))); }), 0);
                EXPECT_EQ(pixels, without);
            }
            for (const uint16_t tag : {256, 266, 2002, 34665})
                EXPECT_EQ(CodeOf([&] { ReadAll(*OpenTiff(MemoryStreamOf(HandTiff(with({tag, type, {}, "ab"}), gray, mm)))); }),
                          TIFFBadTagErr)
                    << tag;

            // exiftool's file: its first private entry (0xd001, SBYTE) of the type.
            std::string file = exiftool[mm];
            const std::string entry = mm ? std::string("\xd0\x01\x00\x06", 4) : std::string("\x01\xd0\x06\x00", 4);
            const size_t at = file.find(entry);
            ASSERT_NE(at, std::string::npos);
            file[at + 2] = char(mm ? type >> 8 : type);
            file[at + 3] = char(mm ? type : type >> 8);
            std::string pixels;
            EXPECT_EQ(CodeOf([&] { pixels = ReadAll(*OpenTiff(MemoryStreamOf(file))); }), 0);
            EXPECT_EQ(pixels, exiftoolPixels);
        }
    }
    // The field types the reader knows stay those of TIFF 6.0, IFD (13) and the internal 32767.
    for (int16_t type = -2; type <= 20; ++type)
        EXPECT_EQ(CTiffTag::IsKnownType(type), type >= 1 && type <= 13) << type;
    EXPECT_TRUE(CTiffTag::IsKnownType(32767));
}

// A JPEG-coded TIFF file: cjpeg's stream behind a directory with Compression 6, its first strip
// and interchange-format offsets at the stream.
std::string JpegTiff(const std::string& jpeg, uint32_t w, uint32_t h, bool colour, bool bigEndian,
                     const std::vector<Entry>& extra = {})
{
    std::vector<Entry> e = {{256, 3, {w}},
                            {257, 3, {h}},
                            {258, 3, colour ? std::vector<uint32_t>{8, 8, 8} : std::vector<uint32_t>{8}},
                            {259, 3, {6}},
                            {262, 3, {colour ? 6u : 1u}},
                            {273, 4, {kPixels}},
                            {277, 3, {colour ? 3u : 1u}},
                            {278, 4, {h}},
                            {279, 4, {uint32_t(jpeg.size())}},
                            {284, 3, {1}},
                            {513, 4, {kPixels}},
                            {514, 4, {uint32_t(jpeg.size())}}};
    e.insert(e.end(), extra.begin(), extra.end());
    std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return HandTiff(e, jpeg, bigEndian);
}

TEST(TiffRead, JpegCodedPicturesReadThroughTheJpegClass)
{
    TempDir dir;
    for (const bool colour : {true, false}) {
        const std::string pnm = dir.File(colour ? "c.ppm" : "g.pgm"), jpg = dir.File("p.jpg");
        ASSERT_EQ(0, Shell("convert -seed 3 -size 67x45 plasma:fractal -depth 8 " +
                           std::string(colour ? "" : "-colorspace Gray ") + "'" + pnm + "' 2>/dev/null"));
        ASSERT_EQ(0, Shell("cjpeg -quality 85 -outfile '" + jpg + "' '" + pnm + "'"));
        const std::string jpeg = TempDir::ReadFile(jpg);

        // Our decode of the bare stream.
        CJpegImage plain(ImageResolution{0x00480000, 0x00480000});
        OpenOrDelete(plain, MemoryStreamOf(jpeg));
        const std::string expected = ReadAll(plain);
        ASSERT_EQ(expected.size(), 67u * 45 * 3);

        for (const bool mm : {false, true}) {
            const std::string tif = dir.File(mm ? "mm.tif" : "ii.tif");
            TempDir::WriteFile(tif, JpegTiff(jpeg, 67, 45, colour, mm));
            // libtiff reads the file as a JPEG-coded picture of that size.
            const std::string info = Output("tiffinfo '" + tif + "' 2>&1");
            EXPECT_NE(info.find("Image Width: 67 Image Length: 45"), std::string::npos) << info;
            EXPECT_NE(info.find("Old-style JPEG"), std::string::npos) << info;

            auto image = OpenTiff(OpenedDisk(tif));
            EXPECT_EQ(image->m_nCompression, 6);
            PixelFormat f;
            image->GetPixelFormat(&f);
            EXPECT_EQ(f.type, colour ? 7 : 3);
            EXPECT_EQ(ReadAll(*image), expected) << (mm ? "MM" : "II");

            // Bands top to bottom, the second starting inside a block line, one cut at the left.
            auto banded = OpenTiff(OpenedDisk(tif));
            auto top = ReadBand(*banded, ImageRect{0, 0, 67, 21});
            auto rest = ReadBand(*banded, ImageRect{5, 21, 67, 45});
            EXPECT_EQ(ExpandRgb(*top, 67, 21), Crop(expected, 67, ImageRect{0, 0, 67, 21}));
            EXPECT_EQ(ExpandRgb(*rest, 62, 24), Crop(expected, 67, ImageRect{5, 21, 67, 45}));
        }
    }
}

TEST(TiffRead, JpegCodedPicturesWithBadStreamsGiveErrors)
{
    TempDir dir;
    const std::string pnm = dir.File("c.ppm"), jpg = dir.File("p.jpg");
    ASSERT_EQ(0, Shell("convert -seed 3 -size 16x8 plasma:fractal -depth 8 '" + pnm + "' 2>/dev/null"));
    ASSERT_EQ(0, Shell("cjpeg -outfile '" + jpg + "' '" + pnm + "'"));
    const std::string jpeg = TempDir::ReadFile(jpg);

    // The stream's size or colour differs from the directory's: refused when the file opens,
    // before a buffer is sized by the directory's numbers.
    EXPECT_EQ(CodeOf([&] { OpenTiff(MemoryStreamOf(JpegTiff(jpeg, 16, 9, true, false))); }), TIFFNotSupportModeErr);
    EXPECT_EQ(CodeOf([&] { OpenTiff(MemoryStreamOf(JpegTiff(jpeg, 15, 8, true, false))); }), TIFFNotSupportModeErr);
    EXPECT_EQ(CodeOf([&] { OpenTiff(MemoryStreamOf(JpegTiff(jpeg, 16, 8, false, false))); }), TIFFNotSupportModeErr);
    // A strip offset beyond the file is refused when the file opens: its picture data are missing.
    std::string beyond = JpegTiff(jpeg, 16, 8, true, false);
    beyond.resize(beyond.size() - jpeg.size());
    EXPECT_EQ(CodeOf([&] { OpenTiff(MemoryStreamOf(beyond)); }), TIFFDataErr);
    // Coded data stored lowest bit first is a layout this class does not read.
    EXPECT_EQ(CodeOf([&] { OpenTiff(MemoryStreamOf(JpegTiff(jpeg, 16, 8, true, false, {{266, 3, {2}}}))); }),
              TIFFNotSupportModeErr);
    EXPECT_EQ(CodeOf([&] { OpenTiff(MemoryStreamOf(JpegTiff(jpeg, 16, 8, true, false, {{266, 3, {1}}}))); }), 0);
    // Bytes that are no JPEG stream give the JPEG class's error.
    EXPECT_EQ(CodeOf([&] { OpenTiff(MemoryStreamOf(JpegTiff(std::string(jpeg.size(), 'x'), 16, 8, true, false))); }),
              JPEGParamErr);
    // A stream cut short is damaged, never success.
    EXPECT_NE(CodeOf([&] { ReadAll(*OpenTiff(MemoryStreamOf(JpegTiff(jpeg.substr(0, jpeg.size() / 2), 16, 8, true,
                                                                      false)))); }),
              0);
}

TEST(TiffFixtures, FillOrderTwoReadsTheBitsOfEachByteLowestFirst)
{
    TempDir dir;
    for (const char* name : {"fill-order-2-bilevel.tif", "fill-order-2-gray.tif"}) {
        const std::string path = Fixture(name);
        ASSERT_NE(Output("tiffinfo '" + path + "' 2>&1").find("FillOrder: lsb-to-msb"), std::string::npos) << name;
        auto image = OpenTiff(OpenedDisk(path));
        ImageRect b;
        image->GetBounds(&b);
        const std::string ours = ReadAll(*image);
        EXPECT_TRUE(SameBytes(ours, MagickRgb(path))) << name;
        // The same picture stored highest bit first reads the same.
        const std::string plain = dir.File("plain.tif");
        ASSERT_EQ(0, Shell("tiffcp -c none -f msb2lsb '" + path + "' '" + plain + "'"));
        EXPECT_TRUE(SameBytes(ReadAll(*OpenTiff(OpenedDisk(plain))), ours)) << name;
        // Bands from odd columns and from inside strips.
        for (ImageRect r : {ImageRect{13, 7, b.right, 16}, ImageRect{3, 1, 20, b.bottom}, ImageRect{0, 12, 9, 13}}) {
            auto band = ReadBand(*image, r);
            EXPECT_EQ(ExpandRgb(*band, r.right - r.left, r.bottom - r.top), Crop(ours, b.right, r))
                << name << " from column " << r.left << " row " << r.top;
        }
    }
}

TEST(TiffFixtures, TiledAndNewStyleJpegFilesAreNotSupported)
{
    const std::string tiled = Fixture("tiled-rgb.tif"), jpeg7 = Fixture("jpeg-new-style.tif");
    ASSERT_NE(Output("tiffinfo '" + tiled + "' 2>&1").find("Tile Width: 16"), std::string::npos);
    // The JPEGTables entry has field type 7 (UNDEFINED).
    const std::string dump = Output("tiffdump '" + jpeg7 + "' 2>&1");
    ASSERT_NE(dump.find("Compression (259) SHORT (3) 1<7>"), std::string::npos) << dump;
    ASSERT_NE(dump.find("JPEGTables (347) UNDEFINED (7)"), std::string::npos) << dump;
    for (const auto& expected : {std::pair{tiled, TIFFNotSupportModeErr}, std::pair{jpeg7, TIFFNotSupportCompressionErr}}) {
        const std::string& path = expected.first;
        const int code = expected.second;
        EXPECT_EQ(CodeOf([&] { OpenTiff(OpenedDisk(path)); }), code) << path;
        // The way the program opens a file says the same.
        CComDiskFile file(path.c_str());
        EXPECT_EQ(CodeOf([&] { delete LoadImageFile(&file, nullptr, nullptr); }), code) << path;
    }

    // Hand-made directories: the compression first, then the tiles, also beside entries of
    // field type 7; an entry of field type 7 alone (an ICC profile, which the reader passes
    // over) leaves the picture readable.
    const std::string pixels(6, '\x40');
    const Entry undefined{34675, 7, {}, "profile!"};
    const std::vector<Entry> tiles = {{256, 3, {3}}, {257, 3, {2}}, {258, 3, {8}}, {262, 3, {1}},
                                      {322, 3, {16}}, {323, 3, {16}}, {324, 4, {kPixels}}, {325, 4, {6}}};
    auto plus = [](std::vector<Entry> e, std::vector<Entry> more) {
        e.insert(e.end(), more.begin(), more.end());
        std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        return e;
    };
    struct Case {
        const char* what;
        std::string file;
        int code;
    } cases[] = {
        {"tiles", HandTiff(tiles, pixels), TIFFNotSupportModeErr},
        {"tiles, big-endian", HandTiff(tiles, pixels, true), TIFFNotSupportModeErr},
        {"tiles beside field type 7", HandTiff(plus(tiles, {undefined}), pixels), TIFFNotSupportModeErr},
        {"only TileOffsets", HandTiff(plus(Gray8(3, 2), {{324, 4, {kPixels}}}), pixels), 0},
        {"Compression 7 beside field type 7", HandTiff(plus(Gray8(3, 2), {{259, 3, {7}}, undefined}), pixels),
         TIFFNotSupportCompressionErr},
        {"Compression 7 as LONG, big-endian, tiled",
         HandTiff(plus(tiles, {{259, 4, {7}}, undefined}), pixels, true), TIFFNotSupportCompressionErr},
        {"Compression 5 beside field type 7", HandTiff(plus(Gray8(3, 2), {{259, 3, {5}}, undefined}), pixels),
         TIFFNotSupportCompressionErr},
        {"field type 7 alone", HandTiff(plus(Gray8(3, 2), {undefined}), pixels), 0},
    };
    // A strip layout beside a stray tile tag reads as strips.
    cases[3].file = HandTiff(plus(Gray8(3, 2), {{322, 3, {16}}}), pixels);
    for (const Case& c : cases) {
        const int code = CodeOf([&] { ReadAll(*OpenTiff(MemoryStreamOf(c.file))); });
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST(TiffFixtures, JpegStreamOfOtherHeightIsAFormatErrorBeforeAnyBufferIsSized)
{
    const std::string path = Fixture("jpeg-huge-height.tif");
    ASSERT_NE(Output("tiffinfo '" + path + "' 2>&1").find("Image Length: 2147483647"), std::string::npos);
    // Every request of the block allocator is seen, also those refused for their size.
    size_t largest = 0;
    MemSetFailureHook([&](size_t n) {
        largest = std::max(largest, n);
        return false;
    });
    EXPECT_EQ(CodeOf([&] { OpenTiff(OpenedDisk(path)); }), TIFFNotSupportModeErr);
    CComDiskFile file(path.c_str());
    EXPECT_EQ(CodeOf([&] { delete LoadImageFile(&file, nullptr, nullptr); }), TIFFNotSupportModeErr);
    MemSetFailureHook({});
    EXPECT_LT(largest, size_t(1) << 20);

    // The same stream behind a directory of its own height reads.
    std::string file16 = TempDir::ReadFile(path);
    const size_t at = file16.find(std::string("\x01\x01\x04\x00\x01\x00\x00\x00\xff\xff\xff\x7f", 12));
    ASSERT_NE(at, std::string::npos);
    file16.replace(at + 8, 4, std::string("\x08\x00\x00\x00", 4));
    EXPECT_EQ(CodeOf([&] { ReadAll(*OpenTiff(MemoryStreamOf(file16))); }), 0);
}

TEST(TiffStructure, EntriesAndValues)
{
    EXPECT_EQ(CTiffTag::TypeForTag(256), 3);
    EXPECT_EQ(CTiffTag::TypeForTag(282), 5);
    EXPECT_EQ(CTiffTag::TypeForTag(2002), 0);
    // The unit sizes of every TIFF 6.0 field type, of IFD (13) and of the internal 32767;
    // anything else is no field type.
    for (int16_t type = 1; type <= 13; ++type)
        EXPECT_EQ(CTiffTag::FieldSize(type), Unit(uint16_t(type))) << type;
    EXPECT_EQ(CTiffTag::FieldSize(32767), 4);
    for (int16_t type : {0, 14, 16, 18, 32766, -1, -32768})
        EXPECT_EQ(CodeOf([type] { CTiffTag::FieldSize(type); }), TIFFBadTagErr) << type;

    // Unknown tags take their class from the file type.
    std::vector<Entry> e = Gray8(3, 2);
    e.push_back({40000, 1, {}, "abc"});
    e.push_back({40001, 5, {3, 2}});
    e.push_back({40002, 3, {1, 2, 3}});
    e.push_back({40003, 2, {}, std::string("hello\0", 6)});
    CMemoryFile* mem = MemoryStreamOf(HandTiff(e, std::string(6, '\0')));
    CTiffIfd ifd;
    ifd.Read(mem, 0);
    EXPECT_EQ(ifd.Count(), 10);
    EXPECT_NE(dynamic_cast<CTiffByteTag*>(ifd.Find(40000)), nullptr);
    EXPECT_NEAR(ifd.GetFloatOf(40001, 1), 1.5, 1e-6);
    EXPECT_EQ(ifd.GetValueOf(40002, 3), 3u);
    EXPECT_EQ(CodeOf([&] { ifd.GetValueOf(40002, 4); }), TIFFBadTagErr);
    CTiffByteTag* text = dynamic_cast<CTiffByteTag*>(ifd.Find(40003));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetCount(), 6);
    EXPECT_EQ(text->m_pData[6], 0);
    EXPECT_EQ(ifd.GetValueOf(999, 1), uint32_t(-1));
    EXPECT_EQ(ifd.GetFloatOf(999, 1), -1.0);
    EXPECT_EQ(ifd.SetValueOf(999, 1, 5), 0);
    EXPECT_EQ(TiffNextIfdOffset(mem, 0), 0);
    delete mem;

    CTiffByteTag b(2002);
    b.SetData("12345", 5);
    EXPECT_EQ(b.GetCount(), 6);
    EXPECT_EQ(b.m_nType, 2);
    EXPECT_EQ(b.m_pData[5], 0);
}

TEST(TiffStructure, StripsMoveBehindTheDataArea)
{
    CTiffIfd ifd;
    auto* strips = new CTiffIntegerTag(273);
    ifd.Append(strips);
    strips->SetCount(3);
    for (int k = 1; k <= 3; ++k)
        strips->SetValue(k, uint32_t((k - 1) * 1000));
    auto* x = new CTiffRationalTag(282);
    ifd.Append(x);
    x->SetCount(1);
    x->SetFloat(1, 72.0f);
    CMemoryFile* mem = CreateMemoryFile(16);
    mem->Open(CComFile::modeReadWrite);
    ifd.Write(mem, 1, 0);
    const uint32_t e = 8 + 2 + 24 + 4 + 12 + 8;  // header, directory, strip offsets, rational
    EXPECT_EQ(ifd.GetDataEnd(), long(e));
    EXPECT_EQ(strips->GetValue(2), e + 1000);
    ifd.Write(mem, 0, 0);
    CTiffIfd back;
    back.Read(mem, 0);
    EXPECT_EQ(back.GetValueOf(273, 3), e + 2000);
    EXPECT_EQ(back.GetFloatOf(282, 1), 72.0);
    const auto* bytes = static_cast<const uint8_t*>(mem->GetBuffer());
    uint32_t num, den;
    std::memcpy(&num, bytes + 8 + 2 + 24 + 4 + 12, 4);
    std::memcpy(&den, bytes + 8 + 2 + 24 + 4 + 16, 4);
    EXPECT_EQ(num, 72000u);
    EXPECT_EQ(den, 1000u);
    delete mem;
}

TEST(TiffBuilder, DirectoriesAsSpecified)
{
    {
        CTiffIfdBuilder b(640, 480, 2, 8);
        std::unique_ptr<CTiffIfd> d(b.Build());
        EXPECT_EQ(d->Count(), 14);
        EXPECT_EQ(d->GetValueOf(279, 1), 921600u);
        EXPECT_EQ(d->Find(273)->GetCount(), 1);
        EXPECT_EQ(d->Find(258)->GetCount(), 3);
        EXPECT_EQ(d->GetValueOf(258, 3), 8u);
        std::vector<uint16_t> tags;
        for (CTiffTag* t = d->m_pNext; t; t = t->m_pNext)
            tags.push_back(t->m_nTag);
        EXPECT_EQ(tags, (std::vector<uint16_t>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 284, 296}));
    }
    {
        CTiffIfdBuilder b(10, 4, 1, 1);
        b.SetRowsPerStrip(4);
        std::unique_ptr<CTiffIfd> d(b.Build());
        EXPECT_EQ(d->GetValueOf(279, 1), 8u);
    }
    {
        CTiffIfdBuilder b(10, 480, 1, 8);
        b.SetRowsPerStrip(100);
        b.SetSamplesPerPixel(1);
        EXPECT_EQ(b.m_nRowsPerStrip, 480);
    }
    PaletteData* palette = PaletteAlloc(256);
    PaletteEntries(palette)[0] = 255;
    PaletteEntries(palette)[2] = 16;
    {
        CTiffIfdBuilder gray(4, 4, 1, 8);
        gray.SetPalette(palette);
        std::unique_ptr<CTiffIfd> d(gray.Build());
        EXPECT_EQ(d->Find(320), nullptr);
        CTiffIfdBuilder bare(4, 4, 3, 8);
        std::unique_ptr<CTiffIfd> e(bare.Build());
        EXPECT_EQ(e->Find(320), nullptr);
    }
    {
        CTiffIfdBuilder b(4, 4, 3, 8);
        b.SetPalette(palette);
        std::unique_ptr<CTiffIfd> d(b.Build());
        ASSERT_NE(d->Find(320), nullptr);
        EXPECT_EQ(d->Find(320)->GetCount(), 768);
        // Entry (255, 0, 16) as full-scale 16-bit colours.
        EXPECT_EQ(d->GetValueOf(320, 1), 65535u);
        EXPECT_EQ(d->GetValueOf(320, 257), 0u);
        EXPECT_EQ(d->GetValueOf(320, 513), 4112u);
    }
    PaletteFree(palette);
    {
        CTiffIfdBuilder b(4, 4, 2, 8);
        std::string block(545, 'x');
        b.SetPrivateTag(2002, block.data(), 545);
        std::unique_ptr<CTiffIfd> d(b.Build());
        CTiffTag* t = d->Find(2002);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetCount(), 546);
        EXPECT_EQ(t->m_nType, 2);
        EXPECT_EQ(static_cast<CTiffByteTag*>(t)->m_pData[545], 0);
    }
    {
        CTiffIfdBuilder b(4, 0, 2, 8);
        EXPECT_EQ(CodeOf([&] { delete b.Build(); }), TIFFParamErr);
    }
}

// A band of the type with varied pixels.
std::unique_ptr<CImageBuffer> MakeTiffBand(long w, long h, int type)
{
    BandRegion region;
    region.imageWidth = int32_t(w);
    region.imageHeight = int32_t(h);
    region.rect = ImageRect{0, 0, int32_t(w), int32_t(h)};
    auto band = std::make_unique<CImageBuffer>(region);
    PixelFormat f = PixelFormat::ForWidth(w, type);
    band->SetFormat(f);
    uint8_t* d = band->GetData();
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            uint8_t* row = d + y * f.rowBytes;
            const unsigned v = unsigned(x * 7 + y * 13 + (x * y) % 5);
            switch (type) {
            case 1: if ((x + 2 * y) % 3 == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8)); break;
            case 3: case 5: row[x] = uint8_t(v); break;
            default: row[3 * x] = uint8_t(v); row[3 * x + 1] = uint8_t(v * 3); row[3 * x + 2] = uint8_t(255 - v); break;
            }
        }
    return band;
}

PaletteData* TiffColourPalette()
{
    PaletteData* p = PaletteAlloc(256);
    unsigned char* e = PaletteEntries(p);
    for (int i = 0; i < 256; ++i) {
        e[3 * i] = uint8_t(i * 37);
        e[3 * i + 1] = uint8_t(255 - i);
        e[3 * i + 2] = uint8_t(i * 11);
    }
    return p;
}

void WriteTiff(CComFile* file, long w, long h, int type, CImageBuffer* band, const std::string& block = {},
               PaletteData* palette = nullptr, CTiffImage* image = nullptr)
{
    std::unique_ptr<CTiffImage> own;
    if (!image) {
        own = std::make_unique<CTiffImage>(0x00480000, 0x00480000);
        image = own.get();
    }
    if (!block.empty())
        image->SetInfoBlock(block.data(), uint16_t(block.size()));
    ImageRect bounds{0, 0, int32_t(w), int32_t(h)};
    ImageResolution res;
    image->OpenWrite(file, &bounds, type, &res, palette);
    image->WriteRows(band);
    image->FinishWrite();
}

TEST(TiffWrite, RgbPictureWithInformationBlockAsTheToolsSeeIt)
{
    TempDir dir;
    const std::string path = dir.File("w.tif"), png = dir.File("w.png");
    TempDir::WriteFile(path, std::string(2000000, 'z'));  // an older, longer file
    auto band = MakeTiffBand(640, 480, 7);
    const std::string block(545, 'b');
    WriteTiff(OpenedDisk(path, CComFile::modeReadWrite), 640, 480, 7, band.get(), block);
    const std::string file = TempDir::ReadFile(path);
    // Header and directory (15 entries) up to 194, the data area from there: BitsPerSample,
    // the two resolutions and the block; then the pixels.
    const size_t pixelsAt = 194 + 6 + 16 + 546;
    EXPECT_EQ(file.size(), pixelsAt + 921600u);

    const std::string dump = Output("tiffdump '" + path + "' 2>&1");
    EXPECT_NE(dump.find("Directory 0: offset 8 (0x8) next 0 (0)"), std::string::npos) << dump;
    const std::string entries = dump.substr(dump.find("Directory 0:"));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 1 + 15) << dump;  // its line, 15 entries
    EXPECT_NE(dump.find("StripOffsets (273) LONG (4) 1<" + std::to_string(pixelsAt) + ">"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) 3<8 8 8>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("2002 (0x7d2) ASCII (2) 546<"), std::string::npos) << dump;
    EXPECT_EQ(file[194 + 22 + 545], '\0');  // the block follows BitsPerSample and the two rationals
    uint32_t num, den;
    std::memcpy(&num, file.data() + 194 + 6, 4);
    std::memcpy(&den, file.data() + 194 + 10, 4);
    EXPECT_EQ(num, 72000u);
    EXPECT_EQ(den, 1000u);

    // libtiff warns of nothing but the private tag.
    const std::string info = Output("tiffinfo '" + path + "' 2>&1 >/dev/null");
    std::string rest = std::regex_replace(info, std::regex(".*[Uu]nknown field with tag 2002.*\n"), "");
    EXPECT_EQ(rest, "") << info;

    // Pixel for pixel the band written.
    const std::string rgb(reinterpret_cast<const char*>(band->GetData()), 640 * 480 * 3);
    TempDir::WriteFile(dir.File("w.rgb"), rgb);
    ASSERT_EQ(0, Shell("convert -size 640x480 -depth 8 rgb:'" + dir.File("w.rgb") + "' '" + png + "'"));
    const std::string ae = Output("compare -metric AE '" + path + "' '" + png + "' null: 2>&1");
    EXPECT_EQ(std::regex_replace(ae, std::regex("compare[^\n]*[Uu]nknown field with tag 2002[^\n]*\n?"), ""), "0")
        << ae;

    // Read back: the block is 546 bytes ending in 0, the resolution 72 dpi.
    auto image = OpenTiff(OpenedDisk(path));
    unsigned short length = 0;
    const auto* back = static_cast<const char*>(image->GetInfoBlockData(&length));
    EXPECT_EQ(length, 546);
    EXPECT_EQ(back[545], '\0');
    ImageResolution res;
    image->GetResolution(&res);
    EXPECT_EQ(res.horizontal, 0x00480000);
    EXPECT_EQ(ReadAll(*image), rgb);
}

TEST(TiffWrite, MemoryStreamIsNotCut)
{
    CMemoryFile* mem = CreateMemoryFile(100000);
    mem->Open(CComFile::modeReadWrite);
    auto band = MakeTiffBand(20, 10, 3);
    std::unique_ptr<CTiffImage> image(new CTiffImage(0x00480000, 0x00480000));
    WriteTiff(mem, 20, 10, 3, band.get(), {}, nullptr, image.get());
    EXPECT_EQ(mem->GetLength(), 100000);
    EXPECT_EQ(image->GetDataLength(), 8 + 2 + 14 * 12 + 4 + 16 + 200);
}

class WrittenTiff : public ::testing::TestWithParam<int> {};

TEST_P(WrittenTiff, RoundTripsThroughImageMagick)
{
    const int type = GetParam();
    TempDir dir;
    const std::string path = dir.File("t.tif");
    auto band = MakeTiffBand(29, 11, type);
    PaletteData* palette = type == 5 ? TiffColourPalette() : nullptr;
    auto ref = MakeTiffBand(29, 11, type);
    PixelFormat f = ref->Format();
    f.palette = palette;
    ref->SetFormat(f);
    const std::string expected = ExpandRgb(*ref, 29, 11);
    WriteTiff(OpenedDisk(path, CComFile::modeReadWrite), 29, 11, type, band.get(), {},
              palette ? CopyPaletteData(palette) : nullptr);
    PaletteFree(palette);
    EXPECT_EQ(MagickRgb(path), expected);
    auto image = OpenTiff(OpenedDisk(path));
    EXPECT_EQ(ReadAll(*image), expected);
    EXPECT_EQ(Output("tiffinfo '" + path + "' 2>&1 >/dev/null"), "");
}

INSTANTIATE_TEST_SUITE_P(Types, WrittenTiff, ::testing::Values(1, 3, 5, 7));

TEST(TiffWrite, RefusedPicturesLeaveNoNewFile)
{
    TempDir dir;
    const std::string path = dir.File("n.tif");
    ImageRect bounds{0, 0, 4, 4};
    ImageRect wide{0, 0, 70000, 2};
    ImageResolution res;
    for (int type : {8, 2, 4, 6}) {
        CTiffImage image(0x00480000, 0x00480000);
        EXPECT_EQ(CodeOf([&] { OpenWriteOrDelete(image, new CComDiskFile(path.c_str()), &bounds, type, &res, nullptr); }),
                  TIFFNotSupportModeErr);
        EXPECT_FALSE(TempDir::Exists(path)) << type;
    }
    CTiffImage image(0x00480000, 0x00480000);
    EXPECT_EQ(CodeOf([&] { OpenWriteOrDelete(image, new CComDiskFile(path.c_str()), &wide, 7, &res, nullptr); }),
              ImageParamErr);
    EXPECT_FALSE(TempDir::Exists(path));
}

TEST(TiffWrite, BilevelBandFromColumnThirteenMergesIntoTheRow)
{
    CMemoryFile* mem = CreateMemoryFile(16);
    mem->Open(CComFile::modeReadWrite);
    CTiffImage image(0x00480000, 0x00480000);
    auto whole = MakeTiffBand(40, 3, 1);
    whole->Fill(0);
    WriteTiff(mem, 40, 3, 1, whole.get(), {}, nullptr, &image);
    auto part = MakeTiffBand(14, 3, 1);
    part->Fill(0xFF);
    BandRegion r = part->Region();
    r.rect = ImageRect{13, 0, 27, 3};
    part->SetRegion(r);
    image.WriteRows(part.get());
    auto back = ReadBand(image, ImageRect{0, 0, 40, 3});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x) {
            const int bit = (back->GetData()[y * back->Format().rowBytes + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(bit, x >= 13 && x < 27 ? 1 : 0) << x << "," << y;
        }
    // A band read from column 13: picture column 13 in the first byte's top bit.
    auto from13 = ReadBand(image, ImageRect{13, 0, 40, 3});
    EXPECT_EQ(from13->GetData()[0], 0xFF);
    EXPECT_EQ(from13->GetData()[1], 0xFC);
}

namespace {

// The bytes a stream holds from its start to its length.
std::string StreamBytes(CComFile* file)
{
    return std::string(static_cast<const char*>(file->GetBuffer()), size_t(file->GetLength()));
}

// Pictures the library writes, each with the name of its file among the fixtures in written/:
// new files of every pixel type it writes, with and without the information block and at
// another resolution, a thumbnail directory appended to one of them, and a picture of another
// program converted to TIFF.
std::vector<std::pair<std::string, std::string>> WrittenPictures()
{
    std::vector<std::pair<std::string, std::string>> out;
    auto write = [&](const std::string& name, long w, long h, int type, const std::string& block,
                     PaletteData* palette, int32_t dpi) {
        std::unique_ptr<CMemoryFile> mem(CreateMemoryFile(0));
        mem->Open(CComFile::modeReadWrite);
        auto band = MakeTiffBand(w, h, type);
        CTiffImage image(0x00480000, 0x00480000);
        image.SetStreamNotOwned(1);
        if (!block.empty())
            image.SetInfoBlock(block.data(), uint16_t(block.size()));
        ImageRect bounds{0, 0, int32_t(w), int32_t(h)};
        ImageResolution res{dpi << 16, dpi << 16};
        image.OpenWrite(mem.get(), &bounds, type, &res, palette);
        image.WriteRows(band.get());
        image.FinishWrite();
        out.emplace_back(name, std::string(static_cast<const char*>(mem->GetBuffer()), size_t(image.GetDataLength())));
    };
    write("bilevel.tif", 13, 5, 1, {}, nullptr, 72);
    write("grey-block.tif", 37, 23, 3, std::string(545, 'b'), nullptr, 300);
    write("palette.tif", 16, 9, 5, {}, TiffColourPalette(), 72);
    write("rgb-block.tif", 37, 23, 7, "Type=3\r\nResolution=1\r\n[end]\r\n", nullptr, 96);

    // The RGB file with a thumbnail directory appended.
    {
        std::unique_ptr<CMemoryFile> mem(MemoryStreamOf(out.back().second));
        CTiffImage image(0x00480000, 0x00480000);
        image.SetStreamNotOwned(1);
        image.OpenRead(mem.get());
        std::unique_ptr<CComImage> thumb(AddImageThumbnail(&image, nullptr, nullptr, 0));
        out.emplace_back("rgb-thumbnail.tif", StreamBytes(mem.get()));
    }
    // ImageMagick's palette TIFF converted to TIFF.
    {
        CComDiskFile source(Fixture("foreign/palette.tif").c_str());
        std::unique_ptr<CComImage> picture(LoadImageFile(&source, nullptr, nullptr));
        std::unique_ptr<CMemoryFile> mem(CreateMemoryFile(0));
        mem->Open(CComFile::modeReadWrite);
        CConvertJob job(picture.get(), mem.get());
        job.SetOutputFormat(ImageFormatTiff);
        std::unique_ptr<CComImage> written(job.Run());
        written->SetStreamNotOwned(1);
        out.emplace_back("converted-palette.tif",
                         std::string(static_cast<const char*>(mem->GetBuffer()), size_t(written->GetDataLength())));
    }
    return out;
}

}  // namespace

// What the library writes stays byte for byte what it wrote before directories with entries of
// every field type could be read (the files in written/ are its output of that time, made by
// the disabled test below).
TEST(TiffWrite, WritesTheBytesItWroteBefore)
{
    for (const auto& [name, bytes] : WrittenPictures()) {
        SCOPED_TRACE(name);
        const std::string before = TempDir::ReadFile(Fixture("written/" + name));
        ASSERT_FALSE(before.empty());
        EXPECT_TRUE(bytes == before) << bytes.size() << " bytes against " << before.size();
    }
}

// Remakes the files in written/ (run by hand with --gtest_also_run_disabled_tests, and only to
// change what the library is meant to write).
TEST(TiffWrite, DISABLED_RemakeWrittenFiles)
{
    for (const auto& [name, bytes] : WrittenPictures())
        TempDir::WriteFile(Fixture("written/" + name), bytes);
}

// A picture of another program converted to TIFF: nothing of its directory but its pixels and
// resolution reaches the file written, whatever the field types of its EXIF pointers and other
// entries; the same pixels converted from a BMP file give the same bytes.
TEST(TiffWrite, AConvertedPictureTakesNothingOfItsDirectory)
{
    auto convert = [](const std::string& name) {
        CComDiskFile source(Fixture("foreign/" + name).c_str());
        std::unique_ptr<CComImage> picture(LoadImageFile(&source, nullptr, nullptr));
        EXPECT_NE(picture, nullptr);
        if (!picture)
            return std::string();
        std::unique_ptr<CMemoryFile> mem(CreateMemoryFile(0));
        mem->Open(CComFile::modeReadWrite);
        CConvertJob job(picture.get(), mem.get());
        job.SetOutputFormat(ImageFormatTiff);
        const ImageResolution dpi72{0x00480000, 0x00480000};
        job.SetResolution(&dpi72);  // the BMP file's own is in pixels per metre
        std::unique_ptr<CComImage> written(job.Run());
        written->SetStreamNotOwned(1);
        return std::string(static_cast<const char*>(mem->GetBuffer()), size_t(written->GetDataLength()));
    };
    const std::string plain = convert("v5.bmp");
    ASSERT_FALSE(plain.empty());
    for (const char* name : {"exif-libtiff.tif", "exif-libtiff-mm.tif", "exif-exiftool.tif", "exif-exiftool-mm.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(convert(name) == plain);
    }
}

TEST(TiffThumbnail, AppendedDirectoryKeepsTheChain)
{
    TempDir dir;
    const std::string path = dir.File("two.tif");
    ASSERT_EQ(0, Shell("convert -seed 7 -size 30x20 plasma:fractal -depth 8 -type TrueColor "
                       "-seed 8 -size 30x20 plasma:fractal -depth 8 -type TrueColor -compress none TIFF:'" +
                       path + "' 2>/dev/null"));
    ASSERT_EQ(0, Shell("tiffcp -B '" + path + "' '" + dir.File("mm.tif") + "'"));
    for (const std::string& file : {path, dir.File("mm.tif")}) {
        auto* stream = OpenedDisk(file, CComFile::modeReadWrite);
        auto source = OpenTiff(stream);
        const long end = source->LinkNextIfdAtEnd();
        CTiffImage thumb(0x00480000, 0x00480000);
        thumb.SetIfdPosition(end, 1);
        thumb.SetNextIfdForWrite(source->ReplacedNextIfd());
        thumb.SetStreamNotOwned(1);
        auto band = MakeTiffBand(6, 4, 7);
        WriteTiff(stream, 6, 4, 7, band.get(), {}, nullptr, &thumb);
        source->WriteNextIfdLink();
        source.reset();

        const std::string info = Output("tiffinfo '" + file + "' 2>&1");
        size_t dirs = 0;
        for (size_t p = info.find("TIFF Directory at offset"); p != std::string::npos;
             p = info.find("TIFF Directory at offset", p + 1))
            ++dirs;
        EXPECT_EQ(dirs, 3u) << info;
        EXPECT_NE(info.find("Subfile Type: reduced-resolution image (1 = 0x1)"), std::string::npos) << info;
        CComDiskFile walk(file.c_str());
        const std::vector<long> offsets = TiffDirectoryOffsets(&walk);
        ASSERT_EQ(offsets.size(), 3u);
        EXPECT_EQ(offsets[1], end);
        auto t = OpenTiff(OpenedDisk(file), end);
        EXPECT_EQ(t->GetSubfileType(), 1);
        EXPECT_EQ(ReadAll(*t), ExpandRgb(*MakeTiffBand(6, 4, 7), 6, 4));
        auto second = OpenTiff(OpenedDisk(file), offsets[2]);
        EXPECT_EQ(ReadAll(*second), Crop(MagickRgb(file + "[2]"), 30, ImageRect{0, 0, 30, 20}));
    }
}

// A thumbnail added to a TIFF that other programs wrote with EXIF (pointers of field type 13
// or LONG, private entries of every other field type): the file keeps every byte it had but
// the picture directory's link to the new directory, libtiff still finds the EXIF directory,
// and the loader finds the thumbnail.
TEST(TiffThumbnail, ForeignFilesWithExifKeepTheirBytesButTheLink)
{
    TempDir dir;
    for (const char* name : {"exif-libtiff.tif", "exif-libtiff-mm.tif", "exif-exiftool.tif", "exif-exiftool-mm.tif",
                             "camera-exif-ifd-type13.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const std::string before = TempDir::ReadFile(Fixture(std::string("foreign/") + name));
        TempDir::WriteFile(path, before);
        long link = 0;
        ImageRect picture;
        {
            auto image = OpenTiff(OpenedDisk(path, CComFile::modeReadWrite));
            image->GetBounds(&picture);
            link = image->GetIfd()->GetLinkPosition();
            std::unique_ptr<CComImage> thumb(AddImageThumbnail(image.get(), nullptr, nullptr, 0));
            ASSERT_NE(thumb, nullptr);
        }
        const std::string after = TempDir::ReadFile(path);
        ASSERT_GT(after.size(), before.size());
        EXPECT_EQ(after.substr(0, size_t(link)), before.substr(0, size_t(link)));
        EXPECT_EQ(after.substr(size_t(link) + 4, before.size() - size_t(link) - 4), before.substr(size_t(link) + 4));
        CComDiskFile walk(path.c_str());
        const std::vector<long> offsets = TiffDirectoryOffsets(&walk);
        ASSERT_EQ(offsets.size(), 2u);
        EXPECT_EQ(offsets[1], long(before.size()));

        const std::string info = Output("tiffinfo '" + path + "' 2>&1");
        EXPECT_NE(info.find("EXIF directory within directory 0"), std::string::npos) << info;
        EXPECT_NE(info.find("Subfile Type: reduced-resolution image (1 = 0x1)"), std::string::npos) << info;
        CComDiskFile file(path.c_str());
        std::unique_ptr<CComImage> found(LoadThumbnailImage(&file, 0));
        ASSERT_NE(found, nullptr);
        ImageRect b;
        found->GetBounds(&b);
        EXPECT_EQ(b, picture) << "pictures within 80 x 60 are their own thumbnails' size";
    }
}

TEST(TiffHostile, TruncationsHugeCountsAndLoopingChains)
{
    TempDir dir;
    const std::string path = dir.File("s.tif");
    ASSERT_EQ(0, Shell("convert -seed 7 -size 9x7 plasma:fractal -depth 8 -type TrueColor -compress none TIFF:'" +
                       dir.File("a.tif") + "' && tiffcp -r 2 '" + dir.File("a.tif") + "' '" + path + "'"));
    const std::string whole = TempDir::ReadFile(path);
    std::unique_ptr<CComImage> keep(CComImage::CreateByFormat(ImageFormatTiff));
    for (size_t n = 1; n < whole.size(); ++n) {
        std::unique_ptr<CTiffImage> image;
        const int code = CodeOf([&] {
            image = OpenTiff(MemoryStreamOf(whole.substr(0, n)));
            ReadAll(*image);
        });
        EXPECT_TRUE(code == TIFFBadTagErr || code == TIFFBadHeaderErr) << n << ": " << code;
    }
    // A directory linking to itself, and two linking to each other.
    std::string self = HandTiff(Gray8(3, 2), std::string(6, '\0'), false, 8);
    CMemoryFile* mem = MemoryStreamOf(self);
    EXPECT_EQ(TiffNextIfdOffset(mem, 0), 0);
    EXPECT_EQ(TiffDirectoryOffsets(mem).size(), 1u);
    delete mem;
    std::string pair = HandTiff(Gray8(3, 2), std::string(6, '\0'), false, 0);
    const uint32_t second = uint32_t(pair.size());
    const uint32_t linkAt = 8 + 2 + 12 * 6;
    std::memcpy(&pair[linkAt], &second, 4);
    pair += std::string("\x00\x00\x08\x00\x00\x00", 6);  // no entries, next = 8
    mem = MemoryStreamOf(pair);
    EXPECT_EQ(TiffDirectoryOffsets(mem), (std::vector<long>{8, long(second)}));
    EXPECT_EQ(TiffNextIfdOffset(mem, second), 8);
    delete mem;
}

}  // namespace
