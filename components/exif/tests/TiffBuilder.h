#pragma once

// Builds small TIFF data (and JPEG pictures that carry it) byte by byte, for the decoder's
// unit tests: edge cases and hostile layouts that no real tool writes.

#include "CTiffReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TiffBuilder {
public:
  explicit TiffBuilder(zel::ByteOrder order) : m_order(order) {
    if (order == zel::ByteOrder::Intel)
      m_signature = {0x49, 0x49, 0x2A, 0x00};
    else
      m_signature = {0x4D, 0x4D, 0x00, 0x2A};
  }

  void SetSignature(std::vector<std::uint8_t> signature) { m_signature = std::move(signature); }

  // A new, empty directory; the first one made is IFD0.
  int Directory() {
    m_dirs.emplace_back();
    return int(m_dirs.size()) - 1;
  }

  // An entry with values given as units of the type's width (1, 2 or 4 bytes; rationals
  // take two 4-byte units per value), written in the builder's byte order.
  TiffBuilder& Entry(int dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     const std::vector<std::uint32_t>& units) {
    const int width = UnitWidth(type);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t u : units)
      Put(bytes, u, width);
    return Raw(dir, tag, type, count, std::move(bytes));
  }

  // An entry with its value bytes as given: in the value field when they fit in four bytes,
  // else in the data area, the field holding their offset.
  TiffBuilder& Raw(int dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                   std::vector<std::uint8_t> bytes) {
    m_dirs[dir].entries.push_back({tag, type, count, std::move(bytes), std::nullopt, -1});
    return *this;
  }

  // An entry whose value field is exactly `field` (a number in the builder's order).
  TiffBuilder& Field(int dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint32_t field) {
    m_dirs[dir].entries.push_back({tag, type, count, {}, field, -1});
    return *this;
  }

  // A LONG entry holding the offset of directory `target` (with the count given: some
  // cameras write pointers with a count of 0).
  TiffBuilder& Pointer(int dir, std::uint16_t tag, int target, std::uint32_t count = 1) {
    m_dirs[dir].entries.push_back({tag, 4, count, {}, std::nullopt, target});
    return *this;
  }

  TiffBuilder& Short(int dir, std::uint16_t tag, std::uint32_t v) {
    return Entry(dir, tag, 3, 1, {v});
  }
  TiffBuilder& Long(int dir, std::uint16_t tag, std::uint32_t v) {
    return Entry(dir, tag, 4, 1, {v});
  }
  TiffBuilder& Ascii(int dir, std::uint16_t tag, const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    const auto count = std::uint32_t(bytes.size());
    return Raw(dir, tag, 2, count, std::move(bytes));
  }
  TiffBuilder& Rational(int dir, std::uint16_t tag,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values,
                        std::uint16_t type = 5) {
    std::vector<std::uint32_t> units;
    for (auto [n, d] : values) {
      units.push_back(n);
      units.push_back(d);
    }
    return Entry(dir, tag, type, std::uint32_t(values.size()), units);
  }
  TiffBuilder& Undefined(int dir, std::uint16_t tag, std::vector<std::uint8_t> bytes) {
    const auto count = std::uint32_t(bytes.size());
    return Raw(dir, tag, 7, count, std::move(bytes));
  }

  // The next-directory offset of `from`: directory `to`, or an explicit offset.
  void Chain(int from, int to) { m_dirs[from].next = to; }
  void ChainOffset(int from, std::uint32_t offset) { m_dirs[from].nextOffset = offset; }
  // IFD0's offset in the header, when it should not be directory 0.
  void FirstOffset(std::uint32_t offset) { m_first = offset; }

  std::vector<std::uint8_t> Build() {
    std::vector<std::uint32_t> dirOffsets;
    std::uint32_t at = 8;
    for (auto& d : m_dirs) {
      dirOffsets.push_back(at);
      at += 2 + 12 * std::uint32_t(d.entries.size()) + 4;
    }
    m_dirOffsets = dirOffsets;
    std::vector<std::uint8_t> out(at, 0);
    for (std::size_t i = 0; i < 4 && i < m_signature.size(); ++i)
      out[i] = m_signature[i];
    Set(out, 4, m_first ? *m_first : (m_dirs.empty() ? 0 : dirOffsets[0]), 4);
    for (std::size_t di = 0; di < m_dirs.size(); ++di) {
      const auto& d = m_dirs[di];
      std::uint32_t p = dirOffsets[di];
      Set(out, p, std::uint32_t(d.entries.size()), 2);
      for (std::size_t ei = 0; ei < d.entries.size(); ++ei) {
        const auto& e = d.entries[ei];
        const std::uint32_t ep = p + 2 + 12 * std::uint32_t(ei);
        Set(out, ep, e.tag, 2);
        Set(out, ep + 2, e.type, 2);
        Set(out, ep + 4, e.count, 4);
        if (e.target >= 0) {
          Set(out, ep + 8, dirOffsets[e.target], 4);
        } else if (e.field) {
          Set(out, ep + 8, *e.field, 4);
        } else if (e.bytes.size() <= 4) {
          for (std::size_t k = 0; k < e.bytes.size(); ++k)
            out[ep + 8 + k] = e.bytes[k];
        } else {
          if (out.size() % 2)
            out.push_back(0);
          Set(out, ep + 8, std::uint32_t(out.size()), 4);
          out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        }
      }
      std::uint32_t next = 0;
      if (d.nextOffset)
        next = *d.nextOffset;
      else if (d.next >= 0)
        next = dirOffsets[d.next];
      Set(out, p + 2 + 12 * std::uint32_t(d.entries.size()), next, 4);
    }
    return out;
  }

  // Offset of directory `dir` in the last Build().
  std::uint32_t OffsetOf(int dir) const { return m_dirOffsets.at(dir); }

  // A JPEG picture carrying `tiff` in an APP1 "Exif" segment, optionally after a JFIF APP0
  // segment and an APP1 segment of another kind.
  static std::vector<std::uint8_t> Jpeg(const std::vector<std::uint8_t>& tiff, bool app0 = true,
                                        bool otherApp1 = false) {
    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    if (app0) {
      const std::uint8_t jfif[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
                                   0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
      out.insert(out.end(), std::begin(jfif), std::end(jfif));
    }
    if (otherApp1) {
      const std::string id = "http://ns.example.com/xap/1.0/";
      const std::size_t len = 2 + id.size() + 1 + 4;
      out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len)});
      out.insert(out.end(), id.begin(), id.end());
      out.insert(out.end(), {0, 'x', 'm', 'p', ' '});
    }
    const std::size_t len = 2 + 6 + tiff.size();
    out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len)});
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9});
    return out;
  }

  static int UnitWidth(std::uint16_t type) {
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 5: case 9: case 10: case 11: case 12: return 4;
    default: return 1;
    }
  }

private:
  struct EntryData {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> field;
    int target;
  };
  struct Dir {
    std::vector<EntryData> entries;
    int next = -1;
    std::optional<std::uint32_t> nextOffset;
  };

  void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int width) const {
    for (int k = 0; k < width; ++k) {
      const int shift = m_order == zel::ByteOrder::Intel ? 8 * k : 8 * (width - 1 - k);
      out.push_back(std::uint8_t(v >> shift));
    }
  }
  void Set(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int width) const {
    std::vector<std::uint8_t> bytes;
    Put(bytes, v, width);
    for (int k = 0; k < width; ++k)
      out[at + k] = bytes[k];
  }

  zel::ByteOrder m_order;
  std::vector<std::uint8_t> m_signature;
  std::vector<Dir> m_dirs;
  std::vector<std::uint32_t> m_dirOffsets;
  std::optional<std::uint32_t> m_first;
};
