// The serial camera over the serial control (Tressel in this process) and the simulated
// serial camera on a pseudo-terminal: the port set-up with its registry values and second
// attempt, the settings pushed at the first capture, readiness without a connection, the
// picture road and the display name.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "CamDataFixture.h"
#include "LineFixture.h"
#include "Tressel.h"
#include "app/CSeriesPicture.h"
#include "pictures/CPictureInfo.h"
#include "camera/CTresselCamera.h"
#include "camera/CameraErrors.h"
#include "camera/KnownCameras.h"
#include "registry/RegKey.h"

namespace dravik {
namespace {

// Runs each test with its own registry file and control call log under root_, named to the code
// under test through environment variables. Tests therefore see only the port values that they or
// their cameras stored.
class TresselCameraTest : public testing::CamDataFixture {
protected:
    // The base class goes first because both paths are built on root_, and the variables must be
    // set before a camera makes its first control.
    void SetUp() override {
        CamDataFixture::SetUp();
        registry_ = root_ + "/registry.db";
        ::setenv("ZEL_REGISTRY", registry_.c_str(), 1);
        calls_ = root_ + "/calls.txt";
        ::setenv("TRESSEL_CALL_LOG", calls_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TRESSEL_CALL_LOG");
        ::unsetenv("ZEL_REGISTRY");
        CamDataFixture::TearDown();
    }
    // The camera gets a function that makes controls, not a finished control, so it can start over
    // with a new one when a port fails. ControlsMade counts how often it did.
    static std::unique_ptr<CTresselCamera> Camera() {
        return std::make_unique<CTresselCamera>(
            [] { return zel::ComPtr<zel::IDispatch>(TRESSELLib::Tressel::create().as<zel::IDispatch>()); });
    }
    static void Store(const char* name, std::int32_t v) {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "SOFTWARE\\Orvelle\\Dravik");
        // The registry holds unsigned values, so -1 is stored as 0xFFFFFFFF; Stored casts it back
        // and gives "-1".
        key.SetDWord(name, static_cast<std::uint32_t>(v));
    }
    // Gives "-" when the key or the value is absent, which cannot be confused with any number, not
    // even a negative one.
    static std::string Stored(const char* name) {
        zel::RegKey key;
        std::uint32_t v = 0;
        if (key.Open(zel::HKEY_CURRENT_USER, "SOFTWARE\\Orvelle\\Dravik") != 0 || key.GetDWord(name, v) != 0)
            return "-";
        return std::to_string(static_cast<std::int32_t>(v));
    }
    // The control's calls since the last time, one per line.
    std::vector<std::string> Calls() {
        // Reads the whole log each time and drops the lines already handed out: with 12 seen and
        // 15 present, the last 3 are returned. The min keeps the start within bounds should the
        // log be shorter than before.
        std::vector<std::string> lines;
        std::istringstream in(Get(calls_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::vector<std::string> fresh(lines.begin() + std::min(seen_, lines.size()), lines.end());
        seen_ = lines.size();
        return fresh;
    }
    // Compares whole lines, so the spacing and the value have to match the log exactly.
    static bool Has(const std::vector<std::string>& calls, const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    std::string registry_, calls_;
    std::size_t seen_ = 0;
};

TEST_F(TresselCameraTest, NoStoredPortStartsAutomaticAndStoresTheFoundOne) {
    // Declared before the camera so that it is destroyed after it, and the line is still there
    // while the camera shuts down.
    tresseltest::CameraOnLine line("COM1");
    auto camera = Camera();
    camera->InitCameraControl(false, nullptr);
    const auto calls = Calls();
    // Without this an unwritten log would show up below only as missing calls.
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(Has(calls, "PropPort = 0"));
    EXPECT_TRUE(Has(calls, "PropSpeed = 0"));
    EXPECT_EQ(Stored("Port"), "1");
    EXPECT_NE(Stored("PortSpeed"), "-");
    EXPECT_EQ(camera->GetCameraModel(), "WT2NA");
    EXPECT_EQ(camera->GetDisplayName(), "Marvik Zoom");
    EXPECT_EQ(camera->ControlsMade(), 1);
    // The set-up connects to identify the camera, but it gives that connection up again before
    // returning.
    EXPECT_EQ(camera->ConnectionCount(), 0);
}

TEST_F(TresselCameraTest, TheUsbLinkDeletesTheStoredValues) {
    tresseltest::CameraOnLine line("USB");
    // With -1 stored as the port, the control is given port 160 and no speed at all. After the
    // set-up neither value remains in the registry.
    Store("Port", -1);
    Store("PortSpeed", -1);
    auto camera = Camera();
    camera->InitCameraControl(false, nullptr);
    const auto calls = Calls();
    EXPECT_TRUE(Has(calls, "PropPort = 160"));
    // rfind with position 0 matches only at the start of the line, so this rejects every speed
    // setting whatever its value.
    for (const auto& c : calls) EXPECT_NE(c.rfind("PropSpeed =", 0), 0u) << c;
    EXPECT_EQ(Stored("Port"), "-");
    EXPECT_EQ(Stored("PortSpeed"), "-");
}

TEST_F(TresselCameraTest, AFailingStoredPort) {
    // The camera is on COM1 while port 2 is stored. Without interaction a second control finds it
    // and port 1 is stored; with interaction the first failure is thrown, no second control is
    // made, and the stored 2 stays.
    struct Case {
        bool interactive;
        const char* port;  // stored afterwards
        int controls;
    } cases[] = {{false, "1", 2}, {true, "2", 1}};
    for (const Case& c : cases) {
        tresseltest::CameraOnLine line("COM1");
        // Stored again for each row, because the row before may have replaced it with the port it
        // found.
        Store("Port", 2);
        Store("PortSpeed", 0);
        auto camera = Camera();
        if (c.interactive) {
            EXPECT_THROW(camera->InitCameraControl(true, nullptr), _Tressel_Error);
        } else {
            camera->InitCameraControl(false, nullptr);
            EXPECT_EQ(camera->GetCameraModel(), "WT2NA");
        }
        EXPECT_EQ(Stored("Port"), c.port) << c.interactive;
        EXPECT_EQ(camera->ControlsMade(), c.controls) << c.interactive;
    }
}

TEST_F(TresselCameraTest, ARefusingCameraCarriesTheAdvice) {
    tresseltest::CameraOnLine line("COM1");
    korvath::serialsim::SerialCameraFault refuse;
    refuse.kind = korvath::serialsim::SerialCameraFault::Kind::RefuseConnect;
    refuse.times = -1;
    line.Fault(refuse);
    auto camera = Camera();
    try {
        camera->InitCameraControl(false, nullptr);
        FAIL() << "no error";
    } catch (_Tressel_Error& e) {
        EXPECT_NE(e.GetCode(), 0u);
        EXPECT_EQ(e.GetContext(), "Cannot connect to camera.\nMake sure camera connected to the computer and turned on.");
    }
    // Both the first control and the one made for the second attempt were refused before the error
    // came out, and a failed set-up stores no port.
    EXPECT_EQ(camera->ControlsMade(), 2);
    EXPECT_EQ(Stored("Port"), "-");
}

TEST_F(TresselCameraTest, TheCameraAsksAgainWhileTheControlIsConnecting) {
    // One count for each row, compared with each other at the end, so the test does not depend on
    // how many "Connect -> 255" answers an undelayed connection gives.
    std::vector<long> connecting;
    for (int slowAnswers : {0, 2}) {
        tresseltest::CameraOnLine line("COM1");
        if (slowAnswers) {
            korvath::serialsim::SerialCameraFault slow;
            slow.kind = korvath::serialsim::SerialCameraFault::Kind::SlowConnect;
            slow.times = slowAnswers;
            line.Fault(slow);
        }
        auto camera = Camera();
        camera->InitCameraControl(false, nullptr);
        // Calls returns only lines added since the last row, so the two counts do not mix.
        const auto calls = Calls();
        connecting.push_back(std::count(calls.begin(), calls.end(), std::string("Connect -> 255")));
        EXPECT_TRUE(Has(calls, "Connect -> 0"));
        EXPECT_EQ(camera->GetCameraModel(), "WT2NA");
        EXPECT_EQ(camera->ControlsMade(), 1);
    }
    // The camera's "more time" answers only add calls: the same camera, the same control.
    EXPECT_GT(connecting[1], connecting[0]);
}

TEST_F(TresselCameraTest, MeteringAndWhiteBalanceArePushedAtTheFirstCapture) {
    tresseltest::CameraOnLine line("COM1");
    auto camera = Camera();
    camera->InitCameraControl(false, nullptr);
    // Both settings can be read right after the set-up, before the control has been given them by
    // a capture.
    EXPECT_EQ(camera->GetMetering(), 2);
    EXPECT_EQ(camera->GetWhiteBalance(), 0);
    // Discards the calls of the set-up, so whatever is found below was caused by Capture.
    Calls();
    camera->Capture();
    const auto calls = Calls();
    EXPECT_TRUE(Has(calls, "PropMetering = 2"));
    EXPECT_TRUE(Has(calls, "PropWhiteBalance = 0"));
    EXPECT_TRUE(Has(calls, "Capture"));
}

TEST_F(TresselCameraTest, IsReadyNeverConnects) {
    tresseltest::CameraOnLine line("COM1");
    auto camera = Camera();
    camera->InitCameraControl(false, nullptr);
    // Skips the set-up's own "PropPort = 0", which would otherwise fail the check at the end.
    Calls();
    EXPECT_THROW(camera->IsReady(), zel::ErrorRecord);  // no connection: the control's own error
    EXPECT_EQ(camera->ConnectionCount(), 0);
    camera->Connect();
    EXPECT_TRUE(camera->IsReady());
    // The one connection is the explicit Connect above; neither the failed nor the successful
    // IsReady added another.
    EXPECT_EQ(camera->ConnectionCount(), 1);
    camera->Disconnect();
    // Setting port 0 would mean that the automatic search had started again. Neither IsReady nor
    // Connect may do that once the set-up is done.
    for (const auto& c : Calls()) EXPECT_NE(c, "PropPort = 0");
}

TEST_F(TresselCameraTest, CaptureAndDownloadGiveTheCamerasOwnBytes) {
    tresseltest::CameraOnLine line("COM1");
    auto camera = Camera();
    camera->InitCameraControl(false, nullptr);
    std::vector<int> progress;
    camera->SetProgressHandler([&](int percent) { progress.push_back(percent); });
    camera->Connect();
    camera->Capture();
    // Slot 0 of the simulated card is the preview.
    const int count = static_cast<int>(line.Camera([](auto& c) { return c.PictureCount(); }));
    // The preview in slot 0 is part of the count, so the newest picture is at count - 1: with a
    // count of 2 that is slot 1. The bytes are copied before the download so that they can be
    // compared with it.
    const std::vector<std::uint8_t> expected = line.Camera([&](auto& c) { return c.Picture(count - 1)->bytes; });
    CSeriesPicture item;
    const int number = camera->DownloadLastPicture(item);
    ASSERT_EQ(item.GetLength(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), item.GetData()));
    EXPECT_EQ(static_cast<int>(line.Camera([](auto& c) { return c.PictureCount(); })), count)
        << "on the card until the caller has kept it";
    // Downloading leaves the picture on the card. The caller erases it as a separate step, using
    // the number that DownloadLastPicture returned, and only then does the count drop by one.
    camera->EraseNumberedPicture(number);
    camera->Disconnect();
    EXPECT_EQ(static_cast<int>(line.Camera([](auto& c) { return c.PictureCount(); })), count - 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    ASSERT_NE(item.GetInfo(), nullptr);
    EXPECT_EQ(item.GetInfo()->GetDate().size(), 19u);
    EXPECT_EQ(item.GetInfo()->GetMeteringMode(), "Center weighted average");
    EXPECT_EQ(line.Violations(), std::vector<std::string>{});
}

TEST_F(TresselCameraTest, AnUnknownCameraTakesTheIdOfItsUsedEntry) {
    // The display name is the part of the entry before the first comma, or the whole value when
    // there is none. The model stays the id that the camera reported in both cases.
    struct Case {
        const char* value;
        const char* name;
    } cases[] = {{"XQ9ZZ,Someone's Zoom", "XQ9ZZ"}, {"Whole Value", "Whole Value"}};
    for (const Case& c : cases) {
        tresseltest::CameraOnLine line("COM1");
        // Makes the simulated camera report an id that the entry in the file, and not a built-in
        // one, has to explain.
        line.Camera([](auto& cam) { cam.SetType("XQ9ZZ"); });
        ::mkdir(user_.c_str(), 0700);
        // The file must be written before InitCameraControl, which looks the camera up. Each row
        // overwrites the file of the row before.
        Put(user_ + "/ExtraCams.cams", std::string("[Used Cameras]\r\nXQ9ZZ=") + c.value + "\r\n");
        auto camera = Camera();
        camera->InitCameraControl(false, nullptr);
        EXPECT_EQ(camera->GetCameraModel(), "XQ9ZZ");
        EXPECT_EQ(camera->GetDisplayName(), c.name);
    }
}

TEST(TresselCameraTables, PictureTypes) {
    // Pairs of resolution and expected type, chosen around the points where the type changes:
    // between 10 and 11, 18 and 19, 32 and 33, and 37 and 38.
    const int types[][2] = {{1, 1}, {10, 1}, {11, 0}, {17, 1}, {18, 1}, {19, 0}, {32, 0}, {33, 2}, {37, 2}, {38, 0}};
    for (auto [resolution, type] : types) EXPECT_EQ(CTresselCamera::PictureTypeOf(resolution), type) << resolution;
}

}  // namespace
}  // namespace dravik
