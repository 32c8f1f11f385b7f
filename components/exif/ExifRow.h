#pragma once

#include "ExifValue.h"

#include <cstdint>
#include <string>

namespace zel {

// Which directory an entry came from.
enum class ExifDirectory : std::uint8_t {
  Main, // IFD0 and the directories chained to it (IFD1 is the thumbnail's)
  Exif,
  Gps,
};

// One directory entry as it appears in the tag table. Besides the five cells of the table it
// keeps the entry's value count and where it came from, for callers that want them.
struct ExifRow {
  std::string name;      // column 0
  ExifValue value;       // column 1
  std::uint16_t tag = 0; // column 2
  std::uint16_t type = 0; // column 3
  std::int32_t rawValue = 0; // column 4: the value field (Intel layout, see CExifDecoder)
  std::uint32_t count = 0;   // the entry's value count
  ExifDirectory directory = ExifDirectory::Main;
  std::uint16_t chainIndex = 0; // position in the main chain: 0 for IFD0, 1 for IFD1 ...
};

} // namespace zel
