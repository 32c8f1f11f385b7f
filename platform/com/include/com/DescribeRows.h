// Member lines of a description -> rows of the automation layer's DispatchTable for
// ZEL_SELF (define it before including). See com/Describe.h.
#include "com/Describe.h"

// Every row ends with a comma, so a description can be expanded inside a braced initialiser list.
// `R` is looked up in zel::dt for the recorded type, and the inner braces stay empty for a
// property without parameters.
#define ZEL_GET(name, id, R, ...)                                                              \
    ::zel::interfaceRow<ZEL_SELF>(#name, ZEL_PROPERTY_ID(id), ::zel::TypeLibrary::Invoke::Get, \
                                  ::zel::dt::R::ref(),                                         \
                                  {ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DESC, __VA_ARGS__)}),
// Void::ref() is an empty TypeRef, so the row records no result type.
#define ZEL_LET(name, id, ...)                                                                 \
    ::zel::interfaceRow<ZEL_SELF>(#name, ZEL_PROPERTY_ID(id), ::zel::TypeLibrary::Invoke::Let, \
                                  ::zel::dt::Void::ref(),                                      \
                                  {ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DESC, __VA_ARGS__)}),
// The Set kind keeps this row apart from a Get or Let row with the same id, because
// interfaceRowThunk searches by id and kind.
#define ZEL_SET(name, id, ...)                                                                 \
    ::zel::interfaceRow<ZEL_SELF>(#name, ZEL_PROPERTY_ID(id), ::zel::TypeLibrary::Invoke::Set, \
                                  ::zel::dt::Void::ref(),                                      \
                                  {ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DESC, __VA_ARGS__)}),
// The id goes through ZEL_METHOD_ID here, not ZEL_PROPERTY_ID.
#define ZEL_METHOD(name, id, R, ...)                                                           \
    ::zel::interfaceRow<ZEL_SELF>(#name, ZEL_METHOD_ID(id),                                    \
                                  ::zel::TypeLibrary::Invoke::Method, ::zel::dt::R::ref(),     \
                                  {ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DESC, __VA_ARGS__)}),
