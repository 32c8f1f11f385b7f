/*
 * Keeps the Huffman tables of a JPEG image in its four slots and derives from each the forms that
 * coding needs. Registration copies the code counts and symbols into a slot and works out the
 * codes, the per-length decode ranges and an 8-bit look-ahead table. The wider decode table and
 * the encoder's words are built by separate calls, which read those derived fields and so must
 * come after registration. Public ids combine class and index, while the manager call takes a bare
 * slot number.
 */
#include "JHTable.h"

#include <cstring>

#include "JCmpImage.h"

namespace {

// Undoes MakeHTableID's packing and maps the result to a slot: a DC index is the slot itself, an
// AC index is moved up by two, so AC 1 lands in slot 3. When it answers false, `*slot` is left
// unset.
bool ValidId(int16_t id, int* slot) {
  if (id < 0)
    return false;
  int cls = id >> 4;
  int index = id & 15;
  if (cls == JHC_DC && index <= 3) {
    *slot = index;
    return true;
  }
  if (cls == JHC_AC && index <= 1) {
    *slot = index + 2;
    return true;
  }
  return false;
}

// Builds the encoder and decoder tables of a slot from its counts and values.
void Derive(JHTable* t) {
  // One entry more than the 256 symbols allowed, for the closing 0 that is written at lengths[n].
  uint8_t lengths[257];
  int n = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 0; i < t->basic.bits[l - 1] && n < 256; ++i)
      lengths[n++] = static_cast<uint8_t>(l);
  lengths[n] = 0;
  uint16_t codes[256];
  uint32_t code = 0;
  int k = 0;
  int len = n ? lengths[0] : 0;
  // Codes of one length are consecutive, and a 0 bit is appended on moving to the next length. The
  // luminance DC sample has one 2-bit code (00), then five 3-bit ones (1 << 1 = 2, so 010 to 110),
  // then 1110.
  while (k < n) {
    while (k < n && lengths[k] == len)
      codes[k++] = static_cast<uint16_t>(code++);
    code <<= 1;
    ++len;
  }
  // Symbols absent from the table keep size 0.
  std::memset(t->size, 0, sizeof t->size);
  std::memset(t->code, 0, sizeof t->code);
  for (int i = 0; i < n; ++i) {
    t->code[t->basic.values[i]] = codes[i];
    t->size[t->basic.values[i]] = lengths[i];
  }
  int index = 0;
  for (int l = 1; l <= 16; ++l) {
    int count = t->basic.bits[l - 1];
    if (count > 0 && index + count <= n) {
      t->valIndex[l] = static_cast<uint16_t>(index);
      t->minCode[l] = codes[index];
      index += count;
      t->maxCode[l] = codes[index - 1];
    } else {
      t->valIndex[l] = 0;
      t->minCode[l] = 0;
      // No code read from the stream is negative, so a length without codes can never match.
      t->maxCode[l] = -1;
    }
  }
  t->maxCode[17] = 65535;
  t->numCodes = static_cast<uint16_t>(n);
  std::memset(t->look, 0, sizeof t->look);
  // The wide decode table belongs to the old codes; 0 makes JHTable_PrepareFast build it again.
  t->fastFor = 0;
  // Each code of up to 8 bits fills every byte value that begins with it. Code 010 for symbol 1
  // fills 64 to 95 with 0x0301. A length is at least 1, so an entry of 0 means that no short code
  // matches. Lengths never decrease, so the loop can stop at the first longer one.
  for (int i = 0; i < n; ++i) {
    if (lengths[i] > 8)
      break;
    int shift = 8 - lengths[i];
    int first = codes[i] << shift;
    if (first + (1 << shift) > 256)
      break;  // an oversubscribed table: no look-ahead past its valid codes
    for (int j = 0; j < (1 << shift); ++j)
      t->look[first + j] = static_cast<uint16_t>((lengths[i] << 8) | t->basic.values[i]);
  }
}

}  // namespace

