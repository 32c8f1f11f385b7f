#pragma once
// Preprocessor iteration over a list of macro arguments, for the interface descriptions.
//   ZEL_FOR_EACH(m, a, b, c)        -> m(a) m(b) m(c)
//   ZEL_FOR_EACH_COMMA(m, a, b, c)  -> m(a), m(b), m(c)
// Up to 256 elements.

#define ZEL_PP_PARENS ()
#define ZEL_PP_EXPAND(...) ZEL_PP_EXPAND4(ZEL_PP_EXPAND4(ZEL_PP_EXPAND4(ZEL_PP_EXPAND4(__VA_ARGS__))))
#define ZEL_PP_EXPAND4(...) ZEL_PP_EXPAND3(ZEL_PP_EXPAND3(ZEL_PP_EXPAND3(ZEL_PP_EXPAND3(__VA_ARGS__))))
#define ZEL_PP_EXPAND3(...) ZEL_PP_EXPAND2(ZEL_PP_EXPAND2(ZEL_PP_EXPAND2(ZEL_PP_EXPAND2(__VA_ARGS__))))
#define ZEL_PP_EXPAND2(...) ZEL_PP_EXPAND1(ZEL_PP_EXPAND1(ZEL_PP_EXPAND1(ZEL_PP_EXPAND1(__VA_ARGS__))))
#define ZEL_PP_EXPAND1(...) __VA_ARGS__

#define ZEL_FOR_EACH(macro, ...) __VA_OPT__(ZEL_PP_EXPAND(ZEL_PP_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define ZEL_PP_FOR_EACH_HELPER(macro, a1, ...) \
    macro(a1) __VA_OPT__(ZEL_PP_FOR_EACH_AGAIN ZEL_PP_PARENS(macro, __VA_ARGS__))
#define ZEL_PP_FOR_EACH_AGAIN() ZEL_PP_FOR_EACH_HELPER

#define ZEL_FOR_EACH_COMMA(macro, ...) \
    __VA_OPT__(ZEL_PP_EXPAND(ZEL_PP_FOR_EACH_COMMA_HELPER(macro, __VA_ARGS__)))
#define ZEL_PP_FOR_EACH_COMMA_HELPER(macro, a1, ...) \
    macro(a1) __VA_OPT__(, ZEL_PP_FOR_EACH_COMMA_AGAIN ZEL_PP_PARENS(macro, __VA_ARGS__))
#define ZEL_PP_FOR_EACH_COMMA_AGAIN() ZEL_PP_FOR_EACH_COMMA_HELPER
