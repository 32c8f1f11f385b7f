// Reading a 4 MB picture through the transport and the packet protocol from the in-process
// simulated camera: the stack's own cost per byte, which must stay far below what a USB 2.0
// link (about 40 MB/s) can carry.

#include <benchmark/benchmark.h>

#include <memory>

#include "CYarvScsiTransport.h"
#include "SimulatedCamera.h"
#include "SimulatedCameraDevice.h"

namespace {

void ReadFourMegabytePicture(benchmark::State& state)
{
    korvath::sim::SimulatedCamera::Options options;
    options.readBlock = static_cast<std::uint32_t>(state.range(0));
    auto camera = std::make_shared<korvath::sim::SimulatedCamera>(options);
    std::vector<std::uint8_t> picture(4 * 1024 * 1024);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
    camera->AddPicture(picture);
    auto device = std::make_shared<korvath::sim::SimulatedCameraDevice>(camera);
    CYarvScsiTransport link;
    CYarvCameraNode node;
    node.device = device;
    link.SetRegister(0, node, 4, 1);
    const auto size = static_cast<std::size_t>(link.GetRegister(0, node, 12));
    std::vector<std::uint8_t> into(size);
    for (auto _ : state) {
        const std::size_t n = link.GetData(0, node, 14, into.data(), into.size(), 1);
        benchmark::DoNotOptimize(n);
        camera->ClearLog();
    }
    if (into != picture)
        state.SkipWithError("the picture read back differs");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

}  // namespace

BENCHMARK(ReadFourMegabytePicture)->Arg(0x8000)->Arg(0xFFFF)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
