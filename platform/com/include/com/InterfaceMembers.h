/*
 * Carries a late-bound call to a typed C++ member and back. InterfaceMembers finds the member by
 * dispatch id and kind, and the MemberCall made for that member's pointer converts all arguments
 * first, then calls, then writes references back, with DispatchValue doing the conversions both
 * ways. Failures travel as an HRESULT, with an ErrorRecord for exceptions and an index for a bad
 * argument. The automation layer's table reaches the same code: interfaceRow builds a row whose
 * thunk searches I::members() again and turns a failed status into a C++ exception.
 */
#pragma once
// Late binding generated from an interface description: each member's entry pairs its
// type-library description with a call that converts the Variant arguments to the C++
// parameters, calls the member early-bound, writes by-reference parameters back and turns
// the result into a Variant.

#include <cctype>
#include <concepts>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/MemberRow.h"
#include "automation/DispatchTable.h"
#include "automation/ErrorRecord.h"
#include "automation/IDispatch.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"
#include "com/Date.h"
#include "com/TypeLibrary.h"

namespace zel {

// Conversions between a Variant and a C++ parameter or result type.
template <class T, class = void>
struct DispatchValue;

template <>
struct DispatchValue<std::int32_t> {
    static std::int32_t from(const Variant& v) { return v.toI4(); }
    static Variant to(std::int32_t x) { return Variant(static_cast<int>(x)); }
};
template <>
struct DispatchValue<double> {
    static double from(const Variant& v) { return v.toDouble(); }
    static Variant to(double x) { return Variant(x); }
};
template <>
struct DispatchValue<bool> {
    static bool from(const Variant& v) { return v.toBool(); }
    static Variant to(bool x) { return Variant(x); }
};
template <>
struct DispatchValue<std::string> {
    static std::string from(const Variant& v) { return v.toString(); }
    static Variant to(const std::string& x) { return Variant(x); }
};
template <>
struct DispatchValue<Date> {
    static Date from(const Variant& v) { return Date{v.toDate()}; }
    static Variant to(Date x) { return Variant::date(x.days); }
};
// Reading dereferences, so the member gets the value itself and not a reference to the caller's
// variable.
template <>
struct DispatchValue<Variant> {
    static Variant from(const Variant& v) { return v.deref(); }
    static Variant to(const Variant& x) { return x; }
};
template <>
struct DispatchValue<SafeArray> {
    static SafeArray from(const Variant& v) { return v.toArray(); }
    static Variant to(const SafeArray& x) { return Variant(x); }
};
// Enumerations travel as 32-bit integers, matching the VT_I4 that dt::Enum records in the type
// library.
template <class E>
struct DispatchValue<E, std::enable_if_t<std::is_enum_v<E>>> {
    static E from(const Variant& v) { return static_cast<E>(v.toI4()); }
    static Variant to(E x) { return Variant(static_cast<int>(x)); }
};
// The early-bound view of an object known only through its IDispatch (an object of another
// process, say). An interface that has a proxy specialises ProxyFactory<I>, in its own
// header, with `static ComPtr<I> wrap(const ComPtr<IDispatch>&)`; an object argument or
// result of that interface that lacks the interface itself is then used through the proxy.
template <class I>
struct ProxyFactory;

// False while ProxyFactory<I> is only declared. The header with the specialisation must therefore
// be seen before the first conversion to ComPtr<I>.
template <class I>
concept HasProxyFactory = requires(const ComPtr<IDispatch>& d) {
    { ProxyFactory<I>::wrap(d) } -> std::same_as<ComPtr<I>>;
};

template <class I>
struct DispatchValue<ComPtr<I>> {
    static ComPtr<I> from(const Variant& v)
    {
        // A null object is a valid value and becomes a null pointer, not a type mismatch.
        ComPtr<IDispatch> d = v.toDispatch();
        if (!d)
            return {};
        ComPtr<I> r = d.template as<I>();
        // The object's own interface is preferred; the proxy is made only when the object does not
        // answer I.
        if constexpr (HasProxyFactory<I>) {
            if (!r)
                r = ProxyFactory<I>::wrap(d);
        }
        if (!r)
            throw ErrorRecord::typeMismatch();
        return r;
    }
    static Variant to(const ComPtr<I>& x) { return Variant::fromDispatch(x.get()); }
};

namespace detail {

// Rebuilds the Variant a dt::defaultOf overload described. True is stored there as -1, so any
// nonzero integer reads as true; types without a case become a 32-bit integer.
inline Variant defaultVariant(const TypeLibrary::DefaultValue& d)
{
    switch (d.vt) {
    case VT_I2:
        return Variant(static_cast<short>(d.integer));
    case VT_BOOL:
        return Variant(d.integer != 0);
    case VT_R8:
        return Variant(d.real);
    case VT_BSTR:
        return Variant(d.text);
    default:
        return Variant(static_cast<int>(d.integer));
    }
}

// Reduces a conversion error to one of two statuses; the record's own text is not passed on.
inline HRESULT conversionFailure(const ErrorRecord& e)
{
    return e.number() == RuntimeError::Overflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
}

// Converts argument `i` into `out`, or supplies what an omitted one stands for. With two arguments
// given and a third parameter declared optional with default 5, i = 2 lies past the span and `out`
// becomes 5. On failure `argError` receives the index, so it must not be null.
template <class D>
HRESULT fillArgument(D& out, std::size_t i, const TypeLibrary::Member& desc,
                     std::span<Variant> args, std::uint32_t* argError)
{
    const Variant* a = i < args.size() ? &args[i] : nullptr;
    try {
        // An argument can be omitted in two ways: by a shorter list, or by a Variant marked
        // missing in its place.
        if (!a || a->isMissing()) {
            const TypeLibrary::Param* p = i < desc.params.size() ? &desc.params[i] : nullptr;
            if (!p || !p->optional) {
                *argError = static_cast<std::uint32_t>(i);
                return DISP_E_PARAMNOTFOUND;
            }
            // The default takes the same conversion as a passed argument, so an integer default
            // can fill an enumeration parameter. Without a default, a Variant parameter is marked
            // missing so that the member can tell, and other types get their empty value.
            if (p->defaultValue)
                out = DispatchValue<D>::from(defaultVariant(*p->defaultValue));
            else if constexpr (std::is_same_v<D, Variant>)
                out = Variant::missing();
            else
                out = D{};
            return S_OK;
        }
        out = DispatchValue<D>::from(*a);
        return S_OK;
    } catch (const ErrorRecord& e) {
        *argError = static_cast<std::uint32_t>(i);
        return conversionFailure(e);
    }
}

// `P` is the parameter type as declared and `D` its decayed form; both are needed because only `P`
// shows whether the member could change the caller's value.
template <class P, class D>
HRESULT writeBack(const D& value, std::size_t i, std::span<Variant> args, std::uint32_t* argError)
{
    // For by-value and constant-reference parameters this block is discarded at compile time and
    // the result is simply S_OK.
    if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) {
        // A plain value passed for a reference parameter has no caller's variable behind it, so
        // the member's change to it is dropped.
        if (i < args.size() && args[i].isByRef() && !args[i].isMissing()) {
            try {
                args[i].store(DispatchValue<D>::to(value));
            } catch (const ErrorRecord& e) {
                *argError = static_cast<std::uint32_t>(i);
                return conversionFailure(e);
            }
        }
    }
    return S_OK;
}

}  // namespace detail

