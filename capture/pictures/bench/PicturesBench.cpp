// A 3200x2400 camera picture: our reduced decode against djpeg -scale 1/4, our lossless
// rotation (with its checking read) against jpegtran -rotate 90 -copy all. The reference tools
// run as processes on a file, as a user would run them.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "PictureMaker.h"
#include "pictures/CJpegPicture.h"

namespace {

// Holds one picture both in memory, for the in-process benchmarks, and as a file, for the external
// tools. The temporary folder lives as long as the fixture, so the path stays valid.
struct Fixture {
    Fixture()
    {
        korvath::sim::CaptureSettings s;
        s.quality = 20;  // 3200x2400
        bytes = korvath::sim::PictureMaker::Make(s, 1, false);
        file = dir.path() + "/camera.jpg";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a tool opens it.
        std::ofstream(file.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> bytes;
    QTemporaryDir dir;
    QString file;
};

Fixture& Camera()
{
    // Built on the first call and then shared. The benchmarks make that call before their timed
    // loop, so making the picture is not measured.
    static Fixture f;
    return f;
}

void RunTool(benchmark::State& state, const QString& program, const QStringList& args)
{
    // A new process is started in each pass, so its start-up time is part of the result. Output
    // goes to the null device, and the wait has no time limit.
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError("tool failed");
    }
}

void BM_DecodeQuarter(benchmark::State& state)
{
    dravik::CJpegPicture picture;
    picture.SetData(Camera().bytes.data(), static_cast<std::uint32_t>(Camera().bytes.size()));
    for (auto _ : state)
        picture.Decode(1, 4);
    // Width of the last decoded bitmap: 3200 at 1/4 gives 800, which shows that the reduced scale
    // was really used.
    state.counters["width"] = picture.GetWidth();
}
BENCHMARK(BM_DecodeQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DjpegQuarter(benchmark::State& state)
{
    RunTool(state, "djpeg", {"-scale", "1/4", "-pnm", Camera().file});
}
// Real time is needed because the work happens in a child process, which this process's own CPU
// time would miss. The pass count is fixed at 20.
BENCHMARK(BM_DjpegQuarter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// What djpeg does without its file output: the library's own scaled decode from memory.
void BM_LibraryQuarter(benchmark::State& state)
{
    const auto& bytes = Camera().bytes;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager must be set before the decompressor is created, since creation can
        // already report errors through it.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        // The scale must be set after the header is read and before decompression starts; the
        // output width used for the row buffer is known only after the start.
        cinfo.scale_num = 1;
        cinfo.scale_denom = 4;
        jpeg_start_decompress(&cinfo);
        std::vector<JSAMPLE> row(cinfo.output_width * cinfo.output_components);
        // The same row buffer is overwritten for each line. All lines must be read before
        // jpeg_finish_decompress, which treats an early end as an error.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
}
BENCHMARK(BM_LibraryQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

// What jpegtran does without its file output: the transform alone.
void BM_LibraryTransform(benchmark::State& state)
{
    const auto& bytes = Camera().bytes;
    tjhandle handle = tjInitTransform();
    tjtransform t{};
    t.op = TJXOP_ROT90;
    for (auto _ : state) {
        // A null buffer and zero size make the library allocate the output, so each pass releases
        // it with tjFree.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjTransform(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), 1, &out, &size, &t, 0);
        tjFree(out);
    }
    tjDestroy(handle);
}
BENCHMARK(BM_LibraryTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateClockwise(benchmark::State& state)
{
    dravik::CJpegPicture picture;
    picture.SetData(Camera().bytes.data(), static_cast<std::uint32_t>(Camera().bytes.size()));
    // The gap between this and BM_LibraryTransform is the cost of what RotatedData does around the
    // bare transform. The returned buffer belongs to the caller, so every pass frees it.
    for (auto _ : state) {
        const auto [data, length] = picture.RotatedData(1);
        benchmark::DoNotOptimize(length);
        std::free(data);
    }
}
BENCHMARK(BM_RotateClockwise)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegtranClockwise(benchmark::State& state)
{
    RunTool(state, "jpegtran", {"-rotate", "90", "-copy", "all", Camera().file});
}
BENCHMARK(BM_JpegtranClockwise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
