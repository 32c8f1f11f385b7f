#pragma once
// The root of the capture program's error family. Every failure travels as an object of this
// family, thrown by value and caught by reference, and ends in ReportError.

#include <cstdint>
#include <string>

namespace dravik {

// Longest name or context kept, in characters (the record holds 260 including the end).
constexpr std::size_t kErrorTextLimit = 259;

// `text` cut after kErrorTextLimit UTF-8 characters.
std::string CutErrorText(const std::string& text);

class _kor_take_error {
public:
    // The unknown error: code 0, both texts empty.
    _kor_take_error() = default;
    _kor_take_error(std::uint32_t code, const std::string& name, const std::string& context);
    virtual ~_kor_take_error() = default;
    _kor_take_error(const _kor_take_error&) = default;
    _kor_take_error& operator=(const _kor_take_error&) = default;

    virtual std::string GetName();
    virtual std::string GetContext();
    virtual bool HasCode();

    std::uint32_t GetCode() const { return m_code; }
    // Adds a line to the context (what became of the user's data, say); the line is kept
    // whole, the old context is cut to make room for it.
    void AddContextLine(const std::string& line);

protected:
    std::uint32_t m_code = 0;
    std::string m_name;
    std::string m_context;
};

}  // namespace dravik
