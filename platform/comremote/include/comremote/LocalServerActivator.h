#pragma once
// Creation of local-server classes through the session bus: installed as the process's
// LocalActivator, it asks the class's bus name (which the bus starts from its activation
// file when no process has it) for a new object and hands out its proxy.

#include "com/LocalActivator.h"

namespace zel::remote {

class RemoteConnection;

class LocalServerActivator final : public LocalActivator {
 public:
  // Installs itself with ComRuntime; the destructor removes it again.
  explicit LocalServerActivator(RemoteConnection& connection);
  ~LocalServerActivator() override;
  LocalServerActivator(const LocalServerActivator&) = delete;
  LocalServerActivator& operator=(const LocalServerActivator&) = delete;

  HRESULT activate(const Guid& clsid, const std::string& busName, ComPtr<IUnknown>& out,
                   std::string* why) override;

 private:
  RemoteConnection& connection_;
};

}  // namespace zel::remote
