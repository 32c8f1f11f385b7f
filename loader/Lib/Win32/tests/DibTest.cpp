// Device-independent bitmaps read from BMP files that ImageMagick writes, from disk and from
// memory; malformed files; the built-in colours and palettes; the drawing helpers.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Image/CComDiskFile.h"
#include "Image/CImageException.h"
#include "Image/CComException.h"
#include "Image/CMemoryFile.h"
#include "Image/MemBlock.h"
#include "Image/PaletteData.h"
#include "TempDir.h"
#include "Win32/AfxDefs.h"
#include "Win32/CDC.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CImagePalette.h"
#include "Win32/UDrawing.h"
#include "Win32/UResource.h"

namespace {

// Collects what a shell command prints. The bytes are appended by count, so zero bytes in raw
// pixel output survive. A pipe that cannot be opened gives an empty string, which the callers'
// size checks then catch.
std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// Turns the outcome of f into a number: 0 when nothing is raised, the code of a CImageException,
// -1 for another CException. The specific handler stands first so that its code is read before the
// general handler can apply. Both delete the exception, since it arrives as a pointer.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (CImageException* e) {
        const int code = e->m_nCode;
        e->Delete();
        return code;
    } catch (CException* e) {
        e->Delete();
        return -1;
    }
    return 0;
}

struct Fixture {
    const char* name;
    const char* options;  // ImageMagick options making the file
    int bitCount;
    bool core;
};

// The width of 13 makes padding necessary at each depth used here: a row takes 2 bytes of data in
// 4 at 1 bit, 7 in 8 at 4 bits, 13 in 16 at 8 bits and 39 in 40 at 24 bits. A reader that forgot
// the padding would shift the rows.
const Fixture kFixtures[] = {
    {"bilevel", "-size 13x7 gradient:red-blue -monochrome BMP3:", 1, false},
    {"nibbles", "-size 13x7 gradient:red-blue -colors 12 -type Palette BMP3:", 4, false},
    {"bytes", "-size 13x7 plasma:fractal -colors 200 -type Palette -compress none BMP3:", 8, false},
    {"rgb", "-size 13x7 gradient:red-blue -type TrueColor BMP3:", 24, false},
    {"core", "-size 13x7 gradient:red-blue -colors 12 -type Palette BMP2:", 4, true},
};

// The caller owns the stream. The content is copied into the stream's own buffer after Open, so
// the string may go away afterwards.
CMemoryFile* MemoryStreamOf(const std::string& content)
{
    auto* s = new CMemoryFile(long(content.size()));
    s->Open(CComFile::modeRead);
    std::memcpy(s->GetBuffer(), content.data(), content.size());
    return s;
}

class ImageMagickFiles : public ::testing::TestWithParam<Fixture> {};

