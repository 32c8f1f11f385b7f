// The information panels: their values, sizes beside and below pictures, and colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "FakePictureInfo.h"
#include "PictureMaker.h"
#include "app/CCompactInfoBitmap.h"
#include "app/CInfoBitmap.h"
#include "app/CSeriesPicture.h"
#include "errors/_kor_take_error.h"

using namespace dravik;
using apptest::FakePictureInfo;

namespace {

// The caller owns the returned picture, and the tests put it into a unique_ptr at once. Without
// the information object, white balance, flash and size come out empty, while the values from the
// EXIF block remain.
CSeriesPicture* CameraItem(bool withInfo, int quality = 1)
{
    korvath::sim::CaptureSettings s;
    s.quality = quality;
    // Microseconds: 8000 of 1000000 is the 1/125 second the panel must show. Aperture and zoom are
    // in tenths, so 40 reads as 4.0 and 80 as 8.0.
    s.shutterUs = 8000;
    s.aperture = 40;
    s.zoom = 80;
    s.metering = 5;
    s.cameraTime = 1765000000;
    const auto bytes = korvath::sim::PictureMaker::Make(s, 5, false);
    auto* item = new CSeriesPicture();
    FakePictureInfo info;
    item->SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), withInfo ? &info : nullptr);
    item->Decode(1, 1);
    return item;
}

// Pixels that are clearly blue, and clearly grey-to-black, in a column range of the panel.
struct Inks {
    int blue = 0;
    int dark = 0;
};
// Scans all rows, but columns only up to and not including toX, which is cut to the image's width
// so that a range past the right edge reads nothing outside.
Inks CountInks(const QImage& img, int fromX, int toX)
{
    Inks inks;
    for (int y = 0; y < img.height(); ++y)
        for (int x = fromX; x < std::min(toX, img.width()); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 120 && c.green() < 120)
                ++inks.blue;
            // The channels must lie within 9 of red: (100, 100, 109) counts, (100, 100, 110) does
            // not. A pixel counted as blue differs by more than 80, so it never counts here as
            // well.
            if (c.red() < 120 && std::abs(c.red() - c.blue()) < 10 && std::abs(c.red() - c.green()) < 10)
                ++inks.dark;
        }
    return inks;
}

TEST(InfoPanel, ValuesFromTheExifBlockAndTheCameraInformation)
{
    std::unique_ptr<CSeriesPicture> item(CameraItem(true));
    CCompactInfoBitmap panel(nullptr, *item);
    const PanelValues& v = panel.Values();
    EXPECT_EQ(v.exposureTime, "1/125 sec");
    EXPECT_EQ(v.aperture, "4.0 ");
    EXPECT_EQ(v.focalLength, "8.0  mm");
    EXPECT_EQ(v.meteringMode, "Multi-segment");
    EXPECT_EQ(v.orientation, "Top Left");
    EXPECT_EQ(v.dimensions, "640x480");
    EXPECT_FALSE(v.date.empty());
    EXPECT_EQ(v.whiteBalance, "Daylight") << "the setting, from the camera's information";
    EXPECT_EQ(v.flash, "Yes");
    EXPECT_EQ(v.size, "12345 bytes");

    std::unique_ptr<CSeriesPicture> bare(CameraItem(false));
    CInfoBitmap plain(nullptr, *bare);
    EXPECT_EQ(plain.Values().exposureTime, "1/125 sec");
    EXPECT_EQ(plain.Values().whiteBalance, "");
    EXPECT_EQ(plain.Values().flash, "");
    EXPECT_EQ(plain.Values().size, "");
}

