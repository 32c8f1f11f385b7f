// A second program on the same camera, for the tests of two programs sharing it: through
// the camera layer of this build it either captures N pictures or downloads every picture
// the camera holds when it starts (picture k into <folder>/<k>.bin).
//
//   yarv_camera_peer capture  DEVICES REGISTRY N
//   yarv_camera_peer download DEVICES REGISTRY FOLDER
//
// Prints "done <count>" and exits 0, or prints the camera layer's error and exits 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CYarvSdk.h"
#include "YarvError.h"
#include "YarvSystemDevices.h"
#include "registry/Registry.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: yarv_camera_peer capture|download DEVICES REGISTRY N|FOLDER\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::shared_ptr<zel::Registry> registry;
    if (zel::Registry::Open(argv[3], registry) != 0) {
        std::fprintf(stderr, "peer: %s\n", zel::Registry::LastErrorText().c_str());
        return 2;
    }
    // No SCSI generic devices: an empty folder stands for /dev.
    const std::string noGeneric = std::string(argv[2]) + "/no-sg";
    CYarvSdk sdk(std::make_shared<YarvSystemDevices>(argv[2], noGeneric), registry);
    int count = 0;
    try {
        if (sdk.InitTransport() != 0 || sdk.Enumerate() < 1 || sdk.OpenCamera(0) != 0) {
            std::fprintf(stderr, "peer: no camera\n");
            return 1;
        }
        if (mode == "capture") {
            const int n = std::atoi(argv[4]);
            for (; count < n; ++count)
                sdk.Capture(0, 0);
        } else {
            const int pictures = sdk.GetPicCount(0);
            for (int k = 1; k <= pictures; ++k) {
                sdk.SetCurrentPicture(0, k);
                const int size = sdk.GetPicSize(0);
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
                const std::size_t sent = sdk.GetPicture(0, bytes.size(), bytes.data());
                bytes.resize(std::min(sent, bytes.size()));
                std::ofstream(std::string(argv[4]) + "/" + std::to_string(k) + ".bin", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                ++count;
            }
        }
    } catch (const YarvError& e) {
        std::fprintf(stderr, "peer: error %d after %d: %s\n", e.Number(), count, e.what());
        return 1;
    }
    std::printf("done %d\n", count);
    return 0;
}
