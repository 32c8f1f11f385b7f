// The picture window's edit commands on real files: the enable table, turns, mirrors and crop
// against ImageMagick pixel for pixel, colour modes and their pixel types, Undo offered after
// each edit, and failures and cancels that change nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include "CMainFrame.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CPhotoView.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CThumbDocTemplate.h"
#include "LumbraTestSupport.h"
#include "LumbraWindowFixture.h"
#include "ScriptedAnswers.h"
#include "Image/CComImage.h"
#include "Image/MemBlock.h"
#include "Image/PixelFormat.h"
#include "Win32/CCmdUI.h"
#include "Win32/CException.h"

using namespace lumbratest;

namespace {

// Adds a known test picture to the window fixture, with helpers that send commands through the
// same routing the menus use and compare the result with ImageMagick's. The tests need its convert
// and identify programs on the path.
class EditCommandsTest : public LumbraWindowFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that call, so it is checked before
        // going on without a window.
        LumbraWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A 24-bit TIFF whose every pixel differs from its mirror images.
        bmp = Path("p.tif");
        // One gradient runs top to bottom and the other, turned by 90 degrees, runs left to right;
        // their sum changes along both axes. The turned one is 40x60, so "60x40!" forces it back
        // to the common size, ignoring proportions.
        ASSERT_EQ(Shell("convert -size 60x40 gradient:red-blue \\( -size 60x40 gradient:lime-black -rotate 90 -resize "
                        "60x40! \\) -compose plus -composite -alpha off -depth 8 -type TrueColor -compress none '" +
                        bmp + "'"),
                  0);
    }
    // Gives null both when the open fails and when the document is of another type, so callers
    // assert on the result.
    CPhotoDoc* Open(const std::string& path)
    {
        return dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(path)));
    }
    // Takes the first view, so the document must have at least one.
    static CPhotoView* ViewOf(CPhotoDoc* doc) { return dynamic_cast<CPhotoView*>(doc->Views().front()); }
    // Asks the way a menu does, with an update query that runs no command. The answer is whatever
    // the handler left in m_bEnabled.
    static bool Enabled(CCmdTarget* target, UINT id)
    {
        CCmdUI ui(id);
        target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        return ui.m_bEnabled;
    }
    // True from OnCmdMsg means that a handler took the command, not that the edit worked: the
    // failure test runs failing edits through here as well. A failed ASSERT leaves only this
    // helper, and the test goes on.
    static void Run(CCmdTarget* target, UINT id) { ASSERT_TRUE(target->OnCmdMsg(id, CN_COMMAND, nullptr)); }
    // Looks at the real menu bar after an update. The id and the text must both match, so an Undo
    // item that is present under another wording does not count. Only items directly inside a
    // top-level menu are searched.
    bool UndoInMenu()
    {
        frame->UpdateCommandUI();
        for (QAction* a : frame->menuBar()->actions())
            if (a->menu())
                for (QAction* item : a->menu()->actions())
                    if (item->objectName() == "57643" && item->text() == "&Undo")
                        return true;
        return false;
    }
    // The picture's pixels as 32-bit RGB.
    static QImage Pixels(CQLImage* picture)
    {
        // Asks for the whole picture at its own size. The common 32-bit format lets pictures of
        // different colour modes be compared.
        int w = 0, h = 0;
        picture->GetSize(&w, &h);
        return picture->CreateBitmap(ImageRect{0, 0, w, h}).convertToFormat(QImage::Format_RGB32);
    }
    // Applies the operation to the original file, not to the document's current picture. An empty
    // operation gives the untouched original. The +repage drops the canvas offset that a crop
    // leaves behind. ref.png is overwritten by each call, which is fine since the image is loaded
    // before returning.
    QImage Reference(const std::string& operation)
    {
        const std::string out = Path("ref.png");
        EXPECT_EQ(Shell("convert '" + bmp + "' " + operation + " +repage -type TrueColor '" + out + "'"), 0);
        return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
    }

    std::string bmp;
};

// Pixel for pixel (the colour spaces the two readers attach do not count).
bool SamePixels(const QImage& a, const QImage& b)
{
    // Sizes come first: the loops read both images at the coordinates of the first.
    if (a.size() != b.size())
        return false;
    // The mask drops the top byte, so alpha is ignored and only red, green and blue count.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                return false;
    return true;
}

