#include <gtest/gtest.h>

#include "CamDataFixture.h"
#include "ScriptedControl.h"
#include "app/CSeriesPicture.h"
#include "camera/CControlCamera.h"
#include "errors/_kor_take_error.h"
#include "pictures/CPictureInfo.h"

namespace dravik {
namespace {

using testing::ScriptedControl;
using namespace testing;

struct CameraError : _kor_take_error {
    CameraError(std::uint32_t code, const std::string& context) : _kor_take_error(code, "camera", context) {}
};

class FakeInfo : public CPictureInfo {
public:
    explicit FakeInfo(int wb) : wb_(wb) {}
    std::string GetOrientation() override { return {}; }
    std::string GetExposureTime() override { return {}; }
    std::string GetAperture() override { return {}; }
    std::string GetDate() override { return {}; }
    std::string GetExposureBias() override { return {}; }
    std::string GetMeteringMode() override { return {}; }
    std::string GetLightSource() override { return {}; }
    std::string GetWhiteBalanceSetting() override { return {}; }
    std::string GetWhiteBalance() override { return std::to_string(wb_); }
    std::string GetFlash() override { return {}; }
    std::string GetIsoSpeed() override { return {}; }
    std::string GetFocalLength() override { return {}; }
    std::string GetDimensions(const char*) override { return {}; }
    std::string GetSize(const char*) override { return {}; }
    void SetDimensions(int, int) override {}
    CPictureInfo* Clone() override { return new FakeInfo(wb_); }
    int GetResolution() override { return 0; }

private:
    int wb_;
};

// A camera class over the scripted control, implementing only what the tests use.
class TestCamera : public CControlCamera {
public:
    explicit TestCamera(zel::ComPtr<ScriptedControl> c)
        : CControlCamera(zel::ComPtr<zel::IDispatch>(c), 5), script(c.get()) {}
    ~TestCamera() override { Disconnect(); }

    ScriptedControl* script;
    int controlConnects = 0, controlDisconnects = 0;
    int connectResult = 0, disconnectResult = 0;
    std::vector<std::pair<std::uint32_t, std::string>> reported;
    std::vector<std::uint8_t> lastTag;

