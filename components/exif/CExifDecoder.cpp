#include "CExifDecoder.h"

#include "CExifTagNames.h"
#include "CExifValueFormatter.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace zel {

namespace {

constexpr std::uint16_t kExifPointer = 34665;
constexpr std::uint16_t kGpsPointer = 34853;
constexpr std::uint16_t kInteroperabilityPointer = 40965;

// The value field as an Intel-order picture would hold the same values: a Motorola-order
// value that fits in the field has each of its 16-bit halves or bytes in place; anything
// else (a 32-bit value, or the offset of a longer value) is read as one number.
std::int32_t RawValueField(const CTiffReader& reader, const std::uint8_t* field,
                           std::uint16_t type, std::uint32_t count) {
  const std::uint8_t* p = field;
  if (reader.Order() == ByteOrder::Motorola) {
    switch (type) {
    case 1: case 2: case 6: case 7: // byte-sized types
      if (count <= 4)
        break;
      return static_cast<std::int32_t>(reader.U32At(p));
    case 3: case 8: // 16-bit types
      if (count <= 2)
        return static_cast<std::int32_t>(std::uint32_t(reader.U16At(p)) |
                                         (std::uint32_t(reader.U16At(p + 2)) << 16));
      return static_cast<std::int32_t>(reader.U32At(p));
    default:
      return static_cast<std::int32_t>(reader.U32At(p));
    }
  }
  return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                   (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
}

// Directories already decoded, to end a chain that loops and to decode no directory twice. Chains are
// short, so a small list is searched; a long (hostile) chain moves to a hash set.
class VisitedDirectories {
public:
  bool Insert(std::uint32_t offset) {
    if (m_set.empty()) {
      if (std::find(m_list.begin(), m_list.end(), offset) != m_list.end())
        return false;
      if (m_list.size() < 32) {
        m_list.push_back(offset);
        return true;
      }
      m_set.insert(m_list.begin(), m_list.end());
    }
    return m_set.insert(offset).second;
  }

private:
  std::vector<std::uint32_t> m_list;
  std::unordered_set<std::uint32_t> m_set;
};

} // namespace

std::optional<CExifDecoder::TiffHeader>
CExifDecoder::FindTiffHeader(std::span<const std::uint8_t> picture) {
  const std::uint8_t* b = picture.data();
  const std::size_t length = picture.size();
  TiffHeader header;

  if (length >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
    // JPEG: walk the segments from the first one after the start marker, by their lengths,
    // to the first APP1 segment whose identifier is "Exif" and a zero byte.
    static constexpr std::uint8_t kExifId[5] = {'E', 'x', 'i', 'f', 0};
    std::size_t p = 2;
    bool found = false;
    while (p + 1 < length) {
      if (b[p] == 0xFF && b[p + 1] == 0xE1 && length - p >= 9 &&
          std::memcmp(b + p + 4, kExifId, 5) == 0) {
        found = true;
        break;
      }
      if (length - p < 4)
        return std::nullopt; // the segment's length lies past the end
      p += 2 + ((std::size_t(b[p + 2]) << 8) | b[p + 3]);
    }
    if (!found)
      return std::nullopt;
    header.start = p + 10;
    // The TIFF header (byte order, magic number, IFD0 offset) must lie inside the picture.
    if (header.start > length || length - header.start < 8)
      return std::nullopt;
    const std::uint8_t* t = b + header.start;
    header.order = (t[0] == 'M' && t[1] == 'M') ? ByteOrder::Motorola : ByteOrder::Intel;
    return header;
  }

  if (length < 8)
    return std::nullopt;
  static constexpr std::uint8_t kSignatures[][4] = {
      {0x49, 0x49, 0x2A, 0x00}, // II*\0: Intel-order TIFF
      {0x4D, 0x4D, 0x00, 0x2A}, // MM\0*: Motorola-order TIFF
      {0x4D, 0x4D, 0x2A, 0x00}, // MM*\0
      {0x49, 0x49, 0x52, 0x53}, // IIRS: camera raw file
      {0x4D, 0x4D, 0x53, 0x52}, // MMSR: camera raw file
  };
  for (const auto& signature : kSignatures) {
    if (std::memcmp(b, signature, 4) == 0) {
      header.start = 0;
      header.order = b[0] == 'M' ? ByteOrder::Motorola : ByteOrder::Intel;
      return header;
    }
  }
  return std::nullopt;
}

CExifDecoder::Result CExifDecoder::Decode(std::span<const std::uint8_t> picture,
                                          std::vector<ExifRow>& rows) {
  const auto header = FindTiffHeader(picture);
  if (!header)
    return Result::NoHeader;

  const CTiffReader reader(picture, header->start, header->order);
  m_budget = reader.Size() * m_limits.valueBytesPerPictureByte + m_limits.valueBytesAllowance;

  std::vector<ExifRow> table;
  std::uint32_t exif = 0, gps = 0, interoperability = 0;

  // The main chain: IFD0, IFD1 (the thumbnail) and so on, until an offset of 0, one that
  // cannot be read, or one that leads back to a directory already decoded.
  std::uint32_t directory = reader.U32(4);
  VisitedDirectories visited;
  std::uint16_t chainIndex = 0;
  while (directory != 0 && visited.Insert(directory)) {
    if (!DecodeIFD(reader, directory, exif, gps, interoperability, table, ExifDirectory::Main,
                   chainIndex))
      return Result::Refused;
    if (chainIndex < 0xFFFF)
      ++chainIndex;
  }

  // The Exif directory once (its own next-directory offset is not followed), then the GPS
  // directory, whose pointer may also have stood in the Exif directory. A pointer that leads
  // to a directory already decoded (a camera's GPS pointer holding the Exif directory's
  // offset, say) adds nothing: each directory offset is decoded at most once per picture.
  if (exif != 0 && visited.Insert(exif)) {
    std::uint32_t d = exif;
    if (!DecodeIFD(reader, d, exif, gps, interoperability, table, ExifDirectory::Exif))
      return Result::Refused;
  }
  if (gps != 0 && visited.Insert(gps)) {
    std::uint32_t d = gps;
    if (!DecodeIFD(reader, d, exif, gps, interoperability, table, ExifDirectory::Gps))
      return Result::Refused;
  }

  rows = std::move(table);
  return Result::Decoded;
}

bool CExifDecoder::DecodeIFD(const CTiffReader& reader, std::uint32_t& directory,
                             std::uint32_t& exif, std::uint32_t& gps,
                             std::uint32_t& interoperability, std::vector<ExifRow>& rows,
                             ExifDirectory kind, std::uint16_t chainIndex) {
  const std::uint64_t d = directory;
  if (!reader.Fits(d, 2)) {
    directory = 0;
    return true;
  }
  const std::uint32_t declared = reader.U16(d);
  // Entries that run past the end of the picture are left out; so is the next-directory
  // offset of a directory that does not fit whole.
  const std::uint64_t fitting =
      std::min<std::uint64_t>(declared, reader.Remaining(d + 2) / 12);
  const std::uint64_t next = d + 2 + 12ull * declared;
  directory = (fitting == declared && reader.Fits(next, 4)) ? reader.U32(next) : 0;

  if (rows.size() + fitting > m_limits.maxRows)
    return false;
  rows.reserve(rows.size() + fitting + 1);

  for (std::uint64_t i = 0; i < fitting; ++i) {
    const std::uint64_t at = d + 2 + 12 * i;
    const std::uint8_t* p = reader.At(at);
    CExifValueFormatter::Entry entry;
    entry.tag = reader.U16At(p);
    entry.type = reader.U16At(p + 2);
    entry.count = reader.U32At(p + 4);
    entry.fieldOffset = at + 8;
    entry.rawValue = RawValueField(reader, p + 8, entry.type, entry.count);

    switch (entry.tag) {
    case kExifPointer: exif = static_cast<std::uint32_t>(entry.rawValue); break;
    case kGpsPointer: gps = static_cast<std::uint32_t>(entry.rawValue); break;
    case kInteroperabilityPointer:
      interoperability = static_cast<std::uint32_t>(entry.rawValue);
      break;
    default: break;
    }

    ExifRow& row = rows.emplace_back();
    row.name = CExifTagNames::GetTagName(entry.tag);
    row.tag = entry.tag;
    row.type = entry.type;
    row.rawValue = entry.rawValue;
    row.count = entry.count;
    row.directory = kind;
    row.chainIndex = chainIndex;
    if (!CExifValueFormatter::Format(reader, entry, row.value, m_budget))
      return false;
  }
  return true;
}

} // namespace zel
