#include "automation/Variant.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "automation/AutomationDate.h"
#include "automation/Conversion.h"
#include "automation/IDispatch.h"
#include "automation/SafeArray.h"

namespace zel {

namespace {

bool isSignedIntegerType(VARTYPE t) {
  return t == VT_I1 || t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_INT;
}
// VT_UI8 is left out because its value can exceed the signed range: the types listed here are read
// through v_.i, VT_UI8 through v_.u.
bool isUnsignedIntegerType(VARTYPE t) {
  return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UINT;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------

Variant::Variant(const Variant& o) = default;

Variant::Variant(Variant&& o) noexcept
    : vt_(o.vt_), v_(o.v_), str_(std::move(o.str_)), obj_(std::move(o.obj_)), arr_(std::move(o.arr_)) {
  // The source becomes Empty, so its type no longer names a string, object or array that has been
  // moved away.
  o.vt_ = VT_EMPTY;
  o.v_.i = 0;
}

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // Copying can throw while it allocates, so it comes first; the target changes only in the
    // noexcept move.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    vt_ = o.vt_;
    v_ = o.v_;
    str_ = std::move(o.str_);
    obj_ = std::move(o.obj_);
    arr_ = std::move(o.arr_);
    o.vt_ = VT_EMPTY;
    o.v_.i = 0;
    o.str_.clear();
  }
  return *this;
}

Variant::~Variant() = default;

// A null pointer gives an empty string, since a std::string must not be built from null.
Variant::Variant(const char* s) : vt_(VT_BSTR), str_(s ? s : "") {}
Variant::Variant(std::string s) : vt_(VT_BSTR), str_(std::move(s)) {}
Variant::Variant(std::string_view s) : vt_(VT_BSTR), str_(s) {}
// vt_ keeps the bare VT_ARRAY flag. The element type stays in the SafeArray, and vt() joins the
// two on demand.
Variant::Variant(SafeArray a) : vt_(VT_ARRAY), arr_(std::make_shared<SafeArray>(std::move(a))) {}

Variant Variant::null() {
  Variant v;
  v.vt_ = VT_NULL;
  return v;
}

Variant Variant::missing() { return error(DISP_E_PARAMNOTFOUND); }

Variant Variant::error(std::int32_t scode) { return ofInteger(VT_ERROR, scode); }

Variant Variant::date(double days) {
  Variant v(days);
  v.vt_ = VT_DATE;
  return v;
}

Variant Variant::fromDispatch(IDispatch* p) {
  Variant v;
  v.vt_ = VT_DISPATCH;
  v.obj_ = ComPtr<IUnknown>(p);
  return v;
}

Variant Variant::fromUnknown(IUnknown* p) {
  Variant v;
  v.vt_ = VT_UNKNOWN;
  v.obj_ = ComPtr<IUnknown>(p);
  return v;
}

// Does not check that value fits t; changeType passes it through integer or unsignedInteger first.
// A Boolean is reduced to 0 or 1 here, and number and integer read a nonzero one as -1.
Variant Variant::ofInteger(VARTYPE t, std::int64_t value) {
  if (!isSignedIntegerType(t) && !isUnsignedIntegerType(t) && t != VT_UI8 && t != VT_BOOL &&
      t != VT_ERROR)
    throw ErrorRecord::invalidProcedureCall();
  Variant v;
  v.vt_ = t;
  v.v_.i = t == VT_BOOL ? (value != 0) : value;
  return v;
}

// Keeps only the address, so the variable must outlive this Variant and its copies. A reference to
// a byte gets the type 0x4000 | 17 = 0x4011.
Variant Variant::refTo(VARTYPE t, void* p) {
  if (!p) throw ErrorRecord::invalidProcedureCall();
  Variant v;
  v.vt_ = static_cast<VARTYPE>(VT_BYREF | t);
  v.v_.ref = p;
  return v;
}

// The type code chosen in these overloads decides how deref and store cast the pointer back, so a
// new overload needs a matching case in both.
Variant Variant::byRef(signed char* p) { return refTo(VT_I1, p); }
Variant Variant::byRef(unsigned char* p) { return refTo(VT_UI1, p); }
Variant Variant::byRef(short* p) { return refTo(VT_I2, p); }
Variant Variant::byRef(unsigned short* p) { return refTo(VT_UI2, p); }
Variant Variant::byRef(int* p) { return refTo(VT_I4, p); }
Variant Variant::byRef(unsigned int* p) { return refTo(VT_UI4, p); }
Variant Variant::byRef(long* p) { return refTo(VT_I8, p); }
Variant Variant::byRef(float* p) { return refTo(VT_R4, p); }
Variant Variant::byRef(double* p) { return refTo(VT_R8, p); }
Variant Variant::byRef(bool* p) { return refTo(VT_BOOL, p); }
Variant Variant::byRef(Currency* p) { return refTo(VT_CY, p); }
Variant Variant::byRef(std::string* p) { return refTo(VT_BSTR, p); }
Variant Variant::byRef(Variant* p) { return refTo(VT_VARIANT, p); }
Variant Variant::byRef(SafeArray* p) { return refTo(VT_ARRAY, p); }
Variant Variant::byRef(ComPtr<IDispatch>* p) { return refTo(VT_DISPATCH, p); }
// Needs a name of its own because a double pointer already selects VT_R8.
Variant Variant::byRefDate(double* p) { return refTo(VT_DATE, p); }

// ---- type queries -----------------------------------------------------------------------

VARTYPE Variant::vt() const {
  // A byte array reports 0x2000 | 17 = 0x2011. Through a reference, the element type is read from
  // the target at each call.
  if (vt_ == VT_ARRAY) return static_cast<VARTYPE>(VT_ARRAY | arr_->elementType());
  if (vt_ == (VT_BYREF | VT_ARRAY))
    return static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | static_cast<SafeArray*>(v_.ref)->elementType());
  return vt_;
}

