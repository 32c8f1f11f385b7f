#pragma once
// One row of a member table: name, dispatch id, kind, parameters, result type and the
// function that calls the C++ implementation (made by DispatchBinding).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "automation/DispatchParam.h"
#include "automation/HResult.h"
#include "automation/IDispatch.h"
#include "automation/VarType.h"
#include "automation/Variant.h"

namespace zel {

struct MemberRow {
  // Raised by a thunk when argument index cannot be converted to its declared type or a
  // by-reference result cannot be stored back (hr DISP_E_TYPEMISMATCH or
  // DISP_E_OVERFLOW).
  struct ArgumentError {
    HRESULT hr;
    std::uint32_t index;
  };

  // Calls the implementation on self with exactly one argument per parameter (left-out
  // optional ones already filled in), writes by-reference results back and stores the
  // return value in *result when result is not null.
  using Thunk = void (*)(IDispatch* self, const MemberRow& member, std::span<Variant> args,
                         Variant* result);

  std::string name;
  DispId id = 0;
  DispatchKind kind = DispatchKind::Method;
  std::vector<DispatchParam> params;
  VARTYPE returnType = VT_EMPTY;  // VT_EMPTY: returns nothing
  Thunk thunk = nullptr;

  std::size_t requiredCount() const {
    std::size_t n = 0;
    for (const auto& p : params) n += p.optional ? 0 : 1;
    return n;
  }
};

}  // namespace zel
