#include "JEncodeRow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "JCmpImage.h"
#include "JColor.h"
#include "JDCT.h"
#include "JKernel.h"
#include "JOrgImage.h"
#include "JSampleBlock.h"

namespace {

// Turns the mw x mh RGB samples of one MCU (`stride` bytes from row to row) into the planes of
// `b`: luminance at full size, the chroma components downsampled into the top left of theirs,
// all with the block's row length, as the forward transform reads them.
typedef void (*McuFn)(const uint8_t* src, ptrdiff_t stride, JSampleBlock* b,
                      const JCmpImage* image);

// Copies w x h pixels into a whole mw x mh tile, repeating the last column across and then
// the last row down. The general path pads the converted samples the same way; conversion
// works sample by sample, so padding the RGB samples first gives the same bytes.
void PadTile(const uint8_t* src, ptrdiff_t stride, int w, int h, int mw, int mh,
             uint8_t* tile) {
  for (int y = 0; y < mh; ++y) {
    const uint8_t* s = src + std::min(y, h - 1) * stride;
    uint8_t* t = tile + 3 * mw * y;
    std::memcpy(t, s, static_cast<size_t>(3 * w));
    for (int x = w; x < mw; ++x)
      std::memcpy(t + 3 * x, s + 3 * (w - 1), 3);
  }
}

// The general steps on one MCU: samples to planes, the block's colour conversion and each
// component's own downsampling.
void McuGeneral(const uint8_t* src, ptrdiff_t stride, JSampleBlock* b, const JCmpImage* image) {
  int mw = b->logicalWidth;
  for (int y = 0; y < b->logicalHeight; ++y) {
    const uint8_t* s = src + y * stride;
    uint8_t* p0 = b->planes[0] + y * mw;
    uint8_t* p1 = b->planes[1] + y * mw;
    uint8_t* p2 = b->planes[2] + y * mw;
    for (int x = 0; x < mw; ++x) {
      p0[x] = s[3 * x];
      p1[x] = s[3 * x + 1];
      p2[x] = s[3 * x + 2];
    }
  }
  JColor_Rgb2Ycc(b);
  for (int c = 0; c < 3; ++c)
    if (image->components[c].downsample)
      image->components[c].downsample(b, static_cast<int16_t>(c));
}

#if defined(__x86_64__) || defined(__i386__)
#define J_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Byte shuffles that take one colour (0 red, 1 green, 2 blue) of eight pixels out of two
// 16-byte loads of a row, as 16-bit words. Both 128-bit lanes hold the same mask (one row
// in each lane). Rows of 16 pixels take pixels 0-7 from the loads at bytes 0 and 16 and
// pixels 8-15 from those at 16 and 32; rows of 8 pixels load bytes 0 and 8.
struct WordMasks {
  alignas(32) uint8_t wide[2][3][2][32];  // [half][colour][load]
  alignas(32) uint8_t narrow[3][2][32];   // [colour][load]
  static void Fill(uint8_t (*m)[32], int colour, int firstPixel, int loadA, int loadB) {
    for (int j = 0; j < 8; ++j) {
      int pos = 3 * (firstPixel + j) + colour;
      bool inA = pos >= loadA && pos < loadA + 16;
      for (int lane = 0; lane < 2; ++lane) {
        m[0][16 * lane + 2 * j] = inA ? static_cast<uint8_t>(pos - loadA) : 0x80;
        m[1][16 * lane + 2 * j] = inA ? 0x80 : static_cast<uint8_t>(pos - loadB);
        m[0][16 * lane + 2 * j + 1] = 0x80;
        m[1][16 * lane + 2 * j + 1] = 0x80;
      }
    }
  }
  WordMasks() {
    for (int colour = 0; colour < 3; ++colour) {
      Fill(wide[0][colour], colour, 0, 0, 16);
      Fill(wide[1][colour], colour, 8, 16, 32);
      Fill(narrow[colour], colour, 0, 0, 8);
    }
  }
};
const WordMasks g_masks;

J_AVX2 __m256i LoadRows(const uint8_t* first, const uint8_t* second) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

J_AVX2 __m256i Pick(__m256i a, __m256i b, const uint8_t (*m)[32]) {
  return _mm256_or_si256(
      _mm256_shuffle_epi8(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[0]))),
      _mm256_shuffle_epi8(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1]))));
}