VARTYPE Variant::valueType() const {
  // Clearing the flag alone would give VT_VARIANT, so a reference to a Variant is followed to the
  // value it holds.
  if (vt_ == (VT_BYREF | VT_VARIANT)) return static_cast<const Variant*>(v_.ref)->valueType();
  return static_cast<VARTYPE>(vt() & ~VT_BYREF);
}

bool Variant::isMissing() const {
  if (vt_ == (VT_BYREF | VT_VARIANT)) return static_cast<const Variant*>(v_.ref)->isMissing();
  return vt_ == VT_ERROR && v_.i == DISP_E_PARAMNOTFOUND;
}

bool Variant::isObject() const {
  const VARTYPE t = valueType();
  return t == VT_DISPATCH || t == VT_UNKNOWN;
}

bool Variant::isNumeric() const {
  const VARTYPE t = valueType();
  return isSignedIntegerType(t) || isUnsignedIntegerType(t) || t == VT_UI8 || t == VT_R4 ||
         t == VT_R8 || t == VT_CY || t == VT_BOOL;
}

// ---- by reference -----------------------------------------------------------------------

Variant Variant::deref() const {
  // The result is a value of its own and never a reference: a referenced Variant is resolved in
  // turn. A directly referenced SafeArray is copied in full, so large ones are better reached
  // through refArray or array().
  if (!isByRef()) return *this;
  void* p = v_.ref;
  switch (vt_ & ~VT_BYREF) {
    case VT_I1: return Variant(*static_cast<signed char*>(p));
    case VT_UI1: return Variant(*static_cast<unsigned char*>(p));
    case VT_I2: return Variant(*static_cast<short*>(p));
    case VT_UI2: return Variant(*static_cast<unsigned short*>(p));
    case VT_I4: return Variant(*static_cast<int*>(p));
    case VT_UI4: return Variant(*static_cast<unsigned int*>(p));
    case VT_I8: return Variant(*static_cast<long*>(p));
    case VT_R4: return Variant(*static_cast<float*>(p));
    case VT_R8: return Variant(*static_cast<double*>(p));
    case VT_DATE: return date(*static_cast<double*>(p));
    case VT_BOOL: return Variant(*static_cast<bool*>(p));
    case VT_CY: return Variant(*static_cast<Currency*>(p));
    case VT_BSTR: return Variant(*static_cast<std::string*>(p));
    case VT_VARIANT: return static_cast<Variant*>(p)->deref();
    case VT_ARRAY: return Variant(*static_cast<SafeArray*>(p));
    case VT_DISPATCH: return fromDispatch(static_cast<ComPtr<IDispatch>*>(p)->get());
    default: throw ErrorRecord::typeMismatch();
  }
}

