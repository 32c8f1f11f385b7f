#include "ipc/ClockWait.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>

#include "automation/ManualClock.h"

namespace zel::ipc {

void ClockWait::wait(std::int64_t ms, Clock& clock) {
  if (ms <= 0) return;
  const std::int64_t deadline = clock.monotonicMs() + ms;
  QEventLoop loop;
  auto checkDue = [&] {
    if (clock.monotonicMs() >= deadline) loop.quit();
  };
  if (auto* manual = dynamic_cast<ManualClock*>(&clock)) {
    // The clock calls its listeners outside its own lock, so a call may still be on its way
    // on another thread after removeListener: the listener reaches this wait only through a
    // guarded pointer that is cleared before the wait's objects go.
    struct Target {
      std::mutex mutex;
      QObject* context = nullptr;
    };
    auto target = std::make_shared<Target>();
    QObject context;
    target->context = &context;
    int id = manual->addListener([target, checkDue] {
      // Runs on the thread that advanced the clock; the check runs on ours.
      std::lock_guard lock(target->mutex);
      if (target->context) QMetaObject::invokeMethod(target->context, checkDue, Qt::AutoConnection);
    });
    while (clock.monotonicMs() < deadline) loop.exec();
    manual->removeListener(id);
    std::lock_guard lock(target->mutex);
    target->context = nullptr;
    return;
  }
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, checkDue);
  while (true) {
    std::int64_t left = deadline - clock.monotonicMs();
    if (left <= 0) break;
    timer.start(static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
    loop.exec();
  }
}

}  // namespace zel::ipc
