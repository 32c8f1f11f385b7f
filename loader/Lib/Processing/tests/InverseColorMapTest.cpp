/*
 * Checks the tables that give, for each cell of a reduced RGB cube, the nearest palette colour and
 * its squared distance. The incremental builder is compared with the brute-force one on random
 * palettes, and both with a direct computation written out here; fixed palettes then cover ties,
 * cell boundaries and an empty palette. Palettes are flat byte lists of three components per
 * colour, and a cell's index is (r * n + g) * n + b with n = 2^bits. The random generators have
 * fixed seeds, so the order of the draws decides which palettes are tested.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "InverseColorMap.h"

namespace {

// Both vectors have one element per cell and share the same cell index: the squared distance to
// the chosen colour, and that colour's palette index.
struct Maps {
    std::vector<uint32_t> distances;
    std::vector<uint8_t> map;
};

Maps Incremental(const std::vector<uint8_t>& colors, int bits)
{
    // One factor of 2^bits per channel: 4 bits give 2^12 = 4096 cells.
    const size_t cells = size_t{1} << (3 * bits);
    // The fill values 7 and 0xEE are there to be overwritten, so a cell that the builder skips
    // shows up in a comparison.
    Maps m{std::vector<uint32_t>(cells, 7), std::vector<uint8_t>(cells, 0xEE)};
    BuildInverseColorMap(static_cast<int32_t>(colors.size() / 3), colors.data(), bits,
                         m.distances.data(), m.map.data());
    return m;
}

Maps BruteForce(const std::vector<uint8_t>& colors, int bits)
{
    const size_t cells = size_t{1} << (3 * bits);
    Maps m{std::vector<uint32_t>(cells, 7), std::vector<uint8_t>(cells, 0xEE)};
    BuildInverseColorMapBruteForce(static_cast<int32_t>(colors.size() / 3), colors.data(), bits,
                                   m.distances.data(), m.map.data());
    return m;
}

// The definition itself: nearest colour to each cell centre, lowest index among equals.
Maps Definition(const std::vector<uint8_t>& colors, int bits)
{
    // s is the width of a cell in 8-bit colour units. With 4 bits it is 16, and the centres lie at
    // 8, 24, up to 248.
    const int n = 1 << bits, s = 1 << (8 - bits);
    Maps m{std::vector<uint32_t>(size_t(n) * n * n), std::vector<uint8_t>(size_t(n) * n * n)};
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) {
                const int cr = r * s + s / 2, cg = g * s + s / 2, cb = b * s + s / 2;
                uint32_t best = UINT32_MAX;
                int bestIndex = 0;
                for (size_t i = 0; i < colors.size() / 3; ++i) {
                    const int dr = colors[3 * i] - cr, dg = colors[3 * i + 1] - cg,
                              db = colors[3 * i + 2] - cb;
                    const uint32_t d = dr * dr + dg * dg + db * db;
                    // The strict comparison keeps the earlier colour on a tie, which is what makes
                    // the lowest index win.
                    if (d < best) {
                        best = d;
                        bestIndex = static_cast<int>(i);
                    }
                }
                const size_t cell = (size_t(r) * n + g) * n + b;
                m.distances[cell] = best;
                m.map[cell] = static_cast<uint8_t>(bestIndex);
            }
    return m;
}

// Draws a base colour and adds an offset of 0 to spread to each component. The base is at most 255
// - spread, so no sum passes 255 and the casts lose nothing. spread must stay within 0 to 255, or
// a distribution would get an upper bound below its lower one.
std::vector<uint8_t> RandomPalette(std::mt19937& rng, int count, int spread)
{
    // spread < 256 clusters the colours, which makes ties and thin regions more likely.
    std::uniform_int_distribution<int> centre(0, 255 - spread), offset(0, spread);
    const int cr = centre(rng), cg = centre(rng), cb = centre(rng);
    std::vector<uint8_t> colors;
    for (int i = 0; i < count; ++i) {
        colors.push_back(static_cast<uint8_t>(cr + offset(rng)));
        colors.push_back(static_cast<uint8_t>(cg + offset(rng)));
        colors.push_back(static_cast<uint8_t>(cb + offset(rng)));
    }
    return colors;
}

TEST(InverseColorMap, IncrementalEqualsBruteForceOnRandomPalettes)
{
    std::mt19937 rng(1234);
    const int counts[] = {1, 2, 3, 7, 16, 50, 256};
    // A spread of 2 allows only 3 * 3 * 3 = 27 different colours, so palettes of 50 and 256 must
    // contain duplicates.
    const int spreads[] = {255, 60, 12, 2};
    int checked = 0;
    for (int bits : {4, 3, 5}) {
        for (int round = 0; round < (bits == 4 ? 12 : 3); ++round) {
            for (int count : counts) {
                for (int spread : spreads) {
                    const auto colors = RandomPalette(rng, count, spread);
                    const Maps a = Incremental(colors, bits);
                    const Maps b = BruteForce(colors, bits);
                    // ASSERT ends the test at the first mismatch, and the message names the
                    // parameters of the failing palette.
                    ASSERT_EQ(a.map, b.map) << "bits " << bits << " count " << count << " spread "
                                            << spread << " round " << round;
                    ASSERT_EQ(a.distances, b.distances);
                    ++checked;
                }
            }
        }
    }
    // Fails if the loops were ever changed so that nothing gets compared.
    EXPECT_GT(checked, 0);
}

TEST(InverseColorMap, BothFormsMatchTheDefinition)
{
    std::mt19937 rng(99);
    // Definition visits every colour for every cell, 2^18 cells at 6 bits, so the palettes are
    // kept small here.
    for (int bits : {1, 2, 4, 6}) {
        for (int count : {1, 5, 40}) {
            const auto colors = RandomPalette(rng, count, 255);
            const Maps d = Definition(colors, bits);
            EXPECT_EQ(Incremental(colors, bits).map, d.map) << bits << " " << count;
            EXPECT_EQ(Incremental(colors, bits).distances, d.distances);
            EXPECT_EQ(BruteForce(colors, bits).map, d.map);
        }
    }
}

TEST(InverseColorMap, PaletteEdgeCases)
{
    // One colour: every cell maps to index 0.
    const Maps one = Incremental({200, 10, 99}, 4);
    for (uint8_t v : one.map)
        ASSERT_EQ(v, 0);

    // The 6x6x6 cube palette.
    std::vector<uint8_t> cube;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                cube.insert(cube.end(), {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
    const Maps c = Incremental(cube, 4);
    EXPECT_EQ(c.map[0], 0);                     // centre (8, 8, 8) -> (0, 0, 0)
    EXPECT_EQ(c.map[4095], 215);                // centre (248, 248, 248) -> (255, 255, 255)
    EXPECT_EQ(c.distances[0], 3u * 64);
    EXPECT_EQ(c.map, BruteForce(cube, 4).map);

    // Two identical entries: the lower index wins every cell the colour owns.
    const Maps twins = Incremental({10, 200, 30, 10, 200, 30, 250, 250, 250}, 4);
    for (uint8_t v : twins.map)
        ASSERT_NE(v, 1);

    // A component on a cell boundary belongs to the cell above and is measured from its centre.
    const Maps edge = Incremental({16, 16, 16, 40, 40, 40}, 4);
    // 16 / 16 = 1 in each channel, so the cell is (1, 1, 1). Its centre 24 is 8 away from the
    // first colour and 16 from the second.
    const size_t home = (1 * 16 + 1) * 16 + 1;
    EXPECT_EQ(edge.map[home], 0);
    EXPECT_EQ(edge.distances[home], 3u * 64); // centre 24, distance 8 per channel

    // No colours: every distance is the largest value and the map keeps its content.
    const Maps none = Incremental({}, 4);
    for (size_t i = 0; i < none.map.size(); ++i) {
        ASSERT_EQ(none.distances[i], UINT32_MAX);
        ASSERT_EQ(none.map[i], 0xEE);
    }
}

TEST(InverseColorMap, FullEightBitCubeForAFewColours)
{
    // At 8 bits there are 2^24 cells, and each Maps takes 80 MiB, so only one palette is tried.
    const std::vector<uint8_t> colors = {0, 0, 0, 255, 255, 255, 255, 0, 0, 3, 250, 7};
    const Maps a = Incremental(colors, 8);
    const Maps b = BruteForce(colors, 8);
    EXPECT_EQ(a.map, b.map);
    EXPECT_EQ(a.distances, b.distances);
    // With 8 bits each cell centre is the colour itself: pure red is at distance 0.
    EXPECT_EQ(a.distances[size_t(255) << 16], 0u);
    // Red 255 with green and blue 0 has the cell index 255 * 256 * 256, and pure red is the third
    // triple, index 2.
    EXPECT_EQ(a.map[size_t(255) << 16], 2);
}

} // namespace
