// Document windows over the class-library stand-ins: opening by path (quotes, links, a second
// open), menus per document type, command routing view -> document -> frame -> application,
// the save question on closing, thumbnail sheets by kind.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include "CMainFrame.h"
#include "CPhotoDocTemplate.h"
#include "CPhotoFrame.h"
#include "CPhotoView.h"
#include "CQLApp.h"
#include "CThumbDoc.h"
#include "CThumbDocTemplate.h"
#include "CThumbFrame.h"
#include "LumbraTestSupport.h"
#include "LumbraWindowFixture.h"
#include "Win32/AfxFormat.h"
#include "Win32/CMDIChildWnd.h"

using namespace lumbratest;

namespace {

// A picture document that opens any existing file and handles Save (57603) itself.
class OpeningDoc : public CDocument {
public:
    OpeningDoc()
    {
        // The handler only counts, so a test can see that Save reached this document without a
        // file being written. It captures this, so it is valid only as long as the document
        // itself.
        OnCommand(57603, [this] { ++saves; });
    }
    // Existence is the whole check, so the word File() writes is enough to open as a picture,
    // whatever the extension.
    BOOL OnOpenDocument(const std::string& path) override { return QFile::exists(QString::fromStdString(path)); }
    int saves = 0;
};

// Each test gets a fresh application, main frame and temporary directory. Members are destroyed in
// reverse order, so the resources outlive the application that loads strings from them. The frame
// is a raw pointer that TearDown deletes.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        ASSERT_TRUE(dir.isValid());
        app.m_pszAppName = "Lumbra";
        app.SetRegistryKey("KORVATH\\");
        app.LoadStdProfileSettings(4);
        // A fatal failure inside a helper only leaves the helper, so the macro is needed to stop
        // SetUp here too. The call also fills in frame.
        ASSERT_NO_FATAL_FAILURE(lumbratest::ShowMainFrame(app, frame));
        // The first factory makes every picture document an OpeningDoc; the static_cast in
        // CommandsReachTheActiveDocument relies on that.
        app.m_pPhotoTemplate = new CPhotoDocTemplate([] { return new OpeningDoc; },
                                                     [] { return new CPhotoFrame; },
                                                     [] { return new CPhotoView; });
        app.AddDocTemplate(app.m_pPhotoTemplate);
        app.m_pThumbTemplate = new CThumbDocTemplate;
        app.AddDocTemplate(app.m_pThumbTemplate);
    }
    void TearDown() override
    {
        // Documents close first, while the frame that holds their windows still exists. The
        // application is destroyed after TearDown, so its frame pointers are cleared before the
        // frame is deleted.
        app.CloseAllDocuments();
        app.m_pMainWnd = nullptr;
        app.m_pMainFrame = nullptr;
        delete frame;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The QFile
    // closes as the function returns, so the caller finds the content on disk.
    std::string File(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picture");
        return path.toStdString();
    }
    // Counts visible sub-windows only: a closed one that is still in the list adds 0.
    int Windows() const
    {
        int n = 0;
        for (QMdiSubWindow* sub : frame->MDIClient()->subWindowList())
            n += sub->isVisible();
        return n;
    }

    ResourcesInstalled res;
    CQLApp app;
    CMainFrame* frame = nullptr;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(DocumentTest, OpenOnceByAnyName)
{
    const std::string path = File("P0001.JPG");
    auto* doc = static_cast<CDocument*>(app.OpenDocumentFile(path));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_EQ(doc->GetTitle(), "P0001.JPG");
    EXPECT_EQ(Windows(), 1);
    EXPECT_EQ(frame->MenuShown(), 0x81u) << "the picture window's menu";
    EXPECT_EQ(app.RecentFiles().front(), path);
    ASSERT_TRUE(QFile::link(QString::fromStdString(path), dir.filePath("shortcut.jpg")));

    // The four spellings are quotes on both sides, an opening quote only, a link, and a path that
    // goes through a subdirectory and back. Each must lead to the document already open, with one
    // message and no second window.
    for (const std::string& again : {"\"" + path + "\"", "\"" + path, dir.filePath("shortcut.jpg").toStdString(),
                                     dir.filePath("sub/../P0001.JPG").toStdString()}) {
        // The last spelling passes through "sub", which must exist for the path to resolve on
        // disk. Making it again in later rounds does no harm.
        QDir(dir.path()).mkpath("sub");
        BoxRecorder rec;
        EXPECT_EQ(app.OpenDocumentFile(again), doc) << again;
        ASSERT_EQ(rec.boxes.size(), 1u) << again;
        // The message names the open document, so even the round that opens shortcut.jpg expects
        // P0001.JPG.
        EXPECT_EQ(rec.boxes[0].text, AfxFormatString1(res.lib.LoadString(0x195), std::string("P0001.JPG")));
        EXPECT_EQ(Windows(), 1) << again;
    }
    // Names differ in case here: another case is another file.
    File("p0001.jpg");
    BoxRecorder rec;
    EXPECT_NE(app.OpenDocumentFile(dir.filePath("p0001.jpg").toStdString()), doc);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(Windows(), 2);
}

// The extension decides the confidence, and none of the first four paths has to exist. Case is
// ignored (".X3k"), and a dot in a directory name is not an extension, so "/x.jpg/a" counts as
// foreign. An open document outranks both answers and is handed back through match.
TEST_F(DocumentTest, MatchConfidence)
{
    CDocument* match = nullptr;
    EXPECT_EQ(app.m_pPhotoTemplate->MatchDocType("/x/a.jpg", match), CDocTemplate::yesAttemptNative);
    EXPECT_EQ(app.m_pPhotoTemplate->MatchDocType("/x/a.X3k", match), CDocTemplate::yesAttemptNative);
    EXPECT_EQ(app.m_pPhotoTemplate->MatchDocType("/x/a.png", match), CDocTemplate::yesAttemptForeign);
    EXPECT_EQ(app.m_pPhotoTemplate->MatchDocType("/x.jpg/a", match), CDocTemplate::yesAttemptForeign);
    const std::string path = File("b.tif");
    auto* doc = static_cast<CDocument*>(app.OpenDocumentFile(path));
    EXPECT_EQ(app.m_pPhotoTemplate->MatchDocType(path, match), CDocTemplate::yesAlreadyOpen);
    EXPECT_EQ(match, doc);
}

TEST_F(DocumentTest, CommandsReachTheActiveDocument)
{
    frame->UpdateCommandUI();
    // CommandAction may give null when the menu shown has no such item, so the pointer is tested
    // before isEnabled. Either result means Save is not on offer.
    EXPECT_FALSE(frame->CommandAction(57603) && frame->CommandAction(57603)->isEnabled());
    auto* doc = static_cast<OpeningDoc*>(app.OpenDocumentFile(File("c.jpg")));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(frame->CommandAction(57603), nullptr) << "Save is on the picture window's menu";
    // The enabled state of an action is as old as the last update, so it is refreshed after the
    // document opens and before it is read.
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->CommandAction(57603)->isEnabled());
    frame->SendCommand(57603);
    EXPECT_EQ(doc->saves, 1);
    EXPECT_TRUE(frame->CommandAction(32778)->isEnabled()) << "the application's commands still reach it";
}

