/*
 * Keeps faults in the order added and hands out the first match, as a copy made before its count
 * drops; a fault with count 2 serves two calls of Take.
 */
#include "FaultScript.h"

namespace korvath::sim {

void FaultScript::Add(const CameraFault& fault)
{
    if (fault.count > 0)
        m_faults.push_back(fault);
}

std::optional<CameraFault> FaultScript::Take(CameraFault::Kind kind, const std::string& operation, int number)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->kind != kind || !it->Matches(operation, number))
            continue;
        CameraFault used = *it;
        if (--it->count <= 0)
            m_faults.erase(it);
        return used;
    }
    return std::nullopt;
}

}  // namespace korvath::sim
