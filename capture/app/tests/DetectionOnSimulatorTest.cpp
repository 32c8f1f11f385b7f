// Capability detection on the simulated USB camera (the gorwin model) through the USB camera
// class and the USB control in this process: real captures, real pictures and the parameter
// file written and read back.
#include "testing/ProgramTemp.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "CameraModelProfile.h"
#include <sstream>

#include "FormsRuntime.h"
#include "ScriptedCamera.h"
#include "YarvCtl.h"
#include "YarvFakeDevices.h"
#include "app/CCameraTestCenter.h"
#include "app/CCamTest.h"
#include "app/CDetectCapabilitiesDlg.h"
#include "camera/CYarvCamera.h"
#include "camera/CamData.h"
#include "camera/DiagnosticsLog.h"
#include "camera/KnownCameras.h"
#include "errors/ReportError.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Runs capability detection end to end on a simulated gorwin camera and checks what it leaves
// behind. SetUp moves everything the code would share with the machine (camera data folders,
// registry, USB root, message boxes) into a temporary folder or into the fixture, then builds a
// camera on an in-process control; TearDown puts these back. The test clicks through the dialog,
// then compares its log, the saved parameter file as read by a second camera object, and the
// simulator's own profile. Message boxes land in boxes_, so their number and text can be checked
// as well.
class DetectionOnSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = zel::testing::newTempFolder("dravikdetect");
        ASSERT_FALSE(root_.empty());
        fs::create_directory(root_ + "/installed");
        SetCamDataFolders(root_ + "/user", root_ + "/installed");
        const char* registry = std::getenv("ZEL_REGISTRY");
        // Copied into a string before setenv, because the pointer getenv returned may not survive
        // a change of that variable.
        if (registry) oldRegistry_ = registry;
        ::setenv("ZEL_REGISTRY", (root_ + "/registry.db").c_str(), 1);
        places_ = GetDiagnosticsPlaces();
        SetUsbDeviceRoot(root_ + "/none");
        // Each box is answered with 1 at once, so nothing waits for a user; it is kept as
        // "caption: text".
        zel::forms::setMessageBoxHook([this](const QString& text, const QString& caption, int) {
            boxes_.push_back(caption.toStdString() + ": " + text.toStdString());
            return 1;
        });
        EnableErrorReports(true);
        devices_ = std::make_shared<yarvtest::FakeDevices>();
        // The same profile name is looked up again at the end of the test, so the two must stay
        // equal.
        cameras_ = devices_->AddDriverCameras({"gorwin"});
        auto control = YARVCTLLib::YarvCtl::create(devices_, nullptr);
        camera_ = std::make_unique<CYarvCamera>(control.as<zel::IDispatch>());
        camera_->InitCameraControl(false, nullptr);
    }
    void TearDown() override {
        // The camera goes first, while the folders, registry and box hook it was set up with are
        // still in place.
        camera_.reset();
        // The hook captured this fixture, so it must not outlive it.
        zel::forms::setMessageBoxHook({});
        ReleaseCameraLists();
        SetDiagnosticsPlaces(places_);
        SetUsbDeviceRoot("");
        SetCamDataFolders("", "");
        // Empty means SetUp found no variable or an empty one; both end as unset.
        if (oldRegistry_.empty())
            ::unsetenv("ZEL_REGISTRY");
        else
            ::setenv("ZEL_REGISTRY", oldRegistry_.c_str(), 1);
        fs::remove_all(root_);
    }
    // The list ends at the entry whose text is null; a null list gives an empty vector, which the
    // test then reports as a failure.
    static std::vector<std::string> Texts(const ValueText* p) {
        std::vector<std::string> out;
        for (; p && p->text; ++p) out.push_back(p->text);
        return out;
    }

    std::string root_, oldRegistry_;
    DiagnosticsPlaces places_;
    std::vector<std::string> boxes_;
    // Held by the fixture because the test creates a second control on the same devices.
    std::shared_ptr<yarvtest::FakeDevices> devices_;
    std::vector<std::shared_ptr<korvath::sim::SimulatedCamera>> cameras_;
    std::unique_ptr<CYarvCamera> camera_;
};

