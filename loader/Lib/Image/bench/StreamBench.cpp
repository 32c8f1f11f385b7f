// Format readers pull small fields one by one; the stream buffer turns them into 16 KB
// refills. These measure reading a 1 MB file in 2-byte fields with and without the buffer,
// and copying it into a memory stream.
#include "Image/CComDiskFile.h"
#include "Image/CMemoryFile.h"

#include <filesystem>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFileSize = 1 << 20;

const std::string& BenchFile()
{
    static const std::string path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "lumbra-bench-XXXXXX").string();
        const int fd = mkstemp(name.data());
        std::string data(kFileSize, 'x');
        if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            std::abort();
        close(fd);
        std::atexit([] { std::remove(BenchFile().c_str()); });
        return std::string(name);
    }();
    return path;
}

void ReadFields(benchmark::State& state)
{
    const int bufferSize = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CComDiskFile f(BenchFile().c_str());
        f.Open(CComFile::modeRead);
        f.SetBufferSize(bufferSize);
        unsigned short field = 0;
        long sum = 0;
        while (f.ReadShorts(&field, 1) == 2)
            sum += field;
        benchmark::DoNotOptimize(sum);
        f.Close();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(ReadFields)->Arg(0)->Arg(16384)->Unit(benchmark::kMillisecond);

void CopyToMemory(benchmark::State& state)
{
    for (auto _ : state) {
        CComDiskFile f(BenchFile().c_str());
        CMemoryFile m;
        CComFile::Copy(&f, &m);
        benchmark::DoNotOptimize(m.GetBuffer());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(CopyToMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
