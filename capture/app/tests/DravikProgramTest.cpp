// The capture program's main window, document and view offscreen: the status panes, the
// command table's enabling rules, default names, the command runner, the view's layout and
// scrolling, the small dialogs, and taking pictures on the simulator daemon through the USB
// control registered in (a copy of) the test registry.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QJsonArray>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>

#include <stdlib.h>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "FakePictureInfo.h"
#include "FileOpenDialog.h"
#include "FormsRuntime.h"
#include "PictureMaker.h"
#include "DialogTestSupport.h"
#include "ScriptedCamera.h"
#include "ScriptedAnswers.h"
#include "app/CBatteryWarningDlg.h"
#include "app/CCapturePropertiesDlg.h"
#include "app/CFileExistDlg.h"
#include "app/CFocusAdjustmentDlg.h"
#include "app/CFocusSample.h"
#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CMainFrame.h"
#include "app/CRegKeyHolder.h"
#include "app/CSeriesPicture.h"
#include "app/CameraToolViewAdapter.h"
#include "app/CreateCamera.h"
#include "app/CommandText.h"
#include "app/DravikCommands.h"
#include "app/DravikDialogHooks.h"
#include "app/ShowHelp.h"
#include "automation/ManualClock.h"
#include "camera/CCamera.h"
#include "camera/CProfileBuffer.h"
#include "camera/CamData.h"
#include "camera/KnownCameras.h"
#include "CaptureTestWorld.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> CameraPicture(int quality, int number = 1) {
    korvath::sim::CaptureSettings s;
    s.quality = quality;
    s.cameraTime = 1765000000;
    return korvath::sim::PictureMaker::Make(s, number, false);
}

// A series item from the simulator's picture maker, decoded at the reduction.
CSeriesPicture* Item(int quality, int reduction) {
    auto* item = new CSeriesPicture();
    const auto bytes = CameraPicture(quality);
    apptest::FakePictureInfo info;
    item->SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info);
    item->Decode(1, reduction);
    return item;
}

class DravikTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        ASSERT_NO_FATAL_FAILURE(world_.Enter(root_));
        registry_ = world_.registry;
        devices_ = world_.devices;
        ResetBatteryWarningForTesting();
        RecordBoxes();
        frame_ = std::make_unique<CMainFrame>();
        frame_->resize(800, 600);
        doc_ = frame_->GetDocument();
        view_ = frame_->GetView();
    }
    void TearDown() override {
        frame_.reset();
        EnableErrorReports(false);
        zel::forms::setMessageBoxHook({});
        zel::forms::setFileSaveHook({});
        world_.Leave();
    }
    std::unique_ptr<camsimtest::CamSimProcess> Daemon(const std::string& profile = "gorwin") {
        auto d = std::make_unique<camsimtest::CamSimProcess>(
            std::vector<std::string>{"--dir", devices_, "--pictures", "2", "--profile", profile});
        EXPECT_EQ(d->FirstLine().rfind("ready", 0), 0u) << d->FirstLine();
        return d;
    }
    // The USB camera on the daemon, created as at start with a stored type.
    void Connect() {
        CRegKeyHolder key;
        key.WriteString("LastUsedCameraType", "KOR_SDK3.0");
        doc_->CheckCamera();
        ASSERT_NE(doc_->GetCamera(), nullptr);
    }
    bool Enabled(int command) {
        frame_->UpdateCommands();
        return frame_->Action(command)->isEnabled();
    }
    QImage Grab() { return view_->viewport()->grab().toImage(); }
    // Message boxes go to boxes_ (their styles to styles_) and answer boxAnswer_.
    void RecordBoxes() {
        zel::forms::setMessageBoxHook([this](const QString& text, const QString&, int style) {
            boxes_.push_back(text.toStdString());
            styles_.push_back(style);
            return boxAnswer_;
        });
    }
    // The command asks before `count` unsaved pictures go, they are no longer on the camera,
    // No is the default button; answered No, or not answered (Enter), the series stays.
    void ExpectAskedAndKept(int command, int count) {
        const std::vector<CSeriesPicture*> before = doc_->Series();
        const int current = view_->GetCurrentIndex();
        boxAnswer_ = 7;
        boxes_.clear();
        styles_.clear();
        EXPECT_TRUE(frame_->RunCommand(command));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_NE(boxes_[0].find(std::to_string(count) + " picture(s)"), std::string::npos) << boxes_[0];
        EXPECT_NE(boxes_[0].find("no longer on the camera"), std::string::npos) << boxes_[0];
        EXPECT_EQ(styles_[0] & 0xF, 4) << "Yes and No";
        EXPECT_EQ(styles_[0] & 0x300, 0x100) << "No is the default button";
        EXPECT_EQ(doc_->Series(), before);
        EXPECT_EQ(view_->GetCurrentIndex(), current);
        zel::forms::setMessageBoxHook({});
        Answered("", [&] { EXPECT_TRUE(frame_->RunCommand(command)); });
        EXPECT_EQ(doc_->Series(), before);
        RecordBoxes();
        boxes_.clear();
    }
    // Runs f with windows answered by the forms layer's script; the transcript's lines.
    std::vector<std::string> Answered(const std::string& script, const std::function<void()>& f) {
        const QString scriptPath = dir_.filePath(QStringLiteral("script%1").arg(++runs_));
        const QString transcript = dir_.filePath(QStringLiteral("transcript%1").arg(runs_));
        {
            QFile file(scriptPath);
            file.open(QIODevice::WriteOnly);
            QTextStream(&file) << QString::fromStdString(script);
        }
        zel::forms::ScriptedAnswers answers(scriptPath, transcript);
        qApp->installEventFilter(&answers);
        f();
        qApp->removeEventFilter(&answers);
        std::vector<std::string> lines;
        std::ifstream in(transcript.toStdString());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    QTemporaryDir dir_;
    std::string root_, registry_, devices_;
    CaptureTestWorld world_;
    std::vector<std::string> boxes_;
    std::vector<int> styles_;
    int boxAnswer_ = 1;
    int runs_ = 0;
    std::unique_ptr<CMainFrame> frame_;
    CKorTakeDoc* doc_ = nullptr;
    CKorTakeView* view_ = nullptr;
};

TEST_F(DravikTest, StatusPanesShowTheirTexts) {
    EXPECT_EQ(frame_->windowTitle().toStdString(), "Unknown Camera - Dravik");
    frame_->SetLoadingStatus(42);
    EXPECT_EQ(frame_->PaneText(1).toStdString(), "Loading: 42%");
    frame_->SetLoadingStatus(-1);
    EXPECT_EQ(frame_->PaneText(1).toStdString(), "");
    frame_->SetPictureCounter(2, 5);
    EXPECT_EQ(frame_->PaneText(2).toStdString(), "Picture 2 of 5");
    frame_->SetPictureCounter(0, 0);
    EXPECT_EQ(frame_->PaneText(2).toStdString(), "");
    frame_->SetBatteryStatus(50);
    EXPECT_EQ(frame_->PaneText(4).toStdString(), " Battery: 50%");
    struct Case {
        int mode, position;
        const char* pane;
    } cases[] = {{2, 0, " F=M; Z=0; LCD=OFF"}, {3, 250, " F=250; Z=0; LCD=OFF"}, {0, 7, " F=250; Z=0; LCD=OFF"},
                 {1, 9, " F=A; Z=0; LCD=OFF"}};
    for (const Case& c : cases) {
        frame_->SetFocusStatus(c.mode, c.position, true);
        EXPECT_EQ(frame_->PaneText(3).toStdString(), c.pane) << c.mode;
    }
    frame_->SetZoomStatus(3, false);
    frame_->SetLcdStatus(true, true);
    EXPECT_EQ(frame_->PaneText(3).toStdString(), " F=A; Z=3; LCD=ON");
    // Menu prompts come from the program's string table.
    EXPECT_EQ(frame_->Action(ID_TAKE_PICTURE)->statusTip().toStdString(), "Take picture with current settings");
    EXPECT_EQ(frame_->Action(ID_TAKE_PICTURE)->toolTip().toStdString(), "Take Picture");
}

