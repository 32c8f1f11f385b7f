// Reading a 2 MB picture through the serial control and the block protocol over a real
// pseudo-terminal from the simulated camera: the control's GetPicture as a client calls it
// late-bound (1025 blocks of 2048 bytes, each checked and acknowledged).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "SerialCameraLine.h"
#include "Tressel.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"

namespace {

void BM_GetPicture2MB(benchmark::State& state)
{
    // The process id keeps benchmarks running at the same time out of each other's folder.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tressel-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    ::setenv("KORVATH_SERIAL", folder.c_str(), 1);
    korvath::serialsim::SimulatedSerialCamera::Options options;
    // Starting without pictures makes the one added below number 1, which is selected after
    // connecting.
    options.pictures = 0;
    auto camera = std::make_shared<korvath::serialsim::SimulatedSerialCamera>(options);
    std::vector<std::uint8_t> picture(2u * 1024u * 1024u);
    // The bytes vary along the picture but are the same in each run, so timings stay comparable.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    camera->AddPicture(picture, 18);
    {
        // The inner scope ends the line and the control before the folder is removed.
        korvath::serialsim::SerialCameraLine line(camera, folder, "COM1");
        auto control = TRESSELLib::Tressel::create();
        control->put_PropPort(1);
        int answer;
        // Connect does one step per call, so it is repeated until the answer is final.
        while ((answer = control->Connect()) == TRESSELLib::kConnecting) {
        }
        if (answer != 0) {
            state.SkipWithError("no connection");
            return;
        }
        control->put_PropCurrentPicture(1);
        zel::SafeArray buffer(zel::VT_UI1, 0, static_cast<std::uint32_t>(picture.size()));
        for (auto _ : state) {
            // GetPicture receives the size by reference and can change it, so it is set afresh for
            // each pass.
            int size = static_cast<int>(picture.size());
            zel::LateBinding::call(control, "GetPicture", {zel::Variant::byRef(&size), zel::Variant::byRef(&buffer)});
            if (size != static_cast<int>(picture.size()))
                state.SkipWithError("short picture");
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(picture.size()));
        // 230400 bits per second at ten bits per byte, as a figure to hold the measured rate
        // against.
        state.counters["line_230400_Bps"] = 23040;
        control->DisConnect();
    }
    std::filesystem::remove_all(folder);
}
// Real time is used because waiting for the line costs no processor time.
BENCHMARK(BM_GetPicture2MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
