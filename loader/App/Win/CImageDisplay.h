#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

#include "Image/ImageRect.h"
#include "Image/ImageResolution.h"
#include "Win32/WinGdi.h"

class CComImage;
class CDC;
class CImagePalette;
class CDisplayJob;

// A small preview of a region of a picture whose colours can be adjusted at once: the region
// is reduced once to an 8-bit palette image of at most a given size (each band of 8 rows is
// drawn the moment it is converted, clipped to its strip) and kept as an Indexed8 QImage.
// A tone step then replaces only that image's colour table, mapped through the step's lookup
// tables; the pixels are never recomputed.
class CImageDisplay {
public:
    // region null: the whole picture. The source is not owned and must outlive the engine.
    CImageDisplay(CComImage* source, const ImageRect* region);
    virtual ~CImageDisplay();
    CImageDisplay(const CImageDisplay&) = delete;
    CImageDisplay& operator=(const CImageDisplay&) = delete;

    // Fits the region into maxWidth x maxHeight keeping its shape, never enlarging.
    void SetDisplaySize(int maxWidth, int maxHeight);
    // Makes the display image, the drawing bitmap and its colour table.
    void Prepare();
    // The lookup tables of tone preset 1, 2 or 3 (17 steps x 256 values x red, green, blue).
    void BuildToneTables(int preset);
    // Puts the colours of step 0..16 into the colour table.
    void ApplyTone(int step);
    // Draws into dest: the first call converts the region band by band; later calls draw the
    // kept bitmap.
    void Draw(CDC* dc, const RECT& dest);

    const ImageRect& DisplayRect() const { return m_rcDisplay; }
    const ImageRect& Region() const { return m_rcRegion; }
    // The drawing bitmap (its colour table is the present step's).
    const QImage& Bitmap() const { return m_dib; }
    bool IsRendered() const { return m_bRendered != 0; }
    // The byte of the lookup table for step, value and channel (0 red, 1 green, 2 blue).
    int ToneTableValue(int step, int value, int channel) const;
    // The screen rectangles of the bands the first drawing drew, in order.
    const std::vector<QRect>& DrawnBands() const { return m_bands; }
    CImagePalette* Palette() const { return m_pPalette; }

protected:
    CComImage* m_pSource = nullptr;
    CDisplayJob* m_pJob = nullptr;  // makes the display image; exists from Prepare to the first Draw
    class CComFile* m_pJobStream = nullptr;
    ImageRect m_rcDisplay{};
    ImageRect m_rcRegion{};
    ImageResolution m_resolution{0, 0};
    int m_nFormat = 6;
    int m_nPixelType = 5;
    int m_nScaleMethod = 3;
    int m_bRendered = 0;
    std::vector<uint8_t> m_toneTables;
    std::vector<QRgb> m_sourceColors;  // the colours the reduction used
    int m_nStep = 0;
    QImage m_dib;
    // The drawing bitmap in 32-bit pixels under the present colour table, made on the first
    // repaint after the table or the bitmap changed. A tone step then repaints by copying
    // pixels, where drawing the 8-bit bitmap would convert every pixel again on each repaint.
    QImage m_shown;
    bool m_bShownValid = false;
    CImagePalette* m_pPalette = nullptr;
    CDC* m_hDrawDC = nullptr;
    RECT m_rcDest{};

private:
    friend class CDisplayBands;
    void UseColors(const std::vector<QRgb>& colors);
    void DropJob();
    void DrawBand(int firstRow, int rows, int bottom);
    std::vector<QRect> m_bands;
    int m_nBandTop = 0;
};
