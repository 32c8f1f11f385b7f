// Huffman table slots of a compressed image: the registered exchange form and the encoder
// and decoder tables derived from it.
#pragma once

#include <cstdint>

#include "JTypes.h"

struct _JCmpImage;

struct JHTable {
  JBasicHTable basic;
  uint16_t code[256];   // encoder: code of each symbol
  uint8_t size[256];    // encoder: code length of each symbol, 0 = no code
  // Encoder, one word a symbol: its code shifted left by the number of value bits that follow
  // it (a DC symbol's category, the low four bits of an AC symbol; none after DC category 16),
  // in bits 8-39, and the code length plus those value bits in bits 0-7, so that one OR puts
  // the value bits in place. Built for the class the table is encoded as (encFor = class + 1;
  // 0 = not built).
  uint64_t enc[256];
  // Encoder, AC tables: the word of a coefficient's symbol, indexed by run * 16 + category
  // (1-16) and by sign, with what turns the coefficient into its value bits added in: adding
  // a coefficient of that category and sign to bits 8-39 gives the code followed by the
  // value bits. Category 16 (only -32768) is coded as category 15, as its low 15 bits.
  // Index: 257 * (1 when negative) + run * 16 + category.
  uint64_t encValue[2 * 257];
  int32_t encFor;
  uint16_t minCode[17]; // decoder, by code length 1..16
  int32_t maxCode[18];  // -1 when a length has no codes; [17] = 65535
  uint16_t valIndex[17];
  int32_t needToWrite;
  int32_t offset;
  int32_t registered;
  uint16_t numCodes;
  JHTableClass tableClass;
  uint8_t classIndex;
  // Decoder look-ahead over the next 8 bits: (code length << 8) | symbol, 0 when the code
  // is longer than 8 bits.
  uint16_t look[256];
  // Decoder look-ahead over the next JHFastBits bits that also takes the extra bits of the
  // coefficient when they fit: bits 0-5 the bits consumed, bits 8-15 the symbol, bits 16-31
  // the value, and JHFastValue set when the entry holds the value (for an AC table only
  // where the symbol has extra bits: the end of block and the run of sixteen do not; in such
  // an AC entry bits 8-15 hold the run plus one instead of the symbol); JHFastEnd marks the
  // end of block of an AC table; 0 when the code is longer. Built on first use for the class
  // the table is decoded as (fastFor = class + 1; 0 = not built).
  uint32_t fast[1 << 10];
  int32_t fastFor;
};

enum { JHFastBits = 10, JHFastEnd = 0x40, JHFastValue = 0x80 };

// Builds `t->enc` for encoding as `tableClass` (again, even when built before).
void JHTable_PrepareEncoder(JHTable* t, JHTableClass tableClass);

// Builds `t->fast` for decoding as `tableClass` unless it is already built for it.
void JHTable_PrepareFast(JHTable* t, JHTableClass tableClass);

int16_t MakeHTableID(JHTableClass tableClass, int16_t index);
int16_t JPEGRegisterHTable(_JCmpImage* image, const JBasicHTable* table,
                           JHTableClass tableClass, int16_t index);
JBasicHTable* JPEGGetHTable(_JCmpImage* image, int16_t id);
void JPEGDeleteHTable(_JCmpImage* image, int16_t id);
void JPEGDeleteAllHTables(_JCmpImage* image);
int JPEGGetHTableIDList(_JCmpImage* image, int16_t* ids);
JHTable* JHTableManager_GetHTable(_JCmpImage* image, int slot);
void JHTableManager_ClearNeedToWrite(_JCmpImage* image);

void JHTable_SetNeedToWrite(JHTable* t, int32_t flag);
int32_t JHTable_NeedToWrite(const JHTable* t);
void JHTable_SetOffset(JHTable* t, int32_t offset);
int32_t JHTable_Offset(const JHTable* t);
void JHTable_SetTableClass(JHTable* t, JHTableClass c);
JHTableClass JHTable_TableClass(const JHTable* t);
void JHTable_SetClassIndex(JHTable* t, uint8_t index);
uint8_t JHTable_ClassIndex(const JHTable* t);

// 1 when the counts describe a complete-or-partial prefix code (no length oversubscribed)
// with at most 256 codes; readers check tables from a stream with it before registering.
int JHTable_IsValidCode(const JBasicHTable* table);

extern const JBasicHTable luminanceDCHTableSample;
extern const JBasicHTable luminanceACHTableSample;
extern const JBasicHTable chrominanceDCHTableSample;
extern const JBasicHTable chrominanceACHTableSample;
