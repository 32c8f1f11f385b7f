#include "JColor.h"

#include "JCodecFrame.h"
#include "JMemory.h"

namespace {

int g_useCount = 0;
int32_t* g_forward = nullptr;  // 9 tables of 256: rY gY bY rCb gCb bCb(=rCr) gCr bCr, spare
int32_t* g_inverse = nullptr;  // 4 tables of 256: CrR CbB CrG CbG

enum { RY, GY, BY, RCB, GCB, BCB, GCR, BCR };
enum { CRR, CBB, CRG, CBG };

inline int32_t* F(int t) { return g_forward + 256 * t; }
inline int32_t* I(int t) { return g_inverse + 256 * t; }

void ToYcc(uint8_t& a, uint8_t& b, uint8_t& c, int r, int g, int bl) {
  a = static_cast<uint8_t>((F(RY)[r] + F(GY)[g] + F(BY)[bl]) >> 16);
  b = static_cast<uint8_t>((F(RCB)[r] + F(GCB)[g] + F(BCB)[bl]) >> 16);
  c = static_cast<uint8_t>((F(BCB)[r] + F(GCR)[g] + F(BCR)[bl]) >> 16);
}

void FromYcc(int y, int cb, int cr, int& r, int& g, int& b) {
  r = JClipTable[y + I(CRR)[cr]];
  g = JClipTable[y + ((I(CBG)[cb] + I(CRG)[cr]) >> 16)];
  b = JClipTable[y + I(CBB)[cb]];
}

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

void JColor_Rgb2Ycc(JSampleBlock* b) {
  int n = b->logicalWidth * b->logicalHeight;
  uint8_t* p0 = b->planes[0];
  uint8_t* p1 = b->planes[1];
  uint8_t* p2 = b->planes[2];
  for (int k = 0; k < n; ++k)
    ToYcc(p0[k], p1[k], p2[k], p0[k], p1[k], p2[k]);
}

void JColor_Cmy2Ycc(JSampleBlock* b) {
  int n = b->logicalWidth * b->logicalHeight;
  uint8_t* p0 = b->planes[0];
  uint8_t* p1 = b->planes[1];
  uint8_t* p2 = b->planes[2];
  for (int k = 0; k < n; ++k)
    ToYcc(p0[k], p1[k], p2[k], 255 - p0[k], 255 - p1[k], 255 - p2[k]);
}

void JColor_Ycc2Rgb(JSampleBlock* b) {
  int n = b->logicalWidth * b->logicalHeight;
  uint8_t* p0 = b->planes[0];
  uint8_t* p1 = b->planes[1];
  uint8_t* p2 = b->planes[2];
  for (int k = 0; k < n; ++k) {
    int r, g, bl;
    FromYcc(p0[k], p1[k], p2[k], r, g, bl);
    p0[k] = static_cast<uint8_t>(r);
    p1[k] = static_cast<uint8_t>(g);
    p2[k] = static_cast<uint8_t>(bl);
  }
}

void JColor_Ycc2Cmy(JSampleBlock* b) {
  int n = b->logicalWidth * b->logicalHeight;
  uint8_t* p0 = b->planes[0];
  uint8_t* p1 = b->planes[1];
  uint8_t* p2 = b->planes[2];
  for (int k = 0; k < n; ++k) {
    int r, g, bl;
    FromYcc(p0[k], p1[k], p2[k], r, g, bl);
    p0[k] = static_cast<uint8_t>(255 - r);
    p1[k] = static_cast<uint8_t>(255 - g);
    p2[k] = static_cast<uint8_t>(255 - bl);
  }
}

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

void JUpsample_HDoubleVFull(JSampleBlock* b, int16_t c) {
  int w = b->logicalWidth;
  for (int y = 0; y < b->logicalHeight; ++y)
    Double(b->planes[c] + y * w, w / 2, 1);
}

void JUpsample_HFullVDouble(JSampleBlock* b, int16_t c) {
  int w = b->logicalWidth;
  for (int x = 0; x < w; ++x)
    Double(b->planes[c] + x, b->logicalHeight / 2, w);
}

void JUpsample_HDoubleVDouble(JSampleBlock* b, int16_t c) {
  int w = b->logicalWidth;
  for (int y = 0; y < b->logicalHeight / 2; ++y)
    Double(b->planes[c] + y * w, w / 2, 1);
  for (int x = 0; x < w; ++x)
    Double(b->planes[c] + x, b->logicalHeight / 2, w);
}
