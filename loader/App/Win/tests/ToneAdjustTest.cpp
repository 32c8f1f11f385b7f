// The tone preview: the display engine's sizes, lookup tables, bands and streams; the tone
// dialog's track bar recolouring only the colour table; the preview control's modes; the tone
// commands on a real picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "CPreviewStatic.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CToneAdjustDlg.h"
#include "Image/CComFile.h"
#include "Image/CComImage.h"
#include "LumbraTestSupport.h"
#include "Win32/CDC.h"

using namespace lumbratest;

namespace {

// Checks the tone preview from the display engine up to the dialog. Each test gets its pictures
// written by an external command and opened from a temporary directory, then either drives a
// CImageDisplay directly or lets the dialog build one. The engine tests follow one order: set the
// display size, prepare, build the tables for a preset, apply a step, then draw. The first drawing
// reduces the region to an indexed bitmap, and later steps replace only its colour table, so many
// tests compare pixel indices and colours separately.
class ToneTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // resources or a directory to write to.
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        ASSERT_TRUE(dir.isValid());
    }
    // A true-colour picture of that size.
    std::unique_ptr<CQLImage> Picture(int w, int h, const std::string& type = "tif")
    {
        // The size is the file's name, so 640 by 480 gives p640x480.tif. A second picture of the
        // same size and type in one test would overwrite the first one's file.
        const std::string path = dir.filePath(QString("p%1x%2.%3").arg(w).arg(h).arg(QString::fromStdString(type))).toStdString();
        // The checks in this helper are EXPECT because ASSERT needs a function returning void.
        // After a failed conversion or opening the test therefore still runs on, with whatever the
        // picture then holds.
        EXPECT_EQ(Shell("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                        " gradient:orange-teal -swirl 90 -alpha off -depth 8 -type TrueColor -compress none '" + path + "'"),
                  0);
        auto picture = std::make_unique<CQLImage>(1, 1);
        EXPECT_TRUE(picture->Open(path, TRUE));
        return picture;
    }
    // Draws the display once into an image of its size; the bands it drew.
    static QImage Render(CImageDisplay& display)
    {
        const ImageRect& d = display.DisplayRect();
        QImage target(int(d.Width()), int(d.Height()), QImage::Format_RGB32);
        // Starts from white, so that rows no band covers have a known colour instead of
        // uninitialised memory.
        target.fill(Qt::white);
        QPainter painter(&target);
        CDC dc(&painter);
        display.Draw(&dc, RECT{0, 0, int(d.Width()), int(d.Height())});
        return target;
    }

    // Members are built in this order and destroyed in reverse: the resources exist before the
    // application object and outlast it.
    ResourcesInstalled res;
    CQLApp app;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ToneTest, DisplaySizeFitsTheRegionWithoutEnlarging)
{
    auto picture = Picture(640, 480);
    struct Case {
        ImageRect region;
        int w, h;
    };
    // The scale is the smaller of the two ratios, and never above 1. A region of 200x100 is
    // limited by its width, 160/200 = 0.8, giving 160x80; 300x300 is limited by its height,
    // 120/300 = 0.4, giving 120x120; 100x50 already fits and keeps its size.
    for (const Case& c : {Case{{0, 0, 640, 480}, 160, 120}, Case{{10, 20, 210, 120}, 160, 80},
                          Case{{0, 0, 300, 300}, 120, 120}, Case{{5, 5, 105, 55}, 100, 50}}) {
        CImageDisplay display(picture->m_pImage, &c.region);
        display.SetDisplaySize(160, 120);
        EXPECT_EQ(display.DisplayRect().Width(), c.w) << c.region.Width() << "x" << c.region.Height();
        EXPECT_EQ(display.DisplayRect().Height(), c.h) << c.region.Width() << "x" << c.region.Height();
    }
}

