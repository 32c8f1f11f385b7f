// CBase: the settings properties. Pass-through properties go to the control every time; kept
// ones are written, read back and answered from the cache; the capture record reaches the
// camera only as a whole; the LCD mode is kept and sent with SetLcdMode.
#include <limits>

#include "CBase.h"
#include "KorV33Errors.h"
#include "automation/SafeArray.h"

namespace KorV33 {

using zel::ErrorRecord;
using zel::Variant;
using namespace YARVNVLib;

namespace {

// Dispatch ids by which CamGet, CamLet, CamMethod and the record calls address the control's
// members, so a wrong number reaches another member or none. The ids for focus mode, flash, white
// balance, bias, metering, ISO speed, focus position and the capture-record setter are defined
// again in CBasePictures.cpp, in its own unnamed namespace; a change to one of them must be made
// in both places.
constexpr zel::DispId kPropCameraTime = 7;
constexpr zel::DispId kPropPowerSaveCamera = 8;
constexpr zel::DispId kPropPowerSaveHost = 9;
constexpr zel::DispId kPropPowerSaveLCD = 10;
constexpr zel::DispId kPropLCDBrightness = 12;
constexpr zel::DispId kPropOpticalZoom = 14;
constexpr zel::DispId kPropFocusMode = 16;
constexpr zel::DispId kPropFlash = 17;
constexpr zel::DispId kPropWhiteBalance = 20;
constexpr zel::DispId kPropExpoBias = 21;
constexpr zel::DispId kPropMetering = 22;
constexpr zel::DispId kPropIsoSpeed = 23;
constexpr zel::DispId kPropFocusPosition = 24;
constexpr zel::DispId kPropCameraID = 44;
constexpr zel::DispId kSetLcdMode = 43;
constexpr zel::DispId kGetCaptureProp = 47;
constexpr zel::DispId kSetCaptureProp = 48;

// LCD-mode codes of the camera.
constexpr std::int32_t kLcdOff = 1;
// Both codes are nonzero, which lets put_LCDBrightness take a kept 0 as "no mode chosen yet".
constexpr std::int32_t kLcdMonitor = 2;

// Narrows a 64-bit result to 32 bits, throwing the overflow error instead of wrapping. Callers
// must widen before they add or subtract: a requested bias of -2147483648 less 100 is -2147483748
// in 64 bits, below the 32-bit minimum, and is refused.
std::int32_t ToLong(std::int64_t v)
{
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw ErrorRecord::overflow();
    return static_cast<std::int32_t>(v);
}

}  // namespace

// --- kept with read-back -------------------------------------------------------------

std::int32_t CBase::get_Bias()
{
    // The host's bias scale has its zero at 100, the kept value has it at 0: a kept -5 is answered
    // as 95. The cast drops any fraction before the addition.
    return Guard("CBase.Bias(Get)!", [&] { return ToLong(static_cast<std::int64_t>(m_dBias) + 100); }, false);
}

// Takes the host's scale and sends the control's: 110 goes out as 10. The range check runs before
// CamLet, so an overflowing value is never sent and the kept bias stays. What is kept is the
// control's own answer, still without the 100, which is the form CapturePic and GetPreviewPic send
// again.
void CBase::put_Bias(std::int32_t value)
{
    Guard("CBase.Bias(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropExpoBias, Variant(ToLong(static_cast<std::int64_t>(value) - 100)));
        m_dBias = CamGet(kPropExpoBias).toI4();
    });
}

std::int32_t CBase::get_FlashMode()
{
    return Guard("CBase.FlashMode(Get)!", [&] { return m_nFlashMode; }, false);
}

// Sends the value, waits, then reads it back, so the cache holds what the control reports even
// where that differs from the request. An error thrown on the way skips the assignment and leaves
// the old value, which CapturePic and GetPreviewPic go on sending before a picture. The other kept
// settings follow the same order.
void CBase::put_FlashMode(std::int32_t value)
{
    Guard("CBase.FlashMode(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropFlash, Variant(value));
        WaitForCamera();
        m_nFlashMode = CamGet(kPropFlash).toI4();
    });
}

std::int32_t CBase::get_FocalLength()
{
    return Guard("CBase.FocalLength(Get)!", [&] {
        ConnectCamera(true);
        // The answer is the kept position, not a fresh read: put_FocalLength is where this file
        // takes it from the control.
        return m_nFocusPosition;
    });
}

void CBase::put_FocalLength(std::int32_t& value)
{
    Guard("CBase.FocalLength(Set)!", [&] {
        ConnectCamera(true);
        // The caller's variable goes on by reference; the control does not write to it.
        CamLet(kPropFocusPosition, Variant::byRef(&value));
        WaitForCamera();
        m_nFocusPosition = CamGet(kPropFocusPosition).toI4();
    });
}

