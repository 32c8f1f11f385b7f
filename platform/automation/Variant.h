#pragma once
// A tagged Automation value: empty, null, integers, floating point, currency, date, string,
// boolean, error, object (a counted reference), arrays (SafeArray) and by-reference values
// whose writes reach the caller's storage.
//
// Conversions follow the Automation runtime: numbers round half to even when they become
// integers, True is -1, booleans read "True"/"False", doubles print as the shortest text of
// up to 15 significant digits, dates count days since 30 December 1899 and read and print
// in the forms "mm/dd/yyyy hh:mm:ss" and "hh:mm[:ss]". A conversion that cannot be made
// throws ErrorRecord 13 (type mismatch), 6 (overflow) or 94 (invalid use of Null).

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/ComPtr.h"
#include "automation/Currency.h"
#include "automation/ErrorRecord.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"
#include "automation/VarType.h"

namespace zel {

class IDispatch;
class SafeArray;

class Variant {
 public:
  Variant() noexcept {}
  Variant(const Variant& o);
  Variant(Variant&& o) noexcept;
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;
  ~Variant();

  // By value. Integers keep their width: int16 is VT_I2, int32 VT_I4, 64-bit VT_I8,
  // unsigned char VT_UI1, signed char VT_I1; bool is VT_BOOL; double VT_R8; float VT_R4.
  Variant(bool v) : vt_(VT_BOOL) { v_.i = v ? 1 : 0; }
  Variant(signed char v) : vt_(VT_I1) { v_.i = v; }
  Variant(unsigned char v) : vt_(VT_UI1) { v_.i = v; }
  Variant(short v) : vt_(VT_I2) { v_.i = v; }
  Variant(unsigned short v) : vt_(VT_UI2) { v_.i = v; }
  Variant(int v) : vt_(VT_I4) { v_.i = v; }
  Variant(unsigned int v) : vt_(VT_UI4) { v_.i = v; }
  Variant(long v) : vt_(VT_I8) { v_.i = v; }
  Variant(long long v) : vt_(VT_I8) { v_.i = v; }
  Variant(unsigned long v) : vt_(VT_UI8) { v_.u = v; }
  Variant(unsigned long long v) : vt_(VT_UI8) { v_.u = v; }
  Variant(float v) : vt_(VT_R4) { v_.f = v; }
  Variant(double v) : vt_(VT_R8) { v_.d = v; }
  Variant(Currency v) : vt_(VT_CY) { v_.i = v.scaled; }
  Variant(const char* s);
  Variant(std::string s);
  Variant(std::string_view s);
  Variant(SafeArray a);
  // An object reference (VT_DISPATCH); a null pointer is the object Nothing.
  template <class T>
    requires std::derived_from<T, IDispatch>
  Variant(const ComPtr<T>& p) : Variant(fromDispatch(p.get())) {}

  static Variant null();
  // The "missing" optional argument: VT_ERROR holding DISP_E_PARAMNOTFOUND.
  static Variant missing();
  static Variant error(std::int32_t scode);
  static Variant date(double days);
  static Variant fromDispatch(IDispatch* p);  // VT_DISPATCH, takes its own reference
  static Variant fromUnknown(IUnknown* p);    // VT_UNKNOWN, takes its own reference
  // A value of type t made from one of the integer types VT_I1..VT_UINT, VT_BOOL or
  // VT_ERROR (a plain 64-bit payload), for code that builds values from type codes.
  static Variant ofInteger(VARTYPE t, std::int64_t v);

