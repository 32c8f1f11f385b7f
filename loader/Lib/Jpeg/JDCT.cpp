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
#include "JQuantWords.h"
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

// The AVX2 transforms work on 16-bit values with 16 x 16 -> 32-bit multiply-adds: each product
// pair of a pass is one vpmaddwd of two interleaved inputs with two combined constants, e.g.
// z2 * c1 + z3 * (c1 - c2) for (z2 + z3) * c1 + z3 * -c2. The integer results are those of the
// 32-bit passes as long as every 16-bit input and sum holds its value and no 32-bit sum
// overflows (see the bounds at each transform).

// Two 16-bit constants for vpmaddwd: `a` multiplies the first value of each pair, `b` the second.
constexpr int32_t Pair(int a, int b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

// Lower and upper 128-bit halves with different constant pairs.
J_AVX2 __m256i Pairs(int32_t low, int32_t high) {
  return _mm256_setr_epi32(low, low, low, low, high, high, high, high);
}

J_AVX2 __m256i Madd(__m256i v, int32_t pair) {
  return _mm256_madd_epi16(v, _mm256_set1_epi32(pair));
}

constexpr int kC0298 = FIX_0_298631336, kC0390 = FIX_0_390180644, kC0541 = FIX_0_541196100,
              kC0765 = FIX_0_765366865, kC0899 = FIX_0_899976223, kC1175 = FIX_1_175875602,
              kC1501 = FIX_1_501321110, kC1847 = FIX_1_847759065, kC1961 = FIX_1_961570560,
              kC2053 = FIX_2_053119869, kC2562 = FIX_2_562915447, kC3072 = FIX_3_072711026;

// True when every 16-bit lane of the four registers lies in -8192..8191: v + 8192 then has
// neither of its two top bits.
J_AVX2 bool WithinPeak(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i offset = _mm256_set1_epi16(8192);
  __m256i all = _mm256_or_si256(
      _mm256_or_si256(_mm256_add_epi16(a, offset), _mm256_add_epi16(b, offset)),
      _mm256_or_si256(_mm256_add_epi16(c, offset), _mm256_add_epi16(d, offset)));
  return _mm256_testz_si256(all, _mm256_set1_epi16(static_cast<int16_t>(0xC000)));
}

// One inverse pass (the arithmetic of InversePass) over eight lanes. The inputs hold, per
// lane, the interleaved pairs (d0, d4), (d2, d6), (d7, d1) and (d3, d5) of its eight values;
// o[k] gets output k of each lane as 32 bits, shifted, with `level` added after the shift.
// Inputs within -8192..8191 keep every 16-bit sum (at most two of them) and every 32-bit sum
// (below 62000 times the largest input, plus the rounding) in range.
template <int Shift, int Level>
J_AVX2 void InversePairs(__m256i u04, __m256i u26, __m256i u71, __m256i u35, __m256i* o) {
  const __m256i round = _mm256_set1_epi32((1 << (Shift - 1)) + (Level << Shift));
  // Even part: (d0 +- d4) x 8192 and the rotation of d2, d6.
  __m256i t0 = _mm256_add_epi32(Madd(u04, Pair(8192, 8192)), round);
  __m256i t1 = _mm256_add_epi32(Madd(u04, Pair(8192, -8192)), round);
  __m256i t3 = Madd(u26, Pair(kC0541 + kC0765, kC0541));
  __m256i t2 = Madd(u26, Pair(kC0541, kC0541 - kC1847));
  __m256i tmp10 = _mm256_add_epi32(t0, t3);
  __m256i tmp13 = _mm256_sub_epi32(t0, t3);
  __m256i tmp11 = _mm256_add_epi32(t1, t2);
  __m256i tmp12 = _mm256_sub_epi32(t1, t2);
  // Odd part: z3 = d7 + d3 and z4 = d1 + d5 side by side, z5 folded into their constants.
  __m256i z = _mm256_add_epi16(u71, u35);
  __m256i z3 = Madd(z, Pair(kC1175 - kC1961, kC1175));
  __m256i z4 = Madd(z, Pair(kC1175, kC1175 - kC0390));
  __m256i p0 = _mm256_add_epi32(Madd(u71, Pair(kC0298 - kC0899, -kC0899)), z3);
  __m256i p3 = _mm256_add_epi32(Madd(u71, Pair(-kC0899, kC1501 - kC0899)), z4);
  __m256i p1 = _mm256_add_epi32(Madd(u35, Pair(-kC2562, kC2053 - kC2562)), z4);
  __m256i p2 = _mm256_add_epi32(Madd(u35, Pair(kC3072 - kC2562, -kC2562)), z3);
  o[0] = _mm256_srai_epi32(_mm256_add_epi32(tmp10, p3), Shift);
  o[7] = _mm256_srai_epi32(_mm256_sub_epi32(tmp10, p3), Shift);
  o[1] = _mm256_srai_epi32(_mm256_add_epi32(tmp11, p2), Shift);
  o[6] = _mm256_srai_epi32(_mm256_sub_epi32(tmp11, p2), Shift);
  o[2] = _mm256_srai_epi32(_mm256_add_epi32(tmp12, p1), Shift);
  o[5] = _mm256_srai_epi32(_mm256_sub_epi32(tmp12, p1), Shift);
  o[3] = _mm256_srai_epi32(_mm256_add_epi32(tmp13, p0), Shift);
  o[4] = _mm256_srai_epi32(_mm256_sub_epi32(tmp13, p0), Shift);
}

// Eight rows of 16-bit values, two to a register, whose 32-bit units u0..u3 (each row
// rearranged to its pairs) are gathered: unit k of the eight rows in one register, rows in
// the order 0, 2, 4, 6, 1, 3, 5, 7.
J_AVX2 void GatherUnits(__m256i r01, __m256i r23, __m256i r45, __m256i r67, __m256i* u) {
  __m256i l0 = _mm256_unpacklo_epi32(r01, r23);
  __m256i h0 = _mm256_unpackhi_epi32(r01, r23);
  __m256i l1 = _mm256_unpacklo_epi32(r45, r67);
  __m256i h1 = _mm256_unpackhi_epi32(r45, r67);
  u[0] = _mm256_unpacklo_epi64(l0, l1);
  u[1] = _mm256_unpackhi_epi64(l0, l1);
  u[2] = _mm256_unpacklo_epi64(h0, h1);
  u[3] = _mm256_unpackhi_epi64(h0, h1);
}

// Blocks whose coefficients all lie in the upper left 4 x 4 corner (most blocks of a picture
// at usual qualities). With d4..d7 zero every output of a pass is a sum of four products of
// d0..d3 with combined constants: d0 x 8192 and d2 x e10 or e11 (the even part), d1 and d3
// with o0..o3 (the odd part, tmp0..tmp3 of InversePass with d5 = d7 = 0). The first pass
// over rows 0..3 leaves rows 4..7 zero, so the second pass is the same reduced one. Inputs
// within -1024..1023 keep the first-pass values below 20000 and the 32-bit sums below 2^30.
constexpr int kE10 = kC0541 + kC0765, kE11 = kC0541;
constexpr int kO3d1 = kC1501 - kC0899 - kC0390 + kC1175, kO3d3 = kC1175;
constexpr int kO2d1 = kC1175, kO2d3 = kC3072 - kC2562 - kC1961 + kC1175;
constexpr int kO1d1 = kC1175 - kC0390, kO1d3 = kC1175 - kC2562;
constexpr int kO0d1 = kC1175 - kC0899, kO0d3 = kC1175 - kC1961;
// Output k of the reduced pass: (d0, d1) and (d2, d3) constant pairs.
constexpr int32_t kCorner01[8] = {Pair(8192, kO3d1),  Pair(8192, kO2d1),  Pair(8192, kO1d1),
                                  Pair(8192, kO0d1),  Pair(8192, -kO0d1), Pair(8192, -kO1d1),
                                  Pair(8192, -kO2d1), Pair(8192, -kO3d1)};
constexpr int32_t kCorner23[8] = {Pair(kE10, kO3d3),   Pair(kE11, kO2d3),  Pair(-kE11, kO1d3),
                                  Pair(-kE10, kO0d3),  Pair(-kE10, -kO0d3), Pair(-kE11, -kO1d3),
                                  Pair(kE11, -kO2d3),  Pair(kE10, -kO3d3)};

// Lanes for outputs k0 k0 k1 k1 | k2 k2 k3 k3 of `table`.
J_AVX2 __m256i CornerConstants(const int32_t* table, int k0, int k1, int k2, int k3) {
  return _mm256_setr_epi32(table[k0], table[k0], table[k1], table[k1], table[k2], table[k2],
                           table[k3], table[k3]);
}

// Eight rows of samples held as 32-bit values, columns in order, packed and stored.
J_AVX2 void StoreRowsInOrder(const __m256i* y, uint8_t* out, int stride) {
  // Bytes [y0 c0-3, y1 c0-3, y2 c0-3, y3 c0-3 | y0 c4-7, ...]: the halves' dwords interleaved.
  for (int half = 0; half < 2; ++half) {
    const __m256i* q = y + 4 * half;
    __m256i b = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
    __m128i lo = _mm256_castsi256_si128(b);
    __m128i hi = _mm256_extracti128_si256(b, 1);
    __m128i first = _mm_unpacklo_epi32(lo, hi);
    __m128i second = _mm_unpackhi_epi32(lo, hi);
    uint8_t* o = out + 4 * half * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), first);
    _mm_storeh_pd(reinterpret_cast<double*>(o + stride), _mm_castsi128_pd(first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 2 * stride), second);
    _mm_storeh_pd(reinterpret_cast<double*>(o + 3 * stride), _mm_castsi128_pd(second));
  }
}

