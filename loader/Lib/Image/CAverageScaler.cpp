/*
 * Scales one band into another plane by plane, averaging where the walk passes two or more source
 * rows or columns and repeating samples elsewhere. Rows are reduced first into one shared row,
 * which the column loop then reduces or stretches into the destination. SetTileSizes allocates
 * that row and its sums for the source tile's width, and Resample calls it again when the row is
 * absent or too short for the band. Init drops both blocks.
 */
#include "Image/CAverageScaler.h"

#include <algorithm>

#include "Image/CImageBuffer.h"
#include "Image/MemBlock.h"
#include "Win32/CMemoryException.h"

CAverageScaler::~CAverageScaler() { FreeBlocks(); }

void CAverageScaler::FreeBlocks()
{
    m_pAveraged = static_cast<uint8_t*>(MemFree(m_pAveraged));
    m_pSums = static_cast<uint32_t*>(MemFree(m_pSums));
}

void CAverageScaler::Init(const short srcSize[2], const short dstSize[2])
{
    FreeBlocks();
    CScaler::Init(srcSize, dstSize);
}

void CAverageScaler::SetTileSizes(const short srcTile[2], const short dstTile[2])
{
    CScaler::SetTileSizes(srcTile, dstTile);
    FreeBlocks();
    const size_t cols = size_t(std::max<short>(srcTile[1], 1));
    m_pAveraged = static_cast<uint8_t*>(MemAlloc(cols, 1));
    m_pSums = static_cast<uint32_t*>(MemAlloc(cols * sizeof(uint32_t), 1));
    // Both blocks are dropped together on failure, so a half-allocated pair is not left behind.
    if (!m_pAveraged || !m_pSums) {
        FreeBlocks();
        AfxThrowMemoryException();
    }
}

void CAverageScaler::Resample(CImageBuffer* src, CImageBuffer* dst)
{
    const PixelFormat& sf = src->Format();
    const PixelFormat& df = dst->Format();
    const ImageRect& S = src->Region().rect;
    const ImageRect& D = dst->Region().rect;
    const int srcRows = int(S.Height()), srcCols = int(S.Width());
    const int rows = int(D.Height()), cols = int(D.Width());
    if (srcRows <= 0 || srcCols <= 0 || rows <= 0 || cols <= 0 || !src->GetData() || !dst->GetData())
        return;
    // The averaged row holds one byte a column of the source band.
    if (!m_pAveraged || MemSize(m_pAveraged) < size_t(srcCols)) {
        const short tile[2] = {short(srcRows), short(srcCols)};
        const short dtile[2] = {m_dstTile[0], m_dstTile[1]};
        SetTileSizes(tile, dtile);
    }
    const int planes = std::min(Planes(sf.type), Planes(df.type));
    const Walk walk = StartWalk(S, D, true);
    const uint8_t* base = src->GetData();

    for (int k = 0; k < planes; ++k) {
        int64_t y = walk.yStart;
        int current = 0;
        for (int j = 0; j < rows; ++j) {
            const int64_t next = y + walk.yStep;
            // The high 32 bits hold the whole source row, so n counts the rows this step crosses:
            // with a step of 2.5 starting at 0, successive n are 2 and 3.
            const int n = int((next >> 32) - (y >> 32));
            y = next;
            const uint8_t* row;
            size_t step;
            const int cur = std::min(current, srcRows - 1);
            if (n >= 2) {
                std::fill_n(m_pSums, srcCols, 0u);
                int used = 0;
                for (int r = 0; r < n; ++r) {
                    const int sr = current + r;
                    if (sr >= srcRows)
                        break;
                    const uint8_t* p = base + size_t(sr) * sf.rowBytes + size_t(k) * sf.sampleStep;
                    for (int c = 0; c < srcCols; ++c)
                        m_pSums[c] += p[size_t(c) * sf.pixelStep];
                    ++used;
                }
                // Nothing is left to sum once current has passed the last row, so that row is
                // repeated.
                if (used == 0) {
                    const uint8_t* p = base + size_t(cur) * sf.rowBytes + size_t(k) * sf.sampleStep;
                    for (int c = 0; c < srcCols; ++c)
                        m_pAveraged[c] = p[size_t(c) * sf.pixelStep];
                } else {
                    // Dividing by the rows really read keeps the last output row from darkening:
                    // 10 and 20 with n of 3 give 15.
                    for (int c = 0; c < srcCols; ++c)
                        m_pAveraged[c] = uint8_t(m_pSums[c] / unsigned(used));
                }
                row = m_pAveraged;
                step = 1;
                current += n;
            } else {
                // With n of 0 current stays put and the next output row starts from this source
                // row again; samples are read straight from the band.
                row = base + size_t(cur) * sf.rowBytes + size_t(k) * sf.sampleStep;
                step = size_t(sf.pixelStep);
                current += n;
            }

            uint8_t* drow = dst->GetData() + size_t(j) * df.rowBytes + size_t(k) * df.sampleStep;
            int64_t x = walk.xStart;
            int column = 0;
            for (int i = 0; i < cols; ++i) {
                const int64_t nx = x + walk.xStep;
                const int m = int((nx >> 32) - (x >> 32));
                x = nx;
                uint8_t value;
                if (m >= 2) {
                    unsigned sum = 0;
                    // Columns past the edge count as the last one, unlike rows: 10 and 20 with m
                    // of 3 give 50 / 3, so 16.
                    for (int t = 0; t < m; ++t)
                        sum += row[size_t(std::min(column + t, srcCols - 1)) * step];
                    value = uint8_t(sum / unsigned(m));
                } else {
                    value = row[size_t(std::min(column, srcCols - 1)) * step];
                }
                column += m;
                drow[size_t(i) * df.pixelStep] = value;
            }
        }
    }
}
