/*
 * Defines a signed 32-bit status whose sign alone separates success from failure, with the common
 * codes. S_FALSE is 1 and therefore passes succeeded(), so a caller that needs S_OK exactly has to
 * compare with it.
 */
#pragma once
// PROVISIONAL copy of the automation layer's status codes, removed when that layer lands.

#include <cstdint>

namespace zel {

using HRESULT = std::int32_t;

// The top bit of the code becomes the sign: 0x80004005 turns into -2147467259, which failed()
// reports as a failure.
constexpr HRESULT hresultOf(std::uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresultOf(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresultOf(0x80004002);
inline constexpr HRESULT E_POINTER = hresultOf(0x80004003);
inline constexpr HRESULT E_FAIL = hresultOf(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresultOf(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = hresultOf(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresultOf(0x80070057);

}  // namespace zel
