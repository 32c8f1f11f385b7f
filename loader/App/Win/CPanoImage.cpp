/*
 * Joins two pictures of equal height side by side, working on 24-bit blocks in memory. A join
 * picks a block with strong detail near the left picture's right edge, looks for it in the left
 * part of the right picture, works out the overlap from the two positions and blends both into a
 * new output. The quick join only shifts the right picture's rows; the full one matches two blocks
 * and also turns it. Both change the right picture in place, so it must be loaded afresh for
 * another join. Failures come back as negative codes, while loading and converting pictures throw.
 */
#include "CPanoImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Image/BandRegion.h"
#include "Image/CComImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CMemoryFile.h"
#include "Image/CRawImage.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/PixelFormat.h"
#include "Image/PixelType.h"
#include "Win32/CMemoryException.h"

// Both values are read each time PanoMakeImage runs, so a change affects the pictures made
// afterwards.
int32_t g_panoResolutionX = 0x480000;
int32_t g_panoResolutionY = 0x480000;

namespace {

// Blocks carry one spare byte behind the last row, as the library's band buffers expect.
uint8_t* AllocBlock(long rowBytes, long height)
{
    // Negative sizes, such as the -1 from PanoRowBytes, give null like memory that ran out.
    if (rowBytes < 0 || height < 0)
        return nullptr;
    // Multiplied in 64 bits because long may have 32, where a large product would wrap to a small
    // block. The limit also leaves room for the spare byte in a 32-bit size.
    const unsigned long long bytes = static_cast<unsigned long long>(rowBytes) * static_cast<unsigned long long>(height);
    if (bytes > 0xFFFFFFF0ull)
        return nullptr;
    return static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(bytes) + 1));
}

inline int Blue(const uint8_t* pixels, int rowBytes, int x, int y)
{
    // The searches compare this one byte of each pixel and ignore the other two. Nothing is
    // checked here, so x and y must lie inside the picture.
    return pixels[static_cast<long>(y) * rowBytes + 3L * x + 2];
}

// Rounds to the nearest integer with halves up.
int RoundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The complete score of the block centred at (x, y) against the template.
long BlockScore(const uint8_t* pixels, int rowBytes, const uint8_t* block, int b, int x, int y)
{
    // Sums the absolute differences of one byte per pixel: 0 is a perfect match, and a block of 9
    // gives at most 81 * 255 = 20655. It reads without bounds checks, so callers ask BlockInside
    // first. The template's rows are packed, 3 * b bytes each, unlike the picture's padded rows.
    const int half = b / 2;
    long score = 0;
    for (int dy = 0; dy < b; ++dy) {
        const uint8_t* row = pixels + static_cast<long>(y - half + dy) * rowBytes + 3L * (x - half) + 2;
        const uint8_t* t = block + 3L * b * dy + 2;
        for (int dx = 0; dx < b; ++dx)
            score += std::abs(int(row[3 * dx]) - int(t[3 * dx]));
    }
    return score;
}

bool BlockInside(int width, int height, int b, int x, int y)
{
    // The block sizes are odd, so a block reaches half to both sides of its centre. With b = 9 in
    // a picture 640 wide, x may run from 4 to 635.
    const int half = b / 2;
    return x - half >= 0 && x + half < width && y - half >= 0 && y + half < height;
}

bool HasPixels(const CPanoImage* image) { return image && image->pixels && image->width > 0 && image->height > 0; }

// Keeps the template block (and, for rows, the refinement's neighbours searched around it)
// inside the picture.
int ClampCentre(int v, int lo, int hi) { return hi < lo ? lo : std::clamp(v, lo, hi); }

}  // namespace

// ---- working image --------------------------------------------------------------------------

CPanoImage::~CPanoImage()
{
    // The flag counts only here. ReleasePixels, PanoEmpty and PanoFree free the block whatever it
    // says.
    if (ownsPixels)
        ReleasePixels();
}

