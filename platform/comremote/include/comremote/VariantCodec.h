#pragma once
// Variant <-> D-Bus value (see RemoteWire.h for the shapes). Decoding checks what arrives:
// a value that does not match its type code, arrays whose bounds do not match their
// elements, or unknown type codes give ErrorRecord RPC_X_BAD_STUB_DATA ("The stub received
// bad data."), never a crash.

#include "automation/ErrorRecord.h"
#include "automation/Variant.h"
#include "comremote/ObjectMapper.h"
#include "comremote/RemoteWire.h"

namespace zel::remote {

inline constexpr HRESULT RPC_X_BAD_STUB_DATA = hresultOf(0x800706F7);

class VariantCodec {
 public:
  // The value (by-reference values are sent as what they refer to, with VT_BYREF kept in
  // the type code when keepByRef is set).
  static WireValue encode(const Variant& v, ObjectMapper& objects, bool keepByRef = false);
  // The value back; VT_BYREF in the code is dropped (the caller looks at wire.vt).
  static Variant decode(const WireValue& w, ObjectMapper& objects);
  // A WireValue as it arrives inside a D-Bus variant or message argument.
  static WireValue fromDBus(const QVariant& v);
  static QList<WireValue> listFromDBus(const QVariant& v);

  static ErrorRecord badData(const char* what);
};

}  // namespace zel::remote
