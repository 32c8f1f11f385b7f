// Capability detection and the test center offscreen over a scripted camera whose test
// pictures are the simulated camera's own JPEG pictures: the lists kept, what Cancel and a
// failure leave behind, which pictures go, and the two test center pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <fstream>

#include "DialogTestSupport.h"
#include "FakePictureInfo.h"
#include "FormsRuntime.h"
#include "PictureMaker.h"
#include "ScriptedCamera.h"
#include "app/CCamTest.h"
#include "app/CCameraTestCenter.h"
#include "app/CDetectCapabilitiesDlg.h"
#include "app/CResolutionItem.h"
#include "app/CTestExposure.h"
#include "camera/CameraErrors.h"
#include "camera/DiagnosticsLog.h"
#include "errors/ReportError.h"

namespace dravik {
namespace {

using testing::RecordingView;
using testing::Child;
using testing::ScriptedCamera;

// The simulated camera's JPEG of a resolution code and ISO speed.
std::unique_ptr<CSeriesPicture> Picture(int quality, int isoSpeed = 100) {
    // Only the quality and the ISO speed vary between calls. The fixed camera name is the one the
    // detection log and the saved settings file are expected to carry.
    korvath::sim::CaptureSettings s;
    s.quality = quality;
    s.isoSpeed = isoSpeed;
    s.cameraTime = 1765000000;
    s.cameraName = "GorwinUZ";
    const auto jpeg = korvath::sim::PictureMaker::Make(s, 1, true);
    apptest::FakePictureInfo info;
    auto item = std::make_unique<CSeriesPicture>();
    item->SetPicture(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), &info);
    return item;
}

// Walks the array up to the entry whose text is null. A null list gives an empty result, so a list
// the camera does not hold can be compared like any other.
std::vector<std::pair<int, std::string>> List(const ValueText* p) {
    std::vector<std::pair<int, std::string>> out;
    for (; p && p->text; ++p) out.emplace_back(p->value, p->text);
    return out;
}

// Shared stage of the detection and test center tests. The dialogs under test drive the scripted
// camera and the recording view, while the hooks collect beeps and message boxes, so that a test
// can click a button and then check what happened. The defaults and ranges set here are the
// candidates a run tries; a test narrows them through the camera's answer functions.
class DetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both hooks capture this fixture, so TearDown has to clear them; a beep or box after the
        // test would otherwise write into a destroyed object.
        zel::forms::setBeepHook([this](unsigned) { ++beeps; });
        zel::forms::setMessageBoxHook([this](const QString& text, const QString& caption, int) {
            boxes.push_back(caption.toStdString() + ": " + text.toStdString());
            // Every box is answered at once with 1, so no modal box waits for a user during a
            // test.
            return 1;
        });
        EnableErrorReports(true);
        // The apertures are out of order and two white balances share the text "Daylight", so the
        // tests can see how a run orders its lists and treats equal texts.
        camera.defaults["Aperture"] = {{28, "2.8"}, {56, "5.6"}, {40, "4.0"}};
        camera.defaults["WhiteBalance"] = {{0, "Auto"}, {1, "Daylight"}, {2, "Daylight"}, {3, "Cloudy"}, {4, "Bulb"}};
        camera.defaults["ProgamMode"] = {{0, "Auto"}, {1, "Manual"}, {2, "Aperture Priority"}, {3, "Shutter Priority"}};
        camera.ranges["ISOSpeed"] = CValueRange(0, 2);
        camera.ranges["Resolution"] = CValueRange(1, 3);
        // Requests outside the limits come back as the nearest limit, which is how a run can
        // arrive at the range 63 to 630.
        camera.zoomAnswer = [](int r) { return std::clamp(r, 63, 630); };
        // Stands in for taking a picture. The count goes up before onTake runs, so a hook sees the
        // number of the take in progress, starting at 1. A failing take returns before anything is
        // added to the series.
        view.take = [this] {
            ++takes;
            if (onTake) onTake();
            if (failTakes) return false;
            // The picture reflects the camera's current settings: resolution code 3 is made with
            // quality 4, other codes are used as they are. ISO code 0 gives 100 << 0 = 100 and
            // code 2 gives 100 << 2 = 400, the Exif speeds the log must show.
            view.series.push_back(Picture(camera.resolution == 3 ? 4 : camera.resolution, 100 << camera.iso));
            return true;
        };
    }
    void TearDown() override {
        zel::forms::setBeepHook({});
        zel::forms::setMessageBoxHook({});
    }

    // The camera is declared before the view because the view is built with its address; members
    // are destroyed in reverse order, so the camera also outlives the view.
    ScriptedCamera camera;
    RecordingView view{&camera};
    int beeps = 0, takes = 0;
    bool failTakes = false;
    std::function<void()> onTake;
    std::vector<std::string> boxes;
};