long PanoRowBytes(long width)
{
    // Keeps 24 * width + 31 within an int, so neither the sum nor the row length can overflow.
    if (width < 0 || width > (std::numeric_limits<int>::max() - 31) / 24)
        return -1;
    // Rounds the row up to a multiple of four bytes: 5 pixels need 15 bytes and get 16.
    return 4 * ((24 * width + 31) / 32);
}

int CPanoImage::Create(int w, int h)
{
    // Doesn't free a block the image already holds, so the caller must have released it or passed
    // it on. After a failure the image is empty and the result is 0.
    const long rb = PanoRowBytes(w);
    uint8_t* block = (rb >= 0 && h >= 0) ? AllocBlock(rb, h) : nullptr;
    if (!block) {
        width = height = rowBytes = 0;
        pixels = nullptr;
        return 0;
    }
    // Everything starts at 255, the spare byte too. PanoCopyFromImage relies on this for samples
    // the source doesn't have.
    std::memset(block, 255, static_cast<size_t>(rb) * static_cast<size_t>(h) + 1);
    width = w;
    height = h;
    rowBytes = int(rb);
    pixels = block;
    return 1;
}

int CPanoImage::Reallocate(int copy, uint8_t** previous)
{
    // Gives the image a new block of the same size, either with the old contents or filled with
    // 255. When memory runs out nothing has changed and the old block is still in place.
    uint8_t* block = AllocBlock(rowBytes, height);
    if (!block)
        return 0;
    const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height) + 1;
    if (copy && pixels) {
        std::memcpy(block, pixels, bytes);
        MemFree(pixels);
    } else {
        std::memset(block, 255, bytes);
        // With previous given, the old block belongs to the caller, who must free it. PanoJoinFull
        // uses it as the source of the turn.
        if (previous)
            *previous = pixels;
        else
            MemFree(pixels);
    }
    pixels = block;
    ownsPixels = 1;
    return 1;
}

void CPanoImage::ReleasePixels()
{
    MemFree(pixels);
    pixels = nullptr;
}

void PanoReset(CPanoImage* image)
{
    if (!image)
        return;
    // Forgets the pointers without freeing them. It suits an image not used yet or one whose block
    // has a new owner; elsewhere PanoFree is the right call.
    image->width = image->height = image->rowBytes = 0;
    image->pixels = nullptr;
    image->image = nullptr;
}

void PanoEmpty(CPanoImage* image)
{
    if (!image)
        return;
    // Frees the pixels but keeps the picture object, which is why BuildPanorama takes that out
    // first.
    image->width = image->height = 0;
    image->ReleasePixels();
}

void PanoFree(CPanoImage* image)
{
    if (!image)
        return;
    PanoEmpty(image);
    delete image->image;
    image->image = nullptr;
}

// ---- to and from image objects ----------------------------------------------------------------

void PanoLoadPicture(CComFile* stream, CPanoImage* image, ProgressFn progress, void* data)
{
    // The loaded picture lives only until its pixels are copied; the working image keeps no link
    // to it.
    std::unique_ptr<CComImage> loaded(LoadImageFile(stream, progress, data));
    PanoCopyFromImage(loaded.get(), image);
}

