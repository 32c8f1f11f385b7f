#pragma once
// The Automation type codes a Variant carries.

#include <cstdint>

namespace zel {

using VARTYPE = std::uint16_t;

enum VarTypeCode : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Common array types.
inline constexpr VARTYPE VT_BYTE_ARRAY = VT_ARRAY | VT_UI1;        // 0x2011: picture bytes
inline constexpr VARTYPE VT_VARIANT_ARRAY = VT_ARRAY | VT_VARIANT;  // 0x200C
inline constexpr VARTYPE VT_STRING_ARRAY = VT_ARRAY | VT_BSTR;      // 0x2008

// True for the element types a SafeArray and a by-value Variant can hold.
constexpr bool isScalarType(VARTYPE t) {
  switch (t) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace zel
