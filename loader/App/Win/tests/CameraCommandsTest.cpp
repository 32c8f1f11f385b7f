// The camera commands against the simulated serial camera (in process, on a pseudo-terminal,
// virtual time): the camera sheet in both orders, a cancel, a picture without thumbnail, an
// empty camera, a camera picture window linked with its thumbnail, delete all with and
// without a sheet, download all (direct, converted, read-only and existing targets, an
// unplugged camera, a damaged picture), saving the sheet's selected pictures (named by what
// they are, checked under that name), upload (unchanged, converted by frame size, refused),
// and the panorama's camera download. The camera's state and exchange log are the oracle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QImage>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyle>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <functional>

#include "CDirDialogs.h"
#include "CMainFrame.h"
#include "COverwriteDlg.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CPictureInfoDlg.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "CThumbDoc.h"
#include "CThumbDocTemplate.h"
#include "CThumbView.h"
#include "CamSessionTestSupport.h"
#include "Image/CMemoryFile.h"
#include "LumbraTestSupport.h"
#include "LumbraWindowFixture.h"
#include "PictureHelpers.h"
#include "Win32/CCmdUI.h"
#include "Win32/CMDIChildWnd.h"
#include "WindowPlacement.h"
#include "WindowTexts.h"
#include "testing/CtestEnvironment.h"

using namespace camsession;
using namespace lumbratest;
using Kind = SerialCameraFault::Kind;

namespace {

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Answers modal windows (by their object name) in the order given, from the event loop.
class ModalAnswers {
public:
    using Fn = std::function<void(QWidget*)>;
    ModalAnswers()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
        timer.start(0);
    }
    void Add(const std::string& name, Fn fn) { queue.push_back({name, std::move(fn)}); }
    // The folder dialog accepted on folder, after setup.
    void Folder(const std::string& folder, std::function<void(CDirSaveDlg*)> setup = {})
    {
        Add("CDirSaveDlg", [folder, setup](QWidget* w) {
            auto* d = static_cast<CDirSaveDlg*>(w);
            if (setup)
                setup(d);
            QString path = QString::fromStdString(folder);
            while (path.endsWith('/'))
                path.chop(1);
            d->setDirectory(QFileInfo(path).absolutePath());
            d->selectFile(path);
            d->QDialog::accept();
        });
    }
    void Overwrite(int button)
    {
        Add("COverwriteDlg", [this, button](QWidget* w) {
            questions.push_back(static_cast<COverwriteDlg*>(w)->GetDlgItemText(1059));
            static_cast<CDialog*>(w)->EndDialog(button);
        });
    }
    bool Done() const { return queue.empty(); }
    std::vector<std::string> questions;

private:
    void Tick()
    {
        if (queue.empty())
            return;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w->objectName().toStdString() != queue.front().first)
            return;
        Fn fn = std::move(queue.front().second);
        queue.pop_front();
        fn(w);
    }
    std::deque<std::pair<std::string, Fn>> queue;
    QTimer timer;
};

// Runs f as a command handler runs: an error that leaves it goes to the application's hook.
template <class F>
void Routed(F&& f)
{
    try {
        f();
    } catch (CException* e) {
        AfxGetApp()->HandleWndProcException(e, 0x0111);
    }
}

bool Enabled(CCmdTarget* target, UINT id)
{
    CCmdUI ui(id);
    target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return ui.m_bEnabled;
}

class CameraCommandsTest : public CameraSessionTest {
protected:
    void SetUp() override
    {
        CameraSessionTest::SetUp();
        g_profile.port = 1;
        ASSERT_TRUE(res.loaded);
        ASSERT_TRUE(dir.isValid());
        app.m_pszAppName = "Lumbra";
        app.SetRegistryKey("KORVATH\\");
        app.m_settings.makeThumb = 1;
        ASSERT_NO_FATAL_FAILURE(lumbratest::ShowMainFrame(app, frame));
        lumbratest::AddDocTemplates(app);
    }
    void TearDown() override
    {
        for (CDocument* doc : std::vector<CDocument*>(app.m_pPhotoTemplate->Documents()))
            doc->SetModifiedFlag(FALSE);
        app.CloseAllDocuments();
        app.m_pMainWnd = nullptr;
        app.m_pMainFrame = nullptr;
        delete frame;
        CameraSessionTest::TearDown();
    }
    SimulatedSerialCamera::Options Options(int pictures) const
    {
        SimulatedSerialCamera::Options o;
        o.pictures = pictures;
        o.type = "WQ9E";
        return o;
    }
    void Camera(int pictures) { Plug(1, "WQ9E", pictures); }
    int Stored() { return On(1, [](SimulatedSerialCamera& c) { return int(c.PictureCount()) - 1; }); }
    Bytes PictureBytes(int n)
    {
        return On(1, [n](SimulatedSerialCamera& c) { return c.Picture(n) ? c.Picture(n)->bytes : Bytes(); });
    }
    // The picture numbers the host addressed, in order.
    std::vector<int> Addressed()
    {
        std::vector<int> numbers;
        for (const SerialExchange& e : Log(1))
            if (e.op == "Set" && e.code == 0x04)
                numbers.push_back(int(e.value));
        return numbers;
    }
    std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    std::string Folder(const std::string& sub = "") const
    {
        const QString p = sub.empty() ? dir.path() : dir.filePath(QString::fromStdString(sub));
        QDir().mkpath(p);
        return p.toStdString() + "/";
    }
    static std::string Listing(const std::string& folder)
    {
        return QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name).join(",").toStdString();
    }
    static std::vector<int> Numbers(const CThumbDoc& sheet)
    {
        std::vector<int> n;
        for (const CQLThumbnail* t : sheet.m_thumbnails)
            n.push_back(t->m_nPictureNumber);
        return n;
    }

    ResourcesInstalled res;
    QTemporaryDir dir;
    CQLApp app;
    CMainFrame* frame = nullptr;
};

}  // namespace

