#include "automation/DispatchObject.h"

namespace zel {

HRESULT DispatchObject::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IUnknown::iid) {
    *object = static_cast<IUnknown*>(this);
  } else if (iid == IDispatch::iid || dispatchTable().answers(iid)) {
    *object = static_cast<IDispatch*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

std::uint32_t DispatchObject::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

std::uint32_t DispatchObject::Release() {
  const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT DispatchObject::GetIDsOfNames(std::string_view name, DispId* id) {
  if (!id) return E_POINTER;
  const auto found = dispatchTable().idOfName(name);
  if (!found) {
    *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  *id = *found;
  return S_OK;
}

HRESULT DispatchObject::Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                               ErrorRecord* error, std::uint32_t* argError) {
  // Hold a reference for the call, so a member that releases the last outside reference
  // to its own object does not pull the object away from under itself.
  AddRef();
  const HRESULT hr = dispatchTable().invoke(this, id, kind, args, result, error, argError);
  Release();
  return hr;
}

}  // namespace zel