TEST_F(DravikTest, CommandsFollowTheEnablingTable) {
    int testCenter = 0;
    SetDialogHook(ID_TEST_CENTER, [&](CKorTakeView&) { ++testCenter; });
    // No camera: every camera command is grey and Alt+? does nothing.
    for (int id : {ID_TAKE_PICTURE, ID_AUTO_TAKE, ID_DOWNLOAD_ALL, ID_SAVE_CAPTURE_SETTINGS, ID_LOAD_CAPTURE_SETTINGS,
                   ID_DETECT_CAPABILITIES, ID_CAPTURE_PROPERTIES, ID_ADJUST_FOCUS, ID_OPTICAL_ZOOM, ID_CAMERA_INFO,
                   ID_LCD_ON, ID_LCD_OFF, ID_LCD_BRIGHTNESS, ID_AUTO_FOCUS, ID_MACRO_FOCUS, ID_TEST_CENTER})
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {ID_SELECT_CAMERA_TYPE, ID_APP_EXIT, ID_APP_ABOUT, ID_NOTICE, ID_HELP_MANUAL}) EXPECT_TRUE(Enabled(id)) << id;
    for (int id : {ID_SAVE, ID_CANCEL_SERIES, ID_EDIT_COPY, ID_DELETE, ID_ZOOM_100, ID_BACK, ID_FORWARD})
        EXPECT_FALSE(Enabled(id)) << id;
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("?"));
    QApplication::sendEvent(view_->viewport(), &alt);
    EXPECT_EQ(testCenter, 0);
    EXPECT_FALSE(frame_->RunCommand(ID_TAKE_PICTURE));

    // One picture at 25%: Back and Forward off; 25% checked and off, the others on.
    doc_->AppendPicture(Item(1, 4), nullptr);
    EXPECT_EQ(view_->GetCurrentIndex(), 0);
    struct Case {
        int id;
        bool enabled, checked;
    } one[] = {{ID_BACK, false, false},    {ID_FORWARD, false, false}, {ID_ZOOM_25, false, true},
               {ID_ZOOM_50, true, false},  {ID_ZOOM_100, true, false}, {ID_SAVE, true, false},
               {ID_DELETE, true, false},   {ID_TAKE_PICTURE, false, false}};
    for (const Case& c : one) {
        EXPECT_EQ(Enabled(c.id), c.enabled) << c.id;
        EXPECT_EQ(frame_->Action(c.id)->isChecked(), c.checked) << c.id;
    }
    // Two pictures, the last shown: Back on, Forward off; after Back the other way round.
    doc_->AppendPicture(Item(1, 4), nullptr);
    EXPECT_TRUE(Enabled(ID_BACK));
    EXPECT_FALSE(Enabled(ID_FORWARD));
    EXPECT_TRUE(frame_->RunCommand(ID_BACK));
    EXPECT_FALSE(Enabled(ID_BACK));
    EXPECT_TRUE(Enabled(ID_FORWARD));
    // 50%: the picture is decoded again and the check mark moves.
    EXPECT_TRUE(frame_->RunCommand(ID_ZOOM_50));
    EXPECT_TRUE(frame_->Action(ID_ZOOM_50)->isChecked());
    EXPECT_FALSE(Enabled(ID_ZOOM_50));
    EXPECT_EQ(doc_->Series()[0]->GetReduction(), 2);
    SetDialogHook(ID_TEST_CENTER, {});
}

