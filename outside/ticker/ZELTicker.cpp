#include "ZELTicker.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <mutex>

#include "automation/ManualClock.h"
#include "ipc/ClockWait.h"
#include "ipc/NamedMutex.h"

struct ZELTicker::ClockLink {
  std::mutex mutex;
  ZELTicker* target = nullptr;
};

ZELTicker::ZELTicker(zel::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  if (auto* manual = dynamic_cast<zel::ManualClock*>(&clock_)) {
    link_ = std::make_shared<ClockLink>();
    link_->target = this;
    listener_ = manual->addListener([link = link_] {
      std::unique_lock lock(link->mutex);
      ZELTicker* target = link->target;
      if (!target) return;
      if (target->thread() == QThread::currentThread()) {
        // Our own thread: only a handler of Timer, called from here, may destroy the
        // object, and the destructor takes the mutex; so the check runs without it.
        lock.unlock();
        target->check();
        return;
      }
      // Another thread: the check is queued to ours while the object is known to live (its
      // destructor waits for the mutex); a queued call dies with the object.
      QMetaObject::invokeMethod(target, [target] { target->check(); }, Qt::QueuedConnection);
    });
  } else {
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { check(); });
  }
}

ZELTicker::~ZELTicker() {
  if (!link_) return;
  static_cast<zel::ManualClock&>(clock_).removeListener(listener_);
  // A call of the listener may still be on its way on another thread.
  std::lock_guard lock(link_->mutex);
  link_->target = nullptr;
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