// First-pass outputs of the pairs a01 (d0, d1) and a23 (d2, d3) with their constants.
J_AVX2 __m256i CornerFirstPass(__m256i a01, __m256i a23, __m256i k01, __m256i k23) {
  __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(a01, k01), _mm256_madd_epi16(a23, k23));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 10)), 11);
}

// The reduced transform of a corner block: rows 0..3 of the coefficients in r01 and r23.
J_AVX2 void InverseCornerAvx2(__m256i r01, __m256i r23, uint8_t* out, int stride) {
  // Dwords: r0 (c0,c1), r0 (c2,c3), r2 (c0,c1), r2 (c2,c3), r1 ..., r3 ...
  __m256i x = _mm256_unpacklo_epi64(r01, r23);
  __m256i even01 = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 0, 2, 0, 2, 0, 2));
  __m256i even23 = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(1, 3, 1, 3, 1, 3, 1, 3));
  __m256i odd01 = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(4, 6, 4, 6, 4, 6, 4, 6));
  __m256i odd23 = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(5, 7, 5, 7, 5, 7, 5, 7));
  const __m256i k01a = CornerConstants(kCorner01, 0, 1, 4, 5);
  const __m256i k23a = CornerConstants(kCorner23, 0, 1, 4, 5);
  const __m256i k01b = CornerConstants(kCorner01, 2, 3, 6, 7);
  const __m256i k23b = CornerConstants(kCorner23, 2, 3, 6, 7);
  // Lanes (row, output) [(0,k) (2,k) (0,k+1) (2,k+1) | (0,k+4) ...]: packed two registers to
  // one they give the pairs (P0, P2) of the eight columns in order, and (P1, P3).
  __m256i pairs02 = _mm256_packs_epi32(CornerFirstPass(even01, even23, k01a, k23a),
                                       CornerFirstPass(even01, even23, k01b, k23b));
  __m256i pairs13 = _mm256_packs_epi32(CornerFirstPass(odd01, odd23, k01a, k23a),
                                       CornerFirstPass(odd01, odd23, k01b, k23b));
  const __m256i round2 = _mm256_set1_epi32((1 << 17) + (128 << 18));
  __m256i t10 = _mm256_add_epi32(Madd(pairs02, Pair(8192, kE10)), round2);
  __m256i t13 = _mm256_add_epi32(Madd(pairs02, Pair(8192, -kE10)), round2);
  __m256i t11 = _mm256_add_epi32(Madd(pairs02, Pair(8192, kE11)), round2);
  __m256i t12 = _mm256_add_epi32(Madd(pairs02, Pair(8192, -kE11)), round2);
  __m256i u3 = Madd(pairs13, Pair(kO3d1, kO3d3));
  __m256i u2 = Madd(pairs13, Pair(kO2d1, kO2d3));
  __m256i u1 = Madd(pairs13, Pair(kO1d1, kO1d3));
  __m256i u0 = Madd(pairs13, Pair(kO0d1, kO0d3));
  __m256i y[8];
  y[0] = _mm256_srai_epi32(_mm256_add_epi32(t10, u3), 18);
  y[7] = _mm256_srai_epi32(_mm256_sub_epi32(t10, u3), 18);
  y[1] = _mm256_srai_epi32(_mm256_add_epi32(t11, u2), 18);
  y[6] = _mm256_srai_epi32(_mm256_sub_epi32(t11, u2), 18);
  y[2] = _mm256_srai_epi32(_mm256_add_epi32(t12, u1), 18);
  y[5] = _mm256_srai_epi32(_mm256_sub_epi32(t12, u1), 18);
  y[3] = _mm256_srai_epi32(_mm256_add_epi32(t13, u0), 18);
  y[4] = _mm256_srai_epi32(_mm256_sub_epi32(t13, u0), 18);
  StoreRowsInOrder(y, out, stride);
}

