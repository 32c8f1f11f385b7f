/*
 * Manages one band's memory block, replacing it only when it is too small for the rows and row
 * bytes asked for.
 */
#include "CImageBuffer.h"

#include "Image/MemBlock.h"
#include "Win32/CMemoryException.h"

CImageBuffer::CImageBuffer(const BandRegion& region) : m_region(region) {}

CImageBuffer::~CImageBuffer()
{
    MemFree(m_pData);
}

size_t CImageBuffer::RowsBytes(int32_t rows, int32_t rowBytes) const
{
    // A negative size counts as no rows, leaving just the extra byte.
    if (rows < 0 || rowBytes < 0)
        return 1;
    return size_t(rows) * size_t(rowBytes) + 1;
}

void CImageBuffer::SetRegion(const BandRegion& region)
{
    if (m_pData && MemSize(m_pData) < RowsBytes(region.Height(), m_format.rowBytes))
        m_pData = static_cast<uint8_t*>(MemFree(m_pData));
    m_region = region;
}

void CImageBuffer::SetFormat(const PixelFormat& format)
{
    const size_t needed = RowsBytes(m_region.Height(), format.rowBytes);
    if (!m_pData || MemSize(m_pData) < needed) {
        m_pData = static_cast<uint8_t*>(MemFree(m_pData));
        m_pData = static_cast<uint8_t*>(MemAlloc(needed, 1));
        if (!m_pData)
            AfxThrowMemoryException();
    }
    // Stored last, so a failed allocation leaves the old format in place.
    m_format = format;
}

void CImageBuffer::Attach(const PixelFormat& format, void* data)
{
    // Freeing must be skipped for the same block, or the data being attached would be lost.
    if (data != m_pData) {
        MemFree(m_pData);
        m_pData = static_cast<uint8_t*>(data);
    }
    m_format = format;
}
