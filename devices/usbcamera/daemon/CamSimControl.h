#pragma once
// The daemon's control channel: one JSON object per line in, one per line out. It loads a
// scenario, adds pictures, scripts faults, unplugs and replugs, reads the exchange log and
// hands out a stored picture's bytes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedCamera.h"

namespace korvath::sim {

class CamSimControl {
public:
    explicit CamSimControl(std::vector<std::shared_ptr<SimulatedCamera>> cameras,
                           std::function<void()> plugChanged = {});
    // One request line; returns the answer line (without its newline).
    std::string Handle(const std::string& line);

private:
    std::vector<std::shared_ptr<SimulatedCamera>> m_cameras;
    std::function<void()> m_plugChanged;  // called after unplug and replug, before answering
};

}  // namespace korvath::sim
