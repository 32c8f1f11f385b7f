// The system's message texts for the registry's result codes.
#pragma once

#include <string>

namespace zel {

class RegError {
public:
    // The message for `code` without a line break, or "" for a code that has none (such as -1).
    static std::string Text(long code);
};

}  // namespace zel
