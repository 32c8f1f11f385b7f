#pragma once
// The pause between two polls of a camera's ready state. It blocks the calling thread
// without running its event loop, as the wait for the camera always has. Under the system
// clock it sleeps; under a zel::ManualClock the pause is the clock moving on by that time,
// so a wait of five seconds in a test takes no real time at all.

#include <cstdint>

#include "automation/Clock.h"

namespace KorV33 {

class CameraReadyPause {
public:
    static void Pause(std::int64_t ms, zel::Clock& clock = zel::Clock::current());
};

}  // namespace KorV33
