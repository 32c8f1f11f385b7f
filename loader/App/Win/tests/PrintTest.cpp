// Printing as the user does it: the print dialog answered through the scripted answers, the
// job written into a PDF file at 600 dpi, and the pages checked with poppler's pdfinfo,
// pdftotext and pdftoppm (page count, texts, and where the pictures' colours land).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "CMainFrame.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CPhotoView.h"
#include "CPrintDlg.h"
#include "CPrintFile.h"
#include "Win32/CFileException.h"
#include "Win32/CMemoryException.h"
#include "CPrintInfo.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "CThumbDoc.h"
#include "CThumbDocTemplate.h"
#include "CThumbView.h"
#include "LumbraTestSupport.h"
#include "LumbraWindowFixture.h"
#include "PictureHelpers.h"
#include "PipeReader.h"
#include "ScriptedAnswers.h"
#include "Win32/AfxFormat.h"
#include "Win32/CCmdUI.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CResourceLibrary.h"
#include "files/WholeFile.h"
#include "Image/MemBlock.h"
#include "testing/CtestEnvironment.h"

using namespace lumbratest;

namespace {

// Which of the primary colours a pixel is ('r', 'g', 'b', 'y' yellow, 'w' white, '?' else).
char ColourOf(QRgb c)
{
    const bool r = qRed(c) > 180, g = qGreen(c) > 180, b = qBlue(c) > 180;
    const bool r0 = qRed(c) < 80, g0 = qGreen(c) < 80, b0 = qBlue(c) < 80;
    if (r && g && b)
        return 'w';
    if (r && g0 && b0)
        return 'r';
    if (r0 && g && b0)
        return 'g';
    if (r0 && g0 && b)
        return 'b';
    if (r && g && b0)
        return 'y';
    return '?';
}

// Runs of columns (or rows) that hold a pixel of the colour: their [first, last] pairs.
std::vector<std::pair<int, int>> Runs(const QImage& page, char colour, bool columns)
{
    const int n = columns ? page.width() : page.height();
    const int m = columns ? page.height() : page.width();
    std::vector<std::pair<int, int>> runs;
    bool in = false;
    for (int i = 0; i < n; ++i) {
        bool hit = false;
        for (int j = 0; j < m && !hit; ++j)
            hit = ColourOf(columns ? page.pixel(i, j) : page.pixel(j, i)) == colour;
        if (hit && !in)
            runs.push_back({i, i});
        if (hit)
            runs.back().second = i;
        in = hit;
    }
    return runs;
}

class PrintTest : public LumbraWindowFixture {
protected:
    void SetUp() override
    {
        LumbraWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(dir.path()).mkdir("pictures"));
        app.m_settings.makeThumb = 1;
        // The program's printer: a PDF file at 600 dpi on a legal page (5100 x 8400 printer
        // pixels) with margins of 0.25 inch left and right and 1.1 inch top and bottom: a
        // printable area of 4800 x 7080 from (150, 660).
        QPrinter* printer = AfxGetPrinter();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setResolution(600);
        printer->setFullPage(false);
        printer->setPageLayout(QPageLayout(QPageSize(QPageSize::Legal), QPageLayout::Portrait,
                                           QMarginsF(0.25, 1.1, 0.25, 1.1), QPageLayout::Inch));
        printer->setPrintRange(QPrinter::AllPages);
        printer->setFromTo(0, 0);
    }
    std::string Transcript() const
    {
        QFile f(dir.filePath("transcript.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    std::string Pictures() const { return Path("pictures") + "/"; }
    // A picture of one colour, w x h pixels at 72 dpi.
    void Picture(const std::string& name, const char* colour, int w = 144, int h = 108)
    {
        ASSERT_EQ(Sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour +
                     " -density 72 -units PixelsPerInch " + Quote(Pictures() + name) + " && echo ok"),
                  "ok");
    }
    CThumbDoc* OpenSheet() { return app.OpenFolderSheet(Pictures()); }
    static CThumbView* ViewOf(CThumbDoc* sheet) { return dynamic_cast<CThumbView*>(sheet->Views().front()); }
    // Prints through the view's print command, the dialog answered by the script line.
    std::string PrintSheet(CThumbDoc* sheet, const QString& dialogAnswer, const std::string& pdf)
    {
        AfxGetPrinter()->setOutputFileName(QString::fromStdString(Path(pdf)));
        Script(dialogAnswer + "\n");
        EXPECT_TRUE(ViewOf(sheet)->OnCmdMsg(57607, 0, nullptr));
        return Path(pdf);
    }
    static int Pages(const std::string& pdf)
    {
        const std::string info = Sh("pdfinfo " + Quote(pdf));
        QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromStdString(info));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Page n rendered at 60 dpi (one pixel is 10 printer pixels).
    QImage Render(const std::string& pdf, int n)
    {
        const std::string out = Path("page" + std::to_string(n));
        Sh("pdftoppm -r 60 -png -singlefile -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + Quote(pdf) +
           " " + Quote(out));
        return QImage(QString::fromStdString(out + ".png")).convertToFormat(QImage::Format_RGB32);
    }
    // The page's text as a reader would copy it: the font draws "fi", "fl" and the like as one
    // ligature glyph, which the extractor gives back as that one character. A temporary folder's
    // random name holds such pairs now and then, so they are spelled out again before comparing.
    static std::string Text(const std::string& pdf, int n)
    {
        std::string text =
            Sh("pdftotext -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + Quote(pdf) + " -");
        static const std::pair<const char*, const char*> ligatures[] = {
            {"\uFB00", "ff"}, {"\uFB01", "fi"}, {"\uFB02", "fl"}, {"\uFB03", "ffi"},
            {"\uFB04", "ffl"}, {"\uFB05", "st"}, {"\uFB06", "st"}};
        for (const auto& [glyph, letters] : ligatures)
            for (size_t at = text.find(glyph); at != std::string::npos; at = text.find(glyph, at))
                text.replace(at, std::strlen(glyph), letters);
        return text;
    }
    void SelectAll(CThumbDoc* sheet, const std::string& marks)
    {
        for (size_t i = 0; i < sheet->m_thumbnails.size(); ++i)
            sheet->m_thumbnails[i]->m_bSelected = i < marks.size() && marks[i] == 'x';
    }

};

struct DialogCase {
    int mode;
    int hasSelection;
    bool one, four, index, custom;  // enabled
    int chosen;                     // the radio chosen at first
};

bool EnabledItem(CPrintDlg& dlg, UINT id) { return dlg.GetDlgItem(id) && dlg.GetDlgItem(id)->isEnabled(); }
bool CheckedItem(CPrintDlg& dlg, UINT id)
{
    auto* b = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id));
    return b && b->isChecked();
}

bool EnabledOf(CCmdTarget* target, UINT id)
{
    CCmdUI ui(id);
    target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return ui.m_bEnabled;
}

}  // namespace

