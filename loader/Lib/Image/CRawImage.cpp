/*
 * Moves pixel rows between a caller's band and a picture held in one memory buffer.
 * CreateFromBuffer has to come first, because it sets the buffer, format and bounds from which
 * ReadRows and WriteRows work out their byte offsets; with no buffer both throw ImageParamErr.
 * Copies are also limited by the real sizes of both memory blocks. One-bit pictures take a
 * separate path, since their rows may start inside a byte and are stored complemented.
 */
#include "Image/CRawImage.h"

#include <algorithm>
#include <cstring>

#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Win32/CMemoryException.h"

CRawImage::CRawImage(ImageResolution res) { SetResolutionValues(res.horizontal, res.vertical); }

CRawImage::~CRawImage()
{
    // Only the exact value 1 hands the buffer to the image; with any other value the caller keeps
    // it.
    if (m_pBuffer && m_bOwnsBuffer == 1)
        delete m_pBuffer;
    m_pBuffer = nullptr;
}

int CRawImage::GetFormat() { return ImageFormatRaw; }
void CRawImage::OpenRead(CComFile*) {}
void CRawImage::OpenWrite(CComFile*, const ImageRect*, int, const ImageResolution*, PaletteData*) {}

void CRawImage::CreateFromBuffer(CImageBuffer* buffer, int ownsBuffer)
{
    // The palette copy and the stream are made before any member changes, so running out of memory
    // here leaves the image as it was.
    PaletteData* palette = CopyPaletteData(buffer->Format().palette);
    auto* file = new (std::nothrow) CMemoryFile(1);
    if (!file) {
        PaletteFree(palette);
        AfxThrowMemoryException();
    }
    m_pBuffer = buffer;
    m_bOwnsBuffer = ownsBuffer;
    PaletteFree(m_format.palette);
    m_format = buffer->Format();
    // The format assignment brought in the buffer's own palette pointer; the copy replaces it, so
    // the two never share one palette.
    m_format.palette = palette;
    m_bounds = buffer->Region().rect;
    if (m_pFile && !m_bFileNotOwned)
        delete m_pFile;
    m_pFile = file;
    SetStreamNotOwned(0);
    file->Open(CComFile::modeReadWrite);
}

namespace {
// Row count, bytes, and one-bit flag of the picture.
struct Layout {
    int64_t R;   // picture row bytes
    int64_t p;   // pixel step
    int64_t u;   // bits a pixel step unit: 1 for one-bit pictures, else 8
};
int64_t Mod8(int64_t x) { return x % 8; }  // keeps the sign of x
}

void CRawImage::ReadRows(CImageBuffer* band)
{
    if (!m_pBuffer || !m_pBuffer->GetData())
        ThrowImageException(ImageParamErr);
    const ImageRect r = band->Region().rect;
    const int64_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    const Layout L{m_format.rowBytes, m_format.pixelStep, m_format.type == 1 ? 1 : 8};
    const bool bilevel = m_format.type == 1;

    const int64_t cx = std::max<int64_t>(x0, 0), cy = std::max<int64_t>(y0, 0);
    const int64_t rows = std::min<int64_t>(y1, m_bounds.bottom) - cy;
    PixelFormat format = m_format;
    format.rowBytes = RowBytes(int(x1 - x0), m_format.type);
    band->SetFormat(format);
    const int64_t B = format.rowBytes;

    uint8_t* const srcBase = m_pBuffer->GetData();
    uint8_t* const dstBase = band->GetData();
    const int64_t srcEnd = MemSize(srcBase), dstEnd = MemSize(dstBase);
    // With a pixel step of 3 and 8-bit units, column 10 starts 30 bytes into the row; a one-bit
    // column 13 with step 1 starts in byte 1.
    int64_t src = cy * L.R + (L.p * cx * L.u) / 8;
    // A band starting at row -2 leaves its first two rows unwritten.
    int64_t dst = (y0 < 0 ? -y0 * B : 0) + (x0 < 0 ? -(L.p * x0 * L.u) / 8 : 0);
    // Columns right of the picture are not copied: the copy stops at the picture's right edge.
    const int64_t right = std::min<int64_t>(x1, m_bounds.right);
    // The extra byte serves one-bit rows that start inside a byte: 8 pixels from column 5 touch
    // two bytes, not one.
    int64_t n = ((right - cx) * L.p * L.u + 7) / 8 + 1;
    const int64_t s = Mod8(x0);
    for (int64_t i = 0; i < rows && right > cx; ++i, src += L.R, dst += B) {
        const int64_t count = std::min({n, srcEnd - src, dstEnd - dst});
        if (count <= 0 || src < 0 || dst < 0)
            break;
        std::memmove(dstBase + dst, srcBase + src, size_t(count));
        // For x0 = 13 the wanted pixel is bit 5 of the copied byte, so the shift is -5; for x0 =
        // -3 it is 3, as picture column 0 belongs at band column 3.
        if (bilevel && s != 0)
            ShiftBitRow(dstBase + dst, int(count), int(-s));
    }
    if (bilevel)
        band->Invert();
}

