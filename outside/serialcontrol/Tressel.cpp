/*
 * Runs a serial camera as a late-bound automation object: calls arrive by dispatch id, go through
 * a static member table and become item reads, item writes, commands or data transfers on one
 * serial link. Repeated Connect calls carry the link through wake-up, speed choice and type query,
 * and the other camera traffic is refused until that has finished. The picture number set by the
 * client stays on the host and is sent again before each operation on that picture. Failures
 * inside members are thrown as numbered errors, while Connect returns them as its answer.
 */
#include "Tressel.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "SerialPortTable.h"
#include "TresselError.h"
#include "TresselLink.h"
#include "automation/DispatchBinding.h"

namespace TRESSELLib {

namespace {

using zel::serial::SerialPortTable;

// Codes of the camera's value items and transfers (devices/serialcamera/README.md).
namespace item {
// Items holding one 32-bit number, read and written through GetItem and SetItem.
constexpr std::uint8_t kResolution = 0x01, kTime = 0x02, kPicNum = 0x04, kFlash = 0x07, kPictureCount = 0x0A,
                       kPictureSize = 0x0C, kReady = 0x12, kAttachedPowerDown = 0x17, kFieldPowerDown = 0x18,
                       kFocusMode = 0x21, kLcdMode = 0x22, kLcdBrightness = 0x23, kLcdPowerDown = 0x26, kIso = 0x50,
                       kMetering = 0x51, kWhiteBalance = 0x52, kBias = 0x53, kOpticalZoom = 0x54,
                       kDigitalZoom = 0x55, kFocusPosition = 0x56, kProgram = 0x57, kAperture = 0x58, kShutter = 0x59,
                       kCaptureFlag = 0x5A, kBurstCount = 0x5B;
// Commands for Link().Execute. They are numbered apart from the value items: 0x02 is kTakePicture
// here but kTime above.
constexpr std::uint8_t kEraseLast = 0x00, kTakePicture = 0x02, kTakePreview = 0x05, kEraseSelected = 0x07;
// Transfers of variable length, used with ReceiveText, ReceiveData and SendData instead of
// GetItem.
constexpr std::uint8_t kPictureBuffer = 0x0E, kId = 0x16, kType = 0x1B, kFileName = 0x60, kTagRecord = 0x61,
                       kStatusRecord = 0x62;
}  // namespace item

// The most a picture may hold (larger transfers are refused with failure 101).
constexpr std::size_t kMaxPicture = 64u * 1024u * 1024u;
// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

// Reads the i-th little-endian 32-bit number; i counts numbers, not bytes.
std::int32_t Le32(const std::vector<std::uint8_t>& d, std::size_t i)
{
    // A number that does not fit wholly in the data reads as 0, so a short record gives zeros
    // instead of a read past its end. For i = 4 the data must hold at least 20 bytes.
    if (i * 4 + 4 > d.size())
        return 0;
    // The bytes are joined as unsigned because shifting one into the sign bit of a signed int is
    // unsound; the final cast restores negative values, so FF FF FF FF gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(d[i * 4]) | (static_cast<std::uint32_t>(d[i * 4 + 1]) << 8) |
                                     (static_cast<std::uint32_t>(d[i * 4 + 2]) << 16) |
                                     (static_cast<std::uint32_t>(d[i * 4 + 3]) << 24));
}

// Here the position is a byte offset, unlike the index of Le32. There is no bounds check: the
// caller must supply at least at + 4 bytes.
void PutLe32(std::vector<std::uint8_t>& d, std::size_t at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

}  // namespace

// Rearranges the camera's 19 numbers into the byte layout of the tag record. Both are 76 bytes
// long, but the positions differ: number 16, the clock, becomes text at byte 20, and number 6
// moves to byte 40.
std::vector<std::uint8_t> Tressel::TagRecordBytes(const std::vector<std::uint8_t>& numbers)
{
    // Starting from zeros matters, because bytes 39 and 48 to 55 are not written below.
    std::vector<std::uint8_t> tag(76, 0);
    PutLe32(tag, 0, 1);                      // orientation: top left
    PutLe32(tag, 4, Le32(numbers, 1));       // exposure time numerator (microseconds)
    PutLe32(tag, 8, Le32(numbers, 2));       // and denominator
    PutLe32(tag, 12, Le32(numbers, 3));      // F-number numerator (tenths)
    PutLe32(tag, 16, Le32(numbers, 4));      // and denominator
    // The date of the camera's clock, its fields unshifted.
    const std::int64_t seconds = std::max<std::int32_t>(0, Le32(numbers, 16));
    // Seconds before 1970 were clamped to 0, so neither the division nor the remainder can be
    // negative; such a clock gives 1970:01:01 00:00:00.
    const std::int64_t days = seconds / 86400;
    const int secondOfDay = static_cast<int>(seconds % 86400);
    // Civil date of a day count since 1970 (proleptic Gregorian).
    const std::int64_t z = days + 719468;
    // The shifted count starts on 1 March of year 0, which puts a leap day at the end of its year.
    // An era is 400 years, or 146097 days. For 951782400 seconds, days is 11016, z is 730484, era
    // is 4 and doe is 146096.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // The corrections take out the leap days so that dividing by 365 gives the year within the
    // era; the example gives 145999 / 365 = 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Day of the year counted from 1 March, starting at 0: 365 in the example, the leap day.
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0 to February as 11. The example gives mp 11, then day 29 and
    // month 2.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year that began the March before, so they need one more:
    // 399 + 1600 + 1 = 2000, making the example 29 February 2000.
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    char date[64];
    std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", year, month, day, secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    // The text is exactly 19 characters, since a 32-bit clock ends in 2038 and the year keeps four
    // digits. Byte 39 stays zero and ends the string.
    std::copy_n(date, 19, tag.begin() + 20);
    PutLe32(tag, 40, Le32(numbers, 6));      // exposure bias numerator
    PutLe32(tag, 44, Le32(numbers, 7));      // and denominator
    PutLe32(tag, 56, Le32(numbers, 8));      // metering
    PutLe32(tag, 60, Le32(numbers, 9));      // light source: the white balance used
    PutLe32(tag, 64, Le32(numbers, 10));     // flash
    PutLe32(tag, 68, Le32(numbers, 11));     // focal length (zoom) numerator
    PutLe32(tag, 72, Le32(numbers, 12));     // and denominator
    return tag;
}

Tressel::Tressel() = default;

Tressel::~Tressel()
{
    // Unlike DisConnect, this does not first ask the camera to return to speed code 0.
    ReleasePort();
    m_events.UnadviseAll();
}

zel::HRESULT Tressel::FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point)
{
    // m_events is the one connection point offered, and also the one GetPicture fires Progress on.
    return zel::ConnectionPoint::Find(eventIid, point, {&m_events});
}

