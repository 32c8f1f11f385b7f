#include "Image/CTiffImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "Image/CComFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/CheckedSize.h"
#include "Image/CTiffIfd.h"
#include "Image/CTiffIfdBuilder.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "Image/PixelRowCopy.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

namespace {
constexpr int kBufferSize = 16384;
constexpr uint16_t kInfoTag = 2002;

void Quietly(CComFile* f, void (*fn)(CComFile*))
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

// First value of a tag, or def when the directory has no such entry.
int64_t ValueOr(CTiffIfd* ifd, uint16_t tag, int64_t def)
{
    CTiffTag* e = ifd->Find(tag);
    return e ? int64_t(e->GetValue(1)) : def;
}

// Dots per inch as 16.16; values beyond its range are held at its ends.
int32_t Fixed1616(double dpi)
{
    const double v = dpi * 65536.0;
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}

// What a directory says about its coding and layout, read from the raw entries before the
// structure layer parses them: a directory holding entries that layer refuses (a value outside
// the file, a field type TIFF does not have) still tells its compression and whether it is
// tiled.
struct DirectoryScreen {
    bool known = false;         // the directory could be read
    int64_t compression = 1;    // Compression (1 when absent)
    bool tiles = false;         // any of TileWidth, TileLength, TileOffsets, TileByteCounts
    bool strips = false;        // StripOffsets
};

DirectoryScreen ScreenDirectory(CComFile* file, long ifdOffset)
{
    DirectoryScreen out;
    const long length = file->GetLength();
    uint8_t head[8];
    file->Seek(0, CComFile::seekStart);
    if (length < 8 || file->Read(head, 8) < 8)
        return out;
    const bool ii = head[0] == 'I' && head[1] == 'I', mm = head[0] == 'M' && head[1] == 'M';
    if (!ii && !mm)
        return out;
    auto get = [ii](const uint8_t* p, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = ii ? v | uint32_t(p[i]) << (8 * i) : v << 8 | p[i];
        return v;
    };
    const int64_t at = ifdOffset != 0 ? ifdOffset : int64_t(get(head + 4, 4));
    uint8_t countBytes[2];
    if (at < 0 || at + 2 > length)
        return out;
    file->Seek(long(at), CComFile::seekStart);
    if (file->Read(countBytes, 2) < 2)
        return out;
    const int n = int(get(countBytes, 2));
    if (at + 2 + 12 * int64_t(n) > length)
        return out;
    std::vector<uint8_t> entries(size_t(12 * n));
    if (n > 0 && file->Read(entries.data(), 12 * n) < 12 * n)
        return out;
    for (int i = 0; i < n; ++i) {
        const uint8_t* e = entries.data() + 12 * i;
        const uint32_t tag = get(e, 2), type = get(e + 2, 2), count = get(e + 4, 4);
        if (tag == 259 && count >= 1 && (type == 3 || type == 4))
            out.compression = type == 3 ? get(e + 8, 2) : get(e + 8, 4);
        else if (tag >= 322 && tag <= 325)
            out.tiles = true;
        else if (tag == 273)
            out.strips = true;
    }
    out.known = true;
    return out;
}

// Bytes with their bit order reversed, for pictures stored lowest bit first (FillOrder 2).
struct BitReversal {
    uint8_t table[256];
    BitReversal()
    {
        for (int v = 0; v < 256; ++v) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (v & (1 << b))
                    r |= uint8_t(0x80 >> b);
            table[v] = r;
        }
    }
    void Apply(uint8_t* p, int64_t n) const
    {
        for (int64_t i = 0; i < n; ++i)
            p[i] = table[p[i]];
    }
};
const BitReversal kBitReversal;

void ReadExactly(CComFile* file, long pos, void* dst, int64_t n)
{
    file->Seek(pos, CComFile::seekStart);
    auto* p = static_cast<char*>(dst);
    while (n > 0) {
        const int k = int(std::min<int64_t>(n, 1 << 30));
        if (file->Read(p, k) < k)
            ThrowImageException(TIFFDataErr);  // the file ends inside the picture data
        p += k;
        n -= k;
    }
}
}

CTiffImage::CTiffImage(long xResolution, long yResolution)
{
    SetResolutionValues(int32_t(xResolution), int32_t(yResolution));
}

CTiffImage::~CTiffImage()
{
    delete m_pJpeg;
    delete m_pIfd;
}

int CTiffImage::GetFormat() { return ImageFormatTiff; }

