/*
 * Reads bounded integers from a TIFF block in the byte order its first two bytes give; anything
 * but "II", even a block under two bytes, counts as big-endian.
 */
#include "pictures/TiffBlock.h"

#include "errors/_w32_error.h"

namespace dravik {

TiffBlock::TiffBlock(const std::uint8_t* data, std::uint32_t length)
    : m_data(data), m_length(length), m_bigEndian(!(length >= 2 && data[0] == 0x49 && data[1] == 0x49))
{
}

void TiffBlock::Check(std::uint64_t offset, std::uint64_t size) const
{
    // Subtracting only after the first test keeps the difference from wrapping. With length 10,
    // offset 8 and size 4, 4 exceeds the 2 bytes left and raises; offset 10 with size 0 passes.
    if (offset > m_length || size > m_length - offset)
        throw _w32_error(W32_RPC_S_INVALID_BOUND);
}

std::uint8_t TiffBlock::U8(std::uint64_t offset) const
{
    Check(offset, 1);
    return m_data[offset];
}

std::uint16_t TiffBlock::U16(std::uint64_t offset) const
{
    Check(offset, 2);
    const std::uint8_t* p = m_data + offset;
    return m_bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t TiffBlock::U32(std::uint64_t offset) const
{
    Check(offset, 4);
    const std::uint8_t* p = m_data + offset;
    // The bytes are widened before the shift, because a byte of 0x80 or more shifted by 24 would
    // not fit in an int.
    if (m_bigEndian)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

std::uint32_t TiffTypeWidth(std::uint16_t type)
{
    // A caller that multiplies or divides by the width must handle the 0 of an unknown type first.
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

}  // namespace dravik