template <auto F>
struct MemberCall;

// Matches pointers to non-const member functions only; a const member finds just the undefined
// primary template and does not compile.
template <class I, class R, class... P, R (I::*F)(P...)>
struct MemberCall<F> {
    using Interface = I;
    static constexpr std::size_t arity = sizeof...(P);

    static HRESULT call(I* self, const TypeLibrary::Member& desc, std::span<Variant> args,
                        Variant* result, ErrorRecord* error, std::uint32_t* argError)
    {
        return call(self, desc, args, result, error, argError, std::index_sequence_for<P...>{});
    }

private:
    template <std::size_t... K>
    static HRESULT call(I* self, const TypeLibrary::Member& desc, std::span<Variant> args,
                        Variant* result, ErrorRecord* error, std::uint32_t* argError,
                        std::index_sequence<K...>)
    {
        (void)desc;
        (void)argError;
        // Only too many arguments are refused here; too few are settled one by one in
        // fillArgument, which knows which are optional.
        if (args.size() > arity)
            return DISP_E_BADPARAMCOUNT;
        // Reference parameters bind to these elements, so the member's changes are still here for
        // writeBack. Each decayed parameter type must be default-constructible.
        std::tuple<std::decay_t<P>...> values;
        // The folds over `hr` stop working at the first failure, so `argError` names the first bad
        // argument and the member is not called.
        HRESULT hr = S_OK;
        ((hr = succeeded(hr) ? detail::fillArgument(std::get<K>(values), K, desc, args, argError) : hr), ...);
        if (failed(hr))
            return hr;
        // Converting the result is inside the try as well, so an error there is also reported as
        // DISP_E_EXCEPTION.
        try {
            if constexpr (std::is_void_v<R>) {
                (self->*F)(std::get<K>(values)...);
                if (result)
                    *result = Variant();
            } else {
                R r = (self->*F)(std::get<K>(values)...);
                if (result)
                    *result = DispatchValue<std::decay_t<R>>::to(r);
            }
        } catch (const ErrorRecord& e) {
            if (error)
                *error = e;
            return DISP_E_EXCEPTION;
        } catch (...) {
            // Memory that ran out as 7 "Out of memory", another exception as 440 in its own
            // words: the caller learns the cause, and nothing escapes the dispatch call.
            if (error)
                *error = ErrorRecord::fromException(std::current_exception());
            return DISP_E_EXCEPTION;
        }
        ((hr = succeeded(hr) ? detail::writeBack<P>(std::get<K>(values), K, args, argError) : hr), ...);
        // Write-back happens only after a call that did not throw. `result` is already filled by
        // then, even if storing a reference fails.
        return hr;
    }
};

