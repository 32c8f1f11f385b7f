/*
 * Puts the camera layer held in m_sdk behind an automation interface: calls come in through
 * Invoke, are passed on with a camera number, and failures leave as ErrorRecord exceptions with a
 * text for the user. Run is the usual bridge, turning a YarvError or a failed allocation into such
 * a record. Settings travel as integers or texts, pictures and records through the caller's byte
 * array, and records also as separate arguments unpacked from a struct. InitControl registers the
 * callbacks behind the two events. Progress is fired directly, while completion is posted from the
 * capture worker to m_ownerQueue and announced when that queue is drained.
 */
#include "CYarvNVControl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "YarvError.h"
#include "YarvText.h"
#include "YarvTime.h"
#include "automation/DispatchBinding.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"

using namespace YARVNVLib;

namespace {

// The standard property-change notification interface, the control's second event source.
constexpr zel::Guid IID_IPropertyNotifySink = zel::Guid::parse("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");

// The bytes of a caller's byte array, or null when the argument names no buffer the
// control can write: not an array, or an array whose elements are not bytes.
std::vector<std::uint8_t>* ByteBuffer(zel::Variant& argument, bool bulk)
{
    // VT_ARRAY is a flag combined with the element type, so it is tested as a bit. The test must
    // come before argument.array(), which is meant for variants that hold an array.
    if ((argument.valueType() & zel::VT_ARRAY) == 0)
        return nullptr;
    zel::SafeArray& array = argument.array();
    const zel::VARTYPE element = array.elementType();
    // A transfer buffer's type must have bit 0 or bit 4 set; of those, only byte arrays
    // have contiguous bytes to receive the data.
    if (bulk && (element & 0x11) == 0)
        return nullptr;
    if (element != zel::VT_UI1)
        return nullptr;
    // The pointer refers to the storage inside the caller's argument and is not owned here. It
    // holds while the variant lives and its array is not resized, and bytes written through it
    // land in the caller's array.
    return &array.bytes();
}

// The text in a fixed-width field: its bytes up to the first zero, within the field.
template <std::size_t N>
std::string FieldText(const std::uint8_t (&field)[N])
{
    // A field filled to its last byte has no terminating zero, so the search is bounded by N. Such
    // a field yields all N bytes, and a field starting with zero yields an empty text.
    const auto* text = reinterpret_cast<const char*>(field);
    return YarvText::YarvAnsiToBstr(text, static_cast<int>(::strnlen(text, N)));
}

}  // namespace

CYarvNVControl::CYarvNVControl() : CYarvNVControl(nullptr, nullptr) {}

// With a device source the camera layer is built on it and the registry. With a null source the
// layer builds its own defaults, and a registry passed alongside is not used.
CYarvNVControl::CYarvNVControl(std::shared_ptr<YarvDeviceSource> devices, std::shared_ptr<zel::Registry> registry)
    : m_events(identity(), DIID__IYarvNVControlEvents),
      m_propertyNotify(identity(), IID_IPropertyNotifySink),
      m_sdk(devices ? std::make_unique<CYarvSdk>(std::move(devices), std::move(registry))
                    : std::make_unique<CYarvSdk>())
{
    // Announcing an event runs a sink's code, which may drop the last outside reference to this
    // control. The local reference keeps the object, and the queue inside it, alive until Drain
    // has returned.
    m_ownerQueue.SetDrainer([this] {
        const zel::ComPtr<IYarvNVControl> keep(this);
        m_ownerQueue.Drain();
    });
}

CYarvNVControl::~CYarvNVControl()
{
    // The manager first (it waits for a capture worker), then the sinks.
    m_sdk.reset();
    // By this point the worker has ended, so no further completion can be posted while the sinks
    // are being released.
    m_events.UnadviseAll();
    m_propertyNotify.UnadviseAll();
}

// --- errors ---

