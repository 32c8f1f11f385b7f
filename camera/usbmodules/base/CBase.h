#pragma once
// The generic USB camera of the camera module KorV33 (class KorV331.CBase): every member of
// the camera interface FWK_Camera3 carried out on one USB camera control YarvNV, which it
// keeps on a hidden holder and calls late-bound by dispatch id only, always passing the
// camera number by reference first. The model classes of the module each hold one CBase and
// pass their calls on to it.
//
// State: the camera number, the status bits of FWK_CameraStatus3 and a cache of the camera's
// settings that every capture sends to the camera again. The connection, once opened, stays
// open between calls; only CheckForCamera, EnumerateCameras (and SelectCamera through it) and
// Shutdown close it. Every wait for the camera polls its ready state for at most 5 seconds
// by the current zel::Clock, pausing between polls.
//
// Errors: each member puts "CBase.<member>!" ("(Get)"/"(Set)" for properties) in front of the
// source of any error passing through it and raises it again through the module's error
// object, whose texts are the module's own table (2100 to 2500).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FWK_Camera3.h"
#include "OptionLists.h"
#include "YARVNVLib.h"
#include "com/ComObject.h"
#include "_CBase.h"
#include "frmCamHolder.h"

namespace KorV33 {

class CBase : public zel::ComObject<CBase, FWKCam2::FWK_Camera3, _CBase> {
public:
    static constexpr zel::Guid clsid = zel::Guid::parse("{5B98A94B-7260-4428-A5B1-8AAA7BFAABD0}");
    static constexpr const char* progId = "KorV331.CBase";
    // How long a camera may take to come ready, and the pause between two polls.
    static constexpr std::int64_t kReadyTimeoutMs = 5000;
    static constexpr std::int64_t kReadyPollMs = 20;

    CBase() = default;
    // A CBase whose control comes from `factory` instead of the registered class.
    explicit CBase(frmCamHolder::ControlFactory factory) : m_controlFactory(std::move(factory)) {}

    // The quality list of the model class that owns this generic camera. A capture or preview
    // at a code the list offers with a stated picture kind names its picture by that kind
    // ("tif" for a TIFF even at a code the generic rule calls raw); any other code keeps the
    // generic rule (below 32 "jpg", up to 47 "tif", from 48 "raw"). The code sent is the same.
    void SetOwnerQuality(OptionList rows) { m_ownerQuality = rows; }
    ~CBase() override;

    // Late binding, the same through either interface.
    zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override
    {
        return FWK_Camera3::GetIDsOfNames(name, id);
    }
    zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                        zel::ErrorRecord* error, std::uint32_t* argError) override
    {
        return FWK_Camera3::Invoke(id, kind, args, result, error, argError);
    }
    const zel::DispatchTable* GetTypeInfo() const override { return FWK_Camera3::GetTypeInfo(); }

    // --- lifecycle and connection ---
    std::string Init(std::int32_t nPort, std::int32_t nSpeed) override;
    void Shutdown() override;
    bool CheckForCamera(std::int32_t nPort, std::int32_t nSpeed) override;
    zel::Variant EnumerateCameras() override;
    void SelectCamera(const std::string& sCameraID) override;
    std::int32_t get_CameraNumber() override { return m_nCameraNumber; }
    void put_CameraNumber(std::int32_t value) override { m_nCameraNumber = value; }
    std::int32_t get_CameraStatus() override { return m_nStatus; }