TEST_F(PrintTest, TheDialogOffersTheLayoutsByWindowAndSelection)
{
    const std::vector<DialogCase> cases{
        {0, 1, true, false, false, true, 1005},   // picture window: one picture only
        {1, 0, false, false, true, false, 1010},  // folder sheet without selection: index only
        {1, 1, true, true, true, false, 1010},    // with a selection: all three, index first
        {2, 1, false, false, true, false, 1010},  // camera sheet: index only
    };
    for (const DialogCase& c : cases) {
        QPrinter printer;
        CPrintDlg dlg(FALSE, 0x40000, nullptr, &printer);
        dlg.SetMode(c.mode, c.hasSelection);
        dlg.OnInitDialog();
        const std::string at = "mode " + std::to_string(c.mode) + " selection " + std::to_string(c.hasSelection);
        EXPECT_EQ(EnabledItem(dlg, 1005), c.one) << at;
        EXPECT_EQ(EnabledItem(dlg, 1008), c.four) << at;
        EXPECT_EQ(EnabledItem(dlg, 1010), c.index) << at;
        EXPECT_EQ(EnabledItem(dlg, 1063), c.custom) << at;
        EXPECT_TRUE(CheckedItem(dlg, UINT(c.chosen))) << at;
        EXPECT_FALSE(CheckedItem(dlg, 1063)) << at;
        for (UINT id : {1003u, 1004u, 1066u, 1067u})
            EXPECT_FALSE(EnabledItem(dlg, id)) << at << " size control " << id << " starts disabled";
    }
}

TEST_F(PrintTest, ACustomSizeKeepsThePicturesProportionsInInchesAndCentimetres)
{
    QPrinter printer;
    CPrintDlg dlg(FALSE, 0x40000, nullptr, &printer);
    dlg.SetMode(0, TRUE);
    dlg.SetPrintSize(1600 / 200.0, 1200 / 200.0, 0);  // 8 x 6 inches
    dlg.OnInitDialog();
    auto* width = qobject_cast<QLineEdit*>(dlg.GetDlgItem(1003));
    auto* height = qobject_cast<QLineEdit*>(dlg.GetDlgItem(1004));
    ASSERT_TRUE(width && height);
    EXPECT_EQ(width->text(), "8");
    EXPECT_EQ(height->text(), "6");
    EXPECT_TRUE(CheckedItem(dlg, 1066));
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1063))->click();
    for (UINT id : {1003u, 1004u, 1066u, 1067u})
        EXPECT_TRUE(EnabledItem(dlg, id)) << id;
    width->setText("4");
    EXPECT_EQ(height->text(), "3");
    width->setText("4.");
    EXPECT_EQ(width->text(), "4.") << "a text ending in a point is left alone while typed";
    width->setText("4.0");
    EXPECT_EQ(width->text(), "4") << "the dialog writes six significant digits back";
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1067))->click();
    EXPECT_EQ(width->text(), "10.16");
    EXPECT_EQ(height->text(), "7.62");
    height->setText("3.81");
    EXPECT_EQ(width->text(), "5.08");
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1066))->click();
    EXPECT_EQ(width->text(), "2");
    EXPECT_EQ(height->text(), "1.5");

    double w = 0, h = 0;
    int units = -1;
    dlg.UpdateData(TRUE);
    ASSERT_TRUE(dlg.GetPrintSize(&w, &h, &units));
    EXPECT_DOUBLE_EQ(w, 2.0);
    EXPECT_DOUBLE_EQ(h, 1.5);

    // No number, or one out of range: the message, the field keeps the focus, no OK.
    BoxRecorder boxes;
    for (const char* text : {"abc", "40000"}) {
        width->blockSignals(true);
        width->setText(text);
        width->blockSignals(false);
        EXPECT_FALSE(dlg.UpdateData(TRUE)) << text;
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Enter a number.");
    EXPECT_EQ(boxes.boxes[1].text, "Enter a number from 0 to 32767.");
}

