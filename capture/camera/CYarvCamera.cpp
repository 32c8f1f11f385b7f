/*
 * Drives a camera through an automation control that can hold several, so Get, Let and Method put
 * the camera number in front of the arguments before passing the call to the base class.
 * InitCameraControl prepares that state: it makes the control if needed, writes the accepted
 * camera ids to the registry, starts the control, picks camera 0 and looks up its name and
 * parameters. A failed connect leaves its reason in m_connectFailure and m_connectName, which
 * ControlConnect resets at each try. The static mappings at the end translate between the
 * program's codes and the control's, and CTresselCamera uses the focus and program ones as well.
 */
#include "camera/CYarvCamera.h"

#include "YARVCTLLib.h"
#include "automation/ErrorInfo.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "camera/CTagPictureInfo.h"
#include "camera/CamData.h"
#include "camera/CamDataIni.h"
#include "camera/CameraErrors.h"
#include "camera/DiagnosticsLog.h"
#include "camera/KnownCameras.h"
#include "com/ComRuntime.h"
#include "errors/_w32_error.h"
#include "registry/RegKey.h"

#include <strings.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dravik {

using namespace YARVCTLLib;
using zel::DispatchKind;
using zel::Variant;

namespace {
const char kSupportedKey[] = "SOFTWARE\\Korvath\\Yarv\\SupportedCamera";
}

// A control handed in gets its events at once; without one, InitCameraControl makes the control
// and attaches them. The test reads m_control because the parameter has been moved from by then.
CYarvCamera::CYarvCamera(zel::ComPtr<zel::IDispatch> control) : CControlCamera(std::move(control), 5) {
    if (m_control) m_events.Attach(m_control.get(), DIID__DYarvCtlEvents, 1);
}

CYarvCamera::~CYarvCamera() {
    try {
        // Needs this class's overrides and the control, so it runs before anything is torn down.
        // Errors are swallowed since an exception must not leave a destructor. The events are
        // detached last, so the sink is still attached during the disconnect.
        Disconnect();
    } catch (...) {
    }
    m_events.Detach();
}

// --- control calls ---

Variant CYarvCamera::Get(zel::DispId id, const char* context) {
    // Uses m_nCamNo, so it is meaningful once InitCameraControl has chosen a camera. The context
    // is the text an error is reported with.
    return Call(id, DispatchKind::Get, {Variant(m_nCamNo)}, context);
}

void CYarvCamera::Let(zel::DispId id, Variant value, const char* context) {
    // The camera number comes first and the new value last, as the control's indexed properties
    // take them.
    Call(id, DispatchKind::Let, {Variant(m_nCamNo), std::move(value)}, context);
}

Variant CYarvCamera::Method(zel::DispId id, std::vector<Variant> args, const char* context) {
    // Callers list just the arguments after the camera number: GetPicture passes size and buffer,
    // and the control receives number, size, buffer. The vector is taken by value, so the
    // insertion does not touch the caller's.
    args.insert(args.begin(), Variant(m_nCamNo));
    return Call(id, DispatchKind::Method, std::move(args), context);
}

// Calls the control without a camera number and without the base class's Call. InitCameraControl
// needs this for starting the control and counting cameras, before a camera is chosen.
Variant CYarvCamera::Direct(zel::DispId id, DispatchKind kind, std::vector<Variant> args) {
    try {
        return zel::LateBinding::invoke(m_control.get(), id, kind, args);
    } catch (const zel::ErrorRecord& e) {
        // An automation error carries the control's own code in its low 16 bits, so 0x800A001E
        // becomes 0x1E, that is 30.
        throw _Yarv_Error(static_cast<std::uint32_t>(e.number()) & 0xFFFFu, std::string());
    }
}