// Makes a file with ImageMagick, reads it from disk and again from memory, and compares both with
// what ImageMagick itself reports. The disk copy is checked against the reference colours, and the
// memory copy then only against the disk copy.
TEST_P(ImageMagickFiles, ReadFromDiskAndMemoryAsIdentifySees)
{
    const Fixture& f = GetParam();
    TempDir dir;
    const std::string path = dir.File(std::string(f.name) + ".bmp");
    ASSERT_EQ(0, std::system(("convert " + std::string(f.options) + "'" + path + "'").c_str()));
    std::istringstream identify(Output("identify -format '%w %h' '" + path + "'"));
    long width = 0, height = 0;
    identify >> width >> height;
    ASSERT_EQ(width, 13);
    const std::string rgb = Output("convert '" + path + "' -depth 8 rgb:-");
    // Three bytes a pixel without row padding: 13 x 7 x 3 = 273. The colour loop below indexes
    // this string directly, so a wrong size has to stop the test here.
    ASSERT_EQ(rgb.size(), size_t(width * height * 3));

    CComDiskFile disk(path.c_str());
    disk.Open(CComFile::modeRead);
    CDIBitmap fromDisk;
    fromDisk.Read(&disk);
    EXPECT_EQ(fromDisk.GetWidth(), width);
    EXPECT_EQ(fromDisk.GetHeight(), height);
    EXPECT_EQ(fromDisk.GetBitmapInfo()->bmiHeader.biBitCount, f.bitCount);
    // Holds for the core fixture too: whatever header the file has, the bitmap presents the
    // 40-byte form.
    EXPECT_EQ(fromDisk.GetBitmapInfo()->bmiHeader.biSize, 40u);
    EXPECT_EQ(fromDisk.OwnsBits(), 1);

    // The rows show the colours ImageMagick reads.
    const QImage shown = DibToImage(fromDisk.GetBitmapInfo(), fromDisk.GetBits());
    ASSERT_FALSE(shown.isNull());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = shown.pixel(x, y);
            // The reference runs from the top row down, so pixel (2, 1) starts at byte 3 * (1 * 13
            // + 2) = 45.
            const uint8_t* want = reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * (y * width + x);
            ASSERT_EQ(qRed(c), want[0]) << x << "," << y;
            ASSERT_EQ(qGreen(c), want[1]);
            ASSERT_EQ(qBlue(c), want[2]);
        }

    // From memory: the same header and rows, left in the stream's data.
    std::unique_ptr<CMemoryFile> memory(MemoryStreamOf(TempDir::ReadFile(path)));
    CDIBitmap fromMemory;
    fromMemory.Read(memory.get());
    // The rows are still the stream's, so the stream must outlive the bitmap. Declaring it first
    // ensures that, as locals are destroyed in reverse order.
    EXPECT_EQ(fromMemory.OwnsBits(), 0);
    const auto* base = static_cast<uint8_t*>(memory->GetBuffer());
    EXPECT_GE(static_cast<uint8_t*>(fromMemory.GetBits()), base);
    EXPECT_LT(static_cast<uint8_t*>(fromMemory.GetBits()), base + memory->GetLength());
    EXPECT_EQ(0, std::memcmp(fromMemory.GetBitmapInfo(), fromDisk.GetBitmapInfo(), sizeof(BITMAPINFO)));
    // Bits rounded up to whole 32-bit words: at 24 bits, 13 * 24 = 312, plus 31 is 343, divided by
    // 32 is 10 words, or 40 bytes.
    const size_t rowBytes = size_t((width * f.bitCount + 31) / 32 * 4);
    EXPECT_EQ(0, std::memcmp(fromMemory.GetBits(), fromDisk.GetBits(), rowBytes * height));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageMagickFiles, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// A small valid 8-bit file with its pieces at hand, to be damaged by the tests.
