#pragma once
// Texts between the camera and the control's callers. The camera's bytes are "ANSI" text;
// here that is UTF-8, the suite's text form. Bytes that are not valid UTF-8 (a camera that
// writes Latin-1, or a text cut inside a character) are taken as Latin-1, so every text
// handed to a caller is valid UTF-8.

#include <string>
#include <string_view>

class YarvText {
public:
    // A camera text to a caller's string: `length` bytes, or up to the first NUL when
    // length is -1 (never more than the bytes given).
    static std::string YarvAnsiToBstr(const char* text, int length);
    // At most maxBytes of a caller's text, never ending inside a character.
    static std::string_view CutAtBytes(std::string_view text, std::size_t maxBytes);
};
