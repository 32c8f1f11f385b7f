/*
 * Holds an error's code, name and context, and keeps both texts within kErrorTextLimit by counting
 * UTF-8 characters, not bytes. Constructor and AddContextLine both cut through CutChars.
 */
#include "errors/_kor_take_error.h"

namespace dravik {

namespace {

// `text` cut after `limit` UTF-8 characters; `count` gets the characters kept.
std::string CutChars(const std::string& text, std::size_t limit, std::size_t* count = nullptr)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Checked at the start of the next character, so the last one kept has all its bytes:
            // 259 two-byte characters give 518 bytes.
            if (chars == limit) {
                if (count)
                    *count = chars;
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    if (count)
        *count = chars;
    return text;
}

}  // namespace

std::string CutErrorText(const std::string& text) { return CutChars(text, kErrorTextLimit); }

_kor_take_error::_kor_take_error(std::uint32_t code, const std::string& name, const std::string& context)
    : m_code(code), m_name(CutErrorText(name)), m_context(CutErrorText(context))
{
}

void _kor_take_error::AddContextLine(const std::string& line)
{
    std::size_t lineChars = 0;
    const std::string added = CutChars(line, kErrorTextLimit, &lineChars);
    // The line break takes one character: a line of 35 leaves 259 - 35 - 1 = 223 for the old
    // context. From 258 on nothing is left, and the line replaces it.
    if (m_context.empty() || lineChars + 1 >= kErrorTextLimit)
        m_context = added;
    else
        m_context = CutChars(m_context, kErrorTextLimit - lineChars - 1) + "\n" + added;
}

std::string _kor_take_error::GetName() { return m_name; }

std::string _kor_take_error::GetContext() { return m_context; }

bool _kor_take_error::HasCode() { return false; }

}  // namespace dravik