std::string SmallBmp(int32_t width = 3, int32_t height = 2, uint32_t colorsUsed = 0, uint32_t headerSize = 40)
{
    // Zero stands for the full 256 colours of an 8-bit file, while the field written below keeps
    // the 0.
    const uint32_t colors = colorsUsed ? colorsUsed : 256;
    // Width 3 gives 4 bytes. The arithmetic is unsigned and may wrap: width -3 gives 0, and
    // 0x7FFFFFFF gives 0x80000000, which times two rows wraps to 0. Such impossible widths
    // therefore still build a small string.
    const uint32_t rowBytes = (uint32_t(width) + 3) & ~3u;
    // File header, information header and colour table: 14 + 40 + 1024 = 1078 with 256 colours.
    // The table is capped at 256 entries, so a count of 5000 appears in the header field but does
    // not enlarge the file.
    const uint32_t offset = 14 + 40 + 4 * (colors > 256 ? 256 : colors);
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    // By default 1078 + 4 * 2 = 1086 bytes.
    const uint32_t size = offset + rowBytes * rows;
    std::string s(size, '\0');
    // BMP numbers are little-endian, so the low byte goes first whatever the machine's own order.
    auto put16 = [&](size_t at, uint32_t v) { s[at] = char(v); s[at + 1] = char(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    s[0] = 'B';
    s[1] = 'M';
    put32(2, size);
    put32(10, offset);
    // Changes the field alone; the layout stays that of a 40-byte header, which lets a test claim
    // a header longer than the file provides.
    put32(14, headerSize);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, 8);
    put32(46, colorsUsed);
    return s;
}

// Answers the refusal code of reading content as a bitmap, or 0. It also checks for each failed
// read that no half-filled header is left in the object.
int ReadCode(const std::string& content)
{
    std::unique_ptr<CMemoryFile> s(MemoryStreamOf(content));
    CDIBitmap bitmap;
    const int code = CodeOf([&] { bitmap.Read(s.get()); });
    if (code) {
        EXPECT_EQ(bitmap.GetBitmapInfo(), nullptr) << "a failed read leaves the bitmap empty";
    }
    return code;
}

TEST(DibRead, MalformedFilesAreRefused)
{
    // The undamaged file has to open first; otherwise the refusals below would prove nothing about
    // the damage.
    EXPECT_EQ(ReadCode(SmallBmp()), 0);
    std::string ba = SmallBmp();
    ba[1] = 'A';
    EXPECT_EQ(ReadCode(ba), BMPParamErr);
    EXPECT_EQ(ReadCode(SmallBmp(3, 2, 0, 108)), BMPParamErr);
    EXPECT_EQ(ReadCode(SmallBmp(3, 2, 5000)), BMPParamErr);
    EXPECT_EQ(ReadCode(SmallBmp(0, 2)), BMPParamErr);
    EXPECT_EQ(ReadCode(SmallBmp(-3, 2)), BMPParamErr);
    EXPECT_EQ(ReadCode(SmallBmp(3, 0)), BMPParamErr);
    EXPECT_EQ(ReadCode(SmallBmp(0x7FFFFFFF, 2)), BMPParamErr);
    EXPECT_EQ(ReadCode(SmallBmp(3, -2)), 0) << "a top-down file opens";
    // The cuts fall inside the file header (1 and 13), the information header (30), the colour
    // table (300) and exactly where the rows begin (1078). In the last case the size field still
    // claims 1086 bytes, and that is refused.
    for (size_t cut : {size_t(1), size_t(13), size_t(30), size_t(300), size_t(1078)})
        EXPECT_EQ(ReadCode(SmallBmp().substr(0, cut)), BMPParamErr) << cut;
    // Version 4 and 5 headers of 24-bit files whose pixel data, said to follow the first 40
    // bytes, end the stream before the header would: read from a memory stream opened for
    // reading (which refuses a seek past its end), the bitmap is damaged.
    for (uint32_t header : {108u, 124u}) {
        // Keeps the 14 + 40 header bytes and adds two rows of 24-bit pixels: 3 * 3 = 9 bytes,
        // padded to 12, twice. The 78 bytes end before either claimed header would, at 14 + 108 =
        // 122 or 14 + 124 = 138.
        std::string cut = SmallBmp(3, 2, 0, header).substr(0, 54) + std::string(24, '\x11');
        // The explicit length of 4 is needed because the text contains zero bytes, at which a
        // plain literal would stop.
        cut.replace(2, 4, std::string("\x4E\0\0\0", 4));   // the file's size, 78
        cut.replace(10, 4, std::string("\x36\0\0\0", 4));  // the pixel data's offset, 54
        cut[28] = 24;                                        // bits a pixel
        CMemoryFile stream(long(cut.size()));
        stream.Open(CComFile::modeRead);
        std::memcpy(stream.GetBuffer(), cut.data(), cut.size());
        CDIBitmap bitmap;
        EXPECT_EQ(CodeOf([&] { bitmap.Read(&stream); }), BMPParamErr) << header;
        EXPECT_EQ(bitmap.GetBitmapInfo(), nullptr);
    }
    // Pixel data said to lie beyond the stream, or before its offset.
    std::string far = SmallBmp();
    // The low two bytes of the size field become 0xFFFF, so the file claims 65535 bytes where the
    // stream has 1086.
    far[2] = char(0xFF);
    far[3] = char(0xFF);
    EXPECT_EQ(ReadCode(far), BMPParamErr);
    std::string inverted = SmallBmp();
    inverted[10] = char(0xFF);
    // The pixel offset becomes 65535, beyond the claimed size of 1086, so the length left for rows
    // would be negative.
    inverted[11] = char(0xFF);
    EXPECT_EQ(ReadCode(inverted), BMPParamErr);
}

TEST(DibRead, RowsMissingFromTheFileAreNotDrawn)
{
    // The header promises 2 rows, the file ends at the pixel-data offset.
    std::string noRows = SmallBmp();
    const uint32_t offset = 14 + 40 + 1024;
    noRows.resize(offset);
    // The size field is rewritten to 1078, low byte first, to agree with the shortened file. That
    // agreement is what makes this file readable, unlike the same cut in the test above.
    for (int i = 0; i < 4; ++i)
        noRows[2 + i] = char(offset >> (8 * i));
    std::unique_ptr<CMemoryFile> s(MemoryStreamOf(noRows));
    CDIBitmap bitmap;
    bitmap.Read(s.get());
    QImage canvas(8, 8, QImage::Format_RGB32);
    canvas.fill(qRgb(1, 2, 3));
    {
        // The inner block ends the context's life before the canvas is examined.
        CDC dc(&canvas);
        bitmap.Draw(&dc, 0, 0);
    }
    // The fill colour must still be there, which shows that drawing did not touch the canvas for
    // the missing rows.
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(1, 2, 3));
}

