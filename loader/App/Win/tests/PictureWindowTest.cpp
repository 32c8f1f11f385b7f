// Picture windows with real pictures: opening by path, untitled pictures, the title with its
// zoom, the zoom ladder, mouse selection clamped to the picture, copy at a zoom, undo and redo
// with their menu item, revert, the marching ants, the save kinds and the save dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QMenuBar>
#include <QMenu>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <sys/stat.h>

#include "CDirDialogs.h"
#include "FileOpenDialog.h"
#include "CFileOpenDlg.h"
#include "CFileSaveDlg.h"
#include "CQLThumbnail.h"
#include "COverwriteDlg.h"
#include "CMainFrame.h"
#include "CPanoImage.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CPhotoView.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CThumbDocTemplate.h"
#include "LumbraTestSupport.h"
#include "LumbraWindowFixture.h"
#include "Win32/CCmdUI.h"
#include "Win32/CMDIChildWnd.h"
#include "WindowPlacement.h"
#include "WindowTexts.h"
#include "files/WholeFile.h"
#include "testing/FileFixtures.h"
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace lumbratest;

namespace {

// Each test gets its own temporary folder, application object, main frame and one 120 x 90 JPEG,
// and opens real documents through the application's own open path. SetUp wires the members
// together in a fixed order; TearDown takes the window side down by hand before the members
// themselves are destroyed.
class PictureWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both members are constructed before SetUp runs, so this is the first place where their
        // success can be asserted. A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(res.loaded);
        ASSERT_TRUE(dir.isValid());
        app.m_pszAppName = "Lumbra";
        app.SetRegistryKey("KORVATH\\");
        app.LoadStdProfileSettings(4);
        // Assigned after the settings call, so that whatever that call leaves in this field does
        // not decide how the tests run.
        app.m_settings.makeThumb = 1;
        // A fatal assertion inside a helper only returns from the helper; this wrapper passes it
        // on and stops SetUp before a null frame is used.
        ASSERT_NO_FATAL_FAILURE(lumbratest::ShowMainFrame(app, frame));
        lumbratest::AddDocTemplates(app);
        jpg = dir.filePath("p.jpg").toStdString();
        // The swirled gradient gives the picture different colours from place to place. The pixel
        // comparisons below need that: in a flat picture a copy taken at the wrong offset would
        // look right.
        ASSERT_EQ(Shell("convert -size 120x90 gradient:yellow-navy -swirl 60 -quality 92 '" + jpg + "'"), 0);
    }
    void TearDown() override
    {
        // Several tests leave documents modified. Clearing the flags first keeps the close below
        // from asking about unsaved changes. The loop walks a copy of the list, so it does not
        // depend on the template's own vector staying unchanged.
        for (CDocument* doc : std::vector<CDocument*>(app.m_pPhotoTemplate->Documents()))
            doc->SetModifiedFlag(FALSE);
        app.CloseAllDocuments();
        // The application object outlives the frame, so its pointers are cleared before the frame
        // is deleted.
        app.m_pMainWnd = nullptr;
        app.m_pMainFrame = nullptr;
        delete frame;
    }
    // Gives null both when the application refuses the file and when the document it returns is
    // not a picture document, so callers test the result before using it.
    CPhotoDoc* Open(const std::string& path)
    {
        return dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(path)));
    }
    // Opening the picture shows one stop box with this text and opens no window.
    void ExpectRefused(const std::string& path, const std::string& text)
    {
        // The recorder has to be alive before the open, since the box appears during that call.
        BoxRecorder boxes;
        EXPECT_EQ(Open(path), nullptr);
        // The count is asserted before the first element is read. The assertion only leaves this
        // helper, so a caller that loops over several files goes on to the next one.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, text);
        // The style word carries the button set as well, so only the icon part is compared.
        EXPECT_EQ(boxes.boxes[0].style & MB_ICONSTOP, MB_ICONSTOP);
        // A refused open must leave neither a document in the template nor an empty child window
        // in the main frame; the two are checked apart because either could be left without the
        // other.
        EXPECT_TRUE(app.m_pPhotoTemplate->Documents().empty());
        EXPECT_TRUE(frame->findChild<QMdiArea*>()->subWindowList().isEmpty());
    }
    // Takes the first view, so the document must have at least one; front() on an empty list is
    // undefined.
    static CPhotoView* ViewOf(CPhotoDoc* doc) { return dynamic_cast<CPhotoView*>(doc->Views().front()); }
    // Asks for the state of a command by sending its update notification: the target's handler
    // writes the answer into the CCmdUI, and the command itself is not carried out.
    static bool Enabled(CCmdTarget* target, UINT id)
    {
        CCmdUI ui(id);
        target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        return ui.m_bEnabled;
    }
    // Lists the menu items as "number=text", for example "57643=&Undo". The update comes first
    // because labels that depend on the state of the active view are refreshed by it. Only the
    // items directly in each top-level menu are walked, not those of nested menus.
    std::vector<std::string> MenuCommands()
    {
        std::vector<std::string> ids;
        frame->UpdateCommandUI();
        for (QAction* a : frame->menuBar()->actions())
            if (a->menu())
                for (QAction* item : a->menu()->actions())
                    ids.push_back(item->objectName().toStdString() + "=" + item->text().toStdString());
        return ids;
    }
    // The match is exact, with the "&" of the shortcut letter included, so one call checks the
    // command number and its label together.
    bool InMenu(UINT id, const std::string& text)
    {
        for (const std::string& item : MenuCommands())
            if (item == std::to_string(id) + "=" + text)
                return true;
        return false;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the resources and the folder exist before the application object and are still
    // there when it goes.
    ResourcesInstalled res;
    QTemporaryDir dir;
    CQLApp app;
    // Filled in by SetUp and deleted by TearDown; no smart pointer owns it.
    CMainFrame* frame = nullptr;
    std::string jpg;
};

}  // namespace

