/*
 * Reads and writes text and 32-bit settings through one registry key that is opened on
 * construction and held for the object's life. A key that failed to open makes reads give the
 * default or false, and writes give false.
 */
#include "app/CRegKeyHolder.h"

#include "app/CreateCamera.h"

namespace dravik {

CRegKeyHolder::CRegKeyHolder() { m_key.Create(zel::HKEY_CURRENT_USER, kDravikKey); }

std::string CRegKeyHolder::ReadString(const char* name, const std::string& defaultValue) const {
    std::string value;
    if (!m_key.IsOpen() || m_key.GetString(name, value) != zel::ERROR_SUCCESS) return defaultValue;
    return value;
}

bool CRegKeyHolder::ReadDword(const char* name, std::uint32_t& value) const {
    // Read into a local, so a failed read leaves the caller's value alone.
    std::uint32_t read = 0;
    if (!m_key.IsOpen() || m_key.GetDWord(name, read) != zel::ERROR_SUCCESS) return false;
    value = read;
    return true;
}

bool CRegKeyHolder::WriteString(const char* name, const std::string& value) {
    return m_key.IsOpen() && m_key.SetString(name, value) == zel::ERROR_SUCCESS;
}

bool CRegKeyHolder::WriteDword(const char* name, std::uint32_t value) {
    return m_key.IsOpen() && m_key.SetDWord(name, value) == zel::ERROR_SUCCESS;
}

}  // namespace dravik
