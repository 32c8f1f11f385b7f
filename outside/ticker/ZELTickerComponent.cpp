#include "ZELTickerComponent.h"

#include <QObject>

#include "ZELTicker.h"
#include "automation/DispatchBinding.h"

using namespace ZELTicker1;

ZELTickerComponent::ZELTickerComponent() : events_(identity(), DIID___ZELTicker), ticker_(std::make_unique<ZELTicker>()) {
  QObject::connect(ticker_.get(), &ZELTicker::Timer, [this] { Fire_Timer(); });
}

ZELTickerComponent::~ZELTickerComponent() {
  // The timer first, so that no event comes while the sinks go.
  ticker_.reset();
  events_.UnadviseAll();
}

const zel::DispatchTable& ZELTickerComponent::Table() {
  using B = zel::DispatchBinding;
  using C = ZELTickerComponent;
  static const zel::DispatchTable table(
      "ZELTicker",
      {
          B::get<&C::get_Interval>("Interval", DISPID_Interval),
          B::let<&C::put_Interval>("Interval", DISPID_Interval, {"lInterval"}),
          B::get<&C::get_Enabled>("Enabled", DISPID_Enabled),
          B::let<&C::put_Enabled>("Enabled", DISPID_Enabled, {"fEnabled"}),
          B::method<&C::WaitMilliseconds>("WaitMilliseconds", DISPID_WaitMilliseconds, {"lMilliseconds"}),
          B::method<&C::LockMutex>("LockMutex", DISPID_LockMutex, {"sName", "lTimeout"}),
          B::method<&C::UnlockMutex>("UnlockMutex", DISPID_UnlockMutex, {"lHandle"}),
      },
      {IID__ZELTicker});
  return table;
}

zel::HRESULT ZELTickerComponent::GetIDsOfNames(std::string_view name, zel::DispId* id) {
  if (!id) return zel::E_POINTER;
  const auto found = Table().idOfName(name);
  *id = found ? *found : zel::DISPID_UNKNOWN;
  return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT ZELTickerComponent::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                                        zel::Variant* result, zel::ErrorRecord* error, std::uint32_t* argError) {
  // A member may run the event loop (WaitMilliseconds, LockMutex), where a sink may let go
  // of its reference: the object stays until the call returns.
  const zel::ComPtr<_ZELTicker> keep(this);
  return Table().invoke(static_cast<zel::IDispatch*>(this), id, kind, args, result, error, argError);
}

zel::HRESULT ZELTickerComponent::FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) {
  return zel::ConnectionPoint::Find(eventIid, point, {&events_});
}

void ZELTickerComponent::Fire_Timer() {
  // A sink may release the last reference from its handler: the object goes after the
  // event has reached every sink.
  const zel::ComPtr<_ZELTicker> keep(this);
  events_.Fire(DISPID_Timer, {});
}

int ZELTickerComponent::get_Interval() { return ticker_->Interval(); }
void ZELTickerComponent::put_Interval(int milliseconds) { ticker_->setInterval(milliseconds); }
bool ZELTickerComponent::get_Enabled() { return ticker_->Enabled(); }
void ZELTickerComponent::put_Enabled(bool on) { ticker_->setEnabled(on); }
void ZELTickerComponent::WaitMilliseconds(int& milliseconds) { ticker_->WaitMilliseconds(milliseconds); }
int ZELTickerComponent::LockMutex(std::string name, int timeoutMilliseconds) {
  return ticker_->LockMutex(name, timeoutMilliseconds);
}
void ZELTickerComponent::UnlockMutex(int handle) { ticker_->UnlockMutex(handle); }
