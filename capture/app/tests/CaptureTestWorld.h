#pragma once
// A private world for a capture test: a copy of the build's test registry, an empty devices
// folder (where the simulator daemon puts its cameras) and camera data folders, all below the
// test's own folder, with the camera layers pointed at them; Leave points everything back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "camera/CamData.h"
#include "camera/KnownCameras.h"
#include "testing/CtestEnvironment.h"

namespace dravik {

// The whole content of a file (empty where it cannot be read).
inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CaptureTestWorld {
    std::string shared;    // the registry the test run named
    std::string registry;  // the test's own copy
    std::string devices;

    // Call under ASSERT_NO_FATAL_FAILURE.
    void Enter(const std::string& root)
    {
        const std::string test = zel::testing::testRegistry();
        const char* current = std::getenv("ZEL_REGISTRY");
        shared = current ? current : test;
        registry = root + "/registry.db";
        std::filesystem::copy_file(test, registry);
        ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
        devices = root + "/devices";
        std::filesystem::create_directory(devices);
        ::setenv("KORVATH_DEVICES", devices.c_str(), 1);
        SetCamDataFolders(root + "/camdata", root + "/installed");
        SetUsbDeviceRoot(root + "/none");
        SetScsiGenericRoot(root + "/none");
        SetDriverDeviceFolder(devices);
    }

    void Leave()
    {
        ReleaseCameraLists();
        SetCamDataFolders("", "");
        SetUsbDeviceRoot("");
        SetScsiGenericRoot("");
        SetDriverDeviceFolder("");
        ::unsetenv("KORVATH_DEVICES");
        ::setenv("ZEL_REGISTRY", shared.c_str(), 1);
    }

    // Leaves the world when the test's scope ends, also after a failed assertion.
    struct LeaveOnExit {
        CaptureTestWorld& world;
        ~LeaveOnExit() { world.Leave(); }
    };
};

}  // namespace dravik
