/*
 * Loads a BMP file into a header block and pixel rows, draws them through a device context, copies
 * byte rectangles between bitmaps and re-indexes 8-bit rows to a palette. Read builds the new
 * header and rows in local holders and replaces the old ones at the end. The rows are either a
 * block the bitmap frees or memory that belongs to someone else, told apart by m_bOwnsBits. The
 * known length of the rows is kept in m_nBitsSize for DrawableBytes, which Draw asks before it
 * hands anything to the context.
 */
#include "Win32/CDIBitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Image/CComFile.h"
#include "Image/CImageException.h"
#include "Image/CheckedSize.h"
#include "Image/MemBlock.h"
#include "Win32/AfxDefs.h"
#include "Win32/CDC.h"
#include "Win32/CMemoryException.h"
#include "Win32/CPalette.h"

namespace {
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

[[noreturn]] void Bad() { ThrowImageException(BMPParamErr); }

// Owns a block while Read can still throw; Release hands the block over and leaves null, so the
// destructor does not free it.
struct BlockHolder {
    void* p = nullptr;
    ~BlockHolder() { MemFree(p); }
    void* Release() { return std::exchange(p, nullptr); }
};
}

CDIBitmap::CDIBitmap() = default;

CDIBitmap::~CDIBitmap()
{
    MemFree(m_pInfo);
    FreeBits();
}

void CDIBitmap::FreeBits()
{
    // The flag must still describe the old rows here, so callers set m_bOwnsBits only after this
    // call.
    if (m_bOwnsBits)
        MemFree(m_pBits);
    m_pBits = nullptr;
    m_nBitsSize = kUnknownSize;
}

