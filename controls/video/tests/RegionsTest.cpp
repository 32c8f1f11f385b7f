// Regions without windows: masks from outlines, the history ring, the region file against
// files written and read by an independent Python writer, the frame comparison of a motion
// tick and the object finder's search.
#include <gtest/gtest.h>

#include "files/WholeFile.h"
#include "testing/FileFixtures.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "BigOutlines.h"
#include "DetectionRegion.h"
#include "ReferenceMask.h"
#include "SpriteDoc.h"
#include "testing/CtestEnvironment.h"

using namespace lumawatch;

namespace {

std::string source(const char* name) { return zel::testing::sourceDir() + "/controls/video/tests/" + name; }

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name in the process's own folder of the run's temporary folder, removed when the test
// program ends.
std::string tempPath(const char* name)
{
    struct Folder {
        std::string path = ::testing::TempDir() + "lumawatch-regions-" + std::to_string(::getpid());
        Folder() { std::filesystem::create_directories(path); }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path + "/" + name;
}

// The fixture the Python writer makes.
std::vector<std::uint8_t> pythonFixture(const char* kind)
{
    const std::string path = tempPath(kind);
    run("/usr/bin/python3 " + source("region_fixture.py") + " write " + path + " " + kind);
    return readFile(path);
}

// What the Python reader makes of bytes.
std::string pythonRead(const std::vector<std::uint8_t>& bytes)
{
    const std::string path = tempPath("read.rgn");
    writeFileReplacing(path, bytes);
    return run("/usr/bin/python3 " + source("region_fixture.py") + " read " + path + " 2>&1");
}

std::unique_ptr<CDetectionRegion> region(std::string name, int colour, double motion, int frames,
                                         std::vector<Point> points)
{
    auto r = std::make_unique<CDetectionRegion>();
    r->m_strName = std::move(name);
    r->m_nRegionColorThreshold = colour;
    r->m_dRegionMotionThreshold = motion;
    r->m_nAdaptiveFrames = frames;
    r->m_arrPoints = std::move(points);
    return r;
}

// Pixels (column, row) of a mask built for a 32-bit frame.
std::set<std::pair<int, int>> pixels(const CDetectionRegion& r, const FrameGeometry& g)
{
    std::set<std::pair<int, int>> s;
    for (std::size_t o : r.m_mask.offsets(g))
        s.insert({static_cast<int>(o % g.bytesPerRow / 4), static_cast<int>(o / g.bytesPerRow)});
    return s;
}

// Every way BuildMask can combine crossings; each must give the same pixels.
constexpr CDetectionRegion::Fill kFills[] = {CDetectionRegion::Fill::Chosen, CDetectionRegion::Fill::Crossings,
                                             CDetectionRegion::Fill::Bits, CDetectionRegion::Fill::BitsByRow};

const char* fillName(CDetectionRegion::Fill fill)
{
    switch (fill) {
    case CDetectionRegion::Fill::Chosen: return "chosen fill";
    case CDetectionRegion::Fill::Crossings: return "crossings";
    case CDetectionRegion::Fill::Bits: return "bits";
    case CDetectionRegion::Fill::BitsByRow: return "bits by row";
    }
    return "?";
}

std::set<std::pair<int, int>> box(int c0, int c1, int r0, int r1)
{
    std::set<std::pair<int, int>> s;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            s.insert({c, r});
    return s;
}

}  // namespace

// --- masks ------------------------------------------------------------------------------------

TEST(RegionMask, OutlinesGiveTheirPixels)
{
    struct Case {
        const char* what;
        std::vector<Point> outline;
        FrameGeometry g;
        std::set<std::pair<int, int>> expected;
    };
    const FrameGeometry vga = FrameGeometry::bgrx(320, 240), f40 = FrameGeometry::bgrx(40, 40);
    std::set<std::pair<int, int>> diagonal;
    for (int i = 0; i <= 18; ++i)
        diagonal.insert({i, i});
    const Case cases[] = {
        {"clockwise rectangle", {{10, 10}, {30, 10}, {30, 25}, {10, 25}}, vga, box(10, 28, 9, 23)},
        {"other start corner", {{30, 25}, {10, 25}, {10, 10}, {30, 10}}, vga, box(10, 28, 9, 23)},
        {"reverse order", {{10, 25}, {30, 25}, {30, 10}, {10, 10}}, vga, box(9, 28, 9, 23)},
        {"beyond a 40x40 frame", {{0, 0}, {41, 0}, {41, 41}, {0, 41}}, f40, box(0, 39, 0, 39)},
        {"to the edge of 40x40", {{0, 0}, {40, 0}, {40, 40}, {0, 40}}, f40, box(0, 38, 0, 38)},
        {"no point", {}, vga, {}},
        {"one point", {{5, 5}}, vga, {}},
        {"horizontal line", {{1, 5}, {20, 5}, {9, 5}}, vga, {}},
        {"vertical line", {{5, 1}, {5, 20}, {5, 9}}, vga, {}},
        {"diagonal line", {{0, 0}, {10, 10}, {20, 20}}, vga, diagonal},
    };
    for (const Case& c : cases) {
        CDetectionRegion r;
        r.m_arrPoints = c.outline;
        r.BuildMask(c.g);
        EXPECT_EQ(pixels(r, c.g), c.expected) << c.what;
        EXPECT_EQ(r.m_mask.pixels(), c.expected.size()) << c.what;
        const std::vector<std::size_t> offsets = r.m_mask.offsets(c.g);
        EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end())) << c.what;  // row order
    }
    CDetectionRegion r;
    r.m_arrPoints = {{10, 10}, {30, 10}, {30, 25}, {10, 25}};
    r.BuildMask(vga);
    EXPECT_EQ(r.m_mask.pixels(), 285u);
    r.m_arrPoints = {{10, 25}, {30, 25}, {30, 10}, {10, 10}};
    r.BuildMask(vga);
    EXPECT_EQ(r.m_mask.pixels(), 300u);
}

TEST(RegionMask, GeometryDecidesTheOffsets)
{
    CDetectionRegion r;
    r.m_arrPoints = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    r.BuildMask({10, 10, 32, 24});  // 24 bits, rows padded to 32 bytes
    EXPECT_EQ(r.m_mask.offsets({10, 10, 32, 24}), (std::vector<std::size_t>{0, 3, 32, 35}));
    r.BuildMask({10, 10, 20, 16});  // 16 bits: no colour bytes, no mask
    EXPECT_TRUE(r.m_mask.empty());
    r.BuildMask({});
    EXPECT_TRUE(r.m_mask.empty());
    // Outlines far outside the int range of products still give a sane answer.
    r.m_arrPoints = {{-2147483647, -2147483647}, {2147483647, -2147483647}, {2147483647, 2147483647}, {-2147483647, 2147483647}};
    r.BuildMask(FrameGeometry::bgrx(4, 3));
    EXPECT_EQ(r.m_mask.pixels(), 12u);
}

