// Huffman coding of quantised coefficient blocks (baseline) and of sample rows (lossless),
// with restart intervals.
#pragma once

#include <cstdint>

struct _JCmpImage;
struct _JSampleBlock;

void JHuffman_InitEncoder(_JCmpImage* image);
void JHuffman_InitDecoder(_JCmpImage* image);
void JHuffman_TermEncoder(_JCmpImage* image);
void JHuffman_TermDecoder(_JCmpImage* image);
int JHuffman_Encode(_JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* components);
// `mcus` MCUs of an interleaved scan, each of `count` blocks (with the same flags and
// components), one after another in `blocks`: the bits of that many JHuffman_Encode calls.
int JHuffman_EncodeMcus(_JCmpImage* image, int16_t* blocks, int mcus, int count,
                        const uint8_t* direct, const uint8_t* components);
int JHuffman_Decode(_JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* components);
int JHuffman_EncodeLL(_JCmpImage* image, _JSampleBlock* buffer, int current, int previous,
                      int32_t row);
int JHuffman_DecodeLL(_JCmpImage* image, _JSampleBlock* buffer, int current, int previous,
                      int32_t row);
