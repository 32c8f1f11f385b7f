#pragma once

#include "CTiffReader.h"
#include "ExifValue.h"

#include <cstdint>
#include <string>

namespace zel {

// Turns one directory entry into the value shown in column 1 of the tag table, by the
// entry's field type first and then by its tag. A value is read where it stands: in the
// entry's value field when it fits in four bytes, else at its offset (so a form that shows
// the first value never shows a piece of the offset instead). Every read is checked against
// the bytes held: an array whose bytes run past the end of the picture keeps only the
// elements that fit, one whose offset lies outside has none, and a single value that cannot
// be read at all is left empty.
class CExifValueFormatter {
public:
  struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint64_t fieldOffset = 0; // offset of the 4-byte value field (from the TIFF header)
    std::int32_t rawValue = 0;     // the value field as column 4 shows it
  };

  // Formats `entry` into `value`. `budget` is the number of picture bytes that values may
  // still copy out of the picture; returns false (leaving `value` unspecified) when this
  // entry would overdraw it, which only a hostile picture does.
  static bool Format(const CTiffReader& reader, const Entry& entry, ExifValue& value,
                     std::uint64_t& budget);

  // "%d-reserved" for a value without a text of its own.
  static std::string ReservedText(std::uint32_t value);
  // The flash text from the low byte of the Flash value.
  static std::string FlashText(std::uint32_t value);
  // The text of an enumerated SHORT tag's value; false when `tag` is not enumerated.
  static bool EnumeratedText(std::uint16_t tag, std::uint32_t value, std::string& text);
  // Picture text (bytes up to the first zero byte) as UTF-8: bytes that already are valid
  // UTF-8 are kept, others are taken as Windows-1252, the code page the cameras write.
  static std::string PictureText(const std::uint8_t* bytes, std::size_t length);

private:
  static bool FormatShort(const CTiffReader& reader, const Entry& entry, ExifValue& value,
                          std::uint64_t& budget);
  static bool FormatUndefined(const CTiffReader& reader, const Entry& entry, ExifValue& value,
                              std::uint64_t& budget);
};

} // namespace zel