// The conversion of JColor_Rgb2Ycc on 16-bit lanes. Its weights add up to 65536 for Y and to
// 0 for Cb and Cr, so each sum is one of the differences r - g and b - g, which one 16-bit
// multiply-add of the pair takes. The chroma sums need a weight of 32768 there, one past the
// 16-bit range, so their negations are summed (-32768 is in range) and rounded up:
//   Y  = g + (19595 (r - g) + 7471 (b - g) + 32768) >> 16
//   Cb = 128 - (11059 (r - g) - 32768 (b - g) + 65535) >> 16
//   Cr = 128 - (-32768 (r - g) + 5329 (b - g) + 65535) >> 16
// with arithmetic shifts: the same values as the tables' sums shifted down.
J_AVX2 void ToYccWords(__m256i r, __m256i g, __m256i b, __m256i* y, __m256i* cb, __m256i* cr) {
  const __m256i kY = _mm256_set1_epi32((7471 << 16) | 19595);
  const __m256i kCb = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u | 11059));
  const __m256i kCr = _mm256_set1_epi32((5329 << 16) | 0x8000);
  const __m256i half = _mm256_set1_epi32(32768);
  const __m256i up = _mm256_set1_epi32(65535);
  const __m256i centre = _mm256_set1_epi16(128);
  __m256i rg = _mm256_sub_epi16(r, g);
  __m256i bg = _mm256_sub_epi16(b, g);
  __m256i lo = _mm256_unpacklo_epi16(rg, bg);
  __m256i hi = _mm256_unpackhi_epi16(rg, bg);
  __m256i y0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, kY), half), 16);
  __m256i y1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, kY), half), 16);
  *y = _mm256_add_epi16(_mm256_packs_epi32(y0, y1), g);
  __m256i b0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, kCb), up), 16);
  __m256i b1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, kCb), up), 16);
  *cb = _mm256_sub_epi16(centre, _mm256_packs_epi32(b0, b1));
  __m256i r0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, kCr), up), 16);
  __m256i r1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, kCr), up), 16);
  *cr = _mm256_sub_epi16(centre, _mm256_packs_epi32(r0, r1));
}

