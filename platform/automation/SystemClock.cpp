/*
 * Reads the system clock as an Automation date, and the steady clock, which never runs backwards,
 * for measuring elapsed milliseconds.
 */
#include "automation/SystemClock.h"

#include <chrono>

#include "automation/AutomationDate.h"

namespace zel {

double SystemClock::now() const {
  return AutomationDate::fromTimePoint(std::chrono::system_clock::now(), true);
}

std::int64_t SystemClock::monotonicMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace zel
