/*
 * Runs small ink pixels through a CToneTable and compares the RGB bytes with expected values,
 * exactly or within one level. The ink range decides what counts as no ink and as full ink. It
 * stays in the object between calls, so the order of SetRange calls and conversions within a test
 * matters. The last test goes on from raw pixels to CImageBuffer bands, separate colour planes and
 * per-channel tables, which also keep their contents from one step to the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "CToneTable.h"

namespace {

std::array<uint8_t, 3> Convert(CToneTable& t, std::array<uint8_t, 4> ink)
{
    std::array<uint8_t, 3> rgb{};
    // One pixel in one row, so the row steps equal the pixel steps. The table comes in by
    // reference because a conversion can set up the default range in it, which the tests then read
    // back.
    t.Cmyk4ToRgb(1, 1, ink.data(), 4, 4, rgb.data(), 3, 3);
    return rgb;
}

TEST(CToneTable, FullRangeInkToRgb)
{
    CToneTable t;
    t.SetRange(0, 255);
    // With range 0..255 and no black, a colour is 255 minus its ink: 77 gives 178. Full black wins
    // over the other inks, and 128 gives 127 whether it comes as colour or as black.
    const struct {
        std::array<uint8_t, 4> ink;
        std::array<uint8_t, 3> rgb;
    } cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255}},
        {{255, 0, 77, 0}, {0, 255, 178}},
        {{12, 200, 3, 255}, {0, 0, 0}},
        {{128, 128, 128, 0}, {127, 127, 127}},
        {{0, 0, 0, 128}, {127, 127, 127}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert(t, c.ink), c.rgb) << int(c.ink[0]) << " " << int(c.ink[3]);
    // 255 x (1 - c) x (1 - k) never goes past 255 and tracks the real product.
    for (int c = 0; c < 256; c += 5)
        for (int k = 0; k < 256; k += 5) {
            const auto rgb = Convert(t, {uint8_t(c), 0, 0, uint8_t(k)});
            // The slack of one level is for integer rounding: ink 5 with black 5 has the exact
            // value 245.1, so 245 and 246 both pass.
            const double exact = 255.0 * (255 - c) / 255.0 * (255 - k) / 255.0;
            ASSERT_NEAR(rgb[0], exact, 1.0) << c << "," << k;
        }
}

TEST(CToneTable, DefaultRangeAndRangeChanges)
{
    CToneTable t; // lo = hi: the first conversion takes 25..225
    EXPECT_EQ(Convert(t, {25, 25, 25, 25}), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(t.Low(), 25);
    EXPECT_EQ(t.High(), 225);
    // Ink outside the range counts as the nearer bound: 24 acts like 25, and 240 in the next line
    // like 225, so nothing runs past white or black.
    EXPECT_EQ(Convert(t, {0, 10, 24, 0}), (std::array<uint8_t, 3>{255, 255, 255})); // no ink
    EXPECT_EQ(Convert(t, {225, 240, 255, 0}), (std::array<uint8_t, 3>{0, 0, 0}));     // full ink
    EXPECT_EQ(Convert(t, {125, 0, 0, 0})[0], 127); // 255 x 100 / 200 through the tables

    // A range that cannot be built keeps the tables but stores the bounds.
    t.SetRange(200, 100);
    EXPECT_EQ(t.Low(), 200);
    // Still 127, so the tables for 25..225 are in use although Low() now says 200. The getters
    // report the last bounds given, not the ones behind the tables.
    EXPECT_EQ(Convert(t, {125, 0, 0, 0})[0], 127); // 255 x 100 / 200 through the tables
    t.SetRange(100, 100); // lo = hi: the next conversion restores the default range
    EXPECT_EQ(Convert(t, {25, 25, 25, 25}), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(t.High(), 225);
}

TEST(CToneTable, FourByteDestinationKeepsItsFirstByte)
{
    CToneTable t;
    t.SetRange(0, 255);
    const std::vector<uint8_t> ink = {0, 0, 0, 0, 255, 255, 255, 255, 0, 255, 0, 0};
    // 0xAB marks the bytes a conversion must leave alone. With a pixel step of 4 the colour goes
    // to bytes 1 to 3 and the marker in byte 0 survives.
    std::vector<uint8_t> out(12, 0xAB);
    t.Cmyk4ToRgb(3, 1, ink.data(), 4, 12, out.data(), 4, 12);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xAB, 255, 255, 255, 0xAB, 0, 0, 0, 0xAB, 255, 0, 255}));
    std::vector<uint8_t> untouched(12, 1);
    t.Cmyk4ToRgb(3, 1, ink.data(), 4, 12, untouched.data(), 2, 12); // neither 3 nor 4
    EXPECT_EQ(untouched, std::vector<uint8_t>(12, 1));
}

TEST(CToneTable, BandsChannelTablesAndPlanes)
{
    CToneTable t;
    t.SetRange(0, 255);
    // A band of two rows of two interleaved ink pixels with a padded row.
    CImageBuffer band(BandRegion{2, 2, ImageRect{0, 0, 2, 2}});
    // A row takes 10 bytes: 8 of ink and 2 of padding. A reader that ignored the row length would
    // take the 9s as ink of the second row.
    band.SetFormat(PixelFormat{8, 10, 4, 1, nullptr});
    const uint8_t rows[20] = {0, 0, 0, 0, 255, 0, 0, 0, 9, 9, 0, 255, 0, 0, 0, 0, 0, 255, 9, 9};
    std::copy(rows, rows + 20, band.GetData());
    std::vector<uint8_t> out(12);
    t.ConvertCmykBand(&band, out.data(), 3, 6);
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 0, 255, 0, 0, 0}));

    std::vector<uint8_t> r(4), g(4), b(4);
    // The ink is still read in 10 byte rows, while each plane has one byte per pixel and rows of 2
    // bytes.
    t.Cmyk4ToRgbPlanes(2, 2, band.GetData(), 4, 10, r.data(), g.data(), b.data(), 2);
    EXPECT_EQ(r, (std::vector<uint8_t>{255, 0, 255, 0}));
    EXPECT_EQ(g, (std::vector<uint8_t>{255, 255, 0, 0}));

    // Channels 0 to 2 pass values through after this call. With the inverted table in channel 3,
    // one index v becomes ink (v, v, v, 255 - v).
    t.InitChannelTables();
    uint8_t black[256];
    for (int v = 0; v < 256; ++v)
        black[v] = uint8_t(255 - v);
    t.SetChannelTable(black, 3);
    t.SetChannelTable(black, 4); // outside 0..3: ignored
    CImageBuffer indexed(BandRegion{3, 1, ImageRect{0, 0, 3, 1}});
    indexed.SetFormat(PixelFormat{5, 3, 1, 1, nullptr});
    indexed.GetData()[0] = 255; // ink (255, 255, 255, 0): black
    indexed.GetData()[1] = 0;   // ink (0, 0, 0, 255): black
    indexed.GetData()[2] = 128; // ink (128, 128, 128, 127)
    std::vector<uint8_t> rgb(9);
    t.ConvertIndexedBand(&indexed, rgb.data(), 3, 9);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[3], 0);
    // 16711680 is 255 x 65536 and 65025 is 255 x 255, so the inner quotient is 128 / 255 in 16.16
    // form, 32897. Then 127 x 32897, plus half a unit, shifted right by 16 gives 64.
    EXPECT_EQ(rgb[6], (127u * ((128u * 16711680u + 32512u) / 65025u) + 32768u) >> 16); // black level 128

    // Channel expansion and mapping through the tables.
    CImageBuffer grey(BandRegion{2, 1, ImageRect{0, 0, 2, 1}});
    grey.SetFormat(PixelFormat{3, 2, 1, 1, nullptr});
    grey.GetData()[0] = 10;
    grey.GetData()[1] = 200;
    CImageBuffer colour(BandRegion{2, 1, ImageRect{0, 0, 2, 1}});
    colour.SetFormat(PixelFormat{7, 6, 3, 1, nullptr});
    uint8_t invert[256];
    for (int v = 0; v < 256; ++v)
        invert[v] = uint8_t(255 - v);
    t.SetChannelTable(invert, 1);
    t.ExpandChannels(&grey, &colour);
    EXPECT_EQ(std::vector<uint8_t>(colour.GetData(), colour.GetData() + 6),
              (std::vector<uint8_t>{10, 245, 10, 200, 55, 200}));
    CImageBuffer mapped(BandRegion{2, 1, ImageRect{0, 0, 2, 1}});
    mapped.SetFormat(PixelFormat{7, 6, 3, 1, nullptr});
    // Table 1 is applied a second time and undoes itself: green 245 turns back into 10, so both
    // pixels come out grey again.
    t.MapChannels(&colour, &mapped);
    EXPECT_EQ(std::vector<uint8_t>(mapped.GetData(), mapped.GetData() + 6),
              (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
    EXPECT_EQ(CToneTable::ChannelCount(9), 4);
    EXPECT_EQ(CToneTable::ChannelCount(0), 0);
}

} // namespace
