/*
 * Carries a TIFF reader failure, with or without a name, and makes a name from the code when none
 * was given.
 */
#include "pictures/_TIFF_Error.h"

#include <cstdio>

namespace dravik {

_TIFF_Error::_TIFF_Error(std::uint32_t code, const std::string& context) : _kor_take_error(code, std::string(), context)
{
}

_TIFF_Error::_TIFF_Error(std::uint32_t code, const std::string& name, const std::string& context)
    : _kor_take_error(code, name, context)
{
}

std::string _TIFF_Error::GetName()
{
    if (m_name.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "Error 0x%X", static_cast<unsigned>(m_code));
        m_name = text;
    }
    return m_name;
}

// Code 0 stands for data that is not a TIFF, so it does not count as a code.
bool _TIFF_Error::HasCode() { return m_code != 0; }

}  // namespace dravik
