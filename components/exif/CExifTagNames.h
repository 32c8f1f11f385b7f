#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

// The name table of the tag table: one table for every directory. A tag without a name is
// shown by its decimal digits.
class CExifTagNames {
public:
  // The listed name, or an empty view for a tag the table does not name.
  static std::string_view Find(std::uint16_t tag);
  // The listed name, or the tag's decimal digits ("50341").
  static std::string GetTagName(std::uint16_t tag);
};

} // namespace zel
