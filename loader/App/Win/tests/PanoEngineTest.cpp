// The panorama engine: its result codes, the pieces of a join against hand-made pictures, and
// both joins on synthetic series cut from one textured scene at known places.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CPanoImage.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "Image/CImageBuffer.h"
#include "Image/CRawImage.h"
#include "Image/MemBlock.h"
#include "PanoSeries.h"

using namespace panotest;

namespace {

// A working image whose pixel (x, y) has the bytes f(x, y, k).
template <class F>
std::unique_ptr<CPanoImage> Made(int width, int height, F f)
{
    auto image = std::make_unique<CPanoImage>();
    EXPECT_EQ(image->Create(width, height), 1);
    image->ownsPixels = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                image->Row(y)[3 * x + k] = uint8_t(f(x, y, k));
    return image;
}

std::unique_ptr<CPanoImage> Textured(int width, int height, uint32_t seed = 3)
{
    const PanoScene scene{seed};
    auto image = std::make_unique<CPanoImage>();
    FillPano(image.get(), RenderShot(scene, SeriesShot{0, 0}, width, height), width, height);
    return image;
}

struct Joined {
    int code;
    int overlap;
    std::unique_ptr<CPanoImage> output;
};

Joined Join(CPanoImage* left, CPanoImage* right, bool full, double fx = 0.1, double fy = 0.0)
{
    Joined j{0, 0, std::make_unique<CPanoImage>()};
    j.output->ownsPixels = 1;
    j.code = full ? PanoJoinFull(j.output.get(), left, right, fx, fy) : PanoJoinQuick(j.output.get(), left, right, fx, fy);
    if (j.code == 0)
        j.overlap = left->width + right->width - j.output->width;
    return j;
}

}  // namespace

TEST(PanoImage, BlocksRowsAndRelease)
{
    CPanoImage image;
    ASSERT_EQ(image.Create(5, 3), 1);
    EXPECT_EQ(image.rowBytes, 16);  // 15 bytes padded to 16
    EXPECT_EQ(image.ownsPixels, 0);
    for (int i = 0; i < 16 * 3; ++i)
        ASSERT_EQ(image.pixels[i], 255);
    image.pixels[0] = 7;
    ASSERT_EQ(image.Reallocate(1), 1);
    EXPECT_EQ(image.pixels[0], 7);
    EXPECT_EQ(image.ownsPixels, 1);
    uint8_t* previous = nullptr;
    ASSERT_EQ(image.Reallocate(0, &previous), 1);
    EXPECT_EQ(previous[0], 7);
    EXPECT_EQ(image.pixels[0], 255);
    MemFree(previous);
    EXPECT_EQ(PanoRowBytes(1), 4);
    EXPECT_EQ(PanoRowBytes(4), 12);
    EXPECT_EQ(PanoRowBytes(-1), -1);
    CPanoImage huge;
    EXPECT_EQ(huge.Create(100000, 100000), 0);
    EXPECT_EQ(huge.pixels, nullptr);
    PanoFree(&image);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
    PanoReset(nullptr);
}

TEST(PanoJoin, ResultCodes)
{
    auto a = Textured(400, 300), b = Textured(400, 300, 4);
    CPanoImage empty;
    for (const bool full : {false, true}) {
        EXPECT_EQ(Join(&empty, b.get(), full).code, PanoMissing) << full;
        EXPECT_EQ(Join(a.get(), &empty, full).code, PanoMissing) << full;
        EXPECT_EQ(full ? PanoJoinFull(nullptr, a.get(), b.get(), 0.1, 0) : PanoJoinQuick(nullptr, a.get(), b.get(), 0.1, 0),
                  PanoMissing);
    }
    // A left picture of 180 columns, a height or right width of 180.
    auto narrow = Textured(180, 300), low = Textured(400, 180), low2 = Textured(400, 180, 5);
    auto thin = Textured(180, 300, 6);
    for (const bool full : {false, true}) {
        EXPECT_EQ(Join(narrow.get(), b.get(), full).code, PanoTooSmall) << full;
        EXPECT_EQ(Join(low.get(), low2.get(), full).code, PanoTooSmall) << full;
        EXPECT_EQ(Join(a.get(), thin.get(), full).code, PanoTooSmall) << full;
    }
    // Heights differ.
    auto taller = Textured(400, 320);
    EXPECT_EQ(Join(a.get(), taller.get(), false).code, PanoQuickHeights);
    EXPECT_EQ(Join(a.get(), taller.get(), true).code, PanoFullHeights);
    // A panorama over 340 wide with a right picture 200 wide: sw = 20 < 2 x 13 leaves the quick
    // feature band without a column; the full join goes on with the band's centre.
    auto wide = Textured(500, 300), right200 = Textured(200, 300, 8);
    EXPECT_EQ(Join(wide.get(), right200.get(), false).code, PanoTooSmall);
    auto wide2 = Textured(500, 300), right2002 = Textured(200, 300, 8);
    const Joined full = Join(wide2.get(), right2002.get(), true);
    EXPECT_NE(full.code, PanoTooSmall);
    EXPECT_TRUE(full.code == 0 || full.code == PanoOverlapTooWide) << full.code;
    // The same picture twice, searched over its whole width: the overlap is the whole picture.
    for (const bool fullJoin : {false, true}) {
        auto l = Textured(400, 300, 9), r = Textured(400, 300, 9);
        const Joined j = Join(l.get(), r.get(), fullJoin, 1.0, 0.0);
        EXPECT_EQ(j.code, PanoOverlapTooWide) << fullJoin;
        EXPECT_EQ(j.output->pixels, nullptr);
    }
}