FWKCam2::FWK_FocusMode3 CBase::get_FocusMode()
{
    return Guard("CBase.FocusMode(Get)!", [&] { return static_cast<FWKCam2::FWK_FocusMode3>(m_nFocusMode); }, false);
}

void CBase::put_FocusMode(FWKCam2::FWK_FocusMode3 value)
{
    Guard("CBase.FocusMode(Set)!", [&] {
        ConnectCamera(true);
        // The enum travels as a plain 32-bit whole number, and get_FocusMode casts the kept number
        // back without checking that it is a listed mode.
        CamLet(kPropFocusMode, Variant(static_cast<std::int32_t>(value)));
        WaitForCamera();
        m_nFocusMode = CamGet(kPropFocusMode).toI4();
    });
}

std::int32_t CBase::get_ISO()
{
    return Guard("CBase.ISO(Get)!", [&] { return m_nISO; }, false);
}

void CBase::put_ISO(std::int32_t value)
{
    Guard("CBase.ISO(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropIsoSpeed, Variant(value));
        WaitForCamera();
        m_nISO = CamGet(kPropIsoSpeed).toI4();
    });
}

std::int32_t CBase::get_MeteringMode()
{
    return Guard("CBase.MeteringMode(Get)!", [&] { return m_nMeteringMode; }, false);
}

void CBase::put_MeteringMode(std::int32_t value)
{
    Guard("CBase.MeteringMode(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropMetering, Variant(value));
        WaitForCamera();
        m_nMeteringMode = CamGet(kPropMetering).toI4();
    });
}

std::int32_t CBase::get_WhiteBalance()
{
    return Guard("CBase.WhiteBalance(Get)!", [&] {
        ConnectCamera(true);
        return m_nWhiteBalance;
    });
}

void CBase::put_WhiteBalance(std::int32_t value)
{
    Guard("CBase.WhiteBalance(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropWhiteBalance, Variant(value));
        WaitForCamera();
        m_nWhiteBalance = CamGet(kPropWhiteBalance).toI4();
    });
}

std::int32_t CBase::get_Zoom()
{
    return Guard("CBase.Zoom(Get)!", [&] { return m_nZoom; }, false);
}

// The caller's own variable is handed on by reference, so it must stay alive for the call. The
// kept zoom comes from the read-back, not from that variable.
void CBase::put_Zoom(std::int32_t& value)
{
    Guard("CBase.Zoom(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropOpticalZoom, Variant::byRef(&value));
        WaitForCamera();
        m_nZoom = CamGet(kPropOpticalZoom).toI4();
    });
}

// --- pass-through --------------------------------------------------------------------

std::string CBase::get_CameraID()
{
    return Guard("CBase.CameraID(Get)!", [&] {
        ConnectCamera(true);
        return CamGet(kPropCameraID).toString();
    });
}

void CBase::put_CameraID(const std::string& value)
{
    Guard("CBase.CameraID(Set)!", [&] {
        ConnectCamera(true);
        // The by-reference argument needs a pointer to a string that may be changed, and value is
        // const; the local copy supplies one and lives until CamLet returns.
        std::string text = value;
        CamLet(kPropCameraID, Variant::byRef(&text));
    });
}

zel::Date CBase::get_CameraTime()
{
    return Guard("CBase.CameraTime(Get)!", [&] {
        ConnectCamera(true);
        return zel::Date{CamGet(kPropCameraTime).toDate()};
    });
}

void CBase::put_CameraTime(zel::Date value)
{
    Guard("CBase.CameraTime(Set)!", [&] {
        ConnectCamera(true);
        // A local holds the day count because the argument is a pointer. byRefDate marks it as a
        // date, where a plain double would reach the control as a number.
        double days = value.days;
        CamLet(kPropCameraTime, Variant::byRefDate(&days));
    });
}

std::int32_t CBase::get_CameraTimeout()
{
    return Guard("CBase.CameraTimeout(Get)!", [&] {
        ConnectCamera(true);
        return CamGet(kPropPowerSaveCamera).toI4();
    });
}

void CBase::put_CameraTimeout(std::int32_t value)
{
    Guard("CBase.CameraTimeout(Set)!", [&] {
        ConnectCamera(true);
        // The reference points at this method's own copy of the value, so the caller's variable is
        // out of reach. The host and LCD timeouts are sent the same way.
        CamLet(kPropPowerSaveCamera, Variant::byRef(&value));
    });
}

std::int32_t CBase::get_CameraTimeoutHost()
{
    return Guard("CBase.CameraTimeoutHost(Get)!", [&] {
        ConnectCamera(true);
        return CamGet(kPropPowerSaveHost).toI4();
    });
}

void CBase::put_CameraTimeoutHost(std::int32_t value)
{
    Guard("CBase.CameraTimeoutHost(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropPowerSaveHost, Variant::byRef(&value));
    });
}

