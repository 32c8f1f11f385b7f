#include "JColor.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "JCodecFrame.h"
#include "JKernel.h"
#include "JMemory.h"

namespace {

int g_useCount = 0;
int32_t* g_forward = nullptr;  // 9 tables of 256: rY gY bY rCb gCb bCb(=rCr) gCr bCr, spare
int32_t* g_inverse = nullptr;  // 4 tables of 256: CrR CbB CrG CbG

enum { RY, GY, BY, RCB, GCB, BCB, GCR, BCR };
enum { CRR, CBB, CRG, CBG };

inline int32_t* F(int t) { return g_forward + 256 * t; }
inline int32_t* I(int t) { return g_inverse + 256 * t; }

}  // namespace

int JColor_Init() {
  if (g_useCount++ > 0)
    return 1;
  g_forward = static_cast<int32_t*>(JMemAlloc(9 * 1024, 1));
  g_inverse = static_cast<int32_t*>(JMemAlloc(4 * 1024, 1));
  if (!g_forward || !g_inverse) {
    g_forward = static_cast<int32_t*>(JMemFree(g_forward));
    g_inverse = static_cast<int32_t*>(JMemFree(g_inverse));
    g_useCount = 0;
    return 0;
  }
  JClipTable_Init();
  for (int i = 0; i < 256; ++i) {
    F(RY)[i] = 19595 * i;
    F(GY)[i] = 38470 * i;
    F(BY)[i] = 7471 * i + 32768;
    F(RCB)[i] = -11059 * i;
    F(GCB)[i] = -21709 * i;
    F(BCB)[i] = 32768 * i + 128 * 65536;
    F(GCR)[i] = -27439 * i;
    F(BCR)[i] = -5329 * i;
    // Centred on 128 as the interchange format defines it, so that a grey stays grey.
    int x = i - 128;
    I(CRR)[i] = (91881 * x + 32768) >> 16;
    I(CBB)[i] = (116130 * x + 32768) >> 16;
    I(CRG)[i] = -46802 * x;
    I(CBG)[i] = -22554 * x + 32768;
  }
  return 1;
}

void JColor_Term() {
  if (g_useCount <= 0 || --g_useCount > 0)
    return;
  g_forward = static_cast<int32_t*>(JMemFree(g_forward));
  g_inverse = static_cast<int32_t*>(JMemFree(g_inverse));
}

namespace {

// Table pointers are taken once per block: the sample stores could otherwise alias them.
void ToYccPlanes(JSampleBlock* b, bool invert) {
  const int32_t* __restrict ry = F(RY);
  const int32_t* __restrict gy = F(GY);
  const int32_t* __restrict by = F(BY);
  const int32_t* __restrict rcb = F(RCB);
  const int32_t* __restrict gcb = F(GCB);
  const int32_t* __restrict bcb = F(BCB);
  const int32_t* __restrict gcr = F(GCR);
  const int32_t* __restrict bcr = F(BCR);
  int n = b->logicalWidth * b->logicalHeight;
  uint8_t* __restrict p0 = b->planes[0];
  uint8_t* __restrict p1 = b->planes[1];
  uint8_t* __restrict p2 = b->planes[2];
  const int flip = invert ? 255 : 0;
  for (int k = 0; k < n; ++k) {
    int r = p0[k] ^ flip;
    int g = p1[k] ^ flip;
    int bl = p2[k] ^ flip;
    p0[k] = static_cast<uint8_t>((ry[r] + gy[g] + by[bl]) >> 16);
    p1[k] = static_cast<uint8_t>((rcb[r] + gcb[g] + bcb[bl]) >> 16);
    p2[k] = static_cast<uint8_t>((bcb[r] + gcr[g] + bcr[bl]) >> 16);
  }
}

void FromYccPlanes(JSampleBlock* b, bool invert) {
  const int32_t* __restrict crr = I(CRR);
  const int32_t* __restrict cbb = I(CBB);
  const int32_t* __restrict crg = I(CRG);
  const int32_t* __restrict cbg = I(CBG);
  const uint8_t* __restrict clip = JClipTable;
  int n = b->logicalWidth * b->logicalHeight;
  uint8_t* __restrict p0 = b->planes[0];
  uint8_t* __restrict p1 = b->planes[1];
  uint8_t* __restrict p2 = b->planes[2];
  const int flip = invert ? 255 : 0;
  for (int k = 0; k < n; ++k) {
    int y = p0[k];
    int cb = p1[k];
    int cr = p2[k];
    p0[k] = static_cast<uint8_t>(clip[y + crr[cr]] ^ flip);
    p1[k] = static_cast<uint8_t>(clip[y + ((cbg[cb] + crg[cr]) >> 16)] ^ flip);
    p2[k] = static_cast<uint8_t>(clip[y + cbb[cb]] ^ flip);
  }
}

// The same sums as the tables hold, computed: the loops below need no lookups, so a compiler
// turns them into vector code. Each gives the bytes of its table form.
__attribute__((always_inline)) inline void ToYccBody(uint8_t* __restrict p0,
                                                     uint8_t* __restrict p1,
                                                     uint8_t* __restrict p2, int n, int flip) {
  for (int k = 0; k < n; ++k) {
    int32_t r = p0[k] ^ flip;
    int32_t g = p1[k] ^ flip;
    int32_t bl = p2[k] ^ flip;
    p0[k] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * bl + 32768) >> 16);
    p1[k] = static_cast<uint8_t>((-11059 * r - 21709 * g + 32768 * bl + 128 * 65536) >> 16);
    p2[k] = static_cast<uint8_t>((32768 * r - 27439 * g - 5329 * bl + 128 * 65536) >> 16);
  }
}

