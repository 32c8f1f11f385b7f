#include "ipc/ClockWait.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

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
    QObject context;
    int id = manual->addListener([&] {
      // Runs on the thread that advanced the clock; the check runs on ours.
      QMetaObject::invokeMethod(&context, checkDue, Qt::AutoConnection);
    });
    while (clock.monotonicMs() < deadline) loop.exec();
    manual->removeListener(id);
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
