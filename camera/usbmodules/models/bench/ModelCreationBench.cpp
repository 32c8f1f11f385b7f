// The time it takes to create a USB camera model object by its ProgID, as the host does when
// it binds the camera module: the first creation in a process (the server library loaded, the
// module's message table read) and every creation after it. Each object is a whole model
// with its own generic camera; none of them reaches a camera (that begins with Init).
//
// The classes come from the build's test registry (a copy, so the bench never writes to it).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "FWK_Camera3.h"
#include "com/ComRuntime.h"

namespace {

using FWKCam2::FWK_Camera3;

zel::ComPtr<FWK_Camera3> Create(const char* progId)
{
    return zel::ComRuntime::CreateObjectAs<FWK_Camera3>(progId);
}

// Must run first: the server library is not loaded yet.
void BM_FirstCreationInProcess(benchmark::State& state)
{
    for (auto _ : state) {
        zel::ComPtr<FWK_Camera3> camera = Create("KorV331.Gorwin");
        benchmark::DoNotOptimize(camera.get());
    }
}
BENCHMARK(BM_FirstCreationInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CreateModel(benchmark::State& state, const char* progId)
{
    for (auto _ : state) {
        zel::ComPtr<FWK_Camera3> camera = Create(progId);
        benchmark::DoNotOptimize(camera.get());
    }
}
BENCHMARK_CAPTURE(BM_CreateModel, Gorwin, "KorV331.Gorwin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateModel, Varnel, "KorV331.Varnel")->Unit(benchmark::kMillisecond);

// Three objects alive at once, as a host that changes the model twice holds them one after
// the other: each has its own generic camera.
void BM_ThreeObjectsAtOnce(benchmark::State& state)
{
    for (auto _ : state) {
        zel::ComPtr<FWK_Camera3> a = Create("KorV331.Gorwin");
        zel::ComPtr<FWK_Camera3> b = Create("KorV331.Alvane");
        zel::ComPtr<FWK_Camera3> c = Create("KorV331.Ulvane");
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_ThreeObjectsAtOnce)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::string folder = (std::filesystem::temp_directory_path() / "korv33-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    const fs::path registry = fs::path(folder) / "registry.db";
    fs::copy_file(ZEL_BENCH_REGISTRY, registry);
    ::setenv("ZEL_REGISTRY", registry.c_str(), 1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
