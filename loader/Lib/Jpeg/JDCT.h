// Integer forward and inverse DCT of 8x8 blocks and the MCU transform between a sample
// block and the coefficient blocks of one MCU.
#pragma once

#include <cstdint>

struct _JCmpImage;
struct _JSampleBlock;
struct JQTable;

int JDCT_Init();
void JDCT_Term();
void JDCT_Forward(int16_t* block);
void JDCT_Inverse(int16_t* block);
int JMCU_Encode(_JCmpImage* image, _JSampleBlock* samples, int16_t* blocks);
// The blocks of one MCU of a sample block as JMCU_Encode walks them, with their quantisation
// tables: worked out once (JMCU_PlanEncode) for many MCUs read into the same sample block while
// the image's tables stay as they are (the MCUs of one row), then each MCU transformed with
// JMCU_EncodePlanned, which gives the coefficients JMCU_Encode gives.
struct JMcuPlan {
  int count;
  int stride;
  int level;
  const uint8_t* src[64];
  const JQTable* table[64];
  int16_t tableId[64];
};
void JMCU_PlanEncode(_JCmpImage* image, const _JSampleBlock* samples, JMcuPlan* plan);
void JMCU_EncodePlanned(_JCmpImage* image, const JMcuPlan* plan, int16_t* blocks);
int JMCU_Decode(_JCmpImage* image, _JSampleBlock* samples, int16_t* blocks);
// The coefficients JMCU_Encode gives each of `count` blocks of component `component` lying side
// by side: block i from the 8 x 8 samples at `samples` + 8 i (rows `stride` bytes apart) into
// the 64 values at `out` + 64 i, at the kernel level in use.
void JDCT_ForwardRow(_JCmpImage* image, int component, const uint8_t* samples, int stride,
                     int count, int16_t* out);
// The samples JMCU_Decode gives each of `count` blocks of dequantised coefficients (64 values
// apiece, one after another), at the kernel level in use: block i into the 8 x 8 samples at
// `out` + 8 i, rows `stride` bytes apart.
void JDCT_InverseRow(const int16_t* blocks, int count, uint8_t* out, int stride);
