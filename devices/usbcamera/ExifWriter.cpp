/*
 * Builds a little-endian TIFF structure in one growing byte vector, with offsets counted from the
 * vector's first byte. Small helpers turn each setting into an Entry whose value is already in
 * bytes, and WriteDirectory lays a list of entries out as a directory. Build writes the header,
 * then the main directory, then patches its pointer and appends the EXIF directory, so the order
 * of these steps fixes the offsets. The date and code conversions also work on their own.
 */
#include "ExifWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>

namespace korvath::sim {

namespace {

enum Type : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kSRational = 10 };

// count is in units of the type, not bytes: a rational has count 1 and eight bytes, and an ASCII
// text counts its closing zero.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;  // the value, little-endian
};

void Le16(std::vector<std::uint8_t>& v, std::uint16_t x)
{
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void Le32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

Entry Ascii(std::uint16_t tag, const std::string& text)
{
    Entry e{tag, kAscii, static_cast<std::uint32_t>(text.size() + 1), {}};
    e.bytes.assign(text.begin(), text.end());
    e.bytes.push_back(0);
    return e;
}

Entry Short(std::uint16_t tag, std::uint16_t value)
{
    Entry e{tag, kShort, 1, {}};
    Le16(e.bytes, value);
    return e;
}

Entry Long(std::uint16_t tag, std::uint32_t value)
{
    Entry e{tag, kLong, 1, {}};
    Le32(e.bytes, value);
    return e;
}

// Stores a fraction in lowest terms with a positive denominator; a zero denominator becomes 1.
// 1250/1000000 has the common divisor 1250 and is stored as 1/800, while 0/10 becomes 0/1. A
// negative numerator is kept in two's complement and needs isSigned to be read back as negative.
Entry Rational(std::uint16_t tag, std::int64_t numerator, std::int64_t denominator, bool isSigned = false)
{
    if (denominator == 0)
        denominator = 1;
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const std::int64_t g = std::gcd(numerator < 0 ? -numerator : numerator, denominator);
    if (g > 1) {
        numerator /= g;
        denominator /= g;
    }
    Entry e{tag, static_cast<std::uint16_t>(isSigned ? kSRational : kRational), 1, {}};
    Le32(e.bytes, static_cast<std::uint32_t>(numerator));
    Le32(e.bytes, static_cast<std::uint32_t>(denominator));
    return e;
}

Entry Undefined(std::uint16_t tag, const std::string& bytes)
{
    Entry e{tag, kUndefined, static_cast<std::uint32_t>(bytes.size()), {}};
    e.bytes.assign(bytes.begin(), bytes.end());
    return e;
}

// Writes one directory at the end of out; values longer than 4 bytes follow it. Returns
// the offset of the entry whose value is a directory pointer to patch (or 0).
std::size_t WriteDirectory(std::vector<std::uint8_t>& out, std::vector<Entry> entries, std::uint16_t pointerTag)
{
    // TIFF wants the entries of a directory in ascending tag order. The list is a copy, so the
    // caller's order stays.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const std::size_t start = out.size();
    // The long values start after the 2-byte count, 12 bytes per entry and the 4-byte
    // next-directory offset. Ten entries from offset 8 put the first one at 8 + 2 + 120 + 4 = 134.
    std::size_t dataAt = start + 2 + entries.size() * 12 + 4;
    std::vector<std::uint8_t> data;
    std::size_t pointerField = 0;
    Le16(out, static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        Le16(out, e.tag);
        Le16(out, e.type);
        Le32(out, e.count);
        if (e.tag == pointerTag)
            pointerField = out.size();
        // Up to four bytes sit in the entry itself, left-aligned and padded with zeros; for longer
        // values the field holds their offset.
        if (e.bytes.size() <= 4) {
            std::vector<std::uint8_t> field = e.bytes;
            field.resize(4, 0);
            out.insert(out.end(), field.begin(), field.end());
        } else {
            Le32(out, static_cast<std::uint32_t>(dataAt + data.size()));
            data.insert(data.end(), e.bytes.begin(), e.bytes.end());
            // Padding to an even length keeps the next value on a word boundary, as TIFF requires.
            if (data.size() % 2 != 0)
                data.push_back(0);
        }
    }
    Le32(out, 0);  // no next directory
    out.insert(out.end(), data.begin(), data.end());
    return pointerField;
}

}  // namespace