std::string CYarvNVControl::DescriptionOf(int number, const std::string& detail)
{
    // Chooses the sentence by number and lets detail extend it, replace it or go unused. For a
    // failed request, detail "no answer" gives "Error: a request to the camera failed: no answer";
    // for a busy camera or a file refusal it takes the place of the stock text; for a lost camera
    // and the default it is ignored.
    switch (number) {
    case YARV_ASPI_REQUEST_FAILED:
        // A request the device did not carry out (no answer in time, a broken connection): which
        // request and why, so that a report says more than a number.
        return "Error: a request to the camera failed" + (detail.empty() ? std::string() : ": " + detail);
    case YARV_CAMERA_BAD_RESPONSE:
    case YARV_NAK1_RESPONSE:
    case YARV_DC1_RESPONSE:
    case YARV_BAD_CHECKSUM:
        return std::string("Error: ") + YarvError::Name(number);
    case YARV_CAMERA_BUSY:
        // Another program, a capture of this one, or something at the lock or claim file's
        // path that is no file of this user's (named with its path): the user learns which, and
        // what to wait for. The system's refusal of the file has its own number (32 to 35).
        return "Error: " + (detail.empty() ? std::string("another program is using the camera") : detail);
    case YARV_TOO_MANY_FILES:
    case YARV_OUT_OF_MEMORY:
    case YARV_FILE_REFUSED:
        // The system's refusal, with what it refused when known ("... cannot be opened (Too
        // many open files)").
        if (!detail.empty())
            return "Error: " + detail;
        // Reached just when there is no detail. The three case labels share this return, so the
        // last alternative stands for YARV_FILE_REFUSED.
        return number == YARV_TOO_MANY_FILES ? "Error: too many open files"
               : number == YARV_OUT_OF_MEMORY ? "Error: not enough memory"
                                              : "Error: the system refused a file the camera needs";
    case YARV_BAD_CAMERA_NUMBER:
        // A camera no longer answering under its number: unplugged, switched off, its device
        // gone (the number stays what scripts and callers test).
        return "Error: the camera stopped answering or was disconnected; the pictures not downloaded are still "
               "on it";
    // Numbers without a sentence of their own get one fixed text, and detail is lost here. Connect
    // makes up for that by putting the text in itself.
    default:
        return "Error: YARV_ERROR";
    }
}

zel::ErrorRecord CYarvNVControl::ErrorOf(int number, const std::string& detail)
{
    // The source is the class's ProgID as the registry gives it; none when it cannot.
    std::string source;
    // A failed lookup must not hide the camera error, so the source is emptied and the record is
    // still built.
    if (zel::failed(zel::ComRuntime::ProgIDFromCLSID(CLSID_YarvNVControl, source)))
        source.clear();
    // The camera number is merged into the facility code by OR, so the two must not share bits if
    // a caller is to recover the number.
    return zel::ErrorRecord(kYarvFacility | number, source, DescriptionOf(number, detail));
}

void CYarvNVControl::Raise(const YarvError& error) { throw ErrorOf(error.Number(), error.Detail()); }

// For failures without a camera-layer number, such as a time that cannot be converted. The record
// carries E_FAIL alone, with no source and no description.
void CYarvNVControl::Fail() { throw zel::ErrorRecord(zel::E_FAIL); }

template <class F>
auto CYarvNVControl::Run(F&& operation) -> decltype(operation())
{
    // Returns whatever the operation returns, including nothing. Raise ends in a throw, so no
    // value is needed after that handler. Exceptions other than the two caught here pass through
    // unchanged, and work done outside the lambda is not translated.
    try {
        return operation();
    } catch (const YarvError& error) {
        Raise(error);
    } catch (const std::bad_alloc&) {
        // The system's out-of-memory status, with words: no box shows the number alone.
        throw zel::ErrorRecord(zel::E_OUTOFMEMORY, std::string(),
                               std::string(zel::ErrorRecord::runtimeDescription(zel::RuntimeError::OutOfMemory)));
    }
}

zel::HRESULT CYarvNVControl::InterfaceSupportsErrorInfo(const zel::Guid& interfaceId)
{
    // Tells a caller whether rich error information may be asked for after a failure on this
    // interface. S_FALSE is the regular answer for any other interface, not an error.
    return interfaceId == IID_IYarvNVControl ? zel::S_OK : zel::S_FALSE;
}

// --- dispatch and events ---

zel::HRESULT CYarvNVControl::GetIDsOfNames(std::string_view name, zel::DispId* id)
{
    if (id == nullptr)
        return zel::E_POINTER;
    // An unknown name still writes the output, as DISPID_UNKNOWN, so a caller that ignores the
    // status does not go on with a stale id.
    const auto found = dispatchTable().idOfName(name);
    *id = found ? *found : zel::DISPID_UNKNOWN;
    return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT CYarvNVControl::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                                    zel::Variant* result, zel::ErrorRecord* error, std::uint32_t* argError)
{
    // Completions handed over by a capture worker are announced before anything else; a
    // sink may release its reference meanwhile.
    const zel::ComPtr<IYarvNVControl> keep(this);
    m_ownerQueue.Drain();
    // The reference taken above is still held during the call, so the control also outlives a
    // member whose events make a sink let go of it.
    return dispatchTable().invoke(static_cast<zel::IDispatch*>(this), id, kind, args, result, error, argError);
}

zel::HRESULT CYarvNVControl::FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point)
{
    // Looks through the two event sources for the one with this interface id, so a further event
    // interface has to be added to this list to be found.
    return zel::ConnectionPoint::Find(eventIid, point, {&m_events, &m_propertyNotify});
}

