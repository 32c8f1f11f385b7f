#include "Win32/CDC.h"

#include "Image/MemBlock.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <climits>
#include <new>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
thread_local DWORD t_lastError = 0;

// One row of 24-bit pixels (blue, green, red) as 32-bit RGB pixels, four pixels (three
// words) at a time.
void Bgr24ToRgb32(const uint8_t* src, uint32_t* dst, int width)
{
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= width; x += 4, src += 12, dst += 4) {
            uint32_t w[3];
            std::memcpy(w, src, 12);
            dst[0] = 0xFF000000u | (w[0] & 0xFFFFFFu);
            dst[1] = 0xFF000000u | (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8);
            dst[2] = 0xFF000000u | (w[1] >> 16) | ((w[2] & 0xFFu) << 16);
            dst[3] = 0xFF000000u | (w[2] >> 8);
        }
    }
    for (; x < width; ++x, src += 3, ++dst)
        *dst = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
}

// The checked shape of an uncompressed bitmap header: false when it cannot be shown.
struct DibShape {
    int width = 0, height = 0, bitCount = 0;
    bool bottomUp = true;
    int64_t stride = 0;
};
bool ShapeOf(const BITMAPINFO* info, DibShape* shape)
{
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize != 40 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN)
        return false;
    shape->width = h.biWidth;
    shape->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    shape->bottomUp = h.biHeight > 0;
    shape->bitCount = h.biBitCount;
    shape->stride = ((int64_t(shape->width) * shape->bitCount + 31) / 32) * 4;
    return shape->stride <= INT32_MAX && shape->stride * shape->height <= (int64_t(1) << 31);
}
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

CDC::CDC(QPaintDevice* device)
    : m_ownPainter(std::make_unique<QPainter>(device)), m_pPainter(m_ownPainter.get())
{
    m_stockFont.CreateFromQFont(m_pPainter->font());
    m_pFont = &m_stockFont;
    InitStockPalette();
}

CDC::CDC(QPainter* painter) : m_pPainter(painter)
{
    m_stockFont.CreateFromQFont(m_pPainter->font());
    m_pFont = &m_stockFont;
    InitStockPalette();
}

CDC::~CDC() = default;

void CDC::InitStockPalette()
{
    // The context's own palette: black and white.
    struct {
        LOGPALETTE head;
        PALETTEENTRY more;
    } record{{0x300, 2, {{0, 0, 0, 0}}}, {255, 255, 255, 0}};
    m_stockPalette.CreatePalette(&record.head);
    m_pPalette = &m_stockPalette;
}

int CDC::SetStretchBltMode(int mode)
{
    const int old = m_nStretchMode;
    m_nStretchMode = mode;
    m_pPainter->setRenderHint(QPainter::SmoothPixmapTransform, mode == HALFTONE);
    return old;
}

POINT CDC::SetBrushOrg(int x, int y)
{
    const POINT old = m_brushOrg;
    m_brushOrg = POINT{x, y};
    m_pPainter->setBrushOrigin(x, y);
    return old;
}

