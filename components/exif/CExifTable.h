#pragma once

#include "ExifRow.h"
#include "automation/Variant.h"

#include <vector>

namespace zel {

// The tag table as clients read it: a two-dimensional Variant array indexed (column, row),
// both from 0, with the columns name, value, tag, type and raw value field, one row per
// entry and one last row that is Empty in all five columns.
class CExifTable {
public:
  static Variant Build(const std::vector<ExifRow>& rows);
  // Column 1 of one row: text, byte, 32-bit integer, double (an unsigned value above
  // 2^31 - 1), or an array of 32-bit integers, doubles, bytes or Variants.
  static Variant ValueOf(const ExifValue& value);
};

} // namespace zel
