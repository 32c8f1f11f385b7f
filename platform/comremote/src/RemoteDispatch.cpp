/*
 * Stands in for an object held by another process: name lookups and calls are passed to the
 * connection together with the stored wire reference. The last Release hands the proxy and its
 * handles back to that connection before deleting it. Without a connection, lookups and calls fail
 * as server unavailable.
 */
#include "comremote/RemoteDispatch.h"

#include "comremote/RemoteConnection.h"

namespace zel::remote {

RemoteDispatch::RemoteDispatch(RemoteConnection* connection, WireObject ref)
    : connection_(connection), ref_(std::move(ref)) {}

HRESULT RemoteDispatch::QueryInterface(const Guid& interfaceId, void** object) {
  if (!object) return E_POINTER;
  if (interfaceId == IUnknown::iid || interfaceId == IDispatch::iid) {
    AddRef();
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t RemoteDispatch::AddRef() { return ++refs_; }

std::uint32_t RemoteDispatch::Release() {
  const auto left = --refs_;
  if (left == 0) {
    if (connection_) connection_->releaseProxy(this, handles_);
    delete this;
  }
  return left;
}

HRESULT RemoteDispatch::GetIDsOfNames(std::string_view name, DispId* id) {
  if (!connection_) return RPC_S_SERVER_UNAVAILABLE;
  return connection_->idOfName(ref_, name, id);
}

HRESULT RemoteDispatch::Invoke(DispId id, DispatchKind kind, std::span<Variant> args,
                               Variant* result, ErrorRecord* error, std::uint32_t* argError) {
  if (!connection_) {
    if (error) *error = ErrorRecord(RPC_S_SERVER_UNAVAILABLE, "ZelComRemote", "The RPC server is unavailable.");
    return DISP_E_EXCEPTION;
  }
  // The call may run the event loop; keep this proxy alive through it.
  AddRef();
  const HRESULT hr = connection_->invoke(ref_, id, kind, args, result, error, argError);
  // May delete this object if the other holders let go during the call, so only the local hr is
  // used afterwards.
  Release();
  return hr;
}

}  // namespace zel::remote
