#include "JDCT.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JKernel.h"
#include "JMemory.h"
#include "JQTable.h"
#include "JSampleBlock.h"

namespace {

// Products k x c for k = 0..1024 of the twelve 13-bit constants; the transforms multiply
// directly, which gives the same values.
int32_t* g_products = nullptr;
const int32_t kConstants[12] = {2446, 3196, 4433, 6270, 7373, 9633,
                                12299, 15137, 16069, 16819, 20995, 25172};

enum : int32_t {
  FIX_0_298631336 = 2446,
  FIX_0_390180644 = 3196,
  FIX_0_541196100 = 4433,
  FIX_0_765366865 = 6270,
  FIX_0_899976223 = 7373,
  FIX_1_175875602 = 9633,
  FIX_1_501321110 = 12299,
  FIX_1_847759065 = 15137,
  FIX_1_961570560 = 16069,
  FIX_2_053119869 = 16819,
  FIX_2_562915447 = 20995,
  FIX_3_072711026 = 25172
};

// One pass of the forward transform over 8 values `stride` apart. `bias` is 256 in the first
// pass (the level shift), 0 in the second; the even outputs of the first pass are scaled by
// 4, those of the second divided by 8 with rounding.
template <bool First>
__attribute__((always_inline)) inline void ForwardPass(int32_t* d, int stride) {
  const int32_t bias = First ? 256 : 0;
  int32_t tmp0 = d[0] + d[7 * stride] - bias;
  int32_t tmp7 = d[0] - d[7 * stride];
  int32_t tmp1 = d[stride] + d[6 * stride] - bias;
  int32_t tmp6 = d[stride] - d[6 * stride];
  int32_t tmp2 = d[2 * stride] + d[5 * stride] - bias;
  int32_t tmp5 = d[2 * stride] - d[5 * stride];
  int32_t tmp3 = d[3 * stride] + d[4 * stride] - bias;
  int32_t tmp4 = d[3 * stride] - d[4 * stride];
  int32_t tmp10 = tmp0 + tmp3;
  int32_t tmp13 = tmp0 - tmp3;
  int32_t tmp11 = tmp1 + tmp2;
  int32_t tmp12 = tmp1 - tmp2;
  const int shift = First ? 11 : 18;
  const int32_t round = 1 << (shift - 1);
  if (First) {
    d[0] = (tmp10 + tmp11) * 4;
    d[4 * stride] = (tmp10 - tmp11) * 4;
  } else {
    d[0] = (tmp10 + tmp11 + 16) >> 5;
    d[4 * stride] = (tmp10 - tmp11 + 16) >> 5;
  }
  int32_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
  d[2 * stride] = (z1 + tmp13 * FIX_0_765366865 + round) >> shift;
  d[6 * stride] = (z1 - tmp12 * FIX_1_847759065 + round) >> shift;
  z1 = tmp4 + tmp7;
  int32_t z2 = tmp5 + tmp6;
  int32_t z3 = tmp4 + tmp6;
  int32_t z4 = tmp5 + tmp7;
  int32_t z5 = (z3 + z4) * FIX_1_175875602;
  tmp4 *= FIX_0_298631336;
  tmp5 *= FIX_2_053119869;
  tmp6 *= FIX_3_072711026;
  tmp7 *= FIX_1_501321110;
  z1 *= -FIX_0_899976223;
  z2 *= -FIX_2_562915447;
  z3 = z3 * -FIX_1_961570560 + z5;
  z4 = z4 * -FIX_0_390180644 + z5;
  d[7 * stride] = (tmp4 + z1 + z3 + round) >> shift;
  d[5 * stride] = (tmp5 + z2 + z4 + round) >> shift;
  d[3 * stride] = (tmp6 + z2 + z3 + round) >> shift;
  d[stride] = (tmp7 + z1 + z4 + round) >> shift;
}

template <bool First, typename T>
__attribute__((always_inline)) inline void InversePass(T* d, int stride) {
  const int shift = First ? 11 : 18;
  const T round = T{1} << (shift - 1);
  if (d[stride] == 0 && d[2 * stride] == 0 && d[3 * stride] == 0 && d[4 * stride] == 0 &&
      d[5 * stride] == 0 && d[6 * stride] == 0 && d[7 * stride] == 0) {
    T v = First ? d[0] * 4 : (d[0] + 16) >> 5;
    for (int k = 0; k < 8; ++k)
      d[k * stride] = v;
    return;
  }
  T z2 = d[2 * stride];
  T z3 = d[6 * stride];
  T z1 = (z2 + z3) * FIX_0_541196100;
  T tmp2 = z1 + z3 * -FIX_1_847759065;
  T tmp3 = z1 + z2 * FIX_0_765366865;
  T tmp0 = (d[0] + d[4 * stride]) * 8192;
  T tmp1 = (d[0] - d[4 * stride]) * 8192;
  T tmp10 = tmp0 + tmp3;
  T tmp13 = tmp0 - tmp3;
  T tmp11 = tmp1 + tmp2;
  T tmp12 = tmp1 - tmp2;
  tmp0 = d[7 * stride];
  tmp1 = d[5 * stride];
  tmp2 = d[3 * stride];
  tmp3 = d[stride];
  z1 = tmp0 + tmp3;
  z2 = tmp1 + tmp2;
  z3 = tmp0 + tmp2;
  T z4 = tmp1 + tmp3;
  T z5 = (z3 + z4) * FIX_1_175875602;
  tmp0 *= FIX_0_298631336;
  tmp1 *= FIX_2_053119869;
  tmp2 *= FIX_3_072711026;
  tmp3 *= FIX_1_501321110;
  z1 *= -FIX_0_899976223;
  z2 *= -FIX_2_562915447;
  z3 = z3 * -FIX_1_961570560 + z5;
  z4 = z4 * -FIX_0_390180644 + z5;
  tmp0 += z1 + z3;
  tmp1 += z2 + z4;
  tmp2 += z2 + z3;
  tmp3 += z1 + z4;
  d[0] = (tmp10 + tmp3 + round) >> shift;
  d[7 * stride] = (tmp10 - tmp3 + round) >> shift;
  d[stride] = (tmp11 + tmp2 + round) >> shift;
  d[6 * stride] = (tmp11 - tmp2 + round) >> shift;
  d[2 * stride] = (tmp12 + tmp1 + round) >> shift;
  d[5 * stride] = (tmp12 - tmp1 + round) >> shift;
  d[3 * stride] = (tmp13 + tmp0 + round) >> shift;
  d[4 * stride] = (tmp13 - tmp0 + round) >> shift;
}

// Forward transform of the 8 x 8 samples at `src` (`stride` apart) into `out`.
void ForwardFromSamples(const uint8_t* src, int stride, int16_t* out) {
  int32_t d[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      d[8 * y + x] = src[y * stride + x];
  for (int r = 0; r < 8; ++r)
    ForwardPass<true>(d + 8 * r, 1);
  for (int c = 0; c < 8; ++c)
    ForwardPass<false>(d + c, 8);
  for (int i = 0; i < 64; ++i)
    out[i] = static_cast<int16_t>(d[i]);
}

// Inverse transform of one block straight into 8-bit samples `stride` apart: the level shift
// is added and each value is clamped to 0..255 (a corrupt stream cannot reach past it).
void InverseToSamplesPlain(const int16_t* in, uint8_t* out, int stride) {
  uint64_t ac = 0;
  for (int i = 1; i < 64; ++i)
    ac |= static_cast<uint16_t>(in[i]);
  if (ac == 0) {
    // Only the DC value: the rows give d0 x 4, the columns (d0 x 4 + 16) >> 5.
    int64_t v = ((static_cast<int64_t>(in[0]) * 4 + 16) >> 5) + 128;
    uint8_t sample = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    for (int y = 0; y < 8; ++y)
      std::memset(out + y * stride, sample, 8);
    return;
  }
  // Below 8192 in both passes no sum can leave 32 bits (the largest output gathers less than
  // 170000 times the largest input); other values, of corrupt streams mostly, take the
  // 64-bit path. Both give the same results.
  int32_t small[64];
  int32_t peak = 0;
  for (int i = 0; i < 64; ++i) {
    small[i] = in[i];
    peak |= small[i] < 0 ? -small[i] : small[i];
  }
  int64_t d[64];
  bool wide = peak >= 8192;
  if (!wide) {
    for (int r = 0; r < 8; ++r)
      InversePass<true>(small + 8 * r, 1);
    peak = 0;
    for (int i = 0; i < 64; ++i)
      peak |= small[i] < 0 ? -small[i] : small[i];
    if (peak < 8192) {
      for (int c = 0; c < 8; ++c)
        InversePass<false>(small + c, 8);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          int32_t v = small[8 * y + x] + 128;
          out[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
      return;
    }
    for (int i = 0; i < 64; ++i)
      d[i] = small[i];
  } else {
    for (int i = 0; i < 64; ++i)
      d[i] = in[i];
    for (int r = 0; r < 8; ++r)
      InversePass<true>(d + 8 * r, 1);
  }
  for (int c = 0; c < 8; ++c)
    InversePass<false>(d + c, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int64_t v = d[8 * y + x] + 128;
      out[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// One inverse pass over eight lanes at once: lane j holds its eight values at d[8 k + j]
// and gets its results at o[8 k + j]. The arithmetic is that of InversePass, so a compiler
// can keep the eight lanes in vector registers.
template <int Shift>
__attribute__((always_inline)) inline void InverseLanes(const int32_t* __restrict d,
                                                        int32_t* __restrict o) {
  const int32_t round = 1 << (Shift - 1);
  for (int j = 0; j < 8; ++j) {
    int32_t z2 = d[16 + j];
    int32_t z3 = d[48 + j];
    int32_t z1 = (z2 + z3) * FIX_0_541196100;
    int32_t tmp2 = z1 + z3 * -FIX_1_847759065;
    int32_t tmp3 = z1 + z2 * FIX_0_765366865;
    int32_t tmp0 = (d[j] + d[32 + j]) * 8192;
    int32_t tmp1 = (d[j] - d[32 + j]) * 8192;
    int32_t tmp10 = tmp0 + tmp3;
    int32_t tmp13 = tmp0 - tmp3;
    int32_t tmp11 = tmp1 + tmp2;
    int32_t tmp12 = tmp1 - tmp2;
    tmp0 = d[56 + j];
    tmp1 = d[40 + j];
    tmp2 = d[24 + j];
    tmp3 = d[8 + j];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    int32_t z4 = tmp1 + tmp3;
    int32_t z5 = (z3 + z4) * FIX_1_175875602;
    tmp0 *= FIX_0_298631336;
    tmp1 *= FIX_2_053119869;
    tmp2 *= FIX_3_072711026;
    tmp3 *= FIX_1_501321110;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 = z3 * -FIX_1_961570560 + z5;
    z4 = z4 * -FIX_0_390180644 + z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;
    o[j] = (tmp10 + tmp3 + round) >> Shift;
    o[56 + j] = (tmp10 - tmp3 + round) >> Shift;
    o[8 + j] = (tmp11 + tmp2 + round) >> Shift;
    o[48 + j] = (tmp11 - tmp2 + round) >> Shift;
    o[16 + j] = (tmp12 + tmp1 + round) >> Shift;
    o[40 + j] = (tmp12 - tmp1 + round) >> Shift;
    o[24 + j] = (tmp13 + tmp0 + round) >> Shift;
    o[32 + j] = (tmp13 - tmp0 + round) >> Shift;
  }
}

// The same results as InverseToSamplesPlain, the rows and then the columns each done as
// eight lanes, with transposes between. Values that could leave 32 bits take the plain path.
__attribute__((always_inline)) inline void InverseToSamplesBody(const int16_t* in, uint8_t* out,
                                                                int stride) {
  int32_t ac = 0;
  int32_t peak = 0;
  for (int i = 0; i < 64; ++i) {
    int32_t v = in[i];
    ac |= i ? v : 0;
    peak |= v < 0 ? -v : v;
  }
  if (ac == 0 || peak >= 8192) {
    InverseToSamplesPlain(in, out, stride);
    return;
  }
  alignas(32) int32_t t[64];
  alignas(32) int32_t o[64];
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      t[8 * k + j] = in[8 * j + k];
  InverseLanes<11>(t, o);
  peak = 0;
  for (int i = 0; i < 64; ++i)
    peak |= o[i] < 0 ? -o[i] : o[i];
  if (peak >= 8192) {
    InverseToSamplesPlain(in, out, stride);
    return;
  }
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      t[8 * k + j] = o[8 * j + k];
  InverseLanes<18>(t, o);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int32_t v = o[8 * y + x] + 128;
      out[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void InverseMcuVector(const int16_t* in, uint8_t* const* planes, const uint8_t* layout,
                      int count, int lw) {
  for (int i = 0; i < count; ++i)
    InverseToSamplesBody(in + 64 * i, planes[layout[3 * i]] + 8 * layout[3 * i + 1] * lw +
                                          8 * layout[3 * i + 2], lw);
}

#if defined(__x86_64__) || defined(__i386__)
#define J_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Transposes eight rows of eight 32-bit values held in registers.
J_AVX2 void Transpose8(__m256i* r) {
  __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

typedef int32_t V8 __attribute__((vector_size(32)));

// The constants as plain ints, so that they mix with vector values.
constexpr int32_t kC0298 = FIX_0_298631336, kC0390 = FIX_0_390180644, kC0541 = FIX_0_541196100,
                  kC0765 = FIX_0_765366865, kC0899 = FIX_0_899976223, kC1175 = FIX_1_175875602,
                  kC1501 = FIX_1_501321110, kC1847 = FIX_1_847759065, kC1961 = FIX_1_961570560,
                  kC2053 = FIX_2_053119869, kC2562 = FIX_2_562915447, kC3072 = FIX_3_072711026;

// One inverse pass with the eight values of each lane in d[0..7] (registers), results in
// o[0..7]: the arithmetic of InversePass.
template <int Shift>
J_AVX2 void InverseRegs(const V8* d, V8* o) {
  const int32_t round = 1 << (Shift - 1);
  V8 z2 = d[2];
  V8 z3 = d[6];
  V8 z1 = (z2 + z3) * kC0541;
  V8 tmp2 = z1 + z3 * -kC1847;
  V8 tmp3 = z1 + z2 * kC0765;
  V8 tmp0 = (d[0] + d[4]) * 8192;
  V8 tmp1 = (d[0] - d[4]) * 8192;
  V8 tmp10 = tmp0 + tmp3;
  V8 tmp13 = tmp0 - tmp3;
  V8 tmp11 = tmp1 + tmp2;
  V8 tmp12 = tmp1 - tmp2;
  tmp0 = d[7];
  tmp1 = d[5];
  tmp2 = d[3];
  tmp3 = d[1];
  z1 = tmp0 + tmp3;
  z2 = tmp1 + tmp2;
  z3 = tmp0 + tmp2;
  V8 z4 = tmp1 + tmp3;
  V8 z5 = (z3 + z4) * kC1175;
  tmp0 = tmp0 * kC0298;
  tmp1 = tmp1 * kC2053;
  tmp2 = tmp2 * kC3072;
  tmp3 = tmp3 * kC1501;
  z1 = z1 * -kC0899;
  z2 = z2 * -kC2562;
  z3 = z3 * -kC1961 + z5;
  z4 = z4 * -kC0390 + z5;
  tmp0 += z1 + z3;
  tmp1 += z2 + z4;
  tmp2 += z2 + z3;
  tmp3 += z1 + z4;
  o[0] = (tmp10 + tmp3 + round) >> Shift;
  o[7] = (tmp10 - tmp3 + round) >> Shift;
  o[1] = (tmp11 + tmp2 + round) >> Shift;
  o[6] = (tmp11 - tmp2 + round) >> Shift;
  o[2] = (tmp12 + tmp1 + round) >> Shift;
  o[5] = (tmp12 - tmp1 + round) >> Shift;
  o[3] = (tmp13 + tmp0 + round) >> Shift;
  o[4] = (tmp13 - tmp0 + round) >> Shift;
}

// One forward pass in registers: the arithmetic of ForwardPass.
template <bool First>
J_AVX2 void ForwardRegs(const V8* d, V8* o) {
  const int32_t bias = First ? 256 : 0;
  const int shift = First ? 11 : 18;
  const int32_t round = 1 << (shift - 1);
  V8 tmp0 = d[0] + d[7] - bias;
  V8 tmp7 = d[0] - d[7];
  V8 tmp1 = d[1] + d[6] - bias;
  V8 tmp6 = d[1] - d[6];
  V8 tmp2 = d[2] + d[5] - bias;
  V8 tmp5 = d[2] - d[5];
  V8 tmp3 = d[3] + d[4] - bias;
  V8 tmp4 = d[3] - d[4];
  V8 tmp10 = tmp0 + tmp3;
  V8 tmp13 = tmp0 - tmp3;
  V8 tmp11 = tmp1 + tmp2;
  V8 tmp12 = tmp1 - tmp2;
  if (First) {
    o[0] = (tmp10 + tmp11) * 4;
    o[4] = (tmp10 - tmp11) * 4;
  } else {
    o[0] = (tmp10 + tmp11 + 16) >> 5;
    o[4] = (tmp10 - tmp11 + 16) >> 5;
  }
  V8 z1 = (tmp12 + tmp13) * kC0541;
  o[2] = (z1 + tmp13 * kC0765 + round) >> shift;
  o[6] = (z1 - tmp12 * kC1847 + round) >> shift;
  z1 = tmp4 + tmp7;
  V8 z2 = tmp5 + tmp6;
  V8 z3 = tmp4 + tmp6;
  V8 z4 = tmp5 + tmp7;
  V8 z5 = (z3 + z4) * kC1175;
  tmp4 = tmp4 * kC0298;
  tmp5 = tmp5 * kC2053;
  tmp6 = tmp6 * kC3072;
  tmp7 = tmp7 * kC1501;
  z1 = z1 * -kC0899;
  z2 = z2 * -kC2562;
  z3 = z3 * -kC1961 + z5;
  z4 = z4 * -kC0390 + z5;
  o[7] = (tmp4 + z1 + z3 + round) >> shift;
  o[5] = (tmp5 + z2 + z4 + round) >> shift;
  o[3] = (tmp6 + z2 + z3 + round) >> shift;
  o[1] = (tmp7 + z1 + z4 + round) >> shift;
}

J_AVX2 bool InverseToSamplesAvx2(const int16_t* in, uint8_t* out, int stride) {
  __m256i r[8];
  __m256i peak = _mm256_setzero_si256();
  for (int k = 0; k < 8; ++k) {
    r[k] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * k)));
    peak = _mm256_max_epi32(peak, _mm256_abs_epi32(r[k]));
  }
  // All of AC zero (the first lane of the first row is the DC): one value. Values that
  // could leave 32 bits: the plain form.
  __m256i dcMask = _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1);
  __m256i ac = _mm256_or_si256(_mm256_and_si256(r[0], dcMask),
                               _mm256_or_si256(r[1], _mm256_or_si256(r[2], r[3])));
  ac = _mm256_or_si256(ac, _mm256_or_si256(_mm256_or_si256(r[4], r[5]),
                                           _mm256_or_si256(r[6], r[7])));
  if (_mm256_testz_si256(ac, ac)) {
    // Only the DC value, as in the plain form.
    int v = ((in[0] * 4 + 16) >> 5) + 128;
    uint8_t sample = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    for (int y = 0; y < 8; ++y)
      std::memset(out + y * stride, sample, 8);
    return true;
  }
  if (!_mm256_testz_si256(_mm256_cmpgt_epi32(peak, _mm256_set1_epi32(8191)),
                          _mm256_set1_epi32(-1)))
    return false;
  V8 d[8];
  V8 o[8];
  Transpose8(r);
  for (int k = 0; k < 8; ++k)
    d[k] = reinterpret_cast<V8>(r[k]);
  InverseRegs<11>(d, o);
  peak = _mm256_setzero_si256();
  for (int k = 0; k < 8; ++k) {
    r[k] = reinterpret_cast<__m256i>(o[k]);
    peak = _mm256_max_epi32(peak, _mm256_abs_epi32(r[k]));
  }
  if (!_mm256_testz_si256(_mm256_cmpgt_epi32(peak, _mm256_set1_epi32(8191)),
                          _mm256_set1_epi32(-1)))
    return false;
  Transpose8(r);
  for (int k = 0; k < 8; ++k)
    d[k] = reinterpret_cast<V8>(r[k]);
  InverseRegs<18>(d, o);
  const __m256i level = _mm256_set1_epi32(128);
  for (int y = 0; y < 8; ++y) {
    __m256i v = _mm256_add_epi32(reinterpret_cast<__m256i>(o[y]), level);
    __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), _mm_packus_epi16(words, words));
  }
  return true;
}

__attribute__((target("avx2"))) void InverseMcuAvx2(const int16_t* in, uint8_t* const* planes,
                                                    const uint8_t* layout, int count, int lw) {
  for (int i = 0; i < count; ++i) {
    uint8_t* out = planes[layout[3 * i]] + 8 * layout[3 * i + 1] * lw + 8 * layout[3 * i + 2];
    if (!InverseToSamplesAvx2(in + 64 * i, out, lw))
      InverseToSamplesPlain(in + 64 * i, out, lw);
  }
}
#endif

// One forward pass over eight lanes (lane j: values at d[8 k + j], results at o[8 k + j]),
// with the arithmetic of ForwardPass.
template <bool First>
__attribute__((always_inline)) inline void ForwardLanes(const int32_t* __restrict d,
                                                        int32_t* __restrict o) {
  const int32_t bias = First ? 256 : 0;
  const int shift = First ? 11 : 18;
  const int32_t round = 1 << (shift - 1);
  for (int j = 0; j < 8; ++j) {
    int32_t tmp0 = d[j] + d[56 + j] - bias;
    int32_t tmp7 = d[j] - d[56 + j];
    int32_t tmp1 = d[8 + j] + d[48 + j] - bias;
    int32_t tmp6 = d[8 + j] - d[48 + j];
    int32_t tmp2 = d[16 + j] + d[40 + j] - bias;
    int32_t tmp5 = d[16 + j] - d[40 + j];
    int32_t tmp3 = d[24 + j] + d[32 + j] - bias;
    int32_t tmp4 = d[24 + j] - d[32 + j];
    int32_t tmp10 = tmp0 + tmp3;
    int32_t tmp13 = tmp0 - tmp3;
    int32_t tmp11 = tmp1 + tmp2;
    int32_t tmp12 = tmp1 - tmp2;
    if (First) {
      o[j] = (tmp10 + tmp11) * 4;
      o[32 + j] = (tmp10 - tmp11) * 4;
    } else {
      o[j] = (tmp10 + tmp11 + 16) >> 5;
      o[32 + j] = (tmp10 - tmp11 + 16) >> 5;
    }
    int32_t z1 = (tmp12 + tmp13) * FIX_0_541196100;
    o[16 + j] = (z1 + tmp13 * FIX_0_765366865 + round) >> shift;
    o[48 + j] = (z1 - tmp12 * FIX_1_847759065 + round) >> shift;
    z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6;
    int32_t z3 = tmp4 + tmp6;
    int32_t z4 = tmp5 + tmp7;
    int32_t z5 = (z3 + z4) * FIX_1_175875602;
    tmp4 *= FIX_0_298631336;
    tmp5 *= FIX_2_053119869;
    tmp6 *= FIX_3_072711026;
    tmp7 *= FIX_1_501321110;
    z1 *= -FIX_0_899976223;
    z2 *= -FIX_2_562915447;
    z3 = z3 * -FIX_1_961570560 + z5;
    z4 = z4 * -FIX_0_390180644 + z5;
    o[56 + j] = (tmp4 + z1 + z3 + round) >> shift;
    o[40 + j] = (tmp5 + z2 + z4 + round) >> shift;
    o[24 + j] = (tmp6 + z2 + z3 + round) >> shift;
    o[8 + j] = (tmp7 + z1 + z4 + round) >> shift;
  }
}

// ForwardFromSamples followed by JQuantize, as lanes; the same coefficients.
__attribute__((always_inline)) inline void ForwardQuantBody(const uint8_t* src, int stride,
                                                            int16_t* out, const JQTable* q) {
  alignas(32) int32_t t[64];
  alignas(32) int32_t o[64];
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      t[8 * k + j] = src[j * stride + k];
  ForwardLanes<true>(t, o);
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      t[8 * k + j] = o[8 * j + k];
  ForwardLanes<false>(t, o);
  if (!q) {
    for (int i = 0; i < 64; ++i)
      out[i] = static_cast<int16_t>(o[i]);
    return;
  }
  for (int i = 0; i < 64; ++i) {
    int32_t v = static_cast<int16_t>(o[i]);
    int32_t sign = v >> 31;
    uint32_t magnitude = static_cast<uint32_t>((v ^ sign) - sign) + q->laneHalf[i];
    uint32_t quotient =
        static_cast<uint32_t>((static_cast<uint64_t>(magnitude) * q->laneRecip[i]) >> 32);
    quotient = (magnitude & q->laneOne[i]) | (quotient & ~q->laneOne[i]);
    out[i] = static_cast<int16_t>((static_cast<int32_t>(quotient) ^ sign) - sign);
  }
}

struct ForwardJob {
  const uint8_t* src;
  const JQTable* q;
};

void ForwardMcuVector(const ForwardJob* jobs, int count, int stride, int16_t* out) {
  for (int i = 0; i < count; ++i)
    ForwardQuantBody(jobs[i].src, stride, out + 64 * i, jobs[i].q);
}

#if defined(__x86_64__) || defined(__i386__)
J_AVX2 void ForwardQuantAvx2(const uint8_t* src, int stride, int16_t* out, const JQTable* q) {
  __m256i r[8];
  for (int j = 0; j < 8; ++j)
    r[j] = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + j * stride)));
  Transpose8(r);
  V8 d[8];
  V8 o[8];
  for (int k = 0; k < 8; ++k)
    d[k] = reinterpret_cast<V8>(r[k]);
  ForwardRegs<true>(d, o);
  for (int k = 0; k < 8; ++k)
    r[k] = reinterpret_cast<__m256i>(o[k]);
  Transpose8(r);
  for (int k = 0; k < 8; ++k)
    d[k] = reinterpret_cast<V8>(r[k]);
  ForwardRegs<false>(d, o);
  for (int y = 0; y < 8; ++y) {
    // The 16-bit value of each coefficient, as the plain form stores it.
    __m256i v = _mm256_srai_epi32(_mm256_slli_epi32(reinterpret_cast<__m256i>(o[y]), 16), 16);
    if (q) {
      // |v| + q / 2, times the reciprocal, high half; the sign put back.
      __m256i sign = _mm256_srai_epi32(v, 31);
      __m256i magnitude = _mm256_add_epi32(
          _mm256_sub_epi32(_mm256_xor_si256(v, sign), sign),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->laneHalf + 8 * y)));
      __m256i recip = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->laneRecip + 8 * y));
      __m256i one = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->laneOne + 8 * y));
      __m256i even = _mm256_mul_epu32(magnitude, recip);
      __m256i odd =
          _mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), _mm256_srli_epi64(recip, 32));
      __m256i quotient = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
      quotient = _mm256_or_si256(_mm256_and_si256(magnitude, one),
                                 _mm256_andnot_si256(one, quotient));
      v = _mm256_sub_epi32(_mm256_xor_si256(quotient, sign), sign);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * y),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
}

