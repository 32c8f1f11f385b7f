#pragma once
// How object references cross the bus: an object going out becomes a (bus name, object
// path) handle, a handle coming in becomes an object (the local object itself when the
// handle names this process, otherwise a proxy).

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "comremote/RemoteWire.h"

namespace zel::remote {

class ObjectMapper {
 public:
  virtual ~ObjectMapper() = default;
  // The handle of obj for the peer (never null; Nothing is handled by the codec).
  virtual WireObject exportObject(IDispatch* obj) = 0;
  // The object behind a handle received from the peer; throws ErrorRecord when it cannot.
  virtual ComPtr<IDispatch> importObject(const WireObject& ref) = 0;
  // Whether large byte arrays may travel as a sealed memory file (a Unix fd) instead of
  // inside the message, which the bus daemon would otherwise copy and check byte by byte.
  virtual bool passFileDescriptors() const { return false; }
};

}  // namespace zel::remote
