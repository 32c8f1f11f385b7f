// The panorama command from a file series and from a (hooked) camera: the dialog with the quick
// panorama, the full one handed to a new picture window, the four directions, and failures
// with their message or none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CPanoDlg.h"
#include "CPanoImage.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "Image/CComDiskFile.h"
#include "Image/CComException.h"
#include "Image/CComImage.h"
#include "Image/CImgException.h"
#include "Image/CMemoryFile.h"
#include "LumbraTestSupport.h"
#include "PanoSeries.h"
#include "testing/CtestEnvironment.h"

using namespace lumbratest;
using namespace panotest;

namespace {

// A camera error as the camera link raises it (the reporter tells it by its class name).
class CameraError : public CComException {
public:
    explicit CameraError(int code) : CComException(code, -1, "", "camera", 1) {}
    const char* GetRuntimeClassName() const override { return "CCamException"; }
};

constexpr int kW = 400, kH = 300;
// Three pictures of the scene, overlapping by 100 and 110 columns.
const std::vector<SeriesShot> kShots = {{0, 0}, {300, 0}, {590, 0}};
// The last shot's left edge plus its width: 590 + 400.
constexpr int kSpan = 990;

// What the dialog showed and what reached the picture window.
struct Seen {
    bool dialogShown = false;
    int previewWidth = 0, previewHeight = 0;
    bool previewHasPicture = false;
    // Starts as true, so a test that expects a disabled owner fails if the dialog was never looked
    // at.
    bool ownerEnabledInDialog = true;
    std::string caption;
    // The picture and its stream belong to this record once the window opener has handed them
    // over.
    std::unique_ptr<CComImage> opened;
    CComFile* openedStream = nullptr;
    ~Seen()
    {
        // The picture goes before the stream it was opened with, in case it still reads from it.
        opened.reset();
        delete openedStream;
    }
};

// Runs the real command with its two ends replaced. MakePanorama doesn't return until its dialog
// is closed, so a test arms AnswerDialog first; the timer then records and answers the dialog from
// inside the command's event loop, and the window opener catches the finished picture in seen.
class PanoDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        owner.show();
        // The command disables its owner while it works, and the tests read that state from this
        // window.
        app.m_pMainWnd = &owner;
        // This value is static and would otherwise carry over from an earlier test.
        CProgressDlg::s_nLastTotal = -1;
        // Stands in for the new picture window and takes ownership of both pointers.
        SetPanoramaWindowOpener([this](CComImage* image, CComFile* stream) {
            seen.opened.reset(image);
            seen.openedStream = stream;
        });
    }
    void TearDown() override
    {
        driver.stop();
        // The opener holds this fixture's address and the hook outlives the fixture, so both hooks
        // are emptied before it is destroyed.
        SetPanoramaWindowOpener({});
        SetPanoramaCameraDownload({});
    }

    // Answers the panorama dialog with button 1 (OK) or 2 (Cancel) once it is up.
    void AnswerDialog(unsigned button)
    {
        // Drops the handler of an earlier call; otherwise two handlers with different buttons
        // could answer the same dialog.
        driver.disconnect();
        // With interval 0 the timer fires on each turn of the event loop until the dialog is
        // visible.
        driver.setInterval(0);
        QObject::connect(&driver, &QTimer::timeout, [this, button] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Other top-level windows, such as the owner, are passed over.
                auto* dlg = dynamic_cast<CPanoDlg*>(w);
                if (!dlg || !dlg->isVisible())
                    continue;
                // Stopped before anything else, so that the handler can't run a second time on the
                // same dialog.
                driver.stop();
                seen.dialogShown = true;
                seen.ownerEnabledInDialog = owner.isEnabled();
                ImageRect b;
                // Without an image the preview sizes stay 0 and the size checks fail.
                if (dlg->GetImage()) {
                    dlg->GetImage()->GetBounds(&b);
                    seen.previewWidth = int(b.Width());
                    seen.previewHeight = int(b.Height());
                }
                seen.previewHasPicture = dlg->m_pPreview && !dlg->m_pPreview->pixmap().isNull();
                seen.caption = dlg->windowTitle().toStdString();
                // A picture of the window as the user sees it, kept in the build tree.
                dlg->grab().save(QString::fromStdString(zel::testing::buildDir() +
                                                        "/loader/App/Win/pano-dialog.png"));
                // The click comes last because it ends the dialog: everything is read before it,
                // and the handler returns without touching dlg again.
                qobject_cast<QPushButton*>(dlg->GetDlgItem(button))->click();
                return;
            }
        });
        driver.start();
    }

    // The series written as JPEG files: in sheet order, turned counter-clockwise for
    // directions 3 and 4, reversed for 2 and 4 (the camera panned the other way).
    std::vector<std::string> WriteSeries(int direction, int height = kH, int lastHeight = kH)
    {
        std::vector<std::string> paths;
        const bool reversed = direction == 2 || direction == 4, turned = direction == 3 || direction == 4;
        for (size_t i = 0; i < kShots.size(); ++i) {
            // For directions 2 and 4, P1 holds the rightmost shot (left edge 590) and P3 the
            // leftmost.
            const size_t shot = reversed ? kShots.size() - 1 - i : i;
            // lastHeight goes with the rightmost shot, which is the last file only when the order
            // isn't reversed.
            const int h = shot + 1 == kShots.size() ? lastHeight : height;
            std::vector<uint8_t> rgb = RenderShot(scene, kShots[shot], kW, h);
            int w = kW, hh = h;
            if (turned) {
                // A 400 x 300 shot becomes 300 x 400, so the width and height are swapped with it.
                rgb = TurnCounterClockwise(rgb, kW, h);
                std::swap(w, hh);
            }
            const std::string path = dir.filePath(QString("P%1.JPG").arg(i + 1)).toStdString();
            // The direction and the place in the series are written into the file, from where
            // PanoramaItemForFile reads the direction back.
            WriteSeriesJpeg(path, rgb, w, hh, direction, int(i + 1));
            paths.push_back(path);
        }
        return paths;
    }

    std::vector<CPanoSelectionItem> Items(const std::vector<std::string>& paths)
    {
        std::vector<CPanoSelectionItem> items;
        for (const std::string& p : paths)
            items.push_back(PanoramaItemForFile(p));
        return items;
    }

    // The selection holds pointers into items, so the vector has to outlive it and must not grow
    // meanwhile.
    static CPanoSelection Selection(const std::vector<CPanoSelectionItem>& items)
    {
        CPanoSelection s;
        // The loop variable has to be a reference: the address of a copy would dangle.
        for (const CPanoSelectionItem& i : items)
            s.push_back(&i);
        return s;
    }

    // Runs the command on a selection that is refused before the dialog: no dialog, nothing
    // opened, the owner enabled again and one box, whose text is returned ("" when none).
    std::string RunRefused(const std::vector<CPanoSelectionItem>& items)
    {
        BoxRecorder boxes;
        seen.dialogShown = false;
        // Armed although no dialog is expected: one that did come up would be closed and reported
        // instead of blocking the test.
        AnswerDialog(1);
        EXPECT_EQ(MakePanorama(Selection(items)), 1);
        // Only a dialog stops the timer by itself, so after a refusal it is still running.
        driver.stop();
        EXPECT_FALSE(seen.dialogShown);
        EXPECT_EQ(seen.opened, nullptr);
        EXPECT_TRUE(owner.isEnabled());
        // ASSERT can't be used in a function that returns a value; the next line therefore handles
        // an empty list itself.
        EXPECT_EQ(boxes.boxes.size(), 1u);
        return boxes.boxes.empty() ? std::string() : boxes.boxes[0].text;
    }

    // The opened panorama against the scene.
    double ErrorAgainstScene()
    {
        CPanoImage picture;
        picture.ownsPixels = 1;
        PanoCopyFromImage(seen.opened.get(), &picture);
        // Compared from scene column 0 over the panorama's own width, so a width a few columns off
        // still gives a meaningful error.
        return MeanError(picture, SceneRows(scene, 0, picture.width, picture.height), picture.width);
    }

    ResourcesInstalled res;
    CQLApp app;
    QMainWindow owner;
    QTemporaryDir dir;
    PanoScene scene{33};
    Seen seen;
    // Declared last and so destroyed first, before the members its handler uses.
    QTimer driver;
};

}  // namespace

