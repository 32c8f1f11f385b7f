// The injectable clock.

#include <gtest/gtest.h>

#include "automation/Clock.h"
#include "automation/ManualClock.h"
#include "automation/SystemClock.h"

namespace zel {
namespace {

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(38416.5);
  EXPECT_EQ(clock.now(), 38416.5);
  EXPECT_EQ(clock.monotonicMs(), 0);
  int calls = 0;
  const int id = clock.addListener([&] { ++calls; });
  // Six hours is a quarter of a day, so the date moves from 38416.5 to 38416.75 while the counter
  // gains 21600000 ms.
  clock.advance(6 * 3600 * 1000);
  EXPECT_EQ(clock.monotonicMs(), 6 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(clock.now(), 38416.75);
  clock.setNow(1.0);  // the date moves, the counter does not
  EXPECT_EQ(clock.monotonicMs(), 6 * 3600 * 1000);
  EXPECT_EQ(clock.now(), 1.0);
  // One call came from advance and one from setNow: a listener hears of both kinds of change.
  EXPECT_EQ(calls, 2);
  clock.removeListener(id);
  clock.advance(1);
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(clock.advance(-1), std::invalid_argument);
}

TEST(Clock, ScopedInstallReplacesTheCurrentClock) {
  Clock& system = Clock::current();
  EXPECT_NE(dynamic_cast<SystemClock*>(&system), nullptr);
  EXPECT_GT(system.now(), 38000.0);  // after 2004
  {
    ManualClock manual(100.0);
    // Declared after manual, so it is destroyed first and the earlier clock is current again
    // before manual goes away.
    Clock::Scoped scope(manual);
    EXPECT_EQ(&Clock::current(), &manual);
    EXPECT_EQ(Clock::current().now(), 100.0);
  }
  EXPECT_EQ(&Clock::current(), &system);
}

}  // namespace
}  // namespace zel