TEST_F(PrintTest, ThePictureWindowsPrintRectangleFollowsThePage)
{
    QPrinter printer;
    CPrintDlg typed(FALSE, 0x40000, nullptr, &printer);
    typed.SetMode(0, TRUE);
    typed.SetPrintSize(10, 5, 1);
    typed.OnInitDialog();
    qobject_cast<QAbstractButton*>(typed.GetDlgItem(1063))->click();
    typed.UpdateData(TRUE);
    struct Case {
        const char* what;
        const CPrintDlg* dlg;
        RECT page;
        RECT want;
    };
    const std::vector<Case> cases{
        {"natural size, centred", nullptr, {0, 0, 6000, 8000}, {333, 2000, 5666, 6000}},
        {"shrunk to a 4000-wide page", nullptr, {0, 0, 4000, 8000}, {0, 2500, 4000, 5500}},
        {"typed 10 x 5 cm", &typed, {0, 0, 6000, 8000}, {1819, 3410, 4181, 4591}},
        {"typed 10 x 5 cm, fitted", &typed, {0, 0, 1000, 8000}, {0, 3750, 1000, 4250}},
    };
    for (const Case& c : cases) {
        const RECT r = CPhotoView::PrintRect(640, 480, 72, 72, 600, 600, c.dlg, c.page);
        // Centring cuts the two margins alike, so a size may grow by a pixel or two.
        EXPECT_NEAR(r.right - r.left, c.want.right - c.want.left, 2) << c.what;
        EXPECT_NEAR(r.bottom - r.top, c.want.bottom - c.want.top, 2) << c.what;
        EXPECT_NEAR(r.left, c.want.left, 1) << c.what;
        EXPECT_NEAR(r.top, c.want.top, 1) << c.what;
    }
}

TEST_F(PrintTest, APictureWindowPrintsOnePageWithThePictureCentred)
{
    Picture("p.jpg", "blue", 240, 180);  // 3.33 x 2.5 inches
    BoxRecorder boxes;
    auto* doc = dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(Pictures() + "p.jpg")));
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CPhotoView*>(doc->Views().front());
    AfxGetPrinter()->setOutputFileName(QString::fromStdString(Path("picture.pdf")));
    Script("CPrintDlg click:1\n");
    ASSERT_TRUE(view->OnCmdMsg(57607, 0, nullptr));
    EXPECT_NE(Transcript().find("CPrintDlg"), std::string::npos);
    ASSERT_EQ(Pages(Path("picture.pdf")), 1);
    const QImage page = Render(Path("picture.pdf"), 1);
    ASSERT_EQ(page.size(), QSize(510, 840));
    // 2000 x 1500 printer pixels centred in the printable area: 200 x 150 pixels at 60 dpi
    // from (155, 345).
    const auto cols = Runs(page, 'b', true), rows = Runs(page, 'b', false);
    ASSERT_EQ(cols.size(), 1u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(cols[0].first, 155, 2);
    EXPECT_NEAR(cols[0].second, 354, 2);
    EXPECT_NEAR(rows[0].first, 345, 2);
    EXPECT_NEAR(rows[0].second, 494, 2);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PrintTest, OnePicturePerPagePrintsEverySelectedPictureOnAPageOfItsOwn)
{
    Picture("a.jpg", "red");
    Picture("b.jpg", "lime");
    Picture("c.jpg", "blue");
    Picture("d.jpg", "yellow");
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    SelectAll(sheet, "xx.x");
    const std::string pdf = PrintSheet(sheet, "CPrintDlg click:1005 click:1", "one.pdf");
    ASSERT_EQ(Pages(pdf), 3);
    const char want[] = {'r', 'g', 'y'};
    for (int n = 1; n <= 3; ++n) {
        const QImage page = Render(pdf, n);
        // 2 x 1.5 inches (120 x 90 pixels here) at the printable area's centre (255, 420).
        EXPECT_EQ(ColourOf(page.pixel(255, 420)), want[n - 1]) << "page " << n;
        EXPECT_EQ(ColourOf(page.pixel(255, 420 - 50)), 'w') << "page " << n << ": the physical size, not enlarged";
        EXPECT_EQ(ColourOf(page.pixel(255 - 65, 420)), 'w') << "page " << n;
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PrintTest, APictureThatCannotBeLoadedLeavesItsPageEmptyAndTheJobGoesOn)
{
    Picture("a.jpg", "red");
    Picture("b.jpg", "lime");
    Picture("c.jpg", "blue");
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    SelectAll(sheet, "xxx");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Pictures() + "b.jpg")));
    // The sheet repaints its cells (the print dialog over them, say) without a word about the
    // file that went away: its cell shows the neutral icons.
    CThumbView* view = ViewOf(sheet);
    QImage shot(view->size(), QImage::Format_RGB32);
    view->render(&shot);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    const std::string pdf = PrintSheet(sheet, "CPrintDlg click:1005 click:1", "gone.pdf");
    ASSERT_EQ(Pages(pdf), 3);
    EXPECT_EQ(ColourOf(Render(pdf, 1).pixel(255, 420)), 'r');
    EXPECT_EQ(ColourOf(Render(pdf, 2).pixel(255, 420)), 'w') << "the missing picture's page stays empty";
    EXPECT_EQ(ColourOf(Render(pdf, 3).pixel(255, 420)), 'b');
    // The loader reports the picture once: one box for one missing file.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("b.jpg"), std::string::npos) << boxes.boxes[0].text;
}

