// Loading a 12-megapixel JPEG and a 12-megapixel TIFF picture for display (LoadImageFile: the
// file into an in-memory BMP-format image through the scale job) beside the reference tools
// doing the same work from the same files: `djpeg -bmp` and `convert x.tif bmp:-`, timed as
// whole runs from here. Goals: within 1.5 times djpeg's time, at most the converter's.
//
// Beside them, the tall run-length BMPs users met (1 to 2 KB claiming 60, 63 or 127 x
// 16,777,280 pixels) loaded by the same call: the time to each one's refusal as out of memory,
// which the header alone decides before a row is expanded. Goal: under a second each. A file
// the call does not refuse so is reported as an error instead of a time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "../../Processing/tests/SyntheticPictures.h"
#include "../tests/RunLengthBmp.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "Image/ImageFiles.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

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

// The tall files on disk, written once, as the program opens them.
struct TallFiles {
    std::vector<std::string> paths;
    TallFiles()
    {
        for (const synthetic::TallRunLengthBmp& tall : synthetic::kTallRunLengthBmps) {
            paths.push_back(TempPath((std::string("-") + tall.name).c_str()));
            const std::string bytes = tall.Bytes();
            std::ofstream out(paths.back(), std::ios::binary | std::ios::trunc);
            if (!out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush())
                std::abort();
        }
    }
    ~TallFiles()
    {
        for (const std::string& path : paths)
            std::filesystem::remove(path);
    }
};

const TallFiles& TheTallFiles()
{
    static const TallFiles files;
    return files;
}

void LoadRefused(benchmark::State& state, size_t index)
{
    const std::string& path = TheTallFiles().paths[index];
    for (auto _ : state) {
        const char* wrong = nullptr;
        try {
            CComDiskFile file(path.c_str());
            std::unique_ptr<CComImage> image(LoadImageFile(&file, nullptr, nullptr));
            wrong = "the picture was loaded, not refused";
        } catch (CMemoryException* e) {
            e->Delete();
        } catch (CException* e) {
            e->Delete();
            wrong = "the picture was refused, but not as out of memory";
        }
        if (wrong) {
            state.SkipWithError(wrong);
            break;
        }
    }
}

[[maybe_unused]] const bool kTallRegistered = [] {
    for (size_t i = 0; i < std::size(synthetic::kTallRunLengthBmps); ++i) {
        const std::string name = std::string("BM_RefuseTallRunLengthBmp/") + synthetic::kTallRunLengthBmps[i].name;
        benchmark::RegisterBenchmark(name.c_str(), LoadRefused, i)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    return true;
}();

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