J_AVX2 void StoreLow(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
J_AVX2 void StoreHigh(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpackhi_epi64(v, v));
}
J_AVX2 void Store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// One MCU of MW x MH pixels, two rows at a time (one in each 128-bit lane); the chroma
// components are downsampled FH across and FV down (1 or 2), with the rounding of the
// JDownsample functions. Every plane has rows of MW bytes.
template <int MW, int MH, int FH, int FV>
__attribute__((target("avx2"))) void McuAvx2(const uint8_t* src, ptrdiff_t stride,
                                             JSampleBlock* blk, const JCmpImage*) {
  static_assert((MW == 8 || MW == 16) && (MH == 8 || MH == 16));
  static_assert(FH * 8 <= MW && FV * 8 <= MH);
  uint8_t* py = blk->planes[0];
  uint8_t* pcb = blk->planes[1];
  uint8_t* pcr = blk->planes[2];
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i two = _mm256_set1_epi16(2);
  for (int i = 0; i < MH / 2; ++i) {
    const uint8_t* r0 = src + 2 * i * stride;
    const uint8_t* r1 = r0 + stride;
    // [row 2i pixels | row 2i+1 pixels] as words: pixels 0-7 in [0], 8-15 in [1].
    __m256i y[2];
    __m256i cb[2];
    __m256i cr[2];
    if constexpr (MW == 16) {
      __m256i s0 = LoadRows(r0, r1);
      __m256i s1 = LoadRows(r0 + 16, r1 + 16);
      __m256i s2 = LoadRows(r0 + 32, r1 + 32);
      ToYccWords(Pick(s0, s1, g_masks.wide[0][0]), Pick(s0, s1, g_masks.wide[0][1]),
                 Pick(s0, s1, g_masks.wide[0][2]), &y[0], &cb[0], &cr[0]);
      ToYccWords(Pick(s1, s2, g_masks.wide[1][0]), Pick(s1, s2, g_masks.wide[1][1]),
                 Pick(s1, s2, g_masks.wide[1][2]), &y[1], &cb[1], &cr[1]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(py + 32 * i), _mm256_packus_epi16(y[0], y[1]));
      if constexpr (FH == 1 && FV == 1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcb + 32 * i),
                            _mm256_packus_epi16(cb[0], cb[1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcr + 32 * i),
                            _mm256_packus_epi16(cr[0], cr[1]));
      } else if constexpr (FH == 2 && FV == 1) {
        // Pair sums of each row: [row 2i | row 2i+1], eight each.
        __m256i t = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(cb[0], cb[1]), one), 1);
        __m256i u = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(cr[0], cr[1]), one), 1);
        __m256i p = _mm256_packus_epi16(t, u);  // [cb, cr of row 2i | cb, cr of row 2i+1]
        __m128i lo = _mm256_castsi256_si128(p);
        __m128i hi = _mm256_extracti128_si256(p, 1);
        StoreLow(pcb + 32 * i, lo);
        StoreHigh(pcr + 32 * i, lo);
        StoreLow(pcb + 32 * i + 16, hi);
        StoreHigh(pcr + 32 * i + 16, hi);
      } else if constexpr (FH == 2 && FV == 2) {
        __m256i t = _mm256_hadd_epi16(cb[0], cb[1]);
        __m256i u = _mm256_hadd_epi16(cr[0], cr[1]);
        // The two rows' pair sums added: [cb | cr], eight each.
        __m256i v = _mm256_add_epi16(_mm256_permute2x128_si256(t, u, 0x20),
                                     _mm256_permute2x128_si256(t, u, 0x31));
        v = _mm256_srli_epi16(_mm256_add_epi16(v, two), 2);
        __m256i p = _mm256_packus_epi16(v, v);
        StoreLow(pcb + 16 * i, _mm256_castsi256_si128(p));
        StoreLow(pcr + 16 * i, _mm256_extracti128_si256(p, 1));
      } else {
        // Rows 2i and 2i+1 of each chroma component averaged: [pixels 0-7 | 8-15].
        __m256i a = _mm256_add_epi16(_mm256_permute2x128_si256(cb[0], cb[1], 0x20),
                                     _mm256_permute2x128_si256(cb[0], cb[1], 0x31));
        __m256i c = _mm256_add_epi16(_mm256_permute2x128_si256(cr[0], cr[1], 0x20),
                                     _mm256_permute2x128_si256(cr[0], cr[1], 0x31));
        a = _mm256_srli_epi16(_mm256_add_epi16(a, one), 1);
        c = _mm256_srli_epi16(_mm256_add_epi16(c, one), 1);
        __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, c), 0xD8);
        Store16(pcb + 16 * i, _mm256_castsi256_si128(p));
        Store16(pcr + 16 * i, _mm256_extracti128_si256(p, 1));
      }
    } else {
      __m256i s0 = LoadRows(r0, r1);
      __m256i s1 = LoadRows(r0 + 8, r1 + 8);
      ToYccWords(Pick(s0, s1, g_masks.narrow[0]), Pick(s0, s1, g_masks.narrow[1]),
                 Pick(s0, s1, g_masks.narrow[2]), &y[0], &cb[0], &cr[0]);
      // Rows of eight bytes: [row 2i | row 2i+1] is 16 bytes of a plane.
      __m256i py2 = _mm256_permute4x64_epi64(_mm256_packus_epi16(y[0], y[0]), 0x08);
      Store16(py + 16 * i, _mm256_castsi256_si128(py2));
      if constexpr (FV == 1) {
        __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(cb[0], cr[0]), 0xD8);
        Store16(pcb + 16 * i, _mm256_castsi256_si128(p));
        Store16(pcr + 16 * i, _mm256_extracti128_si256(p, 1));
      } else {
        __m128i a = _mm_add_epi16(_mm256_castsi256_si128(cb[0]), _mm256_extracti128_si256(cb[0], 1));
        __m128i c = _mm_add_epi16(_mm256_castsi256_si128(cr[0]), _mm256_extracti128_si256(cr[0], 1));
        a = _mm_srli_epi16(_mm_add_epi16(a, _mm256_castsi256_si128(one)), 1);
        c = _mm_srli_epi16(_mm_add_epi16(c, _mm256_castsi256_si128(one)), 1);
        __m128i p = _mm_packus_epi16(a, c);
        StoreLow(pcb + 8 * i, p);
        StoreHigh(pcr + 8 * i, p);
      }
    }
  }
}

