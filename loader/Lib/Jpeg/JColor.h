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