const zel::DispatchTable& Tressel::Table()
{
    using B = zel::DispatchBinding;
    using C = Tressel;
    // Built once, on the first call, and shared by all instances. The getter and setter of a
    // property share one dispatch id, and the kind passed to Invoke tells them apart. A property
    // listed with only one of the two is read-only or write-only, such as PropPicCount and
    // PropCurrentPicture. The id, the argument names and the bound method must be kept in step
    // here.
    static const zel::DispatchTable table(
        "Tressel",
        {
            B::get<&C::get_PropSpeed>("PropSpeed", DISPID_PropSpeed),
            B::let<&C::put_PropSpeed>("PropSpeed", DISPID_PropSpeed, {"nSpeed"}),
            B::get<&C::get_PropPort>("PropPort", DISPID_PropPort),
            B::let<&C::put_PropPort>("PropPort", DISPID_PropPort, {"nPort"}),
            B::let<&C::put_PropCancel>("PropCancel", DISPID_PropCancel, {"nCancel"}),
            B::get<&C::get_PropOpticalZoom>("PropOpticalZoom", DISPID_PropOpticalZoom),
            B::let<&C::put_PropOpticalZoom>("PropOpticalZoom", DISPID_PropOpticalZoom, {"nZoom"}),
            B::get<&C::get_PropDigitalZoom>("PropDigitalZoom", DISPID_PropDigitalZoom),
            B::let<&C::put_PropDigitalZoom>("PropDigitalZoom", DISPID_PropDigitalZoom, {"nZoom"}),
            B::get<&C::get_PropFlash>("PropFlash", DISPID_PropFlash),
            B::let<&C::put_PropFlash>("PropFlash", DISPID_PropFlash, {"nFlash"}),
            B::get<&C::get_PropResolution>("PropResolution", DISPID_PropResolution),
            B::let<&C::put_PropResolution>("PropResolution", DISPID_PropResolution, {"nResolution"}),
            B::get<&C::get_PropCameraID>("PropCameraID", DISPID_PropCameraID),
            B::let<&C::put_PropCameraID>("PropCameraID", DISPID_PropCameraID, {"sID"}),
            B::get<&C::get_PropCameraTime>("PropCameraTime", DISPID_PropCameraTime, {}, zel::VT_DATE),
            B::let<&C::put_PropCameraTime>("PropCameraTime", DISPID_PropCameraTime, {zel::ParamSpec("dTime").as(zel::VT_DATE)}),
            B::get<&C::get_PropLCDBrightness>("PropLCDBrightness", DISPID_PropLCDBrightness),
            B::let<&C::put_PropLCDBrightness>("PropLCDBrightness", DISPID_PropLCDBrightness, {"nBrightness"}),
            B::get<&C::get_PropCameraName>("PropCameraName", DISPID_PropCameraName),
            B::get<&C::get_PropFileName>("PropFileName", DISPID_PropFileName),
            B::get<&C::get_PropPicCount>("PropPicCount", DISPID_PropPicCount),
            B::get<&C::get_PropPicSize>("PropPicSize", DISPID_PropPicSize),
            B::get<&C::get_PropPowerSaveCamera>("PropPowerSaveCamera", DISPID_PropPowerSaveCamera),
            B::let<&C::put_PropPowerSaveCamera>("PropPowerSaveCamera", DISPID_PropPowerSaveCamera, {"nSeconds"}),
            B::get<&C::get_PropPowerSaveHost>("PropPowerSaveHost", DISPID_PropPowerSaveHost),
            B::let<&C::put_PropPowerSaveHost>("PropPowerSaveHost", DISPID_PropPowerSaveHost, {"nSeconds"}),
            B::get<&C::get_PropPowerSaveLCD>("PropPowerSaveLCD", DISPID_PropPowerSaveLCD),
            B::let<&C::put_PropPowerSaveLCD>("PropPowerSaveLCD", DISPID_PropPowerSaveLCD, {"nSeconds"}),
            B::get<&C::get_CameraReady>("CameraReady", DISPID_CameraReady),
            B::let<&C::put_PropCurrentPicture>("PropCurrentPicture", DISPID_PropCurrentPicture, {"nPicture"}),
            B::get<&C::get_PropWhiteBalance>("PropWhiteBalance", DISPID_PropWhiteBalance),
            B::let<&C::put_PropWhiteBalance>("PropWhiteBalance", DISPID_PropWhiteBalance, {"nWhiteBalance"}),
            B::get<&C::get_PropExpoBias>("PropExpoBias", DISPID_PropExpoBias),
            B::let<&C::put_PropExpoBias>("PropExpoBias", DISPID_PropExpoBias, {"nBias"}),
            B::get<&C::get_PropMetering>("PropMetering", DISPID_PropMetering),
            B::let<&C::put_PropMetering>("PropMetering", DISPID_PropMetering, {"nMetering"}),
            B::get<&C::get_PropIsoSpeed>("PropIsoSpeed", DISPID_PropIsoSpeed),
            B::let<&C::put_PropIsoSpeed>("PropIsoSpeed", DISPID_PropIsoSpeed, {"nIso"}),
            B::get<&C::get_PropFocusMode>("PropFocusMode", DISPID_PropFocusMode),
            B::let<&C::put_PropFocusMode>("PropFocusMode", DISPID_PropFocusMode, {"nFocusMode"}),
            B::get<&C::get_PropFocusPosition>("PropFocusPosition", DISPID_PropFocusPosition),
            B::let<&C::put_PropFocusPosition>("PropFocusPosition", DISPID_PropFocusPosition, {"nPosition"}),
            B::method<&C::Connect>("Connect", DISPID_Connect),
            B::method<&C::DisConnect>("DisConnect", DISPID_DisConnect),
            B::method<&C::Capture>("Capture", DISPID_Capture),
            B::method<&C::SetLcdMode>("SetLcdMode", DISPID_SetLcdMode, {"nMode"}),
            B::method<&C::EraseLast>("EraseLast", DISPID_EraseLast),
            B::method<&C::GetPicTagProp>("GetPicTagProp", DISPID_GetPicTagProp, {"vRecord"}),
            B::method<&C::GetPicture>("GetPicture", DISPID_GetPicture, {"nSize", "vBuffer"}),
            B::method<&C::SetCaptureMode>("SetCaptureMode", DISPID_SetCaptureMode, {"nFlag", "nCount", "nUnused"}),
            B::method<&C::SetExposure>("SetExposure", DISPID_SetExposure, {"nProgram", "nAperture", "nShutter"}),
            B::method<&C::GetExposure>("GetExposure", DISPID_GetExposure, {"nProgram", "nAperture", "nShutter"}),
            B::method<&C::GetCameraStatus>("GetCameraStatus", DISPID_GetCameraStatus,
                                           {"n1", "n2", "n3", "nRemaining", "nBattery"}),
            B::method<&C::Preview>("Preview", DISPID_Preview),
            B::method<&C::ErasePicture>("ErasePicture", DISPID_ErasePicture),
        },
        {IID__DTressel});
    return table;
}

