// 1 MB downloaded from the simulated serial camera at 230400 bit/s, the camera's line paced at
// 10 bits a byte in real time. Reports the time against the line time plus 35 ms a block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Camera/CCamProtocol.h"
#include "Image/CMemoryFile.h"
#include "SerialCameraLine.h"
#include "SimulatedSerialCamera.h"

namespace {

void BM_Download1MbAt230400(benchmark::State& state)
{
    // mkdtemp writes the unique name over the X characters, so the template has to be a modifiable
    // string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumbra-bench-XXXXXX").string();
    const std::string folder = ::mkdtemp(tmpl.data());
    ::setenv("KORVATH_SERIAL", folder.c_str(), 1);
    korvath::serialsim::SimulatedSerialCamera::Options options;
    options.pictures = 0;
    auto camera = std::make_shared<korvath::serialsim::SimulatedSerialCamera>(options);
    const size_t size = 1 << 20;
    std::vector<uint8_t> picture(size);
    for (size_t i = 0; i < size; ++i)
        picture[i] = static_cast<uint8_t>(i * 31 + 7);
    camera->AddPicture(picture);
    korvath::serialsim::SerialCameraLine line(camera, folder, "COM1");
    line.SetLinePacing(true);

    CCamProtocol proto;
    proto.OpenPort("COM1");
    // The session timer is set back so that Start finds 3000 ms already gone by.
    proto.sessionTimer.m_start = CamTickCount() - 3000;
    proto.Start(4);
    proto.SetSpeed(22);
    // Command 0x04 of class 0 selects picture 1, the one added above, and must come before the
    // download.
    uint32_t number = 1;
    proto.MakeCommandBlock(0, 0x04, &number, 4);
    proto.SendAndWait(TRUE, 2000, 4);

    double seconds = 0;
    for (auto _ : state) {
        CMemoryFile stream(1);
        // The clock starts after the stream is built and the picture is requested directly,
        // without a size query, so only the transfer is timed.
        const auto start = std::chrono::steady_clock::now();
        proto.MakeCommandBlock(4, 0x0E, nullptr, 0);
        const unsigned long got = proto.ReceiveData(stream, FALSE, 4);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (got != size)
            state.SkipWithError("short download");
    }
    proto.Finish();
    // 1048576 bytes make 512 blocks of 2048. With 6 framing bytes a block and 10 bits a byte the
    // line needs about 45.6 s; 512 * 0.035 adds 17.92 s, for a goal of about 63.6 s.
    const double blocks = static_cast<double>((size + 2047) / 2048);
    const double lineTime = (size + blocks * 6) * 10.0 / 230400.0;
    const double goal = lineTime + blocks * 0.035;
    state.counters["seconds"] = seconds;
    state.counters["line_s"] = lineTime;
    state.counters["goal_s"] = goal;
    state.counters["of_goal"] = seconds / goal;
    std::filesystem::remove_all(folder);
}

// One iteration is enough for a transfer of this length. Real time is measured because the run
// mostly waits for the paced line, which CPU time would not show.
BENCHMARK(BM_Download1MbAt230400)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