void CYarvNVControl::OnSdkProgress(std::int32_t cameraNumber, CYarvCameraNode* node, std::uintptr_t control)
{
    // The integer is the this pointer that InitControl registered. Callbacks are plain static
    // functions, so this is their way back to the object.
    auto* self = reinterpret_cast<CYarvNVControl*>(control);
    // A missing node is reported as 0 bytes instead of dropping the event. Unlike completion,
    // progress is fired at once on the thread that called.
    self->Fire_FileProgress(cameraNumber, node != nullptr ? static_cast<std::int32_t>(node->byteTotal) : 0);
}

void CYarvNVControl::OnSdkCommandDone(std::int32_t cameraNumber, CYarvCameraNode*, std::uintptr_t control)
{
    // Called on the capture's worker thread: the event goes to the owner's thread.
    auto* self = reinterpret_cast<CYarvNVControl*>(control);
    // The closure holds a plain pointer and no reference. It waits in a queue that belongs to
    // self, and the destructor resets m_sdk, waiting for the worker, before the queue goes away.
    self->m_ownerQueue.Post([self, cameraNumber] { self->Fire_CommandDone(cameraNumber); });
}

void CYarvNVControl::Fire_FileProgress(std::int32_t cameraNumber, std::int32_t bytes)
{
    m_events.Fire(DISPID_FileProgress, {zel::Variant(cameraNumber), zel::Variant(bytes)});
}

void CYarvNVControl::Fire_CommandDone(std::int32_t cameraNumber)
{
    m_events.Fire(DISPID_CommandDone, {zel::Variant(cameraNumber)});
}

// --- set-up and connection ---

void CYarvNVControl::InitControl(int& pnError)
{
    // The transport status goes out through the argument rather than as an exception, so the
    // caller has to look at it. The callbacks are registered whatever the status is.
    pnError = m_sdk->InitTransport();
    // Slot 1 carries progress and slot 0 completion. Swapping them would send completion straight
    // to the sinks from the worker thread.
    m_sdk->SetCallback(1, &CYarvNVControl::OnSdkProgress, reinterpret_cast<std::uintptr_t>(this));
    m_sdk->SetCallback(0, &CYarvNVControl::OnSdkCommandDone, reinterpret_cast<std::uintptr_t>(this));
}

int CYarvNVControl::get_PropCameraCount()
{
    // Each read runs the enumeration; no count is kept in this class.
    return Run([&] { return m_sdk->Enumerate(); });
}

std::string CYarvNVControl::get_PropConnectCamera(int nCamNum)
{
    const std::string name = Run([&] { return m_sdk->GetCameraName(nCamNum); });
    return YarvText::YarvAnsiToBstr(name.c_str(), static_cast<int>(name.size()));
}

void CYarvNVControl::put_PropCancel(int nCamNum, int value)
{
    Run([&] { m_sdk->SetCancel(nCamNum, value); });
}

int CYarvNVControl::get_UseDriveNames() { return m_sdk->UseDriveLetters(); }
void CYarvNVControl::put_UseDriveNames(int value) { m_sdk->SetUseDriveLetters(value); }

int CYarvNVControl::get_CameraReady(int nCamNum)
{
    // Polling this property also delivers completions: a nonzero answer leads to the wait and the
    // drain below before the value is returned.
    const int ready = Run([&] { return m_sdk->IsCameraReady(nCamNum); });
    if (ready != 0) {
        // A caller that sees the camera ready has already been told CommandDone.
        m_sdk->WaitForFinishedWorker(nCamNum);
        // The order matters. CommandDone is posted from the worker's thread, so the wait comes
        // first and the drain then finds the event in the queue. Draining before the wait could
        // return "ready" with the event still undelivered.
        m_ownerQueue.Drain();
    }
    return ready;
}

void CYarvNVControl::Connect(int nCamNum)
{
    // A failed open is reported as every member reports a camera-layer error, with why the
    // camera could not be opened (the lock file and the system's words, another program), so
    // that the caller's message names the cause instead of a bare failure.
    const std::int32_t status = m_sdk->OpenCamera(nCamNum);
    // OpenCamera reports through its result, where 0 means open, so the error is built here
    // instead of in Run.
    if (status == 0)
        return;
    zel::ErrorRecord error = ErrorOf(status, m_sdk->OpenProblem());
    // Lists the numbers for which DescriptionOf already has a fitting sentence. A number added
    // there with its own text belongs here too, or Connect will overwrite that text.
    const bool worded = status == YARV_BAD_CAMERA_NUMBER || status == YARV_CAMERA_BUSY ||
                        status == YARV_TOO_MANY_FILES || status == YARV_OUT_OF_MEMORY || status == YARV_FILE_REFUSED;
    // Changes the text alone, while number and source stay as scripts test them. A failed request
    // with the problem "no answer", for instance, reads "Error: no answer" here and not "a request
    // to the camera failed".
    if (!worded && !m_sdk->OpenProblem().empty())
        error = zel::ErrorRecord(error.number(), error.source(), "Error: " + m_sdk->OpenProblem());
    throw error;
}