void PanoCopyFromImage(CComImage* source, CPanoImage* image)
{
    ImageRect b;
    // Reads the whole picture into one band and brings it to three interleaved samples per pixel.
    // The image passed in must hold no block, since Create replaces the pointer.
    source->GetBounds(&b);
    const int width = int(b.Width()), height = int(b.Height());
    CImageBuffer band(BandRegion{width, height, b});
    PixelFormat f;
    source->GetPixelFormat(&f);
    f.rowBytes = PixelTypeRowBytes(width, f.type);
    band.SetFormat(f);
    source->ReadRows(&band);
    // Grey, palette, bilevel and 16-bit pictures become 24-bit colour first.
    if (f.type != 7 && f.type != 8)
        band.ConvertPixelType(PixelFormat::ForWidth(width, 7), -1);
    const PixelFormat& bf = band.Format();
    const int samples = source->SamplesPerPixel(bf.type);
    // With four samples the first is skipped and the next three are taken. With fewer than three,
    // the bytes not written keep the 255 from Create.
    const int first = samples == 4 ? 1 : 0;
    const int taken = std::min(samples - first, 3);
    if (!image->Create(width, height))
        AfxThrowMemoryException();
    for (int p = 0; p < taken; ++p)
        for (int y = 0; y < height; ++y) {
            // Going by sampleStep and pixelStep lets the same loop read the samples however the
            // band lays them out.
            const uint8_t* in = band.GetData() + static_cast<long>(y) * bf.rowBytes + long(first + p) * bf.sampleStep;
            uint8_t* out = image->Row(y) + p;
            for (int x = 0; x < width; ++x)
                out[3L * x] = in[long(x) * bf.pixelStep];
        }
}

CComImage* PanoMakeImage(CPanoImage* image, ProgressFn progress, void* data)
{
    const ImageRect r{0, 0, image->width, image->height};
    auto* buffer = new CImageBuffer(BandRegion{image->width, image->height, r});
    PixelFormat f;
    f.type = 7;
    f.rowBytes = image->rowBytes;
    f.pixelStep = 3;
    f.sampleStep = 1;
    buffer->Attach(f, image->pixels);
    // The buffer borrows the working image's block; it gives it back before it goes.
    struct GiveBack {
        CImageBuffer* buffer;
        CPanoImage* image;
        ~GiveBack()
        {
            // If the buffer still points at the working image's block, it must let go before it is
            // deleted, or the pixels would be freed under the image. After a conversion into
            // another block there is nothing to give back.
            if (buffer->GetData() == image->pixels)
                buffer->Detach();
            delete buffer;
        }
    } giveBack{buffer, image};
    buffer->ConvertPixelType(f, 101);
    const ImageResolution res{g_panoResolutionX, g_panoResolutionY};
    // Declared after giveBack and therefore destroyed before it, so the raw picture never outlives
    // the buffer it was made from.
    CRawImage raw(res);
    raw.CreateFromBuffer(buffer, 0);
    CMemoryFile* stream = CreateMemoryFileForOrThrow(&r, ImageFormatBmp, 7);
    try {
        // Writes the picture as a 24-bit BMP into the memory file. If the job throws, no picture
        // has taken the file, so it is deleted here.
        CConvertJob job(&raw, stream);
        job.SetOutputFormat(ImageFormatBmp);
        job.SetPixelType(7);
        job.SetProgress(progress, data);
        return job.Run();
    } catch (...) {
        delete stream;
        throw;
    }
}

// ---- searches -----------------------------------------------------------------------------------

int PanoBlockSize(int leftWidth, int full)
{
    // 0 means too narrow to search. The other sizes are odd so that a block has a centre pixel: a
    // left picture 640 wide gets 13 in the quick join and 17 in the full one.
    if (leftWidth <= 180)
        return 0;
    if (leftWidth <= 340)
        return 9;
    return full ? 17 : 13;
}

