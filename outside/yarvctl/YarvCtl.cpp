/*
 * Exposes the camera manager as a late-bound automation object. A call arrives by name or dispatch
 * id, the table maps it to a member function, and that function forwards it to the manager, in
 * most cases through a wrapper that turns the camera layer's exceptions into automation error
 * records. Camera records are unpacked and packed here as little-endian bytes, and camera seconds
 * are converted to and from automation dates. Progress events flow the other way: the manager
 * calls back during a picture read, and the percentage is fired to the sinks. That callback is
 * registered by InitControl, so it has to run before a read for events to appear.
 */
#include "YarvCtl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "YarvError.h"
#include "automation/DispatchBinding.h"
#include "automation/ErrorInfo.h"
#include "automation/SafeArray.h"

namespace YARVCTLLib {

namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;
// The exposure record (data register 102): program, aperture numerator and denominator,
// exposure time, one more number.
constexpr std::size_t kExposureRecordBytes = 20;
// The camera record (data register 46) holds the battery level as 16 bits at byte 16.
constexpr std::size_t kCameraRecordBytes = 32;
constexpr std::size_t kBatteryOffset = 16;

// Reads four bytes, lowest first, so 2C 01 00 00 gives 300. Each byte is widened to unsigned
// before shifting, because shifting a high byte into the sign bit of an int is best avoided; only
// the finished value becomes signed. The caller guarantees four readable bytes.
std::int32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

// The inverse of Le32. Shifting the value as unsigned makes negative numbers come out in two's
// complement: -1 is written as FF FF FF FF.
void PutLe32(std::uint8_t* p, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// The bytes of a caller's byte array, or null when the argument holds no byte array.
std::vector<std::uint8_t>* ByteBuffer(zel::Variant& argument)
{
    // The array flag is tested first, so that array() is asked only of a variant that holds one.
    if ((argument.valueType() & zel::VT_ARRAY) == 0 || argument.array().elementType() != zel::VT_UI1)
        return nullptr;
    // This points into the argument's own storage: writing through it changes the caller's array,
    // and the pointer is good only until the variant is given another value.
    return &argument.array().bytes();
}

}  // namespace

YarvCtl::YarvCtl() : YarvCtl(nullptr, nullptr) {}

// The registry counts only when devices are given; with null devices the manager is built by its
// default constructor and the registry argument is ignored.
YarvCtl::YarvCtl(std::shared_ptr<YarvDeviceSource> devices, std::shared_ptr<zel::Registry> registry)
    : m_events(identity(), DIID__DYarvCtlEvents),
      m_sdk(devices ? std::make_unique<CYarvSdk>(std::move(devices), std::move(registry))
                    : std::make_unique<CYarvSdk>())
{
}

YarvCtl::~YarvCtl()
{
    // The manager goes first because its callback holds a raw pointer to this object and fires
    // through m_events. Once it is gone, no progress call can reach a connection point whose sinks
    // have been dropped.
    m_sdk.reset();
    m_events.UnadviseAll();
}

// The one source for name lookup, invocation and type information. A readable and writable
// property has a get and a let entry under the same name and id, and the call's kind picks between
// them. A new member needs an entry here as well as its id in YARVCTLLib.h.
const zel::DispatchTable& YarvCtl::Table()
{
    using B = zel::DispatchBinding;
    using C = YarvCtl;
    const zel::ParamSpec n("nCamNo");
    // Built once, on the first call, and shared by all instances; the language makes that first
    // initialization safe across threads.
    static const zel::DispatchTable table(
        "YarvCtl",
        {
            B::get<&C::get_PropCameraCount>("PropCameraCount", DISPID_PropCameraCount),
            B::method<&C::Capture>("Capture", DISPID_Capture, {n}),
            B::method<&C::Connect>("Connect", DISPID_Connect, {n}),
            B::method<&C::Disconnect>("Disconnect", DISPID_Disconnect, {n}),
            B::method<&C::EraseLast>("EraseLast", DISPID_EraseLast, {n}),
            B::method<&C::ErasePicture>("ErasePicture", DISPID_ErasePicture, {n}),
            B::method<&C::SetLcdMode>("SetLcdMode", DISPID_SetLcdMode, {n, "nLcdMode"}),
            B::method<&C::InitControl>("InitControl", DISPID_InitControl),
            B::method<&C::GetPicture>("GetPicture", DISPID_GetPicture, {n, "nBufferSize", "varBuffer"}),
            B::method<&C::GetPicTagProp>("GetPicTagProp", DISPID_GetPicTagProp, {n, "varBuffer"}),
            B::method<&C::GetExposurePropVB>("GetExposurePropVB", DISPID_GetExposurePropVB,
                                             {n, "lpMode", "lpAperture", "lpExposureTime"}),
            B::method<&C::SetExposurePropVB>("SetExposurePropVB", DISPID_SetExposurePropVB,
                                             {n, "nMode", "nAperture", "nExposureTime"}),
            B::get<&C::get_PropCameraID>("PropCameraID", DISPID_PropCameraID, {n}),
            B::let<&C::put_PropCameraID>("PropCameraID", DISPID_PropCameraID, {n, "newVal"}),
            B::let<&C::put_PropExpoBias>("PropExpoBias", DISPID_PropExpoBias, {n, "newVal"}),
            B::get<&C::get_PropFlash>("PropFlash", DISPID_PropFlash, {n}),
            B::let<&C::put_PropFlash>("PropFlash", DISPID_PropFlash, {n, "newVal"}),
            B::get<&C::get_PropFocusMode>("PropFocusMode", DISPID_PropFocusMode, {n}),
            B::let<&C::put_PropFocusMode>("PropFocusMode", DISPID_PropFocusMode, {n, "newVal"}),
            B::let<&C::put_PropIsoSpeed>("PropIsoSpeed", DISPID_PropIsoSpeed, {n, "newVal"}),
            B::get<&C::get_PropOpticalZoom>("PropOpticalZoom", DISPID_PropOpticalZoom, {n}),
            B::let<&C::put_PropOpticalZoom>("PropOpticalZoom", DISPID_PropOpticalZoom, {n, "newVal"}),
            B::get<&C::get_PropFileName>("PropFileName", DISPID_PropFileName, {n}),
            B::get<&C::get_PropPicCount>("PropPicCount", DISPID_PropPicCount, {n}),
            B::get<&C::get_PropPicSize>("PropPicSize", DISPID_PropPicSize, {n}),
            B::get<&C::get_PropRemainCount>("PropRemainCount", DISPID_PropRemainCount, {n}),
            B::let<&C::put_PropCurrentPicture>("PropCurrentPicture", DISPID_PropCurrentPicture, {n, "newVal"}),
            B::get<&C::get_PropConnectCamera>("PropConnectCamera", DISPID_PropConnectCamera, {n}),
            B::get<&C::get_PropFocusPosition>("PropFocusPosition", DISPID_PropFocusPosition, {n}),
            B::let<&C::put_PropFocusPosition>("PropFocusPosition", DISPID_PropFocusPosition, {n, "newVal"}),
            B::let<&C::put_PropCancel>("PropCancel", DISPID_PropCancel, {n, "newVal"}),
            B::get<&C::get_PropCameraTime>("PropCameraTime", DISPID_PropCameraTime, {n}, zel::VT_DATE),
            B::let<&C::put_PropCameraTime>("PropCameraTime", DISPID_PropCameraTime,
                                           {n, zel::ParamSpec("newVal").as(zel::VT_DATE)}),
            B::get<&C::get_PropResolution>("PropResolution", DISPID_PropResolution, {n}),
            B::let<&C::put_PropResolution>("PropResolution", DISPID_PropResolution, {n, "newVal"}),
            B::get<&C::get_PropElectricZoom>("PropElectricZoom", DISPID_PropElectricZoom, {n}),
            B::let<&C::put_PropElectricZoom>("PropElectricZoom", DISPID_PropElectricZoom, {n, "newVal"}),
            B::get<&C::get_PropLCDBrightness>("PropLCDBrightness", DISPID_PropLCDBrightness, {n}),
            B::let<&C::put_PropLCDBrightness>("PropLCDBrightness", DISPID_PropLCDBrightness, {n, "newVal"}),
            B::let<&C::put_PropMetering>("PropMetering", DISPID_PropMetering, {n, "newVal"}),
            B::let<&C::put_PropWhiteBalance>("PropWhiteBalance", DISPID_PropWhiteBalance, {n, "newVal"}),
            B::get<&C::get_PropBattery>("PropBattery", DISPID_PropBattery, {n}),
        },
        {IID__DYarvCtl});
    return table;
}

zel::HRESULT YarvCtl::GetIDsOfNames(std::string_view name, zel::DispId* id)
{
    if (id == nullptr)
        return zel::E_POINTER;
    // The output is written in both cases, so after an unknown name the caller finds
    // DISPID_UNKNOWN and not a leftover value.
    const auto found = Table().idOfName(name);
    *id = found ? *found : zel::DISPID_UNKNOWN;
    return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT YarvCtl::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                             zel::Variant* result, zel::ErrorRecord* error, std::uint32_t* argError)
{
    // A Progress handler runs inside this call and may release the client's last reference.
    // Holding one here keeps the object alive until the member has returned.
    const zel::ComPtr<_DYarvCtl> keep(this);
    return Table().invoke(static_cast<zel::IDispatch*>(this), id, kind, args, result, error, argError);
}

zel::HRESULT YarvCtl::FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point)
{
    // The object has a single event source, so only the event interface given to m_events in the
    // constructor can be found.
    return zel::ConnectionPoint::Find(eventIid, point, {&m_events});
}

