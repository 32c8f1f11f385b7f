// Building region masks. At 640x480 from an outline drawn freehand (one point per mouse move),
// as the control does at mouse release, at every load and in a motion tick whose frame size
// changed, against the per-pixel point test the first masks were built with. Then the large
// region files a region file's 64 MB can hold, loaded whole (read from the file, decoded,
// masks built for the header's geometry), as LoadRegions does.
#include <filesystem>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <random>
#include <string>

#include "BigOutlines.h"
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

std::vector<lumawatch::Point> zigzag(int n) { return lumawatch::big::zigzag(n, 640, 480); }
std::vector<lumawatch::Point> scribble(int n) { return lumawatch::big::scribble(n, 640, 480, 99); }

void BM_Mask(benchmark::State& state, std::vector<lumawatch::Point> (*outline)(int))
{
    lumawatch::CDetectionRegion r;
    r.m_arrPoints = outline(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        r.BuildMask(kVga);
        benchmark::DoNotOptimize(r.m_mask.pixels());
    }
    state.counters["pixels"] = static_cast<double>(r.m_mask.pixels());
    state.counters["mask_bytes"] = static_cast<double>(r.m_mask.bytes());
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

// A region file written once to a temporary file, loaded as LoadRegions loads it.
struct BigFile {
    lumawatch::FrameGeometry header;
    int regions;
    std::vector<lumawatch::Point> (*outline)(int width, int height);
};

std::vector<lumawatch::Point> freehandMillion(int w, int h) { return lumawatch::big::freehand(1'000'000, w, h); }
std::vector<lumawatch::Point> zigzagMillion(int w, int h) { return lumawatch::big::zigzag(1'000'000, w, h); }
std::vector<lumawatch::Point> scribbleMillion(int w, int h) { return lumawatch::big::scribble(1'000'000, w, h, 7); }
std::vector<lumawatch::Point> whole(int w, int h) { return lumawatch::big::wholeFrame(w, h); }

void BM_LoadFile(benchmark::State& state, BigFile file)
{
    std::vector<std::unique_ptr<lumawatch::CDetectionRegion>> regions;
    for (int i = 0; i < file.regions; ++i)
        regions.push_back(lumawatch::big::region(file.outline(file.header.width, file.header.height)));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lumawatch-mask-bench-" + std::to_string(::getpid()) + ".rgn")).string();
    const auto bytes = lumawatch::encodeRegionFile(file.header, 1, regions);
    regions.clear();
    if (!lumawatch::writeFileReplacing(path, bytes).ok()) {
        state.SkipWithError("cannot write the region file");
        return;
    }
    std::uint64_t pixels = 0, maskBytes = 0;
    for (auto _ : state) {
        lumawatch::CDetectionRegionDoc doc;
        auto load = lumawatch::loadRegionFile(path);
        doc.Adopt(std::move(*load.file));
        pixels = maskBytes = 0;
        for (const auto& r : doc.m_lstRegions)
            pixels += r->m_mask.pixels(), maskBytes += r->m_mask.bytes();
        benchmark::DoNotOptimize(pixels);
    }
    ::unlink(path.c_str());
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["mask_bytes"] = static_cast<double>(maskBytes);
}

const lumawatch::FrameGeometry kHuge = lumawatch::FrameGeometry::bgrx(8192, 8192);
const lumawatch::FrameGeometry kSmall = lumawatch::FrameGeometry::bgrx(320, 240);

}  // namespace

BENCHMARK_CAPTURE(BM_Mask, freehand, freehand)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Mask, zigzag, zigzag)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Mask, scribble, scribble)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointTestOfEveryPixel)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_LoadFile, freehand_1M_8192x8192, BigFile{kHuge, 1, freehandMillion})
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFile, zigzag_1M_8192x8192, BigFile{kHuge, 1, zigzagMillion})
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFile, scribble_1M_8192x8192, BigFile{kHuge, 1, scribbleMillion})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFile, seven_freehand_1M_320x240, BigFile{kSmall, 7, freehandMillion})
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFile, seven_scribbles_1M_320x240, BigFile{kSmall, 7, scribbleMillion})
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFile, whole_frame_3000_320x240, BigFile{kSmall, 3000, whole})
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFile, whole_frame_3000_8192x8192, BigFile{kHuge, 3000, whole})
    ->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
