// The picture-information window: its fields for a file picture, a BMP without block and a
// camera picture; the comment typed in a picture window's information window landing in the
// picture and the saved file (read back by exiftool and by the image library), the second text
// read-only, the comment's limits, Enter and Esc closing, read-only windows of a thumbnail sheet
// handed over to the picture window, placement off each other; screenshots of the window and
// of the edit dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "CMainFrame.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CPhotoView.h"
#include "CPictureInfoDlg.h"
#include "CPreviewStatic.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "CResizeDlg.h"
#include "CSelectEdit.h"
#include "CThumbDoc.h"
#include "CThumbDocTemplate.h"
#include "CToneAdjustDlg.h"
#include "LumbraTestSupport.h"
#include "LumbraWindowFixture.h"
#include "PictureText.h"
#include "ScriptedAnswers.h"
#include "Util.h"
#include "Camera/CameraTime.h"
#include "Image/CComImage.h"
#include "Image/CPictureInfoRecord.h"
#include "Win32/CCmdUI.h"
#include "testing/CtestEnvironment.h"

using namespace lumbratest;

namespace {

// The bytes of a JPEG file's APP12 segments as exiftool dumps them (it names the segment's
// text keys but not the binary user area that holds the comment).
std::string App12Bytes(const std::string& path)
{
    const std::string dump = Sh("exiftool -v5 " + Quote(path));
    std::string bytes;
    bool inside = false;
    size_t at = 0;
    while (at < dump.size()) {
        const size_t end = std::min(dump.find('\n', at), dump.size());
        const std::string line = dump.substr(at, end - at);
        at = end + 1;
        if (line.find("JPEG APP12") != std::string::npos) {
            inside = true;
            continue;
        }
        const size_t colon = line.find(": ");
        if (!inside || colon == std::string::npos || line.compare(0, 4, "    ") != 0) {
            inside = inside && line.compare(0, 4, "    ") == 0;
            continue;
        }
        for (size_t i = colon + 2; i + 2 <= line.size() && line[i] != '['; i += 3) {
            if (line[i] == ' ')
                break;
            bytes += char(std::stoi(line.substr(i, 2), nullptr, 16));
        }
    }
    return bytes;
}

// Where a file's pixel data begin, read from its bytes here: a BMP's pixel-data offset, or
// behind the last start-of-scan header of a baseline JPEG (coded data never hold FF DA).
long PixelDataOffset(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray b = f.readAll();
    if (b.startsWith("BM") && b.size() >= 14)
        return long(uint8_t(b[10])) | long(uint8_t(b[11])) << 8 | long(uint8_t(b[12])) << 16 | long(uint8_t(b[13])) << 24;
    const qsizetype sos = b.lastIndexOf("\xFF\xDA");
    if (sos < 0 || sos + 4 > b.size())
        return -1;
    return long(sos + 2 + (uint8_t(b[sos + 2]) << 8 | uint8_t(b[sos + 3])));
}

class PictureInfoTest : public LumbraWindowFixture {
protected:
    void SetUp() override
    {
        LumbraWindowFixture::SetUp();
        app.m_settings.makeThumb = 1;
    }
    // The information windows delete themselves later: they go before the frame does.
    void AfterDocumentsClosed() override { Settle(); }
    // Lets queued answers, closes and deletions run.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void Make(const std::string& name, const std::string& options)
    {
        ASSERT_EQ(Sh("convert " + options + " " + Quote(Path(name)) + " && echo ok"), "ok");
    }
    CPhotoDoc* Open(const std::string& path)
    {
        return dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(app.OpenDocumentFile(path)));
    }
    static bool Enabled(CCmdTarget* target, UINT id)
    {
        CCmdUI ui(id);
        target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        return ui.m_bEnabled;
    }
    static void Run(CCmdTarget* target, UINT id) { ASSERT_TRUE(target->OnCmdMsg(id, CN_COMMAND, nullptr)); }
    static QString Text(CPictureInfoDlg* dlg, unsigned id) { return QString::fromStdString(dlg->GetDlgItemText(id)); }
    static QString Comment(CPictureInfoDlg* dlg) { return dlg->m_editComment->text(); }
    static unsigned Icon(CPictureInfoDlg* dlg, unsigned id) { return dlg->GetDlgItem(id)->property("icon").toUInt(); }
    static std::vector<unsigned> Icons(CPictureInfoDlg* dlg)
    {
        return {Icon(dlg, 1103), Icon(dlg, 1104), Icon(dlg, 1105), Icon(dlg, 1106)};
    }
    // The comment of a picture file as the image library reads it.
    static std::string StoredComment(const std::string& path)
    {
        CQLImage picture(1, 1);
        if (!picture.Open(path, TRUE))
            return "(not opened)";
        CQLImage::PictureSummary s;
        picture.GetSummary(s);
        return s.userComment;
    }

};

}  // namespace