Variant* Variant::refVariant() const {
  return vt_ == (VT_BYREF | VT_VARIANT) ? static_cast<Variant*>(v_.ref) : nullptr;
}

// Gives the referenced array itself for changes in place, where deref would give a copy. An array
// inside a referenced Variant goes through array(), which first separates it from other Variants
// sharing it. Null means that no array is referenced.
SafeArray* Variant::refArray() const {
  if (vt_ == (VT_BYREF | VT_ARRAY)) return static_cast<SafeArray*>(v_.ref);
  if (Variant* target = refVariant(); target && target->isArray()) return &target->array();
  return nullptr;
}

void Variant::store(const Variant& value) {
  // Without a reference this is an assignment, except that value is resolved first so that no
  // pointer to another variable is taken over.
  if (!isByRef()) {
    *this = value.deref();
    return;
  }
  void* p = v_.ref;
  // Each case converts before it assigns, so a failing conversion throws with the target
  // unchanged. Storing 40000 through a short pointer throws overflow, since toI2 allows -32768 to
  // 32767.
  switch (vt_ & ~VT_BYREF) {
    case VT_I1: *static_cast<signed char*>(p) = static_cast<signed char>(value.changeType(VT_I1).v_.i); break;
    case VT_UI1: *static_cast<unsigned char*>(p) = value.toByte(); break;
    case VT_I2: *static_cast<short*>(p) = value.toI2(); break;
    case VT_UI2: *static_cast<unsigned short*>(p) = static_cast<unsigned short>(value.changeType(VT_UI2).v_.i); break;
    case VT_I4: *static_cast<int*>(p) = value.toI4(); break;
    case VT_UI4: *static_cast<unsigned int*>(p) = static_cast<unsigned int>(value.changeType(VT_UI4).v_.i); break;
    case VT_I8: *static_cast<long*>(p) = value.toI8(); break;
    case VT_R4: *static_cast<float*>(p) = value.toR4(); break;
    case VT_R8: *static_cast<double*>(p) = value.toDouble(); break;
    case VT_DATE: *static_cast<double*>(p) = value.toDate(); break;
    case VT_BOOL: *static_cast<bool*>(p) = value.toBool(); break;
    case VT_CY: *static_cast<Currency*>(p) = value.toCurrency(); break;
    case VT_BSTR: *static_cast<std::string*>(p) = value.toString(); break;
    // The target Variant takes over the type of value as well; deref keeps it from receiving a
    // reference.
    case VT_VARIANT: *static_cast<Variant*>(p) = value.deref(); break;
    case VT_ARRAY: {
      auto* a = static_cast<SafeArray*>(p);
      // The target keeps its element type but takes the bounds of value. The conversion works on a
      // separate array, so an element that cannot be converted leaves the target as it was.
      Variant converted = value.changeType(static_cast<VARTYPE>(VT_ARRAY | a->elementType()));
      *a = converted.array();
      break;
    }
    case VT_DISPATCH: *static_cast<ComPtr<IDispatch>*>(p) = value.toDispatch(); break;
    default: throw ErrorRecord::typeMismatch();
  }
}

