#pragma once
// The D-Bus object tree below /zel/objects: hands every message to its RemoteConnection.

#include <QDBusVirtualObject>

#include "comremote/RemoteConnection.h"

namespace zel::remote {

class RemoteObjectTree final : public QDBusVirtualObject {
 public:
  explicit RemoteObjectTree(RemoteConnection* owner) : owner_(owner) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    owner_->handle(message);
    return true;
  }

 private:
  RemoteConnection* owner_;
};

}  // namespace zel::remote
