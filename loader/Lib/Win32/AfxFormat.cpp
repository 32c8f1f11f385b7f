/*
 * Formats resource texts with printf conversions only after checking that they fit the arguments.
 * Conversions parses the format, the public functions compare the count and kinds it finds with
 * what they were given, and a mismatch returns the format untouched, "%%" included. The
 * single-argument forms print just the conversion and join it to the unescaped text around it; the
 * two-number form hands the whole format to snprintf.
 */
#include "Win32/AfxFormat.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The conversions of a format with their positions and full text.
struct Conversion {
    // Half-open range from the percent sign to just past the conversion character: in "at %5d%%"
    // it is 3 to 6 with conv 'd'. conv is '\0' when the text ends too early.
    size_t begin, end;
    char conv;
};

std::vector<Conversion> Conversions(const std::string& f)
{
    std::vector<Conversion> out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        size_t j = i + 1;
        if (j < f.size() && f[j] == '%') {
            i = j;
            continue;
        }
        // A '*' is not skipped here or below, so it becomes the conversion character itself and
        // counts as unknown, since no width argument is passed.
        while (j < f.size() && std::strchr("-+ #0", f[j]))
            ++j;
        while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])))
            ++j;
        if (j < f.size() && f[j] == '.') {
            ++j;
            while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])))
                ++j;
        }
        while (j < f.size() && std::strchr("hlLqjzt", f[j]))
            ++j;
        out.push_back(Conversion{i, j + 1, j < f.size() ? f[j] : '\0'});
        i = j;
    }
    return out;
}

std::string Unescape(const std::string& f)
{
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        out += f[i];
        if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%')
            ++i;
    }
    return out;
}

// s must be complete: a conversion cut off by the end of the text has its end past the string,
// where substr throws.
std::string FormatOne(const std::string& f, const Conversion& s, const std::function<std::string(const std::string&)>& one)
{
    return Unescape(f.substr(0, s.begin)) + one(f.substr(s.begin, s.end - s.begin)) +
           Unescape(f.substr(s.end));
}

}  // namespace

std::string AfxFormatKinds(const std::string& format)
{
    std::string kinds;
    // strchr also finds the terminating '\0' of its list, so a cut-off conversion needs the extra
    // test of conv to become '?'.
    for (const Conversion& s : Conversions(format))
        kinds += std::strchr("diuxXc", s.conv) && s.conv ? 'd' : (s.conv == 's' ? 's' : '?');
    return kinds;
}

std::string AfxFormatString1(const std::string& format, long long value)
{
    const std::vector<Conversion> conversions = Conversions(format);
    if (conversions.size() != 1 || !conversions[0].conv || !std::strchr("diuxXc", conversions[0].conv))
        return format;
    return FormatOne(format, conversions[0], [&](const std::string& piece) {
        // Always print through the long long form of the conversion.
        std::string core = piece;
        // Strips the length letters before the conversion character, so "%5hd" becomes "%5d" and
        // then "%5lld", matching the argument's type.
        while (core.size() > 1 && std::strchr("hlLqjzt", core[core.size() - 2]))
            core.erase(core.size() - 2, 1);
        core.insert(core.size() - 1, "ll");
        char buf[128];
        if (conversions[0].conv == 'c') {
            std::snprintf(buf, sizeof buf, "%c", static_cast<int>(value));
        } else {
            std::snprintf(buf, sizeof buf, core.c_str(), value);
        }
        return std::string(buf);
    });
}

std::string AfxFormatString1(const std::string& format, const std::string& text)
{
    const std::vector<Conversion> conversions = Conversions(format);
    if (conversions.size() != 1 || conversions[0].conv != 's')
        return format;
    return FormatOne(format, conversions[0], [&](const std::string& piece) {
        if (piece == "%s")
            return text;
        // The 256 spare bytes leave room for padding from a field width; snprintf cuts off
        // anything longer.
        std::vector<char> buf(text.size() + 256);
        std::snprintf(buf.data(), buf.size(), piece.c_str(), text.c_str());
        return std::string(buf.data());
    });
}

std::string AfxFormatNumbers2(const std::string& format, int first, int second)
{
    if (AfxFormatKinds(format) != "dd")
        return format;
    char text[512];
    std::snprintf(text, sizeof text, format.c_str(), first, second);
    return text;
}
