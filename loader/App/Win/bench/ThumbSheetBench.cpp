// A thumbnail sheet of 200 JPEGs (1024 x 768) that carry embedded thumbnails: reading every
// file's thumbnail as the folder scan does, beside ImageMagick's `convert FILE -thumbnail 80x60`
// of the same files (one run per file, as a sheet of separate thumbnails needs). Goal: the
// sheet at least 5 times faster.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "PictureHelpers.h"

namespace {

constexpr int kFiles = 200;

struct Folder {
    std::filesystem::path dir;
    std::vector<std::string> files;
    Folder()
    {
        dir = std::filesystem::temp_directory_path() / ("thumb-sheet-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "out");
        const std::string first = (dir / "p000.jpg").string();
        if (std::system(("convert -size 1024x768 plasma:fractal -seed 7 -quality 85 '" + first + "'").c_str()) != 0)
            std::abort();
        // The thumbnail goes in through the picture loader's own embedding.
        if (!EmbedThumbnail(first))
            std::abort();
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p%03d.jpg", i);
            const std::string path = (dir / name).string();
            if (i > 0)
                std::filesystem::copy_file(first, path);
            files.push_back(path);
        }
        // One shell script that makes every file's thumbnail with ImageMagick.
        std::ofstream script(dir / "convert.sh");
        for (const std::string& f : files)
            script << "convert '" << f << "' -thumbnail 80x60 '" << (dir / "out").string() << "/"
                   << std::filesystem::path(f).stem().string() << ".png' || exit 1\n";
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

const Folder& TheFolder()
{
    static const Folder folder;
    return folder;
}

void BM_LumbraSheetOf200(benchmark::State& state)
{
    const Folder& folder = TheFolder();
    for (auto _ : state) {
        int made = 0;
        for (const std::string& f : folder.files) {
            std::unique_ptr<CQLImage> thumb(LoadPictureFromFile(f, 0, false, false));
            made += thumb != nullptr;
            benchmark::DoNotOptimize(thumb.get());
        }
        if (made != kFiles)
            state.SkipWithError("a thumbnail was not made");
    }
}
BENCHMARK(BM_LumbraSheetOf200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImageMagickThumbnailsOf200(benchmark::State& state)
{
    const Folder& folder = TheFolder();
    const std::string command = "sh '" + (folder.dir / "convert.sh").string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("convert failed");
}
BENCHMARK(BM_ImageMagickThumbnailsOf200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
