#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zel {

// One element of a mixed list (the colour-filter pattern): a 16-bit number or a text.
using ExifListElement = std::variant<std::int16_t, std::string>;

// The formatted value of one directory entry (column 1 of the tag table), before it becomes
// an automation value:
//   std::monostate               - nothing (never produced for a decoded entry)
//   std::string                  - text
//   std::uint8_t                 - unsigned byte
//   std::int32_t                 - 32-bit integer (signed values, and unsigned ones that fit)
//   double                       - an unsigned 32-bit value above 2^31 - 1, held exactly
//   std::vector<std::int32_t>    - array of 32-bit integers (several values, rationals)
//   std::vector<double>          - the same array when one of its unsigned values is above 2^31 - 1
//   std::vector<std::uint8_t>    - array of bytes (maker note, user comment)
//   std::vector<ExifListElement> - mixed list (colour-filter pattern)
using ExifValue = std::variant<std::monostate, std::string, std::uint8_t, std::int32_t, double,
                               std::vector<std::int32_t>, std::vector<double>,
                               std::vector<std::uint8_t>, std::vector<ExifListElement>>;

} // namespace zel