TEST_F(DetectionOnSimulatorTest, TheDetectedListsAreSavedAndReadBack) {
    testing::RecordingView view(camera_.get());
    std::string log;
    {
        CDetectCapabilitiesDlg dialog(camera_.get(), &view);
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        // The log is copied here, before the second click and before the dialog is destroyed at
        // the end of the block.
        log = dialog.GetLog();
        dialog.findChild<QPushButton*>(QStringLiteral("2"))->click();
    }
    // rfind with position 0 can match only at the start, so the camera type has to be the first
    // line.
    EXPECT_EQ(log.rfind("Camera Type: GorwinUZ\n", 0), 0u) << log;
    EXPECT_NE(log.find("Zoom: 63-630\n"), std::string::npos) << log;
    // Each ISO code is named by the speed its pictures record; the automatic one stays "Auto".
    EXPECT_NE(log.find("4 = ISO 50 (From Exif: 50)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0 = ISO Auto (From Exif: 100)\n"), std::string::npos) << log;
    char path[261] = {};
    unsigned long size = sizeof path;
    camera_->GetParameterFile(path, size);
    // Exactly one box also means no error box came up; the assertion stops the test before
    // boxes_[0] is read from an empty vector.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find(std::string("Settings were saved in the file ") + path), std::string::npos) << boxes_[0];
    EXPECT_TRUE(fs::exists(path));
    // Each list is in text order; a second camera object reads the same lists from the file.
    const char* keys[] = {"Aperture", "WhiteBalance", "ISOSpeed", "Resolution"};
    auto control = YARVCTLLib::YarvCtl::create(devices_, nullptr);
    CYarvCamera again(control.as<zel::IDispatch>());
    again.InitCameraControl(false, nullptr);
    for (const char* key : keys) {
        const auto texts = Texts(camera_->GetValueList(key));
        EXPECT_FALSE(texts.empty()) << key;
        // Resolution is exempt from the order check; it must only be filled and equal in both
        // objects.
        if (std::string(key) != "Resolution") {
            EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end())) << key;
        }
        EXPECT_EQ(Texts(again.GetValueList(key)), texts) << key;
    }
    // The same limits as in the log line "Zoom: 63-630", now read through the second object.
    EXPECT_EQ(again.GetRange("OpticalZoom").GetMin(), 63);
    EXPECT_EQ(again.GetRange("OpticalZoom").GetMax(), 630);
    // The codes kept are those the model takes.
    const auto* profile = korvath::sim::CameraModelProfile::Find("gorwin");
    std::set<int> taken(profile->qualityCodes.begin(), profile->qualityCodes.end()), detected;
    for (const ValueText* p = camera_->GetValueList("Resolution"); p && p->text; ++p) detected.insert(p->value);
    // Comparing sets ignores order and repeats, but fails on a missing code as well as on a
    // surplus one.
    EXPECT_EQ(detected, taken);
    std::set<int> isoCodes;
    for (const ValueText* p = camera_->GetValueList("ISOSpeed"); p && p->text; ++p) isoCodes.insert(p->value);
    // Only the number of distinct codes is compared here, not their values.
    EXPECT_EQ(isoCodes.size(), profile->isoSpeeds.size());
    // The same format twice: the larger file is H, the smaller N.
    const auto resolutions = Texts(camera_->GetValueList("Resolution"));
    // The blank before the letter makes H a separate last word of the label.
    EXPECT_NE(std::find_if(resolutions.begin(), resolutions.end(), [](const std::string& t) { return t.ends_with(" H"); }),
              resolutions.end());
    EXPECT_NE(std::find_if(resolutions.begin(), resolutions.end(), [](const std::string& t) { return t.ends_with(" N"); }),
              resolutions.end());
    for (const auto& t : resolutions) EXPECT_EQ(t.find("0x0"), std::string::npos) << t;
    // Only the last test picture stays in the series.
    EXPECT_EQ(view.series.size(), 1u);
}

}  // namespace
}  // namespace dravik
