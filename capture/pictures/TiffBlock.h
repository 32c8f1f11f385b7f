#pragma once
// A TIFF block as the reader sees it: its bytes, their length and byte order. Every read is
// checked against the length; a read beyond it raises _w32_error 1734.

#include <cstdint>

namespace dravik {

class TiffBlock {
public:
    TiffBlock() = default;
    TiffBlock(const std::uint8_t* data, std::uint32_t length);

    const std::uint8_t* Data() const { return m_data; }
    std::uint32_t Length() const { return m_length; }
    bool BigEndian() const { return m_bigEndian; }

    // Raises 1734 unless [offset, offset + size) lies within the block.
    void Check(std::uint64_t offset, std::uint64_t size) const;
    std::uint8_t U8(std::uint64_t offset) const;
    std::uint16_t U16(std::uint64_t offset) const;
    std::uint32_t U32(std::uint64_t offset) const;

private:
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_length = 0;
    bool m_bigEndian = false;
};

// Bytes of one value of a TIFF type (0 for unknown types).
std::uint32_t TiffTypeWidth(std::uint16_t type);

}  // namespace dravik