void PanoFindFeature(const uint8_t* pixels, int rowBytes, int width, int height, int b, const PanoBand& band,
                     int step, int* outX, int* outY)
{
    const int half = b / 2;
    // The middle of the band is the answer when no candidate scores above 0, as in an area of one
    // even colour.
    int bestX = band.x0 + (band.x1 - band.x0) / 2, bestY = band.y0 + (band.y1 - band.y0) / 2;
    long best = 0;
    const long area = long(b) * b;
    for (int y = band.y0; y <= band.y1; y += step) {
        const int top = std::max(y - half, 0), bottom = std::min({y + half, band.y1, height - 1});
        for (int x = band.x0; x <= band.x1; x += step) {
            const int l = std::max(x - half, 0), r = std::min(x + half, width - 1);
            long sum = 0;
            for (int yy = top; yy <= bottom; ++yy)
                for (int xx = l; xx <= r; ++xx)
                    sum += Blue(pixels, rowBytes, xx, yy);
            // Rounds to the nearest integer. With b = 9 the area is 81, and a sum of 8141 gives
            // (16282 + 81) / 162 = 101, where plain division would give 100.
            const long mean = (2 * sum + area) / (2 * area);
            // The sum of the distances from the mean measures the detail in the block. A block
            // with strong detail can be found again more surely than a flat one.
            long score = 0;
            for (int yy = top; yy <= bottom; ++yy)
                for (int xx = l; xx <= r; ++xx)
                    score += std::abs(mean - Blue(pixels, rowBytes, xx, yy));
            // Strictly greater, so among equal candidates the first one from the top left wins.
            if (score > best) {
                best = score;
                bestX = x;
                bestY = y;
            }
        }
    }
    *outX = bestX;
    *outY = bestY;
}

void PanoCopyBlock(const uint8_t* pixels, int rowBytes, int b, int x, int y, uint8_t* block)
{
    // No clipping is done, so the whole block must lie inside the picture. The finders see to that
    // by narrowing the rows and clamping the column first.
    const int half = b / 2;
    for (int dy = 0; dy < b; ++dy)
        std::memcpy(block + 3L * b * dy, pixels + static_cast<long>(y - half + dy) * rowBytes + 3L * (x - half),
                    3 * size_t(b));
}

void PanoMatchBlock(const uint8_t* pixels, int rowBytes, int width, int height, const uint8_t* block, int b,
                    const PanoBand& band, int* matchX, int* matchY, double* subX, double* subY)
{
    const int half = b / 2;
    // The middle of the band is used when no candidate does better than the starting score, which
    // is the worst sum possible.
    int mx = band.x0 + (band.x1 - band.x0) / 2, my = band.y0 + (band.y1 - band.y0) / 2;
    long best = long(b) * b * 255;
    // Candidates whose block lies inside the picture.
    const int xFirst = std::max(band.x0 + half, half), xEnd = std::min(band.x1 - half, width - half);
    const int yFirst = std::max(band.y0 + half, half), yEnd = std::min(band.y1 - half, height - half);
    for (int y = yFirst; y < yEnd; ++y)
        for (int x = xFirst; x < xEnd; ++x) {
            long score = 0;
            bool abandoned = false;
            for (int dy = 0; dy < b; ++dy) {
                const uint8_t* row = pixels + static_cast<long>(y - half + dy) * rowBytes + 3L * (x - half) + 2;
                const uint8_t* t = block + 3L * b * dy + 2;
                for (int dx = 0; dx < b; ++dx)
                    score += std::abs(int(row[3 * dx]) - int(t[3 * dx]));
                // The sum can only grow, so a candidate already above the best can be dropped
                // without reading its other rows.
                if (score > best) {
                    abandoned = true;
                    break;
                }
            }
            if (!abandoned && score < best) {
                best = score;
                mx = x;
                my = y;
            }
        }
    *matchX = mx;
    *matchY = my;
    double sx = mx, sy = my;
    // Refinement by the neighbours' scores; a neighbour outside the picture or a zero
    // denominator keeps the whole-pixel position.
    if (BlockInside(width, height, b, mx - 1, my) && BlockInside(width, height, b, mx + 1, my)) {
        const long sL = BlockScore(pixels, rowBytes, block, b, mx - 1, my);
        const long sR = BlockScore(pixels, rowBytes, block, b, mx + 1, my);
        // At the first candidate the left neighbour was not part of the search, so the position
        // stays whole.
        const bool edge = mx == band.x0 + half || mx == band.x1 - half || mx - 1 < band.x0 || mx + 1 > band.x1;
        if (!(sL == best && sR == best) && !edge) {
            // The larger neighbour sets the scale. With 300 on the left, 200 on the right and a
            // best of 100, the shift is (300 - 200) * 0.5 / 200 = 0.25 towards the right, the
            // better side.
            const long den = sR <= sL ? sL - best : sR - best;
            if (den != 0)
                sx = mx + double(sL - sR) * 0.5 / double(den);
        }
    }
    if (BlockInside(width, height, b, mx, my - 1) && BlockInside(width, height, b, mx, my + 1)) {
        const long sU = BlockScore(pixels, rowBytes, block, b, mx, my - 1);
        const long sD = BlockScore(pixels, rowBytes, block, b, mx, my + 1);
        // With a search height of 0 the single candidate row is band.y0 + half, so this is true
        // and subY stays whole.
        const bool edge = my == band.y0 + half || my == band.y1 - half || my - 1 < band.y0 || my + 1 > band.y1;
        if (!(sU == best && sD == best) && !edge) {
            const long den = sD <= sU ? sU - best : sD - best;
            if (den != 0)
                sy = my + double(sU - sD) * 0.5 / double(den);
        }
    }
    *subX = sx;
    *subY = sy;
}