TEST(RegionMask, RowFillEqualsThePointTestOfEveryPixel)
{
    struct Case {
        const char* what;
        std::vector<Point> outline;
    };
    // A freehand loop as the mouse draws it: one point per move, steps of a few pixels that
    // often stay on one row or column, crossing itself here and there.
    std::vector<Point> freehand;
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        const double a = 6.283185307179586 * i / 300;
        const double radius = 45 + 12 * std::sin(5 * a) + static_cast<int>(rng() % 7) - 3;
        freehand.push_back({static_cast<std::int32_t>(80 + radius * std::cos(a)),
                            static_cast<std::int32_t>(60 + radius * std::sin(a) * 0.9)});
    }
    std::vector<Point> walk{{80, 60}};
    for (int i = 0; i < 400; ++i)
        walk.push_back({std::clamp(walk.back().x + static_cast<int>(rng() % 9) - 4, -5, 170),
                        std::clamp(walk.back().y + static_cast<int>(rng() % 9) - 4, -5, 130)});
    const Case cases[] = {
        {"convex, clockwise", {{10, 10}, {30, 10}, {30, 25}, {10, 25}}},
        {"convex, counter-clockwise", {{10, 25}, {30, 25}, {30, 10}, {10, 10}}},
        {"triangle with slopes", {{7, 3}, {151, 40}, {33, 117}}},
        {"triangle the other way", {{33, 117}, {151, 40}, {7, 3}}},
        {"concave U", {{20, 20}, {40, 20}, {40, 80}, {100, 80}, {100, 20}, {120, 20}, {120, 100}, {20, 100}}},
        {"concave star", {{80, 5}, {92, 45}, {135, 45}, {100, 70}, {113, 112}, {80, 87}, {47, 112}, {60, 70},
                          {25, 45}, {68, 45}}},
        {"self-crossing bow tie", {{10, 10}, {150, 110}, {150, 10}, {10, 110}}},
        {"self-crossing pentagram", {{80, 5}, {113, 112}, {25, 45}, {135, 45}, {47, 112}}},
        {"loop wound twice", {{20, 20}, {140, 20}, {140, 100}, {20, 100}, {20, 30}, {130, 30}, {130, 90}, {30, 90},
                              {30, 20}}},
        {"on the picture's edges", {{0, 0}, {160, 0}, {160, 120}, {0, 120}}},
        {"beyond the picture", {{-30, -20}, {200, -5}, {190, 150}, {-10, 140}}},
        {"touching the last row and column", {{1, 1}, {161, 1}, {161, 121}, {1, 121}}},
        {"vertices exactly on rows", {{80, 10}, {120, 50}, {80, 90}, {40, 50}}},
        {"a vertex on a row between two edges going on", {{10, 10}, {50, 40}, {90, 10}, {90, 70}, {50, 40}, {10, 70}}},
        {"horizontal and vertical edges", {{10, 10}, {60, 10}, {60, 40}, {100, 40}, {100, 10}, {140, 10}, {140, 90},
                                           {10, 90}}},
        {"steep and flat slopes", {{5, 5}, {6, 115}, {155, 114}, {154, 6}}},
        {"repeated points", {{20, 20}, {20, 20}, {90, 25}, {90, 25}, {90, 25}, {85, 100}, {20, 20}, {15, 60}}},
        {"two points", {{10, 10}, {100, 90}}},
        {"two points, the other way", {{100, 90}, {10, 10}}},
        {"one point", {{40, 40}}},
        {"no point", {}},
        {"all on one row", {{5, 50}, {100, 50}, {60, 50}}},
        {"all on one column", {{50, 5}, {50, 100}, {50, 60}}},
        {"collinear diagonal", {{0, 0}, {10, 10}, {20, 20}, {60, 60}}},
        {"freehand loop of 300 points", freehand},
        {"random walk of 401 points", walk},
        {"coordinates at the ends of the range",
         {{-2147483647, -2147483647}, {2147483647, -2147483600}, {2147483600, 2147483647}, {-2147483647, 2147483000}}},
    };
    const FrameGeometry geometries[] = {FrameGeometry::bgrx(160, 120), {161, 121, 484, 24}, FrameGeometry::bgrx(40, 30)};
    for (const Case& c : cases)
        for (const FrameGeometry& g : geometries) {
            CDetectionRegion r;
            r.m_arrPoints = c.outline;
            const std::vector<std::size_t> expected = referenceMask(r, g);
            for (CDetectionRegion::Fill fill : kFills) {
                r.BuildMask(g, fill);
                EXPECT_EQ(r.m_mask.offsets(g), expected) << c.what << " in " << g.width << "x" << g.height << ", "
                                                         << fillName(fill);
                EXPECT_EQ(r.m_mask.pixels(), expected.size()) << c.what;
            }
        }
}

