// One step of the tone dialog's track bar with the repaint of its preview (the engine's colour
// table replaced, the 160 x 120 display drawn into a surface of that size) beside applying the
// tone to the same 160 x 120 rectangle of the picture with CQLImage::AdjustTone (a conversion
// job over the picture into a memory image). Goal: the step at least 100 times cheaper.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../../../Lib/Processing/tests/SyntheticPictures.h"
#include "CImageDisplay.h"
#include "CQLImage.h"
#include "Win32/CDC.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
const ImageRect kRect{0, 0, 160, 120};

struct File {
    std::string ppm, bmp;
    File()
    {
        const auto base = std::filesystem::temp_directory_path() / ("tone-step-bench-" + std::to_string(getpid()));
        ppm = base.string() + ".ppm";
        bmp = base.string() + ".bmp";
        synthetic::WritePpm(ppm, synthetic::MakePhoto(0, kWidth, kHeight, 7));
        if (std::system(("convert '" + ppm + "' -type TrueColor 'BMP3:" + bmp + "'").c_str()) != 0)
            std::abort();
    }
    ~File()
    {
        std::filesystem::remove(ppm);
        std::filesystem::remove(bmp);
    }
};

const File& TheFile()
{
    static const File file;
    return file;
}

void BM_ToneStepWithRepaint(benchmark::State& state)
{
    CQLImage picture(1, 1);
    if (!picture.Open(TheFile().bmp, 1)) {
        state.SkipWithError("not opened");
        return;
    }
    CImageDisplay display(picture.m_pImage, &kRect);
    display.SetDisplaySize(160, 120);
    display.Prepare();
    display.BuildToneTables(3);
    QImage surface(160, 120, QImage::Format_RGB32);
    {
        QPainter painter(&surface);
        CDC dc(&painter);
        display.Draw(&dc, RECT{0, 0, 160, 120});  // the first drawing converts the region
    }
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 17;
        display.ApplyTone(step);
        QPainter painter(&surface);
        CDC dc(&painter);
        display.Draw(&dc, RECT{0, 0, 160, 120});
        painter.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
}
BENCHMARK(BM_ToneStepWithRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AdjustToneOfTheRectangle(benchmark::State& state)
{
    CQLImage picture(1, 1);
    if (!picture.Open(TheFile().bmp, 1)) {
        state.SkipWithError("not opened");
        return;
    }
    for (auto _ : state) {
        if (!picture.AdjustTone(2, 16, kRect))
            state.SkipWithError("not adjusted");
        benchmark::DoNotOptimize(picture.m_pImage);
    }
}
BENCHMARK(BM_AdjustToneOfTheRectangle)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