namespace {

// The matching band around a feature: candidate centres on columns b .. 3 sw and rows
// featureY - sh/2 .. featureY + sh/2, both ends included, given as the matcher walks it.
PanoBand MatchBand(int b, int sw, int sh, int featureY)
{
    // The matcher takes half off again and excludes the end, so the band is made wider by as much
    // here. With b = 13 and sw = 64 the columns are 7 to 199, which gives centres from 13 to 192.
    const int half = b / 2;
    return PanoBand{b - half, 3 * sw + half + 1, featureY - sh / 2 - half, featureY + sh / 2 + half + 1};
}

// Feature rows from which the template and the refinement's rows around every matching
// candidate stay inside a picture of this height.
void NarrowFeatureRows(PanoBand* band, int b, int sh, int height)
{
    // Half a block, one row for the refinement and half the search height. With b = 13, sh = 0 and
    // a height of 480 the rows are 7 to 472. A low picture can leave y0 above y1, which the
    // callers must test.
    const int reach = b / 2 + 1 + sh / 2;
    band->y0 = std::max(band->y0, reach);
    band->y1 = std::min(band->y1, height - 1 - reach);
}

struct Template {
    // The allocation can fail, so users check data before they copy into it. The destructor frees
    // it on each of the early returns.
    explicit Template(int b) : data(static_cast<uint8_t*>(MemAlloc(3 * size_t(b) * size_t(b)))) {}
    ~Template() { MemFree(data); }
    uint8_t* data;
};

}  // namespace

