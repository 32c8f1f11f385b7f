// Thumbnail sheets of real folders: the folder scan (pictures only, a damaged one reported,
// thumbnails embedded only when the profile asks), sorting, panorama series and the panorama
// command's enabling, the grid and the selection by mouse, opening the selected pictures,
// cells as the user sees them, and the protect toggle.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPushButton>
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <functional>
#include "CDirDialogs.h"
#include "Win32/CDialog.h"
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CMainFrame.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CQLApp.h"
#include "CQLThumbnail.h"
#include "CThumbCell.h"
#include "CThumbDoc.h"
#include "CThumbDocTemplate.h"
#include "CThumbView.h"
#include "LumbraTestSupport.h"
#include "LumbraWindowFixture.h"
#include "PanoSeries.h"
#include "Win32/CCmdUI.h"
#include "Win32/CMDIChildWnd.h"
#include "CThumbFrame.h"
#include "ScriptedAnswers.h"
#include "testing/CtestEnvironment.h"
#include <QLabel>
#include <set>

using namespace lumbratest;

namespace {

// Builds folders of small pictures with ImageMagick, opens them as thumbnail sheets in the real
// main window and checks documents, views, cells and files together. Commands go through OnCmdMsg
// and the mouse through QTest, so handlers run as they do for a user. Most tests make files first,
// open the sheet under a box recorder, act on the view or document, and then read state back from
// the thumbnails or the disk. The thumbnails carry the selection and protection flags, which the
// document and its cells both use.
std::string Bytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

bool Enabled(CCmdTarget* target, UINT id, int* check = nullptr)
{
    CCmdUI ui(id);
    // Asks the target through the same route that updates menus: the handler writes its answer
    // into the CCmdUI, and the caller reads it from there.
    target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    if (check)
        *check = ui.m_nCheck;
    return ui.m_bEnabled;
}

// A thumbnail standing for a picture of the given name and time (no file behind it).
CQLThumbnail* Named(const std::string& name, time_t time = 0)
{
    // Allocated here and handed over with SetThumbnails, which empties the caller's list.
    auto* t = new CQLThumbnail(1, 0);
    t->m_strName = name;
    t->m_time = time;
    return t;
}

// Gives the names in the sheet's own order, so a comparison checks sorting as well as content.
std::vector<std::string> Names(const CThumbDoc& sheet)
{
    std::vector<std::string> names;
    for (const CQLThumbnail* t : sheet.m_thumbnails)
        names.push_back(t->GetName());
    return names;
}

// Turns the selection into a pattern with one mark per thumbnail: with the second of three
// selected it is ".x.".
std::string Selected(const CThumbDoc& sheet)
{
    std::string marks;
    for (const CQLThumbnail* t : sheet.m_thumbnails)
        marks += t->m_bSelected ? 'x' : '.';
    return marks;
}

class ThumbSheetTest : public LumbraWindowFixture {
protected:
    void SetUp() override
    {
        LumbraWindowFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // tested here before the application is used.
        if (HasFatalFailure())
            return;
        // With 1 the scan leaves the picture files alone. Tests that want thumbnails embedded set
        // 0 themselves before opening the sheet.
        app.m_settings.makeThumb = 1;
    }
    // Ends with a slash, as the sheet reports its path, although OpenSheet passes the folder
    // without one.
    std::string Folder() const { return dir.path().toStdString() + "/"; }
    // A JPEG of w x h (made by ImageMagick; no thumbnail embedded).
    void Jpeg(const std::string& name, int w = 120, int h = 90, const char* colours = "yellow-navy")
    {
        // The echo runs only if convert succeeded, so comparing with "ok" checks the exit status
        // too.
        ASSERT_EQ(Sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " gradient:" + colours +
                     " -quality 90 " + Quote(Path(name)) + " && echo ok"),
                  "ok");
    }
    // The fixture folder: three pictures (JPEG and TIFF), a text file, a sub-folder holding a
    // picture, a link to a picture and a damaged JPEG.
    void MixedFolder()
    {
        Jpeg("b.jpg");
        // The capital letter matters: this name comes first only because of the letter and not its
        // case, and it is created after b.jpg so that creation order cannot pass for sorting.
        Jpeg("A.jpg", 160, 120, "red-blue");
        ASSERT_EQ(Sh("convert -size 100x75 gradient:green-white -depth 8 -compress none " + Quote(Path("c.tif")) +
                     " && echo ok"),
                  "ok");
        QFile text(QString::fromStdString(Path("notes.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
        text.close();
        ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
        ASSERT_EQ(Sh("convert -size 40x30 xc:red " + Quote(Path("sub/inner.jpg")) + " && echo ok"), "ok");
        // A JPEG cut off inside its header.
        const std::string whole = Bytes(Path("b.jpg"));
        QFile broken(QString::fromStdString(Path("broken.jpg")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // Keeps the first 40 bytes, enough for the file to be taken as a JPEG but not enough to
        // read it.
        broken.write(whole.data(), 40);
        broken.close();
        ASSERT_EQ(::symlink(Path("b.jpg").c_str(), Path("link.jpg").c_str()), 0);
    }
    CThumbDoc* OpenSheet()
    {
        return app.OpenFolderSheet(dir.path().toStdString());
    }
    // Sizes the sheet's window so that its view gets w x h.
    static void ResizeView(CThumbView* view, int w, int h)
    {
        // Climbs from the frame to the MDI sub-window, which is the widget whose size can be set.
        // Borders and scroll bars are not known here, so the window grows by the difference
        // between the wanted and the present view size.
        QWidget* outer = view->GetParentFrame();
        while (outer->parentWidget() && !outer->isWindow() && !qobject_cast<QMdiSubWindow*>(outer))
            outer = outer->parentWidget();
        outer->resize(outer->width() + w - view->width(), outer->height() + h - view->height());
        // The new size reaches the view through events, so they must run before it is measured.
        QCoreApplication::processEvents();
        ASSERT_EQ(view->size(), QSize(w, h));
    }
    // Takes the first view of the sheet and gives null if it is of another class.
    static CThumbView* ViewOf(CThumbDoc* sheet) { return dynamic_cast<CThumbView*>(sheet->Views().front()); }

    // The scripted dialogs leave their record in this file of the test folder; it reads as
    // "<missing>" if there is none.
    std::string Transcript() const { return Bytes(dir.filePath("transcript.txt").toStdString()); }

};

// Records the progress window's message line each time a picture window is shown.
class ProgressTexts : public QObject {
public:
    // Installed on the application object, so it sees the events of all widgets, including picture
    // windows that do not exist yet.
    ProgressTexts() { qApp->installEventFilter(this); }
    ~ProgressTexts() override { qApp->removeEventFilter(this); }
    std::vector<std::string> texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The moment a picture view is shown marks one picture as opened, and the progress line
        // read then belongs to it. The label is found by its control number, which serves as its
        // object name.
        if (event->type() == QEvent::Show && watched->objectName() == "CPhotoView")
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "CProgressDlg" && w->isVisible())
                    if (auto* label = w->findChild<QLabel*>("1005"))
                        texts.push_back(label->text().toStdString());
        // Lets the event go on; returning true would keep the picture window from being shown
        // properly.
        return false;
    }
};

}  // namespace

TEST_F(ThumbSheetTest, AFolderListsOnlyItsPicturesByNameAndReportsADamagedOne)
{
    MixedFolder();
    const std::vector<std::string> names{"A.jpg", "b.jpg", "broken.jpg", "c.tif", "link.jpg", "notes.txt"};
    std::map<std::string, std::string> before;
    // Taken before the scan, so that the later comparison covers the damaged file, the link and
    // the text file too.
    for (const std::string& n : names)
        before[n] = Bytes(Path(n));
    // In place before the folder is opened, because the damaged picture is reported during the
    // scan.
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Names(*sheet), (std::vector<std::string>{"A.jpg", "b.jpg", "c.tif"}))
        << "pictures only, by name ignoring case; no text file, sub-folder or link";
    EXPECT_EQ(sheet->m_nKind, 1);
    EXPECT_EQ(sheet->m_nSortOrder, 2);
    EXPECT_EQ(sheet->GetPathName(), Folder());
    EXPECT_EQ(sheet->GetTitle(), Folder() + " (3 pictures)");
    EXPECT_FALSE(sheet->IsModified());
    ASSERT_EQ(boxes.boxes.size(), 1u) << "the damaged picture is reported once, and 406 never shows";
    for (const Box& b : boxes.boxes)
        EXPECT_EQ(b.text.find("no pictures"), std::string::npos) << b.text;
    for (const std::string& n : names)
        EXPECT_EQ(Bytes(Path(n)), before[n]) << n << ": MAKE_THUMB 1 leaves every file as it was";
    // Only the two JPEG files are asked; the sheet's third entry is the TIFF.
    for (int i : {0, 1})
        EXPECT_FALSE(sheet->m_thumbnails[i]->HasImage()) << sheet->m_thumbnails[i]->GetName()
                                                         << " holds no thumbnail of its own";
    for (const std::string& recent : app.RecentFiles())
        EXPECT_NE(recent, Folder()) << "a folder is no recent file";
}

TEST_F(ThumbSheetTest, WithMakeThumbZeroTheScanEmbedsThumbnailsThroughTheSafeSave)
{
    MixedFolder();
    // Switches embedding on for this scan, so the picture files themselves are rewritten.
    app.m_settings.makeThumb = 0;
    const std::string text = Bytes(Path("notes.txt"));
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(Names(*sheet), (std::vector<std::string>{"A.jpg", "b.jpg", "c.tif"}));
    for (const CQLThumbnail* t : sheet->m_thumbnails)
        EXPECT_TRUE(t->HasImage()) << t->GetName();
    // Each file is still a whole picture of its size, read back by ImageMagick.
    EXPECT_EQ(Sh("identify -format '%m %wx%h' " + Quote(Path("A.jpg"))), "JPEG 160x120");
    EXPECT_EQ(Sh("identify -format '%m %wx%h' " + Quote(Path("b.jpg"))), "JPEG 120x90");
    // The [0] selects the first image in the TIFF, so one line is printed even if the file holds
    // further images.
    EXPECT_EQ(Sh("identify -format '%m %wx%h' " + Quote(Path("c.tif") + "[0]")), "TIFF 100x75");
    EXPECT_EQ(Bytes(Path("notes.txt")), text);
    // No temporary file is left beside the pictures.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name).join(","),
              "A.jpg,b.jpg,broken.jpg,c.tif,link.jpg,notes.txt");
}

