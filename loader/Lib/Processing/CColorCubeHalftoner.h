#pragma once

#include "CHalftoner.h"

// Ordered dither of each channel to one of L evenly spaced levels with a 16 x 16 tile, so that
// a pixel becomes a cell of an L x L x L colour cube. Colour form (L = 16): the cell's palette
// index from the 4-bits-per-channel inverse colour map. Bilevel form (L = 2): the level of the
// pixel's grey value gives the bit. The tile follows picture rows and columns, so bands of any
// height give the same result.
class CColorCubeHalftoner : public CHalftoner {
public:
    CColorCubeHalftoner(int16_t levels, int32_t bilevelForm);

    void PrepareTables() override;
    void ReduceToBilevel(CImageBuffer* band, int32_t rowBytes) override;
    void ReduceToPalette(CImageBuffer* band, int32_t rowBytes, const uint8_t* inverseMap,
                         const PaletteData* palette) override;

    // The level of value v at picture row y and column x.
    int Level(uint8_t v, int32_t y, int32_t x) const
    {
        return m_remainder[v] > m_tile[y & 15][x & 15] ? m_level[v] + 1 : m_level[v];
    }
    int32_t TileThreshold(int row, int column) const { return m_tile[row][column]; }

private:
    uint8_t m_level[256] = {};
    int32_t m_remainder[256] = {};
    int32_t m_tile[16][16] = {};
    int32_t m_levels;
    int32_t m_levelsSquared = 0;
    int32_t m_bilevelForm;
};