TEST(DravikNames, DefaultSaveNames) {
    struct Case {
        const char* saved;
        const char* last;
        const char* expected;
    } cases[] = {
        {"", "", "S0612000.JPG"},          {"", "S0612000.JPG", "S0612001.JPG"}, {"", "pic5.jpg", "pic006.JPG"},
        {"", "photo.jpg", "photo001.JPG"}, {"", "123.jpg", "1024.JPG"},          {"", "A0612999.JPG", "A06121000.JPG"},
        {"Mine.JPG", "pic5.jpg", "Mine.JPG"}, {"", ".jpg", "001.JPG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultSaveName(c.saved, c.last, ".JPG", 6, 12), c.expected) << c.last;
}

TEST(DravikCommandLine, TemplatesBecomeArgumentVectors) {
    using V = std::vector<std::string>;
    struct Case {
        const char* templ;
        V expected;
    } cases[] = {
        {"conv", V{"conv", "/p/a b.JPG"}},
        {"conv %s -q", V{"conv", "/p/a b.JPG", "-q"}},
        {"\"/opt/my tools/conv\" -o \"out %s\"", V{"/opt/my tools/conv", "-o", "out /p/a b.JPG"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandArguments(c.templ, "/p/a b.JPG"), c.expected) << c.templ;
    for (const char* refused : {"  ", "%s -q", "\"\" %s", "\"%\"s %s"}) EXPECT_THROW(CommandArguments(refused, "/p/a.JPG"), _kor_take_error) << refused;
    try {
        CommandArguments("conv %s %s", "/p/a.JPG");
        FAIL() << "two placeholders accepted";
    } catch (_kor_take_error& e) {
        EXPECT_EQ(e.GetCode(), 87u);
        EXPECT_EQ(e.GetContext(), "There can be only one %s in the command line.");
    }
}

TEST_F(DravikTest, TheCommandRunnerStartsTheProgramWithOneArgumentForThePath) {
    const std::string record = root_ + "/record.txt";
    ::setenv("DRAVIK_RECORD", record.c_str(), 1);
    const std::string recorder = zel::testing::buildDir() + "/bin/dravik_record_args";
    doc_->AppendPicture(Item(1, 4), nullptr);
    const std::string path = root_ + "/my \"best\" shot";
    doc_->RunCommandLine(recorder + " %s -q", path, 0, true);
    // The wait ended with the program: its record is complete.
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{path + ".JPG", "-q", "end"}));
    EXPECT_THROW(doc_->RunCommandLine(recorder + " %s %s", path, 0, true), _kor_take_error);
    ::unsetenv("DRAVIK_RECORD");
}

TEST_F(DravikTest, BatteryWarningAndItsSuppression) {
    {
        CBatteryWarningDlg dialog(50, nullptr);
        EXPECT_EQ(dialog.findChild<QLabel*>("1091")->text().toStdString(),
                  "Warning: only 50% of battery remains.\nFor NiMH batteries it means they will die VERY soon.");
        dialog.findChild<QCheckBox*>("1104")->setChecked(true);
        dialog.findChild<QPushButton*>("1")->click();
    }
    EXPECT_TRUE(IsBatteryWarningSuppressed());
    std::uint32_t stored = 7;
    EXPECT_FALSE(CRegKeyHolder().ReadDword("DontShowBatteryStatus", stored));
    ResetBatteryWarningForTesting();  // the next run warns again
    EXPECT_FALSE(IsBatteryWarningSuppressed());
    CRegKeyHolder().WriteDword("DontShowBatteryStatus", 0);
    EXPECT_FALSE(IsBatteryWarningSuppressed());
    {
        CBatteryWarningDlg dialog(20, nullptr);
        dialog.findChild<QCheckBox*>("1130")->setChecked(true);
        dialog.findChild<QPushButton*>("1")->click();
    }
    EXPECT_TRUE(CRegKeyHolder().ReadDword("DontShowBatteryStatus", stored));
    EXPECT_EQ(stored, 1u);
    ResetBatteryWarningForTesting();
    EXPECT_TRUE(IsBatteryWarningSuppressed());
}

TEST(DravikDialogs, FileExistAnswersTheButtonsNumber) {
    struct Case {
        const char* button;
        bool apply;
        int result;
        bool applyAfter;
    } cases[] = {{"1086", false, 1086, false}, {"1087", true, 1087, true}, {"1088", false, 1088, false}, {"2", true, 2, false}};
    for (const Case& c : cases) {
        CFileExistDlg dialog("S0612000.JPG");
        EXPECT_NE(dialog.findChild<QLabel*>("1091")->text().indexOf("(S0612000.JPG)"), -1);
        dialog.findChild<QCheckBox*>("1089")->setChecked(c.apply);
        int result = -1;
        QTimer::singleShot(0, [&] { dialog.findChild<QPushButton*>(c.button)->click(); });
        result = dialog.exec();
        EXPECT_EQ(result, c.result) << c.button;
        EXPECT_EQ(dialog.GetApplyToAll(), c.applyAfter) << c.button;
    }
}

TEST_F(DravikTest, TheViewPaintsTheBackgroundOnlyInGapsAndScrollsByPages) {
    frame_->show();
    // A landscape picture at 25%: the panel below it is wider, so the strip right of the
    // picture above the panel is background; the picture itself is not.
    doc_->AppendPicture(Item(1, 4), nullptr);
    CSeriesPicture* item = doc_->Series()[0];
    const QSize content = view_->ContentSize();
    ASSERT_GT(item->GetWidth(), item->GetHeight());
    // The frame is sized so that the view's client area gets the wanted size.
    auto fit = [&](int w, int h) {
        for (int i = 0; i < 4; ++i) {
            const QSize now = view_->viewport()->size();
            frame_->resize(frame_->width() + w - now.width(), frame_->height() + h - now.height());
            QApplication::processEvents();
        }
    };
    fit(content.width() + 60, content.height() + 60);
    const QImage shot = Grab();
    const QColor bg = CKorTakeView::Background();
    if (content.width() > item->GetWidth()) {
        EXPECT_EQ(shot.pixelColor(item->GetWidth() + 2, 2), bg);
    }
    EXPECT_EQ(shot.pixelColor(content.width() + 10, 10), bg);
    EXPECT_EQ(shot.pixelColor(10, content.height() + 10), bg);
    EXPECT_NE(shot.pixelColor(item->GetWidth() / 2, item->GetHeight() / 2), bg);
    // The panel's values stand below the picture: something drawn there is not background.
    int notBackground = 0;
    for (int x = 0; x < content.width(); ++x)
        if (shot.pixelColor(x, item->GetHeight() + 20) != bg) ++notBackground;
    EXPECT_GT(notBackground, 0);

    // A window 100 pixels lower than the content: page down moves 25, the range ends at 100.
    fit(content.width() + 60, content.height() - 100);
    ASSERT_EQ(view_->viewport()->height(), content.height() - 100);
    QScrollBar* bar = view_->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->pageStep(), 25);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view_->ScrollPosition().y(), 25);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(view_->ScrollPosition().y(), 100);
    // Rotating shows the turned picture from its top-left corner.
    EXPECT_TRUE(frame_->RunCommand(ID_ROTATE_COUNTERCLOCKWISE));
    EXPECT_EQ(view_->ScrollPosition(), QPoint(0, 0));
    // Deleting the only picture (never saved: after the question) leaves an empty view.
    boxAnswer_ = 6;
    EXPECT_TRUE(frame_->RunCommand(ID_DELETE));
    EXPECT_EQ(view_->GetCurrentIndex(), -1);
    EXPECT_EQ(Grab().pixelColor(5, 5), bg);
}

TEST_F(DravikTest, FocusSamplesAndTheChosenOneJoiningTheSeries) {
    frame_->show();
    view_->SetUserResolution(4);
    for (int focus : {-2, 120}) {
        auto* sample = new CFocusSample(focus);
        const auto bytes = CameraPicture(1);
        apptest::FakePictureInfo info;  // resolution 4
        sample->SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info);
        sample->Decode(1, 1);
        doc_->AppendFocusSample(sample, nullptr);
    }
    ASSERT_TRUE(view_->InSampleMode());
    EXPECT_GE(view_->ContentSize().width(), 202);
    const QRect square = view_->FocusSquare();
    EXPECT_EQ(square.size(), QSize(25, 25));
    // Between the crops nothing happens.
    {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(100, 50), QPointF(100, 50), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(view_->viewport(), &dbl);
    }
    EXPECT_TRUE(view_->InSampleMode());
    EXPECT_TRUE(doc_->Series().empty());
    // The second sample was taken at the user's resolution: it joins the series, no take.
    {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(201, 50), QPointF(201, 50), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(view_->viewport(), &dbl);
    }
    EXPECT_FALSE(view_->InSampleMode());
    ASSERT_EQ(doc_->Series().size(), 1u);
    EXPECT_EQ(view_->GetCurrentIndex(), 0);
    EXPECT_EQ(doc_->Series()[0]->GetReduction(), view_->GetReduction());
    EXPECT_TRUE(doc_->FocusSamples().empty());
}

// Picture information that fails as a test says once armed: in the copy a chosen focus sample
// makes of it, and in the white balance the picture's panel reads.
class FailingPictureInfo : public apptest::FakePictureInfo {
public:
    static inline std::function<void()> raise;
    dravik::CPictureInfo* Clone() override {
        if (raise) raise();
        return new FailingPictureInfo(*this);
    }
    std::string GetWhiteBalanceSetting() override {
        if (raise) raise();
        return FakePictureInfo::GetWhiteBalanceSetting();
    }
};

