#pragma once
// The camera session's tests: the simulated serial camera on pseudo-terminals linked as
// COM1..COM8 in a private serial folder, a port that is missing (a link to nothing, so the
// port table never falls back to a real device), a port where nobody answers, the profile
// record the session reads, and virtual time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Camera/CCamException.h"
#include "Camera/CCamProtocol.h"
#include "Comm/CCommException.h"
#include "Image/CMemoryFile.h"
#include "SerialCameraLine.h"
#include "SerialPort.h"
#include "SimulatedSerialCamera.h"
#include "UQLCamera.h"
#include "automation/ManualClock.h"

namespace camsession {

using korvath::serialsim::SerialCameraFault;
using korvath::serialsim::SerialCameraLine;
using korvath::serialsim::SerialExchange;
using korvath::serialsim::SimulatedSerialCamera;
using Bytes = std::vector<uint8_t>;

// The code of the camera-link error f raises (0 for none): a camera error's code, a port
// error's cause + 100, any other of the family's error's code + 1000.
template <class F>
int CodeOf(F&& f)
{
    try {
        f();
    } catch (CCamException* e) {
        const int code = e->GetCode();
        e->Delete();
        return code;
    } catch (CCommException* e) {
        const int code = e->GetCode() + 100;
        e->Delete();
        return code;
    } catch (CComException* e) {
        const int code = e->GetCode() + 1000;
        e->Delete();
        return code;
    }
    return 0;
}

// The bytes a memory stream holds.
inline Bytes StreamBytes(CMemoryFile& stream)
{
    const auto* p = static_cast<const uint8_t*>(stream.GetBuffer());
    return Bytes(p, p + stream.GetLength());
}

inline ProfileSettings g_profile{0, 0, 0, 3, 0};
inline const ProfileSettings* TestProfile() { return &g_profile; }

class CameraSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lumbra-camsession-XXXXXX";
        folder = ::mkdtemp(tmpl);
        ::setenv("KORVATH_SERIAL", folder.c_str(), 1);
        g_profile = ProfileSettings{0, 0, 0, 3, 0};
        UQLCamera::SetProfileSource(TestProfile);
        UQLCamera::SetLastGoodPort(0);
        UQLCamera::SetCallbacks(nullptr, nullptr, 0);
        // Every port is missing until a test puts something there.
        for (int n = 1; n <= 8; ++n)
            Missing(n);
    }
    void TearDown() override
    {
        UQLCamera::EndSession();
        UQLCamera::SetCallbacks(nullptr, nullptr, 0);
        UQLCamera::SetProfileSource(nullptr);
        UQLCamera::SetLastGoodPort(0);
        lines.clear();
        for (int fd : silent)
            ::close(fd);
        ::unsetenv("KORVATH_SERIAL");
        std::filesystem::remove_all(folder);
    }

    std::string Link(int n) const { return folder + "/COM" + std::to_string(n); }

    // COMn leads nowhere: opening it fails as a missing device does.
    void Missing(int n)
    {
        std::filesystem::remove(Link(n));
        std::filesystem::create_symlink(folder + "/gone", Link(n));
    }

    // A terminal on COMn with nobody behind it; returns its other side.
    int Silent(int n)
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        std::filesystem::remove(Link(n));
        std::filesystem::create_symlink(::ptsname(master), Link(n));
        silent.push_back(master);
        return master;
    }

    // The simulated camera of a loader model on COMn (strict: it notes protocol faults).
    SerialCameraLine& Plug(int n, const std::string& type = "WQ8D", int pictures = 3)
    {
        std::filesystem::remove(Link(n));
        SimulatedSerialCamera::Options options;
        options.pictures = pictures;
        options.strict = true;
        options.type = type;
        auto camera = std::make_shared<SimulatedSerialCamera>(options);
        auto line = std::make_unique<SerialCameraLine>(camera, folder, "COM" + std::to_string(n));
        SerialCameraLine& ref = *line;
        lines[n] = std::move(line);
        return ref;
    }

    template <class F>
    decltype(auto) On(int n, F&& f)
    {
        return lines.at(n)->WithCamera(std::forward<F>(f));
    }
    std::vector<SerialExchange> Log(int n)
    {
        return On(n, [](SimulatedSerialCamera& c) { return c.TakeLog(); });
    }
    static int Count(const std::vector<SerialExchange>& log, const std::string& op, int code = -2)
    {
        int k = 0;
        for (const auto& e : log)
            k += e.op == op && (code == -2 || e.code == code);
        return k;
    }
    std::vector<std::string> Violations(int n)
    {
        return On(n, [](SimulatedSerialCamera& c) { return c.Violations(); });
    }
    static bool PortOpen() { return theCamProtocol.port != nullptr && theCamProtocol.port->IsOpen(); }

    zel::ManualClock clock;
    zel::Clock::Scoped useClock{clock};
    std::string folder;
    std::map<int, std::unique_ptr<SerialCameraLine>> lines;
    std::vector<int> silent;
};

}  // namespace camsession