TEST_F(ThumbSheetTest, AFolderWithoutPicturesGivesMessage406AndNoSheet)
{
    // The first round has just a sub-folder, the second a text file as well; both count as a
    // folder without pictures.
    for (int withText : {0, 1}) {
        QTemporaryDir empty;
        ASSERT_TRUE(QDir(empty.path()).mkdir("sub"));
        if (withText) {
            QFile f(empty.filePath("readme.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("text");
        }
        BoxRecorder boxes;
        EXPECT_EQ(app.OpenFolderSheet(empty.path().toStdString()), nullptr);
        ASSERT_EQ(boxes.boxes.size(), 1u) << withText;
        EXPECT_EQ(boxes.boxes[0].text, "The folder holds no pictures.");
        // A failed opening must not leave an empty document behind in the template.
        EXPECT_TRUE(app.m_pThumbTemplate->Documents().empty());
    }
}

TEST_F(ThumbSheetTest, SortingIgnoresCaseAndKeepsTiesInOrder)
{
    CThumbDoc sheet;
    // The list has two pairs that differ only in case, and two entries with time 100, so both
    // orders contain ties.
    CThumbnailList list{Named("b2.jpg", 300), Named("A.jpg", 100), Named("B2.JPG", 100), Named("a.jpg", 200),
                        Named("C.jpg", 0)};
    sheet.SetThumbnails(list);
    EXPECT_TRUE(list.empty());
    // A.jpg stays before a.jpg and b2.jpg before B2.JPG because they stood that way in the list,
    // although B2.JPG is older than b2.jpg.
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"A.jpg", "a.jpg", "b2.jpg", "B2.JPG", "C.jpg"}));
    sheet.OnSortByDate();
    EXPECT_EQ(sheet.m_nSortOrder, 1);
    // Oldest first: times 0, 100, 100, 200, 300. At 100, A.jpg keeps its place before B2.JPG.
    EXPECT_EQ(Names(sheet), (std::vector<std::string>{"C.jpg", "A.jpg", "B2.JPG", "a.jpg", "b2.jpg"}));
    int check = -1;
    // The current order is the checked one: the date command reports 1 and the name command 0, and
    // both stay enabled.
    EXPECT_TRUE(Enabled(&sheet, 32810, &check));
    EXPECT_EQ(check, 1);
    EXPECT_TRUE(Enabled(&sheet, 32809, &check));
    EXPECT_EQ(check, 0);
    EXPECT_FALSE(Enabled(&sheet, 57603)) << "a sheet is never saved";
    // Without thumbnails there is nothing to sort, so both commands are disabled.
    CThumbDoc empty;
    EXPECT_FALSE(Enabled(&empty, 32809));
    EXPECT_FALSE(Enabled(&empty, 32810));
}

