#pragma once
// The region mask as the control first built it: every pixel of the region's bounds tested
// against the whole outline with PointInRegion (pixels x points of work). Kept as the
// reference the fills of CDetectionRegion::BuildMask must equal, pixel for pixel.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "DetectionRegion.h"

namespace lumawatch {

inline std::vector<std::size_t> referenceMask(CDetectionRegion& r, const FrameGeometry& g)
{
    r.ComputeBounds();
    std::vector<std::size_t> mask;
    if (!g.hasColourBytes() || g.bytesPerRow < g.width * (g.bitsPerPixel / 8))
        return mask;
    const std::int64_t x0 = std::max<std::int64_t>(1, r.m_rcBounds.left);
    const std::int64_t x1 = std::min<std::int64_t>(g.width, static_cast<std::int64_t>(r.m_rcBounds.right) - 1);
    const std::int64_t y0 = std::max<std::int64_t>(1, r.m_rcBounds.top);
    const std::int64_t y1 = std::min<std::int64_t>(g.height, static_cast<std::int64_t>(r.m_rcBounds.bottom) - 1);
    const std::size_t step = g.bitsPerPixel / 8;
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x)
            if (r.PointInRegion(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)))
                mask.push_back(static_cast<std::size_t>(x - 1) * step + static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(g.bytesPerRow));
    return mask;
}

}  // namespace lumawatch