int CYarvCamera::ControlConnect() {
    int result = 0;
    // Both texts belong to one attempt. Left over from an earlier connect, they would be attached
    // to a later failure with another cause.
    m_connectFailure.clear();
    m_connectName.clear();
    // The control leaves why a connect failed as the thread's error information.
    zel::ClearErrorInfo();
    try {
        Variant args[] = {Variant(m_nCamNo)};
        result = zel::LateBinding::invoke(m_control.get(), DISPID_Connect, DispatchKind::Method, args).toI4();
    } catch (const zel::ErrorRecord&) {
        // A raised error means there was no result code, so the log gets code 0, and the exception
        // goes on to the caller.
        WriteDiagnosticsLog(0, "Connect");
        throw;
    }
    // The system's refusals (33 too many open files, 34 no memory, 35 a file in a folder Dravik
    // may not write) are named with what was refused; the other codes' names say it already.
    // A connect refused with 5 is a camera the control will not use (a device that is no camera
    // of the supported camera list): the table's name of 5, the disk space, says nothing of it.
    // A connect refused with 32 is a request that could not be carried out: the lock file the
    // system refused for a reason of its own (no locks on its file system, a disk error), say.
    const std::optional<zel::ErrorRecord> why = zel::TakeErrorInfo();
    // The connect path names 32 to 35 here, while ControlErrorContext uses the same range plus 30;
    // a change to the range has to be made in both.
    constexpr int kFailedRequest = 32, kLastSystemRefusal = 35, kCameraRefused = 5;
    // Without error information the text stays empty, and the code's name has to do. A result of
    // 34 keeps the control's description; a result of 31 keeps none.
    if (result >= kFailedRequest && result <= kLastSystemRefusal && why) m_connectFailure = why->description();
    // This code gets its replacement name even when the control left no description.
    if (result == kCameraRefused) {
        m_connectName = "The camera cannot be used";
        if (why) m_connectFailure = why->description();
    }
    // For codes other than 5 m_connectName is empty here, which makes the log fall back on the
    // code's usual name.
    if (result != 0) WriteDiagnosticsLog(static_cast<std::uint32_t>(result), m_connectName, "Connect");
    return result;
}

int CYarvCamera::ControlDisconnect() {
    // No control counts as disconnected, 0. A dispatch error becomes -1 instead of an exception,
    // as in CTresselCamera.
    if (!m_control) return 0;
    try {
        Variant args[] = {Variant(m_nCamNo)};
        return zel::LateBinding::invoke(m_control.get(), DISPID_Disconnect, DispatchKind::Method, args).toI4();
    } catch (const zel::ErrorRecord&) {
        return -1;
    }
}

std::string CYarvCamera::ControlErrorContext(std::uint32_t code, const std::string& description) {
    // The control says in words what kept the camera from Dravik under the busy error (30), a
    // request that failed (32) and the system's refusals (33 to 35): which file the system
    // refused and its words ("the camera is not used: its claim file ... cannot be written (No
    // space left on device)"), or another program. The camera's own answers keep only their
    // names, and a description that is only a name (one word, "YARV_CAMERA_BUSY", where the
    // control has no words for it) or repeats the code's name adds nothing.
    constexpr std::uint32_t kCameraBusy = 30, kFailedRequest = 32, kLastSystemRefusal = 35;
    // Codes 30 and 32 to 35 go on to the next tests; 29, 31 and 36, for example, return an empty
    // context here.
    if (code != kCameraBusy && (code < kFailedRequest || code > kLastSystemRefusal)) return {};
    if (description.find(' ') == std::string::npos) return {};
    // The comparison ignores letter case, so a description that differs from the name in capitals
    // alone is dropped too.
    if (strcasecmp(description.c_str(), _Yarv_Error::NameOf(code)) == 0) return {};
    return description;
}

void CYarvCamera::ThrowCameraError(std::uint32_t code, const std::string& context) { throw _Yarv_Error(code, context); }

void CYarvCamera::ThrowConnectError(std::uint32_t code, const std::string& context) {
    // ThrowCameraError does not return, so the line below is reached only with a replacement name,
    // which ControlConnect sets for result 5.
    if (m_connectName.empty()) ThrowCameraError(code, context);
    throw _Yarv_Error(code, m_connectName, context);
}

void CYarvCamera::WriteDiagnosticsLog(std::uint32_t code, const char* context) {
    // The empty name selects the code's usual name in the overload below.
    WriteDiagnosticsLog(code, std::string(), context);
}

void CYarvCamera::WriteDiagnosticsLog(std::uint32_t code, const std::string& name, const char* context) {
    // The camera line uses the id learnt at initialisation: asking the control here could
    // fail and log again.
    const std::string camera = m_nCamNo == -1 || m_cameraId.empty() ? std::string("unknown") : m_cameraId;
    // With camera number -1 or no id yet, as when no camera was found at initialisation, the
    // record says "unknown". A null context is written as empty text, because a std::string must
    // not be built from a null pointer.
    WriteDiagnosticsRecord(MakeDiagnosticsRecord(code, name.empty() ? std::string(_Yarv_Error::NameOf(code)) : name,
                                                 context ? context : "", camera));
}

