// Series items and focus samples over the simulated camera's pictures.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cstring>

#include "FakePictureInfo.h"
#include "PictureMaker.h"
#include "app/CFocusSample.h"
#include "app/CSeriesPicture.h"
#include "errors/_w32_error.h"
#include "pictures/CPicture.h"

using namespace dravik;
using apptest::FakePictureInfo;

namespace {

// Checks how a series item takes in encoded picture bytes, keeps its own copy of the information,
// decodes, turns, copies and draws, and how a focus sample puts its label above a decoded
// rectangle. The bytes come from the simulator's PictureMaker with a fixed camera time, and the
// tests expect a 640x480 JPEG for quality 1 and a TIFF for 33. They go in through SetPicture,
// either as pointer and length, which the item copies, or as a moved vector, which it takes over.
// Decode must follow before a whole picture can be drawn.
std::vector<std::uint8_t> CameraPicture(int quality = 1, int number = 1)
{
    korvath::sim::CaptureSettings s;
    s.quality = quality;
    s.cameraTime = 1765000000;
    return korvath::sim::PictureMaker::Make(s, number, false);
}

TEST(SeriesPicture, FilledDecodedAndTheInformationKeptInStep)
{
    const auto jpeg = CameraPicture(1);
    FakePictureInfo info;
    CSeriesPicture item;
    EXPECT_EQ(item.GetWidth(), 0);
    item.SetPicture(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &info);
    ASSERT_NE(item.GetInfo(), nullptr);
    EXPECT_NE(item.GetInfo(), &info) << "the item keeps its own copy";
    EXPECT_EQ(item.GetTypeName(), "JPEG");
    EXPECT_EQ(item.GetExtension(), ".JPG");
    EXPECT_EQ(item.GetLength(), jpeg.size());
    EXPECT_EQ(item.GetFileName(), "");

    // The second argument is the reduction: 640 / 2 gives the shown width 320, while the image
    // width stays 640.
    item.Decode(1, 2);
    EXPECT_EQ(item.GetReduction(), 2);
    EXPECT_EQ(item.GetWidth(), 320);
    EXPECT_EQ(item.GetImageWidth(), 640);
    EXPECT_EQ(item.GetInfo()->GetDimensions("%dx%d"), "640x480") << "full size, not the shown size";
    item.DecodeRect(0, 0, 16, 16);
    EXPECT_EQ(item.GetReduction(), 2) << "a rectangle is not a full decode";
    item.Decode(1, 1);
    // At reduction 1 the shown size is 640x480, so this quarter turn swaps it to 480x640.
    item.Rotate(1);
    EXPECT_EQ(item.GetWidth(), 480);
    EXPECT_EQ(item.GetHeight(), 640);
    item.SetPicture(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), nullptr);
    EXPECT_EQ(item.GetInfo(), nullptr);
    // The one left is the local info, which the item never owned.
    EXPECT_EQ(FakePictureInfo::alive, 1) << "the old copy was deleted";
}

TEST(SeriesPicture, UnknownBytesLeaveTheItemAsItWas)
{
    const auto jpeg = CameraPicture(1);
    FakePictureInfo info;
    CSeriesPicture item;
    item.SetPicture(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &info);
    item.Decode(1, 4);
    // The addresses are kept so that the checks after the failure can tell the same objects from
    // equal ones built anew.
    const CPicture* picture = item.GetPicture();
    const std::uint8_t* data = item.GetData();
    const CPictureInfo* kept = item.GetInfo();
    // These bytes begin like a BMP, so they are neither JPEG nor TIFF and SetPicture throws.
    const std::uint8_t bmp[] = {'B', 'M', 0x36, 0, 0, 0, 0, 0};
    FakePictureInfo other;
    try {
        item.SetPicture(bmp, sizeof bmp, &other);
        ADD_FAILURE();
    } catch (_w32_error& e) {
        EXPECT_EQ(e.GetCode(), 1804u);
    }
    EXPECT_EQ(item.GetPicture(), picture);
    EXPECT_EQ(item.GetData(), data);
    EXPECT_EQ(item.GetInfo(), kept);
    // 640 / 4 = 160: the earlier decode also survives the failed call.
    EXPECT_EQ(item.GetWidth(), 160);
}