McuFn PickAvx2(int mw, int mh, int fh, int fv) {
  // (Three components of 2 x 2 are more blocks than an MCU holds.)
  if (mw == 16 && mh == 16) {
    if (fh == 2 && fv == 2)
      return McuAvx2<16, 16, 2, 2>;
    if (fh == 2 && fv == 1)
      return McuAvx2<16, 16, 2, 1>;
    if (fh == 1 && fv == 2)
      return McuAvx2<16, 16, 1, 2>;
    return McuGeneral;
  }
  if (mw == 16)
    return fh == 2 ? McuAvx2<16, 8, 2, 1> : McuAvx2<16, 8, 1, 1>;
  if (mh == 16)
    return fv == 2 ? McuAvx2<8, 16, 1, 2> : McuAvx2<8, 16, 1, 1>;
  return McuAvx2<8, 8, 1, 1>;
}
#endif

// The downsampling the general path applies to a component downsampled fh across and fv
// down.
JResampleFn DownsampleOf(int fh, int fv) {
  if (fh == 2)
    return fv == 2 ? JDownsample_HHalfVHalf : JDownsample_HHalfVFull;
  return fv == 2 ? JDownsample_HFullVHalf : nullptr;
}

// The conversion of one MCU for `image` at the kernel level in use; null where the image is
// not three components of RGB to YCbCr with the luminance at full size and both chroma
// components downsampled alike, or at the plain level.
McuFn PickConvert(const JCmpImage* image) {
  int level = JKernel_Level();
  if (level == JKernelPlain || image->numComponents != 3 || image->colorSpace != JColorYCbCr)
    return nullptr;
  int maxH = image->maxH;
  int maxV = image->maxV;
  if (maxH < 1 || maxH > 2 || maxV < 1 || maxV > 2)
    return nullptr;
  const JComponent* comp = image->components;
  if (comp[0].h != maxH || comp[0].v != maxV || comp[0].downsample || comp[1].h != comp[2].h ||
      comp[1].v != comp[2].v || comp[1].h < 1 || comp[1].v < 1)
    return nullptr;
  int fh = maxH / comp[1].h;
  int fv = maxV / comp[1].v;
  if (fh * comp[1].h != maxH || fv * comp[1].v != maxV ||
      comp[1].downsample != DownsampleOf(fh, fv) || comp[2].downsample != comp[1].downsample)
    return nullptr;
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2)
    return PickAvx2(8 * maxH, 8 * maxV, fh, fv);
#endif
  return McuGeneral;
}

// One MCU of w x h samples (whole, or padded as the general path pads edge MCUs).
inline void ConvertMcu(McuFn convert, const uint8_t* rgb, ptrdiff_t stride, int w, int h,
                       JSampleBlock* b, const JCmpImage* image) {
  int mw = b->logicalWidth;
  int mh = b->logicalHeight;
  if (w == mw && h == mh) {
    // The MCUs a few places on along these rows are asked for early: from memory the rows
    // are too far apart for the processor to see them coming in time (a hint only).
    for (int y = 0; y < mh; ++y)
      __builtin_prefetch(rgb + y * stride + 192);
    convert(rgb, stride, b, image);
    return;
  }
  alignas(32) uint8_t tile[16 * 16 * 3];
  PadTile(rgb, stride, w, h, mw, mh, tile);
  convert(tile, 3 * mw, b, image);
}

}  // namespace

int JEncodeRow_ConvertMcu(const uint8_t* rgb, int32_t stride, int32_t w, int32_t h,
                          JSampleBlock* b, const JCmpImage* image) {
  McuFn convert = PickConvert(image);
  if (!convert || b->numComponents != 3 || b->logicalWidth != 8 * image->maxH ||
      b->logicalHeight != 8 * image->maxV || w < 1 || w > b->logicalWidth || h < 1 ||
      h > b->logicalHeight)
    return 0;
  ConvertMcu(convert, rgb, stride, w, h, b, image);
  return 1;
}

