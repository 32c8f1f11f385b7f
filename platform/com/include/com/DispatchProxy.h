#pragma once
// Calls an interface's member late-bound on an object known only by its IDispatch (an
// object of another process, say): the arguments become Variants (by-reference ones point
// at copies that are written back after the call), the result is converted to the member's
// C++ type, and a failure is thrown as the ErrorRecord it carried.

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "automation/ErrorRecord.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"
#include "com/InterfaceMembers.h"

namespace zel {

template <class T>
struct ProxyIn {
    static constexpr bool byRef = false;
    Variant value;
    void back(const Variant&) {}
};

template <class T>
struct ProxyRef {
    static constexpr bool byRef = true;
    T* target;
    Variant value;
    void back(const Variant& v) { *target = DispatchValue<T>::from(v); }
};

template <class T>
ProxyIn<std::decay_t<T>> proxyIn(const T& v)
{
    return {DispatchValue<std::decay_t<T>>::to(v)};
}

template <class T>
ProxyRef<T> proxyRef(T& v)
{
    return {&v, DispatchValue<T>::to(v)};
}

template <class R, class... A>
R proxyCall(IDispatch* target, DispId id, DispatchKind kind, A... a)
{
    if (!target)
        throw ErrorRecord::objectNotSet();
    constexpr std::size_t n = sizeof...(A);
    std::array<Variant, n> stored{a.value...};
    std::array<Variant, n> args;
    (void)stored;
    std::size_t i = 0;
    ((args[i] = A::byRef ? Variant::byRef(&stored[i]) : stored[i], ++i), ...);
    Variant result;
    ErrorRecord error;
    std::uint32_t argError = 0;
    const HRESULT hr = target->Invoke(id, kind, args, &result, &error, &argError);
    if (hr == DISP_E_EXCEPTION)
        throw error;
    if (failed(hr))
        throw ErrorRecord::fromHResult(hr);
    i = 0;
    ((a.back(stored[i]), ++i), ...);
    (void)i;
    if constexpr (!std::is_void_v<R>)
        return DispatchValue<R>::from(result);
}

}  // namespace zel
