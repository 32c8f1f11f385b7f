/*
 * Holds one band of pixels in an owned block and changes it in place or through a replacement
 * block. The region gives the rows and columns, the format gives the row bytes and sample steps,
 * and every transform works out its addresses from these two, so they must agree with the block.
 * SetFormat sizes the block by the current region, which is why the region has to be set first.
 * Types 2 and 4 pack two pixels a byte and type 1 packs eight, so they have their own accessors,
 * while types 7 and 8 are reached through pixelStep and sampleStep.
 */
#include "Image/CImageBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Image/CImageException.h"
#include "Image/MemBlock.h"
#include "Image/PaletteData.h"
#include "Image/PixelType.h"
#include "Win32/CMemoryException.h"

// A negative row count is taken as 0 and needs 1 byte; negative row bytes raise the error. 100
// rows of 300 bytes give 30001. Limiting both factors to INT32_MAX keeps the product within 64
// bits, and the last check keeps the result within 32 bits.
size_t BandBlockBytes(int64_t rows, int64_t rowBytes)
{
    if (rows < 0)
        rows = 0;
    if (rowBytes < 0 || rowBytes > INT32_MAX || rows > INT32_MAX)
        ThrowImageException(ImageParamErr);
    const int64_t n = rows * rowBytes + 1;
    if (n > int64_t(0xFFFFFFF0u))
        ThrowImageException(ImageParamErr);
    return size_t(n);
}

namespace {
uint8_t* AllocZeroed(size_t n)
{
    auto* p = static_cast<uint8_t*>(MemAlloc(n, 1));
    if (!p)
        AfxThrowMemoryException();
    return p;
}

// Type 6 counts as one sample although it takes two bytes, so callers handle it before they use
// this count.
int SamplesOf(int type) { return type == 8 ? 4 : type == 7 ? 3 : 1; }
}

CImageBuffer::CImageBuffer(const BandRegion& region) : m_region(region) {}

CImageBuffer::~CImageBuffer()
{
    MemFree(m_pData);
    FreeConversionState();
}

// The halftoner is deleted through the function stored with it, since its class is only declared
// to this code.
void CImageBuffer::FreeConversionState()
{
    if (m_pHalftoner && m_pDeleteHalftoner)
        m_pDeleteHalftoner(m_pHalftoner);
    m_pHalftoner = nullptr;
    m_pDeleteHalftoner = nullptr;
    m_pInverseMap = static_cast<uint8_t*>(MemFree(m_pInverseMap));
    m_pMapPalette = PaletteFree(m_pMapPalette);
}

void CImageBuffer::SetRegion(const BandRegion& region)
{
    // The size is worked out before anything changes, so an error leaves region and data alone. At
    // 100 row bytes, a 1001-byte block is kept for 8 rows (801 bytes) and freed for 12 (1201
    // bytes).
    if (m_pData && MemSize(m_pData) < BandBlockBytes(region.Height(), m_format.rowBytes))
        m_pData = static_cast<uint8_t*>(MemFree(m_pData));
    m_region = region;
}

void CImageBuffer::SetFormat(const PixelFormat& format)
{
    // A block that is large enough is kept with its old bytes; only a new one starts out as zeros.
    const size_t needed = BandBlockBytes(m_region.Height(), format.rowBytes);
    if (!m_pData || MemSize(m_pData) < needed) {
        m_pData = static_cast<uint8_t*>(MemFree(m_pData));
        m_pData = AllocZeroed(needed);
    }
    m_format = format;
}

void CImageBuffer::Attach(const PixelFormat& format, void* data)
{
    // Handing in the block already held must not free it. The size of the new block is not
    // compared with the region, so the caller answers for that.
    if (data != m_pData) {
        MemFree(m_pData);
        m_pData = static_cast<uint8_t*>(data);
    }
    m_format = format;
}

uint8_t* CImageBuffer::Detach() { return std::exchange(m_pData, nullptr); }

// ---- transforms ----------------------------------------------------------------------------

namespace {

// Even pixels sit in the high half: the byte 0x3A holds 3 for x = 0 and 10 for x = 1.
int GetNibble(const uint8_t* row, int x) { return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); }