TEST_F(DocumentTest, ClosingAModifiedPictureAsksFirst)
{
    auto* doc = static_cast<CDocument*>(app.OpenDocumentFile(File("d.jpg")));
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag();
    QMdiSubWindow* sub = frame->MDIClient()->subWindowList().front();
    {
        // The recorder answers Cancel to the boxes shown in this block. The count is checked
        // before SaveAllModified runs, because that call asks the question again.
        BoxRecorder rec(IDCANCEL);
        EXPECT_FALSE(sub->close());
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, AfxFormatString1(res.lib.LoadString(0xF103), std::string("d.jpg")));
        // The low four bits of a message box style hold the button set, and 3 is MB_YESNOCANCEL.
        EXPECT_EQ(rec.boxes[0].style & 0xF, 3) << "Yes, No and Cancel";
        EXPECT_EQ(Windows(), 1);
        EXPECT_FALSE(app.SaveAllModified()) << "closing the program is asked as well";
    }
    {
        // No drops the change and lets the window close, still after exactly one question.
        BoxRecorder rec(IDNO);
        EXPECT_TRUE(sub->close());
        EXPECT_EQ(rec.boxes.size(), 1u);
    }
    EXPECT_TRUE(app.m_pPhotoTemplate->Documents().empty()) << "the document went with its window";
    QCoreApplication::processEvents();
    EXPECT_EQ(Windows(), 0);
    EXPECT_EQ(frame->MenuShown(), 0x80u);
}

TEST_F(DocumentTest, PictureThatCannotBeOpenedLeavesNothing)
{
    // The production picture document, given a file that holds no picture.
    app.m_pPhotoTemplate = nullptr;
    CPhotoDocTemplate real;
    BoxRecorder rec;
    // The file's content is plain text, so the failure comes from reading it and not from a
    // missing file. One message appears, and neither a document nor a window may remain.
    EXPECT_EQ(real.OpenPicture(File("e.jpg"), nullptr, TRUE), nullptr);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, AfxFormatString1(res.lib.LoadString(407), std::string("e.jpg")));
    EXPECT_TRUE(real.Documents().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(Windows(), 0);
}

TEST_F(DocumentTest, ThumbnailSheetsByKind)
{
    // With this flag set, a sheet opened with an empty path becomes kind 1, which FindThumbDoc(1)
    // and the frame's m_nKind both confirm below.
    app.m_bFolderSheets = true;
    // The same CCmdUI serves all three queries, so the handler has to write m_bEnabled both ways:
    // true, false while the sheet is open, then true again.
    CCmdUI ui(32771);
    app.OnUpdateOpenFolder(&ui);
    EXPECT_TRUE(ui.m_bEnabled);
    auto* sheet = dynamic_cast<CThumbDoc*>(app.m_pThumbTemplate->OpenDocumentFile("", TRUE));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(app.FindThumbDoc(1), sheet);
    EXPECT_EQ(app.FindThumbDoc(0), nullptr) << "only a folder sheet is open";
    auto* thumbFrame = dynamic_cast<CThumbFrame*>(sheet->Views().front()->GetParentFrame());
    ASSERT_NE(thumbFrame, nullptr);
    EXPECT_EQ(thumbFrame->m_nKind, 1);
    EXPECT_EQ(frame->MenuShown(), 0x82u);
    app.OnUpdateOpenFolder(&ui);
    EXPECT_FALSE(ui.m_bEnabled) << "one folder sheet at a time";
    // Closing through the document frees the place for a new folder sheet. The sheet pointer is
    // not used after this.
    sheet->OnCloseDocument();
    app.OnUpdateOpenFolder(&ui);
    EXPECT_TRUE(ui.m_bEnabled);
}
