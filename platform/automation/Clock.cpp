/*
 * Keeps the process's current clock in one atomic pointer, where null selects a lazily built
 * system clock; nested Scoped objects must end in reverse order.
 */
#include "automation/Clock.h"

#include <atomic>

#include "automation/SystemClock.h"

namespace zel {

namespace {
std::atomic<Clock*> installed{nullptr};
}

Clock& Clock::current() {
  if (Clock* c = installed.load(std::memory_order_acquire)) return *c;
  static SystemClock system;
  return system;
}

void Clock::install(Clock* clock) { installed.store(clock, std::memory_order_release); }

Clock::Scoped::Scoped(Clock& clock) : previous_(installed.exchange(&clock)) {}

Clock::Scoped::~Scoped() { installed.store(previous_, std::memory_order_release); }

}  // namespace zel