// The other pixel of the byte is preserved, which the in-place swaps of MirrorRow rely on.
void PutNibble(uint8_t* row, int x, int v)
{
    uint8_t& b = row[x >> 1];
    if (x & 1)
        b = uint8_t((b & 0xF0) | (v & 0x0F));
    else
        b = uint8_t((b & 0x0F) | ((v & 0x0F) << 4));
}

int GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

void PutBitValue(uint8_t* row, int x, int v)
{
    const uint8_t mask = uint8_t(0x80u >> (x & 7));
    if (v)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= uint8_t(~mask);
}

void MirrorRow(uint8_t* row, const PixelFormat& f, int w)
{
    switch (f.type) {
    case 1:
        MirrorBitRow(row, w);
        return;
    case 2:
    case 4:
        for (int i = 0, j = w - 1; i < j; ++i, --j) {
            const int a = GetNibble(row, i), b = GetNibble(row, j);
            PutNibble(row, i, b);
            PutNibble(row, j, a);
        }
        return;
    // Both bytes move together, so the byte order inside each 16-bit pixel stays.
    case 6:
        for (int i = 0, j = w - 1; i < j; ++i, --j) {
            uint8_t* a = row + size_t(i) * f.pixelStep;
            uint8_t* b = row + size_t(j) * f.pixelStep;
            std::swap(a[0], b[0]);
            std::swap(a[1], b[1]);
        }
        return;
    default: {
        // Swapping sample by sample through sampleStep works for interleaved samples as well as
        // for samples kept in separate runs.
        const int samples = SamplesOf(f.type);
        for (int i = 0, j = w - 1; i < j; ++i, --j) {
            uint8_t* a = row + size_t(i) * f.pixelStep;
            uint8_t* b = row + size_t(j) * f.pixelStep;
            for (int s = 0; s < samples; ++s)
                std::swap(a[s * f.sampleStep], b[s * f.sampleStep]);
        }
        return;
    }
    }
}

}

void MirrorBitRow(uint8_t* row, int width)
{
    if (!row || width <= 0)
        return;
    // Works on bits because width need not be a multiple of 8: for width 10, bit 0 changes places
    // with bit 9, and bits 10 to 15 stay.
    for (int i = 0, j = width - 1; i < j; ++i, --j) {
        const int a = GetBit(row, i), b = GetBit(row, j);
        PutBitValue(row, i, b);
        PutBitValue(row, j, a);
    }
}

void ShiftBitRow(uint8_t* row, int count, int bits)
{
    if (!row || bits == 0 || count <= 0)
        return;
    const int64_t total = int64_t(count) * 8;
    // Negating in 64 bits keeps the lowest int value from overflowing.
    const int64_t shift = bits > 0 ? bits : -int64_t(bits);
    if (shift >= total) {
        std::memset(row, 0, size_t(count));
        return;
    }
    const int byteShift = int(shift / 8), bitShift = int(shift % 8);
    // Moving toward the end runs from the last byte back, so each source byte is read before it is
    // overwritten; the other direction runs forward for the same reason. The bytes AB CD shifted
    // by 4 become 0A BC, and shifted by -4 become BC D0.
    if (bits > 0) {
        for (int k = count - 1; k >= 0; --k) {
            const int src = k - byteShift;
            unsigned v = 0;
            if (src >= 0)
                v = row[src] >> bitShift;
            if (bitShift && src - 1 >= 0)
                v |= unsigned(row[src - 1]) << (8 - bitShift);
            row[k] = uint8_t(v);
        }
    } else {
        for (int k = 0; k < count; ++k) {
            const int src = k + byteShift;
            unsigned v = 0;
            if (src < count)
                v = unsigned(row[src]) << bitShift;
            if (bitShift && src + 1 < count)
                v |= row[src + 1] >> (8 - bitShift);
            row[k] = uint8_t(v);
        }
    }
}

