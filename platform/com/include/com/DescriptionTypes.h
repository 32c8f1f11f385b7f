#pragma once
// The types an interface description names (namespace zel::dt): each gives the C++ type a
// member uses (`type`) and the type the type library records (`ref()`).
//
//   Long, Double, Date, String, Bool, Variant, Object (any object), Bytes (an array of
//   unsigned bytes), Void (no result), Enum<E> (an enumeration declared with ZEL_ENUM),
//   ObjectOf<I> (an object of interface I, which gives `static constexpr const char*
//   typeName`).

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"
#include "com/Date.h"
#include "com/TypeLibrary.h"

namespace zel::dt {

template <class Cpp, VARTYPE VT>
struct Simple {
    using type = Cpp;
    static TypeLibrary::TypeRef ref() { return {VT, {}}; }
};

struct Void {
    using type = void;
    static TypeLibrary::TypeRef ref() { return {}; }
};
struct Long : Simple<std::int32_t, VT_I4> {};
struct Double : Simple<double, VT_R8> {};
struct Date : Simple<zel::Date, VT_DATE> {};
struct String : Simple<std::string, VT_BSTR> {};
struct Bool : Simple<bool, VT_BOOL> {};
struct Variant : Simple<zel::Variant, VT_VARIANT> {};
struct Object : Simple<ComPtr<IDispatch>, VT_DISPATCH> {};
struct Bytes : Simple<SafeArray, VT_ARRAY | VT_UI1> {};

// An enumeration: a 32-bit integer that the library records under the enumeration's name
// (found through zelEnumName(E), which ZEL_ENUM declares beside the enumeration).
template <class E>
struct Enum {
    using type = E;
    static TypeLibrary::TypeRef ref() { return {VT_I4, std::string(zelEnumName(E{}))}; }
};

template <class I>
struct ObjectOf {
    using type = ComPtr<I>;
    static TypeLibrary::TypeRef ref() { return {VT_DISPATCH, std::string(I::typeName)}; }
};

// How a parameter passed by value is declared: small plain values by value, others by
// constant reference.
template <class T>
using In = std::conditional_t<std::is_trivially_copyable_v<T> && sizeof(T) <= 16, T, const T&>;

template <class T>
TypeLibrary::Param param(const char* name, bool byRef, bool optional,
                         std::optional<TypeLibrary::DefaultValue> def = std::nullopt)
{
    return {name, T::ref(), byRef, optional, std::move(def)};
}

inline TypeLibrary::DefaultValue defaultOf(int v) { return {VT_I4, v, 0, {}}; }
inline TypeLibrary::DefaultValue defaultOf(short v) { return {VT_I2, v, 0, {}}; }
inline TypeLibrary::DefaultValue defaultOf(bool v) { return {VT_BOOL, v ? -1 : 0, 0, {}}; }
inline TypeLibrary::DefaultValue defaultOf(double v) { return {VT_R8, 0, v, {}}; }
inline TypeLibrary::DefaultValue defaultOf(const char* v) { return {VT_BSTR, 0, 0, v}; }

}  // namespace zel::dt

namespace zel {

// The value a member that does nothing returns: 0, false, "", the zero date, Empty,
// Nothing.
template <class T>
T emptyValue()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}

}  // namespace zel
