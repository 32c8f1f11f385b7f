#pragma once
// Base of a class published for late binding: reference counting, QueryInterface for
// IUnknown, IDispatch and the interface ids of its table, and GetIDsOfNames / Invoke from
// its member table. A class derives from it and returns its table:
//
//   class CCamera : public zel::DispatchObject {
//    protected:
//     const zel::DispatchTable& dispatchTable() const override;  // see DispatchBinding.h
//   };
//   auto camera = zel::makeObject<CCamera>();
//
// The object starts with one reference, owned by whoever created it (makeObject), and is
// deleted when the last reference is released.

#include <atomic>
#include <cstdint>

#include "automation/DispatchTable.h"
#include "automation/IDispatch.h"

namespace zel {

class DispatchObject : public IDispatch {
 public:
  HRESULT QueryInterface(const Guid& interfaceId, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
  HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                 ErrorRecord* error, std::uint32_t* argError) override;
  const DispatchTable* GetTypeInfo() const override { return &dispatchTable(); }

  std::uint32_t referenceCount() const { return refs_.load(); }

 protected:
  DispatchObject() = default;
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;
  ~DispatchObject() override = default;

  virtual const DispatchTable& dispatchTable() const = 0;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace zel
