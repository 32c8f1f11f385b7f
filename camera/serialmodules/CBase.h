#pragma once
// The generic serial camera of the camera module KorV2 (class KorV212.CBase): the camera
// interface FWK_Camera3 carried out on one serial camera control TRESSELLib.Tressel, which it
// keeps on a hidden window of its own (frmCamHolder) and calls late-bound by dispatch id.
//
// No connection stays open between calls: every member that talks to the camera connects,
// waits for the camera, does its work and disconnects. Connecting polls the control's
// Connect for at most 30 seconds of clock time, letting the event loop run once per poll;
// waiting for the camera polls CameraReady for at most 5 seconds (from the start rounded to
// the whole second) without running the event loop, pausing briefly between polls on the
// clock. Times are taken from zel::Clock::current(), so a test drives them with a
// ManualClock; both waits are measured correctly across midnight.
//
// Built here: identity and status, the connection discipline, Init, CheckForCamera,
// EnumerateCameras, SelectCamera, Shutdown, CameraStatus, CameraNumber, CameraID,
// CameraName, CameraType, ZoomMin, ZoomMax, the picture members (CBasePictures.cpp), the
// settings and exposure members (CBaseSettings.cpp) and the option lists
// (CBaseOptionLists.cpp, OptionLists.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FWK_Camera3.h"
#include "KorV2Errors.h"
#include "_CBase.h"
#include "com/ComObject.h"
#include "frmCamHolder.h"

namespace KorV2 {

// The interface's enumerations, as its member lines name them.
using FWKCam2::FWK_CaptureMode3;
using FWKCam2::FWK_FocusMode3;
using FWKCam2::FWK_LCDMode3;

class CBase : public zel::ComObject<CBase, FWKCam2::FWK_Camera3, _CBase> {
public:
    static constexpr zel::Guid clsid = zel::Guid::parse("{99AE1A87-C7CD-4156-9690-C15847F7CCE7}");
    static constexpr const char* progId = "KorV212.CBase";
    static constexpr const char* kCameraName = "Generic V2.0 SDK Camera";
    // The longest a connection may take, and a camera to come ready (seconds).
    static constexpr double kConnectSeconds = 30.0;
    static constexpr double kReadySeconds = 5.0;
    // The pause between two readiness polls (milliseconds on the clock).
    static constexpr std::int64_t kReadyPollMs = 20;

    CBase() = default;
    // A CBase whose control comes from factory instead of the registered class.
    explicit CBase(frmCamHolder::ControlFactory factory) : m_controlFactory(std::move(factory)) {}
    ~CBase() override;

    zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override
    {
        return FWKCam2::FWK_Camera3::GetIDsOfNames(name, id);
    }
    zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                        zel::ErrorRecord* error, std::uint32_t* argError) override
    {
        return FWKCam2::FWK_Camera3::Invoke(id, kind, args, result, error, argError);
    }
    const zel::DispatchTable* GetTypeInfo() const override { return FWKCam2::FWK_Camera3::GetTypeInfo(); }

    std::string Init(std::int32_t lngPort, std::int32_t lngSpeed) override;
    bool CheckForCamera(std::int32_t nPort, std::int32_t nSpeed) override;
    zel::Variant EnumerateCameras() override;
    void SelectCamera(const std::string& sCameraID) override;
    void Shutdown() override;
    std::int32_t get_CameraStatus() override { return m_lngStatus; }
    std::int32_t get_CameraNumber() override;
    void put_CameraNumber(std::int32_t value) override;
    std::string get_CameraID() override;
    void put_CameraID(const std::string& value) override;
    std::string get_CameraName() override { return kCameraName; }
    std::string get_CameraType() override { return kCameraName; }
    std::int32_t get_ZoomMin() override;
    std::int32_t get_ZoomMax() override;