bool CTiffImage::IsDamaged() const { return m_bDamaged || (m_pJpeg && m_pJpeg->IsDamaged()); }

void CTiffImage::SetIfdPosition(long offset, short subfileType)
{
    m_nBase = int32_t(offset);
    m_nSubfileType = subfileType;
}

void CTiffImage::OpenRead(CComFile* file)
{
    const bool addedBuffer = !file->IsBuffered();
    if (addedBuffer)
        file->SetBufferSize(kBufferSize);
    m_pFile = file;
    const bool opened = !file->IsOpen();
    try {
        if (opened)
            file->Open(CComFile::modeRead);
        delete m_pIfd;
        m_pIfd = nullptr;
        m_strips.clear();
        // Codings and layouts this class does not read are told as such, also when the
        // directory holds entries the structure layer would refuse first.
        const DirectoryScreen screen = ScreenDirectory(file, m_nBase);
        if (screen.known && screen.compression != 1 && screen.compression != 6)
            ThrowImageException(TIFFNotSupportCompressionErr);
        if (screen.known && screen.tiles && !screen.strips)
            ThrowImageException(TIFFNotSupportModeErr);
        file->Seek(m_nBase, CComFile::seekStart);
        m_pIfd = new (std::nothrow) CTiffIfd;
        if (!m_pIfd)
            AfxThrowMemoryException();
        m_pIfd->Read(file, m_nBase);
        const long length = file->GetLength();
        m_nDataLength = int32_t(std::min<long>(length, INT32_MAX));

        CTiffIfd* d = m_pIfd;
        const int64_t width = ValueOr(d, 256, -1), height = ValueOr(d, 257, -1);
        const int64_t photometric = ValueOr(d, 262, -1), bits = ValueOr(d, 258, -1);
        m_nSubfileType = int32_t(uint32_t(ValueOr(d, 254, 0xFFFFFFFF)));
        const int64_t compression = ValueOr(d, 259, 1);
        m_nCompression = int16_t(compression);
        if (compression != 1 && compression != 6)
            ThrowImageException(TIFFNotSupportCompressionErr);
        if (bits != 1 && bits != 8)
            ThrowImageException(TIFFNotSupportModeErr);

        // The picture-information block: bytes, at most 65,535 of them.
        CTiffTag* info = d->Find(kInfoTag);
        if (info && (info->GetCount() > 0xFFFF || !dynamic_cast<CTiffByteTag*>(info) || !info->HasValues()))
            ThrowImageException(TIFFBadTagErr);
        SetInfoBlock(nullptr, 0);
        if (info && info->GetCount() > 0) {
            std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(info->GetCount())]());
            if (!block)
                AfxThrowMemoryException();
            info->GetData(block.get());
            SetInfoBlock(block.get(), uint16_t(info->GetCount()));
        }

        int type = 0;
        switch (photometric) {
        case 0: case 1: type = bits == 1 ? 1 : 3; break;
        case 2: type = 7; break;
        case 6:
            // YCbCr samples are read only through the JPEG coding; the error names the colour
            // mode, so the user learns why this compression is refused here.
            if (compression != 6)
                throw new CImageException(TIFFNotSupportCompressionErr, ImageErrorDetailYCbCr);
            type = 7;
            break;
        case 3: type = 5; break;
        default: ThrowImageException(TIFFNotSupportModeErr);
        }
        // RGB and palette rows are not laid out in single bits.
        if ((type == 7 || type == 5) && bits == 1)
            ThrowImageException(TIFFNotSupportModeErr);
        const int64_t samples = ValueOr(d, 277, 1);
        const int need = type == 7 ? 3 : 1;
        if (samples < need || (bits == 1 && samples != 1) || (ValueOr(d, 284, 1) != 1 && samples > 1))
            ThrowImageException(TIFFNotSupportModeErr);
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
            ThrowImageException(TIFFNotSupportModeErr);
        // Bits stored lowest first in each byte (FillOrder 2) are read in reverse; coded data
        // stored that way is not read.
        const int64_t fillOrder = ValueOr(d, 266, 1);
        if (fillOrder == 2 && compression != 1)
            ThrowImageException(TIFFNotSupportModeErr);
        const int64_t imageRow = type == 1 ? (width + 7) / 8 : width * need;
        // Strips may share their bytes: the picture's size is bounded before a row buffer is
        // sized by it, and before its width is looked at (a JPEG-coded picture's once its
        // stream has shown the directory's size, below). Band row byte counts are 16-bit
        // throughout the library: a wider picture is refused as such.
        if (compression == 1)
            CheckDecodedPictureSize(width, height, type);
        CheckPictureWidth(width, type);

        ImageResolution res;
        if (d->Find(282))
            res.horizontal = Fixed1616(d->GetFloatOf(282, 1));
        if (d->Find(283))
            res.vertical = Fixed1616(d->GetFloatOf(283, 1));

        PaletteData* palette = nullptr;
        if (type == 5) {
            // A palette picture is indices into its ColorMap: without one (or with one too
            // short to hold a colour) its indices have no colours, and any shown would be false.
            CTiffTag* map = d->Find(320);
            if (!map || map->GetCount() < 3)
                ThrowImageException(TIFFBadTagErr);
            {
                const int n = std::min(map->GetCount() / 3, 256);
                if (n > 0) {
                    // Held until the picture takes it: a ColorMap whose values cannot be read
                    // (stored as SSHORT, say) throws while it is filled.
                    std::unique_ptr<PaletteData, PaletteData* (*)(PaletteData*)> held(PaletteAlloc(n), &PaletteFree);
                    if (!held)
                        AfxThrowMemoryException();
                    unsigned char* e = PaletteEntries(held.get());
                    // The high byte of each 16-bit colour: 0xFF80 gives 0xFF, c x 257 gives c.
                    for (int i = 0; i < n; ++i)
                        for (int c = 0; c < 3; ++c)
                            e[3 * i + c] = uint8_t(map->GetValue(c * (map->GetCount() / 3) + i + 1) / 256);
                    palette = held.release();
                }
            }
        } else if (type == 3) {
            palette = GrayRampPaletteData();
        }
        m_bounds = ImageRect{0, 0, int32_t(width), int32_t(height)};
        PaletteFree(m_format.palette);
        m_format.palette = palette;
        m_format.type = type;
        m_format.rowBytes = int32_t(imageRow);
        m_format.pixelStep = type == 7 ? 3 : 1;
        m_format.sampleStep = 1;
        m_resolution = res;
        m_nBits = int(bits);
        m_nFileSamples = int(samples);
        m_nPhotometric = int(photometric);
        m_nFileRowBytes = (width * samples * bits + 7) / 8;
        m_bReverseBits = fillOrder == 2;
        delete m_pJpeg;
        m_pJpeg = nullptr;
        if (compression == 1) {
            CheckLayout();
        } else {
            // The JPEG stream starts at the first strip offset, inside the file.
            CTiffTag* offsets = d->Find(273);
            if (!offsets || offsets->GetCount() < 1)
                ThrowImageException(TIFFBadTagErr);
            const int64_t so = offsets->GetValue(1);
            if (so <= 0)
                ThrowImageException(TIFFBadTagErr);
            if (so >= length)
                ThrowImageException(TIFFDataErr);  // the coded data lie past the file's end
            m_nJpegOffset = long(so);
            // The stream's frame header must give the directory's size and colour before
            // anyone sizes a buffer by the directory's numbers.
            OpenJpegStream();
        }
        // A JPEG stream may be cut: the picture's size is bounded before a row buffer is sized by it.
        CheckDecodedPictureSize(width, height, type);
    } catch (...) {
        if (opened)
            Quietly(file, CloseFile);
        if (addedBuffer)
            Quietly(file, DropBuffer);
        m_pFile = nullptr;
        throw;
    }
    if (opened)
        file->Close();
    if (addedBuffer)
        file->SetBufferSize(0);
}

