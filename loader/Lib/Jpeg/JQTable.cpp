/*
 * Keeps up to four quantisation tables per image, in slots 0 to 3, and divides coefficient blocks
 * by them. Registering copies the divisors in and derives reciprocals from them, so that
 * quantising multiplies and shifts instead of dividing. The derived data is a cache: the
 * quantising path compares the divisors with the copy they were made from and rebuilds on a
 * difference, so callers may edit a table through the pointer they fetched. Quality scaling works
 * on a bare array of 64 values, apart from the slots.
 */
#include "JQTable.h"

#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JQuantWords.h"

namespace {

// The reciprocals and lane tables of the values of `table` (a value below 1 quantises as 1).
void MakeReciprocals(JQTable& table) {
  for (int i = 0; i < 64; ++i) {
    int q = table.values[i] > 0 ? table.values[i] : 1;
    // Holds the raw value, not the clamped q: JQTable_ForQuantize compares it with the raw table,
    // and a clamped copy of a 0 would differ on every call and force a rebuild each time.
    table.recipFor[i] = table.values[i];
    // Rounded up, ceil(2^32 / q): q = 16 gives 2^28, q = 3 gives 1431655766. Rounding down would
    // make exact multiples come out one too small.
    table.recip[i] = ((uint64_t{1} << 32) + static_cast<uint64_t>(q) - 1) / static_cast<uint64_t>(q);
    table.laneHalf[i] = static_cast<uint32_t>(q >> 1);
    table.laneRecip[i] = static_cast<uint32_t>(table.recip[i]);
    // For q = 1 the reciprocal is 2^32, whose low 32 bits are 0, so laneRecip alone would turn
    // every value into 0. This all-ones mask marks those entries.
    table.laneOne[i] = table.recip[i] >> 32 ? 0xFFFFFFFFu : 0u;
    table.wordHalf[i] = static_cast<uint16_t>(q >> 1);
    table.wordRecip[i] = JQuantWords_Recip(q);
    table.wordDivisor[i] = static_cast<uint16_t>(q);
  }
}

}  // namespace

// Raises the error itself, so callers only have to return.
int CheckQTableID(int16_t id) {
  if (id >= 0 && id <= 3)
    return 1;
  _JError(JE_BadQTableId);
  return 0;
}

int JPEGRegisterQTable(JCmpImage* image, const int16_t* values, int16_t id) {
  if (!CheckQTableID(id))
    return 0;
  // All 64 values are checked before the copy, so a rejected table leaves the slot's earlier
  // contents in place.
  for (int i = 0; i < 64; ++i) {
    if (values[i] <= 0) {
      _JError(JE_BadQTableValue);
      return 0;
    }
  }
  JQTable* q = &image->qTables[id];
  std::memcpy(q->values, values, sizeof q->values);
  MakeReciprocals(*q);
  q->registered = 1;
  return 1;
}

// Returns the slot's own storage, not a copy; edits take effect at the next quantise.
int16_t* JPEGGetQTable(JCmpImage* image, int16_t id) {
  if (!CheckQTableID(id) || !image->qTables[id].registered)
    return nullptr;
  return image->qTables[id].values;
}

// Clears only the flag; values, reciprocals and offset stay in the slot.
void JPEGDeleteQTable(JCmpImage* image, int16_t id) {
  if (CheckQTableID(id))
    image->qTables[id].registered = 0;
}

void JPEGDeleteAllQTables(JCmpImage* image) {
  for (int16_t id = 0; id < 4; ++id)
    JPEGDeleteQTable(image, id);
}

// Writes the registered ids in ascending order and returns their number; ids needs room for four.
int JPEGGetQTableIDList(JCmpImage* image, int16_t* ids) {
  int n = 0;
  for (int16_t id = 0; id < 4; ++id)
    if (image->qTables[id].registered)
      ids[n++] = id;
  return n;
}

void JQTableManager_SetOffset(JCmpImage* image, int16_t id, int32_t offset) {
  if (CheckQTableID(id))
    image->qTables[id].offset = offset;
}

// A bad id also yields 0, the same as a stored offset of 0.
int32_t JQTableManager_Offset(JCmpImage* image, int16_t id) {
  return CheckQTableID(id) ? image->qTables[id].offset : 0;
}

// Tests the range directly, so a bad id gives null without raising an error.
const JQTable* JQTable_ForQuantize(JCmpImage* image, int16_t id) {
  if (id < 0 || id > 3)
    return nullptr;
  JQTable& table = image->qTables[id];
  // Compared as eight-byte words in one pass (no early exit): cheaper than a call per MCU.
  const unsigned char* made = reinterpret_cast<const unsigned char*>(table.recipFor);
  const unsigned char* now = reinterpret_cast<const unsigned char*>(table.values);
  uint64_t differ = 0;
  for (size_t i = 0; i < sizeof table.values; i += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, made + i, 8);
    std::memcpy(&b, now + i, 8);
    differ |= a ^ b;
  }
  if (differ != 0) {
    // The values were changed through the table pointer: new reciprocals.
    MakeReciprocals(table);
  }
  return &table;
}

