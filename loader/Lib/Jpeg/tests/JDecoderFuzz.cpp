// Fuzz target: decodes arbitrary bytes as a whole picture (baseline or lossless) into memory,
// at the plain kernel level and at the best one this processor runs; the two must agree on
// every sample, on where decoding stopped and on the error number, or the run stops.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JKernel.h"
#include "JOrgImage.h"

namespace {

struct Outcome {
  int32_t row = -1;  // where the row loop stopped; -1 when no picture was decoded
  int error = 0;
  std::vector<uint8_t> pixels;
};

Outcome Decode(const uint8_t* data, size_t size, int level) {
  JKernel_SetLevel(level);
  JPEGClearError();
  Outcome result;
  std::vector<uint8_t> bytes(data, data + size);
  _JStream* s = JStream_CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetStream(image, s);
  bool ok = JCmpImage_BeginDecompress(image);
  if (ok && image->process == JP_Lossless) {
    // Lossless streams carry no colour space of their own.
    JCmpImage_ChangeClass(image, JFF_ZOPH);
    if (image->colorSpace == JColorUnknown)
      image->colorSpace = image->numComponents == 1 ? JColorFour : JColorRGB;
  }
  ok = ok && JCmpImage_Prepare(image, 0);
  uint64_t samples = ok ? uint64_t{image->size.width} * image->size.height * image->numComponents : 0;
  if (ok && samples > 0 && samples <= (1u << 22)) {
    result.pixels.assign(samples, 0);
    _JStream* out = JStream_CreateFromMemory(result.pixels.data(), static_cast<int32_t>(samples));
    JOrgImage* org = JOrgImage_Create(IFF_Pixel);
    JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
    JOrgImage_SetSize(org, image->size);
    JOrgImage_SetNumComponents(org, image->numComponents);
    if (org->cls->Validate(org, 1) && org->cls->InitWrite(org, image->process, 8 * image->maxV)) {
      int32_t row = 0;
      if (image->process == JP_Lossless) {
        LosslessDecompressor(image, org, &row);
      } else {
        while (row < static_cast<int32_t>(image->size.height) &&
               BaselineDecompressorOneBlockLine(image, org, &row, 0)) {
        }
      }
      result.row = row;
      org->cls->TermWrite(org);
    }
    JOrgImage_Delete(org);
    JStream_Delete(out);
  }
  result.error = JPEGErrorNo();
  JCmpImage_EndDecompress(image);
  JCmpImage_Delete(image);
  JStream_Delete(s);
  JPEGClearError();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = JPEGInit(1) == 1;
  (void)started;
  Outcome plain = Decode(data, size, JKernelPlain);
  Outcome best = Decode(data, size, JKernel_Best());
  if (plain.row != best.row || plain.error != best.error || plain.pixels != best.pixels) {
    std::fprintf(stderr, "levels disagree: rows %d/%d, errors %d/%d, samples %s\n", plain.row,
                 best.row, plain.error, best.error, plain.pixels == best.pixels ? "alike" : "differ");
    std::abort();
  }
  return 0;
}