int PanoFindOverlap(CPanoImage* left, CPanoImage* right, double fx, double fy)
{
    // Returns the overlap in columns or a negative code. On success the rows of the right picture
    // have been shifted to the left picture's level.
    const int b = PanoBlockSize(left->width, 0);
    if (!b)
        return PanoTooSmall;
    const int half = b / 2;
    const int sw = RoundHalfUp(std::min(left->width, right->width) * fx);
    const int sh = RoundHalfUp(right->height * fy);
    Template block(b);
    if (!block.data)
        return PanoNoMemory;
    // Stays b columns away from both ends of the strip. A right picture 250 wide beside a left one
    // of 640 gives sw = 25 and columns 628 to 627, an empty band, so the pair counts as too small.
    PanoBand fb{left->width - sw + b, left->width - b, sh, right->height - sh};
    NarrowFeatureRows(&fb, b, sh, std::min(left->height, right->height));
    if (fb.x1 < fb.x0 || fb.y0 > fb.y1)
        return PanoTooSmall;
    int featureX = 0, featureY = 0;
    PanoFindFeature(left->pixels, left->rowBytes, left->width, left->height, b, fb, 2, &featureX, &featureY);
    featureX = ClampCentre(featureX, half, left->width - 1 - half);
    PanoCopyBlock(left->pixels, left->rowBytes, b, featureX, featureY, block.data);
    int matchX = 0, matchY = 0;
    double subX = 0, subY = 0;
    PanoMatchBlock(right->pixels, right->rowBytes, right->width, right->height, block.data, b,
                   MatchBand(b, sw, sh, featureY), &matchX, &matchY, &subX, &subY);
    if (!right->Reallocate(1))
        return PanoNoMemory;
    // Brings the matched block level with the feature: found at row 97 for a feature at row 100,
    // the right picture moves down by 3.
    PanoShiftRows(right->pixels, 0, right->rowBytes, right->height, featureY - matchY);
    // Column featureX of the left picture is column matchX of the right one. With a width of 640,
    // a feature at 600 and a match at 30, they share 40 + 30 = 70 columns.
    const int overlap = left->width - featureX + matchX;
    // An overlap as wide as one of the pictures leaves PanoCompose no columns outside it to work
    // with.
    if (overlap >= left->width || overlap >= right->width)
        return PanoOverlapTooWide;
    return overlap;
}

int PanoFindOverlapAndAngle(CPanoImage* left, CPanoImage* right, double fx, double fy, PanoMatch* match)
{
    // Matches one block in the upper half and one in the lower half. The slope of the line between
    // the two matches tells how far the right picture is turned.
    const int b = PanoBlockSize(left->width, 1);
    if (!b)
        return PanoTooSmall;
    const int half = b / 2;
    const int sw = RoundHalfUp(std::min(left->width, right->width) * fx);
    const int sh = RoundHalfUp(left->height * fy);
    Template block(b);
    if (!block.data)
        return PanoNoMemory;
    const int height = std::min(left->height, right->height);
    PanoBand upper{left->width - sw + b, left->width - b, sh, left->height / 2 - b};
    NarrowFeatureRows(&upper, b, sh, height);
    if (upper.y1 < upper.y0)
        return PanoTooSmall;
    PanoMatch m1, m2;
    PanoFindFeature(left->pixels, left->rowBytes, left->width, left->height, b, upper, 2, &m1.featureX, &m1.featureY);
    m1.featureX = ClampCentre(m1.featureX, half, left->width - 1 - half);
    PanoCopyBlock(left->pixels, left->rowBytes, b, m1.featureX, m1.featureY, block.data);
    PanoMatchBlock(right->pixels, right->rowBytes, right->width, right->height, block.data, b,
                   MatchBand(b, sw, sh, m1.featureY), &m1.matchX, &m1.matchY, &m1.subX, &m1.subY);
    // The lower feature is searched only in the upper one's column. The line between them is then
    // upright in the left picture, so its slant in the right picture is the angle itself.
    PanoBand lower{m1.featureX, m1.featureX, b + left->height / 2, left->height - sh};
    NarrowFeatureRows(&lower, b, sh, height);
    if (lower.y1 < lower.y0)
        return PanoTooSmall;
    PanoFindFeature(left->pixels, left->rowBytes, left->width, left->height, b, lower, 2, &m2.featureX, &m2.featureY);
    PanoCopyBlock(left->pixels, left->rowBytes, b, m2.featureX, m2.featureY, block.data);
    PanoMatchBlock(right->pixels, right->rowBytes, right->width, right->height, block.data, b,
                   MatchBand(b, sw, sh, m2.featureY), &m2.matchX, &m2.matchY, &m2.subX, &m2.subY);
    // The column difference comes first, so an upright line gives 0. Matches at (30, 100) and (34,
    // 330) give atan2(4, 230), about 1 degree.
    const double angle = std::atan2(m2.subX - m1.subX, m2.subY - m1.subY) * 180.0 / 3.1415926535;
    // An angle that is not a number selects the second match, which is then joined unturned.
    const bool first = angle >= 0.0;
    *match = first ? m1 : m2;
    match->angle = std::isnan(angle) ? 0.0 : angle;
    // Measured from the chosen match, which is also the point the picture is turned about.
    // PanoJoinFull checks whether it is too wide.
    return left->width - match->featureX + match->matchX;
}