// Every strip the picture needs is listed and lies in the stream.
void CTiffImage::CheckLayout()
{
    CTiffTag* offsets = m_pIfd->Find(273);
    if (!offsets)
        ThrowImageException(TIFFBadTagErr);
    const int64_t height = m_bounds.bottom;
    int64_t rps = ValueOr(m_pIfd, 278, height);
    if (rps <= 0)
        ThrowImageException(TIFFBadTagErr);
    rps = std::min(rps, height);
    const int64_t strips = (height + rps - 1) / rps;
    if (strips > offsets->GetCount())
        ThrowImageException(TIFFBadTagErr);
    const int64_t length = m_pFile->GetLength();
    m_strips.resize(size_t(strips));
    for (int64_t s = 0; s < strips; ++s) {
        const int64_t so = offsets->GetValue(int(s + 1));
        const int64_t rows = std::min(rps, height - s * rps);
        if (so + rows * m_nFileRowBytes > length)
            ThrowImageException(TIFFDataErr);  // the strip's rows are not all in the file
        m_strips[size_t(s)] = uint32_t(so);
    }
    m_nRowsPerStrip = long(rps);
}

void CTiffImage::ReadRows(CImageBuffer* band)
{
    if (!m_pIfd || !m_pFile)
        ThrowImageException(ImageParamErr);
    if (m_nCompression == 6) {
        ReadJpegRows(band);
        return;
    }
    if (m_nCompression != 1 || m_strips.empty())
        ThrowImageException(TIFFNotSupportCompressionErr);
    BandRegion region;
    long rowBytes, width, height, startX, startY, clipWidth, clipHeight;
    GetBandGeometry(band, &region, &rowBytes, &width, &height, &startX, &startY, &clipWidth, &clipHeight);
    PixelFormat format = m_format;
    format.rowBytes = int32_t(rowBytes);
    band->SetFormat(format);
    uint8_t* const base = band->GetData();
    const ImageRect& r = region.rect;
    const long dstRow0 = r.top < 0 ? -long(r.top) : 0;
    const long dstPix0 = r.left < 0 ? -long(r.left) : 0;
    const long rows = std::min<long>(clipHeight, height - dstRow0);
    const long span = std::min<long>(clipWidth, width - dstPix0);
    const int imageSamples = m_format.type == 7 ? 3 : 1;
    const int extra = m_nFileSamples - imageSamples;
    const bool wholeRows = r.left == 0 && r.right == m_bounds.right && extra == 0 &&
                           rowBytes == m_format.rowBytes;
    std::vector<uint8_t> scratch;
    if (base && rows > 0 && span > 0) {
        long done = 0;
        while (done < rows) {
            const long y = startY + done;
            const long strip = y / m_nRowsPerStrip, inRow = y % m_nRowsPerStrip;
            const long n = std::min(m_nRowsPerStrip - inRow, rows - done);
            const int64_t so = int64_t(m_strips[size_t(strip)]) + inRow * m_nFileRowBytes;
            uint8_t* dst = base + (dstRow0 + done) * rowBytes;
            if (wholeRows) {
                ReadExactly(m_pFile, long(so), dst, int64_t(n) * rowBytes);
                if (m_bReverseBits)
                    kBitReversal.Apply(dst, int64_t(n) * rowBytes);
            } else if (m_nBits == 1) {
                const long first = startX / 8, bitOff = startX % 8;
                const long bytes = (bitOff + span + 7) / 8;
                scratch.resize(size_t(bytes));
                for (long k = 0; k < n; ++k, dst += rowBytes) {
                    ReadExactly(m_pFile, long(so + k * m_nFileRowBytes + first), scratch.data(), bytes);
                    if (m_bReverseBits)
                        kBitReversal.Apply(scratch.data(), bytes);
                    PixelRow::Copy(dst, dstPix0, scratch.data(), bitOff, span, 1);
                }
            } else {
                const long bytes = span * m_nFileSamples;
                scratch.resize(size_t(bytes));
                for (long k = 0; k < n; ++k, dst += rowBytes) {
                    ReadExactly(m_pFile, long(so + k * m_nFileRowBytes + int64_t(startX) * m_nFileSamples),
                                scratch.data(), bytes);
                    if (m_bReverseBits)
                        kBitReversal.Apply(scratch.data(), bytes);
                    uint8_t* out = dst + dstPix0 * imageSamples;
                    if (extra == 0) {
                        std::memcpy(out, scratch.data(), size_t(bytes));
                    } else {
                        const uint8_t* in = scratch.data();
                        for (long x = 0; x < span; ++x, in += m_nFileSamples, out += imageSamples)
                            std::memcpy(out, in, size_t(imageSamples));
                    }
                }
            }
            done += n;
        }
    }
    if (m_nPhotometric == 0)
        band->Invert();
}

