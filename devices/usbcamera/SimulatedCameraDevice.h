#pragma once
// The simulated camera in-process, behind the SCSI device seam: what a SG_IO device or the
// daemon's socket would carry, handed straight to the camera. The camera's holding times
// (a capture that takes a while, a scripted delay) go through an injectable sleeper.

#include <chrono>
#include <functional>
#include <memory>

#include "ScsiDevice.h"
#include "SimulatedCamera.h"

namespace korvath::sim {

class SimulatedCameraDevice : public zel::scsi::ScsiDevice {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    explicit SimulatedCameraDevice(std::shared_ptr<SimulatedCamera> camera, Sleeper sleeper = {});

    zel::scsi::ScsiOutcome Execute(const zel::scsi::ScsiCommand& command) override;
    SimulatedCamera& Camera() { return *m_camera; }

private:
    std::shared_ptr<SimulatedCamera> m_camera;
    Sleeper m_sleep;
};

}  // namespace korvath::sim