// Turns a thrown CException into a test failure that names the mode and the class. It is thrown by
// pointer, so it has to be released with Delete here.
bool Converted(CQLImage* picture, int mode)
{
    try {
        return picture->ConvertColors(mode);
    } catch (CException* e) {
        ADD_FAILURE() << "mode " << mode << ": " << e->GetRuntimeClassName();
        e->Delete();
        return false;
    }
}

// Leaves out 32787 and 32788, which the enable test expects to stay disabled even with a picture
// open.
const UINT kEditCommands[] = {32786, 32789, 32790, 32791, 32792, 32793, 32796, 32797, 32798,
                              32799, 32800, 32801, 32802};

}  // namespace

TEST_F(EditCommandsTest, EnableTableFollowsPictureModeAndSelection)
{
    // Without a picture nothing is offered.
    CPhotoView empty;
    for (UINT id : kEditCommands)
        EXPECT_FALSE(Enabled(&empty, id)) << id;

    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    for (UINT id : {32786u, 32789u, 32790u, 32791u, 32792u, 32793u})
        EXPECT_TRUE(Enabled(view, id)) << id;
    EXPECT_FALSE(Enabled(view, 32787));
    EXPECT_FALSE(Enabled(view, 32788));

    // Crop only with a selection of two dimensions.
    EXPECT_FALSE(Enabled(view, 32796));
    // The right edge is exclusive, so 5 to 5 is a width of 0. The next case has height 0, and the
    // last is 35 by 25, the only one that can be cropped.
    view->m_rcSelection = RECT{5, 5, 5, 30};
    EXPECT_FALSE(Enabled(view, 32796)) << "a vertical line";
    view->m_rcSelection = RECT{5, 5, 40, 5};
    EXPECT_FALSE(Enabled(view, 32796)) << "a horizontal line";
    view->m_rcSelection = RECT{5, 5, 40, 30};
    EXPECT_TRUE(Enabled(view, 32796));
    view->ClearSelection(false);

    // The picture's own colour mode is not offered.
    struct Case {
        const char* type;
        int mode;
        UINT ownItem;
    };
    // Each case pairs a file type with the colour mode it must load as and the menu item for that
    // mode. For Grayscale, mode 4, item 32798 must be off while the other five conversions stay
    // on.
    for (const Case& c : {Case{"TrueColor", 8, 32802}, Case{"Grayscale", 4, 32798}, Case{"Palette", 5, 32799}}) {
        const std::string path = Path(std::string("m") + c.type + ".tif");
        ASSERT_EQ(Shell("convert '" + bmp + "' -type " + c.type + " -compress none '" + path + "'"), 0);
        CPhotoDoc* other = Open(path);
        ASSERT_NE(other, nullptr);
        // The item checks below are only meaningful if the file really loaded in the expected
        // mode, so a mismatch ends the test.
        ASSERT_EQ(other->m_pImage->GetColorMode(), c.mode) << c.type;
        for (UINT id = 32797; id <= 32802; ++id)
            EXPECT_EQ(Enabled(ViewOf(other), id), id != c.ownItem) << c.type << " item " << id;
        // The tone items need mode 8 or above, so of these three files only the TrueColor one
        // offers them.
        for (UINT id = 32804; id <= 32806; ++id)
            EXPECT_EQ(Enabled(ViewOf(other), id), c.mode >= 8) << c.type << " item " << id;
    }
}

