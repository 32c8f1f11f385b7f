#pragma once
// Writes a new TIFF block for the rewriter: every write advances the position and pads it to
// an even offset; a write beyond the capacity raises _w32_error 1734.

#include <cstdint>

namespace dravik {

class CTiffWriter {
public:
    CTiffWriter(std::uint8_t* out, std::uint32_t capacity, bool bigEndian, int quarterTurns);

    std::uint32_t Position() const { return m_position; }
    std::uint32_t Capacity() const { return m_capacity; }
    int QuarterTurns() const { return m_turns; }
    std::uint8_t* Out() const { return m_out; }

    void Write(const std::uint8_t* bytes, std::uint64_t size);
    // Room for `size` bytes at the current position (left zero), then advances.
    std::uint8_t* Reserve(std::uint64_t size);
    void Put16(std::uint64_t at, std::uint16_t value);
    void Put32(std::uint64_t at, std::uint32_t value);
    std::uint16_t Get16(std::uint64_t at) const;
    std::uint32_t Get32(std::uint64_t at) const;

private:
    void Check(std::uint64_t at, std::uint64_t size) const;
    void Advance(std::uint64_t size);

    std::uint8_t* m_out;
    std::uint32_t m_capacity;
    bool m_bigEndian;
    int m_turns;
    std::uint32_t m_position = 0;
};

}  // namespace dravik
