// The timer's component object under the address sanitizer: what goes when a client lets
// go of the object from inside its Timer handler, while the timer that raised the event is
// still on the stack.
#include <gtest/gtest.h>

#include <vector>

#include "ZELTickerComponent.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "com/DispatchEventSink.h"

using namespace zel;
using namespace ZELTicker1;

// Every sink gets the event, also after an earlier one released the last reference; the
// object's listener on the clock goes with it.
TEST(ZELTickerComponent, ObjectGoesAfterTheEventReachedEverySink) {
  ManualClock clock;
  Clock::Scoped scoped(clock);
  ComPtr<ZELTickerComponent> ticker = ZELTickerComponent::create();
  std::vector<int> order;
  auto first = DispatchEventSink::create(DIID___ZELTicker);
  auto second = DispatchEventSink::create(DIID___ZELTicker);
  first->On(DISPID_Timer, [&](std::span<Variant>) {
    order.push_back(1);
    ticker.reset();
  });
  second->On(DISPID_Timer, [&](std::span<Variant>) { order.push_back(2); });
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(ticker->FindConnectionPoint(DIID___ZELTicker, &point), S_OK);
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(first->identity(), &cookie), S_OK);
  ASSERT_EQ(point->Advise(second->identity(), &cookie), S_OK);
  point->Release();
  LateBinding::let(ticker.get(), "Interval", Variant(250));
  LateBinding::let(ticker.get(), "Enabled", Variant(true));

  clock.advance(250);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(ticker);
  clock.advance(1000);
  EXPECT_EQ(order.size(), 2u);
}