// A JPEG image over the picture's stream, based at the JPEG stream's start, with its headers
// read. The directory's size and layout must hold: a stream of another size or colour would
// leave rows of a band unfilled or overrun them, and a directory claiming more rows than the
// stream holds would have buffers sized for rows that never come.
std::unique_ptr<CJpegImage> CTiffImage::OpenJpegStream()
{
    auto jpeg = std::unique_ptr<CJpegImage>(new (std::nothrow) CJpegImage(ImageResolution{0x00480000, 0x00480000}));
    if (!jpeg)
        AfxThrowMemoryException();
    jpeg->SetStreamNotOwned(1);
    jpeg->SetStreamBase(m_nJpegOffset);
    jpeg->OpenRead(m_pFile);
    ImageRect b;
    jpeg->GetBounds(&b);
    PixelFormat f;
    jpeg->GetPixelFormat(&f);
    if (b.right != m_bounds.right || b.bottom != m_bounds.bottom || f.type != m_format.type)
        ThrowImageException(TIFFNotSupportModeErr);
    return jpeg;
}

// The picture is one JPEG stream: a JPEG image over the same stream decodes it; bands then
// come top to bottom as the JPEG image needs them.
void CTiffImage::ReadJpegRows(CImageBuffer* band)
{
    if (!m_pJpeg)
        m_pJpeg = OpenJpegStream().release();
    m_pJpeg->ReadRows(band);
    // The band carries the TIFF picture's format (the JPEG image's grey ramp or none).
    PixelFormat format = band->Format();
    format.palette = m_format.palette;
    band->SetFormat(format);
}