TEST_F(PictureWindowTest, OpensAPictureFileIntoAWindowTitledWithItsZoom)
{
    BoxRecorder boxes;
    // The path is passed in double quotes, as it may come from a command line; the document must
    // end up with the bare path.
    CPhotoDoc* doc = Open("\"" + jpg + "\"");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->m_pImage, nullptr);
    // The expected path is resolved too, because the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(doc->GetPathName(), QFileInfo(QString::fromStdString(jpg)).canonicalFilePath().toStdString());
    EXPECT_EQ(doc->GetTitle(), "p.jpg (1:1)");
    EXPECT_FALSE(doc->IsModified());
    CPhotoView* view = ViewOf(doc);
    EXPECT_EQ(view->m_rcPicture.right, 120);
    EXPECT_EQ(view->m_rcPicture.bottom, 90);
    // A second open shows the first window and message 405.
    EXPECT_EQ(Open(jpg), doc);
    // The recorder has been alive since before the first open, so a count of one also shows that
    // the first open brought up no box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "p.jpg is open already.");
    // The view draws the picture's colours.
    QImage shot(view->size(), QImage::Format_RGB32);
    view->render(&shot);
    // If the view had drawn nothing, or only one background colour, the two points would be equal.
    EXPECT_NE(shot.pixel(2, 2), shot.pixel(60, 80));
}

// One rule for where the picture sits: at the top-left corner of the window's client area,
// in the normal frame (sized to the picture) and in a maximised one (which fills the client
// area of the main window, the rest in the window colour).
TEST_F(PictureWindowTest, AMaximisedPictureWindowShowsThePictureAtItsTopLeftAsTheNormalOneDoes)
{
    BoxRecorder boxes;
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    CMDIChildWnd* child = view->GetParentFrame();
    QMdiSubWindow* sub = child->SubWindow();
    // Pending layout and resize events are handled before anything is measured; otherwise the
    // sizes could still be those from before the window was shown.
    QCoreApplication::processEvents();
    // Finds the picture by what is drawn: it scans row by row for the first pixel that differs
    // from the window colour. This works because the picture's corner is yellowish, unlike the
    // background. If nothing is drawn the point stays (-1, -1), which fails the comparisons.
    auto pictureCorner = [&] {
        QImage shot(view->size(), QImage::Format_RGB32);
        view->render(&shot);
        const QRgb base = view->palette().color(QPalette::Base).rgb();
        QPoint first(-1, -1);
        // The outer condition ends the scan once a pixel is found; the inner break leaves only the
        // current row.
        for (int y = 0; y < shot.height() && first.x() < 0; ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != base) {
                    first = QPoint(x, y);
                    break;
                }
        // Converted to the coordinates of the MDI subwindow, the same system as the child frame's
        // origin and contentsRect() that it is compared with.
        return view->mapTo(sub, first);
    };
    const QPoint normal = pictureCorner();
    EXPECT_EQ(normal, child->mapTo(sub, QPoint(0, 0)));

    sub->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(child->mapTo(sub, QPoint(0, 0)), child->size()), sub->contentsRect())
        << "the maximised frame fills the window";
    // The view must have well over 100 spare pixels each way. Centring the picture would then move
    // its corner by at least 50, so the next check can tell the two placements apart.
    EXPECT_GT(view->width(), 120 + 100);
    EXPECT_GT(view->height(), 90 + 100);
    EXPECT_EQ(pictureCorner(), sub->contentsRect().topLeft()) << "the picture at the top-left, not centred on one axis";
    EXPECT_EQ(view->DisplayedPicture().left, 0);
    EXPECT_EQ(view->DisplayedPicture().top, 0);

    sub->showNormal();
    QCoreApplication::processEvents();
    const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
    // The width helper measures the whole subwindow, borders included, while the limit is set on
    // the frame inside it, hence the two borders taken off. With a title width of 180 and borders
    // of 4 the limit would be 172; with a title width of 100 it would be 92, and the picture's 120
    // wins.
    EXPECT_EQ(child->maximumSize(), QSize(std::max(120, zel::forms::mdiWidthForTitle(sub) - 2 * border), 90))
        << "back in the normal state the picture's size limits the frame (as wide as its title needs)";
    EXPECT_TRUE(boxes.boxes.empty());
}