TEST(PanoJoin, OutOfMemoryForTheOutput)
{
    auto l = Textured(400, 300), r = Textured(400, 300, 4);
    const size_t rightBlock = size_t(r->rowBytes) * r->height + 1;
    for (const bool full : {false, true}) {
        MemSetFailureHook([&](size_t n) { return n > rightBlock; });
        const Joined j = Join(l.get(), r.get(), full);
        MemSetFailureHook(nullptr);
        EXPECT_EQ(j.code, PanoNoMemory) << full;
        EXPECT_EQ(j.output->pixels, nullptr);
    }
    MemSetFailureHook([](size_t n) { return n < 2000; });  // the template
    const Joined j = Join(l.get(), r.get(), false);
    MemSetFailureHook(nullptr);
    EXPECT_EQ(j.code, PanoNoMemory);
}

TEST(PanoCompose, ColumnsOfAnOverlapOf121)
{
    auto left = Made(300, 2, [](int x, int y, int k) { return (x + y + k) % 200; });
    auto right = Made(250, 2, [](int x, int, int k) { return 255 - (x + k) % 250; });
    CPanoImage out;
    ASSERT_EQ(out.Create(300 + 250 - 121, 2), 1);
    out.ownsPixels = 1;
    PanoCompose(&out, left.get(), right.get(), 2, 121, 121 / 2);
    EXPECT_EQ(out.width, 429);
    for (int y = 0; y < 2; ++y) {
        const uint8_t* o = out.Row(y);
        const uint8_t* l = left->Row(y);
        const uint8_t* r = right->Row(y);
        // Columns up to left.width - 91 from the left picture.
        for (int x = 0; x <= 209; ++x)
            ASSERT_EQ(std::memcmp(o + 3 * x, l + 3 * x, 3), 0) << x;
        // The 60 columns from left.width - 90 fade from the left picture to right columns 31 .. 90.
        for (int i = 0; i < 60; ++i)
            for (int k = 0; k < 3; ++k) {
                const int a = l[3 * (210 + i) + k], v = r[3 * (31 + i) + k];
                ASSERT_EQ(o[3 * (210 + i) + k], uint8_t(a + (v - a) * (i / 60.0))) << i;
            }
        // The fade starts exactly at the left pixel and never reaches the right one.
        EXPECT_EQ(std::memcmp(o + 3 * 210, l + 3 * 210, 3), 0);
        EXPECT_NE(std::memcmp(o + 3 * 269, r + 3 * 90, 3), 0);
        for (int x = 270; x < 429; ++x)
            ASSERT_EQ(std::memcmp(o + 3 * x, r + 3 * (x - 270 + 91), 3), 0) << x;
    }
}

