#pragma once
// Makes member-table rows from C++ member functions. Parameter and result types come from
// the C++ signature:
//   bool -> VT_BOOL, short -> VT_I2, int -> VT_I4, long -> VT_I8, unsigned char -> VT_UI1,
//   float -> VT_R4, double -> VT_R8, Currency -> VT_CY, std::string -> VT_BSTR,
//   Variant -> VT_VARIANT, SafeArray -> VT_ARRAY (any element type),
//   ComPtr<IDispatch> -> VT_DISPATCH, ComPtr<IUnknown> -> VT_UNKNOWN, enums -> VT_I4;
// a non-const lvalue reference (int&, Variant&, SafeArray&, ...) is a by-reference
// parameter whose final value goes back to the caller. ParamSpec gives names, optional
// parameters with defaults and declared types other than the deduced ones (a double
// declared VT_DATE, a SafeArray declared VT_ARRAY | VT_UI1).
//
//   const zel::DispatchTable& CCamera::dispatchTable() const {
//     using B = zel::DispatchBinding;
//     static const zel::DispatchTable table("CCamera", {
//         B::get<&CCamera::getBias>("Bias", 0x68030019),
//         B::let<&CCamera::letBias>("Bias", 0x68030019),
//         B::method<&CCamera::CheckForCamera>("CheckForCamera", 0x6003001B,
//                                             {zel::opt("nPort", -1), zel::opt("nSpeed", -1)}),
//         B::get<&CCamera::getCameraTime>("CameraTime", 0x68030013, {}, zel::VT_DATE),
//     });
//     return table;
//   }

#include <array>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/Currency.h"
#include "automation/MemberRow.h"
#include "automation/ErrorRecord.h"
#include "automation/IDispatch.h"
#include "automation/ParamSpec.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"

namespace zel {

namespace binding {

// Conversions between a C++ value type and Variants.
template <class V>
struct ValueTraits;

template <class V, VARTYPE T>
struct IntegerTraits {
  static constexpr VARTYPE vt = T;
  static V from(const Variant& v) { return static_cast<V>(v.toI8()); }
  static Variant to(V v) { return Variant(v); }
};

template <> struct ValueTraits<short> : IntegerTraits<short, VT_I2> {};
template <> struct ValueTraits<int> : IntegerTraits<int, VT_I4> {};
template <> struct ValueTraits<long> : IntegerTraits<long, VT_I8> {};
template <> struct ValueTraits<signed char> : IntegerTraits<signed char, VT_I1> {};
template <> struct ValueTraits<unsigned char> : IntegerTraits<unsigned char, VT_UI1> {};
template <> struct ValueTraits<unsigned short> : IntegerTraits<unsigned short, VT_UI2> {};
template <> struct ValueTraits<unsigned int> : IntegerTraits<unsigned int, VT_UI4> {};

template <>
struct ValueTraits<bool> {
  static constexpr VARTYPE vt = VT_BOOL;
  static bool from(const Variant& v) { return v.toBool(); }
  static Variant to(bool v) { return Variant(v); }
};
template <>
struct ValueTraits<float> {
  static constexpr VARTYPE vt = VT_R4;
  static float from(const Variant& v) { return v.toR4(); }
  static Variant to(float v) { return Variant(v); }
};
template <>
struct ValueTraits<double> {
  static constexpr VARTYPE vt = VT_R8;
  static double from(const Variant& v) { return v.toDouble(); }  // also a date's number
  static Variant to(double v) { return Variant(v); }
};
template <>
struct ValueTraits<Currency> {
  static constexpr VARTYPE vt = VT_CY;
  static Currency from(const Variant& v) { return v.toCurrency(); }
  static Variant to(Currency v) { return Variant(v); }
};
template <>
struct ValueTraits<std::string> {
  static constexpr VARTYPE vt = VT_BSTR;
  static std::string from(const Variant& v) { return v.toString(); }
  static Variant to(const std::string& v) { return Variant(v); }
};
template <>
struct ValueTraits<Variant> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static Variant from(const Variant& v) { return v.deref(); }
  static Variant to(const Variant& v) { return v.deref(); }
};
template <>
struct ValueTraits<SafeArray> {
  static constexpr VARTYPE vt = VT_ARRAY;
  static SafeArray from(const Variant& v) { return v.toArray(); }
  static Variant to(const SafeArray& v) { return Variant(v); }
};
template <>
struct ValueTraits<ComPtr<IDispatch>> {
  static constexpr VARTYPE vt = VT_DISPATCH;
  static ComPtr<IDispatch> from(const Variant& v) { return v.toDispatch(); }
  static Variant to(const ComPtr<IDispatch>& v) { return Variant::fromDispatch(v.get()); }
};
template <>
struct ValueTraits<ComPtr<IUnknown>> {
  static constexpr VARTYPE vt = VT_UNKNOWN;
  static ComPtr<IUnknown> from(const Variant& v) { return v.toUnknown(); }
  static Variant to(const ComPtr<IUnknown>& v) { return Variant::fromUnknown(v.get()); }
};
template <class E>
  requires std::is_enum_v<E>
struct ValueTraits<E> {
  static constexpr VARTYPE vt = VT_I4;
  static E from(const Variant& v) { return static_cast<E>(v.toI4()); }
  static Variant to(E v) { return Variant(static_cast<int>(v)); }
};

template <class P>
using ValueOf = std::remove_cvref_t<P>;

template <class P>
inline constexpr bool isByRef =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

// A parameter as the C++ signature gives it: its Variant type and whether it is by reference.
struct DeducedParam {
  VARTYPE vt;
  bool byRef;
};

// The parameter rows of a member: p1, p2, ... with the deduced types, then the names, types,
// optionality and defaults the table gives (no more than there are parameters; no required
// parameter after an optional one).
std::vector<DispatchParam> makeParams(std::span<const DeducedParam> deduced,
                                      std::initializer_list<ParamSpec> specs);

inline HRESULT argumentFailure(const ErrorRecord& e) {
  return e.number() == RuntimeError::Overflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
}

// Holds one argument for the call: the converted value, or the caller's own Variant or
// array when a by-reference parameter can work on it directly.
template <class P>
class ArgHolder {
  using V = ValueOf<P>;