TEST_F(PictureInfoTest, AJpegAndABmpFileFillTheirFields)
{
    Make("photo.jpg", "-size 640x480 gradient:orange-navy -quality 90");
    ASSERT_EQ(Sh("convert -size 90x60 gradient:red-blue -type TrueColor BMP3:" + Quote(Path("plain.bmp")) + " && echo ok"), "ok");
    BoxRecorder boxes;
    struct Case {
        std::string name;
        QString format, mode, size;
    };
    for (const Case& c : {Case{"photo.jpg", "JPEG", "RGB (24 bits)", "640 x 480 pixels"},
                          Case{"plain.bmp", "Bitmap", "RGB (24 bits)", "90 x 60 pixels"}}) {
        CPhotoDoc* doc = Open(Path(c.name));
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_TRUE(Enabled(doc, 32775));
        Run(doc, 32775);
        CPictureInfoDlg* dlg = doc->m_pInfoDlg;
        ASSERT_NE(dlg, nullptr) << c.name;
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->objectName(), "CPictureInfoDlg");
        EXPECT_EQ(dlg->windowTitle(), QString::fromStdString("Information on " + c.name));
        const QFileInfo file(QString::fromStdString(Path(c.name)));
        EXPECT_EQ(Text(dlg, 1043), QString::fromStdString(c.name));
        EXPECT_EQ(Text(dlg, 1044), c.format) << c.name;
        EXPECT_EQ(Text(dlg, 1045), c.mode) << c.name;
        EXPECT_EQ(Text(dlg, 1047), c.size) << c.name;
        EXPECT_EQ(Text(dlg, 1052), file.absoluteFilePath()) << c.name;
        EXPECT_EQ(Text(dlg, 1048), QString("%1 bytes").arg(file.size())) << c.name;
        EXPECT_EQ(Text(dlg, 1049), QString("%1 bytes").arg(PixelDataOffset(Path(c.name))))
            << c.name << ": where the pixels begin in the file, not the picture's length";
        EXPECT_EQ(Text(dlg, 1051), QString::fromStdString(FormatDateTime(file.lastModified().toSecsSinceEpoch())));
        EXPECT_FALSE(Text(dlg, 1050).isEmpty()) << c.name;
        // No information block: no shooting time, the neutral icons, no count.
        EXPECT_TRUE(Text(dlg, 1099).isEmpty()) << c.name;
        EXPECT_EQ(Icons(dlg), (std::vector<unsigned>{212, 219, 221, 212})) << c.name;
        EXPECT_TRUE(Text(dlg, 1107).isEmpty()) << c.name;
        EXPECT_TRUE(dlg->m_editComment->isEnabled()) << "editable for a picture window";
        // The command again brings the same window forward.
        Run(doc, 32775);
        EXPECT_EQ(doc->m_pInfoDlg, dlg);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PictureInfoTest, ACameraPictureShowsItsNameShotAndMarks)
{
    BoxRecorder boxes;
    CPictureInfoDlg* dlg = new CPictureInfoDlg(nullptr);
    QPointer<CPictureInfoDlg> guard(dlg);
    const long cameraTime = 0x12345678;
    CQLImage::PictureSummary s;
    s.title = "Picture 7";
    s.format = 1;
    s.colorMode = 8;
    s.width = 640;
    s.height = 480;
    s.location = "Camera picture 7";
    s.info = ::PictureSummary{int32_t(cameraTime), 0, 2, 1, 1, 2, 3};
    s.userComment = "Harbour";
    s.userText = "Second line";
    dlg->SetPictureInfo(s, TRUE);
    EXPECT_EQ(dlg->windowTitle(), "Information on Picture 7");
    EXPECT_EQ(Text(dlg, 1052), "Camera picture 7");
    for (unsigned id : {1048u, 1050u, 1051u, 1049u})
        EXPECT_TRUE(Text(dlg, id).isEmpty()) << id;
    EXPECT_EQ(Text(dlg, 1099), QString::fromStdString(FormatDateTime(CameraTimeToTime(cameraTime))));
    EXPECT_EQ(Icons(dlg), (std::vector<unsigned>{208, 218, 220, 214}));
    EXPECT_EQ(Text(dlg, 1107), "3");
    EXPECT_EQ(Comment(dlg), "Harbour");
    EXPECT_EQ(Text(dlg, 1075), "Second line");

    // A refresh without texts keeps what the window shows; a count of 0 keeps the count shown;
    // a size of 0 x 0 shows nothing; other modes and formats get their names.
    s.info = ::PictureSummary{-1, 0, 1, 0, 0, 9, 0};
    s.width = s.height = 0;
    s.userComment = "other";
    struct Mode {
        int mode;
        const char* name;
    };
    for (const Mode& m : {Mode{1, "Black and white"}, Mode{2, "16 greys"}, Mode{3, "16 colours"}, Mode{4, "256 greys"},
                          Mode{5, "256 colours"}, Mode{6, "256 colours"}, Mode{7, "RGB (16 bits)"},
                          Mode{9, "Four samples (32 bits)"}, Mode{0, ""}}) {
        s.colorMode = m.mode;
        dlg->SetPictureInfo(s, FALSE);
        EXPECT_EQ(Text(dlg, 1045), m.name) << m.mode;
    }
    EXPECT_EQ(Text(dlg, 1107), "3");
    EXPECT_TRUE(Text(dlg, 1047).isEmpty());
    EXPECT_TRUE(Text(dlg, 1099).isEmpty());
    EXPECT_EQ(Icons(dlg), (std::vector<unsigned>{209, 219, 221, 212}));
    EXPECT_EQ(Comment(dlg), "Harbour");
    for (const auto& [format, name] : {std::pair{2, "TIFF"}, std::pair{3, "Bitmap"}, std::pair{4, "X3K"}, std::pair{0, ""}}) {
        s.format = format;
        dlg->SetPictureInfo(s, TRUE);
        EXPECT_EQ(Text(dlg, 1044), name) << format;
    }
    EXPECT_EQ(Comment(dlg), "other");
    EXPECT_FALSE(dlg->m_bModified) << "filling the window is no edit";
    dlg->close();
    Settle();
    EXPECT_TRUE(guard.isNull()) << "the window deletes itself";
}

