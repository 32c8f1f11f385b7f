#pragma once

#include <cstddef>
#include <cstdint>

#include "BandRegion.h"
#include "Image/PixelFormat.h"

// One band of a picture in memory: its pixel format, its place in the picture and its rows,
// held in a memory block that the buffer owns (at least rows x row bytes + 1 bytes while set).
// The format's palette is shared, never freed by the buffer. Out of memory raises the shared
// CMemoryException.
class CImageBuffer {
public:
    explicit CImageBuffer(const BandRegion& region);
    ~CImageBuffer();

    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;

    // Keeps the data when its block holds the new rows at the current row bytes, else frees it.
    void SetRegion(const BandRegion& region);
    // Keeps the data when its block holds the rows at the new row bytes, else replaces it by a
    // zero-filled block of exactly rows x row bytes + 1 bytes. Pixels are not converted.
    void SetFormat(const PixelFormat& format);
    // Takes over a memory block as the data (freeing the previous one unless it is the same)
    // and stores the format.
    void Attach(const PixelFormat& format, void* data);

    void GetRegion(BandRegion& region) const { region = m_region; }
    void GetFormat(PixelFormat& format) const { format = m_format; }
    uint8_t* GetData() const { return m_pData; }

    const BandRegion& Region() const { return m_region; }
    const PixelFormat& Format() const { return m_format; }

private:
    size_t RowsBytes(int32_t rows, int32_t rowBytes) const;

    PixelFormat m_format;
    BandRegion m_region;
    uint8_t* m_pData = nullptr;
};