std::int32_t CBase::get_CameraTimeoutLCD()
{
    return Guard("CBase.CameraTimeoutLCD(Get)!", [&] {
        ConnectCamera(true);
        return CamGet(kPropPowerSaveLCD).toI4();
    });
}

void CBase::put_CameraTimeoutLCD(std::int32_t value)
{
    Guard("CBase.CameraTimeoutLCD(Set)!", [&] {
        ConnectCamera(true);
        CamLet(kPropPowerSaveLCD, Variant::byRef(&value));
    });
}

// --- capture record ------------------------------------------------------------------

std::int32_t CBase::get_BurstMaxPics()
{
    return Guard("CBase.BurstMaxPics(Get)!", [&] { return m_tCaptureProp.continuous_number; }, false);
}

// Changes only the kept record. The new count reaches the camera when the whole record is next
// sent: by put_CaptureMode on a change of mode, or by CapturePic or GetPreviewPic.
void CBase::put_BurstMaxPics(std::int32_t value)
{
    Guard("CBase.BurstMaxPics(Set)!", [&] { m_tCaptureProp.continuous_number = value; });
}

FWKCam2::FWK_CaptureMode3 CBase::get_CaptureMode()
{
    switch (m_tCaptureProp.take_mode) {
    case YARV_CM_BUFFER: return FWKCam2::cmBuffer;
    case YARV_CM_CONTINUOUS: return FWKCam2::cmBurst;
    // Any take mode other than buffer or continuous is reported as single.
    default: return FWKCam2::cmSingle;
    }
}

void CBase::put_CaptureMode(FWKCam2::FWK_CaptureMode3 value)
{
    Guard("CBase.CaptureMode(Set)!", [&] {
        // A value that is neither buffer nor burst becomes the normal mode, without an error.
        YarvCaptureMode code = YARV_CM_NORMAL;
        if (value == FWKCam2::cmBuffer)
            code = YARV_CM_BUFFER;
        else if (value == FWKCam2::cmBurst)
            code = YARV_CM_CONTINUOUS;
        // The mode is already kept, so nothing is sent and no connection is made; a burst count
        // waiting in the record stays waiting.
        if (code == m_tCaptureProp.take_mode)
            return;
        ConnectCamera(true);
        m_tCaptureProp.take_mode = code;
        CamSetRecord(kSetCaptureProp, m_tCaptureProp);
        // The whole record is replaced by the control's version, so a burst count sent along with
        // the mode is also kept as the control reports it.
        m_tCaptureProp = CamGetRecord<YarvCaptureProp>(kGetCaptureProp);
    });
}

// --- LCD -----------------------------------------------------------------------------

std::int32_t CBase::get_LCDBrightness()
{
    return Guard("CBase.LCDBrightness(Get)!", [&] {
        ConnectCamera(true);
        return CamGet(kPropLCDBrightness).toI4();
    });
}

void CBase::put_LCDBrightness(std::int32_t value)
{
    Guard("CBase.LCDBrightness(Set)!", [&] {
        ConnectCamera(true);
        // The LCD is switched off before the brightness is set; this direct call leaves m_nLCDMode
        // alone, so the chosen mode is still known for the step back below.
        CamMethod(kSetLcdMode, {Variant(kLcdOff)});
        CamLet(kPropLCDBrightness, Variant(value));
        // Back to the state LCDState chose; before any choice there is none to go back to
        // (the kept code is still 0, which is no LCD mode), and the LCD stays as it is now.
        if (m_nLCDMode != 0)
            CamMethod(kSetLcdMode, {Variant(m_nLCDMode)});
    });
}

// Answers from the kept code without asking the camera. Before any choice that code is 0, which is
// reported as off.
FWKCam2::FWK_LCDMode3 CBase::get_LCDState()
{
    return Guard(
        "CBase.LCDState(Get)!",
        [&] { return m_nLCDMode == kLcdMonitor ? FWKCam2::lcdMonitor : FWKCam2::lcdOff; }, false);
}

void CBase::put_LCDState(FWKCam2::FWK_LCDMode3 value)
{
    Guard("CBase.LCDState(Set)!", [&] {
        const std::int32_t mode = static_cast<std::int32_t>(value);
        // The host's enum value is translated to the camera's own code, and only that code is
        // kept, for put_LCDBrightness to send again. An unlisted value raises error 2116 with the
        // value as its argument and leaves the kept code unchanged.
        if (mode == FWKCam2::lcdOff)
            m_nLCDMode = kLcdOff;
        else if (mode == FWKCam2::lcdMonitor)
            m_nLCDMode = kLcdMonitor;
        else
            g_oErr().Raise(2116, {}, {}, {}, 0, Variant(zel::SafeArray::of(zel::VT_VARIANT, {Variant(mode)})));
        ConnectCamera(true);
        CamMethod(kSetLcdMode, {Variant(m_nLCDMode)});
    });
}

}  // namespace KorV33