TEST_F(ToneTest, ToneTablesCutAt255AndStepZeroIsTheIdentity)
{
    auto picture = Picture(20, 10);
    CImageDisplay display(picture->m_pImage, nullptr);
    display.BuildToneTables(3);
    // At step 16 this preset raises channel 2 by a factor of about 1.21. So 100 becomes 121, and
    // 210 still fits at 254; 211 is the first value to reach 255, and 230, which would come to
    // about 278, is held there instead of wrapping round.
    const int in[] = {0, 100, 128, 200, 210, 211, 230, 255};
    const int out[] = {0, 121, 155, 242, 254, 255, 255, 255};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(display.ToneTableValue(16, in[i], 2), out[i]) << in[i];
    display.BuildToneTables(1);
    // Preset 1 lowers channel 1 at the same step, by about 0.89: 255 comes down to 227, so the
    // upper limit plays no part here.
    EXPECT_EQ(display.ToneTableValue(16, 100, 1), 89);
    EXPECT_EQ(display.ToneTableValue(16, 128, 1), 113);
    EXPECT_EQ(display.ToneTableValue(16, 255, 1), 227);
    // Step 0 must return each value unchanged in all three channels, whatever the preset. The
    // dialog opens at this step and the Home key comes back to it, so the picture has to appear
    // there in its own colours.
    for (int preset = 1; preset <= 3; ++preset) {
        display.BuildToneTables(preset);
        for (int v = 0; v < 256; ++v)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(display.ToneTableValue(0, v, c), v) << preset;
    }
}

TEST_F(ToneTest, BandsOfEightRowsEndWithAShortOne)
{
    auto picture = Picture(60, 40);
    // 50 by 21 pixels fits into 160x120 as it is, so display rows and region rows match one to
    // one, and 21 rows split into 8 + 8 + 5.
    const ImageRect region{3, 2, 53, 23};  // 21 rows, no scaling
    CImageDisplay display(picture->m_pImage, &region);
    display.SetDisplaySize(160, 120);
    display.Prepare();
    const QImage shown = Render(display);
    ASSERT_TRUE(display.IsRendered());
    std::vector<int> heights;
    for (const QRect& band : display.DrawnBands())
        heights.push_back(band.height());
    EXPECT_EQ(heights, (std::vector<int>{8, 8, 5}));
    // The screen shows the region's colours (the reduction is close).
    const QImage pixels = picture->CreateBitmap(region).convertToFormat(QImage::Format_RGB32);
    // The middle of the region, row 10, lies in the second band, so a band drawn at the wrong
    // height would show up here. The limit of 120 is for the three channel differences added
    // together, which leaves room for the reduction to a colour table.
    const QColor a = shown.pixelColor(25, 10), b = pixels.pixelColor(25, 10);
    EXPECT_LT(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 120);
}

TEST_F(ToneTest, AToneStepChangesOnlyTheColourTable)
{
    auto picture = Picture(640, 480);
    CImageDisplay display(picture->m_pImage, nullptr);
    display.SetDisplaySize(160, 120);
    display.Prepare();
    display.BuildToneTables(3);
    display.ApplyTone(0);
    Render(display);
    // A deep copy, so that the next step cannot alter the state being compared against.
    const QImage before = display.Bitmap().copy();
    ASSERT_EQ(before.format(), QImage::Format_Indexed8);
    EXPECT_EQ(before.size(), QSize(160, 120));
    display.ApplyTone(16);
    const QImage after = display.Bitmap();
    // One byte per pixel is an index into the colour table. Comparing just the width of each row
    // leaves out any padding at its end.
    for (int y = 0; y < before.height(); ++y)
        ASSERT_EQ(std::memcmp(before.constScanLine(y), after.constScanLine(y), size_t(before.width())), 0) << y;
    EXPECT_NE(before.colorTable(), after.colorTable());
    // Step 0 leaves colours as they are, so c0 is the untoned entry, and the toned entry must be
    // the table's value for it. Channel 2 of the tables is blue.
    const QRgb c0 = before.colorTable()[200], c16 = after.colorTable()[200];
    EXPECT_EQ(qBlue(c16), display.ToneTableValue(16, qBlue(c0), 2));
    // Going back must restore the first table exactly. That works only if each step starts from
    // the untoned colours: toning the already toned ones would add up, and values cut at 255 could
    // not be recovered.
    display.ApplyTone(0);
    EXPECT_EQ(display.Bitmap().colorTable(), before.colorTable());
}

