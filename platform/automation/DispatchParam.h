#pragma once
// One parameter of a published member: name, declared type, how it is passed.

#include <string>

#include "automation/VarType.h"
#include "automation/Variant.h"

namespace zel {

struct DispatchParam {
  std::string name;
  // The declared type: a scalar code, VT_VARIANT (any value), VT_ARRAY | element type, or
  // VT_ARRAY alone (an array of any element type).
  VARTYPE type = VT_VARIANT;
  bool byRef = false;
  bool optional = false;
  bool hasDefault = false;
  // The value an optional parameter takes when it is left out (of the declared type).
  // Without a default a Variant parameter receives Variant::missing() and a typed one the
  // zero value of its type.
  Variant defaultValue;
};

}  // namespace zel