// ---- arrays -----------------------------------------------------------------------------

void Variant::makeArrayUnique() {
  // Copied Variants share arr_, so a writer needs a private copy while the count is above 1. A
  // sole owner keeps its array and pays nothing.
  if (arr_ && arr_.use_count() > 1) arr_ = std::make_shared<SafeArray>(*arr_);
}

const SafeArray& Variant::array() const {
  if (vt_ == VT_ARRAY) return *arr_;
  if (vt_ == (VT_BYREF | VT_ARRAY)) return *static_cast<const SafeArray*>(v_.ref);
  if (vt_ == (VT_BYREF | VT_VARIANT)) return static_cast<const Variant*>(v_.ref)->array();
  throw ErrorRecord::typeMismatch();
}

// Calling this overload separates a shared array even if the caller only reads, so read through a
// const Variant to avoid the copy. Fetch the reference again after copying the Variant, because
// both then share the array it points to.
SafeArray& Variant::array() {
  if (vt_ == VT_ARRAY) {
    makeArrayUnique();
    return *arr_;
  }
  if (vt_ == (VT_BYREF | VT_ARRAY)) return *static_cast<SafeArray*>(v_.ref);
  if (vt_ == (VT_BYREF | VT_VARIANT)) return static_cast<Variant*>(v_.ref)->array();
  throw ErrorRecord::typeMismatch();
}

SafeArray Variant::toArray() const { return array(); }

// Does not convert: a number throws type mismatch, where toString would format it. The result
// refers to the string in this Variant or in its target and must not outlive it.
const std::string& Variant::stringRef() const {
  if (vt_ == VT_BSTR) return str_;
  if (vt_ == (VT_BYREF | VT_BSTR)) return *static_cast<const std::string*>(v_.ref);
  if (vt_ == (VT_BYREF | VT_VARIANT)) return static_cast<const Variant*>(v_.ref)->stringRef();
  throw ErrorRecord::typeMismatch();
}

// ---- conversions ------------------------------------------------------------------------

// The value of an object's default member (dispatch id 0), for objects used as values.
Variant Variant::defaultValue() const {
  // A null object is reported as not set before its type is looked at. A VT_UNKNOWN object that is
  // set is a type mismatch, since only IDispatch offers Invoke.
  if (!obj_) throw ErrorRecord::objectNotSet();
  if (vt_ != VT_DISPATCH) throw ErrorRecord::typeMismatch();
  auto* d = static_cast<IDispatch*>(obj_.get());
  Variant result;
  ErrorRecord error;
  const HRESULT hr = d->Invoke(DISPID_VALUE, DispatchKind::Method | DispatchKind::Get, {}, &result,
                               &error, nullptr);
  // With DISP_E_EXCEPTION the details are in the record passed to Invoke, so that record is
  // thrown; other failures are built from hr alone.
  if (hr == DISP_E_EXCEPTION) throw error;
  if (failed(hr)) throw ErrorRecord::fromHResult(hr);
  // The member may return a reference, which has to be resolved so that the stored result does not
  // depend on the object's own variable.
  result = result.deref();
  if (result.isObject()) throw ErrorRecord::typeMismatch();  // no chains of default members
  return result;
}