__attribute__((always_inline)) inline uint8_t Clamp255(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

__attribute__((always_inline)) inline void FromYccBody(uint8_t* __restrict p0,
                                                       uint8_t* __restrict p1,
                                                       uint8_t* __restrict p2, int n, int flip) {
  for (int k = 0; k < n; ++k) {
    int32_t y = p0[k];
    int32_t cb = p1[k] - 128;
    int32_t cr = p2[k] - 128;
    p0[k] = static_cast<uint8_t>(Clamp255(y + ((91881 * cr + 32768) >> 16)) ^ flip);
    p1[k] = static_cast<uint8_t>(Clamp255(y + ((-22554 * cb + 32768 - 46802 * cr) >> 16)) ^ flip);
    p2[k] = static_cast<uint8_t>(Clamp255(y + ((116130 * cb + 32768) >> 16)) ^ flip);
  }
}

void ToYccVector(uint8_t* p0, uint8_t* p1, uint8_t* p2, int n, int flip) {
  ToYccBody(p0, p1, p2, n, flip);
}
void FromYccVector(uint8_t* p0, uint8_t* p1, uint8_t* p2, int n, int flip) {
  FromYccBody(p0, p1, p2, n, flip);
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time with 16-bit multiply-adds. Coefficients past 16 bits are split
// into a shift and a small rest (38470 g = (g << 15) + 5702 g, and so on), which keeps every
// sum exactly the one of the loops above.
#define J_AVX2 __attribute__((target("avx2"), always_inline)) inline

J_AVX2 __m128i PackBytes(__m256i lo, __m256i hi) {
  __m256i words = _mm256_packus_epi32(lo, hi);
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

J_AVX2 __m128i WordsToBytes(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

J_AVX2 __m256i Pairs(__m256i a, __m256i b, bool high) {
  return high ? _mm256_unpackhi_epi16(a, b) : _mm256_unpacklo_epi16(a, b);
}

__attribute__((target("avx2"))) void ToYccAvx2(uint8_t* p0, uint8_t* p1, uint8_t* p2, int n,
                                               int flip) {
  const __m128i flip8 = _mm_set1_epi8(static_cast<char>(flip));
  const __m256i two = _mm256_set1_epi16(2);
  const __m256i yRG = _mm256_set1_epi32((5702 << 16) | 19595);
  const __m256i yB = _mm256_set1_epi32((16384 << 16) | 7471);
  const __m256i cbRG = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-21709) << 16) |
                                                              static_cast<uint16_t>(-11059)));
  const __m256i crGB = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-5329) << 16) |
                                                              static_cast<uint16_t>(-27439)));
  const __m256i centre = _mm256_set1_epi32(128 * 65536);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    __m256i r = _mm256_cvtepu8_epi16(
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k)), flip8));
    __m256i g = _mm256_cvtepu8_epi16(
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k)), flip8));
    __m256i b = _mm256_cvtepu8_epi16(
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + k)), flip8));
    __m256i y[2];
    __m256i cb[2];
    __m256i cr[2];
    for (int h = 0; h < 2; ++h) {
      __m256i rg = Pairs(r, g, h);
      __m256i b2 = Pairs(b, two, h);
      __m256i gb = Pairs(g, b, h);
      __m256i g32 = _mm256_srli_epi32(rg, 16);
      __m256i r32 = _mm256_and_si256(rg, low16);
      __m256i b32 = _mm256_and_si256(b2, low16);
      y[h] = _mm256_srli_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, yRG), _mm256_madd_epi16(b2, yB)),
                           _mm256_slli_epi32(g32, 15)),
          16);
      cb[h] = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, cbRG), _mm256_slli_epi32(b32, 15)),
                           centre),
          16);
      cr[h] = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(gb, crGB), _mm256_slli_epi32(r32, 15)),
                           centre),
          16);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + k), PackBytes(y[0], y[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + k), PackBytes(cb[0], cb[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + k), PackBytes(cr[0], cr[1]));
  }
  ToYccBody(p0 + k, p1 + k, p2 + k, n - k, flip);
}

