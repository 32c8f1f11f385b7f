/*
 * Stores a typed array of one or two dimensions as a flat run of elements: bytes go to bytes_,
 * elements of other types to items_ as Variants. Indexed access goes through offset, which checks
 * the indexes and yields a storage position, then through getFlat, putFlat or putFlatMove, which
 * check that position and apply the element type. Constructors and redimPreserve set the bounds
 * before they call resizeStorage, because it derives the element total from bounds_.
 */
#include "automation/SafeArray.h"

#include <limits>

#include "automation/ErrorRecord.h"

namespace zel {

namespace {

bool validElementType(VARTYPE t) { return t == VT_VARIANT || isScalarType(t); }

// The initial value of an element of type t.
Variant zeroOf(VARTYPE t) {
  switch (t) {
    case VT_VARIANT: return Variant();
    case VT_BSTR: return Variant(std::string());
    case VT_DISPATCH: return Variant::fromDispatch(nullptr);
    case VT_UNKNOWN: return Variant::fromUnknown(nullptr);
    case VT_ERROR: return Variant::error(0);
    // The remaining scalar types get their zero by converting Empty, for example 0 for VT_I4 and
    // False for VT_BOOL. VT_ERROR needs its own case above, since toError rejects Empty.
    default: return Variant().changeType(t);
  }
}

}  // namespace

SafeArray::SafeArray() : SafeArray(VT_VARIANT, 0, 0) {}

SafeArray::SafeArray(VARTYPE elementType, std::vector<Bound> bounds)
    : type_(elementType), bounds_(std::move(bounds)) {
  if (!validElementType(type_) || bounds_.empty() || bounds_.size() > 2)
    throw ErrorRecord::invalidProcedureCall();
  for (const Bound& b : bounds_) {
    // The upper bound must stay a 32-bit number.
    if (static_cast<std::int64_t>(b.lower) + b.count - 1 > std::numeric_limits<std::int32_t>::max())
      throw ErrorRecord::overflow();
  }
  // Two 32-bit counts multiply to less than 2^64, so total cannot wrap. A 65536 by 65536 array
  // gives 2^32 and is refused before storage is allocated.
  std::uint64_t total = 1;
  for (const Bound& b : bounds_) total *= b.count;
  if (total > (std::uint64_t{1} << 31)) throw ErrorRecord::runtime(RuntimeError::OutOfMemory);
  resizeStorage();
}

SafeArray::SafeArray(VARTYPE elementType, std::int32_t lower, std::uint32_t count)
    : SafeArray(elementType, std::vector<Bound>{{lower, count}}) {}

SafeArray SafeArray::twoDim(VARTYPE elementType, std::int32_t lower1, std::int32_t upper1,
                            std::int32_t lower2, std::int32_t upper2) {
  auto count = [](std::int32_t lo, std::int32_t hi) -> std::uint32_t {
    // An upper bound one below the lower bound is allowed and means no elements: 1 To 0 gives
    // count 0, while 1 To -1 throws.
    if (hi < lo - 1) throw ErrorRecord::subscriptOutOfRange();
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(hi) - lo + 1);
  };
  return SafeArray(elementType, {{lower1, count(lower1, upper1)}, {lower2, count(lower2, upper2)}});
}

SafeArray SafeArray::fromBytes(std::vector<std::uint8_t> bytes, std::int32_t lower) {
  // Starts empty, then sets the count and takes the buffer over without converting single bytes.
  // Both must change together, since offset checks against the count and size() reads bytes_.
  SafeArray a(VT_UI1, lower, 0);
  a.bounds_[0].count = static_cast<std::uint32_t>(bytes.size());
  a.bytes_ = std::move(bytes);
  return a;
}

SafeArray SafeArray::fromBytes(std::span<const std::uint8_t> bytes, std::int32_t lower) {
  return fromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), lower);
}

SafeArray SafeArray::of(VARTYPE elementType, std::initializer_list<Variant> values, std::int32_t lower) {
  SafeArray a(elementType, lower, static_cast<std::uint32_t>(values.size()));
  std::size_t k = 0;
  for (const Variant& v : values) a.putFlat(k++, v);
  return a;
}

SafeArray SafeArray::of(VARTYPE elementType, const std::vector<Variant>& values, std::int32_t lower) {
  SafeArray a(elementType, lower, static_cast<std::uint32_t>(values.size()));
  for (std::size_t k = 0; k < values.size(); ++k) a.putFlat(k, values[k]);
  return a;
}

const SafeArray::Bound& SafeArray::bound(int dim) const {
  if (dim < 1 || dim > dims()) throw ErrorRecord::subscriptOutOfRange();
  return bounds_[static_cast<std::size_t>(dim - 1)];
}

std::int32_t SafeArray::lbound(int dim) const { return bound(dim).lower; }

// An empty dimension reports one less than its lower bound: 0 elements from 0 give -1.
std::int32_t SafeArray::ubound(int dim) const {
  const Bound& b = bound(dim);
  return static_cast<std::int32_t>(static_cast<std::int64_t>(b.lower) + b.count - 1);
}

