#include "errors/_kor_take_error.h"

namespace dravik {

std::string CutErrorText(const std::string& text)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == kErrorTextLimit)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

_kor_take_error::_kor_take_error(std::uint32_t code, const std::string& name, const std::string& context)
    : m_code(code), m_name(CutErrorText(name)), m_context(CutErrorText(context))
{
}

std::string _kor_take_error::GetName() { return m_name; }

std::string _kor_take_error::GetContext() { return m_context; }

bool _kor_take_error::HasCode() { return false; }

}  // namespace dravik