// The view's own catches (the picture's panel, the focus sample chosen by a double click) and
// the capture profile commands show the box that names a failure of no kind of the program's
// errors: memory that ran out as not enough memory, another exception in its own words.
TEST_F(DravikTest, AForeignFailureOfTheViewOrAProfileCommandIsNamed) {
    frame_->show();
    view_->SetUserResolution(4);
    EnableErrorReports(true);
    // A camera to take the chosen sample's focus (and to make the profiles of below).
    doc_->SetCamera(new testing::ScriptedCamera());
    const auto bytes = CameraPicture(1);
    for (const auto& f : testing::ForeignFailures()) {
        SCOPED_TRACE(f.label);
        FailingPictureInfo info;
        {
            SCOPED_TRACE("the focus sample chosen");
            for (int focus : {-2, 120}) {
                auto* sample = new CFocusSample(focus);
                sample->SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info);
                sample->Decode(1, 1);
                doc_->AppendFocusSample(sample, nullptr);
            }
            ASSERT_TRUE(view_->InSampleMode());
            boxes_.clear();
            FailingPictureInfo::raise = f.raise;
            QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(201, 50), QPointF(201, 50), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view_->viewport(), &dbl);
            FailingPictureInfo::raise = nullptr;
            EXPECT_EQ(boxes_, std::vector<std::string>{f.box});
            EXPECT_TRUE(doc_->Series().empty()) << "nothing half made joins the series";
            doc_->CancelFocusSamples(nullptr);
            ASSERT_FALSE(view_->InSampleMode());
        }
        {
            SCOPED_TRACE("the picture's panel");
            auto* picture = new CSeriesPicture();
            picture->SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info);
            picture->Decode(1, view_->GetReduction());
            boxes_.clear();
            FailingPictureInfo::raise = f.raise;
            doc_->AppendPicture(picture, nullptr);
            FailingPictureInfo::raise = nullptr;
            EXPECT_EQ(boxes_, std::vector<std::string>{f.box});
            EXPECT_EQ(doc_->Series().size(), 1u) << "the picture is kept; only its panel is missing";
            ASSERT_TRUE(view_->DeleteSeriesPicture(0));
        }
    }
    // The capture profile commands: the file dialog that fails (the camera's profile is made).
    for (const auto& f : testing::ForeignFailures()) {
        SCOPED_TRACE(f.label);
        const auto failing = [&](auto&&...) -> QString {
            f.raise();
            return {};
        };
        zel::forms::setFileSaveHook(failing);
        zel::forms::setFileOpenHook(failing);
        for (void (CKorTakeView::*command)() : {&CKorTakeView::OnSaveCaptureSettings, &CKorTakeView::OnLoadCaptureSettings}) {
            boxes_.clear();
            (view_->*command)();
            EXPECT_EQ(boxes_, std::vector<std::string>{f.box});
        }
    }
    zel::forms::setFileSaveHook({});
    zel::forms::setFileOpenHook({});
}

// Help from each modal dialog opens in a window the dialog owns, at the dialog's topic: the
// user reads it and closes it with a click that reaches it through the window system while
// the dialog stays open, and help still open goes with the dialog. The main window's help is
// a window of its own, asked for twice it is the same one, and it closes with the main window.
TEST_F(DravikTest, HelpOfAModalDialogClosesWhileTheDialogIsOpen) {
    SetHelpFolder(root_ + "/nowhere");
    EXPECT_EQ(ShowHelp(frame_.get(), "Dravik.htm#AUTO_TAKE"), 0);
    EXPECT_EQ(HelpWindow(frame_.get()), nullptr);
    SetHelpFolder(zel::testing::buildDir() + "/bin");
    frame_->show();
    doc_->SetCamera(new testing::ScriptedCamera());
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    struct Case {
        int command;
        const char* dialog;
        const char* help;  // the dialog's Help button
        const char* topic;
    } cases[] = {
        {ID_SELECT_CAMERA_TYPE, "CSelectCameraTypeDlg", "1099", "PREPARING_CAMERA"},
        {ID_AUTO_TAKE, "CAutoTakeDlg", "1083", "AUTO_TAKE"},
        {ID_DOWNLOAD_ALL, "CDownloadAllDlg", "1083", "DOWNLOAD_ALL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        bool closedByTheUser = false, dialogStayed = false;
        QPointer<QWidget> left;  // help left open when the dialog ends
        QTimer::singleShot(0, [&] {
            QPointer<QWidget> dialog = QApplication::activeModalWidget();
            [&] {
                ASSERT_FALSE(dialog.isNull());
                EXPECT_EQ(dialog->objectName().toStdString(), c.dialog);
                auto* helpButton = dialog->findChild<QPushButton*>(QString::fromLatin1(c.help));
                ASSERT_NE(helpButton, nullptr);
                helpButton->click();
                QPointer<QWidget> help = HelpWindow(dialog);
                ASSERT_FALSE(help.isNull());
                EXPECT_EQ(help->parentWidget(), dialog.data());
                auto* page = help->findChild<QTextBrowser*>(QStringLiteral("txtHelp"));
                ASSERT_NE(page, nullptr);
                EXPECT_EQ(page->source().fragment().toStdString(), c.topic);
                auto* close = help->findChild<QPushButton*>(QStringLiteral("cmdClose"));
                ASSERT_NE(close, nullptr);
                ASSERT_NE(help->windowHandle(), nullptr);
                QTest::mouseClick(help->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  close->mapTo(help, close->rect().center()));
                settle();
                closedByTheUser = help.isNull() || !help->isVisible();
                dialogStayed = dialog && dialog->isVisible() && QApplication::activeModalWidget() == dialog;
                helpButton->click();
                left = HelpWindow(dialog);
            }();
            if (auto* d = qobject_cast<QDialog*>(dialog.data())) d->reject();
        });
        EXPECT_TRUE(frame_->RunCommand(c.command));
        settle();
        EXPECT_TRUE(closedByTheUser);
        EXPECT_TRUE(dialogStayed);
        EXPECT_TRUE(left.isNull() || !left->isVisible()) << "the help went with the dialog";
    }

    ASSERT_TRUE(frame_->RunCommand(ID_HELP_MANUAL));
    QWidget* first = HelpWindow(frame_.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), frame_.get());
    EXPECT_EQ(ShowHelp(view_, nullptr), 1);
    EXPECT_EQ(HelpWindow(frame_.get()), first);
    QPointer<QWidget> help(first);
    frame_->close();
    settle();
    EXPECT_TRUE(help.isNull() || !help->isVisible());
    EXPECT_EQ(HelpWindow(frame_.get()), nullptr);
    SetHelpFolder("");
}