// The same results as InverseToSamplesPlain; false (nothing written) where a value could
// leave the ranges above, for the plain form to do.
J_AVX2 bool InverseToSamplesAvx2(const int16_t* in, uint8_t* out, int stride) {
  __m256i r01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  __m256i r23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
  __m256i r45 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
  __m256i r67 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 48));
  // All of AC zero: one value, as in the plain form.
  const __m256i acMask = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1);
  __m256i ac = _mm256_or_si256(_mm256_and_si256(r01, acMask),
                               _mm256_or_si256(r23, _mm256_or_si256(r45, r67)));
  if (_mm256_testz_si256(ac, ac)) {
    int v = ((in[0] * 4 + 16) >> 5) + 128;
    uint8_t sample = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    for (int y = 0; y < 8; ++y)
      std::memset(out + y * stride, sample, 8);
    return true;
  }
  const __m256i right = _mm256_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
  __m256i outside = _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(r01, r23), right),
                                    _mm256_or_si256(r45, r67));
  if (_mm256_testz_si256(outside, outside)) {
    const __m256i offset = _mm256_set1_epi16(1024);
    __m256i shifted = _mm256_or_si256(_mm256_add_epi16(r01, offset), _mm256_add_epi16(r23, offset));
    if (_mm256_testz_si256(shifted, _mm256_set1_epi16(static_cast<int16_t>(0xF800)))) {
      InverseCornerAvx2(r01, r23, out, stride);
      return true;
    }
  }
  if (!WithinPeak(r01, r23, r45, r67))
    return false;
  // Rows: each row as the pairs (c0, c4), (c2, c6), (c7, c1), (c3, c5).
  const __m256i rowPairs = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 14, 15, 2, 3, 6, 7, 10, 11,
                                            0, 1, 8, 9, 4, 5, 12, 13, 14, 15, 2, 3, 6, 7, 10, 11);
  __m256i u[4];
  GatherUnits(_mm256_shuffle_epi8(r01, rowPairs), _mm256_shuffle_epi8(r23, rowPairs),
              _mm256_shuffle_epi8(r45, rowPairs), _mm256_shuffle_epi8(r67, rowPairs), u);
  __m256i o[8];
  InversePairs<11, 0>(u[0], u[1], u[2], u[3], o);
  // o[k]: value k of the rows 0, 2, 4, 6 | 1, 3, 5, 7. Packed two columns to a register, the
  // even rows in the lower half and the odd ones in the upper; out of range saturates and is
  // seen by the peak check.
  __m256i p01 = _mm256_packs_epi32(o[0], o[1]);
  __m256i p23 = _mm256_packs_epi32(o[2], o[3]);
  __m256i p45 = _mm256_packs_epi32(o[4], o[5]);
  __m256i p67 = _mm256_packs_epi32(o[6], o[7]);
  if (!WithinPeak(p01, p23, p45, p67))
    return false;
  // Columns: the pairs (r0, r4), (r2, r6) from the lower half, (r7, r1), (r3, r5) from the
  // upper, for each of the two columns of a register.
  const __m256i columnPairs = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15,
                                               6, 7, 0, 1, 2, 3, 4, 5, 14, 15, 8, 9, 10, 11, 12, 13);
  p01 = _mm256_shuffle_epi8(p01, columnPairs);
  p23 = _mm256_shuffle_epi8(p23, columnPairs);
  p45 = _mm256_shuffle_epi8(p45, columnPairs);
  p67 = _mm256_shuffle_epi8(p67, columnPairs);
  // p_ab = [a.u0 a.u1 b.u0 b.u1 | a.u2 a.u3 b.u2 b.u3]: gather unit k of the eight columns,
  // in the order 0, 2, 4, 6, 1, 3, 5, 7.
  __m256i l = _mm256_unpacklo_epi32(p01, p23);
  __m256i h = _mm256_unpackhi_epi32(p01, p23);
  __m256i l2 = _mm256_unpacklo_epi32(p45, p67);
  __m256i h2 = _mm256_unpackhi_epi32(p45, p67);
  __m256i even02 = _mm256_unpacklo_epi64(l, l2);  // columns 0 2 4 6: u0 | u2
  __m256i odd02 = _mm256_unpacklo_epi64(h, h2);   // columns 1 3 5 7: u0 | u2
  __m256i even13 = _mm256_unpackhi_epi64(l, l2);  // u1 | u3
  __m256i odd13 = _mm256_unpackhi_epi64(h, h2);
  InversePairs<18, 128>(_mm256_permute2x128_si256(even02, odd02, 0x20),
                        _mm256_permute2x128_si256(even13, odd13, 0x20),
                        _mm256_permute2x128_si256(even02, odd02, 0x31),
                        _mm256_permute2x128_si256(even13, odd13, 0x31), o);
  // o[y]: row y with the level added, columns 0, 2, 4, 6 | 1, 3, 5, 7. Saturating packs
  // clamp to 0..255; interleaving the two halves' bytes puts the columns in order.
  __m256i rows0123 = _mm256_packus_epi16(_mm256_packs_epi32(o[0], o[1]),
                                         _mm256_packs_epi32(o[2], o[3]));
  __m256i rows4567 = _mm256_packus_epi16(_mm256_packs_epi32(o[4], o[5]),
                                         _mm256_packs_epi32(o[6], o[7]));
  __m128i lo = _mm256_castsi256_si128(rows0123);
  __m128i hi = _mm256_extracti128_si256(rows0123, 1);
  __m128i rows01 = _mm_unpacklo_epi8(lo, hi);
  __m128i rows23 = _mm_unpackhi_epi8(lo, hi);
  lo = _mm256_castsi256_si128(rows4567);
  hi = _mm256_extracti128_si256(rows4567, 1);
  __m128i rows45 = _mm_unpacklo_epi8(lo, hi);
  __m128i rows67 = _mm_unpackhi_epi8(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rows01);
  _mm_storeh_pd(reinterpret_cast<double*>(out + stride), _mm_castsi128_pd(rows01));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * stride), rows23);
  _mm_storeh_pd(reinterpret_cast<double*>(out + 3 * stride), _mm_castsi128_pd(rows23));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * stride), rows45);
  _mm_storeh_pd(reinterpret_cast<double*>(out + 5 * stride), _mm_castsi128_pd(rows45));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6 * stride), rows67);
  _mm_storeh_pd(reinterpret_cast<double*>(out + 7 * stride), _mm_castsi128_pd(rows67));
  return true;
}