TEST(PanoTransforms, RotateShiftAndFeature)
{
    auto src = Made(40, 30, [](int x, int y, int k) { return (x * 5 + y * 3 + k * 40) & 0xFF; });
    CPanoImage dst;
    ASSERT_EQ(dst.Create(40, 30), 1);
    dst.ownsPixels = 1;
    // The identity copies everything, padding included.
    std::memset(dst.pixels, 0, size_t(dst.rowBytes) * 30);
    PanoRotate(src->pixels, dst.pixels, 20, 15, 0.0, 0.0, 40, src->rowBytes, 30, 0.0);
    EXPECT_EQ(std::memcmp(src->pixels, dst.pixels, size_t(dst.rowBytes) * 30), 0);
    // Half a column to the right: the last column's sources lie on the picture's last column
    // and stay white; inside, each byte is the mean of two neighbours, rounded down.
    std::memset(dst.pixels, 255, size_t(dst.rowBytes) * 30);
    PanoRotate(src->pixels, dst.pixels, 20, 15, 0.5, 0.0, 40, src->rowBytes, 30, 0.0);
    for (int y = 0; y < 29; ++y) {
        EXPECT_EQ(dst.Row(y)[3 * 39], 255) << y;
        for (int x = 0; x < 39; ++x)
            ASSERT_EQ(dst.Row(y)[3 * x], (src->Row(y)[3 * x] + src->Row(y)[3 * x + 3]) / 2) << x << "," << y;
    }
    // Half a column to the left: column 0 reads from -0.5, outside the picture, and stays white.
    std::memset(dst.pixels, 255, size_t(dst.rowBytes) * 30);
    PanoRotate(src->pixels, dst.pixels, 20, 15, -0.5, 0.0, 40, src->rowBytes, 30, 0.0);
    for (int y = 0; y < 29; ++y)
        EXPECT_EQ(std::memcmp(dst.Row(y), "\xFF\xFF\xFF", 3), 0) << y;
    // A turn keeps the centre's value and every byte in range.
    std::memset(dst.pixels, 255, size_t(dst.rowBytes) * 30);
    PanoRotate(src->pixels, dst.pixels, 20, 15, 0.0, 0.0, 40, src->rowBytes, 30, 3.0);
    EXPECT_EQ(std::memcmp(dst.Row(15) + 60, src->Row(15) + 60, 3), 0);

    // Rows move down (filled above), up (filled below), or all are filled.
    auto rows = Made(4, 5, [](int, int y, int) { return 10 * (y + 1); });
    PanoShiftRows(rows->pixels, 0, rows->rowBytes, 5, 2);
    EXPECT_EQ((std::vector<int>{rows->Row(0)[0], rows->Row(1)[0], rows->Row(2)[0], rows->Row(4)[0]}),
              (std::vector<int>{0, 0, 10, 30}));
    PanoShiftRows(rows->pixels, 9, rows->rowBytes, 5, -3);
    EXPECT_EQ((std::vector<int>{rows->Row(0)[0], rows->Row(1)[0], rows->Row(2)[0], rows->Row(4)[0]}),
              (std::vector<int>{20, 30, 9, 9}));
    PanoShiftRows(rows->pixels, 1, rows->rowBytes, 5, 5);
    EXPECT_EQ(rows->Row(0)[11], 1);
    EXPECT_EQ(rows->Row(4)[0], 1);

    // A band without texture keeps its centre; a single bright spot is found by the first
    // candidate whose window holds it (every candidate holding it scores the same).
    auto flat = Made(60, 60, [](int, int, int k) { return k == 2 ? 0 : 90; });
    int fx = -1, fy = -1;
    PanoFindFeature(flat->pixels, flat->rowBytes, 60, 60, 9, PanoBand{10, 41, 5, 50}, 2, &fx, &fy);
    EXPECT_EQ(fx, 25);
    EXPECT_EQ(fy, 27);
    auto spot = Made(60, 60, [](int x, int y, int k) { return k != 2 ? 90 : (x == 30 && y == 20) ? 250 : 0; });
    PanoFindFeature(spot->pixels, spot->rowBytes, 60, 60, 9, PanoBand{10, 41, 5, 50}, 2, &fx, &fy);
    EXPECT_EQ(fx, 26);
    EXPECT_EQ(fy, 17);
    // The window's mean is taken over b x b even where rows are left out (below the band):
    // on an even grey the windows at the band's last row score highest.
    auto grey = Made(60, 60, [](int, int, int) { return 90; });
    PanoFindFeature(grey->pixels, grey->rowBytes, 60, 60, 9, PanoBand{10, 41, 5, 50}, 2, &fx, &fy);
    EXPECT_EQ(fy, 49);
}

TEST(PanoMatch, FindsTheBlockAndRefines)
{
    auto pic = Textured(120, 80, 11);
    std::vector<uint8_t> block(9 * 9 * 3);
    PanoCopyBlock(pic->pixels, pic->rowBytes, 9, 50, 40, block.data());
    int mx = 0, my = 0;
    double sx = 0, sy = 0;
    PanoMatchBlock(pic->pixels, pic->rowBytes, 120, 80, block.data(), 9, PanoBand{20, 90, 25, 60}, &mx, &my, &sx, &sy);
    EXPECT_EQ(mx, 50);
    EXPECT_EQ(my, 40);
    EXPECT_NEAR(sx, 50, 0.5);
    EXPECT_NEAR(sy, 40, 0.5);
    // A band of a single candidate row (as the builder's vertical fraction 0 gives).
    PanoMatchBlock(pic->pixels, pic->rowBytes, 120, 80, block.data(), 9, PanoBand{20, 90, 40 - 4, 40 + 5}, &mx, &my,
                   &sx, &sy);
    EXPECT_EQ(mx, 50);
    EXPECT_EQ(my, 40);
    EXPECT_EQ(sy, 40.0);
    // A band leaving no candidate keeps its centre; bands reaching out of the picture read
    // nothing outside it.
    PanoMatchBlock(pic->pixels, pic->rowBytes, 120, 80, block.data(), 9, PanoBand{20, 28, 30, 38}, &mx, &my, &sx, &sy);
    EXPECT_EQ(mx, 24);
    EXPECT_EQ(my, 34);
    PanoMatchBlock(pic->pixels, pic->rowBytes, 120, 80, block.data(), 9, PanoBand{-50, 400, -50, 300}, &mx, &my, &sx,
                   &sy);
    EXPECT_EQ(mx, 50);
    EXPECT_EQ(my, 40);
}

