// Drivers that move image data between an uncompressed image and a compressed image: the
// baseline ones one row of MCUs per call, the lossless ones all rows of the uncompressed
// image in one call.
#pragma once

#include <cstdint>

struct _JCmpImage;
struct _JOrgImage;

int BaselineCompressorOneBlockLine(_JOrgImage* source, _JCmpImage* target, int32_t* row,
                                   int32_t rowOffset);
int BaselineDecompressorOneBlockLine(_JCmpImage* source, _JOrgImage* target, int32_t* row,
                                     int32_t rowOffset);
int LosslessCompressor(_JOrgImage* source, _JCmpImage* target, int32_t* row);
int LosslessDecompressor(_JCmpImage* source, _JOrgImage* target, int32_t* row);
int AllocLosslessBuffer();
void FreeLosslessBuffer();