// ---- transforms ---------------------------------------------------------------------------------

void PanoShiftRows(uint8_t* pixels, uint8_t fill, int rowBytes, int height, int dy)
{
    if (dy == 0 || height <= 0)
        return;
    const size_t rb = size_t(rowBytes);
    // Every row would leave the picture, and the loops below would work out sizes beyond the
    // block.
    if (dy >= height || -dy >= height) {
        std::memset(pixels, fill, rb * size_t(height));
        return;
    }
    if (dy > 0) {
        // Runs from the bottom up so that a row is read before it is overwritten. With 5 rows and
        // dy = 2, row 4 takes row 2, 3 takes 1, 2 takes 0, and rows 0 and 1 are filled.
        for (int y = height - 1; y >= dy; --y)
            std::memcpy(pixels + rb * size_t(y), pixels + rb * size_t(y - dy), rb);
        std::memset(pixels, fill, rb * size_t(dy));
    } else {
        // Moving up needs the opposite order, from the top down, for the same reason.
        const int up = -dy;
        for (int y = 0; y + up < height; ++y)
            std::memcpy(pixels + rb * size_t(y), pixels + rb * size_t(y + up), rb);
        std::memset(pixels + rb * size_t(height - up), fill, rb * size_t(up));
    }
}

void PanoRotate(const uint8_t* source, uint8_t* dest, int cx, int cy, double dx, double dy, int width,
                int rowBytes, int height, double angle)
{
    // More than a shortcut: the loop below skips the last column and row, which would be lost even
    // when nothing is turned.
    if (angle == 0.0 && dx == 0.0 && dy == 0.0) {
        std::memcpy(dest, source, size_t(rowBytes) * size_t(height));
        return;
    }
    // Goes through the target's pixels and works out where each comes from in the source, so the
    // turn leaves no holes. The target's (cx, cy) takes its colour from (cx + dx, cy + dy).
    const double c = std::cos(angle * 0.017453292519444445), s = std::sin(angle * 0.017453292519444445);
    // The last column and row are excluded because the mixing below also reads the pixel to the
    // right and the row beneath. Target pixels without a source aren't written, so the caller
    // fills the target beforehand.
    const double maxU = width - 1, maxV = height - 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = dest + static_cast<long>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const double u = c * (x - cx) + s * (y - cy) + cx + dx;
            const double v = c * (y - cy) - s * (x - cx) + cy + dy;
            // Positions left of or above the picture are outside (not a number too).
            if (!(u >= 0.0) || !(v >= 0.0) || !(u < maxU) || !(v < maxV))
                continue;
            const int ix = int(u), iy = int(v);
            const double fx = u - ix, fy = v - iy;
            const uint8_t* p00 = source + static_cast<long>(iy) * rowBytes + 3L * ix;
            const uint8_t* p01 = p00 + 3;
            const uint8_t* p10 = p00 + rowBytes;
            const uint8_t* p11 = p10 + 3;
            for (int k = 0; k < 3; ++k) {
                // Mixes the four neighbours by distance: with fx = 0.25, fy = 0 and the values 100
                // and 120, the result is 105.
                const double value = p00[k] + (p01[k] - p00[k]) * fx + (p10[k] - p00[k]) * fy +
                                     (p00[k] + p11[k] - p01[k] - p10[k]) * fx * fy;
                out[3 * x + k] = uint8_t(std::clamp(int(value), 0, 255));
            }
        }
    }
}