std::string YarvCtl::DescriptionOf(const YarvError& error)
{
    // What kept the camera from this program is said in the camera layer's words: another
    // program, or the file the system refused with the system's words ("the camera is not used:
    // its claim file ... cannot be written (No space left on device)"). The camera's own answers
    // keep their names.
    switch (error.Number()) {
    case YARV_CAMERA_BUSY:
    case YARV_ASPI_REQUEST_FAILED:
    case YARV_TOO_MANY_FILES:
    case YARV_OUT_OF_MEMORY:
    case YARV_FILE_REFUSED:
        if (!error.Detail().empty())
            return error.Detail();
        break;
    default:
        break;
    }
    // Reached by the numbers not listed above, even when they carry a detail, and by the listed
    // ones whose detail is empty.
    return YarvError::Name(error.Number());
}

// Calls the operation and hands back whatever it returns, including nothing, since the return type
// is taken from the operation itself. A YarvError keeps its number in the new record, and a failed
// allocation becomes E_OUTOFMEMORY; other exceptions pass through unchanged.
template <class F>
auto YarvCtl::Run(F&& operation) -> decltype(operation())
{
    try {
        return operation();
    } catch (const YarvError& error) {
        throw zel::ErrorRecord(error.Number(), kProgId, DescriptionOf(error));
    } catch (const std::bad_alloc&) {
        throw zel::ErrorRecord(zel::E_OUTOFMEMORY);
    }
}