    int GetOpticalZoom() override { return 0; }
    void SetOpticalZoom(int) override {}
    int GetDigitalZoom() override { return 0; }
    void SetDigitalZoom(int) override {}
    int GetFlash() override { return 0; }
    void SetFlash(int) override {}
    int GetResolution() override { return GetProperty(kIdResolution, "Resolution").toI4(); }
    void SetResolution(int) override {}
    int GetPortSpeed() override { return 0; }
    void SetPortSpeed(int) override {}
    std::string GetCameraId() override { return {}; }
    void SetCameraId(const char*) override {}
    double GetCameraTime() override { return 0; }
    void SetCameraTime(double) override {}
    std::string GetCameraType() override { return {}; }
    std::string GetFileName() override { return {}; }
    int GetPictureCount() override { return GetProperty(kIdPictureCount, "PictureCount").toI4(); }
    int GetPictureSize() override { return GetProperty(kIdPictureSize, "PictureSize").toI4(); }
    void SetCancel(bool) override {}
    bool IsReady() override { return true; }
    void SetCurrentPicture(int n) override { LetProperty(kIdCurrentPicture, n, "CurrentPicture"); }
    void SetFocusMode(int) override {}
    int GetFocusMode() override { return 0; }
    int GetFocusPosition() override { return 0; }
    void SetFocusPosition(int) override {}
    int GetLcdBrightness() override { return 0; }
    void SetLcdBrightness(int) override {}
    void GetPicture(int size, zel::Variant& bytes) override {
        Invoke(kIdGetPicture, {zel::Variant(size), zel::Variant::byRef(&bytes)}, "GetPicture");
    }
    void EraseLast() override { Invoke(kIdEraseLast, {}, "EraseLast"); }
    void ErasePicture() override {}
    void ReleaseCameraLists() override {}
    std::string GetDisplayName() override { return {}; }
    int GetPictureType() override { return 1; }
    int GetBatteryLevel() override { return 0; }
    int GetRemainingCount() override { return 0; }
    void GetExposure(int&, int&, int&) override {}
    void SetExposure(int, int, int) override {}

protected:
    int ControlConnect() override {
        ++controlConnects;
        return connectResult;
    }
    int ControlDisconnect() override {
        ++controlDisconnects;
        return disconnectResult;
    }
    [[noreturn]] void ThrowCameraError(std::uint32_t code, const std::string& context) override {
        throw CameraError(code, context);
    }
    void OnControlError(std::uint32_t code, const char* context) override { reported.emplace_back(code, context); }
    void ControlSetExposureBias(int) override {}
    void ControlSetWhiteBalance(int v) override { LetProperty(kIdWhiteBalance, v, "WhiteBalance"); }
    void ControlSetMetering(int) override {}
    void ControlSetIsoSpeed(int) override {}
    void ControlCapture() override { Invoke(kIdCapture, {}, "Capture"); }
    void ControlSetLcdMode(int mode) override { LetProperty(kIdLcdMode, mode, "LcdMode"); }
    zel::Variant ControlGetTagRecord() override { return Invoke(kIdTagRecord, {}, "GetTagRecord"); }
    CPictureInfo* MakePictureInfo(const std::vector<std::uint8_t>& tag, int, int, int, int wb, int,
                                  int) override {
        lastTag = tag;
        return new FakeInfo(wb);
    }
};

class CameraCoreTest : public ::testing::Test {
protected:
    zel::ComPtr<ScriptedControl> control = zel::makeObject<ScriptedControl>();
    TestCamera camera{control};
};

TEST_F(CameraCoreTest, CountedConnection) {
    EXPECT_EQ(camera.Connect(), 1);
    EXPECT_EQ(camera.Connect(), 2);
    EXPECT_EQ(camera.Disconnect(), 1);
    EXPECT_EQ(camera.Disconnect(), 0);
    EXPECT_EQ(camera.Disconnect(), 0);
    EXPECT_EQ(camera.controlConnects, 1);
    EXPECT_EQ(camera.controlDisconnects, 1);

    // A refused disconnect keeps the connection until a later one succeeds.
    camera.Connect();
    camera.disconnectResult = 7;
    EXPECT_EQ(camera.Disconnect(), 1);
    camera.disconnectResult = 0;
    EXPECT_EQ(camera.Disconnect(), 0);
    EXPECT_EQ(camera.controlDisconnects, 3);

    // A refused connect throws and leaves the count at 0.
    camera.connectResult = 0x1234;
    try {
        camera.Connect();
        FAIL();
    } catch (CameraError& e) {
        EXPECT_EQ(e.GetCode(), 0x1234u);
        EXPECT_EQ(e.GetContext(), "Cannot connect to camera.");
    }
    EXPECT_EQ(camera.ConnectionCount(), 0);
}

TEST_F(CameraCoreTest, AFailureUnderAnOuterConnectionReleasesIt) {
    camera.Connect();
    control->failing["Capture"] = static_cast<int>(0x800A0000u | 0x1F42);
    try {
        camera.Capture();
        FAIL();
    } catch (CameraError& e) {
        EXPECT_EQ(e.GetCode(), 0x1F42u);  // the low 16 bits of the error number
        EXPECT_EQ(e.GetContext(), "");
    }
    EXPECT_EQ(camera.ConnectionCount(), 0);
    EXPECT_EQ(camera.controlDisconnects, 1);
    ASSERT_EQ(camera.reported.size(), 1u);
    EXPECT_EQ(camera.reported[0].second, "Capture");
    EXPECT_EQ(camera.Disconnect(), 0);  // the outer disconnect changes nothing
    EXPECT_EQ(camera.controlDisconnects, 1);
}

TEST_F(CameraCoreTest, CachedSettingsArePushedBeforeEveryCapture) {
    camera.Capture();
    EXPECT_EQ(control->calls, (std::vector<std::string>{"Capture"}));
    EXPECT_EQ(camera.GetMetering(), 5);

    control->failing["WhiteBalance"] = 0x1F40;
    EXPECT_THROW(camera.SetWhiteBalance(3), CameraError);
    EXPECT_EQ(camera.GetWhiteBalance(), 3);
    control->failing.clear();
    control->calls.clear();
    camera.Capture();
    camera.Capture();
    EXPECT_EQ(control->calls, (std::vector<std::string>{"WhiteBalance=3", "Capture", "WhiteBalance=3",
                                                        "Capture"}));
    EXPECT_EQ(camera.ConnectionCount(), 0);
}

TEST_F(CameraCoreTest, LcdModeIsCached) {
    EXPECT_FALSE(camera.IsLcdOn());
    camera.LcdOn();
    control->calls.clear();
    EXPECT_TRUE(camera.IsLcdOn());
    EXPECT_TRUE(control->calls.empty());
    camera.LcdOff();
    EXPECT_FALSE(camera.IsLcdOn());
    EXPECT_EQ(control->calls, (std::vector<std::string>{"LcdMode=1"}));
}

TEST_F(CameraCoreTest, DownloadLastPictureTakesTheNewestAndErasesIt) {
    for (int i = 0; i < 5; ++i) control->card.push_back({0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(i), 0xFF, 0xD9});
    camera.SetWhiteBalance(2);
    control->calls.clear();
    CSeriesPicture item;
    camera.DownloadLastPicture(item);
    EXPECT_EQ(control->calls,
              (std::vector<std::string>{"PictureCount", "CurrentPicture=5", "GetTagRecord", "PictureSize",
                                        "GetPicture 6", "Resolution", "EraseLast"}));
    EXPECT_EQ(control->card.size(), 4u);
    EXPECT_EQ(camera.lastTag.size(), 76u);
    EXPECT_EQ(item.GetLength(), 6u);
    ASSERT_NE(item.GetInfo(), nullptr);
    EXPECT_EQ(item.GetInfo()->GetWhiteBalance(), "2");
    EXPECT_EQ(camera.ConnectionCount(), 0);

    // A failed transfer passes the error on and erases nothing.
    control->failing["GetPicture"] = 0x1F43;
    control->calls.clear();
    EXPECT_THROW(camera.DownloadLastPicture(item), CameraError);
    EXPECT_EQ(control->card.size(), 4u);
}

}  // namespace
}  // namespace dravik