TEST_F(DetectionTest, TheRunKeepsWhatTheCameraAcceptsAndSavesIt) {
    // 5.6 reads back as 4.0; "Bulb" is refused with the USB camera's own error; the second
    // "Daylight" is accepted but its text is there already; ISO 1 and resolution 2 read back
    // another code.
    camera.exposureAnswer = [](int&, int& a, int&) {
        // The arguments are references, so changing one is how the camera reports a value other
        // than the one asked for.
        if (a == 56) a = 40;
    };
    camera.whiteBalanceAnswer = [](int v) {
        // A refusal of this kind costs only the one candidate and the run goes on, unlike the
        // failing SetResolution call in the later tests, which ends the run.
        if (v == 4) throw _Yarv_Error(2, "WhiteBalance");
        return v;
    };
    camera.isoAnswer = [](int v) { return v == 1 ? 0 : v; };
    camera.resolutionAnswer = [](int v) { return v == 2 ? 1 : v; };
    view.series.push_back(Picture(1));  // the user's own picture
    // The address identifies the picture itself. It stays the same when the vector grows and moves
    // its pointers, so the comparison at the end shows that this very picture was kept.
    CSeriesPicture* users = view.series[0].get();
    CDetectCapabilitiesDlg dialog(&camera, &view);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Detect Camera Capabilities");
    // The whole run happens inside this click, so the log and the lists can be checked straight
    // after it.
    Child<QPushButton>(dialog, "1")->click();
    const std::string log = dialog.GetLog();
    // rfind with position 0 matches only at the start, so this checks what the log begins with.
    EXPECT_EQ(log.rfind("Camera Type: GorwinUZ\nFirmware version: ", 0), 0u) << log;
    EXPECT_NE(log.find("Apertures:\n28 = 2.8\n40 = 4.0\nWhite Balance:\n0 = Auto\n1 = Daylight\n3 = Cloudy\nZoom: 63-630\n"
                       "ISO Speeds:\n0 = ISO camera iso (From Exif: 100)\n2 = ISO camera iso (From Exif: 400)\n"
                       "Resolutions:\n1 = JPEG "),
              std::string::npos)
        << log;
    using L = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(List(camera.GetValueList("Aperture")), (L{{28, "2.8"}, {40, "4.0"}}));
    // The kept list is ordered by text, which puts code 3 "Cloudy" before code 1 "Daylight", while
    // the log above follows the order of the tries.
    EXPECT_EQ(List(camera.GetValueList("WhiteBalance")), (L{{0, "Auto"}, {3, "Cloudy"}, {1, "Daylight"}}));
    EXPECT_EQ(List(camera.GetValueList("ISOSpeed")), (L{{0, "camera iso"}}));  // equal texts count once
    const auto resolutions = List(camera.GetValueList("Resolution"));
    // An assertion that stops the test, since the next lines index into the list.
    ASSERT_EQ(resolutions.size(), 2u);
    EXPECT_EQ(resolutions[0].first, 1);
    EXPECT_EQ(resolutions[1].first, 3);
    EXPECT_EQ(camera.ranges["OpticalZoom"].GetMin(), 63);
    EXPECT_EQ(camera.ranges["OpticalZoom"].GetMax(), 630);
    EXPECT_EQ(camera.saves, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "COMPLETED SUCCESSFULLY: The test has been successfully completed.\nSettings were saved in the file "
                        "/tmp/GorwinUZ.camd\nFrom now on the camera will use the detected parameters.\n\nIf you need "
                        "to modify the parameters, see Help.");
    EXPECT_EQ(Child<QPushButton>(dialog, "2")->text().toStdString(), "Close");
    // After a completed run neither the start button nor Set Default can be used in this dialog; a
    // cancelled run enables both again.
    EXPECT_FALSE(Child<QPushButton>(dialog, "1")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, "1127")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(dialog, "1007")->text().isEmpty());
    // One take for the firmware, two ISO codes, two resolutions; only the last test picture
    // stays, beside the user's own.
    EXPECT_EQ(takes, 5);
    ASSERT_EQ(view.series.size(), 2u);
    EXPECT_EQ(view.series[0].get(), users);
    EXPECT_EQ(camera.connections, 0);
}

