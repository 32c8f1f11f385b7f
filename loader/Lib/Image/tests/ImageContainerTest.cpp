// The image container: the format factory, the pixel-type tables, stream ownership, the
// shared default palette, and pictures drawn offscreen through their cached bitmap.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <functional>
#include <memory>

#include "Image/CComDiskFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CRawImage.h"
#include "Image/ImageFormat.h"
#include "Image/PaletteHelpers.h"
#include "TempDir.h"
#include "Win32/CDC.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CImagePalette.h"

namespace {

// Checks the picture container by building raw images in memory and comparing what comes back with
// values worked out from the same inputs. Picture fills a buffer and hands it to a raw image,
// Render draws that image onto a canvas, and the screen tests recompute each expected pixel from
// the fill formula. Expected failures pass through CodeOf, which turns a raised image exception
// into its code, with 0 meaning that nothing was raised. Live images are counted across the whole
// process, so an image left alive by one test upsets the palette test that starts from a count of
// zero.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (CImageException* e) {
        // The code is copied out first because the exception must not be touched after Delete.
        const int code = e->m_nCode;
        e->Delete();
        return code;
    }
    return 0;
}

// A raw picture of the type whose buffer rows come from fill(x, y) as written by the caller
// (for one-bit pictures the buffer holds the complement of what the band interface hands out).
std::unique_ptr<CRawImage> Picture(int w, int h, int type, PaletteData* palette,
                                   const std::function<void(uint8_t* row, int y)>& fill)
{
    // The rectangle covers the whole picture, with right and bottom exclusive. Nothing here
    // deletes the buffer; it goes to the image below.
    auto* buffer = new CImageBuffer(BandRegion{w, h, ImageRect{0, 0, w, h}});
    PixelFormat f = PixelFormat::ForWidth(w, type);
    f.palette = palette;
    buffer->SetFormat(f);
    // Rows are rowBytes apart with row 0 first, so fill sees the picture from the top down.
    for (int y = 0; y < h; ++y)
        fill(buffer->GetData() + y * f.rowBytes, y);
    auto image = std::make_unique<CRawImage>(ImageResolution{});
    image->CreateFromBuffer(buffer, 1);
    return image;
}

QImage Render(CComImage& image, int w, int h)
{
    QImage canvas(w, h, QImage::Format_RGB32);
    // None of the pictures drawn here contains this colour, so a pixel that Draw leaves untouched
    // fails the comparison.
    canvas.fill(qRgb(1, 2, 3));
    CDC dc(&canvas);
    const RECT dest{0, 0, w, h};
    // Without a source rectangle the whole picture is mapped onto dest, so a larger canvas
    // stretches it.
    image.Draw(&dc, &dest, nullptr);
    return canvas;
}

TEST(Container, FactoryMakesKnownFormatsOnly)
{
    // Should the factory return an image for one of these numbers, it is deleted and CodeOf gives
    // 0, which fails the check.
    for (int format : {0, 4, 5, 7, 8, -1, 100})
        EXPECT_EQ(CodeOf([&] { delete CComImage::CreateByFormat(format); }), NotSupportFormatErr) << format;
    std::unique_ptr<CComImage> raw(CComImage::CreateByFormat(9));
    EXPECT_EQ(raw->GetFormat(), 9);
    ImageResolution res{0, 0};
    raw->GetResolution(&res);
    // Resolutions carry the whole number in the upper 16 bits: 0x0048 is 72.
    EXPECT_EQ(res, (ImageResolution{0x00480000, 0x00480000}));
}