// A picture window fits its picture, but never so narrow that its title bar cuts the title:
// a small picture sits at the top-left of a window as wide as its title, a large one gets a
// window of its own size; a title that grows (the modified mark) widens the window.
TEST_F(PictureWindowTest, APictureWindowFitsItsPictureAndShowsItsWholeTitle)
{
    BoxRecorder boxes;
    const std::string small = dir.filePath("a-small-picture.jpg").toStdString();
    const std::string large = dir.filePath("l.jpg").toStdString();
    // The sizes are chosen to fall on either side of the title's width: 48 pixels are too few for
    // the long name with its zoom, and 400 are more than the short name needs.
    ASSERT_EQ(Shell("convert -size 48x36 xc:orange '" + small + "' && convert -size 400x300 xc:navy '" + large + "'"), 0);
    struct Case {
        const std::string* path;
        bool titleWidens;  // the title, not the picture, sets the width
    };
    for (const Case& c : {Case{&small, true}, Case{&large, false}}) {
        SCOPED_TRACE(*c.path);
        CPhotoDoc* doc = Open(*c.path);
        ASSERT_NE(doc, nullptr);
        CPhotoView* view = ViewOf(doc);
        CMDIChildWnd* child = view->GetParentFrame();
        QMdiSubWindow* sub = child->SubWindow();
        QCoreApplication::processEvents();
        // The height follows the picture in both cases; only the width is ever stretched for the
        // title.
        EXPECT_EQ(child->height(), view->m_rcPicture.bottom) << "as high as the picture";
        // The two branches measure different widgets on purpose: the title's width is that of the
        // whole subwindow, the picture's width that of the frame within the borders.
        if (c.titleWidens)
            EXPECT_EQ(sub->width(), zel::forms::mdiWidthForTitle(sub));
        else
            EXPECT_EQ(child->width(), view->m_rcPicture.right) << "as wide as the picture";
        // gtest evaluates the streamed message only when the check fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(zel::forms::cutTexts(frame).empty()) << zel::forms::cutTexts(frame).front().text.toStdString();
        EXPECT_EQ(view->DisplayedPicture().left, 0);
        EXPECT_EQ(view->DisplayedPicture().top, 0);
        const int before = sub->width();
        doc->SetModifiedFlag(TRUE);  // "*" joins the title
        QCoreApplication::processEvents();
        // The helper is called again after the mark has joined the title, so the small window must
        // match the new, longer text. The large one has room to spare and must keep the width it
        // had.
        EXPECT_EQ(sub->width(), c.titleWidens ? zel::forms::mdiWidthForTitle(sub) : before);
        EXPECT_TRUE(zel::forms::cutTexts(frame).empty());
        doc->SetModifiedFlag(FALSE);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// Progressive and arithmetic-coded JPEGs (made by cjpeg) are valid pictures of kinds the
// loader does not read: the picture window says the format is not supported, not that the
// data are damaged, and no window opens.
TEST_F(PictureWindowTest, ProgressiveAndArithmeticJpegsSayTheFormatIsNotSupported)
{
    const std::string ppm = dir.filePath("p.ppm").toStdString();
    // cjpeg takes PPM input, so the fixture's JPEG is decoded first. Both test files then hold the
    // same picture and differ only in how it is coded, which leaves the coding as the reason for
    // the refusal.
    ASSERT_EQ(Shell("djpeg -outfile '" + ppm + "' '" + jpg + "'"), 0);
    // Each word serves both as the cjpeg switch and as the file name: "progressive" gives "cjpeg
    // -progressive" and progressive.jpg.
    for (const char* kind : {"progressive", "arithmetic"}) {
        SCOPED_TRACE(kind);
        const std::string path = dir.filePath(QString(kind) + ".jpg").toStdString();
        ASSERT_EQ(Shell(std::string("cjpeg -") + kind + " -outfile '" + path + "' '" + ppm + "'"), 0);
        ExpectRefused(path, "The picture could not be processed.\n\nThis picture format is not supported.");
    }
}

// A JPEG whose coded data stops part way decodes to the rows it has and filler below; the
// picture window refuses it with the damaged-file box instead of showing a padded picture.
// The file is left as it was and no window opens.
TEST_F(PictureWindowTest, ATruncatedJpegGivesTheDamagedFileBoxAndNoWindow)
{
    const std::string big = dir.filePath("big.jpg").toStdString();
    // Larger than the fixture's picture, so that a cut at two thirds falls in the coded data, far
    // behind the headers at the front of the file.
    ASSERT_EQ(Shell("convert -size 320x240 gradient:yellow-navy -swirl 90 -quality 92 '" + big + "'"), 0);
    QFile whole(QString::fromStdString(big));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    whole.close();
    const std::string cut = dir.filePath("cut.jpg").toStdString();
    {
        // The block closes the file, and so flushes it, before the picture window reads it.
        QFile f(QString::fromStdString(cut));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(bytes.size() * 2 / 3));
    }
    // The picture box's heading over the text of damaged JPEG data (the codec's "unexpected
    // end of file", passed on by the image library).
    ExpectRefused(cut, "The picture could not be processed.\n\nThe JPEG data are not valid.");
    QFile after(QString::fromStdString(cut));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Compares every byte with what was written, so a repair or a rewrite during the failed open
    // would show.
    EXPECT_EQ(after.readAll(), bytes.left(bytes.size() * 2 / 3));
    // The whole file opens, without a box.
    BoxRecorder boxes;
    // This is the control: the same bytes in full are accepted, so the missing third alone caused
    // the refusal above.
    EXPECT_NE(Open(big), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PictureWindowTest, PicturesWithoutAFileAreUntitledOneAndTwo)
{
    CPhotoDoc* source = Open(jpg);
    ASSERT_NE(source, nullptr);
    // Each duplicate becomes a document with no path. The expected titles show that untitled
    // pictures have a count of their own, not raised by the named one, and that they start out
    // modified.
    source->OnDuplicate();
    source->OnDuplicate();
    std::vector<std::string> titles;
    for (CDocument* d : app.m_pPhotoTemplate->Documents())
        titles.push_back(d->GetTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"p.jpg (1:1)", "Untitled-1* (1:1)", "Untitled-2* (1:1)"}));
    // Documents are listed in the order they were opened, so index 1 is the first duplicate.
    auto* second = dynamic_cast<CPhotoDoc*>(app.m_pPhotoTemplate->Documents()[1]);
    EXPECT_TRUE(second->IsModified());
    EXPECT_TRUE(second->GetPathName().empty());
    // Revert of a picture that was never saved leaves it modified.
    BoxRecorder yes(6);
    // The recorder answers Yes (6), so the revert gets past its question. With another answer, the
    // flag would stay set merely because the user had declined.
    ViewOf(second)->OnRevert();
    EXPECT_TRUE(second->IsModified());
    ASSERT_EQ(yes.boxes.size(), 1u);
    EXPECT_EQ(yes.boxes[0].text, "Revert to the picture as it was last saved?");
}