TEST(DibRead, ColourCounts)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biBitCount = 8;
    // A count in the header goes before the depth: 17 is answered although 8 bits allow 256. With
    // a count of 0 the depth decides, and 24 bits have no table at all.
    info.bmiHeader.biClrUsed = 17;
    EXPECT_EQ(CDIBitmap::NumColors(&info), 17);
    info.bmiHeader.biClrUsed = 0;
    EXPECT_EQ(CDIBitmap::NumColors(&info), 256);
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CDIBitmap::NumColors(&info), 0);
    EXPECT_EQ(CDIBitmap::NumColors(nullptr), 0);
    BITMAPINFO core{};
    core.bmiHeader.biSize = 12;
    const uint16_t four = 4;
    // In the 12-byte header the bit count lies at byte 10, after a 4-byte size and three 2-byte
    // fields. Four bits give 1 << 4 = 16 colours.
    std::memcpy(reinterpret_cast<uint8_t*>(&core) + 10, &four, 2);
    EXPECT_TRUE(CDIBitmap::IsCoreHeader(&core));
    EXPECT_EQ(CDIBitmap::NumColors(&core), 16);
}

TEST(Palettes, BuiltInTableAndPalettes)
{
    const auto& t = CImagePalette::BuiltInColors();
    auto is = [&](int i, int r, int g, int b) { return t[i][0] == r && t[i][1] == g && t[i][2] == b; };
    EXPECT_TRUE(is(0, 255, 255, 255));
    EXPECT_TRUE(is(1, 255, 255, 204));
    EXPECT_TRUE(is(6, 255, 204, 255));
    EXPECT_TRUE(is(214, 0, 0, 51));
    EXPECT_TRUE(is(215, 238, 0, 0));
    EXPECT_TRUE(is(245, 238, 238, 238));
    EXPECT_TRUE(is(255, 0, 0, 0));
    std::set<int> distinct;
    // Each colour is packed into one integer, red highest, so the set's size counts the different
    // colours. A repeated entry would make it less than 256.
    for (int i = 0; i < 256; ++i)
        distinct.insert(t[i][0] << 16 | t[i][1] << 8 | t[i][2]);
    EXPECT_EQ(distinct.size(), 256u);

    PaletteData* data = CImagePalette::CreateDefaultData();
    EXPECT_EQ(PaletteCount(data), 256);
    // 256 entries of 3 bytes, in the same order as the table, make the 768 bytes compared.
    EXPECT_EQ(0, std::memcmp(PaletteEntries(data), &t[0][0], 768));

    CImagePalette fromData;
    EXPECT_NE(fromData.CreateFromData(data), 0);
    EXPECT_EQ(fromData.GetEntryCount(), 256);
    // White at index 0 is 5 away in each channel, nearer than the grey 238 at index 245, which is
    // 12 away. The next check finds black, at the last index.
    EXPECT_EQ(fromData.GetNearestPaletteIndex(250, 250, 250), 0u);
    EXPECT_EQ(fromData.GetNearestPaletteIndex(1, 2, 3), 255u);
    // The palette was built from the data without taking it over, so the data is released here.
    PaletteFree(data);
    EXPECT_EQ(fromData.CreateFromData(nullptr), 0);
    EXPECT_EQ(fromData.MakeIdentity(), 0);

    // A 24-bit bitmap has no colours: no palette.
    CDIBitmap rgb;
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biBitCount = 24;
    rgb.SetBitmapInfo(&info, nullptr, 0);
    CImagePalette none;
    EXPECT_EQ(none.CreateFromDIB(&rgb), 0);
    EXPECT_FALSE(none.HasObject());
}