// --- initialisation ---

namespace {

// The comma-separated items of a text, as they stand.
std::vector<std::string> CommaItems(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // Empty items are kept: "A,,B" gives "A", "" and "B", and an empty text gives one empty item.
    // UpdateSupportedList therefore has to skip empty ids itself.
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(text.substr(start, comma - start));
    items.push_back(text.substr(start));
    return items;
}

}  // namespace

// Adds the ids of the camera list to the Type_S value. It appends and does not remove or reorder,
// so entries put there by others stay. A registry failure other than a missing value is thrown as
// _w32_error, which also stops InitCameraControl.
void CYarvCamera::UpdateSupportedList() {
    zel::RegKey key;
    long r = key.Create(zel::HKEY_CURRENT_USER, kSupportedKey);
    if (r != zel::ERROR_SUCCESS) throw _w32_error(static_cast<std::uint32_t>(r), kSupportedKey);
    for (const CKnownCamera& record : BuildCameraList()) {
        if (record.acceptedIds.empty()) continue;
        std::string value;
        // Read again for each record, so ids written for an earlier record are seen and not added
        // twice.
        r = key.GetString("Type_S", value);
        // A value that does not exist yet counts as an empty list, and SetString below creates it.
        if (r == zel::ERROR_FILE_NOT_FOUND)
            value.clear();
        else if (r != zel::ERROR_SUCCESS)
            throw _w32_error(static_cast<std::uint32_t>(r), "Type_S");
        // Each id goes in unless it is already one of the value's items (compared whole and
        // with its letter case: "UZ" is not "GorwinUZ"). The ids are kept as they were read.
        const std::vector<std::string> present = CommaItems(value);
        std::set<std::string> items(present.begin(), present.end());
        const std::string before = value;
        for (const std::string& id : CommaItems(record.acceptedIds)) {
            // The insert does two jobs: it tells whether the id is new, and it remembers it, so a
            // repeat within the same record is skipped as well. With "A,B" stored and accepted ids
            // "B,C,C", the value becomes "A,B,C".
            if (id.empty() || !items.insert(id).second) continue;
            // The comma goes in front of each id but the first, so an empty value does not gain a
            // leading comma.
            if (!value.empty()) value += ",";
            value += id;
        }
        // Nothing new means no write, so a run with a complete list leaves the registry value
        // untouched.
        if (value == before) continue;
        r = key.SetString("Type_S", value);
        if (r != zel::ERROR_SUCCESS) throw _w32_error(static_cast<std::uint32_t>(r), "Type_S");
    }
}