TEST_F(ThumbSheetTest, PanoramaSeriesAreGroupedAndTheCommandFollowsTheSelection)
{
    // Series pictures: (name, direction, index); "x" is an ordinary picture between them.
    struct Shot {
        const char* name;
        int direction;
        int index;
    };
    // The names sort in this order, so the sheet shows the shots as listed. The table holds a full
    // series, a change of direction, a series broken by an ordinary picture at p07, and a gap in
    // the index.
    const std::vector<Shot> shots{{"p01.jpg", 1, 1}, {"p02.jpg", 1, 2}, {"p03.jpg", 1, 3}, {"p04.jpg", 2, 1},
                                  {"p05.jpg", 2, 2}, {"p06.jpg", 1, 1}, {"p07.jpg", 0, 0}, {"p08.jpg", 1, 2},
                                  {"p09.jpg", 3, 5}, {"p10.jpg", 3, 7}};
    const panotest::PanoScene scene;
    for (const Shot& s : shots) {
        // Direction 0 writes an ordinary JPEG without series data.
        if (s.direction == 0)
            Jpeg(s.name, 64, 48);
        else
            panotest::WriteSeriesJpeg(Path(s.name), panotest::RenderShot(scene, {0, 0}, 64, 48), 64, 48, s.direction,
                                      s.index);
    }
    app.m_settings.makeThumb = 0;
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    // The loops below use one index for both the shots and the thumbnails, so the two must have
    // the same length.
    ASSERT_EQ(sheet->m_thumbnails.size(), shots.size());
    std::vector<int> groups;
    for (const CQLThumbnail* t : sheet->m_thumbnails)
        groups.push_back(t->m_nPanoramaGroup);
    // Neighbours share a group when the direction is equal and the index rises by one. p03 to p04
    // changes direction and starts group 2. p06 and p08 would fit as 1 and 2, but p07 lies between
    // them, so each is alone and gets 0.
    EXPECT_EQ(groups, (std::vector<int>{1, 1, 1, 2, 2, 0, 0, 0, 0, 0}))
        << "a series ends at an interruption; a single picture after it has no group; indexes 5 and 7 do not follow";

    struct Case {
        const char* selection;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"x.........", false},  // one picture
        {"xx........", true},   // two of a series
        {"xxx.......", true},   // the whole series
        {"x.x.......", false},  // not adjacent
        {"..xx......", false},  // two series
        {"...xx.....", true},   // the second series
        {".....xx...", false},  // group 0
        {"..........", false},  // nothing
    };
    for (const Case& c : cases) {
        // Sets the flags directly on the thumbnails, replacing the previous case's selection
        // completely.
        for (size_t i = 0; i < shots.size(); ++i)
            sheet->m_thumbnails[i]->m_bSelected = c.selection[i] == 'x';
        // The command needs at least two adjacent pictures of one group. In ".....xx..." both have
        // group 0, but 0 means no series, so equal numbers are not enough there.
        EXPECT_EQ(Enabled(sheet, 32814), c.enabled) << c.selection;
    }
}