int JEncodeRow_Rgb(JOrgImage* src, JCmpImage* dst, int32_t firstRow, bool lastRow) {
  if (src->cls->ReadBlock != JOIPixel_ReadBlock || src->numComponents != 3)
    return -1;
  McuFn convert = PickConvert(dst);
  if (!convert)
    return -1;
  int mw = 8 * dst->maxH;
  int mh = 8 * dst->maxV;
  int32_t width = static_cast<int32_t>(dst->size.width);
  const ImgRect& region = src->region;
  if (width < 1 || firstRow < 0)
    return -1;
  // The samples ReadBlock would give each MCU: every one whole but those the general path
  // pads (the last one across, all of the last row), and none empty.
  int32_t h = std::max(0, std::min(mh, region.y + region.height - (region.y + firstRow)));
  if (h < 1 || (h < mh && !lastRow))
    return -1;
  int32_t xLast = (width - 1) / mw * mw;
  if (region.width <= xLast)
    return -1;
  int32_t wLast = std::min(mw, region.width - xLast);
  int32_t stride = 0;
  const uint8_t* held = JOIPixel_HeldRows(src, firstRow, h, xLast + wLast, &stride);
  if (!held)
    return -1;
  alignas(32) uint8_t planes[3][256];
  JSampleBlock b;
  b.numComponents = 3;
  b.logicalWidth = mw;
  b.logicalHeight = mh;
  b.physicalHeight = h;
  b.y = firstRow;
  for (int c = 0; c < 3; ++c)
    b.planes[c] = planes[c];
  b.planes[3] = nullptr;
  JMcuPlan plan;  // the same planes for every MCU of the row
  JMCU_PlanEncode(dst, &b, &plan);
  // The coefficients of a few MCUs at a time, coded with one call.
  constexpr int kBatch = 8;
  alignas(32) int16_t batch[kBatch * JMaxBlocksPerMCU * 64];
  const int mcuValues = 64 * dst->blocksPerMCU;
  int pending = 0;
  for (int32_t x = 0; x < width; x += mw) {
    int32_t w = std::min(mw, region.width - x);
    b.x = x;
    b.physicalWidth = w;
    ConvertMcu(convert, held + 3 * static_cast<ptrdiff_t>(x), stride, w, h, &b, dst);
    JMCU_EncodePlanned(dst, &plan, batch + mcuValues * pending);
    if (++pending == kBatch || x + mw >= width) {
      if (!JCmpImage_EncodeMcus(dst, batch, pending))
        return 0;
      pending = 0;
    }
  }
  return 1;
}

int JEncodeRow_Grey(JOrgImage* src, JCmpImage* dst, int32_t firstRow, bool lastRow,
                    int16_t* blocks) {
  if (src->cls->ReadBlock != JOIPixel_ReadBlock || src->numComponents != 1 ||
      dst->numComponents != 1 || !JCmpImage_HasMcuRuns(dst) || JKernel_Level() == JKernelPlain)
    return -1;
  int32_t width = static_cast<int32_t>(dst->size.width);
  const ImgRect& region = src->region;
  if (width < 1 || firstRow < 0)
    return -1;
  // As for RGB: every MCU whole but those the general path pads, and none empty.
  int32_t h = std::max(0, std::min(8, region.y + region.height - (region.y + firstRow)));
  if (h < 1 || (h < 8 && !lastRow))
    return -1;
  int32_t xLast = (width - 1) / 8 * 8;
  if (region.width <= xLast)
    return -1;
  int32_t wLast = std::min(8, region.width - xLast);
  int32_t stride = 0;
  const uint8_t* held = JOIPixel_HeldRows(src, firstRow, h, xLast + wLast, &stride);
  if (!held)
    return -1;
  for (int32_t x = 0; x < width;) {
    int n = std::min<int32_t>(JMaxMcuRun, (width - x + 7) / 8);
    // The blocks of the run that need no padding, straight from the rows; then the padded one.
    int whole = h == 8 ? std::min<int32_t>(n, (region.width - x) / 8) : 0;
    JDCT_ForwardRow(dst, 0, held + x, stride, whole, blocks);
    for (int i = whole; i < n; ++i) {
      int32_t bx = x + 8 * i;
      alignas(32) uint8_t tile[64];
      int w = std::min(8, region.width - bx);
      for (int y = 0; y < 8; ++y) {
        const uint8_t* s = held + static_cast<ptrdiff_t>(stride) * std::min(y, h - 1) + bx;
        std::memcpy(tile + 8 * y, s, static_cast<size_t>(w));
        std::memset(tile + 8 * y + w, s[w - 1], static_cast<size_t>(8 - w));
      }
      JDCT_ForwardRow(dst, 0, tile, 8, 1, blocks + 64 * i);
    }
    if (!JCmpImage_EncodeMcuRun(dst, blocks, n))
      return 0;
    x += 8 * n;
  }
  return 1;
}