// The blocks of one MCU in stream order (at most 64), each into its place in the sample block.
__attribute__((target("avx2"))) void InverseMcuAvx2(const JCmpImage* image, JSampleBlock* samples,
                                                    const int16_t* in) {
  const int lw = samples->logicalWidth;
  int count = 0;
  for (int c = 0; c < samples->numComponents && c < image->numComponents; ++c) {
    const JComponent& comp = image->components[c];
    for (int r = 0; r < comp.blocksV; ++r)
      for (int k = 0; k < comp.blocksH && count < 64; ++k, ++count, in += 64) {
        uint8_t* out = samples->planes[c] + 8 * r * lw + 8 * k;
        if (!InverseToSamplesAvx2(in, out, lw))
          InverseToSamplesPlain(in, out, lw);
      }
  }
}

__attribute__((target("avx2"))) void InverseRowAvx2(const int16_t* in, int count, uint8_t* out,
                                                    int stride) {
  for (int i = 0; i < count; ++i, in += 64, out += 8)
    if (!InverseToSamplesAvx2(in, out, stride))
      InverseToSamplesPlain(in, out, stride);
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

#if defined(__x86_64__) || defined(__i386__)
// One forward pass (the arithmetic of ForwardPass) over eight lanes of 16-bit values, two
// value vectors to a register: in [v0|v1], [v7|v6], [v3|v2], [v4|v5], out [o0|o4], [o2|o6],
// [o7|o3], [o1|o5]. For 8-bit samples every 16-bit value and sum stays within -32768..32767
// in both passes (the largest, the sum of a column of first-pass DC values, is -32768 for an
// all-black block) and the 32-bit sums below 2^28.
template <bool First>
J_AVX2 void ForwardPairs(__m256i x01, __m256i x76, __m256i x32, __m256i x45, __m256i* y04,
                         __m256i* y26, __m256i* y73, __m256i* y15) {
  const int shift = First ? 11 : 18;
  const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
  __m256i e1 = _mm256_add_epi16(x01, x76);  // tmp0 | tmp1
  __m256i a = _mm256_sub_epi16(x01, x76);   // tmp7 | tmp6
  __m256i e2 = _mm256_add_epi16(x32, x45);  // tmp3 | tmp2
  __m256i b = _mm256_sub_epi16(x32, x45);   // tmp4 | tmp5
  __m256i s = _mm256_add_epi16(e1, e2);     // tmp10 | tmp11
  __m256i d = _mm256_sub_epi16(e1, e2);     // tmp13 | tmp12
  // tmp10 + tmp11 | tmp10 - tmp11.
  __m256i even = _mm256_add_epi16(
      _mm256_sign_epi16(s, _mm256_setr_epi16(1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm256_permute2x128_si256(s, s, 1));
  if (First) {
    // The level shift of the eight samples (8 x 128) comes off the DC sum only.
    *y04 = _mm256_slli_epi16(
        _mm256_add_epi16(even, _mm256_setr_epi16(-1024, -1024, -1024, -1024, -1024, -1024, -1024,
                                                 -1024, 0, 0, 0, 0, 0, 0, 0, 0)),
        2);
  } else {
    *y04 = _mm256_srai_epi16(_mm256_add_epi16(even, _mm256_set1_epi16(16)), 5);
  }
  // (tmp13, tmp12) | (tmp12, tmp13) pairs give o2 | o6.
  __m256i ds = _mm256_permute2x128_si256(d, d, 1);
  const __m256i k26 = Pairs(Pair(kC0541 + kC0765, kC0541), Pair(kC0541 - kC1847, kC0541));
  __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(d, ds), k26);
  __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(d, ds), k26);
  *y26 = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), shift),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, round), shift));
  // Odd part: z4 | z3 and z3 | z4 pairs give z3' (z3 x -c1961 + z5) and z4' in both halves;
  // (tmp7, tmp4) | (tmp6, tmp5) pairs give the rest of o7 | o3 and o1 | o5.
  __m256i z = _mm256_add_epi16(a, _mm256_permute2x128_si256(b, b, 1));  // z4 | z3
  __m256i zs = _mm256_permute2x128_si256(z, z, 1);
  __m256i zl = _mm256_unpacklo_epi16(z, zs);
  __m256i zh = _mm256_unpackhi_epi16(z, zs);
  const __m256i kz3 = Pairs(Pair(kC1175, kC1175 - kC1961), Pair(kC1175 - kC1961, kC1175));
  const __m256i kz4 = Pairs(Pair(kC1175 - kC0390, kC1175), Pair(kC1175, kC1175 - kC0390));
  __m256i z3l = _mm256_add_epi32(_mm256_madd_epi16(zl, kz3), round);
  __m256i z3h = _mm256_add_epi32(_mm256_madd_epi16(zh, kz3), round);
  __m256i z4l = _mm256_add_epi32(_mm256_madd_epi16(zl, kz4), round);
  __m256i z4h = _mm256_add_epi32(_mm256_madd_epi16(zh, kz4), round);
  __m256i al = _mm256_unpacklo_epi16(a, b);
  __m256i ah = _mm256_unpackhi_epi16(a, b);
  const __m256i k73 = Pairs(Pair(-kC0899, kC0298 - kC0899), Pair(kC3072 - kC2562, -kC2562));
  const __m256i k15 = Pairs(Pair(kC1501 - kC0899, -kC0899), Pair(-kC2562, kC2053 - kC2562));
  *y73 = _mm256_packs_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(al, k73), z3l), shift),
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(ah, k73), z3h), shift));
  *y15 = _mm256_packs_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(al, k15), z4l), shift),
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(ah, k15), z4h), shift));
}