TEST_F(CameraCommandsTest, ThumbnailsFirstOrLastPictureFirstAndGreyedWhileASheetIsOpen)
{
    Camera(5);
    for (const bool ascending : {true, false}) {
        Log(1);
        EXPECT_TRUE(Enabled(&app, 32779));
        EXPECT_TRUE(Enabled(&app, 32812));
        BoxRecorder boxes;
        // The progress texts as the user sees them while the thumbnails come.
        std::vector<std::string> texts;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (CProgressDlg* dlg = app.m_pProgressDlg) {
                const std::string text = dlg->GetDlgItemText(1005);
                if (text.rfind("Reading picture", 0) == 0 && (texts.empty() || texts.back() != text))
                    texts.push_back(text);
            }
        });
        watch.start(0);
        frame->SendCommand(ascending ? 32779 : 32812);
        watch.stop();
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(texts, (std::vector<std::string>{"Reading picture 1 of 5", "Reading picture 2 of 5",
                                                   "Reading picture 3 of 5", "Reading picture 4 of 5",
                                                   "Reading picture 5 of 5"}));
        CThumbDoc* sheet = app.FindThumbDoc(0);
        ASSERT_NE(sheet, nullptr);
        const std::vector<int> asked = Addressed();
        EXPECT_EQ(asked, ascending ? std::vector<int>({1, 2, 3, 4, 5}) : std::vector<int>({5, 4, 3, 2, 1}));
        EXPECT_EQ(sheet->m_thumbnails.size(), 5u);
        EXPECT_EQ(sheet->m_thumbnails.front()->GetName(), "PIC0001");
        EXPECT_EQ(sheet->m_nCameraCount, 5);
        EXPECT_EQ(sheet->m_nCameraFree, 195);
        EXPECT_EQ(sheet->GetTitle(), "Camera (5 pictures)");
        for (const CQLThumbnail* t : sheet->m_thumbnails)
            EXPECT_TRUE(t->HasImage()) << t->GetName();
        // The sheet as the user sees it: one cell per picture, named after its number.
        auto* view = dynamic_cast<CThumbView*>(sheet->Views().front());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->m_cells.size(), 5u);
        if (ascending) {
            QWidget* outer = view->GetParentFrame();
            while (outer->parentWidget() && !qobject_cast<QMdiSubWindow*>(outer))
                outer = outer->parentWidget();
            outer->resize(700, 300);
            QCoreApplication::processEvents();
            const QImage shot = frame->grab().toImage();
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(QString::fromStdString(zel::testing::buildDir() +
                                                         "/loader/App/Win/tests/camera-sheet.png")));
        }
        EXPECT_FALSE(Enabled(&app, 32779));
        EXPECT_FALSE(Enabled(&app, 32812));
        EXPECT_TRUE(Enabled(&app, 32780));
        EXPECT_TRUE(Enabled(&app, 32785));
        sheet->OnCloseDocument();
        EXPECT_EQ(app.FindThumbDoc(0), nullptr);
    }
    EXPECT_TRUE(Violations(1).empty());
}

TEST_F(CameraCommandsTest, CancelAfterTheThirdOfTenOpensThreeThumbnailsWithoutABox)
{
    Camera(10);
    QTimer cancel;
    bool pressed = false;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        CProgressDlg* dlg = app.m_pProgressDlg;
        if (!pressed && dlg && dlg->BarPos() == 3) {
            dlg->m_bCancel = 1;
            pressed = true;
        }
    });
    cancel.start(0);
    BoxRecorder boxes;
    app.ReadCameraThumbnails(TRUE);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(boxes.boxes.empty());
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Numbers(*sheet), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sheet->m_nCameraCount, 10);
}

TEST_F(CameraCommandsTest, AMissingThumbnailIsLeftOutButCountedAndAnEmptyCameraGivesItsBox)
{
    Camera(5);
    On(1, [](SimulatedSerialCamera& c) { c.RemoveThumbnail(2); });
    {
        BoxRecorder boxes;
        app.ReadCameraThumbnails(TRUE);
        EXPECT_TRUE(boxes.boxes.empty());
        CThumbDoc* sheet = app.FindThumbDoc(0);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(Numbers(*sheet), (std::vector<int>{1, 3, 4, 5}));
        EXPECT_EQ(sheet->m_nCameraCount, 5);
        sheet->OnCloseDocument();
    }
    UQLCamera::DeleteAllImages();
    ASSERT_EQ(Stored(), 0);
    BoxRecorder boxes;
    frame->SendCommand(32779);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "There is no picture in the camera.");
    EXPECT_EQ(app.FindThumbDoc(0), nullptr);
}

TEST_F(CameraCommandsTest, AnOpenWindowOfCameraPictureFourIsLinkedBothWays)
{
    Camera(5);
    CPhotoDoc* doc = app.OpenCameraPicture(4, TRUE);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->m_pImage, nullptr);
    EXPECT_EQ(doc->m_pImage->m_nSource, 0);
    EXPECT_EQ(doc->m_pImage->m_nPictureNumber, 4);
    EXPECT_NE(doc->GetTitle().find("PIC0004"), std::string::npos) << doc->GetTitle();
    int w = 0, h = 0;
    doc->m_pImage->GetSize(&w, &h);
    const std::string copy = Path("four.jpg");
    WriteFile(copy, PictureBytes(4));
    EXPECT_EQ(Sh("identify -format '%wx%h' '" + copy + "'"), std::to_string(w) + "x" + std::to_string(h));

    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    for (CQLThumbnail* t : sheet->m_thumbnails) {
        if (t->m_nPictureNumber == 4) {
            EXPECT_EQ(t->m_pPhotoDoc, doc);
            EXPECT_EQ(doc->m_pThumbnail, t);
        } else {
            EXPECT_EQ(t->m_pPhotoDoc, nullptr) << t->GetName();
        }
    }
    // Opening thumbnail 4 brings the same window; thumbnail 2 opens a new, linked one.
    EXPECT_EQ(sheet->OpenPicture(3), doc);
    CPhotoDoc* two = sheet->OpenPicture(1);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_pThumbnail, sheet->m_thumbnails[1]);
    EXPECT_EQ(two->m_pImage->m_nPictureNumber, 2);
}