// Region files as people make them (tests/regions, written by region_fixture.py "ordinary"),
// and in masks.txt the masks the row fill gave them before masks were kept as bands and bits:
// every fill still gives those pixels, in that order, for the file's own geometry and others.
TEST(RegionMask, OrdinaryRegionFilesKeepTheirMasks)
{
    const std::string folder = source("regions/");
    std::ifstream golden(folder + "masks.txt");
    ASSERT_TRUE(golden) << folder;
    std::map<std::string, std::optional<RegionFile>> files;
    std::string line;
    std::size_t checked = 0;
    while (std::getline(golden, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string name;
        FrameGeometry g;
        std::size_t index = 0, count = 0;
        in >> name >> g.width >> g.height >> g.bytesPerRow >> g.bitsPerPixel >> index >> count;
        std::vector<std::size_t> expected;
        for (std::string run; in >> run;) {
            const std::size_t plus = run.find('+');
            const std::size_t first = std::stoul(run.substr(0, plus)), n = std::stoul(run.substr(plus + 1));
            for (std::size_t i = 0; i < n; ++i)
                expected.push_back(first + i * (g.bitsPerPixel / 8));
        }
        ASSERT_EQ(expected.size(), count) << line.substr(0, 60);
        auto& file = files[name];
        if (!file) {
            RegionFileLoad load = loadRegionFile(folder + name);
            ASSERT_EQ(load.read, FileRead::Read) << name;
            ASSERT_TRUE(load.file) << name << ": " << load.why;
            file = std::move(load.file);
        }
        ASSERT_LT(index, file->regions.size()) << name;
        CDetectionRegion& r = *file->regions[index];
        for (CDetectionRegion::Fill fill : kFills) {
            r.BuildMask(g, fill);
            EXPECT_EQ(r.m_mask.offsets(g), expected)
                << name << " region " << index << " (" << r.m_strName << ") in " << g.width << "x" << g.height << "/"
                << g.bitsPerPixel << ", " << fillName(fill);
            EXPECT_EQ(r.m_mask.pixels(), count);
        }
        ++checked;
    }
    EXPECT_EQ(files.size(), 4u);  // every file of the folder has its masks
    EXPECT_GT(checked, 0u);
}

// Outlines whose rows are crowded with crossings, edges that run over many rows in few
// columns (taken column by column), far outside the picture, or on a picture of one pixel:
// each fill gives the pixels of the per-pixel point test, and a mask too busy for runs keeps
// bits instead.
TEST(RegionMask, CrowdedOutlinesGiveThePixelsOfThePointTest)
{
    struct Case {
        const char* what;
        std::vector<Point> outline;
    };
    std::vector<Point> comb;  // vertical teeth, most of them in the same few columns
    for (int i = 0; i < 400; ++i)
        comb.push_back({3 + i / 5, i % 2 == 0 ? 2 : 117});
    std::vector<Point> steep;  // edges over all rows and a column or two
    for (int i = 0; i < 60; ++i)
        steep.push_back({5 + 2 * i + (i % 3), i % 2 == 0 ? -20 : 150});
    std::vector<Point> far;  // a star whose points lie far beyond the picture
    for (int i = 0; i < 40; ++i) {
        const double a = 6.283185307179586 * i / 40;
        const double r = i % 2 == 0 ? 2e9 : 30;
        far.push_back({static_cast<std::int32_t>(80 + r * std::cos(a)), static_cast<std::int32_t>(60 + r * std::sin(a))});
    }
    const Case cases[] = {
        {"scribble of 50 points", big::scribble(50, 160, 120, 3)},
        {"scribble of 700 points", big::scribble(700, 160, 120, 4)},
        {"scribble beyond the picture", big::scribble(300, 220, 180, 5)},
        {"zigzag of 600 points", big::zigzag(600, 160, 120)},
        {"comb of vertical teeth", comb},
        {"steep edges beyond the top and bottom", steep},
        {"star reaching far beyond the picture", far},
        {"freehand loop of 3,000 points", big::freehand(3000, 160, 120)},
    };
    // Rows of whole words of bits (128, 64 columns) as well as of part of a word.
    const FrameGeometry geometries[] = {FrameGeometry::bgrx(160, 120), {161, 121, 484, 24}, FrameGeometry::bgrx(128, 90),
                                        {64, 50, 192, 24}, FrameGeometry::bgrx(37, 23), FrameGeometry::bgrx(1, 1),
                                        {2, 200, 8, 24}};
    bool someBits = false;
    for (const Case& c : cases)
        for (const FrameGeometry& g : geometries) {
            CDetectionRegion r;
            r.m_arrPoints = c.outline;
            const std::vector<std::size_t> expected = referenceMask(r, g);
            for (CDetectionRegion::Fill fill : kFills) {
                r.BuildMask(g, fill);
                EXPECT_EQ(r.m_mask.offsets(g), expected) << c.what << " in " << g.width << "x" << g.height << ", "
                                                         << fillName(fill);
                EXPECT_EQ(r.m_mask.pixels(), expected.size()) << c.what;
                // Never more than about a bit per pixel of the frame (when the fill may
                // choose how to keep the mask).
                if (fill != CDetectionRegion::Fill::Crossings) {
                    EXPECT_LE(r.m_mask.bytes(), static_cast<std::size_t>(g.height) * ((g.width + 63) / 64) * 8 + 64)
                        << c.what << ", " << fillName(fill);
                }
                someBits = someBits || r.m_mask.isBitmap();
            }
        }
    EXPECT_TRUE(someBits) << "no outline was busy enough to be kept as bits";
    // More long edges than are stepped side by side at once (several batches of them).
    for (const FrameGeometry& g : {FrameGeometry::bgrx(64, 48), FrameGeometry{64, 48, 200, 24}}) {
        CDetectionRegion r;
        r.m_arrPoints = big::scribble(12000, 64, 48, 12);
        const std::vector<std::size_t> expected = referenceMask(r, g);
        for (CDetectionRegion::Fill fill : kFills) {
            r.BuildMask(g, fill);
            EXPECT_EQ(r.m_mask.offsets(g), expected) << "12,000 random points in " << g.bitsPerPixel << " bits, "
                                                     << fillName(fill);
        }
    }
}

// What a mask holds grows with its outline, not with the area it covers.
TEST(RegionMask, MasksCostWhatTheirOutlinesCost)
{
    const FrameGeometry huge = FrameGeometry::bgrx(8192, 8192), padded{8192, 8192, 8192 * 4 + 16, 32};
    struct Case {
        const char* what;
        FrameGeometry g;
        std::vector<Point> outline;
        std::uint64_t pixels;  // 0: not worked out here
        std::size_t most;      // bytes
    };
    const Case cases[] = {
        {"the whole frame", huge, big::wholeFrame(8192, 8192), 8192ull * 8192, 64},
        {"the whole frame, rows padded", padded, big::wholeFrame(8192, 8192), 8192ull * 8192, 64},
        {"a rectangle", huge, {{100, 100}, {5000, 100}, {5000, 7000}, {100, 7000}}, 4899ull * 6900, 64},
        {"a U", huge, {{100, 100}, {1000, 100}, {1000, 5000}, {7000, 5000}, {7000, 100}, {8000, 100}, {8000, 8000}, {100, 8000}},
         0, 256},
        {"a diagonal band", huge, {{0, 0}, {40, 0}, {8192, 8152}, {8192, 8192}, {8152, 8192}, {0, 40}}, 0, 8192 * 2 * 24},
        {"a freehand loop of 20,000 points", huge, big::freehand(20000, 8192, 8192), 0, 8192 * 64},
        {"a zigzag of 100,000 points", huge, big::zigzag(100000, 8192, 8192), 0, 8192 * 8192 / 8 + 64},
    };
    for (const Case& c : cases) {
        CDetectionRegion r;
        r.m_arrPoints = c.outline;
        r.BuildMask(c.g);
        if (c.pixels) {
            EXPECT_EQ(r.m_mask.pixels(), c.pixels) << c.what;
        }
        EXPECT_GT(r.m_mask.pixels(), 0u) << c.what;
        EXPECT_LE(r.m_mask.bytes(), c.most) << c.what;
    }
}

TEST(RegionMask, HistoryRing)
{
    HistoryRing h;
    h.reset(3);
    EXPECT_EQ(h.push(3, 30), 10);  // position 1
    EXPECT_EQ(h.push(3, 60), 30);  // position 2
    EXPECT_EQ(h.push(3, 3), 31);   // position 0: 3 + 30 + 60
    h.stepBack(3);                 // back to 2: the next push replaces the newest, 3
    EXPECT_EQ(h.push(3, 0), 30);
    EXPECT_EQ(h.pos, 0);
    h.reset(1);
    EXPECT_EQ(h.push(1, 77), 77);  // one frame: the mean is the newest count
    // Out-of-range lengths stay inside the 20 entries.
    h.reset(500);
    for (int i = 0; i < 50; ++i)
        h.push(-4, i), h.stepBack(99);
    EXPECT_GE(h.pos, 0);
    EXPECT_LT(h.pos, kMaxHistory);
}

// --- the region file ----------------------------------------------------------------------------

TEST(RegionFile, BytesEqualAnIndependentWriterBothWays)
{
    std::vector<std::unique_ptr<CDetectionRegion>> regions;
    regions.push_back(region(std::string(254, 'a'), 20, 50.0, 3, {{10, 10}, {30, 10}, {30, 25}, {10, 25}}));
    regions.push_back(region(std::string(255, 'b'), 7, 12.5, 3, {{-1, 2}, {300, 2}, {150, 239}}));
    regions.push_back(region("T\xc3\xbcr", 16777215, 100.0, 20, {}));
    const auto ours = encodeRegionFile(FrameGeometry::bgrx(320, 240), 3, regions);
    const auto theirs = pythonFixture("names");
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
    // 254 characters: one length byte; 255: 0xFF and a 16-bit length.
    const std::size_t first = 20 + 22;
    EXPECT_EQ(ours[first], 254);
    const std::size_t second = first + 1 + 254 + 4 + 8 + 4 + 2 + 4 * 8 + 2;
    EXPECT_EQ(ours[second - 2], 0x01);
    EXPECT_EQ(ours[second - 1], 0x80);
    EXPECT_EQ(ours[second], 0xFF);
    EXPECT_EQ(ours[second + 1] | (ours[second + 2] << 8), 255);

    const std::string read = pythonRead(ours);
    EXPECT_NE(read.find("32 320 240 1280 3\n"), std::string::npos) << read;
    EXPECT_NE(read.find(std::string(255, 'b') + " 7 12.5 3 -1,2 300,2 150,239\n"), std::string::npos) << read;
    EXPECT_NE(read.find("T\xc3\xbcr 16777215 100.0 20 \n"), std::string::npos) << read;

    auto back = decodeRegionFile(theirs);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->regions.size(), 3u);
    EXPECT_EQ(back->regions[1]->m_strName, std::string(255, 'b'));
    EXPECT_EQ(back->regions[1]->m_arrPoints, regions[1]->m_arrPoints);
    EXPECT_EQ(back->regions[2]->m_strName, "T\xc3\xbcr");
    EXPECT_EQ(back->regions[2]->m_nRegionColorThreshold, 16777215);
    EXPECT_EQ(back->adaptiveFrames, 3);
    EXPECT_EQ(back->geometry, FrameGeometry::bgrx(320, 240));
}

