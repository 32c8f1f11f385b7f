#pragma once
// Waits that follow the injectable clock and keep the Qt event loop running meanwhile (a
// nested loop, so windows stay alive and queued events are delivered; nothing spins).
// Under the system clock a real timer ends the wait; under a ManualClock the wait ends when
// the clock has been advanced far enough (by a queued event, a timer or another thread).

#include <cstdint>

#include "automation/Clock.h"

namespace zel::ipc {

class ClockWait {
 public:
  // Returns once clock.monotonicMs() has moved on by ms (at once for ms <= 0). Needs a
  // QCoreApplication when the clock is the system clock or when another thread advances
  // the manual clock.
  static void wait(std::int64_t ms, Clock& clock = Clock::current());
};

}  // namespace zel::ipc