// A camera picture opens as a file picture does: on the next place of the cascade, fitted
// to its picture (the camera's small pictures too) and never so narrow that its title is cut.
TEST_F(CameraCommandsTest, ACameraPictureWindowOpensAsAFilePictureWindowWithItsWholeTitle)
{
    Camera(3);
    const std::string file = Path("file.jpg");
    WriteFile(file, PictureBytes(1));
    auto windowOf = [](CPhotoDoc* doc) { return doc->Views().front()->GetParentFrame()->SubWindow(); };
    // One rule for every picture window: as wide as the picture or as its title needs, as
    // high as the picture.
    auto fitted = [&](CPhotoDoc* doc) {
        QMdiSubWindow* sub = windowOf(doc);
        const zel::forms::TitleFit title = zel::forms::mdiTitleFit(sub);
        EXPECT_LE(title.needed, title.room) << sub->windowTitle().toStdString();
        int w = 0, h = 0;
        doc->m_pImage->GetSize(&w, &h);
        const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        EXPECT_EQ(sub->width(), std::max(w + 2 * border, zel::forms::mdiWidthForTitle(sub)));
        EXPECT_EQ(doc->Views().front()->GetParentFrame()->height(), h);
    };
    QPoint next = frame->NextCascadePosition();
    CPhotoDoc* fromFile = dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(file)));
    ASSERT_NE(fromFile, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(windowOf(fromFile)->pos(), next);
    fitted(fromFile);
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        next = frame->NextCascadePosition();
        CPhotoDoc* doc = app.OpenCameraPicture(n, TRUE);
        ASSERT_NE(doc, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(windowOf(doc)->pos(), next);
        EXPECT_NE(windowOf(doc)->pos(), windowOf(fromFile)->pos());
        fitted(doc);
    }
    for (const zel::forms::CutText& t : zel::forms::cutTexts(frame))
        ADD_FAILURE() << t.control.toStdString() << " cuts " << t.text.toStdString();
}

// The first pictures opened after a start, from the camera's sheet (all selected, opened
// together under the progress window): each window is as wide as its title needs or as its
// picture, as a file picture's window is.
TEST_F(CameraCommandsTest, TheFirstCameraPicturesOpenedFromTheSheetShowTheirWholeTitles)
{
    Camera(2);
    frame->SendCommand(32779);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    frame->SendCommand(57642);  // select all, on the active sheet
    frame->SendCommand(32772);  // open the selected pictures
    QCoreApplication::processEvents();
    ASSERT_EQ(app.m_pPhotoTemplate->Documents().size(), 2u);
    for (CDocument* d : app.m_pPhotoTemplate->Documents()) {
        auto* doc = dynamic_cast<CPhotoDoc*>(d);
        ASSERT_NE(doc, nullptr);
        QMdiSubWindow* sub = doc->Views().front()->GetParentFrame()->SubWindow();
        SCOPED_TRACE(sub->windowTitle().toStdString());
        EXPECT_TRUE(sub->windowTitle().startsWith("PIC000"));
        const zel::forms::TitleFit title = zel::forms::mdiTitleFit(sub);
        EXPECT_LE(title.needed, title.room);
        // The style's own elision in the title bar's font keeps the title whole.
        const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
        EXPECT_EQ(metrics.elidedText(sub->windowTitle(), Qt::ElideRight, title.room), sub->windowTitle());
        int w = 0, h = 0;
        doc->m_pImage->GetSize(&w, &h);
        const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        EXPECT_EQ(sub->width(), std::max(w + 2 * border, zel::forms::mdiWidthForTitle(sub)));
    }
}

TEST_F(CameraCommandsTest, DeleteAllAsksWithTheCountKeepsProtectedPicturesAndGoesToAnOpenSheet)
{
    Camera(5);
    UQLCamera::SetProtectMode(2, 1);
    {
        BoxRecorder no(7);  // No
        frame->SendCommand(32785);
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].text, "Delete all 5 pictures in the camera? Protected pictures stay.");
        EXPECT_EQ(Stored(), 5);
    }
    {
        BoxRecorder yes(6);
        frame->SendCommand(32785);
        EXPECT_EQ(yes.boxes.size(), 1u);
        EXPECT_EQ(Stored(), 1);
        EXPECT_EQ(Count(Log(1), "Execute", 0x01), 1);
    }
    // Again with a sheet open: the sheet asks, and its thumbnails follow the camera.
    On(1, [](SimulatedSerialCamera& c) { c.AddPictures(3); });
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(Numbers(*sheet), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(sheet->m_thumbnails[0]->m_bProtected, 1);
    BoxRecorder yes(6);
    frame->SendCommand(32785);
    ASSERT_EQ(yes.boxes.size(), 1u);
    EXPECT_EQ(yes.boxes[0].text, "Delete all 4 pictures in the camera? Protected pictures stay.");
    EXPECT_EQ(Stored(), 1);
    ASSERT_EQ(app.FindThumbDoc(0), sheet);
    EXPECT_EQ(Numbers(*sheet), (std::vector<int>{1}));
    EXPECT_EQ(sheet->m_nCameraCount, 1);
    EXPECT_EQ(sheet->GetTitle(), "Camera (1 pictures)");
}

