#pragma once
// The time source of every wait, timer and timestamp, so that tests can drive time by hand
// (ManualClock) instead of sleeping. Code asks Clock::current() unless it was handed a
// clock of its own.

#include <cstdint>

namespace zel {

class Clock {
 public:
  virtual ~Clock() = default;

  // The local date and time as an automation date.
  virtual double now() const = 0;
  // Milliseconds on a steady counter that never goes back (not related to now()).
  virtual std::int64_t monotonicMs() const = 0;

  // The clock in force for the process: the system clock unless one was installed.
  static Clock& current();
  // Makes clock the current one (nullptr restores the system clock). The clock must
  // outlive its use; tests install a ManualClock for their duration (see Scoped).
  static void install(Clock* clock);

  // Installs a clock for the lifetime of this object and restores the previous one.
  class Scoped {
   public:
    explicit Scoped(Clock& clock);
    ~Scoped();
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    Clock* previous_;
  };
};

}  // namespace zel