TEST(InfoPanel, PortraitPanelBesideAndLandscapePanelBelow)
{
    std::unique_ptr<CSeriesPicture> landscape(CameraItem(true));
    CCompactInfoBitmap below(nullptr, *landscape);
    EXPECT_GE(below.GetWidth(), 640);
    EXPECT_LT(below.GetWidth(), 900);
    EXPECT_GE(below.GetHeight(), 4 * 14);
    EXPECT_LT(below.GetHeight(), 120);

    std::unique_ptr<CSeriesPicture> portrait(CameraItem(true));
    portrait->Rotate(1);
    ASSERT_EQ(portrait->GetHeight(), 640);
    CInfoBitmap beside(nullptr, *portrait);
    EXPECT_GE(beside.GetHeight(), 640);
    EXPECT_GT(beside.GetWidth(), 150);
    EXPECT_LT(beside.GetWidth(), 480);

    // A short portrait (shown at a quarter): the panel is as high as its twelve lines.
    portrait->Decode(1, 4);
    CInfoBitmap small(nullptr, *portrait);
    // A quarter of 640 is 160 pixels, less than the 168 of twelve lines at 14 each, so here the
    // text sets the height and not the picture.
    EXPECT_GE(small.GetHeight(), 12 * 14);
    EXPECT_GT(small.GetHeight(), portrait->GetHeight());

    // DRAVIK_PANEL_DUMP=<folder> keeps the panels as pictures for a look.
    if (const char* dump = std::getenv("DRAVIK_PANEL_DUMP")) {
        beside.Pixmap().save(QString(dump) + "/beside.png");
        below.Pixmap().save(QString(dump) + "/below.png");
    }
    // Labels in the text colour on the left, values in blue on the right; the panel is
    // copied whole onto the view.
    const QImage img = beside.Pixmap().toImage();
    // The border between the columns, measured in the panel's own font so that it follows
    // whichever font is installed. A value starting left of it would turn up as blue in the label
    // count.
    const int split = 5 + QFontMetrics(PanelFont()).horizontalAdvance("Exposure Time:") + 3;
    const Inks labels = CountInks(img, 0, split);
    const Inks values = CountInks(img, split, img.width());
    EXPECT_GT(labels.dark, 100);
    EXPECT_EQ(labels.blue, 0);
    EXPECT_GT(values.blue, 100);
    // Ten pixels larger each way, so a panel drawn at 10,10 ends exactly on the view's last pixel,
    // and the black pixel at 9,9 shows that nothing was painted ahead of its corner.
    QImage view(beside.GetWidth() + 10, beside.GetHeight() + 10, QImage::Format_RGB32);
    view.fill(Qt::black);
    {
        // The inner block ends the painter before the view's pixels are read.
        QPainter dc(&view);
        beside.Draw(dc, 10, 10);
    }
    EXPECT_EQ(view.pixelColor(9, 9), QColor(Qt::black));
    EXPECT_EQ(view.pixelColor(10, 10), img.pixelColor(0, 0));
    EXPECT_EQ(view.pixelColor(10 + beside.GetWidth() - 1, 10 + beside.GetHeight() - 1),
              img.pixelColor(beside.GetWidth() - 1, beside.GetHeight() - 1));
}

TEST(InfoPanel, TiffPictureAndAFaultyExifBlock)
{
    korvath::sim::CaptureSettings s;
    s.quality = 33;
    s.shutterUs = 1000000;
    const auto tiff = korvath::sim::PictureMaker::Make(s, 1, false);
    CSeriesPicture item;
    item.SetPicture(tiff.data(), static_cast<std::uint32_t>(tiff.size()), nullptr);
    // Shown at half size, yet the dimensions text must still give the full 640x480.
    item.Decode(1, 2);
    CCompactInfoBitmap panel(nullptr, item);
    EXPECT_EQ(panel.Values().exposureTime, "1.000000 sec");
    EXPECT_EQ(panel.Values().dimensions, "640x480");
    EXPECT_GT(panel.GetWidth(), item.GetWidth()) << "the text groups are wider than the shown picture";

    // A JPEG whose EXIF block is not a TIFF structure: the reader's error leaves the panel.
    std::unique_ptr<CSeriesPicture> jpeg(CameraItem(false));
    std::vector<std::uint8_t> bytes(jpeg->GetData(), jpeg->GetData() + jpeg->GetLength());
    // The bound keeps both the eight-byte comparison and the write to i + 8 inside the data.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "Exif\0\0II", 8) == 0) {
            // In a TIFF header the byte order II is followed by 42, low byte first; X (0x58) turns
            // that into 88. If the mark were not found, the bytes would stay valid and the missing
            // throw would fail the test.
            bytes[i + 8] = 'X';
            break;
        }
    CSeriesPicture broken;
    broken.SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    broken.Decode(1, 4);
    EXPECT_THROW(CInfoBitmap(nullptr, broken), _kor_take_error);
}

}  // namespace