// The common route through double for conversions that have no exact path of their own. Errors,
// arrays and VT_UNKNOWN objects end in the type mismatch at the bottom.
double Variant::number() const {
  if (isByRef()) return deref().number();
  switch (vt_) {
    case VT_EMPTY: return 0;
    case VT_NULL: throw ErrorRecord::invalidUseOfNull();
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT:
      return static_cast<double>(v_.i);
    case VT_UI8: return static_cast<double>(v_.u);
    // True counts as -1, as is usual in Automation, although v_.i may hold 1.
    case VT_BOOL: return v_.i ? -1.0 : 0.0;
    case VT_R4: return v_.f;
    case VT_R8: case VT_DATE: return v_.d;
    // Currency is kept as a count of ten-thousandths: 12345 stands for 1.2345.
    case VT_CY: return static_cast<double>(v_.i) / 10000.0;
    case VT_BSTR: {
      const auto d = Conversion::parseNumber(str_);
      if (!d) throw ErrorRecord::typeMismatch();
      if (std::isinf(*d)) throw ErrorRecord::overflow();
      return *d;
    }
    case VT_DISPATCH: return defaultValue().number();
    default: throw ErrorRecord::typeMismatch();
  }
}

// Gives a whole number from lo to hi, both included, or throws overflow. Integer types stay in 64
// bits all the way, because a double holds every whole number exactly only up to 2^53. Null,
// floating types, dates and objects take the default branch, where number() throws or supplies the
// double to round.
std::int64_t Variant::integer(std::int64_t lo, std::int64_t hi) const {
  if (isByRef()) return deref().integer(lo, hi);
  std::int64_t v = 0;
  switch (vt_) {
    case VT_EMPTY: v = 0; break;
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT:
      v = v_.i;
      break;
    case VT_UI8:
      // A larger value would turn negative in the cast and could then pass the range test at the
      // end.
      if (v_.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw ErrorRecord::overflow();
      v = static_cast<std::int64_t>(v_.u);
      break;
    case VT_BOOL: v = v_.i ? -1 : 0; break;
    // Passed on in its scaled form instead of as a double, so large amounts keep all their digits.
    case VT_CY: return Conversion::toInteger(Currency{v_.i}, lo, hi);
    case VT_BSTR: {
      const auto d = Conversion::parseNumber(str_);
      if (!d) throw ErrorRecord::typeMismatch();
      // The comparison is strict because the nearest double to 9007199254740993 is
      // 9007199254740992, which is 2^53 itself; such text must take the exact path.
      if (std::fabs(*d) < 9007199254740992.0) return Conversion::toInteger(*d, lo, hi);
      // Beyond 2^53 a whole number written as text keeps its full 64-bit precision.
      std::string_view t = str_;
      // from_chars accepts neither leading blanks nor a plus sign, so they are cut off first. min
      // covers a search that finds nothing and returns npos.
      t.remove_prefix(std::min(t.size(), t.find_first_not_of(" \t+")));
      t = t.substr(0, t.find_last_not_of(" \t") + 1);
      std::int64_t whole = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), whole);
      // Text such as 1E17, where from_chars stops at the E, and numbers beyond the signed 64-bit
      // range fall back to the double.
      if (ec != std::errc() || end != t.data() + t.size())
        return Conversion::toInteger(*d, lo, hi);
      v = whole;
      break;
    }
    default: return Conversion::toInteger(number(), lo, hi);
  }
  if (v < lo || v > hi) throw ErrorRecord::overflow();
  return v;
}