TEST_F(PictureWindowTest, ZoomLadderWithItsDisabledEnds)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    std::vector<std::string> seen;
    auto factor = [&] { return std::to_string(view->m_nZoomNum) + "/" + std::to_string(view->m_nZoomDen); };
    // Three steps up from 1:1 reach the top of the ladder at 4:1; the six steps down in the second
    // loop pass 1:1 again and end at 1:4, so every rung is seen.
    for (int i = 0; i < 3; ++i) {
        view->OnZoomIn();
        seen.push_back(factor());
    }
    // 32807 is the zoom-in command and 32808 zoom-out. At each end only the one that would leave
    // the ladder is disabled.
    EXPECT_FALSE(Enabled(view, 32807));
    EXPECT_TRUE(Enabled(view, 32808));
    EXPECT_EQ(doc->GetTitle(), "p.jpg (4:1)");
    for (int i = 0; i < 6; ++i) {
        view->OnZoomOut();
        seen.push_back(factor());
    }
    EXPECT_FALSE(Enabled(view, 32808));
    EXPECT_TRUE(Enabled(view, 32807));
    EXPECT_EQ(seen, (std::vector<std::string>{"2/1", "3/1", "4/1", "3/1", "2/1", "1/1", "1/2", "1/3", "1/4"}));
    EXPECT_EQ(doc->GetTitle(), "p.jpg (1:4)");
    const RECT shown = view->ZoomRectSize(view->m_rcPicture);
    // At 1:4 the width is 120 / 4 = 30, and the height 90 / 4 = 22.5 is cut down to 22, not
    // rounded up.
    EXPECT_EQ(shown.right, 30);
    EXPECT_EQ(shown.bottom, 22);
}

TEST_F(PictureWindowTest, MouseSelectionIsClampedAndCopiedInPicturePixels)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    view->OnZoomIn();  // 2:1
    QApplication::processEvents();
    // A 10 x 10 display selection at zoom 2 is 5 x 5 picture pixels.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(view, QPoint(30, 30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(30, 30));
    // The selection is kept in picture pixels: display point 20 becomes 10 and 30 becomes 15 at
    // 2:1. Right and bottom lie just outside it, so 15 - 10 gives the 5 pixels that are copied.
    EXPECT_EQ(view->m_rcSelection.left, 10);
    EXPECT_EQ(view->m_rcSelection.top, 10);
    EXPECT_EQ(view->m_rcSelection.right, 15);
    EXPECT_EQ(view->m_rcSelection.bottom, 15);
    EXPECT_TRUE(view->MarqueeRunning());
    // 57634 is the standard Edit Copy command; here it is enabled only while there is a selection.
    EXPECT_TRUE(Enabled(view, 57634));
    view->OnEditCopy();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(5, 5));
    const QImage whole = doc->m_pImage->CreateBitmap(ImageRect{0, 0, 120, 90});
    // The top byte is masked off because alpha may differ between the clipboard image and the
    // bitmap while the colours agree.
    EXPECT_EQ(copied.pixel(0, 0) & 0xFFFFFF, whole.pixel(10, 10) & 0xFFFFFF);
    // The last copied pixel, (4, 4), must be picture pixel (14, 14); an edge that was off by one
    // would show here or in the size.
    EXPECT_EQ(copied.pixel(4, 4) & 0xFFFFFF, whole.pixel(14, 14) & 0xFFFFFF);
    // Dragging past the picture stops at its edge.
    view->OnZoomOut();  // 1:1
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 70));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(400, 400));
    // No move is sent between press and release, so the release point alone has to extend the
    // selection. From (400, 400) it is pulled back to the picture's exclusive corner, (120, 90).
    EXPECT_EQ(view->m_rcSelection.right, 120);
    EXPECT_EQ(view->m_rcSelection.bottom, 90);
    // A click outside the picture clears the selection and starts none.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_FALSE(view->HasSelection());
    EXPECT_FALSE(view->MarqueeRunning());
    EXPECT_FALSE(Enabled(view, 57634));
    // A click without a drag leaves no selection.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(30, 30));
    // Press and release fall on the same point inside the picture, which must count as no
    // selection at all and not as an empty one that still has a marquee.
    EXPECT_FALSE(view->HasSelection());
    EXPECT_FALSE(view->MarqueeRunning());
}