TEST_F(DravikTest, TakeAndSaveOnTheSimulator) {
    auto daemon = Daemon();
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    ASSERT_TRUE(control.Connected());
    frame_->show();
    Connect();
    EXPECT_EQ(frame_->windowTitle().toStdString(), "Gorwin Ultra Zoom - Dravik");
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");
    EXPECT_TRUE(Enabled(ID_TAKE_PICTURE));
    // With a camera Alt+? opens the test center, wherever the focus is; Alt with another key does not.
    int testCenter = 0;
    SetDialogHook(ID_TEST_CENTER, [&](CKorTakeView&) { ++testCenter; });
    QKeyEvent altQuestion(QEvent::KeyPress, Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("?"));
    QApplication::sendEvent(view_->viewport(), &altQuestion);
    QKeyEvent altSlash(QEvent::KeyPress, Qt::Key_Slash, Qt::AltModifier, QStringLiteral("/"));
    QApplication::sendEvent(view_->viewport(), &altSlash);
    EXPECT_EQ(testCenter, 1);
    SetDialogHook(ID_TEST_CENTER, {});
    // A dialog not available says so.
    SetDialogHook(ID_CAMERA_INFO, {});
    boxes_.clear();
    EXPECT_TRUE(frame_->RunCommand(ID_CAMERA_INFO));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("not available"), std::string::npos);
    RegisterCameraToolDialogs();
    const int before = control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt();

    // While the picture travels (progress events pump messages): the card holds it, a second
    // take and the camera-type choice are refused, a battery check waits, Exit waits.
    QByteArray onCard;
    int during = -1;
    bool secondTake = true, selectType = true;
    QTimer::singleShot(0, [&] {
        during = control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt();
        onCard = QByteArray::fromBase64(
            control.Ask({{"cmd", "picture"}, {"number", during}}).value("bytes").toString().toLatin1());
        secondTake = doc_->TakePicture(view_, 4);
        selectType = frame_->RunCommand(ID_SELECT_CAMERA_TYPE);
        frame_->SetBatteryStatus(0);
        doc_->CheckBattery();
    });
    ASSERT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    EXPECT_EQ(during, before + 1);
    EXPECT_FALSE(secondTake);
    EXPECT_FALSE(selectType);
    // The battery check ran after the take.
    EXPECT_NE(frame_->PaneText(4).toStdString(), " Battery: 0%");
    ASSERT_EQ(doc_->Series().size(), 1u);
    EXPECT_EQ(control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(), before);
    EXPECT_EQ(frame_->PaneText(1).toStdString(), "");

    // Save offers S<month><day>000 on the clock's date and writes the card's bytes.
    zel::ManualClock clock(QDate(2026, 6, 12).toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    zel::Clock::Scoped scoped(clock);
    std::string offered, started;
    const std::string target = root_ + "/pictures/";
    fs::create_directory(target);
    zel::forms::setFileSaveHook([&](const QString&, const QString&, const QString& name, const QString& start) {
        offered = name.toStdString();
        started = start.toStdString();
        return QString::fromStdString(target + offered);
    });
    ASSERT_TRUE(frame_->RunCommand(ID_SAVE));
    EXPECT_EQ(offered, "S0612000.JPG");
    // The first save starts in the user's pictures folder, not where the program was started;
    // later ones in the folder of the last save.
    EXPECT_EQ(started, zel::forms::picturesFolder().toStdString());
    EXPECT_NE(started, fs::current_path().string());
    std::ifstream saved(target + offered, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(QByteArray::fromStdString(bytes), onCard);
    EXPECT_EQ(CRegKeyHolder().ReadString("LastUsedCapruteSettingsProfilePath"), target);
    // The same picture again proposes its own title.
    ASSERT_TRUE(frame_->RunCommand(ID_SAVE));
    EXPECT_EQ(offered, "S0612000.JPG");
    EXPECT_EQ(started, target);

    // After a save the next take starts a new series; an unsaved picture stays in it.
    ASSERT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    ASSERT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    ASSERT_EQ(doc_->Series().size(), 2u);
    ASSERT_TRUE(frame_->RunCommand(ID_SAVE));
    EXPECT_EQ(offered, "S0612001.JPG");
    ASSERT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    EXPECT_EQ(doc_->Series().size(), 2u);
    EXPECT_EQ(doc_->UnsavedCount(), 2);

    // Exit with unsaved pictures asks; No keeps the window, and so does Enter (No is the default).
    boxAnswer_ = 7;
    boxes_.clear();
    EXPECT_FALSE(frame_->close());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("not saved"), std::string::npos);
    EXPECT_TRUE(frame_->isVisible());
    zel::forms::setMessageBoxHook({});
    Answered("", [&] { EXPECT_FALSE(frame_->close()); });
    EXPECT_TRUE(frame_->isVisible());
    RecordBoxes();
    boxAnswer_ = 6;
    EXPECT_TRUE(frame_->close());
    EXPECT_EQ(doc_->GetCamera(), nullptr);
}

// The number of pictures on the simulated card, and the bytes of one.
int CardCount(camsimtest::CamSimControlClient& control) {
    return control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(-1);
}
QByteArray CardPicture(camsimtest::CamSimControlClient& control, int number) {
    return QByteArray::fromBase64(control.Ask({{"cmd", "picture"}, {"number", number}}).value("bytes").toString().toLatin1());
}
bool SetNextPicture(camsimtest::CamSimControlClient& control, const std::vector<std::uint8_t>& bytes) {
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return control.Ask({{"cmd", "nextPicture"}, {"bytes", QString::fromLatin1(data.toBase64())}}).value("ok").toBool();
}

TEST_F(DravikTest, APictureThatDoesNotDecodeStaysOnTheCardAndTheBoxSaysWhy) {
    auto daemon = Daemon();
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    ASSERT_TRUE(control.Connected());
    frame_->show();
    Connect();
    EnableErrorReports(true);

    // A camera JPEG whose frame header says 0 x 0 pixels; a camera TIFF whose first directory
    // lies beyond the file; a picture of no bytes.
    std::vector<std::uint8_t> badHeader = CameraPicture(1);
    for (std::size_t i = 2; i + 9 < badHeader.size(); ++i)
        if (badHeader[i] == 0xFF && badHeader[i + 1] == 0xC0) {
            std::fill(badHeader.begin() + static_cast<std::ptrdiff_t>(i + 5),
                      badHeader.begin() + static_cast<std::ptrdiff_t>(i + 9), 0);
            break;
        }
    korvath::sim::CaptureSettings tiff;
    tiff.quality = 33;
    std::vector<std::uint8_t> badDirectory = korvath::sim::PictureMaker::Make(tiff, 1, true);
    ASSERT_EQ(badDirectory[0], 'I');
    badDirectory[4] = badDirectory[5] = badDirectory[6] = 0xF0, badDirectory[7] = 0x0F;
    const std::string unreadable = "The picture's file is damaged or of a kind that cannot be shown.";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string why;  // the error box's text before the line that the picture stayed on the card
    } cases[] = {
        {"broken JPEG header", badHeader, "Error: Empty JPEG image (DNL not supported)(0x20)\n" + unreadable},
        {"broken TIFF directory", badDirectory, "Error: The array bounds are invalid.(0x6c6)\n" + unreadable},
        {"no bytes", {}, "Error: The data is invalid.(0x0d)\nThe camera delivered the picture without any bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = CardCount(control);
        ASSERT_TRUE(SetNextPicture(control, c.bytes));
        boxes_.clear();
        EXPECT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
        // Neither lost nor taken into the series: the card holds the picture as the camera made it.
        EXPECT_TRUE(doc_->Series().empty());
        ASSERT_EQ(CardCount(control), before + 1);
        const QByteArray onCard = CardPicture(control, before + 1);
        EXPECT_TRUE(std::vector<std::uint8_t>(onCard.begin(), onCard.end()) == c.bytes);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], c.why + "\nThe picture was left on the camera.");
        EXPECT_EQ(frame_->PaneText(0).toStdString(), "Error.");
    }
    // The next good picture is taken, kept and erased; the bad ones stay.
    const int before = CardCount(control);
    EXPECT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    EXPECT_EQ(doc_->Series().size(), 1u);
    EXPECT_EQ(CardCount(control), before);
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");
}

TEST_F(DravikTest, ACutPictureFromTheCameraIsShownAndTheUserToldItIsDamaged) {
    auto daemon = Daemon();
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    ASSERT_TRUE(control.Connected());
    frame_->show();
    Connect();
    const std::vector<std::uint8_t> whole = CameraPicture(1);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    ASSERT_TRUE(SetNextPicture(control, cut));
    const int before = CardCount(control);
    boxes_.clear();
    EXPECT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    ASSERT_EQ(doc_->Series().size(), 1u);
    EXPECT_TRUE(doc_->Series()[0]->IsDamaged());
    EXPECT_EQ(view_->GetCurrentIndex(), 0) << "what could be read is shown";
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Damaged picture: its file is cut or corrupt.");
    EXPECT_EQ(CardCount(control), before) << "kept in the series, the picture leaves the card";
    // Zoomed, it is still said; a whole picture afterwards is "Ready".
    ASSERT_TRUE(frame_->RunCommand(ID_ZOOM_100));
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Damaged picture: its file is cut or corrupt.");
    EXPECT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    ASSERT_EQ(doc_->Series().size(), 2u);
    EXPECT_FALSE(doc_->Series()[1]->IsDamaged());
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");
}

