/*
 * Fills a caller's buffer of fixed capacity with TIFF data. Write and Reserve append at
 * m_position, which then moves on to an even offset, while the Put and Get methods work at
 * absolute offsets in the chosen byte order and leave the position alone, so fields can be patched
 * later. Each access is checked before it touches the buffer.
 */
#include "pictures/CTiffWriter.h"

#include <cstring>

#include "errors/_w32_error.h"

namespace dravik {

CTiffWriter::CTiffWriter(std::uint8_t* out, std::uint32_t capacity, bool bigEndian, int quarterTurns)
    : m_out(out), m_capacity(capacity), m_bigEndian(bigEndian), m_turns(quarterTurns)
{
}

void CTiffWriter::Check(std::uint64_t at, std::uint64_t size) const
{
    // Comparing with the room left avoids the sum at + size, which could wrap; the first test
    // keeps the subtraction from wrapping. With a capacity of 100, 4 bytes at 98 fail because 4 >
    // 2.
    if (at > m_capacity || size > m_capacity - at)
        throw _w32_error(W32_RPC_S_INVALID_BOUND);
}

void CTiffWriter::Advance(std::uint64_t size)
{
    std::uint64_t next = m_position + size;
    // Rounds up to even: 5 bytes written at 10 end at 15, and the next item starts at 16. The
    // skipped byte is not written.
    next += next & 1;
    // Padding past the end leaves the writer full: only empty writes can follow.
    m_position = static_cast<std::uint32_t>(next > m_capacity ? m_capacity : next);
}

void CTiffWriter::Write(const std::uint8_t* bytes, std::uint64_t size)
{
    Check(m_position, size);
    if (size != 0)
        std::memcpy(m_out + m_position, bytes, size);
    Advance(size);
}

std::uint8_t* CTiffWriter::Reserve(std::uint64_t size)
{
    Check(m_position, size);
    // Taken before Advance moves the position; the caller fills these bytes itself.
    std::uint8_t* at = m_out + m_position;
    Advance(size);
    return at;
}

void CTiffWriter::Put16(std::uint64_t at, std::uint16_t value)
{
    Check(at, 2);
    std::uint8_t* p = m_out + at;
    if (m_bigEndian) {
        p[0] = static_cast<std::uint8_t>(value >> 8);
        p[1] = static_cast<std::uint8_t>(value);
    } else {
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
    }
}

void CTiffWriter::Put32(std::uint64_t at, std::uint32_t value)
{
    Check(at, 4);
    std::uint8_t* p = m_out + at;
    for (int i = 0; i < 4; ++i) {
        const int shift = m_bigEndian ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<std::uint8_t>(value >> shift);
    }
}

std::uint16_t CTiffWriter::Get16(std::uint64_t at) const
{
    Check(at, 2);
    const std::uint8_t* p = m_out + at;
    return m_bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t CTiffWriter::Get32(std::uint64_t at) const
{
    Check(at, 4);
    const std::uint8_t* p = m_out + at;
    if (m_bigEndian)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

}  // namespace dravik