// ForwardFromSamples followed by JQuantize (when `q` is given): the same coefficients.
J_AVX2 void ForwardQuantAvx2(const uint8_t* src, int stride, int16_t* out, const JQTable* q) {
  // Transpose the 8 x 8 samples as bytes: columns two to a register.
  __m128i s0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + stride)));
  __m128i s1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * stride)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 3 * stride)));
  __m128i s2 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * stride)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 5 * stride)));
  __m128i s3 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 6 * stride)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 7 * stride)));
  __m128i t0 = _mm_unpacklo_epi16(s0, s1);
  __m128i t1 = _mm_unpackhi_epi16(s0, s1);
  __m128i t2 = _mm_unpacklo_epi16(s2, s3);
  __m128i t3 = _mm_unpackhi_epi16(s2, s3);
  __m128i c01 = _mm_unpacklo_epi32(t0, t2);
  __m128i c23 = _mm_unpackhi_epi32(t0, t2);
  __m128i c45 = _mm_unpacklo_epi32(t1, t3);
  __m128i c67 = _mm_unpackhi_epi32(t1, t3);
  __m256i y04, y26, y73, y15;
  ForwardPairs<true>(_mm256_cvtepu8_epi16(c01), _mm256_cvtepu8_epi16(_mm_shuffle_epi32(c67, 0x4E)),
                     _mm256_cvtepu8_epi16(_mm_shuffle_epi32(c23, 0x4E)), _mm256_cvtepu8_epi16(c45),
                     &y04, &y26, &y73, &y15);
  // y_k lanes are the rows; transpose the first-pass values so that each register holds two
  // rows of them: [w0|w1], [w7|w6], [w3|w2], [w4|w5].
  __m256i y37 = _mm256_permute2x128_si256(y73, y73, 1);
  __m256i a0 = _mm256_unpacklo_epi16(y04, y15);  // o0 o1 of rows 0-3 | o4 o5
  __m256i a1 = _mm256_unpackhi_epi16(y04, y15);  // rows 4-7
  __m256i a2 = _mm256_unpacklo_epi16(y26, y37);  // o2 o3 | o6 o7
  __m256i a3 = _mm256_unpackhi_epi16(y26, y37);
  __m256i w01 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(a0, a2), 0xD8);
  __m256i w32 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(a0, a2), 0x8D);
  __m256i w45 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(a1, a3), 0xD8);
  __m256i w76 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(a1, a3), 0x8D);
  ForwardPairs<false>(w01, w76, w32, w45, &y04, &y26, &y73, &y15);
  // The coefficient rows in order, two to a register.
  __m256i f[4] = {_mm256_permute2x128_si256(y04, y15, 0x20), _mm256_permute2x128_si256(y26, y73, 0x30),
                  _mm256_permute2x128_si256(y04, y15, 0x31), _mm256_permute2x128_si256(y26, y73, 0x21)};
  for (int k = 0; k < 4; ++k) {
    __m256i v = f[k];
    if (q)
      v = JQuantWords_QuantizeAvx2(
          v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->wordHalf + 16 * k)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->wordRecip + 16 * k)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->wordDivisor + 16 * k)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * k), v);
  }
}

