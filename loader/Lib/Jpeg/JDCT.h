// Integer forward and inverse DCT of 8x8 blocks and the MCU transform between a sample
// block and the coefficient blocks of one MCU.
#pragma once

#include <cstdint>

struct _JCmpImage;
struct _JSampleBlock;

int JDCT_Init();
void JDCT_Term();
void JDCT_Forward(int16_t* block);
void JDCT_Inverse(int16_t* block);
int JMCU_Encode(_JCmpImage* image, _JSampleBlock* samples, int16_t* blocks);
int JMCU_Decode(_JCmpImage* image, _JSampleBlock* samples, int16_t* blocks);
