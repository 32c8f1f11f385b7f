#pragma once
// The root of every component interface: identity by interface id and reference counting.
// An object starts with one reference owned by its creator (see ComPtr::adopt); Release
// of the last reference destroys it.

#include <cstdint>

#include "automation/Guid.h"
#include "automation/HResult.h"

namespace zel {

class IUnknown {
 public:
  static constexpr Guid iid = Guid::parse("{00000000-0000-0000-C000-000000000046}");

  // On success stores an AddRef'ed pointer to the asked interface in *object and returns
  // S_OK; otherwise stores nullptr and returns E_NOINTERFACE (E_POINTER for a null out).
  virtual HRESULT QueryInterface(const Guid& interfaceId, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  IUnknown() = default;
  IUnknown(const IUnknown&) = default;
  IUnknown& operator=(const IUnknown&) = default;
  virtual ~IUnknown() = default;
};

}  // namespace zel