zel::HRESULT Tressel::GetIDsOfNames(std::string_view name, zel::DispId* id)
{
    if (!id)
        return zel::E_POINTER;
    // An unknown name still writes the output, as DISPID_UNKNOWN, so the caller is not left with
    // an old id.
    const auto found = Table().idOfName(name);
    *id = found ? *found : zel::DISPID_UNKNOWN;
    return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT Tressel::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                             zel::Variant* result, zel::ErrorRecord* error, std::uint32_t* argError)
{
    // Holds a reference for the length of the call. A Progress handler runs inside GetPicture and
    // may release the client's last reference; without this the object could be destroyed while
    // its member is still running.
    const zel::ComPtr<_DTressel> keep(this);
    return Table().invoke(static_cast<zel::IDispatch*>(this), id, kind, args, result, error, argError);
}

// Appends one line to the file named by TRESSEL_CALL_LOG, and does nothing when that is unset or
// empty. Errors in opening or writing are ignored, so logging does not change the outcome of a
// call.
void Tressel::Record(const std::string& line) const
{
    const char* path = std::getenv("TRESSEL_CALL_LOG");
    if (path == nullptr || *path == '\0')
        return;
    // A new file is readable and writable by its owner only, and the open fails if the last part
    // of the path is a symbolic link.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // The newline joins the text before the write, so line and ending are appended by a single
    // call.
    const std::string text = line + "\n";
    (void)::write(fd, text.data(), text.size());
    ::close(fd);
}

