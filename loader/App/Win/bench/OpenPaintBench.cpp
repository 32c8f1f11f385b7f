// Opening a 12-megapixel JPEG in a picture window's way to its first full paint (the file
// read fully into the picture object, then drawn 1:1 into a surface of the picture's size)
// beside Qt's QImageReader reading the same file into a QImage. Goal: within 2 times the
// reader's time.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "../../../Lib/Processing/tests/SyntheticPictures.h"
#include "CQLImage.h"
#include "Win32/CDC.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Files {
    std::string ppm, jpg;
    Files()
    {
        const auto base = std::filesystem::temp_directory_path() / ("open-paint-bench-" + std::to_string(getpid()));
        ppm = base.string() + ".ppm";
        jpg = base.string() + ".jpg";
        synthetic::WritePpm(ppm, synthetic::MakePhoto(0, kWidth, kHeight, 41));
        if (std::system(("cjpeg -quality 85 -outfile '" + jpg + "' '" + ppm + "'").c_str()) != 0)
            std::abort();
    }
    ~Files()
    {
        std::filesystem::remove(ppm);
        std::filesystem::remove(jpg);
    }
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

void BM_LumbraOpenToFirstPaint(benchmark::State& state)
{
    const std::string& path = TheFiles().jpg;
    QImage surface(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        CQLImage picture(1, 1);
        if (!picture.Open(path, 1))
            state.SkipWithError("not opened");
        QPainter painter(&surface);
        CDC dc(&painter);
        RECT r{0, 0, kWidth, kHeight};
        picture.Draw(&dc, &r, 0, 0);
        painter.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_LumbraOpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QImageReader(benchmark::State& state)
{
    const QString path = QString::fromStdString(TheFiles().jpg);
    for (auto _ : state) {
        QImageReader reader(path);
        QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QImageReader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