    // --- capture, preview and download ---
    std::int32_t CapturePic(std::int32_t nResolution) override;
    std::int32_t GetPreviewPic(bool fUseCapture, zel::Variant& nResolution) override;
    zel::Variant DownloadPic(std::int32_t nPicNumber) override;
    void DeletePic(std::int32_t nPicNum) override;
    std::string get_FileName(std::int32_t nPicNum) override;
    void GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& nAperture, double& nShutter) override;
    std::int32_t get_NumberOfPics() override;
    std::int32_t get_RemainingPics() override;
    std::int32_t get_BatteryStatus() override;
    bool get_PicTakenElsewhere(std::int32_t nPicNum) override;
    void GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                           std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                           std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                           std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance,
                           std::int32_t& nZoomPosition) override;
    void GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter) override;
    void SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter) override;
    void TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                   std::string& sAperture, std::string& sShutter) override;

    // --- settings ---
    std::int32_t get_Bias() override;
    void put_Bias(std::int32_t value) override;
    std::int32_t get_BurstMaxPics() override;
    void put_BurstMaxPics(std::int32_t value) override;
    std::string get_CameraID() override;
    void put_CameraID(const std::string& value) override;
    zel::Date get_CameraTime() override;
    void put_CameraTime(zel::Date value) override;
    std::int32_t get_CameraTimeout() override;
    void put_CameraTimeout(std::int32_t value) override;
    std::int32_t get_CameraTimeoutHost() override;
    void put_CameraTimeoutHost(std::int32_t value) override;
    std::int32_t get_CameraTimeoutLCD() override;
    void put_CameraTimeoutLCD(std::int32_t value) override;
    FWKCam2::FWK_CaptureMode3 get_CaptureMode() override;
    void put_CaptureMode(FWKCam2::FWK_CaptureMode3 value) override;
    std::int32_t get_ExternalFlashMode() override { return m_tCaptureProp.external_flash_mode; }
    void put_ExternalFlashMode(std::int32_t value) override { m_tCaptureProp.external_flash_mode = value; }
    std::int32_t get_FlashMode() override;
    void put_FlashMode(std::int32_t value) override;
    std::int32_t get_FocalLength() override;
    void put_FocalLength(std::int32_t& value) override;
    FWKCam2::FWK_FocusMode3 get_FocusMode() override;
    void put_FocusMode(FWKCam2::FWK_FocusMode3 value) override;
    std::int32_t get_ISO() override;
    void put_ISO(std::int32_t value) override;
    std::int32_t get_LCDBrightness() override;
    void put_LCDBrightness(std::int32_t value) override;
    FWKCam2::FWK_LCDMode3 get_LCDState() override;
    void put_LCDState(FWKCam2::FWK_LCDMode3 value) override;
    std::int32_t get_MeteringMode() override;
    void put_MeteringMode(std::int32_t value) override;
    std::int32_t get_WhiteBalance() override;
    void put_WhiteBalance(std::int32_t value) override;
    std::int32_t get_Zoom() override;
    void put_Zoom(std::int32_t& value) override;

    // --- names, zoom range and option lists ---
    std::string get_CameraName() override { return kCameraName; }
    std::string get_CameraType() override { return kCameraName; }
    std::int32_t get_ZoomMin() override { return 0; }
    std::int32_t get_ZoomMax() override { return 1000; }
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

    static constexpr const char* kCameraName = "Generic V3.0 SDK Camera";

private:
    // Connection helpers every camera operation goes through.
    void ConnectCamera(bool fRaise);
    void DisconnectCamera(bool fOnlyIfConnected);
    void WaitForCamera();

    // Calls to the control: the camera number by reference first, then the arguments.
    zel::Variant CamGet(zel::DispId id);
    void CamLet(zel::DispId id, zel::Variant value);
    zel::Variant CamMethod(zel::DispId id, std::vector<zel::Variant> args = {});
    template <class Record>
    Record CamGetRecord(zel::DispId id);
    template <class Record>
    void CamSetRecord(zel::DispId id, const Record& record);
    void CreateHolderIfNone();

    // The exposure record built from the cache.
    YARVNVLib::YarvExposureProp ExposureRecord() const;
    // Sends the kept capture settings (all but zoom and LCD mode) before a capture.
    void PushSettings(bool forPreview);

    frmCamHolder::ControlFactory m_controlFactory;
    std::unique_ptr<frmCamHolder> m_frmCamHolder;
    std::int32_t m_nCameraCount = 0;
    std::int32_t m_nCameraNumber = 0;
    std::int32_t m_nStatus = 0;
    std::int32_t m_nLCDMode = 0;
    double m_dBias = 0.0;
    std::int32_t m_nFlashMode = 0;
    std::int32_t m_nFocusMode = 0;
    std::int32_t m_nFocusPosition = 0;
    std::int32_t m_nISO = 0;
    std::int32_t m_nMeteringMode = 0;
    std::int32_t m_nWhiteBalance = 0;
    std::int32_t m_nZoom = 0;
    YARVNVLib::YarvCaptureProp m_tCaptureProp{};
    std::string m_sFileExt;
    OptionList m_ownerQuality;  // the owning model's quality rows; empty for a generic camera
    std::int32_t m_nExposureMode = 0;
    std::int32_t m_nAperture = 0;
    std::int32_t m_nShutterTime = 0;
    // The picture whose bytes DownloadPic read last, by its number then and its name: a
    // DeletePic of that number erases only the picture of that name.
    std::int32_t m_downloadedNumber = 0;
    std::string m_downloadedName;
};

template <class Record>
Record CBase::CamGetRecord(zel::DispId id)
{
    zel::SafeArray bytes = YARVNVLib::RecordBuffer<Record>();
    CamMethod(id, {zel::Variant::byRef(&bytes)});
    return YARVNVLib::RecordFrom<Record>(bytes);
}

template <class Record>
void CBase::CamSetRecord(zel::DispId id, const Record& record)
{
    zel::SafeArray bytes = YARVNVLib::RecordBytes(record);
    CamMethod(id, {zel::Variant::byRef(&bytes)});
}

}  // namespace KorV33
