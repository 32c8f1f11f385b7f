/*
 * Dithers a band to 1 bit by comparing each pixel's grey level with a threshold from a repeating
 * matrix. The constructor copies the mode's matrix as rank numbers, PrepareTables turns these into
 * grey thresholds, and ReduceToBilevel then needs only one comparison per pixel. PrepareTables
 * must therefore run before the first band. No state passes from band to band, as the matrix
 * position comes from the picture coordinates.
 */
#include "COrderedHalftoner.h"

#include <cmath>

#include "BandPixels.h"

namespace {

const int32_t kMode1[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
const int32_t kMode2[16] = {10, 4, 6, 8, 12, 0, 2, 14, 7, 9, 11, 5, 3, 15, 13, 1};
const int32_t kMode3[16] = {13, 7, 6, 12, 8, 1, 0, 5, 9, 2, 3, 4, 14, 10, 11, 15};
const int32_t kMode4[16] = {15, 4, 8, 12, 11, 0, 1, 5, 7, 3, 2, 9, 14, 10, 6, 13};
const int32_t kMode5[16] = {1, 7, 10, 16, 12, 14, 3, 5, 8, 2, 15, 9, 13, 11, 6, 4};
const int32_t kMode9[64] = {24, 16, 8,  30, 34, 44, 52, 36, 10, 0,  2,  22, 50, 62, 60, 46,
                            18, 6,  4,  14, 42, 56, 58, 54, 26, 12, 20, 28, 32, 48, 40, 38,
                            35, 43, 53, 37, 25, 17, 9,  31, 51, 63, 61, 47, 11, 1,  3,  23,
                            43, 57, 59, 55, 19, 7,  5,  15, 33, 49, 41, 39, 27, 13, 21, 29};
// The upper half of the 16 x 16 matrix; the lower half repeats it with its two 8-column
// halves exchanged.
const int32_t kMode8Upper[8][16] = {
    {31, 27, 23, 17, 17, 23, 27, 31, 34, 38, 42, 46, 46, 42, 38, 34},
    {29, 21, 13, 9, 9, 13, 21, 29, 36, 43, 49, 54, 54, 49, 43, 36},
    {24, 15, 7, 3, 3, 7, 15, 24, 40, 51, 58, 60, 60, 58, 51, 40},
    {18, 10, 4, 2, 0, 4, 10, 18, 45, 53, 59, 63, 63, 59, 53, 45},
    {20, 12, 6, 2, 1, 6, 12, 20, 47, 55, 61, 63, 63, 61, 55, 47},
    {26, 16, 8, 5, 5, 8, 16, 26, 39, 52, 57, 62, 62, 57, 52, 39},
    {30, 22, 14, 11, 11, 14, 22, 30, 35, 44, 50, 56, 56, 50, 44, 35},
    {32, 28, 25, 19, 19, 25, 28, 32, 33, 37, 41, 48, 48, 41, 37, 33},
};

} // namespace

COrderedHalftoner::COrderedHalftoner(int mode)
{
    const int32_t* cells = nullptr;
    switch (mode) {
    case 2: cells = kMode2; break;
    case 3: cells = kMode3; break;
    case 4: cells = kMode4; break;
    // This matrix counts from 1 to 16 rather than 0 to 15, so its maximum is set here and the
    // default of 15 below is skipped.
    case 5: cells = kMode5; m_maximum = 16; break;
    case 8:
        m_width = m_height = 16;
        m_maximum = 63;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c) {
                m_matrix[r][c] = kMode8Upper[r][c];
                // Cell [8][0], for example, takes 34 from column 8 of the first row.
                m_matrix[r + 8][c] = kMode8Upper[r][(c + 8) % 16];
            }
        return;
    case 9:
        m_width = m_height = 8;
        m_maximum = 63;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                m_matrix[r][c] = kMode9[r * 8 + c];
        return;
    default: cells = kMode1; break; // modes 1, 6 and 7
    }
    if (m_maximum == 0)
        m_maximum = 15;
    m_width = m_height = 4;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_matrix[r][c] = cells[r * 4 + c];
}

void COrderedHalftoner::PrepareTables()
{
    // A second pass would scale the thresholds again, turning 128 into 2048 in mode 1.
    if (m_prepared)
        return;
    m_prepared = true;
    // Dividing by the maximum plus one keeps the thresholds below 256: in mode 1, rank 8 becomes
    // 128 and rank 15 becomes 240; in mode 5, rank 16 becomes 241.
    const double scale = 1.0 / (m_maximum + 1);
    for (int r = 0; r < m_height; ++r)
        for (int c = 0; c < m_width; ++c)
            m_matrix[r][c] = static_cast<int32_t>(std::floor(m_matrix[r][c] * scale * 256 + 0.5));
}

void COrderedHalftoner::ReduceToBilevel(CImageBuffer* band, int32_t rowBytes)
{
    const PixelFormat format = band->Format();
    const BandPixels pixels{format};
    if (!pixels.Supported())
        return;
    const BandRegion& region = band->Region();
    const int32_t width = region.Width(), height = region.Height();
    uint8_t* data = band->GetData();
    for (int32_t i = 0; i < height; ++i) {
        // Counting from the picture's top keeps the pattern unbroken across bands: with a 4 x 4
        // matrix, a band starting at row 10 begins with matrix row 2.
        const int32_t* thresholds = m_matrix[(region.rect.top + i) % m_height];
        const uint8_t* src = data + size_t(i) * format.rowBytes;
        uint8_t* out = data + size_t(i) * rowBytes;
        int column = region.rect.left % m_width;
        for (int32_t x = 0; x < width; ++x, src += format.pixelStep) {
            // A grey level equal to the threshold already sets the bit.
            PutBit(out, x, pixels.Gray(src) >= thresholds[column]);
            if (++column == m_width)
                column = 0;
        }
    }
    SetOutputFormat(band, 1, rowBytes);
}

// CreateColorHalftoner gives modes 1 to 9 to CColorCubeHalftoner, so it never creates this class.
void COrderedHalftoner::ReduceToPalette(CImageBuffer*, int32_t, const uint8_t*, const PaletteData*) {}