TEST_F(PictureWindowTest, MarqueeStopsOnDeactivationAndRestarts)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    view->OnEditSelectAll();
    EXPECT_TRUE(view->MarqueeRunning());
    EXPECT_EQ(view->m_rcSelection.right, 120);
    // Deactivation stops only the animation. The rectangle is kept, and that is what lets the
    // activation below start the marquee again without a new selection.
    view->OnActivateView(false);
    EXPECT_FALSE(view->MarqueeRunning());
    EXPECT_TRUE(view->HasSelection());
    view->OnActivateView(true);
    EXPECT_TRUE(view->MarqueeRunning());
    view->ClearSelection(true);
    EXPECT_FALSE(view->MarqueeRunning());
}

TEST_F(PictureWindowTest, UndoAndRedoRelabelTheirMenuItem)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    CPhotoView* view = ViewOf(doc);
    EXPECT_FALSE(Enabled(view, 57643));
    // The turn is made on the image itself and not through a document command. So the test has to
    // switch the menu item on by hand, and the modified flag is never set, which the last check of
    // this test relies on.
    ASSERT_TRUE(doc->m_pImage->Rotate(1));
    view->SetUndoMenuItem(true);
    EXPECT_TRUE(Enabled(view, 57643));
    EXPECT_TRUE(InMenu(57643, "&Undo"));
    view->OnEditUndo();
    // A quarter turn swaps 120 x 90 to 90 x 120. A right edge of 120 therefore means the old
    // picture is back, and 90 after the redo means the turned one.
    EXPECT_EQ(view->m_rcPicture.right, 120) << "the picture before the turn";
    EXPECT_TRUE(InMenu(57644, "&Redo"));
    // Undo (57643) and Redo (57644) share one menu item that changes both number and label, so the
    // old pair must be gone once the new one shows.
    EXPECT_FALSE(InMenu(57643, "&Undo"));
    view->OnEditRedo();
    EXPECT_EQ(view->m_rcPicture.right, 90);
    EXPECT_TRUE(InMenu(57643, "&Undo"));
    // Undo and redo swap the pictures without touching the flag, which was clear from the start.
    EXPECT_FALSE(doc->IsModified()) << "undo and redo leave the flag";
}

TEST_F(PictureWindowTest, SaveKindsAndWhatEachDoes)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    const std::string own = doc->GetPathName();
    struct Case {
        std::string path;
        BOOL replace;
        bool conversion;
        int kind;
    };
    // The document's own path without a conversion gives 134, whatever the replace flag. With a
    // conversion, or with another path that the document takes over, it is 135; another path that
    // it does not take over is a copy, 136. The upper-case path counts as another file, so the
    // comparison respects case.
    const Case table[] = {{own, TRUE, false, 134},
                          {own, FALSE, false, 134},
                          {own, TRUE, true, 135},
                          {own + ".x", TRUE, false, 135},
                          {own + ".x", FALSE, false, 136},
                          {QString::fromStdString(own).toUpper().toStdString(), FALSE, false, 136}};
    for (const Case& c : table)
        EXPECT_EQ(doc->SaveKind(c.path, c.replace, c.conversion), c.kind) << c.path;

    // A copy leaves the document as it was; a save as takes the new file.
    ASSERT_TRUE(doc->m_pImage->Flip(0));
    // Set by hand, since a flip on the image does not go through the document. Without it, the
    // check that a copy leaves the document modified would have nothing to show.
    doc->SetModifiedFlag(TRUE);
    const std::string copy = dir.filePath("copy.tif").toStdString();
    const int tiff = 2, quality = 70;
    // Format and quality are passed by pointer. FALSE asks for a copy, so the path and the flag
    // must stay as they were even though the file is written.
    ASSERT_TRUE(doc->SaveTo(copy, FALSE, &tiff, &quality, nullptr, nullptr));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), own);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(copy)));
    const std::string other = dir.filePath("other.bmp").toStdString();
    const int bitmap = 3;
    // The same call with TRUE moves the document to the new file: the path and the title change
    // and the flag is cleared.
    ASSERT_TRUE(doc->SaveTo(other, TRUE, &bitmap, &quality, nullptr, nullptr));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), other);
    EXPECT_EQ(doc->GetTitle(), "other.bmp (1:1)");
    // Saving in place writes the file again; nothing is left to undo.
    ASSERT_TRUE(doc->m_pImage->Flip(1));
    doc->SetModifiedFlag(TRUE);
    // The document belongs to other.bmp by now, so this writes that file and not the JPEG it was
    // opened from.
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->m_pImage->m_pUndoImage, nullptr);
}