void CYarvNVControl::DisConnect(int nCamNum)
{
    // Any nonzero status becomes a bare E_FAIL, so unlike Connect this gives the caller no reason.
    if (m_sdk->CloseCamera(nCamNum) != 0)
        Fail();
}

// --- 32-bit registers ---

#define YARV_REGISTER_GET(Prop, Op)                                 \
    int CYarvNVControl::get_##Prop(int nCamNum)                     \
    {                                                               \
        return Run([&] { return m_sdk->Op(nCamNum); });             \
    }
// Prop is the name callers see and Op the camera-layer member it maps to.
// YARV_REGISTER_LET(PropFlash, SetFlash) defines put_PropFlash(nCamNum, value), which runs
// SetFlash on m_sdk inside Run.
#define YARV_REGISTER_LET(Prop, Op)                                 \
    void CYarvNVControl::put_##Prop(int nCamNum, int value)         \
    {                                                               \
        Run([&] { m_sdk->Op(nCamNum, value); });                    \
    }

// A property has just the directions listed: PropPicCount can be read but not set, while
// PropCurrentPicture, PropLed and PropFolderNo can be set but not read. Values pass through
// unchanged, with no range check at this level.
YARV_REGISTER_GET(PropPicCount, GetPicCount)
YARV_REGISTER_GET(PropRemainCount, GetRemainCount)
YARV_REGISTER_GET(PropPowerSaveCamera, GetPowerSaveCamera)
YARV_REGISTER_LET(PropPowerSaveCamera, SetPowerSaveCamera)
YARV_REGISTER_GET(PropPowerSaveHost, GetPowerSaveHost)
YARV_REGISTER_LET(PropPowerSaveHost, SetPowerSaveHost)
YARV_REGISTER_GET(PropPowerSaveLCD, GetPowerSaveLCD)
YARV_REGISTER_LET(PropPowerSaveLCD, SetPowerSaveLCD)
YARV_REGISTER_GET(PropTimeFormat, GetTimeFormat)
YARV_REGISTER_LET(PropTimeFormat, SetTimeFormat)
YARV_REGISTER_GET(PropLCDBrightness, GetLCDBrightness)
YARV_REGISTER_LET(PropLCDBrightness, SetLCDBrightness)
YARV_REGISTER_LET(PropCurrentPicture, SetCurrentPicture)
YARV_REGISTER_GET(PropElectricZoom, GetElectricZoom)
YARV_REGISTER_LET(PropElectricZoom, SetElectricZoom)
YARV_REGISTER_GET(PropFocusMode, GetFocusMode)
YARV_REGISTER_LET(PropFocusMode, SetFocusMode)
YARV_REGISTER_GET(PropFlash, GetFlash)
YARV_REGISTER_LET(PropFlash, SetFlash)
YARV_REGISTER_GET(PropResolution, GetResolution)
YARV_REGISTER_LET(PropResolution, SetResolution)
YARV_REGISTER_LET(PropLed, SetLed)
YARV_REGISTER_GET(PropWhiteBalance, GetWhiteBalance)
YARV_REGISTER_LET(PropWhiteBalance, SetWhiteBalance)
YARV_REGISTER_GET(PropMetering, GetMetering)
YARV_REGISTER_LET(PropMetering, SetMetering)
YARV_REGISTER_GET(PropIsoSpeed, GetIsoSpeed)
YARV_REGISTER_LET(PropIsoSpeed, SetIsoSpeed)
YARV_REGISTER_GET(PropFocusPosition, GetFocusPosition)
YARV_REGISTER_LET(PropFocusPosition, SetFocusPosition)
YARV_REGISTER_GET(PropIndexSize, GetIndexSize)
YARV_REGISTER_GET(PropPicSize, GetPicSize)
YARV_REGISTER_GET(PropProtect, GetProtect)
YARV_REGISTER_LET(PropProtect, SetProtect)
YARV_REGISTER_GET(PropFolderCount, GetFolderCount)
YARV_REGISTER_LET(PropFolderNo, SetFolderNo)
YARV_REGISTER_GET(PropOpticalZoom, GetOpticalZoom)
YARV_REGISTER_LET(PropOpticalZoom, SetOpticalZoom)
YARV_REGISTER_GET(PropExpoBias, GetExpoBias)
YARV_REGISTER_LET(PropExpoBias, SetExpoBias)

#undef YARV_REGISTER_GET
#undef YARV_REGISTER_LET

