#pragma once
// The component face of the timer: the creatable class ZELTicker of the type library
// ZELTicker1 over a ZELTicker object. Interval, Enabled, WaitMilliseconds, LockMutex and
// UnlockMutex are reached late-bound through _ZELTicker; Timer goes to the sinks connected
// to __ZELTicker, on the thread that created the object. The object follows the clock in
// force for the process when it is created (a test installs a ManualClock first).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ZELTicker1.h"
#include "automation/DispatchTable.h"
#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/IConnectionPointContainer.h"

class ZELTicker;

class ZELTickerComponent
    : public zel::ComObject<ZELTickerComponent, ZELTicker1::_ZELTicker, zel::IConnectionPointContainer> {
 public:
  ZELTickerComponent();
  ~ZELTickerComponent() override;

  static const zel::DispatchTable& Table();

  // --- IDispatch ---
  zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override;
  zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                      zel::ErrorRecord* error, std::uint32_t* argError) override;
  const zel::DispatchTable* GetTypeInfo() const override { return &Table(); }
  // --- IConnectionPointContainer ---
  zel::HRESULT FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) override;

  // --- members ---
  int get_Interval();
  void put_Interval(int milliseconds);
  bool get_Enabled();
  void put_Enabled(bool on);
  void WaitMilliseconds(int& milliseconds);
  int LockMutex(std::string name, int timeoutMilliseconds);
  void UnlockMutex(int handle);

 private:
  void Fire_Timer();

  zel::ConnectionPoint events_;
  std::unique_ptr<ZELTicker> ticker_;
};
