// Quantising on 16-bit lanes: the magnitude |c| + q / 2 of a coefficient divided by q with
// truncation, by a 16-bit reciprocal and one correction step.
//
// With r = min(floor(2^16 / q), 2^16 - 1), q * r >= 2^16 - q, so for every n below 2^16
// n / q - n * r / 2^16 <= n / 2^16 < 1: the estimate e = (n * r) >> 16 is floor(n / q) or one
// less. The remainder n - e * q is then below 2q (< 2^16, so exact in 16 bits), and one
// comparison with q mends the estimate. The quantiser values are 1..32767 and every magnitude
// |c| + q / 2 is at most 32768 + 16383, below 2^16. JQuantTest checks every pair.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The reciprocal of the quantiser value q (1..32767).
inline uint16_t JQuantWords_Recip(int q) {
  uint32_t r = 65536u / static_cast<uint32_t>(q);
  return static_cast<uint16_t>(r > 65535u ? 65535u : r);
}

#if defined(__x86_64__) || defined(__i386__)
// floor(n / q) for sixteen unsigned 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i JQuantWords_DivideAvx2(
    __m256i n, __m256i recip, __m256i q) {
  __m256i e = _mm256_mulhi_epu16(n, recip);
  __m256i rest = _mm256_sub_epi16(n, _mm256_mullo_epi16(e, q));
  __m256i over = _mm256_cmpeq_epi16(_mm256_max_epu16(rest, q), rest);  // rest >= q
  return _mm256_sub_epi16(e, over);
}

// The quantised value of sixteen coefficients: |c| + half divided by q, with the sign of c
// (a zero coefficient stays zero, as half < q).
__attribute__((target("avx2"), always_inline)) inline __m256i JQuantWords_QuantizeAvx2(
    __m256i c, __m256i half, __m256i recip, __m256i q) {
  __m256i n = _mm256_add_epi16(_mm256_abs_epi16(c), half);
  return _mm256_sign_epi16(JQuantWords_DivideAvx2(n, recip, q), c);
}
#endif
