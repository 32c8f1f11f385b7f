#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "automation/ComPtr.h"
#include "automation/IUnknown.h"
#include "com/ComResult.h"
#include "com/Module.h"

namespace zel {

namespace detail {

template <typename I, typename = void>
struct HasBase : std::false_type {};
template <typename I>
struct HasBase<I, std::void_t<typename I::Base>> : std::true_type {};

template <typename I, typename = void>
struct HasEarlierIds : std::false_type {};
template <typename I>
struct HasEarlierIds<I, std::void_t<decltype(I::earlierIids)>> : std::true_type {};

// True when `id` is the identity of interface I, or one of the earlier identities that I
// still answers to.
template <typename I>
bool answersTo(const Guid& id)
{
    if (id == I::iid)
        return true;
    if constexpr (HasEarlierIds<I>::value) {
        for (const Guid& g : I::earlierIids)
            if (g == id)
                return true;
    }
    return false;
}

// The pointer of `obj` as I, or as the base of I that answers to `id`; null when none does.
template <typename I>
void* findInterface(I* obj, const Guid& id)
{
    if (answersTo<I>(id))
        return obj;
    if constexpr (HasBase<I>::value) {
        using B = typename I::Base;
        if constexpr (!std::is_same_v<B, IUnknown>)
            return findInterface<B>(static_cast<B*>(obj), id);
    }
    return nullptr;
}

template <typename First, typename...>
struct FirstOf {
    using type = First;
};

}  // namespace detail

// The implementation of IUnknown for a class: a thread-safe reference count that starts at
// one (the creator's reference, see create()), deletion at the last Release, and QueryInterface over the listed interfaces (each with its earlier
// identities and its base interfaces). The identity of the object (IUnknown) is the first
// listed interface. An object counts as live for its module from construction to deletion.
//
//   class Counter : public zel::ComObject<Counter, ICounter> { ... };
//   zel::ComPtr<Counter> c = Counter::create();
template <typename Derived, typename... Interfaces>
class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
    using Primary = typename detail::FirstOf<Interfaces...>::type;

public:
    HRESULT QueryInterface(const Guid& id, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        void* found = nullptr;
        if (id == IUnknown::iid)
            found = static_cast<IUnknown*>(static_cast<Primary*>(this));
        else
            ((found = found ? found : detail::findInterface<Interfaces>(static_cast<Interfaces*>(this), id)), ...);
        if (!found)
            return E_NOINTERFACE;
        AddRef();
        *out = found;
        return S_OK;
    }

    std::uint32_t AddRef() override { return ++refs_; }

    std::uint32_t Release() override
    {
        const std::uint32_t left = --refs_;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

    // A new object; its first reference is held by the result.
    template <typename... Args>
    static ComPtr<Derived> create(Args&&... args)
    {
        return ComPtr<Derived>::adopt(new Derived(std::forward<Args>(args)...));
    }

    // The object as its identity (IUnknown), without a new reference.
    IUnknown* identity() { return static_cast<IUnknown*>(static_cast<Primary*>(this)); }

protected:
    ComObject() { Module::lock(); }
    ~ComObject() override { Module::unlock(); }

private:
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace zel