void CTiffImage::OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType, const ImageResolution* res,
                           PaletteData* palette)
{
    if (!file) {
        PaletteFree(palette);
        ThrowImageException(ImageParamErr);
    }
    const bool addedBuffer = !file->IsBuffered();
    if (addedBuffer)
        file->SetBufferSize(kBufferSize);
    m_pFile = file;
    PaletteFree(m_format.palette);
    m_format.palette = palette;
    const bool wasOpen = file->IsOpen();
    bool existed = true;
    try {
        existed = wasOpen || file->Exists();
        if (!wasOpen)
            file->OpenOrCreate(CComFile::modeReadWrite);
        delete m_pIfd;
        m_pIfd = nullptr;
        m_strips.clear();
        int photometric = 0;
        switch (pixelType) {
        case 1: case 3: photometric = 1; break;
        case 5: photometric = 3; break;
        case 7: photometric = 2; break;
        default: ThrowImageException(TIFFNotSupportModeErr);
        }
        // Width and height are written as SHORT entries.
        if (bounds->Width() <= 0 || bounds->Height() <= 0 || bounds->Width() > 0xFFFF ||
            bounds->Height() > 0xFFFF)
            ThrowImageException(ImageParamErr);
        const int width = int(bounds->Width()), height = int(bounds->Height());
        const int64_t rowBytes = TypeRowBytes(width, pixelType);
        m_bounds = *bounds;
        m_format.type = pixelType;
        m_format.rowBytes = int32_t(rowBytes);
        m_format.pixelStep = pixelType == 7 ? 3 : 1;
        m_format.sampleStep = 1;
        m_resolution = *res;
        const short bits = TypeBitsPerSample(pixelType), samples = TypeSamplesPerPixel(pixelType);
        CTiffIfdBuilder builder(width, height, short(photometric), bits);
        builder.SetSubfileType(short(m_nSubfileType));
        builder.SetPlanarConfig(1);
        builder.SetSamplesPerPixel(samples);
        builder.SetCompression(1);
        builder.SetResolution(float(res->horizontal / 65536.0), float(res->vertical / 65536.0));
        builder.SetPalette(palette);
        unsigned short infoLength = 0;
        const void* info = GetInfoBlockData(&infoLength);
        if (info && infoLength > 0)
            builder.SetPrivateTag(short(kInfoTag), info, infoLength);
        file->Seek(m_nBase, CComFile::seekStart);
        m_pIfd = builder.Build();
        m_pIfd->SetNextIfd(m_nNextForWrite);
        m_pIfd->Write(file, 1, m_nBase);
        m_pIfd->Write(file, 0, m_nBase);
        const int64_t total = int64_t(m_pIfd->GetDataEnd()) - m_nBase + int64_t(height) * rowBytes;
        m_nDataLength = int32_t(std::min<int64_t>(total, INT32_MAX));
        if (file->GetType() != CComFile::typeMemory && m_nBase == 0)
            file->SetLength(long(total));
        if (pixelType == 3 && !m_format.palette)
            m_format.palette = GrayRampPaletteData();
        m_nBits = bits;
        m_nFileSamples = samples;
        m_nPhotometric = photometric;
        m_nFileRowBytes = rowBytes;
        m_bReverseBits = false;
        m_nRowsPerStrip = height;
        m_strips.assign(1, m_pIfd->GetValueOf(273, 1));
        m_nCompression = 1;
        file->Flush();
    } catch (...) {
        if (addedBuffer)
            Quietly(file, DropBuffer);
        if (!wasOpen) {
            Quietly(file, CloseFile);
            if (m_nSubfileType == 0 && !existed)
                Quietly(file, RemoveFile);
        }
        m_pFile = nullptr;
        throw;
    }
    if (addedBuffer)
        file->SetBufferSize(0);
    if (!wasOpen)
        file->Close();
}