// Drops the link and returns to step 0; calling it again does no harm. m_candidate is left alone,
// so callers that want the port search to start over reset it themselves.
void Tressel::ReleasePort()
{
    m_link.reset();
    m_step = 0;
    m_wakeTries = 0;
}

TresselLink& Tressel::Link()
{
    // During steps 1 and 2 a link exists but may not be used from outside, as the speed or type is
    // not settled. ConnectStep therefore works on m_link directly, and the other members come
    // through here.
    if (m_step != 3 || !m_link)
        throw TresselError(fail::kCommunication);
    return *m_link;
}

// The unsigned value is reinterpreted as signed, so 0xFFFFFFFE from the camera reaches the client
// as -2. SetItem does the reverse.
int Tressel::GetItem(int code) { return static_cast<std::int32_t>(Link().GetValue(static_cast<std::uint8_t>(code))); }

void Tressel::SetItem(int code, int value) { Link().SetValue(static_cast<std::uint8_t>(code), static_cast<std::uint32_t>(value)); }

// --- port and connection ------------------------------------------------------------

int Tressel::get_PropSpeed()
{
    // Once connected, this reports the speed really negotiated; before that, the one asked for,
    // where 0 means automatic choice.
    const int v = m_step == 3 ? m_speedInUse : m_speedCode;
    Record("PropSpeed -> " + std::to_string(v));
    return v;
}

void Tressel::put_PropSpeed(int code)
{
    Record("PropSpeed = " + std::to_string(code));
    if (code < 0 || code > 6)
        throw TresselError(fail::kOutOfRange);
    // Only stored. ConnectStep reads it when the camera wakes, so a change made after that waits
    // for the next connection.
    m_speedCode = code;
}

int Tressel::get_PropPort()
{
    const int v = m_step == 3 ? m_portInUse : m_portCode;
    Record("PropPort -> " + std::to_string(v));
    return v;
}

void Tressel::put_PropPort(int code)
{
    Record("PropPort = " + std::to_string(code));
    // Code 0 leaves the port to the automatic search and needs no check. Other codes must give at
    // least one port to try.
    if (code != 0 && SerialPortTable::CodesToTry(code).empty())
        throw TresselError(fail::kOutOfRange);
    m_portCode = code;
}

void Tressel::put_PropCancel(int flag)
{
    Record("PropCancel = " + std::to_string(flag));
    m_cancel = flag != 0;
}