TEST(Palettes, MapToOwnPaletteKeepsUniqueIndices)
{
    // With a width of 4 the rows have no padding, so the eight bytes written below are exactly the
    // eight pixels.
    std::unique_ptr<CMemoryFile> s(MemoryStreamOf(SmallBmp(4, 2, 0)));
    CDIBitmap bitmap;
    bitmap.Read(s.get());
    // The colour table: the built-in colours; rows hold indices 0..7.
    for (int i = 0; i < 256; ++i) {
        const auto& c = CImagePalette::BuiltInColors()[i];
        // RGBQUAD stores blue first while the table holds red first, hence the reversed order.
        bitmap.GetColorTable()[i] = RGBQUAD{c[2], c[1], c[0], 0};
    }
    // The indices written are 0, 30 and so on up to 210, spread over the table so that a wrong
    // mapping shows.
    for (int i = 0; i < 8; ++i)
        static_cast<uint8_t*>(bitmap.GetBits())[i] = uint8_t(i * 30);
    CImagePalette own;
    ASSERT_NE(own.CreateFromDIB(&bitmap), 0);
    // The built-in colours all differ, so each index's nearest match in the bitmap's own palette
    // is itself and the rows must come back unchanged.
    EXPECT_EQ(bitmap.MapToPalette(&own), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(bitmap.GetBits())[i], i * 30);
    EXPECT_EQ(bitmap.MapToPalette(nullptr), 0);
    // Row addresses count from the top; CopyTo moves blocks between bitmaps.
    EXPECT_EQ(bitmap.GetRowAddress(1, 0), static_cast<uint8_t*>(bitmap.GetBits()) + 4 + 1);
    std::unique_ptr<CMemoryFile> s2(MemoryStreamOf(SmallBmp(4, 2, 0)));
    CDIBitmap target;
    target.Read(s2.get());
    // Copies a 2 x 2 block from the source's top left corner to column 1, row 0 of the target. The
    // two pixels compared hold 120 and 30 in the source, so they cannot match the target's
    // original zeros by accident.
    bitmap.CopyTo(&target, 1, 0, 2, 2, 0, 0);
    EXPECT_EQ(*target.GetRowAddress(1, 0), *bitmap.GetRowAddress(0, 0));
    EXPECT_EQ(*target.GetRowAddress(2, 1), *bitmap.GetRowAddress(1, 1));
}

TEST(DibRows, RowLengthFollowsTheBitCount)
{
    // The cases sit on both sides of a word boundary. At 4 bits, width 8 fills 32 bits and takes 4
    // bytes, while width 9 needs 36 bits and takes 8. At 24 bits, width 5 has 120 bits and is
    // padded from 15 bytes to 16.
    struct Case {
        int bits;
        long width, rowBytes;
    };
    // Width x bit count bits, padded to whole 32-bit words.
    for (const Case c : {Case{1, 1, 4}, Case{1, 33, 8}, Case{4, 9, 8}, Case{4, 8, 4}, Case{8, 5, 8}, Case{8, 8, 8},
                         Case{16, 3, 8}, Case{24, 5, 16}, Case{24, 4, 12}, Case{32, 3, 12}}) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = int32_t(c.width);
        info.bmiHeader.biHeight = 3;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = uint16_t(c.bits);
        CDIBitmap bitmap;
        auto* rows = static_cast<uint8_t*>(MemAlloc(size_t(c.rowBytes * 3), 1));
        // Numbered bytes make it visible later whether a refused mapping altered the rows.
        for (long i = 0; i < c.rowBytes * 3; ++i)
            rows[i] = uint8_t(i);
        bitmap.SetBitmapInfo(&info, rows, 1);
        EXPECT_EQ(bitmap.GetRowBytes(), c.rowBytes) << c.bits << " bits, width " << c.width;
        // Rows count from the top: the top row is stored last.
        EXPECT_EQ(bitmap.GetRowAddress(0, 0), rows + 2 * c.rowBytes) << c.bits;
        // Row 2 is the bottom row and is stored first. The column counts bytes and not pixels, so
        // the answer is rows + 1 at each depth here.
        EXPECT_EQ(bitmap.GetRowAddress(1, 2), rows + 1) << c.bits;
        // Only 8-bit rows hold palette indices to map.
        CImagePalette palette;
        ASSERT_NE(palette.CreateDefault(), 0);
        if (c.bits != 8) {
            EXPECT_EQ(bitmap.MapToPalette(&palette), 0);
            EXPECT_EQ(rows[c.rowBytes * 3 - 1], uint8_t(c.rowBytes * 3 - 1)) << "rows left as they were";
        }
    }
}