// One member of interface I: its description and its call.
template <class I>
struct InterfaceMember {
    using Call = HRESULT (*)(I*, const TypeLibrary::Member&, std::span<Variant>, Variant*,
                             ErrorRecord*, std::uint32_t*);
    TypeLibrary::Member desc;
    Call call = nullptr;
};

template <auto F>
InterfaceMember<typename MemberCall<F>::Interface> interfaceMember(
    const char* name, std::int32_t dispid, TypeLibrary::Invoke invoke, TypeLibrary::TypeRef result,
    std::vector<TypeLibrary::Param> params)
{
    // Compares the number of parameters only; their types are not checked against the declaration.
    if (params.size() != MemberCall<F>::arity)
        throw std::logic_error(std::string("parameter list of ") + name + " does not match its declaration");
    // The function pointer type of `Call` picks the six-argument overload of `call`.
    return {TypeLibrary::Member{name, dispid, invoke, std::move(params), std::move(result)},
            &MemberCall<F>::call};
}

// The members of interface I, in vtable order, and the late binding over them. The same
// rows are also published as the automation layer's DispatchTable (IDispatch::GetTypeInfo),
// which is what the marshaller and other describers read.
template <class I>
class InterfaceMembers {
public:
    InterfaceMembers(std::initializer_list<InterfaceMember<I>> members) : members_(members) {}

    const std::vector<InterfaceMember<I>>& members() const { return members_; }

    // `kind` is tested with hasKind, not equality, so one request may admit several kinds; the
    // first match in list order wins. The pointer refers into this table and must not outlive it.
    const InterfaceMember<I>* find(DispId id, DispatchKind kind) const
    {
        for (const auto& m : members_)
            if (m.desc.dispid == id && hasKind(kind, kindOf(m.desc.invoke)))
                return &m;
        return nullptr;
    }