TEST_F(PictureWindowTest, AReadOnlyFileAsksBeforeTheSaveDialog)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    const std::string before = QFile(QString::fromStdString(jpg)).open(QIODevice::ReadOnly) ? "" : "";
    ASSERT_EQ(::chmod(jpg.c_str(), 0444), 0);
    // The recorder answers Cancel (2). The save then ends at the question, returns false and never
    // reaches the dialog, which would wait for a user.
    BoxRecorder cancel(2);
    EXPECT_FALSE(doc->DoFileSave());
    ASSERT_EQ(cancel.boxes.size(), 1u);
    EXPECT_NE(cancel.boxes[0].text.find("is read-only"), std::string::npos);
    ::chmod(jpg.c_str(), 0644);
}

// A named pipe, a device or a link put at the name while Save As writes the picture is left
// there, and the user hears of it in one box, whether the name was free or held a file.
TEST_F(PictureWindowTest, SaveAsOntoANodeThatAppearsMeanwhileShowsOneBox)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    const std::string elsewhere = dir.filePath("elsewhere.jpg").toStdString();
    struct Row {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    // Nothing in the test creates the file the link points to, so a save that followed the link
    // would write to a name that was free until then.
    const Row rows[] = {
        {"a named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"a device", [](const std::string& p) { return zel::testing::makeDeviceNode(p); }},
        {"a link", [&](const std::string& p) { return ::symlink(elsewhere.c_str(), p.c_str()) == 0; }},
    };
    for (const Row& row : rows) {
        // The number is read as two bits: bit 0 puts a file at the target first, bit 1 makes the
        // document take the new file. So 0 is a copy to a free name and 3 is Save As over a file.
        for (const int way : {0, 1, 2, 3}) {
            // A copy or Save As (the document takes the new file), through SaveTo or DoSave.
            const bool existing = way & 1, replace = way & 2;
            SCOPED_TRACE(std::string(row.name) + (existing ? " over a file" : " at a free name") +
                         (replace ? ", Save As" : ", a copy"));
            const std::string target = dir.filePath("saved.jpg").toStdString();
            const std::string node = dir.filePath("node").toStdString();
            if (existing)
                ASSERT_EQ(Shell("cp '" + jpg + "' '" + target + "'"), 0);
            // The node is made under another name first, so that it can be identified before the
            // save moves it into place.
            ASSERT_TRUE(row.make(node)) << std::strerror(errno);
            struct stat made {};
            // lstat looks at the node itself. stat would follow the link to a file that does not
            // exist and fail.
            ASSERT_EQ(::lstat(node.c_str(), &made), 0);
            // Arranges for the node to appear at the target's name at the last moment, after the
            // picture is written and before it is placed. A check made earlier in the save cannot
            // see it.
            zel::files::setSwapBeforePlace(node);
            BoxRecorder boxes;
            // Both calls get an explicit path, so no dialog opens, and both must report failure.
            EXPECT_FALSE(replace ? doc->DoSave(target, TRUE) : doc->SaveTo(target, FALSE, nullptr, nullptr, nullptr, nullptr));
            zel::files::setSwapBeforePlace("");
            EXPECT_EQ(boxes.boxes.size(), 1u);
            for (const auto& box : boxes.boxes)
                EXPECT_NE(box.text.find("saved.jpg"), std::string::npos) << box.text;
            struct stat now {};
            ASSERT_EQ(::lstat(target.c_str(), &now), 0);
            // A rename keeps the inode number, so an equal number proves that the very node made
            // above is still at the target and was not replaced by the picture.
            EXPECT_EQ(now.st_ino, made.st_ino) << "the node is at the name";
            ::unlink(target.c_str());
            ::unlink(node.c_str());
        }
    }
}

TEST_F(PictureWindowTest, SaveAsThroughTheDialogAppendsTheChosenTypesExtension)
{
    CPhotoDoc* doc = Open(jpg);
    ASSERT_NE(doc, nullptr);
    bool seen = false;
    std::string proposed;
    // DoSave does not return until its dialog closes, so the dialog is driven from a timer queued
    // beforehand, which fires inside the dialog's own event loop. If another widget is active the
    // callback gives up and the flag stays false, which is checked afterwards.
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CFileSaveDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        seen = true;
        proposed = dlg->FileNameText();
        EXPECT_EQ(dlg->SelectedSaveType(), 2) << "the picture's JPEG at normal quality";
        dlg->setDirectory(dir.path());
        dlg->selectNameFilter(dlg->nameFilters().at(3));  // TIFF
        // Selecting a filter from code does not send the signal that a user's choice sends, so it
        // is emitted here to make the dialog change the extension.
        emit dlg->filterSelected(dlg->nameFilters().at(3));
        EXPECT_EQ(dlg->FileNameText(), "p.TIF") << "the new entry's extension replaces the old";
        // The name is given without an extension; accepting the dialog must add that of the chosen
        // type, turning "saved" into "saved.TIF".
        dlg->selectFile(dir.filePath("saved"));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // dialog's own version still runs.
        static_cast<QDialog*>(dlg)->accept();
    });
    EXPECT_TRUE(doc->DoSave(std::string(), TRUE));
    EXPECT_TRUE(seen);
    EXPECT_EQ(proposed, "p.jpg");
    const std::string saved = dir.filePath("saved.TIF").toStdString();
    EXPECT_EQ(doc->GetPathName(), saved);
    EXPECT_EQ(doc->m_pImage->GetFileFormat(), 2);
    // An outside tool reads the format from the file's content, so a JPEG that merely carried the
    // new extension would be found out.
    FILE* probe = ::popen(("identify -format %m '" + saved + "'").c_str(), "r");
    // Zeroed, so that the comparison below sees an empty string, and fails plainly, if the tool
    // gives no output.
    char buf[16] = {};
    if (probe) {
        std::fgets(buf, sizeof buf, probe);
        ::pclose(probe);
    }
    EXPECT_STREQ(buf, "TIFF");
}