TEST(Drawing, SelectFontRestoresAlsoWhenTheCodeRaises)
{
    QImage canvas(20, 20, QImage::Format_RGB32);
    CDC dc(&canvas);
    CFont* stock = dc.GetCurrentFont();
    CDrawFont big;
    big.CreatePointFont(240, "Sans");
    try {
        CSelectFont select(&dc, &big);
        EXPECT_EQ(dc.GetCurrentFont(), &big);
        // Leaves the scope by an exception, so that only the destructor run during unwinding can
        // put the stock font back.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(dc.GetCurrentFont(), stock);

    // A font without platform object cannot be selected: CComException, nothing selected.
    CDrawFont empty;
    try {
        CSelectFont select(&dc, &empty);
        FAIL() << "an empty font was selected";
    } catch (CComException* e) {
        // The code is the platform's last error, which the failed selection set.
        EXPECT_EQ(e->m_nCode, int(ERROR_INVALID_HANDLE));
        EXPECT_EQ(e->m_nSubCode, -1);
        EXPECT_EQ(e->m_strFile, "Lib\\Win32\\UDrawing");
        e->Delete();
    }
    EXPECT_EQ(dc.GetCurrentFont(), stock);
}

TEST(Drawing, SelectPaletteAndLines)
{
    QImage canvas(20, 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        CDC dc(&canvas);
        CPalette* stock = dc.GetCurrentPalette();
        {
            // With a null palette the context keeps its own, the count stays 0 and the destructor
            // has nothing to undo.
            CSelectPalette none(&dc, nullptr, 0);
            EXPECT_EQ(dc.GetCurrentPalette(), stock);
            EXPECT_EQ(none.MappedEntries(), 0u);
        }
        CImagePalette palette;
        palette.CreateDefault();
        {
            CSelectPalette select(&dc, &palette, 1);
            EXPECT_EQ(dc.GetCurrentPalette(), &palette);
        }
        EXPECT_EQ(dc.GetCurrentPalette(), stock);
        dc.GetPainter()->setPen(Qt::black);
        // A horizontal line at height 10 from column 2 to 17. The checks after the block take one
        // point on it, (10, 10), and one five rows above it that must stay white.
        const POINT line[2] = {{2, 10}, {17, 10}};
        DrawLine(&dc, line);
    }
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(10, 5), qRgb(255, 255, 255));
}

TEST(Drawing, TrueColourRowsDrawnOneToOneMatchTheScaledPath)
{
    // A 24-bit bitmap of odd width (rows padded) and more rows than one band, bottom-up and
    // top-down: a 1:1 draw of the whole and of a part shows the same pixels as the picture.
    const int width = 37, height = 75;
    // 37 * 3 = 111 bytes round up to 112, so each row ends in one padding byte. Reading the rows
    // without it would slip by one byte a row.
    const long stride = (width * 3 + 3) & ~3L;
    std::vector<uint8_t> bits(size_t(stride) * height);
    auto colour = [](int x, int y) { return qRgb((x * 7) & 255, (y * 3) & 255, (x * y) & 255); };
    for (bool bottomUp : {true, false}) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = bottomUp ? height : -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Bottom-up, picture row 0 is stored at row 74, the last one; top-down it is
                // stored first. The same colours thus lie in both orders, and each pixel is
                // written blue, green, red.
                uint8_t* p = bits.data() + stride * (bottomUp ? height - 1 - y : y) + 3 * x;
                p[0] = uint8_t(qBlue(colour(x, y)));
                p[1] = uint8_t(qGreen(colour(x, y)));
                p[2] = uint8_t(qRed(colour(x, y)));
            }
        struct Part {
            int x, y, w, h;
        };
        // The whole picture, an inner part covering rows 33 to 72, and the single pixel in the
        // bottom right corner, where an error of one in the row or column would read outside the
        // picture.
        for (const Part& part : {Part{0, 0, width, height}, Part{3, 33, 21, 40}, Part{36, 74, 1, 1}}) {
            // Ten extra pixels each way leave a white border around the part drawn at (5, 6), so
            // writing outside the target is noticed too.
            QImage canvas(width + 10, height + 10, QImage::Format_RGB32);
            canvas.fill(Qt::white);
            {
                CDC dc(&canvas);
                EXPECT_EQ(dc.StretchDIBits(5, 6, part.w, part.h, part.x, part.y, part.w, part.h, bits.data(), &info,
                                           DIB_RGB_COLORS, SRCCOPY),
                          part.h);
            }
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x) {
                    const bool inside = x >= 5 && x < 5 + part.w && y >= 6 && y < 6 + part.h;
                    // Canvas (5, 6) corresponds to the part's first pixel, so the offset is taken
                    // off and the part's origin added before the expected colour is computed.
                    const QRgb want = inside ? colour(part.x + x - 5, part.y + y - 6) : qRgb(255, 255, 255);
                    ASSERT_EQ(canvas.pixel(x, y), want) << bottomUp << " " << part.x << "," << part.y << " at " << x
                                                         << "," << y;
                }
        }
        const QImage whole = DibToImage(&info, bits.data());
        ASSERT_EQ(whole.size(), QSize(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(whole.pixel(x, y), colour(x, y)) << x << "," << y;
    }
}

