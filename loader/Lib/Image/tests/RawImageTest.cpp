// The raw in-memory image: bands read out of and written into its buffer, one-bit rows
// shifted to their columns, bands clipped to the picture.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CRawImage.h"
#include "Image/ImageFormat.h"
#include "Image/PixelType.h"

namespace {

// A picture of w x h pixels of the type in a buffer of its own, filled with a pattern.
CImageBuffer* MakePicture(int w, int h, int type)
{
    auto* buffer = new CImageBuffer(BandRegion{w, h, ImageRect{0, 0, w, h}});
    buffer->SetFormat(PixelFormat::ForWidth(w, type));
    const int rb = buffer->Format().rowBytes;
    for (int i = 0; i < h * rb; ++i)
        buffer->GetData()[i] = uint8_t(i * 37 + 11);
    return buffer;
}

int Bit(const uint8_t* row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

TEST(RawImage, FactoryAndEmptyOperations)
{
    std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatRaw));
    EXPECT_EQ(image->GetFormat(), 9);
    ImageResolution res;
    image->GetResolution(&res);
    EXPECT_EQ(res.horizontal, 0x00480000);
    EXPECT_EQ(res.vertical, 0x00480000);
    image->OpenRead(nullptr);
    image->OpenWrite(nullptr, nullptr, 7, nullptr, nullptr);
    ImageRect bounds{1, 1, 1, 1};
    image->GetBounds(&bounds);
    EXPECT_EQ(bounds, ImageRect{});
}

TEST(RawImage, RgbBandReadsTheRowsUnchanged)
{
    CRawImage image(ImageResolution{});
    CImageBuffer* picture = MakePicture(7, 5, 7);
    image.CreateFromBuffer(picture, 1);
    CImageBuffer band(BandRegion{7, 5, ImageRect{0, 0, 7, 5}});
    image.ReadRows(&band);
    EXPECT_EQ(band.Format().rowBytes, 21);
    EXPECT_EQ(0, std::memcmp(band.GetData(), picture->GetData(), 5 * 21));

    // A band reaching below the picture gets only the picture's rows; one reaching right of
    // it gets the picture's columns, nothing from beyond the buffer.
    CImageBuffer low(BandRegion{7, 5, ImageRect{0, 3, 9, 8}});
    image.ReadRows(&low);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(0, std::memcmp(low.GetData() + y * 27, picture->GetData() + (3 + y) * 21, 21));
    for (int y = 2; y < 5; ++y)
        for (int i = 0; i < 27; ++i)
            ASSERT_EQ(low.GetData()[y * 27 + i], 0);
}

TEST(RawImage, BilevelRoundTripsAtColumnsZeroAndThree)
{
    for (int column : {0, 3}) {
        CRawImage image(ImageResolution{});
        CImageBuffer* picture = MakePicture(21, 4, 1);
        const std::vector<uint8_t> before(picture->GetData(), picture->GetData() + 4 * 3);
        image.CreateFromBuffer(picture, 1);

        CImageBuffer band(BandRegion{21, 4, ImageRect{column, 1, column + 13, 3}});
        band.SetFormat(PixelFormat::ForWidth(13, 1));
        for (int i = 0; i < 4; ++i)
            band.GetData()[i] = uint8_t(0x5A + 61 * i);
        band.GetData()[1] &= 0xF8;
        band.GetData()[3] &= 0xF8;
        const std::vector<uint8_t> written(band.GetData(), band.GetData() + 4);
        image.WriteRows(&band);
        EXPECT_EQ(band.Region().imageWidth, 21);

        CImageBuffer back(BandRegion{21, 4, ImageRect{column, 1, column + 13, 3}});
        image.ReadRows(&back);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(Bit(back.GetData() + 2 * y, x), Bit(written.data() + 2 * y, x))
                    << "column " << column << " x " << x;
        // The picture's bits outside the band keep their values.
        for (int y = 1; y < 3; ++y)
            for (int x = 0; x < 21; ++x)
                if (x < column || x >= column + 13) {
                    ASSERT_EQ(Bit(picture->GetData() + 3 * y, x), Bit(before.data() + 3 * y, x));
                }
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(Bit(picture->GetData(), x), Bit(before.data(), x));
    }
}

TEST(RawImage, BilevelBuffersHoldTheComplement)
{
    CRawImage image(ImageResolution{});
    CImageBuffer* picture = MakePicture(16, 2, 1);
    image.CreateFromBuffer(picture, 1);
    CImageBuffer band(BandRegion{16, 2, ImageRect{0, 0, 16, 2}});
    image.ReadRows(&band);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(band.GetData()[i], uint8_t(~picture->GetData()[i]));

    // A band starting at column -3 puts the picture's column 0 at its column 3; one
    // starting at column 3 shifts every row 3 bits toward its start.
    CImageBuffer left(BandRegion{16, 2, ImageRect{-3, 0, 13, 2}});
    image.ReadRows(&left);
    CImageBuffer right(BandRegion{16, 2, ImageRect{3, 0, 16, 2}});
    image.ReadRows(&right);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 13; ++x) {
            const int want = Bit(band.GetData() + 2 * y, x);
            ASSERT_EQ(Bit(left.GetData() + 2 * y, x + 3), want) << x;
            const int wantRight = Bit(band.GetData() + 2 * y, x + 3);
            ASSERT_EQ(Bit(right.GetData() + 2 * y, x), wantRight) << x;
        }
}

TEST(RawImage, BandsAboveOrLeftAreNotWrittenAndBuffersMayStay)
{
    CImageBuffer* picture = MakePicture(4, 3, 3);
    {
        CRawImage image(ImageResolution{});
        image.CreateFromBuffer(picture, 0);
        CImageBuffer band(BandRegion{4, 3, ImageRect{-1, -1, 3, 1}});
        band.SetFormat(PixelFormat::ForWidth(4, 3));
        std::memset(band.GetData(), 0xEE, 8);
        image.ReadRows(&band);
        EXPECT_EQ(band.GetData()[0], 0xEE);          // above the picture
        EXPECT_EQ(band.GetData()[4], 0xEE);          // left of it
        EXPECT_EQ(band.GetData()[5], picture->GetData()[0]);
        EXPECT_EQ(band.GetData()[7], picture->GetData()[2]);

        CImageBuffer outside(BandRegion{4, 3, ImageRect{-1, 0, 3, 1}});
        outside.SetFormat(PixelFormat::ForWidth(4, 3));
        try {
            image.WriteRows(&outside);
            FAIL() << "a band left of the picture was written";
        } catch (CImageException* e) {
            EXPECT_EQ(e->m_nCode, ImageParamErr);
            e->Delete();
        }
    }
    // The image did not own the buffer.
    picture->Fill(1);
    EXPECT_EQ(picture->GetData()[11], 1);
    delete picture;
}

} // namespace