void JQuantize(JCmpImage* image, int16_t* c, int16_t id) {
  const JQTable* found = JQTable_ForQuantize(image, id);
  if (!found)
    return;
  const JQTable& table = *found;
  // c must not overlap the table, because __restrict lets the compiler assume that writes to c
  // leave the divisors unchanged.
  const int16_t* __restrict q = table.values;
  const uint64_t* __restrict recip = table.recip;
  for (int i = 0; i < 64; ++i) {
    // Round half away from zero: |c| + q/2, divided with truncation (by the reciprocal,
    // exact for every 16-bit value), with the sign of c.
    int32_t v = c[i];
    int32_t sign = v >> 31;
    // The half must use the same clamp as MakeReciprocals. With c = -24 and q = 16 the magnitude
    // is 24 + 8 = 32, the quotient 2 and the result -2.
    uint32_t magnitude = static_cast<uint32_t>((v ^ sign) - sign) + static_cast<uint32_t>((q[i] > 0 ? q[i] : 1) >> 1);
    int32_t quotient = static_cast<int32_t>((magnitude * recip[i]) >> 32);
    c[i] = static_cast<int16_t>((quotient ^ sign) - sign);
  }
}

// Scales in place, so repeated calls compound; -1 leaves the values alone.
void JPEGSet_QTable_Scale(int16_t* values, int16_t quality) {
  if (quality == -1)
    return;
  int q = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  // Quality 25 doubles the values, 50 keeps them, 75 halves them and 100 gives scale 0, which the
  // clamp below turns into all ones.
  int scale = q < 50 ? 5000 / q : 200 - 2 * q;
  for (int i = 0; i < 64; ++i) {
    // Adding 50 rounds to nearest: 11 at quality 75 is (11 * 50 + 50) / 100 = 6.
    long v = (static_cast<long>(values[i]) * scale + 50) / 100;
    values[i] = static_cast<int16_t>(v < 1 ? 1 : (v > 255 ? 255 : v));
  }
}

// Listed row by row, not in zigzag order.
const int16_t luminanceQTableSample[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const int16_t chrominanceQTableSample[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

const int16_t luminanceQTablePhs8[64] = {
    2, 2, 2, 2, 3,  4,  5,  6,  2, 2, 2, 2, 3,  4,  5,  6,  2, 2, 2, 2, 4,  5,  7,  9,
    2, 2, 2, 4, 5,  7,  9,  12, 3, 3, 4, 5, 8,  10, 12, 12, 4, 4, 5, 7, 10, 12, 12, 12,
    5, 5, 7, 9, 12, 12, 12, 12, 6, 6, 9, 12, 12, 12, 12, 12};

const int16_t chrominanceQTablePhs8[64] = {
    3,  3,  5,  9,  13, 15, 15, 15, 3,  4,  6,  10, 14, 12, 12, 12, 5,  6,  9,  14, 12, 12,
    12, 12, 9,  10, 14, 12, 12, 12, 12, 12, 13, 14, 12, 12, 12, 12, 12, 12, 15, 12, 12, 12,
    12, 12, 12, 12, 15, 12, 12, 12, 12, 12, 12, 12, 15, 12, 12, 12, 12, 12, 12, 12};

const int16_t luminanceQTablePhs9[64] = {
    1, 1, 1, 1, 2, 2, 2, 3, 1, 1, 1, 1, 1, 2, 2, 3, 1, 1, 1, 1, 2, 3, 4, 5, 1, 1, 1, 2, 3, 4, 5, 7,
    2, 1, 2, 3, 4, 5, 7, 8, 2, 2, 3, 4, 5, 7, 8, 8, 2, 2, 4, 5, 7, 8, 8, 8, 3, 3, 5, 7, 8, 8, 8, 8};

const int16_t chrominanceQTablePhs9[64] = {
    1, 1, 2, 4, 7, 8, 8, 8, 1, 2, 3, 5, 8, 8, 8, 8, 2, 3, 4, 8, 8, 8, 8, 8, 4, 5, 8, 8, 8, 8, 8, 8,
    7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

// A divisor of 1 passes a coefficient through unchanged, so these tables lose little.
const int16_t luminanceQTablePhs10[64] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 2, 2,
    1, 1, 1, 1, 1, 2, 2, 3, 1, 1, 1, 1, 2, 2, 3, 3, 1, 1, 1, 2, 2, 3, 3, 3, 1, 1, 2, 2, 3, 3, 3, 3};

const int16_t chrominanceQTablePhs10[64] = {
    1, 1, 1, 1, 2, 3, 3, 3, 1, 1, 1, 2, 3, 3, 3, 3, 1, 1, 1, 3, 3, 3, 3, 3, 1, 2, 3, 3, 3, 3, 3, 3,
    2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