TEST(RegionFile, CountsBeyond16BitsAreEscaped)
{
    std::vector<std::unique_ptr<CDetectionRegion>> regions;
    std::vector<Point> points;
    for (int i = 0; i < 0xFFFF; ++i)
        points.push_back({i, i % 7});
    regions.push_back(region("long", 2, 2.5, 2, points));
    for (int i = 1; i < 0xFFFF; ++i)
        regions.push_back(region("r", 1, 1.0, 1, {}));
    const auto ours = encodeRegionFile({100, 50, 300, 24}, 1, regions);
    EXPECT_EQ(ours, pythonFixture("escapes"));
    auto back = decodeRegionFile(ours);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->regions.size(), 0xFFFFu);
    EXPECT_EQ(back->regions[0]->m_arrPoints, points);
}

TEST(RegionFile, RoundTripKeepsNamesThresholdsAndPoints)
{
    std::vector<std::unique_ptr<CDetectionRegion>> regions;
    regions.push_back(region("door", 33, 4.25, 5, {{1, 2}, {300, 4}, {7, 200}}));
    regions.push_back(region("door", -1, 0.0, 20, {{0, 0}}));
    regions[0]->m_dSamples = 9;
    const auto bytes = encodeRegionFile({640, 480, 1920, 24}, 5, regions);
    auto back = decodeRegionFile(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->regions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back->regions[i]->m_strName, regions[i]->m_strName);
        EXPECT_EQ(back->regions[i]->m_nRegionColorThreshold, regions[i]->m_nRegionColorThreshold);
        EXPECT_EQ(back->regions[i]->m_dRegionMotionThreshold, regions[i]->m_dRegionMotionThreshold);
        EXPECT_EQ(back->regions[i]->m_nAdaptiveFrames, regions[i]->m_nAdaptiveFrames);
        EXPECT_EQ(back->regions[i]->m_arrPoints, regions[i]->m_arrPoints);
        EXPECT_EQ(back->regions[i]->m_dSamples, 0.0);  // statistics are not stored
    }
    EXPECT_EQ(encodeRegionFile(back->geometry, back->adaptiveFrames, back->regions), bytes);
    // Empty: nothing and no fault; the all-zero header of a control that never grabbed.
    EXPECT_TRUE(decodeRegionFile({}));
    const auto empty = encodeRegionFile({}, 1, {});
    EXPECT_EQ(empty.size(), 20u);
    EXPECT_TRUE(decodeRegionFile(empty));
}

