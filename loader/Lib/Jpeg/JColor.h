// Table-driven colour conversion of sample blocks and the in-place chroma resampling of one
// component plane.
#pragma once

#include <cstdint>

#include "JSampleBlock.h"

int JColor_Init();
void JColor_Term();
void JColor_Rgb2Ycc(JSampleBlock* block);
void JColor_Cmy2Ycc(JSampleBlock* block);
void JColor_Ycc2Rgb(JSampleBlock* block);
void JColor_Ycc2Cmy(JSampleBlock* block);
void JColor_Ycc2Gray(JSampleBlock* block);
uint8_t JColor_Rgb2Gray(uint8_t r, uint8_t g, uint8_t b);
void JColor_Rgb2Gray(const uint8_t* source, uint16_t count, uint16_t step, uint16_t distance,
                     uint8_t* destination);

void JDownsample_HHalfVFull(JSampleBlock* block, int16_t component);
void JDownsample_HFullVHalf(JSampleBlock* block, int16_t component);
void JDownsample_HHalfVHalf(JSampleBlock* block, int16_t component);
void JUpsample_HDoubleVFull(JSampleBlock* block, int16_t component);
void JUpsample_HFullVDouble(JSampleBlock* block, int16_t component);
void JUpsample_HDoubleVDouble(JSampleBlock* block, int16_t component);

// One decoded MCU of three components, the first at `hFactor` x `vFactor` and the other two at
// 1 x 1 (the luma in plane 0, the chroma in the top-left corners of planes 1 and 2), to
// interleaved pixels: the chroma resampled (where its factors are less), the colours converted
// and `width` x `height` triples stored at `dst`, rows `stride` bytes apart. The bytes are those of the resampling
// functions, JColor_Ycc2Rgb (JColor_Ycc2Cmy when `invert`) and the pixel layout's interleaving
// done in turn.
typedef void (*JMcuToPixelsFn)(const JSampleBlock* block, uint8_t* dst, int32_t stride,
                               int32_t width, int32_t height, int invert);
// The one-pass form for these factors at the kernel level in use; null where there is none
// (the caller then goes through the separate steps).
JMcuToPixelsFn JColor_McuToPixels(int hFactor, int vFactor);
