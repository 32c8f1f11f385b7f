#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

enum class ByteOrder : std::uint8_t { Intel, Motorola };

// Bounds-checked reads of TIFF data. Offsets are counted from the start of the TIFF header,
// as every offset inside the data is. Numbers are read in the data's own byte order.
// Callers check `Fits` before reading; the readers themselves never step outside the bytes
// (a read that does not fit yields 0).
class CTiffReader {
public:
  CTiffReader(std::span<const std::uint8_t> picture, std::size_t tiffStart, ByteOrder order);

  ByteOrder Order() const { return m_order; }
  // Number of bytes from the TIFF header to the end of the picture.
  std::uint64_t Size() const { return m_size; }
  // True when the `length` bytes at `offset` all lie inside the picture.
  bool Fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= m_size && length <= m_size - offset;
  }
  // Bytes available from `offset` to the end (0 when the offset is outside).
  std::uint64_t Remaining(std::uint64_t offset) const {
    return offset <= m_size ? m_size - offset : 0;
  }

  const std::uint8_t* At(std::uint64_t offset) const { return m_data + offset; }

  std::uint8_t U8(std::uint64_t offset) const {
    return Fits(offset, 1) ? m_data[offset] : 0;
  }
  std::uint16_t U16(std::uint64_t offset) const {
    return Fits(offset, 2) ? U16At(m_data + offset) : 0;
  }
  std::uint32_t U32(std::uint64_t offset) const {
    return Fits(offset, 4) ? U32At(m_data + offset) : 0;
  }

  // Unchecked forms for hot loops whose range was checked once.
  std::uint16_t U16At(const std::uint8_t* p) const {
    return m_order == ByteOrder::Intel ? std::uint16_t(p[0] | (p[1] << 8))
                                       : std::uint16_t((p[0] << 8) | p[1]);
  }
  std::uint32_t U32At(const std::uint8_t* p) const {
    return m_order == ByteOrder::Intel
               ? std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                     (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24)
               : (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                     (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
  }

private:
  const std::uint8_t* m_data;
  std::uint64_t m_size;
  ByteOrder m_order;
};

} // namespace zel