TEST(Container, PixelTypeTables)
{
    // Rows are rounded up to whole bytes: nine one-bit pixels need 2 bytes, and nine four-bit
    // pixels take 36 bits, hence 5 bytes.
    EXPECT_EQ(CComImage::TypeRowBytes(9, 1), 2);
    EXPECT_EQ(CComImage::TypeRowBytes(9, 2), 5);
    EXPECT_EQ(CComImage::TypeRowBytes(9, 4), 5);
    EXPECT_EQ(CComImage::TypeRowBytes(9, 6), 18);
    EXPECT_EQ(CComImage::TypeRowBytes(9, 7), 27);
    EXPECT_EQ(CComImage::TypeRowBytes(9, 8), 36);
    // A type past the end of the table raises an error instead of giving a length.
    EXPECT_EQ(CodeOf([] { CComImage::TypeRowBytes(5, 9); }), ImageParamErr);
    CRawImage image(ImageResolution{});
    EXPECT_EQ(image.RowBytes(9, 7), 27);
    EXPECT_EQ(image.SamplesPerPixel(8), 4);
    EXPECT_EQ(image.BitsPerSample(6), 5);
}

TEST(Container, StreamOwnershipAndRemoval)
{
    TempDir dir;
    const std::string kept = dir.File("kept.bin"), removed = dir.File("removed.bin");
    TempDir::WriteFile(kept, "kept");
    TempDir::WriteFile(removed, "removed");
    CComDiskFile stream(kept.c_str());
    stream.Open(CComFile::modeRead);
    {
        CRawImage image(ImageResolution{});
        image.SetFile(&stream);
        // The stream lives on the stack, so the image must be told before its destructor runs that
        // it may not delete it.
        image.SetStreamNotOwned(1);
    }
    char buf[4];
    EXPECT_EQ(stream.Read(buf, 4), 4) << "a stream the image did not own stays usable";
    stream.Close();
    {
        CRawImage image(ImageResolution{});
        // Here the image keeps its default ownership: nothing in the test deletes this stream.
        image.SetFile(new CComDiskFile(removed.c_str()));
        image.SetRemoveOnDestroy(1);
    }
    EXPECT_FALSE(TempDir::Exists(removed));
    EXPECT_TRUE(TempDir::Exists(kept));
}

TEST(Container, DefaultPaletteLivesWhileImagesDo)
{
    EXPECT_EQ(CComImage::InstanceCount(), 0);
    EXPECT_EQ(CComImage::SharedDefaultPalette(), nullptr);
    auto first = std::make_unique<CRawImage>(ImageResolution{});
    ASSERT_NE(CComImage::SharedDefaultPalette(), nullptr);
    EXPECT_EQ(CComImage::SharedDefaultPalette()->GetEntryCount(), 256);
    auto second = std::make_unique<CRawImage>(ImageResolution{});
    // The image that brought the palette into being goes first, which shows that the palette
    // belongs to the last survivor and not to its creator.
    first.reset();
    EXPECT_NE(CComImage::SharedDefaultPalette(), nullptr);
    second.reset();
    EXPECT_EQ(CComImage::SharedDefaultPalette(), nullptr);
    CRawImage again(ImageResolution{});
    EXPECT_NE(CComImage::SharedDefaultPalette(), nullptr);
}

TEST(Container, PaletteAndInformationBlock)
{
    CRawImage image(ImageResolution{});
    EXPECT_EQ(image.HasDefaultPalette(), 0);
    image.SetPaletteData(DefaultPaletteData());
    EXPECT_EQ(image.HasDefaultPalette(), 1);
    QImage canvas(4, 4, QImage::Format_RGB32);
    CDC dc(&canvas);
    // Selecting the picture's own palette first makes the later check meaningful, since the
    // context must then change over to the shared one.
    image.RealizePalette(&dc, 0);
    EXPECT_NE(dc.GetCurrentPalette(), CComImage::SharedDefaultPalette()) << "the picture's own";
    image.SetPaletteData(nullptr);
    EXPECT_EQ(image.HasDefaultPalette(), 0);
    EXPECT_EQ(image.RealizePalette(&dc, 0), 0u);
    EXPECT_EQ(dc.GetCurrentPalette(), CComImage::SharedDefaultPalette());

    // A non-zero start proves that the call itself writes the 0.
    unsigned short length = 1;
    EXPECT_EQ(image.GetInfoBlockData(&length), nullptr);
    EXPECT_EQ(length, 0);
    // The length is given explicitly, six characters plus the 0xFF byte, so the block is treated
    // as bytes and not as text.
    image.SetInfoBlock("[user]\xFF", 7);
    char out[16] = {};
    image.GetInfoBlock(out, &length);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(0, std::memcmp(out, "[user]\xFF", 7));
}

