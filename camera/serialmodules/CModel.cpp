#include "CModel.h"

#include <string>

#include "CBase.h"
#include "KorV2Errors.h"
#include "ModelMembers.h"

namespace KorV2 {

using FWKCam2::FWK_Camera3;
using zel::DispatchKind;
using zel::ErrorRecord;

namespace {

constexpr DispatchKind Get = DispatchKind::Get;
constexpr DispatchKind Let = DispatchKind::Let;
constexpr DispatchKind Method = DispatchKind::Method;

}  // namespace

CModel::CModel(const ModelData& model, const Construction& construction) : m_model(model)
{
    // Every construction points the thread's error object at the module again.
    if (construction.initErrorObject)
        construction.initErrorObject();
    else
        g_oErr().Init(ModuleFile(), 2100, 2500);
    if (construction.newBase)
        m_oBase = construction.newBase();
    else
        m_oBase = zel::ComPtr<FWK_Camera3>(CBase::create().get());
}

zel::HRESULT CModel::QueryInterface(const zel::Guid& id, void** out)
{
    if (out != nullptr && id == m_model.iid) {
        AddRef();
        *out = static_cast<zel::IDispatch*>(&m_default);
        return zel::S_OK;
    }
    return ComObject::QueryInterface(id, out);
}

zel::HRESULT CModel::DefaultInterface::GetIDsOfNames(std::string_view, zel::DispId* id)
{
    if (id != nullptr)
        *id = zel::DISPID_UNKNOWN;
    return zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT CModel::DefaultInterface::Invoke(zel::DispId, zel::DispatchKind, std::span<zel::Variant>, zel::Variant*,
                                              zel::ErrorRecord*, std::uint32_t*)
{
    return zel::DISP_E_MEMBERNOTFOUND;
}

void CModel::RaiseFrom(std::size_t row, const ErrorRecord& err) const
{
    const DelegatedMember& member = kDelegatedMembers[row];
    const std::string label = std::string(m_model.className) + "." + std::string(member.label);
    if (member.route == Route::None)
        throw err;
    if (member.route == Route::ErrorObject)
        RaisePlain(label, err);
    ErrorRecord direct = err;
    direct.setSource(label + err.source());
    throw direct;
}

template <class F>
decltype(auto) CModel::Delegate(std::size_t row, F&& call)
{
    try {
        if (!m_oBase)
            throw ErrorRecord::objectNotSet();
        return call(*m_oBase);
    } catch (const ErrorRecord& e) {
        RaiseFrom(row, e);
    }
}

void CModel::Fill(std::string_view filler, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows) const
{
    // The capture and external flash mode fillers let an error through untouched.
    const bool unprefixed = filler == "LoadComboWithCaptureModes" || filler == "LoadComboWithExternalFlashModes";
    FillOptionList(unprefixed ? std::string() : std::string(m_model.className) + ".FWK_Camera3_" + std::string(filler) + "!",
                   cmb, rows);
}

// --- answered from the model's data ---

void CModel::LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithApertures", cmb, m_model.apertures);
}
void CModel::LoadComboWithBias(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithBias", cmb, m_model.bias); }
void CModel::LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithCaptureModes", cmb, m_model.captureModes);
}
void CModel::LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithExternalFlashModes", cmb, m_model.externalFlashModes);
}
void CModel::LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithFlashModes", cmb, m_model.flashModes);
}
void CModel::LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithFocusModes", cmb, m_model.focusModes);
}
void CModel::LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithISOs", cmb, m_model.isos); }
void CModel::LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithMeteringModes", cmb, m_model.meteringModes);
}
void CModel::LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithPorts", cmb, m_model.ports); }
void CModel::LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithSpeeds", cmb, m_model.speeds); }
void CModel::LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithProgramModes", cmb, m_model.programModes);
}
void CModel::LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithQuality", cmb, m_model.quality);
}
void CModel::LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithShutters", cmb, m_model.shutters);
}
void CModel::LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithWhiteBalance", cmb, m_model.whiteBalance);
}

// --- handed to the generic camera ---

#define KORV2_ROW(member, kind) DelegatedRow(#member, kind)

