// One typed registry value: its type and its data bytes exactly as stored. Text types hold
// UTF-8 text with its terminating NUL (a multi-string: each string with its NUL, then one more
// NUL), a REG_DWORD four little-endian bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegTypes.h"

namespace zel {

struct RegValue {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;

    // Builders.
    static RegValue String(std::string_view text, uint32_t type = REG_SZ);  // appends one NUL
    static RegValue DWord(uint32_t value);
    static RegValue MultiString(const std::vector<std::string>& strings);
    static RegValue Binary(std::vector<uint8_t> bytes);

    // Readers; false when the type or the size does not fit.
    // AsString: REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ data less one terminating NUL (when the
    // data ends with one; data without a terminator is returned whole).
    bool AsString(std::string& out) const;
    bool AsDWord(uint32_t& out) const;  // REG_DWORD of exactly 4 bytes (or REG_DWORD_BIG_ENDIAN)
    bool AsMultiString(std::vector<std::string>& out) const;  // REG_MULTI_SZ

    bool operator==(const RegValue&) const = default;
};

}  // namespace zel