TEST_F(EditCommandsTest, TurnsMirrorsAndCropEqualImageMagick)
{
    struct Case {
        UINT id;
        RECT selection;
        std::string reference;
    };
    // The crop rectangle is left, top, right, bottom with the far edges exclusive: 50-7=43 wide
    // and 31-3=28 high at offset 7,3, which is ImageMagick's 43x28+7+3. The other commands leave
    // the selection at four zeros.
    const Case cases[] = {
        {32786, {}, "-rotate 90"},
        {32789, {}, "-rotate -90"},
        {32790, {}, "-rotate 180"},
        {32791, {}, "-flop"},
        {32792, {}, "-flip"},
        {32796, {7, 3, 50, 31}, "-crop 43x28+7+3"},
    };
    for (const Case& c : cases) {
        BoxRecorder boxes;
        CPhotoDoc* doc = Open(bmp);
        ASSERT_NE(doc, nullptr);
        CPhotoView* view = ViewOf(doc);
        view->m_rcSelection = c.selection;
        // Undo has to be off before the edit, otherwise finding it on afterwards would prove
        // nothing.
        EXPECT_FALSE(Enabled(view, 57643));
        Run(view, c.id);
        const QImage expected = Reference(c.reference);
        const QImage got = Pixels(doc->m_pImage);
        EXPECT_EQ(got.size(), expected.size()) << c.reference;
        EXPECT_TRUE(SamePixels(got, expected)) << c.reference;
        // The view's picture rectangle must follow the new size: after a quarter turn the 60x40
        // picture is 40 wide and 60 high.
        EXPECT_EQ(view->m_rcPicture.right, expected.width()) << c.reference;
        EXPECT_EQ(view->m_rcPicture.bottom, expected.height()) << c.reference;
        EXPECT_FALSE(view->HasSelection()) << c.reference;
        EXPECT_TRUE(doc->IsModified()) << c.reference;
        EXPECT_NE(doc->m_pImage->m_pUndoImage, nullptr) << c.reference;
        EXPECT_TRUE(UndoInMenu()) << c.reference;
        EXPECT_TRUE(Enabled(view, 57643)) << c.reference;
        EXPECT_TRUE(boxes.boxes.empty()) << c.reference;
        // Undo brings the picture back.
        view->OnEditUndo();
        EXPECT_TRUE(SamePixels(Pixels(doc->m_pImage), Reference(""))) << c.reference;
        // Clears the flag so that the document closes with no change pending. The next case then
        // opens the file afresh, with no undo picture.
        doc->SetModifiedFlag(FALSE);
        app.CloseAllDocuments();
    }
}