// --- dates ---

double YarvCtl::DateOfSeconds(std::int32_t seconds)
{
    // 43200 seconds, half a day, gives 25569.5.
    return kUnixEpochDays + static_cast<double>(seconds) / 86400.0;
}

bool YarvCtl::SecondsOfDate(double date, std::int32_t& seconds)
{
    // A NaN would slip through the range test below, since its comparisons are all false, and
    // would then reach the integer cast.
    if (!std::isfinite(date))
        return false;
    // Day fractions are rarely exact in binary, so the product can land just under a whole second;
    // rounding keeps a date made by DateOfSeconds from coming back one second short.
    const double s = std::round((date - kUnixEpochDays) * 86400.0);
    // The range is tested while the value is still a double, because casting one that does not fit
    // is undefined. Dates before 1970 or after 19 January 2038, 03:14:07, are refused, and the
    // output is left untouched.
    if (s < 0 || s > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    seconds = static_cast<std::int32_t>(s);
    return true;
}

// --- set-up and connection ---

int YarvCtl::InitControl()
{
    const int result = m_sdk->InitTransport();
    // The callback is a static function, so this object travels along as an integer and OnProgress
    // casts it back. It is registered whatever the transport's result was.
    m_sdk->SetCallback(1, &YarvCtl::OnProgress, reinterpret_cast<std::uintptr_t>(this));
    return result;
}

int YarvCtl::get_PropCameraCount()
{
    return Run([&] { return m_sdk->Enumerate(); });
}

int YarvCtl::Connect(int nCamNo)
{
    // The status is the result; why the camera could not be opened (the lock file and the
    // system's words) is left as the thread's error information for the caller to take.
    const int status = m_sdk->OpenCamera(nCamNo);
    // Error information is set only for a failure that has a text; otherwise the thread's present
    // error information is left as it is.
    if (status != 0 && !m_sdk->OpenProblem().empty())
        zel::SetErrorInfo(zel::ErrorRecord(status, kProgId, m_sdk->OpenProblem()));
    return status;
}
int YarvCtl::Disconnect(int nCamNo) { return m_sdk->CloseCamera(nCamNo); }

std::string YarvCtl::get_PropConnectCamera(int nCamNo)
{
    return Run([&] { return m_sdk->GetCameraName(nCamNo); });
}

// --- registers ---

#define YARVCTL_GET(Prop, Op)                                       \
    int YarvCtl::get_##Prop(int nCamNo)                             \
    {                                                               \
        return Run([&] { return m_sdk->Op(nCamNo); });              \
    }
// The lambda returns nothing, so a value returned by the manager's setter would be dropped; a
// failure shows only as the error record thrown by Run.
#define YARVCTL_LET(Prop, Op)                                       \
    void YarvCtl::put_##Prop(int nCamNo, int v)                     \
    {                                                               \
        Run([&] { m_sdk->Op(nCamNo, v); });                         \
    }

// The pairs must match the table: a property with only a LET here, such as PropIsoSpeed, has only
// a let entry there, and PropPicCount has only a get.
YARVCTL_LET(PropExpoBias, SetExpoBias)
YARVCTL_GET(PropFlash, GetFlash)
YARVCTL_LET(PropFlash, SetFlash)
YARVCTL_GET(PropFocusMode, GetFocusMode)
YARVCTL_LET(PropFocusMode, SetFocusMode)
YARVCTL_LET(PropIsoSpeed, SetIsoSpeed)
YARVCTL_GET(PropOpticalZoom, GetOpticalZoom)
YARVCTL_LET(PropOpticalZoom, SetOpticalZoom)
YARVCTL_GET(PropPicCount, GetPicCount)
YARVCTL_GET(PropPicSize, GetPicSize)
YARVCTL_GET(PropRemainCount, GetRemainCount)
YARVCTL_LET(PropCurrentPicture, SetCurrentPicture)
YARVCTL_GET(PropFocusPosition, GetFocusPosition)
YARVCTL_LET(PropFocusPosition, SetFocusPosition)
YARVCTL_GET(PropResolution, GetResolution)
YARVCTL_LET(PropResolution, SetResolution)
YARVCTL_GET(PropElectricZoom, GetElectricZoom)
YARVCTL_LET(PropElectricZoom, SetElectricZoom)
YARVCTL_GET(PropLCDBrightness, GetLCDBrightness)
YARVCTL_LET(PropLCDBrightness, SetLCDBrightness)
YARVCTL_LET(PropMetering, SetMetering)
YARVCTL_LET(PropWhiteBalance, SetWhiteBalance)

#undef YARVCTL_GET
#undef YARVCTL_LET

void YarvCtl::put_PropCancel(int nCamNo, bool cancel)
{
    Run([&] { m_sdk->SetCancel(nCamNo, cancel ? 1 : 0); });
}

double YarvCtl::get_PropCameraTime(int nCamNo)
{
    const std::int32_t seconds = Run([&] { return m_sdk->GetCameraTime(nCamNo); });
    // Negative seconds are not converted; they yield date 0.0, which is 30 December 1899.
    return seconds < 0 ? 0.0 : DateOfSeconds(seconds);
}

void YarvCtl::put_PropCameraTime(int nCamNo, double date)
{
    std::int32_t seconds = 0;
    // The date is checked before the camera is addressed, so a refused one sends nothing.
    if (!SecondsOfDate(date, seconds))
        throw zel::ErrorRecord(1, kProgId, "Invalid parameter");
    Run([&] { m_sdk->SetCameraTime(nCamNo, seconds); });
}

int YarvCtl::get_PropBattery(int nCamNo)
{
    std::uint8_t record[kCameraRecordBytes] = {};
    Run([&] { return m_sdk->GetCameraProp(nCamNo, record, sizeof record); });
    // The low byte comes first, and the cast restores the sign: F4 01 reads as 500, FF FF as -1.
    return static_cast<std::int16_t>(record[kBatteryOffset] | (record[kBatteryOffset + 1] << 8));
}

// --- texts ---

std::string YarvCtl::get_PropCameraID(int nCamNo)
{
    // The string is built inside the lambda, so running out of memory while copying is also turned
    // into an error record.
    return Run([&] { return std::string(m_sdk->GetCameraID(nCamNo)); });
}

void YarvCtl::put_PropCameraID(int nCamNo, std::string id)
{
    // The limit counts bytes, not characters; a longer id is shortened without an error.
    if (id.size() > CYarvSdk::kMaxCameraIdBytes)
        id.resize(CYarvSdk::kMaxCameraIdBytes);
    Run([&] { m_sdk->SetCameraID(nCamNo, id); });
}

std::string YarvCtl::get_PropFileName(int nCamNo)
{
    return Run([&] { return std::string(m_sdk->GetFileName(nCamNo)); });
}

// --- commands ---

void YarvCtl::Capture(int nCamNo)
{
    Run([&] { m_sdk->Capture(nCamNo, 0); });
}
void YarvCtl::EraseLast(int nCamNo)
{
    Run([&] { m_sdk->EraseLast(nCamNo); });
}
void YarvCtl::ErasePicture(int nCamNo)
{
    Run([&] { m_sdk->ErasePicture(nCamNo); });
}
void YarvCtl::SetLcdMode(int nCamNo, int nLcdMode)
{
    Run([&] { m_sdk->SetLcdMode(nCamNo, nLcdMode); });
}

// --- records ---

void YarvCtl::GetExposurePropVB(int nCamNo, int& lpMode, int& lpAperture, int& lpExposureTime)
{
    std::uint8_t record[kExposureRecordBytes] = {};
    // The outputs are assigned after this call, so a failed read leaves the caller's three
    // variables as they were.
    Run([&] { return m_sdk->GetExposureProp(nCamNo, record, sizeof record); });
    lpMode = Le32(record);
    // A fraction of 28/10 gives 28, meaning f/2.8, and 11/4 gives 27 because the division
    // truncates. The product is formed in 64 bits since ten times a large numerator would overflow
    // 32, and a zero denominator passes the numerator through undivided.
    const std::int32_t numerator = Le32(record + 4);
    const std::int32_t denominator = Le32(record + 8);
    // The aperture in tenths of an f-number.
    lpAperture = denominator == 0 ? numerator : static_cast<int>(static_cast<std::int64_t>(numerator) * 10 / denominator);
    lpExposureTime = Le32(record + 12);
}

void YarvCtl::SetExposurePropVB(int nCamNo, int nMode, int nAperture, int nExposureTime)
{
    std::uint8_t record[kExposureRecordBytes] = {};
    PutLe32(record, nMode);
    PutLe32(record + 4, nAperture);
    // The aperture arrives in tenths, so the denominator is 10: 56 is stored as 56/10, which
    // GetExposurePropVB turns back into 56. The record's last four bytes stay zero.
    PutLe32(record + 8, 10);
    PutLe32(record + 12, nExposureTime);
    Run([&] { m_sdk->SetExposureProp(nCamNo, record); });
}

void YarvCtl::GetPicTagProp(int nCamNo, zel::Variant& varBuffer)
{
    std::uint8_t record[kTagRecordBytes] = {};
    // Reading into a local record first means that a failure leaves the caller's variant
    // unchanged.
    Run([&] { return m_sdk->GetPicTagProp(nCamNo, record, sizeof record); });
    if (std::vector<std::uint8_t>* bytes = ByteBuffer(varBuffer)) {
        // The caller's array keeps its size: one of 10 bytes receives the first 10 of the record,
        // and one of 100 receives all 76 with its remaining bytes untouched.
        std::copy_n(record, std::min<std::size_t>(bytes->size(), sizeof record), bytes->begin());
        return;
    }
    // Anything but a byte array receives a new one.
    varBuffer = zel::Variant(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(record, record + sizeof record)));
}