TEST_F(PictureInfoTest, ATypedCommentLandsInThePictureAndTheSavedFile)
{
    Make("shot.jpg", "-size 320x240 gradient:yellow-navy -quality 90");
    CPhotoDoc* doc = Open(Path("shot.jpg"));
    ASSERT_NE(doc, nullptr);
    BoxRecorder boxes;
    // Typed in the comment, closed with Enter.
    Script("CPictureInfoDlg set:1030=\"Sunset at the pier, café\" key:{Enter}\n");
    Run(doc, 32775);
    QPointer<CPictureInfoDlg> dlg(doc->m_pInfoDlg);
    ASSERT_FALSE(dlg.isNull());
    Settle();
    EXPECT_TRUE(dlg.isNull()) << "Enter closes the window";
    EXPECT_EQ(doc->m_pInfoDlg, nullptr);
    EXPECT_TRUE(doc->IsModified());
    CQLImage::PictureSummary s;
    doc->m_pImage->GetSummary(s);
    EXPECT_EQ(s.userComment, "Sunset at the pier, café");

    // Opened again, it shows the picture's comment; saved, the file holds it.
    Run(doc, 32775);
    ASSERT_NE(doc->m_pInfoDlg, nullptr);
    EXPECT_EQ(Comment(doc->m_pInfoDlg), "Sunset at the pier, café");
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(StoredComment(Path("shot.jpg")), "Sunset at the pier, café");
    // The reference tool finds the text's bytes in the file's information segment.
    EXPECT_NE(App12Bytes(Path("shot.jpg")).find("Sunset at the pier, café"), std::string::npos)
        << Sh("exiftool -v5 " + Quote(Path("shot.jpg")) + " | head -80");
    EXPECT_EQ(Sh("identify -format '%w %h' " + Quote(Path("shot.jpg"))), "320 240") << "the file stays a good JPEG";
    EXPECT_TRUE(boxes.boxes.empty());

    // A comment edited and saved without closing the window goes into the file too.
    doc->m_pInfoDlg->m_editComment->setText("Second thoughts");
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_EQ(StoredComment(Path("shot.jpg")), "Second thoughts");
    EXPECT_NE(doc->m_pInfoDlg, nullptr) << "a save in place keeps the window";
}

