/*
 * Resizes image bands with a tent filter, down the rows first and then along the columns, with the
 * multiplications worked out beforehand. SetTileSizes turns the size ratio into one table of 16
 * sub-pixel phases per direction. Resample steps through the source in 32.32 fixed point, lets the
 * fraction pick a phase and adds up table entries. Init drops the tables because they depend on
 * the sizes, and Resample builds them again when they are absent or the column row is too short,
 * so the sizes must be set first.
 */
#include "Image/CFilterScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Image/CImageBuffer.h"
#include "Image/MemBlock.h"
#include "Win32/CMemoryException.h"

// Taps lie s apart and count while nearer than 0.8, so a smaller s takes in more source pixels, up
// to 10 a side to stay within the 20 entries. With s = 1, phase 4 (f = 0.25) gets a left weight of
// 0.75 and a right one of 0.25, stored as 49152 and 16384. Phase 3 has its right neighbour at
// 0.8125, which is dropped, so the left tap alone carries 65536.
void BuildFilterTable(FilterPhase* table, double s)
{
    for (int p = 0; p < 16; ++p) {
        FilterPhase& phase = table[p];
        std::memset(&phase, 0, sizeof phase);
        const double f = p / 16.0;
        double raw[20];
        int left = 0, right = 0;
        for (double t = -f * s; t > -0.8 && left < 10; t -= s)
            raw[left++] = 1.0 - std::fabs(t);
        for (double t = (1 - f) * s; t < 0.8 && right < 10; t += s)
            raw[left + right++] = 1.0 - std::fabs(t);
        double sum = 0;
        for (int k = 0; k < left + right; ++k)
            sum += raw[k];
        int64_t stored = 0;
        for (int k = 0; k < left + right; ++k) {
            phase.weights[k] = int32_t(std::trunc(raw[k] / sum * 65536.0));
            stored += phase.weights[k];
        }
        // Truncation can leave the sum short of 65536. The nearest tap takes the difference, so a
        // flat area keeps its exact value and no sum exceeds 255 x 65536.
        const int64_t e = stored - 65536;
        if (e != 0) {
            if (p < 8 && left > 0)
                phase.weights[0] -= int32_t(e);
            else if (right > 0)
                phase.weights[left] -= int32_t(e);
            else if (left > 0)
                phase.weights[0] -= int32_t(e);
        }
        phase.left = int16_t(left);
        phase.right = int16_t(right);
        for (int k = 0; k < left + right && phase.weights[k] != 0; ++k)
            for (int v = 0; v < 256; ++v)
                phase.products[k][v] = v * phase.weights[k];
    }
}

CFilterScaler::~CFilterScaler() { FreeBlocks(); }

void CFilterScaler::FreeBlocks()
{
    m_pHorizontal = static_cast<FilterPhase*>(MemFree(m_pHorizontal));
    m_pVertical = static_cast<FilterPhase*>(MemFree(m_pVertical));
    m_pColumns = static_cast<uint8_t*>(MemFree(m_pColumns));
    m_pRows = static_cast<const uint8_t**>(MemFree(m_pRows));
}

void CFilterScaler::Init(const short srcSize[2], const short dstSize[2])
{
    FreeBlocks();
    CScaler::Init(srcSize, dstSize);
}

void CFilterScaler::Reset()
{
    // Index 0 of the size arrays is the height and index 1 the width. Shrinking 1000 columns to
    // 300 gives trunc(3.33) + 4 = 7 for margins 0 and 2; enlarging gives 5.
    const double sc = m_srcSize[1], sr = m_srcSize[0], dc = m_dstSize[1], dr = m_dstSize[0];
    m_margin[0] = m_margin[2] = int32_t(std::trunc(std::max(1.0, sc / dc))) + 4;
    m_margin[1] = m_margin[3] = int32_t(std::trunc(std::max(1.0, sr / dr))) + 4;
}