TEST_F(CameraCommandsTest, DeletingSelectedCameraPicturesRenumbersTheRest)
{
    Camera(5);
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    const Bytes three = PictureBytes(3), five = PictureBytes(5);
    sheet->m_thumbnails[1]->m_bSelected = 1;
    sheet->m_thumbnails[3]->m_bSelected = 1;
    Log(1);
    BoxRecorder yes(6);
    sheet->OnDeleteSelected();
    EXPECT_EQ(Addressed(), (std::vector<int>{4, 2})) << "the higher number goes first";
    EXPECT_EQ(Stored(), 3);
    EXPECT_EQ(PictureBytes(2), three);
    EXPECT_EQ(PictureBytes(3), five);
    EXPECT_EQ(Numbers(*sheet), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sheet->m_thumbnails[2]->GetName(), "PIC0003");
    EXPECT_EQ(sheet->m_nCameraCount, 3);
}

// Information windows opened from the camera sheet follow their pictures' new numbers when a
// deletion renumbers the sheet: name, caption and camera location; the one of a deleted
// picture goes with it.
TEST_F(CameraCommandsTest, InformationWindowsOfTheSheetFollowTheRenumbering)
{
    Camera(5);
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    for (int i : {2, 3, 4})
        sheet->m_thumbnails[i]->m_bSelected = 1;
    sheet->OnPictureInfo();
    CQLThumbnail* three = sheet->m_thumbnails[2];
    CQLThumbnail* five = sheet->m_thumbnails[4];
    ASSERT_NE(three->m_pInfoDlg, nullptr);
    ASSERT_NE(five->m_pInfoDlg, nullptr);
    EXPECT_EQ(five->m_pInfoDlg->GetDlgItemText(1052), "Camera picture 5");
    const std::string offset = five->m_pInfoDlg->GetDlgItemText(1049);
    QPointer<CPictureInfoDlg> four = sheet->m_thumbnails[3]->m_pInfoDlg;
    ASSERT_FALSE(four.isNull());

    for (CQLThumbnail* t : sheet->m_thumbnails)
        t->m_bSelected = 0;
    sheet->m_thumbnails[1]->m_bSelected = 1;
    sheet->m_thumbnails[3]->m_bSelected = 1;
    BoxRecorder yes(6);
    sheet->OnDeleteSelected();
    ASSERT_EQ(Numbers(*sheet), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(sheet->m_thumbnails[1], three);
    ASSERT_EQ(sheet->m_thumbnails[2], five);
    struct Case {
        CQLThumbnail* thumbnail;
        std::string name, location;
    };
    for (const Case& c : {Case{three, "PIC0002", "Camera picture 2"}, Case{five, "PIC0003", "Camera picture 3"}}) {
        CPictureInfoDlg* w = c.thumbnail->m_pInfoDlg;
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->GetDlgItemText(1043), c.name);
        EXPECT_EQ(w->windowTitle().toStdString(), "Information on " + c.name);
        EXPECT_EQ(w->GetDlgItemText(1052), c.location);
    }
    EXPECT_EQ(five->m_pInfoDlg->GetDlgItemText(1049), offset) << "the rest stays as it was";
    EXPECT_FALSE(offset.empty());
    if (const char* keep = std::getenv("LUMBRA_DIALOG_SHOTS"))
        five->m_pInfoDlg->grab().save(QString(keep) + "/camera-info-renumbered.png");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(four.isNull() || !four->isVisible()) << "the deleted picture's window closed";
}

TEST_F(CameraCommandsTest, DownloadAllDirectWritesTheCamerasBytesWithTemplatesUnderTheirOwnName)
{
    Camera(3);
    On(1, [](SimulatedSerialCamera& c) { c.AddTemplates(1); });
    const std::string folder = Folder("direct");
    ModalAnswers answers;
    answers.Folder(folder, [](CDirSaveDlg* d) {
        EXPECT_EQ(d->m_nWidth, 1024);
        EXPECT_EQ(d->m_nHeight, 768);
    });
    BoxRecorder boxes;
    frame->SendCommand(32780);
    EXPECT_TRUE(answers.Done());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Listing(folder), "PIC0001.JPG,PIC0002.JPG,PIC0003.JPG,TMPL0004.JPG");
    for (int i = 1; i <= 4; ++i) {
        const std::string name = i == 4 ? "TMPL0004.JPG" : "PIC000" + std::to_string(i) + ".JPG";
        EXPECT_TRUE(FileBytes(folder + name) == PictureBytes(i)) << name;
    }
}

TEST_F(CameraCommandsTest, DownloadAllConvertedByTypeColourAndSize)
{
    Camera(2);
    On(1, [](SimulatedSerialCamera& c) { c.AddTemplates(1); });
    const std::string folder = Folder("converted");
    ModalAnswers answers;
    answers.Folder(folder, [](CDirSaveDlg* d) {
        d->m_pConvert->setChecked(true);
        d->m_pSaveType->setCurrentIndex(3);  // TIFF
        d->m_pChangePixelType->setChecked(true);
        d->m_pPixelType->setCurrentIndex(2);  // 256 colours
        d->m_pResize->setChecked(true);
        d->m_pWidth->setValue(64);
        d->m_pHeight->setValue(48);
    });
    BoxRecorder boxes;
    frame->SendCommand(32780);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_EQ(Listing(folder), "PIC0001.TIF,PIC0002.TIF,TMPL0003.TIF");
    for (const char* name : {"PIC0001.TIF", "PIC0002.TIF", "TMPL0003.TIF"})
        EXPECT_EQ(Sh("identify -format '%m %wx%h %[type]' '" + folder + name + "[0]'"), "TIFF 64x48 Palette") << name;
}

