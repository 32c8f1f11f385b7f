/*
 * Decodes the entries of one IFD straight from the block's bytes. The CTiffIfd constructor checks
 * the whole entry table once, Find walks it through Entry, and the entry found then reads its
 * value from its own value field or from the place that field points to. Only positions and the
 * entry count are kept, so each call reads the block again.
 */
#include "pictures/CTiffIfd.h"

#include "errors/_w32_error.h"
#include "pictures/_TIFF_Error.h"

namespace dravik {

std::uint32_t CTiffEntry::Scalar() const
{
    switch (Width()) {
    case 1: return m_block.U8(m_offset + 8);
    case 2: return m_block.U16(m_offset + 8);
    // For data wider than the field, these four bytes are the offset and not a value.
    default: return m_block.U32(m_offset + 8);
    }
}

std::uint32_t CTiffEntry::ArrayValue(std::uint32_t i) const
{
    const std::uint16_t type = Type();
    if (type != 3 && type != 4)
        throw _TIFF_Error(W32_ERROR_INVALID_PARAMETER);
    if (i >= Count())
        throw _TIFF_Error(W32_TYPE_E_OUTOFBOUNDS);
    // Two SHORTs take 4 bytes and sit in the field itself; three take 6, so the field holds their
    // offset.
    const std::uint64_t base = OutOfLine() ? Offset() : m_offset + 8;
    return type == 3 ? m_block.U16(base + 2ull * i) : m_block.U32(base + 4ull * i);
}

void CTiffEntry::Rational(std::uint32_t& numerator, std::uint32_t& denominator) const
{
    const std::uint32_t at = Offset();
    numerator = m_block.U32(at);
    denominator = m_block.U32(std::uint64_t(at) + 4);
}

std::string CTiffEntry::Text() const
{
    if (Type() != 2)
        throw _TIFF_Error(W32_ERROR_INVALID_PARAMETER);
    const std::uint32_t count = Count();
    const std::uint64_t at = count <= 4 ? m_offset + 8 : Offset();
    m_block.Check(at, count);
    const char* p = reinterpret_cast<const char*>(m_block.Data() + at);
    // Bounded by the count as well, since the text may lack its zero byte.
    std::size_t n = 0;
    while (n < count && p[n] != 0)
        ++n;
    return std::string(p, n);
}

CTiffIfd::CTiffIfd(const TiffBlock& block, std::uint32_t offset) : m_block(block), m_offset(offset)
{
    m_count = m_block.U16(offset);
    m_block.Check(std::uint64_t(offset) + 2, 12ull * m_count);
}

CTiffEntry CTiffIfd::Entry(std::uint32_t i) const
{
    if (i >= m_count)
        throw _TIFF_Error(W32_TYPE_E_OUTOFBOUNDS);
    return CTiffEntry(m_block, m_offset + 2 + 12 * i);
}

// With a duplicated tag, the first entry wins.
std::optional<CTiffEntry> CTiffIfd::Find(std::uint16_t tag) const
{
    for (std::uint32_t i = 0; i < m_count; ++i) {
        CTiffEntry e = Entry(i);
        if (e.Tag() == tag)
            return e;
    }
    return std::nullopt;
}

std::uint32_t CTiffIfd::Next() const { return m_block.U32(std::uint64_t(m_offset) + 2 + 12ull * m_count); }

std::uint32_t CTiffIfd::Scalar(std::uint16_t tag, std::uint32_t fallback) const
{
    const auto e = Find(tag);
    return e ? e->Scalar() : fallback;
}

}  // namespace dravik
