// Scalers as golden vectors, and the band walk giving the same picture as one band.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Image/CFilterScaler.h"
#include "Image/CImageBuffer.h"
#include "Image/CScaler.h"
#include "Image/PixelType.h"

namespace {

// The pixel at x, y starts at y * RowBytes() plus x times the pixel step of the type; Scale relies
// on this layout when it copies in and out.
struct Picture {
    int width, height, type;
    std::vector<uint8_t> bytes;  // rows of PixelTypeRowBytes(width, type)

    int RowBytes() const { return PixelTypeRowBytes(width, type); }
};

// Without values the bytes follow a fixed scrambled pattern, the same in every run: byte 0 is 0,
// byte 1 is 316 cut to 60. Given values must cover every byte of the picture, as they are read by
// the same index.
Picture Make(int w, int h, int type, const std::vector<uint8_t>& values = {})
{
    Picture p{w, h, type, std::vector<uint8_t>(size_t(h) * PixelTypeRowBytes(w, type))};
    for (size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = values.empty() ? uint8_t((i * 2654435761u) >> 23) : values[i];
    return p;
}

// The conversion job's walk: band after band of bandRows destination rows, each source band
// read from the picture (rows and columns outside it left 0), the destination clipped.
Picture Scale(int method, const Picture& src, int dw, int dh, int bandRows)
{
    std::unique_ptr<CScaler> scaler(CreateScaler(method));
    // The scaler takes height before width, the reverse of the order in Picture.
    const short srcSize[2] = {short(src.height), short(src.width)};
    const short dstSize[2] = {short(dh), short(dw)};
    scaler->Init(srcSize, dstSize);
    const short dstTile[2] = {short(bandRows), short(dw)};
    short span[2];
    // The order matters: Init fixes the ratio, GetSourceSpan then tells how much source one
    // destination band needs, and SetTileSizes takes both sizes before the first MapRect.
    scaler->GetSourceSpan(span, dstTile);
    scaler->SetTileSizes(span, dstTile);

    Picture out{dw, dh, src.type, std::vector<uint8_t>(size_t(dh) * PixelTypeRowBytes(dw, src.type))};
    const int pixel = PixelTypePixelStep(src.type);
    CImageBuffer source(BandRegion{src.width, src.height, ImageRect{}});
    CImageBuffer dest(BandRegion{dw, dh, ImageRect{}});
    while (!scaler->IsDone()) {
        BandRegion sr{src.width, src.height, {}}, dr{dw, dh, {}};
        scaler->MapRect(sr, dr);
        source.SetRegion(sr);
        PixelFormat sf = PixelFormat::ForWidth(sr.Width(), src.type);
        source.SetFormat(sf);
        // The buffer is used again for each band, so without clearing, places outside the picture
        // would show pixels of the band before.
        std::fill_n(source.GetData(), size_t(sr.Height()) * sf.rowBytes, 0);
        for (int y = sr.rect.top; y < sr.rect.bottom; ++y)
            for (int x = sr.rect.left; x < sr.rect.right; ++x)
                if (y >= 0 && y < src.height && x >= 0 && x < src.width)
                    std::copy_n(&src.bytes[size_t(y) * src.RowBytes() + size_t(x) * pixel], pixel,
                                source.GetData() + size_t(y - sr.rect.top) * sf.rowBytes +
                                    size_t(x - sr.rect.left) * pixel);
        dest.SetRegion(dr);
        dest.SetFormat(PixelFormat::ForWidth(dr.Width(), src.type));
        scaler->Resample(&source, &dest);
        // The last band may reach past the picture: 11 rows in bands of 3 end with rows 9 to 11,
        // of which only 9 and 10 exist.
        for (int y = dr.rect.top; y < std::min(dr.rect.bottom, dh); ++y)
            std::copy_n(dest.GetData() + size_t(y - dr.rect.top) * dest.Format().rowBytes, out.RowBytes(),
                        &out.bytes[size_t(y) * out.RowBytes()]);
    }
    return out;
}

TEST(Scalers, EqualSizesCopyWithEveryMethod)
{
    const Picture src = Make(13, 9, 7);
    for (int method = 1; method <= 3; ++method)
        EXPECT_EQ(Scale(method, src, 13, 9, 4).bytes, src.bytes) << "method " << method;
}

TEST(Scalers, AveragingHalvesAndRepeats)
{
    // Rows 1, 1 over 0, 2: the rows average to 0, 1 and those to 0.
    const Picture quad = Make(2, 2, 3, {1, 1, 0, 2});
    EXPECT_EQ(Scale(2, quad, 1, 1, 1).bytes, std::vector<uint8_t>{0});

    const Picture four = Make(4, 2, 3, {10, 20, 30, 41, 50, 60, 70, 80});
    // Averaging the rows gives 30, 40, 50 and 60 (60.5 cut down), and the pairs of those give 35
    // and 55.
    EXPECT_EQ(Scale(2, four, 2, 1, 1).bytes, (std::vector<uint8_t>{35, 55}));

    const Picture two = Make(2, 2, 3, {1, 2, 3, 4});
    EXPECT_EQ(Scale(2, two, 4, 4, 3).bytes,
              (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

// Doubling lands alternately on a source pixel and halfway between two. Halfway both weigh the
// same and the fraction is cut: 10 and 21 give 15, 21 and 100 give 60.
TEST(Scalers, FilterDoublingCopiesAtPhaseZeroAndAveragesAtPhaseEight)
{
    const Picture row = Make(3, 1, 3, {10, 21, 100});
    // Positions 0, 0.5, 1, 1.5, 2, 2.5: the last ones repeat the last column.
    EXPECT_EQ(Scale(1, row, 6, 1, 1).bytes, (std::vector<uint8_t>{10, 15, 21, 60, 100, 100}));
    // The same numbers stood upright must give the same answer, which checks the vertical pass on
    // its own, here across bands of 2 rows.
    const Picture column = Make(1, 3, 3, {10, 21, 100});
    EXPECT_EQ(Scale(1, column, 1, 6, 2).bytes, (std::vector<uint8_t>{10, 15, 21, 60, 100, 100}));
}

TEST(Scalers, FilterTablesAddUpAndMatchTheTent)
{
    std::vector<FilterPhase> table(16);
    for (double s : {1.0, 0.5, 0.13}) {
        BuildFilterTable(table.data(), s);
        for (int p = 0; p < 16; ++p) {
            int sum = 0;
            for (int k = 0; k < table[p].left + table[p].right; ++k) {
                sum += table[p].weights[k];
                EXPECT_EQ(table[p].products[k][255], 255 * table[p].weights[k]);
            }
            // Weights count in parts of 65536. They must add up exactly, or an area of one colour
            // would change its value when scaled.
            EXPECT_EQ(sum, 65536) << s << " phase " << p;
        }
    }
    BuildFilterTable(table.data(), 1.0);
    for (int p = 0; p < 16; ++p) {
        // At full size phases 0 to 3 use only the left pixel, 4 to 12 use both and 13 to 15 only
        // the right one.
        EXPECT_EQ(table[p].left, p <= 12 ? 1 : 0) << p;
        EXPECT_EQ(table[p].right, p >= 4 ? 1 : 0) << p;
    }
    EXPECT_EQ(table[8].weights[0], 32768);
}

TEST(Scalers, NearestTruncatesPositions)
{
    const Picture row = Make(5, 1, 3, {0, 10, 20, 30, 40});
    // Steps of 5 / 3: positions 0, 1.67, 3.33.
    EXPECT_EQ(Scale(3, row, 3, 1, 1).bytes, (std::vector<uint8_t>{0, 10, 30}));
}

TEST(Scalers, OnlyThreeMethodsExist)
{
    // An unknown method gives null and no exception, so a caller with an unchecked number has to
    // test the pointer before Init.
    EXPECT_EQ(CreateScaler(0), nullptr);
    EXPECT_EQ(CreateScaler(4), nullptr);
    for (int m = 1; m <= 3; ++m)
        delete CreateScaler(m);
}

TEST(Scalers, BandByBandEqualsOneBand)
{
    for (int type : {3, 7, 8}) {
        const Picture src = Make(37, 29, type);
        // One size shrinks both ways, one enlarges both ways and one changes only the width, so
        // the step that leaves rows alone is covered too.
        for (auto [dw, dh] : {std::pair{13, 11}, std::pair{61, 47}, std::pair{20, 29}})
            for (int method = 1; method <= 3; ++method) {
                // A band as high as the whole picture is the reference. Neither 3 nor 7 divides
                // 11, 47 or 29, so every comparison also ends in a shorter last band.
                const Picture whole = Scale(method, src, dw, dh, dh);
                EXPECT_EQ(Scale(method, src, dw, dh, 3).bytes, whole.bytes)
                    << "type " << type << " method " << method << " " << dw << "x" << dh;
                EXPECT_EQ(Scale(method, src, dw, dh, 7).bytes, whole.bytes);
            }
    }
}

} // namespace
