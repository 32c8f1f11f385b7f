// The baseline encoder's common cases in one pass: a row of MCUs read straight from
// interleaved RGB (or grey) samples held in memory (a memory block or the read window over a file),
// converted to YCbCr and downsampled into the planes the forward transform reads, with no
// sample block per call and the padding of edge MCUs done once on their RGB samples. It
// gives exactly the samples of the general path (ReadBlock, JColor_Rgb2Ycc, FillPad, the
// components' downsampling), which the plain kernel level always takes.
#pragma once

#include <cstdint>

struct _JOrgImage;
struct _JCmpImage;
struct _JSampleBlock;

// Encodes the row of MCUs whose first row is `firstRow` of the source's row blocks (its row
// block already set up by InitRowBlock), `lastRow` when it is the picture's last one.
// Answers -1 without doing anything when this row does not fit the common case (the caller
// takes the general path), else 1, or 0 when coding the blocks failed. The MCUs are coded a
// few at a time (JCmpImage_EncodeMcus).
int JEncodeRow_Rgb(_JOrgImage* source, _JCmpImage* image, int32_t firstRow, bool lastRow);

// The same for a picture of one component with one block per MCU (grey): each whole block
// transformed straight from the rows held in memory, edge blocks padded as the general path
// pads them, and runs of MCUs coded with one call (JCmpImage_EncodeMcuRun; `blocks` holds the
// coefficients of JMaxMcuRun blocks). The same answers.
int JEncodeRow_Grey(_JOrgImage* source, _JCmpImage* image, int32_t firstRow, bool lastRow,
                    int16_t* blocks);

// The samples of one MCU as the one-pass form gives them: w x h interleaved RGB samples
// (`stride` bytes from row to row), padded to the whole MCU when smaller, converted and
// downsampled into the planes of `block` (8 x the image's largest factors across and down).
// Answers 0, leaving the block alone, where the image's components or the kernel level
// (plain) are not those of the one-pass form.
int JEncodeRow_ConvertMcu(const uint8_t* rgb, int32_t stride, int32_t w, int32_t h,
                          _JSampleBlock* block, const _JCmpImage* image);
