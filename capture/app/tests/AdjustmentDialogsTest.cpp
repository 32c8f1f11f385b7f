// The focus, optical zoom, zoom range and LCD brightness dialogs offscreen over a scripted
// camera: slider set-up, focus sampling, the lens searches and what Cancel puts back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextStream>

#include <fstream>

#include "DialogTestSupport.h"
#include "FormsRuntime.h"
#include "ScriptedAnswers.h"
#include "ScriptedCamera.h"
#include "app/CFocusAdjustmentDlg.h"
#include "app/CLcdBrightnessDlg.h"
#include "app/COpticalZoomDlg.h"
#include "app/COpticalZoomRangeDlg.h"
#include "app/DravikCameraToolDialogs.h"
#include "errors/ReportError.h"

namespace dravik {
namespace {

using testing::RecordingView;
using testing::Child;
using testing::ScriptedCamera;

// Each test builds a dialog over the scripted camera and the recording view, works its widgets by
// their numeric ids through Child, and compares the calls, panes and actions that were recorded
// with a full expected list. Beeps and message boxes go through hooks into vectors, so no box
// waits for a user; a box gets the current value of `answer` as its reply. Googletest makes a new
// fixture for each TEST_F, so the members start fresh, but what the dialogs or the forms layer
// keep in statics does not.
class AdjustmentDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zel::forms::setBeepHook([this](unsigned type) { beeps.push_back(type); });
        zel::forms::setMessageBoxHook([this](const QString& text, const QString&, int) {
            boxes.push_back(text.toStdString());
            return answer;
        });
        EnableErrorReports(true);
        // No OpticalZoom range is set here: the test of the unknown range depends on its absence,
        // and tests that need one add their own.
        camera.ranges["Focus"] = CValueRange(1, 150);
        camera.ranges["LcdBrightness"] = CValueRange(1, 7);
        camera.defaults["DigitalZoom"] = {{0, "Off"}, {2, "2x"}, {4, "4x"}};
        // The step outlives a dialog (the cancel test leaves it at 10), so without this reset the
        // step of 20 expected by the manual sampling test would depend on the order of the tests.
        CFocusAdjustmentDlg::SetSampleStep(20);
    }
    void TearDown() override {
        // The hooks capture this fixture's `this`, so they must be gone before it is destroyed; a
        // later beep or box would otherwise write into freed vectors.
        zel::forms::setBeepHook({});
        zel::forms::setMessageBoxHook({});
    }
    // Runs f with windows answered by the forms layer's script; the transcript's lines.
    template <class F>
    std::vector<std::string> Answered(const std::string& script, F&& f) {
        // The count is raised here and reused on the next line, so a script and its transcript
        // share a number and a second call in one test gets new files.
        const QString scriptPath = dir.filePath(QStringLiteral("script%1").arg(++runs));
        const QString transcript = dir.filePath(QStringLiteral("transcript%1").arg(runs));
        {
            // The inner scope closes the file, and so writes it out, before ScriptedAnswers is
            // given its path.
            QFile file(scriptPath);
            file.open(QIODevice::WriteOnly);
            QTextStream(&file) << QString::fromStdString(script);
        }
        zel::forms::ScriptedAnswers answers(scriptPath, transcript);
        // Installed on the application, the filter sees the events of all windows, including those
        // that f opens itself and that block inside f until they are answered.
        qApp->installEventFilter(&answers);
        f();
        qApp->removeEventFilter(&answers);
        std::vector<std::string> lines;
        // The transcript is read while `answers` still exists, so its lines must reach the file
        // without waiting for that object's destructor.
        std::ifstream in(transcript.toStdString());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    ScriptedCamera camera;
    // The view takes the camera's address, so the camera must stay declared before it: it is then
    // built first and destroyed last.
    RecordingView view{&camera};
    std::vector<unsigned> beeps;
    std::vector<std::string> boxes;
    // The range test sets 6 for Yes and 7 for No; the other tests keep 1.
    int answer = 1;
    QTemporaryDir dir;
    int runs = 0;
};

// The expected pages are rounded twelfths: 1 to 240 gives 20, where cutting 239/12 would give 19,
// and 0 to 1000 gives 83 from 83.3. The end labels are padded with blanks to three characters.
TEST_F(AdjustmentDialogsTest, TheFocusSliderSpansTheRangeInTwelfths) {
    struct Case {
        int min, max, page;
        const char *minText, *maxText;
    } cases[] = {{1, 240, 20, "  1", "240"}, {1, 120, 10, "  1", "120"}, {0, 1000, 83, "  0", "1000"}};
    for (const Case& c : cases) {
        camera.ranges["Focus"] = CValueRange(c.min, c.max);
        CFocusAdjustmentDlg dialog(&camera, &view);
        auto* slider = Child<QSlider>(dialog, "1000");
        EXPECT_EQ(slider->pageStep(), c.page) << c.max;
        EXPECT_EQ(slider->tickInterval(), c.page) << c.max;
        EXPECT_EQ(slider->minimum(), c.min);
        EXPECT_EQ(slider->maximum(), c.max);
        EXPECT_EQ(Child<QLabel>(dialog, "1055")->text().toStdString(), c.minText);
        EXPECT_EQ(Child<QLabel>(dialog, "1054")->text().toStdString(), c.maxText);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Focus Adjustment");
        // Auto focus at opening: the manual controls wait for the manual mode.
        EXPECT_TRUE(Child<QRadioButton>(dialog, "1004")->isChecked());
        EXPECT_FALSE(slider->isEnabled());
        EXPECT_FALSE(Child<QLineEdit>(dialog, "1003")->isEnabled());
    }
}

// From 100 in steps of 20 the samples fall at 100, 120 and 140; the next, 160, is above the
// range's 150, so three of the five wanted are taken and the dialog ends as with OK.
TEST_F(AdjustmentDialogsTest, ManualSamplesStopAboveTheRangeAndCloseWithOk) {
    camera.focusMode = 3, camera.focusPosition = 100;
    CFocusAdjustmentDlg dialog(&camera, &view);
    EXPECT_TRUE(Child<QRadioButton>(dialog, "1005")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(dialog, "1002")->text().toStdString(), "100");
    EXPECT_EQ(Child<QLineEdit>(dialog, "1053")->text().toStdString(), "20");
    Child<QLineEdit>(dialog, "1003")->setText("5");
    // 42 is neither Accepted nor Rejected, so a changed result afterwards proves that the test
    // button itself ended the dialog.
    dialog.setResult(42);
    Child<QPushButton>(dialog, "1001")->click();
    EXPECT_EQ(view.actions, (std::vector<std::string>{"ClearSeriesAndFocusSamples", "FocusSample=100#0", "FocusSample=120#1",
                                                      "FocusSample=140#2", "ClearPictureCounter"}));
    // The pane keeps the typed count of 5 as its total, although the range allows three samples.
    EXPECT_EQ(view.panes, (std::vector<std::string>{"lcd=1", "picture=1/5", "picture=2/5", "picture=3/5"}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Each sample is taken at the digital zoom of the opening.
    EXPECT_EQ(camera.CallsStartingWith("SetDigitalZoom=").size(), 3u * 2u + 1u);
    EXPECT_EQ(camera.connections, 0);
}

TEST_F(AdjustmentDialogsTest, OneAutoSampleKeepsTheDialogOpen) {
    camera.focusMode = 1;
    CFocusAdjustmentDlg dialog(&camera, &view);
    dialog.setResult(42);
    Child<QPushButton>(dialog, "1001")->click();
    // In the automatic modes the first number of a sample is a negative mark and no lens position:
    // -2 here, -1 after button 1008 is chosen. The number after # is the sample's index within one
    // test.
    EXPECT_EQ(view.actions, (std::vector<std::string>{"ClearSeriesAndFocusSamples", "FocusSample=-2#0", "ClearPictureCounter"}));
    EXPECT_EQ(dialog.result(), 42);
    EXPECT_TRUE(Child<QPushButton>(dialog, "1001")->isEnabled());
    // A second test keeps the samples taken so far.
    Child<QRadioButton>(dialog, "1008")->click();
    Child<QPushButton>(dialog, "1001")->click();
    EXPECT_EQ(view.actions.back(), "ClearPictureCounter");
    // The index begins again at 0 for the second test, although the earlier samples are kept: the
    // clearing action is counted once over both tests.
    EXPECT_EQ(view.actions[view.actions.size() - 2], "FocusSample=-1#0");
    EXPECT_EQ(std::count(view.actions.begin(), view.actions.end(), "ClearSeriesAndFocusSamples"), 1);
}

TEST_F(AdjustmentDialogsTest, CancelDuringSamplingStopsAndRestoresTheMode) {
    camera.focusMode = 1;
    camera.resolution = 4;
    CFocusAdjustmentDlg dialog(&camera, &view);
    EXPECT_EQ(dialog.GetSavedResolution(), 4);
    EXPECT_EQ(camera.resolution, 9);  // sample resolution while adjusting
    Child<QRadioButton>(dialog, "1005")->click();
    EXPECT_EQ(camera.focusMode, 3);
    Child<QLineEdit>(dialog, "1003")->setText("5");
    Child<QLineEdit>(dialog, "1053")->setText("10");
    // The click comes from inside the second sample, so the dialog's Cancel handler runs while its
    // sampling loop is still on the stack. The loop has to notice this on return and must not go
    // on to a third sample.
    view.onFocusSample = [&](int, int k) {
        if (k == 1) Child<QPushButton>(dialog, "2")->click();  // arrives while the sample is taken
    };
    Child<QPushButton>(dialog, "1001")->click();
    // Sample 1 is still recorded, as Cancel arrives during it; 21 would be next and is not taken.
    // The picture counter is cleared on this road too.
    EXPECT_EQ(view.actions, (std::vector<std::string>{"ClearSeriesAndFocusSamples", "FocusSample=1#0", "FocusSample=11#1",
                                                      "ClearPictureCounter"}));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(camera.focusMode, 1);
    EXPECT_EQ(camera.resolution, 4);
    EXPECT_EQ(camera.digitalZoom, 0);
    EXPECT_EQ(CFocusAdjustmentDlg::SampleStep(), 10);  // kept for the next opening
}

TEST_F(AdjustmentDialogsTest, ClosingPutsBackResolutionAndDigitalZoom) {
    camera.resolution = 4;
    camera.digitalZoom = 0;
    {
        // The scope destroys the dialog before the checks below, so they cover what is put back by
        // OK and by the destructor together.
        CFocusAdjustmentDlg dialog(&camera, &view);
        Child<QComboBox>(dialog, "1114")->setCurrentText("2x");
        EXPECT_EQ(camera.digitalZoom, 2);
        Child<QRadioButton>(dialog, "1005")->click();
        // The slider is not held down, so setting its value counts as a finished move and reaches
        // the camera at once.
        Child<QSlider>(dialog, "1000")->setValue(60);
        EXPECT_EQ(camera.focusPosition, 60);
        EXPECT_EQ(view.panes.back(), "focus=3,60");
        Child<QPushButton>(dialog, "1")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(camera.resolution, 4);
    EXPECT_EQ(camera.digitalZoom, 0);
    EXPECT_EQ(camera.focusMode, 3);  // OK keeps the mode and position
    EXPECT_EQ(camera.focusPosition, 60);
    // The full list shows one call for the choice of 2x and one for putting back 0; moving the
    // focus slider adds none.
    EXPECT_EQ(camera.CallsStartingWith("SetDigitalZoom="), (std::vector<std::string>{"SetDigitalZoom=2", "SetDigitalZoom=0"}));
}

TEST_F(AdjustmentDialogsTest, BadSampleCountsAreRefusedBeforeAnyCameraCall) {
    // 0 and 61 lie just outside the allowed 1 to 60; "five" is no number and gets a message of its
    // own.
    for (const char* typed : {"0", "61", "five"}) {
        camera.focusMode = 3;
        CFocusAdjustmentDlg dialog(&camera, &view);
        // Opening the dialog makes camera calls itself, so they are dropped here; what remains
        // would come from the refused test.
        camera.calls.clear();
        boxes.clear();
        Child<QLineEdit>(dialog, "1003")->setText(typed);
        Child<QPushButton>(dialog, "1001")->click();
        ASSERT_EQ(boxes.size(), 1u) << typed;
        EXPECT_EQ(boxes[0], std::string(typed) == "five" ? "Please enter an integer."
                                                          : "Please enter an integer between 1 and 60.");
        EXPECT_TRUE(camera.calls.empty()) << typed;
    }
}

// The first request is the target. While the reading has not passed the start, the next requests
// go 3 and then 2 further from the start towards the target. From 10 to 30 with readings 10, 10,
// 10, 17 this asks for 30, 13, 15 and 17, and stops because 17 is above 10. From 50 to 20 it asks
// for 20, 47 and 45, and stops at 44. Reaching the target is not required.
TEST_F(AdjustmentDialogsTest, TheLensIsNudgedUntilItPassesWhereItStarted) {
    camera.ranges["OpticalZoom"] = CValueRange(0, 100);
    struct Case {
        int start, target;
        std::vector<int> answers;
        std::vector<std::string> requests;
        int shown;
    } cases[] = {
        {10, 30, {10, 10, 10, 17}, {"SetOpticalZoom=30", "SetOpticalZoom=13", "SetOpticalZoom=15", "SetOpticalZoom=17"}, 17},
        {50, 20, {50, 50, 44}, {"SetOpticalZoom=20", "SetOpticalZoom=47", "SetOpticalZoom=45"}, 44},
        {40, 60, {60}, {"SetOpticalZoom=60"}, 60},
    };
    for (const Case& c : cases) {
        camera.opticalZoom = c.start;
        COpticalZoomDlg dialog(&camera, &view);
        EXPECT_EQ(Child<QLineEdit>(dialog, "1010")->text().toStdString(), Num3(c.start).toStdString());
        camera.calls.clear();
        camera.zoomAnswers = c.answers;
        camera.zoomRequests = 0;
        Child<QSlider>(dialog, "1009")->setValue(c.target);
        auto calls = camera.CallsStartingWith("SetOpticalZoom=");
        EXPECT_EQ(calls, c.requests) << c.target;
        // The slider ends on the lens's reading, not on the target. The exact request list above
        // also shows that setting the slider back starts no second move.
        EXPECT_EQ(Child<QSlider>(dialog, "1009")->value(), c.shown);
        EXPECT_EQ(view.panes.back(), "zoom=" + std::to_string(c.shown));
        EXPECT_EQ(camera.calls.back(), "LcdOn");
        EXPECT_EQ(camera.calls[camera.calls.size() - 2], "LcdOff");
        camera.zoomAnswers.clear();
        Child<QPushButton>(dialog, "1")->click();
    }
    // A lens that never moves: the nudging ends at its bound with the last reading.
    camera.opticalZoom = 10;
    COpticalZoomDlg dialog(&camera, &view);
    camera.calls.clear();
    camera.zoomAnswers = {10};
    Child<QSlider>(dialog, "1009")->setValue(30);
    // The bound counts the first request for the target as well as the nudges.
    EXPECT_EQ(camera.CallsStartingWith("SetOpticalZoom=").size(), std::size_t(kMaxZoomRequests));
    EXPECT_EQ(Child<QSlider>(dialog, "1009")->value(), 10);
}

TEST_F(AdjustmentDialogsTest, DraggingMovesTheLensOnlyWhenLetGoAndCancelPutsItBack) {
    camera.ranges["OpticalZoom"] = CValueRange(0, 100);
    camera.opticalZoom = 20;
    COpticalZoomDlg dialog(&camera, &view);
    auto* slider = Child<QSlider>(dialog, "1009");
    camera.calls.clear();
    // Holding the slider down stands for a drag: the text follows the value, but no camera call
    // may be made until the release below sends 50.
    slider->setSliderDown(true);
    slider->setValue(50);
    EXPECT_EQ(Child<QLineEdit>(dialog, "1010")->text().toStdString(), " 50");
    EXPECT_TRUE(camera.calls.empty());
    slider->setSliderDown(false);
    EXPECT_EQ(camera.opticalZoom, 50);
    Child<QPushButton>(dialog, "2")->click();
    EXPECT_EQ(camera.opticalZoom, 20);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Cancel ended the dialog but the object still lives in this scope, so its Help button can
    // still be clicked.
    Child<QPushButton>(dialog, "1083")->click();
    EXPECT_EQ(view.actions.back(), "Help=Dravik.htm#CONTROL_ZOOM");
}

TEST_F(AdjustmentDialogsTest, AnUnknownRangeOpensTheRangeDialogWithTheBeep) {
    camera.opticalZoom = 5;
    auto transcript = Answered("COpticalZoomRangeDlg click:2\nCOpticalZoomDlg click:2\n", [&] {
        RunOpticalZoom(&camera, view);
    });
    // An assertion that ends the test, since the next lines index both entries.
    ASSERT_EQ(transcript.size(), 2u);
    EXPECT_EQ(transcript[0].rfind("COpticalZoomDlg", 0), 0u) << transcript[0];
    EXPECT_EQ(transcript[1].rfind("COpticalZoomRangeDlg", 0), 0u) << transcript[1];
    // The two blanks before "know" belong to the dialog's text and must match.
    EXPECT_NE(transcript[1].find("Dravik does not  know Optical Zoom Range for this camera."), std::string::npos);
    EXPECT_EQ(beeps, std::vector<unsigned>{16});
    // A known range: the first line asks to retest, without a beep.
    beeps.clear();
    camera.ranges["OpticalZoom"] = CValueRange(0, 300);
    COpticalZoomRangeDlg range(&camera, &view, false);
    EXPECT_EQ(Child<QLabel>(range, "1091")->text().toStdString(), "Retest or reenter the Optical Zoom Range.");
    EXPECT_EQ(Child<QLineEdit>(range, "1067")->text().toStdString(), "300");
    EXPECT_TRUE(beeps.empty());
}

// The test asks for 0, then from 10000 upwards until the reading no longer grows. A lens that
// stops at 1200 reads 1200 twice, so two requests settle it. A lens that follows each request
// never settles, so the bound ends the search and the last reading, 29900, becomes the maximum.
TEST_F(AdjustmentDialogsTest, TheRangeTestDrivesTheLensToItsEnds) {
    struct Case {
        std::function<int(int)> lens;
        std::size_t requests;  // from 10000 on
        const char* max;
    } cases[] = {{[](int r) { return std::min(r, 1200); }, 2, "1200"},
                 {[](int r) { return r; }, std::size_t(kMaxZoomRequests), "29900"}};
    for (const Case& c : cases) {
        camera.opticalZoom = 300;
        // The last case's lens function is taken away while the dialog opens, so the opening zoom
        // is the plain 300.
        camera.zoomAnswer = nullptr;
        COpticalZoomRangeDlg dialog(&camera, &view, false);
        camera.calls.clear();
        camera.zoomAnswer = c.lens;
        Child<QPushButton>(dialog, "1050")->click();
        auto calls = camera.CallsStartingWith("SetOpticalZoom=");
        // The two extra requests are the one for 0 at the start and the one that returns the lens
        // to its opening zoom of 300.
        ASSERT_EQ(calls.size(), c.requests + 2);
        EXPECT_EQ(calls.front(), "SetOpticalZoom=0");
        EXPECT_EQ(calls[1], "SetOpticalZoom=10000");
        EXPECT_EQ(calls.back(), "SetOpticalZoom=300");
        EXPECT_EQ(Child<QLineEdit>(dialog, "1064")->text().toStdString(), "0");
        EXPECT_EQ(Child<QLineEdit>(dialog, "1067")->text().toStdString(), c.max);
        EXPECT_EQ(view.panes.back(), "zoom=300");
        EXPECT_TRUE(Child<QPushButton>(dialog, "1")->isEnabled());
    }
}

// An unchanged 500 asks nothing and sets nothing. With 1200 and Yes the range is set and saved;
// with 1300 and No it is still set in the camera, but without saving.
TEST_F(AdjustmentDialogsTest, AChangedRangeIsAskedAboutAndSavedOnlyOnYes) {
    struct Case {
        const char* max;
        int answer;
        std::vector<std::string> setRange;
        std::size_t questions;
    } cases[] = {{"500", 6, {}, 0},
                 {"1200", 6, {"SetRange=OpticalZoom,0,1200,save"}, 1},
                 {"1300", 7, {"SetRange=OpticalZoom,0,1300"}, 1}};
    for (const Case& c : cases) {
        // Set again for each case, as an accepted dialog changes the camera's range and the
        // comparison with 500 would otherwise start from the last case's value.
        camera.ranges["OpticalZoom"] = CValueRange(0, 500);
        camera.calls.clear();
        boxes.clear();
        answer = c.answer;
        COpticalZoomRangeDlg dialog(&camera, &view, false);
        camera.opticalZoom = 77;  // moved meanwhile: OK puts back the zoom of the opening
        Child<QLineEdit>(dialog, "1067")->setText(c.max);
        Child<QPushButton>(dialog, "1")->click();
        EXPECT_EQ(camera.CallsStartingWith("SetRange="), c.setRange) << c.max;
        EXPECT_EQ(boxes.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(boxes[0], "Do you want to use this zoom range in the future?");
        }
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The value put back is 0, which is also the zoom the next case opens with; 77 here would
        // mean that OK kept the later position.
        EXPECT_EQ(camera.opticalZoom, 0);
    }
}

TEST_F(AdjustmentDialogsTest, BrightnessCancelledPutsBackTheOpeningValue) {
    camera.lcdBrightness = 3;
    CLcdBrightnessDlg dialog(&camera, &view);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "LCD Brightness Adjustment");
    auto* slider = Child<QSlider>(dialog, "1122");
    EXPECT_EQ(slider->value(), 3);
    EXPECT_EQ(Child<QLineEdit>(dialog, "1064")->text().toStdString(), "  3");
    slider->setSliderDown(true);
    slider->setValue(4);
    slider->setValue(5);
    slider->setSliderDown(false);
    Child<QPushButton>(dialog, "2")->click();
    // The list begins with the LcdOn of the opening, as the calls are not cleared. Each brightness
    // change is enclosed by LcdOff and LcdOn, and the 4 passed during the drag is never sent.
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"LcdOn", "LcdOff", "SetLcdBrightness=5", "LcdOn", "LcdOff",
                                                      "SetLcdBrightness=3", "LcdOn"}));
    EXPECT_EQ(camera.connections, 0);
}

TEST_F(AdjustmentDialogsTest, AFailingCameraIsReportedAndTheDialogStaysUsable) {
    camera.focusMode = 3;
    CFocusAdjustmentDlg dialog(&camera, &view);
    // The failure is switched on after the opening, so the dialog is built with a working camera
    // and the slider move is what fails.
    camera.failing.insert("SetFocusPosition");
    Child<QSlider>(dialog, "1000")->setValue(30);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error: CAM_TEST_ERROR", 0), 0u);
    EXPECT_EQ(view.status.back(), "Error.");
    EXPECT_EQ(camera.connections, 0);
    // The text keeps the 30 the user chose, even though the camera refused it.
    EXPECT_EQ(Child<QLineEdit>(dialog, "1002")->text().toStdString(), " 30");
    camera.failing.clear();
    // The value must differ from 30: a QSlider set to the value it already has emits no change,
    // and nothing would be sent.
    Child<QSlider>(dialog, "1000")->setValue(31);
    EXPECT_EQ(camera.focusPosition, 31);
}

}  // namespace
}  // namespace dravik