// Failed takes do not end the run: the settings are still saved once, but the firmware line stays
// empty and no ISO speed or resolution is recorded, although the camera accepts each code.
TEST_F(DetectionTest, AFailedTakeRecordsNothingAndDeletesNoUsersPicture) {
    view.series.push_back(Picture(1));
    view.series.push_back(Picture(4));
    failTakes = true;
    CDetectCapabilitiesDlg dialog(&camera, &view);
    Child<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(view.series.size(), 2u);
    // A failed take adds no picture, so the last one in the series is still the user's. Deleting a
    // test picture without checking that one was taken would remove it.
    for (const auto& a : view.actions) EXPECT_EQ(a.rfind("DeletePicture", 0), std::string::npos) << a;
    EXPECT_TRUE(List(camera.GetValueList("ISOSpeed")).empty());
    EXPECT_TRUE(List(camera.GetValueList("Resolution")).empty());
    EXPECT_NE(dialog.GetLog().find("Firmware version: \n"), std::string::npos);
    EXPECT_EQ(camera.saves, 1);
}

// The first take serves the firmware and the second is the first ISO picture, so cancelling at
// take 2 stops the run after apertures, white balance and zoom are already set in the camera.
TEST_F(DetectionTest, CancelDuringTheIsoStepKeepsEarlierListsOutOfTheFile) {
    CDetectCapabilitiesDlg dialog(&camera, &view);
    const QString instruction = Child<QLabel>(dialog, "1007")->text();
    onTake = [&] {
        // Clicks Cancel from inside the take, while the click that started the run is still being
        // handled.
        if (takes == 2) Child<QPushButton>(dialog, "2")->click();  // during the first ISO picture
    };
    Child<QPushButton>(dialog, "1")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "CANCELLED: The test has been cancelled.\n\nYou may run again it at any time.");
    EXPECT_EQ(camera.saves, 0);
    // Two calls for each finished list and none for ISOSpeed or Resolution. With no save, these
    // lists reach the camera object but not the file.
    EXPECT_EQ(camera.CallsStartingWith("SetValueList="),
              (std::vector<std::string>{"SetValueList=Aperture", "SetValueList=Aperture", "SetValueList=WhiteBalance",
                                        "SetValueList=WhiteBalance"}));
    EXPECT_EQ(camera.CallsStartingWith("SetRange="), std::vector<std::string>{"SetRange=OpticalZoom,63,630"});
    // No further picture is taken once Cancel has been pressed.
    EXPECT_EQ(takes, 2);
    EXPECT_TRUE(Child<QPushButton>(dialog, "1")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dialog, "1127")->isEnabled());
    // Cancelling brings the instruction text back, since the run can be started again; a completed
    // or failed run leaves the label empty.
    EXPECT_EQ(Child<QLabel>(dialog, "1007")->text(), instruction);
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(camera.connections, 0);
}

TEST_F(DetectionTest, AFailingCallEndsTheRunWithoutSaving) {
    // Resolutions are tried after the ISO speeds, so the failure comes late in the run, when other
    // lists are already detected, and still nothing may be saved.
    camera.failing.insert("SetResolution");
    CDetectCapabilitiesDlg dialog(&camera, &view);
    Child<QPushButton>(dialog, "1")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Dravik: Error: CAM_TEST_ERROR", 0), 0u) << boxes[0];
    EXPECT_EQ(camera.saves, 0);
    EXPECT_TRUE(Child<QLabel>(dialog, "1007")->text().isEmpty());
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(view.status.back(), "Error.");
    EXPECT_EQ(camera.connections, 0);
}

// A run whose camera call fails with no error of the program's ends as one that fails with
// the camera's error, with the box naming what it was.
TEST_F(DetectionTest, AForeignFailureEndsTheRunWithABoxNamingIt) {
    for (const auto& f : testing::ForeignFailures()) {
        SCOPED_TRACE(f.label);
        camera.failing = {"SetResolution"};
        camera.failure = f.raise;
        // The fixture lives through all rounds, so the boxes of the previous round must go before
        // the exact comparison below.
        boxes.clear();
        CDetectCapabilitiesDlg dialog(&camera, &view);
        Child<QPushButton>(dialog, "1")->click();
        EXPECT_EQ(boxes, std::vector<std::string>{"Dravik: " + f.box});
        EXPECT_EQ(camera.saves, 0);
        EXPECT_FALSE(dialog.IsBusy());
        EXPECT_EQ(view.status.back(), "Error.");
        EXPECT_EQ(camera.connections, 0);
    }
}