// A bitmap of every depth the drawing shows, its rows filled with a pattern of sharp edges and
// gradients (the smooth scaling mixes neighbouring rows, so a band that lacked its neighbours
// would show at once).
struct TestDib {
    BITMAPINFO info{};
    std::vector<uint8_t> bits;
};
// Builds a bitmap whose header has a negative height when the top row is stored first. Depths up
// to 8 bits get a full colour table of 1 << bitCount entries; the deeper ones leave it zero.
TestDib MakeDib(int width, int height, int bitCount, bool bottomUp)
{
    TestDib d;
    BITMAPINFOHEADER& h = d.info.bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = bottomUp ? height : -height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bitCount);
    if (bitCount <= 8) {
        const int colours = 1 << bitCount;
        h.biClrUsed = DWORD(colours);
        for (int i = 0; i < colours; ++i)
            d.info.bmiColors[i] = RGBQUAD{BYTE(i * 37), BYTE(255 - i * 11), BYTE((i * 97) & 255), 0};
    }
    // For width 23 this gives 4 bytes at 1 bit, 12 at 4 bits, 24 at 8 bits, 48 at 16 bits and 72
    // at 24 bits.
    const long stride = ((long(width) * bitCount + 31) / 32) * 4;
    // The zero fill is needed as well as the size: the 1-bit and 4-bit cases below only set bits
    // with an OR and rely on clear bytes.
    d.bits.assign(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = d.bits.data() + stride * (bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            // A slope of 13 a column and 29 a row, with a jump of 101 in alternate cells three
            // columns wide and two rows high. The jumps make the sharp edges.
            const unsigned v = unsigned(x * 13 + y * 29 + ((x / 3 + y / 2) & 1) * 101) & 0xFFFF;
            switch (bitCount) {
            // The leftmost pixel takes the highest bit: x = 10 lands in byte 1, shifted by 7 - 2 =
            // 5. In the 4-bit case the even columns take the high half of the byte.
            case 1: row[x >> 3] |= uint8_t((v & 1) << (7 - (x & 7))); break;
            case 4: row[x >> 1] |= uint8_t((v & 15) << ((x & 1) ? 0 : 4)); break;
            case 8: row[x] = uint8_t(v); break;
            // The mask on the second byte keeps the top bit clear, as uncompressed 16-bit pixels
            // use 5 bits a colour and leave that bit unused.
            case 16: row[2 * x] = uint8_t(v * 7), row[2 * x + 1] = uint8_t((v * 3) & 0x7F); break;
            case 24: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v * 3), row[3 * x + 2] = uint8_t(255 - v); break;
            }
        }
    }
    return d;
}

TEST(Drawing, APictureDrawnInBandsShowsWhatTheWholeShowsAtEveryDepthAndScale)
{
    // Bands of a few rows (as a large picture's are of many) drawn with the context's smooth
    // scaling onto an image, beside the whole picture drawn at once by Qt: the same pixels,
    // every one, unscaled, shrunk, enlarged and stretched one way only, at every depth, top
    // row first and last in the file, in bands of one row, of three and of the whole.
    const int width = 23, height = 41;
    struct Scale {
        int w, h;
    };
    // In order: unscaled, shrunk, enlarged both ways, stretched in height alone and stretched in
    // width alone.
    const Scale scales[] = {{width, height}, {13, 17}, {61, 97}, {23, 130}, {40, 41}};
    for (int bitCount : {1, 4, 8, 16, 24})
        for (bool bottomUp : {true, false}) {
            const TestDib dib = MakeDib(width, height, bitCount, bottomUp);
            const QImage whole = DibToImage(&dib.info, dib.bits.data());
            ASSERT_FALSE(whole.isNull());
            for (const Scale& s : scales)
                for (int64_t bandPixels : {int64_t(1), int64_t(3 * width), int64_t(width) * height}) {
                    SCOPED_TRACE(std::to_string(bitCount) + " bits, " + (bottomUp ? "bottom-up" : "top-down") + ", " +
                                 std::to_string(s.w) + " x " + std::to_string(s.h) + ", bands of " +
                                 std::to_string(bandPixels) + " pixels");
                    QImage banded(s.w + 8, s.h + 8, QImage::Format_RGB32), reference(banded.size(), banded.format());
                    banded.fill(Qt::white);
                    reference.fill(Qt::white);
                    {
                        CDC dc(&banded);
                        // Has to be set before drawing. A limit of 1 is less than a row and gives
                        // bands of one row, 3 * 23 = 69 gives three rows, and 23 * 41 = 943 holds
                        // the whole picture in one band.
                        dc.SetBandPixels(bandPixels);
                        dc.SetStretchBltMode(HALFTONE);
                        ASSERT_EQ(dc.StretchDIBits(3, 5, s.w, s.h, 0, 0, width, height, dib.bits.data(), &dib.info,
                                                   DIB_RGB_COLORS, SRCCOPY),
                                  height);
                    }
                    {
                        QPainter p(&reference);
                        // Matches the smooth scaling chosen by HALFTONE above; with different
                        // scaling on the two sides the exact comparison below could not hold.
                        p.setRenderHint(QPainter::SmoothPixmapTransform);
                        p.drawImage(QRect(3, 5, s.w, s.h), whole, QRect(0, 0, width, height));
                    }
                    // Covers the 8 extra columns and rows as well, so a band that spills over the
                    // target's edge fails the test.
                    for (int y = 0; y < banded.height(); ++y)
                        for (int x = 0; x < banded.width(); ++x)
                            ASSERT_EQ(banded.pixel(x, y), reference.pixel(x, y)) << "at " << x << "," << y;
                }
        }
}

