/*
 * Holds what every picture format has in common: the stream, the pixel layout, the palettes, the
 * information block and the way from stored rows to the screen. CreateByFormat picks a concrete
 * class, whose OpenRead or OpenWrite must supply the stream, bounds and pixel format before the
 * rest is useful. Draw asks GetDIBitmap for a bitmap, which has ReadRows fill a band, lays the
 * band out as Windows expects and caches the result in m_pDib. The instances share one default
 * palette, created and destroyed by counting constructions and destructions.
 */
#include "Image/CComImage.h"

#include <cstring>
#include <new>

#include "Image/CBmpImage.h"
#include "Image/CComFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/CRawImage.h"
#include "Image/CX3KImage.h"
#include "Image/CTiffImage.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "JColor.h"
#include "Win32/CDC.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CException.h"
#include "Win32/CImagePalette.h"
#include "Win32/CMemoryException.h"

namespace {
// Counts fully built images, plus the one under construction. It and the palette below are plain
// variables, so images must not be built or destroyed on two threads at once.
int g_instances = 0;
CImagePalette* g_defaultPalette = nullptr;

// Turns a null from the non-throwing new into the library's shared memory exception, so callers
// need no null check. An exception raised by the constructor of T passes through unchanged.
template <typename T, typename... A>
T* NewOrThrow(A&&... args)
{
    T* p = new (std::nothrow) T(std::forward<A>(args)...);
    if (!p)
        AfxThrowMemoryException();
    return p;
}

// The classes of the formats the factory makes. Each format class adds its line here.
CComImage* MakeRaw(const ImageResolution& res) { return new CRawImage(res); }
CComImage* MakeTiff(const ImageResolution& res) { return new CTiffImage(res.horizontal, res.vertical); }
CComImage* MakeBmp(const ImageResolution& res) { return new CBmpImage(res.horizontal, res.vertical); }

// Pairs a format code with its maker. CreateByFormat takes the first entry that matches, so a code
// should stand here once.
struct FactoryEntry {
    int format;
    CComImage* (*make)(const ImageResolution&);
};
const FactoryEntry kFactory[] = {
    {ImageFormatRaw, MakeRaw},
    {ImageFormatJpeg, [](const ImageResolution& res) -> CComImage* { return new CJpegImage(res); }},
    {ImageFormatX3K, [](const ImageResolution& res) -> CComImage* { return new CX3KImage(res); }},
    {ImageFormatBmp, MakeBmp},
    {ImageFormatTiff, MakeTiff},
};
}

// A constructor that raises gets no destructor call, so each failure path below must take back its
// own share of the count. Otherwise the count would never return to zero and the default palette
// would outlive the last image.
CComImage::CComImage()
{
    ++g_instances;
    if (!g_defaultPalette) {
        auto* palette = new (std::nothrow) CImagePalette;
        if (!palette) {
            --g_instances;
            AfxThrowMemoryException();
        }
        palette->CreateDefault();
        g_defaultPalette = palette;
    }
    // Each successful JColor_Init is matched by the JColor_Term in the destructor; after a failed
    // one no JColor_Term is called. If this was the only image, the palette made just above goes
    // too.
    if (!JColor_Init()) {
        if (--g_instances == 0) {
            delete g_defaultPalette;
            g_defaultPalette = nullptr;
        }
        AfxThrowMemoryException();
    }
}

CComImage::~CComImage()
{
    delete m_pDib;
    m_pDib = nullptr;
    delete m_pPalette;
    m_pPalette = nullptr;
    m_format.palette = PaletteFree(m_format.palette);
    // Removal needs the stream object, so it comes before the delete. It does not depend on
    // ownership: a stream the image does not own is still removed when the flag is 1. An error is
    // dropped because a destructor must not raise.
    if (m_pFile && m_bRemoveFile == 1) {
        try {
            m_pFile->Remove();
        } catch (CException* e) {
            e->Delete();
        }
    }
    if (m_pFile && m_bFileNotOwned == 0)
        delete m_pFile;
    m_pFile = nullptr;
    if (--g_instances == 0) {
        delete g_defaultPalette;
        g_defaultPalette = nullptr;
    }
    m_pInfoBlock = MemFree(m_pInfoBlock);
    JColor_Term();
}

CImagePalette* CComImage::SharedDefaultPalette() { return g_defaultPalette; }
int CComImage::InstanceCount() { return g_instances; }

void CComImage::SetResolutionValues(int32_t horizontal, int32_t vertical)
{
    m_resolution.horizontal = horizontal;
    m_resolution.vertical = vertical;
}

