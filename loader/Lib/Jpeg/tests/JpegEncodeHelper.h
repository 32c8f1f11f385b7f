// Sets up compressed images for encoding with the standard tables, and runs the baseline
// drivers over pictures held in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "JCmpImage.h"

namespace jpegtest {

struct EncodeOptions {
  JFileFormat format = JFF_JFIF;
  JColorSpace colorSpace = JColorYCbCr;
  int quality = 75;
  int h0 = 2, v0 = 2;  // factors of the first component; the others 1 x 1
  int interleave = 1;
  uint16_t restartRows = 0;
  uint16_t restartMcus = 0;
  ImgResolution resolution = {1, 72, 72};
};

// A compressed image over `stream` with tables, factors and size set (not yet prepared).
JCmpImage* MakeEncoder(_JStream* stream, int width, int height, const EncodeOptions& o);

// Encodes interleaved samples (width x height x components) into a JPEG byte string with
// the baseline drivers; empty on failure (the codec's error number tells why).
std::vector<uint8_t> EncodeBaseline(const std::vector<uint8_t>& samples, int width, int height,
                                    const EncodeOptions& o,
                                    void (*beforePrepare)(JCmpImage*) = nullptr);

// Encodes interleaved RGB samples read from `input` (any kind of stream) with the baseline
// drivers, or with the lossless one (predictor 1) when `lossless`; `prepareBuffer` calls the
// layout's PrepareBuffer after InitRead as some callers do. Empty on failure.
std::vector<uint8_t> EncodeFromStream(_JStream* input, int width, int height,
                                      const EncodeOptions& o, bool lossless, bool prepareBuffer);

// The kernel levels above the plain one that this processor runs: the levels every fast
// path is compared at against the plain reference.
std::vector<int> FastKernelLevels();

// Interleaved samples (width x height x components) with gradients, hard edges, noise and
// both extremes, the same for the same seed.
std::vector<uint8_t> KernelPicture(int width, int height, int components, unsigned seed);

// Decodes a baseline JPEG byte string into interleaved samples; false on failure.
bool DecodeBaseline(const std::vector<uint8_t>& jpeg, int* width, int* height, int* components,
                    std::vector<uint8_t>* samples);
// The same from any kind of stream (left to the caller).
bool DecodeBaselineFrom(_JStream* in, int* width, int* height, int* components,
                        std::vector<uint8_t>* samples);

}  // namespace jpegtest
