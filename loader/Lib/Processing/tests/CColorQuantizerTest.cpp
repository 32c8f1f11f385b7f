/*
 * Checks the colour quantiser from pixels to palette and back to a label for each pixel. Quantize
 * runs the steps in their required order (add pixels, compute moments, partition, make the
 * palette) and returns the colours as bytes; cases that need split input, no input or other output
 * forms drive the class themselves. Small inputs have exact expected palettes, while the last case
 * compares the error on three generated pictures with that of an external tool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <unistd.h>

#include "CColorQuantizer.h"
#include "Image/MemBlock.h"
#include "SyntheticPictures.h"

namespace {

// Colours are stored as red, green, blue triples, so entry k starts at byte 3 * k.
struct Palette {
    std::vector<uint8_t> colors;
    int Count() const { return int(colors.size() / 3); }
};

// Runs the quantiser the way the image library does and returns the palette.
Palette Quantize(const std::vector<uint8_t>& rgb, int16_t wanted = 256,
                 std::vector<uint8_t>* labels = nullptr)
{
    CColorQuantizer q(wanted);
    const int32_t n = int32_t(rgb.size() / 3);
    // The count is in pixels, not bytes, and the step of 3 moves each pointer from one pixel's
    // sample to the next.
    q.AddPixels(rgb.data(), rgb.data() + 1, rgb.data() + 2, nullptr, n, 3);
    q.ComputeMoments();
    q.Partition();
    PaletteData* block = q.MakePalette();
    Palette p;
    const int count = PaletteCount(block);
    EXPECT_EQ(count, q.ColorCount());
    // The block is three bytes per colour plus three more: 771 bytes for 256 colours.
    EXPECT_EQ(MemSize(block), uint32_t(3 * count + 3));
    // The colours are copied out because the block is released on the next line.
    p.colors.assign(PaletteEntries(block), PaletteEntries(block) + 3 * count);
    MemFree(block);
    if (labels) {
        // A label is one byte, which suffices for entries 0 to 255. The labels index the palette
        // just made, so both must come from the same quantiser.
        labels->resize(n);
        EXPECT_EQ(q.MapPixels(rgb.data(), rgb.data() + 1, rgb.data() + 2, 3, labels->data(), n), n);
    }
    return p;
}

// All 5000 pixels fall into one cell, which leaves nothing to split, and the mean of equal values
// is the colour itself.
TEST(CColorQuantizer, UniformPictureGivesOneColour)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 5000; ++i)
        rgb.insert(rgb.end(), {200, 17, 93});
    const Palette p = Quantize(rgb);
    ASSERT_EQ(p.Count(), 1);
    EXPECT_EQ(p.colors, (std::vector<uint8_t>{200, 17, 93}));
}

TEST(CColorQuantizer, LowBitsShareACellAndTheMeanIsTruncated)
{
    // (0, 0, 0) and (1, 1, 1) fall into one cell; their mean 0.5 truncates to 0.
    std::vector<uint8_t> rgb = {0, 0, 0, 1, 1, 1, 7, 7, 6, 240, 100, 3};
    std::vector<uint8_t> labels;
    const Palette p = Quantize(rgb, 256, &labels);
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(labels[0], labels[1]);
    EXPECT_EQ(labels[1], labels[2]);
    EXPECT_NE(labels[2], labels[3]);
    // The order of the two entries is not part of the test, so the dark one is found through its
    // label. The expected values use the same truncation: 8 / 3 = 2 for red and green, 7 / 3 = 2
    // for blue.
    const uint8_t* dark = &p.colors[3 * labels[0]];
    EXPECT_EQ(dark[0], (0 + 1 + 7) / 3);
    EXPECT_EQ(dark[1], (0 + 1 + 7) / 3);
    EXPECT_EQ(dark[2], (0 + 1 + 6) / 3);
}

TEST(CColorQuantizer, NoPixelsGiveOneBlackColour)
{
    CColorQuantizer q(256);
    // The pointers are valid but the count is 0, so nothing is added; the palette must still have
    // an entry.
    uint8_t none = 0;
    q.AddPixels(&none, &none, &none, nullptr, 0, 1);
    q.ComputeMoments();
    q.Partition();
    PaletteData* block = q.MakePalette();
    ASSERT_EQ(PaletteCount(block), 1);
    EXPECT_EQ(PaletteEntries(block)[0], 0);
    EXPECT_EQ(PaletteEntries(block)[1], 0);
    EXPECT_EQ(PaletteEntries(block)[2], 0);
    MemFree(block);

    // Steps called out of order run the ones before them instead of failing.
    CColorQuantizer early(16);
    PaletteData* b2 = early.MakePalette();
    EXPECT_EQ(PaletteCount(b2), 1);
    MemFree(b2);
}

TEST(CColorQuantizer, FewDistinctCellsGiveExactlyThoseColours)
{
    // Up to the colour count, every occupied cell ends up in a box of its own: the palette is
    // the set of cell means and every pixel maps to its own colour.
    std::mt19937 rng(5);
    // The counts run up to 256, the number of colours asked for, where no box is left to spare.
    for (int distinct : {2, 3, 17, 100, 256}) {
        std::set<int> cells;
        std::vector<uint8_t> rgb;
        while (int(cells.size()) < distinct) {
            // Clearing the low three bits leaves 32 levels per component. A colour whose cell is
            // already taken is drawn again, so the cells stay distinct.
            const uint8_t r = rng() & 0xF8, g = rng() & 0xF8, b = rng() & 0xF8;
            if (!cells.insert(CColorQuantizer::CellIndex(r, g, b)).second)
                continue;
            // The bound is drawn anew on every pass, which yields one to five copies; the first is
            // certain because 0 is below the smallest bound, 1.
            for (int k = 0; k < 1 + int(rng() % 5); ++k)
                rgb.insert(rgb.end(), {r, g, b});
        }
        std::vector<uint8_t> labels;
        const Palette p = Quantize(rgb, 256, &labels);
        ASSERT_EQ(p.Count(), distinct);
        for (size_t k = 0; k < labels.size(); ++k) {
            ASSERT_EQ(p.colors[3 * labels[k]], rgb[3 * k]);
            ASSERT_EQ(p.colors[3 * labels[k] + 1], rgb[3 * k + 1]);
            ASSERT_EQ(p.colors[3 * labels[k] + 2], rgb[3 * k + 2]);
        }
    }
}

TEST(CColorQuantizer, CellIndicesAndAlternativeOutputsAgree)
{
    const synthetic::RgbPicture photo = synthetic::MakePhoto(1, 64, 48);
    const int32_t n = 64 * 48;
    const uint8_t* px = photo.pixels.data();

    // Both quantisers see the same pixels and the same colour limit, so their palettes must agree
    // entry by entry. This one also records the cell index of each pixel.
    CColorQuantizer a(40);
    std::vector<uint16_t> indices(n);
    a.AddPixels(px, px + 1, px + 2, indices.data(), n, 3);
    a.ComputeMoments();
    a.Partition();
    ASSERT_EQ(a.ColorCount(), 40);
    // A step of 2 spreads 40 entries over 80 bytes, and the 0xAA filling shows whether the gaps
    // stay untouched.
    std::vector<uint8_t> r(80, 0xAA), g(80, 0xAA), b(80, 0xAA);
    a.MakePalettePlanes(r.data(), g.data(), b.data(), 2);
    EXPECT_EQ(r[1], 0xAA); // only every second entry written

    CColorQuantizer c(40);
    c.AddPixels(px, px + 1, px + 2, nullptr, n, 3);
    c.ComputeMoments();
    c.Partition();
    std::vector<uint16_t> r16(40), g16(40), b16(40);
    c.MakePalettePlanes16(r16.data(), g16.data(), b16.data(), 1);

    std::vector<uint8_t> viaIndices(n), viaPixels(n);
    // One mapping starts from the stored cell indices, the other from the colours; equal labels
    // show that both routes reach the same cells.
    a.MapIndices(indices.data(), viaIndices.data(), n);
    c.MapPixels(px, px + 1, px + 2, 3, viaPixels.data(), n);
    EXPECT_EQ(viaIndices, viaPixels);
    for (int k = 0; k < 40; ++k) {
        // The 16-bit planes carry the byte value in their high half, so 200 becomes 51200. The
        // index 2 * k follows the step used for the byte planes.
        EXPECT_EQ(r16[k], r[2 * k] * 256);
        EXPECT_EQ(g16[k], g[2 * k] * 256);
        EXPECT_EQ(b16[k], b[2 * k] * 256);
    }
    for (int32_t k = 0; k < n; ++k)
        ASSERT_EQ(indices[k], CColorQuantizer::CellIndex(px[3 * k], px[3 * k + 1], px[3 * k + 2]));
}

TEST(CColorQuantizer, ManyPixelsInOneCellDoNotOverflow)
{
    // 12 million pixels of white: every sum exceeds 32 bits.
    CColorQuantizer q(256);
    std::vector<uint8_t> white(3 * 1000000, 255);
    // Twelve calls add up in one quantiser: each component sums to 12000000 * 255 = 3060000000,
    // above the signed 32-bit maximum of 2147483647.
    for (int k = 0; k < 12; ++k)
        q.AddPixels(white.data(), white.data() + 1, white.data() + 2, nullptr, 1000000, 3);
    q.ComputeMoments();
    q.Partition();
    PaletteData* block = q.MakePalette();
    ASSERT_EQ(PaletteCount(block), 1);
    EXPECT_EQ(PaletteEntries(block)[0], 255);
    EXPECT_EQ(PaletteEntries(block)[2], 255);
    MemFree(block);
}

// Mean squared error per pixel of mapping each pixel to its nearest palette colour.
double NearestColourError(const synthetic::RgbPicture& photo, const std::vector<uint8_t>& palette)
{
    double sum = 0;
    for (size_t k = 0; k < photo.pixels.size(); k += 3) {
        // The largest squared distance is 3 * 255 * 255 = 195075, so the first entry always
        // replaces this start value. The palette must not be empty.
        int best = INT32_MAX;
        for (size_t i = 0; i < palette.size(); i += 3) {
            const int dr = photo.pixels[k] - palette[i], dg = photo.pixels[k + 1] - palette[i + 1],
                      db = photo.pixels[k + 2] - palette[i + 2];
            best = std::min(best, dr * dr + dg * dg + db * db);
        }
        sum += best;
    }
    // The division is by pixels, not samples, which puts the result on the same scale as
    // PictureError.
    return sum / double(photo.pixels.size() / 3);
}

// The same measure for a picture that is already reduced: a pixel off by (1, 2, 2) adds 9. Both
// pictures must have equally many samples, which the caller asserts first.
double PictureError(const synthetic::RgbPicture& a, const synthetic::RgbPicture& b)
{
    double sum = 0;
    for (size_t k = 0; k < a.pixels.size(); ++k) {
        const double d = double(a.pixels[k]) - b.pixels[k];
        sum += d * d;
    }
    return sum / double(a.pixels.size() / 3);
}

TEST(CColorQuantizer, ErrorIsNoWorseThanTheReferenceTool)
{
    // A missing tool fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    ASSERT_EQ(access(synthetic::ConvertTool(), X_OK), 0) << "the imagemagick package is missing";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quantiser-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const synthetic::RgbPicture photo = synthetic::MakePhoto(kind, 320, 240, 11 + kind);
        const std::string in = (dir / "in.ppm").string(), out = (dir / "out.ppm").string();
        ASSERT_TRUE(synthetic::WritePpm(in, photo));
        // The +dither option turns the tool's dithering off. Dithering trades per-pixel error for
        // smoother areas, which would spoil a comparison of squared errors.
        const std::string command = std::string(synthetic::ConvertTool()) + " '" + in +
                                    "' +dither -colors 256 '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const synthetic::RgbPicture reference = synthetic::ReadPpm(out);
        ASSERT_EQ(reference.pixels.size(), photo.pixels.size());

        const Palette ours = Quantize(photo.pixels);
        EXPECT_LE(ours.Count(), 256);
        // Our error takes the nearest palette entry for each pixel, not the quantiser's own
        // labels; the tool's error is measured on the picture it wrote.
        const double ourError = NearestColourError(photo, ours.colors);
        const double theirError = PictureError(photo, reference);
        RecordProperty("picture" + std::to_string(kind) + "_ours", std::to_string(ourError));
        RecordProperty("picture" + std::to_string(kind) + "_reference", std::to_string(theirError));
        std::printf("picture %d: mean squared error %.2f, reference tool %.2f\n", kind, ourError,
                    theirError);
        EXPECT_LE(ourError, theirError);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
