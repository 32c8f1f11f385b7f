#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>

#include "Win32/CFont.h"
#include "Win32/CPalette.h"
#include "Win32/WinGdi.h"

class QPaintDevice;

// The device context of the picture loader's drawing code: a QPainter on a widget or an
// image. The display is true-colour: palettes are selected and kept, realising one maps no
// entries. A context starts with a stock font and a stock palette selected, as the platform's
// contexts do.
class CDC {
public:
    // Paints on the device (a widget inside its paint event, or a QImage).
    explicit CDC(QPaintDevice* device);
    // Paints through a painter the caller owns.
    explicit CDC(QPainter* painter);
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    QPainter* GetPainter() const { return m_pPainter; }

    // The most pixels of one band (1 Mi by default: 4 MiB at 32 bits, small beside what a
    // device's own copies of a band take).
    static constexpr int64_t kDefaultBandPixels = int64_t(1) << 20;
    void SetBandPixels(int64_t pixels) { m_nBandPixels = pixels > 0 ? pixels : kDefaultBandPixels; }
    int64_t GetBandPixels() const { return m_nBandPixels; }

    int SetStretchBltMode(int mode);
    int GetStretchBltMode() const { return m_nStretchMode; }
    POINT SetBrushOrg(int x, int y);

    // Draws the source rectangle of a device-independent bitmap (in picture coordinates from
    // its top row) into the destination rectangle; HALFTONE mode scales smoothly. The rows go
    // to the device in bands of at most `GetBandPixels()` pixels each (at least one row), at
    // every depth and scale, so neither this context nor the device copies the whole picture.
    // Answers the number of source rows drawn; 0 when the bitmap cannot be drawn, the last
    // error then ERROR_INVALID_PARAMETER for a header that cannot be shown and
    // ERROR_NOT_ENOUGH_MEMORY for a band (or the device's copy of one) that could not be made.
    int StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                      int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                      UINT usage, DWORD rop);

    // Selects a font; answers the one selected before, null (last error set) when the font
    // has no platform object.
    CFont* SelectObject(CFont* font);
    CFont* GetCurrentFont() const { return m_pFont; }
    // Selects a palette; answers the one selected before (null for a palette without platform
    // object, which is not selected).
    CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
    CPalette* GetCurrentPalette() const { return m_pPalette; }
    // The display is true-colour: no entry is mapped.
    UINT RealizePalette();
    int GetDeviceCaps(int index) const;

    POINT MoveTo(int x, int y);
    BOOL LineTo(int x, int y);

private:
    void InitStockPalette();

    std::unique_ptr<QPainter> m_ownPainter;
    QPainter* m_pPainter = nullptr;
    CFont m_stockFont;
    CPalette m_stockPalette;
    CFont* m_pFont = nullptr;
    CPalette* m_pPalette = nullptr;
    int m_nStretchMode = COLORONCOLOR;
    POINT m_brushOrg;
    POINT m_pos;
    int64_t m_nBandPixels = kDefaultBandPixels;
};

// The picture of a device-independent bitmap as an image (rows top first), or a null image
// when the header is not one that can be shown (1, 4, 8 or 24 bits, uncompressed).
QImage DibToImage(const BITMAPINFO* info, const void* bits);
