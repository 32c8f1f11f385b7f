// Building a region's mask at 640x480 from an outline drawn freehand (one point per mouse
// move), as the control does at mouse release, at every load and in a motion tick whose frame
// size changed: the row fill of BuildMask against the per-pixel point test it replaced.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "DetectionRegion.h"
#include "ReferenceMask.h"

namespace {

const lumawatch::FrameGeometry kVga = lumawatch::FrameGeometry::bgrx(640, 480);

// A closed freehand loop of `n` points around the picture's centre, wobbling and with small
// random steps, so many edges stay on one row or column and some cross each other.
std::vector<lumawatch::Point> freehand(int n)
{
    std::mt19937 rng(5);
    std::vector<lumawatch::Point> points;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        const double radius = 170 + 40 * std::sin(7 * a) + static_cast<int>(rng() % 5) - 2;
        points.push_back({static_cast<std::int32_t>(320 + radius * std::cos(a) * 1.5),
                          static_cast<std::int32_t>(240 + radius * std::sin(a) * 1.2)});
    }
    return points;
}

// The hardest outline for a row fill: every edge runs from the top row to the bottom one.
std::vector<lumawatch::Point> zigzag(int n)
{
    std::vector<lumawatch::Point> points;
    for (int i = 0; i < n; ++i)
        points.push_back({10 + 620 * i / n, i % 2 == 0 ? 2 : 478});
    return points;
}

void BM_RowFill(benchmark::State& state, std::vector<lumawatch::Point> (*outline)(int))
{
    lumawatch::CDetectionRegion r;
    r.m_arrPoints = outline(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        r.BuildMask(kVga);
        benchmark::DoNotOptimize(r.m_arrMask.data());
    }
    state.counters["pixels"] = static_cast<double>(r.m_arrMask.size());
}

void BM_PointTestOfEveryPixel(benchmark::State& state)
{
    lumawatch::CDetectionRegion r;
    r.m_arrPoints = freehand(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto mask = lumawatch::referenceMask(r, kVga);
        benchmark::DoNotOptimize(mask.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_RowFill, freehand, freehand)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RowFill, zigzag, zigzag)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointTestOfEveryPixel)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