// Transposes, in each 128-bit half on its own, the 8 x 8 16-bit values of r[0..7].
J_AVX2 void TransposeHalves(__m256i* r) {
  __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
  __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
  __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]);
  __m256i a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]);
  __m256i a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
  __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
  __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
  __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
  __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
  __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
  __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
  __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Shift of a 32-bit product sum with rounding, two registers packed back to 16 bits.
template <int Shift>
J_AVX2 __m256i RoundPack(__m256i lo, __m256i hi, __m256i round) {
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), Shift),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, round), Shift));
}

// One forward pass (the arithmetic of ForwardPass, bounds as for ForwardPairs) over two
// blocks at once, one in each 128-bit half: v[k] holds value k of the eight lanes of both,
// and gets output k.
template <bool First>
J_AVX2 void ForwardTwo(__m256i* v) {
  constexpr int shift = First ? 11 : 18;
  const __m256i round = _mm256_set1_epi32(1 << (shift - 1));
  __m256i tmp0 = _mm256_add_epi16(v[0], v[7]);
  __m256i tmp7 = _mm256_sub_epi16(v[0], v[7]);
  __m256i tmp1 = _mm256_add_epi16(v[1], v[6]);
  __m256i tmp6 = _mm256_sub_epi16(v[1], v[6]);
  __m256i tmp2 = _mm256_add_epi16(v[2], v[5]);
  __m256i tmp5 = _mm256_sub_epi16(v[2], v[5]);
  __m256i tmp3 = _mm256_add_epi16(v[3], v[4]);
  __m256i tmp4 = _mm256_sub_epi16(v[3], v[4]);
  __m256i tmp10 = _mm256_add_epi16(tmp0, tmp3);
  __m256i tmp13 = _mm256_sub_epi16(tmp0, tmp3);
  __m256i tmp11 = _mm256_add_epi16(tmp1, tmp2);
  __m256i tmp12 = _mm256_sub_epi16(tmp1, tmp2);
  if (First) {
    // The level shift of the eight samples (8 x 128) comes off the DC sum only.
    v[0] = _mm256_slli_epi16(_mm256_add_epi16(_mm256_add_epi16(tmp10, tmp11), _mm256_set1_epi16(-1024)), 2);
    v[4] = _mm256_slli_epi16(_mm256_sub_epi16(tmp10, tmp11), 2);
  } else {
    const __m256i sixteen = _mm256_set1_epi16(16);
    v[0] = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(tmp10, tmp11), sixteen), 5);
    v[4] = _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(tmp10, tmp11), sixteen), 5);
  }
  __m256i dl = _mm256_unpacklo_epi16(tmp13, tmp12);
  __m256i dh = _mm256_unpackhi_epi16(tmp13, tmp12);
  v[2] = RoundPack<shift>(Madd(dl, Pair(kC0541 + kC0765, kC0541)),
                          Madd(dh, Pair(kC0541 + kC0765, kC0541)), round);
  v[6] = RoundPack<shift>(Madd(dl, Pair(kC0541, kC0541 - kC1847)),
                          Madd(dh, Pair(kC0541, kC0541 - kC1847)), round);
  __m256i z3 = _mm256_add_epi16(tmp4, tmp6);
  __m256i z4 = _mm256_add_epi16(tmp5, tmp7);
  __m256i zl = _mm256_unpacklo_epi16(z3, z4);
  __m256i zh = _mm256_unpackhi_epi16(z3, z4);
  __m256i z3l = Madd(zl, Pair(kC1175 - kC1961, kC1175));
  __m256i z3h = Madd(zh, Pair(kC1175 - kC1961, kC1175));
  __m256i z4l = Madd(zl, Pair(kC1175, kC1175 - kC0390));
  __m256i z4h = Madd(zh, Pair(kC1175, kC1175 - kC0390));
  __m256i al = _mm256_unpacklo_epi16(tmp4, tmp7);
  __m256i ah = _mm256_unpackhi_epi16(tmp4, tmp7);
  __m256i bl = _mm256_unpacklo_epi16(tmp5, tmp6);
  __m256i bh = _mm256_unpackhi_epi16(tmp5, tmp6);
  v[7] = RoundPack<shift>(_mm256_add_epi32(Madd(al, Pair(kC0298 - kC0899, -kC0899)), z3l),
                          _mm256_add_epi32(Madd(ah, Pair(kC0298 - kC0899, -kC0899)), z3h), round);
  v[1] = RoundPack<shift>(_mm256_add_epi32(Madd(al, Pair(-kC0899, kC1501 - kC0899)), z4l),
                          _mm256_add_epi32(Madd(ah, Pair(-kC0899, kC1501 - kC0899)), z4h), round);
  v[5] = RoundPack<shift>(_mm256_add_epi32(Madd(bl, Pair(kC2053 - kC2562, -kC2562)), z4l),
                          _mm256_add_epi32(Madd(bh, Pair(kC2053 - kC2562, -kC2562)), z4h), round);
  v[3] = RoundPack<shift>(_mm256_add_epi32(Madd(bl, Pair(-kC2562, kC3072 - kC2562)), z3l),
                          _mm256_add_epi32(Madd(bh, Pair(-kC2562, kC3072 - kC2562)), z3h), round);
}