__attribute__((target("avx2"))) void ForwardMcuAvx2(const ForwardJob* jobs, int count,
                                                    int stride, int16_t* out) {
  for (int i = 0; i < count; ++i)
    ForwardQuantAvx2(jobs[i].src, stride, out + 64 * i, jobs[i].q);
}
#endif

}  // namespace

int JDCT_Init() {
  if (g_products)
    return 1;
  g_products = static_cast<int32_t*>(JMemAlloc(12 * 1025 * sizeof(int32_t), 0));
  if (!g_products)
    return 0;
  for (int t = 0; t < 12; ++t)
    for (int k = 0; k <= 1024; ++k)
      g_products[t * 1025 + k] = k * kConstants[t];
  return 1;
}

void JDCT_Term() { g_products = static_cast<int32_t*>(JMemFree(g_products)); }

void JDCT_Forward(int16_t* block) {
  int32_t d[64];
  for (int i = 0; i < 64; ++i)
    d[i] = block[i];
  for (int r = 0; r < 8; ++r)
    ForwardPass<true>(d + 8 * r, 1);
  for (int c = 0; c < 8; ++c)
    ForwardPass<false>(d + c, 8);
  for (int i = 0; i < 64; ++i)
    block[i] = static_cast<int16_t>(d[i]);
}

