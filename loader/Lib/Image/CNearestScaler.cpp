/*
 * Scales an image by copying, for each target sample, the source sample its position falls on, one
 * plane after another, with row and column positions stepped in 32.32 fixed point.
 */
#include "Image/CNearestScaler.h"

#include <algorithm>

#include "Image/CImageBuffer.h"

CNearestScaler::~CNearestScaler() = default;

void CNearestScaler::Resample(CImageBuffer* src, CImageBuffer* dst)
{
    const PixelFormat& sf = src->Format();
    const PixelFormat& df = dst->Format();
    const ImageRect& S = src->Region().rect;
    const ImageRect& D = dst->Region().rect;
    const int srcRows = int(S.Height()), srcCols = int(S.Width());
    const int rows = int(D.Height()), cols = int(D.Width());
    if (srcRows <= 0 || srcCols <= 0 || rows <= 0 || cols <= 0 || !src->GetData() || !dst->GetData())
        return;
    // Only planes both images have are copied; additional target planes keep their contents.
    const int planes = std::min(Planes(sf.type), Planes(df.type));
    const Walk walk = StartWalk(S, D, true);
    const int64_t y0 = walk.yStart >> 32, x0 = walk.xStart >> 32;
    for (int k = 0; k < planes; ++k) {
        int64_t y = walk.yStart;
        for (int j = 0; j < rows; ++j, y += walk.yStep) {
            // The whole part of the start is subtracted so that row 0 is the first row of the
            // source buffer; the clamp holds a position outside the source on its nearest edge
            // row.
            const int64_t sy = std::clamp<int64_t>((y >> 32) - y0, 0, srcRows - 1);
            const uint8_t* srow = src->GetData() + sy * sf.rowBytes + size_t(k) * sf.sampleStep;
            uint8_t* drow = dst->GetData() + size_t(j) * df.rowBytes + size_t(k) * df.sampleStep;
            int64_t x = walk.xStart;
            for (int i = 0; i < cols; ++i, x += walk.xStep) {
                const int64_t sx = std::clamp<int64_t>((x >> 32) - x0, 0, srcCols - 1);
                drow[size_t(i) * df.pixelStep] = srow[sx * sf.pixelStep];
            }
        }
    }
}