TEST(FolderDialogs, FoldersComeBackWithTheirSlash)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    struct Case {
        const char* folder;
        const char* open;
    };
    // The four cases cover a missing slash, one already there, several reduced to one, and the
    // root, which must not become "//".
    for (const Case& c : {Case{"/a/b", "/a/b/"}, Case{"/a/b/", "/a/b/"}, Case{"/a/b//", "/a/b/"}, Case{"/", "/"}})
        EXPECT_EQ(CDirOpenDlg::WithOneSlash(c.folder), c.open) << c.folder;
    QTemporaryDir dir;
    CDirOpenDlg open;
    // Both folder dialogs start in the user's pictures folder, not in the working folder.
    EXPECT_EQ(open.directory().absolutePath(), QDir(zel::forms::picturesFolder()).absolutePath());
    EXPECT_EQ(CDirSaveDlg().directory().absolutePath(), QDir(zel::forms::picturesFolder()).absolutePath());
    EXPECT_NE(open.directory().absolutePath(), QDir::currentPath());
    // The callback is queued before DoModal, as that call returns only once the dialog has been
    // accepted.
    QTimer::singleShot(0, [&] {
        open.setDirectory(dir.path());
        open.selectFile(dir.path());
        static_cast<QDialog&>(open).accept();
    });
    ASSERT_EQ(open.DoModal(), 1);
    EXPECT_EQ(open.GetFolder(), dir.path().toStdString() + "/");
    EXPECT_FALSE(QFile::exists(dir.filePath("Junk"))) << "no file is made in the folder";
}

TEST(FolderDialogs, SaveDialogGivesOnlyTheConversionsTicked)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    QTemporaryDir dir;
    {
        CDirSaveDlg dlg;
        dlg.SetTitle(136);
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Save a Copy");
        QTimer::singleShot(0, [&] {
            // Nothing is ticked in this first dialog, so the fields that belong to the check boxes
            // must be disabled.
            EXPECT_FALSE(dlg.m_pSaveType->isEnabled());
            EXPECT_FALSE(dlg.m_pWidth->isEnabled());
            EXPECT_EQ(dlg.m_pSaveType->currentText().toStdString(), "JPEG normal quality");
            EXPECT_EQ(dlg.m_pPixelType->count(), 5);
            dlg.setDirectory(dir.path());
            dlg.selectFile(dir.path());
            static_cast<QDialog&>(dlg).accept();
        });
        ASSERT_EQ(dlg.DoModal(), 1);
        // -1 is a value the dialog would not give, so it shows whether a getter that returns false
        // has written to its arguments.
        int a = -1, b = -1;
        EXPECT_FALSE(dlg.GetConvert(&a, &b));
        EXPECT_FALSE(dlg.GetPixelType(&a));
        EXPECT_FALSE(dlg.GetResize(&a, &b));
        EXPECT_EQ(a, -1) << "nothing is written without its check box";
        EXPECT_EQ(dlg.GetFolder(), dir.path().toStdString() + "/");
    }
    {
        CDirSaveDlg dlg;
        QTimer::singleShot(0, [&] {
            dlg.m_pConvert->setChecked(true);
            EXPECT_TRUE(dlg.m_pSaveType->isEnabled());
            // The position in the list is not the value returned: entry 3 comes back as type 2
            // with quality 70, and entry 4 of the pixel types comes back as 1.
            dlg.m_pSaveType->setCurrentIndex(3);  // TIFF
            dlg.m_pChangePixelType->setChecked(true);
            dlg.m_pPixelType->setCurrentIndex(4);  // bilevel
            dlg.m_pResize->setChecked(true);
            dlg.m_pWidth->setValue(320);
            dlg.m_pHeight->setValue(240);
            dlg.setDirectory(dir.path());
            dlg.selectFile(dir.path());
            static_cast<QDialog&>(dlg).accept();
        });
        ASSERT_EQ(dlg.DoModal(), 1);
        // Started at zero, which none of the expected results equals, so each value checked below
        // must have come from the dialog.
        int type = 0, quality = 0, pixel = 0, w = 0, h = 0;
        EXPECT_TRUE(dlg.GetConvert(&type, &quality));
        EXPECT_EQ(type, 2);
        EXPECT_EQ(quality, 70);
        EXPECT_TRUE(dlg.GetPixelType(&pixel));
        EXPECT_EQ(pixel, 1);
        EXPECT_TRUE(dlg.GetResize(&w, &h));
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
    }
}