TEST_F(CameraCommandsTest, DownloadAllAsksAboutReadOnlyAndExistingTargets)
{
    Camera(3);
    // Converted to a file type chosen, every name is known before anything is downloaded, in
    // both patterns: a read-only file of the template pattern gives 415 and the dialog again
    // before the camera is asked for a picture.
    const std::string locked = Folder("locked");
    WriteFile(locked + "TMPL0002.TIF", Bytes{1, 2, 3});
    ::chmod((locked + "TMPL0002.TIF").c_str(), 0444);
    {
        ModalAnswers answers;
        answers.Folder(locked, [](CDirSaveDlg* d) {
            d->m_pConvert->setChecked(true);
            d->m_pSaveType->setCurrentIndex(3);  // TIFF
        });
        answers.Add("CDirSaveDlg", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        BoxRecorder boxes;
        frame->SendCommand(32780);
        EXPECT_TRUE(answers.Done());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, locked + "TMPL0002.TIF is read-only. Choose another folder.");
        EXPECT_EQ(Listing(locked), "TMPL0002.TIF");
    }
    // Kept as they are, the pictures are named by what they are, and each target is checked
    // under the name it is written under, just before it is written: a read-only PIC0002.JPG
    // gives 415 and the dialog again (PIC0001.JPG stays where it went), an existing
    // PIC0003.JPG the question: No (7) the dialog again, Cancel (2) ends without writing it.
    WriteFile(locked + "PIC0002.JPG", Bytes{1, 2, 3});
    ::chmod((locked + "PIC0002.JPG").c_str(), 0444);
    const std::string target = Folder("target");
    WriteFile(target + "PIC0003.JPG", Bytes{9, 9});
    {
        ModalAnswers answers;
        answers.Folder(locked);
        answers.Folder(target);
        answers.Overwrite(7);
        answers.Folder(target);
        answers.Overwrite(2);
        BoxRecorder boxes;
        frame->SendCommand(32780);
        EXPECT_TRUE(answers.Done());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, locked + "PIC0002.JPG is read-only. Choose another folder.");
        ASSERT_EQ(answers.questions.size(), 2u);
        EXPECT_EQ(answers.questions[0], target + "PIC0003.JPG exists already. Replace it?");
        EXPECT_EQ(Listing(locked), "PIC0001.JPG,PIC0002.JPG,TMPL0002.TIF");
        EXPECT_EQ(FileBytes(locked + "PIC0002.JPG"), (Bytes{1, 2, 3}));
        EXPECT_EQ(Listing(target), "PIC0002.JPG,PIC0003.JPG");
        EXPECT_EQ(FileBytes(target + "PIC0003.JPG"), (Bytes{9, 9}));
    }
    // OK (1) replaces this file and every later one unasked.
    WriteFile(target + "PIC0001.JPG", Bytes{7});
    ModalAnswers answers;
    answers.Folder(target);
    answers.Overwrite(1);
    frame->SendCommand(32780);
    EXPECT_TRUE(answers.Done());
    EXPECT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(Listing(target), "PIC0001.JPG,PIC0002.JPG,PIC0003.JPG");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(FileBytes(target + "PIC000" + std::to_string(i) + ".JPG"), PictureBytes(i)) << i;
}

// The camera's own TIFF picture (the simulator's picture 5) downloaded as it is keeps its
// bytes and is named .TIF; an existing PIC0005.JPG is not its name and stays unasked. Converted
// to JPEG it is PIC0005.JPG like the others. The picture opens from the camera and from the
// file written.
TEST_F(CameraCommandsTest, DownloadAllNamesAPictureKeptAsItIsByWhatItIs)
{
    Camera(6);
    ASSERT_EQ(On(1, [](SimulatedSerialCamera& c) { return c.Picture(5)->fileName; }), "PICT0005.TIF");
    const std::string direct = Folder("direct");
    WriteFile(direct + "PIC0005.JPG", Bytes{5});
    {
        ModalAnswers answers;
        answers.Folder(direct);
        BoxRecorder boxes;
        frame->SendCommand(32780);
        EXPECT_TRUE(answers.Done());
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
        EXPECT_TRUE(answers.questions.empty());
    }
    EXPECT_EQ(Listing(direct), "PIC0001.JPG,PIC0002.JPG,PIC0003.JPG,PIC0004.JPG,PIC0005.JPG,PIC0005.TIF,PIC0006.JPG");
    EXPECT_EQ(FileBytes(direct + "PIC0005.TIF"), PictureBytes(5));
    EXPECT_EQ(FileBytes(direct + "PIC0005.JPG"), (Bytes{5}));
    EXPECT_EQ(Sh("identify -format '%m %wx%h' '" + direct + "PIC0005.TIF'"), "TIFF 80x60");

    // Colour changed without a file type chosen: the picture keeps its format and its name says so.
    const std::string recoloured = Folder("recoloured");
    {
        ModalAnswers answers;
        answers.Folder(recoloured, [](CDirSaveDlg* d) {
            d->m_pChangePixelType->setChecked(true);
            d->m_pPixelType->setCurrentIndex(2);  // 256 colours
        });
        frame->SendCommand(32780);
        EXPECT_TRUE(answers.Done());
    }
    EXPECT_EQ(Sh("identify -format '%m' '" + recoloured + "PIC0005.TIF[0]'"), "TIFF");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(recoloured + "PIC0005.JPG")));

    const std::string converted = Folder("converted");
    {
        ModalAnswers answers;
        answers.Folder(converted, [](CDirSaveDlg* d) {
            d->m_pConvert->setChecked(true);
            d->m_pSaveType->setCurrentIndex(1);  // JPEG
        });
        frame->SendCommand(32780);
        EXPECT_TRUE(answers.Done());
    }
    EXPECT_EQ(Listing(converted), "PIC0001.JPG,PIC0002.JPG,PIC0003.JPG,PIC0004.JPG,PIC0005.JPG,PIC0006.JPG");
    EXPECT_EQ(Sh("identify -format '%m %wx%h' '" + converted + "PIC0005.JPG'"), "JPEG 80x60");

    // The camera's TIFF opens from the camera's sheet and from the file, with its pixels.
    BoxRecorder boxes;
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->m_thumbnails.size(), 6u);
    ASSERT_EQ(sheet->m_thumbnails[4]->m_nPictureNumber, 5);
    CPhotoDoc* fromCamera = sheet->OpenPicture(4);
    ASSERT_NE(fromCamera, nullptr);
    CPhotoDoc* fromFile = dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(direct + "PIC0005.TIF")));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    const std::string png = Path("magick.png");
    Sh("convert '" + direct + "PIC0005.TIF' '" + png + "'");
    const QImage magick(QString::fromStdString(png));
    ASSERT_FALSE(magick.isNull());
    for (CPhotoDoc* doc : {fromCamera, fromFile}) {
        int w = 0, h = 0;
        doc->m_pImage->GetSize(&w, &h);
        EXPECT_EQ(w, 80);
        EXPECT_EQ(h, 60);
        const QImage shown = doc->m_pImage->CreateBitmap(ImageRect{0, 0, 80, 60});
        ASSERT_EQ(shown.size(), magick.size());
        int differing = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                if (shown.pixel(x, y) != magick.pixel(x, y) && differing++ < 3)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << shown.pixel(x, y) << " against "
                                  << magick.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(CameraCommandsTest, ACameraLeavingMidDownloadKeepsEarlierFilesAndLeavesNoTemporary)
{
    Camera(4);
    const std::string folder = Folder("unplug");
    // The camera leaves the line when the third picture's data are asked for.
    On(1, [](SimulatedSerialCamera& c) { c.AddFault({Kind::Disconnect, 1, 2, 0x0E}); });
    ModalAnswers answers;
    answers.Folder(folder);
    BoxRecorder boxes;
    frame->SendCommand(32780);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Listing(folder), "PIC0001.JPG,PIC0002.JPG");
    EXPECT_TRUE(FileBytes(folder + "PIC0002.JPG") == PictureBytes(2));
}