namespace {

struct SeriesCase {
    const char* name;
    int width, height;
    std::vector<SeriesShot> shots;
    double bound;
};

}  // namespace

// Both joins on series cut from one scene: each overlap within 2 columns, and the joined
// picture close to the scene.
TEST(PanoSeries, JoinsFollowTheOverlaps)
{
    const PanoScene scene{21};
    const std::vector<SeriesCase> cases = {
        {"level 640", 640, 480, {{0, 0}, {500, 0}, {1010, 0}}, 4.0},
        {"tilted 640", 640, 480, {{0, 0}, {490, 0.15}, {1000, -0.1}}, 12.0},
        {"level 1280", 1280, 960, {{0, 0}, {1040, 0}, {2060, 0}}, 4.0},
        {"narrow 300", 300, 240, {{0, 0}, {240, 0}}, 5.0},
    };
    for (const SeriesCase& c : cases) {
        for (const bool full : {false, true}) {
            auto left = std::make_unique<CPanoImage>();
            FillPano(left.get(), RenderShot(scene, c.shots[0], c.width, c.height), c.width, c.height);
            for (size_t i = 1; i < c.shots.size(); ++i) {
                auto right = std::make_unique<CPanoImage>();
                FillPano(right.get(), RenderShot(scene, c.shots[i], c.width, c.height), c.width, c.height);
                const int expected = int(std::lround(c.shots[i - 1].left + c.width - c.shots[i].left));
                const Joined j = Join(left.get(), right.get(), full);
                ASSERT_EQ(j.code, 0) << c.name << " join " << i << " full " << full;
                EXPECT_LE(std::abs(j.overlap - expected), 2)
                    << c.name << " join " << i << " full " << full << " found " << j.overlap << " expected " << expected;
                left.reset(new CPanoImage);
                left->width = j.output->width;
                left->height = j.output->height;
                left->rowBytes = j.output->rowBytes;
                left->pixels = j.output->pixels;
                left->ownsPixels = 1;
                j.output->pixels = nullptr;
            }
            const double error = MeanError(*left, SceneRows(scene, 0, left->width, c.height), left->width);
            EXPECT_LT(error, c.bound) << c.name << " full " << full;
            const int span = int(c.shots.back().left) + c.width;
            EXPECT_LE(std::abs(left->width - span), 2 * int(c.shots.size())) << c.name;
        }
    }
}

TEST(PanoImages, LoadCopyAndMake)
{
    // A grey picture becomes colour with equal samples.
    auto* band = new CImageBuffer(BandRegion{200, 3, ImageRect{0, 0, 200, 3}});
    band->SetFormat(PixelFormat::ForWidth(200, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 200; ++x)
            band->GetData()[y * band->Format().rowBytes + x] = uint8_t(x + y);
    CRawImage grey(ImageResolution{0x480000, 0x480000});
    grey.CreateFromBuffer(band, 1);
    CPanoImage image;
    image.ownsPixels = 1;
    PanoCopyFromImage(&grey, &image);
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 200; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(image.Row(y)[3 * x + k], uint8_t(x + y));

    // A colour working image made into a BMP image object and read back.
    auto made = Textured(301, 7);
    std::unique_ptr<CComImage> bmp(PanoMakeImage(made.get(), nullptr, nullptr));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetFormat(), 6);
    ImageResolution res;
    bmp->GetResolution(&res);
    EXPECT_EQ(res.horizontal, 0x480000);
    CPanoImage back;
    back.ownsPixels = 1;
    PanoCopyFromImage(bmp.get(), &back);
    ASSERT_EQ(back.width, 301);
    for (int y = 0; y < 7; ++y)
        ASSERT_EQ(std::memcmp(back.Row(y), made->Row(y), 301 * 3), 0) << y;
    // The working image keeps its block.
    EXPECT_NE(made->pixels, nullptr);
}
