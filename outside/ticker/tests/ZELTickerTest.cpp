#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ZELTicker.h"
#include "automation/ManualClock.h"

using zel::ManualClock;

TEST(ZELTicker, TimerFollowsTheClock) {
  ManualClock clock;
  ZELTicker t(clock);
  int fired = 0;
  QObject::connect(&t, &ZELTicker::Timer, [&] { ++fired; });
  t.setInterval(1000);
  clock.advance(5000);
  EXPECT_EQ(fired, 0);  // not enabled
  t.setEnabled(true);
  clock.advance(999);
  EXPECT_EQ(fired, 0);
  clock.advance(1);
  EXPECT_EQ(fired, 1);
  clock.advance(1000);
  EXPECT_EQ(fired, 2);
  clock.advance(3500);  // missed intervals give one event
  EXPECT_EQ(fired, 3);
  clock.advance(500);  // back on the original beat
  EXPECT_EQ(fired, 4);
  t.setEnabled(false);
  clock.advance(10000);
  EXPECT_EQ(fired, 4);
  t.setEnabled(true);  // the count starts afresh
  clock.advance(999);
  EXPECT_EQ(fired, 4);
  clock.advance(1);
  EXPECT_EQ(fired, 5);
  t.setInterval(0);  // no interval, no events
  clock.advance(10000);
  EXPECT_EQ(fired, 5);
}

TEST(ZELTicker, HandlerMayStopAndDestroyTheTimer) {
  ManualClock clock;
  auto* t = new ZELTicker(clock);
  int fired = 0;
  QObject::connect(t, &ZELTicker::Timer, [&] {
    ++fired;
    t->setEnabled(false);
    delete t;
  });
  t->setInterval(10);
  t->setEnabled(true);
  clock.advance(10);
  clock.advance(100);
  EXPECT_EQ(fired, 1);
}

TEST(ZELTicker, WaitRunsTheEventLoopUntilTheClockMovedOn) {
  ManualClock clock;
  ZELTicker t(clock);
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, [&] { clock.advance(100); });
  pump.start(0);
  bool other = false;
  QTimer::singleShot(0, [&] { other = true; });
  t.WaitMilliseconds(10000);
  EXPECT_GE(clock.monotonicMs(), 10000);
  EXPECT_TRUE(other);  // queued work ran during the wait
}

TEST(ZELTicker, NamedMutexHandles) {
  ManualClock clock;
  ZELTicker a(clock), b(clock);
  const std::string name = "ZELTickerTest-" + std::to_string(QCoreApplication::applicationPid());
  std::int32_t h = a.LockMutex(name, 0);
  ASSERT_GT(h, 0);
  {
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] { clock.advance(10); });
    pump.start(0);
    EXPECT_EQ(b.LockMutex(name, 100), 0);
  }
  a.UnlockMutex(h);
  a.UnlockMutex(h);  // again: nothing
  a.UnlockMutex(12345);
  std::int32_t h2 = b.LockMutex(name, 0);
  EXPECT_GT(h2, 0);
  b.UnlockMutex(h2);
}

// The clock may be advanced on other threads while tickers come and go on their own: a
// listener call already on its way when a ticker is destroyed must not reach it (run
// under the address sanitizer, a late call shows as a use after free).
TEST(ZELTicker, DestroyedWhileOtherThreadsAdvanceTheClock) {
  ManualClock clock;
  std::atomic<bool> stop{false};
  std::vector<std::thread> movers;
  for (int i = 0; i < 3; ++i)
    movers.emplace_back([&] {
      while (!stop.load()) clock.advance(1);
    });
  for (int i = 0; i < 20000; ++i) {
    auto t = std::make_unique<ZELTicker>(clock);
    t->setInterval(1);
    t->setEnabled(true);
    if (i % 64 == 0) QCoreApplication::processEvents();
  }
  stop = true;
  for (auto& m : movers) m.join();
  QCoreApplication::processEvents();

  // A ticker that stays gets its Timer from another thread's advance on its own thread.
  ZELTicker t(clock);
  std::vector<std::thread::id> firedOn;
  QObject::connect(&t, &ZELTicker::Timer, [&] { firedOn.push_back(std::this_thread::get_id()); });
  t.setInterval(50);
  t.setEnabled(true);
  std::thread([&] { clock.advance(50); }).join();
  EXPECT_TRUE(firedOn.empty());  // queued to the ticker's thread
  QCoreApplication::processEvents();
  ASSERT_EQ(firedOn.size(), 1u);
  EXPECT_EQ(firedOn[0], std::this_thread::get_id());
}
