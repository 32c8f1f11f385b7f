/*
 * Drives a camera through one automation control and keeps a connection count, a settings cache
 * and an LCD mode beside it. Connections nest: the first Connect opens the control, the last
 * Disconnect closes it, and a control error inside Call drops the count straight to 0. Setting
 * changes go into the cache and then to the control, and Capture sends the cached ones again
 * before it takes the picture. A download selects the last picture before it asks for tag record,
 * size and bytes. Capture profiles are CPFF text built from this state, and reading one goes back
 * through the same setters, so cache and control stay in step.
 */
#include "camera/CControlCamera.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "app/CSeriesPicture.h"
#include "camera/CTagPictureInfo.h"
#include "errors/_w32_error.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "pictures/CPictureInfo.h"
#include "pictures/CTiffFile.h"

namespace dravik {

// Sends the settings flagged as set through the camera's own setters. If one throws, the later
// ones are not sent.
void CCaptureSettings::Apply(CCamera& camera) const {
    // Copies first: each setter stores its value in this record again.
    const CCaptureSettings s = *this;
    if (s.m_biasSet) camera.SetExposureBias(s.m_bias);
    if (s.m_whiteBalanceSet) camera.SetWhiteBalance(s.m_whiteBalance);
    if (s.m_meteringSet) camera.SetMetering(s.m_metering);
    if (s.m_isoSet) camera.SetIsoSpeed(s.m_iso);
}

// Opens no connection: the count starts at 0 until the first Connect or Call.
CControlCamera::CControlCamera(zel::ComPtr<zel::IDispatch> control, int initialMetering)
    : m_control(std::move(control)), m_settings(initialMetering) {}

// The control's disconnect is virtual and cannot be reached from here: each camera class's
// destructor calls Disconnect once.
CControlCamera::~CControlCamera() = default;

// Nested users only raise the count: two Connects give 1 and 2, two Disconnects give 1 and 0, and
// the control is opened and closed once. A failed connect leaves the count at 0, so the caller
// owes no Disconnect.
int CControlCamera::Connect() {
    if (m_connections > 0) return ++m_connections;
    int result = ControlConnect();
    if (result != 0) {
        // The box says what kept the camera from being opened where the control told it (a
        // lock file in a folder Dravik may not write, with the system's words).
        std::string why = ConnectFailure();
        const std::string preamble = "the camera cannot be used: ";
        // Drops the control's own opening words so they do not follow ours: "the camera cannot be
        // used: X" ends up as "Cannot connect to camera: X."
        if (why.rfind(preamble, 0) == 0) why.erase(0, preamble.size());
        ThrowConnectError(static_cast<std::uint32_t>(result),
                          why.empty() ? std::string("Cannot connect to camera.") : "Cannot connect to camera: " + why + ".");
    }
    m_connections = 1;
    return m_connections;
}

// At count 0 this does nothing, which Call relies on: after an error has zeroed the count, the
// enclosing scopes still disconnect on their way out. If the control refuses to close, the count
// goes back to 1 and the return value shows the connection as still open.
int CControlCamera::Disconnect() {
    if (m_connections == 0) return 0;
    if (--m_connections == 0 && ControlDisconnect() != 0) m_connections = 1;
    return m_connections;
}

zel::Variant CControlCamera::Call(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args,
                                  const char* context) {
    // Keeps the control open for this call, or just adds one to the count when a caller already
    // holds a connection.
    CCameraConnection connection(*this);
    std::uint32_t code = 0;
    std::string said;
    try {
        return zel::LateBinding::invoke(m_control.get(), id, kind, args);
    } catch (const zel::ErrorRecord& e) {
        (void)ControlDisconnect();
        // Set to 0 whatever the disconnect returned, and whatever the nesting depth was, so the
        // next call connects afresh.
        m_connections = 0;
        // Keeps the low 16 bits: 0x800A0035 becomes 0x35, which is 53.
        code = static_cast<std::uint32_t>(e.number()) & 0xFFFFu;
        said = ControlErrorContext(code, e.description());
    }
    // Runs after the handler has ended, so code and text were copied out of the record first.
    OnControlError(code, context);
    ThrowCameraError(code, said);
    std::abort();  // not reached: ThrowCameraError always throws
}

void CControlCamera::SetWhiteBalance(int v) {
    // Cached before the control is asked: if the control call throws, the new value is already in
    // the cache, and a caller who wants the old one back must use RestoreCaptureSettings. The
    // other three setters keep the same order.
    m_settings.SetWhiteBalance(v);
    ControlSetWhiteBalance(v);
}

void CControlCamera::SetExposureBias(int v) {
    m_settings.SetExposureBias(v);
    ControlSetExposureBias(v);
}

void CControlCamera::SetMetering(int v) {
    m_settings.SetMetering(v);
    ControlSetMetering(v);
}

void CControlCamera::SetIsoSpeed(int v) {
    m_settings.SetIsoSpeed(v);
    ControlSetIsoSpeed(v);
}

// A setting that throws here ends the capture before a picture is taken.
void CControlCamera::Capture() {
    m_settings.Apply(*this);
    ControlCapture();
}

void CControlCamera::LcdOn() {
    // Unlike the capture settings, the mode is cached after the control call, so a failure leaves
    // IsLcdOn with the previous answer.
    ControlSetLcdMode(2);
    m_lcdMode = 2;
}

void CControlCamera::LcdOff() {
    ControlSetLcdMode(1);
    m_lcdMode = 1;
}

namespace {

// The ISO speed the picture's own EXIF block records; 0 when it records none (or cannot be read:
// the decode tells what is wrong with the picture).
int ExifIsoSpeed(CSeriesPicture& item) {
    std::uint8_t* block = nullptr;
    std::uint32_t length = 0;
    // Declared outside the try so that the handler can still free a block handed over before the
    // failure.
    bool callerFrees = false;
    try {
        item.GetExifBlock(block, length, callerFrees);
        int iso = 0;
        if (block != nullptr) {
            // Lives in this inner scope so that it is gone before the block is freed.
            CTiffFile file(block, length);
            file.Parse();
            const std::uint32_t value = file.GetIsoSpeed();
            // A value that does not fit a positive int counts as no record.
            iso = value <= 0x7FFFFFFFu ? static_cast<int>(value) : 0;
        }
        if (callerFrees) std::free(block);
        return iso;
    } catch (...) {
        if (callerFrees) std::free(block);
        return 0;
    }
}

}  // namespace

int CControlCamera::DownloadLastPicture(CSeriesPicture& item) {
    // The count serves as the number of the last picture and is what the caller gets back.
    int n = GetPictureCount();
    SetCurrentPicture(n);
    zel::Variant tagVariant = ControlGetTagRecord();
    std::vector<std::uint8_t> tag = tagVariant.toArray().bytes();
    int size = GetPictureSize();
    // The array is sized before the transfer; a zero or negative size gives an empty one.
    zel::Variant bytes(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size > 0 ? size : 0)));
    GetPicture(size, bytes);
    // The item takes the control's array over: a picture is megabytes, each copy a fresh block.
    std::vector<std::uint8_t> data =
        (bytes.valueType() & zel::VT_ARRAY) ? std::move(bytes.array().bytes()) : bytes.toArray().bytes();
    if (data.empty()) throw _w32_error(W32_ERROR_INVALID_DATA, "The camera delivered the picture without any bytes.");
    // Ownership stays here until return. Width and height go in as 0, and white balance and ISO
    // are the camera's current settings, not values read from the picture.
    std::unique_ptr<CPictureInfo> info(
        MakePictureInfo(tag, 0, 0, size, GetWhiteBalance(), GetIsoSpeed(), GetResolution()));
    item.SetPicture(std::move(data), info.get());
    // Must follow SetPicture, because the EXIF block is read through the item. Information of
    // another kind is left alone.
    if (auto* tagInfo = dynamic_cast<CTagPictureInfo*>(item.GetInfo())) tagInfo->SetExifIsoSpeed(ExifIsoSpeed(item));
    // The picture stays on the card until the caller has kept it.
    return n;
}

}  // namespace dravik