TEST_F(DravikTest, CancelSeriesAsksBeforeUnsavedPicturesGo) {
    frame_->show();
    // Del and Ctrl+X both run Cancel Series.
    const QList<QKeySequence> keys = frame_->Action(ID_CANCEL_SERIES)->shortcuts();
    EXPECT_TRUE(keys.contains(QKeySequence(Qt::Key_Delete)));
    EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_X)));
    for (int i = 0; i < 3; ++i) doc_->AppendPicture(Item(1, 4), nullptr);
    ASSERT_TRUE(doc_->SavePicture(frame_.get(), 0, (root_ + "/saved").c_str()));

    // No keeps every picture, and so does Enter.
    ExpectAskedAndKept(ID_CANCEL_SERIES, 2);
    EXPECT_EQ(view_->GetCurrentIndex(), 2);
    // Yes drops them.
    boxAnswer_ = 6;
    EXPECT_TRUE(frame_->RunCommand(ID_CANCEL_SERIES));
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(doc_->Series().empty());
    EXPECT_EQ(view_->GetCurrentIndex(), -1);

    // With every picture saved nothing is asked.
    for (int i = 0; i < 2; ++i) {
        doc_->AppendPicture(Item(1, 4), nullptr);
        ASSERT_TRUE(doc_->SavePicture(frame_.get(), i, (root_ + "/saved" + std::to_string(i)).c_str()));
    }
    boxes_.clear();
    EXPECT_TRUE(frame_->RunCommand(ID_CANCEL_SERIES));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(doc_->Series().empty());
}

// Backspace drops the current picture; one never saved is on neither the card nor the disk
// once it goes, so it asks first as Cancel Series does; a saved one goes at once.
TEST_F(DravikTest, BackspaceAsksBeforeAnUnsavedPictureGoes) {
    frame_->show();
    EXPECT_TRUE(frame_->Action(ID_DELETE)->shortcuts().contains(QKeySequence(Qt::Key_Backspace)));
    for (int i = 0; i < 3; ++i) doc_->AppendPicture(Item(1, 4), nullptr);
    ASSERT_TRUE(doc_->SavePicture(frame_.get(), 1, (root_ + "/saved").c_str()));
    ASSERT_EQ(view_->GetCurrentIndex(), 2);

    // The key itself asks; so does the command, and No or Enter keep the picture.
    boxAnswer_ = 7;
    frame_->activateWindow();
    view_->viewport()->setFocus();
    QApplication::processEvents();
    QTest::keyClick(view_->viewport(), Qt::Key_Backspace);
    EXPECT_EQ(boxes_.size(), 1u);
    ExpectAskedAndKept(ID_DELETE, 1);
    // Yes drops it; the saved picture before it is shown and goes without a question.
    boxAnswer_ = 6;
    EXPECT_TRUE(frame_->RunCommand(ID_DELETE));
    EXPECT_EQ(boxes_.size(), 1u);
    ASSERT_EQ(doc_->Series().size(), 2u);
    EXPECT_EQ(view_->GetCurrentIndex(), 1);
    boxes_.clear();
    EXPECT_TRUE(frame_->RunCommand(ID_DELETE));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(doc_->Series().size(), 1u);
    // The document's own deletion (capability detection's test pictures) stays silent.
    EXPECT_TRUE(doc_->DeletePicture(view_, 0));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(doc_->Series().empty());
}

// A cut picture shown as far as it could be read: turning it is refused with a box saying it
// is damaged, the picture stays as taken, and the status keeps the note; paging Back and
// Forward shows the note on every damaged picture and "Ready" on whole ones. A TIFF whose
// layout cannot be shown is refused with the text shown in its place.
TEST_F(DravikTest, ADamagedPictureIsNotTurnedAndPagingShowsTheDamageNote) {
    frame_->show();
    EnableErrorReports(true);
    const std::vector<std::uint8_t> whole = CameraPicture(1);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    auto item = [](const std::vector<std::uint8_t>& bytes) {
        auto* picture = new CSeriesPicture();
        apptest::FakePictureInfo info;
        picture->SetPicture(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &info);
        picture->Decode(1, 4);
        return picture;
    };
    ::testing::internal::CaptureStderr();
    doc_->AppendPicture(item(cut), nullptr);
    doc_->AppendPicture(item(whole), nullptr);
    doc_->AppendPicture(item(cut), nullptr);
    const std::string damagedNote = "Damaged picture: its file is cut or corrupt.";

    for (int command : {ID_ROTATE_CLOCKWISE, ID_ROTATE_COUNTERCLOCKWISE}) {
        boxes_.clear();
        EXPECT_TRUE(frame_->RunCommand(command));
        ASSERT_EQ(boxes_.size(), 1u);
        char code[16];
        std::snprintf(code, sizeof code, "(0x%02x)", static_cast<unsigned>(JWRN_JPEG_EOF));
        EXPECT_EQ(boxes_[0], std::string("Error: Premature end of JPEG file") + code +
                                 "\nThe picture is damaged (its file is cut or corrupt) and was not turned: it stays as taken.");
        const CSeriesPicture& shown = *doc_->Series()[2];
        EXPECT_TRUE(std::vector<std::uint8_t>(shown.GetData(), shown.GetData() + shown.GetLength()) == cut);
        EXPECT_EQ(frame_->PaneText(0).toStdString(), damagedNote);
    }
    boxes_.clear();
    EXPECT_TRUE(frame_->RunCommand(ID_BACK));
    EXPECT_EQ(view_->GetCurrentIndex(), 1);
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");
    EXPECT_TRUE(frame_->RunCommand(ID_BACK));
    EXPECT_EQ(frame_->PaneText(0).toStdString(), damagedNote);
    EXPECT_TRUE(frame_->RunCommand(ID_FORWARD));
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");
    // The whole picture turns.
    EXPECT_TRUE(frame_->RunCommand(ID_ROTATE_CLOCKWISE));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");
    EXPECT_TRUE(frame_->RunCommand(ID_FORWARD));
    EXPECT_EQ(frame_->PaneText(0).toStdString(), damagedNote);
    // Paged at another reduction, the damaged picture is decoded again and still said so.
    EXPECT_TRUE(frame_->RunCommand(ID_BACK));
    EXPECT_TRUE(frame_->RunCommand(ID_ZOOM_100));
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");
    EXPECT_EQ(doc_->Series()[2]->GetReduction(), 4);
    EXPECT_TRUE(frame_->RunCommand(ID_FORWARD));
    EXPECT_EQ(doc_->Series()[2]->GetReduction(), 1);
    EXPECT_EQ(frame_->PaneText(0).toStdString(), damagedNote);
    EXPECT_TRUE(boxes_.empty());
    // Standard error holds the error boxes' lines, never the library's own warning.
    std::istringstream written(::testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(written, line);) EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;

    // A camera TIFF whose pictures are compressed: shown as a message, refused as it says.
    korvath::sim::CaptureSettings settings;
    settings.quality = 33;
    std::vector<std::uint8_t> tiff = korvath::sim::PictureMaker::Make(settings, 1, true);
    ASSERT_EQ(tiff[0], 'I');
    const std::uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<std::uint32_t>(tiff[7]) << 24;
    const int entries = tiff[ifd] | tiff[ifd + 1] << 8;
    for (int i = 0; i < entries; ++i) {
        std::uint8_t* entry = &tiff[ifd + 2 + 12 * i];
        if ((entry[0] | entry[1] << 8) == 259) entry[8] = 5;  // Compression: LZW
    }
    doc_->AppendPicture(item(tiff), nullptr);
    boxes_.clear();
    EXPECT_TRUE(frame_->RunCommand(ID_ROTATE_CLOCKWISE));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Error: This TIFF format has features that are not supported(0x32)\n"
                         "The picture was not turned: it stays as taken.");
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Error.");
}

