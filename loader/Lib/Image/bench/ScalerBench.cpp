// Scaling a 12-megapixel RGB picture to 1600 x 1200 by the tent filter (method 1) and by box
// averaging (method 2), the conversion job's way (bands of 64 destination rows, each source
// band copied out of the picture), beside the reference tool doing the same work
// (`convert -filter Triangle -resize` and `convert -scale`, timed as whole runs from here,
// file reading and writing included; the copy-only run shows that part).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../Processing/tests/SyntheticPictures.h"
#include "Image/CImageBuffer.h"
#include "Image/CScaler.h"

namespace {

// Both directions shrink by 2.5 (4000 / 1600 and 3000 / 1200), so 64 destination rows correspond
// to 160 source rows before any filter margin.
constexpr int kWidth = 4000, kHeight = 3000, kOutWidth = 1600, kOutHeight = 1200, kBandRows = 64;

const synthetic::RgbPicture& Photo()
{
    static const synthetic::RgbPicture photo = synthetic::MakePhoto(0, kWidth, kHeight, 37);
    return photo;
}

// Writes the photo on the first call and afterwards returns only the path. Once the file is
// removed it is not written again, so the benchmark that removes it has to run after the others
// that read it.
const std::string& PhotoFile()
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("scaler-bench-" + std::to_string(getpid()) + ".ppm")).string();
        synthetic::WritePpm(p, Photo());
        return p;
    }();
    return path;
}

void ScalePicture(int method, const synthetic::RgbPicture& src, std::vector<uint8_t>& out)
{
    std::unique_ptr<CScaler> scaler(CreateScaler(method));
    // Sizes go to the scaler as height, then width; swapping them would still compile.
    const short srcSize[2] = {short(src.height), short(src.width)};
    const short dstSize[2] = {short(kOutHeight), short(kOutWidth)};
    scaler->Init(srcSize, dstSize);
    const short dstTile[2] = {short(kBandRows), short(kOutWidth)};
    short span[2];
    // The source span is worked out from the destination tile, so this follows Init and precedes
    // SetTileSizes.
    scaler->GetSourceSpan(span, dstTile);
    scaler->SetTileSizes(span, dstTile);
    CImageBuffer source(BandRegion{src.width, src.height, {}});
    CImageBuffer dest(BandRegion{kOutWidth, kOutHeight, {}});
    const size_t srcRow = size_t(src.width) * 3, outRow = size_t(kOutWidth) * 3;
    while (!scaler->IsDone()) {
        BandRegion sr{src.width, src.height, {}}, dr{kOutWidth, kOutHeight, {}};
        scaler->MapRect(sr, dr);
        source.SetRegion(sr);
        // Type 7 is PixelRgb24, three bytes a pixel, which is why the offsets below multiply
        // columns by 3.
        const PixelFormat sf = PixelFormat::ForWidth(sr.Width(), 7);
        source.SetFormat(sf);
        // The source band: the picture's rows and columns that it covers.
        const int left = std::max(sr.rect.left, 0), right = std::min(sr.rect.right, src.width);
        // The region may reach past the picture's edges, so only the overlap is copied, at its
        // offset in the band. With rect.top = -2, picture row 0 lands in band row 2.
        for (int y = std::max(sr.rect.top, 0); y < std::min(sr.rect.bottom, src.height); ++y)
            std::memcpy(source.GetData() + size_t(y - sr.rect.top) * sf.rowBytes + size_t(left - sr.rect.left) * 3,
                        src.pixels.data() + size_t(y) * srcRow + size_t(left) * 3, size_t(right - left) * 3);
        dest.SetRegion(dr);
        dest.SetFormat(PixelFormat::ForWidth(dr.Width(), 7));
        scaler->Resample(&source, &dest);
        // The band is read with outRow as its stride, which is right while dr spans the full
        // output width: 1600 pixels of type 7 take 4800 bytes. The upper bound keeps a last band
        // that overruns row 1200 from writing past out.
        for (int y = dr.rect.top; y < std::min(dr.rect.bottom, kOutHeight); ++y)
            std::memcpy(out.data() + size_t(y) * outRow, dest.GetData() + size_t(y - dr.rect.top) * outRow, outRow);
    }
}

void BM_ScaleFilter(benchmark::State& state)
{
    // Allocated once outside the loop, so the timing covers the scaling and band copies but not
    // this buffer.
    std::vector<uint8_t> out(size_t(kOutWidth) * kOutHeight * 3);
    Photo();  // made before the timing
    for (auto _ : state) {
        ScalePicture(1, Photo(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ScaleFilter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ScaleAverage(benchmark::State& state)
{
    std::vector<uint8_t> out(size_t(kOutWidth) * kOutHeight * 3);
    Photo();
    for (auto _ : state) {
        ScalePicture(2, Photo(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ScaleAverage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Runs the tool on the photo file through the shell. The input is written before the loop starts
// and the output removed after it, so neither is timed; each iteration overwrites the same output
// file.
void RunTool(benchmark::State& state, const std::string& options, const char* suffix)
{
    const std::string in = PhotoFile(), out = in + suffix;
    const std::string command = std::string(synthetic::ConvertTool()) + " '" + in + "' " + options + " '" + out + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the reference tool failed");
    std::filesystem::remove(out);
}

void BM_ReferenceToolTriangleResize(benchmark::State& state)
{
    // The exclamation mark makes the tool use exactly this size instead of fitting the picture's
    // proportions into it.
    RunTool(state, "-filter Triangle -resize 1600x1200!", ".triangle.ppm");
}
// Wall time is what counts here, because the tool works in a child process.
BENCHMARK(BM_ReferenceToolTriangleResize)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReferenceToolScale(benchmark::State& state) { RunTool(state, "-scale 1600x1200!", ".scale.ppm"); }
BENCHMARK(BM_ReferenceToolScale)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// With no options the tool only reads and writes the picture, which gives the share of file work
// to allow for in the two runs above. It also removes the shared input, so it must stay the last
// user of PhotoFile.
void BM_ReferenceToolCopyOnly(benchmark::State& state)
{
    RunTool(state, "", ".copy.ppm");
    std::filesystem::remove(PhotoFile());
}
BENCHMARK(BM_ReferenceToolCopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
