#pragma once
// The error kinds of the two camera classes: a code, a name filled once from the class's own
// table (empty for codes outside it) and a context.

#include "errors/_kor_take_error.h"

namespace dravik {

// The USB camera's error.
class _Yarv_Error : public _kor_take_error {
public:
    _Yarv_Error(std::uint32_t code, const std::string& context) : _kor_take_error(code, std::string(), context) {}
    // A code that means something else where it was met than its name in the table says.
    _Yarv_Error(std::uint32_t code, const std::string& name, const std::string& context)
        : _kor_take_error(code, name, context) {}
    std::string GetName() override;
    bool HasCode() override { return m_code != 0; }
    // The table's name of a code ("" outside the table).
    static const char* NameOf(std::uint32_t code);

private:
    bool m_named = false;
};

// The serial camera's error.
class _Tressel_Error : public _kor_take_error {
public:
    _Tressel_Error(std::uint32_t code, const std::string& context) : _kor_take_error(code, std::string(), context) {}
    std::string GetName() override;
    bool HasCode() override { return m_code != 0; }
    static const char* NameOf(std::uint32_t code);

private:
    bool m_named = false;
};

}  // namespace dravik
