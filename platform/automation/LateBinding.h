#pragma once
// Calling an object by name, as a caller does that knows nothing of the object's C++
// class. Every function throws ErrorRecord on failure: the callee's own error as it
// raised it, or the runtime's error for a failed call (438 no such member, 450 wrong
// number of arguments, 449 argument not optional, 13 type mismatch, 6 overflow, 91 no
// object).
//
//   int n = 0;
//   LateBinding::call(cmb, "AddItem", {"f/2.8"});
//   LateBinding::let(cmb, "ItemData", 28, {LateBinding::get(cmb, "NewIndex")});
//   LateBinding::call(camera, "GetExposureProps", {Variant::byRef(&mode), ...});

#include <span>
#include <string_view>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"

namespace zel {

class LateBinding {
 public:
  static DispId idOf(IDispatch* object, std::string_view name);
  static Variant invoke(IDispatch* object, DispId id, DispatchKind kind, std::span<Variant> args);

  // A method or a property read, whichever the name is.
  static Variant call(IDispatch* object, std::string_view name, std::vector<Variant> args = {});
  static Variant get(IDispatch* object, std::string_view name, std::vector<Variant> args = {});
  // Property assignment; indexes (if any) come before the value.
  static void let(IDispatch* object, std::string_view name, Variant value,
                  std::vector<Variant> indexes = {});
  static void set(IDispatch* object, std::string_view name, Variant value,
                  std::vector<Variant> indexes = {});

  template <class T>
  static Variant call(const ComPtr<T>& object, std::string_view name, std::vector<Variant> args = {}) {
    return call(static_cast<IDispatch*>(object.get()), name, std::move(args));
  }
  template <class T>
  static Variant get(const ComPtr<T>& object, std::string_view name, std::vector<Variant> args = {}) {
    return get(static_cast<IDispatch*>(object.get()), name, std::move(args));
  }
  template <class T>
  static void let(const ComPtr<T>& object, std::string_view name, Variant value,
                  std::vector<Variant> indexes = {}) {
    let(static_cast<IDispatch*>(object.get()), name, std::move(value), std::move(indexes));
  }
  template <class T>
  static void set(const ComPtr<T>& object, std::string_view name, Variant value,
                  std::vector<Variant> indexes = {}) {
    set(static_cast<IDispatch*>(object.get()), name, std::move(value), std::move(indexes));
  }
};

}  // namespace zel
