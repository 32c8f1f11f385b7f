// What RegKey::QueryInfo reports about a key.
#pragma once

#include <cstdint>

namespace zel {

struct RegKeyInfo {
    uint32_t subKeys = 0;
    uint32_t maxSubKeyLen = 0;     // characters of the longest subkey name
    uint32_t values = 0;
    uint32_t maxValueNameLen = 0;  // characters of the longest value name
    uint32_t maxValueLen = 0;      // bytes of the longest value data
    bool readOnly = false;
};

}  // namespace zel