void CFilterScaler::SetTileSizes(const short srcTile[2], const short dstTile[2])
{
    CScaler::SetTileSizes(srcTile, dstTile);
    FreeBlocks();
    m_pColumns = static_cast<uint8_t*>(MemAlloc(size_t(std::max<short>(srcTile[1], 1)), 1));
    m_pHorizontal = static_cast<FilterPhase*>(MemAlloc(16 * sizeof(FilterPhase), 1));
    m_pVertical = static_cast<FilterPhase*>(MemAlloc(16 * sizeof(FilterPhase), 1));
    if (!m_pColumns || !m_pHorizontal || !m_pVertical) {
        FreeBlocks();
        AfxThrowMemoryException();
    }
    // Shrinking 1000 to 300 uses s = 0.3, which spreads the tent over more source pixels;
    // enlarging keeps s = 1.
    BuildFilterTable(m_pHorizontal, std::min(1.0, double(m_dstSize[1]) / m_srcSize[1]));
    BuildFilterTable(m_pVertical, std::min(1.0, double(m_dstSize[0]) / m_srcSize[0]));
    // Only the vertical pass goes through row pointers, so its widest phase sets the size of
    // m_pRows.
    int widest = 1;
    for (int p = 0; p < 16; ++p)
        widest = std::max(widest, m_pVertical[p].left + m_pVertical[p].right);
    m_pRows = static_cast<const uint8_t**>(MemAlloc(size_t(widest) * sizeof(uint8_t*), 1));
    if (!m_pRows) {
        FreeBlocks();
        AfxThrowMemoryException();
    }
}

void CFilterScaler::Resample(CImageBuffer* src, CImageBuffer* dst)
{
    const PixelFormat& sf = src->Format();
    const PixelFormat& df = dst->Format();
    const ImageRect& S = src->Region().rect;
    const ImageRect& D = dst->Region().rect;
    const int srcRows = int(S.Height()), srcCols = int(S.Width());
    const int rows = int(D.Height()), cols = int(D.Width());
    if (srcRows <= 0 || srcCols <= 0 || rows <= 0 || cols <= 0 || !src->GetData() || !dst->GetData())
        return;
    if (!m_pHorizontal || !m_pColumns || MemSize(m_pColumns) < size_t(srcCols)) {
        const short tile[2] = {short(srcRows), short(srcCols)};
        const short dtile[2] = {m_dstTile[0], m_dstTile[1]};
        SetTileSizes(tile, dtile);
    }
    const int sr = m_srcSize[0], sc = m_srcSize[1];
    const int planes = std::min(Planes(sf.type), Planes(df.type));
    const Walk walk = StartWalk(S, D, false);
    const uint8_t* base = src->GetData();
    const size_t ps = size_t(sf.pixelStep);

    for (int k = 0; k < planes; ++k) {
        int64_t y = walk.yStart;
        for (int j = 0; j < rows; ++j, y += walk.yStep) {
            // The top four bits of the fraction are the phase and the upper 32 bits the row.
            // Position 2.25 gives iy = 2 and phase 4: at s = 1, row 2 weighs 0.75 and row 3 weighs
            // 0.25.
            const FilterPhase& vp = m_pVertical[(uint32_t(y) >> 28) & 15];
            const int iy = int(y >> 32);
            const int taps = vp.left + vp.right;
            for (int t = 0; t < taps; ++t) {
                // Left taps go up from iy, right taps down from iy + 1. This limit repeats the
                // picture's edge rows; the next one keeps the row within what the source band
                // holds.
                int row = t < vp.left ? std::max(iy - t, 0) : std::min(iy + 1 + (t - vp.left), sr - 1);
                row = std::clamp(row - S.top, 0, srcRows - 1);
                m_pRows[t] = base + size_t(row) * sf.rowBytes + size_t(k) * sf.sampleStep;
            }
            // A lone tap weighs exactly 65536, so copying the samples gives the same result as the
            // table.
            if (taps == 1) {
                const uint8_t* p = m_pRows[0];
                for (int c = 0; c < srcCols; ++c)
                    m_pColumns[c] = p[c * ps];
            } else {
                for (int c = 0; c < srcCols; ++c) {
                    int32_t sum = 0;
                    for (int t = 0; t < taps; ++t)
                        sum += vp.products[t][m_pRows[t][c * ps]];
                    m_pColumns[c] = uint8_t(sum / 65536);
                }
            }

            uint8_t* drow = dst->GetData() + size_t(j) * df.rowBytes + size_t(k) * df.sampleStep;
            int64_t x = walk.xStart;
            for (int i = 0; i < cols; ++i, x += walk.xStep) {
                const FilterPhase& hp = m_pHorizontal[(uint32_t(x) >> 28) & 15];
                const int ix = int(x >> 32);
                int32_t sum = 0;
                for (int t = 0; t < hp.left; ++t) {
                    const int col = std::clamp(std::max(ix - t, 0) - S.left, 0, srcCols - 1);
                    sum += hp.products[t][m_pColumns[col]];
                }
                for (int t = 0; t < hp.right; ++t) {
                    const int col = std::clamp(std::min(ix + 1 + t, sc - 1) - S.left, 0, srcCols - 1);
                    sum += hp.products[hp.left + t][m_pColumns[col]];
                }
                drow[size_t(i) * df.pixelStep] = uint8_t(sum / 65536);
            }
        }
    }
}
