// A second program on the same camera, for the tests of two programs sharing it: through
// the camera layer of this build it either captures N pictures, downloads every picture the
// camera holds when it starts (picture k into <folder>/<k>.bin), or takes the pictures off the
// camera one after the other until none is left (each saved under the camera's name of it,
// then erased), as two programs emptying one card do: a picture another program took meanwhile
// (the busy error) is passed over, and a picture is erased only when the camera still names it
// as the one saved.
//
//   yarv_camera_peer capture  DEVICES REGISTRY N
//   yarv_camera_peer download DEVICES REGISTRY FOLDER
//   yarv_camera_peer take     DEVICES REGISTRY FOLDER
//
// With YARV_PEER_GATE in its environment it prints "ready" once the camera is open and begins
// only when a byte arrives on its standard input.
//
// Prints "done <count>" and exits 0, or prints the camera layer's error (or which step found no
// camera, and why) and exits 1.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "CYarvSdk.h"
#include "YarvError.h"
#include "YarvSystemDevices.h"
#include "registry/Registry.h"

namespace {

// Saves a picture as the programs do: written whole and flushed to the disk.
bool SaveToDisk(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool saved = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && saved;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: yarv_camera_peer capture|download|take DEVICES REGISTRY N|FOLDER\n");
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
        // Which step found no camera, and why, so that a test that started this program can
        // tell.
        if (const int init = sdk.InitTransport(); init != 0) {
            std::fprintf(stderr, "peer: no camera: discovery cannot be prepared (%d)\n", init);
            return 1;
        }
        if (sdk.Enumerate() < 1) {
            std::fprintf(stderr, "peer: no camera: none found in %s\n", argv[2]);
            return 1;
        }
        if (const int status = sdk.OpenCamera(0); status != 0) {
            std::fprintf(stderr, "peer: no camera: it cannot be opened (%d): %s\n", status, sdk.OpenProblem().c_str());
            return 1;
        }
        // With YARV_PEER_GATE set, says "ready" once the camera is open and waits for a byte on
        // standard input: a test lets two programs begin together, neither one done with the
        // card before the other has even found the camera.
        if (std::getenv("YARV_PEER_GATE") != nullptr) {
            std::printf("ready\n");
            std::fflush(stdout);
            char go = 0;
            if (::read(0, &go, 1) != 1) {
                std::fprintf(stderr, "peer: never told to begin\n");
                return 1;
            }
        }
        if (mode == "take") {
            // Each picture starts with its select, as the programs' download loops do; the count
            // is asked only when there is no first picture to select.
            for (;;) {
                try {
                    sdk.SetCurrentPicture(0, 1);
                } catch (const YarvError& e) {
                    if (e.Number() != YARV_CAMERA_BUSY && e.Number() != YARV_NAK1_RESPONSE)
                        throw;
                    if (sdk.GetPicCount(0) == 0)
                        break;
                    continue;
                }
                try {
                    const std::string name = sdk.GetFileName(0);
                    const int size = sdk.GetPicSize(0);
                    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
                    const std::size_t sent = sdk.GetPicture(0, bytes.size(), bytes.data());
                    bytes.resize(std::min(sent, bytes.size()));
                    sdk.GetPicSize(0);  // still this program's picture, just before its file goes in place
                    if (!SaveToDisk(std::string(argv[4]) + "/" + name, bytes)) {
                        std::fprintf(stderr, "peer: %s cannot be saved\n", name.c_str());
                        return 1;
                    }
                    ++count;
                    try {
                        sdk.ErasePicture(0);
                    } catch (const YarvError& e) {
                        if (e.Number() != YARV_CAMERA_BUSY)
                            throw;
                        sdk.SetCurrentPicture(0, 1);
                        if (name == sdk.GetFileName(0))
                            sdk.ErasePicture(0);
                    }
                } catch (const YarvError& e) {
                    if (e.Number() != YARV_CAMERA_BUSY)
                        throw;
                }
            }
        } else if (mode == "capture") {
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
