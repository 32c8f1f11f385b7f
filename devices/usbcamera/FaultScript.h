#pragma once
// The queue of scripted faults of one simulated camera; each fault is used up after it has
// applied `count` times.

#include <optional>
#include <vector>

#include "CameraFault.h"

namespace korvath::sim {

class FaultScript {
public:
    void Add(const CameraFault& fault);
    void Clear() { m_faults.clear(); }
    std::size_t Pending() const { return m_faults.size(); }
    // Uses the first fault of that kind matching the operation, if there is one.
    std::optional<CameraFault> Take(CameraFault::Kind kind, const std::string& operation, int number);

private:
    std::vector<CameraFault> m_faults;
};

}  // namespace korvath::sim
