/*
 * Keeps a date and a millisecond counter under one mutex. A move changes them under the lock,
 * releases it and then calls the listeners.
 */
#include "automation/ManualClock.h"

#include <stdexcept>

namespace zel {

ManualClock::ManualClock(double start) : now_(start) {}

double ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::monotonicMs() const {
  std::lock_guard lock(mutex_);
  return ms_;
}

void ManualClock::advance(std::int64_t ms) {
  if (ms < 0) throw std::invalid_argument("a monotonic clock does not go back");
  {
    std::lock_guard lock(mutex_);
    ms_ += ms;
    // Dates count in days of 86400000 ms, so 43200000 ms adds 0.5.
    now_ += static_cast<double>(ms) / 86400000.0;
  }
  notify();
}

void ManualClock::setNow(double date) {
  {
    std::lock_guard lock(mutex_);
    now_ = date;
  }
  notify();
}

int ManualClock::addListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace_back(nextId_, std::move(listener));
  return nextId_++;
}

void ManualClock::removeListener(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

// Listeners run from a copy, outside the lock, because one that calls now() or removeListener
// would otherwise deadlock. A listener removed during a round may therefore still be called in it.
void ManualClock::notify() {
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) copy.push_back(l.second);
  }
  for (auto& f : copy) f();
}

}  // namespace zel