namespace {

bool DrawableDepth(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24;
}

// The colour table an image of 1, 4 or 8 bits is shown with: indices beyond a short table show
// black.
QList<QRgb> ColourTable(const BITMAPINFO* info, int bitCount)
{
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int colors = h.biClrUsed ? int(h.biClrUsed) : (bitCount <= 8 ? 1 << bitCount : 0);
    if (colors > 256)
        colors = 256;
    QList<QRgb> table;
    table.reserve(256);
    for (int i = 0; i < colors; ++i)
        table.push_back(qRgb(info->bmiColors[i].rgbRed, info->bmiColors[i].rgbGreen, info->bmiColors[i].rgbBlue));
    while (table.size() < 256)
        table.push_back(qRgb(0, 0, 0));
    return table;
}

// An image of `cols` x `rows` pixels for the bitmap's depth (indexed with its colour table
// for 8 bits and fewer, 32-bit RGB for more), its pixels a block of the library's allocator
// (freed with the image's last copy); null when it cannot be made.
QImage ImageForRows(const DibShape& shape, const QList<QRgb>& table, int cols, int rows)
{
    const bool indexed = shape.bitCount < 16;
    const QImage::Format format = indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32;
    const int64_t rowBytes = indexed ? (int64_t(cols) + 3) / 4 * 4 : 4 * int64_t(cols);
    void* block = rowBytes * rows <= INT32_MAX ? MemAlloc(size_t(rowBytes * rows), 0) : nullptr;
    if (!block)
        return {};
    QImage image(static_cast<uchar*>(block), cols, rows, qsizetype(rowBytes), format, [](void* p) { MemFree(p); },
                 block);
    if (image.isNull()) {
        MemFree(block);
        return {};
    }
    if (indexed)
        image.setColorTable(table);
    return image;
}

// Picture rows top .. top + image height, columns left .. left + image width, into the image.
void ConvertRows(const DibShape& shape, const uint8_t* base, int left, int top, QImage* image)
{
    const int cols = image->width();
    for (int k = 0; k < image->height(); ++k) {
        const int y = top + k;
        const uint8_t* src = base + shape.stride * (shape.bottomUp ? shape.height - 1 - y : y);
        uint8_t* dst = image->scanLine(k);
        switch (shape.bitCount) {
        case 1:
            for (int x = 0; x < cols; ++x) {
                const int sx = left + x;
                dst[x] = (src[sx >> 3] >> (7 - (sx & 7))) & 1;
            }
            break;
        case 4:
            for (int x = 0; x < cols; ++x) {
                const int sx = left + x;
                dst[x] = (sx & 1) ? (src[sx >> 1] & 0x0F) : (src[sx >> 1] >> 4);
            }
            break;
        case 8:
            std::memcpy(dst, src + left, size_t(cols));
            break;
        case 16: {
            // Little-endian words of 5 bits each: red 10-14, green 5-9, blue 0-4, shown as
            // the image library widens them to 8 bits (so the screen shows what a 24-bit
            // copy of the picture holds).
            auto* out = reinterpret_cast<QRgb*>(dst);
            const uint8_t* p = src + 2 * int64_t(left);
            for (int x = 0; x < cols; ++x) {
                const unsigned v = unsigned(p[2 * x]) | unsigned(p[2 * x + 1]) << 8;
                out[x] = qRgb(int(((v >> 10) & 31) << 3), int(((v >> 5) & 31) << 3), int((v & 31) << 3));
            }
            break;
        }
        case 24:
            Bgr24ToRgb32(src + 3 * int64_t(left), reinterpret_cast<uint32_t*>(dst), cols);
            break;
        }
    }
}

}  // namespace

QImage DibToImage(const BITMAPINFO* info, const void* bits)
{
    if (!info || !bits)
        return {};
    DibShape shape;
    if (!ShapeOf(info, &shape) || !DrawableDepth(shape.bitCount))
        return {};
    QImage image = ImageForRows(shape, ColourTable(info, shape.bitCount), shape.width, shape.height);
    if (image.isNull())
        return {};
    ConvertRows(shape, static_cast<const uint8_t*>(bits), 0, 0, &image);
    return image;
}

int CDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                       int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                       UINT, DWORD)
{
    DibShape shape;
    if (!info || !bits || !ShapeOf(info, &shape) || !DrawableDepth(shape.bitCount) || srcWidth <= 0 ||
        srcHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The part of the source rectangle inside the picture, and where it goes: one mapping of
    // source coordinates to the destination, as if the rectangle were drawn whole.
    const double scaleX = double(destWidth) / srcWidth, scaleY = double(destHeight) / srcHeight;
    const int left = std::max(xSrc, 0), top = std::max(ySrc, 0);
    const int right = int(std::min<int64_t>(int64_t(xSrc) + srcWidth, shape.width));
    const int bottom = int(std::min<int64_t>(int64_t(ySrc) + srcHeight, shape.height));
    if (destWidth <= 0 || destHeight <= 0 || right <= left || bottom <= top)
        return srcHeight;  // nothing of the picture falls into the destination
    auto destX = [&](int64_t x) { return xDest + double(x - xSrc) * scaleX; };
    auto destY = [&](int64_t y) { return yDest + double(y - ySrc) * scaleY; };
    // The destination row where a source row begins, in whole pixels: rounded from the same
    // mapping, so the bands' rows meet without a gap or an overlap.
    auto destRow = [&](int64_t y) {
        return yDest + int((2 * (y - ySrc) * int64_t(destHeight) + srcHeight) / (2 * int64_t(srcHeight)));
    };

    // The picture goes to the device a band of rows at a time, whatever its depth and scale,
    // so no copy of the whole picture is made, neither here nor by the device (a PDF keeps
    // each band as an image of its own). Where the device computes pixels (the screen, an
    // image) and the picture is scaled, a band carries the rows of the source rectangle above
    // and below it that the smooth scaling reads, and is drawn with the whole rectangle's
    // mapping clipped to its own destination rows: the pixels are the ones a drawing of the
    // whole would give.
    const bool scaled = destWidth != srcWidth || destHeight != srcHeight;
    const QPaintEngine* engine = m_pPainter->paintEngine();
    const bool raster = engine && engine->type() == QPaintEngine::Raster;
    const int margin = scaled && raster ? 2 : 0;
    // On such a device only the bands that reach the visible part are made (a large picture's
    // window shows a few of them); a page takes them all.
    QRectF visible;
    const bool cull = raster && m_pPainter->device() && m_pPainter->transform().isInvertible();
    if (cull) {
        visible = m_pPainter->transform().inverted().mapRect(
            QRectF(0, 0, m_pPainter->device()->width(), m_pPainter->device()->height()));
        if (m_pPainter->hasClipping())
            visible &= m_pPainter->clipBoundingRect();
    }
    const int bandLeft = left, bandRight = right, cols = right - left;
    const int bandRows = int(std::clamp<int64_t>(m_nBandPixels / cols, 1, bottom - top));
    const QList<QRgb> table = shape.bitCount <= 8 ? ColourTable(info, shape.bitCount) : QList<QRgb>();
    const auto* base = static_cast<const uint8_t*>(bits);
    try {
        for (int first = top; first < bottom; first += bandRows) {
            const int last = std::min(first + bandRows, bottom);
            const int from = std::max(first - margin, top), to = std::min(last + margin, bottom);
            if (cull && (visible.isEmpty() || destY(to) < visible.top() || destY(from) > visible.bottom()))
                continue;
            QImage band = ImageForRows(shape, table, cols, to - from);
            if (band.isNull()) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return 0;
            }
            ConvertRows(shape, base, bandLeft, from, &band);
            const QRectF target(QPointF(destX(bandLeft), destY(from)), QPointF(destX(bandRight), destY(to)));
            if (margin == 0) {
                m_pPainter->drawImage(target, band);
                continue;
            }
            const int rowTop = destRow(first), rowBottom = destRow(last);
            if (rowBottom <= rowTop)
                continue;  // rows of no destination row of their own: their neighbours' show them
            m_pPainter->save();
            m_pPainter->setClipRect(QRect(xDest, rowTop, destWidth, rowBottom - rowTop), Qt::IntersectClip);
            m_pPainter->drawImage(target, band);
            m_pPainter->restore();
        }
    } catch (const std::bad_alloc&) {
        // A copy the device makes of a band could not be had.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return srcHeight;
}

CFont* CDC::SelectObject(CFont* font)
{
    if (!font || !font->HasObject()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    CFont* old = m_pFont;
    m_pFont = font;
    m_pPainter->setFont(font->GetQFont());
    return old;
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL)
{
    if (!palette || !palette->HasObject())
        return nullptr;
    CPalette* old = m_pPalette;
    m_pPalette = palette;
    return old;
}

UINT CDC::RealizePalette() { return 0; }

int CDC::GetDeviceCaps(int index) const
{
    switch (index) {
    case NUMCOLORS:
        return -1;  // more than 256 colours
    case SIZEPALETTE:
        return 0;
    case LOGPIXELSX:
        return m_pPainter && m_pPainter->device() ? m_pPainter->device()->logicalDpiX() : 96;
    case LOGPIXELSY:
        return m_pPainter && m_pPainter->device() ? m_pPainter->device()->logicalDpiY() : 96;
    case HORZRES:
        return m_pPainter && m_pPainter->device() ? m_pPainter->device()->width() : 0;
    case VERTRES:
        return m_pPainter && m_pPainter->device() ? m_pPainter->device()->height() : 0;
    default:
        return 0;
    }
}

POINT CDC::MoveTo(int x, int y)
{
    const POINT old = m_pos;
    m_pos = POINT{x, y};
    return old;
}

BOOL CDC::LineTo(int x, int y)
{
    m_pPainter->drawLine(m_pos.x, m_pos.y, x, y);
    m_pos = POINT{x, y};
    return 1;
}