double CYarvNVControl::get_PropCameraTime(int nCamNum)
{
    // The camera counts in whole seconds and the caller expects a variant date. Failures have two
    // sources: the read raises the camera's error, the conversion a plain E_FAIL.
    const std::int32_t seconds = Run([&] { return m_sdk->GetCameraTime(nCamNum); });
    double date = 0;
    if (!YarvTime::YarvTimeToVariantDate(seconds, date))
        Fail();
    return date;
}

void CYarvNVControl::put_PropCameraTime(int nCamNum, double value)
{
    // Converted before the camera is addressed, so a date outside what DateToCameraTime accepts
    // leaves the camera's clock as it was.
    std::int32_t seconds = 0;
    if (!YarvTime::DateToCameraTime(value, seconds))
        Fail();  // nothing is sent
    Run([&] { m_sdk->SetCameraTime(nCamNum, seconds); });
}

// --- texts ---

std::string CYarvNVControl::TextOf(const char* cameraText) const
{
    // The length is found by searching for a zero within kTextBufferSize bytes. The pointer must
    // therefore come from a buffer of that size, or hold a zero earlier.
    return YarvText::YarvAnsiToBstr(cameraText, static_cast<int>(::strnlen(cameraText, CYarvSdkBase::kTextBufferSize)));
}

std::string CYarvNVControl::get_PropCameraID(int nCamNum)
{
    return TextOf(Run([&] { return m_sdk->GetCameraID(nCamNum); }));
}

void CYarvNVControl::put_PropCameraID(int nCamNum, std::string value)
{
    // An overlong ID is cut to kMaxCameraIdBytes, not refused. The limit counts bytes, so a text
    // with multi-byte characters keeps fewer characters. The view points into value, which lives
    // until the call is over.
    const std::string_view text = YarvText::CutAtBytes(value, CYarvSdk::kMaxCameraIdBytes);
    Run([&] { m_sdk->SetCameraID(nCamNum, text); });
}

std::string CYarvNVControl::get_PropFileName(int nCamNum)
{
    return TextOf(Run([&] { return m_sdk->GetFileName(nCamNum); }));
}

std::string CYarvNVControl::get_PropFolderName(int nCamNum)
{
    return TextOf(Run([&] { return m_sdk->GetFolderName(nCamNum); }));
}

void CYarvNVControl::put_PropFolderName(int nCamNum, std::string value)
{
    // The whole text is handed on; unlike the camera ID it is not cut at this level.
    Run([&] { m_sdk->SetFolderName(nCamNum, value); });
}

// --- commands ---

void CYarvNVControl::ErasePicture(int nCamNum)
{
    Run([&] { m_sdk->ErasePicture(nCamNum); });
}
void CYarvNVControl::EraseAll(int nCamNum)
{
    Run([&] { m_sdk->EraseAll(nCamNum); });
}
void CYarvNVControl::EraseLast(int nCamNum)
{
    Run([&] { m_sdk->EraseLast(nCamNum); });
}
void CYarvNVControl::Preview(int nCamNum, int)
{
    // The second argument is accepted for the interface's sake and has no effect.
    Run([&] { m_sdk->Preview(nCamNum); });
}
void CYarvNVControl::Capture(int nCamNum, int bImmediate)
{
    Run([&] { m_sdk->Capture(nCamNum, bImmediate); });
}
void CYarvNVControl::SetLcdMode(int nCamNum, int nLcdMode)
{
    Run([&] { m_sdk->SetLcdMode(nCamNum, nLcdMode); });
}

// --- bulk data ---

void CYarvNVControl::ReadBulk(int nCamNum, int nBufferSize, zel::Variant& buffer, bool index)
{
    std::vector<std::uint8_t>* bytes = ByteBuffer(buffer, true);
    // An argument that is no byte array ends the call quietly: no request is sent and no error is
    // raised, so the caller sees its variant unchanged.
    if (bytes == nullptr)
        return;
    // The transfer is limited by both the size the caller states and the real length of the array.
    // A stated 5000 with a 4096-byte array gives 4096, and a negative size gives 0. The max has to
    // come before the cast, since -1 as an unsigned size would be huge.
    const std::size_t capacity = std::min<std::size_t>(static_cast<std::size_t>(std::max(nBufferSize, 0)), bytes->size());
    Run([&] {
        if (index)
            m_sdk->GetIndex(nCamNum, capacity, bytes->data());
        else
            m_sdk->GetPicture(nCamNum, capacity, bytes->data());
    });
}

void CYarvNVControl::GetIndex(int nCamNum, int nBufferSize, zel::Variant& pIndexBuffer)
{
    ReadBulk(nCamNum, nBufferSize, pIndexBuffer, true);
}

void CYarvNVControl::GetPicture(int nCamNum, int nBufferSize, zel::Variant& pPicBuffer)
{
    ReadBulk(nCamNum, nBufferSize, pPicBuffer, false);
}