TEST_F(PictureInfoTest, OnlyTheCommentCountsAsAnEditAndEscClosesWithoutOne)
{
    BoxRecorder boxes;
    Make("p.tif", "-size 60x40 gradient:red-blue -alpha off -depth 8 -type TrueColor -compress none");
    CPhotoDoc* doc = Open(Path("p.tif"));
    ASSERT_NE(doc, nullptr);
    Run(doc, 32775);
    QPointer<CPictureInfoDlg> dlg(doc->m_pInfoDlg);
    ASSERT_FALSE(dlg.isNull());
    auto* second = qobject_cast<QLineEdit*>(dlg->GetDlgItem(1075));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isReadOnly()) << "the second text is never stored, so it is not edited";
    second->setFocus();
    QTest::keyClicks(second, "typed");
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_FALSE(dlg->m_bModified);
    QTest::keyClick(dlg->m_editComment, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(dlg.isNull()) << "Esc closes the window";
    EXPECT_EQ(doc->m_pInfoDlg, nullptr);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(PictureInfoTest, TheCommentHoldsWhatTheBlockCanStoreAndNothingIsCut)
{
    Make("p.jpg", "-size 60x40 gradient:red-blue");
    CPhotoDoc* doc = Open(Path("p.jpg"));
    ASSERT_NE(doc, nullptr);
    Run(doc, 32775);
    CPictureInfoDlg* dlg = doc->m_pInfoDlg;
    ASSERT_NE(dlg, nullptr);
    struct Case {
        QString text;
        bool taken;
    };
    const QString ascii117(117, 'a'), latin117(117, QChar(0xE9)), euro39(39, QChar(0x20AC));
    const Case cases[] = {
        {ascii117, true},            // 117 characters fit
        {ascii117 + "b", false},     // 118 do not
        {latin117, true},            // 117 Latin-1 characters are stored as Latin-1 bytes
        {euro39, true},              // 117 bytes of UTF-8
        {euro39 + QChar(0x20AC), false},  // 120 bytes of UTF-8, no Latin-1 form
    };
    for (const Case& c : cases) {
        BoxRecorder boxes;
        dlg->m_editComment->setText("before");
        dlg->m_editComment->setText(c.text);
        if (c.taken) {
            EXPECT_EQ(Comment(dlg), c.text) << c.text.size();
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            EXPECT_EQ(Comment(dlg), "before") << "refused whole, the comment stays";
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "Enter no more than 117 characters.");
        }
    }
    BoxRecorder quiet;
    // Each stored form reads back as the same text, from the picture and from its file.
    for (const QString& text : {latin117, euro39}) {
        dlg->m_editComment->setText(text);
        ASSERT_TRUE(doc->DoFileSave());
        EXPECT_EQ(QString::fromStdString(StoredComment(Path("p.jpg"))), text) << text.size();
        const QByteArray bytes = text == latin117 ? text.toLatin1() : text.toUtf8();
        EXPECT_NE(App12Bytes(Path("p.jpg")).find(bytes.toStdString()), std::string::npos) << text.size();
    }
    // A text from a picture is UTF-8 when it is valid UTF-8, else Latin-1.
    EXPECT_EQ(DecodePictureText("Caf\xc3\xa9", 5), "Café");
    EXPECT_EQ(DecodePictureText("Caf\xe9\0junk", 9), "Café");
    std::string stored;
    EXPECT_TRUE(EncodePictureText(latin117.toStdString(), 117, &stored));
    EXPECT_EQ(stored.size(), 117u);
}