TEST_F(PrintTest, FourPicturesPerPageFillTheQuadrantsInOrder)
{
    const char* colours[] = {"red", "lime", "blue", "yellow", "red", "blue"};
    for (int i = 0; i < 6; ++i)
        Picture("q" + std::to_string(i + 1) + ".jpg", colours[i]);
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    // Five selected, the last followed by an unselected one: the job ends on page 2.
    SelectAll(sheet, "xxxxx.");
    const std::string pdf = PrintSheet(sheet, "CPrintDlg click:1008 click:1", "four.pdf");
    ASSERT_EQ(Pages(pdf), 2);
    // Quadrant centres at 60 dpi: halves of the printable area 480 x 708 from (15, 66).
    const QPoint centres[] = {{135, 243}, {375, 243}, {135, 597}, {375, 597}};
    const std::string page1 = "rgby", page2 = "rwww";
    QImage first = Render(pdf, 1), second = Render(pdf, 2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ColourOf(first.pixel(centres[k])), page1[k]) << "page 1 quadrant " << k + 1;
        EXPECT_EQ(ColourOf(second.pixel(centres[k])), page2[k]) << "page 2 quadrant " << k + 1;
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PrintTest, TheIndexSheetPutsTheGridOnPagesWithHeaderAndFooter)
{
    for (int i = 1; i <= 29; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "i%02d.jpg", i);
        Picture(name, "red", 32, 24);
    }
    app.m_settings.makeThumb = 0;  // the scan embeds the thumbnails the index shows
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    // Nothing selected: only the index is offered, and it is chosen.
    const std::string pdf = PrintSheet(sheet, "CPrintDlg click:1", "index.pdf");
    EXPECT_EQ(AfxGetPrinter()->width(), 4800);
    EXPECT_NEAR(AfxGetPrinter()->height(), 7080, 4);
    ASSERT_EQ(Pages(pdf), 2) << "4 x 7 cells a page: 28, then one";
    const std::string text1 = Text(pdf, 1), text2 = Text(pdf, 2);
    EXPECT_NE(text1.find(Pictures()), std::string::npos) << text1;
    EXPECT_NE(text1.find("-1-"), std::string::npos) << text1;
    EXPECT_NE(text2.find("-2-"), std::string::npos) << text2;
    EXPECT_NE(text1.find("i01.jpg"), std::string::npos);
    EXPECT_NE(text2.find("i29.jpg"), std::string::npos);

    const QImage first = Render(pdf, 1), second = Render(pdf, 2);
    // Kept beside the build for a look.
    first.save(QString::fromStdString(zel::testing::buildDir() + "/lumbra-index-page.png"));
    const auto cols = Runs(first, 'r', true), rows = Runs(first, 'r', false);
    ASSERT_EQ(cols.size(), 4u) << "four columns of pictures";
    ASSERT_EQ(rows.size(), 7u) << "seven rows";
    // Cells 960 printer pixels wide at a pitch of 990: 99 pixels here.
    EXPECT_NEAR(cols[1].first - cols[0].first, 99, 1);
    EXPECT_NEAR(rows[1].first - rows[0].first, 93, 1);
    // The grid is centred: its first cell spans 150 + 435 .. 150 + 1395 printer pixels.
    EXPECT_GT(cols[0].first, 58);
    EXPECT_LT(cols[0].second, 155);
    const auto cols2 = Runs(second, 'r', true), rows2 = Runs(second, 'r', false);
    ASSERT_EQ(cols2.size(), 1u);
    ASSERT_EQ(rows2.size(), 1u);
    EXPECT_EQ(cols2[0], cols[0]) << "the last picture in the top left cell";
    EXPECT_EQ(rows2[0], rows[0]);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PrintTest, CancellingTheDialogPrintsNothing)
{
    Picture("a.jpg", "red");
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    const std::string pdf = PrintSheet(sheet, "CPrintDlg click:2", "none.pdf");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

// The print dialog's Print to file, for the picture window and the sheet alike: the PDF goes
// through the whole-file writer. A full disk leaves the old PDF as it was and says why; a
// named pipe without a reader is refused at once (the dialog itself never opens it); one with
// a reader gets the whole PDF; a read-only PDF is refused; a name of the program's own
// descriptor is refused. The job answers FALSE on every failure.
TEST_F(PrintTest, PrintToFileFromTheDialogIsWholeOrLeavesTheNameAsItWas)
{
    Picture("a.jpg", "red");
    auto* doc = dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(Pictures() + "a.jpg")));
    ASSERT_NE(doc, nullptr);
    auto* pictureView = dynamic_cast<CPhotoView*>(doc->Views().front());
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    SelectAll(sheet, "x");
    const QByteArray old = "%PDF-1.4 the old report\n";
    auto oldPdf = [&](const std::string& path, mode_t mode) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        ::chmod(path.c_str(), mode);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reason;  // "" when the PDF is written
        bool keepsOld = false;
        bool fullDisk = false;
        bool reader = false;
    };
    const Case cases[] = {
        {"full disk over an existing PDF", [&](const std::string& p) { oldPdf(p, 0644); }, std::strerror(ENOSPC), true, true},
        {"named pipe without a reader", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a named pipe that no program reads"},
        {"named pipe with a reader", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "", false, false,
         true},
        {"read-only PDF", [&](const std::string& p) { oldPdf(p, 0444); }, "it is read-only", true},
        {"link to the program's standard output",
         [](const std::string& p) { ASSERT_EQ(::symlink("/proc/self/fd/1", p.c_str()), 0); },
         "it is an open file of the program, not a file of its own"},
    };
    for (const char* road : {"picture window", "sheet"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road) + ": " + c.name);
            const std::string pdf = Path("report.pdf");
            c.make(pdf);
            std::unique_ptr<PipeReader> reader;
            if (c.reader)
                reader = std::make_unique<PipeReader>(pdf);
            if (c.fullDisk)
                zel::files::setNoSpaceAfter(2000);
            // Yes to the question over an existing PDF (asked only there), OK to the rest.
            BoxRecorder recorder(IDYES);
            AfxGetPrinter()->setOutputFileName(QString::fromStdString(pdf));
            Script("CPrintDlg click:1\n");
            if (std::string(road) == "sheet")
                ASSERT_TRUE(ViewOf(sheet)->OnCmdMsg(57607, 0, nullptr));
            else
                ASSERT_TRUE(pictureView->OnCmdMsg(57607, 0, nullptr));
            zel::files::clearNoSpaceAfter();
            EXPECT_NE(Transcript().find("CPrintDlg"), std::string::npos) << "through the dialog";
            struct {
                std::vector<Box> boxes;
            } boxes;
            int questions = 0;
            for (const Box& b : recorder.boxes) {
                if (b.text == "report.pdf already exists.\nDo you want to replace it?")
                    ++questions;
                else
                    boxes.boxes.push_back(b);
            }
            EXPECT_EQ(questions, c.fullDisk ? 1 : 0) << "asked only over an existing regular file";
            if (c.reason.empty()) {
                EXPECT_TRUE(boxes.boxes.empty());
                const QByteArray bytes = reader->Wait();
                EXPECT_TRUE(bytes.startsWith("%PDF-"));
                EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << "the whole PDF";
            } else {
                ASSERT_EQ(boxes.boxes.size(), 1u);
                EXPECT_EQ(boxes.boxes[0].text, "'" + pdf + "' cannot be written: " + c.reason + ".");
            }
            if (c.keepsOld) {
                QFile f(QString::fromStdString(pdf));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), old);
            }
            reader.reset();
            ::chmod(pdf.c_str(), 0644);
            ::unlink(pdf.c_str());
            EXPECT_EQ(QDir(dir.path()).entryList(QStringList{".report.pdf*"}, QDir::Hidden | QDir::Files | QDir::System),
                      QStringList()) << "no temporary is left";
        }
    }
}