// Both parameters are ignored: there is one attempt, and errors go to the caller in either mode.
// The order is fixed by what each step needs: control, id list, start, camera count, camera
// number, model, then name and parameters.
void CYarvCamera::InitCameraControl(bool, QWidget*) {
    if (!m_control) {
        try {
            m_control = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(CLSID_YarvCtl.toString());
        } catch (const zel::ErrorRecord& e) {
            throw _Yarv_Error(255, "Cannot create \"Yarv\" Camera Control.\n" + e.description());
        }
        // Attached only for a control made here. One passed to the constructor already has its
        // events, and a repeated initialisation skips this block.
        m_events.Attach(m_control.get(), DIID__DYarvCtlEvents, 1);
    }
    // The accepted ids are in the registry before the control is started.
    UpdateSupportedList();

    const int init = Direct(DISPID_InitControl, DispatchKind::Method, {}).toI4();
    // Any answer but 0 is a failure, and the answer itself becomes the error code.
    if (init != 0)
        throw _Yarv_Error(static_cast<std::uint32_t>(init), "Cannot initialize \"Yarv\" Camera Control (SDK 3.2)");

    const int count = Direct(DISPID_PropCameraCount, DispatchKind::Get, {}).toI4();
    // A negative count is treated like no camera. The failure is logged before the throw, under
    // the code 255 that the exception carries too.
    if (count <= 0) {
        std::string text =
            "Cannot connect to camera.\nMake sure camera is connected to the computer, turned on and set to PC mode "
            "(if needed)";
        // The hint about rights is added just for users who lack them, for whom it may be the
        // cause.
        if (!IsAdministrator()) text += "\n\nYou MUST to be an administrator on your machine to use this camera.";
        WriteDiagnosticsLog(255, "InitCameraControl");
        throw _Yarv_Error(255, text);
    }
    // Has to precede GetCameraType, because Get sends this number with the call. The first camera
    // is taken even when the control counts more.
    m_nCamNo = 0;
    SetCameraModel(GetCameraType());

    m_displayName.clear();
    bool known = false;
    for (const auto& row : UsbKnownCameraTable()) {
        // Same lookup as for the serial camera, but over the USB table: letter case is ignored and
        // the first match ends the search.
        if (strcasecmp(row.cameraId, m_cameraId.c_str()) == 0) {
            m_displayName = row.displayName;
            known = true;
            break;
        }
    }
    if (!known) {
        CamDataFolder();
        std::string value = CCamDataIni("ExtraCams.cams").GetString("Used Cameras", m_cameraId, "");
        if (value.size() > 259) value.resize(259);
        const size_t comma = value.find(',');
        // This class takes the part after the first comma, the counterpart of the part
        // CTresselCamera uses: "Alpha,Beta" gives "Beta". An entry without a comma has no such
        // part, so the name stays empty.
        m_displayName = comma == std::string::npos ? std::string() : value.substr(comma + 1);
    }
    parameters().LoadParameters(m_cameraId, UsbCameraDefaults(m_cameraId));
}

// --- operations ---