    // Pictures.
    std::int32_t CapturePic(std::int32_t nResolution) override;
    std::int32_t GetPreviewPic(bool fUseCapture, zel::Variant& nResolution) override;
    zel::Variant DownloadPic(std::int32_t nPicNumber) override;
    void DeletePic(std::int32_t nPicNum) override;
    std::string get_FileName(std::int32_t nPicNum) override;
    void GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& nAperture, double& nShutter) override;
    std::int32_t get_NumberOfPics() override;
    std::int32_t get_RemainingPics() override;
    std::int32_t get_BatteryStatus() override;
    // A serial camera serves one program on its port: nothing is ever taken elsewhere.
    bool get_PicTakenElsewhere(std::int32_t) override { return false; }

    // Settings and exposure.
    std::int32_t get_Bias() override;
    void put_Bias(std::int32_t value) override;
    std::int32_t get_BurstMaxPics() override;
    void put_BurstMaxPics(std::int32_t value) override;
    zel::Date get_CameraTime() override;
    void put_CameraTime(zel::Date value) override;
    std::int32_t get_CameraTimeout() override;
    void put_CameraTimeout(std::int32_t value) override;
    std::int32_t get_CameraTimeoutHost() override;
    void put_CameraTimeoutHost(std::int32_t value) override;
    std::int32_t get_CameraTimeoutLCD() override;
    void put_CameraTimeoutLCD(std::int32_t value) override;
    FWK_CaptureMode3 get_CaptureMode() override;
    void put_CaptureMode(FWK_CaptureMode3 value) override;
    std::int32_t get_ExternalFlashMode() override { return 0; }
    void put_ExternalFlashMode(std::int32_t) override {}
    std::int32_t get_FlashMode() override;
    void put_FlashMode(std::int32_t value) override;
    std::int32_t get_FocalLength() override;
    void put_FocalLength(std::int32_t& value) override;
    FWK_FocusMode3 get_FocusMode() override;
    void put_FocusMode(FWK_FocusMode3 value) override;
    std::int32_t get_ISO() override;
    void put_ISO(std::int32_t value) override;
    std::int32_t get_LCDBrightness() override;
    void put_LCDBrightness(std::int32_t value) override;
    FWK_LCDMode3 get_LCDState() override;
    void put_LCDState(FWK_LCDMode3 value) override;
    std::int32_t get_MeteringMode() override;
    void put_MeteringMode(std::int32_t value) override;
    std::int32_t get_WhiteBalance() override;
    void put_WhiteBalance(std::int32_t value) override;
    std::int32_t get_Zoom() override;
    void put_Zoom(std::int32_t& value) override;
    void GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter) override;
    void SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter) override;
    void GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                           std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                           std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                           std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance,
                           std::int32_t& nZoomPosition) override;
    void TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                   std::string& sAperture, std::string& sShutter) override;

    // Option lists.
    void LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithBias(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& cmb) override;

    // The hidden window (null before Init or EnumerateCameras and after Shutdown).
    const frmCamHolder* Holder() const { return m_frmCamHolder.get(); }
    // The settings Init read from the camera, in the control's units.
    struct CachedSettings {
        double bias;
        std::int32_t iso, metering, whiteBalance, focusMode, programMode, aperture, shutter;
    };
    CachedSettings Cached() const
    {
        return {m_dblBias, m_lngISO, m_lngMeteringMode, m_lngWhiteBalance, m_lngFocusMode, m_lngProgramMode,
                m_lngAperture, m_lngShutter};
    }

private:
    void ConnectCamera();
    void WaitForCamera();
    void DisconnectCamera();
    // The connect loop shared by ConnectCamera and CheckForCamera: the last answer.
    std::int32_t ConnectLoop();
    void CreateHolderIfNone();
    // Puts bias, ISO, metering and white balance to the camera, waiting after each; with
    // skip15 a step the control refuses with failure 15 is passed over.
    void PushPictureSettings(bool skip15);
    // The control's five status values, read inside a connection of their own.
    struct CameraStatusRecord {
        std::int32_t first, second, third, remaining, battery;
    };
    CameraStatusRecord ReadCameraStatus();
    // Runs f; an error goes on with source in front, after a disconnect or plainly.
    template <class F>
    decltype(auto) Disconnecting(std::string_view source, F&& f);
    template <class F>
    decltype(auto) Plain(std::string_view source, F&& f);
    // Connect, put, (wait,) read the same member back as a 32-bit number, disconnect.
    std::int32_t WriteAndReadBack(zel::DispId id, zel::Variant value, bool wait);
    zel::Variant ReadDirect(zel::DispId id);
    void WriteDirect(zel::DispId id, zel::Variant value);

    zel::Variant CamGet(zel::DispId id);
    void CamLet(zel::DispId id, zel::Variant value);
    zel::Variant CamMethod(zel::DispId id, std::vector<zel::Variant> args = {});

    frmCamHolder::ControlFactory m_controlFactory;
    std::unique_ptr<frmCamHolder> m_frmCamHolder;
    zel::IDispatch* m_cam = nullptr;
    std::int32_t m_lngStatus = 0;
    std::int32_t m_lngCameraNumber = 0;
    std::int32_t m_lngCaptureFlag = 0;
    std::int32_t m_lngBurstMaxPics = 0;
    std::int32_t m_lngFlashMode = 0;
    std::int32_t m_lngLCDMode = 0;
    double m_dblBias = 0.0;
    std::int32_t m_lngISO = 0;
    std::int32_t m_lngMeteringMode = 0;
    std::int32_t m_lngWhiteBalance = 0;
    std::int32_t m_lngFocusMode = 0;
    std::int32_t m_lngProgramMode = 0;
    std::int32_t m_lngAperture = 0;
    std::int32_t m_lngShutter = 0;
};

}  // namespace KorV2