int CComImage::GetFormat() { return -1; }
void CComImage::SetStreamNotOwned(int flag) { m_bFileNotOwned = flag; }

short CComImage::TypeRowBytes(int width, int pixelType) { return short(PixelTypeRowBytes(width, pixelType)); }
short CComImage::TypeBitsPerSample(int pixelType) { return short(PixelTypeBitsPerSample(pixelType)); }
short CComImage::TypeSamplesPerPixel(int pixelType) { return short(PixelTypeSamplesPerPixel(pixelType)); }
// The virtual forms let a format class answer differently. GetBandGeometry uses the virtual
// RowBytes, while MakeBitmapInfo and GetDIBitmap call the static table, because a screen bitmap's
// layout does not depend on the file format.
short CComImage::RowBytes(int width, int pixelType) { return TypeRowBytes(width, pixelType); }
short CComImage::BitsPerSample(int pixelType) { return TypeBitsPerSample(pixelType); }
short CComImage::SamplesPerPixel(int pixelType) { return TypeSamplesPerPixel(pixelType); }

void CComImage::FinishWrite() {}

CComImage* CComImage::CreateByFormat(int format)
{
    const ImageResolution res{ImageResolution::kDefault, ImageResolution::kDefault};
    for (const FactoryEntry& entry : kFactory) {
        if (entry.format != format)
            continue;
        CComImage* image = nullptr;
        // The makers use plain new, which raises std::bad_alloc. It is changed here to the
        // exception pointer that the rest of the library catches.
        try {
            image = entry.make(res);
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
        return image;
    }
    ThrowImageException(NotSupportFormatErr);
}

void CComImage::SetBufferSize(int n) { m_pFile->SetBufferSize(n); }
int CComImage::IsBuffered() const { return m_pFile->IsBuffered(); }
// Positions seen by callers count from m_nBase, where the picture starts in the stream. With a
// base of 100, stream position 150 is reported as 50, and Seek(50, seekStart) goes back to 150.
// These forwarders use m_pFile unchecked, so a stream must be set first.
long CComImage::Tell() { return m_pFile->Tell() - m_nBase; }
void CComImage::Seek(long pos, int origin) { m_pFile->Seek(pos + m_nBase, origin); }
int CComImage::Read(void* buf, int n) { return m_pFile->Read(buf, n); }
void CComImage::Write(const void* buf, int n) { m_pFile->Write(buf, n); }
void CComImage::FlushStream() { m_pFile->Flush(); }
void CComImage::RemoveStream() { m_pFile->Remove(); }

// Leaves m_pPalette null when the block yields no palette; RealizePalette then falls back to the
// shared default.
void CComImage::RebuildPalette()
{
    delete m_pPalette;
    m_pPalette = nullptr;
    auto* palette = NewOrThrow<CImagePalette>();
    if (!palette->CreateFromData(m_format.palette)) {
        delete palette;
        return;
    }
    m_pPalette = palette;
}

void CComImage::SetPaletteData(PaletteData* block)
{
    // Passing the block already held is allowed, for example after editing it in place. It must
    // not be freed then, as it is kept and read again by RebuildPalette.
    if (block != m_format.palette)
        PaletteFree(m_format.palette);
    m_format.palette = block;
    RebuildPalette();
}

int CComImage::HasDefaultPalette() const { return m_format.palette ? IsDefaultPalette(m_format.palette) : 0; }

// Copies the caller's bytes. The old block is freed and the length zeroed first, so a failed
// allocation leaves a consistent empty state. For the same reason data must not point into the
// block now held.
void CComImage::SetInfoBlock(const void* data, unsigned short length)
{
    m_pInfoBlock = MemFree(m_pInfoBlock);
    m_nInfoLength = 0;
    // A length of 0 still allocates one byte, so a null from MemAlloc can be taken as failure and
    // an empty block differs from none.
    void* block = MemAlloc(length ? length : 1, 0);
    if (!block)
        AfxThrowMemoryException();
    if (length && data)
        std::memcpy(block, data, length);
    m_pInfoBlock = block;
    m_nInfoLength = length;
}

void CComImage::GetInfoBlock(void* out, unsigned short* length) const
{
    *length = m_nInfoLength;
    // A null out asks for the length only, so a caller can size its buffer and then call again.
    // The copy does not check the size of out.
    if (m_pInfoBlock && out)
        std::memcpy(out, m_pInfoBlock, m_nInfoLength);
}

const void* CComImage::GetInfoBlockData(unsigned short* length) const
{
    *length = m_nInfoLength;
    return m_pInfoBlock;
}

unsigned CComImage::RealizePalette(CDC* dc, BOOL background)
{
    CPalette* palette = m_pPalette ? static_cast<CPalette*>(m_pPalette) : g_defaultPalette;
    dc->SelectPalette(palette, background);
    return dc->RealizePalette();
}

long CComImage::MakeBitmapInfo(BITMAPINFO* out, int width, int height, const PixelFormat* fmt,
                               const ImageResolution* res)
{
    const int type = fmt->type;
    // Type 8 never reaches the screen: the loader turns it into 7 first. Type 6 is the
    // bitmap's own 16-bit layout.
    if (type == 8 || !IsValidPixelType(type))
        ThrowImageException(ImageParamErr);
    std::memset(out, 0, sizeof(BITMAPINFO));
    BITMAPINFOHEADER& h = out->bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    // Resolution is 16.16 fixed-point dots per inch, and the header wants dots per metre. For 72
    // dpi the stored value is 4718592; divided by 65536 it is 72, and divided by 0.0254 it is
    // 2834.6, cut to 2834.
    h.biXPelsPerMeter = LONG(res->horizontal / 65536.0 / 0.0254);
    h.biYPelsPerMeter = LONG(res->vertical / 65536.0 / 0.0254);
    switch (type) {
    case 1:
        h.biBitCount = 1;
        h.biClrUsed = h.biClrImportant = 2;
        // Index 0 is white and index 1 black, the reverse of the grey ramps below. GetDIBitmap
        // inverts one-bit rows to suit this table, so the two must change together.
        out->bmiColors[0] = RGBQUAD{255, 255, 255, 0};
        out->bmiColors[1] = RGBQUAD{0, 0, 0, 0};
        break;
    case 2:
        h.biBitCount = 4;
        h.biClrUsed = h.biClrImportant = 16;
        // Grey rises by 16 for each index: 0 gives 0, 1 gives 16 and 15 gives 240.
        for (int i = 0; i < 16; ++i)
            out->bmiColors[i] = RGBQUAD{BYTE(16 * i), BYTE(16 * i), BYTE(16 * i), 0};
        break;
    case 3:
        h.biBitCount = 8;
        h.biClrUsed = h.biClrImportant = 256;
        for (int i = 0; i < 256; ++i)
            out->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        break;
    case 4:
        h.biBitCount = 4;
        h.biClrUsed = h.biClrImportant = 16;
        PaletteDataToRgbQuads(fmt->palette, out);
        break;
    case 5:
        h.biBitCount = 8;
        h.biClrUsed = h.biClrImportant = 256;
        PaletteDataToRgbQuads(fmt->palette, out);
        break;
    case 6:
        h.biBitCount = 16;
        break;
    case 7:
        h.biBitCount = 24;
        PaletteDataToRgbQuads(fmt->palette, out);
        break;
    }
    // Uses the type's own row bytes, without the rounding to 4 that GetDIBitmap applies, so it is
    // not the size of the bitmap's pixel memory.
    return long(TypeRowBytes(width, type)) * height + 1;
}

CDIBitmap* CComImage::GetDIBitmap(const ImageRect* rect)
{
    const ImageRect want = rect ? *rect : m_bounds;
    BandRegion region;
    region.imageWidth = int32_t(m_bounds.Width());
    region.imageHeight = int32_t(m_bounds.Height());
    region.rect = want;
    CImageBuffer band(region);
    // Without a stream both flags read as already set, so the steps below neither touch m_pFile
    // nor try to restore it.
    const int wasBuffered = m_pFile ? m_pFile->IsBuffered() : 1;
    const int wasOpen = m_pFile ? m_pFile->IsOpen() : 1;

    // The rectangle is the whole cache key. Asking for another one deletes the bitmap returned
    // earlier, so callers must not keep that pointer.
    if (m_pDib && m_dibRect == want)
        return m_pDib;

    delete m_pDib;
    m_pDib = nullptr;
    delete m_pPalette;
    m_pPalette = nullptr;
    // Set before the work is done, yet a failure cannot cause a false hit later: the handler
    // leaves m_pDib null, and the test above needs both.
    m_dibRect = want;
    bool addedBuffer = false, opened = false;
    try {
        if (m_pFile && !wasBuffered) {
            m_pFile->SetBufferSize(CComFile::kDefaultBufferSize);
            addedBuffer = true;
        }
        if (m_pFile && !wasOpen) {
            m_pFile->Open(CComFile::modeRead);
            opened = true;
        }
        // The bitmap is made for the rectangle asked for (every caller asks for the bounds).
        const int width = int(want.Width()), height = int(want.Height());
        BITMAPINFO info;
        MakeBitmapInfo(&info, width, height, &m_format, &m_resolution);

        ReadRows(&band);
        PixelFormat format = band.Format();
        // A set bit in the picture is white, but index 1 of the bitmap's table is black. After
        // inversion a 1 becomes index 0, which is white.
        if (format.type == 1)
            band.Invert();
        PixelFormat laid = format;
        // Bitmap rows must start on 4-byte boundaries, so the length is rounded up: 10 bytes
        // become 12, and 12 stay 12.
        laid.rowBytes = (TypeRowBytes(width, format.type) + 3) & ~3;
        laid.pixelStep = PixelTypePixelStep(format.type);
        laid.sampleStep = 1;
        if (laid.rowBytes != format.rowBytes || laid.pixelStep != format.pixelStep ||
            laid.sampleStep != format.sampleStep)
            band.ConvertPixelType(laid, -1);
        // Windows stores 24-bit pixels as blue, green, red.
        if (format.type == 7 || format.type == 8)
            band.ReverseSampleOrder();
        // The header's positive height means a bottom-up bitmap, so the last picture row has to
        // come first in memory.
        band.Flip(0, 1);

        if (opened) {
            m_pFile->Close();
            opened = false;
        }
        // Allocated before Detach runs, so if memory is short the band still holds the pixels and
        // frees them.
        auto* dib = NewOrThrow<CDIBitmap>();
        m_pDib = dib;
        dib->SetBitmapInfo(&info, band.Detach(), 1);

        auto* palette = NewOrThrow<CImagePalette>();
        if (palette->CreateFromDIB(dib))
            m_pPalette = palette;
        else
            delete palette;
        if (addedBuffer)
            m_pFile->SetBufferSize(0);
    } catch (...) {
        // Puts the stream back as it was found and drops the half-made bitmap. Further errors are
        // swallowed so that the final rethrow reports the first one.
        if (opened) {
            try {
                m_pFile->Close();
            } catch (CException* e) {
                e->Delete();
            }
        }
        delete m_pDib;
        m_pDib = nullptr;
        if (addedBuffer) {
            try {
                m_pFile->SetBufferSize(0);
            } catch (CException* e) {
                e->Delete();
            }
        }
        throw;
    }
    return m_pDib;
}

int CComImage::Draw(CDC* dc, const RECT* dest, const ImageRect* src)
{
    int drawn = 0;
    // Buffering is switched on here, so GetDIBitmap finds a buffered stream and leaves it alone.
    // Whoever turned it on turns it off, on both the normal and the failing path.
    const int wasBuffered = m_pFile ? m_pFile->IsBuffered() : 1;
    if (m_pFile && !wasBuffered)
        m_pFile->SetBufferSize(CComFile::kDefaultBufferSize);
    try {
        CDIBitmap* dib = GetDIBitmap(src ? src : &m_bounds);
        // The bitmap holds exactly the rectangle asked for.
        drawn = dib->Draw(dc, dest, nullptr);
    } catch (...) {
        if (m_pFile && !wasBuffered) {
            try {
                m_pFile->SetBufferSize(0);
            } catch (CException* e) {
                e->Delete();
            }
        }
        throw;
    }
    if (m_pFile && !wasBuffered)
        m_pFile->SetBufferSize(0);
    return drawn;
}

// Splits a band's region into its full size and the part inside the picture. With right bound 100
// and a band from 40 to 120, width is 80, startX 40 and clipWidth 100 - 40 = 60. A band from -10
// to 60 starts at 0 and has clipWidth 60. One wholly past the edge gives a clip size of zero or
// less, which callers must expect. rowBytes follows the full width, not the clipped one.
void CComImage::GetBandGeometry(CImageBuffer* band, BandRegion* region, long* rowBytes, long* width,
                                long* height, long* startX, long* startY, long* clipWidth,
                                long* clipHeight)
{
    *region = band->Region();
    const ImageRect& r = region->rect;
    *startX = r.left < 0 ? 0 : r.left;
    *startY = r.top < 0 ? 0 : r.top;
    *width = long(r.right) - r.left;
    *height = long(r.bottom) - r.top;
    *clipHeight = std::min<long>(m_bounds.bottom, r.bottom) - *startY;
    *clipWidth = std::min<long>(m_bounds.right, r.right) - *startX;
    *rowBytes = RowBytes(int(*width), m_format.type);
}