int CYarvCamera::GetOpticalZoom() { return Get(DISPID_PropOpticalZoom, "return m_Yarv.GetPropOpticalZoom(m_nCamNo)").toI4(); }
// The last argument is text for error messages and is not evaluated; keep it in step with the call
// when changing the dispatch id.
void CYarvCamera::SetOpticalZoom(int n) { Let(DISPID_PropOpticalZoom, n, "m_Yarv.SetPropOpticalZoom(m_nCamNo, n)"); }
// Digital zoom goes under the control's "ElectricZoom" property, whereas the serial control calls
// it "DigitalZoom".
int CYarvCamera::GetDigitalZoom() { return Get(DISPID_PropElectricZoom, "return m_Yarv.GetPropElectricZoom(m_nCamNo)").toI4(); }
void CYarvCamera::SetDigitalZoom(int n) { Let(DISPID_PropElectricZoom, n, "m_Yarv.SetPropElectricZoom(m_nCamNo, n)"); }
int CYarvCamera::GetFlash() { return Get(DISPID_PropFlash, "return m_Yarv.GetPropFlash(m_nCamNo)").toI4(); }
void CYarvCamera::SetFlash(int n) { Let(DISPID_PropFlash, n, "m_Yarv.SetPropFlash(m_nCamNo, n)"); }
int CYarvCamera::GetResolution() { return Get(DISPID_PropResolution, "return m_Yarv.GetPropResolution(m_nCamNo)").toI4(); }
void CYarvCamera::SetResolution(int n) { Let(DISPID_PropResolution, n, "m_Yarv.SetPropResolution(m_nCamNo, n)"); }
std::string CYarvCamera::GetCameraId() { return Get(DISPID_PropCameraID, "return m_Yarv.GetPropCameraID(m_nCamNo)").toString(); }
void CYarvCamera::SetCameraId(const char* id) {
    // Null becomes an empty string before the std::string is built.
    Let(DISPID_PropCameraID, Variant(std::string(id ? id : "")), "m_Yarv.SetPropCameraID(m_nCamNo, n)");
}
double CYarvCamera::GetCameraTime() {
    return Get(DISPID_PropCameraTime, "return m_Yarv.GetPropCameraTime(m_nCamNo)").toDouble();
}
void CYarvCamera::SetCameraTime(double date) {
    Let(DISPID_PropCameraTime, Variant::date(date), "m_Yarv.SetPropCameraTime(m_nCamNo, n)");
}
// InitCameraControl hands this answer to SetCameraModel, so it is asked for before the name and
// parameters are looked up.
std::string CYarvCamera::GetCameraType() {
    return Get(DISPID_PropConnectCamera, "return m_Yarv.GetPropConnectCamera(m_nCamNo)").toString();
}
std::string CYarvCamera::GetFileName() { return Get(DISPID_PropFileName, "return m_Yarv.GetPropFileName(m_nCamNo)").toString(); }
int CYarvCamera::GetPictureCount() { return Get(DISPID_PropPicCount, "return m_Yarv.GetPropPicCount(m_nCamNo)").toI4(); }
int CYarvCamera::GetPictureSize() { return Get(DISPID_PropPicSize, "return m_Yarv.GetPropPicSize(m_nCamNo)").toI4(); }
void CYarvCamera::SetCancel(bool cancel) {
    Let(DISPID_PropCancel, Variant(cancel), "m_Yarv.SetPropCancel(m_nCamNo, nCancel!=0)");
}
void CYarvCamera::SetCurrentPicture(int number) {
    Let(DISPID_PropCurrentPicture, number, "m_Yarv.SetPropCurrentPicture(m_nCamNo, nCurrPic)");
}
void CYarvCamera::ControlSetWhiteBalance(int v) {
    Let(DISPID_PropWhiteBalance, v, "m_Yarv.SetPropWhiteBalance(m_nCamNo, nBalance)");
}
void CYarvCamera::ControlSetExposureBias(int v) { Let(DISPID_PropExpoBias, v, "m_Yarv.SetPropExpoBias(m_nCamNo, nBias)"); }
void CYarvCamera::ControlSetMetering(int v) { Let(DISPID_PropMetering, v, "m_Yarv.SetPropMetering(m_nCamNo, nMetering)"); }
void CYarvCamera::ControlSetIsoSpeed(int v) { Let(DISPID_PropIsoSpeed, v, "m_Yarv.SetPropIsoSpeed(m_nCamNo, nSpeed)"); }
int CYarvCamera::ControlGetFocusCode() { return Get(DISPID_PropFocusMode, "return m_Yarv.GetPropFocusMode(m_nCamNo)").toI4(); }
void CYarvCamera::ControlSetFocusCode(int code) { Let(DISPID_PropFocusMode, code, "m_Yarv.SetPropFocusMode(m_nCamNo, nMode)"); }
// Focus modes are translated on the way in and out, so callers do not see the control's codes;
// ControlSetFocusCode and ControlGetFocusCode carry the raw ones.
void CYarvCamera::SetFocusMode(int mode) { ControlSetFocusCode(FocusToControl(mode)); }
int CYarvCamera::GetFocusMode() { return FocusFromControl(ControlGetFocusCode()); }
int CYarvCamera::GetFocusPosition() {
    return Get(DISPID_PropFocusPosition, "return m_Yarv.GetPropFocusPosition(m_nCamNo)").toI4();
}
void CYarvCamera::SetFocusPosition(int v) { Let(DISPID_PropFocusPosition, v, "m_Yarv.SetPropFocusPosition(m_nCamNo, nPos)"); }
int CYarvCamera::GetLcdBrightness() {
    return Get(DISPID_PropLCDBrightness, "return m_Yarv.GetPropLCDBrightness(m_nCamNo)").toI4();
}
void CYarvCamera::SetLcdBrightness(int v) { Let(DISPID_PropLCDBrightness, v, "m_Yarv.SetPropLCDBrightness(m_nCamNo, n)"); }
void CYarvCamera::ControlCapture() { Method(DISPID_Capture, {}, "m_Yarv.Capture(m_nCamNo)"); }
void CYarvCamera::GetPicture(int size, Variant& bytes) {
    // The buffer is passed by reference and filled in the caller's variant, which must outlive the
    // call.
    Method(DISPID_GetPicture, {Variant(size), Variant::byRef(&bytes)}, "m_Yarv.GetPicture(m_nCamNo, nBufferSize, varBuffer)");
}
void CYarvCamera::EraseLast() { Method(DISPID_EraseLast, {}, "m_Yarv.EraseLast(m_nCamNo)"); }
void CYarvCamera::ErasePicture() { Method(DISPID_ErasePicture, {}, "m_Yarv.ErasePicture(m_nCamNo)"); }
void CYarvCamera::ControlSetLcdMode(int mode) { Method(DISPID_SetLcdMode, {Variant(mode)}, "m_Yarv.SetLcdMode(m_nCamNo, nLcdMode)"); }
Variant CYarvCamera::ControlGetTagRecord() {
    // The buffer is allocated before the call and passed by reference, so the control fills the
    // variant that is then returned.
    Variant buffer(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(kTagRecordBytes)));
    Method(DISPID_GetPicTagProp, {Variant::byRef(&buffer)}, "m_Yarv.GetPicTagProp(m_nCamNo, varBuffer)");
    return buffer;
}
// Battery and remaining count are separate properties here, while the serial control delivers both
// in one status call.
int CYarvCamera::GetBatteryLevel() { return Get(DISPID_PropBattery, "return m_Yarv.GetPropBattery(m_nCamNo)").toI4(); }
int CYarvCamera::GetRemainingCount() {
    return Get(DISPID_PropRemainCount, "return m_Yarv.GetPropRemainCount(m_nCamNo)").toI4();
}
// The namespace is needed: unqualified, the name would find this member first and the method would
// call itself without end.
void CYarvCamera::ReleaseCameraLists() { dravik::ReleaseCameraLists(); }
int CYarvCamera::GetPictureType() { return PictureTypeOf(GetResolution()); }