// What a print into a file that failed says: the writer's reason for each refusal of its own
// (whatever errno stands for it: an access list the system could not give for lack of memory is
// still named as the access list), the system's words for a step it refused, and nothing (the
// memory box) only where the system ran out of memory.
TEST(PrintFile, AFailedPrintIntoAFileSaysWhyInTheWritersWords)
{
    using zel::files::FileWrite;
    using zel::files::FileWriteResult;
    const auto with = [](FileWrite outcome, int err, const std::string& name = {}) {
        FileWriteResult r{outcome, err, 0};
        r.name = name;
        return r;
    };
    const std::string pdf = "/reports/report.pdf", cannot = "'" + pdf + "' cannot be written: ";
    const std::pair<FileWriteResult, std::string> rows[] = {
        {with(FileWrite::Immutable, EPERM), cannot + "it is marked immutable, so it cannot be replaced."},
        {with(FileWrite::AppendOnly, EPERM), cannot + "it is marked append-only, so it can only be added to, not replaced."},
        {with(FileWrite::StickyFolder, EPERM), cannot + "the folder lets only a file's owner replace it."},
        {with(FileWrite::ReadOnlyForUser, EACCES), cannot + "it is read-only for this user."},
        {with(FileWrite::AccessNotKept, ENOMEM, "system.posix_acl_access"),
         cannot + "its access list cannot be given to the new file (" + std::strerror(ENOMEM) +
             "), and a save never widens who may read or write it."},
        {with(FileWrite::OwnerLockedOut, EACCES, "0"),
         "'" + pdf + "' cannot be written by this user: it belongs to user 0, who could no longer read or write it; "
                     "save it under another name."},
        {FileWriteResult::failed(ENOSPC), cannot + std::strerror(ENOSPC) + "."},
        {FileWriteResult::failed(ENOMEM), ""},
    };
    for (const auto& [failed, said] : rows) {
        SCOPED_TRACE(said);
        EXPECT_EQ(CPrintFile::FailureMessage(failed, pdf), said);
    }
}

