/*
 * Keeps a bitmap in one allocated block and fills, draws and duplicates it. Callers count rows
 * from the top while the block stores them from the bottom, so SetRow reverses the row index and
 * Draw flips the picture back. m_pixels points into the block that m_header owns, so only m_header
 * is ever freed. Create and CopyFrom obtain the new block before releasing the old one, so a
 * failed allocation leaves the bitmap as it was.
 */
#include "pictures/CDib24.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <cstring>

#include "errors/_w32_error.h"

namespace dravik {

namespace {
// Writes the lowest byte first whatever the host's byte order: 300 becomes 2C 01 00 00.
void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
}  // namespace

CDib24::CDib24(const CDib24& other) { CopyFrom(other); }

CDib24::~CDib24() { Free(); }

void CDib24::Create(int width, int height)
{
    if (width <= 0 || height <= 0)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    // The sizes are worked out in 64 bits, so a large width or height cannot wrap before the limit
    // check below.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * 3;
    // Rounds up to a multiple of 4: width 5 gives 15 bytes and a stride of 16, width 4 stays at
    // 12.
    const std::uint64_t stride = (rowBytes + 3) & ~std::uint64_t(3);
    const std::uint64_t length = stride * static_cast<std::uint64_t>(height) + 44;
    if (length > 0xFFFFFFFFu)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    auto* block = static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(length)));
    if (block == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    Free();
    m_header = block;
    m_blockLength = static_cast<std::uint32_t>(length);
    m_pixels = block + 40;
    m_stride = static_cast<std::uint32_t>(stride);
    m_rowBytes = static_cast<std::uint32_t>(rowBytes);
    m_width = width;
    m_height = height;
    Put32(block, 40);
    Put32(block + 4, static_cast<std::uint32_t>(width));
    Put32(block + 8, static_cast<std::uint32_t>(height));
    block[12] = 1;   // planes
    block[14] = 24;  // bits per pixel; compression and the rest stay 0
}

void CDib24::SetRow(int row, const std::uint8_t* rgb)
{
    if (m_header == nullptr || row < 0 || row >= m_height)
        return;
    std::uint8_t* dst = m_pixels + static_cast<std::size_t>(m_height - row - 1) * m_stride;
    // Only the row's own bytes are copied, so the padding keeps its zeros.
    std::memcpy(dst, rgb, m_rowBytes);
    for (std::uint32_t i = 0; i + 2 < m_rowBytes; i += 3)
        std::swap(dst[i], dst[i + 2]);
}

int CDib24::Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height) const
{
    if (m_header == nullptr)
        return 0;
    if (width == -1)
        width = m_width;
    if (height == -1)
        height = m_height;
    // The stored rows run bottom-up: one image over the block, drawn mirrored vertically, with
    // the source rectangle taken in stored coordinates.
    const QImage image(m_pixels, m_width, m_height, static_cast<qsizetype>(m_stride), QImage::Format_BGR888);
    // With a bitmap 10 rows high, ySrc 2 and height 3, the stored top is 5: stored rows 5 to 7 are
    // rows 4 to 2 from the top.
    const QRect source(xSrc, m_height - height - ySrc, width, height);
    dc.save();
    // The origin moves to the bottom edge first; after the flip, y runs upwards from there and the
    // lowest stored row lands at the bottom.
    dc.translate(xDest, yDest + height);
    dc.scale(1, -1);
    dc.drawImage(QRect(0, 0, width, height), image, source);
    dc.restore();
    return height;
}

void CDib24::Free()
{
    std::free(m_header);
    m_header = nullptr;
    m_pixels = nullptr;
    m_blockLength = 0;
    m_stride = 0;
    m_rowBytes = 0;
    m_width = 0;
    m_height = 0;
}

void CDib24::CopyFrom(const CDib24& other)
{
    // Without this, Free below would clear the very fields that are then read from other.
    if (&other == this)
        return;
    if (other.m_header == nullptr) {
        Free();
        return;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(other.m_blockLength));
    if (block == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(block, other.m_header, other.m_blockLength);
    Free();
    m_header = block;
    m_blockLength = other.m_blockLength;
    m_pixels = block + 40;
    m_stride = other.m_stride;
    m_rowBytes = other.m_rowBytes;
    m_width = other.m_width;
    m_height = other.m_height;
}

}  // namespace dravik
