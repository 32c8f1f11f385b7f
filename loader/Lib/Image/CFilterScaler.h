#pragma once

#include <cstdint>

#include "Image/CScaler.h"

// One phase (a sixteenth of a pixel) of a tent-filter table: left and right tap counts, the
// 16.16 weights (left taps nearest first, then right taps, then 0) adding up to 65536, and a
// product table v x weight for each tap.
struct FilterPhase {
    int16_t left;
    int16_t right;
    int32_t weights[20];
    int32_t products[20][256];
};
static_assert(sizeof(FilterPhase) == 20564);

// Fills the 16 phases of a table for the scale s (at most 1: 1 when enlarging).
void BuildFilterTable(FilterPhase* table, double s);

// Tent-filter interpolation through precomputed product tables: one look-up and one addition
// per tap and sample. Edges repeat the first and last rows and columns.
class CFilterScaler : public CScaler {
public:
    ~CFilterScaler() override;
    void Init(const short srcSize[2], const short dstSize[2]) override;
    void Reset() override;
    void SetTileSizes(const short srcTile[2], const short dstTile[2]) override;
    void Resample(CImageBuffer* src, CImageBuffer* dst) override;

    const FilterPhase* HorizontalTable() const { return m_pHorizontal; }
    const FilterPhase* VerticalTable() const { return m_pVertical; }

private:
    void FreeBlocks();

    FilterPhase* m_pHorizontal = nullptr;
    FilterPhase* m_pVertical = nullptr;
    uint8_t* m_pColumns = nullptr;          // the vertically filtered row, a byte a column
    const uint8_t** m_pRows = nullptr;      // the rows of the taps of one destination row
};
