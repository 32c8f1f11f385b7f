// The quick and the full build of a three-picture 1280 x 960 series: the two joins alone, and
// the whole build from JPEG files to the BMP image in memory (goal: the full one under 1 s).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "CPanoImage.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "PanoSeries.h"

using namespace panotest;

namespace {

// Joins from left to right: each output becomes the left picture of the next join. The overlaps
// are 1280 - 1040 = 240 and 1040 + 1280 - 2060 = 260 columns, which makes a panorama about 3340
// wide.
void BuildSeries(benchmark::State& state, bool full)
{
    const PanoScene scene{21};
    const std::vector<SeriesShot> shots = {{0, 0}, {1040, 0.1}, {2060, -0.1}};
    // The shots are rendered once, before the timed loop; copying them into working pictures is
    // part of the measured time.
    std::vector<std::vector<uint8_t>> rows;
    for (const SeriesShot& s : shots)
        rows.push_back(RenderShot(scene, s, 1280, 960));
    for (auto _ : state) {
        auto left = std::make_unique<CPanoImage>();
        FillPano(left.get(), rows[0], 1280, 960);
        for (size_t i = 1; i < rows.size(); ++i) {
            CPanoImage right;
            FillPano(&right, rows[i], 1280, 960);
            auto output = std::make_unique<CPanoImage>();
            // The output is marked as owner of its pixels, so that they go with the object when
            // left is replaced.
            output->ownsPixels = 1;
            // The last two arguments are the horizontal and vertical search fractions; a vertical
            // 0 leaves a single candidate row.
            const int code = full ? PanoJoinFull(output.get(), left.get(), &right, 0.1, 0.0)
                                  : PanoJoinQuick(output.get(), left.get(), &right, 0.1, 0.0);
            if (code != 0)
                state.SkipWithError("join failed");
            left = std::move(output);
        }
        benchmark::DoNotOptimize(left->pixels);
    }
}

void BM_PanoQuickBuild3x1280(benchmark::State& state) { BuildSeries(state, false); }
void BM_PanoFullBuild3x1280(benchmark::State& state) { BuildSeries(state, true); }

// The whole build as the command runs it: three JPEG files decoded, joined, and the result made
// into a BMP image in memory.
void BuildFromFiles(benchmark::State& state, bool full)
{
    // mkdtemp writes the real name over the six X characters, so this has to be a writable array.
    char folder[] = "/tmp/pano-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no folder");
        return;
    }
    const PanoScene scene{21};
    const std::vector<SeriesShot> shots = {{0, 0}, {1040, 0.1}, {2060, -0.1}};
    std::vector<std::string> paths;
    for (size_t i = 0; i < shots.size(); ++i) {
        paths.push_back(std::string(folder) + "/P" + std::to_string(i + 1) + ".JPG");
        // Writing the files stays outside the timed loop; only reading them back is measured.
        WriteSeriesJpeg(paths.back(), RenderShot(scene, shots[i], 1280, 960), 1280, 960, 1, int(i + 1));
    }
    for (auto _ : state) {
        // The pictures are not marked as owners here; their blocks are released by hand with
        // PanoFree.
        CPanoImage left, right, output;
        CComDiskFile first(paths[0].c_str());
        PanoLoadPicture(&first, &left, nullptr, nullptr);
        for (size_t i = 1; i < paths.size(); ++i) {
            // From the second join on, the last output becomes the left picture. The old left
            // block is freed first, then the fields move over, and PanoReset makes output forget
            // the block so that it has one holder.
            if (i > 1) {
                PanoFree(&left);
                left.width = output.width;
                left.height = output.height;
                left.rowBytes = output.rowBytes;
                left.pixels = output.pixels;
                PanoReset(&output);
            }
            PanoFree(&right);
            CComDiskFile next(paths[i].c_str());
            PanoLoadPicture(&next, &right, nullptr, nullptr);
            const int code = full ? PanoJoinFull(&output, &left, &right, 0.1, 0.0)
                                  : PanoJoinQuick(&output, &left, &right, 0.1, 0.0);
            if (code != 0)
                state.SkipWithError("join failed");
        }
        // PanoMakeImage leaves the working picture its block, so output still has to be freed
        // below.
        std::unique_ptr<CComImage> made(PanoMakeImage(&output, nullptr, nullptr));
        benchmark::DoNotOptimize(made.get());
        PanoFree(&left);
        PanoFree(&right);
        PanoFree(&output);
    }
    // rmdir removes only an empty folder, so the files go first.
    for (const std::string& p : paths)
        std::remove(p.c_str());
    ::rmdir(folder);
}

void BM_PanoQuickBuildFromJpegs3x1280(benchmark::State& state) { BuildFromFiles(state, false); }
void BM_PanoFullBuildFromJpegs3x1280(benchmark::State& state) { BuildFromFiles(state, true); }

}  // namespace

// In milliseconds the goal for the full build reads as 1000.
BENCHMARK(BM_PanoQuickBuild3x1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanoFullBuild3x1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanoQuickBuildFromJpegs3x1280)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanoFullBuildFromJpegs3x1280)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