std::int32_t CModel::get_Bias() { return Delegate(KORV2_ROW(Bias, Get), [&](FWK_Camera3& b) { return b.get_Bias(); }); }
void CModel::put_Bias(std::int32_t value) { Delegate(KORV2_ROW(Bias, Let), [&](FWK_Camera3& b) { b.put_Bias(value); }); }
std::int32_t CModel::get_BurstMaxPics()
{
    return Delegate(KORV2_ROW(BurstMaxPics, Get), [&](FWK_Camera3& b) { return b.get_BurstMaxPics(); });
}
void CModel::put_BurstMaxPics(std::int32_t value)
{
    Delegate(KORV2_ROW(BurstMaxPics, Let), [&](FWK_Camera3& b) { b.put_BurstMaxPics(value); });
}
std::string CModel::get_CameraID()
{
    return Delegate(KORV2_ROW(CameraID, Get), [&](FWK_Camera3& b) { return b.get_CameraID(); });
}
void CModel::put_CameraID(const std::string& value)
{
    Delegate(KORV2_ROW(CameraID, Let), [&](FWK_Camera3& b) { b.put_CameraID(value); });
}
std::int32_t CModel::get_CameraNumber()
{
    return Delegate(KORV2_ROW(CameraNumber, Get), [&](FWK_Camera3& b) { return b.get_CameraNumber(); });
}
void CModel::put_CameraNumber(std::int32_t value)
{
    Delegate(KORV2_ROW(CameraNumber, Let), [&](FWK_Camera3& b) { b.put_CameraNumber(value); });
}
std::int32_t CModel::get_CameraStatus()
{
    return Delegate(KORV2_ROW(CameraStatus, Get), [&](FWK_Camera3& b) { return b.get_CameraStatus(); });
}
zel::Date CModel::get_CameraTime()
{
    return Delegate(KORV2_ROW(CameraTime, Get), [&](FWK_Camera3& b) { return b.get_CameraTime(); });
}
void CModel::put_CameraTime(zel::Date value)
{
    Delegate(KORV2_ROW(CameraTime, Let), [&](FWK_Camera3& b) { b.put_CameraTime(value); });
}
std::int32_t CModel::get_CameraTimeout()
{
    return Delegate(KORV2_ROW(CameraTimeout, Get), [&](FWK_Camera3& b) { return b.get_CameraTimeout(); });
}
void CModel::put_CameraTimeout(std::int32_t value)
{
    Delegate(KORV2_ROW(CameraTimeout, Let), [&](FWK_Camera3& b) { b.put_CameraTimeout(value); });
}
std::int32_t CModel::get_CameraTimeoutHost()
{
    return Delegate(KORV2_ROW(CameraTimeoutHost, Get), [&](FWK_Camera3& b) { return b.get_CameraTimeoutHost(); });
}
void CModel::put_CameraTimeoutHost(std::int32_t value)
{
    Delegate(KORV2_ROW(CameraTimeoutHost, Let), [&](FWK_Camera3& b) { b.put_CameraTimeoutHost(value); });
}
std::int32_t CModel::get_CameraTimeoutLCD()
{
    return Delegate(KORV2_ROW(CameraTimeoutLCD, Get), [&](FWK_Camera3& b) { return b.get_CameraTimeoutLCD(); });
}
void CModel::put_CameraTimeoutLCD(std::int32_t value)
{
    Delegate(KORV2_ROW(CameraTimeoutLCD, Let), [&](FWK_Camera3& b) { b.put_CameraTimeoutLCD(value); });
}
FWKCam2::FWK_CaptureMode3 CModel::get_CaptureMode()
{
    return Delegate(KORV2_ROW(CaptureMode, Get), [&](FWK_Camera3& b) { return b.get_CaptureMode(); });
}
void CModel::put_CaptureMode(FWKCam2::FWK_CaptureMode3 value)
{
    Delegate(KORV2_ROW(CaptureMode, Let), [&](FWK_Camera3& b) { b.put_CaptureMode(value); });
}
std::int32_t CModel::CapturePic(std::int32_t nResolution)
{
    return Delegate(KORV2_ROW(CapturePic, Method), [&](FWK_Camera3& b) { return b.CapturePic(nResolution); });
}
bool CModel::CheckForCamera(std::int32_t nPort, std::int32_t nSpeed)
{
    return Delegate(KORV2_ROW(CheckForCamera, Method), [&](FWK_Camera3& b) { return b.CheckForCamera(nPort, nSpeed); });
}
void CModel::DeletePic(std::int32_t nPicNum)
{
    Delegate(KORV2_ROW(DeletePic, Method), [&](FWK_Camera3& b) { b.DeletePic(nPicNum); });
}
zel::Variant CModel::DownloadPic(std::int32_t nPicNumber)
{
    return Delegate(KORV2_ROW(DownloadPic, Method), [&](FWK_Camera3& b) { return b.DownloadPic(nPicNumber); });
}
zel::Variant CModel::EnumerateCameras()
{
    return Delegate(KORV2_ROW(EnumerateCameras, Method), [&](FWK_Camera3& b) { return b.EnumerateCameras(); });
}
std::int32_t CModel::get_ExternalFlashMode()
{
    return Delegate(KORV2_ROW(ExternalFlashMode, Get), [&](FWK_Camera3& b) { return b.get_ExternalFlashMode(); });
}
void CModel::put_ExternalFlashMode(std::int32_t value)
{
    Delegate(KORV2_ROW(ExternalFlashMode, Let), [&](FWK_Camera3& b) { b.put_ExternalFlashMode(value); });
}
std::string CModel::get_FileName(std::int32_t nPicNum)
{
    return Delegate(KORV2_ROW(FileName, Get), [&](FWK_Camera3& b) { return b.get_FileName(nPicNum); });
}
std::int32_t CModel::get_FlashMode()
{
    return Delegate(KORV2_ROW(FlashMode, Get), [&](FWK_Camera3& b) { return b.get_FlashMode(); });
}
void CModel::put_FlashMode(std::int32_t value)
{
    Delegate(KORV2_ROW(FlashMode, Let), [&](FWK_Camera3& b) { b.put_FlashMode(value); });
}
std::int32_t CModel::get_FocalLength()
{
    return Delegate(KORV2_ROW(FocalLength, Get), [&](FWK_Camera3& b) { return b.get_FocalLength(); });
}
void CModel::put_FocalLength(std::int32_t& value)
{
    Delegate(KORV2_ROW(FocalLength, Let), [&](FWK_Camera3& b) {
        std::int32_t copy = value;
        b.put_FocalLength(copy);
    });
}
FWKCam2::FWK_FocusMode3 CModel::get_FocusMode()
{
    return Delegate(KORV2_ROW(FocusMode, Get), [&](FWK_Camera3& b) { return b.get_FocusMode(); });
}
void CModel::put_FocusMode(FWKCam2::FWK_FocusMode3 value)
{
    Delegate(KORV2_ROW(FocusMode, Let), [&](FWK_Camera3& b) { b.put_FocusMode(value); });
}
void CModel::GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter)
{
    if (m_model.noExposure) {
        nMode = 0;
        nAperture = 0.0;
        nShutter = 0.0;
        return;
    }
    Delegate(KORV2_ROW(GetExposureProps, Method),
             [&](FWK_Camera3& b) { b.GetExposureProps(nMode, nAperture, nShutter); });
}
void CModel::GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& nAperture, double& nShutter)
{
    Delegate(KORV2_ROW(GetPicProps, Method),
             [&](FWK_Camera3& b) { b.GetPicProps(lngPicNum, nMode, nAperture, nShutter); });
}
std::int32_t CModel::GetPreviewPic(bool fUseCapture, zel::Variant& nResolution)
{
    return Delegate(KORV2_ROW(GetPreviewPic, Method),
                    [&](FWK_Camera3& b) { return b.GetPreviewPic(fUseCapture, nResolution); });
}
std::int32_t CModel::get_ISO() { return Delegate(KORV2_ROW(ISO, Get), [&](FWK_Camera3& b) { return b.get_ISO(); }); }
void CModel::put_ISO(std::int32_t value) { Delegate(KORV2_ROW(ISO, Let), [&](FWK_Camera3& b) { b.put_ISO(value); }); }
std::int32_t CModel::get_LCDBrightness()
{
    return Delegate(KORV2_ROW(LCDBrightness, Get), [&](FWK_Camera3& b) { return b.get_LCDBrightness(); });
}
void CModel::put_LCDBrightness(std::int32_t value)
{
    Delegate(KORV2_ROW(LCDBrightness, Let), [&](FWK_Camera3& b) { b.put_LCDBrightness(value); });
}
FWKCam2::FWK_LCDMode3 CModel::get_LCDState()
{
    return Delegate(KORV2_ROW(LCDState, Get), [&](FWK_Camera3& b) { return b.get_LCDState(); });
}
void CModel::put_LCDState(FWKCam2::FWK_LCDMode3 value)
{
    Delegate(KORV2_ROW(LCDState, Let), [&](FWK_Camera3& b) { b.put_LCDState(value); });
}
std::string CModel::Init(std::int32_t nPort, std::int32_t nSpeed)
{
    Delegate(KORV2_ROW(Init, Method), [&](FWK_Camera3& b) { b.Init(nPort, nSpeed); });
    return {};
}
std::int32_t CModel::get_MeteringMode()
{
    return Delegate(KORV2_ROW(MeteringMode, Get), [&](FWK_Camera3& b) { return b.get_MeteringMode(); });
}
void CModel::put_MeteringMode(std::int32_t value)
{
    Delegate(KORV2_ROW(MeteringMode, Let), [&](FWK_Camera3& b) { b.put_MeteringMode(value); });
}
std::int32_t CModel::get_NumberOfPics()
{
    return Delegate(KORV2_ROW(NumberOfPics, Get), [&](FWK_Camera3& b) { return b.get_NumberOfPics(); });
}
void CModel::SelectCamera(const std::string& sCameraID)
{
    Delegate(KORV2_ROW(SelectCamera, Method), [&](FWK_Camera3& b) { b.SelectCamera(sCameraID); });
}
void CModel::SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter)
{
    if (m_model.noExposure)
        return;
    Delegate(KORV2_ROW(SetExposureProps, Method),
             [&](FWK_Camera3& b) { b.SetExposureProps(fMode, nAperture, nShutter); });
}
void CModel::Shutdown()
{
    Delegate(KORV2_ROW(Shutdown, Method), [&](FWK_Camera3& b) {
        b.Shutdown();
        m_oBase = nullptr;
    });
}
void CModel::TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                       std::string& sAperture, std::string& sShutter)
{
    Delegate(KORV2_ROW(TranslateExposureSettings, Method), [&](FWK_Camera3& b) {
        b.TranslateExposureSettings(nMode, nAperture, nShutter, sMode, sAperture, sShutter);
    });
}
std::int32_t CModel::get_WhiteBalance()
{
    return Delegate(KORV2_ROW(WhiteBalance, Get), [&](FWK_Camera3& b) { return b.get_WhiteBalance(); });
}
void CModel::put_WhiteBalance(std::int32_t value)
{
    Delegate(KORV2_ROW(WhiteBalance, Let), [&](FWK_Camera3& b) { b.put_WhiteBalance(value); });
}
std::int32_t CModel::get_Zoom() { return Delegate(KORV2_ROW(Zoom, Get), [&](FWK_Camera3& b) { return b.get_Zoom(); }); }
void CModel::put_Zoom(std::int32_t& value)
{
    Delegate(KORV2_ROW(Zoom, Let), [&](FWK_Camera3& b) {
        std::int32_t copy = value;
        b.put_Zoom(copy);
    });
}
std::int32_t CModel::get_BatteryStatus()
{
    return Delegate(KORV2_ROW(BatteryStatus, Get), [&](FWK_Camera3& b) { return b.get_BatteryStatus(); });
}
std::int32_t CModel::get_RemainingPics()
{
    return Delegate(KORV2_ROW(RemainingPics, Get), [&](FWK_Camera3& b) { return b.get_RemainingPics(); });
}
void CModel::GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                               std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                               std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                               std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance, std::int32_t& nZoomPosition)
{
    Delegate(KORV2_ROW(GetCameraDefaults, Method), [&](FWK_Camera3& b) {
        b.GetCameraDefaults(nExposureProgram, nAperture, nShutter, nBias, nCaptureMode, nExternalFlashMode, nFlashMode,
                            nFocusPosition, nFocusMode, nISO, nMeteringMode, nWhiteBalance, nZoomPosition);
    });
}

#undef KORV2_ROW

}  // namespace KorV2