TEST(SeriesPicture, CopiesWithAndWithoutTheBitmap)
{
    const auto jpeg = CameraPicture(1);
    FakePictureInfo info;
    CSeriesPicture item;
    item.SetPicture(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &info);
    item.SetFileName("DSC00042");
    item.Decode(1, 2);

    for (bool withBitmap : {true, false}) {
        // The flag decides only about the bitmap; encoded bytes, information, file name and
        // reduction go over in both cases.
        CSeriesPicture copy(item, withBitmap);
        EXPECT_EQ(copy.GetFileName(), "DSC00042");
        EXPECT_EQ(copy.GetLength(), item.GetLength());
        EXPECT_NE(copy.GetData(), item.GetData());
        ASSERT_NE(copy.GetInfo(), nullptr);
        EXPECT_NE(copy.GetInfo(), item.GetInfo());
        EXPECT_EQ(copy.GetReduction(), 2);
        QImage canvas(320, 240, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter dc(&canvas);
        if (withBitmap) {
            EXPECT_NE(copy.GetDibInfo(), nullptr);
            EXPECT_EQ(copy.GetDibSize(), item.GetDibSize());
            // The bitmap is compared as one block of GetDibSize bytes starting at GetDibInfo.
            EXPECT_EQ(std::memcmp(copy.GetDibInfo(), item.GetDibInfo(), item.GetDibSize()), 0);
            // With -1 for width and height the whole shown picture is drawn, and the result is its
            // height, 480 / 2 = 240.
            EXPECT_EQ(copy.Draw(dc, 0, 0, 0, 0, -1, -1), 240) << "drawn at once";
        } else {
            EXPECT_EQ(copy.GetDibInfo(), nullptr);
            // Without a bitmap Draw returns 0 and does not throw.
            EXPECT_EQ(copy.Draw(dc, 0, 0, 0, 0, -1, -1), 0) << "decoded before it is drawn";
            copy.Decode(1, 2);
            EXPECT_EQ(copy.Draw(dc, 0, 0, 0, 0, -1, -1), 240);
        }
    }

    // Assignment copies the bitmap; assigning an item to itself changes nothing.
    CSeriesPicture target;
    target = item;
    EXPECT_NE(target.GetDibInfo(), nullptr);
    const CPicture* picture = item.GetPicture();
    const CPictureInfo* kept = item.GetInfo();
    const std::uint8_t* dib = item.GetDibInfo();
    CSeriesPicture& self = item;
    // The addresses must stay the same: an assignment that freed its own picture before copying
    // would have lost its source.
    item = self;
    EXPECT_EQ(item.GetPicture(), picture);
    EXPECT_EQ(item.GetInfo(), kept);
    EXPECT_EQ(item.GetDibInfo(), dib);

    // A TIFF item copies into a TIFF picture.
    korvath::sim::CaptureSettings s;
    s.quality = 33;
    const auto tiff = korvath::sim::PictureMaker::Make(s, 1, false);
    CSeriesPicture tiffItem;
    tiffItem.SetPicture(tiff.data(), static_cast<std::uint32_t>(tiff.size()), nullptr);
    // The target still holds a JPEG with information here, so the assignment must change the
    // picture's type and drop the old information.
    target = tiffItem;
    EXPECT_EQ(target.GetTypeName(), "TIFF");
    EXPECT_EQ(target.GetInfo(), nullptr);
}

TEST(FocusSample, LabelsAndTheStripAbovePicture)
{
    struct Case {
        int focus;
        const char* label;
    };
    // Zero is an ordinary position and is printed as a number; -2 and -1 are the modes shown as
    // words.
    for (const Case& c : {Case{-2, "F=Auto"}, Case{-1, "F=Macro"}, Case{120, "F=120"}, Case{0, "F=0"}})
        EXPECT_EQ(CFocusSample::Label(c.focus), c.label);

    const auto jpeg = CameraPicture(1);
    CFocusSample sample(120);
    EXPECT_EQ(sample.GetFocus(), 120);
    sample.SetPicture(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), nullptr);
    sample.DecodeRect(100, 100, 40, 30);
    QImage canvas(60, 60, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The painter ends with this block, before the canvas pixels are read.
        QPainter dc(&canvas);
        dc.setPen(Qt::red);
        // The result is the picture's height, 30, without the 10 rows of the strip.
        EXPECT_EQ(sample.Draw(dc, 5, 5, 0, 0, 40, 30), 30);
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Base);
    EXPECT_EQ(canvas.pixelColor(5, 5), window) << "the strip is filled";
    // The last pixel of the strip: x runs from 5 to 44 and y from 5 to 14.
    EXPECT_EQ(canvas.pixelColor(44, 14), window);
    int red = 0;
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 45; ++x)
            red += canvas.pixelColor(x, y).red() > 150 && canvas.pixelColor(x, y).green() < 100;
    EXPECT_GT(red, 3) << "the label is drawn in the pen colour";
    EXPECT_EQ(canvas.pixelColor(4, 5), QColor(Qt::black));
    EXPECT_NE(canvas.pixelColor(5, 15), window) << "the picture starts under the strip";
    // The picture fills rows 15 to 44, so row 45 is the first one left black.
    EXPECT_EQ(canvas.pixelColor(5, 45), QColor(Qt::black));
}

}  // namespace

TEST(SeriesPicture, AReceivedBlockTakenOverTurnsAndCopiesAsACopiedOne)
{
    // JPEG and TIFF: the item that took the block over and the item that copied it give the
    // same bytes and bitmap after a turn, and copies of it stand on their own.
    for (int quality : {1, 33}) {
        const auto bytes = CameraPicture(quality);
        CSeriesPicture copied;
        copied.SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
        CSeriesPicture adopted;
        std::vector<std::uint8_t> block = bytes;
        // Read before the move, since the block no longer owns the bytes afterwards.
        const std::uint8_t* where = block.data();
        adopted.SetPicture(std::move(block), nullptr);
        EXPECT_EQ(adopted.GetData(), where) << quality;  // no copy was made
        EXPECT_EQ(adopted.GetLength(), bytes.size());
        // Made before the turn, so finding the original bytes in it at the end shows that turning
        // the source does not reach it.
        CSeriesPicture copy(adopted, false);
        for (CSeriesPicture* item : {&copied, &adopted}) {
            item->Decode(1, 4);
            item->Rotate(1);
        }
        // Equal lengths are asserted first because memcmp reads that many bytes from both items.
        ASSERT_EQ(adopted.GetLength(), copied.GetLength()) << quality;
        EXPECT_EQ(std::memcmp(adopted.GetData(), copied.GetData(), copied.GetLength()), 0) << quality;
        ASSERT_EQ(adopted.GetDibSize(), copied.GetDibSize());
        EXPECT_EQ(std::memcmp(adopted.GetDibInfo(), copied.GetDibInfo(), copied.GetDibSize()), 0) << quality;
        ASSERT_EQ(copy.GetLength(), bytes.size());
        EXPECT_EQ(std::memcmp(copy.GetData(), bytes.data(), bytes.size()), 0) << quality;
    }
}