TEST_F(DravikTest, TheFocusDialogsFirstTestAsksBeforeUnsavedPicturesGo) {
    frame_->show();
    auto* camera = new testing::ScriptedCamera();
    camera->ranges["Focus"] = CValueRange(1, 150);
    doc_->SetCamera(camera);
    doc_->AppendPicture(Item(1, 4), nullptr);
    doc_->AppendPicture(Item(1, 4), nullptr);
    {
        CFocusAdjustmentDlg dialog(camera, &view_->ToolView());
        auto* test = dialog.findChild<QPushButton*>(QStringLiteral("1001"));
        ASSERT_NE(test, nullptr);
        // No: the pictures stay and no sample is taken; the dialog is ready for another go.
        boxAnswer_ = 7;
        boxes_.clear();
        test->click();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_NE(boxes_[0].find("2 picture(s)"), std::string::npos) << boxes_[0];
        EXPECT_EQ(doc_->Series().size(), 2u);
        EXPECT_TRUE(camera->CallsStartingWith("Capture").empty());
        EXPECT_TRUE(test->isEnabled());
        // The next Test asks again; Yes drops the series and samples.
        boxAnswer_ = 6;
        test->click();
        EXPECT_EQ(boxes_.size(), 2u);
        EXPECT_TRUE(doc_->Series().empty());
        EXPECT_EQ(camera->CallsStartingWith("Capture").size(), 1u);
    }
    // Nothing unsaved: nothing asked.
    doc_->AppendPicture(Item(1, 4), nullptr);
    ASSERT_TRUE(doc_->SavePicture(frame_.get(), 0, (root_ + "/kept").c_str()));
    {
        CFocusAdjustmentDlg dialog(camera, &view_->ToolView());
        boxes_.clear();
        dialog.findChild<QPushButton*>(QStringLiteral("1001"))->click();
        EXPECT_TRUE(boxes_.empty());
        EXPECT_TRUE(doc_->Series().empty());
    }
}

TEST_F(DravikTest, AFailingFocusSampleIsReportedOnceAndEndsTheSampling) {
    frame_->show();
    EnableErrorReports(true);
    auto* camera = new testing::ScriptedCamera();
    camera->ranges["Focus"] = CValueRange(1, 150);
    camera->focusMode = 3, camera->focusPosition = 10;
    camera->failing.insert("Capture");
    doc_->SetCamera(camera);
    CFocusAdjustmentDlg dialog(camera, &view_->ToolView());
    dialog.findChild<QLineEdit*>(QStringLiteral("1003"))->setText("5");
    boxes_.clear();
    dialog.findChild<QPushButton*>(QStringLiteral("1001"))->click();
    EXPECT_EQ(camera->CallsStartingWith("Capture").size(), 1u) << "sampling ended at the failure";
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("CAM_TEST_ERROR"), std::string::npos) << boxes_[0];
    EXPECT_TRUE(doc_->FocusSamples().empty());
    EXPECT_FALSE(doc_->IsBusy());
}

TEST_F(DravikTest, ExitDuringATransferWaitsForIt) {
    auto daemon = Daemon();
    frame_->show();
    Connect();
    bool closedDuring = true;
    QTimer::singleShot(0, [&] { closedDuring = frame_->close(); });
    boxAnswer_ = 6;
    ASSERT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    EXPECT_FALSE(closedDuring);
    EXPECT_EQ(doc_->Series().size(), 1u);
    // The deferred Exit comes once the take is over (and asks about the unsaved picture).
    for (int i = 0; i < 20 && frame_->isVisible(); ++i) QApplication::processEvents();
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(doc_->GetCamera(), nullptr);
}

TEST_F(DravikTest, ACameraTypeThatCannotConnectIsReportedOnOk) {
    // No daemon: choosing the USB camera fails on OK, and the failure is shown.
    EnableErrorReports(true);
    bool closed = false;
    zel::forms::setMessageBoxHook([&](const QString& text, const QString&, int) {
        boxes_.push_back(text.toStdString());
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                closed = true;
                static_cast<QDialog*>(modal)->reject();
            }
        });
        return 1;
    });
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QComboBox*>("1098");
        list->setCurrentIndex(list->findText("Gorwin Ultra Zoom"));
        dialog->findChild<QPushButton*>("1")->click();
    });
    EXPECT_TRUE(frame_->RunCommand(ID_SELECT_CAMERA_TYPE));
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_[0].rfind("Error: ", 0), 0u) << boxes_[0];
    EXPECT_TRUE(closed);
    EXPECT_EQ(doc_->GetCamera(), nullptr);
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Error.");
}

TEST_F(DravikTest, AProfileGivenBeforeTheCameraIsAppliedOnceConnected) {
    auto daemon = Daemon();
    Connect();
    // A profile the camera writes itself, in a folder with blanks; then the flash changes.
    CProfileBuffer buffer;
    CCamera* camera = doc_->GetCamera();
    camera->Connect();
    const int flash = camera->GetFlash();
    doc_->GetCamera()->WriteCaptureProfile(buffer);
    camera->SetFlash(flash == 0 ? 1 : 0);
    const int changed = camera->GetFlash();
    camera->Disconnect();
    ASSERT_NE(changed, flash);
    std::uint32_t length = 0;
    const std::uint8_t* bytes = buffer.Get(length);
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    const std::string folder = root_ + "/my \"camera\" profiles";
    fs::create_directory(folder);
    const std::string path = folder + "/macro shots.prf";
    std::ofstream(path, std::ios::binary) << text;
    frame_.reset();

    frame_ = std::make_unique<CMainFrame>();
    doc_ = frame_->GetDocument();
    EXPECT_TRUE(doc_->OnOpenDocument(path));  // no camera yet: kept for later
    EXPECT_EQ(doc_->GetCamera(), nullptr);
    doc_->CheckCamera();
    ASSERT_NE(doc_->GetCamera(), nullptr);
    const auto cameraFlash = [this] {
        doc_->GetCamera()->Connect();
        const int v = doc_->GetCamera()->GetFlash();
        doc_->GetCamera()->Disconnect();
        return v;
    };
    EXPECT_EQ(cameraFlash(), flash);
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");

    // A profile that cannot be read is reported; the camera keeps its settings.
    EnableErrorReports(true);
    boxes_.clear();
    EXPECT_FALSE(doc_->OnOpenDocument(folder + "/missing one.prf"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("missing one.prf"), std::string::npos) << boxes_[0];
    EXPECT_EQ(cameraFlash(), flash);
}

TEST_F(DravikTest, TheConnectionTimerRunsOnceAndTheBatteryTimerStopsWithoutCamera) {
    zel::ManualClock clock;
    zel::Clock::Scoped scoped(clock);
    int asked = 0;
    // No stored type and no camera: the first-start dialog is cancelled.
    SetCameraClassMaker([&](bool) -> CCamera* { return nullptr; });
    QTimer::singleShot(0, [] {});
    auto frame = std::make_unique<CMainFrame>();
    zel::forms::setMessageBoxHook([&](const QString&, const QString&, int) { return 1; });
    frame->GetView()->OnInitialUpdate();
    QObject watcher;
    struct Answer : QObject {
        int* asked;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->objectName() == "CSelectCameraTypeDlg") {
                ++*asked;
                QTimer::singleShot(0, [o] { static_cast<QDialog*>(o)->reject(); });
            }
            return false;
        }
    } answer;
    answer.asked = &asked;
    qApp->installEventFilter(&answer);
    QApplication::processEvents();
    EXPECT_EQ(asked, 0);
    clock.advance(10);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(frame->PaneText(0).toStdString(), "Checking camera...");
    clock.advance(1000);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(asked, 1);  // once only
    // The battery timer's first run finds no camera and stops.
    clock.advance(60000);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    qApp->removeEventFilter(&answer);
    SetCameraClassMaker({});
}

