// Dravik's DownloadLastPicture of a 4 MB picture (select the newest, tag record, size, picture,
// through the USB camera class and the USB control YarvCtl) and its erase once kept (select it
// again, erase the current picture) against the same exchanges
// made straight on YarvNV (count, select, tag record, size, GetPicture, EraseLast) on the same
// in-process simulated camera. Both sides pay the simulator's work (adding the picture outside
// the timed part, copying it out when it is selected inside) alike. The goal: within 1.2 times.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "CYarvNVControl.h"
#include "YarvCtl.h"
#include "YarvFakeDevices.h"
#include "app/CSeriesPicture.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "camera/CYarvCamera.h"
#include "camera/CamData.h"
#include "camera/KnownCameras.h"
#include "registry/RegKey.h"

namespace {

constexpr std::size_t kPictureBytes = 4 * 1024 * 1024;

std::vector<std::uint8_t> Picture() {
    std::vector<std::uint8_t> p(kPictureBytes);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
    p[0] = 0xFF, p[1] = 0xD8, p[2] = 0xFF;  // read as a JPEG by the series item
    return p;
}

// A private registry (Type_S naming the camera) and CamData folder for the run.
struct Place {
    std::string root;
    Place() {
        root = (std::filesystem::temp_directory_path() / ("dravik-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(root);
        ::setenv("ZEL_REGISTRY", (root + "/registry.db").c_str(), 1);
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        key.SetString("Type_S", "GorwinUZ");
        dravik::SetCamDataFolders(root + "/camdata", root + "/installed");
        dravik::SetUsbDeviceRoot(root + "/none");
    }
    ~Place() {
        dravik::SetCamDataFolders("", "");
        std::filesystem::remove_all(root);
    }
};

void DravikDownloadLastPicture(benchmark::State& state) {
    Place place;
    auto devices = std::make_shared<yarvtest::FakeDevices>();
    auto camera = devices->AddDriverCameras({"gorwin"})[0];
    dravik::CYarvCamera usb(YARVCTLLib::YarvCtl::create(devices, nullptr).as<zel::IDispatch>());
    usb.InitCameraControl(false, nullptr);
    const std::vector<std::uint8_t> picture = Picture();
    usb.Connect();
    const int onCard = camera->PictureCount();
    for (auto _ : state) {
        state.PauseTiming();
        if (camera->PictureCount() != onCard) state.SkipWithError("the picture was not erased");
        camera->AddPicture(picture);
        state.ResumeTiming();
        dravik::CSeriesPicture item;
        const int number = usb.DownloadLastPicture(item);
        benchmark::DoNotOptimize(item.GetData());
        usb.EraseNumberedPicture(number);
        state.PauseTiming();
        if (item.GetLength() != picture.size()) state.SkipWithError("the picture read back differs");
        camera->ClearLog();
        state.ResumeTiming();
    }
    usb.Disconnect();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPictureBytes));
}

void YarvNVSameExchanges(benchmark::State& state) {
    Place place;
    auto devices = std::make_shared<yarvtest::FakeDevices>();
    auto camera = devices->AddDriverCameras({"gorwin"})[0];
    auto control = CYarvNVControl::create(devices, nullptr);
    int status = 0;
    control->InitControl(status);
    control->get_PropCameraCount();
    control->Connect(0);
    const std::vector<std::uint8_t> picture = Picture();
    for (auto _ : state) {
        // A fresh picture each time, as the capture program downloads the one just taken.
        state.PauseTiming();
        camera->AddPicture(picture);
        state.ResumeTiming();
        // The same exchanges as the capture program's download of the newest picture: count,
        // select (the simulator copies the picture out of its card then), tag record, size,
        // the picture, erase.
        const int number = control->get_PropPicCount(0);
        control->put_PropCurrentPicture(0, number);
        zel::Variant tag(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(76)));
        control->GetPicTagProp(0, tag);
        const int size = control->get_PropPicSize(0);
        // A buffer of its own for each picture, as a client keeps every picture it downloads.
        zel::Variant buffer(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(size))));
        control->GetPicture(0, size, buffer);
        benchmark::DoNotOptimize(buffer);
        control->EraseLast(0);
        state.PauseTiming();
        if (buffer.array().bytes().size() != picture.size()) state.SkipWithError("the picture read back differs");
        camera->ClearLog();
        state.ResumeTiming();
    }
    control->DisConnect(0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPictureBytes));
}

}  // namespace

BENCHMARK(DravikDownloadLastPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(YarvNVSameExchanges)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