#include <cstdio>
#include <strings.h>

#include "camera/CProfileBuffer.h"
#include "inifile/ZelIniFile.h"

namespace dravik {

void CControlCamera::WriteCaptureProfile(CProfileBuffer& buffer) {
    // Outside the try, since a failed Connect owes no Disconnect. Holding the connection lets the
    // reads below share it.
    Connect();
    std::string text;
    try {
        // These stand if GetExposure fails before it sets them: mode 0 then writes neither
        // Aperture nor ExposureTime.
        int mode = 0, aperture = 28, exposureTime = 25000;
        try {
            GetExposure(mode, aperture, exposureTime);
        } catch (...) {
            // The profile is written with what the camera gave before it failed.
        }
        char line[128];
        // Adds one line with its CR LF; text beyond 127 characters is cut.
        auto add = [&](const char* format, auto value) {
            std::snprintf(line, sizeof line, format, value);
            text += line;
            text += "\r\n";
        };
        text += "CPFFv001\r\n";
        add("CamType=%s", GetCameraModel().c_str());
        add("LcdMode=%d", m_lcdMode);
        // Both values must precede ProgramMode, because the reader sets the exposure when it meets
        // that line. Mode 1 writes both, mode 2 the aperture, mode 3 the time.
        if (mode == 1 || mode == 2) add("Aperture=%d", aperture);
        if (mode == 1 || mode == 3) add("ExposureTime=%d", exposureTime);
        add("ProgramMode=%d", mode);
        if (mode != 1) add("ExpoBias=%d", m_settings.GetExposureBias());
        add("IsoSpeed=%d", m_settings.GetIsoSpeed());
        add("Flash=%d", GetFlash());
        add("WhiteBalance=%d", m_settings.GetWhiteBalance());
        add("Metering=%d", m_settings.GetMetering());
        add("Resolution=%d", GetResolution());
        add("OpticalZoom=%d", GetOpticalZoom());
        int focus = ControlGetFocusCode();
        add("FocusMode=%d", focus);
        if (focus == 3) add("FocusPosition=%d", GetFocusPosition());
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
    // Reached only when everything was read, so a failure leaves the buffer as it was.
    buffer.Set(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()));
}

void CControlCamera::ReadCaptureProfile(CProfileBuffer& buffer) {
    std::uint32_t length = 0;
    const std::uint8_t* data = buffer.Get(length);
    std::string text(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const std::uint8_t*>("")),
                     data ? length : 0);
    text = text.c_str();  // terminated at the first NUL, as the text it stands for
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at CR or LF and drops empty pieces. In "CPFFv001\r\nFlash=2" the first line ends at
    // 8, the LF at 9 yields nothing, and the next line starts at 10.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0].compare(0, 4, "CPFF") != 0)
        ThrowCameraError(255, "This is not a Capture Profile format.");
    // Accepts any version starting with "v0", such as v001. The check above guarantees the four
    // characters before it.
    if (lines[0].compare(4, 2, "v0") != 0)
        ThrowCameraError(255, "This version of Capture Profile format is not supported.");

