// Member lines of a description -> overrides that forward each call late-bound (by dispatch
// id) to `target()`, an IDispatch the class holds. See com/Describe.h and DispatchProxy.h.
#include "com/Describe.h"
#include "com/DispatchProxy.h"

#ifndef ZEL_PP_PARAM_ARG
// The kind word of a parameter selects one of these by token pasting. The by-value kinds use
// proxyIn, which copies the argument into a Variant; the reference kinds use proxyRef, which also
// keeps the caller's address so that proxyCall can store the changed value there afterwards.
#define ZEL_PROXY_ARG_IN(name) ::zel::proxyIn(name)
#define ZEL_PROXY_ARG_OPT(name) ::zel::proxyIn(name)
#define ZEL_PROXY_ARG_OPTND(name) ::zel::proxyIn(name)
#define ZEL_PROXY_ARG_REF(name) ::zel::proxyRef(name)
#define ZEL_PROXY_ARG_OPTREF(name) ::zel::proxyRef(name)
#define ZEL_PROXY_ARG_OPTREFND(name) ::zel::proxyRef(name)
// `p` is a parenthesised tuple; writing the helper's name before it makes the tuple the helper's
// argument list.
#define ZEL_PP_PARAM_ARG(p) ZEL_PP_PARAM_ARG_ p
// The leading comma belongs to the argument, so a member without parameters leaves no stray comma
// after the dispatch kind. (IN, Long, x) becomes `, ::zel::proxyIn(x)`.
#define ZEL_PP_PARAM_ARG_(kind, T, name, ...) , ZEL_PROXY_ARG_##kind(name)
#endif

// The class must supply `target()`; when it gives null, proxyCall throws objectNotSet before any
// call is made.
#define ZEL_GET(name, id, R, ...)                                                               \
    ZEL_PP_TYPE(R) get_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) override      \
    {                                                                                           \
        return ::zel::proxyCall<ZEL_PP_TYPE(R)>(target(), ZEL_PROPERTY_ID(id),                  \
                                                ::zel::DispatchKind::Get ZEL_FOR_EACH(          \
                                                    ZEL_PP_PARAM_ARG, __VA_ARGS__));            \
    }
#define ZEL_LET(name, id, ...)                                                                  \
    void put_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) override                \
    {                                                                                           \
        ::zel::proxyCall<void>(target(), ZEL_PROPERTY_ID(id),                                   \
                               ::zel::DispatchKind::Let ZEL_FOR_EACH(ZEL_PP_PARAM_ARG, __VA_ARGS__)); \
    }
// Differs from ZEL_LET only in the kind sent, which tells an object assignment from a value
// assignment under the same id.
#define ZEL_SET(name, id, ...)                                                                  \
    void putref_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) override             \
    {                                                                                           \
        ::zel::proxyCall<void>(target(), ZEL_PROPERTY_ID(id),                                   \
                               ::zel::DispatchKind::Set ZEL_FOR_EACH(ZEL_PP_PARAM_ARG, __VA_ARGS__)); \
    }
// Also serves members without a result: returning the void proxyCall is legal in a void function.
#define ZEL_METHOD(name, id, R, ...)                                                            \
    ZEL_PP_TYPE(R) name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) override            \
    {                                                                                           \
        return ::zel::proxyCall<ZEL_PP_TYPE(R)>(target(), ZEL_METHOD_ID(id),                    \
                                                ::zel::DispatchKind::Method ZEL_FOR_EACH(       \
                                                    ZEL_PP_PARAM_ARG, __VA_ARGS__));            \
    }
