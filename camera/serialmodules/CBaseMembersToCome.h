// Member lines of the camera interface -> overrides that refuse with 2100 ("The requested
// function is not supported by the selected camera.") and the member's source text. CBase
// replaces them one by one as its members are built. No include guard: included inside a
// class body, see com/Describe.h.
#include "com/Describe.h"

#define ZEL_GET(name, id, R, ...)                                                          \
    ZEL_PP_TYPE(R) get_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override \
    {                                                                                      \
        ::KorV2::g_oErr().Raise(2100, "CBase." #name "(Get)!");                          \
    }
#define ZEL_LET(name, id, ...)                                                    \
    void put_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override \
    {                                                                             \
        ::KorV2::g_oErr().Raise(2100, "CBase." #name "(Set)!");                 \
    }
#define ZEL_SET(name, id, ...)                                                       \
    void putref_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override \
    {                                                                                \
        ::KorV2::g_oErr().Raise(2100, "CBase." #name "(Set)!");                    \
    }
#define ZEL_METHOD(name, id, R, ...)                                                     \
    ZEL_PP_TYPE(R) name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override     \
    {                                                                                    \
        ::KorV2::g_oErr().Raise(2100, "CBase." #name "!");                             \
    }