 public:
  ArgHolder(Variant& arg, const DispatchParam& param, std::uint32_t index)
      : arg_(&arg), param_(&param), index_(index) {
    try {
      if constexpr (isByRef<P> && std::is_same_v<V, Variant>) {
        if (Variant* target = arg.refVariant()) {
          direct_ = target;
          return;
        }
      }
      if constexpr (isByRef<P> && std::is_same_v<V, SafeArray>) {
        if (SafeArray* target = arg.refArray()) {
          const VARTYPE element = static_cast<VARTYPE>(param.type & VT_TYPEMASK);
          if (element == VT_EMPTY || element == target->elementType()) {
            direct_ = target;
            return;
          }
        }
      }
      local_.emplace(ValueTraits<V>::from(arg.changeType(param.type)));
    } catch (const ErrorRecord& e) {
      throw MemberRow::ArgumentError{argumentFailure(e), index};
    }
  }

  V& get() { return direct_ ? *direct_ : *local_; }

  // Stores the final value of a by-reference parameter where the caller can see it.
  void writeBack() {
    if constexpr (isByRef<P>) {
      if (direct_ || !arg_->isByRef()) return;
      try {
        arg_->store(ValueTraits<V>::to(*local_).changeType(param_->type));
      } catch (const ErrorRecord& e) {
        throw MemberRow::ArgumentError{argumentFailure(e), index_};
      }
    }
  }

 private:
  Variant* arg_;
  const DispatchParam* param_;
  std::uint32_t index_;
  V* direct_ = nullptr;
  std::optional<V> local_;
};

template <class Pmf>
struct MemberTraits;

template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> {
  using Class = const C;
  using Result = R;
  using Args = std::tuple<A...>;
};

template <auto Pmf>
struct Thunk {
  using Traits = MemberTraits<decltype(Pmf)>;
  using C = typename Traits::Class;
  using R = typename Traits::Result;
  using Args = typename Traits::Args;
  static constexpr std::size_t N = std::tuple_size_v<Args>;

  static void call(IDispatch* self, const MemberRow& member, std::span<Variant> args,
                   Variant* result) {
    callWith(self, member, args, result, std::make_index_sequence<N>{});
  }