TEST_F(CameraCommandsTest, ADamagedPictureIsWrittenDirectlyButGivesOneBoxWhenDecoded)
{
    Camera(2);
    const Bytes whole = PictureBytes(1);
    const Bytes damaged(whole.begin(), whole.begin() + long(whole.size() / 3));
    On(1, [&](SimulatedSerialCamera& c) {
        c.AddPicture(damaged, 1);
        c.AddPictures(1);
    });
    {
        const std::string folder = Folder("direct");
        ModalAnswers answers;
        answers.Folder(folder);
        BoxRecorder boxes;
        frame->SendCommand(32780);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(FileBytes(folder + "PIC0003.JPG"), damaged);
        EXPECT_EQ(Listing(folder), "PIC0001.JPG,PIC0002.JPG,PIC0003.JPG,PIC0004.JPG");
    }
    {
        const std::string folder = Folder("converted");
        ModalAnswers answers;
        answers.Folder(folder, [](CDirSaveDlg* d) {
            d->m_pConvert->setChecked(true);
            d->m_pSaveType->setCurrentIndex(5);  // BMP
        });
        BoxRecorder boxes;
        frame->SendCommand(32780);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text.rfind("The picture could not be processed.", 0), 0u) << boxes.boxes[0].text;
        EXPECT_EQ(Listing(folder), "PIC0001.BMP,PIC0002.BMP") << "the earlier files stay, nothing after";
    }
    BoxRecorder boxes;
    EXPECT_EQ(app.OpenCameraPicture(3, TRUE), nullptr);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(app.m_pPhotoTemplate->Documents().empty());
    EXPECT_NE(app.OpenCameraPicture(4, TRUE), nullptr) << "Lumbra goes on";
}

TEST_F(CameraCommandsTest, UploadSendsSameModelFilesUnchangedAndConvertsByFrameSize)
{
    Camera(2);
    // A picture of this model goes byte for byte and becomes the last picture.
    const std::string same = Path("same.jpg");
    WriteFile(same, PictureBytes(1));
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    {
        BoxRecorder boxes;
        app.UploadPicture(same);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
        EXPECT_EQ(Stored(), 3);
        EXPECT_EQ(PictureBytes(3), FileBytes(same));
        EXPECT_EQ(sheet->m_thumbnails.size(), 3u) << "the open sheet gains the thumbnail";
        EXPECT_EQ(sheet->m_thumbnails.back()->m_nPictureNumber, 3);
        EXPECT_EQ(sheet->m_nCameraCount, 3);
    }
    struct Case {
        int w, h;
        int mode;             // the camera's resolution afterwards, 0 for refused
        const char* box;      // or null
    } cases[] = {{640, 480, 1, nullptr},
                 {1024, 768, 2, nullptr},
                 {800, 600, 0, "The camera does not support this picture size."}};
    for (const Case& c : cases) {
        const std::string path = Path("p" + std::to_string(c.w) + ".jpg");
        ASSERT_EQ(Sh("convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     " gradient:red-blue '" + path + "' && echo ok"),
                  "ok");
        const int before = Stored();
        Log(1);
        BoxRecorder boxes;
        Routed([&] { app.UploadPicture(path); });
        const std::vector<SerialExchange> log = Log(1);
        if (c.mode) {
            EXPECT_TRUE(boxes.boxes.empty()) << c.w;
            EXPECT_EQ(Stored(), before + 1) << c.w;
            EXPECT_EQ(On(1, [](SimulatedSerialCamera& cam) { return cam.Value(0x01); }), c.mode) << c.w;
            const std::string sent = Path("sent.jpg");
            WriteFile(sent, PictureBytes(before + 1));
            EXPECT_EQ(Sh("identify -format '%m %wx%h' '" + sent + "'"),
                      "JPEG " + std::to_string(c.w) + "x" + std::to_string(c.h));
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, c.box);
            EXPECT_EQ(Stored(), before);
            EXPECT_EQ(Count(log, "SendData"), 0) << "nothing is sent";
        }
    }
    EXPECT_EQ(sheet->m_thumbnails.size(), 5u);
}