// Quantises (when `q` is given) and stores the four coefficient registers of one block.
J_AVX2 void QuantizeStore(const __m256i* f, int16_t* out, const JQTable* q) {
  for (int k = 0; k < 4; ++k) {
    __m256i v = f[k];
    if (q)
      v = JQuantWords_QuantizeAvx2(
          v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->wordHalf + 16 * k)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->wordRecip + 16 * k)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q->wordDivisor + 16 * k)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * k), v);
  }
}

// ForwardQuantAvx2 of two blocks at once (each with its own samples, output and table): the
// same coefficients, with the shuffles of a pass shared by the two.
J_AVX2 void ForwardQuantTwoAvx2(const uint8_t* srcA, const uint8_t* srcB, int stride,
                                int16_t* outA, int16_t* outB, const JQTable* qA,
                                const JQTable* qB) {
  __m256i v[8];
  for (int y = 0; y < 8; ++y)
    v[y] = _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcA + y * stride)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcB + y * stride))));
  TransposeHalves(v);
  ForwardTwo<true>(v);
  TransposeHalves(v);
  ForwardTwo<false>(v);
  __m256i f[4];
  for (int k = 0; k < 4; ++k)
    f[k] = _mm256_permute2x128_si256(v[2 * k], v[2 * k + 1], 0x20);
  QuantizeStore(f, outA, qA);
  for (int k = 0; k < 4; ++k)
    f[k] = _mm256_permute2x128_si256(v[2 * k], v[2 * k + 1], 0x31);
  QuantizeStore(f, outB, qB);
}

