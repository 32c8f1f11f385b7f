#pragma once
// An Automation array of one or two dimensions, each with its own lower bound. Elements
// are of one type: bytes (kept as a plain byte vector, for picture data), or any scalar
// type or Variant (kept as Variants of that type). Indexing outside the bounds throws
// ErrorRecord 9 (subscript out of range); storing a value converts it to the element type.
//
// Two-dimensional arrays are laid out with the first index running fastest, so the last
// dimension can grow while keeping the contents (redimPreserve).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "automation/VarType.h"
#include "automation/Variant.h"

namespace zel {

class SafeArray {
 public:
  struct Bound {
    std::int32_t lower = 0;
    std::uint32_t count = 0;
    friend bool operator==(const Bound&, const Bound&) = default;
  };

  // An empty one-dimensional Variant array (0 elements from 0).
  SafeArray();
  // One or two dimensions; invalid procedure call (5) for another number of dimensions or
  // an element type that an array cannot hold.
  SafeArray(VARTYPE elementType, std::vector<Bound> bounds);
  SafeArray(VARTYPE elementType, std::int32_t lower, std::uint32_t count);
  // 2-D array (lower1 To upper1, lower2 To upper2), as the runtime declares them.
  static SafeArray twoDim(VARTYPE elementType, std::int32_t lower1, std::int32_t upper1,
                          std::int32_t lower2, std::int32_t upper2);

  static SafeArray fromBytes(std::vector<std::uint8_t> bytes, std::int32_t lower = 0);
  static SafeArray fromBytes(std::span<const std::uint8_t> bytes, std::int32_t lower = 0);
  // A one-dimensional array of the given values, each converted to elementType.
  static SafeArray of(VARTYPE elementType, std::initializer_list<Variant> values,
                      std::int32_t lower = 0);
  static SafeArray of(VARTYPE elementType, const std::vector<Variant>& values,
                      std::int32_t lower = 0);

  VARTYPE elementType() const { return type_; }
  int dims() const { return static_cast<int>(bounds_.size()); }
  const std::vector<Bound>& bounds() const { return bounds_; }
  // Dimensions count from 1 as in LBound/UBound; another dimension number is error 9.
  std::int32_t lbound(int dim = 1) const;
  std::int32_t ubound(int dim = 1) const;
  std::uint32_t count(int dim = 1) const;
  std::size_t size() const;  // all elements

  Variant get(std::int32_t i) const;
  Variant get(std::int32_t i, std::int32_t j) const;
  void put(std::int32_t i, const Variant& v);
  void put(std::int32_t i, std::int32_t j, const Variant& v);
  // The same as put, taking the value over instead of copying it when it needs no
  // conversion: it already has the element type, or the array holds Variants and the value
  // is not by reference. Any other value is converted as put converts it. For code that
  // fills large tables; v is left Empty or unchanged.
  void putMove(std::int32_t i, Variant&& v);
  void putMove(std::int32_t i, std::int32_t j, Variant&& v);

  // Elements by position in storage order, 0 .. size()-1 (no bounds arithmetic).
  Variant getFlat(std::size_t k) const;
  void putFlat(std::size_t k, const Variant& v);
  void putFlatMove(std::size_t k, Variant&& v);

  // The bytes of a byte array (type mismatch for other element types).
  std::vector<std::uint8_t>& bytes();
  const std::vector<std::uint8_t>& bytes() const;

  // Changes the upper bound of the last dimension, keeping the elements that remain.
  void redimPreserve(std::int32_t newUpper);

  friend bool operator==(const SafeArray& a, const SafeArray& b);

 private:
  std::size_t offset(std::int32_t i) const;
  std::size_t offset(std::int32_t i, std::int32_t j) const;
  void resizeStorage();
  const Bound& bound(int dim) const;

  VARTYPE type_ = VT_VARIANT;
  std::vector<Bound> bounds_;
  std::vector<std::uint8_t> bytes_;  // VT_UI1
  std::vector<Variant> items_;       // every other element type
};

}  // namespace zel