std::string ExifWriter::DateText(std::int64_t cameraTime)
{
    // Times before 1970 are shown as 1970:01:01 00:00:00. The conversion uses UTC, so the host's
    // time zone does not shift it.
    std::time_t t = static_cast<std::time_t>(cameraTime < 0 ? 0 : cameraTime);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::uint16_t ExifWriter::LightSource(std::int32_t whiteBalance)
{
    switch (whiteBalance) {
    case 1: return 1;     // daylight
    case 2: return 2;     // fluorescent
    case 3: return 3;     // tungsten
    case 4: return 12;    // daylight fluorescent
    case 5: return 13;    // day white fluorescent
    case 6: return 14;    // cool white fluorescent
    case 7: return 15;    // white fluorescent
    case 8: return 11;    // shade
    case 9: return 255;   // other
    case 255: return 10;  // cloudy
    default: return 0;    // unknown (auto)
    }
}

std::uint16_t ExifWriter::FlashCode(std::int32_t flash)
{
    // In these codes bit 0 means fired, bits 3 and 4 hold the mode and bit 6 means red-eye
    // reduction: 0x01 + 0x18 + 0x40 = 0x59.
    switch (flash) {
    case 1: return 0x09;  // fired, compulsory
    case 2: return 0x10;  // did not fire, compulsory off
    case 3: return 0x59;  // fired, auto, red-eye reduction
    case 4: return 0x09;  // slow sync: fired
    default: return 0x18; // auto, did not fire
    }
}

std::vector<std::uint8_t> ExifWriter::Build(const CaptureSettings& s, std::int32_t pictureNumber, std::uint32_t width,
                                            std::uint32_t height, const char signature[4])
{
    std::vector<std::uint8_t> out(4);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(signature[i]);
    // Offset of the first directory, right behind the 8-byte header.
    Le32(out, 8);

    const std::string date = DateText(s.cameraTime);
    std::vector<Entry> ifd0 = {
        Ascii(0x010E, "Korvath picture " + std::to_string(pictureNumber)),
        Ascii(0x010F, "Korvath"),
        Ascii(0x0110, s.cameraName.empty() ? std::string("Korvath camera") : s.cameraName),
        Short(0x0112, 1),
        Rational(0x011A, 72, 1),
        Rational(0x011B, 72, 1),
        Short(0x0128, 2),
        Ascii(0x0131, "Korvath firmware 3.4"),
        Ascii(0x0132, date),
        Long(0x8769, 0),
    };
    const std::size_t pointer = WriteDirectory(out, ifd0, 0x8769);
    // The EXIF directory will start at the present end of out, so nothing may be appended between
    // this patch and the second WriteDirectory call.
    Put32(out, pointer, static_cast<std::uint32_t>(out.size()));

    // The same JPEG codes that PictureMaker::FormatOf marks as high; the two lists have to change
    // together.
    const bool high = s.quality == 3 || s.quality == 4 || s.quality == 6 || s.quality == 8 || s.quality == 10 ||
                      s.quality == 12 || s.quality == 14 || s.quality == 16 || s.quality == 18 ||
                      s.quality == 19 || s.quality == 21;
    std::vector<Entry> exif = {
        Rational(0x829A, s.shutterUs, 1000000),
        Rational(0x829D, s.aperture, 10),
        Short(0x8822, static_cast<std::uint16_t>(std::clamp(s.programMode, 0, 8))),
        Short(0x8827, static_cast<std::uint16_t>(s.isoSpeed)),
        Undefined(0x9000, "0220"),
        Ascii(0x9003, date),
        Ascii(0x9004, date),
        Rational(0x9102, high ? 4 : 2, 1),
        Rational(0x9204, s.biasTenths, 10, true),
        Short(0x9207, static_cast<std::uint16_t>(s.metering >= 0 && s.metering <= 6 ? s.metering : 255)),
        Short(0x9208, LightSource(s.whiteBalance)),
        Short(0x9209, FlashCode(s.flash)),
        Rational(0x920A, s.zoom, 10),
        Short(0xA001, 1),
        Long(0xA002, width),
        Long(0xA003, height),
        Short(0xA403, s.whiteBalance == 0 ? 0 : 1),
    };
    WriteDirectory(out, exif, 0);
    return out;
}

}  // namespace korvath::sim