std::uint32_t SafeArray::count(int dim) const { return bound(dim).count; }

std::size_t SafeArray::size() const { return type_ == VT_UI1 ? bytes_.size() : items_.size(); }

std::size_t SafeArray::offset(std::int32_t i) const {
  if (dims() != 1) throw ErrorRecord::subscriptOutOfRange();
  // Subtracts in 64 bits so that the result cannot wrap: index 2147483647 with lower bound -1
  // gives 2147483648.
  const std::int64_t k = static_cast<std::int64_t>(i) - bounds_[0].lower;
  if (k < 0 || k >= bounds_[0].count) throw ErrorRecord::subscriptOutOfRange();
  return static_cast<std::size_t>(k);
}

std::size_t SafeArray::offset(std::int32_t i, std::int32_t j) const {
  if (dims() != 2) throw ErrorRecord::subscriptOutOfRange();
  const std::int64_t k1 = static_cast<std::int64_t>(i) - bounds_[0].lower;
  const std::int64_t k2 = static_cast<std::int64_t>(j) - bounds_[1].lower;
  if (k1 < 0 || k1 >= bounds_[0].count || k2 < 0 || k2 >= bounds_[1].count)
    throw ErrorRecord::subscriptOutOfRange();
  // With bounds 1 To 3 and 1 To 2, element (2, 2) has k1 = 1 and k2 = 1, so its position is 1 + 1
  // * 3 = 4.
  return static_cast<std::size_t>(k1 + k2 * bounds_[0].count);
}

Variant SafeArray::getFlat(std::size_t k) const {
  if (k >= size()) throw ErrorRecord::subscriptOutOfRange();
  if (type_ == VT_UI1) return Variant(bytes_[k]);
  return items_[k];
}

// Converts before it writes, so a failed conversion leaves the old element in place: 256 put into
// a byte array throws overflow.
void SafeArray::putFlat(std::size_t k, const Variant& v) {
  if (k >= size()) throw ErrorRecord::subscriptOutOfRange();
  if (type_ == VT_UI1) {
    bytes_[k] = v.toByte();
    return;
  }
  items_[k] = v.changeType(type_);
}

void SafeArray::putFlatMove(std::size_t k, Variant&& v) {
  if (k >= size()) throw ErrorRecord::subscriptOutOfRange();
  // Only values that the converting put would store unchanged are taken over: a
  // by-reference value is resolved and an object is checked by the conversion.
  const VARTYPE t = v.vt();
  // Byte arrays are excluded because their elements live in bytes_, not in items_.
  const bool asIs = type_ == VT_VARIANT ? (t & VT_BYREF) == 0
                                        : t == type_ && type_ != VT_UI1 && type_ != VT_DISPATCH;
  if (asIs)
    items_[k] = std::move(v);
  else
    putFlat(k, v);
}

Variant SafeArray::get(std::int32_t i) const { return getFlat(offset(i)); }
Variant SafeArray::get(std::int32_t i, std::int32_t j) const { return getFlat(offset(i, j)); }
void SafeArray::put(std::int32_t i, const Variant& v) { putFlat(offset(i), v); }
void SafeArray::put(std::int32_t i, std::int32_t j, const Variant& v) { putFlat(offset(i, j), v); }
void SafeArray::putMove(std::int32_t i, Variant&& v) { putFlatMove(offset(i), std::move(v)); }
void SafeArray::putMove(std::int32_t i, std::int32_t j, Variant&& v) {
  putFlatMove(offset(i, j), std::move(v));
}

std::vector<std::uint8_t>& SafeArray::bytes() {
  if (type_ != VT_UI1) throw ErrorRecord::typeMismatch();
  return bytes_;
}

const std::vector<std::uint8_t>& SafeArray::bytes() const {
  if (type_ != VT_UI1) throw ErrorRecord::typeMismatch();
  return bytes_;
}

// Works without moving elements because the last count takes no part in offset: growing 3 by 2 to
// 3 by 4 extends storage from 6 to 12 elements, and element (2, 2) from 1 stays at position 4.
void SafeArray::redimPreserve(std::int32_t newUpper) {
  Bound& last = bounds_.back();
  const std::int64_t count = static_cast<std::int64_t>(newUpper) - last.lower + 1;
  if (count < 0) throw ErrorRecord::subscriptOutOfRange();
  last.count = static_cast<std::uint32_t>(count);
  resizeStorage();
}

// Keeps the leading elements, fills new ones with the type's initial value and drops the excess
// when shrinking.
void SafeArray::resizeStorage() {
  std::size_t total = 1;
  for (const Bound& b : bounds_) total *= b.count;
  if (type_ == VT_UI1) {
    bytes_.resize(total, 0);
  } else {
    items_.resize(total, zeroOf(type_));
  }
}

// Bounds count too, so equal values numbered from 0 and from 1 make different arrays.
bool operator==(const SafeArray& a, const SafeArray& b) {
  return a.type_ == b.type_ && a.bounds_ == b.bounds_ && a.bytes_ == b.bytes_ && a.items_ == b.items_;
}

}  // namespace zel
