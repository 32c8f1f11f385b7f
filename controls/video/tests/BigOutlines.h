#pragma once
// Outlines of a million points and files of thousands of regions, as the tests and the mask
// benchmark load them: what a region file may hold within its 64 MB, drawn so that each
// stresses another part of building masks.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "DetectionRegion.h"

namespace lumawatch::big {

// A closed loop as a hand draws it, one point per mouse move (steps of a pixel or so), wobbling
// round the frame's centre over most of the frame.
inline std::vector<Point> freehand(int n, int width, int height)
{
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(n));
    std::uint32_t h = 2463534242u;
    for (int i = 0; i < n; ++i) {
        h ^= h << 13, h ^= h >> 17, h ^= h << 5;
        const double a = 6.283185307179586 * i / n;
        const double r = 0.42 + 0.05 * std::sin(9 * a) + (static_cast<int>(h % 5) - 2) * 0.0002;
        points.push_back({static_cast<std::int32_t>(width / 2 + r * width * std::cos(a)),
                          static_cast<std::int32_t>(height / 2 + r * height * std::sin(a))});
    }
    return points;
}

// The hardest outline for a fill that walks the rows: every edge runs from the top row to
// the bottom one, the points creeping right across the frame, so that every row is crossed
// by every edge.
inline std::vector<Point> zigzag(int n, int width, int height)
{
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        points.push_back({static_cast<std::int32_t>(1 + static_cast<std::int64_t>(width - 2) * i / n),
                          i % 2 == 0 ? 1 : height - 1});
    return points;
}

// Points thrown at random over the frame: edges of every slope and length, crossing each
// other everywhere, about a third of them crossing any row.
inline std::vector<Point> scribble(int n, int width, int height, std::uint32_t seed)
{
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(n));
    std::uint32_t h = seed;
    for (int i = 0; i < n; ++i) {
        h ^= h << 13, h ^= h >> 17, h ^= h << 5;
        const std::int32_t x = static_cast<std::int32_t>(h % static_cast<std::uint32_t>(width + 1));
        h ^= h << 13, h ^= h >> 17, h ^= h << 5;
        points.push_back({x, static_cast<std::int32_t>(h % static_cast<std::uint32_t>(height + 1))});
    }
    return points;
}

// A rectangle one pixel beyond the frame on every side: the whole frame.
inline std::vector<Point> wholeFrame(int width, int height)
{
    return {{0, 0}, {width + 1, 0}, {width + 1, height + 1}, {0, height + 1}};
}

inline std::unique_ptr<CDetectionRegion> region(std::vector<Point> points)
{
    auto r = std::make_unique<CDetectionRegion>();
    r->m_strName = "r";
    r->m_nRegionColorThreshold = 20;
    r->m_dRegionMotionThreshold = 50.0;
    r->m_nAdaptiveFrames = 1;
    r->m_arrPoints = std::move(points);
    return r;
}

}  // namespace lumawatch::big
