#include "JDriver.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JColor.h"
#include "JDCT.h"
#include "JEncodeRow.h"
#include "JHuffman.h"
#include "JOrgImage.h"
#include "JSampleBlock.h"

namespace {

JSampleBlock* g_lineBuffer = nullptr;

}  // namespace

int AllocLosslessBuffer() {
  if (g_lineBuffer)
    return 1;
  g_lineBuffer = JSampleBlock_Create(4, ImgSize{65536, 2});
  return g_lineBuffer ? 1 : 0;
}

void FreeLosslessBuffer() {
  JSampleBlock_Delete(g_lineBuffer);
  g_lineBuffer = nullptr;
}

int BaselineCompressorOneBlockLine(JOrgImage* src, JCmpImage* dst, int32_t* row,
                                   int32_t offset) {
  void (*convert)(JSampleBlock*) = dst->colorSpace == JColorYCbCr ? JColor_Rgb2Ycc
                                   : dst->colorSpace == JColorCMY ? JColor_Cmy2Ycc
                                                                 : nullptr;
  int32_t height = static_cast<int32_t>(dst->size.height);
  int32_t width = static_cast<int32_t>(dst->size.width);
  if (*row >= height) {
    *row = -1;
    return 1;
  }
  int mw = 8 * dst->maxH;
  int mh = 8 * dst->maxV;
  if (src->numComponents != dst->numComponents || src->numComponents < 1) {
    _JError(JE_UnsupportedComponentCount);
    return 0;
  }
  if (src->numComponents > 4 || mw > 16 || mh > 16)
    return 0;
  int16_t blocks[JMaxBlocksPerMCU * 64];
  int ok = 1;
  int32_t k = std::min(height - *row, mh);
  int32_t first = *row - offset;
  if (!src->cls->InitRowBlock(src, first, k))
    ok = 0;
  *row += mh;
  bool lastRow = *row >= height;
  // Interleaved RGB or grey held in memory goes through the one-pass forms; everything else,
  // and every row at the plain kernel level, through the steps below.
  int direct = ok ? JEncodeRow_Rgb(src, dst, first, lastRow) : -1;
  if (direct < 0 && ok)
    direct = JEncodeRow_Grey(src, dst, first, lastRow, blocks);
  if (direct >= 0) {
    ok = direct;
  } else if (ok) {
    // A zeroed block of the size JSampleBlock_Create makes, on the stack.
    alignas(32) uint8_t storage[4 * 16 * 16];
    std::memset(storage, 0, sizeof storage);
    JSampleBlock block;
    JSampleBlock* b = &block;
    b->numComponents = src->numComponents;
    b->logicalWidth = mw;
    b->logicalHeight = mh;
    b->physicalWidth = 0;
    b->physicalHeight = 0;
    b->x = 0;
    b->y = first;
    for (int c = 0; c < 4; ++c)
      b->planes[c] = c < b->numComponents ? storage + mw * mh * c : nullptr;
    JMcuPlan plan;  // the same planes for every MCU of the row
    JMCU_PlanEncode(dst, b, &plan);
    for (int32_t x = 0; ok && x < width; x += mw) {
      b->x = x;
      if (!src->cls->ReadBlock(src, b)) {
        ok = 0;
        break;
      }
      if (convert && b->numComponents >= 3)
        convert(b);
      if (lastRow || x + mw >= width)
        JSampleBlock_FillPad(b);
      for (int c = 0; c < dst->numComponents; ++c)
        if (dst->components[c].downsample)
          dst->components[c].downsample(b, static_cast<int16_t>(c));
      JMCU_EncodePlanned(dst, &plan, blocks);
      if (!dst->cls->EncodeBlocks(dst, blocks))
        ok = 0;
    }
  }
  if (ok && !dst->cls->EncodePostponed(dst))
    ok = 0;
  if (ok && !src->cls->TermRowBlock(src))
    ok = 0;
  return ok;
}

