// In-place band transforms: mirroring, flipping, quarter turns against a per-pixel
// reference, width changes, bit-row shifts and the tone table.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Image/CImageBuffer.h"
#include "Image/PixelType.h"

namespace {

// Reads and writes pixel (x, y) of a band as one integer, whatever its type.
uint32_t GetPixel(const CImageBuffer& b, int x, int y)
{
    const PixelFormat& f = b.Format();
    const uint8_t* row = b.GetData() + size_t(y) * f.rowBytes;
    switch (f.type) {
    // The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 2:
    // An even column is the high nibble, an odd one the low nibble.
    case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    case 3:
    case 5: return row[x];
    case 6: return row[2 * x] | row[2 * x + 1] << 8;
    default: {
        uint32_t v = 0;
        // Types 7 and 8 have 3 and 4 samples; the first ends up in the highest byte. Going through
        // pixelStep and sampleStep makes this work for planar rows too: with steps 1 and 11,
        // sample 1 of pixel 2 is byte 13.
        const int n = f.type == 8 ? 4 : 3;
        for (int s = 0; s < n; ++s)
            v = v << 8 | row[x * f.pixelStep + s * f.sampleStep];
        return v;
    }
    }
}

// The inverse of GetPixel. For packed types it changes only the bits of its own pixel, so pixels
// can be set in any order.
void SetPixel(CImageBuffer& b, int x, int y, uint32_t v)
{
    const PixelFormat& f = b.Format();
    uint8_t* row = b.GetData() + size_t(y) * f.rowBytes;
    switch (f.type) {
    case 1:
        row[x / 8] = uint8_t(v ? row[x / 8] | (0x80 >> x % 8) : row[x / 8] & ~(0x80 >> x % 8));
        break;
    case 2:
    case 4:
        row[x / 2] = uint8_t(x % 2 ? (row[x / 2] & 0xF0) | (v & 15) : (row[x / 2] & 0x0F) | (v & 15) << 4);
        break;
    case 3:
    case 5: row[x] = uint8_t(v); break;
    case 6:
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
        break;
    default: {
        const int n = f.type == 8 ? 4 : 3;
        // Runs from the last sample to the first because the low byte of v belongs to the last
        // one.
        for (int s = n - 1; s >= 0; --s, v >>= 8)
            row[x * f.pixelStep + s * f.sampleStep] = uint8_t(v);
    }
    }
}

// The expected value is computed from type and position, so tests can ask for any pixel's original
// after a transform without keeping a copy. Each mask keeps the value within what the type can
// hold.
uint32_t Pattern(int type, int x, int y)
{
    const uint32_t k = uint32_t(x * 131 + y * 71 + 17) * 2654435761u;
    switch (type) {
    case 1: return (k >> 13) & 1;
    case 2:
    case 4: return (k >> 9) & 15;
    case 3:
    case 5: return (k >> 11) & 255;
    case 6: return (k >> 7) & 0x7FFF;
    case 7: return (k >> 5) & 0xFFFFFF;
    default: return (k >> 3) & 0xFFFFFFFF;
    }
}

TEST(BandTransforms, MirrorCases)
{
    // 4-bit rows of 3 pixels a, b, c and 4 pixels a, b, c, d.
    CImageBuffer three(BandRegion{3, 1, ImageRect{0, 0, 3, 1}});
    three.SetFormat(PixelFormat::ForWidth(3, 4));
    three.GetData()[0] = 0xAB;
    three.GetData()[1] = 0xC5;  // the low nibble is no pixel
    three.Flip(1, 0);
    EXPECT_EQ(three.GetData()[0], 0xCB);
    // C, B, A now fill the first three nibbles, and the unused fourth keeps its 5. An odd width
    // therefore takes more than reversing bytes and swapping nibbles.
    EXPECT_EQ(three.GetData()[1], 0xA5);

    CImageBuffer four(BandRegion{4, 1, ImageRect{0, 0, 4, 1}});
    four.SetFormat(PixelFormat::ForWidth(4, 2));
    four.GetData()[0] = 0xAB;
    four.GetData()[1] = 0xCD;
    four.Flip(1, 0);
    EXPECT_EQ(four.GetData()[0], 0xDC);
    EXPECT_EQ(four.GetData()[1], 0xBA);

    // One bit a pixel, 10 pixels: pixel 0 and pixel 9 exchange.
    uint8_t bits[2] = {0x80, 0x00};
    MirrorBitRow(bits, 10);
    EXPECT_EQ(bits[0], 0x00);
    // Pixel 9 is the second bit of byte 1, hence 0x40.
    EXPECT_EQ(bits[1], 0x40);
    // A null row and a width of 0 must both be accepted and change nothing.
    MirrorBitRow(nullptr, 10);
    MirrorBitRow(bits, 0);
    EXPECT_EQ(bits[1], 0x40);

    // Rows of an odd height: the middle row stays.
    CImageBuffer rows(BandRegion{2, 3, ImageRect{0, 0, 2, 3}});
    rows.SetFormat(PixelFormat::ForWidth(2, 7));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            SetPixel(rows, x, y, Pattern(7, x, y));
    // Both directions at once: (0, 0) receives (1, 2), while the middle row is only mirrored
    // within itself.
    rows.Flip(1, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(GetPixel(rows, x, y), Pattern(7, 1 - x, 2 - y));
}

// One test case: the pixel type, and 1 for a clockwise or 0 for a counterclockwise turn.
struct Turn {
    int type;
    int clockwise;
};

class QuarterTurns : public ::testing::TestWithParam<Turn> {};

TEST_P(QuarterTurns, MoveEveryPixelAndTheRegion)
{
    const auto [type, clockwise] = GetParam();
    const int W = 23, H = 19;
    const ImageRect rect{4, 3, 4 + 11, 3 + 9};  // 11 x 9: not multiples of 8
    const int w = 11, h = 9;
    CImageBuffer band(BandRegion{W, H, rect});
    PixelFormat f = PixelFormat::ForWidth(w, type);
    if (type == 7) {  // a planar source: samples a row apart
        // Each sample has its own run of 11 bytes, so a row of 33 bytes holds three runs.
        f.pixelStep = 1;
        f.sampleStep = w;
        f.rowBytes = 3 * w;
    }
    band.SetFormat(f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(band, x, y, Pattern(type, x, y));

    band.QuarterTurn(clockwise);
    const BandRegion& r = band.Region();
    EXPECT_EQ(r.imageWidth, H);
    EXPECT_EQ(r.imageHeight, W);
    // The rectangle turns with the whole 23 x 19 picture, not about itself: {4, 3, 15, 12} becomes
    // {7, 4, 16, 15} clockwise and {3, 8, 12, 19} the other way.
    const ImageRect want = clockwise ? ImageRect{H - rect.bottom, rect.left, H - rect.top, rect.right}
                                     : ImageRect{rect.top, W - rect.right, rect.bottom, W - rect.left};
    EXPECT_EQ(r.rect, want);
    EXPECT_EQ(band.Format().rowBytes, PixelTypeRowBytes(h, type));
    // The result is interleaved even when the source was planar.
    EXPECT_EQ(band.Format().sampleStep, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The top left pixel (0, 0) goes to (8, 0) clockwise and to (0, 10) counterclockwise.
            const int nx = clockwise ? h - 1 - y : y;
            const int ny = clockwise ? x : w - 1 - x;
            ASSERT_EQ(GetPixel(band, nx, ny), Pattern(type, x, y)) << x << "," << y;
        }
    // Trailing bits and nibbles stay 0.
    if (type == 1) {
        // The turned band has w = 11 rows of 9 pixels. Nine bits take 2 bytes, and the second uses
        // only its top bit.
        for (int y = 0; y < w; ++y)
            EXPECT_EQ(band.GetData()[y * 2 + 1] & 0x7F, 0);
    }
    if (type == 4) {
        // Nine nibbles take 5 bytes, the last one half used.
        for (int y = 0; y < w; ++y)
            EXPECT_EQ(band.GetData()[y * 5 + 4] & 0x0F, 0);
    }
}

// One type for each of 1, 4, 8, 24 and 32 bits a pixel, in both directions.
INSTANTIATE_TEST_SUITE_P(Types, QuarterTurns,
                         ::testing::Values(Turn{1, 0}, Turn{1, 1}, Turn{4, 0}, Turn{4, 1}, Turn{5, 0},
                                           Turn{5, 1}, Turn{7, 0}, Turn{7, 1}, Turn{8, 0}, Turn{8, 1}));

TEST(BandTransforms, WholePictureTurnsIntoTheTurnedPicture)
{
    for (int cw = 0; cw < 2; ++cw) {
        CImageBuffer band(BandRegion{6, 4, ImageRect{0, 0, 6, 4}});
        band.SetFormat(PixelFormat::ForWidth(6, 3));
        band.QuarterTurn(cw);
        // A band covering the whole picture must still start at 0, 0 and cover all of it,
        // whichever way it turns.
        EXPECT_EQ(band.Region().rect, (ImageRect{0, 0, 4, 6}));
    }
}

TEST(BandTransforms, ResizeWidthCentredAndBack)
{
    CImageBuffer band(BandRegion{5, 1, ImageRect{2, 0, 7, 1}});
    band.SetFormat(PixelFormat::ForWidth(5, 3));
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    std::memcpy(band.GetData(), five, 5);
    band.ResizeWidthCentred(8, 8);
    // Three columns are added: one on the left, two on the right, so the odd one goes right.
    const uint8_t eight[8] = {0, 1, 2, 3, 4, 5, 0, 0};
    EXPECT_EQ(0, std::memcmp(band.GetData(), eight, 8));
    // The right edge moves by the full 3, from 7 to 10, although the pixels moved by only 1.
    EXPECT_EQ(band.Region().rect.right, 10);
    EXPECT_EQ(band.Format().rowBytes, 8);
    // Narrowing must drop the same one left and two right columns, or the five pixels would not
    // come back.
    band.ResizeWidthCentred(5, 5);
    EXPECT_EQ(0, std::memcmp(band.GetData(), five, 5));
    EXPECT_EQ(band.Region().rect.right, 7);
}

TEST(BandTransforms, ShiftBitRowBothWays)
{
    uint8_t row[2] = {0b10110011, 0b01010000};
    ShiftBitRow(row, 2, 3);
    // A positive count shifts right, with bits carried from byte to byte. The mask leaves out the
    // 3 bits vacated at the left, whose value is not tested.
    EXPECT_EQ(row[0] & 0x1F, 0b10110);
    EXPECT_EQ(row[1], 0b01101010);
    ShiftBitRow(row, 2, -3);
    EXPECT_EQ(row[0], 0b10110011);
    // Shifting back leaves the last 3 bits open, since the first shift pushed the originals out of
    // the row.
    EXPECT_EQ(row[1] & 0xF8, 0b01010000);
    ShiftBitRow(nullptr, 2, 3);
    ShiftBitRow(row, 2, 0);
    EXPECT_EQ(row[0], 0b10110011);
}

TEST(BandTransforms, InvertSwapToneFillAndOffset)
{
    CImageBuffer band(BandRegion{3, 2, ImageRect{10, 20, 13, 22}});
    PixelFormat f = PixelFormat::ForWidth(3, 8);
    band.SetFormat(f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            SetPixel(band, x, y, 0x11223344u + uint32_t(x + 3 * y));
    band.ReverseSampleOrder();
    EXPECT_EQ(GetPixel(band, 0, 0), 0x44332211u);
    band.ReverseSampleOrder();

    // Three entries for each level, one for each colour sample, stored side by side. The three
    // curves differ so that mixed-up samples would show.
    uint8_t table[768];
    for (int v = 0; v < 256; ++v) {
        table[3 * v] = uint8_t(255 - v);
        table[3 * v + 1] = uint8_t(v / 2);
        table[3 * v + 2] = uint8_t(v);
    }
    // Rectangles are in picture coordinates: the band covers columns 10 to 12 and rows 20 to 21,
    // so this one misses it.
    band.ApplyToneTable(ImageRect{0, 0, 5, 5}, table);  // outside the band
    EXPECT_EQ(GetPixel(band, 0, 0), 0x11223344u);
    band.ApplyToneTable(ImageRect{12, 21, 40, 40}, table);  // the last pixel only
    // The first sample, 0x11, passes unchanged; the others go through their curves: 0x22 to 0xDD,
    // 0x33 to 0x19, and 0x49 to itself.
    EXPECT_EQ(GetPixel(band, 2, 1), uint32_t(0x11000000 | (255 - 0x22) << 16 | (0x33 / 2) << 8 | 0x49));
    EXPECT_EQ(GetPixel(band, 1, 1), 0x11223348u);
    // A null table must be accepted; the inverted value checked below also shows that it changed
    // nothing at (0, 0).
    band.ApplyToneTable(ImageRect{0, 0, 100, 100}, nullptr);

    EXPECT_EQ(band.Invert(), 2);
    EXPECT_EQ(GetPixel(band, 0, 0), ~0x11223344u);
    band.Fill(7);
    EXPECT_EQ(GetPixel(band, 2, 1), 0x07070707u);
    band.Offset(-4, 5);
    // Only the position moves, 4 left and 5 down; the size stays 3 x 2.
    EXPECT_EQ(band.Region().rect, (ImageRect{6, 25, 9, 27}));
}

} // namespace
