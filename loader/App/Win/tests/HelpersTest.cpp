// Small helpers of the picture windows: file and save types, fitting a picture into a box,
// the edit box's shortcuts and the bounded rubber band.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CBoundedTracker.h"
#include "CFileOpenDlg.h"
#include "CIconStatic.h"
#include "CQLApp.h"
#include "CSelectEdit.h"
#include "LumbraTestSupport.h"
#include "PictureHelpers.h"
#include "Win32/CPalette.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace lumbratest;

namespace {
// Compares all four edges, so a rectangle of the right size that sits one pixel off still fails.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
}  // namespace

TEST(HelpersTest, FileAndSaveTypes)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    EXPECT_EQ(GetFileTypeExtension(1), ".JPG");
    EXPECT_EQ(GetFileTypeExtension(4), ".X3K");
    EXPECT_EQ(GetFileTypeExtension(0), ".???");
    EXPECT_EQ(GetFileTypeExtension(5), ".???");

    // The quality goes in by pointer, and null stands for no quality given. For type 1, 100 gives
    // 1, both 70 and 50 give 2, 30 gives 3, and null falls in with the middle group.
    const int q100 = 100, q70 = 70, q50 = 50, q30 = 30;
    EXPECT_EQ(FileTypeToSaveType(1, &q100), 1);
    EXPECT_EQ(FileTypeToSaveType(1, &q70), 2);
    EXPECT_EQ(FileTypeToSaveType(1, &q50), 2);
    EXPECT_EQ(FileTypeToSaveType(1, nullptr), 2);
    EXPECT_EQ(FileTypeToSaveType(1, &q30), 3);
    // The quality of 30 that turned type 1 into 3 does not do so for type 0.
    EXPECT_EQ(FileTypeToSaveType(0, &q30), 7);
    EXPECT_EQ(FileTypeToSaveType(2, nullptr), 4);
    EXPECT_EQ(FileTypeToSaveType(3, nullptr), 6);
    EXPECT_EQ(FileTypeToSaveType(4, nullptr), 5);
    EXPECT_EQ(FileTypeToSaveType(9, nullptr), 2);

    // Both tables are indexed by save - 1. Save types 5 and 6 stand for file types 4 and 3,
    // crossed as in the calls above, and 7 and 8 both give type 0, so the file type alone cannot
    // tell those two apart.
    const int types[] = {1, 1, 1, 2, 4, 3, 0, 0};
    const int qualities[] = {100, 70, 30, 70, 70, 70, 70, 70};
    for (int save = 1; save <= 8; ++save) {
        // No expected value is -1, so an out value that was never written shows up as a mismatch.
        int type = -1, quality = -1;
        SaveTypeToFileType(save, &type, &quality);
        EXPECT_EQ(type, types[save - 1]) << save;
        EXPECT_EQ(quality, qualities[save - 1]) << save;
        SaveTypeToFileType(save, nullptr, nullptr);  // no out values: nothing written
    }
}

TEST(HelpersTest, ThumbnailsOnlyWhileMakeThumbIsZero)
{
    // CanEmbedThumbnail is given only the type; the setting has to reach it through this live
    // application object.
    CQLApp app;
    // Two values other than zero show that zero itself is what counts, not one particular "off"
    // value. Type 3 is refused even at zero.
    for (int makeThumb : {0, 1, 5}) {
        app.m_settings.makeThumb = makeThumb;
        for (int type = 0; type <= 5; ++type)
            EXPECT_EQ(CanEmbedThumbnail(type), makeThumb == 0 && (type == 1 || type == 2 || type == 4))
                << makeThumb << "/" << type;
    }
}

