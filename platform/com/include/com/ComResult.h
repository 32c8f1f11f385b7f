#pragma once
// Status codes of class creation, registration and type libraries, with the numbers the
// system reports. The general codes (S_OK, E_NOINTERFACE, ...) are the automation layer's.

#include "automation/HResult.h"

namespace zel {

inline constexpr HRESULT E_ACCESSDENIED = hresultOf(0x80070005);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresultOf(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultOf(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = hresultOf(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = hresultOf(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresultOf(0x80040154);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresultOf(0x8004015F);
inline constexpr HRESULT CO_E_CLASSSTRING = hresultOf(0x800401F3);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hresultOf(0x80080005);
inline constexpr HRESULT CO_E_ERRORINDLL = hresultOf(0x800401F9);
inline constexpr HRESULT SELFREG_E_TYPELIB = hresultOf(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = hresultOf(0x80040201);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hresultOf(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hresultOf(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hresultOf(0x80029C4A);

}  // namespace zel
