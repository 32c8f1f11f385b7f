#pragma once
// The USB camera: CCamera over the maker's USB camera control (class id
// {FB491ECD-CF7A-45CB-8A13-8C68E0D74B59}), every call addressed to one camera number. Beyond
// the shared camera it keeps the supported-camera list Type_S up to date, finds the display
// name of the connected camera, writes a diagnostics record for every failed control call
// and makes its picture information from the control's 76-byte tag record.

#include <string>

#include "camera/CControlCamera.h"
#include "camera/ControlEventSink.h"

class QWidget;

namespace dravik {

class CYarvCamera : public CControlCamera {
public:
    // The control to use; none: created by class id at InitCameraControl.
    explicit CYarvCamera(zel::ComPtr<zel::IDispatch> control = {});
    ~CYarvCamera() override;

    void InitCameraControl(bool interactive, QWidget* parent) override;
    // The control's progress, percent of the picture being read.
    void SetProgressHandler(CameraProgressHandler handler) { m_events.SetHandler(std::move(handler)); }
    int CameraNumber() const { return m_nCamNo; }

    int GetOpticalZoom() override;
    void SetOpticalZoom(int n) override;
    int GetDigitalZoom() override;
    void SetDigitalZoom(int n) override;
    int GetFlash() override;
    void SetFlash(int n) override;
    int GetResolution() override;
    void SetResolution(int n) override;
    int GetPortSpeed() override { return GetIsoSpeed(); }
    void SetPortSpeed(int v) override { SetIsoSpeed(v); }
    std::string GetCameraId() override;
    void SetCameraId(const char* id) override;
    double GetCameraTime() override;
    void SetCameraTime(double date) override;
    std::string GetCameraType() override;
    std::string GetFileName() override;
    int GetPictureCount() override;
    int GetPictureSize() override;
    // A use of the current picture: the control refuses it with the busy error when another
    // program took over the picture this one selected.
    void CheckPictureStillOurs() override { GetPictureSize(); }
    void SetCancel(bool cancel) override;
    bool IsReady() override { return true; }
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
    void ReleaseCameraLists() override;
    std::string GetDisplayName() override { return m_displayName; }
    int GetPictureType() override;
    int GetBatteryLevel() override;
    int GetRemainingCount() override;
    void GetExposure(int& programMode, int& aperture, int& exposureTime) override;
    void SetExposure(int programMode, int aperture, int exposureTime) override;

    // Appends a diagnostics record for a failed call (code, the call's context text).
    void WriteDiagnosticsLog(std::uint32_t code, const char* context);
    // The same with the name the code has where it was met (empty: the table's).
    void WriteDiagnosticsLog(std::uint32_t code, const std::string& name, const char* context);

    // The code mappings between the interface and the control.
    static int FocusToControl(int mode);
    static int FocusFromControl(int code);
    static int ProgramToControl(int mode);
    // The interface's mode for a control code; false for codes without one.
    static bool ProgramFromControl(int code, int& mode);
    static int PictureTypeOf(int resolution);

protected:
    int ControlConnect() override;
    int ControlDisconnect() override;
    std::string ConnectFailure() override { return m_connectFailure; }
    std::string ControlErrorContext(std::uint32_t code, const std::string& description) override;
    [[noreturn]] void ThrowCameraError(std::uint32_t code, const std::string& context) override;
    [[noreturn]] void ThrowConnectError(std::uint32_t code, const std::string& context) override;
    void OnControlError(std::uint32_t code, const char* context) override { WriteDiagnosticsLog(code, context); }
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
    zel::Variant Get(zel::DispId id, const char* context);
    void Let(zel::DispId id, zel::Variant value, const char* context);
    zel::Variant Method(zel::DispId id, std::vector<zel::Variant> args, const char* context);
    // A direct call outside the call frame (set-up): a dispatch error becomes this camera's error.
    zel::Variant Direct(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args);
    void UpdateSupportedList();

    std::string m_displayName;
    std::string m_connectFailure;  // the control's words for the last failed connect
    std::string m_connectName;     // what its code means there, where not the table's name
    int m_nCamNo = -1;
    ControlEventSink m_events;
};

}  // namespace dravik