TEST_F(ToneTest, EachRepaintShowsThePresentToneStep)
{
    auto picture = Picture(640, 480);
    CImageDisplay display(picture->m_pImage, nullptr);
    display.SetDisplaySize(160, 120);
    display.Prepare();
    display.BuildToneTables(3);
    display.ApplyTone(0);
    Render(display);  // the first drawing reduces the region into the bitmap
    // Every later repaint shows the bitmap under the colour table of the step last applied,
    // also when the same step comes back.
    for (int step : {0, 16, 7, 16, 0}) {
        display.ApplyTone(step);
        const QImage shown = Render(display);
        const QImage expected = display.Bitmap().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), expected.size());
        // Both images are RGB32, hence four bytes per pixel. Whole rows are compared exactly,
        // because drawing at display size must neither scale nor blend.
        for (int y = 0; y < shown.height(); ++y)
            ASSERT_EQ(std::memcmp(shown.constScanLine(y), expected.constScanLine(y), size_t(shown.width()) * 4), 0)
                << "step " << step << ", row " << y;
    }
}

TEST_F(ToneTest, AStreamOpenBeforeTheFirstDrawStaysOpen)
{
    auto picture = Picture(100, 60);
    CComFile* file = picture->m_pImage->GetFile();
    ASSERT_NE(file, nullptr);
    // The stream has to be open before the display first draws, whichever state opening the
    // picture left it in. Drawing may use it but must not close what it did not open.
    if (!file->IsOpen())
        file->Open(CComFile::modeRead);
    CImageDisplay display(picture->m_pImage, nullptr);
    display.SetDisplaySize(50, 50);
    display.Prepare();
    Render(display);
    EXPECT_TRUE(display.IsRendered());
    EXPECT_TRUE(file->IsOpen());
}

TEST_F(ToneTest, DialogOpensAtZeroAndItsKeysMoveTheStrength)
{
    auto picture = Picture(640, 480);
    CToneAdjustDlg dlg;
    // The parameters go in before Create, which sets up the title, slider and display from them.
    // The first one selects the tone: 2 gives the cooler title, 0 the warmer one.
    dlg.SetParams(2, picture.get(), RECT{0, 0, 640, 480});
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(dlg.windowTitle(), "Cooler Tone");
    ASSERT_NE(dlg.m_slider, nullptr);
    ASSERT_NE(dlg.m_pDisplay, nullptr);
    EXPECT_EQ(dlg.m_nStrength, 0);
    EXPECT_EQ(dlg.m_preview->GetMode(), 2);
    // repaint() paints before it returns, where update() would wait for the event loop, so the
    // indices copied next are those of the finished conversion.
    dlg.m_preview->repaint();  // the first drawing converts
    const QImage pixels = dlg.m_pDisplay->Bitmap().copy();
    struct Step {
        Qt::Key key;
        int strength;
    };
    // The steps build on each other: a page moves by 3, End and Home go to the limits 16 and 0,
    // and an arrow moves by 1.
    for (const Step& s : {Step{Qt::Key_PageUp, 3}, Step{Qt::Key_PageUp, 6}, Step{Qt::Key_PageDown, 3}, Step{Qt::Key_End, 16},
                          Step{Qt::Key_Home, 0}, Step{Qt::Key_Right, 1}}) {
        QTest::keyClick(dlg.m_slider, s.key);
        EXPECT_EQ(dlg.m_nStrength, s.strength) << s.key;
        const QImage now = dlg.m_pDisplay->Bitmap();
        // A bitmap without data counts as a difference (-1) instead of being read through a null
        // pointer.
        EXPECT_EQ(now.bits() ? std::memcmp(now.constBits(), pixels.constBits(), size_t(pixels.sizeInBytes())) : -1, 0);
    }
    // The loop ended at strength 1, so End is pressed again to compare against the table for step
    // 16.
    QTest::keyClick(dlg.m_slider, Qt::Key_End);
    EXPECT_EQ(qBlue(dlg.m_pDisplay->Bitmap().colorTable()[200]),
              dlg.m_pDisplay->ToneTableValue(16, qBlue(pixels.colorTable()[200]), 2));
}