// Does one stage of connecting per call, so that the client can keep polling. Step 0 has no port,
// 1 has sent a wake-up, 2 has set the speed and 3 is connected. With a camera that answers at
// once, three calls return kConnecting and the fourth returns 0.
int Tressel::ConnectStep()
{
    static constexpr int kWakeTries = 4;
    if (m_step == 3)
        return 0;
    const std::vector<int> codes = SerialPortTable::CodesToTry(m_portCode);
    if (m_step == 0) {
        m_lastFailure = fail::kPortNotAvailable;
        // Passes over ports that cannot be opened. m_candidate survives between calls, so a later
        // retry goes on from the port reached here.
        while (m_candidate < codes.size()) {
            const int code = codes[m_candidate];
            try {
                m_link = std::make_unique<TresselLink>(zel::serial::SerialPort::Open(SerialPortTable::PathOf(code)));
                m_portInUse = code;
                break;
            } catch (const zel::serial::SerialError&) {
                ++m_candidate;
            }
        }
        if (!m_link) {
            m_candidate = 0;
            return fail::kPortNotAvailable;
        }
        // The wake-up is only sent now; its answer is read by the next call, in step 1.
        m_link->SendWake();
        m_wakeTries = 1;
        m_step = 1;
        return kConnecting;
    }
    if (m_step == 1) {
        const int answer = m_link->ReadWakeAnswer();
        if (answer == 0x15) {
            // Awake: the line goes to the speed asked for, or the fastest the camera takes.
            int chosen = 0;
            // A speed asked for is tried alone, so its refusal fails the connection. Port code 160
            // with automatic speed goes straight to code 6 without trying lower ones.
            if (m_speedCode != 0 || m_portInUse == 160) {
                chosen = m_speedCode == 0 ? 6 : m_speedCode;
                m_link->SetSpeedCode(chosen);
            } else {
                // Tries from the fastest down and stops at the first speed accepted: if 6 and 5
                // are refused and 4 is taken, chosen becomes 4.
                for (int s = 6; s >= 1 && chosen == 0; --s) {
                    try {
                        m_link->SetSpeedCode(s);
                        chosen = s;
                    } catch (const TresselError& e) {
                        // Only a kDc1 failure leads on to the next lower speed. Any other failure,
                        // or a refusal of the lowest speed, ends the attempt.
                        if (e.code() != fail::kDc1 || s == 1)
                            throw;
                    }
                }
            }
            // The host changes speed only after the camera has accepted the code, because that
            // exchange still runs at the old speed.
            m_link->Port().SetSpeed(SerialPortTable::BitsPerSecond(chosen));
            m_speedInUse = chosen;
            m_step = 2;
            return kConnecting;
        }
        if (answer == 0x18)
            return fail::kSessionClosed;
        // Such an answer does not count towards kWakeTries, since the camera has shown that it is
        // there.
        if (answer == 0xE1) {
            // The camera needs more time: wake it again on the next call.
            m_link->SendWake();
            return kConnecting;
        }
        // The wake-up from step 0 was number 1, so a silent port gets four in all before it is
        // given up.
        if (m_wakeTries < kWakeTries) {
            ++m_wakeTries;
            m_link->SendWake();
            return kConnecting;
        }
        // Nobody answers on this port: the next one, if the port is chosen automatically.
        m_link.reset();
        m_step = 0;
        // With the link gone and the step back at 0, the next call opens the following port. The
        // failure is reported only when the list is used up.
        if (++m_candidate < codes.size())
            return kConnecting;
        m_candidate = 0;
        return fail::kNotResponding;
    }
    // m_step == 2
    m_type = m_link->ReceiveText(item::kType);
    // Set only after the type has been read, the first exchange at the new speed. If that throws,
    // the step stays at 2 and Connect releases the port.
    m_step = 3;
    m_candidate = 0;
    return kConnecting;
}

// Turns the outcome of a step into a number instead of letting camera or port errors out. The
// client calls it again while the answer is kConnecting; 0 means connected and other answers are
// failures.
int Tressel::Connect()
{
    int answer;
    try {
        answer = m_step == 3 && m_link ? 0 : ConnectStep();
        if (answer == kConnecting && m_step == 3)
            answer = kConnecting;  // connected; the next call answers 0
    } catch (const zel::ErrorRecord& e) {
        // Error numbers outside 1 to 255 do not fit the range of answers and become kUnknown.
        answer = e.number() > 0 && e.number() <= 255 ? e.number() : fail::kUnknown;
    } catch (const zel::serial::SerialError&) {
        answer = fail::kPortNotAvailable;
    }
    if (answer != 0 && answer != kConnecting) {
        // A failed connection lets the port go at once.
        ReleasePort();
        // The next Connect starts the search again from the first port.
        m_candidate = 0;
    }
    Record("Connect -> " + std::to_string(answer));
    return answer;
}