void CYarvNVControl::GetPreview(int nCamNum, int nBufferSize, zel::Variant& pPreviewBuff)
{
    // A preview is fetched with the same camera-layer call as a picture, so this differs from
    // GetPicture in name alone.
    ReadBulk(nCamNum, nBufferSize, pPreviewBuff, false);
}

void CYarvNVControl::UploadPicture(int, int, zel::Variant) {}

// --- records ---

void CYarvNVControl::ReadRecord(int nCamNum, zel::Variant& buffer,
                                std::size_t (CYarvSdk::*read)(std::int32_t, std::uint8_t*, std::size_t))
{
    // Shared by the record getters; the member pointer says which record to read. As in ReadBulk,
    // an unusable argument returns without a request or an error.
    std::vector<std::uint8_t>* bytes = ByteBuffer(buffer, false);
    if (bytes == nullptr)
        return;
    // The array's length goes along as the limit, so a short array bounds what may be written. The
    // byte count that comes back is not passed to the caller. The get() is needed because
    // unique_ptr has no ->* operator.
    Run([&] { return (m_sdk.get()->*read)(nCamNum, bytes->data(), bytes->size()); });
}

void CYarvNVControl::WriteRecord(int nCamNum, zel::Variant& buffer, std::uint32_t length,
                                 void (CYarvSdk::*write)(std::int32_t, const std::uint8_t*))
{
    std::vector<std::uint8_t>* bytes = ByteBuffer(buffer, false);
    if (bytes == nullptr)
        return;
    // The write members take a bare pointer without a length, so this check is what keeps them
    // from reading past the end of a short array. A longer array is accepted.
    if (bytes->size() < length) {
        std::string source;
        if (zel::failed(zel::ComRuntime::ProgIDFromCLSID(CLSID_YarvNVControl, source)))
            source.clear();
        // Built by hand because E_INVALIDARG is no camera-layer number and must not be merged with
        // the facility. A 10-byte array gives "The buffer holds 10 bytes; the record takes " and
        // the length.
        throw zel::ErrorRecord(zel::E_INVALIDARG, source,
                               "The buffer holds " + std::to_string(bytes->size()) + " bytes; the record takes " +
                                   std::to_string(length));
    }
    Run([&] { (m_sdk.get()->*write)(nCamNum, bytes->data()); });
}

template <class Record>
Record CYarvNVControl::ReadRecordOf(int nCamNum, std::size_t (CYarvSdk::*read)(std::int32_t, std::uint8_t*, std::size_t))
{
    // Starts zeroed, so fields that a short answer does not reach read as 0. The bytes go straight
    // into the struct, so its layout has to match the record. On failure Run throws, and the
    // callers below have not yet touched their output arguments.
    Record record{};
    Run([&] { return (m_sdk.get()->*read)(nCamNum, reinterpret_cast<std::uint8_t*>(&record), sizeof record); });
    return record;
}

void CYarvNVControl::GetCustomValue(int nCamNum, zel::Variant& pCustomValue)
{
    ReadRecord(nCamNum, pCustomValue, &CYarvSdk::GetCustomValue);
}
void CYarvNVControl::SetCustomValue(int nCamNum, zel::Variant& pSettings)
{
    // The length passed here must be the size of the very record the write member sends, since
    // WriteRecord checks the array against nothing else.
    WriteRecord(nCamNum, pSettings, CYarvSdk::kCustomBytes, &CYarvSdk::SetCustomValue);
}
void CYarvNVControl::GetCaptureProp(int nCamNum, zel::Variant& pSettings)
{
    ReadRecord(nCamNum, pSettings, &CYarvSdk::GetCaptureProp);
}
void CYarvNVControl::SetCaptureProp(int nCamNum, zel::Variant& pSettings)
{
    WriteRecord(nCamNum, pSettings, CYarvSdk::kCaptureBytes, &CYarvSdk::SetCaptureProp);
}
void CYarvNVControl::GetCameraProp(int nCamNum, zel::Variant& pSettings)
{
    ReadRecord(nCamNum, pSettings, &CYarvSdk::GetCameraProp);
}
void CYarvNVControl::GetPictureProp(int nCamNum, zel::Variant& pSettings)
{
    ReadRecord(nCamNum, pSettings, &CYarvSdk::GetPictureProp);
}
void CYarvNVControl::GetPicTagProp(int nCamNum, zel::Variant& pSettings)
{
    ReadRecord(nCamNum, pSettings, &CYarvSdk::GetPicTagProp);
}
void CYarvNVControl::GetMemoryProp(int nCamNum, zel::Variant& pSettings)
{
    ReadRecord(nCamNum, pSettings, &CYarvSdk::GetMemoryProp);
}
void CYarvNVControl::GetFolderProp(int nCamNum, zel::Variant& pSettings)
{
    ReadRecord(nCamNum, pSettings, &CYarvSdk::GetFolderProp);
}
void CYarvNVControl::GetExposureProp(int nCamNum, zel::Variant& pSettings)
{
    ReadRecord(nCamNum, pSettings, &CYarvSdk::GetExposureProp);
}
void CYarvNVControl::SetExposureProp(int nCamNum, zel::Variant& pSettings)
{
    WriteRecord(nCamNum, pSettings, CYarvSdk::kExposureBytes, &CYarvSdk::SetExposureProp);
}

