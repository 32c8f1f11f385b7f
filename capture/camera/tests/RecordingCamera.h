/*
 * Answers the camera core in three ways: with fixed values, from public fields that a test can
 * set, or by late-bound calls to ScriptedControl through GetProperty, LetProperty and Invoke.
 * Setters backed by a field store the value and add a line to the control's calls, next to the
 * lines the control records itself, so one list shows the order of both. The connection hooks
 * count their calls and return results chosen by the test, while errors and tag bytes handed to
 * the camera are kept for inspection.
 */
#pragma once
// A camera class over the scripted control for the camera core's tests and fuzz target: it
// implements what those use, and notes every setting it is given in the control's call record.

#include <string>
#include <vector>

#include "ScriptedControl.h"
#include "camera/CControlCamera.h"
#include "errors/_kor_take_error.h"
#include "pictures/CPictureInfo.h"

namespace dravik::testing {

// Thrown by ThrowCameraError and by the scripted failure in GetExposure, so a test can catch
// either by this one type.
struct CameraError : _kor_take_error {
    CameraError(std::uint32_t code, const std::string& context) : _kor_take_error(code, "camera", context) {}
};

// Carries nothing but the white balance given to MakePictureInfo, so a test can read back through
// GetWhiteBalance which value the core passed on.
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
    // Returns a new heap object with the same white balance, which the caller has to delete.
    CPictureInfo* Clone() override { return new FakeInfo(wb_); }
    int GetResolution() override { return 0; }

private:
    int wb_;
};

// A camera class over the scripted control, implementing only what the tests use.
class TestCamera : public CControlCamera {
public:
    // The base receives a reference-counted pointer, while script is a plain one that keeps
    // nothing alive. It is valid only as long as some ComPtr holds the control.
    explicit TestCamera(zel::ComPtr<ScriptedControl> c)
        : CControlCamera(zel::ComPtr<zel::IDispatch>(c), 5), script(c.get()) {}
    // Called here and not left to the base destructor, because by then virtual calls no longer
    // reach the overrides of this class, such as ControlDisconnect.
    ~TestCamera() override { Disconnect(); }

    ScriptedControl* script;
    // Count every call of the hooks, including those told to return a failing result.
    int controlConnects = 0, controlDisconnects = 0;
    int connectResult = 0, disconnectResult = 0;
    std::vector<std::pair<std::uint32_t, std::string>> reported;
    std::vector<std::uint8_t> lastTag;
    int zoom = 100, flash = 0, focusPosition = 50, focusCode = 2;
    int mode = 0, aperture = 28, exposureTime = 25000;
    bool exposureFails = false;
    // Initialized from script, so it must stay declared after it: members are initialized in order
    // of declaration.
    ScriptedControl* control = script;
    // The label brings its own equals sign: Note("Flash=", 2) adds "Flash=2". It writes to the
    // list directly, so the control's failing map has no effect on these entries.
    void Note(const char* what, int v) { control->calls.push_back(what + std::to_string(v)); }
    void SetModel(const std::string& id) { SetCameraModel(id); }

    void InitCameraControl(bool, QWidget*) override {}
    int GetOpticalZoom() override { return zoom; }
    // The assignment inside the argument stores the value first and then passes it on, so
    // SetOpticalZoom(120) sets zoom to 120 and notes "OpticalZoom=120".
    void SetOpticalZoom(int v) override { Note("OpticalZoom=", zoom = v); }
    int GetDigitalZoom() override { return 0; }
    void SetDigitalZoom(int) override {}
    int GetFlash() override { return flash; }
    void SetFlash(int v) override { Note("Flash=", flash = v); }
    // Goes through dispatch, so it is recorded as "Resolution" and can be made to fail. The setter
    // below writes the control's field directly and cannot.
    int GetResolution() override { return GetProperty(kIdResolution, "Resolution").toI4(); }
    void SetResolution(int v) override { Note("SetResolution=", control->resolution = v); }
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
    int GetFocusPosition() override { return focusPosition; }
    void SetFocusPosition(int v) override { Note("FocusPosition=", focusPosition = v); }
    int GetLcdBrightness() override { return 0; }
    void SetLcdBrightness(int) override {}
    // The variant is passed by reference so that the control can fill in the caller's object. The
    // order, size then bytes, matches the names bound in ScriptedControl.
    void GetPicture(int size, zel::Variant& bytes) override {
        Invoke(kIdGetPicture, {zel::Variant(size), zel::Variant::byRef(&bytes)}, "GetPicture");
    }
    void EraseLast() override { Invoke(kIdEraseLast, {}, "EraseLast"); }
    void ErasePicture() override { Invoke(kIdErasePicture, {}, "ErasePicture"); }
    void ReleaseCameraLists() override {}
    std::string GetDisplayName() override { return {}; }
    int GetPictureType() override { return 1; }
    int GetBatteryLevel() override { return 0; }
    int GetRemainingCount() override { return 0; }
    void GetExposure(int& m, int& a, int& t) override {
        // Throws before any output is assigned, so the caller's three variables keep their old
        // values.
        if (exposureFails) throw CameraError(0x1F44, "");
        m = mode, a = aperture, t = exposureTime;
    }
    void SetExposure(int m, int a, int t) override {
        // One entry covers all three values; with the initial fields it would read
        // "Exposure=0,28,25000".
        control->calls.push_back("Exposure=" + std::to_string(m) + "," + std::to_string(a) + "," + std::to_string(t));
        mode = m, aperture = a, exposureTime = t;
    }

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
    // The text is copied into a std::string, so it outlives the call; context must not be null.
    void OnControlError(std::uint32_t code, const char* context) override { reported.emplace_back(code, context); }
    // Like the other empty setters here it leaves no trace, so a test cannot tell from calls
    // whether the core used it.
    void ControlSetExposureBias(int) override {}
    void ControlSetWhiteBalance(int v) override { LetProperty(kIdWhiteBalance, v, "WhiteBalance"); }
    void ControlSetMetering(int) override {}
    void ControlSetIsoSpeed(int) override {}
    void ControlCapture() override { Invoke(kIdCapture, {}, "Capture"); }
    void ControlSetLcdMode(int mode) override { LetProperty(kIdLcdMode, mode, "LcdMode"); }
    int ControlGetFocusCode() override { return focusCode; }
    void ControlSetFocusCode(int v) override { Note("FocusCode=", focusCode = v); }
    zel::Variant ControlGetTagRecord() override { return Invoke(kIdTagRecord, {}, "GetTagRecord"); }
    // Keeps the tag bytes as they arrived for the test to compare, and returns a heap object that
    // passes to the caller.
    CPictureInfo* MakePictureInfo(const std::vector<std::uint8_t>& tag, int, int, int, int wb, int,
                                  int) override {
        lastTag = tag;
        return new FakeInfo(wb);
    }
};

}  // namespace dravik::testing