TEST(Drawing, RowsThatCannotBeShownAreRefusedWithTheirReason)
{
    const TestDib dib = MakeDib(8, 8, 24, true);
    QImage canvas(16, 16, QImage::Format_RGB32);
    CDC dc(&canvas);
    BITMAPINFO bad = dib.info;
    // Only the header copy is altered; the pixels stay a valid 24-bit picture, so the depth is the
    // one reason to refuse.
    bad.bmiHeader.biBitCount = 32;
    // Cleared first, so that the code read below must come from the call and not from earlier
    // work.
    SetLastError(0);
    EXPECT_EQ(dc.StretchDIBits(0, 0, 8, 8, 0, 0, 8, 8, dib.bits.data(), &bad, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A bitmap drawn through its object answers the same.
    CDIBitmap bitmap;
    EXPECT_EQ(bitmap.Draw(&dc, 0, 0), FALSE) << "no rows";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A module that knows one icon, number 7, and answers a null image for any other. Its image is 32
// x 32 whatever size is asked for, so a request for 16 has to pass through the loader's scaling.
class Icons : public CResourceModule {
public:
    QImage LoadIconImage(UINT id, int size) const override
    {
        if (id != 7)
            return {};
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(qRgb(0, 128, 255));
        (void)size;
        return image;
    }
};

TEST(Resources, IconsComeFromTheResourceModule)
{
    // Relies on no module having been set before, which is why the test clears the handle again at
    // its end.
    EXPECT_TRUE(LoadIconResource(7, 16, 0).isNull()) << "no module set";
    Icons icons;
    AfxSetResourceHandle(&icons);
    const QIcon icon = LoadIconResource(0x30007, 16, 0);  // the low 16 bits count
    ASSERT_FALSE(icon.isNull());
    // The icon is one flat colour, so scaling from 32 to 16 cannot change it and the centre pixel
    // can be compared exactly.
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixel(8, 8), qRgb(0, 128, 255));
    EXPECT_TRUE(LoadIconResource(8, 16, 0).isNull());
    EXPECT_TRUE(LoadIconResourceNumber(7).isNull());
    // The library keeps only the pointer, and icons ends with this function, so the handle has to
    // be cleared first.
    AfxSetResourceHandle(nullptr);
}

TEST(Resources, LockedHandles)
{
    {
        CLockedGlobal none(nullptr);
        EXPECT_EQ(none.m_pData, nullptr);
    }
    HGLOBAL block = GlobalAlloc(8);
    {
        CLockedGlobal locked(block);
        EXPECT_NE(locked.m_pData, nullptr);
        // The lock is counted while the object lives; after the block the count must be back to 0,
        // before the memory is freed.
        EXPECT_EQ(GlobalLockCount(block), 1);
    }
    EXPECT_EQ(GlobalLockCount(block), 0);
    GlobalFree(block);
    static const char bytes[] = "data";
    const ResourceData resource{bytes, 4};
    CLockedResource locked(&resource);
    // The same address is expected: locking a resource hands out its bytes and makes no copy.
    EXPECT_EQ(locked.m_pData, bytes);
    CLockedResource empty(nullptr);
    EXPECT_EQ(empty.m_pData, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // The Qt application comes before the tests run, because fonts and the pixmaps behind icons
    // need one to exist.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
