/*
 * Turns the numeric tags of a picture file into the texts shown for it. The constructor reads
 * every value once through CTiffFile and stores finished strings, so the static helpers do all the
 * formatting and the file pointer is not kept. Values without a known name appear as "#" and the
 * number, and most fractions with a zero denominator as "ERROR". Clone starts from an object built
 * without a file and assigns the strings to it.
 */
#include "pictures/CExifPictureInfo.h"

#include <cstdio>
#include <new>

#include "errors/_w32_error.h"
#include "pictures/CTiffFile.h"

namespace dravik {

namespace {
// Text beyond 127 characters is cut off; the values must match the format's types exactly, since
// nothing converts them.
std::string Format(const char* format, auto... values)
{
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Code(std::uint32_t value) { return Format("#%d", static_cast<int>(value)); }
}  // namespace

std::string CExifPictureInfo::OrientationText(std::uint32_t value)
{
    static const char* const names[] = {"Top Left",  "Top Right",   "Bottom Right", "Bottom Left",
                                        "Left Top",  "Right Top",   "Right Bottom", "Left Bottom"};
    return value >= 1 && value <= 8 ? names[value - 1] : Code(value);
}

std::string CExifPictureInfo::ExposureTimeText(std::int32_t n, std::int32_t d)
{
    // Dividing in 64 bits avoids the overflow of the lowest 32-bit value by -1. 10/1250 gives 125
    // and so "1/125 sec"; 3/4 gives 1 and falls through to "0.750000 sec".
    const std::int64_t quotient = n != 0 ? std::int64_t(d) / n : 0;
    if (quotient > 1)
        return Format("1/%lld sec", static_cast<long long>(quotient));
    if (d == 0)
        return "ERROR";
    return Format("%lf sec", static_cast<double>(n) / d);
}

std::string CExifPictureInfo::DecimalText(std::int32_t n, std::int32_t d, const char* unit)
{
    if (d == 0)
        return "ERROR";
    // Left-aligned in at least four characters with one decimal: 28/10 gives "2.8" and a trailing
    // space, 50/1 with " mm" gives "50.0 mm".
    return Format("%-4.1lf", static_cast<double>(n) / d) + unit;
}

std::string CExifPictureInfo::MeteringText(std::uint32_t value)
{
    switch (value) {
    case 0: return "Unknown";
    case 1: return "Average";
    case 2: return "Center Weighted Avg";
    case 3: return "Spot";
    case 4: return "Multi-spot";
    case 5: return "Multi-segment";
    case 6: return "Partial";
    case 255: return "Other";
    default: return Code(value);
    }
}

std::string CExifPictureInfo::LightSourceText(std::uint32_t value)
{
    switch (value) {
    case 0: return "Unknown";
    case 1: return "Daylight";
    case 2: return "Fluorescent Light";
    case 3: return "Tungsten Lamp";
    case 10: return "Flash";
    case 17: return "Standard light A";
    case 18: return "Standard light B";
    case 19: return "Standard light C";
    case 20: return "D55";
    case 21: return "D65";
    case 22: return "D75";
    case 255: return "Other";
    default: return Code(value);
    }
}

// The whole value is compared, not single bits, so an unlisted combination such as 25 shows as
// "#25".
std::string CExifPictureInfo::FlashText(std::uint32_t value)
{
    switch (value) {
    case 0:
    case 16: return "No";
    case 1:
    case 5:
    case 7:
    case 9: return "Yes";
    default: return Code(value);
    }
}

CExifPictureInfo::CExifPictureInfo(const CTiffFile* file)
{
    if (file == nullptr)
        return;
    // Reads the unsigned parts as signed, so a negative exposure bias keeps its sign: 0xFFFFFFFF
    // over 3 becomes -1/3 and shows as "-0.3".
    auto s = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    m_orientation = OrientationText(file->GetOrientation());
    const TiffRational exposure = file->GetExposureTime();
    m_exposureTime = ExposureTimeText(s(exposure.numerator), s(exposure.denominator));
    const TiffRational f = file->GetFNumber();
    m_aperture = DecimalText(s(f.numerator), s(f.denominator), "");
    m_date = file->GetDateTimeOriginal().value_or(std::string());
    const TiffRational bias = file->GetExposureBias();
    m_exposureBias = DecimalText(s(bias.numerator), s(bias.denominator), "");
    m_meteringMode = MeteringText(file->GetMeteringMode());
    m_lightSource = LightSourceText(file->GetLightSource());
    m_flash = FlashText(file->GetFlash());
    m_isoSpeed = Format("%d", s(file->GetIsoSpeed()));
    const TiffRational focal = file->GetFocalLength();
    m_focalLength = DecimalText(s(focal.numerator), s(focal.denominator), " mm");
    // The Exif dimension comes first; zero there falls back to the image's own width, and the
    // height does the same independently.
    std::uint32_t width = file->GetPixelXDimension();
    if (width == 0)
        width = file->GetImageWidth();
    std::uint32_t height = file->GetPixelYDimension();
    if (height == 0)
        height = file->GetImageLength();
    m_dimensions = Format("%dx%d", s(width), s(height));
    m_size = Format("%d bytes", s(file->GetLength()));
}

CPictureInfo* CExifPictureInfo::Clone()
{
    // The non-throwing new returns null on failure, which becomes the program's own error; the
    // caller owns the returned object.
    auto* copy = new (std::nothrow) CExifPictureInfo(nullptr);
    if (copy == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    *copy = *this;
    return copy;
}

}  // namespace dravik