// A write into the file that raises (a piece taken whole or one gathered and written at the
// end): the job fails with the old file kept and no temporary left, and says memory that ran
// out as memory (nothing: the memory box) and another failure in its own words, never as a
// failure of the disk.
TEST(PrintFile, AWriteThatRaisesFailsTheJobInItsOwnWords)
{
    struct RaisingFile : CPrintFile {
        std::function<void()> raise;
        zel::files::FileWriteResult WriteOut(const char*, std::size_t) override
        {
            raise();
            return {};
        }
    };
    struct Row {
        const char* label;
        std::function<void()> raise;
        std::string said;
    };
    const Row rows[] = {
        {"memory", [] { throw std::bad_alloc(); }, ""},
        {"another exception", [] { throw std::runtime_error("the spooler went away"); }, "the spooler went away"},
        {"no exception class", [] { throw 42; }, "Unexpected error."},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string pdf = dir.filePath("report.pdf").toStdString();
    for (const Row& row : rows) {
        for (const std::size_t piece : {std::size_t{100}, std::size_t{128 * 1024}}) {
            SCOPED_TRACE(std::string(row.label) + ", a piece of " + std::to_string(piece));
            {
                std::ofstream old(pdf, std::ios::binary | std::ios::trunc);
                old << "old";
            }
            RaisingFile file;
            file.raise = row.raise;
            ASSERT_TRUE(file.Open(pdf, {}).ok());
            const std::string bytes(piece, 'x');
            const qint64 taken = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
            const zel::files::FileWriteResult written = file.Finish();
            EXPECT_FALSE(written.ok());
            if (piece > 64 * 1024)
                EXPECT_EQ(taken, -1);
            EXPECT_EQ(file.Message(written, pdf), row.said);
            std::ifstream kept(pdf, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
        }
    }
}

// A print whose picture cannot be drawn whole (the allocator refuses the picture's band, 240 x
// 180 pixels of 4 bytes, and anything larger) ends from the picture window and from the sheet
// alike with one box, "Out of memory.", and the PDF printed over as it was, no temporary left;
// with the memory there again the same print writes the picture.
TEST_F(PrintTest, APrintWhosePictureCannotBeDrawnKeepsTheOldFileAndSaysOutOfMemory)
{
    Picture("a.jpg", "red", 240, 180);
    auto* doc = dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(Pictures() + "a.jpg")));
    ASSERT_NE(doc, nullptr);
    auto* pictureView = dynamic_cast<CPhotoView*>(doc->Views().front());
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    SelectAll(sheet, "x");
    const QByteArray old = "%PDF-1.4 the old report\n";
    const std::string pdf = Path("report.pdf");
    for (const bool fromSheet : {false, true}) {
        for (const bool memoryShort : {true, false}) {
            SCOPED_TRACE(std::string(fromSheet ? "sheet" : "picture window") + (memoryShort ? ", memory short" : ""));
            {
                QFile f(QString::fromStdString(pdf));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(old);
            }
            BoxRecorder recorder(IDYES);  // Yes to replacing the old PDF
            AfxGetPrinter()->setOutputFileName(QString::fromStdString(pdf));
            Script(fromSheet ? "CPrintDlg click:1005 click:1\n" : "CPrintDlg click:1\n");  // one picture a page
            if (memoryShort)
                MemSetFailureHook([](size_t n) { return n >= size_t(240) * 180 * 4; });
            const bool handled = fromSheet ? ViewOf(sheet)->OnCmdMsg(57607, 0, nullptr)
                                           : pictureView->OnCmdMsg(57607, 0, nullptr);
            MemSetFailureHook({});
            ASSERT_TRUE(handled);
            std::vector<std::string> said;
            for (const Box& b : recorder.boxes)
                if (b.text != "report.pdf already exists.\nDo you want to replace it?")
                    said.push_back(b.text);
            QFile f(QString::fromStdString(pdf));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray now = f.readAll();
            if (memoryShort) {
                EXPECT_EQ(said, std::vector<std::string>{"Out of memory."});
                EXPECT_EQ(now, old) << "the file printed into was changed";
            } else {
                EXPECT_TRUE(said.empty());
                EXPECT_TRUE(now.startsWith("%PDF-") && now.trimmed().endsWith("%%EOF"));
                EXPECT_EQ(ColourOf(Render(pdf, 1).pixel(255, 420)), 'r') << "the picture is on the page";
            }
            EXPECT_EQ(QDir(dir.path()).entryList(QStringList{".report.pdf*"}, QDir::Hidden | QDir::Files | QDir::System),
                      QStringList()) << "no temporary is left";
        }
    }
}

