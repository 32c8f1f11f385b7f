/*
 * Turns camera bytes into valid UTF-8 and shortens texts at character borders.
 */
#include "YarvText.h"

#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at p (at most n bytes), 0 when there is none.
std::size_t SequenceLength(const unsigned char* p, std::size_t n)
{
    // Reads p[0] at once, so n must be at least 1.
    const unsigned char c = p[0];
    std::size_t length;
    std::uint32_t minimum;
    std::uint32_t value;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (length > n)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below 0x80), surrogates and values beyond
    // Unicode.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string YarvText::YarvAnsiToBstr(const char* text, int length)
{
    if (text == nullptr)
        return {};
    // Any negative length means NUL-terminated; otherwise NULs inside the length are kept.
    const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        const std::size_t k = SequenceLength(p + i, n - i);
        if (k > 0) {
            out.append(text + i, k);
            i += k;
        } else {
            // Latin-1 codes equal Unicode's, so two bytes suffice: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (p[i] >> 6));
            out += static_cast<char>(0x80 | (p[i] & 0x3F));
            ++i;
        }
    }
    return out;
}

std::string_view YarvText::CutAtBytes(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // text[end] is the first byte cut off; while it continues a character, step back. "aé" (61 C3
    // A9) cut at 2 gives "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
