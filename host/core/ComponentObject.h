#pragma once
// An object of an outside component as the host holds it: created by ProgID from the
// registry, called late-bound by dispatch id, its events taken by a sink connected to one
// of its connection points. Releasing it (reset, assignment, or the end of the holder)
// first disconnects the sink, so no event reaches the holder afterwards; this may happen
// from inside one of its own event handlers.
//
// An object that keeps time follows the clock in force for the process when it is created;
// create() makes the holder's clock that clock for the moment of the creation, so a host
// handed a clock of its own (a test's ManualClock) gets components that follow it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "automation/Clock.h"
#include "automation/ComPtr.h"
#include "automation/Guid.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPoint.h"

class ComponentObject {
 public:
  using Handler = zel::DispatchEventSink::Handler;

  ComponentObject() = default;
  ComponentObject(ComponentObject&& other) noexcept;
  ComponentObject& operator=(ComponentObject&& other) noexcept;
  ComponentObject(const ComponentObject&) = delete;
  ComponentObject& operator=(const ComponentObject&) = delete;
  ~ComponentObject();

  // A new object of the class registered under progId. Error 429 when it cannot be
  // created (not registered, server missing or refused), 430 when it is not callable
  // late-bound.
  static ComponentObject create(std::string_view progId, zel::Clock& clock = zel::Clock::current());

  // Hands event `id` of the event interface eventIid to handler. The sink is connected at
  // the first call; every handler of an object belongs to the same event interface.
  void on(const zel::Guid& eventIid, zel::DispId id, Handler handler);

  // Late-bound calls; the callee's errors are passed on as it raised them, 91 without an
  // object.
  zel::Variant call(zel::DispId id, std::vector<zel::Variant> args = {}) const;
  zel::Variant get(zel::DispId id) const;
  void let(zel::DispId id, zel::Variant value) const;

  const zel::ComPtr<zel::IDispatch>& object() const { return object_; }
  explicit operator bool() const { return static_cast<bool>(object_); }

  // Disconnects the sink and releases the object (nothing when none is held).
  void reset();

 private:
  zel::Variant invoke(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args) const;

  zel::ComPtr<zel::IDispatch> object_;
  zel::ComPtr<zel::DispatchEventSink> sink_;
  zel::ComPtr<zel::IConnectionPoint> point_;
  zel::Guid eventIid_{};
  std::uint32_t cookie_ = 0;
};
