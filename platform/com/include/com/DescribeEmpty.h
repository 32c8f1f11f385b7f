// Member lines of a description -> overrides that do nothing: every result is the empty
// value of its type and every argument stays as it came. See com/Describe.h.
#include "com/Describe.h"

#define ZEL_GET(name, id, R, ...)                                                      \
    ZEL_PP_TYPE(R) get_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override \
    {                                                                                  \
        return ::zel::emptyValue<ZEL_PP_TYPE(R)>();                                    \
    }
#define ZEL_LET(name, id, ...) \
    void put_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override {}
#define ZEL_SET(name, id, ...) \
    void putref_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override {}
#define ZEL_METHOD(name, id, R, ...)                                                   \
    ZEL_PP_TYPE(R) name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override   \
    {                                                                                  \
        return ::zel::emptyValue<ZEL_PP_TYPE(R)>();                                    \
    }