TEST(RegionFile, BadFilesAreRefused)
{
    std::vector<std::unique_ptr<CDetectionRegion>> regions;
    regions.push_back(region("a", 1, 2.0, 3, {{1, 1}, {5, 1}, {5, 5}}));
    regions.push_back(region("b", 1, 2.0, 3, {{1, 1}, {5, 5}}));
    const auto good = encodeRegionFile(FrameGeometry::bgrx(320, 240), 3, regions);
    // Every cut short of the whole file fails.
    for (std::size_t n = 1; n < good.size(); ++n)
        EXPECT_FALSE(decodeRegionFile(std::span(good.data(), n))) << n;

    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::size_t secondTag = 20 + 22 + 2 + 4 + 8 + 4 + 2 + 24;
    const Case cases[] = {
        {"12 bits per pixel", patched(0, {12, 0})},
        {"width 9000", patched(2, {0x28, 0x23, 0, 0})},
        {"negative height", patched(6, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"rows too short", patched(10, {0, 1, 0, 0})},
        {"rows far too long", patched(10, {0, 0, 1, 0})},
        {"huge count", patched(18, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"first tag not a class", patched(20, {0x01, 0x80})},
        {"schema 2", patched(22, {2, 0})},
        {"another class", patched(26, {'X'})},
        {"second tag", patched(secondTag, {0xFF, 0xFF})},
        {"huge point count", patched(20 + 22 + 2 + 16, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
        {"name longer than the file", patched(42, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00})},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(decodeRegionFile(c.bytes, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Other valid geometries and adaptive frames out of range load, clamped.
    auto b16 = patched(0, {16, 0});
    b16 = [&] {
        auto b = b16;
        const std::uint8_t stride[] = {0x80, 0x02, 0, 0};  // 640 = 320 x 2
        std::copy(std::begin(stride), std::end(stride), b.begin() + 10);
        b[14] = 99;
        return b;
    }();
    auto ok = decodeRegionFile(b16);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->geometry, (FrameGeometry{320, 240, 640, 16}));
    EXPECT_EQ(ok->adaptiveFrames, 20);
    // A name that is not UTF-8 is read as Windows-1252.
    std::vector<std::unique_ptr<CDetectionRegion>> one;
    one.push_back(region("T\xfcr \x80", 1, 1.0, 1, {}));
    auto latin = decodeRegionFile(encodeRegionFile({}, 1, one));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->regions[0]->m_strName, "T\xc3\xbcr \xe2\x82\xac");
}

TEST(RegionFile, OnlyARegularFileWithinTheLimitIsRead)
{
    const std::string folder = tempPath("folder");
    const std::string fifo = tempPath("fifo");
    const std::string sparse = tempPath("sparse");
    const std::string small = tempPath("small");
    const std::string empty = tempPath("empty");
    std::filesystem::create_directories(folder);
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes to it: a blocking read would wait for ever
    {
        std::ofstream(small, std::ios::binary) << "0123456789";
        std::ofstream(empty, std::ios::binary);
        std::ofstream out(sparse, std::ios::binary);
    }
    std::filesystem::resize_file(sparse, 1ull << 30);  // 1 GB of nothing
    struct Case {
        std::string path;
        std::size_t limit;
        FileRead result;
        std::size_t bytes;
    };
    const Case cases[] = {
        {small, 64u << 20, FileRead::Read, 10},
        {small, 10, FileRead::Read, 10},
        {small, 9, FileRead::TooLarge, 0},
        {empty, 64u << 20, FileRead::Read, 0},
        {folder, 64u << 20, FileRead::NotAFile, 0},
        {"/dev/zero", 64u << 20, FileRead::NotAFile, 0},
        {fifo, 64u << 20, FileRead::NotAFile, 0},
        {sparse, kMaxRegionFileBytes, FileRead::TooLarge, 0},
        {tempPath("missing"), 64u << 20, FileRead::NotAFile, 0},
        {"", 64u << 20, FileRead::NotAFile, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(readRegularFile(c.path, c.limit, bytes), c.result) << c.path << " " << c.limit;
        EXPECT_EQ(bytes.size(), c.bytes) << c.path;
    }
    std::filesystem::remove(fifo);
    std::filesystem::remove(sparse);
}

// LoadRegions reads a region file straight from the file, a buffer at a time: it gives what
// the bytes decode to (the ordinary files; across buffers an outline of 65,535 points and a
// name longer than a buffer), says the same about a file cut short anywhere, and refuses what
// is no file.
TEST(RegionFile, ReadFromTheFileAsFromItsBytes)
{
    std::vector<std::string> paths;
    for (const char* name : {"rooms.rgn", "edges.rgn", "crossing.rgn", "tiny.rgn"})
        paths.push_back(source((std::string("regions/") + name).c_str()));
    {
        std::vector<std::unique_ptr<CDetectionRegion>> regions;
        regions.push_back(region("long", 2, 2.5, 2, big::scribble(0xFFFF, 100, 50, 8)));
        regions.push_back(region(std::string(70000, 'n'), 3, 4.5, 6, {{1, 2}, {3, 4}, {5, -6}}));
        regions.push_back(region("after", 7, 8.0, 9, big::freehand(20000, 300, 200)));
        ASSERT_TRUE(writeFileReplacing(tempPath("long-name.rgn"), encodeRegionFile({300, 200, 900, 24}, 2, regions)).ok());
        paths.push_back(tempPath("long-name.rgn"));
        ASSERT_TRUE(writeFileReplacing(tempPath("empty.rgn"), {}).ok());
        paths.push_back(tempPath("empty.rgn"));
    }
    const auto same = [](const RegionFile& a, const RegionFile& b, const std::string& what) {
        EXPECT_EQ(a.geometry, b.geometry) << what;
        EXPECT_EQ(a.adaptiveFrames, b.adaptiveFrames) << what;
        ASSERT_EQ(a.regions.size(), b.regions.size()) << what;
        for (std::size_t i = 0; i < a.regions.size(); ++i) {
            EXPECT_EQ(a.regions[i]->m_strName, b.regions[i]->m_strName) << what << " " << i;
            EXPECT_EQ(a.regions[i]->m_arrPoints, b.regions[i]->m_arrPoints) << what << " " << i;
            EXPECT_EQ(a.regions[i]->m_nRegionColorThreshold, b.regions[i]->m_nRegionColorThreshold) << what << " " << i;
            EXPECT_EQ(a.regions[i]->m_dRegionMotionThreshold, b.regions[i]->m_dRegionMotionThreshold) << what << " " << i;
            EXPECT_EQ(a.regions[i]->m_nAdaptiveFrames, b.regions[i]->m_nAdaptiveFrames) << what << " " << i;
        }
    };
    for (const std::string& path : paths) {
        const std::vector<std::uint8_t> bytes = readFile(path);
        RegionFileLoad load = loadRegionFile(path);
        ASSERT_EQ(load.read, FileRead::Read) << path;
        EXPECT_EQ(load.size, bytes.size()) << path;
        auto decoded = decodeRegionFile(bytes);
        ASSERT_TRUE(decoded) << path;
        ASSERT_TRUE(load.file) << path << ": " << load.why;
        same(*load.file, *decoded, path);
    }
    // Cut short: the reason the bytes give, and the header once it was read whole.
    const std::vector<std::uint8_t> whole = readFile(paths[0]);
    const std::string cut = tempPath("cut.rgn");
    for (std::size_t n : {1ul, 10ul, 19ul, 20ul, 21ul, 40ul, 43ul, 60ul, 100ul, whole.size() / 2, whole.size() - 1}) {
        const std::span<const std::uint8_t> part(whole.data(), n);
        ASSERT_TRUE(writeFileReplacing(cut, part).ok());
        std::string why;
        std::optional<RegionFile> header;
        EXPECT_FALSE(decodeRegionFile(part, &why, &header)) << n;
        RegionFileLoad load = loadRegionFile(cut);
        EXPECT_EQ(load.read, FileRead::Read) << n;
        EXPECT_FALSE(load.file) << n;
        EXPECT_EQ(load.why, why) << n;
        EXPECT_EQ(load.header.has_value(), header.has_value()) << n;
    }
    // What is no region file is not read.
    const std::string folder = tempPath("load-folder"), fifo = tempPath("load-fifo");
    std::filesystem::create_directories(folder);
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Refusal {
        std::string path;
        std::size_t limit;
        FileRead read;
    };
    const Refusal refusals[] = {
        {folder, kMaxRegionFileBytes, FileRead::NotAFile},
        {fifo, kMaxRegionFileBytes, FileRead::NotAFile},
        {"/dev/zero", kMaxRegionFileBytes, FileRead::NotAFile},
        {tempPath("load-missing"), kMaxRegionFileBytes, FileRead::NotAFile},
        {paths[0], whole.size() - 1, FileRead::TooLarge},
    };
    for (const Refusal& r : refusals) {
        RegionFileLoad load = loadRegionFile(r.path, r.limit);
        EXPECT_EQ(load.read, r.read) << r.path;
        EXPECT_FALSE(load.file) << r.path;
    }
    std::filesystem::remove(fifo);
}

TEST(RegionFile, ASavedFileIsWholeOrAbsent)
{
    const std::string path = tempPath("whole.rgn");
    ASSERT_TRUE(writeFileReplacing(path, std::vector<std::uint8_t>(100, 7)).ok());
    EXPECT_EQ(readFile(path).size(), 100u);
    EXPECT_FALSE(writeFileReplacing(tempPath("no-such-folder/x.rgn"), std::vector<std::uint8_t>(5)).ok());
    EXPECT_FALSE(writeFileReplacing("", {}).ok());
}

// --- large region files ------------------------------------------------------------------------

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMAWATCH_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LUMAWATCH_UNDER_ASAN 1
#endif

#ifndef LUMAWATCH_UNDER_ASAN
// The address space the process holds now, in bytes (VmSize).
std::uint64_t addressSpace()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}
#endif

struct LoadOutcome {
    int status = -1;  // 0: loaded; 2: refused; 3: out of memory
    double seconds = 0;
    std::uint64_t pixels = 0, maskBytes = 0, regions = 0;
};

// Loads the region file at `path` as LoadRegions does (read from the file, decoded, masks
// built for the header's geometry) in a child process whose address space may grow by at
// most `headroom` bytes (RLIMIT_AS; not under the address sanitizer, whose shadow memory
// takes terabytes of address space).
LoadOutcome loadInChild(const std::string& path, std::uint64_t headroom)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
#ifndef LUMAWATCH_UNDER_ASAN
        const rlimit limit{addressSpace() + headroom, addressSpace() + headroom};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(4);
#else
        (void)headroom;
#endif
        LoadOutcome out;
        // The processor time the load takes: waiting for a processor on a busy machine stretches
        // the time on the clock, not this (on a virtual machine whose host is busy it grows
        // too, by up to about twice, hence the bound's margin).
        const auto cpu = [] {
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        try {
            const double start = cpu();
            CDetectionRegionDoc doc;
            RegionFileLoad load = loadRegionFile(path);
            if (!load.file)
                ::_exit(2);
            doc.Adopt(std::move(*load.file));
            out.seconds = cpu() - start;
            for (const auto& r : doc.m_lstRegions)
                out.pixels += r->m_mask.pixels(), out.maskBytes += r->m_mask.bytes();
            out.regions = doc.m_lstRegions.size();
            out.status = 0;
        } catch (const std::bad_alloc&) {
            ::_exit(3);
        }
        if (::write(fds[1], &out, sizeof out) != static_cast<ssize_t>(sizeof out))
            ::_exit(5);
        ::_exit(0);
    }
    ::close(fds[1]);
    LoadOutcome out;
    const ssize_t got = ::read(fds[0], &out, sizeof out);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof out))
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

}  // namespace

// Files that froze the control for minutes or took a gigabyte: a million-point outline on an
// 8192x8192 header, seven of them on 320x240, thousands of whole-frame regions. Each loads in
// a child whose address space may grow by 100 MB at most, within a bound of processor time
// (the benchmark lumawatch_mask_bench measures them; the test prints each file's figure), with
// masks that hold a few bytes a row, or a bit a pixel for the busiest.
TEST(RegionFile, LargeFilesLoadWithinBoundedTimeAndMemory)
{
    struct Case {
        const char* what;
        FrameGeometry header;
        int count;
        std::vector<Point> (*outline)(int width, int height);
        std::uint64_t pixels;  // of all masks; 0: not worked out here
    };
    const FrameGeometry huge = FrameGeometry::bgrx(8192, 8192), small = FrameGeometry::bgrx(320, 240);
    [[maybe_unused]] const auto freehand = [](int w, int h) { return big::freehand(1'000'000, w, h); };
    const auto zigzag = [](int w, int h) { return big::zigzag(1'000'000, w, h); };
    const auto scribble = [](int w, int h) { return big::scribble(1'000'000, w, h, 21); };
    const auto whole = [](int w, int h) { return big::wholeFrame(w, h); };
#ifndef LUMAWATCH_UNDER_ASAN
    const Case cases[] = {
        {"one 1,000,000-point freehand outline on 8192x8192", huge, 1, freehand, 0},
        {"one 1,000,000-point zigzag on 8192x8192", huge, 1, zigzag, 0},
        {"seven 1,000,000-point freehand outlines on 320x240", small, 7, freehand, 0},
        {"seven 1,000,000-point zigzags on 320x240", small, 7, zigzag, 0},
        {"seven 1,000,000-point scribbles on 320x240", small, 7, scribble, 0},
        {"3,000 whole-frame regions on 320x240", small, 3000, whole, 3000ull * 320 * 240},
        {"3,000 whole-frame regions on 8192x8192", huge, 3000, whole, 3000ull * 8192 * 8192},
        {"4 whole-frame regions on 8192x8192", huge, 4, whole, 4ull * 8192 * 8192},
    };
    // Four times the worst file: seven scribbles took 1.8 s of processor time on the CI
    // machine (8 cores) with four busy loops per core, the others 0.6 s or less; the same work
    // took up to 1.8 times as much processor time alone, at another moment, on a virtual
    // machine whose host was busy. The fault this guards against took minutes.
    const double seconds = 8;
#else
    // Under the sanitizers (which slow every access several times over and take no address-
    // space limit) one file of each way of building: rows of bits at 8192x8192, many long edges
    // side by side, thousands of sorted sweeps.
    const Case cases[] = {
        {"one 1,000,000-point zigzag on 8192x8192", huge, 1, zigzag, 0},
        {"one 1,000,000-point scribble on 320x240", small, 1, scribble, 0},
        {"3,000 whole-frame regions on 8192x8192", huge, 3000, whole, 3000ull * 8192 * 8192},
    };
    const double seconds = 60;
#endif
    const std::string path = tempPath("large.rgn");
    for (const Case& c : cases) {
        {
            std::vector<std::unique_ptr<CDetectionRegion>> regions;
            for (int i = 0; i < c.count; ++i)
                regions.push_back(big::region(c.outline(c.header.width, c.header.height)));
            ASSERT_TRUE(writeFileReplacing(path, encodeRegionFile(c.header, 1, regions)).ok()) << c.what;
        }
        const LoadOutcome out = loadInChild(path, 100u << 20);
        ASSERT_EQ(out.status, 0) << c.what << " (2: refused, 3: out of memory)";
        EXPECT_EQ(out.regions, static_cast<std::uint64_t>(c.count)) << c.what;
        std::printf("%s: %.2f s of processor time\n", c.what, out.seconds);
        EXPECT_LT(out.seconds, seconds) << c.what;
        EXPECT_GT(out.pixels, 0u) << c.what;
        if (c.pixels) {
            EXPECT_EQ(out.pixels, c.pixels) << c.what;
        }
        // A row's worth of bytes for a plain region; about a bit a pixel for the busiest.
        EXPECT_LE(out.maskBytes, static_cast<std::uint64_t>(c.count) * c.header.height * 64 + (8u << 20)) << c.what;
    }
    std::filesystem::remove(path);
}

// --- the frame comparison ---------------------------------------------------------------------

namespace {

struct Tick {
    CDetectionRegionDoc doc;
    FrameGeometry g = FrameGeometry::bgrx(40, 30);
    std::vector<std::uint8_t> a = std::vector<std::uint8_t>(g.bytes(), 100), b = a;
    std::vector<std::string> events;
    int grabs = 0;

    Tick()
    {
        doc.grabCapture = [this](std::vector<std::uint8_t>& bytes, FrameGeometry& geometry) {
            ++grabs;
            bytes = a;
            geometry = g;
            return true;
        };
        doc.onMotionDetected = [this](const std::string& n, double c, double t) {
            events.push_back("MD " + n + " " + std::to_string(int(c)) + "/" + std::to_string(int(t)));
            doc.m_nWarmUp = 0;  // as the control's timer restart does
        };
        doc.onAfterMotionCheck = [this](const std::string& n, double c, double t) {
            events.push_back("AMC " + n + " " + std::to_string(int(c)) + "/" + std::to_string(int(t)));
        };
        doc.colorThreshold = [] { return 20; };
        doc.motionThreshold = [] { return 50.0; };
    }
    void add(const char* name, double motion, std::vector<Point> outline, int colour = 20)
    {
        doc.AddRegion(name, colour, motion);
        doc.m_lstRegions.back()->m_arrPoints = std::move(outline);
        doc.m_bDrawing = false;
    }
    // Changes channel `c` of every pixel of columns [c0, c1) rows [r0, r1) in A by d.
    void change(int c0, int c1, int r0, int r1, int channel, int d)
    {
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c)
                a[std::size_t(r) * g.bytesPerRow + c * 4 + channel] = static_cast<std::uint8_t>(100 + d);
    }
    void warm()
    {
        for (int i = 0; i < 5; ++i)
            doc.ProcessFrame(a.data(), b.data(), g);
    }
    void tick() { doc.ProcessFrame(a.data(), b.data(), g); }
};

}  // namespace

