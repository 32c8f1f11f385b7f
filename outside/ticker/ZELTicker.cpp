#include "ZELTicker.h"

#include <QMetaObject>
#include <QTimer>

#include "automation/ManualClock.h"
#include "ipc/ClockWait.h"
#include "ipc/NamedMutex.h"

ZELTicker::ZELTicker(zel::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  if (auto* manual = dynamic_cast<zel::ManualClock*>(&clock_)) {
    // The clock may be advanced on another thread; the check runs on ours.
    // A listener copied by the clock before this object went must not touch it.
    std::weak_ptr<bool> alive = alive_;
    listener_ = manual->addListener([this, alive] {
      if (alive.expired()) return;
      QMetaObject::invokeMethod(this, [this] { check(); }, Qt::AutoConnection);
    });
  } else {
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { check(); });
  }
}

ZELTicker::~ZELTicker() {
  if (listener_) static_cast<zel::ManualClock&>(clock_).removeListener(listener_);
}

void ZELTicker::setInterval(std::int32_t ms) {
  interval_ = ms;
  restart();
}

void ZELTicker::setEnabled(bool on) {
  enabled_ = on;
  restart();
}

void ZELTicker::restart() {
  due_ = clock_.monotonicMs() + interval_;
  if (timer_) {
    if (enabled_ && interval_ > 0)
      timer_->start(interval_);
    else
      timer_->stop();
  }
}

void ZELTicker::check() {
  if (!enabled_ || interval_ <= 0) return;
  const std::int64_t now = clock_.monotonicMs();
  if (now < due_) {
    if (timer_) timer_->start(static_cast<int>(due_ - now));
    return;
  }
  // Intervals missed while the thread was busy collapse into this one event.
  while (due_ <= now) due_ += interval_;
  if (timer_) timer_->start(static_cast<int>(due_ - now));
  emit Timer();
}

void ZELTicker::WaitMilliseconds(std::int32_t ms) { zel::ipc::ClockWait::wait(ms, clock_); }

std::int32_t ZELTicker::LockMutex(const std::string& name, std::int32_t timeoutMs) {
  auto mutex = std::make_unique<zel::ipc::NamedMutex>(name);
  if (!mutex->lock(timeoutMs, clock_)) return 0;
  std::int32_t handle = nextHandle_++;
  mutexes_.emplace(handle, std::move(mutex));
  return handle;
}

void ZELTicker::UnlockMutex(std::int32_t handle) { mutexes_.erase(handle); }