TEST_F(EditCommandsTest, ColourModesGiveTheirPixelType)
{
    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    BoxRecorder boxes;
    // Indexed by the item's distance from 32797: 32797 gives mode 1, 32798 gives 4, and 32801
    // gives 7.
    const int modes[] = {1, 4, 5, 6, 7, 8};
    // The conversions build on one another: 32799, for instance, starts from the grey picture that
    // 32798 left. The modified flag is cleared each round so that it shows this edit and not an
    // earlier one.
    for (UINT id : {32797u, 32798u, 32799u, 32800u, 32801u}) {
        const int mode = modes[id - 32797];
        doc->SetModifiedFlag(FALSE);
        Run(view, id);
        PixelFormat f;
        doc->m_pImage->m_pImage->GetPixelFormat(&f);
        EXPECT_EQ(f.type, CQLImage::ColorModeToPixelType(mode)) << id;
        EXPECT_EQ(view->m_rcPicture.right, 60);
        EXPECT_TRUE(doc->IsModified()) << id;
        EXPECT_NE(doc->m_pImage->m_pUndoImage, nullptr) << id;
        EXPECT_TRUE(UndoInMenu()) << id;
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EditCommandsTest, FailedOrCancelledEditChangesNothing)
{
    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    CQLImage* picture = doc->m_pImage;
    // Keeping the pointer lets the test tell that the image object was never replaced; the pixels
    // are kept to show that it was not altered in place either.
    CComImage* image = picture->m_pImage;
    const QImage before = Pixels(picture);
    for (UINT id : {32786u, 32791u, 32797u}) {
        // The image library runs out of memory inside the job.
        BoxRecorder boxes;
        // The hook answers true for any size, so every allocation that consults it fails. It is
        // removed straight after the command, before anything else needs memory from the library.
        MemSetFailureHook([](size_t) { return true; });
        Run(view, id);
        MemSetFailureHook({});
        EXPECT_EQ(boxes.boxes.size(), 1u) << id;
        EXPECT_EQ(picture->m_pImage, image) << id;
        EXPECT_EQ(picture->m_pUndoImage, nullptr) << id;
        EXPECT_FALSE(doc->IsModified()) << id;
        EXPECT_FALSE(Enabled(view, 57643)) << id;
        EXPECT_EQ(app.m_pProgressDlg, nullptr) << "the progress window is gone";
    }
    {
        // Cancel in the progress window: the job stops, no box.
        BoxRecorder boxes;
        // Queued before Run, because Run does not return until the job is over. The timer fires
        // when events are processed while the job is running; the null test covers the case that
        // no progress window is up.
        QTimer::singleShot(0, [this] {
            if (app.m_pProgressDlg)
                app.m_pProgressDlg->m_bCancel = 1;
        });
        Run(view, 32786);
        EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_EQ(picture->m_pImage, image);
    EXPECT_EQ(picture->m_pUndoImage, nullptr);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(Enabled(view, 57643));
    EXPECT_TRUE(SamePixels(Pixels(picture), before));
}

TEST_F(EditCommandsTest, ResizeAsksForTheSizeAndCancelChangesNothing)
{
    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    CComImage* image = doc->m_pImage->m_pImage;
    BoxRecorder boxes;
    // The script must be in place before Run, which shows the dialog. Button 2 is IDCANCEL and
    // button 1 is IDOK.
    Script("CResizeDlg click:2\n");
    Run(view, 32793);
    EXPECT_EQ(doc->m_pImage->m_pImage, image);
    EXPECT_EQ(doc->m_pImage->m_pUndoImage, nullptr);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(Enabled(view, 57643));

    // The single value 50 takes 60x40 to 30x20, so the height follows without being set.
    Script("CResizeDlg set:1033=50 click:1\n");
    Run(view, 32793);
    int w = 0, h = 0;
    doc->m_pImage->GetSize(&w, &h);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(view->m_rcPicture.right, 30);
    EXPECT_EQ(doc->m_pImage->GetColorMode(), 8);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(UndoInMenu());

    // Confirmed without a change, the resize still runs and makes an undo picture.
    view->OnEditUndo();
    EXPECT_EQ(doc->m_pImage->m_pUndoImage != nullptr, true);
    // An undo picture is still there after Undo, so a null check could not show that the next
    // resize made its own. The old pointer is kept to compare with instead.
    CComImage* undo = doc->m_pImage->m_pUndoImage;
    Script("CResizeDlg click:1\n");
    Run(view, 32793);
    doc->m_pImage->GetSize(&w, &h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 40);
    EXPECT_NE(doc->m_pImage->m_pUndoImage, undo);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EditCommandsTest, ToneCommandsOnlyForRgbAndTheirDialogDecides)
{
    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    CPhotoView empty;
    for (UINT id = 32804; id <= 32806; ++id) {
        EXPECT_TRUE(Enabled(view, id)) << id;
        EXPECT_FALSE(Enabled(&empty, id)) << id;
    }
    BoxRecorder boxes;
    // Cancel: nothing changes.
    CComImage* image = doc->m_pImage->m_pImage;
    Script("CToneAdjustDlg click:2\n");
    Run(view, 32806);
    // A cancelled dialog must leave the very same image object in place, not an equal copy.
    EXPECT_EQ(doc->m_pImage->m_pImage, image);
    EXPECT_FALSE(doc->IsModified());
    // OK at strength 0 still runs the adjustment on the selection and offers Undo.
    view->m_rcSelection = RECT{0, 0, 30, 40};
    // The selection is the left half of the 60x40 picture. The script presses OK without setting a
    // value, so the dialog's starting strength is used: the pixels stay equal, yet the edit counts
    // as made.
    const QImage before = Pixels(doc->m_pImage);
    Script("CToneAdjustDlg click:1\n");
    Run(view, 32806);
    EXPECT_TRUE(SamePixels(Pixels(doc->m_pImage), before));
    EXPECT_NE(doc->m_pImage->m_pUndoImage, nullptr);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(UndoInMenu());
    EXPECT_TRUE(view->HasSelection()) << "a tone keeps the selection";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EditCommandsTest, TheTrackBarSetByAScriptIsTheStrengthApplied)
{
    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    BoxRecorder boxes;
    Script("CToneAdjustDlg set:1006=16 click:1\n");
    Run(view, 32804);
    // The same tone at strength 16 applied directly to the file's picture.
    CQLImage reference(1, 1);
    // Opening replaces the 1x1 placeholder picture with the file's.
    ASSERT_TRUE(reference.Open(bmp, TRUE));
    // Tone 0 is the counterpart of command 32804. The view has no selection, so the rectangle
    // spans the whole 60x40 picture.
    ASSERT_TRUE(reference.AdjustTone(0, 16, ImageRect{0, 0, 60, 40}));
    // Without this check the comparison below would also pass if neither side had changed
    // anything.
    EXPECT_FALSE(SamePixels(Pixels(&reference), Reference(""))) << "strength 16 changes the picture";
    EXPECT_TRUE(SamePixels(Pixels(doc->m_pImage), Pixels(&reference)));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EditCommandsTest, AfterAColourChangeTheEnableRulesFollowThePicture)
{
    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    BoxRecorder boxes;
    ASSERT_EQ(doc->m_pImage->GetColorMode(), 8);
    Run(view, 32798);  // 256 greys
    EXPECT_EQ(doc->m_pImage->GetColorMode(), 4);
    EXPECT_FALSE(Enabled(view, 32798)) << "the picture's own mode now";
    EXPECT_TRUE(Enabled(view, 32802)) << "back to RGB 24 bits is offered";
    for (UINT id = 32804; id <= 32806; ++id)
        EXPECT_FALSE(Enabled(view, id)) << "no tones for greys, item " << id;
    CQLImage::PictureSummary s;
    // The summary must report the converted mode too, not the one the file was opened with.
    doc->m_pImage->GetSummary(s);
    EXPECT_EQ(s.colorMode, 4);
    // Undo gives the RGB picture back, and its rules.
    view->OnEditUndo();
    EXPECT_EQ(doc->m_pImage->GetColorMode(), 8);
    EXPECT_FALSE(Enabled(view, 32802));
    EXPECT_TRUE(Enabled(view, 32804));
    // A file whose pixels are widened when read keeps the file's mode: a 16-grey BMP.
    const std::string grey = Path("g16.bmp");
    // The BMP3: prefix selects the format whatever the file is called.
    ASSERT_EQ(Shell("convert '" + bmp + "' -colorspace Gray -colors 16 -type Palette -depth 4 'BMP3:" + grey + "'"), 0);
    CQLImage sixteen(1, 1);
    ASSERT_TRUE(sixteen.Open(grey, TRUE));
    // Either of the two modes is accepted. Reporting the widened pixels as 256 greys would give 4
    // and fail.
    EXPECT_TRUE(sixteen.GetColorMode() == 2 || sixteen.GetColorMode() == 3) << sixteen.GetColorMode();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EditCommandsTest, SixteenBitRgbKeepsFiveBitsAChannelAndSavesInEveryFormat)
{
    CPhotoDoc* doc = Open(bmp);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    BoxRecorder boxes;
    const QImage before = Pixels(doc->m_pImage);
    Run(view, 32801);
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_EQ(doc->m_pImage->GetColorMode(), 7);
    EXPECT_FALSE(Enabled(view, 32801));
    EXPECT_TRUE(Enabled(view, 32802));
    // The picture is drawn: every channel is one of the 32 levels (the library widens 5 bits
    // to 8 with zeros below), near the 24-bit value.
    const QImage after = Pixels(doc->m_pImage);
    ASSERT_EQ(after.size(), before.size());
    // Clears the low three bits, giving the nearest multiple of 8 below: 203 becomes 25, then 200.
    // A channel equal to its own level has only five significant bits.
    auto level = [](int v) { return (v >> 3) << 3; };
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = after.pixel(x, y), b = before.pixel(x, y);
            for (int c : {qRed(a), qGreen(a), qBlue(a)})
                ASSERT_EQ(c, level(c)) << x << "," << y;
            // Cutting the low three bits loses at most 7 a channel, 21 over the three, so a limit
            // of 24 leaves a little room.
            ASSERT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)), 24);
        }
    // Saved as BMP it stays 16 bits; JPEG and TIFF get 24 bits. Each reads back.
    struct Target {
        const char* name;
        int fileType;
    };
    for (const Target& t : {Target{"s.bmp", 3}, Target{"s.jpg", 1}, Target{"s.tif", 2}}) {
        const std::string path = Path(t.name);
        // SaveTo takes the type and quality by address, so each round passes fresh variables and
        // the table stays as it is.
        int type = t.fileType, quality = 90;
        ASSERT_TRUE(doc->SaveTo(path, FALSE, &type, &quality, nullptr, nullptr)) << t.name;
        // ImageMagick has to recognise the file as well, so the check does not rest on the
        // program's own reader alone.
        EXPECT_EQ(Shell("identify '" + path + "' > /dev/null"), 0) << t.name;
        CQLImage copy(1, 1);
        ASSERT_TRUE(copy.Open(path, TRUE)) << t.name;
        EXPECT_EQ(copy.GetColorMode(), t.fileType == 3 ? 7 : 8) << t.name;
        // JPEG is lossy, so only its mode is checked. The others must match the picture after the
        // conversion, since the bits dropped by it are already gone.
        if (t.fileType != 1) {
            EXPECT_TRUE(SamePixels(Pixels(&copy), after)) << t.name;
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
    // Converts the picture directly, past the view and its menu, to show that the way back to 24
    // bits works.
    EXPECT_TRUE(Converted(doc->m_pImage, 8));
}