TEST_F(ToneTest, PreviewShowsTheSelectionAndSmallPicturesAtTheirSize)
{
    auto picture = Picture(640, 480);
    CToneAdjustDlg dlg;
    // The selection is 200x100, so the preview shows just that part, reduced by 0.8 to 160x80.
    dlg.SetParams(0, picture.get(), RECT{100, 50, 300, 150});
    ASSERT_TRUE(dlg.Create(nullptr));
    ASSERT_NE(dlg.m_pDisplay, nullptr);
    EXPECT_EQ(dlg.m_pDisplay->Region(), (ImageRect{100, 50, 300, 150}));
    EXPECT_EQ(dlg.m_pDisplay->DisplayRect(), (ImageRect{0, 0, 160, 80}));
    EXPECT_EQ(dlg.windowTitle(), "Warmer Tone");

    auto small = Picture(60, 40);
    CToneAdjustDlg dlg2;
    dlg2.SetParams(1, small.get(), RECT{0, 0, 60, 40});
    ASSERT_TRUE(dlg2.Create(nullptr));
    ASSERT_NE(dlg2.m_pDisplay, nullptr);
    EXPECT_EQ(dlg2.m_pDisplay->DisplayRect(), (ImageRect{0, 0, 60, 40}));
    // Drawn at its own size in the middle of the control.
    QImage shot(dlg2.m_preview->size(), QImage::Format_RGB32);
    dlg2.m_preview->render(&shot);
    const QColor face = dlg2.m_preview->palette().color(QPalette::Button);
    const int cx = shot.width() / 2, cy = shot.height() / 2;
    EXPECT_NE(shot.pixelColor(cx, cy), face);
    // The picture is 60 wide and centred, so its left edge is about 30 pixels from the middle; 32
    // to the left is just outside it.
    EXPECT_EQ(shot.pixelColor(cx - 31 - 1, cy), dlg2.m_preview->palette().color(QPalette::Window)) << "outside the picture";
}

TEST_F(ToneTest, PreviewControlWithoutAPictureShowsTheEmptyBitmapCentred)
{
    CPreviewStatic preview;
    preview.resize(200, 120);
    EXPECT_EQ(preview.GetMode(), 1);
    QImage shot(preview.size(), QImage::Format_RGB32);
    preview.render(&shot);
    const QColor face = preview.palette().color(QPalette::Button);
    EXPECT_EQ(shot.pixelColor(3, 3), face) << "the face colour around the bitmap";
    EXPECT_NE(shot.pixelColor(100, 60), face) << "the bitmap in the middle";
    // Fitted and centred: the first column of the bitmap sits as far from the left as the last
    // from the right.
    int left = -1, right = -1;
    // Two columns at each side are left out, so the search runs from 2 to 197 in a control 200
    // wide. Row 60 is half its height.
    for (int x = 2; x < shot.width() - 2; ++x)
        if (shot.pixelColor(x, 60) != face) {
            if (left < 0)
                left = x;
            right = x;
        }
    // Both margins are counted from the searched range, and one pixel of difference is allowed for
    // an odd remainder. If nothing was found, both ends stay at -1, the margins differ by 201 and
    // the check fails.
    EXPECT_LE(std::abs((left - 2) - (shot.width() - 3 - right)), 1);
    // Mode 2 without a display paints nothing over the background.
    preview.SetMode(2);
    QImage empty(preview.size(), QImage::Format_RGB32);
    empty.fill(Qt::magenta);
    // Empty render flags leave out the widget's background, which the default flags would paint.
    // The magenta can then be changed only by the control's own painting.
    preview.render(&empty, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(empty.pixelColor(100, 60), QColor(Qt::magenta));
}