    std::vector<TypeLibrary::Member> describe() const
    {
        std::vector<TypeLibrary::Member> out;
        for (const auto& m : members_)
            out.push_back(m.desc);
        return out;
    }

    // Ignores case. The first member of that name decides the id, so the Get, Let and Set entries
    // of one property need the same id.
    HRESULT getIDsOfNames(std::string_view name, DispId* id) const
    {
        if (!id)
            return E_POINTER;
        for (const auto& m : members_)
            if (sameName(m.desc.name, name)) {
                *id = m.desc.dispid;
                return S_OK;
            }
        *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT invoke(I* self, DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                   ErrorRecord* error, std::uint32_t* argError) const
    {
        // Callers may pass no `argError`, but the conversion helpers write through it unchecked,
        // so a local takes its place.
        std::uint32_t ignored = 0;
        if (!argError)
            argError = &ignored;
        const InterfaceMember<I>* m = find(id, kind);
        return m ? m->call(self, m->desc, args, result, error, argError) : DISP_E_MEMBERNOTFOUND;
    }

    static DispatchKind kindOf(TypeLibrary::Invoke invoke)
    {
        switch (invoke) {
        case TypeLibrary::Invoke::Get:
            return DispatchKind::Get;
        case TypeLibrary::Invoke::Let:
            return DispatchKind::Let;
        case TypeLibrary::Invoke::Set:
            return DispatchKind::Set;
        default:
            return DispatchKind::Method;
        }
    }

private:
    static bool sameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        // The casts matter: std::tolower is undefined for negative char values.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    std::vector<InterfaceMember<I>> members_;
};

// A row of the automation layer's DispatchTable for a member of interface I; its call goes
// to the member of the same id and kind in I::members().
template <class I>
void interfaceRowThunk(IDispatch* self, const MemberRow& row, std::span<Variant> args,
                       Variant* result)
{
    // The row holds no pointer to its member, so each call looks it up by the row's id and kind.
    const InterfaceMember<I>* m = I::members().find(row.id, row.kind);
    if (!m)
        throw ErrorRecord::fromHResult(DISP_E_MEMBERNOTFOUND);
    ErrorRecord error;
    std::uint32_t argError = 0;
    // The downcast is unchecked: `self` must be an object that implements I.
    const HRESULT hr = m->call(static_cast<I*>(self), m->desc, args, result, &error, &argError);
    if (hr == DISP_E_EXCEPTION)
        throw error;
    // The index stays 0 when the failure concerns no single argument, as with too many arguments.
    if (failed(hr))
        throw MemberRow::ArgumentError{hr, argError};
}

template <class I>
MemberRow interfaceRow(const char* name, std::int32_t dispid, TypeLibrary::Invoke invoke,
                            TypeLibrary::TypeRef result, std::vector<TypeLibrary::Param> params)
{
    MemberRow row;
    row.name = name;
    row.id = dispid;
    row.kind = InterfaceMembers<I>::kindOf(invoke);
    for (const auto& p : params) {
        DispatchParam param;
        param.name = p.name;
        param.type = p.type.vt;
        param.byRef = p.byRef;
        param.optional = p.optional;
        // Recorded separately so that a parameter without a default can be told from one whose
        // default is an empty value.
        param.hasDefault = p.defaultValue.has_value();
        if (p.defaultValue)
            param.defaultValue = detail::defaultVariant(*p.defaultValue);
        row.params.push_back(std::move(param));
    }
    // Only the VARTYPE is kept; the name of an enumeration or interface in the TypeRef does not
    // reach the row.
    row.returnType = result.vt;
    row.thunk = &interfaceRowThunk<I>;
    return row;
}

// The identities an interface answers to: its own, then its earlier ones.
template <class I>
std::vector<Guid> interfaceIds()
{
    std::vector<Guid> ids{I::iid};
    // `earlierIids` is optional: an interface that does not declare it answers to its own identity
    // alone.
    if constexpr (requires { I::earlierIids; })
        ids.insert(ids.end(), std::begin(I::earlierIids), std::end(I::earlierIids));
    return ids;
}

}  // namespace zel
