// The event manager's component object under the address sanitizer: what goes when a client
// lets go of the object from inside its EventSignaled handler, while the bus delivery that
// raised the event is still on the stack.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <vector>

#include "EventHandlerComponent.h"
#include "automation/LateBinding.h"
#include "com/DispatchEventSink.h"

using namespace zel;
using namespace ZELSignalhub;

namespace {

bool runUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer step, limit;
  limit.setSingleShot(true);
  QObject::connect(&step, &QTimer::timeout, &loop, [&] {
    if (done() || !limit.isActive()) loop.quit();
  });
  step.start(1);
  limit.start(10000);
  loop.exec();
  return done();
}

void call(IDispatch* d, const char* member, const char* name) {
  LateBinding::call(d, member, {Variant(std::string(name))});
}

void watch(IDispatch* d, const char* name) {
  call(d, "AddEvent", name);
  LateBinding::call(d, "MonitorEvents", {Variant(true)});
}

// Every sink gets the event, also after an earlier one released the last reference.
TEST(EventHandlerComponent, ObjectGoesAfterTheEventReachedEverySink) {
  ComPtr<EventHandlerComponent> hub = EventHandlerComponent::create();
  std::vector<int> order;
  auto first = DispatchEventSink::create(DIID___EventHandler);
  auto second = DispatchEventSink::create(DIID___EventHandler);
  first->On(DISPID_EventSignaled, [&](std::span<Variant> args) {
    EXPECT_EQ(args[0].toString(), "ZELComponentRelease");
    order.push_back(1);
    hub.reset();
  });
  second->On(DISPID_EventSignaled, [&](std::span<Variant>) { order.push_back(2); });
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(hub->FindConnectionPoint(DIID___EventHandler, &point), S_OK);
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(first->identity(), &cookie), S_OK);
  ASSERT_EQ(point->Advise(second->identity(), &cookie), S_OK);
  point->Release();
  watch(hub.get(), "ZELComponentRelease");

  ComPtr<EventHandlerComponent> writer = EventHandlerComponent::create();
  call(writer.get(), "SignalEvent", "ZELComponentRelease");
  ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(hub);

  // Later signals find nothing of the object; a watcher created afterwards still works.
  ComPtr<EventHandlerComponent> later = EventHandlerComponent::create();
  auto sink = DispatchEventSink::create(DIID___EventHandler);
  int laterFired = 0;
  sink->On(DISPID_EventSignaled, [&](std::span<Variant>) { ++laterFired; });
  ASSERT_EQ(later->FindConnectionPoint(DIID___EventHandler, &point), S_OK);
  ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  point->Release();
  watch(later.get(), "ZELComponentRelease");
  call(writer.get(), "SignalEvent", "ZELComponentRelease");
  ASSERT_TRUE(runUntil([&] { return laterFired == 1; }));
  EXPECT_EQ(order.size(), 2u);
}

}  // namespace