TEST(MotionCompare, WarmUpThenChecksInOrder)
{
    Tick t;
    t.add("left", 10.0, {{0, 0}, {21, 0}, {21, 31}, {0, 31}});    // columns 0-19, all 30 rows: 600
    t.add("right", 10.0, {{20, 0}, {41, 0}, {41, 31}, {20, 31}});  // columns 20-39: 600
    t.change(0, 40, 0, 30, 0, 50);
    t.warm();
    EXPECT_TRUE(t.events.empty());
    EXPECT_EQ(t.grabs, 1);  // the reference, on the first warm-up tick
    t.tick();
    EXPECT_EQ(t.events, (std::vector<std::string>{"MD left 600/600", "AMC left 600/600", "AMC right 600/600"}));
    // After a detection five silent ticks, a new reference, then the checks again.
    t.events.clear();
    t.warm();
    EXPECT_TRUE(t.events.empty());
    EXPECT_EQ(t.grabs, 2);
    t.tick();
    EXPECT_EQ(t.events.size(), 3u);
    // Statistics: two checks of share 1.
    EXPECT_EQ(t.doc.m_lstRegions[1]->m_dSamples, 2.0);
    EXPECT_EQ(t.doc.m_lstRegions[1]->m_dMaxRatio, 1.0);
    t.doc.m_bTrackStats = false;
    t.events.clear();
    t.warm();
    t.tick();
    EXPECT_EQ(t.doc.m_lstRegions[1]->m_dSamples, 2.0);
}

