#pragma once
// A simulated serial camera on a pseudo-terminal in this process, linked as a port in a
// serial folder of the test's own (KORVATH_SERIAL), in strict mode.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>

#include "SerialCameraLine.h"

namespace tresseltest {

class CameraOnLine {
public:
    explicit CameraOnLine(const std::string& link = "COM1", int pictures = 2)
    {
        m_folder = (std::filesystem::temp_directory_path() / ("tressel-line-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(m_folder);
        ::setenv("KORVATH_SERIAL", m_folder.c_str(), 1);
        korvath::serialsim::SimulatedSerialCamera::Options o;
        o.pictures = pictures;
        o.strict = true;
        m_camera = std::make_shared<korvath::serialsim::SimulatedSerialCamera>(o);
        m_line = std::make_unique<korvath::serialsim::SerialCameraLine>(m_camera, m_folder, link);
    }
    ~CameraOnLine()
    {
        m_line.reset();
        std::filesystem::remove_all(m_folder);
    }
    korvath::serialsim::SerialCameraLine& Line() { return *m_line; }
    const std::string& Folder() const { return m_folder; }
    template <class F>
    decltype(auto) Camera(F&& f)
    {
        return m_line->WithCamera(std::forward<F>(f));
    }
    // The frames since the last call; waits (up to 3 s) until there are at least atLeast,
    // since the host's last byte (an ACK) may still be on its way to the camera.
    std::vector<std::string> Wire(std::size_t atLeast = 0)
    {
        std::vector<std::string> all;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            auto more = Camera([](korvath::serialsim::SimulatedSerialCamera& c) { return c.TakeWire(); });
            all.insert(all.end(), more.begin(), more.end());
            if (all.size() >= atLeast || std::chrono::steady_clock::now() > until)
                return all;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<std::string> Violations()
    {
        return Camera([](korvath::serialsim::SimulatedSerialCamera& c) { return c.Violations(); });
    }
    void Fault(korvath::serialsim::SerialCameraFault f)
    {
        Camera([&](korvath::serialsim::SimulatedSerialCamera& c) { c.AddFault(f); });
    }

private:
    std::string m_folder;
    std::shared_ptr<korvath::serialsim::SimulatedSerialCamera> m_camera;
    std::unique_ptr<korvath::serialsim::SerialCameraLine> m_line;
};

}  // namespace tresseltest