__attribute__((target("avx2"))) void FromYccAvx2(uint8_t* p0, uint8_t* p1, uint8_t* p2, int n,
                                                 int flip) {
  const __m128i flip8 = _mm_set1_epi8(static_cast<char>(flip));
  const __m256i centre = _mm256_set1_epi16(128);
  const __m256i two = _mm256_set1_epi16(2);
  const __m256i rK = _mm256_set1_epi32((16384 << 16) | 26345);
  const __m256i gK = _mm256_set1_epi32(static_cast<int32_t>((18734u << 16) |
                                                            static_cast<uint16_t>(-22554)));
  const __m256i bK = _mm256_set1_epi32(static_cast<int32_t>((16384u << 16) |
                                                            static_cast<uint16_t>(-14942)));
  const __m256i half = _mm256_set1_epi32(32768);
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k)));
    __m256i cb = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k))), centre);
    __m256i cr = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + k))), centre);
    __m256i tr[2];
    __m256i tg[2];
    __m256i tb[2];
    for (int h = 0; h < 2; ++h) {
      tr[h] = _mm256_srai_epi32(_mm256_madd_epi16(Pairs(cr, two, h), rK), 16);
      tg[h] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(Pairs(cb, cr, h), gK), half), 16);
      tb[h] = _mm256_srai_epi32(_mm256_madd_epi16(Pairs(cb, two, h), bK), 16);
    }
    __m256i r = _mm256_add_epi16(_mm256_add_epi16(y, cr), _mm256_packs_epi32(tr[0], tr[1]));
    __m256i g = _mm256_add_epi16(_mm256_sub_epi16(y, cr), _mm256_packs_epi32(tg[0], tg[1]));
    __m256i b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(cb, cb)),
                                 _mm256_packs_epi32(tb[0], tb[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + k), _mm_xor_si128(WordsToBytes(r), flip8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + k), _mm_xor_si128(WordsToBytes(g), flip8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + k), _mm_xor_si128(WordsToBytes(b), flip8));
  }
  FromYccBody(p0 + k, p1 + k, p2 + k, n - k, flip);
}
#endif

void ToYcc(JSampleBlock* b, bool invert) {
  int level = JKernel_Level();
  if (level == JKernelPlain) {
    ToYccPlanes(b, invert);
    return;
  }
  int n = b->logicalWidth * b->logicalHeight;
  int flip = invert ? 255 : 0;
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    ToYccAvx2(b->planes[0], b->planes[1], b->planes[2], n, flip);
    return;
  }
#endif
  ToYccVector(b->planes[0], b->planes[1], b->planes[2], n, flip);
}

void FromYcc(JSampleBlock* b, bool invert) {
  int level = JKernel_Level();
  if (level == JKernelPlain) {
    FromYccPlanes(b, invert);
    return;
  }
  int n = b->logicalWidth * b->logicalHeight;
  int flip = invert ? 255 : 0;
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    FromYccAvx2(b->planes[0], b->planes[1], b->planes[2], n, flip);
    return;
  }
#endif
  FromYccVector(b->planes[0], b->planes[1], b->planes[2], n, flip);
}

}  // namespace

// CMY is the complement of RGB: 255 - v, which for bytes is v ^ 255.
void JColor_Rgb2Ycc(JSampleBlock* b) { ToYcc(b, false); }
void JColor_Cmy2Ycc(JSampleBlock* b) { ToYcc(b, true); }
void JColor_Ycc2Rgb(JSampleBlock* b) { FromYcc(b, false); }
void JColor_Ycc2Cmy(JSampleBlock* b) { FromYcc(b, true); }

void JColor_Ycc2Gray(JSampleBlock* b) {
  int n = b->logicalWidth * b->logicalHeight;
  for (int k = 0; k < n; ++k)
    b->planes[1][k] = b->planes[2][k] = b->planes[0][k];
}

uint8_t JColor_Rgb2Gray(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((F(RY)[r] + F(GY)[g] + F(BY)[b]) >> 16);
}

void JColor_Rgb2Gray(const uint8_t* src, uint16_t count, uint16_t step, uint16_t distance,
                     uint8_t* dst) {
  for (int k = 0; k < count; ++k, src += step)
    dst[k] = JColor_Rgb2Gray(src[0], src[distance], src[2 * distance]);
}

// ---- resampling (planes of logical width 8 or 16) ----------------------------------------

void JDownsample_HHalfVFull(JSampleBlock* b, int16_t c) {
  uint8_t* p = b->planes[c];
  int w = b->logicalWidth;
#if defined(__SSE2__)
  if (w == 16 && JKernel_Level() != JKernelPlain) {
    // Pairs averaged with rounding up in 16-bit lanes, eight outputs a row.
    const __m128i low = _mm_set1_epi16(0xFF);
    for (int y = 0; y < b->logicalHeight; ++y) {
      uint8_t* row = p + y * w;
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      __m128i mean = _mm_avg_epu16(_mm_and_si128(x, low), _mm_srli_epi16(x, 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(mean, mean));
    }
    return;
  }
#endif
  for (int y = 0; y < b->logicalHeight; ++y) {
    uint8_t* row = p + y * w;
    for (int i = 0; i < w / 2; ++i)
      row[i] = static_cast<uint8_t>((row[2 * i] + row[2 * i + 1] + 1) >> 1);
  }
}

void JDownsample_HFullVHalf(JSampleBlock* b, int16_t c) {
  uint8_t* p = b->planes[c];
  int w = b->logicalWidth;
  for (int k = 0; k < b->logicalHeight / 2; ++k)
    for (int x = 0; x < w; ++x)
      p[k * w + x] =
          static_cast<uint8_t>((p[2 * k * w + x] + p[(2 * k + 1) * w + x] + 1) >> 1);
}

void JDownsample_HHalfVHalf(JSampleBlock* b, int16_t c) {
  uint8_t* p = b->planes[c];
  int w = b->logicalWidth;
#if defined(__SSE2__)
  if (w == 16 && JKernel_Level() != JKernelPlain) {
    // Four samples summed in 16-bit lanes, eight outputs a row pair.
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i two = _mm_set1_epi16(2);
    for (int k = 0; k < b->logicalHeight / 2; ++k) {
      __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k * w));
      __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (2 * k + 1) * w));
      __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(r0, low), _mm_srli_epi16(r0, 8)),
                                  _mm_add_epi16(_mm_and_si128(r1, low), _mm_srli_epi16(r1, 8)));
      __m128i mean = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + k * w), _mm_packus_epi16(mean, mean));
    }
    return;
  }
