#pragma once

#include <vector>

#include "CHalftoner.h"

// Error diffusion: modes 100 Floyd-Steinberg, 101 Jarvis-Judice-Ninke, 102 Stucki. Each pixel's
// quantisation error is shared out over the pixels to its right and in the rows below; the
// shares for rows below the band are kept in a carry buffer and added to the next band of the
// same picture, so the result does not depend on where the bands are cut. A band starting at
// picture row 0 begins a new picture. Bands start at column 0.
class CErrorDiffusionHalftoner : public CHalftoner {
public:
    CErrorDiffusionHalftoner(int32_t levels, int mode);

    void PrepareTables() override {}
    void ReduceToBilevel(CImageBuffer* band, int32_t rowBytes) override;
    void ReduceToPalette(CImageBuffer* band, int32_t rowBytes, const uint8_t* inverseMap,
                         const PaletteData* palette) override;

private:
    uint8_t Weight(int j, int c) const { return m_kernel[m_rowsBelow + j][m_halfWidth + c]; }
    // Makes sure the buffers fit a band of this size; a new picture drops what was carried.
    void PrepareBuffers(const CImageBuffer* band, int channels);
    void BuildErrorTable();
    // Adds the error carried from the previous band to the band's first rows.
    void TakeCarry(int32_t width, int32_t height, int channels);
    // Adds the shares of error e of the pixel at band row i, column x to the values of one
    // channel (values laid out `channels` per pixel).
    template <bool kTable>
    void Distribute(int e, int32_t i, int32_t x, int channel, int channels);

    int32_t m_levels;
    double m_maximum;
    double m_threshold;
    int32_t m_weightSum = 0;
    int32_t m_halfWidth = 0;
    int32_t m_rowsBelow = 0;
    uint8_t m_kernel[5][5] = {};

    std::vector<int16_t> m_work;
    std::vector<int16_t> m_carry;
    int32_t m_width = 0;  // band width the buffers were made for
    int32_t m_height = 0; // band height
    int m_channels = 0;
    // floor(weight x e / S) for e = 0..255, one row per e, cells j = 0..hh, c = -hw..hw.
    std::vector<uint8_t> m_errorTable;
};