int Tressel::DisConnect()
{
    Record("DisConnect");
    // From step 2 on the camera has left its wake-up speed, so it is asked to go back to code 0
    // while the port is still open. In step 1 no speed has been set yet.
    if (m_link && m_step >= 2) {
        try {
            m_link->SetSpeedCode(0);
        } catch (const zel::ErrorRecord&) {
            // The port goes anyway; the camera falls back to its speed on the next wake-up.
        }
    }
    ReleasePort();
    m_candidate = 0;
    return 0;
}

bool Tressel::get_CameraReady()
{
    // Before the connection is complete this throws kCommunication instead of answering False.
    const bool ready = GetItem(item::kReady) != 0;
    Record(std::string("CameraReady -> ") + (ready ? "True" : "False"));
    return ready;
}

// --- values -------------------------------------------------------------------------

#define TRESSEL_VALUE(Name, Code)                                  \
    int Tressel::get_##Name()                                      \
    {                                                              \
        const int v = GetItem(Code);                               \
        Record(#Name " -> " + std::to_string(v));                  \
        return v;                                                  \
    }                                                              \
    void Tressel::put_##Name(int v)                                \
    {                                                              \
        Record(#Name " = " + std::to_string(v));                   \
        SetItem(Code, v);                                          \
    }

// Each line defines a getter and a setter that go straight to the camera; no value is cached and
// no range is checked here. Setters log before sending and getters after receiving, so a failed
// write leaves a log line and a failed read does not.
TRESSEL_VALUE(PropOpticalZoom, item::kOpticalZoom)
TRESSEL_VALUE(PropDigitalZoom, item::kDigitalZoom)
TRESSEL_VALUE(PropFlash, item::kFlash)
TRESSEL_VALUE(PropResolution, item::kResolution)
TRESSEL_VALUE(PropLCDBrightness, item::kLcdBrightness)
TRESSEL_VALUE(PropPowerSaveCamera, item::kFieldPowerDown)
TRESSEL_VALUE(PropPowerSaveHost, item::kAttachedPowerDown)
TRESSEL_VALUE(PropPowerSaveLCD, item::kLcdPowerDown)
TRESSEL_VALUE(PropWhiteBalance, item::kWhiteBalance)
TRESSEL_VALUE(PropExpoBias, item::kBias)
TRESSEL_VALUE(PropMetering, item::kMetering)
TRESSEL_VALUE(PropIsoSpeed, item::kIso)
TRESSEL_VALUE(PropFocusMode, item::kFocusMode)
TRESSEL_VALUE(PropFocusPosition, item::kFocusPosition)
#undef TRESSEL_VALUE

std::string Tressel::get_PropCameraID()
{
    const std::string id = Link().ReceiveText(item::kId);
    Record("PropCameraID -> " + id);
    return id;
}

void Tressel::put_PropCameraID(std::string id)
{
    Record("PropCameraID = " + id);
    // The limit counts bytes, not characters, and is checked before the link is used. The text is
    // sent without a terminating zero.
    if (id.size() > 32)
        throw TresselError(fail::kOutOfRange);
    Link().SendData(item::kId, std::vector<std::uint8_t>(id.begin(), id.end()));
}

double Tressel::get_PropCameraTime()
{
    const int seconds = GetItem(item::kTime);
    Record("PropCameraTime -> " + std::to_string(seconds));
    // The camera counts seconds from 1970, while an automation date counts days, with the time as
    // a fraction: 43200 seconds gives 25569.5. No time zone is applied.
    return kUnixEpochDays + static_cast<double>(seconds) / 86400.0;
}

void Tressel::put_PropCameraTime(double date)
{
    // Rounded because a fraction of a day rarely holds a whole second exactly, and cutting it off
    // could lose one. 25569.5 gives 43200.
    const double seconds = std::round((date - kUnixEpochDays) * 86400.0);
    Record("PropCameraTime = " + std::to_string(static_cast<long long>(seconds)));
    // The item is a signed 32-bit count, so dates run from the start of 1970 to 19 January 2038.
    if (!(seconds >= 0.0 && seconds <= 2147483647.0))
        throw TresselError(fail::kOutOfRange);
    SetItem(item::kTime, static_cast<int>(seconds));
}

std::string Tressel::get_PropCameraName()
{
    // The camera's type id, as the camera reports it.
    const std::string type = Link().ReceiveText(item::kType);
    Record("PropCameraName -> " + type);
    return type;
}

std::string Tressel::get_PropFileName()
{
    // The file name belongs to the picture selected in the camera, so the selection must come
    // first.
    SetItem(item::kPicNum, m_currentPicture);
    const std::string name = Link().ReceiveText(item::kFileName);
    Record("PropFileName -> " + name);
    return name;
}

int Tressel::get_PropPicCount()
{
    const int v = GetItem(item::kPictureCount);
    Record("PropPicCount -> " + std::to_string(v));
    return v;
}

int Tressel::get_PropPicSize()
{
    // Select first, as for the file name; otherwise the size could be that of another picture.
    SetItem(item::kPicNum, m_currentPicture);
    const int v = GetItem(item::kPictureSize);
    Record("PropPicSize -> " + std::to_string(v));
    return v;
}

void Tressel::put_PropCurrentPicture(int number)
{
    Record("PropCurrentPicture = " + std::to_string(number));
    if (number < 0)
        throw TresselError(fail::kOutOfRange);
    // Kept on the host only, so it can be set without a connection, and a number the camera does
    // not have shows up only when it is used. 0 is accepted here but refused by ErasePicture.
    m_currentPicture = number;
}

// --- methods ------------------------------------------------------------------------

void Tressel::Capture()
{
    Record("Capture");
    Link().Execute(item::kTakePicture);
}

void Tressel::Preview()
{
    Record("Preview");
    Link().Execute(item::kTakePreview);
}

void Tressel::SetLcdMode(int mode)
{
    Record("SetLcdMode " + std::to_string(mode));
    // Checked before the link is needed, so a wrong mode gives kOutOfRange even when not
    // connected.
    if (mode != 1 && mode != 2)
        throw TresselError(fail::kOutOfRange);
    SetItem(item::kLcdMode, mode);
}

void Tressel::EraseLast()
{
    Record("EraseLast");
    // Takes no notice of m_currentPicture, unlike ErasePicture.
    Link().Execute(item::kEraseLast);
}

void Tressel::ErasePicture()
{
    Record("ErasePicture");
    // Refused before anything is sent, so the initial selection of a client that chose no picture
    // cannot lead to an erase if it is below 1.
    if (m_currentPicture < 1)
        throw TresselError(fail::kPreviewNumber);
    // The erase command carries no number and acts on the selected picture. Without this line it
    // could remove one selected earlier.
    SetItem(item::kPicNum, m_currentPicture);
    Link().Execute(item::kEraseSelected);
}

// Reads the 19 numbers of the current picture and returns them in the form the caller's variant
// asks for: a new array, a byte buffer in the tag layout, or the plain numbers in an existing
// array.
void Tressel::GetPicTagProp(zel::Variant& record)
{
    Record("GetPicTagProp");
    SetItem(item::kPicNum, m_currentPicture);
    const std::vector<std::uint8_t> data = Link().ReceiveData(item::kTagRecord, 19 * 4);
    zel::Variant value = record.deref();
    if ((value.vt() & zel::VT_ARRAY) == 0) {
        // No array given: a new one of 19 numbers.
        zel::SafeArray numbers(zel::VT_I4, 0, 19);
        for (int i = 0; i < 19; ++i)
            numbers.put(i, zel::Variant(Le32(data, static_cast<std::size_t>(i))));
        record.store(zel::Variant(numbers));
        return;
    }
    zel::SafeArray array = value.toArray();
    // The caller's array may start at any index, so elements are addressed from its own lower
    // bound; an array from 1 to 19 gets number 0 at index 1.
    const long lower = array.lbound(1);
    const long count = array.ubound(1) - lower + 1;
    if (array.elementType() == zel::VT_UI1) {
        // A byte buffer: the 76-byte tag record of the USB control's layout, never more than
        // the buffer holds.
        const std::vector<std::uint8_t> tag = TagRecordBytes(data);
        // A shorter buffer gets the start of the record: 40 bytes hold everything up to the zero
        // after the date. In a longer one, the rest is left as it was.
        for (long i = 0; i < std::min<long>(count, static_cast<long>(tag.size())); ++i)
            array.put(lower + i, zel::Variant(static_cast<unsigned char>(tag[static_cast<std::size_t>(i)])));
    } else {
        // The numbers go in the camera's order, without the rearrangement made for bytes, and stop
        // at whichever is shorter, the array or the 19 numbers.
        for (long i = 0; i < std::min<long>(count, 19); ++i)
            array.put(lower + i, zel::Variant(Le32(data, static_cast<std::size_t>(i))));
    }
    record.store(zel::Variant(array));
}

// On entry size is the room the caller offers; on return it is the number of bytes stored. Both
// size and buffer are set only after the transfer has succeeded.
void Tressel::GetPicture(int& size, zel::Variant& buffer)
{
    Record("GetPicture " + std::to_string(size));
    if (size < 0)
        throw TresselError(fail::kInvalidParameter);
    zel::Variant value = buffer.deref();
    const bool given = (value.vt() & zel::VT_ARRAY) != 0;
    zel::SafeArray array = given ? value.toArray() : zel::SafeArray(zel::VT_UI1, 0, static_cast<std::uint32_t>(size));
    // The array must hold bytes and have room for size of them, or the copy below would run past
    // its end. This is settled before the camera is asked for anything.
    if (array.elementType() != zel::VT_UI1 || array.ubound(1) - array.lbound(1) + 1 < size)
        throw TresselError(fail::kInvalidParameter);
    SetItem(item::kPicNum, m_currentPicture);
    // Progress in percent of the size asked for, fired whenever it grows.
    int lastPercent = -1;
    const auto progress = [&](std::size_t received) {
        // With size 0 there is no percentage to work out, and the division below would be by zero.
        if (size <= 0)
            return;
        // Capped at size because the picture may be larger, so it never passes 100. Multiplying
        // before dividing keeps the fraction: 1024 of 50000 bytes gives 2 percent.
        const int percent = static_cast<int>(std::min<std::size_t>(received, static_cast<std::size_t>(size)) * 100 /
                                             static_cast<std::size_t>(size));
        // Several blocks may fall within the same percent; clients hear of it once.
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        m_events.Fire(DISPID_Progress, {zel::Variant(static_cast<short>(percent))});
    };
    // The whole picture is received, up to kMaxPicture, even when size is smaller; the cut is made
    // afterwards. With size 1000, a picture of 1500 bytes stores 1000 and one of 600 stores 600.
    const std::vector<std::uint8_t> data = Link().ReceiveData(item::kPictureBuffer, kMaxPicture, progress);
    // Never past the size given: a picture larger than that is cut there.
    const std::size_t n = std::min(data.size(), static_cast<std::size_t>(size));
    std::uint8_t* bytes = array.bytes().data();
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), bytes);
    size = static_cast<int>(n);
    buffer.store(zel::Variant(array));
}

