/*
 * Exercises the small value helpers under the image code: byte-order swaps, points and rectangles,
 * row sizes of pixel types, overflow-checked arithmetic and palette blocks. Most tests run a table
 * of cases through one or two functions and compare the results with values worked out by hand.
 * The library reports errors by throwing a CImageException pointer, so ImageErrorOf turns a call
 * into a number that a test can compare. Palette builds raw blocks byte by byte, which lets the
 * palette tests store counts that disagree with the block size, and those tests free their blocks
 * at the end.
 */
#include "Image/ByteOrder.h"
#include "Image/CImageException.h"
#include "Image/CheckedSize.h"
#include "Image/ImageFormat.h"
#include "Image/ImageRect.h"
#include "Image/ImageResolution.h"
#include "Image/IntPoint.h"
#include "Image/MemBlock.h"
#include "Image/PaletteData.h"
#include "Image/PixelFormat.h"
#include "Image/PixelType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The error number raised by f, or 0.
int ImageErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (CImageException* e) {
        // The number is copied out first because Delete() gives up the exception object.
        const int code = e->m_nCode;
        e->Delete();
        return code;
    }
    // Reached only when f returns normally; an exception of another type passes on to the test
    // framework.
    return 0;
}

TEST(ByteOrder, HostOrderAnswersBothNames)
{
    // In memory the 1 comes first on a little-endian host and second on a big-endian one, so the
    // first byte alone gives the expected answer.
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    EXPECT_EQ(first ? 1 : 0, IsLittleEndianHost());
    EXPECT_EQ(IsLittleEndianHost(), SwapByteOrder());
}