void PanoCompose(CPanoImage* output, CPanoImage* left, CPanoImage* right, int height, int overlap, int blend)
{
    // Splits the overlap into a part from the left picture, the blended part and a part from the
    // right one. An overlap of 70 with a blend of 35 gives 18 + 35 + 17. The odd column goes to
    // mL, so the three parts always add up.
    const int mL = (overlap - blend + 1) / 2, mR = (overlap - blend) / 2;
    // With two pictures 640 wide and these numbers, start is 588 and rest is 587; 588 + 35 + 587 =
    // 1210 is the output's width. The output must have been created for exactly this overlap.
    const int start = left->width - overlap + mL;
    const int rest = right->width - mL - blend;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = output->Row(y);
        const uint8_t* l = left->Row(y);
        const uint8_t* r = right->Row(y);
        std::memcpy(out, l, 3 * size_t(start));
        // The weight runs from 0 up to just below 1, so the seam starts with the left picture's
        // own value. An overlap of 0 or 1 gives a blend of 0, and the loop with its division is
        // skipped.
        for (int i = 0; i < blend; ++i) {
            const double t = double(i) / blend;
            for (int k = 0; k < 3; ++k) {
                const int a = l[3 * (start + i) + k], v = r[3 * (mL + i) + k];
                out[3 * (start + i) + k] = uint8_t(a + (v - a) * t);
            }
        }
        std::memcpy(out + 3L * (left->width - mR), r + 3L * (mL + blend), 3 * size_t(rest));
    }
}

// ---- joins --------------------------------------------------------------------------------------

int PanoJoinQuick(CPanoImage* output, CPanoImage* left, CPanoImage* right, double fx, double fy)
{
    if (!output || !HasPixels(left) || !HasPixels(right))
        return PanoMissing;
    if (right->height != left->height)
        return PanoQuickHeights;
    // Checks the shared height and the right width; the left width is checked by PanoBlockSize.
    if (std::min(left->height, right->width) <= 180)
        return PanoTooSmall;
    const int overlap = PanoFindOverlap(left, right, fx, fy);
    if (overlap < 0)
        return overlap;
    // Comes after the search, which supplies the overlap for the width. The output must not hold a
    // block at this point.
    if (!output->Create(left->width + right->width - overlap, left->height))
        return PanoNoMemory;
    PanoCompose(output, left, right, left->height, overlap, overlap / 2);
    return PanoOk;
}

int PanoJoinFull(CPanoImage* output, CPanoImage* left, CPanoImage* right, double fx, double fy)
{
    if (!output || !HasPixels(left) || !HasPixels(right))
        return PanoMissing;
    if (right->height != left->height)
        return PanoFullHeights;
    if (std::min(right->width, left->height) <= 180)
        return PanoTooSmall;
    PanoMatch match;
    const int overlap = PanoFindOverlapAndAngle(left, right, fx, fy, &match);
    if (overlap < 0)
        return overlap;
    uint8_t* source = nullptr;
    // The right picture gets a new block filled with 255 and source keeps the old pixels, because
    // a turn can't be done in place.
    if (!right->Reallocate(0, &source))
        return PanoNoMemory;
    // Turns about the whole-pixel match. The offset adds the fraction found by the refinement, so
    // the matched point lands exactly on that pixel.
    PanoRotate(source, right->pixels, match.matchX, match.matchY, match.subX - match.matchX,
               match.subY - match.matchY, right->width, right->rowBytes, right->height, match.angle);
    MemFree(source);
    // Must follow the turn: only then does the matched point lie on row matchY, from where it is
    // moved to the feature's row.
    PanoShiftRows(right->pixels, 0, right->rowBytes, right->height, match.featureY - match.matchY);
    if (overlap >= left->width || overlap >= right->width)
        return PanoOverlapTooWide;
    if (!output->Create(left->width + right->width - overlap, left->height))
        return PanoNoMemory;
    PanoCompose(output, left, right, left->height, overlap, overlap / 2);
    return PanoOk;
}