// The print loop's catch-alls, each given memory that ran out (std::bad_alloc) and another
// exception: a picture of the sheet that cannot be loaded says so ("Out of memory.", or the
// exception's own words) followed by the box naming the picture that cannot be opened, and its
// page stays empty as for any picture that cannot be loaded (never an empty page without a word);
// a page that cannot be drawn ends the job with the same words, and the file printed into keeps
// its old bytes with no temporary left.
TEST_F(PrintTest, ThePrintLoopNamesMemoryOrAFailuresOwnWordsAndKeepsTheFile)
{
    Picture("a.jpg", "red");
    Picture("b.jpg", "lime", 300, 200);
    Picture("c.jpg", "blue");
    struct Fault {
        const char* what;
        std::function<void()> raise;
        std::string said;
    } faults[] = {
        {"memory", [] { throw std::bad_alloc(); }, "Out of memory."},
        {"another exception", [] { throw std::runtime_error("the band could not be made"); },
         "the band could not be made"},
    };
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    SelectAll(sheet, "xxx");
    const std::string cannotOpen = AfxFormatString1(AfxLoadString(0xF101), std::string("b.jpg"));
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        BoxRecorder boxes;
        // Only b.jpg's pixels (300 x 200) come to so many bytes.
        MemSetFailureHook([&](size_t n) {
            if (n >= size_t(300) * 200 * 3)
                f.raise();
            return false;
        });
        const std::string pdf = PrintSheet(sheet, "CPrintDlg click:1005 click:1", std::string(f.what) + ".pdf");
        MemSetFailureHook({});
        std::vector<std::string> said;
        for (const Box& b : boxes.boxes)
            said.push_back(b.text);
        EXPECT_EQ(said, (std::vector<std::string>{f.said, cannotOpen}));
        ASSERT_EQ(Pages(pdf), 3);
        EXPECT_EQ(ColourOf(Render(pdf, 1).pixel(255, 420)), 'r');
        EXPECT_EQ(ColourOf(Render(pdf, 2).pixel(255, 420)), 'w') << "the page of the picture that was not loaded";
        EXPECT_EQ(ColourOf(Render(pdf, 3).pixel(255, 420)), 'b');
    }

    // A job of two pages whose second page fails.
    struct FailingView : CPrintableView {
        std::function<void()> raise;
        BOOL OnPreparePrinting(CPrintInfo* pInfo) override
        {
            pInfo->SetMaxPage(2);
            return TRUE;
        }
        void OnPrint(CDC* pDC, CPrintInfo* pInfo) override
        {
            if (pInfo->m_nCurPage == 2)
                raise();
            pDC->GetPainter()->fillRect(pInfo->m_rectDraw, Qt::red);
        }
    };
    const QByteArray old = "%PDF-1.4 the old report\n";
    const std::string pdf = Path("report.pdf");
    for (const Fault& f : faults) {
        SCOPED_TRACE(std::string(f.what) + ", a page that cannot be made");
        {
            QFile file(QString::fromStdString(pdf));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        BoxRecorder boxes;
        AfxGetPrinter()->setOutputFileName(QString::fromStdString(pdf));
        FailingView view;
        view.raise = f.raise;
        EXPECT_FALSE(AfxPrintView(&view, TRUE, FALSE));
        std::vector<std::string> said;
        for (const Box& b : boxes.boxes)
            said.push_back(b.text);
        EXPECT_EQ(said, std::vector<std::string>{f.said});
        QFile file(QString::fromStdString(pdf));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old) << "the file printed into was changed";
        EXPECT_EQ(QDir(dir.path()).entryList(QStringList{".report.pdf*"}, QDir::Hidden | QDir::Files | QDir::System),
                  QStringList())
            << "no temporary is left";
    }
}