TEST(MotionCompare, PixelTests)
{
    struct Case {
        const char* what;
        int algorithm;
        std::vector<std::pair<int, int>> channelChanges;
        bool counts;
    };
    const Case cases[] = {
        {"colour part 21", 1, {{0, 21}}, true},
        {"colour part 20", 1, {{0, 20}}, false},
        {"colour part third byte -21", 1, {{2, -21}}, true},
        {"overall +30 -30 cancel", 2, {{0, 30}, {2, -30}}, false},
        {"overall +21", 2, {{1, 21}}, true},
        {"adaptive as overall", 3, {{0, 30}, {2, -30}}, false},
        {"unknown algorithm 0", 0, {{0, 200}}, false},
        {"unknown algorithm 4", 4, {{0, 200}}, false},
    };
    for (const Case& c : cases) {
        Tick t;
        t.doc.m_nAlgorithm = c.algorithm;
        t.add("r", 0.0, {{0, 0}, {41, 0}, {41, 31}, {0, 31}});
        for (auto [channel, d] : c.channelChanges)
            t.change(5, 6, 5, 6, channel, d);
        t.warm();
        t.tick();
        ASSERT_EQ(t.events.size(), 2u) << c.what;  // threshold 0: always detected
        EXPECT_EQ(t.events[1], std::string("AMC r ") + (c.counts ? "1" : "0") + "/1200") << c.what;
    }
}

TEST(MotionCompare, AdaptiveWithOneFrame)
{
    Tick t;
    t.doc.m_nAlgorithm = 3;
    t.doc.SetAdaptiveFrames(1);
    t.change(0, 10, 0, 30, 1, 60);
    t.warm();
    t.tick();  // the whole frame: the distance from a mean of itself is 0
    EXPECT_EQ(t.events, (std::vector<std::string>{"AMC All 0/1200"}));
    t.doc.motionThreshold = [] { return 0.0; };
    t.tick();
    EXPECT_EQ(t.events.back(), "AMC All 0/1200");
    EXPECT_EQ(t.events[1], "MD All 0/1200");

    Tick r;
    r.doc.m_nAlgorithm = 3;
    r.doc.SetAdaptiveFrames(1);
    r.add("r", 30.0, {{0, 0}, {41, 0}, {41, 31}, {0, 31}});
    r.change(0, 10, 0, 30, 1, 60);
    r.warm();
    r.tick();  // a region keeps its count when it is not above the mean: as overall
    EXPECT_EQ(r.events, (std::vector<std::string>{"AMC r 300/1200"}));
}

TEST(MotionCompare, EmptyMasksAreSkippedAndMasksFollowTheFrame)
{
    Tick t;
    t.add("undrawn", 0.0, {});
    t.add("line", 0.0, {{1, 1}, {30, 1}});
    t.add("drawn", 0.0, {{0, 0}, {11, 0}, {11, 11}, {0, 11}});  // 10 x 10
    // Built for another geometry (a file's): rebuilt for the frame that is checked.
    t.doc.m_lstRegions[2]->BuildMask(FrameGeometry::bgrx(8, 8));
    EXPECT_EQ(t.doc.m_lstRegions[2]->m_mask.pixels(), 64u);
    t.warm();
    t.tick();
    EXPECT_EQ(t.events, (std::vector<std::string>{"MD drawn 0/100", "AMC drawn 0/100"}));
}