TEST_F(DetectionTest, ClosingPutsBackTheSettingsOfTheOpening) {
    // These values are set before the dialog is built, because it must put back the state it finds
    // on opening.
    camera.resolution = 2, camera.iso = 2, camera.opticalZoom = 100, camera.flash = 1, camera.whiteBalance = 2;
    camera.programMode = 1, camera.aperture = 40, camera.exposureTime = 2000;
    CDetectCapabilitiesDlg dialog(&camera, &view);
    Child<QPushButton>(dialog, "1")->click();
    // The run leaves the camera at the last resolution it tried, so the checks after closing prove
    // a real restore from 3 to 2.
    EXPECT_EQ(camera.resolution, 3);
    Child<QPushButton>(dialog, "2")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(camera.resolution, 2);
    EXPECT_EQ(camera.iso, 2);
    EXPECT_EQ(camera.opticalZoom, 100);
    EXPECT_EQ(camera.flash, 1);
    EXPECT_EQ(camera.whiteBalance, 2);
    // The exposure is the last thing restored, with mode, aperture and time in a single call.
    EXPECT_EQ(camera.calls.back(), "SetExposure=1,40,2000");
    EXPECT_EQ(view.panes.back(), "zoom=100");
    // Set Default forgets what was detected, and Cancel becomes Close.
    CDetectCapabilitiesDlg again(&camera, &view);
    // A new dialog is needed here because the completed run disabled this button in the first one.
    Child<QPushButton>(again, "1127")->click();
    EXPECT_EQ(camera.calls.back(), "ResetParameters");
    EXPECT_EQ(Child<QPushButton>(again, "2")->text().toStdString(), "Close");
}

// Items sort by format, then dimensions, then the last number. Letters appear only where
// neighbours share format and dimensions: of 1600x1200 with 400000 and 700000, the smaller gets N
// and the larger H, while a lone 640x480 gets none. With three alike, only the largest ends with
// H.
TEST(ResolutionItem, SameFormatNeighboursGetTheirSizeLetters) {
    struct Case {
        std::vector<CResolutionItem> items;  // in set order
        std::vector<std::string> texts;      // sorted
    };
    std::vector<Case> cases = {
        {{{5, "JPEG", 2048, 1536, 300000}, {6, "JPEG", 2048, 1536, 600000}, {7, "JPEG", 2048, 1536, 900000}},
         {"JPEG 2048x1536 N", "JPEG 2048x1536 N", "JPEG 2048x1536 H"}},
        {{{1, "TIFF", 640, 480, 900000}, {2, "JPEG", 1600, 1200, 700000}, {3, "JPEG", 1600, 1200, 400000},
          {4, "JPEG", 640, 480, 50000}},
         {"JPEG 640x480", "JPEG 1600x1200 N", "JPEG 1600x1200 H", "TIFF 640x480"}},
    };
    for (auto& c : cases) {
        CResolutionItem::SortAndPair(c.items);
        std::vector<std::string> texts;
        for (const auto& i : c.items) texts.push_back(i.GetText());
        EXPECT_EQ(texts, c.texts);
    }
    // Numbers compare unsigned: a width past 2^31 sorts last.
    std::vector<CResolutionItem> items = {{1, "JPEG", -1, 1, 1}, {2, "JPEG", 5, 1, 1}};
    // As an unsigned number -1 is the largest value of its type and lands behind 5. A signed
    // comparison would put code 1 first.
    CResolutionItem::SortAndPair(items);
    EXPECT_EQ(items[0].GetCode(), 2);
}

// Adds nothing to the fixture; it only lets the test center tests run under a suite name of their
// own.
class TestCenterTest : public DetectionTest {};