TEST(ByteOrder, SwapsBetweenSeparateBuffers)
{
    // Counts round down to whole words: 7 bytes at 32 bits swap one word and leave three bytes
    // alone, and a negative count swaps nothing.
    struct Case {
        int width;
        Bytes in;
        int nBytes;
        Bytes want;  // the destination, which starts filled with 0xEE
    } cases[] = {
        {16, {1, 2, 3, 4}, 4, {2, 1, 4, 3}},
        {16, {1, 2, 3, 4, 5}, 5, {2, 1, 4, 3, 0xEE}},  // the odd fifth byte is not touched
        {16, {1, 2}, 1, {0xEE, 0xEE}},
        {16, {1, 2}, 0, {0xEE, 0xEE}},
        {16, {1, 2}, -4, {0xEE, 0xEE}},
        {32, {1, 2, 3, 4, 5, 6, 7, 8}, 8, {4, 3, 2, 1, 8, 7, 6, 5}},
        {32, {1, 2, 3, 4, 5, 6, 7}, 7, {4, 3, 2, 1, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        // Sized from the expected result, so bytes the swap must leave alone are compared as well.
        Bytes out(c.want.size(), 0xEE);
        if (c.width == 16)
            SwapByteOrder16(c.in.data(), out.data(), c.nBytes);
        else
            SwapByteOrder32(c.in.data(), out.data(), c.nBytes);
        EXPECT_EQ(c.want, out) << c.width << " bits, " << c.nBytes << " bytes";
    }
}

TEST(ByteOrder, SwapsInsideOneBufferWhateverTheOverlap)
{
    // The expected bytes are those of a swap that reads the whole source before writing. With 16
    // bits from 0 to 2, a plain forward loop would write 2, 1 over the source bytes 3, 4 before
    // reading them; the right result carries 4, 3 on to offset 4.
    struct Case {
        int width;
        int srcAt, dstAt, nBytes;
        Bytes want;  // the whole 12-byte buffer afterwards, starting as 1 .. 12
    } cases[] = {
        {32, 0, 0, 8, {4, 3, 2, 1, 8, 7, 6, 5, 9, 10, 11, 12}},         // in place
        {16, 0, 2, 8, {1, 2, 2, 1, 4, 3, 6, 5, 8, 7, 11, 12}},          // dst = src + 2
        {16, 2, 0, 8, {4, 3, 6, 5, 8, 7, 10, 9, 9, 10, 11, 12}},        // dst = src - 2
        {16, 0, 1, 8, {1, 2, 1, 4, 3, 6, 5, 8, 7, 10, 11, 12}},         // dst = src + 1
        {32, 0, 4, 8, {1, 2, 3, 4, 4, 3, 2, 1, 8, 7, 6, 5}},            // dst = src + 4
        {32, 0, 2, 8, {1, 2, 4, 3, 2, 1, 8, 7, 6, 5, 11, 12}},          // dst inside a word
    };
    for (const Case& c : cases) {
        // Made anew for each case, because the swap changes the buffer it reads from.
        Bytes buf{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        if (c.width == 16)
            SwapByteOrder16(buf.data() + c.srcAt, buf.data() + c.dstAt, c.nBytes);
        else
            SwapByteOrder32(buf.data() + c.srcAt, buf.data() + c.dstAt, c.nBytes);
        EXPECT_EQ(c.want, buf) << c.width << " bits from " << c.srcAt << " to " << c.dstAt;
    }
}

TEST(IntPointType, PackingAndComparisons)
{
    // x is clamped to 32767, the high half 0x7FFF, and y to -32768, the low half 0x8000.
    EXPECT_EQ(0x7FFF8000u, IntPoint(70000, -70000).PackClamped());
    EXPECT_EQ(0x11700001u, IntPoint(70000, 65537).Pack());  // 70000 = 0x11170: the low 16 bits 0x1170
    // The -1 must be cut to 0xFFFF before the halves are joined, or its sign bits would overwrite
    // x in the upper half.
    EXPECT_EQ(0x0001FFFFu, IntPoint(1, -1).Pack());
    EXPECT_EQ(0x00050006u, IntPoint(5, 6).PackClamped());

    // A relation holds only if it holds for both coordinates, so this is a partial order: (2,3)
    // against (2,2) is >= but not >, as the x values are equal. Code may not take !(a < b) to mean
    // a >= b.
    struct Case {
        IntPoint a, b;
        bool lt, gt, le, ge, eq;
    } cases[] = {
        {{1, 1}, {2, 2}, true, false, true, false, false},
        {{1, 3}, {2, 2}, false, false, false, false, false},  // mixed: no relation holds
        {{2, 2}, {2, 2}, false, false, true, true, true},
        {{2, 3}, {2, 2}, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lt, c.a < c.b);
        EXPECT_EQ(c.gt, c.a > c.b);
        EXPECT_EQ(c.le, c.a <= c.b);
        EXPECT_EQ(c.ge, c.a >= c.b);
        EXPECT_EQ(c.eq, c.a == c.b);
        EXPECT_EQ(!c.eq, c.a != c.b);
    }
    IntPoint p(3, 4);
    p += IntPoint(1, 1);
    EXPECT_EQ(IntPoint(4, 5), p);
    p -= IntPoint(4, 5);
    EXPECT_TRUE(p.IsZero());
    EXPECT_EQ(IntPoint(-1, 9), IntPoint(2, 4) - IntPoint(3, -5));
    p[0] = 7;
    p[1] = 8;
    EXPECT_EQ(7, p.First());
    EXPECT_EQ(8, p[5]) << "any index but 0 is the second coordinate";
}

TEST(IntPointType, Pin)
{
    // Rectangles are given as left, top, right, bottom. In the last row 1 is first raised to the
    // lower bound 8 and then cut to the upper bound 4; the opposite order would give 8.
    struct Case {
        IntPoint p;
        ImageRect r;
        IntPoint want;
    } cases[] = {
        {{5, 5}, {0, 0, 10, 10}, {5, 5}},
        {{-3, 20}, {0, 0, 10, 10}, {0, 10}},
        {{10, 0}, {0, 0, 10, 10}, {10, 0}},  // both ends inclusive
        {{1, 1}, {8, 8, 4, 4}, {4, 4}},      // empty: the upper bound wins
    };
    for (const Case& c : cases) {
        IntPoint p = c.p;
        p.Pin(c.r);
        EXPECT_EQ(c.want, p) << c.p.x << "," << c.p.y;
    }
}

TEST(ImageValueTypes, RectangleAndResolution)
{
    ImageRect picture{0, 0, 640, 480};
    EXPECT_EQ(640, picture.Width());
    EXPECT_EQ(480, picture.Height());
    EXPECT_FALSE(picture.IsEmpty());
    EXPECT_TRUE((ImageRect{10, 20, 10, 20}).IsEmpty());
    // The difference is 2^32 - 1, which no 32-bit signed value holds, so Width has to subtract in
    // 64 bits.
    EXPECT_EQ(int64_t(4294967295), (ImageRect{INT32_MIN, 0, INT32_MAX, 1}).Width()) << "no wrap";
    ImageResolution res;
    // The resolution is 16.16 fixed point: 0x48 in the upper half is 72.
    EXPECT_EQ(0x00480000, res.horizontal);
    EXPECT_DOUBLE_EQ(72.0, ImageResolution::ToDpi(res.vertical));
    EXPECT_TRUE(IsJpegFamily(2) && IsJpegFamily(3) && IsJpegFamily(7));
    EXPECT_FALSE(IsJpegFamily(1) || IsJpegFamily(6) || IsJpegFamily(9));
}

TEST(ImageValueTypes, PixelTypeTables)
{
    // Types with less than 8 bits per pixel are packed and rounded up: 9 pixels of 1 bit take 2
    // bytes, and 3 pixels of 4 bits are 12 bits, also 2 bytes. Type 6 goes by its step of 2 bytes,
    // so 5 pixels take 10. In the last row 10922 * 3 = 32766 is the widest type 7 row that fits a
    // signed 16-bit count.
    struct Case {
        int type;
        int64_t width;
        int rowBytes, bits, samples, step;
    } cases[] = {
        {1, 9, 2, 1, 1, 1},   {1, 8, 1, 1, 1, 1},   {2, 3, 2, 4, 1, 1}, {3, 7, 7, 8, 1, 1},
        {4, 3, 2, 4, 1, 1},   {5, 1, 1, 8, 1, 1},   {6, 5, 10, 5, 3, 2}, {7, 4, 12, 8, 3, 3},
        {8, 4, 16, 8, 4, 4},  {7, 0, 0, 8, 3, 3},   {7, 10922, 32766, 8, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rowBytes, PixelTypeRowBytes(c.width, c.type)) << c.type << " x " << c.width;
        EXPECT_EQ(c.bits, PixelTypeBitsPerSample(c.type));
        EXPECT_EQ(c.samples, PixelTypeSamplesPerPixel(c.type));
        EXPECT_EQ(c.step, PixelTypePixelStep(c.type));
    }
    const PixelFormat f = PixelFormat::ForWidth(640, PixelRgb24);
    EXPECT_EQ(7, f.type);
    EXPECT_EQ(1920, f.rowBytes);
    EXPECT_EQ(3, f.pixelStep);
    EXPECT_EQ(1, f.sampleStep);
    EXPECT_EQ(nullptr, f.palette);
}

TEST(ImageValueTypes, RowBytesThatDoNotFitRaiseInsteadOfWrapping)
{
    struct Case {
        int type;
        // Kept in 64 bits so that 1 << 40 arrives whole; cut to 32 bits it would become 0, which
        // is a valid width.
        int64_t width;
    } cases[] = {
        {7, 10923},                 // 32769 bytes: beyond the 16-bit row count
        {8, 0x40000000},            // 4 GB in 32 bits would wrap to 0
        {1, -1},                    // negative width
        {3, int64_t(1) << 40},      // a width from a damaged header
        {0, 10}, {9, 10}, {-1, 10}, // no such pixel type
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageParamErr, ImageErrorOf([&] { PixelTypeRowBytes(c.width, c.type); })) << c.type << " x " << c.width;
    EXPECT_EQ(ImageParamErr, ImageErrorOf([] { PixelTypeSamplesPerPixel(11); }));
}

TEST(ImageValueTypes, CheckedArithmetic)
{
    // 2^40 is beyond 32 bits but must pass, which shows that the product is formed in 64 bits.
    EXPECT_EQ(int64_t(1) << 40, CheckedMul(1 << 20, 1 << 20));
    EXPECT_EQ(ImageParamErr, ImageErrorOf([] { CheckedMul(INT64_MAX / 2, 3); }));
    EXPECT_EQ(ImageParamErr, ImageErrorOf([] { CheckedAdd(INT64_MAX, 1); }));
    // 2^31 is one more than INT32_MAX. The second argument selects the error raised; without it,
    // as in the next check, ImageParamErr is used.
    EXPECT_EQ(BMPParamErr, ImageErrorOf([] { CheckedSize32(int64_t(1) << 31, BMPParamErr); }));
    EXPECT_EQ(ImageParamErr, ImageErrorOf([] { CheckedSize32(-1); }));
    EXPECT_EQ(INT32_MAX, CheckedSize32(INT32_MAX));
}

// Builds a palette block: a 16-bit count in host order, three bytes per entry, then extra filler
// bytes. A storedCount of 0 or more replaces the true count; since -1 means "use the true count",
// a negative stored count is passed as 0xFFFF, which narrows to -1. The caller releases the block
// with PaletteFree.
PaletteData* Palette(std::initializer_list<int> triples, size_t extra = 0, int storedCount = -1)
{
    const int count = static_cast<int>(triples.size() / 3);
    auto* block = static_cast<unsigned char*>(MemAlloc(2 + triples.size() + extra, 0));
    const int16_t n = static_cast<int16_t>(storedCount >= 0 ? storedCount : count);
    std::memcpy(block, &n, 2);
    size_t i = 2;
    for (int v : triples)
        block[i++] = static_cast<unsigned char>(v);
    for (size_t k = 0; k < extra; ++k)
        block[i++] = static_cast<unsigned char>(0xA0 + k);
    return reinterpret_cast<PaletteData*>(block);
}

// Equality goes by the count and the triples, not by block size: a has 8 bytes and b has 13, yet
// they are equal. The copy keeps all 13 bytes, the filler included.
TEST(ImageValueTypes, PaletteEquality)
{
    PaletteData* a = Palette({1, 2, 3, 4, 5, 6});
    PaletteData* b = Palette({1, 2, 3, 4, 5, 6}, 5);  // more bytes behind the last triple
    PaletteData* c = Palette({1, 2, 3, 4, 5, 7});
    PaletteData* d = Palette({1, 2, 3});
    EXPECT_TRUE(PaletteEqual(a, b));
    EXPECT_FALSE(PaletteEqual(a, c));
    EXPECT_FALSE(PaletteEqual(a, d));
    EXPECT_TRUE(PaletteEqual(nullptr, nullptr));
    EXPECT_FALSE(PaletteEqual(a, nullptr));

    PaletteData* copy = CopyPaletteData(b);
    EXPECT_TRUE(PaletteEqual(a, copy));
    EXPECT_EQ(MemSize(b), MemSize(copy));
    EXPECT_EQ(nullptr, CopyPaletteData(nullptr));

    for (PaletteData* p : {a, b, c, d, copy})
        PaletteFree(p);
}

// PaletteCount limits the stored count to what the block can hold: 5 bytes less the 2 of the count
// leave room for one triple, so 200 becomes 1. A negative count becomes 0.
TEST(ImageValueTypes, DamagedPaletteCountsStayInsideTheBlock)
{
    PaletteData* overstated = Palette({1, 2, 3}, 0, 200);
    EXPECT_EQ(200, PaletteStoredCount(overstated));
    EXPECT_EQ(1, PaletteCount(overstated));
    PaletteData* negative = Palette({1, 2, 3}, 0, 0xFFFF);
    EXPECT_EQ(-1, PaletteStoredCount(negative));
    EXPECT_EQ(0, PaletteCount(negative));
    PaletteData* fresh = PaletteAlloc(256);
    EXPECT_EQ(256, PaletteCount(fresh));
    EXPECT_EQ(2u + 768u, MemSize(fresh));
    // 767 is the last byte of 256 * 3, so this checks that a new palette is cleared up to its end.
    EXPECT_EQ(0, PaletteEntries(fresh)[767]);
    for (PaletteData* p : {overstated, negative, fresh})
        PaletteFree(p);
}

}  // namespace
