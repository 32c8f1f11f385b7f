/*
 * Turns a band into 1-bit or palette pixels by ordered dithering. PrepareTables must run first,
 * since it fills the level, remainder and threshold tables that Level reads for each sample. Both
 * reductions write over the band's own buffer, then record the new pixel type and row size; an
 * unsupported format leaves the band untouched.
 */
#include "CColorCubeHalftoner.h"

#include "BandPixels.h"

namespace {
// Holds each rank from 0 to 15 once, so thresholds are spread evenly over a 4 x 4 cell.
const int kBase[4][4] = {{0, 14, 3, 13}, {11, 5, 8, 6}, {12, 2, 15, 1}, {7, 9, 4, 10}};
}

CColorCubeHalftoner::CColorCubeHalftoner(int16_t levels, int32_t bilevelForm)
    : m_levels(levels < 2 ? 2 : levels), m_bilevelForm(bilevelForm)
{
}

void CColorCubeHalftoner::PrepareTables()
{
    const double step = 255.0 / (m_levels - 1);
    for (int v = 0; v < 256; ++v) {
        // With 16 levels the step is 17, so value 100 gives level 5 and remainder 15.
        m_level[v] = static_cast<uint8_t>(static_cast<int>(v / step));
        m_remainder[v] = v - static_cast<int>(m_level[v] * step);
    }
    // Scaled so that thresholds stay below the step. Value 255 has remainder 0, which exceeds no
    // threshold, so the level cannot pass the top one.
    const double s = (step - 1) / 16;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 4; ++d)
                    m_tile[4 * c + a][4 * d + b] =
                        static_cast<int32_t>(kBase[a][b] * s + (kBase[c][d] / 16.0) * s + 0.5);
    if (!m_bilevelForm)
        m_levelsSquared = m_levels * m_levels;
}

void CColorCubeHalftoner::ReduceToBilevel(CImageBuffer* band, int32_t rowBytes)
{
    const PixelFormat format = band->Format();
    const BandPixels pixels{format};
    if (!pixels.Supported())
        return;
    const BandRegion& region = band->Region();
    const int32_t width = region.Width(), height = region.Height();
    uint8_t* data = band->GetData();
    const int half = m_levels / 2;
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = region.rect.top + i;
        const uint8_t* src = data + size_t(i) * format.rowBytes;
        // Works in place, so rowBytes must not exceed the source row size, or output would
        // overwrite rows still to be read.
        uint8_t* out = data + size_t(i) * rowBytes;
        for (int32_t x = 0; x < width; ++x, src += format.pixelStep)
            PutBit(out, x, Level(pixels.Gray(src), y, x) >= half);
    }
    SetOutputFormat(band, 1, rowBytes);
}

void CColorCubeHalftoner::ReduceToPalette(CImageBuffer* band, int32_t rowBytes,
                                          const uint8_t* inverseMap, const PaletteData*)
{
    const PixelFormat format = band->Format();
    const BandPixels pixels{format};
    if (!pixels.Supported() || !inverseMap || m_levels != 16)
        return;
    const BandRegion& region = band->Region();
    const int32_t width = region.Width(), height = region.Height();
    uint8_t* data = band->GetData();
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = region.rect.top + i;
        const uint8_t* src = data + size_t(i) * format.rowBytes;
        uint8_t* out = data + size_t(i) * rowBytes;
        for (int32_t x = 0; x < width; ++x, src += format.pixelStep) {
            uint8_t rgb[3];
            pixels.Rgb(src, rgb);
            // With 16 levels the index runs from 0 to 4095: levels 5, 0, 15 give 5 x 256 + 0 + 15
            // = 1295.
            out[x] = inverseMap[Level(rgb[0], y, x) * m_levelsSquared + Level(rgb[1], y, x) * m_levels +
                                Level(rgb[2], y, x)];
        }
    }
    SetOutputFormat(band, 5, rowBytes);
}
