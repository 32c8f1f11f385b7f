/*
 * Reads and writes BMP pictures band by band through a bitmap held whole in memory. OpenRead loads
 * the file into m_pDib, checks its header and, for run-length data, lists where each line's codes
 * begin; ReadRows then copies or decodes rows from there. OpenWrite writes the headers and
 * prepares pixel memory, WriteRows fills it, and FinishWrite stores it unless the file is itself
 * memory. An open call must precede the row calls. Rows lie bottom up in the bitmap unless its
 * height is negative.
 */
#include "Image/CBmpImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Image/CComFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CheckedSize.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "Image/PixelRowCopy.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CException.h"
#include "Win32/CImagePalette.h"
#include "Win32/CMemoryException.h"

namespace {
constexpr int kBufferSize = 16384;

template <typename T>
T* NewOrThrow()
{
    T* p = new (std::nothrow) T;
    if (!p)
        AfxThrowMemoryException();
    return p;
}

// Runs a cleanup step inside a catch block and swallows a CException from it, so that the error
// already being handled is the one rethrown.
void Quietly(void (*fn)(CComFile*), CComFile* f)
{
    try {
        fn(f);
    } catch (CException* e) {
        e->Delete();
    }
}
void CloseFile(CComFile* f) { f->Close(); }
void DropBuffer(CComFile* f) { f->SetBufferSize(0); }
void RemoveFile(CComFile* f) { f->Remove(); }

// Types 2 and 4 share a depth, as do 3 and 5; they differ in whether the palette is a gray ramp.
// The result 0 marks a type this class cannot hold, and SetFormat refuses it.
int BitsOfType(int type)
{
    switch (type) {
    case 1: return 1;
    case 2: case 4: return 4;
    case 3: case 5: return 8;
    case 6: return 16;
    case 7: return 24;
    default: return 0;
    }
}

// Weighted brightness times 1000, kept in integers because it is only compared: white gives
// 255000.
int Luma(const RGBQUAD& q) { return 299 * q.rgbRed + 587 * q.rgbGreen + 114 * q.rgbBlue; }

// Moves values byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
struct LE {
    static void Put16(uint8_t* p, unsigned v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
    static void Put32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
    // The top byte is widened to unsigned first, since shifting a set bit 7 by 24 in an int would
    // reach the sign bit.
    static uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
};
}

CBmpImage::CBmpImage(long xResolution, long yResolution)
{
    SetResolutionValues(int32_t(xResolution), int32_t(yResolution));
}

CBmpImage::~CBmpImage() { Release(); }

// Drops the bitmap and what was derived from it. The file pointer and m_format.palette stay, so
// the open methods replace those themselves.
void CBmpImage::Release()
{
    delete m_pExpanded;
    m_pExpanded = nullptr;
    delete m_pDib;
    m_pDib = nullptr;
    delete m_pPalette;
    m_pPalette = nullptr;
    m_lineStarts.clear();
}

int CBmpImage::GetFormat() { return ImageFormatBmp; }

// Rounds the packed row up to a multiple of 4, so 15 bytes become 16; the result is narrowed to 16
// bits.
short CBmpImage::RowBytes(int width, int pixelType)
{
    return short((TypeRowBytes(width, pixelType) + 3) & ~3);
}

// Checks everything before it sets a member, so a refused format leaves the old one in place. The
// palette in m_format is not touched.
void CBmpImage::SetFormat(const ImageRect* bounds, const ImageResolution* res, int pixelType)
{
    if (BitsOfType(pixelType) == 0)
        ThrowImageException(BMPParamErr);
    // Computed in 64 bits so that a large width cannot overflow: 5 pixels of 24 bits are 120 bits,
    // which round up to 4 words or 16 bytes.
    const int64_t rowBytes = ((int64_t(bounds->Width()) * BitsOfType(pixelType) + 31) / 32) * 4;
    if (bounds->Width() <= 0 || bounds->Height() <= 0)
        ThrowImageException(BMPParamErr);
    CheckPictureWidth(bounds->Width(), pixelType, 4);
    m_bounds = *bounds;
    m_format.type = pixelType;
    m_format.rowBytes = int32_t(rowBytes);
    // Packed types of 1 and 4 bits also get a step of 1, although several of their pixels share a
    // byte.
    m_format.pixelStep = pixelType == 7 ? 3 : pixelType == 6 ? 2 : 1;
    m_format.sampleStep = 1;
    m_resolution = *res;
}

bool CBmpImage::TopDown() const { return m_pDib && m_pDib->GetHeight() < 0; }

long CBmpImage::PictureRow(long y) const
{
    return TopDown() ? y : long(m_bounds.bottom) - 1 - y;
}

// Library bilevel rows hold 1 for white. Files whose colour table puts the darker colour
// first (as most writers do: black, white) hold the same bits; files with white first (as
// this class writes them) hold the complement.
bool CBmpImage::InvertsBits() const
{
    if (m_format.type != 1 || !m_pDib)
        return false;
    const RGBQUAD* t = m_pDib->GetColorTable();
    // With fewer than two colours there is nothing to compare, and the bits are taken as white
    // first, as are two equally bright colours.
    if (m_pDib->GetNumColors() < 2)
        return true;
    return Luma(t[0]) >= Luma(t[1]);
}

void CBmpImage::OpenRead(CComFile* file)
{
    const bool addedBuffer = !file->IsBuffered();
    if (addedBuffer)
        file->SetBufferSize(kBufferSize);
    const bool opened = !file->IsOpen();
    if (opened) {
        try {
            file->Open(CComFile::modeRead);
        } catch (...) {
            if (addedBuffer)
                Quietly(DropBuffer, file);
            throw;
        }
    }
    // Dropped only after the file has opened, so a failed open leaves the previous picture loaded.
    Release();
    m_pFile = file;
    try {
        Seek(0, CComFile::seekStart);
        uint8_t head[14];
        if (Read(head, 14) < 14)
            ThrowImageException(BMPParamErr);
        const uint32_t fileSize = LE::Get32(head + 2), dataOffset = LE::Get32(head + 10);
        // The 14 bytes were read only for the size and offset; the bitmap's Read has to start from
        // the file header again.
        Seek(0, CComFile::seekStart);
        m_pDib = NewOrThrow<CDIBitmap>();
        m_pDib->Read(file);
        const BITMAPINFOHEADER& h = m_pDib->GetBitmapInfo()->bmiHeader;
        // Taken from the header's two fields. The row check below and the run-length decoder both
        // use it as the end of the pixel data.
        m_nPixelBytes = long(fileSize) - long(dataOffset);

        // Compressions other than none (0) and the two run-length codings (1, 2) -- colour
        // masks, embedded JPEG or PNG, Huffman, CMYK, ... -- are valid files this class does
        // not read: refused at opening, never shown as a picture of index 0. So are 32-bit
        // rows. The compression is looked at before the bit count, so that a 16-bit file with
        // colour masks (5-6-5) is told as not supported rather than as damaged.
        if (h.biCompression > 2 || h.biBitCount == 32)
            ThrowImageException(NotSupportFormatErr);
        int type = 0;
        switch (h.biBitCount) {
        case 1: type = 1; break;
        case 4: type = 4; break;
        case 8: type = 5; break;
        case 16: type = 6; break;  // the plain 5-5-5 layout (no colour masks)
        case 24: type = 7; break;
        default: ThrowImageException(BMPParamErr);
        }
        // Coded data only for the bit counts it is defined for.
        if ((h.biCompression == 1 && h.biBitCount != 8) || (h.biCompression == 2 && h.biBitCount != 4))
            ThrowImageException(BMPParamErr);
        const long height = h.biHeight < 0 ? -long(h.biHeight) : long(h.biHeight);
        // The padded row length: 10 pixels of 4 bits are 40 bits, so 2 words or 8 bytes.
        const int64_t stride = ((int64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
        // Uncompressed rows must all lie in the pixel data.
        if (h.biCompression == 0 && stride * height > m_nPixelBytes)
            ThrowImageException(BMPParamErr);
        if (height > 0x7FFFFFFF)
            ThrowImageException(BMPParamErr);
        // Run-length data may describe a picture far larger than the file: its decoded size is
        // bounded before any row is expanded (the bitmap's Read has done so before it looked
        // at anything else). Rows are padded to 4 bytes and their byte count is 16-bit: a
        // wider picture is refused as such.
        CheckDecodedPictureSize(h.biWidth, height, type);
        CheckPictureWidth(h.biWidth, type, 4);

        // A palette object is optional: when it cannot be made from the bitmap, m_pPalette stays
        // null and opening goes on.
        auto* palette = NewOrThrow<CImagePalette>();
        if (palette->CreateFromDIB(m_pDib))
            m_pPalette = palette;
        else
            delete palette;
        m_nDataLength = int32_t(std::min<long>(file->GetLength(), 0x7FFFFFFF));

        ImageRect bounds;
        bounds.right = h.biWidth;
        bounds.bottom = int32_t(height);
        PaletteData* block = RgbQuadsToPaletteData(m_pDib->GetBitmapInfo());
        // A gray ramp turns the palette types 5 and 4 into the gray types 3 and 2. The pixel depth
        // is the same, so rows are still read alike.
        if (IsGrayRampPalette(block) && type == 5)
            type = 3;
        if (IsGrayRampPalette(block) && type == 4)
            type = 2;
        ImageResolution res;
        // If either value is zero, both keep the defaults of ImageResolution.
        if (h.biXPelsPerMeter != 0 && h.biYPelsPerMeter != 0) {
            // 16.16 dots per inch; values beyond its range are held at its ends.
            auto fixed = [](double ppm) {
                const double v = ppm * 0.0254 * 65536.0;
                // The ends are tested before the cast because converting an out-of-range double to
                // int is undefined. An ordinary 2835 per metre is 72.009 per inch and gives
                // 4719181.
                return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
            };
            res.horizontal = fixed(h.biXPelsPerMeter);
            res.vertical = fixed(h.biYPelsPerMeter);
        }
        PaletteFree(m_format.palette);
        // The format owns the block from here on, so a throw from SetFormat does not lose it.
        m_format.palette = block;
        SetFormat(&bounds, &res, type);
        // Must follow SetFormat, since the walk stops at the line count held in m_bounds.
        if (h.biCompression == 1 || h.biCompression == 2)
            BuildLineIndex();
    } catch (...) {
        // Only what this call did to the file is undone: a file that came in open stays open, and
        // a buffer it already had is kept.
        if (opened)
            Quietly(CloseFile, file);
        Release();
        if (addedBuffer)
            Quietly(DropBuffer, file);
        m_pFile = nullptr;
        throw;
    }
    // The rows are served from m_pDib, so the file need not stay open after this.
    if (opened)
        file->Close();
    if (addedBuffer)
        file->SetBufferSize(0);
    m_bReadMode = 1;
}

// Walks the codes once, noting where each file line's codes begin and at which column. A line
// ends at its end-of-line pair or at a move of dy lines down (the lines passed over have no
// codes); an end of bitmap ends the walk. Only lines with codes are listed, so a header that
// promises more lines than the data holds costs nothing (at most one entry per code pair).
void CBmpImage::BuildLineIndex()
{
    const auto* data = static_cast<const uint8_t*>(m_pDib->GetBits());
    const int bits = m_pDib->GetBitmapInfo()->bmiHeader.biBitCount;
    const long lines = long(m_bounds.bottom);
    m_lineStarts.clear();
    long line = 0, pos = 0, x = 0;
    while (line < lines && pos < m_nPixelBytes) {
        m_lineStarts.push_back(RleLine{line, pos, x});
        bool end = false;
        RleMove move;
        pos = DecodeRleLine(data, m_nPixelBytes, pos, bits, 0, 0, nullptr, 0, 0, &end, x, &move);
        if (end)
            break;
        line += move.linesDown;
        x = move.nextX;
    }
}

// The binary search relies on entries being in ascending line order, which BuildLineIndex gives by
// appending as it walks down. Null means the line has no codes of its own.
const CBmpImage::RleLine* CBmpImage::FindLine(long line) const
{
    auto it = std::lower_bound(m_lineStarts.begin(), m_lineStarts.end(), line,
                               [](const RleLine& l, long n) { return l.line < n; });
    return it != m_lineStarts.end() && it->line == line ? &*it : nullptr;
}

// Here line counts lines in file order, so callers holding a picture row pass it through
// PictureRow first.
void CBmpImage::DecodeCodedLine(long line, long x0, long width, uint8_t* out, long outBytes, long outPixel0) const
{
    const auto* data = static_cast<const uint8_t*>(m_pDib->GetBits());
    const int bits = m_pDib->GetBitmapInfo()->bmiHeader.biBitCount;
    const RleLine* l = FindLine(line);
    bool end = false;
    // A line without codes decodes from the end of the data: all its pixels are index 0.
    DecodeRleLine(data, m_nPixelBytes, l ? l->pos : m_nPixelBytes, bits, x0, width, out, outBytes, outPixel0, &end,
                  l ? l->x : 0);
}

// Decodes one file line from pos and stores the columns x0 to x0 + width - 1, starting at pixel
// outPixel0 of out. Returns the position behind the code that ended the line, or size when the
// data ran out. A null out only advances the position, which is how the index is built.
long CBmpImage::DecodeRleLine(const uint8_t* data, long size, long pos, int bits, long x0, long width,
                              uint8_t* out, long outBytes, long outPixel0, bool* endOfBitmap, long startX,
                              RleMove* move)
{
    *endOfBitmap = false;
    if (move)
        *move = RleMove{};
    const long stop = x0 + width;
    // The row's capacity in pixels, two to a byte at 4 bits; each store is checked against it.
    const long outPixels = bits == 4 ? outBytes * 2 : outBytes;
    // Pixels no code reaches (passed over by a move, behind the line's last code) are index 0.
    if (out)
        for (long k = 0; k < width; ++k)
            if (outPixel0 + k >= 0 && outPixel0 + k < outPixels)
                PixelRow::Set(out, outPixel0 + k, bits, 0);
    long x = startX;  // pixels passed in the line
    auto put = [&](unsigned v) {
        if (x >= x0 && x < stop && out) {
            const long o = outPixel0 + (x - x0);
            if (o >= 0 && o < outPixels)
                PixelRow::Set(out, o, bits, v);
        }
        // Counts pixels outside the window too, otherwise those after a clipped part would land in
        // the wrong column.
        ++x;
    };
    while (pos + 1 < size) {
        const unsigned c = data[pos], v = data[pos + 1];
        pos += 2;
        if (c > 0) {
            // At 4 bits the two halves of v alternate, high half first: a count of 5 with 0x12
            // gives 1, 2, 1, 2, 1.
            for (unsigned k = 0; k < c; ++k)
                put(bits == 4 ? ((k & 1) ? (v & 0x0Fu) : (v >> 4)) : v);
        } else if (v == 0) {
            // End of line: move keeps its default values, so the caller takes the next line from
            // those.
            return pos;
        } else if (v == 1) {
            *endOfBitmap = true;
            return pos;
        } else if (v == 2) {
            // A move dx pixels right and dy lines down; moving down ends this line.
            if (pos + 1 >= size)
                return size;
            const long dx = data[pos], dy = data[pos + 1];
            pos += 2;
            x += dx;
            // A move with dy of 0 only skips pixels, and decoding goes on in the same line.
            if (dy > 0) {
                if (move)
                    *move = RleMove{dy, x};
                return pos;
            }
        } else {
            // Literal pixels are padded to an even byte count: 5 pixels of 4 bits fill 3 bytes and
            // occupy 4. Without the padding byte the next code would be read one byte early.
            long run = bits == 4 ? (long(v) + 1) / 2 : long(v);
            run += run & 1;
            // Data that ends inside a literal run gives the pixels it has; the rest keep the index
            // 0 set above.
            const long avail = std::min(run, size - pos);
            for (unsigned k = 0; k < v; ++k) {
                const long byte = bits == 4 ? long(k / 2) : long(k);
                if (byte >= avail)
                    break;
                const unsigned b = data[pos + byte];
                put(bits == 4 ? ((k & 1) ? (b & 0x0Fu) : (b >> 4)) : b);
            }
            pos += avail;
        }
    }
    return size;
}

// Expands byte runs until the output limit or the end of input, and leaves both positions where it
// stopped. A code below 128 copies that many bytes plus one; a higher one repeats the next byte
// 257 - c times, so 2 copies 3 bytes and 254 repeats one byte 3 times.
void CBmpImage::DecodeByteRuns(const uint8_t* in, long inSize, long& inPos, uint8_t* out, long& outPos,
                               long limit)
{
    while (outPos < limit && inPos < inSize) {
        const unsigned c = in[inPos++];
        if (c >= 128) {
            if (inPos >= inSize)
                break;
            const uint8_t v = in[inPos++];
            for (unsigned k = 0; k < 257 - c && outPos < limit; ++k)
                out[outPos++] = v;
        } else {
            for (unsigned k = 0; k < c + 1 && outPos < limit && inPos < inSize; ++k)
                out[outPos++] = in[inPos++];
        }
    }
}

// Fills the band from the loaded bitmap, giving it the picture's format with its own row length.
// The part of its rectangle outside the picture receives no rows or pixels.
void CBmpImage::ReadRows(CImageBuffer* band)
{
    m_bReadMode = 1;
    if (!m_pDib || !m_pDib->GetBits())
        ThrowImageException(BMPParamErr);
    BandRegion region;
    long rowBytes, width, height, startX, startY, clipWidth, clipHeight;
    GetBandGeometry(band, &region, &rowBytes, &width, &height, &startX, &startY, &clipWidth, &clipHeight);
    PixelFormat format = m_format;
    format.rowBytes = int32_t(rowBytes);
    band->SetFormat(format);
    uint8_t* const base = band->GetData();
    const ImageRect& r = region.rect;
    const int bits = BitsOfType(m_format.type);
    // A band starting left of or above the picture gets its first pixel further in: a left of -3
    // puts picture column 0 at band pixel 3.
    const long dstPixel0 = r.left < 0 ? -long(r.left) : 0;
    const long dstRow0 = r.top < 0 ? -long(r.top) : 0;
    const long rows = std::min<long>(clipHeight, height - dstRow0);
    const long span = std::min<long>(clipWidth, width - dstPixel0);
    const auto* data = static_cast<const uint8_t*>(m_pDib->GetBits());
    const DWORD compression = m_pDib->GetBitmapInfo()->bmiHeader.biCompression;
    if (base && rows > 0 && span > 0) {
        for (long j = 0; j < rows; ++j) {
            const long y = startY + j;
            uint8_t* dst = base + (dstRow0 + j) * rowBytes;
            const long line = PictureRow(y);
            if (compression == 0) {
                const uint8_t* src = data + line * m_format.rowBytes;
                PixelRow::Copy(dst, dstPixel0, src, startX, span, bits);
            } else if (compression == 1 || compression == 2) {
                // Each coded line is found through the index, so bands can be read in any order
                // without decoding the lines before them.
                DecodeCodedLine(line, startX, span, dst, rowBytes, dstPixel0);
            }
        }
    }
    // BMP stores blue first, so the samples are turned round once all the rows are in place.
    if (m_format.type == 7)
        band->ReverseSampleOrder();
    if (InvertsBits())
        band->Invert();
}

// Takes over palette in every case, including failure: it is freed at once when file is null and
// otherwise belongs to m_format.
void CBmpImage::OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType, const ImageResolution* res,
                          PaletteData* palette)
{
    if (!file) {
        PaletteFree(palette);
        ThrowImageException(ImageParamErr);
    }
    const bool addedBuffer = !file->IsBuffered();
    if (addedBuffer)
        file->SetBufferSize(kBufferSize);
    PaletteFree(m_format.palette);
    m_format.palette = palette;
    const bool wasOpen = file->IsOpen();
    // Noted before the file is created, so that a later failure removes only a file this call
    // made.
    const bool existed = wasOpen || file->Exists();
    if (!wasOpen) {
        try {
            file->OpenOrCreate(CComFile::modeReadWrite);
        } catch (...) {
            if (addedBuffer)
                Quietly(DropBuffer, file);
            throw;
        }
    }
    Release();
    m_pFile = file;
    try {
        Seek(0, CComFile::seekStart);
        SetFormat(bounds, res, pixelType);
        BITMAPINFO info;
        MakeBitmapInfo(&info, int(bounds->Width()), int(bounds->Height()), &m_format, res);
        BITMAPINFOHEADER& h = info.bmiHeader;
        // The built-in colours go into the header's table only; m_format.palette stays null.
        if ((pixelType == 4 || pixelType == 5) && !palette) {
            // Without colours of its own a palette picture gets the library's built-in ones.
            PaletteData* builtIn = CImagePalette::CreateDefaultData();
            PaletteDataToRgbQuads(builtIn, &info);
            PaletteFree(builtIn);
        }
        // Four-bit pixels can address only 16 colours, so a longer table is cut.
        if (pixelType == 4 && h.biClrUsed > 16)
            h.biClrUsed = h.biClrImportant = 16;
        if ((pixelType == 7 && !palette) || pixelType == 6)
            h.biClrUsed = h.biClrImportant = 0;
        const long colours = long(h.biClrUsed);
        const long rowBytes = m_format.rowBytes;
        // The file header of 14 bytes and the info header of 40, then 4 bytes a colour: 256
        // colours put the pixels at 1078.
        const long offset = 54 + 4 * colours;
        const int64_t pixelBytes = int64_t(rowBytes) * bounds->Height();
        const int64_t fileSize = offset + pixelBytes;
        if (fileSize > 0x7FFFFFFF)
            ThrowImageException(BMPParamErr);

        void* bits = nullptr;
        int owns = 1;
        // For a memory file the bitmap's rows are the file's own bytes, so WriteRows writes
        // straight into it. The length is set before the buffer is fetched because growing it may
        // move the buffer.
        if (file->GetType() == CComFile::typeMemory) {
            if (file->GetLength() < m_nBase + fileSize)
                file->SetLength(long(m_nBase + fileSize));
            bits = static_cast<uint8_t*>(file->GetBuffer()) + m_nBase + offset;
            owns = 0;
        } else {
            // Other files get a separate block, which FinishWrite stores later; at least one byte
            // is requested.
            bits = MemAlloc(size_t(std::max<int64_t>(pixelBytes, 1)), 1);
            if (!bits)
                AfxThrowMemoryException();
            if (m_nBase == 0)
                file->SetLength(long(fileSize));
        }
        m_pDib = new (std::nothrow) CDIBitmap;
        if (!m_pDib) {
            // Until SetBitmapInfo has taken the block, no other object would free it.
            if (owns)
                MemFree(bits);
            AfxThrowMemoryException();
        }
        m_pDib->SetBitmapInfo(&info, bits, owns);
        auto* pal = NewOrThrow<CImagePalette>();
        if (pal->CreateFromDIB(m_pDib))
            m_pPalette = pal;
        else
            delete pal;

        // Laid out byte by byte rather than from the structures, which keeps padding and host byte
        // order out of the file. The first two bytes come out as B and M.
        uint8_t head[54];
        LE::Put16(head, 0x4D42);
        LE::Put32(head + 2, uint32_t(fileSize));
        LE::Put32(head + 6, 0);
        LE::Put32(head + 10, uint32_t(offset));
        LE::Put32(head + 14, 40);
        LE::Put32(head + 18, uint32_t(h.biWidth));
        LE::Put32(head + 22, uint32_t(h.biHeight));
        LE::Put16(head + 26, 1);
        LE::Put16(head + 28, h.biBitCount);
        LE::Put32(head + 30, 0);
        LE::Put32(head + 34, 0);
        LE::Put32(head + 38, uint32_t(h.biXPelsPerMeter));
        LE::Put32(head + 42, uint32_t(h.biYPelsPerMeter));
        LE::Put32(head + 46, h.biClrUsed);
        LE::Put32(head + 50, h.biClrImportant);
        Seek(0, CComFile::seekStart);
        Write(head, 54);
        if (colours > 0)
            Write(info.bmiColors, int(4 * colours));
        FlushStream();
        m_nDataOffset = int32_t(offset);
        m_nDataLength = int32_t(fileSize);
        m_nPixelBytes = long(pixelBytes);
    } catch (...) {
        Release();
        if (addedBuffer)
            Quietly(DropBuffer, file);
        if (!wasOpen) {
            Quietly(CloseFile, file);
            if (!existed)
                Quietly(RemoveFile, file);
        }
        m_pFile = nullptr;
        throw;
    }
    if (addedBuffer)
        file->SetBufferSize(0);
    if (!wasOpen)
        file->Close();
    // WriteRows sets this to 0, and FinishWrite stores pixels only while it is 0.
    m_bReadMode = 1;
}

// Copies the band's rows into the bitmap, clipped at the right and bottom. Unlike ReadRows it
// refuses a band that starts left of or above the picture.
void CBmpImage::WriteRows(CImageBuffer* band)
{
    m_bReadMode = 0;
    if (!m_pDib || !m_pDib->GetBits() || !band->GetData())
        ThrowImageException(BMPParamErr);
    const BandRegion region = band->Region();
    const ImageRect& r = region.rect;
    if (r.left < 0 || r.top < 0)
        ThrowImageException(ImageParamErr);
    const long rows = std::min<long>(m_bounds.bottom, r.bottom) - r.top;
    const long span = std::min<long>(m_bounds.right, r.right) - r.left;
    const int bits = BitsOfType(m_format.type);
    const long bandRowBytes = band->Format().rowBytes;
    const int64_t bandBytes = int64_t(MemSize(band->GetData()));
    // The last row needs only the bytes its pixels use, not a full row length: 10 pixels of 1 bit
    // need 2 bytes. A mismatch is refused before the band is changed.
    if (band->Format().type != m_format.type ||
        (rows > 0 && span > 0 &&
         (int64_t(rows - 1) * bandRowBytes + (int64_t(span) * bits + 7) / 8 > bandBytes ||
          (int64_t(span) * bits + 7) / 8 > bandRowBytes)))
        ThrowImageException(ImageParamErr);
    const bool invert = m_format.type == 1;
    // The band itself is put into file form for the copy and turned back below, so the caller gets
    // its samples back unchanged. Bilevel rows are complemented because this class writes white
    // first.
    if (m_format.type == 7)
        band->ReverseSampleOrder();
    if (invert)
        band->Invert();
    auto* data = static_cast<uint8_t*>(m_pDib->GetBits());
    for (long j = 0; j < rows && span > 0; ++j) {
        const long y = r.top + j;
        // New bitmaps are bottom up: in a picture of 10 rows, row 0 goes to the tenth stored row.
        PixelRow::Copy(data + (long(m_bounds.bottom) - 1 - y) * m_format.rowBytes, r.left,
                   band->GetData() + j * bandRowBytes, 0, span, bits);
    }
    BandRegion updated = region;
    updated.imageWidth = int32_t(m_bounds.Width());
    updated.imageHeight = int32_t(m_bounds.Height());
    band->SetRegion(updated);
    if (m_format.type == 7)
        band->ReverseSampleOrder();
    if (invert)
        band->Invert();
}

// Stores the pixel block behind the headers. A memory file already holds its pixels, so it only
// takes the base class step, which runs in every case.
void CBmpImage::FinishWrite()
{
    if (m_bReadMode == 0 && m_pFile && m_pFile->GetType() != CComFile::typeMemory && m_pDib) {
        Seek(m_nDataOffset, CComFile::seekStart);
        const char* p = static_cast<const char*>(m_pDib->GetBits());
        long left = m_nPixelBytes;
        while (left > 0) {
            // The write count is an int, so a large block goes out in pieces of at most 1 << 30
            // bytes.
            const int n = int(std::min<long>(left, 1 << 30));
            Write(p, n);
            p += n;
            left -= n;
        }
        FlushStream();
    }
    CComImage::FinishWrite();
}

int CBmpImage::Draw(CDC* dc, const RECT* dest, const ImageRect* src)
{
    CDIBitmap* dib = GetDIBitmap(nullptr);
    if (!dib)
        return 0;
    RECT s;
    // A null src draws the whole picture.
    const ImageRect& from = src ? *src : m_bounds;
    s.left = from.left;
    s.top = from.top;
    s.right = from.right;
    s.bottom = from.bottom;
    return dib->Draw(dc, dest, &s);
}

// Returns a bitmap that can be drawn; it stays owned by this object and lives until Release, so
// callers must not delete it. The rectangle is ignored.
CDIBitmap* CBmpImage::GetDIBitmap(const ImageRect*)
{
    if (!m_pDib)
        ThrowImageException(ImageParamErr);
    const BITMAPINFOHEADER& h = m_pDib->GetBitmapInfo()->bmiHeader;
    if (h.biCompression == 0)
        return m_pDib;
    // The expanded copy is kept, so repeated drawing decodes the picture only once.
    if (m_pExpanded)
        return m_pExpanded;
    // Coded rows cannot be drawn: expand them once into plain bottom-up rows.
    BITMAPINFO info;
    std::memcpy(&info, m_pDib->GetBitmapInfo(), sizeof(BITMAPINFO));
    info.bmiHeader.biCompression = 0;
    // Positive even when the coded height was negative, because the rows below are stored bottom
    // up.
    info.bmiHeader.biHeight = m_bounds.bottom;
    info.bmiHeader.biSizeImage = 0;
    const long rowBytes = m_format.rowBytes;
    auto* rows = static_cast<uint8_t*>(MemAlloc(size_t(rowBytes) * size_t(m_bounds.bottom) + 1, 1));
    if (!rows)
        AfxThrowMemoryException();
    if (h.biCompression == 1 || h.biCompression == 2) {
        // PictureRow finds the coded line, while the output offset places the last picture row
        // first.
        for (long y = 0; y < m_bounds.bottom; ++y)
            DecodeCodedLine(PictureRow(y), 0, m_bounds.right, rows + (long(m_bounds.bottom) - 1 - y) * rowBytes,
                            rowBytes, 0);
    }
    auto* dib = new (std::nothrow) CDIBitmap;
    if (!dib) {
        MemFree(rows);
        AfxThrowMemoryException();
    }
    // From here the bitmap owns the rows; before this they had to be freed by hand on failure.
    dib->SetBitmapInfo(&info, rows, 1);
    m_pExpanded = dib;
    return dib;
}