TEST_F(ThumbSheetTest, TheGridPlacesCellsByTheViewsWidth)
{
    for (int i = 1; i <= 7; ++i)
        Jpeg("g" + std::to_string(i) + ".jpg", 32, 24);
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    CThumbView* view = ViewOf(sheet);
    ASSERT_EQ(view->m_cells.size(), 7u);
    // The width is exact on purpose: a 4-pixel margin and three steps of 132 (a 128-pixel cell and
    // a 4-pixel gap) make 400, so the third column just fits.
    ResizeView(view, 400, 600);
    ASSERT_EQ(view->ClientWidth(), 400);
    view->LayoutCells();
    EXPECT_EQ(view->Columns(), 3);
    // Cell 6 is in row 2, column 0: x is 4 and y is 4 + 2 * 124 = 252. Cell 4 is in row 1, column
    // 1, at 4 + 132 and 4 + 124.
    EXPECT_EQ(view->m_cells[6]->geometry(), QRect(4, 252, 128, 120));
    EXPECT_EQ(view->m_cells[4]->geometry(), QRect(136, 128, 128, 120));
    // Three rows are needed for seven cells, so the height is 4 + 3 * 124 = 376.
    EXPECT_EQ(view->ScrollExtent(), QSize(400, 376));
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(view->m_cells[k]->m_nIndex, k);
    ResizeView(view, 200, 600);
    // Two columns would need 4 + 2 * 132 = 268 pixels, so 200 leaves one. The seven cells then
    // stand in a column: the last begins at 4 + 6 * 124 = 748 and the extent ends at 872.
    EXPECT_EQ(view->Columns(), 1) << "narrower than two cells (the frame keeps at least one cell's width)";
    EXPECT_EQ(view->m_cells[6]->geometry(), QRect(4, 748, 128, 120));
    EXPECT_EQ(view->ScrollExtent(), QSize(136, 872));
}

