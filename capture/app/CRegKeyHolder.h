#pragma once
// The program's settings key (HKEY_CURRENT_USER SOFTWARE\Orvelle\Dravik), opened with full
// access and created when missing; closed when replaced or destroyed.

#include <cstdint>
#include <string>

#include "registry/RegKey.h"

namespace dravik {

class CRegKeyHolder {
public:
    // Opens (creating) the program's key; IsOpen tells whether that worked.
    CRegKeyHolder();
    bool IsOpen() const { return m_key.IsOpen(); }

    // A text value, or the default when the value is missing or not text.
    std::string ReadString(const char* name, const std::string& defaultValue = {}) const;
    // A 32-bit value into value; a missing value leaves value as it was. True when read.
    bool ReadDword(const char* name, std::uint32_t& value) const;
    bool WriteString(const char* name, const std::string& value);
    bool WriteDword(const char* name, std::uint32_t value);

private:
    zel::RegKey m_key;
};

}  // namespace dravik
