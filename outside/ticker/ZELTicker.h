#pragma once
// The timer component: an interval timer raising Timer on the thread it lives on, a wait
// that keeps the event loop running, and the lock and release of named mutexes (per-user,
// shared between processes).
//
// Timer: with Interval n > 0 and Enabled set, Timer comes every n milliseconds, the first
// n milliseconds after Enabled became True; setting Enabled False stops it; setting it
// True again (or changing Interval while enabled) starts the count afresh. Intervals that
// passed while the thread was busy give one Timer, not a burst. Time is the clock's: under
// a ManualClock the events come as the clock is advanced. The object is destroyed on its own
// thread; the clock may be advanced on any thread, also while the object goes away.

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "automation/Clock.h"

class QTimer;
namespace zel::ipc {
class NamedMutex;
}

class ZELTicker : public QObject {
  Q_OBJECT

 public:
  explicit ZELTicker(zel::Clock& clock = zel::Clock::current(), QObject* parent = nullptr);
  ~ZELTicker() override;

  std::int32_t Interval() const { return interval_; }
  void setInterval(std::int32_t ms);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool on);

  // Returns after ms milliseconds of the clock, running the event loop meanwhile.
  void WaitMilliseconds(std::int32_t ms);

  // Takes the named mutex, waiting at most timeoutMs; a handle (> 0) for UnlockMutex, or 0
  // when another holder kept it. Never raises for a busy mutex.
  std::int32_t LockMutex(const std::string& name, std::int32_t timeoutMs);
  // Releases a mutex taken by LockMutex (an unknown handle does nothing).
  void UnlockMutex(std::int32_t handle);

 signals:
  void Timer();

 private:
  // What a listener on a ManualClock reaches the object through: cleared (under the mutex)
  // before the object goes, as the clock may call a listener after its removal.
  struct ClockLink;

  void restart();
  void check();

  zel::Clock& clock_;
  std::int32_t interval_ = 0;
  bool enabled_ = false;
  std::int64_t due_ = 0;
  int listener_ = 0;
  std::shared_ptr<ClockLink> link_;
  QTimer* timer_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<zel::ipc::NamedMutex>> mutexes_;
  std::int32_t nextHandle_ = 1;
};
