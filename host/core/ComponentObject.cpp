/*
 * Holds one late-bound COM object together with the event connection that belongs to it. create
 * fills an empty holder, the first on connects a sink, and call, get and let all go through
 * invoke. Sink, connection point and cookie are set together once the connection stands and are
 * given up together in reset, which assignment and the destructor use too.
 */
#include "ComponentObject.h"

#include <utility>

#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"
#include "com/IConnectionPointContainer.h"

using zel::ErrorRecord;
using zel::Variant;

// The cookie is exchanged for 0 so that the emptied source no longer carries the number of a
// connection it has given away.
ComponentObject::ComponentObject(ComponentObject&& other) noexcept
    : object_(std::move(other.object_)),
      sink_(std::move(other.sink_)),
      point_(std::move(other.point_)),
      eventIid_(other.eventIid_),
      cookie_(std::exchange(other.cookie_, 0)) {}

ComponentObject& ComponentObject::operator=(ComponentObject&& other) noexcept {
  if (this != &other) {
    // The old connection must be ended while its own point and cookie are still here; overwriting
    // them first would leave nothing to call Unadvise with.
    reset();
    object_ = std::move(other.object_);
    sink_ = std::move(other.sink_);
    point_ = std::move(other.point_);
    eventIid_ = other.eventIid_;
    cookie_ = std::exchange(other.cookie_, 0);
  }
  return *this;
}

ComponentObject::~ComponentObject() { reset(); }

ComponentObject ComponentObject::create(std::string_view progId, zel::Clock& clock) {
  ComponentObject made;
  if (&clock == &zel::Clock::current()) {
    made.object_ = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(progId);
  } else {
    zel::Clock::Scoped scoped(clock);
    made.object_ = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(progId);
  }
  return made;
}

void ComponentObject::on(const zel::Guid& eventIid, zel::DispId id, Handler handler) {
  if (!object_) throw ErrorRecord::objectNotSet();
  if (!sink_) {
    auto container = object_.as<zel::IConnectionPointContainer>();
    if (!container) throw ErrorRecord::fromHResult(zel::E_NOINTERFACE);
    zel::IConnectionPoint* point = nullptr;
    zel::HRESULT hr = container->FindConnectionPoint(eventIid, &point);
    if (zel::failed(hr) || !point) throw ErrorRecord::fromHResult(zel::failed(hr) ? hr : zel::E_POINTER);
    // FindConnectionPoint hands over a reference already counted for the caller, so it is adopted
    // rather than counted again.
    auto held = zel::ComPtr<zel::IConnectionPoint>::adopt(point);
    auto sink = zel::DispatchEventSink::create(eventIid);
    std::uint32_t cookie = 0;
    hr = held->Advise(sink->identity(), &cookie);
    if (zel::failed(hr)) throw ErrorRecord::fromHResult(hr);
    // Members are set only after Advise has succeeded: a failure before this leaves sink_ null,
    // and the next on tries the whole connection again.
    sink_ = std::move(sink);
    point_ = std::move(held);
    eventIid_ = eventIid;
    cookie_ = cookie;
  } else if (eventIid != eventIid_) {
    throw ErrorRecord::invalidProcedureCall();
  }
  sink_->On(id, std::move(handler));
}

Variant ComponentObject::invoke(zel::DispId id, zel::DispatchKind kind, std::vector<Variant> args) const {
  // The callee may run the event loop, where a handler may release this holder's object:
  // the call keeps its own reference.
  const zel::ComPtr<zel::IDispatch> keep = object_;
  if (!keep) throw ErrorRecord::objectNotSet();
  return zel::LateBinding::invoke(keep.get(), id, kind, args);
}

Variant ComponentObject::call(zel::DispId id, std::vector<Variant> args) const {
  return invoke(id, zel::DispatchKind::Method, std::move(args));
}

Variant ComponentObject::get(zel::DispId id) const { return invoke(id, zel::DispatchKind::Get, {}); }

void ComponentObject::let(zel::DispId id, Variant value) const {
  std::vector<Variant> args;
  args.push_back(std::move(value));
  invoke(id, zel::DispatchKind::Let, std::move(args));
}

void ComponentObject::reset() {
  // Taken out of the members first: releasing may run a handler that looks at this holder.
  zel::ComPtr<zel::IConnectionPoint> point = std::move(point_);
  zel::ComPtr<zel::IDispatch> object = std::move(object_);
  zel::ComPtr<zel::DispatchEventSink> sink = std::move(sink_);
  const std::uint32_t cookie = std::exchange(cookie_, 0);
  // The locals still hold sink and object during this call, and a nested reset finds empty members
  // and does nothing.
  if (point) point->Unadvise(cookie);
}