  // By reference: the Variant points at the caller's storage; Variant::store and a callee
  // writing through a by-reference parameter change it. The storage must outlive the
  // Variant.
  static Variant byRef(signed char* p);
  static Variant byRef(unsigned char* p);
  static Variant byRef(short* p);
  static Variant byRef(unsigned short* p);
  static Variant byRef(int* p);
  static Variant byRef(unsigned int* p);
  static Variant byRef(long* p);
  static Variant byRef(float* p);
  static Variant byRef(double* p);
  static Variant byRef(bool* p);          // VT_BYREF | VT_BOOL
  static Variant byRef(Currency* p);
  static Variant byRef(std::string* p);   // VT_BYREF | VT_BSTR
  static Variant byRef(Variant* p);       // VT_BYREF | VT_VARIANT
  static Variant byRef(SafeArray* p);     // VT_BYREF | VT_ARRAY | element type
  static Variant byRef(ComPtr<IDispatch>* p);  // VT_BYREF | VT_DISPATCH
  static Variant byRefDate(double* p);    // VT_BYREF | VT_DATE

  // The type code (for arrays VT_ARRAY | element type; by-reference values carry VT_BYREF).
  VARTYPE vt() const;
  // The type of the value itself: the code with VT_BYREF removed, looking through a
  // by-reference Variant.
  VARTYPE valueType() const;
  bool isEmpty() const { return valueType() == VT_EMPTY; }
  bool isNull() const { return valueType() == VT_NULL; }
  bool isMissing() const;
  bool isByRef() const { return (vt_ & VT_BYREF) != 0; }
  bool isArray() const { return (valueType() & VT_ARRAY) != 0; }
  bool isObject() const;   // VT_DISPATCH or VT_UNKNOWN (Nothing included)
  bool isNumeric() const;  // integers, floating point, currency, boolean

  // A copy of the value itself (by-reference values resolved).
  Variant deref() const;
  // The caller's Variant behind a VT_BYREF | VT_VARIANT value; null otherwise.
  Variant* refVariant() const;
  // The caller's array behind a by-reference array, or behind a by-reference Variant
  // holding an array; null otherwise.
  SafeArray* refArray() const;

  // Stores v where this Variant refers to: through a by-reference pointer, converted to
  // the pointee's type (a Variant pointee takes v as it is); otherwise this Variant
  // becomes v.
  void store(const Variant& v);

  // Conversions (see the file comment). They look through by-reference values.
  bool toBool() const;
  std::uint8_t toByte() const;
  std::int16_t toI2() const;
  std::int32_t toI4() const;
  std::int64_t toI8() const;
  float toR4() const;
  double toDouble() const;
  Currency toCurrency() const;
  double toDate() const;
  std::string toString() const;
  std::int32_t toError() const;  // the code of a VT_ERROR value
  ComPtr<IDispatch> toDispatch() const;  // Nothing for Empty; type mismatch for non-objects
  ComPtr<IUnknown> toUnknown() const;
  SafeArray toArray() const;             // a copy; type mismatch unless an array

  // The value converted to type t (VT_VARIANT: the value itself; VT_ARRAY | e: an array
  // whose elements are converted to e; VT_ARRAY alone: any array unchanged).
  Variant changeType(VARTYPE t) const;

  // Direct access without conversion; type mismatch when the value is of another type.
  const std::string& stringRef() const;
  const SafeArray& array() const;
  // Mutable access to the array (by reference: the caller's array). A copied Variant
  // shares its array until one of them changes it.
  SafeArray& array();

  // The runtime's type name of the value ("Long", "String", "Byte()", ...).
  std::string typeName() const;

  // Same type and same value (arrays element by element, objects by identity, by-reference
  // values by target address).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  static Variant refTo(VARTYPE t, void* p);
  void makeArrayUnique();
  // Integer conversions with a range check (the value itself, not by reference).
  std::int64_t integer(std::int64_t lo, std::int64_t hi) const;
  std::uint64_t unsignedInteger(std::uint64_t hi) const;
  double number() const;
  Variant defaultValue() const;

  // Arrays keep VT_ARRAY alone in vt_; the element type lives in the array.
  VARTYPE vt_ = VT_EMPTY;
  union {
    std::int64_t i;
    std::uint64_t u;
    double d;
    float f;
    void* ref;
  } v_{};
  std::string str_;
  ComPtr<IUnknown> obj_;
  std::shared_ptr<SafeArray> arr_;
};

}  // namespace zel