void JHTable_PrepareFast(JHTable* t, JHTableClass tableClass) {
  if (t->fastFor == tableClass + 1)
    return;
  std::memset(t->fast, 0, sizeof t->fast);
  // Class plus one, so that 0 can mean not built. It is set before the validity check, so a table
  // that fails is not checked again on each call and keeps all entries 0.
  t->fastFor = tableClass + 1;
  // Only a proper prefix code gets entries; any other table keeps the bit-by-bit search.
  if (!JHTable_IsValidCode(&t->basic))
    return;
  int index = 0;
  for (int l = 1; l <= JHFastBits; ++l) {
    int count = t->basic.bits[l - 1];
    for (int i = 0; i < count && index < 256; ++i, ++index) {
      int code = t->minCode[l] + i;
      int symbol = t->basic.values[index];
      // A DC symbol is itself the number of value bits that follow; an AC symbol has the zero run
      // in its high four bits and that number in its low four.
      int extra = tableClass == JHC_DC ? symbol : (symbol & 15);
      int spare = JHFastBits - l;
      int first = code << spare;
      for (int j = 0; j < (1 << spare); ++j) {
        uint32_t e = static_cast<uint32_t>(l) | (static_cast<uint32_t>(symbol) << 8);
        // When the value bits also fit in the window, the entry holds the finished value and the
        // length of code and value together. AC symbols without value bits stay in symbol form,
        // while DC symbol 0 becomes a ready difference of 0.
        if (extra <= 15 && extra <= spare && (tableClass == JHC_DC || extra > 0)) {
          int value = 0;
          if (extra > 0) {
            // `j` runs through the bits after the code, and its top `extra` bits are the value.
            // With extra = 3, bits 101 give 5, and 010, being below 4, gives 2 - 8 + 1 = -5.
            int bits = (j >> (spare - extra)) & ((1 << extra) - 1);
            value = bits < (1 << (extra - 1)) ? bits - (1 << extra) + 1 : bits;
          }
          // An AC entry holds the run plus one where a DC entry holds its symbol.
          uint32_t middle = tableClass == JHC_DC ? symbol : (symbol >> 4) + 1;
          e = static_cast<uint32_t>(l + extra) | JHFastValue | (middle << 8) |
              (static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16);
        }
        if (tableClass == JHC_AC && symbol == 0x00)
          e |= JHFastEnd;
        t->fast[first + j] = e;
      }
    }
  }
}

// Each word holds the total bit count in its low byte and above it the code, shifted left to leave
// zeros where the value bits go. In the luminance DC sample, symbol 3 has code 100, giving (4 <<
// 3) << 8 | 6 = 0x2006.
void JHTable_PrepareEncoder(JHTable* t, JHTableClass tableClass) {
  for (int symbol = 0; symbol < 256; ++symbol) {
    int extra = tableClass == JHC_DC ? (symbol < 16 ? symbol : 0) : (symbol & 15);
    uint64_t code = t->code[symbol] & ((1u << t->size[symbol]) - 1);
    t->enc[symbol] = ((code << extra) << 8) | static_cast<uint64_t>(t->size[symbol] + extra);
  }
  if (tableClass == JHC_AC) {
    // A positive coefficient is its own value bits; a negative one v of category s is coded
    // by the low s bits of v - 1, that is 2^s - 1 + v, so 2^s - 1 goes into the word. Past the
    // last category of each run (the category-0 slot of the next one) sits -32768, coded as
    // category 15 with the low bits 0x7FFF = 0xFFFF - 32768.
    for (int run = 0; run < 16; ++run) {
      // Two halves of 257 words, positive then negative, are indexed by run * 16 + s. Step 16
      // writes the next run's category-0 slot, so 0x00 and 0xF0 must be coded from `enc`, not from
      // here.
      for (int s = 1; s <= 16; ++s) {
        int symbol = run * 16 + (s < 16 ? s : 15);
        uint64_t base = t->enc[symbol] >> 8;
        uint64_t length = t->enc[symbol] & 0xFF;
        uint64_t negative = s < 16 ? base + (1u << s) - 1 : base + 0xFFFF;
        t->encValue[run * 16 + s] = (base << 8) | length;
        t->encValue[257 + run * 16 + s] = (negative << 8) | length;
      }
    }
    // Run 0 has no run before it to fill its category-0 slot.
    t->encValue[0] = t->encValue[257] = 0;
  }
  t->encFor = tableClass + 1;
}

int16_t MakeHTableID(JHTableClass tableClass, int16_t index) {
  return static_cast<int16_t>(tableClass * 16 + index);
}

// Checks that the counts can form a prefix code: each code used takes one of the free places, and
// each place left doubles at the next length. Three 1-bit codes fail, since only two places exist.
// An empty table passes.
int JHTable_IsValidCode(const JBasicHTable* table) {
  uint32_t total = 0;
  uint32_t room = 1;  // codes still free at the current length, doubled per length
  for (int l = 1; l <= 16; ++l) {
    room <<= 1;
    uint32_t count = table->bits[l - 1];
    total += count;
    if (count > room)
      return 0;
    room -= count;
  }
  return total <= 256;
}

