/*
 * Runs error diffusion, ordered dither, plain threshold and colour cube halftoning over flat greys
 * and synthetic photos, and checks the packed bits or palette indexes. Pictures are cut into bands
 * that are converted in place, and a band tells the halftoner which picture rows it holds. The
 * central rule is that cutting must not change the result: error diffusion has to carry its errors
 * from band to band, and the dither patterns have to follow the picture row. A halftoner therefore
 * gets the bands of a picture from top to bottom.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CColorCubeHalftoner.h"
#include "CHalftoner.h"
#include "COrderedHalftoner.h"
#include "Image/MemBlock.h"
#include "Image/PaletteData.h"
#include "InverseColorMap.h"
#include "SyntheticPictures.h"

namespace {

// A band holding rows [top, top + rows) of a picture of the given type (3 grey, 7 RGB).
std::unique_ptr<CImageBuffer> MakeBand(int type, int width, int imageHeight, int top, int rows,
                                       const std::vector<uint8_t>& picture,
                                       PaletteData* palette = nullptr)
{
    const int bpp = type == 7 ? 3 : 1;
    // The region keeps the height of the whole picture beside the rows held here, because
    // halftoners take their position from the top row and not from the buffer.
    BandRegion region{width, imageHeight, ImageRect{0, top, width, top + rows}};
    auto band = std::make_unique<CImageBuffer>(region);
    // Rows have no padding, which lets the copy below take all of them in one block.
    PixelFormat format{type, width * bpp, bpp, 1, palette};
    band->SetFormat(format);
    std::memcpy(band->GetData(), picture.data() + size_t(top) * width * bpp, size_t(rows) * width * bpp);
    return band;
}

// The bits of one output row as 0/1 values.
std::vector<int> Bits(const CImageBuffer& band, int row, int width)
{
    // The row length is read from the band after the conversion, when it is the packed length and
    // no longer the source's.
    const uint8_t* out = band.GetData() + size_t(row) * band.Format().rowBytes;
    // The leftmost pixel sits in the highest bit: pixel 10 is bit 5 of byte 1.
    std::vector<int> bits(width);
    for (int x = 0; x < width; ++x)
        bits[x] = (out[x >> 3] >> (7 - (x & 7))) & 1;
    return bits;
}

// Halftones a whole picture in bands of `bandRows` rows and returns the packed output rows.
std::vector<uint8_t> HalftonePicture(int mode, int type, int width, int height,
                                     const std::vector<uint8_t>& picture, int bandRows,
                                     bool palette = false, const uint8_t* inverseMap = nullptr,
                                     PaletteData* target = nullptr)
{
    // The factories return a new object that the caller owns, or null for an unknown mode. The
    // mode must be a known one here, as the pointer is used at once.
    std::unique_ptr<CHalftoner> h(palette ? CreateColorHalftoner(mode) : CreateBilevelHalftoner(mode));
    h->PrepareTables();
    // A palette picture takes one byte per pixel. A bilevel one packs eight pixels into a byte and
    // rounds up, so 123 pixels take 16 bytes.
    const int outRowBytes = palette ? width : (width + 7) / 8;
    std::vector<uint8_t> result;
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        // Each pass has a fresh buffer, so anything that must survive from one band to the next
        // can live only in the halftoner h.
        auto band = MakeBand(type, width, height, top, rows, picture);
        if (palette)
            h->ReduceToPalette(band.get(), outRowBytes, inverseMap, target);
        else
            h->ReduceToBilevel(band.get(), outRowBytes);
        // The conversion works in the band's own memory and also rewrites its format: type 5 for
        // palette indexes, 1 for packed bits.
        EXPECT_EQ(band->Format().type, palette ? 5 : 1);
        EXPECT_EQ(band->Format().rowBytes, outRowBytes);
        result.insert(result.end(), band->GetData(), band->GetData() + size_t(rows) * outRowBytes);
    }
    // Bits past the last pixel of a row keep whatever the band's memory held there; only the
    // pixels' bits are compared.
    if (!palette && width % 8 != 0)
        for (size_t k = outRowBytes - 1; k < result.size(); k += outRowBytes)
            result[k] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    return result;
}

TEST(ErrorDiffusion, FloydSteinbergOfMidGreyIsACheckerboard)
{
    const int w = 16, h = 8;
    // A pattern of -1 asks for the checkerboard; other values are the bit expected at all pixels.
    // Grey 128 at (0, 0) comes out white, and its error of 128 - 255 = -127 pushes the right
    // neighbour to black. Pure black and white leave no error to spread.
    for (const auto& [grey, pattern] : std::vector<std::pair<uint8_t, int>>{{128, -1}, {0, 0}, {255, 1}}) {
        const std::vector<uint8_t> picture(size_t(w) * h, grey);
        auto band = MakeBand(3, w, h, 0, h, picture);
        std::unique_ptr<CHalftoner> fs(CreateBilevelHalftoner(100));
        fs->PrepareTables();
        fs->ReduceToBilevel(band.get(), 2);
        for (int y = 0; y < h; ++y) {
            const std::vector<int> bits = Bits(*band, y, w);
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(bits[x], pattern >= 0 ? pattern : (x + y + 1) % 2) << int(grey) << " " << x << "," << y;
        }
    }
}

TEST(ErrorDiffusion, BandsGiveTheSameBitsAsOneBand)
{
    // Neither size divides evenly: the last byte of a row holds 3 pixels, and bands of 16 rows
    // leave a final one of 13.
    const int w = 123, h = 77;
    const synthetic::RgbPicture photo = synthetic::MakePhoto(0, w, h);
    for (int mode : {100, 101, 102}) {
        SCOPED_TRACE(mode);
        const std::vector<uint8_t> whole = HalftonePicture(mode, 7, w, h, photo.pixels, h);
        EXPECT_EQ(HalftonePicture(mode, 7, w, h, photo.pixels, 16), whole);
        EXPECT_EQ(HalftonePicture(mode, 7, w, h, photo.pixels, 1), whole); // bands shorter than the kernel
        // The same halftoner used for a second picture starts afresh at row 0.
        std::unique_ptr<CHalftoner> again(CreateBilevelHalftoner(mode));
        // PrepareTables is not called on this object, yet both passes must match a result made
        // with it. In the second pass, errors left over from the first picture's last rows would
        // change the top rows.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<uint8_t> out;
            for (int top = 0; top < h; top += 16) {
                const int rows = std::min(16, h - top);
                auto band = MakeBand(7, w, h, top, rows, photo.pixels);
                again->ReduceToBilevel(band.get(), (w + 7) / 8);
                out.insert(out.end(), band->GetData(), band->GetData() + size_t(rows) * ((w + 7) / 8));
            }
            // 0xFF00 >> 3 is 0x1FE0, whose low byte 0xE0 keeps the 3 real pixels of the last byte
            // in each row.
            for (size_t k = (w + 7) / 8 - 1; k < out.size(); k += (w + 7) / 8)
                out[k] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
            EXPECT_EQ(out, whole) << pass;
        }
    }
}

TEST(ErrorDiffusion, PaletteFormMatchesInBandsAndStaysNearTheColours)
{
    const int w = 64, h = 40;
    const synthetic::RgbPicture photo = synthetic::MakePhoto(2, w, h);
    // A 3-3-2 palette and its inverse map.
    PaletteData* palette = PaletteAlloc(256);
    // The index is made of the bits rrrgggbb, each part stretched to 0..255. Index 227 is 111 000
    // 11, which gives (255, 0, 255).
    for (int i = 0; i < 256; ++i) {
        uint8_t* e = PaletteEntries(palette) + 3 * i;
        e[0] = uint8_t((i >> 5) * 255 / 7);
        e[1] = uint8_t(((i >> 2) & 7) * 255 / 7);
        e[2] = uint8_t((i & 3) * 255 / 3);
    }
    // 4096 entries cover 4 bits for each of three channels. The map receives the palette index for
    // each cell, and the distances are needed only while it is built.
    std::vector<uint32_t> distances(4096);
    std::vector<uint8_t> map(4096);
    BuildInverseColorMap(256, PaletteEntries(palette), 4, distances.data(), map.data());
    const std::vector<uint8_t> whole = HalftonePicture(100, 7, w, h, photo.pixels, h, true, map.data(), palette);
    EXPECT_EQ(HalftonePicture(100, 7, w, h, photo.pixels, 16, true, map.data(), palette), whole);
    // Diffusion keeps the mean colour of each 8 x 8 block close to the original's.
    for (int by = 0; by < h / 8; ++by)
        for (int bx = 0; bx < w / 8; ++bx)
            for (int ch = 0; ch < 3; ++ch) {
                // Blue has just the levels 0, 85, 170 and 255, so picking the nearest one could
                // miss a flat colour by 42. Staying within 24 takes errors that are really passed
                // on to neighbours.
                double a = 0, b = 0;
                for (int y = by * 8; y < by * 8 + 8; ++y)
                    for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                        a += photo.At(x, y)[ch];
                        b += PaletteEntries(palette)[3 * whole[size_t(y) * w + x] + ch];
                    }
                EXPECT_NEAR(a / 64, b / 64, 24) << bx << "," << by << " channel " << ch;
            }
    // The palette comes from PaletteAlloc and has no owner object, so it is released by hand after
    // the last read of its entries.
    PaletteFree(palette);
}

TEST(OrderedDither, BlackAreasShowTheMatrixZeros)
{
    // A pixel turns white when its grey is at least the threshold, so black shows white dots
    // exactly where the matrix holds 0. The two dots of mode 8 lie 8 rows and 8 columns apart
    // because the lower half of its tile is shifted.
    const struct {
        int mode;
        int tile;
        std::vector<std::pair<int, int>> whiteAt; // (row, column) inside the tile
    } cases[] = {
        {1, 4, {{0, 0}}},
        {9, 8, {{1, 1}}},
        {8, 16, {{3, 4}, {11, 12}}},
        {5, 4, {}}, // thresholds 15..241: black stays black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const int w = 32, h = 32;
        const std::vector<uint8_t> black(size_t(w) * h, 0), white(size_t(w) * h, 255);
        const std::vector<uint8_t> out = HalftonePicture(c.mode, 3, w, h, black, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int bit = (out[size_t(y) * 4 + (x >> 3)] >> (7 - (x & 7))) & 1;
                bool expected = false;
                for (auto [r, col] : c.whiteAt)
                    expected |= (y % c.tile == r && x % c.tile == col);
                ASSERT_EQ(bit, expected ? 1 : 0) << x << "," << y;
            }
        // White has to pass the highest threshold too. Bands of 7 rows do not line up with the
        // tile sizes, so the phase changes from band to band.
        for (uint8_t byte : HalftonePicture(c.mode, 3, w, h, white, 7))
            ASSERT_EQ(byte, 0xFF);
    }
}

TEST(OrderedDither, ThresholdsAndPhaseFollowPictureRows)
{
    COrderedHalftoner mode1(1);
    mode1.PrepareTables();
    // The thresholds of mode 1 are the matrix entries 0 to 15 times 16: entry 8 gives 128 and
    // entry 15 gives 240.
    EXPECT_EQ(mode1.Threshold(0, 1), 128);
    EXPECT_EQ(mode1.Threshold(3, 0), 240);
    COrderedHalftoner mode5(5);
    mode5.PrepareTables();
    EXPECT_EQ(mode5.Threshold(0, 0), 15);  // 1 x 256 / 17 rounded
    EXPECT_EQ(mode5.Threshold(0, 3), 241); // 16 x 256 / 17 rounded
    COrderedHalftoner mode8(8);
    mode8.PrepareTables();
    EXPECT_EQ(mode8.Threshold(3, 7), 72);
    EXPECT_EQ(mode8.Threshold(11, 15), 72); // the lower half has its column halves exchanged

    // A band starting at picture row 37 uses matrix row 1 first: grey 100 is white only
    // where the threshold is at most 100.
    const int w = 8;
    const std::vector<uint8_t> grey(size_t(w) * 40, 100);
    // Picture row 37 falls on matrix row 37 % 4 = 1. Counting from the band's own first row would
    // use thresholds 0, 128, 32, 160 and give 1 0 1 0 instead.
    auto band = MakeBand(3, w, 40, 37, 3, grey);
    std::unique_ptr<CHalftoner> h(CreateBilevelHalftoner(1));
    h->PrepareTables();
    h->ReduceToBilevel(band.get(), 1);
    EXPECT_EQ(Bits(*band, 0, w), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1})); // row 1: 12 4 14 6 -> 192 64 224 96
    EXPECT_EQ(Bits(*band, 1, w), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0})); // row 2: 3 11 1 9 -> 48 176 16 144
}

TEST(OrderedDither, PartialLastByteKeepsItsLowBits)
{
    // Five pixels of grey 5 against mode 1's first row (0, 128, 32, 160, 0): bits 1 0 0 0 1.
    // The output byte lies over the first source byte (5); its three low bits stay as they were.
    const int w = 5;
    auto band = MakeBand(3, w, 1, 0, 1, std::vector<uint8_t>(w, 5));
    std::unique_ptr<CHalftoner> h(CreateBilevelHalftoner(1));
    h->PrepareTables();
    h->ReduceToBilevel(band.get(), 1);
    // 0x88 holds the five pixels in the top bits, and 5 is 101 in the low three, so the byte is
    // 0x8D. These leftover bits are the reason the picture comparisons mask the last byte.
    EXPECT_EQ(band->GetData()[0], 0x88 | 0x05);
}

TEST(Halftoners, FactoriesRejectUnknownModes)
{
    // The values lie just outside the accepted modes. Both factories must return null for them,
    // which callers have to test before use.
    for (int mode : {0, -1, 10, 99, 103, 199, 201, 299, 301, 1000}) {
        EXPECT_EQ(CreateBilevelHalftoner(mode), nullptr) << mode;
        EXPECT_EQ(CreateColorHalftoner(mode), nullptr) << mode;
    }
    for (int mode : {1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 101, 102, 200, 300}) {
        std::unique_ptr<CHalftoner> a(CreateBilevelHalftoner(mode)), b(CreateColorHalftoner(mode));
        EXPECT_NE(a, nullptr) << mode;
        EXPECT_NE(b, nullptr) << mode;
    }
}

TEST(Halftoners, PlainThresholdAt128)
{
    const int w = 8;
    // The ramp puts 127 and 128 side by side: 127 stays black and 128 is already white.
    const std::vector<uint8_t> ramp = {0, 100, 127, 128, 129, 200, 255, 1};
    auto band = MakeBand(3, w, 1, 0, 1, ramp);
    std::unique_ptr<CHalftoner> h(CreateBilevelHalftoner(300));
    h->PrepareTables();
    h->ReduceToBilevel(band.get(), 1);
    EXPECT_EQ(Bits(*band, 0, w), (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(band->Format().type, 1);
}

TEST(ColorCube, LevelsAndTile)
{
    // Sixteen levels are 255 / 15 = 17 apart. A value is split into a level and a remainder, and
    // goes one level up where the remainder is above the tile threshold. Exact levels such as 0,
    // 17 and 255 have remainder 0 and stay the same at all positions.
    CColorCubeHalftoner cube(16, 0);
    cube.PrepareTables();
    int low = 1000, high = -1;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(cube.Level(255, y, x), 15);
            EXPECT_EQ(cube.Level(0, y, x), 0);
            EXPECT_EQ(cube.Level(17, y, x), 1);
            // remainder 8: level 1 exactly where the threshold is below 8
            EXPECT_EQ(cube.Level(8, y, x), cube.TileThreshold(y, x) < 8 ? 1 : 0);
            // The tile repeats every 16 pixels in both directions, so shifts of 16 rows and 32
            // columns change nothing.
            EXPECT_EQ(cube.Level(8, y + 16, x + 32), cube.Level(8, y, x));
            low = std::min(low, cube.TileThreshold(y, x));
            high = std::max(high, cube.TileThreshold(y, x));
        }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 16);

    // With two levels the single step is 255 wide, so the value itself is the remainder and the
    // thresholds spread up to 253.
    CColorCubeHalftoner bilevel(2, 1);
    bilevel.PrepareTables();
    low = 1000, high = -1;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            low = std::min(low, bilevel.TileThreshold(y, x));
            high = std::max(high, bilevel.TileThreshold(y, x));
            EXPECT_EQ(bilevel.Level(255, y, x), 1);
            EXPECT_EQ(bilevel.Level(0, y, x), 0);
            // 120 is white only where the threshold is strictly below it; an equal threshold keeps
            // the pixel black.
            EXPECT_EQ(bilevel.Level(120, y, x), bilevel.TileThreshold(y, x) < 120 ? 1 : 0);
        }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 253);
}

TEST(ColorCube, PaletteFormThroughTheInverseMapIsBandIndependent)
{
    const int w = 50, h = 37;
    const synthetic::RgbPicture photo = synthetic::MakePhoto(1, w, h);
    std::vector<uint8_t> cube;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                cube.insert(cube.end(), {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
    // The 216 colours are six levels per channel, 51 apart. The map reduces them to 16 cells per
    // channel, which matches the 16 levels of the halftoner.
    std::vector<uint32_t> distances(4096);
    std::vector<uint8_t> map(4096);
    BuildInverseColorMap(216, cube.data(), 4, distances.data(), map.data());
    const auto whole = HalftonePicture(200, 7, w, h, photo.pixels, h, true, map.data(), nullptr);
    EXPECT_EQ(HalftonePicture(200, 7, w, h, photo.pixels, 16, true, map.data(), nullptr), whole);
    // Bands of 3 rows start at nearly every row of the 16-row tile, so a phase taken from the band
    // instead of the picture would show at once.
    EXPECT_EQ(HalftonePicture(200, 7, w, h, photo.pixels, 3, true, map.data(), nullptr), whole);
    CColorCubeHalftoner ref(16, 0);
    ref.PrepareTables();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = photo.At(x, y);
            // Each channel picks its level on its own from the same tile position, counted in
            // picture rows. The three levels form the map index r x 256 + g x 16 + b: levels (1,
            // 2, 3) read entry 291.
            ASSERT_EQ(whole[size_t(y) * w + x],
                      map[ref.Level(p[0], y, x) * 256 + ref.Level(p[1], y, x) * 16 + ref.Level(p[2], y, x)]);
        }
    // The bilevel form is band independent too.
    const auto bits = HalftonePicture(200, 7, w, h, photo.pixels, h);
    // Rows are 50 pixels wide, so the last of their 7 bytes holds 2 pixels. HalftonePicture clears
    // the other 6 bits, which lets whole vectors be compared.
    EXPECT_EQ(HalftonePicture(200, 7, w, h, photo.pixels, 16), bits);
}

} // namespace
