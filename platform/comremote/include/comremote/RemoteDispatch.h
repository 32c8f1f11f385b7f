#pragma once
// An object of another process seen as an IDispatch: every call goes over the bus to the
// object the handle names (see RemoteConnection). Early-bound proxies (FWK_SnapInProxy and
// the like) wrap it like any other IDispatch.

#include <QPointer>
#include <atomic>

#include "automation/IDispatch.h"
#include "comremote/RemoteWire.h"

namespace zel::remote {

class RemoteConnection;

class RemoteDispatch final : public IDispatch {
 public:
  RemoteDispatch(RemoteConnection* connection, WireObject ref);

  HRESULT QueryInterface(const Guid& interfaceId, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
  HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                 ErrorRecord* error, std::uint32_t* argError) override;

  const WireObject& ref() const { return ref_; }
  // One more handle of this object was received (each is given back when the proxy goes).
  void addHandle() { ++handles_; }
  // The connection went away: calls fail from now on.
  void detach() { connection_ = nullptr; }

 private:
  ~RemoteDispatch() override = default;

  QPointer<RemoteConnection> connection_;
  WireObject ref_;
  std::atomic<std::uint32_t> refs_{1};
  quint32 handles_ = 1;
};

}  // namespace zel::remote
