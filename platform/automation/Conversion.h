#pragma once
// Number conversions of the Automation runtime, shared by Variant and by code that needs
// one of them without a Variant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/Currency.h"

namespace zel {

class Conversion {
 public:
  // Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
  // -0.5 -> 0).
  static double roundHalfEven(double v);
  // roundHalfEven, then the range check [lo, hi]; overflow (6) outside it or for NaN.
  static std::int64_t toInteger(double v, std::int64_t lo, std::int64_t hi);
  // A currency amount rounded half to even to an integer, range checked.
  static std::int64_t toInteger(Currency c, std::int64_t lo, std::int64_t hi);
  // Rounds to four decimals (half to even); overflow outside the currency range.
  static Currency toCurrency(double v);

  // The shortest text of up to 15 significant digits, "." as decimal separator and the
  // exponent form "1E+15" / "1E-05" for very large or small magnitudes (0.1 -> "0.1",
  // 1/3 -> "0.333333333333333").
  static std::string formatDouble(double v);
  // The same with 7 significant digits, for single precision.
  static std::string formatFloat(float v);
  // Up to four decimals, trailing zeros dropped ("12", "1.5", "-0.0001").
  static std::string formatCurrency(Currency c);

  // A number written as text: optional blanks around, an optional sign, digits with an
  // optional "." part and an optional exponent ("E" or "D"); or "&H" hex / "&O" octal
  // digits (up to 32 bits, read as a signed 32-bit value). Nothing else is accepted
  // (nullopt): no thousands separators, no "inf" or "nan".
  static std::optional<double> parseNumber(std::string_view text);
  // "True" / "False" in any case, with blanks around.
  static std::optional<bool> parseBoolWord(std::string_view text);
};

}  // namespace zel