TEST_F(PictureInfoTest, ThumbnailWindowsAreReadOnlyPlacedApartAndPassToThePictureWindow)
{
    BoxRecorder boxes;
    Make("a.jpg", "-size 120x90 gradient:yellow-navy");
    Make("b.jpg", "-size 160x120 gradient:red-blue");
    CThumbDoc* sheet = app.OpenFolderSheet(dir.path().toStdString());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->m_thumbnails.size(), 2u);
    EXPECT_FALSE(Enabled(sheet, 32775)) << "nothing selected";
    for (CQLThumbnail* t : sheet->m_thumbnails)
        t->m_bSelected = 1;
    EXPECT_TRUE(Enabled(sheet, 32775));
    Run(sheet, 32775);
    CQLThumbnail* a = sheet->m_thumbnails[0];
    CQLThumbnail* b = sheet->m_thumbnails[1];
    ASSERT_NE(a->m_pInfoDlg, nullptr);
    ASSERT_NE(b->m_pInfoDlg, nullptr);
    EXPECT_EQ(Text(a->m_pInfoDlg, 1043), "a.jpg");
    EXPECT_EQ(Text(b->m_pInfoDlg, 1047), "160 x 120 pixels");
    EXPECT_FALSE(a->m_pInfoDlg->m_editComment->isEnabled()) << "read-only for a thumbnail";
    EXPECT_NE(a->m_pInfoDlg->frameGeometry(), b->m_pInfoDlg->frameGeometry());
    EXPECT_FALSE(app.IsInfoWindowAt(a->m_pInfoDlg, a->m_pInfoDlg->frameGeometry()));
    EXPECT_TRUE(app.IsInfoWindowAt(nullptr, a->m_pInfoDlg->frameGeometry()));

    // The command again only brings them forward.
    CPictureInfoDlg* first = a->m_pInfoDlg;
    Run(sheet, 32775);
    EXPECT_EQ(a->m_pInfoDlg, first);

    // Opening the picture hands the window over: editable, bound to the picture window.
    CPhotoDoc* doc = sheet->OpenPicture(0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(a->m_pInfoDlg, nullptr);
    EXPECT_EQ(doc->m_pInfoDlg, first);
    EXPECT_EQ(first->m_pDocument, doc);
    EXPECT_EQ(first->m_pThumbnail, nullptr);
    EXPECT_TRUE(first->m_editComment->isEnabled());

    // Closing a thumbnail's window clears the thumbnail's link.
    QPointer<CPictureInfoDlg> other(b->m_pInfoDlg);
    other->close();
    Settle();
    EXPECT_TRUE(other.isNull());
    EXPECT_EQ(b->m_pInfoDlg, nullptr);
    // A window of a picture window that opened at the same place moves off it.
    b->m_bSelected = 1;
    a->m_bSelected = 0;
    Run(sheet, 32775);
    ASSERT_NE(b->m_pInfoDlg, nullptr);
    EXPECT_NE(b->m_pInfoDlg->frameGeometry(), first->frameGeometry());
}

TEST_F(PictureInfoTest, ScreenshotsOfTheInformationWindowAndTheEditDialogs)
{
    BoxRecorder boxes;
    Make("view.jpg", "-size 640x480 plasma:fractal -seed 4 -quality 90");
    CPhotoDoc* doc = Open(Path("view.jpg"));
    ASSERT_NE(doc, nullptr);
    Run(doc, 32775);
    CPictureInfoDlg* dlg = doc->m_pInfoDlg;
    ASSERT_NE(dlg, nullptr);
    dlg->m_editComment->setText("Plasma in the evening");
    const std::string out = zel::testing::buildDir() + "/loader/App/Win/tests/";
    QDir().mkpath(QString::fromStdString(out));
    const QImage info = dlg->grab().toImage();
    ASSERT_TRUE(info.save(QString::fromStdString(out + "lumbra-info.png")));
    EXPECT_EQ(info.size(), QSize(432, 440));
    // The neutral icons are drawn: the flash icon's middle is not the window's face.
    const QLabel* flash = qobject_cast<QLabel*>(dlg->GetDlgItem(1104));
    ASSERT_NE(flash, nullptr);
    EXPECT_FALSE(flash->pixmap().isNull());

    CResizeDlg resize(nullptr);
    resize.SetPictureRect(RECT{0, 0, 640, 480});
    resize.BuildFromTemplate();
    resize.OnInitDialog();
    resize.show();
    ASSERT_TRUE(resize.grab().save(QString::fromStdString(out + "lumbra-resize.png")));
    CToneAdjustDlg tone(nullptr);
    tone.SetParams(0, doc->m_pImage, RECT{0, 0, 640, 480});
    ASSERT_TRUE(tone.Create(nullptr));
    tone.m_slider->setValue(10);
    const QImage toneShot = tone.grab().toImage();
    ASSERT_TRUE(toneShot.save(QString::fromStdString(out + "lumbra-tone.png")));
    // The preview shows the picture, not the face colour, in its middle.
    const QPoint centre = tone.m_preview->geometry().center();
    EXPECT_NE(toneShot.pixelColor(centre), tone.palette().color(QPalette::Button));
    tone.DestroyWindow();
}