void YarvCtl::GetPicture(int nCamNo, int nBufferSize, zel::Variant& varBuffer)
{
    std::vector<std::uint8_t>* bytes = ByteBuffer(varBuffer);
    // Unlike GetPicTagProp, this never creates an array; the caller must pass one already sized
    // for the picture.
    if (bytes == nullptr)
        throw zel::ErrorRecord(1, kProgId, "Invalid parameter");
    // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
    // number. The smaller of the two sizes wins: 50000 asked for with an array of 40000 gives
    // 40000, so the read is never told of more room than there is.
    const std::size_t capacity = std::min<std::size_t>(static_cast<std::size_t>(std::max(nBufferSize, 0)), bytes->size());
    m_readSize = static_cast<std::uint32_t>(capacity);
    // No percentage equals -1, so the first one is fired even when it is 0.
    m_lastPercent = -1;
    // The destructor clears the size on a normal return and on an exception alike, which makes
    // OnProgress ignore callbacks outside a picture read.
    struct Reset {
        YarvCtl* self;
        ~Reset() { self->m_readSize = 0; }
    } reset{this};
    Run([&] { return m_sdk->GetPicture(nCamNo, capacity, bytes->data()); });
}

void YarvCtl::OnProgress(std::int32_t cameraNumber, CYarvCameraNode* node, std::uintptr_t user)
{
    auto* self = reinterpret_cast<YarvCtl*>(user);
    // A size of zero means no picture is being read; the test also protects the division below.
    if (self->m_readSize == 0 || node == nullptr)
        return;
    // Capping the count at the read size keeps the result at 100 or less. With 150 of 200 bytes
    // done the percentage is 75; 64 bits are used because multiplying by 100 overflows 32 bits
    // from about 43 million bytes on.
    const std::uint64_t done = std::min<std::uint64_t>(node->byteTotal, self->m_readSize);
    const int percent = static_cast<int>(done * 100 / self->m_readSize);
    if (percent == self->m_lastPercent)
        return;
    // Stored before firing, so a callback that arrives while a sink is still handling this
    // percentage does not fire it again.
    self->m_lastPercent = percent;
    self->m_events.Fire(DISPID_Progress, {zel::Variant(cameraNumber), zel::Variant(static_cast<short>(percent))});
}

}  // namespace YARVCTLLib
