/*
 * Rotates generated pictures tile by tile and compares them with an independent inverse mapping
 * computed pixel by pixel. RotateByTiles asks the rotator for each tile's source rectangle, fills
 * a band with it, rotates, and copies the tile out. ReferenceRotation works out what each
 * destination pixel should show and how it lies to the source's edge; Compare reduces the two
 * pictures to error figures, which CheckAgainstReference judges. Further cases cover tile order
 * and size, the bounds, the angle reduction and a work buffer that is too short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "CRotator.h"
#include "GeometryConstants.h"
#include "Image/CImageException.h"
#include "Image/MemBlock.h"
#include "SyntheticPictures.h"

namespace {

// Samples are interleaved and rows follow one another without padding. At does no range check, so
// callers clip their coordinates first.
struct Picture {
    int width = 0, height = 0, samples = 1;
    std::vector<uint8_t> data;
    uint8_t& At(int x, int y, int s) { return data[(size_t(y) * width + x) * samples + s]; }
    uint8_t At(int x, int y, int s) const { return data[(size_t(y) * width + x) * samples + s]; }
};

Picture FromPhoto(const synthetic::RgbPicture& p)
{
    return Picture{p.width, p.height, 3, p.pixels};
}

Picture GreyPhoto(int kind, int w, int h)
{
    const synthetic::RgbPicture p = synthetic::MakePhoto(kind, w, h);
    Picture g{w, h, 1, std::vector<uint8_t>(size_t(w) * h)};
    // The grey value is the green sample, the second byte of each triple.
    for (size_t k = 0; k < g.data.size(); ++k)
        g.data[k] = p.pixels[3 * k + 1];
    return g;
}

// Rotates the way the image library's rotate job does: one rotator, the destination cut into
// square tiles visited in the given order, the source rectangle of each tile read into a band
// (samples outside the picture hold garbage), the tile taken from the start of the work buffer.
Picture RotateByTiles(const Picture& src, double angle, int tile, uint32_t orderSeed = 0)
{
    const IntRect bounds(0, 0, src.width, src.height);
    IntRect out;
    GetRotatedBounds(bounds, angle, out);
    // The filling value 7 is neither white nor a value used by the corner test, so a pixel that no
    // tile writes does not pass there for a rotated one.
    Picture dst{out.right, out.bottom, src.samples, std::vector<uint8_t>(size_t(out.right) * out.bottom * src.samples, 7)};
    CRotator rotator(bounds, angle);
    std::vector<IntRect> tiles;
    for (int ty = 0; ty < dst.height; ty += tile)
        for (int tx = 0; tx < dst.width; tx += tile)
            tiles.emplace_back(tx, ty, tx + tile, ty + tile);
    // Seed 0 keeps the row-by-row order; any other seed gives a shuffle that repeats from run to
    // run.
    if (orderSeed)
        std::shuffle(tiles.begin(), tiles.end(), std::mt19937(orderSeed));
    const int type = src.samples == 3 ? 7 : 3;
    // A fixed seed makes a failure repeatable. Noise outside the picture, unlike white, shows up
    // in the result if the rotator reads samples it should have replaced.
    std::mt19937 garbage(3);
    for (const IntRect& t : tiles) {
        IntRect need, work;
        rotator.GetDestRectRounded(t, need);
        rotator.GetDestRect(t, work);
        const int sw = need.right - need.left, sh = need.bottom - need.top;
        CImageBuffer band(BandRegion{src.width, src.height, need.ToImageRect()});
        band.SetFormat(PixelFormat{type, sw * src.samples, src.samples, 1, nullptr});
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                for (int s = 0; s < src.samples; ++s) {
                    const int px = need.left + x, py = need.top + y;
                    // The source rectangle of a tile at the border reaches outside the picture, so
                    // coordinates are tested before At is called.
                    const bool inside = px >= 0 && py >= 0 && px < src.width && py < src.height;
                    band.GetData()[(size_t(y) * sw + x) * src.samples + s] =
                        inside ? src.At(px, py, s) : uint8_t(garbage());
                }
        // The work area's right and bottom serve as sizes, which relies on it starting at 0. The
        // buffer must also hold the tile and the band.
        const int ww = std::max({work.right, tile, sw}), wh = std::max({work.bottom, tile, sh});
        // Room for the work area, then the destination tile as the region.
        CImageBuffer buffer(BandRegion{dst.width, dst.height, ImageRect{0, 0, ww, wh}});
        buffer.SetFormat(PixelFormat{type, ww * src.samples, src.samples, 1, nullptr});
        buffer.SetRegion(BandRegion{dst.width, dst.height, t.ToImageRect()});
        rotator.Rotate(&band, &buffer);
        // Rotate must hand the buffer back with its region still on the tile, because callers use
        // it to place the result.
        EXPECT_EQ(IntRect(buffer.Region().rect), t);
        // Tiles at the far edges are cut here: in a destination 100 wide, the 32-pixel tile at 96
        // supplies 4 columns. The buffer's rows are ww pixels long, not the tile's width.
        for (int y = t.top; y < std::min(t.bottom, dst.height); ++y)
            for (int x = t.left; x < std::min(t.right, dst.width); ++x)
                for (int s = 0; s < src.samples; ++s)
                    dst.At(x, y, s) = buffer.GetData()[size_t(y - t.top) * ww * src.samples +
                                                       size_t(x - t.left) * src.samples + s];
    }
    rotator.FreeBuffer();
    return dst;
}

// The reference: for each destination pixel centre, the source point it shows (rotation by
// the angle, counter-clockwise as displayed, of the source rectangle, whose bounding box is
// the destination), sampled bilinearly between pixel centres. A shift moves the whole
// reference picture by that many pixels, to check that the rotator's placement fits best.
enum class Where { kInside, kOutside, kEdge };

// The classes are per pixel, in the same row order as the picture, so its samples share one.
struct Reference {
    Picture picture;
    std::vector<Where> where;
};

Reference ReferenceRotation(const Picture& src, double angle, int dstW, int dstH, double shiftX = 0,
                            double shiftY = 0)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double W = src.width, H = src.height;
    // The rotation centre is half of this unrounded size, not half the destination's. A 10 x 10
    // picture at 45 degrees extends 14.14 pixels in a destination of 15, and using 15 / 2 would
    // displace it by 0.43.
    const double extentX = W * std::fabs(c) + H * std::fabs(s), extentY = W * std::fabs(s) + H * std::fabs(c);
    Reference r{Picture{dstW, dstH, src.samples, std::vector<uint8_t>(size_t(dstW) * dstH * src.samples)},
                std::vector<Where>(size_t(dstW) * dstH)};
    for (int y = 0; y < dstH; ++y)
        for (int x = 0; x < dstW; ++x) {
            // Adding 0.5 takes the pixel's centre; the result is its offset from the rotation
            // centre, which the next step turns back and moves to the source's centre.
            const double dx = x + 0.5 - shiftX - extentX / 2, dy = y + 0.5 - shiftY - extentY / 2;
            // Inverse of (u, v) -> (u c + v s, -u s + v c).
            const double u = dx * c - dy * s + W / 2, v = dx * s + dy * c + H / 2;
            // The distance to the nearest source edge, negative outside. Pixels within 1.5 of an
            // edge form a class of their own, since there the picture blends into the white
            // surround and the two methods may weigh it differently.
            const double margin = std::min({u, v, W - u, H - v});
            Where& w = r.where[size_t(y) * dstW + x];
            w = margin > 1.5 ? Where::kInside : margin < -1.5 ? Where::kOutside : Where::kEdge;
            // Sample k has its centre at k + 0.5. For u = 3.75, fx is 3.25, so samples 3 and 4 get
            // the weights 0.75 and 0.25.
            const double fx = u - 0.5, fy = v - 0.5;
            // For fx = -0.25, floor gives -1 and a weight of 0.75; a plain cast would give 0 and a
            // negative weight.
            const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            const double ax = fx - x0, ay = fy - y0;
            for (int ch = 0; ch < src.samples; ++ch) {
                auto sample = [&](int sx, int sy) -> double {
                    // Neighbours outside the source count as white, the colour expected of the
                    // rotator's surround.
                    if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height)
                        return 255.0;
                    return src.At(sx, sy, ch);
                };
                const double value = (1 - ay) * ((1 - ax) * sample(x0, y0) + ax * sample(x0 + 1, y0)) +
                                     ay * ((1 - ax) * sample(x0, y0 + 1) + ax * sample(x0 + 1, y0 + 1));
                r.picture.At(x, y, ch) = static_cast<uint8_t>(std::lround(value));
            }
        }
    return r;
}

// The figures count samples, not pixels, so a colour pixel enters three times. Pixels of the edge
// class enter nowhere.
struct Comparison {
    int worstInside = 0;
    double meanInside = 0;
    int outsideNotWhite = 0;
    int inside = 0;
};

Comparison Compare(const Picture& ours, const Reference& ref)
{
    Comparison c;
    double sum = 0;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            // The class is looked up with the width of our picture, so both pictures must have the
            // same size.
            const Where w = ref.where[size_t(y) * ours.width + x];
            for (int s = 0; s < ours.samples; ++s) {
                const int d = std::abs(int(ours.At(x, y, s)) - int(ref.picture.At(x, y, s)));
                if (w == Where::kInside) {
                    c.worstInside = std::max(c.worstInside, d);
                    sum += d;
                    ++c.inside;
                } else if (w == Where::kOutside && ours.At(x, y, s) != 255) {
                    ++c.outsideNotWhite;
                }
            }
        }
    // Without any inside sample the mean is 0, which would look like a perfect match; the caller
    // therefore also demands that inside is above 0.
    c.meanInside = c.inside ? sum / c.inside : 0;
    return c;
}

void CheckAgainstReference(const std::vector<double>& degreesList)
{
    // None of the sides is a multiple of the 32-pixel tile, so cut tiles take part as well; the
    // two pictures cover one and three samples per pixel.
    const Picture grey = GreyPhoto(2, 97, 61);
    const Picture colour = FromPhoto(synthetic::MakePhoto(1, 83, 70, 4));
    for (double degrees : degreesList) {
        for (const Picture* src : {&grey, &colour}) {
            SCOPED_TRACE(testing::Message() << degrees << " degrees, " << src->samples << " samples");
            const double angle = DegreesToRadians(degrees);
            const Picture ours = RotateByTiles(*src, angle, 32);
            IntRect bounds;
            GetRotatedBounds(IntRect(0, 0, src->width, src->height), angle, bounds);
            // A wrong size must end the check here, because the comparison reads both pictures at
            // the same coordinates.
            ASSERT_EQ(ours.width, bounds.right);
            ASSERT_EQ(ours.height, bounds.bottom);
            const Reference ref = ReferenceRotation(*src, angle, ours.width, ours.height);
            const Comparison c = Compare(ours, ref);
            std::printf("%6.1f deg, %d samples: worst %d, mean %.3f, outside not white %d\n", degrees,
                        src->samples, c.worstInside, c.meanInside, c.outsideNotWhite);
            EXPECT_GT(c.inside, 0);
            EXPECT_EQ(c.outsideNotWhite, 0);
            // For -90 degrees fmod gives -0.0, which compares equal to 0.0, so negative quarter
            // turns are held to the exact match too.
            if (std::fmod(degrees, 90.0) == 0.0) {
                EXPECT_EQ(c.worstInside, 0); // whole quarter turns move pixels exactly
            } else {
                // Three linear shear passes and one bilinear sample weigh the pixels beside a
                // sharp edge differently: at the grey picture's dark disc (a step of about 140)
                // they differ by up to a quarter of the step even when both are placed exactly.
                EXPECT_LE(c.meanInside, 1.25);
                // A quarter of the step of 140 is 35, and the limit lies one above it.
                EXPECT_LE(c.worstInside, 36);
                // The picture sits where the inverse mapping puts it: the reference moved by a
                // fifth of a pixel in any direction fits worse.
                for (const auto& [sx, sy] : {std::pair{0.2, 0.0}, {-0.2, 0.0}, {0.0, 0.2}, {0.0, -0.2},
                                             {0.2, 0.2}, {-0.2, 0.2}, {0.2, -0.2}, {-0.2, -0.2}}) {
                    // The shift moves the inside and outside classes along with the picture, so
                    // each mean is taken over the pixels that lie inside its own reference.
                    const Reference moved = ReferenceRotation(*src, angle, ours.width, ours.height, sx, sy);
                    EXPECT_LT(c.meanInside, Compare(ours, moved).meanInside) << "moved by " << sx << ", " << sy;
                }
            }
        }
    }
}

TEST(CRotator, QuarterTurnsMatchPerPixelInverseMapping)
{
    // 270 and -90 degrees are the same turn, one given as a negative angle.
    CheckAgainstReference({0.0, 90.0, 180.0, 270.0, -90.0});
}

TEST(CRotator, FreeAnglesMatchPerPixelInverseMapping)
{
    // After whole quarter turns are taken off, 200 degrees leaves 20, while 45 lies on the border
    // between two quarters.
    CheckAgainstReference({30.0, -17.0, 45.0, 200.0});
}

TEST(CRotator, QuarterTurnsSendCornersWhereExpected)
{
    Picture src{5, 3, 1, std::vector<uint8_t>(15)};
    // The values 10 to 24 are all different and in ascending order, so a lost, doubled or blended
    // pixel changes the sorted list compared below.
    for (int k = 0; k < 15; ++k)
        src.data[k] = uint8_t(10 + k);
    // A quarter turn takes (u, v) to (v, -u), so the source's left column becomes the bottom row
    // of a 3 x 5 picture and its top-left pixel lands at (0, 4).
    const struct {
        double angle;
        int w, h;
        int x, y; // where the top-left source pixel lands
    } cases[] = {{kGeomPi / 2, 3, 5, 0, 4}, {kGeomPi, 5, 3, 4, 2}, {3 * kGeomPi / 2, 3, 5, 2, 0},
                 {-kGeomPi / 2, 3, 5, 2, 0}, {0.0, 5, 3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // A tile side of 2 divides neither 3 nor 5, so every case has cut tiles.
        const Picture out = RotateByTiles(src, c.angle, 2);
        ASSERT_EQ(out.width, c.w);
        ASSERT_EQ(out.height, c.h);
        EXPECT_EQ(out.At(c.x, c.y, 0), 10);
        std::vector<uint8_t> sorted = out.data;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, src.data); // every pixel moved, none blended
    }
}

TEST(CRotator, ResultDoesNotDependOnTileOrder)
{
    const Picture src = FromPhoto(synthetic::MakePhoto(0, 120, 90, 8));
    for (double degrees : {30.0, -17.0, 200.0, 135.0}) {
        SCOPED_TRACE(degrees);
        const double angle = DegreesToRadians(degrees);
        // One rotator handles all tiles of a picture, so whatever it keeps between calls must not
        // affect a later tile. Hence the two shuffled orders have to match byte for byte.
        const Picture inOrder = RotateByTiles(src, angle, 40);
        EXPECT_EQ(RotateByTiles(src, angle, 40, 17).data, inOrder.data);
        EXPECT_EQ(RotateByTiles(src, angle, 40, 99).data, inOrder.data);
    }
}

// Each pass places its lines from the picture's geometry, not from the tile, so other tile
// sizes give the same picture up to the rounding of the fixed-point line positions.
TEST(CRotator, ResultDoesNotDependOnTileSize)
{
    const Picture src = FromPhoto(synthetic::MakePhoto(0, 120, 90, 8));
    for (double degrees : {30.0, -17.0, 200.0, 135.0}) {
        SCOPED_TRACE(degrees);
        const double angle = DegreesToRadians(degrees);
        const Picture inOrder = RotateByTiles(src, angle, 40);
        // 17 cuts the picture into many small tiles, while 256 exceeds its diagonal of 150 pixels,
        // so the whole result comes from a single tile.
        for (int tile : {17, 64, 256}) {
            const Picture other = RotateByTiles(src, angle, tile);
            int worst = 0;
            for (size_t k = 0; k < other.data.size(); ++k)
                worst = std::max(worst, std::abs(int(other.data[k]) - int(inOrder.data[k])));
            EXPECT_LE(worst, 2) << tile;
        }
    }
}

TEST(CRotator, RotatedBoundsAndAngleReduction)
{
    IntRect out;
    GetRotatedBounds(IntRect(0, 0, 100, 50), 0.0, out);
    EXPECT_EQ(out, IntRect(0, 0, 100, 50));
    // The cosine of this angle is about 4.5e-11, not 0. Rounding the bare sums up would give 51 x
    // 101, so the exact swap of sides is worth a check.
    GetRotatedBounds(IntRect(0, 0, 100, 50), 1.57079632675, out);
    EXPECT_EQ(out, IntRect(0, 0, 50, 100));
    GetRotatedBounds(IntRect(0, 0, 100, 50), DegreesToRadians(30), out);
    // The width is 86.6 + 25 = 111.6, rounded up to 112, and the height 50 + 43.3 = 93.3, rounded
    // up to 94.
    EXPECT_EQ(out, IntRect(0, 0, int(std::ceil(100 * std::cos(0.5235987755) + 50 * 0.5)),
                           int(std::ceil(100 * 0.5 + 50 * std::cos(0.5235987755)))));
    GetRotatedBounds(IntRect(0, 0, 10, 10), DegreesToRadians(45), out);
    EXPECT_EQ(out, IntRect(0, 0, 15, 15)); // 14.14 rounded up

    // An angle splits into 0 to 3 quarter turns and a rest of at most 45 degrees either way. On a
    // tie the even quarter wins: 45 gives 0 and +45, 135 gives 2 and -45, 225 gives 2 and +45, 315
    // gives 0 and -45. Negative angles wrap, so -90 gives 3, and whole turns drop out.
    const struct {
        double angle;
        int quarter;
        double residual;
    } cases[] = {
        {0.0, 0, 0.0},
        {0.785398163375, 0, 0.785398163375},
        {0.785398163376, 1, -0.785398163374},
        {2.356194490125, 2, 2.356194490125 - 3.1415926535},
        {3.926990816875, 2, 3.926990816875 - 3.1415926535},
        {5.4977871436250005, 0, 5.4977871436250005 - 6.283185307},
        {-1.57079632675, 3, 0.0},
        {1.57079632675, 1, 0.0},
        {3.1415926535, 2, 0.0},
        {6.283185307 * 3 + 0.1, 0, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        int quarter;
        double residual;
        CRotator::ReduceAngle(c.angle, quarter, residual);
        EXPECT_EQ(quarter, c.quarter);
        // Taking off multiples of a turn leaves rounding errors, so the rest is compared with a
        // tolerance, the quarter exactly.
        EXPECT_NEAR(residual, c.residual, 1e-9);
    }
}

TEST(CRotator, BlendTableWorkBufferAndOutsideTiles)
{
    const Picture src = GreyPhoto(0, 40, 30);
    // 100 degrees is one quarter turn and a rest of 10, so both parts of the reduction are in
    // play.
    CRotator r(IntRect(0, 0, 40, 30), DegreesToRadians(100));
    ASSERT_EQ(r.Quarter(), 1);
    IntRect work;
    r.GetDestRect(IntRect(0, 0, 16, 16), work);
    // The work area is a square starting at 0, which lets callers take its right and bottom as
    // sizes.
    EXPECT_EQ(work.right, work.bottom);
    EXPECT_EQ(work.left, 0);

    // A tile whose source lies wholly outside the picture gives white and no rotation.
    IntRect far(1000, 1000, 1016, 1016), need;
    r.GetDestRectRounded(far, need);
    const int sw = need.right - need.left, sh = need.bottom - need.top;
    CImageBuffer band(BandRegion{40, 30, need.ToImageRect()});
    band.SetFormat(PixelFormat{3, sw, 1, 1, nullptr});
    // The buffer has 8 bytes per row and 8 rows more than the larger of band and tile, so a lack
    // of room cannot be the cause of a failure here.
    CImageBuffer buffer(BandRegion{1, 1, ImageRect{0, 0, 1, std::max(sh, 16) + 8}});
    buffer.SetFormat(PixelFormat{3, std::max(sw, 16) + 8, 1, 1, nullptr});
    buffer.SetRegion(BandRegion{1, 1, far.ToImageRect()});
    // The filling 9 proves the white below was written by Rotate and was not there before.
    std::memset(buffer.GetData(), 9, MemSize(buffer.GetData()));
    r.Rotate(&band, &buffer);
    // The check covers the band's sw x sh area and steps by the buffer's row length, which is
    // wider than sw.
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            ASSERT_EQ(buffer.GetData()[size_t(y) * (std::max(sw, 16) + 8) + x], 255);
    EXPECT_EQ(IntRect(buffer.Region().rect), far);

    // A work buffer smaller than asked for is refused, not overrun.
    IntRect tile(0, 0, 16, 16);
    r.GetDestRectRounded(tile, need);
    CImageBuffer band2(BandRegion{40, 30, need.ToImageRect()});
    band2.SetFormat(PixelFormat{3, need.right - need.left, 1, 1, nullptr});
    CImageBuffer small(BandRegion{1, 1, tile.ToImageRect()});
    // Rows of 8 bytes cannot hold even the 16-pixel tile.
    small.SetFormat(PixelFormat{3, 8, 1, 1, nullptr});
    try {
        r.Rotate(&band2, &small);
        ADD_FAILURE() << "no error for a short work buffer";
    } catch (CImageException* e) {
        EXPECT_EQ(e->m_nCode, ImageParamErr);
        // The exception arrives by pointer, so the handler must release it.
        e->Delete();
    }

    // The blend table exists once a tile has been rotated.
    RotateByTiles(src, DegreesToRadians(100), 16);
    CRotator again(IntRect(0, 0, 40, 30), DegreesToRadians(10));
    (void)RotateByTiles(src, DegreesToRadians(10), 16);
    IntRect inside(0, 0, 16, 16), needInside, workInside;
    again.GetDestRectRounded(inside, needInside);
    again.GetDestRect(inside, workInside);
    // This band is never filled: only the blend table is examined afterwards, not the picture.
    CImageBuffer band3(BandRegion{40, 30, needInside.ToImageRect()});
    band3.SetFormat(PixelFormat{3, needInside.right - needInside.left, 1, 1, nullptr});
    CImageBuffer roomy(BandRegion{1, 1, ImageRect{0, 0, 1, workInside.bottom + 16}});
    roomy.SetFormat(PixelFormat{3, workInside.right + 16, 1, 1, nullptr});
    roomy.SetRegion(BandRegion{1, 1, inside.ToImageRect()});
    // This call must come before the Blend checks. The rotators inside RotateByTiles are local to
    // it and gone by now.
    again.Rotate(&band3, &roomy);
    EXPECT_EQ(again.Blend(0, 200), 0);
    // The expected values agree with (product + 128) / 256 in whole numbers: 255 * 255 gives 65153
    // / 256 = 254, 128 * 255 gives 32768 / 256 = 128, and 1 * 128 gives 256 / 256 = 1.
    EXPECT_EQ(again.Blend(255, 255), 254);
    EXPECT_EQ(again.Blend(128, 255), 128);
    EXPECT_EQ(again.Blend(1, 128), 1);
}

} // namespace
