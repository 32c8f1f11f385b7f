// Camera Info and Capture Properties offscreen over a scripted camera: what the fields and
// lists show, what reaches the camera and when the speaker beeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <stdlib.h>
#include <time.h>

#include "DialogTestSupport.h"
#include "FormsRuntime.h"
#include "ScriptedCamera.h"
#include "app/CCameraInfoDlg.h"
#include "app/CCapturePropertiesDlg.h"
#include "app/DravikCameraToolDialogs.h"
#include "automation/AutomationDate.h"
#include "automation/ManualClock.h"
#include "errors/ReportError.h"

namespace dravik {
namespace {

using testing::RecordingView;
using testing::Child;
using testing::ScriptedCamera;

// Counts beeps and message boxes (answered OK) for the life of the object.
struct Sounds {
    int beeps = 0;
    std::vector<std::string> boxes;
    Sounds() {
        // Both hooks hold this object's address, so it must stay in place while they are set. As a
        // fixture member it does, and the destructor empties them before the address goes stale.
        zel::forms::setBeepHook([this](unsigned) { ++beeps; });
        zel::forms::setMessageBoxHook([this](const QString& text, const QString&, int) {
            boxes.push_back(text.toStdString());
            return 1;
        });
        EnableErrorReports(true);
    }
    ~Sounds() {
        zel::forms::setBeepHook({});
        zel::forms::setMessageBoxHook({});
    }
};

// Pins the two things a displayed time depends on: the clock is one the test sets by hand, and the
// time zone is fixed, whatever the machine uses.
class CameraInfoTest : public ::testing::Test {
protected:
    // The zone string puts local time one hour ahead of UTC, and two from the last Sunday in March
    // to the last Sunday in October. The January dates below therefore work with 3600 seconds and
    // the July dates with 7200.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The text is copied at once, because the pointer from getenv may no longer hold after
        // setenv. The flag keeps an unset variable apart from one set to an empty string, so
        // TearDown can restore either.
        if (tz) oldTz_ = tz;
        hadTz_ = tz != nullptr;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        if (hadTz_)
            ::setenv("TZ", oldTz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    zel::ManualClock clock_;
    // Declared after the clock it refers to, so it is built on a living clock and ends before that
    // clock does.
    zel::Clock::Scoped scoped_{clock_};
    ScriptedCamera camera_;
    RecordingView view_{&camera_};
    Sounds sounds_;
    std::string oldTz_;
    bool hadTz_ = false;
};

TEST_F(CameraInfoTest, TheClockIsShownAndSetWithTheUtcOffsetOfNow) {
    using D = zel::AutomationDate;
    // The label shows the camera's time less the offset. 14:00 in July less two hours gives
    // 12:00:00, and 13:00:05 in January less one hour gives 12:00:05, five seconds ahead of the
    // computer. 01:30 on July 1 less two hours falls on June 30 at 23:30, so the date has to move
    // as well.
    struct Case {
        double now;     // the computer's local time
        double camera;  // what the camera holds
        const char* date;
        const char* time;
    } cases[] = {
        {D::fromParts(2026, 7, 1, 12, 0, 0), D::fromParts(2026, 7, 1, 14, 0, 0), "July 01, 2026", "12:00:00"},
        {D::fromParts(2026, 1, 15, 12, 0, 0), D::fromParts(2026, 1, 15, 13, 0, 5), "January 15, 2026", "12:00:05"},
        {D::fromParts(2026, 7, 1, 1, 30, 0), D::fromParts(2026, 7, 1, 1, 30, 0), "June 30, 2026", "23:30:00"},
    };
    for (const Case& c : cases) {
        clock_.setNow(c.now);
        camera_.cameraTime = c.camera;
        camera_.calls.clear();
        // The labels are checked straight after construction, so the constructor itself must read
        // the camera and not leave the first reading to the timer.
        CCameraInfoDlg dialog(&camera_, &view_);
        EXPECT_EQ(Child<QLabel>(dialog, "1045")->text().toStdString(), c.date);
        EXPECT_EQ(Child<QLabel>(dialog, "1046")->text().toStdString(), c.time);
        EXPECT_EQ(Child<QLineEdit>(dialog, "1021")->text().toStdString(), "GorwinUZ");
        EXPECT_TRUE(Child<QLineEdit>(dialog, "1021")->isReadOnly());
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Camera Info");
        // The camera holds local time plus the offset: "Set Current Time" writes it so.
        Child<QCheckBox>(dialog, "1044")->setChecked(true);
        Child<QPushButton>(dialog, "1")->click();
        // The id field was not touched, so OK sends the time and nothing else.
        EXPECT_EQ(camera_.calls, std::vector<std::string>{"SetCameraTime"});
        // Dates are doubles counted in days, so 7200 seconds are added as 7200 / 86400, about
        // 0.0833. Comparing the formatted text, exact to the second, keeps rounding in the last
        // digits from failing the test.
        EXPECT_EQ(D::formatDateTime(camera_.cameraTime),
                  D::formatDateTime(c.now + CCameraInfoDlg::UtcOffsetSeconds() / 86400.0));
        // The dialog must give back each connection it takes: once it is done the count is at zero
        // again.
        EXPECT_EQ(camera_.connections, 0);
    }
    // At UTC+1 with daylight saving: 12:00 local is written as 14:00.
    clock_.setNow(D::fromParts(2026, 7, 1, 12, 0, 0));
    // The offset follows the clock set by the test, not the day the test runs on: one hour for the
    // zone and one for daylight saving, 3600 + 3600.
    EXPECT_EQ(CCameraInfoDlg::UtcOffsetSeconds(), 7200);
    CCameraInfoDlg dialog(&camera_, &view_);
    Child<QCheckBox>(dialog, "1044")->setChecked(true);
    Child<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(D::formatDateTime(camera_.cameraTime), "07/01/2026 14:00:00");
}

TEST_F(CameraInfoTest, TheIdIsSetOnlyWhenChangedAndCancelTouchesNothing) {
    // OK with the same id sends nothing, OK with a new one sends it once, and Cancel sends nothing
    // although the text was changed.
    struct Case {
        const char* typed;
        const char* button;
        std::vector<std::string> calls;
    } cases[] = {{"CAM-1", "1", {}}, {"Studio 2", "1", {"SetCameraId=Studio 2"}}, {"Studio 3", "2", {}}};
    for (const Case& c : cases) {
        camera_.cameraId = "CAM-1";
        camera_.calls.clear();
        CCameraInfoDlg dialog(&camera_, &view_);
        EXPECT_EQ(Child<QLineEdit>(dialog, "1022")->text().toStdString(), "CAM-1");
        Child<QLineEdit>(dialog, "1022")->setText(c.typed);
        // The time box is ticked only in the Cancel case, so Cancel has two pending changes to
        // discard. In the OK cases it stays clear, which leaves the id as the only call that can
        // appear.
        Child<QCheckBox>(dialog, "1044")->setChecked(std::string(c.button) == "2");
        Child<QPushButton>(dialog, c.button)->click();
        EXPECT_EQ(camera_.calls, c.calls) << c.typed;
    }
}

TEST_F(CameraInfoTest, AFailingTickReportsOnceUntilAReadSucceeds) {
    CCameraInfoDlg dialog(&camera_, &view_);
    // Set only after the dialog is built, so the constructor's own reading succeeds and the first
    // failure comes from a tick.
    camera_.failing.insert("GetCameraTime");
    dialog.OnTimer();
    dialog.OnTimer();
    dialog.OnTimer();
    // Three failed ticks give one box but three status texts. A box for every tick would bury the
    // user while the camera stays away.
    EXPECT_EQ(sounds_.boxes.size(), 1u);
    EXPECT_EQ(sounds_.boxes[0].rfind("Error: CAM_TEST_ERROR(0x1f44)", 0), 0u) << sounds_.boxes[0];
    EXPECT_EQ(view_.status, (std::vector<std::string>{"Error.", "Error.", "Error."}));
    EXPECT_EQ(camera_.connections, 0);
    camera_.failing.clear();
    // The good reading shows 10:00 less the winter hour, 09:00:00. It also ends the silence: the
    // next failure opens a second box.
    camera_.cameraTime = zel::AutomationDate::fromParts(2026, 1, 15, 10, 0, 0);
    dialog.OnTimer();
    EXPECT_EQ(Child<QLabel>(dialog, "1046")->text().toStdString(), "09:00:00");
    camera_.failing.insert("GetCameraTime");
    dialog.OnTimer();
    EXPECT_EQ(sounds_.boxes.size(), 2u);
}

class CapturePropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each entry pairs the camera's number with the text in the list. The numbers are not list
        // positions: aperture starts at 28, bias at -3, and metering goes from 0 to 2. A dialog
        // that confused value and index would show the wrong text or none.
        camera_.defaults["ProgamMode"] = {{0, "Auto"}, {1, "Manual"}, {2, "Aperture Priority"}, {3, "Shutter Priority"}};
        camera_.defaults["Aperture"] = {{28, "2.8"}, {40, "4.0"}, {56, "5.6"}};
        camera_.defaults["ExposureTime"] = {{500, "1/2000"}, {1000, "1/1000"}, {25000, "1/40"}};
        camera_.defaults["ExposureBias"] = {{-3, "-1.0"}, {0, "0"}, {3, "+1.0"}};
        camera_.defaults["ISOSpeed"] = {{0, "Auto"}, {1, "100"}, {2, "200"}};
        camera_.defaults["FlashMode"] = {{0, "Off"}, {1, "On"}};
        camera_.defaults["WhiteBalance"] = {{0, "Auto"}, {1, "Daylight"}, {2, "Cloudy"}};
        camera_.defaults["MeteringMode"] = {{0, "Matrix"}, {2, "Spot"}};
        camera_.defaults["Resolution"] = {{1, "Low"}, {2, "High"}};
    }
    static std::string Shown(QComboBox* list) { return list->currentText().toStdString(); }
    ScriptedCamera camera_;
    RecordingView view_{&camera_};
    Sounds sounds_;
};

TEST_F(CapturePropertiesTest, TheListsShowTheCamerasValuesAndTheModesFields) {
    // The exposure time is not set here; the scripted camera's initial 25000 is expected to show
    // as "1/40".
    camera_.programMode = 2, camera_.aperture = 56, camera_.bias = 3, camera_.iso = 2, camera_.whiteBalance = 1;
    camera_.resolution = 2, camera_.metering = 2;
    CCapturePropertiesDlg dialog(&camera_, &view_);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Capture Properties");
    EXPECT_FALSE(dialog.isModal());
    const std::pair<const char*, const char*> shown[] = {{"1041", "Aperture Priority"}, {"1047", "5.6"}, {"1048", "1/40"},
                                                         {"1049", "+1.0"}, {"1033", "200"}, {"1028", "Off"},
                                                         {"1029", "Daylight"}, {"1032", "Spot"}, {"1058", "High"}};
    for (const auto& [id, text] : shown) EXPECT_EQ(Shown(Child<QComboBox>(dialog, id)), text) << id;
    // Opening writes the exposure back once.
    EXPECT_EQ(camera_.CallsStartingWith("SetExposure="), std::vector<std::string>{"SetExposure=2,56,25000"});
    EXPECT_EQ(sounds_.beeps, 0);
    // A field is open only where the mode leaves that choice to the user: time and aperture in
    // Manual, one of the two in the priority modes, neither in Auto. Bias is the reverse of
    // Manual, being closed in that mode alone.
    struct Mode {
        const char* text;
        bool exposure, aperture, bias;
    } modes[] = {{"Auto", false, false, true}, {"Manual", true, true, false}, {"Aperture Priority", false, true, true},
                 {"Shutter Priority", true, false, true}};
    for (const Mode& m : modes) {
        // Picking the text moves the selection and so runs the dialog's handler. Each mode differs
        // from the one before it, starting from Aperture Priority, so there is a real change at
        // every step.
        Child<QComboBox>(dialog, "1041")->setCurrentText(m.text);
        EXPECT_EQ(Child<QComboBox>(dialog, "1048")->isEnabled(), m.exposure) << m.text;
        EXPECT_EQ(Child<QComboBox>(dialog, "1047")->isEnabled(), m.aperture) << m.text;
        EXPECT_EQ(Child<QComboBox>(dialog, "1049")->isEnabled(), m.bias) << m.text;
    }
    EXPECT_EQ(camera_.connections, 0);
}

TEST_F(CapturePropertiesTest, ARefusedExposureTimeBeepsOnceAndShowsTheAnswer) {
    camera_.programMode = 1;
    // The arguments are references the camera may alter. It turns 500 into 1000 and so answers a
    // request for "1/2000" with "1/1000"; the dialog must compare the two, beep and take over the
    // answer.
    camera_.exposureAnswer = [](int&, int&, int& t) {
        if (t == 500) t = 1000;
    };
    CCapturePropertiesDlg dialog(&camera_, &view_);
    Child<QComboBox>(dialog, "1048")->setCurrentText("1/2000");
    EXPECT_EQ(sounds_.beeps, 1);
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1048")), "1/1000");
    EXPECT_EQ(dialog.GetExposureTime(), 1000);
    // The last call still carries the 500 that was asked for. The camera's answer is shown but not
    // sent back, unlike a refused white balance.
    EXPECT_EQ(camera_.CallsStartingWith("SetExposure=").back(), "SetExposure=1,28,500");
}

TEST_F(CapturePropertiesTest, ManualModeSetsBiasZeroAndMeteringIsSentTwice) {
    // Starts away from zero so that switching to Manual has a bias to reset.
    camera_.bias = 3;
    CCapturePropertiesDlg dialog(&camera_, &view_);
    camera_.calls.clear();
    Child<QComboBox>(dialog, "1041")->setCurrentText("Manual");
    // Only the first call is compared: the bias is cleared before anything else is sent for the
    // new mode.
    EXPECT_EQ(camera_.calls[0], "SetExposureBias=0");
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1049")), "0");
    EXPECT_FALSE(Child<QComboBox>(dialog, "1049")->isEnabled());
    camera_.calls.clear();
    Child<QComboBox>(dialog, "1032")->setCurrentText("Spot");
    // One choice is expected to send the same value twice. The repetition is part of what this
    // test fixes, so dropping a call needs a change here too.
    EXPECT_EQ(camera_.calls, (std::vector<std::string>{"SetMetering=2", "SetMetering=2"}));
    // A refused white balance: the answer is shown and sent again.
    camera_.whiteBalanceAnswer = [](int v) { return v == 2 ? 1 : v; };
    camera_.calls.clear();
    Child<QComboBox>(dialog, "1029")->setCurrentText("Cloudy");
    EXPECT_EQ(camera_.calls, (std::vector<std::string>{"SetWhiteBalance=2", "SetWhiteBalance=1"}));
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1029")), "Daylight");
    // The sole beep of the whole test belongs to the refused white balance; changing the mode and
    // the metering stayed silent.
    EXPECT_EQ(sounds_.beeps, 1);
}

TEST_F(CapturePropertiesTest, AFailingExposureReadKeepsThePresets) {
    camera_.failing.insert("GetExposure");
    // These values would show as "Shutter Priority", "4.0" and "1/1000". They all differ from the
    // presets, so a field filled from the camera in spite of the failed read would be noticed.
    camera_.programMode = 3, camera_.aperture = 40, camera_.exposureTime = 1000;
    CCapturePropertiesDlg dialog(&camera_, &view_);
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1041")), "Auto");
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1047")), "2.8");
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1048")), "1/40");
    ASSERT_FALSE(view_.status.empty());
    EXPECT_EQ(view_.status.back(), "CAM_TEST_ERROR");
    // A failed exposure read goes to the status bar only; opening the dialog must not stop at a
    // message box for it.
    EXPECT_TRUE(sounds_.boxes.empty());
}

// A camera call that fails with no error of the program's: a guarded group (the clock's tick,
// the properties' refresh) says "Error." and shows the box naming it; the exposure read names
// memory that ran out in the status bar and gives another failure's words after the pane's own.
TEST_F(CapturePropertiesTest, AForeignFailureOfACameraCallIsNamed) {
    // Keyed by the labels of ForeignFailures(). The lookup below uses at(), which throws for a
    // label not listed here, so a new kind of failure needs its own text in this table.
    const std::map<std::string, std::string> statusOf = {
        {"memory", "Not enough memory is available to process this command."},
        {"another exception", "Error CAM_DC1_RESPONSE. the control's reply was cut"},
        {"no exception class", "Error CAM_DC1_RESPONSE."},
    };
    for (const auto& f : testing::ForeignFailures()) {
        SCOPED_TRACE(f.label);
        camera_.failure = f.raise;
        {
            SCOPED_TRACE("the clock's tick");
            // The previous round ends with "GetExposure" still failing. The set is emptied before
            // the dialog is built and filled afterwards, so only the tick fails.
            camera_.failing.clear();
            CCameraInfoDlg dialog(&camera_, &view_);
            camera_.failing = {"GetCameraTime"};
            sounds_.boxes.clear();
            view_.status.clear();
            dialog.OnTimer();
            EXPECT_EQ(sounds_.boxes, std::vector<std::string>{f.box});
            EXPECT_EQ(view_.status, std::vector<std::string>{"Error."});
            // The tick must release its connection even when an exception cuts it short.
            EXPECT_EQ(camera_.connections, 0);
        }
        {
            SCOPED_TRACE("the properties' refresh");
            // The refresh already runs while the dialog is constructed, so the failure has to be
            // in place beforehand and no further call is needed.
            camera_.failing = {"Connect"};
            sounds_.boxes.clear();
            view_.status.clear();
            CCapturePropertiesDlg dialog(&camera_, &view_);
            EXPECT_EQ(sounds_.boxes, std::vector<std::string>{f.box});
            ASSERT_FALSE(view_.status.empty());
            // Only the last text counts here, because others may have been written while the
            // dialog was being built.
            EXPECT_EQ(view_.status.back(), "Error.");
        }
        {
            SCOPED_TRACE("the exposure read");
            camera_.failing = {"GetExposure"};
            sounds_.boxes.clear();
            view_.status.clear();
            CCapturePropertiesDlg dialog(&camera_, &view_);
            // The difference from the two blocks above: the exposure read handles the failure
            // itself and leaves the presets standing, so no box appears.
            EXPECT_TRUE(sounds_.boxes.empty());
            ASSERT_FALSE(view_.status.empty());
            EXPECT_EQ(view_.status.back(), statusOf.at(f.label));
            EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1047")), "2.8") << "the presets stay";
        }
    }
    camera_.failing.clear();
    camera_.failure = nullptr;
}

TEST_F(CapturePropertiesTest, TakingDisablesTheListsAndRefreshReadsAgain) {
    camera_.programMode = 2;
    CCapturePropertiesDlg dialog(&camera_, &view_);
    // While a picture is being taken all nine lists are closed, whatever the mode would allow.
    dialog.EnableControls(false);
    for (const char* id : {"1041", "1047", "1048", "1049", "1033", "1028", "1029", "1032", "1058"})
        EXPECT_FALSE(Child<QComboBox>(dialog, id)->isEnabled()) << id;
    dialog.EnableControls(true);
    // Enabling does not simply open everything: the mode's rule is applied again. In Aperture
    // Priority the time stays closed and the aperture opens, while the resolution does not depend
    // on the mode.
    EXPECT_FALSE(Child<QComboBox>(dialog, "1048")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(dialog, "1047")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(dialog, "1058")->isEnabled());
    // A capture profile changed the camera.
    camera_.iso = 1, camera_.flash = 1, camera_.programMode = 0;
    // The camera's values were changed without the dialog knowing, so it shows the old ones until
    // this call reads them again: ISO 1 as "100", flash 1 as "On" and mode 0 as "Auto".
    dialog.Refresh();
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1033")), "100");
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1028")), "On");
    EXPECT_EQ(Shown(Child<QComboBox>(dialog, "1041")), "Auto");
    // The picture button posts Take Picture; Close and Escape ask the view to close.
    auto* take = Child<QPushButton>(dialog, "1109");
    EXPECT_EQ(take->toolTip(), take->text());
    take->click();
    Child<QPushButton>(dialog, "1")->click();
    dialog.reject();
    // The button and reject() have both asked by now, but the requests wait in the event queue.
    // The count goes from 0 to 2 only when processEvents delivers them, so code after a close
    // request still runs with the dialog in place.
    EXPECT_EQ(view_.closeRequests, 0);  // posted
    QCoreApplication::processEvents();
    EXPECT_EQ(view_.posts, 1);
    EXPECT_EQ(view_.closeRequests, 2);
}

TEST_F(CapturePropertiesTest, WithoutACameraTheCommandsSayTheTypeIsNotKnown) {
    // The caller owns the dialog and the command fills this pointer. Being local, it is destroyed
    // before the fixture's view and camera, which the dialog was given.
    std::unique_ptr<CCapturePropertiesDlg> open;
    RunCameraInfo(nullptr, view_);
    ShowCaptureProperties(nullptr, view_, open);
    EXPECT_EQ(open, nullptr);
    // One box from each command: neither opens a dialog without a camera, and the pointer stays
    // null.
    ASSERT_EQ(sounds_.boxes.size(), 2u);
    EXPECT_EQ(sounds_.boxes[0], "Camera type is not known.\nPlease connect camera to the computer and select its type.");
    ShowCaptureProperties(&camera_, view_, open);
    auto* first = open.get();
    ShowCaptureProperties(&camera_, view_, open);
    // A second command while the dialog is open must keep the same object. Building a new one
    // would throw away the window the user is working in.
    EXPECT_EQ(open.get(), first);
    EXPECT_TRUE(first->isVisible());
}

}  // namespace
}  // namespace dravik
