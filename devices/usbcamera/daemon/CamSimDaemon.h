#pragma once
// The simulator daemon: serves each simulated camera as the driver device "yarv<n>" (a Unix
// stream socket carrying SCSI commands) in one folder, and a control channel "camsim.control"
// (JSON lines) beside them. An unplugged camera's socket disappears until it is replugged.
// Stopping removes every socket it made.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CamSimControl.h"
#include "SimulatedCamera.h"

namespace korvath::sim {

class CamSimDaemon {
public:
    static constexpr const char* kControlName = "camsim.control";

    struct Options {
        std::string dir;
        int pictures = 0;
        std::string profile = "generic";  // one profile, or one per camera: "gorwin,halvik" (the last repeats)
        int cameras = 1;
        bool fast = true;
        bool strict = false;
    };

    explicit CamSimDaemon(Options options);
    // The profiles of a --profile value, in camera order.
    static std::vector<std::string> ProfileList(const std::string& profiles);
    ~CamSimDaemon();
    CamSimDaemon(const CamSimDaemon&) = delete;
    CamSimDaemon& operator=(const CamSimDaemon&) = delete;

    // Creates the sockets; throws std::runtime_error when it cannot.
    void Start();
    // Serves until stopFd becomes readable (a signalfd, say) or Stop is called.
    void Run(int stopFd);
    void Stop();

    const std::string& Folder() const { return m_options.dir; }
    std::string DevicePath(int index) const;
    std::string ControlPath() const;
    SimulatedCamera& Camera(int index) { return *m_cameras.at(static_cast<std::size_t>(index)); }

private:
    struct Connection {
        int fd = -1;
        int device = -1;  // -1: control channel
        std::thread thread;
        std::atomic<bool> done{false};
    };

    int Listen(const std::string& path);
    void Accept(int listenFd, int device);
    void ServeDevice(Connection& connection);
    void ServeControl(Connection& connection);
    void SyncPlugged();
    void Reap(bool all);
    bool Wait(std::chrono::milliseconds ms);  // false when stopping

    Options m_options;
    std::vector<std::shared_ptr<SimulatedCamera>> m_cameras;
    std::unique_ptr<CamSimControl> m_control;
    std::mutex m_listenMutex;  // guards m_deviceListeners (main loop and control channel)
    std::vector<int> m_deviceListeners;
    int m_controlListener = -1;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::mutex m_controlMutex;
    std::condition_variable m_stopping;
    bool m_stop = false;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

}  // namespace korvath::sim