TEST(HelpersTest, FitRect)
{
    // The box does not start at 0,0, so a result that leaves out the box's origin fails.
    const RECT box{10, 20, 110, 120};
    // The scale is the smaller of 100/640 and 100/480, 0.15625, which makes 480 rows 75. Of the 25
    // rows left, 12 go above (20 + 12 = 32) and 13 below.
    EXPECT_TRUE(Same(FitRect(RECT{0, 0, 640, 480}, box, false), RECT{10, 32, 110, 107}))
        << Text(FitRect(RECT{0, 0, 640, 480}, box, false)) << ": 100 x 75, the odd pixel of room below";
    EXPECT_TRUE(Same(FitRect(RECT{0, 0, 40, 30}, box, false), RECT{40, 55, 80, 85}))
        << "held at scale 1: margins 30 and 35";
    // With enlarging allowed, the same picture grows by the smaller of 100/40 and 100/30, 2.5, to
    // 100 x 75.
    const RECT enlarged = FitRect(RECT{0, 0, 40, 30}, box, true);
    EXPECT_EQ(enlarged.left, 10);
    EXPECT_EQ(enlarged.right, 110) << "fills the width";
    EXPECT_EQ(enlarged.bottom - enlarged.top, 75);
    // A picture without width has no ratio to scale by; the result is an empty rectangle at the
    // box's centre, (10 + 110) / 2 and (20 + 120) / 2.
    EXPECT_TRUE(Same(FitRect(RECT{0, 0, 0, 30}, box, true), RECT{60, 70, 60, 70})) << "no width";
}

// The fitted rectangle keeps the picture's shape to half a pixel on each side, lies inside the
// box and is centred in it (margins differing by one pixel at most), also where margins cut
// on both sides would have made it up to two pixels too tall or too wide.
TEST(HelpersTest, FitRectKeepsTheAspectRatioToHalfAPixel)
{
    struct Case {
        RECT picture, box;
        bool enlarge;
    };
    const Case cases[] = {
        {{0, 0, 1000, 961}, {0, 0, 100, 100}, false},   // 96.1 rows: margins 1.95 each
        {{0, 0, 961, 1000}, {5, 7, 105, 107}, false},   // the same across
        {{0, 0, 640, 480}, {0, 0, 80, 60}, false},      // exact
        {{0, 0, 3, 2}, {0, 0, 101, 37}, true},          // 55.5 columns
        {{0, 0, 4000, 3000}, {150, 660, 4950, 7740}, false},
        {{0, 0, 1, 1000}, {0, 0, 80, 60}, false},       // under a column wide
        {{0, 0, 77, 13}, {-20, -30, 53, 11}, true},
    };
    for (const Case& c : cases) {
        const RECT r = FitRect(c.picture, c.box, c.enlarge);
        const double w = c.picture.right - c.picture.left, h = c.picture.bottom - c.picture.top;
        const double bw = c.box.right - c.box.left, bh = c.box.bottom - c.box.top;
        // The tighter of the two ratios decides. For 3 x 2 in 101 x 37 it is 18.5, not 33.7,
        // giving 55.5 x 37; a width of 55 or 56 then passes.
        double s = std::min(bw / w, bh / h);
        if (!c.enlarge)
            s = std::min(s, 1.0);
        const std::string what = Text(c.picture) + " in " + Text(c.box) + " gives " + Text(r);
        // The 1 x 1000 picture scales by 0.06 to 0.06 columns, so only a width of 0 passes here;
        // forcing at least one column would be off by 0.94.
        EXPECT_LE(std::abs((r.right - r.left) - w * s), 0.5) << what;
        EXPECT_LE(std::abs((r.bottom - r.top) - h * s), 0.5) << what;
        EXPECT_GE(r.left, c.box.left) << what;
        EXPECT_GE(r.top, c.box.top) << what;
        EXPECT_LE(r.right, c.box.right) << what;
        EXPECT_LE(r.bottom, c.box.bottom) << what;
        EXPECT_LE(std::abs((r.left - c.box.left) - (c.box.right - r.right)), 1) << what;
        EXPECT_LE(std::abs((r.top - c.box.top) - (c.box.bottom - r.bottom)), 1) << what;
    }
}

