/*
 * Builds member rows from the deduced C++ signature and the names, types and defaults given beside
 * it. DispatchBinding::row gets its parameters from makeParams, then applies the rules for
 * property assignments; both throw std::logic_error while the row is being built, before a call
 * can use it.
 */
#include "automation/DispatchBinding.h"

namespace zel {

namespace binding {

std::vector<DispatchParam> makeParams(std::span<const DeducedParam> deduced,
                                      std::initializer_list<ParamSpec> specs) {
  std::vector<DispatchParam> out(deduced.size());
  for (std::size_t i = 0; i < deduced.size(); ++i) {
    out[i].name = "p" + std::to_string(i + 1);
    out[i].type = deduced[i].vt;
    out[i].byRef = deduced[i].byRef;
  }
  if (specs.size() > deduced.size()) throw std::logic_error("more parameter names than parameters");
  std::size_t k = 0;
  for (const ParamSpec& s : specs) {
    DispatchParam& p = out[k++];
    p.name = std::string(s.name);
    if (s.type != ParamSpec::kDeduced) p.type = s.type;
    p.optional = s.optional;
    p.hasDefault = s.hasDefault;
    // Converted after the type override above, so the stored default already has the declared type
    // when a call needs it.
    if (s.hasDefault) p.defaultValue = s.defaultValue.changeType(p.type);
  }
  bool optionalSeen = false;
  for (const DispatchParam& p : out) {
    // Two parameters with a single optional spec fail here, because p2 keeps its required state.
    if (optionalSeen && !p.optional) throw std::logic_error("a required parameter follows an optional one");
    optionalSeen = optionalSeen || p.optional;
  }
  return out;
}

}  // namespace binding

MemberRow DispatchBinding::row(std::string_view name, DispId id, DispatchKind kind,
                               std::span<const binding::DeducedParam> deduced,
                               std::initializer_list<ParamSpec> params, VARTYPE returnType,
                               MemberRow::Thunk thunk) {
  MemberRow m;
  m.name = std::string(name);
  m.id = id;
  m.kind = kind;
  m.params = binding::makeParams(deduced, params);
  if ((kind == DispatchKind::Let || kind == DispatchKind::Set) && m.params.empty())
    throw std::logic_error("a property assignment takes the new value");
  // With two parameters and one spec, the spec names the index and p2 becomes "value".
  if ((kind == DispatchKind::Let || kind == DispatchKind::Set) && params.size() < m.params.size())
    m.params.back().name = "value";
  m.returnType = returnType;
  m.thunk = thunk;
  return m;
}

}  // namespace zel