// The third argument is accepted and ignored, but callers still have to pass it because the table
// lists it.
void Tressel::SetCaptureMode(int& flag, int& count, int)
{
    Record("SetCaptureMode " + std::to_string(flag) + " " + std::to_string(count));
    if (flag != 0 && flag != 1)
        throw TresselError(fail::kOutOfRange);
    SetItem(item::kCaptureFlag, flag);
    // The count is sent only with flag 1; with flag 0 the camera's burst count is not touched.
    if (flag == 1)
        SetItem(item::kBurstCount, count);
}

void Tressel::SetExposure(int& program, int aperture, int shutter)
{
    Record("SetExposure " + std::to_string(program) + " " + std::to_string(aperture) + " " + std::to_string(shutter));
    // Three separate writes with no way back: if the aperture is refused, the program has already
    // been changed.
    SetItem(item::kProgram, program);
    SetItem(item::kAperture, aperture);
    SetItem(item::kShutter, shutter);
}

void Tressel::GetExposure(int& program, int& aperture, int& shutter)
{
    // The outputs are filled one by one, so a failure midway leaves the earlier ones changed and
    // writes no log line.
    program = GetItem(item::kProgram);
    aperture = GetItem(item::kAperture);
    shutter = GetItem(item::kShutter);
    Record("GetExposure -> " + std::to_string(program) + " " + std::to_string(aperture) + " " + std::to_string(shutter));
}

void Tressel::GetCameraStatus(int& first, int& second, int& third, int& remaining, int& battery)
{
    // The record is five 32-bit numbers in the order of the arguments. If fewer arrive, Le32 sets
    // the missing ones to 0.
    const std::vector<std::uint8_t> data = Link().ReceiveData(item::kStatusRecord, 5 * 4);
    first = Le32(data, 0);
    second = Le32(data, 1);
    third = Le32(data, 2);
    remaining = Le32(data, 3);
    battery = Le32(data, 4);
    Record("GetCameraStatus");
}

}  // namespace TRESSELLib