TEST_F(CameraCommandsTest, UploadRefusesANonPictureAndAFullCamera)
{
    Camera(2);
    const std::string text = Path("notes.txt");
    WriteFile(text, Bytes{'h', 'i', '\n'});
    {
        BoxRecorder boxes;
        Routed([&] { app.UploadPicture(text); });
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "notes.txt is not a picture file of a known format.");
        EXPECT_EQ(Stored(), 2);
    }
    const std::string same = Path("same.jpg");
    WriteFile(same, PictureBytes(1));
    On(1, [](SimulatedSerialCamera& c) { c.AddPictures(198); });
    BoxRecorder boxes;
    Routed([&] { app.UploadPicture(same); });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The camera has no room for more pictures.");
    EXPECT_EQ(Stored(), 200);
}

TEST_F(CameraCommandsTest, ATemplateUploadRereadsTheOpenSheet)
{
    Camera(2);
    On(1, [](SimulatedSerialCamera& c) { c.AddTemplates(1); });
    const std::string tmpl = Path("template.jpg");
    WriteFile(tmpl, PictureBytes(3));
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* first = app.FindThumbDoc(0);
    ASSERT_NE(first, nullptr);
    BoxRecorder boxes;
    Routed([&] { app.UploadPicture(tmpl); });
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(PictureBytes(4), FileBytes(tmpl));
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->m_nCameraCount, 4);
    EXPECT_EQ(sheet->m_thumbnails.size(), 4u);
}

TEST_F(CameraCommandsTest, ThePanoramaFetchesCameraPicturesThroughTheSession)
{
    Camera(1);
    On(1, [](SimulatedSerialCamera& c) { c.AddPanorama(3, 1); });
    for (int n = 2; n <= 4; ++n) {
        CMemoryFile stream;
        int calls = 0;
        struct Seen {
            int* calls;
        } seen{&calls};
        CameraPanoramaDownload(n, &stream, [](int, int, void* data) {
            ++*static_cast<Seen*>(data)->calls;
            return 1;
        }, &seen);
        const auto* p = static_cast<const uint8_t*>(stream.GetBuffer());
        EXPECT_EQ(Bytes(p, p + stream.GetLength()), PictureBytes(n)) << n;
        EXPECT_GT(calls, 0);
    }
}

TEST_F(CameraCommandsTest, SavingSelectedCameraPicturesWritesTheCamerasBytesOrConverts)
{
    Camera(4);
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    sheet->m_thumbnails[1]->m_bSelected = 1;
    sheet->m_thumbnails[2]->m_bSelected = 1;
    const std::string direct = Folder("selected");
    {
        ModalAnswers answers;
        answers.Folder(direct);
        BoxRecorder boxes;
        sheet->OnSaveSelected();
        EXPECT_TRUE(answers.Done());
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(Listing(direct), "PIC0002.JPG,PIC0003.JPG");
        EXPECT_TRUE(FileBytes(direct + "PIC0002.JPG") == PictureBytes(2));
        EXPECT_TRUE(FileBytes(direct + "PIC0003.JPG") == PictureBytes(3));
    }
    const std::string converted = Folder("selected-bmp");
    ModalAnswers answers;
    answers.Folder(converted, [](CDirSaveDlg* d) {
        d->m_pConvert->setChecked(true);
        d->m_pSaveType->setCurrentIndex(5);  // BMP
    });
    BoxRecorder boxes;
    sheet->OnSaveSelected();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Listing(converted), "PIC0002.BMP,PIC0003.BMP");
    EXPECT_EQ(Sh("identify -format '%m' '" + converted + "PIC0002.BMP'").rfind("BMP", 0), 0u);
    EXPECT_EQ(app.m_pPhotoTemplate->Documents().size(), 0u) << "the windows opened for saving closed again";
}

