/*
 * Calls members by name in two steps: idOf looks up the dispatch id, then invoke makes the call.
 * Both turn failed status codes into a thrown ErrorRecord, so the named functions need no checks
 * of their own.
 */
#include "automation/LateBinding.h"

#include "automation/ErrorRecord.h"

namespace zel {

DispId LateBinding::idOf(IDispatch* object, std::string_view name) {
  if (!object) throw ErrorRecord::objectNotSet();
  DispId id = DISPID_UNKNOWN;
  const HRESULT hr = object->GetIDsOfNames(name, &id);
  if (failed(hr)) throw ErrorRecord::fromHResult(hr);
  return id;
}

Variant LateBinding::invoke(IDispatch* object, DispId id, DispatchKind kind, std::span<Variant> args) {
  if (!object) throw ErrorRecord::objectNotSet();
  Variant result;
  ErrorRecord error;
  std::uint32_t argError = 0;
  const HRESULT hr = object->Invoke(id, kind, args, &result, &error, &argError);
  // Must precede the general test: this code is a failure as well, and translating it would
  // replace the callee's own record with a plain "Automation error".
  if (hr == DISP_E_EXCEPTION) throw error;
  if (failed(hr)) throw ErrorRecord::fromHResult(hr);
  return result;
}

Variant LateBinding::call(IDispatch* object, std::string_view name, std::vector<Variant> args) {
  return invoke(object, idOf(object, name), DispatchKind::Method | DispatchKind::Get, args);
}

Variant LateBinding::get(IDispatch* object, std::string_view name, std::vector<Variant> args) {
  return invoke(object, idOf(object, name), DispatchKind::Get, args);
}

void LateBinding::let(IDispatch* object, std::string_view name, Variant value,
                      std::vector<Variant> indexes) {
  // Invoke expects the new value last: index 2 and value 5 go out as {2, 5}.
  indexes.push_back(std::move(value));
  invoke(object, idOf(object, name), DispatchKind::Let, indexes);
}

void LateBinding::set(IDispatch* object, std::string_view name, Variant value,
                      std::vector<Variant> indexes) {
  indexes.push_back(std::move(value));
  invoke(object, idOf(object, name), DispatchKind::Set, indexes);
}

}  // namespace zel