void CYarvCamera::GetExposure(int& programMode, int& aperture, int& exposureTime) {
    // Starts at the control's code 2, which maps to program mode 0, in case the control does not
    // set it.
    int mode = 2;
    Method(DISPID_GetExposurePropVB, {Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&exposureTime)},
           "m_Yarv.GetExposurePropVB(m_nCamNo, lpMode, lpAperture, lpExposureTime)");
    int mapped = 0;
    // For a code without a mapping the caller's programMode keeps its old value, while aperture
    // and exposure time may already be overwritten.
    if (ProgramFromControl(mode, mapped)) programMode = mapped;
}

void CYarvCamera::SetExposure(int programMode, int aperture, int exposureTime) {
    Method(DISPID_SetExposurePropVB, {Variant(ProgramToControl(programMode)), Variant(aperture), Variant(exposureTime)},
           "m_Yarv.SetExposurePropVB(m_nCamNo, nMode, nAperture, nExposureTime)");
}

CPictureInfo* CYarvCamera::MakePictureInfo(const std::vector<std::uint8_t>& tag, int width, int height, int size,
                                           int whiteBalance, int isoSpeed, int resolution) {
    // Made with new and handed over as a raw pointer; it is not kept here, so the receiver has to
    // delete it.
    return new CYarvPictureInfo(tag, width, height, size, whiteBalance, isoSpeed, resolution);
}

// --- mappings ---

int CYarvCamera::FocusToControl(int mode) {
    // Modes 1 and 2 swap numbers and 3 stays. Any other mode is sent as 2, the code of mode 1, so
    // setting 0 and reading back gives 1.
    switch (mode) {
    case 2: return 1;
    case 3: return 3;
    default: return 2;
    }
}

// Reverses FocusToControl for modes 1 to 3. A code outside 1 to 3 gives 0, which FocusToControl
// has no code of its own for.
int CYarvCamera::FocusFromControl(int code) {
    switch (code) {
    case 2: return 1;
    case 1: return 2;
    case 3: return 3;
    default: return 0;
    }
}

// Mode 0 has no case of its own: it takes the default, 2, together with all unknown modes. Modes 2
// and 3 move up by one to make room for it.
int CYarvCamera::ProgramToControl(int mode) {
    switch (mode) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 4;
    default: return 2;
    }
}

// The exact reverse of ProgramToControl for modes 0 to 3: mode 2 goes out as 3 and comes back as
// 2. On an unknown code it returns false and leaves mode unwritten, so callers must test the
// result.
bool CYarvCamera::ProgramFromControl(int code, int& mode) {
    switch (code) {
    case 1: mode = 1; return true;
    case 2: mode = 0; return true;
    case 3: mode = 2; return true;
    case 4: mode = 3; return true;
    default: return false;
    }
}

// Sorts resolution codes into two groups, with inclusive bounds: 20 gives 1, 21 gives 0, 32 and 39
// give 2, 40 gives 0.
int CYarvCamera::PictureTypeOf(int resolution) {
    if (resolution >= 1 && resolution <= 20) return 1;
    if (resolution >= 32 && resolution <= 39) return 2;
    return 0;
}

}  // namespace dravik
