// Quantisation table slots of a compressed image, the quantiser, quality scaling and the
// sample tables.
#pragma once

#include <cstdint>

struct _JCmpImage;

struct JQTable {
  int32_t registered;
  int16_t values[64];  // natural (row-major) order
  int32_t offset;
  // Reciprocals ceil(2^32 / q) of the values they were made for, so that quantising
  // multiplies instead of dividing (exact for every 16-bit coefficient).
  int16_t recipFor[64];
  uint64_t recip[64];
  // The same as 32-bit lanes: the half step added before dividing, the reciprocal where it
  // is below 2^32, and an all-ones mask where q is 1 (whose reciprocal is 2^32).
  uint32_t laneHalf[64];
  uint32_t laneRecip[64];
  uint32_t laneOne[64];
  // The same as 16-bit lanes (JQuantWords.h): the half step, the reciprocal and the divisor.
  uint16_t wordHalf[64];
  uint16_t wordRecip[64];
  uint16_t wordDivisor[64];
};

int CheckQTableID(int16_t id);
int JPEGRegisterQTable(_JCmpImage* image, const int16_t* values, int16_t id);
int16_t* JPEGGetQTable(_JCmpImage* image, int16_t id);
void JPEGDeleteQTable(_JCmpImage* image, int16_t id);
void JPEGDeleteAllQTables(_JCmpImage* image);
int JPEGGetQTableIDList(_JCmpImage* image, int16_t* ids);
void JQTableManager_SetOffset(_JCmpImage* image, int16_t id, int32_t offset);
int32_t JQTableManager_Offset(_JCmpImage* image, int16_t id);
void JQuantize(_JCmpImage* image, int16_t* coefficients, int16_t id);
// The table `id` with its reciprocals brought up to date for quantising, or null when `id`
// names no table (JQuantize then leaves the coefficients as they are).
const JQTable* JQTable_ForQuantize(_JCmpImage* image, int16_t id);
void JPEGSet_QTable_Scale(int16_t* values, int16_t quality);

// Natural-order index of each zig-zag position.
inline constexpr uint8_t JZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

extern const int16_t luminanceQTableSample[64];
extern const int16_t chrominanceQTableSample[64];
extern const int16_t luminanceQTablePhs8[64];
extern const int16_t chrominanceQTablePhs8[64];
extern const int16_t luminanceQTablePhs9[64];
extern const int16_t chrominanceQTablePhs9[64];
extern const int16_t luminanceQTablePhs10[64];
extern const int16_t chrominanceQTablePhs10[64];