TEST_F(TestCenterTest, GatherReportsSystemCameraZoomAndFirmware) {
    QTemporaryDir dir;
    const std::string osRelease = dir.filePath(QStringLiteral("os-release")).toStdString();
    std::ofstream(osRelease) << "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    // The places are shared by the whole process, so they are saved here and set back after the
    // loop; only the os-release path is replaced.
    const auto places = GetDiagnosticsPlaces();
    auto mine = places;
    mine.osRelease = osRelease;
    SetDiagnosticsPlaces(mine);
    camera.opticalZoom = 200;
    // Without a picture in the series the firmware must come from one test take; with the user's
    // picture present it is read from that one and nothing is taken.
    struct Case {
        bool userPicture;
        int takes;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case& c : cases) {
        // The first round leaves its test picture in the series, which would otherwise serve the
        // second round as well.
        view.series.clear();
        takes = 0;
        if (c.userPicture) view.series.push_back(Picture(4));
        CCameraTestCenter sheet(&camera, &view);
        EXPECT_EQ(sheet.windowTitle().toStdString(), "Camera Test Center");
        Child<QPushButton>(sheet, "1110")->click();
        const std::string firmware = PictureSoftware(*view.series[0]);
        // The expected report is built from this text, so an empty one would let a report without
        // firmware pass.
        EXPECT_FALSE(firmware.empty());
        EXPECT_EQ(sheet.ReportPage()->GetReport(), "OS: Debian GNU/Linux 12 (bookworm)\nCamera Type: GorwinUZ\nCamera ID: CAM-1\n"
                                                   "Zoom: 63-630\nFirmware version: " + firmware + "\n");
        EXPECT_EQ(takes, c.takes);
        // Finding the zoom range moves the zoom, so the earlier value has to be back afterwards,
        // in the camera and in the view's pane.
        EXPECT_EQ(camera.opticalZoom, 200);
        EXPECT_EQ(view.panes.back(), "zoom=200");
        EXPECT_TRUE(Child<QPushButton>(sheet, "1110")->isEnabled());
    }
    SetDiagnosticsPlaces(places);
}

TEST_F(TestCenterTest, ACustomExposureTheCameraChangesBeepsAndShowsItsValues) {
    camera.programMode = 2, camera.aperture = 28, camera.exposureTime = 1000;
    // Only the time 3000000 is answered differently, so the same script serves the accepted and
    // the changed exposure.
    camera.exposureAnswer = [](int& m, int& a, int& t) {
        if (t == 3000000) m = 3, a = 28, t = 2000000;
    };
    CCameraTestCenter sheet(&camera, &view);
    CTestExposure& page = *sheet.ExposurePage();
    auto* mode = Child<QComboBox>(page, "1041");
    EXPECT_EQ(mode->currentText().toStdString(), "Aperture Priority");
    // Aperture Priority leaves the exposure time to the camera, so only the aperture can be
    // edited; Manual opens both fields.
    EXPECT_FALSE(Child<QLineEdit>(page, "1012")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>(page, "1112")->isEnabled());
    mode->setCurrentText("Manual");
    EXPECT_TRUE(Child<QLineEdit>(page, "1012")->isEnabled());
    EXPECT_TRUE(page.IsModified());
    // Accepted as asked: nothing more.
    Child<QLineEdit>(page, "1012")->setText("4000");
    Child<QLineEdit>(page, "1112")->setText("56");
    // The sheet's button reaches the page's exposure; the later steps call the page's OnApply
    // directly.
    Child<QPushButton>(sheet, "12321")->click();
    EXPECT_EQ(camera.calls.back(), "SetExposure=1,56,4000");
    EXPECT_EQ(beeps, 0);
    // Answered otherwise: one beep and the camera's values.
    Child<QLineEdit>(page, "1012")->setText("3000000");
    Child<QLineEdit>(page, "1112")->setText("56");
    page.OnApply();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(mode->currentText().toStdString(), "Shutter Priority");
    EXPECT_EQ(Child<QLineEdit>(page, "1012")->text().toStdString(), "2000000");
    EXPECT_EQ(Child<QLineEdit>(page, "1112")->text().toStdString(), "28");
    // The answer also changed the mode, and the fields follow it: in Shutter Priority the aperture
    // is no longer editable.
    EXPECT_FALSE(Child<QLineEdit>(page, "1112")->isEnabled());
    // An aperture past 1000 is refused before the camera hears of it.
    camera.calls.clear();
    // Setting the text from code works although the field is disabled now, and the range check
    // still applies to it. 1001 is the first value past the limit.
    Child<QLineEdit>(page, "1112")->setText("1001");
    EXPECT_FALSE(page.OnApply());
    EXPECT_TRUE(camera.calls.empty());
    EXPECT_EQ(boxes.back(), "Dravik: Please enter an integer between 0 and 1000.");
}

}  // namespace
}  // namespace dravik