    struct Entry {
        std::string key;
        int value;
    };
    std::vector<Entry> entries;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i].substr(0, 255);
        size_t eq = line.find('=');
        // Lines without "=" or with nothing after it, such as "Flash=", are skipped.
        if (eq == std::string::npos || eq + 1 == line.size()) continue;
        entries.push_back({line.substr(0, eq), zel::ZelIniFile::leadingInt(line.substr(eq + 1))});
        // The camera type is checked before any line is applied.
        if (strcasecmp(entries.back().key.c_str(), "CamType") == 0 &&
            strcasecmp(line.substr(eq + 1).c_str(), GetCameraModel().c_str()) != 0)
            ThrowCameraError(255, "Caprute Profile was saved for a different camera type.");
    }

    auto is = [](const std::string& key, const char* name) { return strcasecmp(key.c_str(), name) == 0; };
    // Collected until ProgramMode arrives: 28 and 25000 followed by mode 1 call SetExposure(1, 28,
    // 25000). A value not seen by then is passed as 0.
    int aperture = 0, exposureTime = 0;
    try {
        for (const auto& e : entries) {
            const int v = e.value;
            if (is(e.key, "LcdMode")) {
                ControlSetLcdMode(v);
                m_lcdMode = v;
            } else if (is(e.key, "Aperture")) {
                aperture = v;
            } else if (is(e.key, "ExposureTime")) {
                exposureTime = v;
            } else if (is(e.key, "ProgramMode")) {
                try {
                    SetExposure(v, aperture, exposureTime);
                } catch (...) {
                    // As on the camera's own menu: a mode it refuses leaves the others to apply.
                }
            } else if (is(e.key, "ExpoBias")) {
                // This and the ISO, white balance and metering branches use the caching setters,
                // so the next Capture sends the profile's values again.
                SetExposureBias(v);
            } else if (is(e.key, "IsoSpeed")) {
                SetIsoSpeed(v);
            } else if (is(e.key, "Flash")) {
                SetFlash(v);
            } else if (is(e.key, "WhiteBalance")) {
                SetWhiteBalance(v);
            } else if (is(e.key, "Metering")) {
                SetMetering(v);
            } else if (is(e.key, "Resolution")) {
                SetResolution(v);
            } else if (is(e.key, "OpticalZoom")) {
                if (GetOpticalZoom() != v) SetOpticalZoom(v);
            } else if (is(e.key, "FocusMode")) {
                if (ControlGetFocusCode() != v) ControlSetFocusCode(v);
            } else if (is(e.key, "FocusPosition")) {
                // The writer puts this line after FocusMode, and only for code 3, so manual focus
                // is selected before the position is set.
                if (GetFocusPosition() != v) SetFocusPosition(v);
            }
        }
    } catch (...) {
        Disconnect();
        throw;
    }
}

}  // namespace dravik