void CImageBuffer::Flip(int mirror, int flipRows)
{
    if (!m_pData)
        return;
    const int h = m_region.Height(), w = m_region.Width();
    if (h <= 0 || w <= 0)
        return;
    const PixelFormat& f = m_format;
    if (flipRows) {
        // Only the samples are exchanged here, so bytes between or behind them stay in place and
        // no temporary row is needed. The middle row of an odd height stays put.
        if (f.type == 7 || f.type == 8) {
            const int samples = SamplesOf(f.type);
            for (int i = 0; i < h / 2; ++i) {
                uint8_t* a = m_pData + size_t(i) * f.rowBytes;
                uint8_t* b = m_pData + size_t(h - 1 - i) * f.rowBytes;
                for (int x = 0; x < w; ++x)
                    for (int s = 0; s < samples; ++s)
                        std::swap(a[size_t(x) * f.pixelStep + s * f.sampleStep],
                                  b[size_t(x) * f.pixelStep + s * f.sampleStep]);
            }
        } else if (f.rowBytes > 0) {
            auto* temp = static_cast<uint8_t*>(MemAlloc(size_t(f.rowBytes), 0));
            if (!temp)
                AfxThrowMemoryException();
            for (int i = 0; i < h / 2; ++i) {
                uint8_t* a = m_pData + size_t(i) * f.rowBytes;
                uint8_t* b = m_pData + size_t(h - 1 - i) * f.rowBytes;
                std::memcpy(temp, a, size_t(f.rowBytes));
                std::memcpy(a, b, size_t(f.rowBytes));
                std::memcpy(b, temp, size_t(f.rowBytes));
            }
            MemFree(temp);
        }
    }
    if (mirror)
        for (int y = 0; y < h; ++y)
            MirrorRow(m_pData + size_t(y) * f.rowBytes, f, w);
}

void CImageBuffer::QuarterTurn(int clockwise)
{
    const int w = m_region.Width(), h = m_region.Height();
    const int W = m_region.imageWidth, H = m_region.imageHeight;
    const ImageRect r = m_region.rect;

    BandRegion region;
    region.imageWidth = H;
    region.imageHeight = W;
    // A clockwise turn makes old rows into columns counted from the far side. In a picture 80 rows
    // high, a band of rows 0 to 16 becomes columns 64 to 80.
    region.rect = clockwise ? ImageRect{H - r.bottom, r.left, H - r.top, r.right}
                            : ImageRect{r.top, W - r.right, r.bottom, W - r.left};

    const PixelFormat& src = m_format;
    PixelFormat dst = src;
    dst.rowBytes = PixelTypeRowBytes(std::max(h, 0), src.type);
    // The new rows are tightly interleaved whatever the old steps were, so the copy below reads
    // with the old steps and writes with the new ones.
    dst.pixelStep = src.type == 8 ? 4 : src.type == 7 ? 3 : src.type == 6 ? 2 : 1;
    dst.sampleStep = 1;

    // Allocated before any member changes, so a failure leaves the band as it was. A band without
    // data still gets a zeroed block.
    uint8_t* block = AllocZeroed(BandBlockBytes(std::max(w, 0), dst.rowBytes));
    if (m_pData) {
        const int samples = SamplesOf(src.type);
        for (int y = 0; y < h; ++y) {
            const uint8_t* srow = m_pData + size_t(y) * src.rowBytes;
            for (int x = 0; x < w; ++x) {
                // With w = 3 and h = 2, pixel (0, 0) goes to (1, 0) clockwise and to (0, 2) the
                // other way.
                const int nx = clockwise ? h - 1 - y : y;
                const int ny = clockwise ? x : w - 1 - x;
                uint8_t* drow = block + size_t(ny) * dst.rowBytes;
                switch (src.type) {
                case 1:
                    PutBitValue(drow, nx, GetBit(srow, x));
                    break;
                case 2:
                case 4:
                    PutNibble(drow, nx, GetNibble(srow, x));
                    break;
                case 6:
                    drow[size_t(nx) * 2] = srow[size_t(x) * src.pixelStep];
                    drow[size_t(nx) * 2 + 1] = srow[size_t(x) * src.pixelStep + 1];
                    break;
                default:
                    for (int s = 0; s < samples; ++s)
                        drow[size_t(nx) * dst.pixelStep + s] =
                            srow[size_t(x) * src.pixelStep + size_t(s) * src.sampleStep];
                    break;
                }
            }
        }
    }
    MemFree(m_pData);
    m_pData = block;
    m_format = dst;
    m_region = region;
}

