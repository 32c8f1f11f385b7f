/*
 * Turns a camera's tag record into display texts, decoding the fields from fixed offsets each time
 * a text is asked for. Fractions are stored as two 32-bit numbers, and a zero denominator gives
 * "ERROR" instead of a division. Codes are looked up in lists that the USB and serial subclasses
 * supply, and an unlisted code is shown as "#" and its number. The white-balance setting and the
 * ISO code come from the constructor, not from the record, so the texts can combine what was set
 * with what was recorded.
 */
#include "camera/CTagPictureInfo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "camera/CameraParameters.h"

namespace dravik {
namespace {

// Positions in the lists array of the camera defaults; they must match its order.
enum { kIsoList = 1, kWhiteBalanceList = 3, kMeteringList = 4 };

// The format must take exactly one double.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Code(int value) {
    char text[24];
    std::snprintf(text, sizeof text, "#%d", value);
    return text;
}

}  // namespace

CTagPictureInfo::CTagPictureInfo(const std::vector<std::uint8_t>& tag, int width, int height, int size,
                                 int whiteBalance, int isoSpeed, int resolution)
    : m_width(width), m_height(height), m_size(size), m_whiteBalance(whiteBalance), m_iso(isoSpeed),
      m_resolution(resolution) {
    // Copies at most 76 bytes, so a longer record is cut. The empty case is left out because an
    // empty vector's data pointer may be null.
    if (!tag.empty()) std::memcpy(m_tag.data(), tag.data(), std::min(tag.size(), m_tag.size()));
}

// Assembles the bytes lowest first, whatever the host's byte order: 0A 00 00 00 gives 10. The
// offset is not checked and must be at most 72.
std::uint32_t CTagPictureInfo::U32(std::size_t offset) const {
    return static_cast<std::uint32_t>(m_tag[offset]) | (static_cast<std::uint32_t>(m_tag[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(m_tag[offset + 2]) << 16) | (static_cast<std::uint32_t>(m_tag[offset + 3]) << 24);
}

// A list ends at the entry whose text is null; a null list counts as empty. The first match wins,
// and an unlisted 9 gives "#9".
std::string CTagPictureInfo::ListText(const ValueText* list, int value) {
    for (const ValueText* p = list; p && p->text; ++p)
        if (p->value == value) return p->text;
    return Code(value);
}

std::string CTagPictureInfo::GetOrientation() {
    static const char* const kNames[] = {"Top Left",  "Top Right", "Bottom Right", "Bottom Left",
                                         "Left Top",  "Right Top", "Right Bottom", "Left Bottom"};
    const std::int32_t code = S32(0);
    // Codes 1 to 8 map to indexes 0 to 7, so 6 is "Right Top"; a zeroed field gives "#0".
    if (code >= 1 && code <= 8) return kNames[code - 1];
    return Code(code);
}

std::string CTagPictureInfo::GetExposureTime() {
    const std::uint32_t n = U32(4), d = U32(8);
    // Integer division picks the form: 10/1250 gives 125 and "1/125 sec", while 10/15 gives 1 and
    // falls through to "0.666667 sec". Testing n first avoids dividing by zero.
    if (n != 0 && d / n > 1) {
        char text[32];
        std::snprintf(text, sizeof text, "1/%d sec", static_cast<int>(d / n));
        return text;
    }
    if (d == 0) return "ERROR";
    return Format("%lf sec", static_cast<double>(n) / static_cast<double>(d));
}

std::string CTagPictureInfo::GetAperture() {
    const std::uint32_t n = U32(12), d = U32(16);
    if (d == 0) return "ERROR";
    // Padded to four characters on the right: 28/10 gives "2.8" and one blank.
    return Format("%-4.1lf", static_cast<double>(n) / static_cast<double>(d));
}

std::string CTagPictureInfo::GetDate() {
    const char* text = reinterpret_cast<const char*>(m_tag.data() + 20);
    // The date takes bytes 20 to 39 and may fill them without a terminator, hence the bounded
    // length.
    return std::string(text, ::strnlen(text, 20));
}

std::string CTagPictureInfo::GetExposureBias() {
    // Read as signed, unlike the other fractions, so that -5/10 gives "-0.5".
    const std::int32_t n = S32(40), d = S32(44);
    if (d == 0) return "ERROR";
    return Format("%-4.1lf", static_cast<double>(n) / static_cast<double>(d));
}

std::string CTagPictureInfo::GetMeteringMode() { return ListText(MeteringList(), S32(56)); }
std::string CTagPictureInfo::GetLightSource() { return ListText(WhiteBalanceList(), S32(60)); }
std::string CTagPictureInfo::GetWhiteBalanceSetting() { return ListText(WhiteBalanceList(), m_whiteBalance); }

std::string CTagPictureInfo::GetWhiteBalance() {
    std::string text = GetWhiteBalanceSetting();
    // Setting and light source share one code list, so the codes can be compared directly. When
    // they differ both are shown; unlisted codes 7 and 2 give "#7(#2)".
    if (S32(60) != m_whiteBalance) text += "(" + GetLightSource() + ")";
    return text;
}

std::string CTagPictureInfo::GetFlash() {
    // The subclass decides how much of the field counts: 0x0101 is "Yes" where only the low byte
    // is read and "#257" where the whole field is.
    const std::int32_t code = FlashCode();
    if (code == 0) return "No";
    if (code == 1) return "Yes";
    return Code(code);
}

std::string CTagPictureInfo::GetIsoSpeed() {
    // A camera's ISO code does not always mean the speed its list names (a Gorwin at code 4
    // records ISO 50): the picture's own record wins. Code 0 is the automatic setting, which
    // names no speed and stays "Auto" (capability detection lists the codes by these texts).
    if (m_exifIso > 0 && m_iso != 0) return std::to_string(m_exifIso);
    return ListText(IsoList(), m_iso);
}

std::string CTagPictureInfo::GetFocalLength() {
    // The denominator at 72 is the record's last four bytes.
    const std::uint32_t n = U32(68), d = U32(72);
    if (d == 0) return "ERROR";
    return Format("%-4.1lf mm", static_cast<double>(n) / static_cast<double>(d));
}

std::string CTagPictureInfo::GetDimensions(const char* format) {
    char text[128];
    // A caller's format must take two ints, width first. Sizes passed as 0 show as "0x0" until
    // SetDimensions is called.
    std::snprintf(text, sizeof text, format ? format : "%dx%d", m_width, m_height);
    return text;
}

std::string CTagPictureInfo::GetSize(const char* format) {
    char text[128];
    std::snprintf(text, sizeof text, format ? format : "%d", m_size);
    return text;
}

// The USB lists come from the built-in defaults, not from a connected camera's parameter object.
const ValueText* CYarvPictureInfo::MeteringList() const { return UsbCameraDefaults(std::string()).lists[kMeteringList]; }
const ValueText* CYarvPictureInfo::WhiteBalanceList() const {
    return UsbCameraDefaults(std::string()).lists[kWhiteBalanceList];
}
const ValueText* CYarvPictureInfo::IsoList() const { return UsbCameraDefaults(std::string()).lists[kIsoList]; }

// Same list positions as the USB class, taken from the serial defaults.
const ValueText* CTresselPictureInfo::MeteringList() const {
    return SerialCameraDefaults(std::string()).lists[kMeteringList];
}
const ValueText* CTresselPictureInfo::WhiteBalanceList() const {
    return SerialCameraDefaults(std::string()).lists[kWhiteBalanceList];
}
const ValueText* CTresselPictureInfo::IsoList() const { return SerialCameraDefaults(std::string()).lists[kIsoList]; }

}  // namespace dravik
