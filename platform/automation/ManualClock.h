#pragma once
// A clock that moves only when told to, for tests of waits, timers and time windows.
// advance() moves both the date and the monotonic counter; setNow() moves the date alone
// (as a user changing the computer's clock would).

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "automation/Clock.h"

namespace zel {

class ManualClock : public Clock {
 public:
  // Starts at the given date (default 01/01/2005 00:00:00) with the counter at 0.
  explicit ManualClock(double start = 38353.0);

  double now() const override;
  std::int64_t monotonicMs() const override;

  void advance(std::int64_t ms);
  void setNow(double date);

  // Called (after the move) on every advance and setNow, so that code waiting on this
  // clock can re-check its deadlines. Returns an id for removeListener.
  int addListener(std::function<void()> listener);
  void removeListener(int id);

 private:
  void notify();

  mutable std::mutex mutex_;
  double now_;
  std::int64_t ms_ = 0;
  int nextId_ = 1;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
};

}  // namespace zel