// The blocks of a planned MCU, each with its table, two at a time.
__attribute__((target("avx2"))) void ForwardPlannedAvx2(const JMcuPlan* plan, int16_t* out) {
  const int count = plan->count;
  const int lw = plan->stride;
  int i = 0;
  for (; i + 1 < count; i += 2)
    ForwardQuantTwoAvx2(plan->src[i], plan->src[i + 1], lw, out + 64 * i, out + 64 * (i + 1),
                        plan->table[i], plan->table[i + 1]);
  if (i < count)
    ForwardQuantAvx2(plan->src[i], lw, out + 64 * i, plan->table[i]);
}

__attribute__((target("avx2"))) void ForwardRowAvx2(const uint8_t* src, int stride, int count,
                                                    int16_t* out, const JQTable* q) {
  int i = 0;
  for (; i + 1 < count; i += 2)
    ForwardQuantTwoAvx2(src + 8 * i, src + 8 * (i + 1), stride, out + 64 * i,
                        out + 64 * (i + 1), q, q);
  if (i < count)
    ForwardQuantAvx2(src + 8 * i, stride, out + 64 * i, q);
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

void JMCU_PlanEncode(JCmpImage* image, const JSampleBlock* samples, JMcuPlan* plan) {
  const int lw = samples->logicalWidth;
  plan->count = 0;
  plan->stride = lw;
  plan->level = JKernel_Level();
  const JQTable* quant = nullptr;
  for (int c = 0; c < samples->numComponents && c < image->numComponents; ++c) {
    const JComponent& comp = image->components[c];
    // The plain level quantises through the table's id, as JQuantize does, at every block.
    // Components that share a table (the two chroma ones, mostly) look it up once.
    if (plan->level != JKernelPlain &&
        (c == 0 || comp.qTableId != image->components[c - 1].qTableId))
      quant = JQTable_ForQuantize(image, comp.qTableId);
    for (int r = 0; r < comp.blocksV; ++r)
      for (int k = 0; k < comp.blocksH && plan->count < 64; ++k, ++plan->count) {
        plan->src[plan->count] = samples->planes[c] + 8 * r * lw + 8 * k;
        plan->table[plan->count] = quant;
        plan->tableId[plan->count] = comp.qTableId;
      }
  }
}

void JMCU_EncodePlanned(JCmpImage* image, const JMcuPlan* plan, int16_t* out) {
  if (plan->level == JKernelPlain) {
    for (int i = 0; i < plan->count; ++i, out += 64) {
      ForwardFromSamples(plan->src[i], plan->stride, out);
      JQuantize(image, out, plan->tableId[i]);
    }
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  if (plan->level == JKernelAvx2) {
    ForwardPlannedAvx2(plan, out);
    return;
  }
#endif
  for (int i = 0; i < plan->count; ++i)
    ForwardQuantBody(plan->src[i], plan->stride, out + 64 * i, plan->table[i]);
}

int JMCU_Encode(JCmpImage* image, JSampleBlock* samples, int16_t* blocks) {
  JMcuPlan plan;
  JMCU_PlanEncode(image, samples, &plan);
  JMCU_EncodePlanned(image, &plan, blocks);
  return 1;
}

void JDCT_ForwardRow(JCmpImage* image, int component, const uint8_t* samples, int stride,
                     int count, int16_t* out) {
  int16_t id = image->components[component].qTableId;
  int level = JKernel_Level();
  if (level == JKernelPlain) {
    for (int i = 0; i < count; ++i, samples += 8, out += 64) {
      ForwardFromSamples(samples, stride, out);
      JQuantize(image, out, id);
    }
    return;
  }
  const JQTable* quant = JQTable_ForQuantize(image, id);
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    ForwardRowAvx2(samples, stride, count, out, quant);
    return;
  }
#endif
  for (int i = 0; i < count; ++i)
    ForwardQuantBody(samples + 8 * i, stride, out + 64 * i, quant);
}

void JDCT_InverseRow(const int16_t* blocks, int count, uint8_t* out, int stride) {
  int level = JKernel_Level();
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    InverseRowAvx2(blocks, count, out, stride);
    return;
  }
#endif
  for (int i = 0; i < count; ++i, blocks += 64, out += 8) {
    if (level == JKernelPlain)
      InverseToSamplesPlain(blocks, out, stride);
    else
      InverseToSamplesBody(blocks, out, stride);
  }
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
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    InverseMcuAvx2(image, samples, in);
    return 1;
  }
#endif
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
  InverseMcuVector(in, samples->planes, layout, count, lw);
  return 1;
}