  template <std::size_t... I>
  static void callWith(IDispatch* self, const MemberRow& member, std::span<Variant> args,
                       Variant* result, std::index_sequence<I...>) {
    (void)args;  // unused by members without parameters
    // Braced initialisation converts the arguments in order, first to last.
    std::tuple<ArgHolder<std::tuple_element_t<I, Args>>...> holders{
        ArgHolder<std::tuple_element_t<I, Args>>(args[I], member.params[I],
                                                 static_cast<std::uint32_t>(I))...};
    C* object = static_cast<C*>(self);
    try {
      if constexpr (std::is_void_v<R>) {
        (object->*Pmf)(std::get<I>(holders).get()...);
      } else {
        auto value = (object->*Pmf)(std::get<I>(holders).get()...);
        if (result) {
          try {
            *result = ValueTraits<ValueOf<R>>::to(value).changeType(member.returnType);
          } catch (const ErrorRecord&) {
            // The implementation returned a value its declared type cannot hold.
            throw ErrorRecord::typeMismatch();
          }
        }
      }
    } catch (...) {
      // By-reference values changed before the error still reach the caller, as they do
      // when the callee writes straight into the caller's storage.
      (ignoreErrors([&] { std::get<I>(holders).writeBack(); }), ...);
      throw;
    }
    (std::get<I>(holders).writeBack(), ...);
  }

  template <class F>
  static void ignoreErrors(F&& f) {
    try {
      f();
    } catch (...) {
    }
  }

  // The parameter types the C++ signature gives, as data: the rows are built from it by
  // functions that are not templates (DispatchBinding.cpp), so each member adds only its call.
  template <std::size_t... I>
  static constexpr std::array<DeducedParam, N> deducedOf(std::index_sequence<I...>) {
    return {DeducedParam{ValueTraits<ValueOf<std::tuple_element_t<I, Args>>>::vt,
                         isByRef<std::tuple_element_t<I, Args>>}...};
  }
  static constexpr std::array<DeducedParam, N> deduced = deducedOf(std::make_index_sequence<N>{});

  static VARTYPE deducedReturn() {
    if constexpr (std::is_void_v<R>)
      return VT_EMPTY;
    else
      return ValueTraits<ValueOf<R>>::vt;
  }
};

}  // namespace binding

class DispatchBinding {
 public:
  static constexpr VARTYPE kDeduced = ParamSpec::kDeduced;

  template <auto Pmf>
  static MemberRow method(std::string_view name, DispId id,
                               std::initializer_list<ParamSpec> params = {},
                               VARTYPE returnType = kDeduced) {
    return make<Pmf>(name, id, DispatchKind::Method, params, returnType);
  }

  // A property read; parameters, if any, are its indexes.
  template <auto Pmf>
  static MemberRow get(std::string_view name, DispId id,
                            std::initializer_list<ParamSpec> params = {},
                            VARTYPE returnType = kDeduced) {
    return make<Pmf>(name, id, DispatchKind::Get, params, returnType);
  }

  // A property assignment: the last parameter is the new value.
  template <auto Pmf>
  static MemberRow let(std::string_view name, DispId id,
                            std::initializer_list<ParamSpec> params = {}) {
    return make<Pmf>(name, id, DispatchKind::Let, params, kDeduced);
  }

  // An object assignment (Set): the last parameter is the object.
  template <auto Pmf>
  static MemberRow set(std::string_view name, DispId id,
                            std::initializer_list<ParamSpec> params = {}) {
    return make<Pmf>(name, id, DispatchKind::Set, params, kDeduced);
  }

 private:
  template <auto Pmf>
  static MemberRow make(std::string_view name, DispId id, DispatchKind kind,
                        std::initializer_list<ParamSpec> params, VARTYPE returnType) {
    using T = binding::Thunk<Pmf>;
    return row(name, id, kind, T::deduced, params,
               returnType == kDeduced ? T::deducedReturn() : returnType, &T::call);
  }

  static MemberRow row(std::string_view name, DispId id, DispatchKind kind,
                       std::span<const binding::DeducedParam> deduced,
                       std::initializer_list<ParamSpec> params, VARTYPE returnType,
                       MemberRow::Thunk thunk);
};

}  // namespace zel