void JDCT_Inverse(int16_t* block) {
  int64_t d[64];
  for (int i = 0; i < 64; ++i)
    d[i] = block[i];
  for (int r = 0; r < 8; ++r)
    InversePass<true>(d + 8 * r, 1);
  for (int c = 0; c < 8; ++c)
    InversePass<false>(d + c, 8);
  for (int i = 0; i < 64; ++i) {
    int64_t v = d[i];
    block[i] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
  }
}

int JMCU_Encode(JCmpImage* image, JSampleBlock* samples, int16_t* blocks) {
  int16_t* out = blocks;
  int lw = samples->logicalWidth;
  int level = JKernel_Level();
  if (level == JKernelPlain) {
    for (int c = 0; c < samples->numComponents && c < image->numComponents; ++c) {
      const JComponent& comp = image->components[c];
      for (int r = 0; r < comp.blocksV; ++r) {
        for (int k = 0; k < comp.blocksH; ++k) {
          ForwardFromSamples(samples->planes[c] + 8 * r * lw + 8 * k, lw, out);
          JQuantize(image, out, comp.qTableId);
          out += 64;
        }
      }
    }
    return 1;
  }
  ForwardJob jobs[64];
  int count = 0;
  for (int c = 0; c < samples->numComponents && c < image->numComponents; ++c) {
    const JComponent& comp = image->components[c];
    const JQTable* quant = JQTable_ForQuantize(image, comp.qTableId);
    for (int r = 0; r < comp.blocksV; ++r)
      for (int k = 0; k < comp.blocksH && count < 64; ++k)
        jobs[count++] = ForwardJob{samples->planes[c] + 8 * r * lw + 8 * k, quant};
  }
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    ForwardMcuAvx2(jobs, count, lw, out);
    return 1;
  }
