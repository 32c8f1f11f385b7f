// Download all of 20 camera pictures (each picture over the serial link into memory, then
// written unchanged through the safe save) at 115200 bit/s against the line time: the
// simulated serial camera paces its answers at the line's speed, and the line time is every
// byte that crossed the line in either direction at 10 bits a byte over 115200 bit/s. The
// goal: within 10 % of the line time ("ratio" near 1.0).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "CSaveTargetCheck.h"
#include "PictureHelpers.h"
#include "SerialCameraLine.h"
#include "SimulatedSerialCamera.h"
#include "UQLCamera.h"
#include "Win32/CResourceLibrary.h"

namespace {

using korvath::serialsim::SerialCameraLine;
using korvath::serialsim::SimulatedSerialCamera;

constexpr int kPictures = 20;
constexpr double kBitsPerSecond = 115200.0;

ProfileSettings g_profile{0, 0, 1, 5, 1};  // COM1, 115200 bit/s
const ProfileSettings* Profile() { return &g_profile; }

void BM_LumbraDownloadAll20At115200(benchmark::State& state)
{
    const std::string root =
        (std::filesystem::temp_directory_path() / ("lumbra-dlbench-" + std::to_string(::getpid()))).string();
    const std::string serial = root + "/serial";
    const std::string out = root + "/out/";
    std::filesystem::create_directories(serial);
    std::filesystem::create_directories(out);
    ::setenv("KORVATH_SERIAL", serial.c_str(), 1);
    UQLCamera::SetProfileSource(Profile);
    // The file names come from the resource library beside the program.
    CResourceLibrary resources;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    if (resources.Load(self + "/libLumbraRes.so"))
        AfxSetResourceHandle(&resources);

    SimulatedSerialCamera::Options options;
    options.pictures = kPictures;
    options.type = "WQ9E";
    auto camera = std::make_shared<SimulatedSerialCamera>(options);
    SerialCameraLine line(camera, serial, "COM1");
    line.SetLinePacing(true);

    double lineSeconds = 0;
    double measuredSeconds = 0;
    long long bytes = 0;
    {
        // The session (wake-up at 19200 bit/s, then the speed change) is opened once;
        // every iteration times the downloads.
        CCamSessionGuard guard(TRUE);
        // Every iteration writes the same files again.
        CSaveTargetCheck targets(out, true, {});
        for (auto _ : state) {
            line.RecordTranscript(true);
            const auto started = std::chrono::steady_clock::now();
            for (int i = 1; i <= kPictures; ++i)
                DownloadPictureToFile(i, targets, ".JPG");
            measuredSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            state.PauseTiming();
            long long n = 0;
            for (const auto& r : line.TakeTranscript())
                n += static_cast<long long>(r.bytes.size());
            line.RecordTranscript(false);
            bytes += n;
            lineSeconds += static_cast<double>(n) * 10.0 / kBitsPerSecond;
            state.ResumeTiming();
        }
    }
    UQLCamera::EndSession();
    UQLCamera::SetProfileSource(nullptr);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["line_ms"] = lineSeconds * 1000.0 / iterations;
    state.counters["bytes"] = static_cast<double>(bytes) / iterations;
    // Measured time over line time (1.0 is the line's own speed).
    state.counters["ratio"] = lineSeconds > 0 ? measuredSeconds / lineSeconds : 0.0;
    state.counters["files"] = static_cast<double>(std::distance(std::filesystem::directory_iterator(out),
                                                                std::filesystem::directory_iterator()));
    AfxSetResourceHandle(nullptr);
    std::filesystem::remove_all(root);
    ::unsetenv("KORVATH_SERIAL");
}
BENCHMARK(BM_LumbraDownloadAll20At115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
