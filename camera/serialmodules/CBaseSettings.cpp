// CBase: the settings. Six of them are written to the camera and read back into the cache
// (their gets make no traffic); the timeouts, camera time, focal length, zoom and LCD
// brightness are the camera's own at every call; capture mode and burst count live in the
// object until a capture pushes them. Exposure values cross as tenths of the f-number and
// microseconds, rounded half to even.
#include <cstdint>
#include <limits>

#include "CBase.h"
#include "TRESSELLib.h"
#include "automation/Conversion.h"

namespace KorV2 {

using zel::Conversion;
using zel::ErrorRecord;
using zel::Variant;
namespace ids = TRESSELLib;

namespace {

// The interface's bias for 0 EV; the camera counts tenths of an EV from 0.
constexpr std::int64_t kBiasZero = 100;
// The control's LCD modes.
constexpr std::int32_t kLcdOff = 1, kLcdMonitor = 2;
// The control's capture flags.
constexpr std::int32_t kFlagSingle = 0, kFlagBurst = 1;

// A 32-bit whole number, rounded half to even; overflow (6) outside the range.
std::int32_t ToLong(double v)
{
    // toInteger checks the 32-bit bounds before the cast narrows, so nothing is cut off: 2.5 gives
    // 2, 3.5 gives 4.
    return static_cast<std::int32_t>(
        Conversion::toInteger(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Runs one step of a sequence and swallows failure 15 alone, so the steps after it still run.
// Another error number goes on to the enclosing wrapper and ends the sequence.
template <class F>
void Skip15(F&& step)
{
    try {
        step();
    } catch (const ErrorRecord& e) {
        if (e.number() != kSkippedFailure)
            throw;
    }
}

}  // namespace

// On success f has done its own disconnect; the one here is for an error that left f half way, and
// it runs even if the connect was what failed. The return type is deduced, so the template has to
// stand above its callers.
template <class F>
decltype(auto) CBase::Disconnecting(std::string_view source, F&& f)
{
    try {
        return f();
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting(source, e, [this] { DisconnectCamera(); });
    }
}

// For members that send nothing to the camera: the error gets its source text in front and the
// connection is left as it is.
template <class F>
decltype(auto) CBase::Plain(std::string_view source, F&& f)
{
    try {
        return f();
    } catch (const ErrorRecord& e) {
        RaisePlain(source, e);
    }
}

// The caller stores the result only after this returns, so a failure in any step, the disconnect
// included, leaves the old value in the cache. What is stored is the camera's answer, which may
// differ from the value asked for. An error skips the disconnect below; the Disconnecting wrapper
// round the setters makes up for it.
std::int32_t CBase::WriteAndReadBack(zel::DispId id, Variant value, bool wait)
{
    ConnectCamera();
    CamLet(id, std::move(value));
    if (wait)
        WaitForCamera();
    // Of the setters below, only put_Bias has the camera waited for before this read.
    const std::int32_t back = CamGet(id).toI4();
    DisconnectCamera();
    return back;
}

// The value is fetched before the disconnect and converted by the caller after it; nothing is
// cached.
Variant CBase::ReadDirect(zel::DispId id)
{
    ConnectCamera();
    Variant v = CamGet(id);
    DisconnectCamera();
    return v;
}

// There is no read back: if the camera adjusts the value, it takes a later get to show it.
void CBase::WriteDirect(zel::DispId id, Variant value)
{
    ConnectCamera();
    CamLet(id, std::move(value));
    DisconnectCamera();
}

// --- written and read back; the get answers from the cache ---------------------------------

std::int32_t CBase::get_Bias()
{
    // The sum is wider than 32 bits until ToLong checks it, so a result out of range raises
    // overflow instead of wrapping. A stored -5 is returned as 95.
    return Plain("CBase.Bias(Get)!", [&] { return ToLong(m_dblBias + kBiasZero); });
}

void CBase::put_Bias(std::int32_t value)
{
    Disconnecting("CBase.Bias(Set)!", [&] {
        // Taken in 64 bits because the subtraction can pass the lower 32-bit bound: -2147483600
        // becomes -2147483700 and raises overflow before anything is sent. The upper end needs no
        // test, as subtracting moves away from it. 105 goes out as 5.
        const std::int64_t tenths = std::int64_t{value} - kBiasZero;
        if (tenths < std::numeric_limits<std::int32_t>::min())
            throw ErrorRecord::overflow();
        m_dblBias = WriteAndReadBack(ids::DISPID_PropExpoBias, Variant(static_cast<std::int32_t>(tenths)), true);
    });
}

std::int32_t CBase::get_FlashMode()
{
    return Plain("CBase.FlashMode(Get)!", [&] { return m_lngFlashMode; });
}

void CBase::put_FlashMode(std::int32_t value)
{
    Disconnecting("CBase.FlashMode(Set)!",
                  [&] { m_lngFlashMode = WriteAndReadBack(ids::DISPID_PropFlash, Variant(value), false); });
}

FWK_FocusMode3 CBase::get_FocusMode()
{
    return Plain("CBase.FocusMode(Get)!", [&] { return static_cast<FWK_FocusMode3>(m_lngFocusMode); });
}

void CBase::put_FocusMode(FWK_FocusMode3 value)
{
    Disconnecting("CBase.FocusMode(Set)!", [&] {
        m_lngFocusMode =
            WriteAndReadBack(ids::DISPID_PropFocusMode, Variant(static_cast<std::int32_t>(value)), false);
    });
}

std::int32_t CBase::get_ISO()
{
    return Plain("CBase.ISO(Get)!", [&] { return m_lngISO; });
}

void CBase::put_ISO(std::int32_t value)
{
    Disconnecting("CBase.ISO(Set)!",
                  [&] { m_lngISO = WriteAndReadBack(ids::DISPID_PropIsoSpeed, Variant(value), false); });
}

std::int32_t CBase::get_MeteringMode()
{
    return Plain("CBase.MeteringMode(Get)!", [&] { return m_lngMeteringMode; });
}

void CBase::put_MeteringMode(std::int32_t value)
{
    Disconnecting("CBase.MeteringMode(Set)!",
                  [&] { m_lngMeteringMode = WriteAndReadBack(ids::DISPID_PropMetering, Variant(value), false); });
}

std::int32_t CBase::get_WhiteBalance()
{
    return Plain("CBase.WhiteBalance(Get)!", [&] { return m_lngWhiteBalance; });
}

void CBase::put_WhiteBalance(std::int32_t value)
{
    Disconnecting("CBase.WhiteBalance(Set)!",
                  [&] { m_lngWhiteBalance = WriteAndReadBack(ids::DISPID_PropWhiteBalance, Variant(value), false); });
}

// --- the camera's own at every call ----------------------------------------------------

zel::Date CBase::get_CameraTime()
{
    return Disconnecting("CBase.Camera3_CameraTime(Get)!",
                         [&] { return zel::Date{ReadDirect(ids::DISPID_PropCameraTime).toDate()}; });
}

void CBase::put_CameraTime(zel::Date value)
{
    Disconnecting("CBase.Camera3_CameraTime(Set)!", [&] {
        // byRefDate takes an address, so the day count is copied to a local that lives until the
        // write is over.
        double days = value.days;
        WriteDirect(ids::DISPID_PropCameraTime, Variant::byRefDate(&days).deref());
    });
}

std::int32_t CBase::get_CameraTimeout()
{
    return Disconnecting("CBase.CameraTimeout(Get)!", [&] { return ReadDirect(ids::DISPID_PropPowerSaveCamera).toI4(); });
}

void CBase::put_CameraTimeout(std::int32_t value)
{
    Disconnecting("CBase.CameraTimeout(Set)!", [&] { WriteDirect(ids::DISPID_PropPowerSaveCamera, Variant(value)); });
}

std::int32_t CBase::get_CameraTimeoutHost()
{
    return Disconnecting("CBase.CameraTimeoutHost(Get)!", [&] { return ReadDirect(ids::DISPID_PropPowerSaveHost).toI4(); });
}

void CBase::put_CameraTimeoutHost(std::int32_t value)
{
    Disconnecting("CBase.CameraTimeoutHost(Set)!", [&] { WriteDirect(ids::DISPID_PropPowerSaveHost, Variant(value)); });
}

std::int32_t CBase::get_CameraTimeoutLCD()
{
    return Disconnecting("CBase.CameraTimeoutLCD(Get)!", [&] { return ReadDirect(ids::DISPID_PropPowerSaveLCD).toI4(); });
}

void CBase::put_CameraTimeoutLCD(std::int32_t value)
{
    Disconnecting("CBase.CameraTimeoutLCD(Set)!", [&] { WriteDirect(ids::DISPID_PropPowerSaveLCD, Variant(value)); });
}

std::int32_t CBase::get_FocalLength()
{
    return Disconnecting("CBase.FocalLength(Get)!", [&] {
        // Each step is guarded on its own: after a failure 15 in the connect the read is still
        // tried, and after one in the read the disconnect still runs. A skipped read returns the 0
        // set here.
        std::int32_t position = 0;
        Skip15([&] { ConnectCamera(); });
        Skip15([&] { position = CamGet(ids::DISPID_PropFocusPosition).toI4(); });
        Skip15([&] { DisconnectCamera(); });
        return position;
    });
}

void CBase::put_FocalLength(std::int32_t& value)
{
    // The caller's variable is read, never written.
    const std::int32_t position = value;
    Disconnecting("CBase.FocalLength(Set)!", [&] {
        Skip15([&] { ConnectCamera(); });
        Skip15([&] { CamLet(ids::DISPID_PropFocusPosition, Variant(position)); });
        Skip15([&] { DisconnectCamera(); });
    });
}

std::int32_t CBase::get_Zoom()
{
    return Disconnecting("CBase.Zoom(Get)!", [&] { return ReadDirect(ids::DISPID_PropOpticalZoom).toI4(); });
}

void CBase::put_Zoom(std::int32_t& value)
{
    // Only this copy goes into the variant, so the caller's variable stays as it was.
    const std::int32_t zoom = value;
    Disconnecting("CBase.Zoom(Set)!", [&] { WriteDirect(ids::DISPID_PropOpticalZoom, Variant(zoom)); });
}

std::int32_t CBase::get_LCDBrightness()
{
    return Disconnecting("CBase.LCDBrightness(Get)!", [&] { return ReadDirect(ids::DISPID_PropLCDBrightness).toI4(); });
}

void CBase::put_LCDBrightness(std::int32_t value)
{
    // The LCD is off while the brightness is written, then the stored mode is sent again. With
    // monitor mode stored the camera gets 1, the brightness, 2; with no mode stored it is left at
    // off.
    Disconnecting("CBase.LCDBrightness(Set)!", [&] {
        ConnectCamera();
        CamMethod(ids::DISPID_SetLcdMode, {Variant(kLcdOff)});
        CamLet(ids::DISPID_PropLCDBrightness, Variant(value));
        // The mode is sent back only when one has been set: 0 means nothing to the camera.
        if (m_lngLCDMode == kLcdOff || m_lngLCDMode == kLcdMonitor)
            CamMethod(ids::DISPID_SetLcdMode, {Variant::byRef(&m_lngLCDMode)});
        DisconnectCamera();
    });
}

// --- kept in the object ------------------------------------------------------------------

FWK_LCDMode3 CBase::get_LCDState()
{
    // Answered from the stored mode without asking the camera: 2 becomes 1, while 1 and the unset
    // 0 both become 0.
    return Plain("CBase.LCDState(Get)!",
                 [&] { return static_cast<FWK_LCDMode3>(m_lngLCDMode == kLcdMonitor ? 1 : 0); });
}

void CBase::put_LCDState(FWK_LCDMode3 value)
{
    Disconnecting("CBase.LCDState(Set)!", [&] {
        // Another value keeps the mode stored, without an error; the host offers only 0 and 1.
        if (static_cast<std::int32_t>(value) == 0)
            m_lngLCDMode = kLcdOff;
        else if (static_cast<std::int32_t>(value) == 1)
            m_lngLCDMode = kLcdMonitor;
        // The field is already set here, so a failed connect leaves the new mode stored and a
        // later put_LCDBrightness sends it. A value other than 0 and 1 still connects and sends
        // the stored mode again, if there is one.
        ConnectCamera();
        if (m_lngLCDMode == kLcdOff || m_lngLCDMode == kLcdMonitor)
            CamMethod(ids::DISPID_SetLcdMode, {Variant::byRef(&m_lngLCDMode)});
        DisconnectCamera();
    });
}

std::int32_t CBase::get_BurstMaxPics() { return m_lngBurstMaxPics; }

// Stored without a range check; nothing goes to the camera here.
void CBase::put_BurstMaxPics(std::int32_t value) { m_lngBurstMaxPics = value; }

FWK_CaptureMode3 CBase::get_CaptureMode()
{
    // The interface numbers burst as 2 but the control's flag for it is 1, so the two are mapped,
    // not cast.
    return static_cast<FWK_CaptureMode3>(m_lngCaptureFlag == kFlagBurst ? 2 : 0);
}

void CBase::put_CaptureMode(FWK_CaptureMode3 value)
{
    // Buffer mode (1) and unknown values change nothing, without an error.
    if (static_cast<std::int32_t>(value) == 0)
        m_lngCaptureFlag = kFlagSingle;
    else if (static_cast<std::int32_t>(value) == 2)
        m_lngCaptureFlag = kFlagBurst;
}

// --- exposure ----------------------------------------------------------------------------

void CBase::GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter)
{
    Plain("CBase.GetExposureProps!", [&] {
        // The cache holds whole numbers; dividing by a double keeps the fraction, so 28 gives 2.8
        // and 1250 gives 0.00125 seconds.
        nMode = m_lngProgramMode;
        nAperture = m_lngAperture / 10.0;
        nShutter = m_lngShutter / 1000000.0;
    });
}

void CBase::SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter)
{
    Disconnecting("CBase.SetExposureProps!", [&] {
        Skip15([&] { ConnectCamera(); });
        // An aperture of 2.8 goes out as 28, a shutter of 1/800 second as 1250. ToLong's overflow
        // is number 6, not 15, so it gets past Skip15 and ends the member before an exposure is
        // sent.
        Skip15([&] {
            std::int32_t aperture = ToLong(nAperture * 10.0);
            std::int32_t shutter = ToLong(nShutter * 1000000.0);
            CamMethod(ids::DISPID_SetExposure, {Variant::byRef(&fMode), Variant(aperture), Variant(shutter)});
        });
        // Runs even when the new exposure was refused with 15, so the cache follows what the
        // camera reports, not what was asked for. The control fills the three fields by reference,
        // and GetExposureProps answers from them.
        Skip15([&] {
            CamMethod(ids::DISPID_GetExposure, {Variant::byRef(&m_lngProgramMode), Variant::byRef(&m_lngAperture),
                                                Variant::byRef(&m_lngShutter)});
        });
        Skip15([&] { DisconnectCamera(); });
    });
}

void CBase::GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                              std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                              std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                              std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance, std::int32_t& nZoomPosition)
{
    // Fixed values: neither the camera nor the cache is touched, so they take effect only once a
    // caller sets them. They are in the interface's units: bias 100 is 0 EV, the shutter is in
    // seconds, and exposure program 2 is what TranslateExposureSettings calls AUTO.
    Plain("CBase.GetCameraDefaults!", [&] {
        nExposureProgram = 2;
        nAperture = 2.8;
        nShutter = 1;
        nBias = 100;
        nCaptureMode = 0;
        nExternalFlashMode = 0;
        nFlashMode = 0;
        nFocusPosition = 121;
        nFocusMode = 2;
        nISO = 0;
        nMeteringMode = 5;
        nWhiteBalance = 0;
        nZoomPosition = 0;
    });
}

void CBase::TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                      std::string& sAperture, std::string& sShutter)
{
    Plain("CBase.TranslateExposureSettings!", [&] {
        switch (nMode) {
        case 1: sMode = "MAN"; break;
        case 2: sMode = "AUTO"; break;
        case 3: sMode = "AP"; break;
        case 4: sMode = "SP"; break;
        default: break;  // the caller's text stays
        }
        sAperture = "f" + Conversion::formatDouble(nAperture);
        const double shutter = nShutter;
        // Zero is caught first because the last branch divides by the shutter. Times above one
        // second are shown in seconds; the rest become a rounded fraction, so 0.00125 gives 1/800,
        // 0.4 gives 1/2 (from 2.5) and exactly 1 gives 1/1.
        if (shutter == 0)
            sShutter = "0/0";
        else if (shutter > 1)
            sShutter = Conversion::formatDouble(shutter) + "\"";
        else
            sShutter = "1/" + Conversion::formatDouble(Conversion::roundHalfEven(1.0 / shutter));
    });
}

}  // namespace KorV2
