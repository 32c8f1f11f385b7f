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
void JPEGSet_QTable_Scale(int16_t* values, int16_t quality);

// Natural-order index of each zig-zag position.
extern const uint8_t JZigzag[64];

extern const int16_t luminanceQTableSample[64];
extern const int16_t chrominanceQTableSample[64];
extern const int16_t luminanceQTablePhs8[64];
extern const int16_t chrominanceQTablePhs8[64];
extern const int16_t luminanceQTablePhs9[64];
extern const int16_t chrominanceQTablePhs9[64];
extern const int16_t luminanceQTablePhs10[64];
extern const int16_t chrominanceQTablePhs10[64];