#endif
  for (int k = 0; k < b->logicalHeight / 2; ++k)
    for (int i = 0; i < w / 2; ++i) {
      const uint8_t* r0 = p + 2 * k * w + 2 * i;
      const uint8_t* r1 = r0 + w;
      p[k * w + i] = static_cast<uint8_t>((r0[0] + r0[1] + r1[0] + r1[1] + 2) >> 2);
    }
}

namespace {

// Triangle filter, n inputs to 2n outputs (`stride` apart), written back to front so that
// every input is read before its place is overwritten.
void Double(uint8_t* p, int n, int stride) {
  auto at = [&](int k) -> uint8_t& { return p[k * stride]; };
  if (n < 2) {
    if (n == 1)
      at(1) = at(0);
    return;
  }
  for (int k = n - 1; k >= 0; --k) {
    int cur = at(k);
    int prev = k > 0 ? at(k - 1) : cur;
    int next = k < n - 1 ? at(k + 1) : cur;
    int even;
    int odd;
    if (k == 0) {
      even = cur;
      odd = (3 * next + cur + 2) >> 2;  // the first pair leans on the second input
    } else if (k == n - 1) {
      even = (3 * cur + prev + 2) >> 2;
      odd = cur;
    } else {
      even = (3 * cur + prev + 2) >> 2;
      odd = (3 * cur + next + 2) >> 2;
    }
    at(2 * k) = static_cast<uint8_t>(even);
    at(2 * k + 1) = static_cast<uint8_t>(odd);
  }
}

}  // namespace

namespace {

// Horizontal doubling of one row of n inputs (n up to 8), through a copy of the inputs.
void DoubleRow(uint8_t* p, int n) {
  if (n < 2) {
    Double(p, n, 1);
    return;
  }
  uint8_t in[8];
  for (int k = 0; k < n; ++k)
    in[k] = p[k];
  p[0] = in[0];
  p[1] = static_cast<uint8_t>((3 * in[1] + in[0] + 2) >> 2);
  for (int k = 1; k < n - 1; ++k) {
    p[2 * k] = static_cast<uint8_t>((3 * in[k] + in[k - 1] + 2) >> 2);
    p[2 * k + 1] = static_cast<uint8_t>((3 * in[k] + in[k + 1] + 2) >> 2);
  }
  p[2 * n - 2] = static_cast<uint8_t>((3 * in[n - 1] + in[n - 2] + 2) >> 2);
  p[2 * n - 1] = in[n - 1];
}

}  // namespace

#if defined(__SSE2__)
namespace {

// DoubleRow of eight inputs in one pass of 16-bit lanes: the triangle filter against both
// neighbours, with the three edge outputs patched to what DoubleRow gives them.
inline void DoubleRow8Sse2(uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  __m128i three = _mm_add_epi16(_mm_add_epi16(x, x), _mm_add_epi16(x, two));
  __m128i even = _mm_srli_epi16(_mm_add_epi16(three, _mm_slli_si128(x, 2)), 2);
  __m128i odd = _mm_srli_epi16(_mm_add_epi16(three, _mm_srli_si128(x, 2)), 2);
  uint8_t first = p[0];
  uint8_t last = p[7];
  __m128i out = _mm_unpacklo_epi8(_mm_packus_epi16(even, zero), _mm_packus_epi16(odd, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
  p[0] = first;
  p[1] = p[2];  // the first odd output leans on the second input, as the even one beside it
  p[15] = last;
}

}  // namespace
#endif

void JUpsample_HDoubleVFull(JSampleBlock* b, int16_t c) {
  int w = b->logicalWidth;
#if defined(__SSE2__)
  if (w == 16 && JKernel_Level() != JKernelPlain) {
    for (int y = 0; y < b->logicalHeight; ++y)
      DoubleRow8Sse2(b->planes[c] + y * w);
    return;
  }
#endif
  if (w / 2 > 8) {
    for (int y = 0; y < b->logicalHeight; ++y)
      Double(b->planes[c] + y * w, w / 2, 1);
    return;
  }
  for (int y = 0; y < b->logicalHeight; ++y)
    DoubleRow(b->planes[c] + y * w, w / 2);
}

void JUpsample_HFullVDouble(JSampleBlock* b, int16_t c) {
  int w = b->logicalWidth;
  for (int x = 0; x < w; ++x)
    Double(b->planes[c] + x, b->logicalHeight / 2, w);
}

#if defined(__SSE2__)
namespace {

// Double on columns of 16 lanes: eight input rows of 16 samples to sixteen output rows, the
// same sums as the plain filter (the first odd row leans on the second input row).
inline void DoubleColumns16Sse2(uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  __m128i lo[8];
  __m128i hi[8];
  for (int k = 0; k < 8; ++k) {
    __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    lo[k] = _mm_unpacklo_epi8(row, zero);
    hi[k] = _mm_unpackhi_epi8(row, zero);
  }
  auto store = [&](int out, __m128i l, __m128i h) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * out), _mm_packus_epi16(l, h));
  };
  // (3 * a + b + 2) >> 2 in 16-bit lanes.
  auto mix = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, a), a), _mm_add_epi16(b, two)), 2);
  };
  __m128i outLo[16];
  __m128i outHi[16];
  outLo[0] = lo[0];
  outHi[0] = hi[0];
  outLo[1] = mix(lo[1], lo[0]);
  outHi[1] = mix(hi[1], hi[0]);
  for (int k = 1; k < 7; ++k) {
    outLo[2 * k] = mix(lo[k], lo[k - 1]);
    outHi[2 * k] = mix(hi[k], hi[k - 1]);
    outLo[2 * k + 1] = mix(lo[k], lo[k + 1]);
    outHi[2 * k + 1] = mix(hi[k], hi[k + 1]);
  }
  outLo[14] = mix(lo[7], lo[6]);
  outHi[14] = mix(hi[7], hi[6]);
  outLo[15] = lo[7];
  outHi[15] = hi[7];
  for (int k = 0; k < 16; ++k)
    store(k, outLo[k], outHi[k]);
}

}  // namespace
#endif

