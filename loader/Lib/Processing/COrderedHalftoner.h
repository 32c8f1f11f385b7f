#pragma once

#include "CHalftoner.h"

// Ordered (matrix) dither to 1 bit: each pixel's grey level against the threshold of its
// place in a tiled matrix, the tiling following picture coordinates. Modes 1 to 5 are 4 x 4
// matrices, 8 a 16 x 16 clustered dot, 9 an 8 x 8 matrix; modes 6 and 7 have no matrix of
// their own and use that of mode 1.
class COrderedHalftoner : public CHalftoner {
public:
    explicit COrderedHalftoner(int mode);

    void PrepareTables() override;
    void ReduceToBilevel(CImageBuffer* band, int32_t rowBytes) override;
    // Palette output is not this halftoner's work: the band is left as it is.
    void ReduceToPalette(CImageBuffer* band, int32_t rowBytes, const uint8_t* inverseMap,
                         const PaletteData* palette) override;

    int32_t Threshold(int row, int column) const { return m_matrix[row][column]; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

private:
    int32_t m_maximum = 0;
    int32_t m_matrix[16][16] = {};
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_prepared = false;
};
