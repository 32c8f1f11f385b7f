/*
 * Gives a JPEG library failure a printable name and always reports a code.
 */
#include "pictures/_JPEG_Error.h"

#include <cstdio>

namespace dravik {

_JPEG_Error::_JPEG_Error(std::uint32_t code, const std::string& message, const std::string& context)
    : _kor_take_error(code, message, context)
{
}

std::string _JPEG_Error::GetName()
{
    // The fallback text is stored in m_name, so later calls return the same string.
    if (m_name.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "Error 0x%X", static_cast<unsigned>(m_code));
        m_name = text;
    }
    return m_name;
}

bool _JPEG_Error::HasCode() { return true; }

}  // namespace dravik