#if defined(__x86_64__) || defined(__i386__)
namespace {

// JUpsample_HDoubleVDouble of a 16 x 16 plane in one pass: each input row doubled across in
// 16-bit lanes (its 16 outputs in one register, the bytes DoubleRow gives), then the rows
// doubled down between registers as Double does, two output rows packed to a store.
// (3 * a + b + 2) >> 2 in 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i Mix3To1(__m256i a, __m256i b) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(a, a), a),
                                            _mm256_add_epi16(b, _mm256_set1_epi16(2))),
                           2);
}

// Two rows of 16 samples held in 16-bit lanes, stored as 32 bytes.
__attribute__((target("avx2"), always_inline)) inline void StoreRowPair(uint8_t* p, __m256i first,
                                                                        __m256i second) {
  __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
}

__attribute__((target("avx2"))) void DoubleBothAvx2(uint8_t* p) {
  const __m128i two = _mm_set1_epi16(2);
  const __m128i toPrev = _mm_setr_epi8(0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
  const __m128i toNext = _mm_setr_epi8(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 15);
  __m256i h[8];
  for (int k = 0; k < 8; ++k) {
    __m128i x = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16 * k)));
    __m128i three = _mm_add_epi16(_mm_add_epi16(x, x), _mm_add_epi16(x, two));
    // The edges come out of the same sums: the first even and the last odd output lean on
    // their own input, which gives the input itself.
    __m128i even = _mm_srli_epi16(_mm_add_epi16(three, _mm_shuffle_epi8(x, toPrev)), 2);
    __m128i odd = _mm_srli_epi16(_mm_add_epi16(three, _mm_shuffle_epi8(x, toNext)), 2);
    // The first odd output leans on the second input, as the even one beside it.
    odd = _mm_insert_epi16(odd, _mm_extract_epi16(even, 1), 0);
    h[k] = _mm256_set_m128i(_mm_unpackhi_epi16(even, odd), _mm_unpacklo_epi16(even, odd));
  }
  StoreRowPair(p, h[0], Mix3To1(h[1], h[0]));
  for (int k = 1; k < 7; ++k)
    StoreRowPair(p + 32 * k, Mix3To1(h[k], h[k - 1]), Mix3To1(h[k], h[k + 1]));
  StoreRowPair(p + 224, Mix3To1(h[7], h[6]), h[7]);
}

}  // namespace
#endif

void JUpsample_HDoubleVDouble(JSampleBlock* b, int16_t c) {
  int w = b->logicalWidth;
#if defined(__x86_64__) || defined(__i386__)
  if (w == 16 && b->logicalHeight == 16 && JKernel_Level() == JKernelAvx2) {
    DoubleBothAvx2(b->planes[c]);
    return;
  }
#endif
#if defined(__SSE2__)
  if (w == 16 && b->logicalHeight == 16 && JKernel_Level() != JKernelPlain) {
    uint8_t* p = b->planes[c];
    for (int y = 0; y < 8; ++y)
      DoubleRow8Sse2(p + y * w);
    DoubleColumns16Sse2(p);
    return;
  }
#endif
  for (int y = 0; y < b->logicalHeight / 2; ++y) {
    if (w / 2 <= 8)
      DoubleRow(b->planes[c] + y * w, w / 2);
    else
      Double(b->planes[c] + y * w, w / 2, 1);
  }
  for (int x = 0; x < w; ++x)
    Double(b->planes[c] + x, b->logicalHeight / 2, w);
}

// ---- one pass from a decoded MCU to interleaved pixels ------------------------------------

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Two output rows at a time in 16-bit lanes: the low half of a register holds pixels 0-7 of
// the first row and its high half pixels 0-7 of the second; a second register holds pixels
// 8-15 of both. Packed to bytes the two give the rows' 16 samples, one row a half, which the
// byte shuffles of the interleaving take half by half.

struct McuMasks {
  // Horizontal doubling of eight samples (bytes 0-7 of a half) to sixteen: for each output
  // of outputs 0-7 (half 0) or 8-15 (half 1), the byte pair of its first input (weight 3) and
  // its second (weight 1). Output 0 and 15 are their input (3a + a), output 1 leans on input
  // 1 as output 2 does.
  alignas(32) uint8_t across[2][32];
  // Interleaving: byte b of an output chunk c (16 bytes) is a sample of plane (c + b) % 3,
  // and each plane's samples fall in different bytes of the three chunks. So one shuffle of
  // each plane puts its samples in the bytes they go to (gather), and two blends a chunk pick
  // the plane of each byte (pickG: plane 1 over plane 0, pickB: plane 2 over the result).
  alignas(32) uint8_t gather[3][32];
  alignas(32) uint8_t pickG[3][32];
  alignas(32) uint8_t pickB[3][32];
};