// --- records as separate arguments ---

void CYarvNVControl::SetCustomValue3(int nCamNum, int nFlashMode, int nSpotMacro, int nFocalLength, int nAperture,
                                     int nExposureTime, int nExposureBias, int nFocusMode, int nWhiteBalance, int nISO,
                                     int nEZoom, int nFunction, int nResolutionMode, int nProgramMode)
{
    // Filled by position, so the order must follow the struct's fields. Focal length, aperture and
    // exposure bias are fractions with a fixed denominator of 10: an nAperture of 28 is sent as
    // 28/10, which is 2.8.
    const YarvCustomValue record{nFlashMode, nSpotMacro,   nFocalLength, 10,     nAperture,     10,
                                 nExposureTime, nExposureBias, 10,       nFocusMode, nWhiteBalance, nISO,
                                 nEZoom,     nFunction,    nResolutionMode, nProgramMode};
    Run([&] { m_sdk->SetCustomValue(nCamNum, reinterpret_cast<const std::uint8_t*>(&record)); });
}

void CYarvNVControl::GetCustomValue3(int nCamNum, int& pnFlashMode, int& pnSpotMacro, int& pnFocalLength,
                                     int& pnAperture, int& pnExposureTime, int& pnExposureBias, int& pnFocusMode,
                                     int& pnWhiteBalance, int& pnISO, int& pnEZoom, int& pnFunction,
                                     int& pnResolutionMode, int& pnProgramMode)
{
    // Just the numerators of focal length, aperture and bias are returned. Values written by
    // SetCustomValue3 are in tenths, and a caller has to know that, as the denominator is not
    // reported.
    const auto r = ReadRecordOf<YarvCustomValue>(nCamNum, &CYarvSdk::GetCustomValue);
    pnFlashMode = r.nFlashMode;
    pnSpotMacro = r.nSpotMacro;
    pnFocalLength = r.nFocal_length_numerator;
    pnAperture = r.nAperture_numerator;
    pnExposureTime = r.nExposureTime;
    pnExposureBias = r.nExpoBias_numerator;
    pnFocusMode = r.nFocusMode;
    pnWhiteBalance = r.nWhiteBalanceMode;
    pnISO = r.nIsoMode;
    pnEZoom = r.nEZoom;
    pnFunction = r.nFunctionMode;
    pnResolutionMode = r.nResolutionMode;
    pnProgramMode = r.nProgramMode;
}

void CYarvNVControl::GetCaptureProp3(int nCamNum, int& pnMode, int& pnContNumber, int& pnContTime,
                                     int& pnExternalFlash, int& pnContMaxNumber, int& pnContMinTime)
{
    const auto r = ReadRecordOf<YarvCaptureProp>(nCamNum, &CYarvSdk::GetCaptureProp);
    pnMode = r.take_mode;
    pnContNumber = r.continuous_number;
    pnContTime = r.continuous_time;
    pnExternalFlash = r.external_flash_mode;
    pnContMaxNumber = r.continuous_max_number;
    pnContMinTime = r.continuous_min_time;
}

void CYarvNVControl::SetCaptureProp3(int nCamNum, int nMode, int nContNumber, int nContTime, int nExternalFlash)
{
    // The last four fields go out as 0. The maximum number and minimum time that GetCaptureProp3
    // reports have no counterpart among these arguments.
    const YarvCaptureProp record{static_cast<YarvCaptureMode>(nMode), nContNumber, nContTime, nExternalFlash, 0, 0, 0, 0};
    Run([&] { m_sdk->SetCaptureProp(nCamNum, reinterpret_cast<const std::uint8_t*>(&record)); });
}

void CYarvNVControl::GetCameraProp3(int nCamNum, int& pnResolution, int& pnFlashMode, int& pnPicCount,
                                    int& pnRemainCount, short& pnBatteryStatus, int& pnExtRemainCount,
                                    int& pnExtMCount)
{
    const auto r = ReadRecordOf<YarvCameraProp>(nCamNum, &CYarvSdk::GetCameraProp);
    pnResolution = r.res_select;
    pnFlashMode = r.flash_ctl;
    pnPicCount = r.picture_count;
    pnRemainCount = r.remaining_count;
    pnBatteryStatus = r.battery_status;
    pnExtRemainCount = r.extnal_remaining_count;
    pnExtMCount = r.extnal_m_count;
}

