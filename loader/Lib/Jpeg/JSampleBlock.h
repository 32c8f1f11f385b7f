// Working buffers of 8-bit samples: up to four planes of one size, with the part that holds
// valid samples and the block's place in the image.
#pragma once

#include <cstdint>

#include "JTypes.h"

struct _JSampleBlock {
  int16_t numComponents;
  int32_t logicalWidth;
  int32_t logicalHeight;
  int32_t physicalWidth;
  int32_t physicalHeight;
  int32_t x;
  int32_t y;
  uint8_t* planes[4];
};

typedef _JSampleBlock JSampleBlock;

JSampleBlock* JSampleBlock_Create(int16_t components, ImgSize logicalSize);
void JSampleBlock_Delete(JSampleBlock* block);
void JSampleBlock_FillHPad(JSampleBlock* block);
void JSampleBlock_FillVPad(JSampleBlock* block);
void JSampleBlock_FillPad(JSampleBlock* block);
void JSampleBlock_Describe(JSampleBlock* block);