void CRawImage::WriteRows(CImageBuffer* band)
{
    if (!m_pBuffer || !m_pBuffer->GetData() || !band->GetData())
        ThrowImageException(ImageParamErr);
    const ImageRect r = band->Region().rect;
    const int64_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    // Refusing negative starts keeps the offsets below from going negative; an empty width passes
    // and copies nothing.
    if (x0 < 0 || y0 < 0 || x1 < x0)
        ThrowImageException(ImageParamErr);
    const Layout L{m_format.rowBytes, m_format.pixelStep, m_format.type == 1 ? 1 : 8};
    const bool bilevel = m_format.type == 1;
    const int64_t H = int64_t(m_bounds.bottom) - m_bounds.top;
    int64_t rows = y1 - y0;
    if (y0 + rows > H)
        rows = H - y0;
    const int64_t B = band->Format().rowBytes;
    const int64_t right = std::min<int64_t>(x1, m_bounds.right);

    uint8_t* const dstBase = m_pBuffer->GetData();
    const uint8_t* const srcBase = band->GetData();
    const int64_t dstEnd = MemSize(dstBase), srcEnd = MemSize(srcBase);

    if (bilevel) {
        // Bit by bit through masks, so that the picture's bits left of x0 and right of the
        // band keep their values; the buffer holds the complement.
        const int64_t width = right - x0;
        for (int64_t i = 0; i < rows && width > 0; ++i) {
            const int64_t srow = i * B, drow = (y0 + i) * L.R;
            // A one-bit row that does not fit whole in both blocks ends the copy before any of its
            // bits change.
            if (srow + (width + 7) / 8 > srcEnd || drow + (x0 + width + 7) / 8 > dstEnd)
                break;
            for (int64_t x = 0; x < width; ++x) {
                const int bit = (srcBase[srow + x / 8] >> (7 - x % 8)) & 1;
                const int64_t px = x0 + x;
                uint8_t& d = dstBase[drow + px / 8];
                const uint8_t mask = uint8_t(0x80u >> (px % 8));
                // A set band bit clears the stored one: column 9 is mask 0x40 in byte 1.
                d = bit ? uint8_t(d & ~mask) : uint8_t(d | mask);
            }
        }
    } else {
        const int64_t n = (L.p * (right - x0) * L.u + 7) / 8;
        int64_t dst = y0 * L.R + (L.p * x0 * L.u) / 8;
        int64_t src = 0;
        for (int64_t i = 0; i < rows && n > 0; ++i, src += B, dst += L.R) {
            // Unlike the one-bit path, a row cut short by the end of either block is still copied
            // in part.
            const int64_t count = std::min({n, srcEnd - src, dstEnd - dst});
            if (count <= 0)
                break;
            std::memmove(dstBase + dst, srcBase + src, size_t(count));
        }
    }
    BandRegion region = band->Region();
    region.imageWidth = int32_t(m_bounds.Width());
    region.imageHeight = int32_t(H);
    // The band keeps its rectangle and rows; only the picture size words change.
    band->SetRegion(region);
}