// Padding bytes are complemented too, so a second call restores the band exactly. For palette
// types this changes the indices, not the palette. The row count is returned even when there is no
// data.
int CImageBuffer::Invert()
{
    const int h = m_region.Height();
    if (!m_pData || h <= 0)
        return std::max(h, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = m_pData + size_t(y) * m_format.rowBytes;
        for (int i = 0; i < m_format.rowBytes; ++i)
            row[i] = uint8_t(~row[i]);
    }
    return h;
}

// Type 7 swaps its outer samples, and type 8 swaps both pairs, which puts its first sample last.
// The format does not record this, and ApplyToneTable still takes the samples in the usual order,
// so the caller must keep track.
void CImageBuffer::ReverseSampleOrder()
{
    if (!m_pData || (m_format.type != 7 && m_format.type != 8))
        return;
    const int h = m_region.Height(), w = m_region.Width();
    const size_t ps = size_t(m_format.pixelStep), ss = size_t(m_format.sampleStep);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = m_pData + size_t(y) * m_format.rowBytes;
        for (int x = 0; x < w; ++x, p += ps) {
            if (m_format.type == 7) {
                std::swap(p[0], p[2 * ss]);
            } else {
                std::swap(p[0], p[3 * ss]);
                std::swap(p[ss], p[2 * ss]);
            }
        }
    }
}

void CImageBuffer::ApplyToneTable(const ImageRect& rect, const uint8_t* table)
{
    if (!m_pData || !table || (m_format.type != 7 && m_format.type != 8))
        return;
    const ImageRect& b = m_region.rect;
    // The rectangle is cut to the band first, because it may cover other bands of the picture as
    // well.
    const int left = std::max(rect.left, b.left), right = std::min(rect.right, b.right);
    const int top = std::max(rect.top, b.top), bottom = std::min(rect.bottom, b.bottom);
    if (left >= right || top >= bottom)
        return;
    const size_t ps = size_t(m_format.pixelStep), ss = size_t(m_format.sampleStep);
    // Type 8 has a sample ahead of red, which is skipped and keeps its value. A red value of 10
    // then reads table[30], green table[31] and blue table[32].
    const size_t first = m_format.type == 8 ? ss : 0;
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = m_pData + size_t(y - b.top) * m_format.rowBytes + size_t(left - b.left) * ps + first;
        for (int x = left; x < right; ++x, p += ps) {
            p[0] = table[3 * p[0]];
            p[ss] = table[3 * p[ss] + 1];
            p[2 * ss] = table[3 * p[2 * ss] + 2];
        }
    }
}

void CImageBuffer::Fill(uint8_t value)
{
    if (!m_pData)
        return;
    const int h = m_region.Height();
    for (int y = 0; y < h; ++y)
        std::memset(m_pData + size_t(y) * m_format.rowBytes, value, size_t(m_format.rowBytes));
}

void CImageBuffer::ResizeWidthCentred(int newWidth, int newRowBytes)
{
    const int w = m_region.Width(), h = std::max(m_region.Height(), 0);
    const int ps = m_format.pixelStep;
    if (newWidth < 0 || int64_t(newWidth) * ps > newRowBytes)
        ThrowImageException(ImageParamErr);
    // The division drops the half, so an odd difference falls on the right: going from 100 to 95
    // pixels cuts 2 on the left and 3 on the right, and going to 105 pads 2 and 3.
    const int d = (newWidth - w) / 2;
    uint8_t* block = AllocZeroed(BandBlockBytes(h, newRowBytes));
    if (m_pData) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = m_pData + size_t(y) * m_format.rowBytes;
            uint8_t* dst = block + size_t(y) * newRowBytes;
            if (newWidth <= w)
                std::memcpy(dst, src + size_t(-d) * ps, size_t(newWidth) * ps);
            else
                std::memcpy(dst + size_t(d) * ps, src, size_t(w) * ps);
        }
    }
    MemFree(m_pData);
    m_pData = block;
    m_format.rowBytes = newRowBytes;
    // The left edge stays where it was. A caller that wants the rectangle centred in the picture
    // as well has to move it with Offset.
    m_region.rect.right = m_region.rect.left + newWidth;
}

void CImageBuffer::Offset(short dx, short dy)
{
    m_region.rect.left += dx;
    m_region.rect.right += dx;
    m_region.rect.top += dy;
    m_region.rect.bottom += dy;
}