#endif
  ForwardMcuVector(jobs, count, lw, out);
  return 1;
}

int JMCU_Decode(JCmpImage* image, JSampleBlock* samples, int16_t* blocks) {
  const int16_t* in = blocks;
  int lw = samples->logicalWidth;
  int level = JKernel_Level();
  if (level == JKernelPlain) {
    for (int c = 0; c < samples->numComponents && c < image->numComponents; ++c) {
      const JComponent& comp = image->components[c];
      for (int r = 0; r < comp.blocksV; ++r) {
        for (int k = 0; k < comp.blocksH; ++k) {
          // The same values as JDCT_Inverse followed by the clip table, without the copies.
          InverseToSamplesPlain(in, samples->planes[c] + 8 * r * lw + 8 * k, lw);
          in += 64;
        }
      }
    }
    return 1;
  }
  // Component, block row and block column of each block of the MCU, in stream order.
  uint8_t layout[3 * 64];
  int count = 0;
  for (int c = 0; c < samples->numComponents && c < image->numComponents; ++c) {
    const JComponent& comp = image->components[c];
    for (int r = 0; r < comp.blocksV; ++r)
      for (int k = 0; k < comp.blocksH && count < 64; ++k) {
        layout[3 * count] = static_cast<uint8_t>(c);
        layout[3 * count + 1] = static_cast<uint8_t>(r);
        layout[3 * count + 2] = static_cast<uint8_t>(k);
        ++count;
      }
  }
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    InverseMcuAvx2(in, samples->planes, layout, count, lw);
    return 1;
  }
#endif
  InverseMcuVector(in, samples->planes, layout, count, lw);
  return 1;
}
