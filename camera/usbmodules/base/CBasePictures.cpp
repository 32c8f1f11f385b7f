// CBase: capture, preview, download, the picture and battery counters, the camera defaults
// and the exposure helpers.
#include <cmath>
#include <limits>

#include "CBase.h"
#include "CameraFileName.h"
#include "KorV33Errors.h"
#include "automation/Clock.h"
#include "automation/Conversion.h"
#include "automation/SafeArray.h"

namespace KorV33 {

using zel::ErrorRecord;
using zel::Variant;
using namespace YARVNVLib;

namespace {

constexpr zel::DispId kPropPicCount = 5;
constexpr zel::DispId kPropCurrentPicture = 13;
constexpr zel::DispId kPropFocusMode = 16;
constexpr zel::DispId kPropFlash = 17;
constexpr zel::DispId kPropResolution = 18;
constexpr zel::DispId kPropWhiteBalance = 20;
constexpr zel::DispId kPropExpoBias = 21;
constexpr zel::DispId kPropMetering = 22;
constexpr zel::DispId kPropIsoSpeed = 23;
constexpr zel::DispId kPropFocusPosition = 24;
constexpr zel::DispId kPropPicSize = 26;
constexpr zel::DispId kPropFileName = 28;
constexpr zel::DispId kGetPicture = 35;
constexpr zel::DispId kErasePicture = 38;
constexpr zel::DispId kPreview = 41;
constexpr zel::DispId kCapture = 42;
constexpr zel::DispId kSetCaptureProp = 48;
constexpr zel::DispId kGetCameraProp = 49;
constexpr zel::DispId kGetPicTagProp = 51;
constexpr zel::DispId kGetExposureProp = 54;
constexpr zel::DispId kSetExposureProp = 55;

// The control's busy error: another program is using the camera, or took over the picture.
constexpr std::int32_t kCameraBusy = zel::hresultOf(0x8004001E);

// The file extension of a picture-quality code: the kind the owner's row states, else the
// generic rule.
std::string FileExtension(OptionList ownerQuality, std::int32_t quality)
{
    const PictureKind stated = KindOfQuality(ownerQuality, quality);
    if (stated != PictureKind::Unstated)
        return std::string(ExtensionOf(stated));
    if (quality < 32)
        return "jpg";
    return quality < 48 ? "tif" : "raw";
}

// A 32-bit whole number, rounded half to even; overflow (6) outside the range.
std::int32_t ToLong(double v)
{
    return static_cast<std::int32_t>(zel::Conversion::toInteger(v, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
}

// numerator / denominator as the runtime divides: 11 for a zero denominator, 6 for 0 / 0.
double Quotient(std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        throw numerator == 0 ? ErrorRecord::overflow() : ErrorRecord::runtime(11);
    return static_cast<double>(numerator) / denominator;
}

}  // namespace

YarvExposureProp CBase::ExposureRecord() const
{
    YarvExposureProp record{};
    record.program_mode = static_cast<YarvExposureMode>(m_nExposureMode);
    record.aperture_number_numerator = m_nAperture;
    record.aperture_number_denominator = 10;
    record.Exposure_Time = m_nShutterTime;
    record.em_option_1 = 0;
    return record;
}

std::int32_t CBase::CapturePic(std::int32_t nResolution)
{
    return Guard("CBase.CapturePic!", [&] {
        m_sFileExt = FileExtension(m_ownerQuality, nResolution);
        ConnectCamera(true);
        const auto camera = CamGetRecord<YarvCameraProp>(kGetCameraProp);
        if (m_tCaptureProp.take_mode != YARV_CM_BUFFER && camera.extnal_remaining_count == 0)
            g_oErr().Raise(2120);
        WaitForCamera();
        CamLet(kPropResolution, Variant(nResolution));
        WaitForCamera();
        CamSetRecord(kSetCaptureProp, m_tCaptureProp);
        WaitForCamera();
        CamLet(kPropExpoBias, Variant(ToLong(m_dBias)));
        WaitForCamera();
        CamLet(kPropIsoSpeed, Variant(m_nISO));
        WaitForCamera();
        CamLet(kPropMetering, Variant(m_nMeteringMode));
        WaitForCamera();
        CamLet(kPropWhiteBalance, Variant(m_nWhiteBalance));
        WaitForCamera();
        CamLet(kPropFlash, Variant(m_nFlashMode));
        WaitForCamera();
        CamLet(kPropFocusMode, Variant(m_nFocusMode));
        WaitForCamera();
        CamLet(kPropFocusPosition, Variant(m_nFocusPosition));
        WaitForCamera();
        CamSetRecord(kSetExposureProp, ExposureRecord());
        WaitForCamera();
        CamMethod(kCapture);
        return CamGet(kPropPicCount).toI4();
    });
}

std::int32_t CBase::GetPreviewPic(bool fUseCapture, zel::Variant& nResolution)
{
    return Guard("CBase.GetPreviewPic!", [&] {
        if (!fUseCapture) {
            ConnectCamera(true);
            CamMethod(kPreview);
            return 0;
        }
        // The caller's variable learns the quality used (by reference or held directly).
        auto tellCaller = [&](const Variant& v) {
            if (nResolution.isByRef())
                nResolution.store(v);
            else
                nResolution = v;
        };
        // A left-out quality counts as -1, which stands for the first quality, 1.
        if (nResolution.isMissing() || nResolution.deref().isEmpty() || nResolution.toI4() == -1)
            tellCaller(Variant(1));
        const std::int32_t requested = nResolution.toI4();
        m_sFileExt = FileExtension(m_ownerQuality, requested);
        ConnectCamera(true);
        const Variant previous = CamGet(kPropResolution);
        WaitForCamera();
        CamLet(kPropResolution, Variant(requested));
        WaitForCamera();
        const Variant accepted = CamGet(kPropResolution);
        tellCaller(accepted);
        WaitForCamera();
        CamLet(kPropExpoBias, Variant(ToLong(m_dBias)));
        WaitForCamera();
        CamLet(kPropIsoSpeed, Variant(m_nISO));
        WaitForCamera();
        CamLet(kPropMetering, Variant(m_nMeteringMode));
        WaitForCamera();
        CamLet(kPropWhiteBalance, Variant(m_nWhiteBalance));
        WaitForCamera();
        CamLet(kPropFocusMode, Variant(m_nFocusMode));
        WaitForCamera();
        CamLet(kPropFocusPosition, Variant(m_nFocusPosition));
        WaitForCamera();
        CamLet(kPropFlash, Variant(m_nFlashMode));
        // Burst mode is switched off for this one picture. When the picture fails, the kept
        // mode is still burst, so the host's setting is not lost and the next capture sends it.
        const bool restoreBurst = m_tCaptureProp.take_mode == YARV_CM_CONTINUOUS;
        if (restoreBurst)
            m_tCaptureProp.take_mode = YARV_CM_NORMAL;
        std::int32_t result = 0;
        try {
            WaitForCamera();
            CamSetRecord(kSetCaptureProp, m_tCaptureProp);
            WaitForCamera();
            CamSetRecord(kSetExposureProp, ExposureRecord());
            WaitForCamera();
            CamMethod(kCapture);
            WaitForCamera();
            result = CamGet(kPropPicCount).toI4();
            WaitForCamera();
            CamLet(kPropResolution, previous);
        } catch (const ErrorRecord&) {
            if (restoreBurst)
                m_tCaptureProp.take_mode = YARV_CM_CONTINUOUS;
            throw;
        }
        if (restoreBurst) {
            m_tCaptureProp.take_mode = YARV_CM_CONTINUOUS;
            CamSetRecord(kSetCaptureProp, m_tCaptureProp);
        }
        return result;
    });
}

zel::Variant CBase::DownloadPic(std::int32_t nPicNumber)
{
    return Guard("CBase.DownloadPic!", [&] {
        ConnectCamera(true);
        CamLet(kPropCurrentPicture, Variant(nPicNumber));
        WaitForCamera();
        std::int32_t size = CamGet(kPropPicSize).toI4();
        if (size == 0)
            return Variant();
        if (size < 0)
            throw ErrorRecord::overflow();
        zel::SafeArray bytes = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(size)));
        WaitForCamera();
        m_downloadedNumber = 0;
        m_downloadedName.clear();
        CamMethod(kGetPicture, {Variant::byRef(&size), Variant::byRef(&bytes)});
        // The name of the picture these bytes are, for a DeletePic of its number to make sure
        // it erases this picture (another program's erases may renumber the pictures). In
        // buffer mode nothing is ever erased.
        if (m_tCaptureProp.take_mode != YARV_CM_BUFFER) {
            m_downloadedName = CamGet(kPropFileName).toString();
            m_downloadedNumber = nPicNumber;
        }
        return Variant(std::move(bytes));
    });
}

void CBase::DeletePic(std::int32_t nPicNum)
{
    Guard("CBase.DeleteCameraPic!", [&] {
        if (m_tCaptureProp.take_mode == YARV_CM_BUFFER)
            return;
        ConnectCamera(true);
        CamLet(kPropCurrentPicture, Variant(nPicNum));
        WaitForCamera();
        // The picture downloaded last under this number is erased only while the number still
        // names it: another program that erased pictures meanwhile has moved the others up,
        // and a picture this program never saved may stand there now.
        const bool downloaded = m_downloadedNumber == nPicNum && nPicNum != 0;
        const std::string expected = m_downloadedName;
        m_downloadedNumber = 0;
        m_downloadedName.clear();
        if (downloaded && CamGet(kPropFileName).toString() != expected)
            throw ErrorRecord(kCameraBusy, "", "Error: another program took or erased picture " + std::to_string(nPicNum));
        CamMethod(kErasePicture);
        WaitForCamera();
    });
}

std::string CBase::get_FileName(std::int32_t nPicNum)
{
    return Guard("CBase.FileName(Get)!", [&] {
        ConnectCamera(true);
        CamLet(kPropCurrentPicture, Variant(nPicNum));
        WaitForCamera();
        std::string name;
        if (m_tCaptureProp.take_mode == YARV_CM_BUFFER) {
            const double days = zel::Clock::current().now();
            const double seconds = (days - std::floor(days)) * 86400.0;
            name = std::to_string(static_cast<long long>(zel::Conversion::roundHalfEven(seconds * 1000.0))) + "." +
                   m_sFileExt;
        } else {
            name = CamGet(kPropFileName).toString();
        }
        return CameraFileName::SafeBaseName(name);
    });
}

void CBase::GetPicProps(std::int32_t lngPicNum, std::int32_t&, double& nAperture, double& nShutter)
{
    Guard("CBase.GetPicProps!", [&] {
        ConnectCamera(true);
        CamLet(kPropCurrentPicture, Variant(lngPicNum));
        WaitForCamera();
        const auto tags = CamGetRecord<YarvPicTagProp>(kGetPicTagProp);
        nShutter = Quotient(tags.Exposure_Time.nNumerator, tags.Exposure_Time.nDenominator);
        nAperture = Quotient(tags.F_Number.nNumerator, tags.F_Number.nDenominator);
    });
}

std::int32_t CBase::get_NumberOfPics()
{
    return Guard("CBase.NumberofPics(Get)!", [&] {
        ConnectCamera(true);
        return CamGetRecord<YarvCameraProp>(kGetCameraProp).extnal_picture_count;
    });
}

std::int32_t CBase::get_RemainingPics()
{
    return Guard("CBase.RemainingPics(Get)!", [&] {
        ConnectCamera(true);
        return CamGetRecord<YarvCameraProp>(kGetCameraProp).extnal_remaining_count;
    });
}

std::int32_t CBase::get_BatteryStatus()
{
    return Guard("CBase.BatteryStatus(Get)!", [&] {
        ConnectCamera(true);
        return static_cast<std::int32_t>(CamGetRecord<YarvCameraProp>(kGetCameraProp).battery_status);
    });
}

bool CBase::get_PicTakenElsewhere(std::int32_t)
{
    return Guard("CBase.PicTakenElsewhere(Get)!", [&] {
        ConnectCamera(true);
        // A use of the picture this module read last: the control refuses it with the busy
        // error when another program took it over since (the control never selects it anew
        // for that, which would make the picture now at that number this program's).
        try {
            CamGet(kPropPicSize);
        } catch (const ErrorRecord& e) {
            if (e.number() == kCameraBusy)
                return true;
            throw;
        }
        return false;
    });
}

void CBase::GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                              std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                              std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                              std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance, std::int32_t& nZoomPosition)
{
    GuardDirect("CBase.FWK_Camera3_GetCameraDefaults!", [&] {
        nExposureProgram = YARV_EXPOSURE_AUTO;
        nAperture = 2.8;
        nShutter = 1.0 / 800.0;
        nBias = 100.0;  // the bias unit is 100 + 10 x EV: no compensation
        nCaptureMode = FWKCam2::cmBuffer;
        nExternalFlashMode = 0;
        nFlashMode = YARV_FLASH_AUTO;
        nFocusPosition = 240;
        nFocusMode = 2;
        nISO = 0;
        nMeteringMode = YARV_METERING_PATTERN;
        nWhiteBalance = YARV_WB_AUTO;
        nZoomPosition = 0;
    });
}

