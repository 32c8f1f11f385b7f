/*
 * Drives a single serial or USB-link camera through an automation control: operations turn into
 * property reads, property writes or method calls by dispatch id, with a short text that names the
 * call for errors. InitCameraControl has to run first, because it makes the control, settles port
 * and speed, and fills the display name and parameters. It shares its registry key with
 * SavePortSettings, so the settings one run ends up with are the next run's first try. Focus and
 * program codes go through the static mappings of CYarvCamera, so a change there changes this
 * class too.
 */
#include "camera/CTresselCamera.h"

#include <QCoreApplication>

#include <strings.h>

#include "TRESSELLib.h"
#include "automation/Clock.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "camera/CTagPictureInfo.h"
#include "camera/CYarvCamera.h"
#include "camera/CamData.h"
#include "camera/CamDataIni.h"
#include "camera/CameraErrors.h"
#include "camera/KnownCameras.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"

namespace dravik {

using namespace TRESSELLib;
using zel::DispatchKind;
using zel::Variant;

namespace {
const char kProgramKey[] = "SOFTWARE\\Orvelle\\Dravik";
constexpr int kTagRecordBytes = 76;
}  // namespace

// The base gets an empty control here; the real one is made in InitCameraControl, so constructing
// the object touches no hardware and cannot fail for want of the control.
CTresselCamera::CTresselCamera(ControlFactory factory) : CControlCamera({}, 2), m_factory(std::move(factory)) {}

CTresselCamera::~CTresselCamera() {
    try {
        // Disconnect runs here and not in a base destructor because this class's overrides,
        // ControlDisconnect among them, are out of reach once this destructor has ended. It also
        // has to come before ReleaseControl, while there is still a control to call. An exception
        // leaving a destructor would end the program, so it is swallowed.
        Disconnect();
    } catch (...) {
    }
    ReleaseControl();
}

// Fills m_control from the factory or by class id, then hooks up the events. Errors thrown by the
// factory pass through unchanged, while a failed creation by class id becomes a _Tressel_Error
// with code 255.
void CTresselCamera::MakeControl() {
    if (m_factory) {
        m_control = m_factory();
    } else {
        try {
            m_control = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(CLSID_Tressel.toString());
        } catch (const zel::ErrorRecord& e) {
            throw _Tressel_Error(255, "Cannot create \"Tressel\" Camera Control.\n" + e.description());
        }
    }
    // Catches an empty pointer from either branch, so the event sink below is attached to a real
    // object.
    if (!m_control) throw _Tressel_Error(255, "Cannot create \"Tressel\" Camera Control.");
    ++m_controlsMade;
    m_events.Attach(m_control.get(), DIID__DTresselEvents, 0);
}

// The sink lets go of the control before the reference is dropped; the order matters because this
// may be the last reference.
void CTresselCamera::ReleaseControl() {
    m_events.Detach();
    m_control = nullptr;
}

// --- connection ---

int CTresselCamera::ControlConnect() {
    if (!m_control) return 4;
    // The control makes the connection one step per call and answers 255 meanwhile; the
    // event loop runs between the calls, for at most 30 s of clock time.
    const long long start = zel::Clock::current().monotonicMs();
    // The clock is looked at after the answer, so the control is asked at least once. With
    // "connecting" at 29999 ms another call follows; at 30000 ms the loop gives up and returns
    // that same 255, which the caller sees as the result code.
    for (;;) {
        const int answer = zel::LateBinding::invoke(m_control.get(), DISPID_Connect, DispatchKind::Method, {}).toI4();
        if (answer != kConnecting) return answer;
        if (zel::Clock::current().monotonicMs() - start >= kConnectWaitMs) return answer;
        // Without an application object there is no event loop to run, so the step is skipped.
        // Handlers that run here do so while the connect is still in progress.
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
}

// Reports failure by value: 0 when there is no control to disconnect, -1 when the call itself
// raised a dispatch error.
int CTresselCamera::ControlDisconnect() {
    if (!m_control) return 0;
    try {
        return zel::LateBinding::invoke(m_control.get(), DISPID_DisConnect, DispatchKind::Method, {}).toI4();
    } catch (const zel::ErrorRecord&) {
        return -1;
    }
}

void CTresselCamera::ThrowCameraError(std::uint32_t code, const std::string& context) {
    throw _Tressel_Error(code, context);
}

// --- initialisation ---

void CTresselCamera::SavePortSettings(int port, int speed) {
    zel::RegKey key;
    if (key.Create(zel::HKEY_CURRENT_USER, kProgramKey) != zel::ERROR_SUCCESS) return;
    // With both values gone, InitCameraControl reads port 0 and speed 0 next time. A USB camera
    // therefore starts from port 0 again, not from a stored 160.
    if (port == kUsbLinkPort) {
        key.DeleteValue("Port");
        key.DeleteValue("PortSpeed");
    } else {
        key.SetDWord("Port", static_cast<std::uint32_t>(port));
        key.SetDWord("PortSpeed", static_cast<std::uint32_t>(speed));
    }
}

// Offers a port to the control, then reads back the one it reports, and the same for the speed.
// What gets saved is the control's answer, not the request. The speed step is skipped on the USB
// link, where SavePortSettings ignores the speed anyway.
void CTresselCamera::ApplyPort(int port, int speed, bool speedFromControl) {
    LetProperty(DISPID_PropPort, Variant(port), "SetPropPort");
    const int p = GetProperty(DISPID_PropPort, "GetPropPort").toI4();
    if (p != kUsbLinkPort && speedFromControl) {
        SetPortSpeed(speed);
        speed = GetPortSpeed();
    }
    SavePortSettings(p, speed);
}

// Tries the stored port first and, when not interactive, once more with a new control. The steps
// after that need a working port, since they talk to the camera through the control. On failure
// the exception leaves before the name and parameters are touched.
void CTresselCamera::InitCameraControl(bool interactive, QWidget*) {
    if (!m_control) MakeControl();
    int port = 0, speed = 0;
    {
        // The inner scope ends this key object before ApplyPort opens the same key for writing. A
        // value that is missing or unreadable leaves its 0 in place.
        zel::RegKey key;
        if (key.Create(zel::HKEY_CURRENT_USER, kProgramKey) == zel::ERROR_SUCCESS) {
            std::uint32_t v = 0;
            if (key.GetDWord("Port", v) == zel::ERROR_SUCCESS) port = static_cast<std::int32_t>(v);
            if (key.GetDWord("PortSpeed", v) == zel::ERROR_SUCCESS) speed = static_cast<std::int32_t>(v);
        }
    }
    // A stored -1 is kept as 0xFFFFFFFF and comes back as -1 through the signed cast. For the port
    // it stands for the USB link, 160; for the speed it counts as 0.
    if (port == -1) port = kUsbLinkPort;
    if (speed == -1) speed = 0;

    try {
        ApplyPort(port, speed, true);
    } catch (...) {
        // An interactive caller gets the first error as it is, with no second attempt.
        if (interactive) throw;
        // Second attempt: a fresh control that finds the port itself.
        try {
            // A failed disconnect must not stop the second attempt, so its error is dropped and
            // the old control is released regardless.
            Disconnect();
        } catch (...) {
        }
        ReleaseControl();
        // Stands outside the inner try, so a failure to create the control is reported without the
        // hint about the camera being connected.
        MakeControl();
        try {
            LetProperty(DISPID_PropPort, Variant(0), "SetPropPort");
            const int p = GetProperty(DISPID_PropPort, "GetPropPort").toI4();
            // On the USB link speed still holds the stored value, which does no harm because
            // SavePortSettings deletes both entries for 160.
            if (p != kUsbLinkPort) {
                SetPortSpeed(0);
                speed = GetPortSpeed();
            }
            SavePortSettings(p, speed);
        } catch (_Tressel_Error& e) {
            // Keeps the original code and context and adds the hint on a new line. Exceptions of
            // other types pass by this handler unchanged.
            throw _Tressel_Error(e.GetCode(), e.GetContext() + "\nMake sure camera connected to the computer and turned on.");
        }
    }

    SetMetering(2);
    SetWhiteBalance(0);
    // The model comes before the name lookup and the parameters, which both go by m_cameraId.
    SetCameraModel(GetCameraType());

    m_displayName.clear();
    bool known = false;
    for (const auto& row : GetKnownCameraTable()) {
        // Ids match without regard to letter case, and the first matching row wins.
        if (strcasecmp(row.cameraId, m_cameraId.c_str()) == 0) {
            m_displayName = row.displayName;
            known = true;
            break;
        }
    }
    if (!known) {
        CamDataFolder();
        std::string value = CCamDataIni("ExtraCams.cams").GetString("Used Cameras", m_cameraId, "");
        // The cut to 259 characters comes before the search for the comma, so a longer first name
        // ends at 259.
        if (value.size() > 259) value.resize(259);
        // An entry holds two names, and the serial camera takes the part before the first comma:
        // "Alpha,Beta" gives "Alpha". With no comma find returns npos and the whole text is the
        // name; a missing entry gives an empty name.
        m_displayName = value.substr(0, value.find(','));
    }
    parameters().LoadParameters(m_cameraId, SerialCameraDefaults(m_cameraId));
}

// --- operations ---

int CTresselCamera::GetOpticalZoom() { return GetProperty(DISPID_PropOpticalZoom, "GetPropOpticalZoom").toI4(); }
void CTresselCamera::SetOpticalZoom(int n) { LetProperty(DISPID_PropOpticalZoom, n, "SetPropOpticalZoom"); }
int CTresselCamera::GetDigitalZoom() { return GetProperty(DISPID_PropDigitalZoom, "GetPropDigitalZoom").toI4(); }
void CTresselCamera::SetDigitalZoom(int n) { LetProperty(DISPID_PropDigitalZoom, n, "SetPropDigitalZoom"); }
int CTresselCamera::GetFlash() { return GetProperty(DISPID_PropFlash, "GetPropFlash").toI4(); }
void CTresselCamera::SetFlash(int n) { LetProperty(DISPID_PropFlash, n, "SetPropFlash"); }
int CTresselCamera::GetResolution() { return GetProperty(DISPID_PropResolution, "GetPropResolution").toI4(); }
void CTresselCamera::SetResolution(int n) { LetProperty(DISPID_PropResolution, n, "SetPropResolution"); }
int CTresselCamera::GetPortSpeed() { return GetProperty(DISPID_PropSpeed, "GetPropSpeed").toI4(); }
void CTresselCamera::SetPortSpeed(int v) { LetProperty(DISPID_PropSpeed, v, "SetPropSpeed"); }
std::string CTresselCamera::GetCameraId() { return GetProperty(DISPID_PropCameraID, "GetPropCameraID").toString(); }
// A null id is sent as an empty string, since std::string must not be built from a null pointer.
void CTresselCamera::SetCameraId(const char* id) {
    LetProperty(DISPID_PropCameraID, Variant(std::string(id ? id : "")), "SetPropCameraID");
}
double CTresselCamera::GetCameraTime() { return GetProperty(DISPID_PropCameraTime, "GetPropCameraTime").toDouble(); }
// The number is tagged as a date; a bare double would reach the control as an ordinary number.
void CTresselCamera::SetCameraTime(double date) { LetProperty(DISPID_PropCameraTime, Variant::date(date), "SetPropCameraTime"); }
// The property asked for is the camera name, while the error text says "GetPropCameraType"; search
// for the latter when tracing a message.
std::string CTresselCamera::GetCameraType() { return GetProperty(DISPID_PropCameraName, "GetPropCameraType").toString(); }
std::string CTresselCamera::GetFileName() { return GetProperty(DISPID_PropFileName, "GetPropFileName").toString(); }
int CTresselCamera::GetPictureCount() { return GetProperty(DISPID_PropPicCount, "GetPropPicCount").toI4(); }
int CTresselCamera::GetPictureSize() { return GetProperty(DISPID_PropPicSize, "GetPropPicSize").toI4(); }
// The flag travels as the integer 1 or 0 here, whereas CYarvCamera passes a boolean variant.
void CTresselCamera::SetCancel(bool cancel) { LetProperty(DISPID_PropCancel, Variant(cancel ? 1 : 0), "SetPropCancel"); }

bool CTresselCamera::IsReady() {
    // Asked directly: no connection, and a dispatch error passes unchanged.
    return zel::LateBinding::invoke(m_control.get(), DISPID_CameraReady, DispatchKind::Get, {}).toBool();
}

void CTresselCamera::SetCurrentPicture(int number) { LetProperty(DISPID_PropCurrentPicture, number, "SetPropCurrentPicture"); }
void CTresselCamera::ControlSetWhiteBalance(int v) { LetProperty(DISPID_PropWhiteBalance, v, "SetPropWhiteBalance"); }
void CTresselCamera::ControlSetExposureBias(int v) { LetProperty(DISPID_PropExpoBias, v, "SetPropExpoBias"); }
void CTresselCamera::ControlSetMetering(int v) { LetProperty(DISPID_PropMetering, v, "SetPropMetering"); }
void CTresselCamera::ControlSetIsoSpeed(int v) { LetProperty(DISPID_PropIsoSpeed, v, "SetPropIsoSpeed"); }
int CTresselCamera::ControlGetFocusCode() { return GetProperty(DISPID_PropFocusMode, "GetPropFocusMode").toI4(); }
void CTresselCamera::ControlSetFocusCode(int code) { LetProperty(DISPID_PropFocusMode, code, "SetPropFocusMode"); }
void CTresselCamera::SetFocusMode(int mode) { ControlSetFocusCode(CYarvCamera::FocusToControl(mode)); }
int CTresselCamera::GetFocusMode() { return CYarvCamera::FocusFromControl(ControlGetFocusCode()); }
int CTresselCamera::GetFocusPosition() { return GetProperty(DISPID_PropFocusPosition, "GetPropFocusPosition").toI4(); }
void CTresselCamera::SetFocusPosition(int v) { LetProperty(DISPID_PropFocusPosition, v, "SetPropFocusPosition"); }
int CTresselCamera::GetLcdBrightness() { return GetProperty(DISPID_PropLCDBrightness, "GetPropLCDBrightness").toI4(); }
void CTresselCamera::SetLcdBrightness(int v) { LetProperty(DISPID_PropLCDBrightness, v, "SetPropLCDBrightness"); }
void CTresselCamera::ControlCapture() { Invoke(DISPID_Capture, {}, "Capture"); }
void CTresselCamera::GetPicture(int size, Variant& bytes) {
    // The size goes by value and the buffer by reference, so the control writes straight into the
    // caller's variant, which has to live until the call returns.
    Invoke(DISPID_GetPicture, {Variant(size), Variant::byRef(&bytes)}, "GetPicture");
}
void CTresselCamera::EraseLast() { Invoke(DISPID_EraseLast, {}, "EraseLast"); }
void CTresselCamera::ErasePicture() { Invoke(DISPID_ErasePicture, {}, "ErasePicture"); }
void CTresselCamera::ControlSetLcdMode(int mode) { Invoke(DISPID_SetLcdMode, {Variant(mode)}, "SetLcdMode"); }

Variant CTresselCamera::ControlGetTagRecord() {
    // The control fills a buffer that is already allocated, 76 zero bytes, rather than returning
    // one of its own.
    Variant buffer(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(kTagRecordBytes)));
    Invoke(DISPID_GetPicTagProp, {Variant::byRef(&buffer)}, "GetPicTagProp");
    return buffer;
}

void CTresselCamera::Status(int& remaining, int& battery) {
    // The call has five outputs in fixed order. The first three are received because the signature
    // demands them and are then dropped.
    int first = 0, second = 0, third = 0;
    Invoke(DISPID_GetCameraStatus,
           {Variant::byRef(&first), Variant::byRef(&second), Variant::byRef(&third), Variant::byRef(&remaining),
            Variant::byRef(&battery)},
           "GetCameraStatus");
}

int CTresselCamera::GetBatteryLevel() {
    // Both start at 0, which is what the caller gets if the control leaves an output alone. The
    // battery and the remaining count each cost a full status call.
    int remaining = 0, battery = 0;
    Status(remaining, battery);
    return battery;
}

int CTresselCamera::GetRemainingCount() {
    int remaining = 0, battery = 0;
    Status(remaining, battery);
    return remaining;
}

int CTresselCamera::GetPictureType() { return PictureTypeOf(GetResolution()); }

void CTresselCamera::GetExposure(int& programMode, int& aperture, int& exposureTime) {
    // Code 2 maps to program mode 0, so that is the result if the control does not set the mode.
    // Aperture and exposure time are written directly into the caller's variables.
    int mode = 2;
    Invoke(DISPID_GetExposure, {Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&exposureTime)},
           "GetExposureProp");
    int mapped = 0;
    // An unknown code leaves programMode as the caller set it.
    if (CYarvCamera::ProgramFromControl(mode, mapped)) programMode = mapped;
}

void CTresselCamera::SetExposure(int programMode, int aperture, int exposureTime) {
    Invoke(DISPID_SetExposure,
           {Variant(CYarvCamera::ProgramToControl(programMode)), Variant(aperture), Variant(exposureTime)},
           "SetExposureProp");
}

CPictureInfo* CTresselCamera::MakePictureInfo(const std::vector<std::uint8_t>& tag, int width, int height, int size,
                                              int whiteBalance, int isoSpeed, int resolution) {
    // The object comes from new and no pointer to it is kept here, so deleting it falls to the
    // receiver.
    return new CTresselPictureInfo(tag, width, height, size, whiteBalance, isoSpeed, resolution);
}

// Resolution codes are grouped differently from CYarvCamera's: 11 gives 0 here and 1 there, 32
// gives 0 here and 2 there. The two functions must not be merged.
int CTresselCamera::PictureTypeOf(int resolution) {
    if ((resolution >= 1 && resolution <= 10) || resolution == 17 || resolution == 18) return 1;
    if (resolution >= 33 && resolution <= 37) return 2;
    return 0;
}

}  // namespace dravik