TEST(Container, BitmapHeaders)
{
    BITMAPINFO info;
    PixelFormat grey = PixelFormat::ForWidth(9, 3);
    const ImageResolution res{0x00480000, 0x012C0000};
    // The result is the unpadded row length times the height, plus one: 9 * 4 + 1 = 37.
    EXPECT_EQ(CComImage::MakeBitmapInfo(&info, 9, 4, &grey, &res), 9 * 4 + 1);
    EXPECT_EQ(info.bmiHeader.biBitCount, 8);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 256u);
    // Dots per inch become dots per metre, cut to a whole number: 72 / 0.0254 is 2834.6, giving
    // 2834, and 300 gives 11811.
    EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 2834);
    EXPECT_EQ(info.bmiHeader.biYPelsPerMeter, 11811);
    EXPECT_EQ(info.bmiColors[200].rgbGreen, 200);
    PixelFormat bits = PixelFormat::ForWidth(9, 1);
    CComImage::MakeBitmapInfo(&info, 9, 4, &bits, &res);
    // The one-bit table runs from white to black because the buffer holds complemented bits: a
    // stored 0 stands for a picture bit of 1, which is white.
    EXPECT_EQ(info.bmiColors[0].rgbRed, 255);
    EXPECT_EQ(info.bmiColors[1].rgbRed, 0);
    PixelFormat eight = PixelFormat::ForWidth(9, 8);
    EXPECT_EQ(CodeOf([&] { CComImage::MakeBitmapInfo(&info, 9, 4, &eight, &res); }), ImageParamErr);
    // 16-bit RGB is drawn in its own layout.
    PixelFormat sixteen = PixelFormat::ForWidth(9, 6);
    EXPECT_EQ(CComImage::MakeBitmapInfo(&info, 9, 4, &sixteen, &res), 18 * 4 + 1);
    EXPECT_EQ(info.bmiHeader.biBitCount, 16);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
}

TEST(Container, BitmapIsCachedPerRectangle)
{
    auto image = Picture(6, 4, 3, nullptr, [](uint8_t* row, int y) {
        for (int x = 0; x < 6; ++x)
            row[x] = uint8_t(40 * y + x);
    });
    const ImageRect whole{0, 0, 6, 4};
    CDIBitmap* first = image->GetDIBitmap(&whole);
    EXPECT_EQ(image->GetDIBitmap(&whole), first);
    // Six one-byte pixels are padded to 8 here, although the picture's own rows are not padded.
    EXPECT_EQ(first->GetRowBytes(), 8);
    EXPECT_EQ(*first->GetRowAddress(5, 3), 125) << "rows bottom-up, padded to 4 bytes";
    const ImageRect part{0, 0, 3, 2};
    CDIBitmap* second = image->GetDIBitmap(&part);
    EXPECT_EQ(second->GetWidth(), 3);
    // Column 2 of row 1 was filled with 40 * 1 + 2 = 42.
    EXPECT_EQ(*second->GetRowAddress(2, 1), 42);
    EXPECT_EQ(image->GetDIBitmap(&part), second);
}