TEST(HelpersTest, PaletteOfABitmapHeaderAndItsColourTable)
{
    // A header followed by its colour table, as a packed bitmap holds them.
    struct Dib {
        BITMAPINFOHEADER header{};
        RGBQUAD colours[256];
    };
    Dib dib{};
    // In a packed bitmap the colour table begins biSize bytes after the start of the header, so
    // this must match the struct's layout.
    dib.header.biSize = sizeof(BITMAPINFOHEADER);
    // Blue rises, green falls and red rises at half the rate, so swapped channels show. The fourth
    // byte is not zero, so copying it into the palette's flags would show too.
    for (int i = 0; i < 256; ++i)
        dib.colours[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0x7F};
    struct Case {
        WORD bits;
        DWORD used;
        int count;
    };
    // 8 bits with no used count: 256 entries; a used count beyond what the depth can index
    // is held to the depth (the table has no more entries); other depths have no palette.
    for (const Case& c : {Case{1, 0, 2}, Case{1, 7, 2}, Case{4, 0, 16}, Case{4, 5, 5}, Case{8, 0, 256},
                          Case{8, 12, 12}, Case{8, 100000, 256}, Case{4, 300, 16}, Case{16, 0, 0}, Case{24, 0, 0},
                          Case{32, 4, 0}, Case{0, 0, 0}}) {
        dib.header.biBitCount = c.bits;
        dib.header.biClrUsed = c.used;
        int count = -1;
        // Only the header's address is passed, so the colours are read from the memory behind it.
        // The caller owns the palette that comes back.
        std::unique_ptr<CPalette> palette(CreateDIBPalette(&dib.header, &count));
        EXPECT_EQ(count, c.count) << c.bits << " bits, " << c.used << " used";
        if (c.count == 0) {
            EXPECT_EQ(palette, nullptr);
            continue;
        }
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->GetEntryCount(), c.count);
        PALETTEENTRY last{};
        // Reading the last entry shows that the palette is filled to its end. For 4 bits with 5
        // used it is entry 4: red 2, green 251, blue 4.
        ASSERT_EQ(palette->GetPaletteEntries(UINT(c.count - 1), 1, &last), 1u);
        // The table's blue, green, red become red, green, blue; the flags are 0.
        EXPECT_EQ(last.peRed, BYTE((c.count - 1) / 2));
        EXPECT_EQ(last.peGreen, BYTE(255 - (c.count - 1)));
        EXPECT_EQ(last.peBlue, BYTE(c.count - 1));
        EXPECT_EQ(last.peFlags, 0);
    }
    int count = -1;
    // Even without a header the count is written, as 0.
    EXPECT_EQ(CreateDIBPalette(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(HelpersTest, ResourceBitmapsComeWithTheirPalette)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    // The About box's bitmap: a true-colour picture, so no palette; the screen's format.
    CPalette sentinel;
    // Starting from a non-null address tells a pointer set to null from one left alone. The
    // sentinel is on the stack and is only compared, never deleted.
    CPalette* palette = &sentinel;
    const QImage about = LoadResourceBitmap(&res.lib, 173, &palette);
    ASSERT_FALSE(about.isNull());
    EXPECT_EQ(about.format(), QImage::Format_RGB32);
    EXPECT_EQ(about.size(), res.lib.Bitmap(173).size());
    EXPECT_EQ(about.pixel(0, 0), res.lib.Bitmap(173).pixel(0, 0));
    EXPECT_EQ(palette, nullptr);
    // A missing bitmap, or no module: a null bitmap and the palette out left alone.
    CPalette* untouched = &sentinel;
    EXPECT_TRUE(LoadResourceBitmap(&res.lib, 999, &untouched).isNull());
    EXPECT_EQ(untouched, &sentinel);
    EXPECT_TRUE(LoadResourceBitmap(nullptr, 173, &untouched).isNull());
    EXPECT_EQ(untouched, &sentinel);
}

TEST(HelpersTest, SelectEditShortcuts)
{
    CSelectEdit edit;
    edit.setText("640x480");
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit.selectedText(), "640x480");
    EXPECT_EQ(edit.text(), "640x480");
    edit.setSelection(2, 3);  // characters 2 to 5
    // The selection must go without its text. Were "0x4" still selected, the A typed below would
    // replace it and leave "64a80".
    QTest::keyClick(&edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(edit.hasSelectedText());
    EXPECT_EQ(edit.cursorPosition(), 5);
    EXPECT_EQ(edit.text(), "640x480") << "nothing deleted";
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(edit.text(), "640x4a80") << "A alone types its letter at the caret";
}

TEST(HelpersTest, RubberBandStaysInThePicture)
{
    CBoundedTracker tracker;
    EXPECT_EQ(tracker.m_nStyle, static_cast<UINT>(CRectTracker::dottedLine));
    tracker.m_rectBound = RECT{10, 10, 110, 90};
    tracker.BeginRubberBand(QPoint(50, 40));
    // Each axis is held by itself: 300 is cut to the right bound of 110, while 60 is inside and
    // stays.
    tracker.TrackTo(QPoint(300, 60));
    EXPECT_TRUE(Same(tracker.m_rect, RECT{50, 40, 110, 60})) << Text(tracker.m_rect);
    // Dragging back past the starting point can leave the raw rectangle with its edges reversed,
    // hence the normalized one. The start 50,40 is now its right and bottom corner.
    tracker.TrackTo(QPoint(-20, -5));
    EXPECT_TRUE(Same(tracker.NormalizedRect(), RECT{10, 10, 50, 40})) << Text(tracker.NormalizedRect());

    CBoundedTracker pinned;
    // A bound without width or height holds both coordinates at 30, wherever the pointer goes.
    pinned.m_rectBound = RECT{30, 30, 30, 30};
    pinned.BeginRubberBand(QPoint(30, 30));
    pinned.TrackTo(QPoint(70, 5));
    EXPECT_TRUE(Same(pinned.m_rect, RECT{30, 30, 30, 30})) << Text(pinned.m_rect);
}

TEST(HelpersTest, OpenDialogKeepsItsFilterOnlyOnOk)
{
    ResourcesInstalled res;
    CQLApp app;
    app.m_pszAppName = "Lumbra";
    app.SetRegistryKey("KORVATH\\");
    // The stored index counts from 1, while nameFilters() counts from 0: 3 is the filter at 2, and
    // choosing the one at 3 stores 4.
    app.WriteProfileInt("FileOpen", "FILTER_INDEX", 3);
    QTemporaryDir dir;
    const QString picture = dir.filePath("a.bmp");
    QFile(picture).open(QIODevice::WriteOnly);
    // Cancel has to come first: it must leave 3 stored for the second pass, which again expects
    // the third filter at its start. After OK the stored value is 4.
    for (bool ok : {false, true}) {
        CFileOpenDlg dlg(true, res.lib.LoadString(200), nullptr);
        EXPECT_EQ(dlg.nameFilters().indexOf(dlg.selectedNameFilter()), 2) << "the third filter, as stored";
        // Queued before DoModal blocks, this runs once the dialog's event loop turns. The captured
        // references stay valid because the dialog ends inside that call.
        QTimer::singleShot(0, [&] {
            dlg.selectNameFilter(dlg.nameFilters().at(3));
            dlg.setDirectory(dir.path());
            dlg.selectFile(picture);
            // The cast reaches accept() through QDialog, where it is public; being virtual, it
            // still runs the file dialog's own version.
            if (ok)
                static_cast<QDialog&>(dlg).accept();  // as OK
            else
                dlg.reject();
        });
        EXPECT_EQ(dlg.DoModal(), ok ? 1 : 2);
        EXPECT_EQ(app.GetProfileInt("FileOpen", "FILTER_INDEX", 0), ok ? 4u : 3u);
        if (ok) {
            EXPECT_EQ(dlg.GetPathName(), picture.toStdString());
        }
    }
}

TEST(HelpersTest, IconStaticDrawsItsIconAtTheCorner)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    CIconStatic icon;
    // Larger than the 32-pixel icon, so that the point 40,40 checked below lies on bare
    // background.
    icon.resize(48, 48);
    EXPECT_TRUE(icon.m_hIcon.isNull());
    icon.SetIcon(128);
    ASSERT_FALSE(icon.m_hIcon.isNull());
    const QImage shown = icon.grab().toImage();
    const QImage expected = res.lib.LoadIconImage(128, 32).convertToFormat(QImage::Format_ARGB32);
    // The centre of the program's icon (opaque) is drawn at the same place.
    EXPECT_EQ(QColor(shown.pixel(16, 16)).rgb(), QColor(expected.pixel(16, 16)).rgb());
    EXPECT_EQ(shown.pixel(40, 40), icon.palette().window().color().rgb()) << "outside the icon: background";
    // An unknown id clears the icon shown before instead of keeping it.
    icon.SetIcon(999);
    EXPECT_TRUE(icon.m_hIcon.isNull());
}
