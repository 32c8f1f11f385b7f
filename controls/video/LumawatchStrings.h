#pragma once
// The control's string table: type names, the property page's caption and the error texts.
// The server also exports each entry as a "STRING" resource under its number.

#include <string_view>

namespace lumawatch {

struct StringEntry {
    int id;
    std::string_view text;
};

inline constexpr StringEntry kStrings[] = {
    {1, "Vellmar Lumawatch Control V1.1"},
    {2, "Lumawatch Control Property Page"},
    {200, "General"},
    {7100, "A video stream is already started on the capture window."},
    {7101, "The capture device is already in use."},
    {7102, "Invalid property value."},
    {7103, "No capture device is connected."},
    {7104, "The selected functionality is not implemented."},
    {7105, "The destination file is invalid."},
    {7106, "No stream is running.  Start a stream before using this function."},
    {7107, "Error setting capture file name."},
};

constexpr std::string_view loadString(int id)
{
    for (const auto& e : kStrings)
        if (e.id == id)
            return e.text;
    return {};
}

}  // namespace lumawatch
