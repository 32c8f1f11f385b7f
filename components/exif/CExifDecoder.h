#pragma once

#include "CTiffReader.h"
#include "ExifRow.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zel {

// Finds the TIFF header in the bytes of a picture (JPEG with an EXIF segment, TIFF, or a
// camera's raw file) and turns its image file directories into the rows of the tag table:
// IFD0 and the directories chained to it, then the Exif directory, then the GPS directory.
//
// The picture is outside input. Every offset and count is checked against the bytes held;
// entries and values that run past the end keep only what fits; a main chain that leads
// back to a directory already read ends there; a picture that would make the table or its
// values grow beyond all reason is refused as a whole.
//
// Numbers are read in the byte order that the TIFF header names ("II" Intel, "MM"
// Motorola). Column 4 of a row (the raw value field) is always given as an Intel-order
// picture would hold it, so the same tags give the same table in either byte order.
class CExifDecoder {
public:
  struct TiffHeader {
    std::size_t start = 0; // offset of the TIFF header in the picture
    ByteOrder order = ByteOrder::Intel;
  };

  enum class Result {
    Decoded,  // a header was found; the rows are the table's entries (possibly none)
    NoHeader, // no EXIF segment and no TIFF signature: the picture has no EXIF data
    Refused,  // the data asks for more rows or value bytes than any real picture has
  };

  struct Limits {
    std::size_t maxRows = 65536;
    // Value bytes that may be copied out of the picture, as a multiple of its size plus a
    // fixed allowance; a real picture copies each byte about once.
    std::uint64_t valueBytesPerPictureByte = 4;
    std::uint64_t valueBytesAllowance = 64 * 1024;
  };

  CExifDecoder() = default;
  explicit CExifDecoder(Limits limits) : m_limits(limits) {}

  static std::optional<TiffHeader> FindTiffHeader(std::span<const std::uint8_t> picture);

  // Decodes the picture. `rows` is replaced only when the result is Decoded.
  Result Decode(std::span<const std::uint8_t> picture, std::vector<ExifRow>& rows);

  // Appends the rows of the directory at `directory` and replaces `directory` with its
  // next-directory offset (0 when there is none or it cannot be read). The three pointer
  // offsets are updated from the directory's pointer tags. False when the table would
  // pass its row cap or the values their byte budget.
  bool DecodeIFD(const CTiffReader& reader, std::uint32_t& directory, std::uint32_t& exif,
                 std::uint32_t& gps, std::uint32_t& interoperability,
                 std::vector<ExifRow>& rows, ExifDirectory kind = ExifDirectory::Main,
                 std::uint16_t chainIndex = 0);

private:
  Limits m_limits;
  std::uint64_t m_budget = 0;
};

} // namespace zel
