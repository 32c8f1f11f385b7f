/*
 * Plugs the bus connection into the COM runtime as the way to create objects of classes served by
 * other processes. While an instance exists the runtime's local activator points to it; activate
 * then turns a class's bus name into an object or into CO_E_SERVER_EXEC_FAILURE with a reason.
 */
#include "comremote/LocalServerActivator.h"

#include "com/ComResult.h"
#include "com/ComRuntime.h"
#include "comremote/RemoteConnection.h"

namespace zel::remote {

LocalServerActivator::LocalServerActivator(RemoteConnection& connection) : connection_(connection) {
  ComRuntime::setLocalActivator(this);
}

LocalServerActivator::~LocalServerActivator() {
  // Clears the slot only if it still holds this instance, so an activator set later stays in
  // place.
  if (ComRuntime::localActivator() == this) ComRuntime::setLocalActivator(nullptr);
}

HRESULT LocalServerActivator::activate(const Guid& clsid, const std::string& busName, ComPtr<IUnknown>& out,
                                       std::string* why) {
  QString reason;
  ComPtr<IDispatch> made = connection_.tryCreateObject(QString::fromStdString(busName), &reason);
  if (!made) {
    if (why)
      *why = "the local server of class " + clsid.toString() + " (" + busName + ") did not answer: " +
             reason.toStdString();
    return CO_E_SERVER_EXEC_FAILURE;
  }
  out = ComPtr<IUnknown>(made.get());
  return S_OK;
}

}  // namespace zel::remote
