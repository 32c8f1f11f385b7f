#pragma once

#include <cstddef>

#include "Win32/WinGdi.h"

class CComFile;
class CDC;
class CPalette;

// A device-independent bitmap: the 1064-byte header block (40-byte information header and
// room for 256 colour-table entries of blue, green, red, 0) and the pixel rows, bottom-up,
// each padded to a multiple of 4 bytes. Reads complete BMP files from a stream and draws
// itself on a device context.
class CDIBitmap {
public:
    CDIBitmap();
    virtual ~CDIBitmap();
    CDIBitmap(const CDIBitmap&) = delete;
    CDIBitmap& operator=(const CDIBitmap&) = delete;

    // Reads a BMP file at the stream's position. Every malformed or short file raises
    // CImageException BMPParamErr and leaves the bitmap as it was. Over a memory stream the
    // rows stay in the stream's data (not owned).
    virtual void Read(CComFile* stream);
    // Draws the source rectangle (picture coordinates from the top row; the whole bitmap when
    // null) stretched into dest, smoothly scaled. FALSE when it could not be drawn (the last
    // error says why: ERROR_INVALID_PARAMETER for rows that cannot be shown,
    // ERROR_NOT_ENOUGH_MEMORY for a band that could not be made).
    virtual int Draw(CDC* dc, const RECT* dest, const RECT* src);
    // Draws the whole bitmap unscaled at (x, y); FALSE as above.
    virtual int Draw(CDC* dc, int x, int y);
    virtual void CopyTo(CDIBitmap* target, long targetX, long targetY, long byteCount, long rows,
                        long sourceX, long sourceY);

    // Copies the 1064 bytes at info as the header block, takes bits as the rows (a MemAlloc
    // block when owned) and stores the ownership flag.
    void SetBitmapInfo(const BITMAPINFO* info, void* bits, int ownsBits);
    BITMAPINFO* GetBitmapInfo() const { return m_pInfo; }
    void* GetBits() const { return m_pBits; }
    RGBQUAD* GetColorTable() const { return m_pInfo ? m_pInfo->bmiColors : nullptr; }
    int GetNumColors() const { return NumColors(m_pInfo); }
    long GetWidth() const { return m_pInfo ? m_pInfo->bmiHeader.biWidth : 0; }
    long GetHeight() const { return m_pInfo ? m_pInfo->bmiHeader.biHeight : 0; }
    // The length of one stored row: width x bit count bits, padded to a multiple of 4 bytes.
    long GetRowBytes() const;
    // Byte xByte of picture row y counted from the top.
    unsigned char* GetRowAddress(long xByte, long y) const;
    // Re-indexes the 8-bit rows to the palette and takes its colours; 0 without a palette or
    // for rows of another bit count.
    int MapToPalette(CPalette* palette);
    int OwnsBits() const { return m_bOwnsBits; }

    // Colour count of a header: 0 for none; colours used of a 40-byte header when non-zero;
    // else 2, 16 or 256 for 1, 4 or 8 bits and 0 for others.
    static int NumColors(const BITMAPINFO* info);
    static bool IsCoreHeader(const BITMAPINFO* info);

    int m_bOwnsBits = 1;

private:
    void FreeBits();
    // Bytes of row data needed to draw the header's rows; -1 when they cannot be drawn.
    long long DrawableBytes() const;

    BITMAPINFO* m_pInfo = nullptr;
    void* m_pBits = nullptr;
    // Bytes known to lie behind m_pBits (kUnknownSize when the caller did not say).
    static constexpr size_t kUnknownSize = ~size_t(0);
    size_t m_nBitsSize = kUnknownSize;
};
