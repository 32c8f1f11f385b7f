// Loading a 12-megapixel JPEG and a 12-megapixel TIFF picture for display (LoadImageFile: the
// file into an in-memory BMP-format image through the scale job) beside the reference tools
// doing the same work from the same files: `djpeg -bmp` and `convert x.tif bmp:-`, timed as
// whole runs from here. Goals: within 1.5 times djpeg's time, at most the converter's.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "../../Processing/tests/SyntheticPictures.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "Image/ImageFiles.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

std::string TempPath(const char* suffix)
{
    return (std::filesystem::temp_directory_path() / ("load-bench-" + std::to_string(getpid()) + suffix)).string();
}

struct Files {
    std::string ppm = TempPath(".ppm"), jpg = TempPath(".jpg"), tif = TempPath(".tif");
    Files()
    {
        synthetic::WritePpm(ppm, synthetic::MakePhoto(0, kWidth, kHeight, 37));
        const std::string make = "cjpeg -quality 85 -outfile '" + jpg + "' '" + ppm + "' && " +
                                 synthetic::ConvertTool() + " '" + ppm + "' -compress none TIFF:'" + tif + "'";
        if (std::system(make.c_str()) != 0)
            std::abort();
    }
    ~Files()
    {
        std::filesystem::remove(ppm);
        std::filesystem::remove(jpg);
        std::filesystem::remove(tif);
    }
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

void Load(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        CComDiskFile file(path.c_str());
        std::unique_ptr<CComImage> image(LoadImageFile(&file, nullptr, nullptr));
        benchmark::DoNotOptimize(image.get());
    }
}

void Tool(benchmark::State& state, const std::string& command)
{
    for (auto _ : state)
        if (std::system((command + " > /dev/null").c_str()) != 0)
            state.SkipWithError("the reference tool failed");
}

void BM_LoadJpeg(benchmark::State& state) { Load(state, TheFiles().jpg); }
void BM_DjpegBmp(benchmark::State& state) { Tool(state, "djpeg -bmp '" + TheFiles().jpg + "'"); }
void BM_LoadTiff(benchmark::State& state) { Load(state, TheFiles().tif); }
void BM_ConvertTiffToBmp(benchmark::State& state)
{
    Tool(state, std::string(synthetic::ConvertTool()) + " '" + TheFiles().tif + "' bmp:-");
}

}  // namespace

BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DjpegBmp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadTiff)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ConvertTiffToBmp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