namespace {

// The one-pass writer of this picture's MCUs where its components, colours and kernel level
// have one; null otherwise.
JMcuToPixelsFn McuWriterOf(const JCmpImage* src) {
  if (src->numComponents != 3 ||
      (src->colorSpace != JColorYCbCr && src->colorSpace != JColorCMY))
    return nullptr;
  const JComponent* c = src->components;
  if (c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1)
    return nullptr;
  return JColor_McuToPixels(c[0].h, c[0].v);
}

// A row of MCUs of one block each (a grey picture, mostly) decoded in runs of MCUs, each
// block transformed straight into the output rows `stride` bytes apart (`out`: the row's first
// sample), as JMCU_Decode and WriteBlock put it there; a block the output holds only in part
// (the last across when the picture is narrower, all of a shorter last row) goes through the
// sample block's plane.
int DecodeRowInRuns(JCmpImage* src, JSampleBlock* b, uint8_t* out, int32_t stride,
                    int32_t outWidth, int16_t* blocks) {
  int32_t width = static_cast<int32_t>(src->size.width);
  int32_t h = b->physicalHeight;
  for (int32_t x = 0; x < width;) {
    int n = JCmpImage_McuRunLength(src, (width - x + 7) / 8);
    if (!JCmpImage_DecodeMcuRun(src, blocks, n))
      return 0;
    int whole = 0;  // blocks of the run written in full: inside the picture and the rows
    if (h == 8)
      whole = std::max(0, std::min(n, (std::min(width, outWidth) - x) / 8));
    JDCT_InverseRow(blocks, whole, out + x, stride);
    for (int i = whole; i < n; ++i) {
      int32_t bx = x + 8 * i;
      int32_t w = std::min({8, width - bx, outWidth - bx});
      if (w <= 0)
        continue;
      JDCT_InverseRow(blocks + 64 * i, 1, b->planes[0], b->logicalWidth);
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(out + static_cast<ptrdiff_t>(stride) * y + bx,
                    b->planes[0] + b->logicalWidth * y, static_cast<size_t>(w));
    }
    x += 8 * n;
  }
  return 1;
}

}  // namespace

int BaselineDecompressorOneBlockLine(JCmpImage* src, JOrgImage* dst, int32_t* row,
                                     int32_t offset) {
  void (*convert)(JSampleBlock*) = src->colorSpace == JColorYCbCr ? JColor_Ycc2Rgb
                                   : src->colorSpace == JColorCMY ? JColor_Ycc2Cmy
                                                                 : nullptr;
  int32_t height = static_cast<int32_t>(src->size.height);
  int32_t width = static_cast<int32_t>(src->size.width);
  int mw = 8 * src->maxH;
  int mh = 8 * src->maxV;
  if (src->numComponents < 1 || src->numComponents > 4)
    return 0;
  // An MCU is 8 or 16 samples each way once the image is prepared; anything else would never
  // end the row (or overrun the samples below).
  if (mw < 8 || mw > 16 || mh < 8 || mh > 16) {
    _JError(JE_BadSamplingFactor);
    return 0;
  }
  // The MCU's samples on the stack: up to four planes of 16 x 16.
  alignas(32) uint8_t samples[4 * 16 * 16];
  std::memset(samples, 0, sizeof samples);
  JSampleBlock block{};
  JSampleBlock* b = &block;
  b->numComponents = src->numComponents;
  b->logicalWidth = mw;
  b->logicalHeight = mh;
  for (int c = 0; c < b->numComponents; ++c)
    b->planes[c] = samples + mw * mh * c;
  static_assert(JMaxMcuRun <= JMaxBlocksPerMCU, "a run of MCUs fits the blocks of one");
  alignas(32) int16_t blocks[JMaxBlocksPerMCU * 64];
  int ok = 1;
  if (*row < height) {
    b->y = *row;
    b->physicalHeight = std::min(height - *row, mh);
    // Every byte of the row block is written below where the output holds pixels of the
    // picture's samples no wider than the picture.
    dst->wholeRows = dst->cls->WriteBlock == JOIPixel_WriteBlock &&
                     dst->numComponents == src->numComponents &&
                     static_cast<int32_t>(dst->size.width) <= width;
    if (!src->cls->DecodePostponed(src) ||
        !dst->cls->InitRowBlock(dst, *row - offset, b->physicalHeight))
      ok = 0;
    dst->wholeRows = 0;
    int32_t outWidth = static_cast<int32_t>(dst->size.width);
    // One component of one block per MCU into grey output rows held in memory: in runs, at
    // every kernel level (the entropy decoder then meets the same calls at each, so that its
    // plain form stays the reference of the others even where a call's blocks are dealt with
    // together; the plane and separate layouts keep the steps below, one MCU at a time).
    if (ok && src->numComponents == 1 && dst->numComponents == 1 && JCmpImage_HasMcuRuns(src)) {
      if (uint8_t* grey = JOIPixel_HeldOutputRows(dst, *row - offset, b->physicalHeight)) {
        ok = DecodeRowInRuns(src, b, grey, outWidth, outWidth, blocks);
        if (ok && !dst->cls->TermRowBlock(dst))
          ok = 0;
        *row += mh;
        return ok;
      }
    }
    // Where the output rows lie whole in memory, the MCUs go straight into them in one pass.
    JMcuToPixelsFn writer = ok && dst->numComponents == 3 ? McuWriterOf(src) : nullptr;
    uint8_t* out = writer ? JOIPixel_HeldOutputRows(dst, *row - offset, b->physicalHeight) : nullptr;
    int32_t stride = outWidth * 3;
    int invert = src->colorSpace == JColorCMY ? 1 : 0;
    for (int32_t x = 0; ok && x < width; x += mw) {
      b->x = x;
      b->physicalWidth = std::min(width - x, mw);
      if (!src->cls->DecodeBlocks(src, blocks)) {
        ok = 0;
        break;
      }
      JMCU_Decode(src, b, blocks);
      if (out) {
        int32_t w = std::min(b->physicalWidth, outWidth - x);
        if (w > 0)
          writer(b, out + 3 * static_cast<ptrdiff_t>(x), stride, w, b->physicalHeight, invert);
        continue;
      }
      for (int c = 0; c < src->numComponents; ++c)
        if (src->components[c].upsample)
          src->components[c].upsample(b, static_cast<int16_t>(c));
      if (convert && b->numComponents >= 3)
        convert(b);
      b->y = *row - offset;
      if (!dst->cls->WriteBlock(dst, b))
        ok = 0;
      b->y = *row;
    }
    if (ok && !dst->cls->TermRowBlock(dst))
      ok = 0;
    *row += mh;
  }
  return ok;
}