int CDIBitmap::NumColors(const BITMAPINFO* info)
{
    if (!info)
        return 0;
    int bitCount;
    if (IsCoreHeader(info)) {
        WORD w;
        // A 12-byte header has 16-bit width and height, so its bit count lies at byte 10 (4 + 2 +
        // 2 + 2), not where biBitCount is.
        std::memcpy(&w, reinterpret_cast<const uint8_t*>(info) + 10, 2);
        bitCount = w;
    } else {
        // The clamp keeps a count above the int range from turning negative.
        if (info->bmiHeader.biSize == 40 && info->bmiHeader.biClrUsed != 0)
            return int(std::min<DWORD>(info->bmiHeader.biClrUsed, INT32_MAX));
        bitCount = info->bmiHeader.biBitCount;
    }
    switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

bool CDIBitmap::IsCoreHeader(const BITMAPINFO* info) { return info && info->bmiHeader.biSize == 12; }

void CDIBitmap::Read(CComFile* stream)
{
    // The file may begin anywhere in the stream: its offsets count from p, not from the stream's
    // start.
    const long p = stream->Tell();
    const long length = stream->GetLength();

    uint8_t file[14];
    // 0x4D42 is the letters BM read as a little-endian word.
    if (stream->Read(file, 14) < 14 || Le16(file) != 0x4D42)
        Bad();
    const uint32_t fileSize = Le32(file + 2);
    const uint32_t dataOffset = Le32(file + 10);

    uint8_t raw[40];
    if (stream->Read(raw, 40) < 40)
        Bad();
    BITMAPINFOHEADER h{};
    const uint32_t size = Le32(raw);
    bool core = false;
    // The 108- and 124-byte headers (versions 4 and 5) begin with the 40-byte one; their
    // colour masks, colour space and profile fields are passed over, and the colour table
    // follows the whole header.
    if (size == 40 || size == 108 || size == 124) {
        h.biSize = 40;
        h.biWidth = int32_t(Le32(raw + 4));
        h.biHeight = int32_t(Le32(raw + 8));
        h.biPlanes = Le16(raw + 12);
        h.biBitCount = Le16(raw + 14);
        h.biCompression = Le32(raw + 16);
        h.biSizeImage = Le32(raw + 20);
        h.biXPelsPerMeter = int32_t(Le32(raw + 24));
        h.biYPelsPerMeter = int32_t(Le32(raw + 28));
        h.biClrUsed = Le32(raw + 32);
        h.biClrImportant = Le32(raw + 36);
    } else if (size == 12) {
        // The 40 bytes read above run past this short header, so it is read again, which leaves
        // the stream at the colour table.
        stream->Seek(p + 14, CComFile::seekStart);
        if (stream->Read(raw, 12) < 12)
            Bad();
        core = true;
        // Stored in the 40-byte form with the other fields zero, so the rest of the class meets
        // one header layout; NumColors then goes by the bit count.
        h.biSize = 40;
        h.biWidth = Le16(raw + 4);
        h.biHeight = Le16(raw + 6);
        h.biPlanes = Le16(raw + 8);
        h.biBitCount = Le16(raw + 10);
    } else {
        Bad();
    }

    // Everything the header promises is checked against the stream before it is used. A
    // negative height is a top-down file.
    if (h.biClrUsed > 256 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        Bad();
    // Run-length data may describe a picture far larger than the file (its rows need not lie
    // in it): such a picture is bounded first, as every reader bounds its picture, and refused
    // as out of memory rather than as damaged. (Uncompressed rows must lie in the file: their
    // reader checks that first.)
    const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (h.biCompression == 1 && h.biBitCount == 8)
        CheckDecodedPictureSize(h.biWidth, rows, 5);
    else if (h.biCompression == 2 && h.biBitCount == 4)
        CheckDecodedPictureSize(h.biWidth, rows, 4);
    const int64_t stride = ((int64_t(h.biWidth) * std::max<int>(h.biBitCount, 1) + 31) / 32) * 4;
    // The stride is tested first, so that its product with the row count cannot overflow 64 bits.
    if (stride > INT32_MAX || stride * rows > INT32_MAX)
        Bad();
    // Without this the difference below would be negative and pass the upper limits that follow.
    if (fileSize < dataOffset)
        Bad();
    const int64_t dataSize = int64_t(fileSize) - dataOffset;
    if (dataSize > INT32_MAX || int64_t(p) + dataOffset + dataSize > length)
        Bad();

    BlockHolder info;
    info.p = MemAlloc(sizeof(BITMAPINFO), 1);
    if (!info.p)
        AfxThrowMemoryException();
    auto* bi = static_cast<BITMAPINFO*>(info.p);
    bi->bmiHeader = h;
    const int n = NumColors(bi);
    if (n > 256)
        Bad();
    if (!core) {
        // A version 4 or 5 header must lie in the stream: a memory stream refuses a seek past
        // its end with a file error, not the damaged bitmap's.
        if (size != 40) {
            if (int64_t(p) + 14 + size > length)
                Bad();
            stream->Seek(p + 14 + long(size), CComFile::seekStart);
        }
        // An 8-bit file with biClrUsed 0 has 256 entries, 1024 bytes; with biClrUsed 16 only 64
        // bytes are read. The limit of 256 keeps the read inside bmiColors.
        if (n > 0 && stream->Read(bi->bmiColors, 4 * n) < 4 * n)
            Bad();
    } else {
        // The old format stores three bytes a colour, so each entry is widened to four.
        for (int i = 0; i < n; ++i) {
            uint8_t e[3];
            if (stream->Read(e, 3) < 3)
                Bad();
            bi->bmiColors[i] = RGBQUAD{e[0], e[1], e[2], 0};
        }
    }

    void* bits = nullptr;
    BlockHolder owned;
    const bool memory = stream->GetType() == CComFile::typeMemory;
    if (memory) {
        auto* base = static_cast<uint8_t*>(stream->GetBuffer());
        if (!base)
            Bad();
        // The rows stay in the stream's buffer, which must outlive their use here; the length
        // check above keeps them inside it.
        bits = base + p + dataOffset;
    } else {
        // The pixel data are copied whole: a file may not make that copy larger than any
        // picture file the library copies.
        CheckPictureCopySize(dataSize);
        owned.p = MemAlloc(size_t(std::max<int64_t>(dataSize, 1)), 0);
        if (!owned.p)
            AfxThrowMemoryException();
        // Seeking by the file's own offset passes over any gap between colour table and rows.
        stream->Seek(p + long(dataOffset), CComFile::seekStart);
        if (stream->Read(owned.p, int(dataSize)) < dataSize)
            Bad();
        bits = owned.p;
    }

    // Everything that can be refused has been by now, so the old header and rows are given up only
    // for a complete replacement.
    MemFree(m_pInfo);
    m_pInfo = static_cast<BITMAPINFO*>(info.Release());
    FreeBits();
    m_pBits = memory ? bits : owned.Release();
    m_bOwnsBits = memory ? 0 : 1;
    m_nBitsSize = size_t(dataSize);
}

void CDIBitmap::SetBitmapInfo(const BITMAPINFO* info, void* bits, int ownsBits)
{
    auto* copy = static_cast<BITMAPINFO*>(MemAlloc(sizeof(BITMAPINFO), 0));
    if (!copy)
        AfxThrowMemoryException();
    // Copied before the old header is freed, so info may be this bitmap's own header.
    std::memcpy(copy, info, sizeof(BITMAPINFO));
    MemFree(m_pInfo);
    m_pInfo = copy;
    // Passing the present rows again changes only their header and ownership; freeing them would
    // leave bits dangling.
    if (bits != m_pBits)
        FreeBits();
    m_pBits = bits;
    m_bOwnsBits = ownsBits;
    // Only an owned block can be asked for its size; for other rows DrawableBytes has to rely on
    // the header.
    m_nBitsSize = (ownsBits && bits) ? MemSize(bits) : kUnknownSize;
}

long long CDIBitmap::DrawableBytes() const
{
    if (!m_pInfo || !m_pBits)
        return -1;
    const BITMAPINFOHEADER& h = m_pInfo->bmiHeader;
    if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return -1;
    // At 24 bits, a width of 5 gives 120 bits, rounded up to 4 words or 16 bytes; two such rows
    // need 32 bytes.
    const long long stride = ((static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const long long need = stride * (h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
    if (m_nBitsSize != kUnknownSize && static_cast<long long>(m_nBitsSize) < need)
        return -1;
    return need;
}

int CDIBitmap::Draw(CDC* dc, const RECT* dest, const RECT* src)
{
    // Run-length data that Read accepted ends here too, since DrawableBytes takes only BI_RGB.
    if (!dc || !dest || DrawableBytes() < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->SetStretchBltMode(HALFTONE);
    dc->SetBrushOrg(0, 0);
    const long height = GetHeight() < 0 ? -GetHeight() : GetHeight();
    RECT whole{0, 0, LONG(GetWidth()), LONG(height)};
    const RECT& s = src ? *src : whole;
    return dc->StretchDIBits(dest->left, dest->top, dest->right - dest->left, dest->bottom - dest->top, s.left,
                             s.top, s.right - s.left, s.bottom - s.top, m_pBits, m_pInfo, DIB_RGB_COLORS,
                             SRCCOPY) != 0;
}

int CDIBitmap::Draw(CDC* dc, int x, int y)
{
    const long height = GetHeight() < 0 ? -GetHeight() : GetHeight();
    RECT dest{x, y, LONG(x + GetWidth()), LONG(y + height)};
    // Source and destination have equal size, so nothing is scaled; the other overload makes the
    // checks.
    return Draw(dc, &dest, nullptr);
}

long CDIBitmap::GetRowBytes() const
{
    if (!m_pInfo)
        return 0;
    return long(((int64_t(GetWidth()) * m_pInfo->bmiHeader.biBitCount + 31) / 32) * 4);
}

unsigned char* CDIBitmap::GetRowAddress(long xByte, long y) const
{
    // With 3 rows of 8 bytes, byte 2 of picture row 0 is at 2 * 8 + 2 = 18, in the last stored
    // row.
    return static_cast<unsigned char*>(m_pBits) + (GetHeight() - y - 1) * GetRowBytes() + xByte;
}

void CDIBitmap::CopyTo(CDIBitmap* target, long targetX, long targetY, long byteCount, long rows,
                       long sourceX, long sourceY)
{
    if (!target || byteCount == 0 || rows == 0)
        return;
    // The lowest picture row has the lowest address, so both pointers start there and step upwards
    // through the picture. Horizontal positions are bytes, not pixels, and nothing is clipped: the
    // caller keeps both rectangles inside their bitmaps.
    unsigned char* s = GetRowAddress(sourceX, sourceY + rows - 1);
    unsigned char* d = target->GetRowAddress(targetX, targetY + rows - 1);
    for (long r = 0; r < rows; ++r) {
        std::memmove(d, s, size_t(byteCount));
        s += GetRowBytes();
        d += target->GetRowBytes();
    }
}

int CDIBitmap::MapToPalette(CPalette* palette)
{
    if (!palette)
        return 0;
    // A bitmap without a picture has nothing to map and counts as done.
    if (!m_pInfo || !m_pBits)
        return 1;
    if (m_pInfo->bmiHeader.biBitCount != 8)
        return 0;
    // The nearest entry is looked up once per index, not per pixel, and before the old colours are
    // overwritten below.
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = m_pInfo->bmiColors[i];
        map[i] = uint8_t(palette->GetNearestPaletteIndex(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    const long height = GetHeight() < 0 ? -GetHeight() : GetHeight();
    long long n = static_cast<long long>(GetRowBytes()) * height;
    if (m_nBitsSize != kUnknownSize)
        n = std::min<long long>(n, static_cast<long long>(m_nBitsSize));
    auto* bytes = static_cast<uint8_t*>(m_pBits);
    // Padding bytes are mapped as well, which changes no pixel. The rows change in place, so for
    // rows left in a memory stream the stream's data change too.
    for (long long i = 0; i < n; ++i)
        bytes[i] = map[bytes[i]];
    // Zeroed first, so entries the call does not fill become black.
    PALETTEENTRY entries[256] = {};
    palette->GetPaletteEntries(0, 256, entries);
    for (int i = 0; i < 256; ++i) {
        m_pInfo->bmiColors[i].rgbRed = entries[i].peRed;
        m_pInfo->bmiColors[i].rgbGreen = entries[i].peGreen;
        m_pInfo->bmiColors[i].rgbBlue = entries[i].peBlue;
    }
    return 1;
}
