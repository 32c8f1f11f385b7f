#include "Win32/CDC.h"

#include <QPaintDevice>
#include <cstring>
#include <vector>

namespace {
thread_local DWORD t_lastError = 0;
}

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
    if (h.biSize != 40 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN)
        return {};
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const bool bottomUp = h.biHeight > 0;
    const int bitCount = h.biBitCount;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24)
        return {};
    const int64_t stride = ((int64_t(width) * bitCount + 31) / 32) * 4;
    if (stride > INT32_MAX || stride * height > (int64_t(1) << 31))
        return {};
    const auto* base = static_cast<const uint8_t*>(bits);

    int colors = h.biClrUsed ? int(h.biClrUsed) : (bitCount <= 8 ? 1 << bitCount : 0);
    if (colors > 256)
        colors = 256;
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i)
        table.push_back(qRgb(info->bmiColors[i].rgbRed, info->bmiColors[i].rgbGreen,
                             info->bmiColors[i].rgbBlue));

    const QImage::Format format = bitCount == 24   ? QImage::Format_RGB888
                                  : bitCount == 16 ? QImage::Format_RGB32
                                                   : QImage::Format_Indexed8;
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
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
            break;
        }
    }
    return image;
}

int CDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                       int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                       UINT, DWORD)
{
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
