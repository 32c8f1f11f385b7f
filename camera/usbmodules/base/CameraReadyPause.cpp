/*
 * Spends a wait by moving a manual clock forward or by sleeping the thread; zero or negative waits
 * return at once.
 */
#include "CameraReadyPause.h"

#include <chrono>
#include <thread>

#include "automation/ManualClock.h"

namespace KorV33 {

void CameraReadyPause::Pause(std::int64_t ms, zel::Clock& clock)
{
    if (ms <= 0)
        return;
    if (auto* manual = dynamic_cast<zel::ManualClock*>(&clock)) {
        manual->advance(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace KorV33