void CYarvNVControl::GetPictureProp3(int nCamNum, int& pnPicSize, int& pnThumbnailSize, int& pnAudioSize,
                                     int& pnProtect, double& pTime, int& pnMode)
{
    const auto r = ReadRecordOf<YarvPictureProp>(nCamNum, &CYarvSdk::GetPictureProp);
    pnPicSize = r.picture_size;
    pnThumbnailSize = r.thumbnail_size;
    pnAudioSize = r.audio_size;
    pnProtect = r.protect_mode;
    double date = 0;
    // A time that cannot be converted leaves pTime as the caller set it, and the other values are
    // still returned. The camera time property raises an error in the same situation.
    if (YarvTime::YarvTimeToVariantDate(r.time_val, date))
        pTime = date;
    pnMode = r.taken_mode;
}

void CYarvNVControl::GetPicTagProp3(int nCamNum, int& pnOrientation, int& pnExposureTimeNumerator,
                                    int& pnExposureTimeDenominator, int& pnAperture, std::string& pstrDateTime,
                                    int& pnExpoBias, int& pnMeteringMode, int& pnWhiteBalance, int& pnFlash,
                                    int& pnFocalLength)
{
    // Exposure time is returned with both parts of its fraction, but aperture, bias and focal
    // length with the numerator alone.
    const auto r = ReadRecordOf<YarvPicTagProp>(nCamNum, &CYarvSdk::GetPicTagProp);
    pnOrientation = r.image_orientation;
    pnExposureTimeNumerator = r.Exposure_Time.nNumerator;
    pnExposureTimeDenominator = r.Exposure_Time.nDenominator;
    pnAperture = r.F_Number.nNumerator;
    // Handed over as the text found in the record, not converted to a date as in GetPictureProp3.
    pstrDateTime = FieldText(r.date_time);
    pnExpoBias = r.Exposure_Bias.nNumerator;
    pnMeteringMode = r.metering_mode;
    pnWhiteBalance = r.light_source;
    pnFlash = r.FLASH_USED;
    pnFocalLength = r.Focal_Length.nNumerator;
}

void CYarvNVControl::GetMemoryProp3(int nCamNum, int& pnCardType, std::string& pstrMfg, std::string& pstrCardName,
                                    int& pnMemorySize, int& pnFreeMemory)
{
    const auto r = ReadRecordOf<YarvMemoryProp>(nCamNum, &CYarvSdk::GetMemoryProp);
    pnCardType = r.card_type;
    // Card names come from fixed-width fields, which may be full and lack a final zero, so they go
    // through FieldText instead of being read as C strings.
    pstrMfg = FieldText(r.manufacture_name);
    pstrCardName = FieldText(r.card_name);
    pnMemorySize = r.memory_size;
    pnFreeMemory = r.memory_free;
}

void CYarvNVControl::GetFolderProp3(int nCamNum, std::string& pstrFolderName, int& pnFolderAttrib,
                                    double& pFolderDateTime)
{
    const auto r = ReadRecordOf<YarvFolderProp>(nCamNum, &CYarvSdk::GetFolderProp);
    pstrFolderName = FieldText(r.folder_name);
    pnFolderAttrib = r.folder_attribution;
    double date = 0;
    // As with the picture time, an unconvertible value leaves the caller's date untouched while
    // name and attribute are already set. A caller can tell by presetting the argument.
    if (YarvTime::YarvTimeToVariantDate(r.folder_time_val, date))
        pFolderDateTime = date;
}

void CYarvNVControl::GetExposureProp3(int nCamNum, int& pnMode, int& pnAperture, int& pnExposureTime)
{
    const auto r = ReadRecordOf<YarvExposureProp>(nCamNum, &CYarvSdk::GetExposureProp);
    pnMode = r.program_mode;
    // The aperture's numerator alone; for a record written by SetExposureProp3 that is in tenths,
    // so 56 stands for 5.6.
    pnAperture = r.aperture_number_numerator;
    pnExposureTime = r.Exposure_Time;
}

void CYarvNVControl::SetExposureProp3(int nCamNum, int nMode, int nAperture, int nExposure)
{
    // The aperture gets the fixed denominator 10, matching SetCustomValue3, and the last field is
    // sent as 0. The mode is cast without a check, so an unknown number reaches the camera layer
    // as it is.
    const YarvExposureProp record{static_cast<YarvExposureMode>(nMode), nAperture, 10, nExposure, 0};
    Run([&] { m_sdk->SetExposureProp(nCamNum, reinterpret_cast<const std::uint8_t*>(&record)); });
}