TEST_F(PanoDialogTest, EveryDirectionJoinsTheSceneFromLeftToRight)
{
    for (const int direction : {1, 2, 3, 4}) {
        SCOPED_TRACE(direction);
        // SetUp runs once for the whole test, so each direction clears the record itself, again
        // the picture before its stream.
        seen.opened.reset();
        delete seen.openedStream;
        seen.openedStream = nullptr;
        seen.dialogShown = false;
        // Kept in a variable because the selection only points to the items.
        const auto items = Items(WriteSeries(direction));
        ASSERT_EQ(items[0].panoramaDirection, direction);
        BoxRecorder boxes;
        AnswerDialog(1);
        EXPECT_EQ(MakePanorama(Selection(items)), 1);
        EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
        EXPECT_TRUE(seen.dialogShown);
        EXPECT_FALSE(seen.ownerEnabledInDialog);
        EXPECT_TRUE(seen.previewHasPicture);
        EXPECT_EQ(seen.caption, "Panorama");
        EXPECT_EQ(seen.previewHeight, kH);
        // Six columns are two for each of the three pictures: a width from 984 to 996 passes.
        EXPECT_LE(std::abs(seen.previewWidth - kSpan), 6) << seen.previewWidth;
        ASSERT_NE(seen.opened, nullptr);
        ImageRect b;
        seen.opened->GetBounds(&b);
        // Turned pictures were turned upright: the panorama stays turned.
        EXPECT_EQ(b.Height(), kH);
        EXPECT_LE(std::abs(int(b.Width()) - kSpan), 6) << b.Width();
        // The format of the picture that PanoMakeImage builds.
        EXPECT_EQ(seen.opened->GetFormat(), 6);
        // This also catches a wrong order: pictures joined from right to left could have the right
        // size but not match the scene.
        EXPECT_LT(ErrorAgainstScene(), 6.0);
        EXPECT_TRUE(owner.isEnabled());
        EXPECT_EQ(app.m_pProgressDlg, nullptr);
    }
}