void CTiffImage::WriteRows(CImageBuffer* band)
{
    if (!m_pIfd || !m_pFile || m_strips.empty() || !band->GetData())
        ThrowImageException(ImageParamErr);
    const BandRegion region = band->Region();
    const ImageRect& r = region.rect;
    if (r.left < 0 || r.top < 0 || band->Format().type != m_format.type)
        ThrowImageException(ImageParamErr);
    const long rows = std::min<long>(m_bounds.bottom, r.bottom) - r.top;
    const long span = std::min<long>(m_bounds.right, r.right) - r.left;
    const long bandRow = band->Format().rowBytes;
    const int bits = m_format.type == 7 ? 24 : (m_format.type == 1 ? 1 : 8);
    if (rows > 0 && span > 0 &&
        ((int64_t(span) * bits + 7) / 8 > bandRow ||
         int64_t(rows - 1) * bandRow + (int64_t(span) * bits + 7) / 8 > int64_t(MemSize(band->GetData()))))
        ThrowImageException(ImageParamErr);
    const bool wholeRows = r.left == 0 && span == m_bounds.right && bandRow == m_format.rowBytes;
    std::vector<uint8_t> scratch;
    const uint8_t* src = band->GetData();
    long done = 0;
    while (rows > 0 && span > 0 && done < rows) {
        const long y = r.top + done;
        const long strip = y / m_nRowsPerStrip, inRow = y % m_nRowsPerStrip;
        const long n = std::min(m_nRowsPerStrip - inRow, rows - done);
        const int64_t so = int64_t(m_strips[size_t(strip)]) + inRow * m_nFileRowBytes;
        if (wholeRows) {
            m_pFile->Seek(long(so), CComFile::seekStart);
            m_pFile->Write(src + done * bandRow, int(int64_t(n) * bandRow));
        } else if (bits == 1) {
            // Bits of the file's row outside the band keep their values.
            const long first = r.left / 8, bytes = (r.left % 8 + span + 7) / 8;
            scratch.assign(size_t(bytes), 0);
            for (long k = 0; k < n; ++k) {
                const long pos = long(so + k * m_nFileRowBytes + first);
                m_pFile->Seek(pos, CComFile::seekStart);
                m_pFile->Read(scratch.data(), int(bytes));
                PixelRow::Copy(scratch.data(), r.left % 8, src + (done + k) * bandRow, 0, span, 1);
                m_pFile->Seek(pos, CComFile::seekStart);
                m_pFile->Write(scratch.data(), int(bytes));
            }
        } else {
            const long step = bits / 8;
            for (long k = 0; k < n; ++k) {
                m_pFile->Seek(long(so + k * m_nFileRowBytes + int64_t(r.left) * step), CComFile::seekStart);
                m_pFile->Write(src + (done + k) * bandRow, int(span * step));
            }
        }
        done += n;
    }
    m_pFile->Flush();
    BandRegion updated = region;
    updated.imageWidth = int32_t(m_bounds.Width());
    updated.imageHeight = int32_t(m_bounds.Height());
    band->SetRegion(updated);
}

long CTiffImage::LinkNextIfdAtEnd()
{
    if (!m_pFile || !m_pIfd)
        ThrowImageException(ImageParamErr);
    const bool opened = !m_pFile->IsOpen();
    if (opened)
        m_pFile->Open(CComFile::modeRead);
    long end = 0;
    try {
        end = m_pFile->GetLength();
    } catch (...) {
        if (opened)
            Quietly(m_pFile, CloseFile);
        throw;
    }
    m_nReplacedLink = m_pIfd->GetNextIfd();
    m_pIfd->SetNextIfd(end);
    if (opened)
        m_pFile->Close();
    return end;
}

void CTiffImage::WriteNextIfdLink()
{
    if (!m_pFile || !m_pIfd)
        ThrowImageException(ImageParamErr);
    const bool opened = !m_pFile->IsOpen();
    if (opened)
        m_pFile->Open(CComFile::modeReadWrite);
    try {
        m_pIfd->WriteNextLink(m_pFile);
    } catch (...) {
        if (opened)
            Quietly(m_pFile, CloseFile);
        throw;
    }
    if (opened)
        m_pFile->Close();
}
