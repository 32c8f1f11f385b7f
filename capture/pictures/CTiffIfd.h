#pragma once
// Views into a TIFF block: one IFD (CTiffIfd) and one of its 12-byte entries (CTiffEntry).
// They refer into the block, so they never outlive it.

#include <cstdint>
#include <optional>
#include <string>

#include "pictures/TiffBlock.h"

namespace dravik {

class CTiffEntry {
public:
    CTiffEntry(const TiffBlock& block, std::uint32_t offset) : m_block(block), m_offset(offset) {}

    std::uint32_t Position() const { return m_offset; }
    std::uint16_t Tag() const { return m_block.U16(m_offset); }
    std::uint16_t Type() const { return m_block.U16(m_offset + 2); }
    std::uint32_t Count() const { return m_block.U32(m_offset + 4); }
    std::uint32_t Width() const { return TiffTypeWidth(Type()); }
    // width x count: the bytes of the data
    std::uint64_t DataSize() const { return std::uint64_t(Width()) * Count(); }
    bool OutOfLine() const { return DataSize() > 4; }
    // The value field as an offset.
    std::uint32_t Offset() const { return m_block.U32(m_offset + 8); }

    // A single value held in the value field, read by the type's width.
    std::uint32_t Scalar() const;
    // Value i of a SHORT or LONG array (other types: _TIFF_Error 87; beyond the array:
    // _TIFF_Error TYPE_E_OUTOFBOUNDS).
    std::uint32_t ArrayValue(std::uint32_t i) const;
    // The pair of 32-bit numbers at the offset.
    void Rational(std::uint32_t& numerator, std::uint32_t& denominator) const;
    // An ASCII text (other types: _TIFF_Error 87), up to its first zero byte.
    std::string Text() const;

private:
    TiffBlock m_block;
    std::uint32_t m_offset;
};

class CTiffIfd {
public:
    // Raises 1734 unless the count word and all entries lie in the block.
    CTiffIfd(const TiffBlock& block, std::uint32_t offset);

    std::uint32_t Position() const { return m_offset; }
    std::uint16_t Count() const { return m_count; }
    // Entry i (at or beyond the count: _TIFF_Error TYPE_E_OUTOFBOUNDS).
    CTiffEntry Entry(std::uint32_t i) const;
    std::optional<CTiffEntry> Find(std::uint16_t tag) const;
    // The next-IFD offset (1734 when it lies beyond the block).
    std::uint32_t Next() const;
    // Bytes the IFD takes: 12n + 6.
    std::uint32_t Size() const { return 12u * m_count + 6; }

    std::uint32_t Scalar(std::uint16_t tag, std::uint32_t fallback) const;
    const TiffBlock& Block() const { return m_block; }

private:
    TiffBlock m_block;
    std::uint32_t m_offset;
    std::uint16_t m_count;
};

}  // namespace dravik