int LosslessCompressor(JOrgImage* src, JCmpImage* dst, int32_t* row) {
  if (!g_lineBuffer) {
    _JError(JE_NotInitialized);
    return 0;
  }
  if (src->numComponents != dst->numComponents) {
    _JError(JE_UnsupportedComponentCount);
    return 0;
  }
  g_lineBuffer->numComponents = src->numComponents;
  int32_t rows = static_cast<int32_t>(src->size.height);
  int ok = 1;
  for (int32_t y = 0; y < rows; ++y) {
    // Rows alternate by their place in the whole image, so a band of odd height still
    // leaves its last row where the next band looks for it.
    int32_t image_row = *row + y;
    int r = image_row & 1;
    if (!src->cls->ReadRow(src, g_lineBuffer, r)) {
      ok = 0;
      break;
    }
    JHuffman_EncodeLL(dst, g_lineBuffer, r, 1 - r, image_row);
  }
  *row += rows;
  return ok;
}

int LosslessDecompressor(JCmpImage* src, JOrgImage* dst, int32_t* row) {
  if (!g_lineBuffer) {
    _JError(JE_NotInitialized);
    return 0;
  }
  if (src->numComponents != dst->numComponents) {
    _JError(JE_UnsupportedComponentCount);
    return 0;
  }
  g_lineBuffer->numComponents = src->numComponents;
  int32_t rows = static_cast<int32_t>(dst->size.height);
  int ok = 1;
  for (int32_t y = 0; y < rows; ++y) {
    int32_t image_row = *row + y;
    int r = image_row & 1;
    if (!JHuffman_DecodeLL(src, g_lineBuffer, r, 1 - r, image_row)) {
      ok = 0;
      break;
    }
    if (!dst->cls->WriteRow(dst, g_lineBuffer, r)) {
      ok = 0;
      break;
    }
  }
  *row += rows;
  return ok;
}