TEST(Screen, BilevelPicturesDrawBlackForZeroAndWhiteForOne)
{
    for (int bits : {0, 1}) {
        // The buffer holds the complement of the picture's bits.
        auto image = Picture(11, 3, 1, nullptr, [&](uint8_t* row, int) { std::memset(row, bits ? 0x00 : 0xFF, 2); });
        const QImage shown = Render(*image, 11, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x)
                ASSERT_EQ(shown.pixel(x, y), bits ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << x << "," << y;
    }
}

TEST(Screen, PalettePicturesDrawThroughTheirPalette)
{
    PaletteData* palette = PaletteAlloc(3);
    const uint8_t colors[9] = {200, 10, 20, 30, 220, 40, 50, 60, 240};
    std::memcpy(PaletteEntries(palette), colors, 9);
    auto image = Picture(5, 2, 5, palette, [](uint8_t* row, int y) {
        for (int x = 0; x < 5; ++x)
            row[x] = uint8_t((x + y) % 3);
    });
    // The caller's palette is gone before anything is drawn, so the picture must not depend on
    // that block.
    PaletteFree(palette);
    const QImage shown = Render(*image, 5, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            // Pixel (4, 1) has index 5 % 3 = 2, so its colour starts at byte 6: 50, 60, 240.
            const uint8_t* c = colors + 3 * ((x + y) % 3);
            ASSERT_EQ(shown.pixel(x, y), qRgb(c[0], c[1], c[2])) << x << "," << y;
        }
}

TEST(Screen, RgbPicturesDrawInTheirColoursAndOrientation)
{
    // Red grows with x, green with y and blue is constant, so a mirrored, upside-down or
    // channel-swapped picture cannot pass.
    auto image = Picture(5, 3, 7, nullptr, [](uint8_t* row, int y) {
        for (int x = 0; x < 5; ++x) {
            row[3 * x] = uint8_t(50 * x);
            row[3 * x + 1] = uint8_t(100 * y);
            row[3 * x + 2] = 77;
        }
    });
    const QImage shown = Render(*image, 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(shown.pixel(x, y), qRgb(50 * x, 100 * y, 77)) << x << "," << y;
    // Stretched to twice the size, the corners keep their colours.
    const QImage big = Render(*image, 10, 6);
    EXPECT_EQ(big.pixel(0, 0), qRgb(0, 0, 77));
    // The far corner comes from source pixel (4, 2): 50 * 4 and 100 * 2 both give 200.
    EXPECT_EQ(big.pixel(9, 5), qRgb(200, 200, 77));
}

TEST(Screen, PicturesThatCannotBeShownRaise)
{
    // Type 8 is the one MakeBitmapInfo refuses, so the pixels do not matter and the buffer is left
    // unfilled.
    auto image = Picture(4, 2, 8, nullptr, [](uint8_t*, int) {});
    const ImageRect whole{0, 0, 4, 2};
    EXPECT_EQ(CodeOf([&] { image->GetDIBitmap(&whole); }), ImageParamErr);
    // The next call tries again rather than answering a stale bitmap.
    EXPECT_EQ(CodeOf([&] { image->GetDIBitmap(&whole); }), ImageParamErr);
}

TEST(Container, BandGeometry)
{
    auto image = Picture(10, 6, 3, nullptr, [](uint8_t*, int) {});
    // The band reaches beyond the picture on three sides. Its own size is 12 - (-2) = 14 by 9 - 4
    // = 5, while the overlap with the 10 x 6 picture is columns 0 to 10 and rows 4 to 6.
    CImageBuffer band(BandRegion{10, 6, ImageRect{-2, 4, 12, 9}});
    BandRegion region;
    long rowBytes, width, height, startX, startY, clipWidth, clipHeight;
    image->GetBandGeometry(&band, &region, &rowBytes, &width, &height, &startX, &startY, &clipWidth, &clipHeight);
    EXPECT_EQ(width, 14);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(startX, 0);
    EXPECT_EQ(startY, 4);
    EXPECT_EQ(clipWidth, 10);
    EXPECT_EQ(clipHeight, 2);
    // The band was given no format, so the row length follows from its width and the picture's
    // one-byte pixels.
    EXPECT_EQ(rowBytes, 14);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt keeps a reference to argc, and the application object has to outlive the tests, so it is
    // a local of main.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