// A motion check counts the pixels of its mask, whatever form the mask has: the count over
// bands or bits equals the pixel test over every offset the point test gives.
TEST(MotionCompare, EveryFormOfMaskCountsItsOwnPixels)
{
    const FrameGeometry g = FrameGeometry::bgrx(97, 61);
    std::vector<std::uint8_t> a(g.bytes()), b(g.bytes());
    std::uint32_t h = 777;
    auto next = [&] { return h ^= h << 13, h ^= h >> 17, h ^= h << 5, h; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(next());
        b[i] = static_cast<std::uint8_t>(a[i] + static_cast<int>(next() % 81) - 40);
    }
    const std::vector<Point> outlines[] = {big::scribble(900, 97, 61, 9), big::freehand(500, 97, 61),
                                           big::wholeFrame(97, 61), {{10, 5}, {50, 5}, {50, 40}, {10, 40}}};
    for (const auto& outline : outlines)
        for (int algorithm : {1, 2}) {
            CDetectionRegionDoc doc;
            doc.m_nAlgorithm = algorithm;
            doc.m_nWarmUp = 5;
            doc.AddRegion("r", 25, 101.0);
            doc.m_bDrawing = false;
            doc.m_lstRegions[0]->m_arrPoints = outline;
            std::vector<std::pair<double, double>> seen;
            doc.onAfterMotionCheck = [&](const std::string&, double c, double t) { seen.emplace_back(c, t); };
            doc.ProcessFrame(a.data(), b.data(), g);
            CDetectionRegion reference;
            reference.m_arrPoints = outline;
            const std::vector<std::size_t> offsets = referenceMask(reference, g);
            std::size_t changed = 0;
            for (std::size_t o : offsets)
                changed += PixelChanged(algorithm, a.data(), b.data(), o, 25);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], std::make_pair(double(changed), double(offsets.size())))
                << outline.size() << " points, algorithm " << algorithm
                << (doc.m_lstRegions[0]->m_mask.isBitmap() ? ", bits" : ", bands");
        }
}

TEST(MotionCompare, HandlerClearingTheRegionsEndsTheTick)
{
    Tick t;
    t.add("a", 0.0, {{0, 0}, {11, 0}, {11, 11}, {0, 11}});
    t.add("b", 0.0, {{0, 0}, {11, 0}, {11, 11}, {0, 11}});
    t.doc.onMotionDetected = [&](const std::string& n, double, double) {
        t.events.push_back("MD " + n);
        t.doc.DeleteContents();
    };
    t.warm();
    t.tick();
    EXPECT_EQ(t.events, (std::vector<std::string>{"MD a"}));
}

// --- the object finder ----------------------------------------------------------------------

namespace {

CSpriteDoc finder(int w, int h, std::uint8_t grey = 90)
{
    CSpriteDoc s;
    s.grabCapture = [w, h, grey](std::vector<std::uint8_t>& bytes, FrameGeometry& g) {
        g = FrameGeometry::bgrx(w, h);
        bytes.assign(g.bytes(), grey);
        return true;
    };
    s.GrabFrame();
    return s;
}

}  // namespace

TEST(ObjectFinder, UniformFrame)
{
    for (Point pick : {Point{1, 1}, Point{159, 119}, Point{80, 7}}) {
        CSpriteDoc s = finder(160, 120);
        ASSERT_TRUE(s.PickAt(pick.x, pick.y));
        EXPECT_EQ(s.m_rcSprite, (Rect{1, 1, 159, 119}));
        EXPECT_EQ(s.m_ptSeed, (Point{80, 60}));
        const Rect r = s.TrackSprite();
        EXPECT_EQ(r.right - r.left, 158);
        EXPECT_EQ(r.bottom - r.top, 118);
    }
    // Before any pick a search starts at the centre.
    CSpriteDoc s = finder(160, 120);
    EXPECT_EQ(s.TrackSprite(), (Rect{1, 1, 159, 119}));
    // A negative tolerance: the seed alone.
    CSpriteDoc n = finder(160, 120);
    n.m_nEdgeTolerance = -1;
    ASSERT_TRUE(n.PickAt(30, 40));
    EXPECT_EQ(n.m_rcSprite, (Rect{30, 40, 30, 40}));
    EXPECT_EQ(n.m_ptSeed, (Point{30, 40}));
    // Picks outside the drawn frame are ignored.
    CSpriteDoc o = finder(160, 120);
    o.PlaceIn(200, 200);  // the frame at (20, 40)
    for (Point p : {Point{19, 50}, Point{50, 39}, Point{180, 50}, Point{50, 160}})
        EXPECT_FALSE(o.PickAt(p.x, p.y));
    EXPECT_FALSE(o.m_bShowFrame);
    EXPECT_TRUE(o.PickAt(20, 40));
    EXPECT_EQ(o.m_rcSprite, (Rect{0, 0, 159, 119}));
}

TEST(ObjectFinder, ObjectEdges)
{
    CSpriteDoc s;
    s.grabCapture = [](std::vector<std::uint8_t>& bytes, FrameGeometry& g) {
        g = FrameGeometry::bgrx(100, 80);
        bytes.assign(g.bytes(), 0);
        for (int y = 20; y < 40; ++y)
            for (int x = 30; x < 70; ++x)
                bytes[std::size_t(y) * g.bytesPerRow + x * 4 + 2] = 200;  // a red box
        return true;
    };
    s.GrabFrame();
    ASSERT_TRUE(s.PickAt(50, 30));
    // Each side ends on the first differing pixel, one beyond the box.
    EXPECT_EQ(s.m_rcSprite, (Rect{29, 19, 70, 40}));
    s.m_nEdgeTolerance = 765;
    s.PickAt(50, 30);
    EXPECT_EQ(s.m_rcSprite, (Rect{1, 1, 99, 79}));
}

TEST(MotionCompare, BlockCountEqualsThePixelTest)
{
    std::vector<std::uint8_t> a(4 * 103 + 12), b(a.size());
    std::uint32_t h = 12345;
    auto next = [&] { return h ^= h << 13, h ^= h >> 17, h ^= h << 5, h; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(next());
        b[i] = static_cast<std::uint8_t>(a[i] + static_cast<int>(next() % 61) - 30);
    }
    for (int algorithm : {0, 1, 2, 3, 4})
        for (int t : {-1, 0, 1, 20, 29, 255, 765, 2147483647, -2147483647})
            for (std::size_t step : {3u, 4u})
                for (std::size_t n : {0u, 1u, 3u, 4u, 7u, 100u}) {
                    std::size_t expected = 0;
                    for (std::size_t i = 0; i < n; ++i)
                        expected += PixelChanged(algorithm, a.data(), b.data(), 8 + i * step, t);
                    EXPECT_EQ(CountChanged(algorithm, a.data(), b.data(), 8, n, step, t), expected)
                        << algorithm << " " << t << " " << step << " " << n;
                }
}

// The writers' list (platform/files/tests/user-file-writers.txt): region files go through the
// whole-file writer.
TEST(UserFileWriter, RegionFiles) {
    zel::testing::BuildFolder folder("writer-regions");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    zel::testing::expectSavedThroughTheWriter(
        folder, "motion.rgn", [](const std::string& p) { zel::testing::putFile(p, "older regions"); },
        [&](const std::string& path, const std::string& node) {
            zel::files::setSwapBeforePlace(node);
            EXPECT_EQ(lumawatch::writeFileReplacing(path, bytes).ok(), node.empty());
            zel::files::setSwapBeforePlace("");
        });
}