// Copies the table into its slot and returns the id, or -1 (0xFFFF) for a class or index without a
// slot.
int16_t JPEGRegisterHTable(JCmpImage* image, const JBasicHTable* table,
                           JHTableClass tableClass, int16_t index) {
  // Checked before packing, since an index of 16 would carry into the class part of the id.
  if (index < 0 || index > 15)
    return static_cast<int16_t>(0xFFFF);
  int16_t id = MakeHTableID(tableClass, index);
  int slot;
  if ((tableClass != JHC_DC && tableClass != JHC_AC) || !ValidId(id, &slot))
    return static_cast<int16_t>(0xFFFF);
  JHTable* t = &image->hTables[slot];
  // Registering the same table again keeps the derived tables. The `registered` test is needed
  // because a cleared slot could equal an all-zero table without having been derived.
  if (std::memcmp(&t->basic, table, sizeof(JBasicHTable)) != 0 || !t->registered) {
    std::memcpy(&t->basic, table, sizeof(JBasicHTable));
    Derive(t);
  }
  t->registered = 1;
  t->tableClass = tableClass;
  t->classIndex = static_cast<uint8_t>(index);
  return id;
}

// The pointer leads into the slot itself: writing through it does not update the derived tables,
// and deleting or registering over the slot changes what it shows.
JBasicHTable* JPEGGetHTable(JCmpImage* image, int16_t id) {
  int slot;
  if (!ValidId(id, &slot) || !image->hTables[slot].registered)
    return nullptr;
  return &image->hTables[slot].basic;
}

void JPEGDeleteHTable(JCmpImage* image, int16_t id) {
  int slot;
  // Zeroing also clears `registered` and `fastFor`, so the slot counts as empty and nothing
  // derived from it is reused.
  if (ValidId(id, &slot))
    std::memset(&image->hTables[slot], 0, sizeof(JHTable));
}

void JPEGDeleteAllHTables(JCmpImage* image) {
  std::memset(image->hTables, 0, sizeof image->hTables);
}

// `ids` needs room for four entries; they are written in slot order and the count is returned.
int JPEGGetHTableIDList(JCmpImage* image, int16_t* ids) {
  int n = 0;
  for (int slot = 0; slot < 4; ++slot) {
    const JHTable& t = image->hTables[slot];
    if (t.registered)
      ids[n++] = MakeHTableID(t.tableClass, t.classIndex);
  }
  return n;
}

// Takes a slot number, not an id, and also returns slots where nothing is registered.
JHTable* JHTableManager_GetHTable(JCmpImage* image, int slot) {
  return slot >= 0 && slot < 4 ? &image->hTables[slot] : nullptr;
}

void JHTableManager_ClearNeedToWrite(JCmpImage* image) {
  for (JHTable& t : image->hTables)
    t.needToWrite = 0;
}

void JHTable_SetNeedToWrite(JHTable* t, int32_t flag) { t->needToWrite = flag; }
int32_t JHTable_NeedToWrite(const JHTable* t) { return t->needToWrite; }
void JHTable_SetOffset(JHTable* t, int32_t offset) { t->offset = offset; }
int32_t JHTable_Offset(const JHTable* t) { return t->offset; }
// Changes the id that JPEGGetHTableIDList reports, but neither moves the table to another slot nor
// rebuilds anything.
void JHTable_SetTableClass(JHTable* t, JHTableClass c) { t->tableClass = c; }
JHTableClass JHTable_TableClass(const JHTable* t) { return t->tableClass; }
void JHTable_SetClassIndex(JHTable* t, uint8_t index) { t->classIndex = index; }
uint8_t JHTable_ClassIndex(const JHTable* t) { return t->classIndex; }

// Example tables of the JPEG standard (Annex K, tables K.3 to K.6).
const JBasicHTable luminanceDCHTableSample = {
    0, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

const JBasicHTable chrominanceDCHTableSample = {
    0, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

// The 162 symbols are listed by increasing code length, 125 of them (0x7d) with 16 bits. Their
// order fixes the codes: 0x00 is the first of length 4 and gets 1010.
const JBasicHTable luminanceACHTableSample = {
    0,
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
     0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1,
     0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18,
     0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
     0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57,
     0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
     0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92,
     0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
     0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8,
     0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2,
     0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// Here 0x00 comes first and so gets the 2-bit code 00.
const JBasicHTable chrominanceACHTableSample = {
    0,
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
     0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09,
     0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25,
     0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
     0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56,
     0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74,
     0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
     0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
     0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
     0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2,
     0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