constexpr McuMasks MakeMcuMasks() {
  McuMasks m{};
  const int nearIn[16] = {0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
  const int farIn[16] = {0, 0, 0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5, 7, 6, 7};
  for (int half = 0; half < 2; ++half)
    for (int b = 0; b < 32; ++b) {
      int word = 8 * half + (b & 15) / 2;
      m.across[half][b] = static_cast<uint8_t>(b & 1 ? farIn[word] : nearIn[word]);
    }
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 32; ++b) {
      int pos = 16 * c + (b & 15);
      int plane = pos % 3;
      m.gather[plane][b] = static_cast<uint8_t>(pos / 3);
      m.pickG[c][b] = plane == 1 ? 0x80 : 0;
      m.pickB[c][b] = plane == 2 ? 0x80 : 0;
    }
  return m;
}

constexpr McuMasks kMcuMasks = MakeMcuMasks();

J_AVX2 __m256i Mask(const uint8_t* m) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// Two 16-byte rows, the first in the low half.
J_AVX2 __m256i LoadRows(const uint8_t* first, const uint8_t* second) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

J_AVX2 __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// (3a + b + 2) >> 2, of samples or of samples less 128 alike.
J_AVX2 __m256i Mix(__m256i a, __m256i b) {
  return _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(a, a), a),
                       _mm256_add_epi16(b, _mm256_set1_epi16(2))),
      2);
}

// The horizontally doubled rows of chroma held in bytes 0-7 of each half: outputs 0-7 (half
// 0) or 8-15 (half 1) of both rows, less 128 (centred as the colour conversion takes them:
// (3a + b + 2 - 512) >> 2 is (3a + b + 2) >> 2 less 128). Each output's two inputs side by
// side, weighed 3 and 1 and summed in one multiply-add.
J_AVX2 __m256i Across(__m256i rows, int half) {
  __m256i sum = _mm256_maddubs_epi16(_mm256_shuffle_epi8(rows, Mask(kMcuMasks.across[half])),
                                     _mm256_set1_epi16(0x0103));
  return _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2 - 512)), 2);
}

// The colour conversion of the plain form in 16-bit lanes. Red and blue take the part of their
// factor past 1 (or 2) as a high product of twice the chroma, rounded by halving: the same
// value as (f * c + 32768) >> 16. Green sums two products in 32 bits first. The chroma comes
// centred (less 128).
J_AVX2 void ToRgbWords(__m256i y, __m256i cb, __m256i cr, __m256i* r, __m256i* g, __m256i* b) {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i gK = _mm256_set1_epi32(static_cast<int32_t>((18734u << 16) |
                                                            static_cast<uint16_t>(-22554)));
  const __m256i half = _mm256_set1_epi32(32768);
  __m256i cr2 = _mm256_add_epi16(cr, cr);
  __m256i cb2 = _mm256_add_epi16(cb, cb);
  __m256i tr = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cr2, _mm256_set1_epi16(26345)), one), 1);
  __m256i tb = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(cb2, _mm256_set1_epi16(-14942)), one), 1);
  __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), gK), half), 16);
  __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), gK), half), 16);
  *r = _mm256_add_epi16(_mm256_add_epi16(y, cr), tr);
  *g = _mm256_add_epi16(_mm256_sub_epi16(y, cr), _mm256_packs_epi32(lo, hi));
  *b = _mm256_add_epi16(_mm256_add_epi16(y, cb2), tb);
}

// Converts two rows given as luma bytes (first row in the low half) and chroma words (pixels
// 0-7 and 8-15), and stores 48 interleaved bytes to each row.
template <bool Invert>
J_AVX2 void StorePixelRows(__m256i yRows, __m256i cb0, __m256i cb1, __m256i cr0, __m256i cr1,
                           uint8_t* first, uint8_t* second) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i r0, g0, b0, r1, g1, b1;
  ToRgbWords(_mm256_unpacklo_epi8(yRows, zero), cb0, cr0, &r0, &g0, &b0);
  ToRgbWords(_mm256_unpackhi_epi8(yRows, zero), cb1, cr1, &r1, &g1, &b1);
  __m256i r = _mm256_packus_epi16(r0, r1);
  __m256i g = _mm256_packus_epi16(g0, g1);
  __m256i b = _mm256_packus_epi16(b0, b1);
  r = _mm256_shuffle_epi8(r, Mask(kMcuMasks.gather[0]));
  g = _mm256_shuffle_epi8(g, Mask(kMcuMasks.gather[1]));
  b = _mm256_shuffle_epi8(b, Mask(kMcuMasks.gather[2]));
  for (int c = 0; c < 3; ++c) {
    __m256i v = _mm256_blendv_epi8(_mm256_blendv_epi8(r, g, Mask(kMcuMasks.pickG[c])), b,
                                   Mask(kMcuMasks.pickB[c]));
    if (Invert)
      v = _mm256_xor_si256(v, _mm256_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 16 * c), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 16 * c), _mm256_extracti128_si256(v, 1));
  }
}