TEST_F(PanoDialogTest, CancelInTheDialogOpensNothing)
{
    const auto items = Items(WriteSeries(1));
    BoxRecorder boxes;
    AnswerDialog(2);
    // The command returns 1 after success, cancel and failure alike, so the outcome shows only in
    // the window and the boxes.
    EXPECT_EQ(MakePanorama(Selection(items)), 1);
    EXPECT_TRUE(seen.dialogShown);
    EXPECT_EQ(seen.opened, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(PanoDialogTest, FailuresGiveTheirMessageOrNone)
{
    struct Case {
        const char* name;
        // Functions and not ready lists, because most cases write the same P1 to P3 into one
        // folder: each series has to be written just before its run.
        std::function<std::vector<CPanoSelectionItem>()> items;
        std::function<void()> arrange;
        unsigned message;  // 0: no box
        std::string words = {};  // the failure's own words on a line after the message
    };
    const std::vector<Case> cases = {
        {"different heights", [&] { return Items(WriteSeries(1, kH, kH + 20)); }, [] {}, 740},
        {"pictures too small",
         [&] {
             std::vector<std::string> paths;
             for (int i = 0; i < 2; ++i) {
                 const std::string path = dir.filePath(QString("S%1.JPG").arg(i)).toStdString();
                 // Two shots 170 columns wide and 100 apart overlap by 70 columns; it is their
                 // width that is refused.
                 WriteSeriesJpeg(path, RenderShot(scene, SeriesShot{i * 100.0, 0}, 170, 200), 170, 200, 1, i + 1);
                 paths.push_back(path);
             }
             return Items(paths);
         },
         [] {}, 741},
        {"missing file",
         [&] {
             auto items = Items(WriteSeries(1));
             // The first picture still loads; the failure comes at the second one, after the work
             // has begun.
             items[1].path = dir.filePath("gone.jpg").toStdString();
             return items;
         },
         [] {}, 744, "The file '" + dir.filePath("gone.jpg").toStdString() + "' was not found. (No such file or directory)"},
        {"no direction",
         [&] {
             auto items = Items(WriteSeries(1));
             // A direction of 0 ends the command silently, without a box.
             items[0].panoramaDirection = 0;
             return items;
         },
         [] {}, 0},
        {"cancel in the progress window", [&] { return Items(WriteSeries(1)); },
         [&] {
             // Queued before the command starts, it runs in the command's own event loop, while
             // the progress window is up.
             QTimer::singleShot(0, [&] {
                 if (app.m_pProgressDlg)
                     app.m_pProgressDlg->OnCancel();
             });
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.dialogShown = false;
        // The files are written first; only then are the boxes recorded and the cancel queued.
        const auto items = c.items();
        BoxRecorder boxes;
        c.arrange();
        AnswerDialog(1);
        EXPECT_EQ(MakePanorama(Selection(items)), 1);
        driver.stop();
        EXPECT_FALSE(seen.dialogShown);
        EXPECT_EQ(seen.opened, nullptr);
        if (c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, res.lib.LoadString(c.message) + (c.words.empty() ? "" : "\n" + c.words));
        } else {
            // The text is evaluated only when the check fails, which means that there is a first
            // box.
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
        }
        EXPECT_TRUE(owner.isEnabled());
    }
}

// Two pictures of 5,600 x 300 pixels overlapping by 100 columns: their panorama (about 11,100
// wide) is wider than a 24-bit picture Lumbra opens. It is refused before the panorama is made,
// with the one box that tells its width and the widest picture there is; no dialog, no window.
TEST_F(PanoDialogTest, APanoramaWiderThanLumbraOpensIsRefusedWithItsWidth)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir.filePath(QString("W%1.JPG").arg(i + 1)).toStdString();
        // Left edges 0 and 5500 with a width of 5600 give an overlap of 100 and a panorama of 5500
        // + 5600 = 11100 columns.
        WriteSeriesJpeg(path, RenderShot(scene, SeriesShot{i * 5500.0, 0}, 5600, kH), 5600, kH, 1, i + 1);
        paths.push_back(path);
    }
    const std::string box = RunRefused(Items(paths));
    const QRegularExpressionMatch told =
        QRegularExpression("^The picture could not be processed.\n\nThis picture is (\\d+) pixels wide, wider than "
                           "Lumbra can open: pictures of its kind can be at most 10921 pixels wide.$")
            .match(QString::fromStdString(box));
    ASSERT_TRUE(told.hasMatch()) << box;
    // The width told is the one the join found, which may be a few columns off the true place.
    EXPECT_NEAR(told.captured(1).toInt(), 11100, 10);
}

TEST_F(PanoDialogTest, CameraSeriesAndAnUnpluggedCamera)
{
    // Direction 2 puts the rightmost shot first, so camera number 1 is the right end of the
    // panorama.
    const std::vector<std::string> paths = WriteSeries(2);
    std::vector<int> asked;
    // Plays the camera: picture number n is answered with the bytes of file n - 1 of the series.
    SetPanoramaCameraDownload([&](int number, CComFile* stream, ProgressFn progress, void* data) {
        asked.push_back(number);
        std::ifstream in(paths[size_t(number - 1)], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (progress)
            progress(0, int(bytes.size()), data);
        auto* memory = dynamic_cast<CMemoryFile*>(stream);
        // ASSERT only leaves this lambda, not the test, and works because the lambda returns
        // nothing.
        ASSERT_NE(memory, nullptr);
        // The stream is sized, created, filled and closed in this order, so the command gets it
        // back complete.
        memory->SetSize(long(bytes.size()));
        memory->Create();
        memory->Write(bytes.data(), int(bytes.size()));
        memory->Close();
    });
    std::vector<CPanoSelectionItem> items(3);
    for (int i = 0; i < 3; ++i) {
        // Marks a picture that comes from the camera. It has no file to read a direction from, so
        // that is set by hand.
        items[size_t(i)].fromFile = 0;
        items[size_t(i)].cameraNumber = i + 1;
        items[size_t(i)].panoramaDirection = 2;
    }
    {
        BoxRecorder boxes;
        AnswerDialog(1);
        EXPECT_EQ(MakePanorama(Selection(items)), 1);
        EXPECT_TRUE(boxes.boxes.empty());
        // Each picture is fetched once, in selection order, although both a quick and a full
        // panorama are made.
        EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
        ASSERT_NE(seen.opened, nullptr);
        EXPECT_LT(ErrorAgainstScene(), 6.0);
    }
    // RunRefused expects no opened picture, so the one from the first run has to go.
    seen.opened.reset();
    SetPanoramaCameraDownload([](int, CComFile*, ProgressFn, void*) {
        // Thrown as a pointer to a heap object, which whoever catches it has to delete.
        throw new CameraError(10);  // the camera does not answer
    });
    EXPECT_EQ(RunRefused(items), res.lib.LoadString(0x25A));
}

TEST(PanoramaErrors, EngineCodesBecomeExceptions)
{
    struct Case {
        int code;
        const char* kind;
        int exCode, exSub;
    };
    // Codes -1 and -7 share sub code 4000, and -4 is the one that gives a plain CComException,
    // with code -2.
    for (const Case& c : {Case{-1, "CImgException", -1, 4000}, Case{-7, "CImgException", -1, 4000},
                          Case{-2, "CImgException", -1, 4001}, Case{-3, "CImgException", -1, 4002},
                          Case{-5, "CImgException", -1, 4003}, Case{-4, "CComException", -2, -1}}) {
        try {
            ThrowPanoramaError(c.code);
            ADD_FAILURE() << c.code;
        } catch (CComException* e) {
            // The handler catches the base class, so the runtime name is what tells the two kinds
            // apart.
            EXPECT_STREQ(e->GetRuntimeClassName(), c.kind) << c.code;
            EXPECT_EQ(e->GetCode(), c.exCode) << c.code;
            EXPECT_EQ(e->GetSubCode(), c.exSub) << c.code;
            EXPECT_EQ(e->m_strFile, "PanoDlg");
            // An empty message leaves the reporter no words of the exception's own to add.
            EXPECT_TRUE(e->m_strMessage.empty());
            e->Delete();
        }
    }
    // Neither 0 nor a positive value is an error: an exception from these calls would fail the
    // test.
    ThrowPanoramaError(0);
    ThrowPanoramaError(153);
}