// A job whose pages were made but whose end fails with an error of the library's: the box
// names that error in its own report (memory as "Out of memory.", a file's error in its words),
// never memory for any error, and the file printed into keeps what it had.
TEST_F(PrintTest, AJobWhoseEndFailsSaysItsOwnError)
{
    struct EndingView : CPrintableView {
        std::function<void()> raise;
        BOOL OnPreparePrinting(CPrintInfo* pInfo) override
        {
            pInfo->SetMaxPage(1);
            return TRUE;
        }
        void OnPrint(CDC* pDC, CPrintInfo* pInfo) override { pDC->GetPainter()->fillRect(pInfo->m_rectDraw, Qt::red); }
        void OnEndPrinting(CDC*, CPrintInfo*) override { raise(); }
    };
    const std::string gone = Path("gone.jpg");
    const CFileException notFound(CFileException::fileNotFound, -1, gone);
    const struct {
        const char* what;
        std::function<void()> raise;
        std::string said;
    } rows[] = {
        {"memory", [] { AfxThrowMemoryException(); }, "Out of memory."},
        {"a file's error", [gone] { throw static_cast<CException*>(new CFileException(CFileException::fileNotFound, -1, gone)); },
         notFound.Describe()},
    };
    const QByteArray old = "%PDF-1.4 the old report\n";
    const std::string pdf = Path("report.pdf");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            QFile file(QString::fromStdString(pdf));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        BoxRecorder boxes;
        AfxGetPrinter()->setOutputFileName(QString::fromStdString(pdf));
        EndingView view;
        view.raise = row.raise;
        EXPECT_FALSE(AfxPrintView(&view, TRUE, FALSE));
        std::vector<std::string> said;
        for (const Box& b : boxes.boxes)
            said.push_back(b.text);
        EXPECT_EQ(said, std::vector<std::string>{row.said});
        QFile file(QString::fromStdString(pdf));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old) << "the file printed into was changed";
    }
}

// Print to file over an existing file asks first, as the save dialogs do: No returns to the
// dialog and keeps the old bytes; Yes replaces the file whole. The question comes from a look
// at the name, never an open: a named pipe there gets the writer's box at once, no question.
TEST_F(PrintTest, PrintToFileOverAnExistingFileAsksFirst)
{
    Picture("a.jpg", "red");
    auto* doc = dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(Pictures() + "a.jpg")));
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CPhotoView*>(doc->Views().front());
    const std::string pdf = Path("report.pdf");
    const QByteArray old = "%PDF-1.4 the old report";
    {
        QFile f(QString::fromStdString(pdf));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    auto bytes = [&] {
        QFile f(QString::fromStdString(pdf));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const std::string shot = zel::testing::buildDir() + "/lumbra-print-question.png";
    AfxGetPrinter()->setOutputFileName(QString::fromStdString(pdf));

    // No: back to the dialog (then cancelled), the old report as it was.
    Script(QString::fromStdString("CPrintDlg click:1 wait:MsgBox click:2\nMsgBox grab:" + shot + " click:No\n"));
    view->OnCmdMsg(57607, 0, nullptr);
    EXPECT_NE(Transcript().find("report.pdf already exists."), std::string::npos) << Transcript();
    EXPECT_EQ(bytes(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{".report.pdf*", "report.pdf.*"}, QDir::Hidden | QDir::Files),
              QStringList());

    // Yes: replaced whole by the new PDF.
    Script("CPrintDlg click:1\nMsgBox click:Yes\n");
    ASSERT_TRUE(view->OnCmdMsg(57607, 0, nullptr));
    EXPECT_TRUE(bytes().startsWith("%PDF-"));
    EXPECT_TRUE(bytes().trimmed().endsWith("%%EOF"));
    EXPECT_GT(bytes().size(), old.size());

    // A named pipe at the name: no question, the writer's reason at once.
    ASSERT_EQ(::unlink(pdf.c_str()), 0);
    ASSERT_EQ(::mkfifo(pdf.c_str(), 0600), 0);
    BoxRecorder boxes;
    Script("CPrintDlg click:1\n");
    view->OnCmdMsg(57607, 0, nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "'" + pdf + "' cannot be written: it is a named pipe that no program reads.");
    struct stat st {};
    ASSERT_EQ(::lstat(pdf.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(PrintTest, ThePrintDialogAndASheetAsTheUserSeesThem)
{
    for (const char* c : {"red", "lime", "blue", "yellow", "orange"})
        Picture(std::string(c) + ".jpg", c, 160, 120);
    app.m_settings.makeThumb = 0;
    BoxRecorder boxes;
    CThumbDoc* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    SelectAll(sheet, ".x.x.");
    CThumbView* view = ViewOf(sheet);
    EXPECT_TRUE(EnabledOf(view, 57607));
    ViewOf(sheet)->GetParentFrame()->SubWindow()->resize(600, 420);
    QCoreApplication::processEvents();
    const std::string out = zel::testing::buildDir() + "/";
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(out + "lumbra-sheet.png")));

    // The dialog of a sheet with a selection, its options page in front.
    CPrintDlg dlg(FALSE, 0x40000, nullptr, AfxGetPrinter());
    dlg.SetMode(1, TRUE);
    dlg.OnInitDialog();
    dlg.show();
    QCoreApplication::processEvents();
    for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>())
        if (b->text().contains("Options") && b->isVisible())
            b->click();
    for (QTabWidget* tabs : dlg.findChildren<QTabWidget*>())
        if (int at = tabs->indexOf(dlg.OptionPage()); at >= 0)
            tabs->setCurrentIndex(at);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.OptionPage()->isVisible()) << "the options page can be reached";
    EXPECT_TRUE(dlg.grab().save(QString::fromStdString(out + "lumbra-print-dialog.png")));
    EXPECT_TRUE(CheckedItem(dlg, 1010));
    dlg.reject();
}