TEST(FolderDialogs, OverwriteQuestionAnswersOneSevenOrTwo)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    for (UINT button : {1u, 7u, 2u}) {
        // Each answer gets a new dialog, so no result is carried over from the one before. DoModal
        // returns the number of the button that was clicked.
        COverwriteDlg dlg;
        dlg.m_strMessage = "/tmp/x/P0001.JPG exists already. Replace it?";
        QTimer::singleShot(0, [&] {
            // The message is assigned before DoModal and read from the control while the dialog
            // runs, which shows that it is carried over when the dialog starts.
            EXPECT_EQ(dlg.GetDlgItemText(1059), dlg.m_strMessage);
            if (auto* b = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(button)))
                b->click();
        });
        EXPECT_EQ(dlg.DoModal(), int(button));
    }
}

TEST_F(PictureWindowTest, OpenDialogPreviewAndItsMakeThumbnailButton)
{
    // This dialog is never run modally; the test selects the file and calls the preview update
    // itself, so no event loop or timer is needed.
    CFileOpenDlg dlg(true, res.lib.LoadString(200), nullptr);
    ASSERT_NE(dlg.m_pMakeThumbnail, nullptr);
    EXPECT_TRUE(dlg.m_pShowPreview->isChecked());
    dlg.setDirectory(dir.path());
    dlg.selectFile(QString::fromStdString(jpg));
    dlg.UpdatePreview(false);
    ASSERT_NE(dlg.m_pPreview, nullptr);
    EXPECT_FALSE(dlg.m_pPreview->HasImage()) << "the file has no thumbnail yet";
    // The button is offered just when the selected picture has no thumbnail; once one has been
    // made it must go off.
    EXPECT_TRUE(dlg.m_pMakeThumbnail->isEnabled());
    BoxRecorder boxes;
    // The click stores a thumbnail in the JPEG itself and then refreshes the preview, so the two
    // checks after it read what the changed file now holds.
    dlg.m_pMakeThumbnail->click();
    EXPECT_TRUE(boxes.boxes.empty());
    // The pointer is tested again because the preview can be taken away and made anew while the
    // dialog lives, as the check box below shows.
    ASSERT_NE(dlg.m_pPreview, nullptr);
    EXPECT_TRUE(dlg.m_pPreview->HasImage()) << "the thumbnail now in the file is shown";
    EXPECT_FALSE(dlg.m_pMakeThumbnail->isEnabled());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"p.jpg"}) << "no temporary left";
    // Without the preview nothing is shown and the button is off.
    dlg.m_pShowPreview->setChecked(false);
    EXPECT_EQ(dlg.m_pPreview, nullptr);
    EXPECT_FALSE(dlg.m_pMakeThumbnail->isEnabled());
    dlg.m_pShowPreview->setChecked(true);
    EXPECT_NE(dlg.m_pPreview, nullptr);
}

TEST_F(PictureWindowTest, ABuiltPanoramaOpensInAnUntitledWindow)
{
    // The panorama command hands its result image and memory stream to the application,
    // which opens them as an untitled picture window.
    CPanoImage work;
    {
        // The disk file lives only in this block, so it is gone before the panorama is built from
        // the loaded data.
        CComDiskFile file(jpg.c_str());
        PanoLoadPicture(&file, &work, nullptr, nullptr);
    }
    CComImage* image = PanoMakeImage(&work, nullptr, nullptr);
    ASSERT_NE(image, nullptr);
    // The stream is fetched from the image, and the image is told that it does not own it, before
    // both are handed over together. The order matters, since the test does not touch either of
    // them after the call.
    CComFile* stream = image->GetFile();
    image->SetStreamNotOwned(1);
    app.OpenPanoramaWindow(image, stream);
    ASSERT_EQ(app.m_pPhotoTemplate->Documents().size(), 1u);
    auto* doc = dynamic_cast<CPhotoDoc*>(app.m_pPhotoTemplate->Documents().front());
    ASSERT_NE(doc, nullptr);
    // The window has no file behind it, so it takes the first untitled number and starts out
    // modified.
    EXPECT_EQ(doc->GetTitle(), "Untitled-1* (1:1)");
    int width = 0, height = 0;
    doc->m_pImage->GetSize(&width, &height);
    // The panorama was made from a single picture, so the result must have exactly that picture's
    // size.
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 90);
}