TEST_F(ThumbSheetTest, MouseClicksSelectByTheShiftAndCtrlRules)
{
    for (int i = 1; i <= 7; ++i)
        Jpeg("s" + std::to_string(i) + ".jpg", 32, 24);
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    CThumbView* view = ViewOf(sheet);
    // With nothing selected, the commands that act on a selection are disabled, while selecting
    // all is possible.
    EXPECT_FALSE(Enabled(view, 32776));
    EXPECT_FALSE(Enabled(view, 32772));
    EXPECT_TRUE(Enabled(view, 57642));
    // The steps build on one another: each starts from the selection and anchor left by the one
    // before, so their order cannot be changed.
    struct Step {
        int cell;
        Qt::KeyboardModifiers keys;
        const char* selected;
        int anchor;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const std::vector<Step> steps{
        {4, shift, "xxxxx..", -1},         // no anchor: from the first up to the clicked
        {2, shift, "xxx....", -1},         // still no anchor
        {3, none, "...x...", 3},           // a plain click
        {1, shift, ".xxx...", 3},          // range back to the anchor, which stays
        {5, shift, "...xxx.", 3},          // and forward
        {4, ctrl, "...x.x.", 4},           // Ctrl toggles only that cell and anchors there
        {6, ctrl, "...x.xx", 6},
        {0, shift | ctrl, "xxxxxxx", 6},   // Shift wins over Ctrl
    };
    for (const Step& s : steps) {
        // The point (60, 60) lies inside the picture area of the cell, away from its buttons.
        QTest::mouseClick(view->m_cells[s.cell], Qt::LeftButton, s.keys, QPoint(60, 60));
        EXPECT_EQ(Selected(*sheet), s.selected) << "click on " << s.cell;
        // A Shift click leaves the anchor where it was. With the anchor at 3, a click on 1 selects
        // 1 to 3, and the next on 5 selects 3 to 5 and drops 1 and 2.
        EXPECT_EQ(view->m_nAnchor, s.anchor) << "click on " << s.cell;
    }
    EXPECT_TRUE(Enabled(view, 32776));
    // A click beside the cells clears everything.
    QTest::mouseClick(view->Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(view->ScrollExtent().width() - 2, 2));
    EXPECT_EQ(Selected(*sheet), ".......");
    // Clearing by a click also drops the anchor, so a later Shift click would again start at the
    // first cell.
    EXPECT_EQ(view->m_nAnchor, -1);
    // Command 57642 selects all cells and 32776 clears the selection; both are sent to the view as
    // a menu would send them.
    view->OnCmdMsg(57642, 0, nullptr);
    EXPECT_EQ(Selected(*sheet), "xxxxxxx");
    view->OnCmdMsg(32776, 0, nullptr);
    EXPECT_EQ(Selected(*sheet), ".......");
}

TEST_F(ThumbSheetTest, ADoubleClickOpensEverySelectedPictureLinkedToItsThumbnail)
{
    for (const char* n : {"d1.jpg", "d2.jpg", "d3.jpg", "d4.jpg"})
        Jpeg(n, 48, 36);
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    CThumbView* view = ViewOf(sheet);
    // The plain click selects only cell 0, and the two Ctrl clicks add 2 and 3. Cell 1 stays out,
    // to show that unselected pictures are not opened.
    QTest::mouseClick(view->m_cells[0], Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    QTest::mouseClick(view->m_cells[2], Qt::LeftButton, Qt::ControlModifier, QPoint(60, 60));
    QTest::mouseClick(view->m_cells[3], Qt::LeftButton, Qt::ControlModifier, QPoint(60, 60));
    // Has to exist before the double click, since the picture windows are shown while it is being
    // handled.
    ProgressTexts progress;
    QTest::mouseDClick(view->m_cells[3], Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    QCoreApplication::processEvents();
    // The total is the number of selected pictures, 3, and not the 4 in the sheet.
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Reading picture 1 of 3", "Reading picture 2 of 3",
                                                        "Reading picture 3 of 3"}));
    ASSERT_EQ(app.m_pPhotoTemplate->Documents().size(), 3u);
    for (int i : {0, 2, 3}) {
        CQLThumbnail* t = sheet->m_thumbnails[i];
        ASSERT_NE(t->m_pPhotoDoc, nullptr) << i;
        // The link goes both ways: the thumbnail knows its document, and the document knows its
        // thumbnail.
        EXPECT_EQ(t->m_pPhotoDoc->m_pThumbnail, t);
        EXPECT_EQ(t->m_pPhotoDoc->GetPathName(), t->m_strPath);
    }
    EXPECT_EQ(sheet->m_thumbnails[1]->m_pPhotoDoc, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ThumbSheetTest, DeletingRemovesTheSelectedFilesButNotProtectedOnesAndTheLastClosesTheSheet)
{
    for (const char* n : {"e1.jpg", "e2.jpg", "e3.jpg", "e4.jpg"})
        Jpeg(n, 48, 36);
    // Made read-only before the folder is opened, because the scan takes the protected flag from
    // the file.
    ASSERT_EQ(::chmod(Path("e3.jpg").c_str(), 0444), 0);
    CThumbDoc* sheet = nullptr;
    {
        BoxRecorder boxes;
        sheet = OpenSheet();
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->m_thumbnails[2]->m_bProtected);
    {
        // This recorder answers No, and its block ends before the one that answers Yes is created.
        BoxRecorder no(IDNO);
        sheet->m_thumbnails[1]->m_bSelected = 1;
        sheet->OnCmdMsg(32784, 0, nullptr);
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].text, "Delete the selected pictures?");
        EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("e2.jpg")))) << "No keeps everything";
    }
    BoxRecorder yes(IDYES);
    // The second picture is still selected from the refused deletion, so e2, e3 and e4 are
    // selected now. e3 is protected and survives, which leaves e1 and e3.
    sheet->m_thumbnails[2]->m_bSelected = 1;
    sheet->m_thumbnails[3]->m_bSelected = 1;
    sheet->OnCmdMsg(32784, 0, nullptr);
    EXPECT_EQ(Names(*sheet), (std::vector<std::string>{"e1.jpg", "e3.jpg"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name).join(","), "e1.jpg,e3.jpg");
    EXPECT_EQ(sheet->GetTitle(), Folder() + " (2 pictures)");
    EXPECT_EQ(ViewOf(sheet)->m_cells.size(), 2u);
    ::chmod(Path("e3.jpg").c_str(), 0644);
    // The flag was read during the scan and does not follow the chmod above, so it is cleared by
    // hand. After the first deletion index 1 is e3.
    sheet->m_thumbnails[1]->m_bProtected = 0;
    sheet->m_thumbnails[0]->m_bSelected = 1;
    sheet->m_thumbnails[1]->m_bSelected = 1;
    sheet->OnCmdMsg(32784, 0, nullptr);
    // The document has closed itself at this point, so the sheet pointer must not be used from
    // here on.
    EXPECT_TRUE(app.m_pThumbTemplate->Documents().empty()) << "the last deletion closes the sheet";
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

namespace {

// Records the regions of the paint events a widget gets.
class PaintSpy : public QObject {
public:
    // Only watches: the filter returns false, so the widget still paints as usual.
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    QRegion region;
};

}  // namespace

TEST_F(ThumbSheetTest, CellsShowNamePictureRingAndLockAsTheUserSeesThem)
{
    Jpeg("plain.jpg", 48, 36);
    Jpeg("a-very-long-picture-name-that-does-not-fit.jpg", 160, 120, "red-red");
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    CThumbView* view = ViewOf(sheet);
    ASSERT_EQ(view->m_cells.size(), 2u);
    // The long name begins with "a" and sorts first, which puts plain.jpg at index 1.
    CThumbCell* plain = view->m_cells[1];
    ASSERT_EQ(plain->Thumbnail()->GetName(), "plain.jpg");
    ASSERT_FALSE(plain->Thumbnail()->HasImage());

    // No image: a white box with a black frame and a diagonal.
    const QImage cell = plain->grab().toImage();
    ASSERT_EQ(cell.size(), QSize(128, 120));
    // The picture box is 80 x 60 pixels with its corner at (11, 25), so its opposite corner is
    // (90, 84). The two white points lie well to either side of the diagonal.
    EXPECT_EQ(cell.pixelColor(11, 25), QColor(Qt::black));
    EXPECT_EQ(cell.pixelColor(90, 84), QColor(Qt::black));
    EXPECT_EQ(cell.pixelColor(80, 30), QColor(Qt::white));
    EXPECT_EQ(cell.pixelColor(20, 75), QColor(Qt::white));
    // Halfway along the box: 40 pixels right and 30 down from (11, 25) is (51, 55). Only darkness
    // is asked for, as the line need not be pure black.
    EXPECT_EQ(cell.pixelColor(51, 55).lightness() < 128, true) << "on the diagonal";
    EXPECT_EQ(plain->m_nProtectIcon, 204u);
    EXPECT_EQ(plain->m_nResolutionIcon, 212u);
    EXPECT_EQ(plain->m_nPanoramaIcon, 212u);
    // No ring while unselected: the outer pixels are the background.
    const QColor background = plain->palette().color(QPalette::Button);
    EXPECT_EQ(cell.pixelColor(0, 60), background);

    // Selecting repaints only the two-pixel ring, in the highlight colour (the sheet's first
    // painting over first).
    QCoreApplication::processEvents();
    // Installed after the pending events have run, so the cell's first full painting is not
    // counted.
    PaintSpy spy(plain);
    view->SetSelection(CThumbView::SelectSingle, 1);
    QCoreApplication::processEvents();
    // The full 128 x 120 cell minus the inner 124 x 116 leaves a ring two pixels wide, and only
    // that is repainted.
    plain->repaint(QRegion(QRect(0, 0, 128, 120)) - QRegion(QRect(2, 2, 124, 116)));
    // Must be checked before the grab below, which paints the whole cell and would add the picture
    // to the region.
    EXPECT_FALSE(spy.region.intersects(CThumbCell::PictureBox())) << "the picture is not redrawn";
    const QImage ringed = plain->grab().toImage();
    EXPECT_EQ(ringed.pixelColor(0, 60), plain->palette().color(QPalette::Highlight));
    EXPECT_EQ(ringed.pixelColor(1, 60), plain->palette().color(QPalette::Highlight));
    EXPECT_NE(ringed.pixelColor(2, 60), plain->palette().color(QPalette::Highlight));

    // A red picture fills the box, fitted 80 x 60.
    app.m_settings.makeThumb = 0;
    CQLThumbnail* longName = sheet->m_thumbnails[0];
    // Reads the picture again with embedding switched on, which gives the thumbnail its image. The
    // scan ran with makeThumb 1 and left it without one.
    longName->Refresh();
    ASSERT_TRUE(longName->HasImage());
    const QImage red = view->m_cells[0]->grab().toImage();
    // Two points lie one pixel inside opposite corners and one near the middle. The 160 x 120
    // picture has the box's proportions, so no border may remain.
    for (QPoint p : {QPoint(12, 26), QPoint(89, 83), QPoint(50, 55)})
        EXPECT_GT(red.pixelColor(p).red(), 200) << p.x() << "," << p.y();
    // Low green tells red from white, which would also pass the test above.
    EXPECT_LT(red.pixelColor(50, 55).green(), 60);
    // The sheet as it shows, kept beside the build for a look.
    ViewOf(sheet)->GetParentFrame()->grab().save(
        QString::fromStdString(zel::testing::buildDir() + "/loader/App/Win/thumb-sheet.png"));
    // The long name is cut with an ellipsis inside its line: nothing drawn past the frame.
    bool inked = false;
    // Looks along one row of the name line for dark pixels; a single one is enough.
    for (int x = 7; x < 121; ++x)
        inked = inked || red.pixelColor(x, 9).lightness() < 100;
    EXPECT_TRUE(inked) << "the name is drawn";
    // These columns lie between the name's frame and the selection ring, so text that ran over
    // would show up here.
    for (int x = 122; x < 126; ++x)
        for (int y = 3; y < 9; ++y)
            EXPECT_EQ(red.pixelColor(x, y), background) << x << "," << y;

    // The lock flips the file's write bit and the icon.
    const std::string path = plain->Thumbnail()->m_strPath;
    QTest::mouseClick(plain->m_pProtectButton, Qt::LeftButton);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // All three write bits must be off, for owner, group and others.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(plain->Thumbnail()->m_bProtected, 1);
    EXPECT_EQ(plain->m_nProtectIcon, 205u);
    EXPECT_EQ(Selected(*sheet), ".x") << "the lock does not change the selection";
    QTest::mouseClick(plain->m_pProtectButton, Qt::LeftButton);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Unlocking has to restore at least the owner's write bit; the other two are not examined.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(plain->m_nProtectIcon, 204u);
    // A file that is gone: an error box, nothing changes.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    const size_t before = boxes.boxes.size();
    QTest::mouseClick(plain->m_pProtectButton, Qt::LeftButton);
    // The sheet's list still holds the removed file, so the click reaches the file system, fails
    // and must leave the flag and icon as they were.
    EXPECT_EQ(boxes.boxes.size(), before + 1);
    EXPECT_EQ(plain->Thumbnail()->m_bProtected, 0);
    EXPECT_EQ(plain->m_nProtectIcon, 204u);
}


TEST_F(ThumbSheetTest, SavingTheSelectionAsksAboutReadOnlyAndExistingTargets)
{
    Jpeg("a.jpg", 64, 48);
    Jpeg("b.jpg", 80, 60, "red-blue");
    Jpeg("c.jpg", 40, 30);
    const QString t1 = dir.filePath("t1"), t2 = dir.filePath("t2"), t3 = dir.filePath("t3"), t4 = dir.filePath("t4");
    // The target folders lie inside the scanned folder. They add nothing to the sheet, because
    // sub-folders are not read.
    for (const QString& t : {t1, t2, t3, t4})
        ASSERT_TRUE(QDir().mkdir(t));
    // The targets take the extension of their type (".JPG"). t1 holds a read-only a.JPG; t2
    // and t4 an ordinary b.JPG; t3 nothing.
    for (const auto& [folder, name] : std::vector<std::pair<QString, QString>>{{t1, "a.JPG"}, {t2, "b.JPG"}, {t4, "b.JPG"}}) {
        QFile f(folder + "/" + name);
        // The content "old" is no picture, so an overwritten target can be told from an untouched
        // one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
    }
    // The mode must be set after writing, since the file could not be opened for writing
    // otherwise.
    ASSERT_EQ(::chmod((t1 + "/a.JPG").toLocal8Bit().constData(), 0444), 0);
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->m_thumbnails[0]->m_bSelected = 1;
    sheet->m_thumbnails[1]->m_bSelected = 1;
    // Two of the three pictures are selected; c.jpg stays out and appears in none of the
    // expectations.
    EXPECT_TRUE(Enabled(sheet, 32773));

    // Read-only target: message 415, the folder again; an existing target: another folder
    // (7), then Overwrite (1).
    Script("CDirSaveDlg set:fileNameEdit=\"" + t1 + "\" key:{Enter}\n"
           "CDirSaveDlg set:fileNameEdit=\"" + t2 + "\" key:{Enter}\n"
           "COverwriteDlg click:7\n"
           "CDirSaveDlg set:fileNameEdit=\"" + t4 + "\" key:{Enter}\n"
           "COverwriteDlg click:1\n");
    // Runs through the whole script: t1 is refused because of its read-only file, t2 is given up
    // at the question, and t4 is accepted with overwriting.
    sheet->OnCmdMsg(32773, 0, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u) << Transcript();
    EXPECT_EQ(boxes.boxes[0].text, (t1 + "/a.JPG is read-only. Choose another folder.").toStdString());
    EXPECT_EQ(Bytes((t2 + "/b.JPG").toStdString()), "old") << "another folder was chosen instead";
    // The sizes are those of the sources, 64 x 48 and 80 x 60, which shows that each picture went
    // to its own target.
    EXPECT_EQ(Sh("identify -format '%w x %h' " + Quote((t4 + "/a.JPG").toStdString())), "64 x 48");
    EXPECT_EQ(Sh("identify -format '%w x %h' " + Quote((t4 + "/b.JPG").toStdString())), "80 x 60") << "overwritten";
    // Copied here, before the next script is set, so that the count covers only the first command.
    const std::string transcript = Transcript();
    size_t asked = 0;
    // Counts the dialog's entries in the transcript by searching on from just after the previous
    // find.
    for (size_t at = transcript.find("CDirSaveDlg:"); at != std::string::npos; at = transcript.find("CDirSaveDlg:", at + 1))
        ++asked;
    EXPECT_EQ(asked, 3u) << "the folder was asked for three times: " << transcript;
    EXPECT_NE(transcript.find("COverwriteDlg: b.JPG exists already. Replace it?"), std::string::npos) << transcript;

    // Stop (2): nothing is written.
    Script("CDirSaveDlg set:fileNameEdit=\"" + t2 + "\" key:{Enter}\nCOverwriteDlg click:2\n");
    sheet->OnCmdMsg(32773, 0, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(Bytes((t2 + "/b.JPG").toStdString()), "old");
    // a.JPG had no clash in t2, yet it is absent: the questions are settled before the first file
    // is written.
    EXPECT_FALSE(QFile::exists(t2 + "/a.JPG"));
    // A folder without clashes saves without a question.
    Script("CDirSaveDlg set:fileNameEdit=\"" + t3 + "\" key:{Enter}\n");
    sheet->OnCmdMsg(32773, 0, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(Sh("identify -format '%w x %h' " + Quote((t3 + "/b.JPG").toStdString())), "80 x 60");
    // The count is unchanged since the read-only message, so neither the stopped save nor the
    // clean one raised a box.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ThumbSheetTest, SheetFramesTakeTheirKindsIconCascadeAndMinimumSize)
{
    Jpeg("f.jpg", 48, 36);
    BoxRecorder boxes;
    EXPECT_EQ(CThumbDoc().m_nKind, 2) << "no kind until the template or the scan gives one";
    CThumbDoc* folder = OpenSheet();
    ASSERT_NE(folder, nullptr);
    auto* folderFrame = dynamic_cast<CThumbFrame*>(ViewOf(folder)->GetParentFrame());
    ASSERT_NE(folderFrame, nullptr);
    EXPECT_EQ(folderFrame->m_nKind, 1);
    EXPECT_EQ(folderFrame->IconId(), 130u);
    // The cascade counter starts at 1 in the corner of the client area. A frame opened beside
    // another takes its position from that one.
    EXPECT_EQ(folderFrame->m_nCascade, 1);
    EXPECT_EQ(folderFrame->SubWindow()->pos(), QPoint(0, 0)) << "no other sheet: the client area's corner";

    // Opens an empty sheet of kind 0 without a folder, so the path is empty.
    auto* camera1 = dynamic_cast<CThumbDoc*>(app.m_pThumbTemplate->OpenSheetOfKind(0, ""));
    ASSERT_NE(camera1, nullptr);
    EXPECT_EQ(camera1->m_nKind, 0);
    auto* cameraFrame1 = dynamic_cast<CThumbFrame*>(ViewOf(camera1)->GetParentFrame());
    EXPECT_EQ(cameraFrame1->m_nKind, 0);
    EXPECT_EQ(cameraFrame1->IconId(), 177u);
    EXPECT_EQ(cameraFrame1->m_nCascade, 2) << "cascaded from the folder sheet's frame";
    EXPECT_EQ(app.FindThumbDoc(0), camera1);

    // Leaves camera1 as the only sheet. The folder document and its frame must not be used after
    // this.
    folder->OnCloseDocument();
    QCoreApplication::processEvents();
    auto* camera2 = dynamic_cast<CThumbDoc*>(app.m_pThumbTemplate->OpenSheetOfKind(0, ""));
    ASSERT_NE(camera2, nullptr);
    auto* cameraFrame2 = dynamic_cast<CThumbFrame*>(ViewOf(camera2)->GetParentFrame());
    // The new frame finds camera1's, whose counter is 2, and so begins again at 1 in the corner
    // instead of going on to 3.
    EXPECT_EQ(cameraFrame2->m_nCascade, 1) << "the frame found had cascaded: start again";
    EXPECT_EQ(cameraFrame2->SubWindow()->pos(), QPoint(0, 0));

    // Never smaller than one cell area of 136 x 128 with the scroll bars.
    QMdiSubWindow* sub = cameraFrame2->SubWindow();
    // Far below the minimum on purpose: Qt holds a resize to the widget's minimum size, which is
    // then what the size must equal.
    sub->resize(20, 20);
    QCoreApplication::processEvents();
    CThumbView* view = ViewOf(camera2);
    EXPECT_GE(view->width(), 136);
    EXPECT_GE(view->height(), 128);
    EXPECT_EQ(sub->size(), sub->minimumSize());
    // The limit is 216 pixels, so a minimum much larger than one cell would fail as well.
    EXPECT_LT(sub->minimumSize().width(), 136 + 80) << "only borders and scroll bars beyond the cell area";
}

TEST_F(ThumbSheetTest, SheetsOpenAtTheDefaultWindowSizeAndTheWindowMenuListsTheOpenWindows)
{
    Jpeg("w1.jpg", 48, 36);
    BoxRecorder boxes;
    CThumbDoc* folder = OpenSheet();
    ASSERT_NE(folder, nullptr);
    auto* camera = dynamic_cast<CThumbDoc*>(app.m_pThumbTemplate->OpenSheetOfKind(0, ""));
    ASSERT_NE(camera, nullptr);
    QCoreApplication::processEvents();
    // The viewport is the area the sub-windows lie in, and the sizes below are measured against
    // it.
    const QSize client = frame->MDIClient()->viewport()->size();
    std::vector<QMdiSubWindow*> subs;
    for (CThumbDoc* sheet : {folder, camera}) {
        QMdiSubWindow* sub = ViewOf(sheet)->GetParentFrame()->SubWindow();
        subs.push_back(sub);
        EXPECT_GE(sub->width(), client.width() / 2) << "a good share of the client area, not one cell";
        EXPECT_GE(sub->height(), client.height() / 2);
        EXPECT_LE(sub->width(), client.width());
        EXPECT_LE(sub->height(), client.height());
        // Three cell areas make 408 pixels across and two make 256 down, measured in the view
        // without its borders.
        EXPECT_GE(ViewOf(sheet)->width(), 3 * 136) << "a row of several cells";
        EXPECT_GE(ViewOf(sheet)->height(), 2 * 128);
    }
    EXPECT_NE(subs[0]->pos(), subs[1]->pos()) << "cascaded";

    // The Window menu: its own commands, then one numbered entry per open window, the active
    // one checked; an entry activates its window; the list is built anew each time.
    auto windowMenu = [&]() -> QMenu* {
        // Recognises the menu by one of its own commands, 57650, kept as an object name, so its
        // title and position do not matter.
        for (QAction* a : frame->menuBar()->actions())
            if (a->menu())
                for (QAction* item : a->menu()->actions())
                    if (item->objectName() == "57650")
                        return a->menu();
        return nullptr;
    };
    auto entries = [&](QMenu* menu) {
        // The list is rebuilt when the menu is about to show, so the signal is sent by hand
        // instead of opening the menu.
        emit menu->aboutToShow();
        std::vector<QAction*> out;
        for (QAction* item : menu->actions())
            if (item->property("windowListEntry").toBool() && !item->isSeparator())
                out.push_back(item);
        return out;
    };
    QMenu* menu = windowMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<QAction*> listed = entries(menu);
    ASSERT_EQ(listed.size(), 2u);
    // Entries are numbered from 1 in the order the windows were opened, with the number as the
    // access key.
    EXPECT_EQ(listed[0]->text(), "&1 " + subs[0]->windowTitle());
    EXPECT_EQ(listed[1]->text(), "&2 " + subs[1]->windowTitle());
    EXPECT_FALSE(listed[0]->isChecked());
    EXPECT_TRUE(listed[1]->isChecked()) << "the camera sheet opened last is the active one";
    listed[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->MDIClient()->activeSubWindow(), subs[0]);
    // Looks everything up again, because the entries collected before belong to the old list and
    // may be gone after the rebuild.
    menu = windowMenu();
    ASSERT_NE(menu, nullptr);
    listed = entries(menu);
    ASSERT_EQ(listed.size(), 2u) << "rebuilt, not added again";
    EXPECT_TRUE(listed[0]->isChecked());
    EXPECT_FALSE(listed[1]->isChecked());
    EXPECT_TRUE(boxes.boxes.empty());
    // Saves a picture of the frame only when the environment variable names a folder; without it
    // nothing is written.
    if (const char* keep = std::getenv("LUMBRA_DIALOG_SHOTS"))
        frame->grab().save(QString(keep) + "/sheets.png");
}

TEST_F(ThumbSheetTest, ActivatingASheetRealizesTheHalftonePaletteWithoutRepaintingCells)
{
    Jpeg("h1.jpg", 48, 36);
    Jpeg("h2.jpg", 48, 36);
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    CThumbView* view = ViewOf(sheet);
    // Runs several rounds so that the first paintings, and events they post in turn, are done
    // before counting begins.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            // The paint events go on to the cells; the counter only notes them.
            return false;
        }
    } counter;
    for (CThumbCell* cell : view->m_cells)
        cell->installEventFilter(&counter);
    // A result of false means that no colour was mapped anew, which is why the cells have no
    // reason to repaint.
    EXPECT_FALSE(view->DoRealizePalette(FALSE)) << "a true-colour screen maps no colour";
    EXPECT_FALSE(view->DoRealizePalette(TRUE));
    // Goes through the view's activation as well, so the count covers that route and not just the
    // two direct calls.
    view->OnActivateView(true);
    // Repaints asked for by update() arrive as events, so they must be processed before the count
    // is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "no colour changed, so no cell repaints";
}

