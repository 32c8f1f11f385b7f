#pragma once
// What both camera classes share: one outside control reached by dispatch id, the counted
// connection, the call frame that turns a control failure into the camera's own error, the
// cached capture settings, the LCD mode cache, the parameter file and the picture download.
//
// A camera class supplies the control's connect/disconnect calls, the error it throws, the
// picture information it makes from a tag record, and the operations' dispatch ids.

#include <cstdint>
#include <string>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"
#include "camera/CCamera.h"
#include "camera/CameraParameters.h"

namespace dravik {

class CPictureInfo;

class CControlCamera : public CCamera {
public:
    CControlCamera(zel::ComPtr<zel::IDispatch> control, int initialMetering);
    ~CControlCamera() override;

    int Connect() override;
    int Disconnect() override;
    int ConnectionCount() const { return m_connections; }
    // The cached capture settings, and putting them back without a camera call: a setting the
    // camera refused must not be pushed again at the next capture.
    CCaptureSettings GetCaptureSettings() const { return m_settings; }
    void RestoreCaptureSettings(const CCaptureSettings& saved) { m_settings = saved; }

    int GetWhiteBalance() override { return m_settings.GetWhiteBalance(); }
    void SetWhiteBalance(int v) override;
    int GetExposureBias() override { return m_settings.GetExposureBias(); }
    void SetExposureBias(int v) override;
    int GetMetering() override { return m_settings.GetMetering(); }
    void SetMetering(int v) override;
    int GetIsoSpeed() override { return m_settings.GetIsoSpeed(); }
    void SetIsoSpeed(int v) override;

    void Capture() override;
    int DownloadLastPicture(CSeriesPicture& item) override;

    void LcdOn() override;
    void LcdOff() override;
    bool IsLcdOn() override { return m_lcdMode == 2; }
    bool IsSampleResolution() override { return GetResolution() == 2; }
    void SetSampleResolution() override { SetResolution(2); }
    void DigitalZoomOff() override { SetDigitalZoom(0); }
    void SetLowResolution() override { SetResolution(1); }
    void FlashOff() override { SetFlash(2); }

    std::string GetCameraModel() override { return m_cameraId; }
    CValueRange GetRange(const char* name) override { return m_params.GetRange(name); }
    int SetRange(const char* name, CValueRange range, bool save) override {
        return m_params.SetRange(name, range, save);
    }
    const ValueText* GetValueList(const char* key) override { return m_params.GetValueList(key); }
    int SetValueList(const char* key, const ValueText* pairs, bool save) override {
        return m_params.SetValueList(key, pairs, save);
    }
    CValueRange GetValueRange(const char* key) override { return m_params.GetValueRange(key); }
    int GetParameterFile(char* buffer, unsigned long& size) override {
        return m_params.GetParameterFile(buffer, size);
    }
    void SaveParameters() override { m_params.SaveParameters(); }
    void ResetParameters() override { m_params.ResetParameters(); }

    // Capture profiles (CPFF). Reading checks the first line and the camera type before it
    // applies any line, so a foreign profile changes nothing.
    void WriteCaptureProfile(CProfileBuffer& buffer) override;
    void ReadCaptureProfile(CProfileBuffer& buffer) override;

    // The call frame: one control call inside a scoped connection. A dispatch error
    // disconnects the control at once, sets the count to 0, is reported through
    // OnControlError and thrown as the camera's error with the low 16 bits of its number and,
    // as its context, what ControlErrorContext makes of the control's description.
    zel::Variant Call(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args,
                      const char* context);
    zel::Variant Invoke(zel::DispId id, std::vector<zel::Variant> args, const char* context) {
        return Call(id, zel::DispatchKind::Method, std::move(args), context);
    }
    zel::Variant GetProperty(zel::DispId id, const char* context) {
        return Call(id, zel::DispatchKind::Get, {}, context);
    }
    void LetProperty(zel::DispId id, zel::Variant value, const char* context) {
        Call(id, zel::DispatchKind::Let, {std::move(value)}, context);
    }

protected:
    // The control's own connect and disconnect calls: 0 or the control's failure code.
    virtual int ControlConnect() = 0;
    virtual int ControlDisconnect() = 0;
    // After a failed ControlConnect: why, in the control's words (the file it could not open
    // and the system's words); empty when the control said nothing more than its code.
    virtual std::string ConnectFailure() { return {}; }
    // The context of the camera's error for a failed control call: the control's description
    // where it says why (a file the system refused, with its path and the system's words); empty
    // by default and where the description says no more than the code's name.
    virtual std::string ControlErrorContext(std::uint32_t code, const std::string& description)
    {
        (void)code;
        (void)description;
        return {};
    }
    // Throws the camera's error kind with code and context.
    [[noreturn]] virtual void ThrowCameraError(std::uint32_t code, const std::string& context) = 0;
    // Throws the error of a failed ControlConnect (by default as any other of the camera's).
    [[noreturn]] virtual void ThrowConnectError(std::uint32_t code, const std::string& context)
    {
        ThrowCameraError(code, context);
    }
    // Diagnostics hook before a control failure is thrown (nothing by default).
    virtual void OnControlError(std::uint32_t, const char*) {}
    // The control calls behind the shared operations.
    virtual void ControlSetExposureBias(int v) = 0;
    virtual void ControlSetWhiteBalance(int v) = 0;
    virtual void ControlSetMetering(int v) = 0;
    virtual void ControlSetIsoSpeed(int v) = 0;
    virtual void ControlCapture() = 0;
    virtual void ControlSetLcdMode(int mode) = 0;
    // The control's own focus code (2 auto, 1 macro, 3 manual), read and set unmapped.
    virtual int ControlGetFocusCode() = 0;
    virtual void ControlSetFocusCode(int code) = 0;
    // The 76-byte tag record of the current picture.
    virtual zel::Variant ControlGetTagRecord() = 0;
    // A picture information object of the camera's kind (the caller owns it).
    virtual CPictureInfo* MakePictureInfo(const std::vector<std::uint8_t>& tag, int width, int height,
                                          int size, int whiteBalance, int isoSpeed,
                                          int resolution) = 0;

    zel::IDispatch* control() const { return m_control.get(); }
    CCaptureSettings& settings() { return m_settings; }
    CCameraParameters& parameters() { return m_params; }
    void SetCameraModel(const std::string& id) { m_cameraId = id; }
    void SetLcdModeCache(int mode) { m_lcdMode = mode; }

    zel::ComPtr<zel::IDispatch> m_control;
    std::string m_cameraId;

private:
    int m_connections = 0;
    int m_lcdMode = 1;
    CCaptureSettings m_settings;
    CCameraParameters m_params;
};

// Connect on entry, Disconnect on every way out.
class CCameraConnection {
public:
    explicit CCameraConnection(CCamera& camera) : m_camera(camera) { m_camera.Connect(); }
    ~CCameraConnection() { m_camera.Disconnect(); }
    CCameraConnection(const CCameraConnection&) = delete;
    CCameraConnection& operator=(const CCameraConnection&) = delete;

private:
    CCamera& m_camera;
};

}  // namespace dravik
