// The 16-bit quantiser of the AVX2 forward transform: exact for every pair of magnitude and
// quantiser value the codec can meet, proven by trying them all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JKernel.h"
#include "JQTable.h"
#include "JQuantWords.h"
#include "testing/Skip.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
// For every n in 0..last (last < 2^16) the count of quotients e of JQuantWords_DivideAvx2 with
// e * q > n or n - e * q >= q, checked in 32 bits: zero exactly when every e is floor(n / q).
__attribute__((target("avx2"))) long WrongQuotients(int q, int last) {
  const __m256i divisor = _mm256_set1_epi16(static_cast<int16_t>(q));
  const __m256i recip = _mm256_set1_epi16(static_cast<int16_t>(JQuantWords_Recip(q)));
  const __m256i q32 = _mm256_set1_epi32(q);
  const __m256i step = _mm256_set1_epi16(16);
  __m256i n = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m256i bad = _mm256_setzero_si256();
  long wrong = 0;
  for (int base = 0; base <= last; base += 16) {
    __m256i e = JQuantWords_DivideAvx2(n, recip, divisor);
    const __m256i zero = _mm256_setzero_si256();
    for (int half = 0; half < 2; ++half) {
      __m256i n32 = half ? _mm256_unpackhi_epi16(n, zero) : _mm256_unpacklo_epi16(n, zero);
      __m256i e32 = half ? _mm256_unpackhi_epi16(e, zero) : _mm256_unpacklo_epi16(e, zero);
      __m256i rest = _mm256_sub_epi32(n32, _mm256_mullo_epi32(e32, q32));
      // rest < 0 or rest >= q: wrong (lanes past `last` are masked off below).
      __m256i off = _mm256_or_si256(_mm256_cmpgt_epi32(zero, rest),
                                    _mm256_cmpgt_epi32(rest, _mm256_sub_epi32(q32, _mm256_set1_epi32(1))));
      __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), n32);
      bad = _mm256_or_si256(bad, _mm256_and_si256(off, valid));
    }
    if (!_mm256_testz_si256(bad, bad)) {
      ++wrong;
      bad = _mm256_setzero_si256();
    }
    n = _mm256_add_epi16(n, step);
  }
  return wrong;
}

// JQuantWords_QuantizeAvx2 on all 65536 coefficient values with the quantiser q, against the
// plain quantiser.
__attribute__((target("avx2"))) int CompareWithPlain(JCmpImage* image, int q) {
  int16_t values[64];
  for (int16_t& v : values)
    v = static_cast<int16_t>(q);
  if (!JPEGRegisterQTable(image, values, 0))
    return -1;
  const JQTable* table = JQTable_ForQuantize(image, 0);
  int mismatches = 0;
  for (int start = -32768; start < 32768; start += 64) {
    int16_t plain[64];
    int16_t fast[64];
    for (int i = 0; i < 64; ++i)
      plain[i] = static_cast<int16_t>(start + i);
    for (int k = 0; k < 4; ++k) {
      __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plain + 16 * k));
      __m256i v = JQuantWords_QuantizeAvx2(
          c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table->wordHalf + 16 * k)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table->wordRecip + 16 * k)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table->wordDivisor + 16 * k)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(fast + 16 * k), v);
    }
    JQuantize(image, plain, 0);
    mismatches += std::memcmp(plain, fast, sizeof plain) != 0;
  }
  return mismatches;
}
#endif

bool HasAvx2() {
  return JKernel_Best() >= JKernelAvx2;
}

// Every quantiser value a table can hold (1..32767) with every magnitude |c| + q / 2 a 16-bit
// coefficient can give (up to 32768 + q / 2).
TEST(JQuant, DivisionExactForEveryMagnitudeAndQuantiser) {
  if (!HasAvx2())
    ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::Avx2) << "the AVX2 quantiser";
#if defined(__x86_64__) || defined(__i386__)
  long wrong = 0;
  for (int q = 1; q <= 32767; ++q) {
    long w = WrongQuotients(q, 32768 + q / 2);
    EXPECT_EQ(w, 0) << "quantiser " << q;
    wrong += w;
    if (wrong > 10)
      break;
  }
#endif
}

// The whole quantiser (magnitude, half step, sign, the 16-bit wrap of -32768 by 1) against the
// plain one for every coefficient, with every quantiser 1..255 and a spread of 16-bit ones.
TEST(JQuant, QuantiserAlikeForEveryCoefficient) {
  if (!HasAvx2())
    ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::Avx2) << "the AVX2 quantiser";
#if defined(__x86_64__) || defined(__i386__)
  JPEGInit(1);
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  for (int q = 1; q <= 255; ++q)
    ASSERT_EQ(CompareWithPlain(image, q), 0) << "quantiser " << q;
  for (int q : {256, 257, 1000, 4095, 4096, 4097, 16383, 16384, 16385, 32766, 32767})
    ASSERT_EQ(CompareWithPlain(image, q), 0) << "quantiser " << q;
  JCmpImage_Delete(image);
  JPEGTerm();
#endif
}

}  // namespace
