/*
 * Runs the codec's drivers for the tests, from samples in memory or a stream to JPEG bytes and
 * back again. To encode, a compressed image is configured over an output stream, a raw image is
 * laid over the input samples, both are checked and prepared, and the driver is called until the
 * picture is done. Decoding follows the same path the other way, but the header has to be read
 * first because it supplies the size of the raw image. Streams and images made here are deleted
 * here, while an input stream passed in stays with the caller. Two further helpers supply kernel
 * levels and a repeatable picture for comparing them.
 */
#include "JpegEncodeHelper.h"

#include <cstring>

#include "JCodecFrame.h"
#include "JDriver.h"
#include "JKernel.h"
#include "JOrgImage.h"

namespace jpegtest {

// Returns null when the image cannot be created. The caller owns the result and still has to call
// JCmpImage_Prepare, so settings can be changed in between.
JCmpImage* MakeEncoder(_JStream* stream, int width, int height, const EncodeOptions& o) {
  JCmpImage* image = JCmpImage_Create(o.format);
  if (!image)
    return nullptr;
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, stream);
  JCmpImage_SetProcess(image, JP_Baseline);
  JCmpImage_SetColorSpace(image, o.colorSpace);
  JCmpImage_SetInterleave(image, o.interleave);
  JCmpImage_SetRestartIntervalRows(image, o.restartRows);
  JCmpImage_SetRestartInterval(image, o.restartMcus);
  int16_t lum[64];
  int16_t chrom[64];
  // Scaling for the quality rewrites the table in place, so it is done on copies. The shared
  // sample tables would otherwise change from one call to the next.
  std::memcpy(lum, luminanceQTableSample, sizeof lum);
  std::memcpy(chrom, chrominanceQTableSample, sizeof chrom);
  JPEGSet_QTable_Scale(lum, static_cast<int16_t>(o.quality));
  JPEGSet_QTable_Scale(chrom, static_cast<int16_t>(o.quality));
  JPEGRegisterQTable(image, lum, 0);
  JPEGRegisterQTable(image, chrom, 1);
  // The returned numbers, not the slots passed in, are what the components are tied to below.
  int16_t dc0 = JPEGRegisterHTable(image, &luminanceDCHTableSample, JHC_DC, 0);
  int16_t ac0 = JPEGRegisterHTable(image, &luminanceACHTableSample, JHC_AC, 0);
  int16_t dc1 = JPEGRegisterHTable(image, &chrominanceDCHTableSample, JHC_DC, 1);
  int16_t ac1 = JPEGRegisterHTable(image, &chrominanceACHTableSample, JHC_AC, 1);
  // image->numComponents must be settled by now, or components would be left without tables.
  for (int16_t c = 0; c < image->numComponents; ++c) {
    // The first component alone takes the factors from the options, along with table set 0; the
    // others stay at 1 x 1 and share set 1. With 2 x 2 and three components, one MCU holds 4 + 1 +
    // 1 = 6 blocks.
    JSamplingFactor f = {1, 1};
    if (c == 0)
      f = {static_cast<uint8_t>(o.h0), static_cast<uint8_t>(o.v0)};
    JCmpImage_SetSamplingFactor(image, c, f);
    JCmpImage_SetQTable(image, c, c == 0 ? 0 : 1);
    JCmpImage_SetHTable(image, c, c == 0 ? dc0 : dc1, c == 0 ? ac0 : ac1);
  }
  JCmpImage_SetOverallSize(image, ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  JCmpImage_SetResolution(image, o.resolution);
  return image;
}

// The hook `beforePrepare` runs once the options are applied but before anything is validated or
// prepared, which lets a test override single settings.
std::vector<uint8_t> EncodeBaseline(const std::vector<uint8_t>& samples, int width, int height,
                                    const EncodeOptions& o, void (*beforePrepare)(JCmpImage*)) {
  std::vector<uint8_t> result;
  _JStream* out = JStream_CreateExtensibleMemory(4096, 65536);
  // The memory stream takes a writable pointer, so it is given a copy. That copy has to outlive
  // `in`.
  std::vector<uint8_t> pixels = samples;
  _JStream* in = JStream_CreateFromMemory(pixels.data(), static_cast<int32_t>(pixels.size()));
  JCmpImage* image = MakeEncoder(out, width, height, o);
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  int n = image->numComponents;
  JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  JOrgImage_SetNumComponents(org, static_cast<int16_t>(n));
  if (beforePrepare)
    beforePrepare(image);
  // The steps depend on each other and stop at the first failure, so compression does not begin on
  // an image that was not prepared.
  bool ok = org->cls->Validate(org, 1) && JCmpImage_Prepare(image, 1) &&
            org->cls->InitRead(org) && JCmpImage_BeginCompress(image);
  int32_t row = 0;
  // The driver codes one line of blocks per call and moves `row` on; a negative row marks the end
  // of the picture.
  while (ok && row >= 0)
    ok = BaselineCompressorOneBlockLine(org, image, &row, 0) != 0;
  // EndCompress runs after a failure as well, but its result counts only if everything before it
  // worked.
  if (ok)
    ok = JCmpImage_EndCompress(image) != 0;
  else
    JCmpImage_EndCompress(image);
  // The bytes are copied out before the stream that holds them is deleted, and only after
  // EndCompress has finished the data.
  if (ok)
    result.assign(out->base, out->base + JStream_WrittenBytes(out));
  org->cls->TermRead(org);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(in);
  JStream_Delete(out);
  return result;
}

// With `lossless` set, the restart interval is the one option used from `o`; colour space, format
// and predictor are fixed here.
std::vector<uint8_t> EncodeFromStream(_JStream* input, int width, int height,
                                      const EncodeOptions& o, bool lossless, bool prepareBuffer) {
  std::vector<uint8_t> result;
  _JStream* out = JStream_CreateExtensibleMemory(4096, 65536);
  JCmpImage* image = nullptr;
  if (lossless) {
    image = JCmpImage_Create(JFF_ZOPH);
    JCmpImage_SetStream(image, out);
    JCmpImage_SetProcess(image, JP_Lossless);
    JCmpImage_SetColorSpace(image, JColorRGB);
    JCmpImage_SetPredictor(image, 1);
    JCmpImage_SetRestartInterval(image, o.restartMcus);  // a whole number of rows
    // One DC table serves the three components, and -1 stands in place of an AC table since this
    // path registers none. No quantisation table is set either.
    int16_t dc = JPEGRegisterHTable(image, &luminanceDCHTableSample, JHC_DC, 0);
    for (int16_t c = 0; c < 3; ++c)
      JCmpImage_SetHTable(image, c, dc, -1);
    JCmpImage_SetOverallSize(image, ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  } else {
    image = MakeEncoder(out, width, height, o);
  }
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {input, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  JOrgImage_SetNumComponents(org, 3);
  JProcess process = lossless ? JP_Lossless : JP_Baseline;
  // PrepareBuffer must come after Prepare, as its line count uses maxV: with a vertical factor of
  // 2 it is 8 * 2 = 16 lines, one row of MCUs.
  bool ok = org->cls->Validate(org, 1) && JCmpImage_Prepare(image, 1) &&
            org->cls->InitRead(org) &&
            (!prepareBuffer || org->cls->PrepareBuffer(org, process, 8 * image->maxV)) &&
            JCmpImage_BeginCompress(image);
  int32_t row = 0;
  if (lossless) {
    // Unlike the baseline driver, this one is called once for the whole picture.
    ok = ok && LosslessCompressor(org, image, &row);
  } else {
    while (ok && row >= 0)
      ok = BaselineCompressorOneBlockLine(org, image, &row, 0) != 0;
  }
  // EndCompress stands on the left of && so that it runs even when `ok` is already false.
  ok = JCmpImage_EndCompress(image) && ok;
  if (ok)
    result.assign(out->base, out->base + JStream_WrittenBytes(out));
  org->cls->TermRead(org);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(out);
  return result;
}

bool DecodeBaseline(const std::vector<uint8_t>& jpeg, int* width, int* height, int* components,
                    std::vector<uint8_t>* samples) {
  std::vector<uint8_t> bytes = jpeg;
  _JStream* in = JStream_CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The stream is left alone by the call, so it is deleted here, while `bytes` still exists.
  bool ok = DecodeBaselineFrom(in, width, height, components, samples);
  JStream_Delete(in);
  return ok;
}

// The size outputs are written as soon as the header is accepted, so they may have changed even
// when the result is false. A file that is not baseline is refused before any samples are
// allocated.
bool DecodeBaselineFrom(_JStream* in, int* width, int* height, int* components,
                        std::vector<uint8_t>* samples) {
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, in);
  bool ok = JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0) &&
            image->process == JP_Baseline;
  JOrgImage* org = nullptr;
  _JStream* out = nullptr;
  if (ok) {
    *width = static_cast<int>(image->size.width);
    *height = static_cast<int>(image->size.height);
    *components = image->numComponents;
    // The buffer gets its full size before the output stream points into it; resizing it later
    // would leave that stream with a stale pointer.
    samples->assign(static_cast<size_t>(*width) * *height * *components, 0);
    out = JStream_CreateFromMemory(samples->data(), static_cast<int32_t>(samples->size()));
    org = JOrgImage_Create(IFF_Pixel);
    JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
    JOrgImage_SetSize(org, *JCmpImage_GetOverallSize(image));
    JOrgImage_SetNumComponents(org, image->numComponents);
    ok = org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, 8 * image->maxV);
    int32_t row = 0;
    // Here the end is reached when `row` arrives at the height, not by a negative value as in the
    // encoder loops.
    while (ok && row < *height)
      ok = BaselineDecompressorOneBlockLine(image, org, &row, 0) != 0;
    org->cls->TermWrite(org);
  }
  JCmpImage_EndDecompress(image);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(out);
  // The codec's error number must also be 10000, so a decode can be reported as failed even though
  // its calls returned success.
  return ok && JPEGErrorNo() == 10000;
}

