#pragma once
// The one class behind every camera model of the module (KorV212.Marvik, KorV212.Istrel, ...):
// a model's data record (ModelData) gives its identity, names, zoom range and option lists;
// every other member of FWK_Camera3 is handed to the object's own generic camera CBase, kept
// in m_oBase from construction to a successful Shutdown, as the delegated-member table
// (ModelMembers.h) says.
//
// Errors: a delegated member puts "<Class>.<label>" in front of the source of any error
// leaving it, through the module's error object or directly as its row says (a few leave it
// untouched); twelve list fillers put "<Class>.FWK_Camera3_<filler>!" in front, the capture
// and external flash mode fillers none. After Shutdown a delegated member fails with error 91
// (object not set) through its own handler; no call is made. Names, zoom range and lists
// answer at any time.
//
// The default interface "_<Class>" (the record's IID) is a dispatch interface with no members:
// a call by name through it finds nothing. IDispatch and FWK_Camera3 reach the camera members.

#include <functional>

#include "FWK_Camera3.h"
#include "ModelData.h"
#include "automation/ComPtr.h"
#include "com/ComObject.h"

namespace KorV2 {

class CModel : public zel::ComObject<CModel, FWKCam2::FWK_Camera3> {
public:
    // The two construction steps, replaceable for tests: pointing the thread's error object
    // at the module's file (range 2100 to 2500), and making the generic camera. An error of
    // either leaves the construction unchanged, and the object is not made.
    struct Construction {
        std::function<void()> initErrorObject;
        std::function<zel::ComPtr<FWKCam2::FWK_Camera3>()> newBase;
    };

    explicit CModel(const ModelData& model, const Construction& construction = {});

    const ModelData& Model() const { return m_model; }

    zel::HRESULT QueryInterface(const zel::Guid& id, void** out) override;

    // --- answered from the model's data ---
    std::string get_CameraName() override { return std::string(m_model.cameraName); }
    std::string get_CameraType() override { return std::string(m_model.cameraType); }
    std::int32_t get_ZoomMin() override { return m_model.zoomMin; }
    std::int32_t get_ZoomMax() override { return m_model.zoomMax; }
    void LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithBias(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& cmb) override;
    void LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& cmb) override;

    // --- handed to the generic camera ---
    std::int32_t get_Bias() override;
    void put_Bias(std::int32_t value) override;
    std::int32_t get_BurstMaxPics() override;
    void put_BurstMaxPics(std::int32_t value) override;
    std::string get_CameraID() override;
    void put_CameraID(const std::string& value) override;
    std::int32_t get_CameraNumber() override;
    void put_CameraNumber(std::int32_t value) override;
    std::int32_t get_CameraStatus() override;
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
    std::int32_t CapturePic(std::int32_t nResolution) override;
    bool CheckForCamera(std::int32_t nPort, std::int32_t nSpeed) override;
    void DeletePic(std::int32_t nPicNum) override;
    zel::Variant DownloadPic(std::int32_t nPicNumber) override;
    zel::Variant EnumerateCameras() override;
    std::int32_t get_ExternalFlashMode() override;
    void put_ExternalFlashMode(std::int32_t value) override;
    std::string get_FileName(std::int32_t nPicNum) override;
    std::int32_t get_FlashMode() override;
    void put_FlashMode(std::int32_t value) override;
    std::int32_t get_FocalLength() override;
    void put_FocalLength(std::int32_t& value) override;
    FWKCam2::FWK_FocusMode3 get_FocusMode() override;
    void put_FocusMode(FWKCam2::FWK_FocusMode3 value) override;
    void GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter) override;
    void GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& nAperture, double& nShutter) override;
    std::int32_t GetPreviewPic(bool fUseCapture, zel::Variant& nResolution) override;
    std::int32_t get_ISO() override;
    void put_ISO(std::int32_t value) override;
    std::int32_t get_LCDBrightness() override;
    void put_LCDBrightness(std::int32_t value) override;
    FWKCam2::FWK_LCDMode3 get_LCDState() override;
    void put_LCDState(FWKCam2::FWK_LCDMode3 value) override;
    std::string Init(std::int32_t nPort, std::int32_t nSpeed) override;
    std::int32_t get_MeteringMode() override;
    void put_MeteringMode(std::int32_t value) override;
    std::int32_t get_NumberOfPics() override;
    void SelectCamera(const std::string& sCameraID) override;
    void SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter) override;
    void Shutdown() override;
    void TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                   std::string& sAperture, std::string& sShutter) override;
    std::int32_t get_WhiteBalance() override;
    void put_WhiteBalance(std::int32_t value) override;
    std::int32_t get_Zoom() override;
    void put_Zoom(std::int32_t& value) override;
    std::int32_t get_BatteryStatus() override;
    std::int32_t get_RemainingPics() override;
    void GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                           std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                           std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                           std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance,
                           std::int32_t& nZoomPosition) override;

private:
    // The default interface: IDispatch without members, counted with the object.
    class DefaultInterface : public zel::IDispatch {
    public:
        explicit DefaultInterface(CModel& owner) : m_owner(owner) {}
        zel::HRESULT QueryInterface(const zel::Guid& id, void** out) override { return m_owner.QueryInterface(id, out); }
        std::uint32_t AddRef() override { return m_owner.AddRef(); }
        std::uint32_t Release() override { return m_owner.Release(); }
        zel::HRESULT GetIDsOfNames(std::string_view, zel::DispId* id) override;
        zel::HRESULT Invoke(zel::DispId, zel::DispatchKind, std::span<zel::Variant>, zel::Variant*, zel::ErrorRecord*,
                            std::uint32_t*) override;

    private:
        CModel& m_owner;
    };

    // Runs call on the generic camera as the delegated member of that row; an error (also the
    // one for a released generic camera) leaves through the row's handler.
    template <class F>
    decltype(auto) Delegate(std::size_t row, F&& call);
    [[noreturn]] void RaiseFrom(std::size_t row, const zel::ErrorRecord& err) const;
    // A list filler of the model's own: the direct handler with "<Class>.FWK_Camera3_<filler>!".
    void Fill(std::string_view filler, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows) const;

    const ModelData& m_model;
    DefaultInterface m_default{*this};
    zel::ComPtr<FWKCam2::FWK_Camera3> m_oBase;
};

}  // namespace KorV2