// Saving the selected pictures of the camera's sheet names a picture kept as it is by what it
// is, as Download All does: the camera's TIFF (the simulator's picture 5, whose thumbnail is a
// JPEG) is PIC0005.TIF, and an existing PIC0005.JPG is not its name and stays unasked. Its
// target is checked under that name just before it is written: read-only gives 415 and the
// folder again, an existing file the question (Cancel ends, No the folder again, OK replaces it
// and every later one). The picture in an open window, or with its colours changed, keeps its
// format and its name says it; converted to JPEG it is PIC0005.JPG.
TEST_F(CameraCommandsTest, SavingSelectedCameraPicturesNamesAPictureKeptAsItIsByWhatItIs)
{
    Camera(6);
    ASSERT_EQ(On(1, [](SimulatedSerialCamera& c) { return c.Picture(5)->fileName; }), "PICT0005.TIF");
    app.ReadCameraThumbnails(TRUE);
    CThumbDoc* sheet = app.FindThumbDoc(0);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->m_thumbnails.size(), 6u);
    CQLThumbnail* four = sheet->m_thumbnails[3];
    CQLThumbnail* five = sheet->m_thumbnails[4];
    ASSERT_EQ(five->m_nPictureNumber, 5);
    ASSERT_EQ(five->GetFileType(), 1) << "the thumbnail is a JPEG, the picture a TIFF";
    four->m_bSelected = 1;
    five->m_bSelected = 1;
    auto save = [&](ModalAnswers& answers, size_t boxCount = 0) {
        BoxRecorder boxes;
        sheet->OnSaveSelected();
        EXPECT_TRUE(answers.Done());
        EXPECT_EQ(boxes.boxes.size(), boxCount);
        return boxes.boxes;
    };

    // Kept as it is: the camera's bytes under the name of what they are.
    const std::string direct = Folder("direct");
    WriteFile(direct + "PIC0005.JPG", Bytes{5});
    {
        ModalAnswers answers;
        answers.Folder(direct);
        save(answers);
        EXPECT_TRUE(answers.questions.empty());
    }
    EXPECT_EQ(Listing(direct), "PIC0004.JPG,PIC0005.JPG,PIC0005.TIF");
    EXPECT_EQ(FileBytes(direct + "PIC0005.TIF"), PictureBytes(5));
    EXPECT_EQ(FileBytes(direct + "PIC0004.JPG"), PictureBytes(4));
    EXPECT_EQ(FileBytes(direct + "PIC0005.JPG"), (Bytes{5}));

    // A read-only PIC0005.TIF: 415 names it, the folder dialog comes again, and the picture
    // goes to the folder chosen then; PIC0004.JPG stays where it went.
    const std::string locked = Folder("locked"), other = Folder("other");
    WriteFile(locked + "PIC0005.TIF", Bytes{1, 2, 3});
    ::chmod((locked + "PIC0005.TIF").c_str(), 0444);
    {
        ModalAnswers answers;
        answers.Folder(locked);
        answers.Folder(other);
        const auto boxes = save(answers, 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, locked + "PIC0005.TIF is read-only. Choose another folder.");
    }
    EXPECT_EQ(Listing(locked), "PIC0004.JPG,PIC0005.TIF");
    EXPECT_EQ(FileBytes(locked + "PIC0005.TIF"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Listing(other), "PIC0005.TIF");
    EXPECT_EQ(FileBytes(other + "PIC0005.TIF"), PictureBytes(5));

    // An existing PIC0005.TIF: the question names it; Cancel ends without writing it.
    const std::string target = Folder("target");
    WriteFile(target + "PIC0005.TIF", Bytes{9, 9});
    {
        ModalAnswers answers;
        answers.Folder(target);
        answers.Overwrite(2);
        save(answers);
        EXPECT_EQ(answers.questions, (std::vector<std::string>{"PIC0005.TIF exists already. Replace it?"}));
    }
    EXPECT_EQ(Listing(target), "PIC0004.JPG,PIC0005.TIF");
    EXPECT_EQ(FileBytes(target + "PIC0005.TIF"), (Bytes{9, 9}));
    // No: the folder again, both pictures go there.
    const std::string fresh = Folder("fresh");
    {
        ModalAnswers answers;
        answers.Folder(target);
        answers.Overwrite(7);
        answers.Folder(fresh);
        save(answers);
        EXPECT_EQ(answers.questions, (std::vector<std::string>{"PIC0004.JPG exists already. Replace it?"}));
    }
    EXPECT_EQ(Listing(fresh), "PIC0004.JPG,PIC0005.TIF");
    EXPECT_EQ(FileBytes(target + "PIC0005.TIF"), (Bytes{9, 9}));
    // OK replaces this file and every later one unasked.
    {
        ModalAnswers answers;
        answers.Folder(target);
        answers.Overwrite(1);
        save(answers);
        EXPECT_EQ(answers.questions.size(), 1u);
    }
    EXPECT_EQ(FileBytes(target + "PIC0005.TIF"), PictureBytes(5));

    // Only picture 5 from here on.
    four->m_bSelected = 0;
    // Its colours changed without a file type chosen: it keeps its format and its name says so.
    const std::string recoloured = Folder("recoloured");
    {
        ModalAnswers answers;
        answers.Folder(recoloured, [](CDirSaveDlg* d) {
            d->m_pChangePixelType->setChecked(true);
            d->m_pPixelType->setCurrentIndex(2);  // 256 colours
        });
        save(answers);
    }
    EXPECT_EQ(Listing(recoloured), "PIC0005.TIF");
    EXPECT_EQ(Sh("identify -format '%m %wx%h' '" + recoloured + "PIC0005.TIF[0]'"), "TIFF 80x60");
    // Converted to JPEG: the chosen type's name.
    const std::string converted = Folder("converted");
    {
        ModalAnswers answers;
        answers.Folder(converted, [](CDirSaveDlg* d) {
            d->m_pConvert->setChecked(true);
            d->m_pSaveType->setCurrentIndex(1);  // JPEG
        });
        save(answers);
    }
    EXPECT_EQ(Listing(converted), "PIC0005.JPG");
    EXPECT_EQ(Sh("identify -format '%m %wx%h' '" + converted + "PIC0005.JPG'"), "JPEG 80x60");
    // Its picture open in a window: saved from the window in its own format, as PIC0005.TIF.
    CPhotoDoc* doc = sheet->OpenPicture(4);
    ASSERT_NE(doc, nullptr);
    const std::string window = Folder("window");
    WriteFile(window + "PIC0005.JPG", Bytes{5});
    {
        ModalAnswers answers;
        answers.Folder(window);
        save(answers);
        EXPECT_TRUE(answers.questions.empty());
    }
    EXPECT_EQ(Listing(window), "PIC0005.JPG,PIC0005.TIF");
    EXPECT_EQ(Sh("identify -format '%m %wx%h' '" + window + "PIC0005.TIF[0]'"), "TIFF 80x60");
    EXPECT_EQ(FileBytes(window + "PIC0005.JPG"), (Bytes{5}));
}
