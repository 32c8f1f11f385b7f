// The bitmap, the picture base and the factory.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "PictureMaker.h"
#include "PictureTestSupport.h"
#include "errors/_w32_error.h"
#include "pictures/CDib24.h"
#include "pictures/CJpegPicture.h"
#include "pictures/CTiffPicture.h"
#include "pictures/PictureFactory.h"

using namespace dravik;
using namespace picturetest;

namespace {

// The top byte is widened to unsigned before the shift, since a byte promotes to int and a value
// of 128 or more shifted by 24 would not fit a signed int.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

TEST(CDib24, BlockLayout)
{
    struct Case {
        int width, height;
        std::uint32_t rowBytes, stride, length;
    };
    // The stride is the row length rounded up to a multiple of 4, and the block is the 40 header
    // bytes, the rows and 4 more bytes. For 5 by 2 pixels, 15 bytes round up to 16, and 40 + 2 *
    // 16 + 4 gives 76.
    for (const Case& c : {Case{1, 1, 3, 4, 48}, Case{2, 1, 6, 8, 52}, Case{4, 3, 12, 12, 80}, Case{5, 2, 15, 16, 76}}) {
        CDib24 dib;
        dib.Create(c.width, c.height);
        EXPECT_EQ(dib.RowBytes(), c.rowBytes);
        EXPECT_EQ(dib.Stride(), c.stride);
        EXPECT_EQ(dib.BlockLength(), c.length);
        const std::uint8_t* h = dib.Block();
        EXPECT_EQ(Le32(h), 40u);
        EXPECT_EQ(Le32(h + 4), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(Le32(h + 8), static_cast<std::uint32_t>(c.height)) << "positive: rows run bottom-up";
        EXPECT_EQ(h[12] | h[13] << 8, 1);
        EXPECT_EQ(h[14] | h[15] << 8, 24);
        // The rest of the header stays zero, the image size at offset 20 included, so the pixel
        // length must come from stride and height and not from the header.
        for (int i = 16; i < 40; ++i)
            EXPECT_EQ(h[i], 0) << i;
        EXPECT_EQ(dib.Pixels(), h + 40);
    }
}

TEST(CDib24, RowsAreStoredBottomUpAsBlueGreenRed)
{
    CDib24 dib;
    dib.Create(2, 3);
    const std::uint8_t top[] = {1, 2, 3, 4, 5, 6};
    // SetRow counts rows from the top and takes red-green-blue. With height 3, row 0 lands at 2 *
    // Stride(), each pixel with its outer bytes swapped: 1, 2, 3 is stored as 3, 2, 1.
    dib.SetRow(0, top);
    const std::uint8_t* last = dib.Pixels() + 2 * dib.Stride();
    EXPECT_EQ(std::vector<std::uint8_t>(last, last + 6), (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
    // This also relies on Create clearing the pixels, since row 2, the first one stored, has not
    // been set yet.
    EXPECT_EQ(dib.Pixels()[0], 0) << "row 0 is the last stored row";

    // Drawing with -1, -1 puts the whole bitmap on the target, top row on top.
    const std::uint8_t bottom[] = {200, 100, 50, 10, 20, 30};
    dib.SetRow(2, bottom);
    QImage canvas(4, 5, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter dc(&canvas);
        // The result is the number of rows drawn, here the full height of 3.
        EXPECT_EQ(dib.Draw(dc, 1, 1, 0, 0, -1, -1), 3);
    }
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(1, 2, 3));
    EXPECT_EQ(canvas.pixelColor(2, 1), QColor(4, 5, 6));
    EXPECT_EQ(canvas.pixelColor(1, 3), QColor(200, 100, 50));
    EXPECT_EQ(canvas.pixelColor(2, 3), QColor(10, 20, 30));
    // The bitmap covers x 1 to 2 and y 1 to 3, so these two points just outside it must keep the
    // white fill.
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(1, 4), QColor(Qt::white));

    // A part: source point (1, 2), one pixel.
    QImage part(1, 1, QImage::Format_RGB32);
    {
        QPainter dc(&part);
        // The target point comes first, then the source point, then the size. Source y counts from
        // the top, so y 2 is the row set from bottom.
        dib.Draw(dc, 0, 0, 1, 2, 1, 1);
    }
    EXPECT_EQ(part.pixelColor(0, 0), QColor(10, 20, 30));

    CDib24 copy(dib);
    // A copy owns a block of its own with equal bytes, header included.
    EXPECT_NE(copy.Block(), dib.Block());
    EXPECT_EQ(std::memcmp(copy.Block(), dib.Block(), dib.BlockLength()), 0);
}

TEST(PictureFactory, KindsByCodeAndByFirstBytes)
{
    struct Case {
        Bytes bytes;
        int type;  // 0: refused
    };
    // The number 42 must stand in the byte order that the first two letters announce, so MM
    // followed by '*', 0 is refused. Two JPEG bytes are too few, and an empty block is refused in
    // the same way.
    const std::vector<Case> cases = {
        {{'I', 'I', '*', 0}, PICTURE_TIFF},
        {{'M', 'M', 0, '*'}, PICTURE_TIFF},
        {{0xFF, 0xD8, 0xFF, 0xE1}, PICTURE_JPEG},
        {{'B', 'M', 0x36, 0, 0, 0}, 0},
        {{'M', 'M', '*', 0}, 0},
        {{0xFF, 0xD8}, 0},
        {{}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (c.type != 0) {
            // The caller owns the object returned by the factory.
            std::unique_ptr<CPicture> p(DetectPictureType(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())));
            EXPECT_EQ(p->GetType(), c.type) << i;
            // The literal 1 has to equal PICTURE_JPEG, because the table holds the named
            // constants.
            EXPECT_EQ(p->GetTypeName(), c.type == 1 ? "JPEG" : "TIFF");
            EXPECT_EQ(p->GetExtension(), c.type == 1 ? ".JPG" : ".TIF");
        } else {
            try {
                // The call is expected to throw before delete runs; if it does return, the object
                // is freed and the next line fails the test.
                delete DetectPictureType(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
                ADD_FAILURE() << i;
            } catch (_w32_error& e) {
                EXPECT_EQ(e.GetCode(), 1804u);
                EXPECT_EQ(e.GetContext(), "Unknown Image Type: 0x0");
            }
        }
    }
    try {
        CreatePictureObject(26);
        ADD_FAILURE();
    } catch (_w32_error& e) {
        // The code is printed in upper-case hexadecimal: 26 becomes 0x1A.
        EXPECT_EQ(e.GetContext(), "Unknown Image Type: 0x1A");
    }
}

TEST(CPicture, DataCopiesSavingAndRelease)
{
    TempFolder folder;
    korvath::sim::CaptureSettings s;
    const Bytes jpeg = korvath::sim::PictureMaker::Make(s, 3, false);
    CJpegPicture picture;
    EXPECT_EQ(picture.GetWidth(), 0);
    picture.SetData(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
    // The arguments are the scale's numerator and denominator, here one half.
    picture.Decode(1, 2);
    ASSERT_NE(picture.GetDibInfo(), nullptr);
    EXPECT_EQ(picture.GetDibSize(), picture.GetBitmap()->BlockLength());

    CJpegPicture withBitmap;
    // The flag chooses whether the bitmap is copied too. The copy gets its own block, while the
    // scale is taken over in both cases, even when no bitmap comes with it.
    withBitmap.CopyFrom(picture, true);
    EXPECT_EQ(withBitmap.GetWidth(), 320);
    EXPECT_EQ(withBitmap.GetScaleDenominator(), 2);
    EXPECT_NE(withBitmap.GetDibInfo(), picture.GetDibInfo());
    CJpegPicture bytesOnly;
    bytesOnly.CopyFrom(picture, false);
    EXPECT_EQ(bytesOnly.GetDibInfo(), nullptr);
    EXPECT_EQ(bytesOnly.GetLength(), jpeg.size());
    EXPECT_EQ(bytesOnly.GetScaleDenominator(), 2);

    // Saving twice to one name; the file holds exactly the bytes.
    const std::string name = folder.Path("DSC00001.JPG");
    picture.SaveToFile(name);
    // The second save must replace the first, neither failing on the existing name nor appending
    // to it.
    picture.SaveToFile(name);
    EXPECT_TRUE(ReadFile(name) == jpeg);
    try {
        // Saving does not create missing folders; the error carries the full path as its context.
        picture.SaveToFile(folder.Path("missing/DSC00002.JPG"));
        ADD_FAILURE();
    } catch (_w32_error& e) {
        EXPECT_EQ(e.GetCode(), 2u);
        EXPECT_EQ(e.GetContext(), folder.Path("missing/DSC00002.JPG"));
    }
    // A folder the user may not write: the old file stays whole.
    ::chmod(folder.Path("").c_str(), 0500);
    // Root ignores folder permissions, so the check is skipped for that user. The old file itself
    // stays writable, so the expected throw depends on saving through a new folder entry instead
    // of writing in place.
    if (::access(folder.Path("x").c_str(), F_OK) != 0 && ::geteuid() != 0) {
        // EXPECT and not ASSERT, so that the test goes on to restore the folder's mode; without
        // write permission the temporary folder could not be emptied at the end.
        EXPECT_ANY_THROW(picture.SaveToFile(name));
        EXPECT_TRUE(ReadFile(name) == jpeg);
    }
    ::chmod(folder.Path("").c_str(), 0700);

    // Even identical bytes count as new data: the bitmap goes and the scale falls back from 1/2 to
    // 1/1.
    picture.SetData(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
    EXPECT_EQ(picture.GetBitmap(), nullptr) << "new bytes drop the bitmap";
    EXPECT_EQ(picture.GetScaleDenominator(), 1);
    EXPECT_EQ(picture.GetScaleNumerator(), 1);
    picture.Release();
    EXPECT_EQ(picture.GetLength(), 0u);
    EXPECT_EQ(picture.GetData(), nullptr);

    CTiffPicture tiff;
    // Without data a TIFF picture reports 372 by 50, whereas the empty JPEG picture above reports
    // a width of 0.
    EXPECT_EQ(tiff.GetWidth(), 372);
    EXPECT_EQ(tiff.GetHeight(), 50);
}

}  // namespace
