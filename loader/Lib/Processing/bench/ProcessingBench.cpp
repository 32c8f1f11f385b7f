// Rotator and quantiser on a 12-megapixel picture, beside the reference tool doing the same
// work (`convert -rotate 30` and `convert -colors 256`, timed as whole runs from here, file
// reading and writing included).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "CColorQuantizer.h"
#include "CHalftoner.h"
#include "CRotator.h"
#include "GeometryConstants.h"
#include "Image/MemBlock.h"
#include "InverseColorMap.h"
#include "../tests/SyntheticPictures.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

const synthetic::RgbPicture& Photo()
{
    // Built on the first call and shared afterwards; the benchmarks fetch it before their loops,
    // which keeps its generation out of the timing.
    static const synthetic::RgbPicture photo = synthetic::MakePhoto(0, kWidth, kHeight, 21);
    return photo;
}

const std::string& PhotoFile()
{
    // The lambda runs once per process, and the process id in the name keeps concurrent runs from
    // writing the same file.
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("processing-bench-" + std::to_string(getpid()) + ".ppm")).string();
        synthetic::WritePpm(p, Photo());
        return p;
    }();
    return path;
}

// The rotate job's way: 256 x 256 destination tiles, each read from its source rectangle.
void RotatePicture(const synthetic::RgbPicture& src, double angle, std::vector<uint8_t>& dst)
{
    const IntRect bounds(0, 0, src.width, src.height);
    IntRect out;
    GetRotatedBounds(bounds, angle, out);
    dst.assign(size_t(out.right) * out.bottom * 3, 0);
    CRotator rotator(bounds, angle);
    const int tile = 256;
    for (int ty = 0; ty < out.bottom; ty += tile)
        for (int tx = 0; tx < out.right; tx += tile) {
            // Tiles at the right and bottom keep their full size and may reach past the output;
            // the copy at the end of the loop clips them.
            const IntRect t(tx, ty, tx + tile, ty + tile);
            IntRect need, work;
            rotator.GetDestRectRounded(t, need);
            rotator.GetDestRect(t, work);
            const int sw = need.right - need.left, sh = need.bottom - need.top;
            CImageBuffer band(BandRegion{src.width, src.height, need.ToImageRect()});
            band.SetFormat(PixelFormat{7, sw * 3, 3, 1, nullptr});
            for (int y = 0; y < sh; ++y) {
                const int py = need.top + y;
                // The source rectangle may reach beyond the picture. Rows and columns outside it
                // are skipped, so that part of the band holds whatever its allocation left there.
                if (py < 0 || py >= src.height)
                    continue;
                // With need.left = -10 and need.right = 50, x0 is 0 and x1 is 50: 50 pixels are
                // copied to an offset of 10 pixels in the band's row.
                const int x0 = std::max(0, need.left), x1 = std::min(src.width, need.right);
                if (x1 > x0)
                    std::memcpy(band.GetData() + size_t(y) * sw * 3 + size_t(x0 - need.left) * 3,
                                src.At(x0, py), size_t(x1 - x0) * 3);
            }
            // One buffer serves the work area, the destination tile and the source band, so each
            // side takes the largest of the three.
            const int ww = std::max({work.right, tile, sw}), wh = std::max({work.bottom, tile, sh});
            CImageBuffer buffer(BandRegion{out.right, out.bottom, ImageRect{0, 0, ww, wh}});
            buffer.SetFormat(PixelFormat{7, ww * 3, 3, 1, nullptr});
            // The buffer is first described by the large work rectangle; only then does its region
            // name the tile to produce.
            buffer.SetRegion(BandRegion{out.right, out.bottom, t.ToImageRect()});
            rotator.Rotate(&band, &buffer);
            // The finished tile starts at the buffer's first byte with rows ww pixels apart, while
            // the output's rows are out.right pixels apart. For an output 600 wide, the tile at tx
            // = 512 copies 88 pixels per row.
            for (int y = ty; y < std::min(ty + tile, out.bottom); ++y)
                std::memcpy(&dst[(size_t(y) * out.right + tx) * 3], buffer.GetData() + size_t(y - ty) * ww * 3,
                            size_t(std::min(tile, out.right - tx)) * 3);
        }
    rotator.FreeBuffer();
}