// The comparison relies on the level constants rising with capability: a best level above AVX2
// still includes AVX2.
std::vector<int> FastKernelLevels() {
  std::vector<int> levels{JKernelVector};
  if (JKernel_Best() >= JKernelAvx2)
    levels.push_back(JKernelAvx2);
  return levels;
}

// The generator moves on once per sample, so the seed and dimensions fix the picture completely.
std::vector<uint8_t> KernelPicture(int width, int height, int components, unsigned seed) {
  std::vector<uint8_t> v(static_cast<size_t>(width) * height * components);
  unsigned state = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        state = state * 1103515245u + 12345u;
        int noise = static_cast<int>((state >> 16) % 41) - 20;
        // Component 0 is a ramp across the width: at width 16, x = 5 gives 5 * 255 / 15 = 85.
        // Component 1 is a checkerboard of 3 x 2 cells holding 0 or 255. The rest combine a
        // vertical ramp with x * 40 and can go far beyond 255, which the final clamp cuts off. A
        // width or height of 1 divides by 1 instead of 0.
        int value = c == 0 ? x * 255 / (width > 1 ? width - 1 : 1)
                  : c == 1 ? ((x / 3 + y / 2) & 1) * 255
                           : (y * 255 / (height > 1 ? height - 1 : 1)) ^ (x * 40);
        // Every eleventh diagonal is forced to an extreme. Noise of -20 to 20 is still added
        // afterwards, so about half of these samples are clamped back to exactly 0 or 255.
        if ((x + y) % 11 == 0)
          value = (state >> 24) & 1 ? 0 : 255;
        value += noise;
        v[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
  return v;
}

}  // namespace jpegtest
