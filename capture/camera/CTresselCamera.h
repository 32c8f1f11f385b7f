#pragma once
// The serial camera: CCamera over the maker's serial camera control (class id
// {F35F4755-BE01-441F-ACF7-A7A2F62E0D5E}), which talks to one camera over a serial port or
// the camera's USB link. Its calls carry no camera number; it writes no diagnostics log and
// leaves Type_S alone. The port and speed that worked are kept in the program's registry key
// ("Port", "PortSpeed"; deleted for the USB link, port code 160).

#include <functional>
#include <string>

#include "camera/CControlCamera.h"
#include "camera/ControlEventSink.h"

namespace dravik {

class CTresselCamera : public CControlCamera {
public:
    using ControlFactory = std::function<zel::ComPtr<zel::IDispatch>()>;
    // Port code of the camera's USB link.
    static constexpr int kUsbLinkPort = 160;
    // The longest a connection may take while the control answers "connecting", in ms of
    // the clock in force.
    static constexpr long long kConnectWaitMs = 30000;

    // Makes its control with the factory (none: by class id), at InitCameraControl and again
    // for the second attempt.
    explicit CTresselCamera(ControlFactory factory = {});
    ~CTresselCamera() override;

    void InitCameraControl(bool interactive, QWidget* parent) override;
    void SetProgressHandler(CameraProgressHandler handler) { m_events.SetHandler(std::move(handler)); }
    // How many controls were made (tests).
    int ControlsMade() const { return m_controlsMade; }

    int GetOpticalZoom() override;
    void SetOpticalZoom(int n) override;
    int GetDigitalZoom() override;
    void SetDigitalZoom(int n) override;
    int GetFlash() override;
    void SetFlash(int n) override;
    int GetResolution() override;
    void SetResolution(int n) override;
    int GetPortSpeed() override;
    void SetPortSpeed(int v) override;
    std::string GetCameraId() override;
    void SetCameraId(const char* id) override;
    double GetCameraTime() override;
    void SetCameraTime(double date) override;
    std::string GetCameraType() override;
    std::string GetFileName() override;
    int GetPictureCount() override;
    int GetPictureSize() override;
    void SetCancel(bool cancel) override;
    bool IsReady() override;
    void SetCurrentPicture(int number) override;
    void SetFocusMode(int mode) override;
    int GetFocusMode() override;
    int GetFocusPosition() override;
    void SetFocusPosition(int v) override;
    int GetLcdBrightness() override;
    void SetLcdBrightness(int v) override;
    void GetPicture(int size, zel::Variant& bytes) override;
    void EraseLast() override;
    void ErasePicture() override;
    void ReleaseCameraLists() override {}
    std::string GetDisplayName() override { return m_displayName; }
    int GetPictureType() override;
    int GetBatteryLevel() override;
    int GetRemainingCount() override;
    void GetExposure(int& programMode, int& aperture, int& exposureTime) override;
    void SetExposure(int programMode, int aperture, int exposureTime) override;

    static int PictureTypeOf(int resolution);
    // Writes "Port" and "PortSpeed", or deletes both for the USB link; failures are ignored.
    static void SavePortSettings(int port, int speed);

protected:
    int ControlConnect() override;
    int ControlDisconnect() override;
    [[noreturn]] void ThrowCameraError(std::uint32_t code, const std::string& context) override;
    void ControlSetExposureBias(int v) override;
    void ControlSetWhiteBalance(int v) override;
    void ControlSetMetering(int v) override;
    void ControlSetIsoSpeed(int v) override;
    void ControlCapture() override;
    void ControlSetLcdMode(int mode) override;
    int ControlGetFocusCode() override;
    void ControlSetFocusCode(int code) override;
    zel::Variant ControlGetTagRecord() override;
    CPictureInfo* MakePictureInfo(const std::vector<std::uint8_t>& tag, int width, int height, int size,
                                  int whiteBalance, int isoSpeed, int resolution) override;

private:
    void MakeControl();
    void ReleaseControl();
    void ApplyPort(int port, int speed, bool speedFromControl);
    void Status(int& remaining, int& battery);

    ControlFactory m_factory;
    std::string m_displayName;
    int m_controlsMade = 0;
    ControlEventSink m_events;
};

}  // namespace dravik
