#pragma once
// A picture's file name as a camera reports it is outside input: before anyone builds a path
// from it, it is cut down to a plain base name.

#include <cstddef>
#include <string>

namespace zel {

class CameraFileName {
public:
    // Longest name kept, in characters.
    static constexpr std::size_t kMaxLength = 128;

    // The part after the last "/" or "\", without control characters, without leading dots
    // and blanks (no hidden names, no "." or ".."), with every run of dots shortened to one
    // and at most kMaxLength characters (a long name keeps its extension). Invalid UTF-8
    // bytes are dropped. May be empty.
    static std::string SafeBaseName(const std::string& name);
};

}  // namespace zel
