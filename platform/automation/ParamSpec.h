#pragma once
// How a member table names and qualifies the parameters of a C++ member function:
// "nPort" (a name), opt("nPort", -1) (optional with a default), opt("vData") (optional,
// no default), and .as(VT_DATE) to declare a type other than the one the C++ type gives
// (a double that is a date, say). By-reference passing comes from the C++ signature
// (a non-const lvalue reference).

#include <string_view>

#include "automation/VarType.h"
#include "automation/Variant.h"

namespace zel {

struct ParamSpec {
  static constexpr VARTYPE kDeduced = 0xFFFF;

  ParamSpec(const char* n) : name(n) {}
  ParamSpec(std::string_view n) : name(n) {}

  ParamSpec as(VARTYPE t) const {
    ParamSpec copy = *this;
    copy.type = t;
    return copy;
  }

  std::string_view name;
  VARTYPE type = kDeduced;
  bool optional = false;
  bool hasDefault = false;
  Variant defaultValue;
};

inline ParamSpec opt(std::string_view name) {
  ParamSpec p(name);
  p.optional = true;
  return p;
}

inline ParamSpec opt(std::string_view name, Variant defaultValue) {
  ParamSpec p(name);
  p.optional = true;
  p.hasDefault = true;
  p.defaultValue = std::move(defaultValue);
  return p;
}

}  // namespace zel
