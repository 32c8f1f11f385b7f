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
// CameraName, CameraType, ZoomMin, ZoomMax and the picture members (CBasePictures.cpp).
// Every other member of the interface refuses with 2100 until it is built.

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

// The camera interface with every member refusing with 2100; CBase overrides what it does.
class FWK_Camera3ToCome : public FWKCam2::FWK_Camera3 {
public:
    using Base = FWKCam2::FWK_Camera3;
#include "CBaseMembersToCome.h"
#include "FWK_Camera3.members"
#include "com/DescribeEnd.h"
};

class CBase : public zel::ComObject<CBase, FWK_Camera3ToCome, _CBase> {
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
