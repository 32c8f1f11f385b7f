// Codec streams: one record type with its own table of ten byte operations over a disk file,
// a temporary file, a caller's memory block, a growing memory block, a window onto part of a
// file stream, or an outside stream plugged in through an operation table. On top of them:
// big-endian 16/32-bit I/O, stream copying and the Huffman bit reader and writer.
#pragma once

#include <cstdint>

#include "JTypes.h"

struct _JStream;
class CComFile;

struct JStreamOps {
  int (*GetByte)(_JStream*);
  int (*PutByte)(_JStream*, int byte);
  int32_t (*Read)(_JStream*, uint8_t** bytes, int32_t count);
  int32_t (*Write)(_JStream*, const uint8_t* bytes, int32_t count);
  int (*Seek)(_JStream*, int32_t offset, int whence);
  int (*Flush)(_JStream*);
  int (*MakeSpace)(_JStream*, int32_t length);
  int (*Narrow)(_JStream*, int32_t count);
  int32_t (*Size)(_JStream*);
  int32_t (*Position)(_JStream*);
};

enum JStreamKind : int32_t {
  JSK_File = 0,
  JSK_Memory = 1,
  JSK_Window = 2,
  JSK_Extensible = 3
};

struct _JStream {
  int32_t kind;
  JDirection direction;
  JEndian hostOrder;
  JEndian dataOrder;
  int32_t swap;
  uint64_t bitAcc;  // pending bits are the low bitCount bits
  int32_t bitCount;
  int32_t written;
  int32_t origin;
  char* fileName;
  int32_t temporary;
  void* handle;  // FILE* of a named file, or the outside stream of an operation table
  int32_t readBufSize;
  uint8_t* readBuf;
  uint8_t* winBuf;
  int32_t winCapacity;
  int32_t winOwned;
  uint8_t* start;
  int32_t length;
  uint8_t* end;
  uint8_t* cursor;
  _JStream* parent;
  int32_t winOffset;
  uint8_t* base;
  int32_t capacity;
  int32_t step;
  // Bytes the extensible block really holds: at least the capacity, reserved ahead so that
  // a stream written one step at a time is copied a bounded number of times in all.
  int32_t reserved;
  JStreamOps ops;
  // Outside streams (operation-table kind 0) keep their own position so that two codec
  // streams can read the same outside stream independently.
  int64_t extPosition;
  void (*extRelease)(_JStream*);
  // Bits the Huffman reader fed into the accumulator past the end of the entropy-coded
  // data (zeros at a marker, ones past the end of the stream). They sit below every real
  // bit, so a decoder that leaves fewer than this many bits has used up the real data.
  int32_t fillBits;
  // Read-ahead of the baseline decoder over a file-kind stream: coded bytes are taken in
  // chunks into this block and walked with start/cursor/end as in a memory stream; the
  // stream's own position is the end of the chunk until the read-ahead is synced.
  uint8_t* aheadBuf;
  int32_t aheadCap;
  int32_t aheadEof;
  // A write to an outside stream failed (the codec saw a short write): the first failure's
  // file-error cause and system error, so that the writer raises it instead of finishing a
  // file with bytes missing.
  int32_t writeFailed;
  int32_t writeCause;
  int64_t writeOsError;
  // Where a named file stream's FILE stands, kept by its operations (0 after the open, -1
  // when unknown).
  int64_t filePos;
  // Write-behind of a named file stream that writes: the fast block encoder's bytes, put
  // straight into this block and handed to the FILE when it is full and before any other
  // operation on the stream (`behindLen` bytes pending; `behindFailed` once the FILE took
  // fewer, which the next flush reports).
  uint8_t* behind;
  int32_t behindLen;
  int32_t behindFailed;
  // The buffer a named file stream that writes gives its FILE (larger than the default, so
  // that a picture goes out in few system calls); freed after the file is closed.
  uint8_t* fileBuf;
  // Codes no table holds that the Huffman reader met among the data's own bits (not among
  // the bits it made up past the end of the data).
  int32_t badCodes;
};

_JStream* JStream_CreateFromFile(const char* fileName, JDirection direction);
_JStream* JStream_CreateTempFile();
_JStream* JStream_CreateFromMemory(uint8_t* block, int32_t length);
_JStream* JStream_CreateExtensibleMemory(int32_t size, int32_t step);
_JStream* JStream_CreateFileBuffer(_JStream* parent, uint8_t* buffer, int32_t capacity,
                                   int owned);
_JStream* JStream_CreateFromStream(_JStream* source);
// A kind-0 stream over an outside stream object reached through the given operations (the
// adapter of the image library's streams is built on this). `release` may be null.
// A kind-0 stream over one of the image library's streams; the stream is the caller's.
_JStream* JStream_CreateFromComFile(CComFile* file, JDirection direction);
_JStream* JStream_CreateWithOps(void* handle, JDirection direction, const JStreamOps* ops,
                                void (*release)(_JStream*));

void JStream_Delete(_JStream* s);
int JStream_MapFileBuffer(_JStream* window, int32_t offset, int32_t length);
// The same for a window of a writing stream whose every byte the caller writes before the
// window is flushed: the window is neither read from the file nor cleared first.
int JStream_MapFileBufferWhole(_JStream* window, int32_t offset, int32_t length);
void JStream_SetFileBuffer(_JStream* s, uint8_t* buffer, int32_t capacity, int owned);
int JStream_SetBuffer(_JStream* s, int32_t size);
void JStream_SetEndian(_JStream* s, JEndian order);