// Calls f with a window of that name as it is shown (before anything answers it).
struct ShowWatch : QObject {
    ShowWatch(const char* name, std::function<void(QWidget*)> f) : name_(name), f_(std::move(f)) {
        qApp->installEventFilter(this);
    }
    ~ShowWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType() && o->objectName() == QLatin1String(name_))
            f_(static_cast<QWidget*>(o));
        return false;
    }
    const char* name_;
    std::function<void(QWidget*)> f_;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

TEST_F(DravikTest, TheCameraToolCommandsOpenTheirDialogsOnTheCamera) {
    auto daemon = Daemon();
    frame_->show();
    Connect();
    CCamera* camera = doc_->GetCamera();
    camera->Connect();
    const std::string type = camera->GetCameraType(), id = camera->GetCameraId();
    const int resolution = camera->GetResolution();
    camera->Disconnect();
    ASSERT_FALSE(type.empty());

    // Camera Info shows the camera's type and ID; a changed ID reaches the camera on OK.
    std::string shownType, shownId;
    {
        ShowWatch watch("CCameraInfoDlg", [&](QWidget* w) {
            shownType = w->findChild<QLineEdit*>(QStringLiteral("1021"))->text().toStdString();
            shownId = w->findChild<QLineEdit*>(QStringLiteral("1022"))->text().toStdString();
        });
        const auto lines = Answered("CCameraInfoDlg set:1022=STUDIO2 click:1\n",
                                    [&] { EXPECT_TRUE(frame_->RunCommand(ID_CAMERA_INFO)); });
        EXPECT_TRUE(HasLine(lines, "CCameraInfoDlg:"));
    }
    EXPECT_EQ(shownType, type);
    EXPECT_EQ(shownId, id);
    camera->Connect();
    EXPECT_EQ(camera->GetCameraId(), "STUDIO2");
    camera->Disconnect();

    // Adjust Focus: the resolution of the opening becomes the view's user resolution, and a
    // cancelled dialog leaves the focus pane as it was.
    view_->SetUserResolution(-7);
    const QString pane3 = frame_->PaneText(3);
    Answered("CFocusAdjustmentDlg click:2\n", [&] { EXPECT_TRUE(frame_->RunCommand(ID_ADJUST_FOCUS)); });
    EXPECT_EQ(view_->GetUserResolution(), resolution);
    EXPECT_EQ(frame_->PaneText(3), pane3);
    // Two auto-focus samples from the dialog: the document holds them at the auto value, the
    // view shows them, the focus pane says auto and the picture counter is emptied.
    Answered("CFocusAdjustmentDlg click:1004 set:1003=2 click:1001\n",
             [&] { EXPECT_TRUE(frame_->RunCommand(ID_ADJUST_FOCUS)); });
    ASSERT_EQ(doc_->FocusSamples().size(), 2u);
    for (CFocusSample* sample : doc_->FocusSamples()) EXPECT_EQ(sample->GetFocus(), -2);
    EXPECT_TRUE(view_->InSampleMode());
    EXPECT_NE(frame_->PaneText(3).indexOf(QStringLiteral("F=A;")), -1) << frame_->PaneText(3).toStdString();
    EXPECT_EQ(frame_->PaneText(2), QString());
    EXPECT_EQ(frame_->PaneText(0).toStdString(), "Ready");

    // LCD Brightness turns the display on to show it; with the display off before, the view
    // turns it off again afterwards.
    ASSERT_TRUE(frame_->RunCommand(ID_LCD_OFF));
    bool onWhileOpen = false;
    {
        ShowWatch watch("CLcdBrightnessDlg", [&](QWidget*) { onWhileOpen = camera->IsLcdOn(); });
        Answered("CLcdBrightnessDlg click:1\n", [&] { EXPECT_TRUE(frame_->RunCommand(ID_LCD_BRIGHTNESS)); });
    }
    EXPECT_TRUE(onWhileOpen);
    EXPECT_FALSE(camera->IsLcdOn());
    EXPECT_NE(frame_->PaneText(3).indexOf(QStringLiteral("LCD=OFF")), -1) << frame_->PaneText(3).toStdString();

    // Capture Properties is modeless: the command returns with the window open, a second one
    // brings the same window forward, its picture button takes a picture through the view's
    // command, and its Close makes the view delete it.
    ASSERT_TRUE(frame_->RunCommand(ID_CAPTURE_PROPERTIES));
    QPointer<CCapturePropertiesDlg> properties = view_->CapturePropertiesDialog().get();
    ASSERT_FALSE(properties.isNull());
    EXPECT_TRUE(properties->isVisible());
    EXPECT_FALSE(properties->isModal());
    ASSERT_TRUE(frame_->RunCommand(ID_CAPTURE_PROPERTIES));
    EXPECT_EQ(view_->CapturePropertiesDialog().get(), properties.data());
    // While the picture travels (the take pumps messages) the lists are disabled.
    QComboBox* mode = properties->findChild<QComboBox*>(QStringLiteral("1041"));
    ASSERT_TRUE(mode && mode->isEnabled());
    bool listsDuringTake = true, inTake = false;
    int looks = 0;
    std::function<void()> look = [&] {
        if (!doc_->InCameraCall() && doc_->Series().empty() && ++looks < 20) return QTimer::singleShot(0, look);
        inTake = doc_->InCameraCall();
        listsDuringTake = mode->isEnabled();
    };
    QTimer::singleShot(0, look);
    properties->findChild<QPushButton*>(QStringLiteral("1109"))->click();
    EXPECT_TRUE(doc_->Series().empty());  // posted: it runs once the click has returned
    for (int i = 0; i < 5 && doc_->Series().empty(); ++i) QApplication::processEvents();
    ASSERT_EQ(doc_->Series().size(), 1u);
    EXPECT_EQ(view_->GetCurrentIndex(), 0);
    EXPECT_TRUE(inTake);
    EXPECT_FALSE(listsDuringTake);
    EXPECT_TRUE(mode->isEnabled());
    ASSERT_FALSE(properties.isNull());
    properties->findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_FALSE(properties.isNull());  // posted as well
    QApplication::processEvents();
    EXPECT_TRUE(properties.isNull());
    EXPECT_EQ(view_->CapturePropertiesDialog(), nullptr);

    // Alt+? opens the test center from the window.
    const auto lines = Answered("CCameraTestCenter click:2\n", [&] {
        QKeyEvent altQuestion(QEvent::KeyPress, Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("?"));
        QApplication::sendEvent(view_->viewport(), &altQuestion);
    });
    EXPECT_TRUE(HasLine(lines, "CCameraTestCenter")) << (lines.empty() ? "" : lines[0]);
}

}  // namespace
}  // namespace dravik

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dravik::RegisterCameraToolDialogs();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