void CBase::GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter)
{
    Guard(
        "CBase.GetExposureProps!",
        [&] {
            nMode = m_nExposureMode;
            nAperture = m_nAperture / 10.0;
            nShutter = m_nShutterTime / 1000000.0;
        },
        false);
}

void CBase::SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter)
{
    Guard("CBase.SetExposureProps!", [&] {
        // Every value is checked before any of them is kept: a shutter time out of range
        // leaves the whole cache as it was.
        const std::int32_t aperture = ToLong(nAperture * 10.0);
        const std::int32_t shutter = ToLong(nShutter * 1000000.0);
        m_nExposureMode = fMode;
        m_nAperture = aperture;
        m_nShutterTime = shutter;
        const YarvExposureProp record = ExposureRecord();
        ConnectCamera(true);
        CamSetRecord(kSetExposureProp, record);
        WaitForCamera();
        const auto accepted = CamGetRecord<YarvExposureProp>(kGetExposureProp);
        m_nExposureMode = accepted.program_mode;
        m_nShutterTime = accepted.Exposure_Time;
        m_nAperture = accepted.aperture_number_numerator;
    });
}

void CBase::TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                      std::string& sAperture, std::string& sShutter)
{
    Guard(
        "CBase.TranslateExposureSettings!",
        [&] {
            switch (nMode) {
            case 1: sMode = "MAN"; break;
            case 2: sMode = "AUTO"; break;
            case 3: sMode = "AP"; break;
            case 4: sMode = "SP"; break;
            default: break;
            }
            sAperture = "f" + zel::Conversion::formatDouble(nAperture);
            const double shutter = nShutter;
            if (shutter == 0)
                sShutter = "0/0";
            else if (shutter > 1)
                sShutter = zel::Conversion::formatDouble(shutter) + "\"";
            else
                sShutter = "1/" + zel::Conversion::formatDouble(zel::Conversion::roundHalfEven(1.0 / shutter));
        },
        false);
}

}  // namespace KorV33
