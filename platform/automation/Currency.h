#pragma once
// The Automation currency type: a 64-bit integer counting ten-thousandths.

#include <cstdint>

namespace zel {

struct Currency {
  std::int64_t scaled = 0;  // value * 10000

  static constexpr Currency fromScaled(std::int64_t v) { return Currency{v}; }
  constexpr double toDouble() const { return static_cast<double>(scaled) / 10000.0; }
  friend constexpr bool operator==(Currency, Currency) = default;
  friend constexpr auto operator<=>(Currency, Currency) = default;
};

}  // namespace zel