// The chroma of a 16 x 16 MCU of 4:2:0 for the steps below: each input row doubled across
// once, rows 2j and 2j + 1 in the halves of across[j][0] (outputs 0-7) and across[j][1]
// (outputs 8-15).
J_AVX2 void AcrossRows(const uint8_t* p, __m256i across[4][2]) {
  for (int j = 0; j < 4; ++j) {
    __m256i rows = Load32(p + 32 * j);
    across[j][0] = Across(rows, 0);
    across[j][1] = Across(rows, 1);
  }
}

// Output rows (2k - 1, 2k), k = 2..7, of chroma doubled across: rows k - 1 and k mixed 3 : 1
// the one way and the other (Double's inner rows).
J_AVX2 __m256i Down(const __m256i across[4][2], int k, int half) {
  __m256i pair = k & 1 ? across[k / 2][half]
                       : _mm256_permute2x128_si256(across[k / 2 - 1][half], across[k / 2][half], 0x21);
  return Mix(pair, _mm256_permute4x64_epi64(pair, 0x4E));
}

// A 16 x 16 MCU of 4:2:0: the chroma rows are doubled across, then down as Double does
// (output row 0 and 15 are input row 0 and 7, row 1 is row 2, rows 2k - 1 and 2k mix input
// rows k - 1 and k the one way and the other), two output rows at a time.
template <bool Invert>
__attribute__((target("avx2"))) void Mcu420Avx2(const uint8_t* const* planes, uint8_t* dst,
                                                int32_t stride) {
  const uint8_t* py = planes[0];
  __m256i hb[4][2];
  __m256i hr[4][2];
  AcrossRows(planes[1], hb);
  AcrossRows(planes[2], hr);
  auto rowAt = [&](int y) { return dst + static_cast<ptrdiff_t>(stride) * y; };
  // Rows 0 and 15: input rows 0 and 7 as they are.
  __m256i c[4];
  for (int half = 0; half < 2; ++half) {
    c[half] = _mm256_permute2x128_si256(hb[0][half], hb[3][half], 0x30);
    c[2 + half] = _mm256_permute2x128_si256(hr[0][half], hr[3][half], 0x30);
  }
  StorePixelRows<Invert>(LoadRows(py, py + 240), c[0], c[1], c[2], c[3], rowAt(0), rowAt(15));
  // Rows 1 and 2: both input row 1 mixed with row 0.
  for (int half = 0; half < 2; ++half) {
    c[half] = Mix(_mm256_permute4x64_epi64(hb[0][half], 0xEE),
                  _mm256_permute4x64_epi64(hb[0][half], 0x44));
    c[2 + half] = Mix(_mm256_permute4x64_epi64(hr[0][half], 0xEE),
                      _mm256_permute4x64_epi64(hr[0][half], 0x44));
  }
  StorePixelRows<Invert>(Load32(py + 16), c[0], c[1], c[2], c[3], rowAt(1), rowAt(2));
  for (int k = 2; k < 8; ++k)
    StorePixelRows<Invert>(Load32(py + 16 * (2 * k - 1)), Down(hb, k, 0), Down(hb, k, 1), Down(hr, k, 0),
                           Down(hr, k, 1), rowAt(2 * k - 1), rowAt(2 * k));
}

// A 16 x 8 MCU of 4:2:2: each chroma row doubled across, rows 2k and 2k + 1 together.
template <bool Invert>
__attribute__((target("avx2"))) void Mcu422Avx2(const uint8_t* const* planes, uint8_t* dst,
                                                int32_t stride) {
  for (int k = 0; k < 8; k += 2) {
    __m256i b = LoadRows(planes[1] + 16 * k, planes[1] + 16 * (k + 1));
    __m256i r = LoadRows(planes[2] + 16 * k, planes[2] + 16 * (k + 1));
    StorePixelRows<Invert>(Load32(planes[0] + 16 * k), Across(b, 0), Across(b, 1), Across(r, 0), Across(r, 1),
                           dst + static_cast<ptrdiff_t>(stride) * k,
                           dst + static_cast<ptrdiff_t>(stride) * (k + 1));
  }
}

// Two rows of eight pixels given as words (the first row in the low half of each colour),
// stored as 24 interleaved bytes to `first` and to the row `stride` bytes below it.
template <bool Invert>
J_AVX2 void StoreEightPairs(__m256i r, __m256i g, __m256i b, uint8_t* first, int32_t stride) {
  // Each half: the row's eight samples, twice.
  r = _mm256_shuffle_epi8(_mm256_packus_epi16(r, r), Mask(kMcuMasks.gather[0]));
  g = _mm256_shuffle_epi8(_mm256_packus_epi16(g, g), Mask(kMcuMasks.gather[1]));
  b = _mm256_shuffle_epi8(_mm256_packus_epi16(b, b), Mask(kMcuMasks.gather[2]));
  uint8_t* second = first + stride;
  for (int c = 0; c < 2; ++c) {
    __m256i v = _mm256_blendv_epi8(_mm256_blendv_epi8(r, g, Mask(kMcuMasks.pickG[c])), b,
                                   Mask(kMcuMasks.pickB[c]));
    if (Invert)
      v = _mm256_xor_si256(v, _mm256_set1_epi8(-1));
    if (c == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(v, 1));
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(first + 16), _mm256_castsi256_si128(v));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(second + 16), _mm256_extracti128_si256(v, 1));
    }
  }
}