void BM_RotatorRotate30(benchmark::State& state)
{
    const synthetic::RgbPicture& photo = Photo();
    std::vector<uint8_t> dst;
    // Each pass times the bounds, the rotator's construction and the band copies as well as the
    // rotation itself. The output vector lives outside the loop, so later passes reuse its memory.
    for (auto _ : state) {
        RotatePicture(photo, DegreesToRadians(30), dst);
        benchmark::DoNotOptimize(dst.data());
    }
    // A plain number, not a rate: 4000 * 3000 / 1e6 = 12.
    state.counters["megapixels"] = kWidth * kHeight / 1e6;
}
BENCHMARK(BM_RotatorRotate30)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReferenceToolRotate30(benchmark::State& state)
{
    // Asking for the file here, before the loop, keeps writing it out of the measured time.
    const std::string in = PhotoFile(), out = in + ".rotated.ppm";
    const std::string command = std::string(synthetic::ConvertTool()) + " '" + in + "' -rotate 30 '" + out + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the reference tool failed");
    std::filesystem::remove(out);
}
// The tool works in a child process, whose processor time this process's own clock does not
// include, so wall-clock time is what makes the two comparable.
BENCHMARK(BM_ReferenceToolRotate30)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The image library's reduction to an optimal palette: every pixel into the quantiser, the
// palette, its inverse colour map, and the colour-cube dither of the picture in bands.
void BM_QuantizerColors256(benchmark::State& state)
{
    const synthetic::RgbPicture& photo = Photo();
    std::vector<uint8_t> work(photo.pixels.size() + 1);
    for (auto _ : state) {
        // Pixels accumulate over AddPixels calls, so each pass needs a fresh quantiser.
        CColorQuantizer q(256);
        const uint8_t* p = photo.pixels.data();
        // The samples are interleaved: the three pointers start at the first red, green and blue
        // byte and advance by 3. The null argument declines the per-pixel cell indices.
        for (int y = 0; y < kHeight; ++y)
            q.AddPixels(p + size_t(y) * kWidth * 3, p + size_t(y) * kWidth * 3 + 1, p + size_t(y) * kWidth * 3 + 2,
                        nullptr, kWidth, 3);
        q.ComputeMoments();
        q.Partition();
        PaletteData* palette = q.MakePalette();
        std::vector<uint32_t> distances(4096);
        std::vector<uint8_t> map(4096);
        BuildInverseColorMap(PaletteCount(palette), PaletteEntries(palette), 4, distances.data(), map.data());
        // One halftoner takes all the bands from top to bottom, with its tables prepared before
        // the first.
        std::unique_ptr<CHalftoner> h(CreateColorHalftoner(200));
        h->PrepareTables();
        const int bandRows = 64;
        for (int top = 0; top < kHeight; top += bandRows) {
            // 3000 rows make 46 bands of 64 rows and a last one of 56.
            const int rows = std::min(bandRows, kHeight - top);
            CImageBuffer band(BandRegion{kWidth, kHeight, ImageRect{0, top, kWidth, top + rows}});
            band.SetFormat(PixelFormat{7, kWidth * 3, 3, 1, nullptr});
            // The band works on a copy, so the shared photo is unchanged for the next pass and the
            // other benchmarks.
            std::memcpy(band.GetData(), p + size_t(top) * kWidth * 3, size_t(rows) * kWidth * 3);
            h->ReduceToPalette(&band, kWidth, map.data(), palette);
            benchmark::DoNotOptimize(band.GetData());
        }
        // The caller owns the palette block and may release it only here, after the last band has
        // used it.
        MemFree(palette);
    }
}
BENCHMARK(BM_QuantizerColors256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Times the palette steps alone; the gap to BM_QuantizerColors256 is roughly the cost of the
// inverse map and the dither. The whole picture goes in with a single AddPixels call.
void BM_QuantizerPaletteOnly(benchmark::State& state)
{
    const synthetic::RgbPicture& photo = Photo();
    for (auto _ : state) {
        CColorQuantizer q(256);
        const uint8_t* p = photo.pixels.data();
        q.AddPixels(p, p + 1, p + 2, nullptr, kWidth * kHeight, 3);
        q.ComputeMoments();
        q.Partition();
        MemFree(q.MakePalette());
    }
}
BENCHMARK(BM_QuantizerPaletteOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReferenceToolColors256(benchmark::State& state)
{
    const std::string in = PhotoFile(), out = in + ".colors.ppm";
    const std::string command = std::string(synthetic::ConvertTool()) + " '" + in + "' -colors 256 '" + out + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the reference tool failed");
    std::filesystem::remove(out);
}
BENCHMARK(BM_ReferenceToolColors256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReferenceToolCopyOnly(benchmark::State& state)
{
    // The tool's own cost of reading and writing the picture, to set the two runs above against.
    const std::string in = PhotoFile(), out = in + ".copy.ppm";
    const std::string command = std::string(synthetic::ConvertTool()) + " '" + in + "' '" + out + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the reference tool failed");
    std::filesystem::remove(out);
    // The shared input goes as well, while PhotoFile keeps returning its path, so this benchmark
    // must stay the last one that reads the file.
    std::filesystem::remove(in);
}
BENCHMARK(BM_ReferenceToolCopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
