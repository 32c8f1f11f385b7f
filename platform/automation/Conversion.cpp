/*
 * Converts numbers between double, integer, Currency and text. Both integer conversions round
 * halves to the even neighbour: doubles through roundHalfEven, Currency in pure integer arithmetic
 * on its value scaled by 10000. Numeric results outside the target range throw the overflow error,
 * while text that cannot be read gives nullopt, so the caller chooses the error.
 */
#include "automation/Conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "automation/ErrorRecord.h"

namespace zel {

namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds only ASCII letters, so the result does not depend on the locale.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// printf's %G with the given precision, the exponent written with at least two digits.
std::string formatG(double v, int precision) {
  if (v == 0) return "0";  // also turns -0 into "0"
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", precision, v);
  return buf;
}

}  // namespace

double Conversion::roundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  double r = std::round(v);  // halves away from zero
  // Halving a tie leaves a fraction of .25 or .75, which rounds without a tie: 2.5 goes through
  // 1.25 to 2, and 3.5 through 1.75 to 4.
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  // Turns -0, as from -0.5, into plain zero.
  return r == 0 ? 0.0 : r;
}

std::int64_t Conversion::toInteger(double v, std::int64_t lo, std::int64_t hi) {
  // NaN would pass the range checks, since its comparisons are false. Infinity needs no test here:
  // it comes through the rounding unchanged and fails them.
  if (std::isnan(v)) throw ErrorRecord::overflow();
  const double r = roundHalfEven(v);
  // Compare in double against limits that are exactly representable: for the 64-bit
  // limits 2^63 itself is out of range.
  const double dlo = static_cast<double>(lo), dhi = static_cast<double>(hi);
  if (r < dlo || r > dhi) throw ErrorRecord::overflow();
  // As a double the largest 64-bit value becomes 2^63, so the check above lets 2^63 through, which
  // the cast cannot hold.
  if (hi == std::numeric_limits<std::int64_t>::max() && r >= 9223372036854775808.0)
    throw ErrorRecord::overflow();
  return static_cast<std::int64_t>(r);
}

std::int64_t Conversion::toInteger(Currency c, std::int64_t lo, std::int64_t hi) {
  std::int64_t q = c.scaled / 10000;
  const std::int64_t rem = c.scaled % 10000;  // same sign as scaled
  // An exact half moves only an odd quotient: 25000 stays 2, 35000 becomes 4, and -35000 becomes
  // -4 in the next line.
  if (rem > 5000 || (rem == 5000 && (q % 2 != 0))) ++q;
  if (rem < -5000 || (rem == -5000 && (q % 2 != 0))) --q;
  if (q < lo || q > hi) throw ErrorRecord::overflow();
  return q;
}

Currency Conversion::toCurrency(double v) {
  if (!std::isfinite(v)) throw ErrorRecord::overflow();
  const double r = roundHalfEven(v * 10000.0);
  // The limits differ because -2^63 fits the scaled integer and 2^63 does not.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) throw ErrorRecord::overflow();
  return Currency{static_cast<std::int64_t>(r)};
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as "0.3".
std::string Conversion::formatDouble(double v) { return formatG(v, 15); }

std::string Conversion::formatFloat(float v) { return formatG(static_cast<double>(v), 7); }

std::string Conversion::formatCurrency(Currency c) {
  const bool negative = c.scaled < 0;
  // Work in unsigned so the most negative amount has a magnitude too.
  const std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(c.scaled)
                                     : static_cast<std::uint64_t>(c.scaled);
  std::string s = std::to_string(mag / 10000);
  std::uint64_t frac = mag % 10000;
  if (frac) {
    char buf[8];
    // The padding keeps the place value: 10500 leaves 500, written "0500", trimmed to "05" and
    // printed as "1.05".
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += '.';
    s += f;
  }
  return negative ? "-" + s : s;
}

std::optional<double> Conversion::parseNumber(std::string_view text) {
  std::string_view s = trimBlanks(text);
  if (s.empty()) return std::nullopt;
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    const int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    std::string_view digits = s.substr(2);
    std::uint64_t value = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || p != digits.data() + digits.size() || value > 0xFFFFFFFFull)
      return std::nullopt;
    // The 32 bits are read as signed: &HFFFFFFFF is -1, while &HFFFF is 65535. Longer values were
    // refused above.
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  }
  // Check the shape ourselves: from_chars would also take "inf", "nan" and hex floats.
  std::string buf;
  buf.reserve(s.size());
  std::size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    // The sign stays out of buf because from_chars takes no leading plus; it is applied on return.
    negative = s[i] == '-';
    ++i;
  }
  std::size_t mantissaDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++mantissaDigits;
  if (i < s.size() && s[i] == '.') {
    buf += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++mantissaDigits;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "." and "-" do not.
  if (mantissaDigits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    // A D exponent is rewritten for from_chars, so "1D3" reads as 1000.
    buf += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf += s[i++];
    std::size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  // Anything left over, such as a second point or an inner blank, makes the whole text unreadable.
  if (i != s.size()) return std::nullopt;
  if (buf.front() == '.') buf.insert(buf.begin(), '0');
  double value = 0;
  auto [p, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large: the caller's range check reports the overflow; too small is zero.
    const auto e = buf.find('e');
    const bool tiny = e != std::string::npos && buf[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || p != buf.data() + buf.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Accepts just the two words, in either case and with blanks around them; numeric text gives
// nullopt.
std::optional<bool> Conversion::parseBoolWord(std::string_view text) {
  std::string_view s = trimBlanks(text);
  if (equalsNoCase(s, "true")) return true;
  if (equalsNoCase(s, "false")) return false;
  return std::nullopt;
}

}  // namespace zel