std::uint64_t Variant::unsignedInteger(std::uint64_t hi) const {
  if (isByRef()) return deref().unsignedInteger(hi);
  if (vt_ == VT_UI8) {
    if (v_.u > hi) throw ErrorRecord::overflow();
    return v_.u;
  }
  // Limits up to the signed maximum, such as 0xFFFFFFFF for VT_UI4, can use integer() with its
  // exact handling of whole numbers in text.
  if (hi <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::uint64_t>(integer(0, static_cast<std::int64_t>(hi)));
  // The full unsigned 64-bit range: integers directly, everything else through double.
  if (isSignedIntegerType(vt_) || isUnsignedIntegerType(vt_) || vt_ == VT_BOOL) {
    const std::int64_t v = integer(0, std::numeric_limits<std::int64_t>::max());
    return static_cast<std::uint64_t>(v);
  }
  const double r = Conversion::roundHalfEven(number());
  // The largest unsigned 64-bit number has no exact double and rounds up to 2^64, so the test
  // refuses 2^64 itself. NaN needs its own check, because both comparisons are false for it.
  if (std::isnan(r) || r < 0 || r >= 18446744073709551616.0) throw ErrorRecord::overflow();
  return static_cast<std::uint64_t>(r);
}

bool Variant::toBool() const {
  if (isByRef()) return deref().toBool();
  switch (vt_) {
    case VT_EMPTY: return false;
    case VT_NULL: throw ErrorRecord::invalidUseOfNull();
    case VT_BSTR: {
      // Text is tried as a Boolean word first and then as a number, where anything but zero is
      // true. Text that is neither is a type mismatch.
      if (const auto b = Conversion::parseBoolWord(str_)) return *b;
      const auto d = Conversion::parseNumber(str_);
      if (!d) throw ErrorRecord::typeMismatch();
      return *d != 0;
    }
    case VT_UI8: return v_.u != 0;
    case VT_DISPATCH: return defaultValue().toBool();
    default: return number() != 0;
  }
}

// The range given to integer keeps the narrowing cast exact: 256 throws overflow instead of
// becoming 0. toI2 and toI4 work the same way.
std::uint8_t Variant::toByte() const { return static_cast<std::uint8_t>(integer(0, 255)); }

std::int16_t Variant::toI2() const { return static_cast<std::int16_t>(integer(-32768, 32767)); }

std::int32_t Variant::toI4() const {
  return static_cast<std::int32_t>(
      integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t Variant::toI8() const {
  return integer(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

float Variant::toR4() const {
  const double d = toDouble();
  // Must come before the cast, which is undefined for a double outside the float range. FLT_MAX is
  // about 3.4E38, so 1E39 throws.
  if (std::fabs(d) > static_cast<double>(FLT_MAX)) throw ErrorRecord::overflow();
  return static_cast<float>(d);
}

double Variant::toDouble() const { return number(); }

Currency Variant::toCurrency() const {
  if (isByRef()) return deref().toCurrency();
  switch (vt_) {
    case VT_CY: return Currency{v_.i};
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UINT: case VT_BOOL: case VT_EMPTY:
      // The range spans all signed and unsigned 32-bit values, and 4294967295 * 10000 =
      // 42949672950000 is far inside 64 bits, so the scaling cannot overflow.
      return Currency{integer(std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::uint32_t>::max()) * 10000};
    case VT_I8: case VT_UI8: {
      // The limit is the largest whole amount that can be scaled: 922337203685477 * 10000 is
      // 9223372036854770000, and one more would pass the signed 64-bit maximum of
      // 9223372036854775807.
      const std::int64_t v = integer(-922337203685477, 922337203685477);
      return Currency{v * 10000};
    }
    default: return Conversion::toCurrency(number());
  }
}

double Variant::toDate() const {
  if (isByRef()) return deref().toDate();
  double d = 0;
  switch (vt_) {
    case VT_DATE: d = v_.d; break;
    case VT_BSTR: {
      const auto parsed = AutomationDate::parse(str_);
      if (!parsed) throw ErrorRecord::typeMismatch();
      return *parsed;
    }
    case VT_DISPATCH: return defaultValue().toDate();
    default: d = number(); break;
  }
  // Before day 0 the fraction of an Automation date still counts forward in time, so noon on the
  // day kMin is kMin - 0.5; hence the lower limit lies a whole day down and is itself excluded.
  // The upper limit allows less than one second, 1/86400 of a day, past kMax.
  if (std::isnan(d) || d <= AutomationDate::kMin - 1 || d >= AutomationDate::kMax + 1.0 / 86400.0)
    throw ErrorRecord::overflow();
  return d;
}

std::string Variant::toString() const {
  if (isByRef()) return deref().toString();
  switch (vt_) {
    case VT_EMPTY: return {};
    case VT_NULL: throw ErrorRecord::invalidUseOfNull();
    case VT_BSTR: return str_;
    case VT_BOOL: return v_.i ? "True" : "False";
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT:
      return std::to_string(v_.i);
    // Read as unsigned, since the largest value would print as -1 through v_.i.
    case VT_UI8: return std::to_string(v_.u);
    case VT_R4: return Conversion::formatFloat(v_.f);
    case VT_R8: return Conversion::formatDouble(v_.d);
    case VT_CY: return Conversion::formatCurrency(Currency{v_.i});
    case VT_DATE: return AutomationDate::format(v_.d);
    case VT_DISPATCH: return defaultValue().toString();
    default: throw ErrorRecord::typeMismatch();
  }
}

std::int32_t Variant::toError() const {
  if (isByRef()) return deref().toError();
  if (vt_ != VT_ERROR) throw ErrorRecord::typeMismatch();
  return static_cast<std::int32_t>(v_.i);
}

ComPtr<IDispatch> Variant::toDispatch() const {
  if (isByRef()) return deref().toDispatch();
  switch (vt_) {
    case VT_EMPTY: return {};
    // The pointer was stored from an IDispatch pointer, so it can be cast back. A VT_UNKNOWN
    // object gives no such promise and is asked for the interface below.
    case VT_DISPATCH: return ComPtr<IDispatch>(static_cast<IDispatch*>(obj_.get()));
    case VT_UNKNOWN: {
      if (!obj_) return {};
      auto d = obj_.as<IDispatch>();
      if (!d) throw ErrorRecord::typeMismatch();
      return d;
    }
    default: throw ErrorRecord::typeMismatch();
  }
}

ComPtr<IUnknown> Variant::toUnknown() const {
  if (isByRef()) return deref().toUnknown();
  switch (vt_) {
    case VT_EMPTY: return {};
    // obj_ is held as IUnknown for both types, so no interface has to be requested.
    case VT_DISPATCH: case VT_UNKNOWN: return obj_;
    default: throw ErrorRecord::typeMismatch();
  }
}

Variant Variant::changeType(VARTYPE t) const {
  if (isByRef()) return deref().changeType(t);
  if (t & VT_BYREF) throw ErrorRecord::typeMismatch();
  if (t & VT_ARRAY) {
    if (vt_ != VT_ARRAY) throw ErrorRecord::typeMismatch();
    // The mask strips the array flag: 0x2011 & 0x0FFF = 0x11, which is VT_UI1.
    const VARTYPE element = static_cast<VARTYPE>(t & VT_TYPEMASK);
    // A bare VT_ARRAY leaves VT_EMPTY here and accepts an array of any element type. The returned
    // copy shares the array with this Variant.
    if (element == VT_EMPTY || element == arr_->elementType()) return *this;
    const SafeArray& from = *arr_;
    SafeArray to(element, from.bounds());
    // Both arrays have the same bounds, so equal positions mean equal indexes. One element that
    // cannot be converted throws and discards the new array; the source is not touched.
    for (std::size_t k = 0; k < from.size(); ++k) to.putFlat(k, from.getFlat(k));
    return Variant(std::move(to));
  }
  // Objects are kept out of this shortcut so that they go through toDispatch below.
  if (t == vt_ && t != VT_DISPATCH) return *this;
  switch (t) {
    case VT_VARIANT: return *this;
    case VT_EMPTY:
      if (vt_ != VT_EMPTY) throw ErrorRecord::typeMismatch();
      return *this;
    case VT_NULL:
      if (vt_ != VT_NULL) throw ErrorRecord::typeMismatch();
      return *this;
    case VT_ERROR: return error(toError());
    case VT_I1: return ofInteger(VT_I1, integer(-128, 127));
    case VT_UI1: return Variant(toByte());
    case VT_I2: return Variant(toI2());
    case VT_UI2: return ofInteger(VT_UI2, integer(0, 65535));
    case VT_I4: return Variant(toI4());
    case VT_INT: return ofInteger(VT_INT, toI4());
    case VT_UI4: case VT_UINT:
      // The limit is 4294967295 for both types, so the result always fits the signed parameter of
      // ofInteger.
      return ofInteger(t, static_cast<std::int64_t>(unsignedInteger(0xFFFFFFFFu)));
    case VT_I8: return Variant(toI8());
    case VT_UI8: {
      Variant v;
      v.vt_ = VT_UI8;
      v.v_.u = unsignedInteger(std::numeric_limits<std::uint64_t>::max());
      return v;
    }
    case VT_R4: return Variant(toR4());
    case VT_R8: return Variant(toDouble());
    case VT_CY: return Variant(toCurrency());
    case VT_DATE: return date(toDate());
    case VT_BSTR: return Variant(toString());
    case VT_BOOL: return Variant(toBool());
    // The temporary ComPtr lives until the end of the statement, so the object stays alive until
    // fromDispatch holds it.
    case VT_DISPATCH: return fromDispatch(toDispatch().get());
    case VT_UNKNOWN: return fromUnknown(toUnknown().get());
    default: throw ErrorRecord::typeMismatch();
  }
}

// ---- comparison and names ---------------------------------------------------------------

bool operator==(const Variant& a, const Variant& b) {
  // Nothing is converted for the comparison: 1 as VT_I2 and 1 as VT_I4 are different.
  if (a.vt() != b.vt()) return false;
  // References are equal when they point to the same variable; equal contents in two variables are
  // not enough.
  if (a.isByRef()) return a.v_.ref == b.v_.ref;
  // Switches on vt_ instead of vt(), because arrays are stored under the bare VT_ARRAY code that
  // the case below expects.
  switch (a.vt_) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: return a.str_ == b.str_;
    case VT_R4: return a.v_.f == b.v_.f;
    case VT_R8: case VT_DATE: return a.v_.d == b.v_.d;
    case VT_DISPATCH: case VT_UNKNOWN: return a.obj_.get() == b.obj_.get();
    // Variants sharing one array are equal without a look at the elements. Otherwise SafeArray
    // compares them, which comes back here for elements kept as Variants.
    case VT_ARRAY: return a.arr_ == b.arr_ || *a.arr_ == *b.arr_;
    // Integers, Booleans, Currency and error codes are compared by all 64 bits of v_, so a
    // constructor must fill the whole field.
    default: return a.v_.u == b.v_.u;
  }
}

namespace {
const char* scalarTypeName(VARTYPE t) {
  switch (t) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_I1: return "SByte";
    case VT_UI1: return "Byte";
    case VT_I2: return "Integer";
    case VT_UI2: return "UInteger";
    case VT_I4: case VT_INT: return "Long";
    case VT_UI4: case VT_UINT: return "ULong";
    case VT_I8: return "LongLong";
    case VT_UI8: return "ULongLong";
    case VT_R4: return "Single";
    case VT_R8: return "Double";
    case VT_CY: return "Currency";
    case VT_DATE: return "Date";
    case VT_BSTR: return "String";
    case VT_BOOL: return "Boolean";
    case VT_ERROR: return "Error";
    case VT_VARIANT: return "Variant";
    case VT_DISPATCH: return "Object";
    case VT_UNKNOWN: return "Unknown";
    default: return "Unknown";
  }
}
}  // namespace

std::string Variant::typeName() const {
  const VARTYPE t = valueType();
  // A byte array, 0x2011, gives "Byte()".
  if (t & VT_ARRAY) return std::string(scalarTypeName(static_cast<VARTYPE>(t & VT_TYPEMASK))) + "()";
  // Only a null VT_DISPATCH is called Nothing; a null VT_UNKNOWN keeps the name from the table.
  if (t == VT_DISPATCH && !toDispatch()) return "Nothing";
  return scalarTypeName(t);
}

}  // namespace zel