int JStream_ReadChar(_JStream* s);
int JStream_WriteChar(_JStream* s, int byte);
int32_t JStream_ReadBytes(_JStream* s, uint8_t** bytes, int32_t count);
int32_t JStream_WriteBytes(_JStream* s, const uint8_t* bytes, int32_t count);
int JStream_Seek(_JStream* s, int32_t offset, int whence);
int JStream_Flush(_JStream* s);
int JStream_MakeSpace(_JStream* s, int32_t length);
int JStream_Narrow(_JStream* s, int32_t count);
int32_t JStream_Size(_JStream* s);
int32_t JStream_Position(_JStream* s);

int JStream_Read16(_JStream* s, uint16_t* value);
int JStream_Read32(_JStream* s, uint32_t* value);
int JStream_Write16(_JStream* s, const uint16_t* value);
int JStream_Write32(_JStream* s, const uint32_t* value);
int32_t JStream_WrittenBytes(_JStream* s);
int JStream_Merge(_JStream* source, _JStream* target);
int32_t JStream_Copy(_JStream* source, _JStream* target, int32_t count);

// Cuts a named file stream to its current size minus nothing else: makes the file exactly
// `length` bytes long (in-place edits that shrink a file use it). 1 when done.
int JStream_Truncate(_JStream* s, int32_t length);
// True when the stream has a memory cursor (memory, window and extensible kinds, and file
// kinds while a read-ahead runs).
inline bool JStream_HasCursor(const _JStream* s) { return s->kind != JSK_File || s->aheadBuf; }

// Starts reading a file-kind stream ahead in chunks of `size` bytes for the Huffman reader
// (nothing for other kinds). 1 when running.
int JStream_BeginReadAhead(_JStream* s, int32_t size);
// Puts the bytes read ahead but not used back (the stream's position is where the reader
// stopped) and empties the chunk; the read-ahead goes on with the next fill.
void JStream_SyncReadAhead(_JStream* s);
// Syncs and ends the read-ahead.
void JStream_EndReadAhead(_JStream* s);
// Keeps the unread bytes of the chunk and reads more behind them.
void JStream_RefillAhead(_JStream* s);
// The next byte where the bit reader stands: from the read-ahead chunk while one runs (read
// on into the next chunk when this one is used up, so that a marker between the coded bytes
// costs no seek), else from the stream. -1 at the end of the stream.
int JStream_ReadCodedByte(_JStream* s);
// Passes over the coded bytes (stuffed zeros and fill bytes included) up to the next marker
// and answers its second byte, leaving the stream at the marker's 0xFF; -1 when the stream
// ends first. Where the bit reader stands, as JStream_ReadCodedByte reads.
int JStream_NextMarker(_JStream* s);

// The fast block encoder's way into a named file stream that writes: where its next bytes go
// in the stream's write-behind block, with at least `room` bytes free before `*limit` (the
// block is handed to the file first when it has less). Null for every other stream, which
// takes the bytes through its Write.
uint8_t* JStream_BehindRoom(_JStream* s, int32_t room, uint8_t** limit);
// The bytes from where JStream_BehindRoom pointed up to `p` are the stream's next bytes.
void JStream_BehindTake(_JStream* s, const uint8_t* p);

// Huffman bit input and output on the current bit stream.
void JSetHuffBitStream(_JStream* s);
// Fill the bit accumulator of `s` to at least `count` bits (at most 32; the memory form
// fills up to 57 or more), stopping at a marker once `count` bits are there and feeding zero
// bits at a marker otherwise.
void JHuffFill(_JStream* s, int count);
inline void JHuffFillFromMem(_JStream* s, int count) {
  while (s->bitCount < 57) {
    if (s->aheadBuf && s->end - s->cursor < 8 && !s->aheadEof)
      JStream_RefillAhead(s);
    if (s->bitCount <= 55 && s->end - s->cursor >= 8) {
      // Fast path: eight bytes without a 0xFF among them hold neither stuffing nor a
      // marker, so up to seven of them go in at once.
      uint64_t w;
      __builtin_memcpy(&w, s->cursor, 8);
      uint64_t inv = ~w;
      if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
        w = __builtin_bswap64(w);
        int bytes = (63 - s->bitCount) >> 3;
        s->bitAcc = (s->bitAcc << (8 * bytes)) | (w >> (64 - 8 * bytes));
        s->bitCount += 8 * bytes;
        s->cursor += bytes;
        return;
      }
    }
    uint32_t b;
    if (s->cursor >= s->end) {
      // Out of data: zero bits, as at a marker; the block end is never passed.
      if (s->bitCount >= count)
        break;
      b = 0;
      s->fillBits += 8;
    } else {
      b = *s->cursor;
      if (b == 0xFF) {
        if (s->cursor + 1 < s->end && s->cursor[1] == 0x00) {
          s->cursor += 2;
        } else {
          if (s->bitCount >= count)
            break;
          b = 0;
          s->fillBits += 8;
        }
      } else {
        s->cursor++;
      }
    }
    s->bitAcc = (s->bitAcc << 8) | b;
    s->bitCount += 8;
  }
}
_JStream* JGetHuffBitStream();
int ReadHuffBits(int count);
int ReadHuffBitsFromMem(int count);
void WriteHuffBits(uint16_t code, int count);
void WriteHuffBitsX2(uint16_t code1, int count1, uint16_t code2, int count2);
void JStream_FlushBits(_JStream* s);
void JStream_DiscardStuffedBits(_JStream* s);
// True when a decoder has taken bits that the reader made up past the end of the data.
inline bool JStream_RanDry(const _JStream* s) { return s->bitCount < s->fillBits; }
