#include "Win32/CDC.h"

#include <QPaintDevice>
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

QImage DibToImage(const BITMAPINFO* info, const void* bits)
{
    if (!info || !bits)
        return {};
    const BITMAPINFOHEADER& h = info->bmiHeader;
    DibShape shape;
    if (!ShapeOf(info, &shape))
        return {};
    const int width = shape.width, height = shape.height, bitCount = shape.bitCount;
    const bool bottomUp = shape.bottomUp;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24)
        return {};
    const int64_t stride = shape.stride;
    const auto* base = static_cast<const uint8_t*>(bits);

    int colors = h.biClrUsed ? int(h.biClrUsed) : (bitCount <= 8 ? 1 << bitCount : 0);
    if (colors > 256)
        colors = 256;
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i)
        table.push_back(qRgb(info->bmiColors[i].rgbRed, info->bmiColors[i].rgbGreen,
                             info->bmiColors[i].rgbBlue));

    const QImage::Format format = bitCount >= 16 ? QImage::Format_RGB32 : QImage::Format_Indexed8;
    QImage image(width, height, format);
    if (image.isNull())
        return {};
    if (format == QImage::Format_Indexed8) {
        // Indices beyond a short colour table show black.
        while (table.size() < 256)
            table.push_back(qRgb(0, 0, 0));
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = base + stride * (bottomUp ? height - 1 - y : y);
        uint8_t* dst = image.scanLine(y);
        switch (bitCount) {
        case 1:
            for (int x = 0; x < width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int x = 0; x < width; ++x)
                dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
            break;
        case 8:
            std::memcpy(dst, src, size_t(width));
            break;
        case 16: {
            // Little-endian words of 5 bits each: red 10-14, green 5-9, blue 0-4, shown as
            // the image library widens them to 8 bits (so the screen shows what a 24-bit
            // copy of the picture holds).
            auto* out = reinterpret_cast<QRgb*>(dst);
            for (int x = 0; x < width; ++x) {
                const unsigned v = unsigned(src[2 * x]) | unsigned(src[2 * x + 1]) << 8;
                out[x] = qRgb(int(((v >> 10) & 31) << 3), int(((v >> 5) & 31) << 3), int((v & 31) << 3));
            }
            break;
        }
        case 24:
            Bgr24ToRgb32(src, reinterpret_cast<uint32_t*>(dst), width);
            break;
        }
    }
    return image;
}

int CDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                       int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                       UINT, DWORD)
{
    // A 24-bit picture drawn 1:1 goes to the device a band of rows at a time, so no copy of the
    // whole picture is made and the band stays in the cache.
    DibShape shape;
    if (info && bits && destWidth == srcWidth && destHeight == srcHeight && srcWidth > 0 && srcHeight > 0 &&
        xSrc >= 0 && ySrc >= 0 && ShapeOf(info, &shape) && shape.bitCount == 24 &&
        int64_t(xSrc) + srcWidth <= shape.width && int64_t(ySrc) + srcHeight <= shape.height &&
        m_pPainter->transform().type() <= QTransform::TxTranslate) {
        constexpr int kBandRows = 32;
        QImage band(srcWidth, std::min(kBandRows, srcHeight), QImage::Format_RGB32);
        if (!band.isNull()) {
            const auto* base = static_cast<const uint8_t*>(bits);
            for (int top = 0; top < srcHeight; top += kBandRows) {
                const int rows = std::min(kBandRows, srcHeight - top);
                for (int k = 0; k < rows; ++k) {
                    const int y = ySrc + top + k;
                    const uint8_t* src = base + shape.stride * (shape.bottomUp ? shape.height - 1 - y : y) + 3 * int64_t(xSrc);
                    Bgr24ToRgb32(src, reinterpret_cast<uint32_t*>(band.scanLine(k)), srcWidth);
                }
                m_pPainter->drawImage(QPoint(xDest, yDest + top), band, QRect(0, 0, srcWidth, rows));
            }
            return srcHeight;
        }
    }
    const QImage image = DibToImage(info, bits);
    if (image.isNull())
        return 0;
    m_pPainter->drawImage(QRect(xDest, yDest, destWidth, destHeight), image,
                          QRect(xSrc, ySrc, srcWidth, srcHeight));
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
