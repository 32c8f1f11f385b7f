/*
 * Builds and reads the raw bytes of typed values: strings end in a NUL, numbers take four bytes.
 * The readers test the type first and leave their output untouched when they return false.
 */
#include "registry/RegValue.h"

namespace zel {

RegValue RegValue::String(std::string_view text, uint32_t type) {
    RegValue v;
    v.type = type;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

RegValue RegValue::DWord(uint32_t value) {
    RegValue v;
    v.type = REG_DWORD;
    // Lowest byte first on any machine: 0x12345678 becomes 78 56 34 12.
    v.data = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return v;
}

RegValue RegValue::MultiString(const std::vector<std::string>& strings) {
    RegValue v;
    v.type = REG_MULTI_SZ;
    for (const auto& s : strings) {
        v.data.insert(v.data.end(), s.begin(), s.end());
        v.data.push_back(0);
    }
    // A further NUL closes the list: a and bc become a 0 b c 0 0, and an empty list is a single 0.
    v.data.push_back(0);
    return v;
}

RegValue RegValue::Binary(std::vector<uint8_t> bytes) {
    RegValue v;
    v.type = REG_BINARY;
    v.data = std::move(bytes);
    return v;
}

bool RegValue::AsString(std::string& out) const {
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return false;
    size_t n = data.size();
    // Drops at most one NUL, so text stored without one is read whole.
    if (n > 0 && data[n - 1] == 0) --n;
    out.assign(reinterpret_cast<const char*>(data.data()), n);
    return true;
}

bool RegValue::AsDWord(uint32_t& out) const {
    // The bytes 00 00 01 00 read as 65536 for REG_DWORD and as 256 for the big-endian type.
    if ((type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) || data.size() != 4) return false;
    if (type == REG_DWORD)
        out = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    else
        out = uint32_t(data[3]) | uint32_t(data[2]) << 8 | uint32_t(data[1]) << 16 | uint32_t(data[0]) << 24;
    return true;
}

bool RegValue::AsMultiString(std::vector<std::string>& out) const {
    if (type != REG_MULTI_SZ) return false;
    out.clear();
    std::string cur;
    size_t i = 0;
    for (; i < data.size(); ++i) {
        if (data[i] == 0) {
            if (cur.empty()) break;  // the empty string ends the list
            out.push_back(std::move(cur));
            // A moved-from string has unspecified content, and the emptiness test above relies on
            // it being empty.
            cur.clear();
        } else {
            cur.push_back(char(data[i]));
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));  // tolerate a missing final NUL
    return true;
}

}  // namespace zel