// An 8 x 8 MCU of 4:4:4: rows 2k and 2k + 1 together, 24 bytes to each.
template <bool Invert>
__attribute__((target("avx2"))) void Mcu444Avx2(const uint8_t* const* planes, uint8_t* dst,
                                                int32_t stride) {
  const __m128i centre = _mm_set1_epi8(static_cast<char>(0x80));
  for (int k = 0; k < 8; k += 2) {
    auto rows = [k](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k));
    };
    __m256i r, g, b;
    // Samples less 128 are the bytes with their top bit flipped, read as signed.
    ToRgbWords(_mm256_cvtepu8_epi16(rows(planes[0])),
               _mm256_cvtepi8_epi16(_mm_xor_si128(rows(planes[1]), centre)),
               _mm256_cvtepi8_epi16(_mm_xor_si128(rows(planes[2]), centre)), &r, &g, &b);
    StoreEightPairs<Invert>(r, g, b, dst + static_cast<ptrdiff_t>(stride) * k, stride);
  }
}

// Chroma input row k (0-7) of an 8-wide plane, as words less 128 in both halves, from the
// pairs of rows (2j, 2j + 1) loaded as words.
J_AVX2 __m256i ChromaRow(const __m256i* pairs, int k) {
  return k & 1 ? _mm256_permute2x128_si256(pairs[k / 2], pairs[k / 2], 0x11)
               : _mm256_permute2x128_si256(pairs[k / 2], pairs[k / 2], 0x00);
}

// Output rows 2k and 2k + 1 (in the two halves) of an 8-wide chroma plane doubled down.
J_AVX2 __m256i DoubledRows(const __m256i* pairs, int k) {
  __m256i here = ChromaRow(pairs, k);
  if (k == 0)
    return _mm256_permute2x128_si256(here, Mix(ChromaRow(pairs, 1), here), 0x20);
  if (k == 7)
    return _mm256_permute2x128_si256(Mix(here, ChromaRow(pairs, 6)), here, 0x20);
  return Mix(here, _mm256_permute2x128_si256(ChromaRow(pairs, k - 1), ChromaRow(pairs, k + 1), 0x20));
}

// An 8 x 16 MCU of 4:4:0: the chroma rows doubled down as Double does (output rows 0 and 15
// are input rows 0 and 7, row 1 is row 2, rows 2k and 2k + 1 mix input row k with rows k - 1
// and k + 1), rows 2k and 2k + 1 together, 24 bytes to each.
template <bool Invert>
__attribute__((target("avx2"))) void Mcu440Avx2(const uint8_t* const* planes, uint8_t* dst,
                                                int32_t stride) {
  const __m256i centre = _mm256_set1_epi16(128);
  __m256i cb[4];
  __m256i cr[4];
  for (int j = 0; j < 4; ++j) {
    cb[j] = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[1] + 16 * j))), centre);
    cr[j] = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[2] + 16 * j))), centre);
  }
  for (int k = 0; k < 8; ++k) {
    __m256i r, g, b;
    ToRgbWords(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[0] + 16 * k))),
               DoubledRows(cb, k), DoubledRows(cr, k), &r, &g, &b);
    StoreEightPairs<Invert>(r, g, b, dst + static_cast<ptrdiff_t>(stride) * 2 * k, stride);
  }
}

// Width x Rows: 16 x 16 for 4:2:0, 16 x 8 for 4:2:2, 8 x 16 for 4:4:0, 8 x 8 for 4:4:4.
template <int Width, int Rows>
void McuToPixelsAvx2(const JSampleBlock* b, uint8_t* dst, int32_t stride, int32_t width,
                     int32_t height, int invert) {
  auto run = [b, invert](uint8_t* to, int32_t step) {
    if (Width == 8 && Rows == 16)
      (invert ? Mcu440Avx2<true> : Mcu440Avx2<false>)(b->planes, to, step);
    else if (Width == 8)
      (invert ? Mcu444Avx2<true> : Mcu444Avx2<false>)(b->planes, to, step);
    else if (Rows == 16)
      (invert ? Mcu420Avx2<true> : Mcu420Avx2<false>)(b->planes, to, step);
    else
      (invert ? Mcu422Avx2<true> : Mcu422Avx2<false>)(b->planes, to, step);
  };
  if (width >= Width && height >= Rows) {
    run(dst, stride);
    return;
  }
  // An MCU on the right or bottom edge: the whole MCU into a scratch block, its visible part
  // out of it.
  alignas(32) uint8_t scratch[Rows * 3 * Width];
  run(scratch, 3 * Width);
  int32_t w = width < Width ? width : Width;
  int32_t h = height < Rows ? height : Rows;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(dst + static_cast<ptrdiff_t>(stride) * y, scratch + 3 * Width * y,
                static_cast<size_t>(3 * w));
}

}  // namespace
#endif

JMcuToPixelsFn JColor_McuToPixels(int hFactor, int vFactor) {
#if defined(__x86_64__) || defined(__i386__)
  if (JKernel_Level() == JKernelAvx2) {
    if (hFactor == 2 && vFactor == 2)
      return McuToPixelsAvx2<16, 16>;
    if (hFactor == 2 && vFactor == 1)
      return McuToPixelsAvx2<16, 8>;
    if (hFactor == 1 && vFactor == 2)
      return McuToPixelsAvx2<8, 16>;
    if (hFactor == 1 && vFactor == 1)
      return McuToPixelsAvx2<8, 8>;
  }
#endif
  (void)hFactor;
  (void)vFactor;
  return nullptr;
}
