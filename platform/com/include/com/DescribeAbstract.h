// Member lines of a description -> pure virtual declarations. No include guard: included
// once per use, see com/Describe.h.
#include "com/Describe.h"

#define ZEL_GET(name, id, R, ...) \
    virtual ZEL_PP_TYPE(R) get_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) = 0;
#define ZEL_LET(name, id, ...) \
    virtual void put_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) = 0;
#define ZEL_SET(name, id, ...) \
    virtual void putref_##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) = 0;
#define ZEL_METHOD(name, id, R, ...) \
    virtual ZEL_PP_TYPE(R) name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) = 0;
