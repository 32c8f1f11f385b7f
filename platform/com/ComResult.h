/*
 * Builds signed 32-bit status codes from unsigned bit patterns and sorts them by sign alone, so a
 * code with its top bit set is a failure.
 */
#pragma once

#include <cstdint>

namespace zel {

// Result codes of component calls, with the numbers the system reports.
using HRESULT = std::int32_t;

// The cast keeps the bits and lets the top one become the sign: 0x80004005 exceeds the int32_t
// maximum and turns into -2147467259.
constexpr HRESULT hr(std::uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
// Positive, so it passes SUCCEEDED although it differs from S_OK; comparing a result with S_OK
// alone would treat it as a failure.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
constexpr HRESULT E_POINTER = hr(0x80004003);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = hr(0x80040151);
constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x8004015F);
constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);
constexpr HRESULT SELFREG_E_TYPELIB = hr(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hr(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hr(0x80029C4A);

constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
// Exact complement of SUCCEEDED: 0 and 1 give false, E_FAIL gives true.
constexpr bool FAILED(HRESULT h) { return h < 0; }

}  // namespace zel
