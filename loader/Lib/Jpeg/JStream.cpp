/*
 * Gives the codec one stream interface over named files, caller-supplied operations, fixed memory,
 * growing memory and windows onto another stream. A stream carries a table of operations, and the
 * public functions mostly pass straight through it, so the kind is settled at creation. Named
 * files can hold back written bytes in a write-behind block, which the file operations empty
 * before touching the FILE. Read-ahead works the other way round: its buffer runs in front of the
 * file and must be synchronised before ordinary reads resume. The Huffman bit functions share one
 * current stream, set through JSetHuffBitStream.
 */
#include "JStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "JCodecFrame.h"
#include "JMemory.h"

namespace {

// Valid for streams that have a file name. A stream made by JStream_CreateWithOps keeps a foreign
// object in the same field.
FILE* FileOf(_JStream* s) { return static_cast<FILE*>(s->handle); }

// A named file's FILE belongs to its one stream, and coding runs on one thread at a time:
// the byte and block operations skip stdio's locking (the encoder hands over the bytes of
// every MCU in one write).

// ---- file kind (opened by name) --------------------------------------------------------

// The file's position is kept in `filePos` as the operations move it (-1 when a failed
// operation left it unknown), so that a seek to where the stream stands costs no system
// call: stdio's own position query asks the system every time on a stream never seeked.
void Moved(_JStream* s, int64_t count) {
  // An unknown position stays unknown; adding to -1 would turn it into a plausible but wrong
  // offset.
  if (s->filePos >= 0)
    s->filePos += count;
}

// The size of a named file stream's write-behind block.
constexpr int32_t kBehindSize = 1 << 15;

// Hands the bytes put behind to the FILE, before anything else is done with the stream.
// False when the FILE took fewer.
__attribute__((noinline)) bool DrainBehind(_JStream* s) {
  size_t n = fwrite_unlocked(s->behind, 1, static_cast<size_t>(s->behindLen), FileOf(s));
  bool ok = n == static_cast<size_t>(s->behindLen);
  if (ok) {
    // The bytes were added to `written` when JStream_BehindTake accepted them, so here the file
    // position alone moves.
    Moved(s, s->behindLen);
  } else {
    s->filePos = -1;
    // JStream_BehindRoom does not look at the result of a drain, so the failure is kept in this
    // flag until FileFlush reports it.
    s->behindFailed = 1;
  }
  s->behindLen = 0;
  return ok;
}

// The usual case costs one comparison. The file operations go through here first, so that bytes
// reach the file in the order in which they were written.
inline bool Drained(_JStream* s) { return s->behindLen == 0 || DrainBehind(s); }

int FileGetByte(_JStream* s) {
  if (!Drained(s))
    return -1;
  int c = getc_unlocked(FileOf(s));
  if (c == EOF)
    return -1;
  Moved(s, 1);
  return c;
}

// Returns the byte as 0 to 255, so a written 0xFF cannot be mistaken for the error value -1.
int FilePutByte(_JStream* s, int byte) {
  if (!Drained(s) || putc_unlocked(byte & 0xFF, FileOf(s)) == EOF) {
    s->filePos = -1;
    return -1;
  }
  Moved(s, 1);
  s->written++;
  return byte & 0xFF;
}

// With a null `*bytes` the data goes into the stream's own read buffer and the caller receives a
// pointer to it, valid until the next such read or a new JStream_SetBuffer. The count is then cut
// to that buffer's size, so fewer bytes than asked for may arrive before the end of the file.
int32_t FileRead(_JStream* s, uint8_t** bytes, int32_t count) {
  if (count <= 0 || !Drained(s))
    return 0;
  if (!*bytes) {
    if (!s->readBuf) {
      _JError(JE_NoReadBuffer);
      return 0;
    }
    *bytes = s->readBuf;
    count = std::min(count, s->readBufSize);  // never past the read buffer
  }
  int32_t n = static_cast<int32_t>(fread_unlocked(*bytes, 1, static_cast<size_t>(count), FileOf(s)));
  Moved(s, n);
  return n;
}

int32_t FileWrite(_JStream* s, const uint8_t* bytes, int32_t count) {
  if (count <= 0 || !Drained(s))
    return 0;
  int32_t n = static_cast<int32_t>(fwrite_unlocked(bytes, 1, static_cast<size_t>(count), FileOf(s)));
  // After a short write the place in the file is uncertain, so the position is marked unknown and
  // the next absolute seek really goes to the file.
  if (n == count)
    Moved(s, n);
  else
    s->filePos = -1;
  s->written += n;
  return n;
}

int FileSeek(_JStream* s, int32_t offset, int whence) {
  int w = whence == JSeekSet ? SEEK_SET : whence == JSeekCur ? SEEK_CUR : SEEK_END;
  // Absolute offsets count from the origin that FileNarrow moves: with an origin of 20, offset 5
  // is byte 25 of the file.
  long off = whence == JSeekSet ? static_cast<long>(offset) + s->origin : offset;
  // Held-back bytes belong at the old position, so they must be out before the file moves.
  if (!Drained(s)) {
    _JError(JE_CannotSeek);
    return -1;
  }
  // A stream that only reads or only writes and stands at the offset already keeps its
  // buffer: windows read or written one after the other cost no seek (and no early write of
  // the buffer's tail). A stream that reads and writes needs the seek between the two.
  if (s->direction != JReadWrite && whence == JSeekSet && offset >= 0 && !std::feof(FileOf(s)) &&
      s->filePos == off)
    return 0;
  // A `whence` outside 0 to 2 was mapped to SEEK_END above, so it has to be refused here before
  // the seek is made.
  if (whence < 0 || whence > 2 || std::fseek(FileOf(s), off, w) != 0) {
    s->filePos = -1;
    _JError(JE_CannotSeek);
    return -1;
  }
  // After a relative seek the new place is not computed; -1 makes FilePosition ask the FILE.
  s->filePos = whence == JSeekSet ? off : -1;
  return 0;
}

int FileFlush(_JStream* s) {
  // Also fails when an earlier drain failed, so lost bytes are reported even though the
  // write-behind block is empty by now.
  if (s->direction != JRead && (!Drained(s) || s->behindFailed || std::fflush(FileOf(s)) != 0)) {
    _JError(JE_CannotFlush);
    return -1;
  }
  return 0;
}

// Puts the file at the stream's origin.
int ToOrigin(_JStream* s) {
  bool ok = std::fseek(FileOf(s), s->origin, SEEK_SET) == 0;  // (drained by the callers)
  s->filePos = ok ? s->origin : -1;
  return ok ? 0 : -1;
}

// Makes the file at least `n` bytes long and returns to the origin. A file that is already long
// enough keeps its length.
int FileMakeSpace(_JStream* s, int32_t n) {
  if (n < 1)
    return 0;
  if (!Drained(s))
    return -1;
  FILE* f = FileOf(s);
  struct stat st;
  // fstat sees what has reached the system, so buffered bytes must be written out before the size
  // is compared.
  std::fflush(f);
  if (fstat(fileno(f), &st) == 0 && st.st_size >= n)
    return ToOrigin(s);
  // Writing the last byte is enough to extend the file: for n = 1000, one zero at offset 999 gives
  // a length of 1000.
  if (std::fseek(f, n - 1, SEEK_SET) != 0 || std::fputc(0, f) == EOF) {
    s->filePos = -1;
    return -1;
  }
  return ToOrigin(s);
}

// Cuts `n` bytes off the front by moving the origin. Repeated calls add up.
int FileNarrow(_JStream* s, int32_t n) {
  if (!Drained(s))
    return -1;
  s->origin += n;
  return ToOrigin(s);
}

int32_t FileSize(_JStream* s) {
  Drained(s);
  FILE* f = FileOf(s);
  // Pushes buffered bytes out so that the size includes them.
  if (s->direction != JRead)
    std::fflush(f);
  struct stat st;
  if (fstat(fileno(f), &st) != 0)
    return 0;
  return static_cast<int32_t>(st.st_size);
}

int32_t FilePosition(_JStream* s) {
  Drained(s);
  return static_cast<int32_t>(s->filePos >= 0 ? s->filePos : std::ftell(FileOf(s)));
}

// Initialised by position, so the order must match the members of JStreamOps.
const JStreamOps kFileOps = {FileGetByte, FilePutByte, FileRead, FileWrite, FileSeek,
                             FileFlush, FileMakeSpace, FileNarrow, FileSize, FilePosition};

// ---- memory kind (and the shared parts of window and extensible) ------------------------

int MemGetByte(_JStream* s) {
  // The readable bytes are those from `cursor` up to, but not including, `end`.
  if (s->cursor >= s->end)
    return -1;
  return *s->cursor++;
}

int MemPutByte(_JStream* s, int byte) {
  if (s->cursor >= s->end)
    return -1;
  *s->cursor++ = static_cast<uint8_t>(byte);
  s->written++;
  return byte & 0xFF;
}

// Copies when the caller brings a buffer; with a null `*bytes` it hands out a pointer into the
// block itself. Such a pointer dies with the block, and in an extensible stream also when growth
// moves the block. The count is cut to the bytes left.
int32_t MemRead(_JStream* s, uint8_t** bytes, int32_t count) {
  int32_t left = static_cast<int32_t>(s->end - s->cursor);
  count = std::max(0, std::min(count, left));
  if (!*bytes)
    *bytes = s->cursor;
  else if (count)
    std::memcpy(*bytes, s->cursor, static_cast<size_t>(count));
  s->cursor += count;
  return count;
}

// A fixed block takes what fits and returns that count, so callers must compare it with what they
// asked for.
int32_t MemWrite(_JStream* s, const uint8_t* bytes, int32_t count) {
  int32_t left = static_cast<int32_t>(s->end - s->cursor);
  count = std::max(0, std::min(count, left));
  if (count)
    std::memcpy(s->cursor, bytes, static_cast<size_t>(count));
  s->cursor += count;
  s->written += count;
  return count;
}

// Accepts targets from the first to the last byte. The position just past the end cannot be
// reached by seeking, so an empty stream refuses even offset 0.
int MemSeek(_JStream* s, int32_t offset, int whence) {
  uint8_t* target = nullptr;
  bool ok = false;
  switch (whence) {
    case JSeekSet:
      ok = offset >= 0 && offset < s->length;
      if (ok)
        target = s->start + offset;
      break;
    case JSeekCur: {
      int64_t pos = (s->cursor - s->start) + static_cast<int64_t>(offset);
      ok = pos >= 0 && pos < s->length;
      if (ok)
        target = s->start + pos;
      break;
    }
    case JSeekEnd: {
      // Offset 0 from the end means the last byte: in a stream of 100 bytes it lands on 99, and -1
      // lands on 98.
      int64_t pos = static_cast<int64_t>(s->length) - 1 + offset;
      ok = offset <= 0 && pos >= 0;
      if (ok)
        target = s->start + pos;
      break;
    }
    default:
      return 0;
  }
  if (!ok) {
    _JError(JE_CannotSeek);
    return -1;
  }
  s->cursor = target;
  return 0;
}

int MemFlush(_JStream*) { return 0; }

// A fixed block cannot grow, so the requested size plays no part and the cursor returns to the
// start.
int MemMakeSpace(_JStream* s, int32_t) {
  s->cursor = s->start;
  return 0;
}

// Drops `n` bytes from the front: with 100 bytes and n = 20, the old byte 20 becomes offset 0 and
// 80 bytes remain. `origin` sums the cuts, which lets JStream_CreateFromStream find the original
// block again.
int MemNarrow(_JStream* s, int32_t n) {
  if (n < 0 || n > s->length) {
    _JError(JE_CannotNarrow);
    return -1;
  }
  s->origin += n;
  s->start += n;
  s->length -= n;
  s->end = s->start + s->length;
  s->cursor = s->start;
  return 0;
}

int32_t MemSize(_JStream* s) { return s->length; }
int32_t MemPosition(_JStream* s) { return static_cast<int32_t>(s->cursor - s->start); }

const JStreamOps kMemoryOps = {MemGetByte, MemPutByte, MemRead, MemWrite, MemSeek,
                               MemFlush, MemMakeSpace, MemNarrow, MemSize, MemPosition};

// ---- extensible memory ------------------------------------------------------------------

int ExtGrow(_JStream* s, int64_t k) {
  // Raises the usable size by `k`. `capacity` is what the stream shows and `reserved` what is
  // allocated: from 1000 for both, k = 100 gives a capacity of 1100 and a reserve of 1500, so the
  // next 400 bytes need no reallocation.
  if (k <= 0)
    return 0;
  int64_t newCap = static_cast<int64_t>(s->capacity) + k;
  if (newCap > INT32_MAX)
    return -1;
  // Kept as a distance, because reallocation may move the block and leave the old cursor dangling.
  int64_t at = s->cursor - s->base;
  if (newCap > s->reserved) {
    // Every reallocation copies the whole block; growing the reserve by half at least keeps
    // the copying linear in the bytes written. When memory is short for the larger reserve,
    // the block grows by exactly what was asked.
    int64_t ahead = std::min<int64_t>(INT32_MAX, std::max<int64_t>(
                                                    newCap, static_cast<int64_t>(s->reserved) +
                                                                s->reserved / 2));
    uint8_t* block = static_cast<uint8_t*>(JMemRealloc(s->base, static_cast<uint32_t>(ahead)));
    if (!block && ahead > newCap) {
      ahead = newCap;
      block = static_cast<uint8_t*>(JMemRealloc(s->base, static_cast<uint32_t>(ahead)));
    }
    if (!block)
      return -1;
    s->base = block;
    s->reserved = static_cast<int32_t>(ahead);
  }
  s->capacity = static_cast<int32_t>(newCap);
  // The pointers are rebuilt from the possibly new base, with the bytes cut by MemNarrow still
  // left out.
  s->start = s->base + s->origin;
  s->end = s->base + s->capacity;
  s->length = s->capacity - s->origin;
  s->cursor = s->base + at;
  return 0;
}

int ExtPutByte(_JStream* s, int byte) {
  if (s->cursor >= s->end && ExtGrow(s, s->step) != 0)
    return -1;
  return MemPutByte(s, byte);
}

int32_t ExtWrite(_JStream* s, const uint8_t* bytes, int32_t count) {
  // What is missing beyond the free space. With 100 bytes left, a write of 300 lacks 200; a step
  // of 64 would not do, so the block grows by 200.
  int64_t over = static_cast<int64_t>(count) - (s->end - s->cursor);
  if (over > 0 && ExtGrow(s, std::max<int64_t>(s->step, over)) != 0)
    return -1;
  return MemWrite(s, bytes, count);
}

// Seeks past the end grow the block first, so that MemSeek then finds the target inside.
int ExtSeek(_JStream* s, int32_t offset, int whence) {
  switch (whence) {
    case JSeekSet:
      // The + 1 makes the target itself a valid byte: with length 100, offset 120 and step 8 the
      // growth is 21, giving length 121 with last index 120.
      if (offset >= 0 && offset >= s->length &&
          ExtGrow(s, std::max<int64_t>(s->step, static_cast<int64_t>(offset) - s->length + 1)))
        return -1;
      break;
    case JSeekCur: {
      int64_t pos = (s->cursor - s->start) + static_cast<int64_t>(offset);
      if (pos >= s->length && ExtGrow(s, std::max<int64_t>(s->step, pos - s->length + 1)))
        return -1;
      break;
    }
    case JSeekEnd:
      if (offset > 0) {
        if (ExtGrow(s, std::max<int64_t>(s->step, offset)))
          return -1;
        // `end` has already moved by the growth, which is subtracted again. With length 100, step
        // 64 and offset 10, the new last index is 163 and 163 + 10 - 64 = 109, ten past the old
        // last byte at 99.
        s->cursor = s->end - 1 + offset - std::max<int64_t>(s->step, offset);
        // The block grew by at least `offset`; land `offset` bytes past the old end.
        return 0;
      }
      break;
    default:
      return 0;
  }
  return MemSeek(s, offset, whence);
}

int ExtMakeSpace(_JStream* s, int32_t n) {
  // `n` is compared with the whole capacity, so a block that is already large enough is just
  // rewound.
  if (n > s->capacity && ExtGrow(s, static_cast<int64_t>(n) - s->capacity) != 0)
    return -1;
  s->cursor = s->start;
  return 0;
}

const JStreamOps kExtensibleOps = {MemGetByte, ExtPutByte, MemRead, ExtWrite, ExtSeek,
                                   MemFlush, ExtMakeSpace, MemNarrow, MemSize, MemPosition};

// ---- window onto a file stream ----------------------------------------------------------

int WinSeek(_JStream* s, int32_t offset, int whence) {
  switch (whence) {
    case JSeekSet:
      // Absolute offsets are those of the underlying file: with the window at 4096, a seek to 4100
      // sets the cursor to its byte 4. Offsets outside the window fail.
      return MemSeek(s, offset - s->winOffset, JSeekSet);
    case JSeekCur:
      return MemSeek(s, offset, JSeekCur);
    case JSeekEnd:
      _JError(JE_NotImplemented);
      return -1;
    default:
      return -1;
  }
}

// Writes the window's bytes back into its file; a write the file refuses (a full disk) is the
// codec's flush error.
int WinFlush(_JStream* s) {
  // A window that has not been placed has the offset -1 and nothing to write back.
  if (s->direction == JRead || s->winOffset < 0)
    return 0;
  _JStream* p = s->parent;
  if (p->ops.Seek(p, s->winOffset, JSeekSet) != 0)
    return -1;
  // The whole window is written, changed or not, wherever its cursor stands.
  if (p->ops.Write(p, s->start, s->length) != s->length) {
    _JError(JE_CannotFlush);
    return -1;
  }
  return 0;
}

int WinMakeSpace(_JStream* s, int32_t n) { return s->parent->ops.MakeSpace(s->parent, n); }
int32_t WinSize(_JStream* s) { return s->parent->ops.Size(s->parent); }
// Gives the place in the file, in the same terms that WinSeek takes for an absolute offset.
int32_t WinPosition(_JStream* s) {
  return s->winOffset + static_cast<int32_t>(s->cursor - s->start);
}

const JStreamOps kWindowOps = {MemGetByte, MemPutByte, MemRead, MemWrite, WinSeek,
                               WinFlush, WinMakeSpace, MemNarrow, WinSize, WinPosition};

// Sets what the kinds have in common; the caller then fills in its handle or memory. Data order
// starts as big-endian, the order of JPEG's multi-byte values, and `swap` records whether this
// differs from the machine's.
_JStream* NewStream(int32_t kind, JDirection direction, const JStreamOps& ops) {
  _JStream* s = static_cast<_JStream*>(JMemAlloc(sizeof(_JStream), 1));
  if (!s)
    return nullptr;
  s->kind = kind;
  s->direction = direction;
  s->hostOrder = GetCpuEndian();
  s->dataOrder = JBigEndian;
  s->swap = s->hostOrder != s->dataOrder;
  s->winOffset = -1;
  s->ops = ops;
  return s;
}

// "wb+" empties an existing file, so JStream_CreateFromFile tries "rb+" first when a stream is to
// read and write.
const char* ModeOf(JDirection d) { return d == JRead ? "rb" : "wb+"; }

// Gives a named file stream that writes a buffer of kFileBufSize bytes (before any I/O on
// it); without one the FILE keeps its default.
constexpr int32_t kFileBufSize = 1 << 16;
void GiveFileBuffer(_JStream* s, FILE* f) {
  if (s->direction == JRead)
    return;
  // The FILE works in this memory until it is closed, so it belongs to the stream and not to this
  // function.
  s->fileBuf = static_cast<uint8_t*>(JMemAlloc(kFileBufSize, 0));
  if (s->fileBuf && std::setvbuf(f, reinterpret_cast<char*>(s->fileBuf), _IOFBF, kFileBufSize) != 0) {
    JMemFree(s->fileBuf);
    s->fileBuf = nullptr;
  }
}

// ---- Huffman bits -----------------------------------------------------------------------

_JStream* g_bitStream = nullptr;

// Entry n has the n lowest bits set, for n from 0 to 16: kMask[5] is 31.
const uint32_t kMask[17] = {0,     1,     3,     7,     15,    31,     63,     127,   255,
                            511,   1023,  2047,  4095,  8191,  16383,  32767,  65535};

}  // namespace

_JStream* JStream_CreateFromFile(const char* fileName, JDirection direction) {
  // Reading and writing keeps an existing file (in-place edits); a missing one is created.
  FILE* f = direction == JReadWrite ? std::fopen(fileName, "rb+") : nullptr;
  if (!f)
    f = std::fopen(fileName, ModeOf(direction));
  if (!f) {
    JSetError(JE_CannotOpen);
    return nullptr;
  }
  _JStream* s = NewStream(JSK_File, direction, kFileOps);
  char* name = s ? JStrdup(fileName) : nullptr;
  // A null name covers both failures, a missing stream and a missing copy of the name.
  if (!name) {
    std::fclose(f);
    JMemFree(s);
    return nullptr;
  }
  s->handle = f;
  s->fileName = name;
  GiveFileBuffer(s, f);
  return s;
}

// Creates an empty file for reading and writing. The `temporary` mark makes JStream_Delete remove
// it from disk together with the stream.
_JStream* JStream_CreateTempFile() {
  char* name = JMakeTempFilename();
  if (!name)
    return nullptr;
  FILE* f = std::fopen(name, "wb+");
  if (!f) {
    JRemoveFile(name);
    JMemFree(name);
    JSetError(JE_CannotOpen);
    return nullptr;
  }
  _JStream* s = NewStream(JSK_File, JReadWrite, kFileOps);
  if (!s) {
    std::fclose(f);
    JRemoveFile(name);
    JMemFree(name);
    return nullptr;
  }
  s->handle = f;
  s->fileName = name;
  s->temporary = 1;
  GiveFileBuffer(s, f);
  return s;
}

// The block stays the caller's: it must outlive the stream, and JStream_Delete does not free it. A
// negative length counts as 0.
_JStream* JStream_CreateFromMemory(uint8_t* block, int32_t length) {
  _JStream* s = NewStream(JSK_Memory, JReadWrite, kMemoryOps);
  if (!s)
    return nullptr;
  length = std::max(0, length);
  s->start = s->cursor = block;
  s->length = length;
  s->end = block + length;
  return s;
}

// Here the stream owns its memory. Its length is the capacity and not the number of bytes written,
// which `written` counts.
_JStream* JStream_CreateExtensibleMemory(int32_t size, int32_t step) {
  _JStream* s = NewStream(JSK_Extensible, JReadWrite, kExtensibleOps);
  if (!s)
    return nullptr;
  size = std::max(0, size);
  s->base = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(size), 1));
  if (!s->base) {
    JMemFree(s);
    return nullptr;
  }
  s->capacity = size;
  s->reserved = size;
  // At least 1, because ExtGrow with 0 reports success without growing and the byte after it would
  // find no room.
  s->step = std::max(1, step);
  s->start = s->cursor = s->base;
  s->length = size;
  s->end = s->base + size;
  return s;
}

// The window shares the parent's direction and byte order but does not own it, so the parent must
// live longer. It has to be placed by one of the map functions before use. A nonzero `owned`
// leaves the buffer to JStream_Delete.
_JStream* JStream_CreateFileBuffer(_JStream* parent, uint8_t* buffer, int32_t capacity,
                                   int owned) {
  if (!parent)
    return nullptr;
  _JStream* s = NewStream(JSK_Window, parent->direction, kWindowOps);
  if (!s)
    return nullptr;
  s->hostOrder = parent->hostOrder;
  s->dataOrder = parent->dataOrder;
  s->swap = parent->swap;
  s->parent = parent;
  s->winBuf = buffer;
  s->winCapacity = std::max(0, capacity);
  s->winOwned = owned;
  s->start = s->cursor = buffer;
  s->length = s->winCapacity;
  s->end = buffer + s->winCapacity;
  return s;
}

// Opens a second stream on the same data with a cursor of its own, which decoding of separate
// scans needs. Named files are opened again and memory blocks are shared without copying; windows
// and extensible streams are refused.
_JStream* JStream_CreateFromStream(_JStream* source) {
  if (!source)
    return nullptr;
  switch (source->kind) {
    case JSK_File: {
      if (source->fileName) {
        Drained(source);
        // A second reader of the same file: never truncate it, whatever the source's mode.
        FILE* f = std::fopen(source->fileName, source->direction == JRead ? "rb" : "rb+");
        if (!f) {
          JSetError(JE_CannotOpen);
          return nullptr;
        }
        _JStream* s = NewStream(JSK_File, source->direction, kFileOps);
        char* name = s ? JStrdup(source->fileName) : nullptr;
        if (!name) {
          std::fclose(f);
          JMemFree(s);
          return nullptr;
        }
        s->handle = f;
        s->fileName = name;
        s->dataOrder = source->dataOrder;
        s->swap = source->swap;
        return s;
      }
      // An outside stream: a second codec stream over the same object, with its own position.
      _JStream* s = NewStream(JSK_File, source->direction, source->ops);
      if (!s)
        return nullptr;
      s->handle = source->handle;
      s->extRelease = source->extRelease;
      s->dataOrder = source->dataOrder;
      s->swap = source->swap;
      s->extPosition = 0;
      return s;
    }
    case JSK_Memory: {
      // Goes back to the uncut block and narrows it again, so that the clone has the same origin
      // as its source: a start at byte 20 with 80 bytes left becomes 100 bytes narrowed by 20.
      _JStream* s = JStream_CreateFromMemory(source->start - source->origin,
                                             source->length + source->origin);
      if (s && source->origin)
        JStream_Narrow(s, source->origin);
      return s;
    }
    default:
      _JError(JE_NotImplemented);
      return nullptr;
  }
}

// Wraps a foreign object. The kind is that of a file but the name stays null, which is how other
// functions here tell it from a stream with a FILE behind it. The table is copied, so the caller
// need not keep it.
_JStream* JStream_CreateWithOps(void* handle, JDirection direction, const JStreamOps* ops,
                                void (*release)(_JStream*)) {
  _JStream* s = NewStream(JSK_File, direction, *ops);
  if (!s)
    return nullptr;
  s->handle = handle;
  s->extRelease = release;
  return s;
}

// Releases the stream and what it owns. For a named file the order matters: held-back bytes go to
// the FILE, the FILE is closed, its buffers are freed, and a temporary file is removed last, while
// its name is still there.
void JStream_Delete(_JStream* s) {
  if (!s)
    return;
  switch (s->kind) {
    case JSK_File:
      JMemFree(s->aheadBuf);
      if (s->fileName && s->handle) {
        Drained(s);
        std::fclose(FileOf(s));
      }
      JMemFree(s->behind);
      JMemFree(s->fileBuf);  // after the close, which writes out what it holds
      if (!s->fileName && s->extRelease)
        s->extRelease(s);
      JMemFree(s->readBuf);
      if (s->temporary)
        JRemoveFile(s->fileName);
      JMemFree(s->fileName);
      if (s->winOwned)
        JMemFree(s->winBuf);
      break;
    case JSK_Window:
      if (s->winOwned)
        JMemFree(s->winBuf);
      break;
    case JSK_Extensible:
      JMemFree(s->base);
      break;
    default:
      break;
  }
  JMemFree(s);
}

namespace {

// Points the window at [offset, offset + length) of its file; false where it cannot hold it.
bool PlaceWindow(_JStream* w, int32_t offset, int32_t length) {
  if (!w || w->kind != JSK_Window || length < 0 || length > w->winCapacity || offset < 0)
    return false;
  // Nothing is written back here, so changes in the window need a JStream_Flush before it is
  // placed elsewhere.
  w->winOffset = offset;
  w->start = w->cursor = w->winBuf;
  w->length = length;
  w->end = w->winBuf + length;
  return true;
}

}  // namespace

// Places the window without reading the file. The buffer keeps its old contents, so this suits a
// caller that fills the whole window, since WinFlush writes all of it.
int JStream_MapFileBufferWhole(_JStream* w, int32_t offset, int32_t length) {
  return PlaceWindow(w, offset, length) ? 1 : 0;
}

// Places the window and loads it from the file, so that a partial change followed by a flush keeps
// the surrounding bytes.
int JStream_MapFileBuffer(_JStream* w, int32_t offset, int32_t length) {
  if (!PlaceWindow(w, offset, length))
    return 0;
  if (w->direction != JWrite) {
    _JStream* p = w->parent;
    int32_t got = 0;
    if (p->ops.Seek(p, offset, JSeekSet) == 0) {
      uint8_t* dst = w->winBuf;
      got = std::max(0, p->ops.Read(p, &dst, length));
    }
    // What the file could not supply becomes zero: with a length of 4096 and 1000 bytes read, the
    // remaining 3096 are cleared.
    std::memset(w->winBuf + got, 0, static_cast<size_t>(length - got));
  } else {
    // A stream that only writes cannot fetch the old contents, so the window starts as zeros.
    std::memset(w->winBuf, 0, static_cast<size_t>(length));
  }
  return 1;
}

void JStream_SetFileBuffer(_JStream*, uint8_t*, int32_t, int) {}

int JStream_SetBuffer(_JStream* s, int32_t size) {
  if (!s || s->kind != JSK_File || size < 1)
    return 0;
  // Allocated before the old buffer is freed, so a failure leaves the stream with the one it had.
  uint8_t* b = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(size), 0));
  if (!b)
    return 0;
  JMemFree(s->readBuf);
  s->readBuf = b;
  s->readBufSize = size;
  return 1;
}

// Affects the 16-bit and 32-bit functions alone; byte and block transfers pass through unchanged.
void JStream_SetEndian(_JStream* s, JEndian order) {
  s->dataOrder = order;
  s->swap = s->hostOrder != s->dataOrder;
}

int JStream_ReadChar(_JStream* s) { return s->ops.GetByte(s); }
int JStream_WriteChar(_JStream* s, int byte) { return s->ops.PutByte(s, byte); }
int32_t JStream_ReadBytes(_JStream* s, uint8_t** bytes, int32_t count) {
  return s->ops.Read(s, bytes, count);
}
int32_t JStream_WriteBytes(_JStream* s, const uint8_t* bytes, int32_t count) {
  return s->ops.Write(s, bytes, count);
}
int JStream_Seek(_JStream* s, int32_t offset, int whence) { return s->ops.Seek(s, offset, whence); }
int JStream_Flush(_JStream* s) { return s->ops.Flush(s); }
int JStream_MakeSpace(_JStream* s, int32_t length) { return s->ops.MakeSpace(s, length); }
int JStream_Narrow(_JStream* s, int32_t count) { return s->ops.Narrow(s, count); }
int32_t JStream_Size(_JStream* s) { return s->ops.Size(s); }
int32_t JStream_Position(_JStream* s) { return s->ops.Position(s); }

// Returns 2, or -1 with `*value` untouched when the bytes run out. Big-endian bytes 12 34 (hex)
// load as 0x3412 on a little-endian machine and are swapped to 0x1234.
int JStream_Read16(_JStream* s, uint16_t* value) {
  uint8_t b[2];
  uint8_t* p = b;
  if (s->ops.Read(s, &p, 2) != 2)
    return -1;
  uint16_t v;
  std::memcpy(&v, b, 2);
  if (s->swap)
    v = static_cast<uint16_t>((v >> 8) | (v << 8));
  *value = v;
  return 2;
}

int JStream_Read32(_JStream* s, uint32_t* value) {
  uint8_t b[4];
  uint8_t* p = b;
  if (s->ops.Read(s, &p, 4) != 4)
    return -1;
  uint32_t v;
  std::memcpy(&v, b, 4);
  if (s->swap)
    v = __builtin_bswap32(v);
  *value = v;
  return 4;
}

// Swaps a copy, so the caller's value is unchanged. Returns the number of bytes the stream took.
int JStream_Write16(_JStream* s, const uint16_t* value) {
  uint16_t v = *value;
  if (s->swap)
    v = static_cast<uint16_t>((v >> 8) | (v << 8));
  uint8_t b[2];
  std::memcpy(b, &v, 2);
  return s->ops.Write(s, b, 2);
}

int JStream_Write32(_JStream* s, const uint32_t* value) {
  uint32_t v = *value;
  if (s->swap)
    v = __builtin_bswap32(v);
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  return s->ops.Write(s, b, 4);
}

// A running total of bytes accepted: seeking back does not lower it, and overwritten bytes count
// again.
int32_t JStream_WrittenBytes(_JStream* s) { return s->written; }

// Appends the whole source to the target. The source is read from its start and is left at the end
// of what was read; the target is flushed but not closed.
int JStream_Merge(_JStream* source, _JStream* target) {
  if (source->ops.Seek(source, 0, JSeekSet) != 0)
    return -1;
  if ((target->kind == JSK_File || target->kind == JSK_Window) &&
      target->ops.Seek(target, 0, JSeekEnd) != 0)
    return -1;
  uint8_t chunk[1024];
  if (source->kind == JSK_Extensible) {
    // The unused capacity of an extensible stream would be read as data, so the copy stops after
    // the bytes that were written.
    int32_t left = source->written;
    while (left > 0) {
      int32_t k = std::min<int32_t>(left, sizeof chunk);
      uint8_t* p = chunk;
      int32_t got = source->ops.Read(source, &p, k);
      if (got < 1)
        break;
      if (target->ops.Write(target, chunk, got) != got)
        return -1;
      left -= got;
    }
  } else {
    for (;;) {
      uint8_t* p = chunk;
      int32_t got = source->ops.Read(source, &p, sizeof chunk);
      if (got < 1)
        break;
      if (target->ops.Write(target, chunk, got) != got)
        return -1;
    }
  }
  target->ops.Flush(target);
  return 0;
}

// Unlike JStream_Merge, it starts at the source's current position, writes at the target's and
// returns the number of bytes copied.
int32_t JStream_Copy(_JStream* source, _JStream* target, int32_t) {
  uint8_t chunk[1024];
  int32_t total = 0;
  for (;;) {
    uint8_t* p = chunk;
    int32_t got = source->ops.Read(source, &p, sizeof chunk);
    if (got < 1)
      break;
    if (target->ops.Write(target, chunk, got) != got)
      return -1;
    total += got;
  }
  target->ops.Flush(target);
  return total;
}

int JStream_Truncate(_JStream* s, int32_t length) {
  if (!s || length < 0)
    return 0;
  if (s->kind == JSK_File && s->fileName && s->handle) {
    FILE* f = FileOf(s);
    if (!Drained(s))
      return 0;
    // Buffered bytes must reach the file before it is cut; written later, they could lengthen it
    // again.
    std::fflush(f);
    return ftruncate(fileno(f), length) == 0 ? 1 : 0;
  }
  return 0;
}

// Lends memory in which the caller may place at least `room` bytes directly, without a call for
// each piece. JStream_BehindTake must follow with the end of what was stored. Null means that this
// stream, or this amount, has to go through the ordinary write functions.
uint8_t* JStream_BehindRoom(_JStream* s, int32_t room, uint8_t** limit) {
  if (s->kind != JSK_File || !s->fileName || !s->handle || s->direction == JRead || room > kBehindSize)
    return nullptr;
  if (!s->behind) {
    s->behind = static_cast<uint8_t*>(JMemAlloc(kBehindSize, 0));
    if (!s->behind)
      return nullptr;
  }
  // With 32000 bytes held, 768 are free; a request for 1000 therefore empties the block first.
  if (kBehindSize - s->behindLen < room)
    DrainBehind(s);
  *limit = s->behind + kBehindSize;
  return s->behind + s->behindLen;
}

// `p` points just past the last byte stored. The difference from the previous fill level goes into
// `written` at once, before the bytes reach the file.
void JStream_BehindTake(_JStream* s, const uint8_t* p) {
  int32_t now = static_cast<int32_t>(p - s->behind);
  s->written += now - s->behindLen;
  s->behindLen = now;
}

// Starts buffered reading of coded data in the `start`, `cursor` and `end` fields that the memory
// kinds use. A second call keeps the existing buffer whatever size it asks for. While it is active
// the file itself stands ahead of `cursor`.
int JStream_BeginReadAhead(_JStream* s, int32_t size) {
  if (!s || s->kind != JSK_File || s->direction == JWrite || size < 16)
    return 0;
  if (s->aheadBuf)
    return 1;
  s->aheadBuf = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(size), 0));
  if (!s->aheadBuf)
    return 0;
  s->aheadCap = size;
  s->aheadEof = 0;
  s->start = s->cursor = s->end = s->aheadBuf;
  s->length = 0;
  return 1;
}

// Moves the unread bytes to the front and reads more behind them, so that a 0xFF and the code
// after it lie side by side even when they came from different reads. With 1 byte kept in a buffer
// of 4096, up to 4095 are added.
void JStream_RefillAhead(_JStream* s) {
  int32_t kept = static_cast<int32_t>(s->end - s->cursor);
  if (kept > 0 && s->cursor != s->aheadBuf)
    std::memmove(s->aheadBuf, s->cursor, static_cast<size_t>(kept));
  uint8_t* dst = s->aheadBuf + kept;
  int32_t got = s->ops.Read(s, &dst, s->aheadCap - kept);
  if (got <= 0) {
    got = 0;
    s->aheadEof = 1;
  }
  s->start = s->cursor = s->aheadBuf;
  s->end = s->aheadBuf + kept + got;
  s->length = kept + got;
}

int JStream_ReadCodedByte(_JStream* s) {
  if (!s->aheadBuf)
    return s->ops.GetByte(s);
  if (s->cursor >= s->end && !s->aheadEof)
    JStream_RefillAhead(s);
  return s->cursor < s->end ? *s->cursor++ : -1;
}

// Finds the next marker and returns its code, leaving the stream on the marker's 0xFF. From 12 FF
// 00 FF FF D9 (hex) it skips the data byte, the stuffed pair and the fill byte, then returns D9
// with FF D9 still unread.
int JStream_NextMarker(_JStream* s) {
  if (s->aheadBuf || s->kind != JSK_File) {
    for (;;) {
      // Both bytes of a marker have to be in view before they can be judged.
      if (s->aheadBuf && s->end - s->cursor < 2 && !s->aheadEof)
        JStream_RefillAhead(s);
      if (s->end - s->cursor < 2)
        return -1;  // no marker before the end (a lone 0xFF at the end is none)
      if (s->cursor[0] != 0xFF) {
        s->cursor++;
        continue;
      }
      const int m = s->cursor[1];
      if (m == 0x00)
        s->cursor += 2;  // a stuffed zero
      else if (m == 0xFF)
        s->cursor++;  // a fill byte; the next 0xFF may begin the marker
      else
        return m;
    }
  }
  // Without a buffer to look into, the same search reads single bytes and seeks back over what
  // must stay unread.
  for (;;) {
    int b = s->ops.GetByte(s);
    if (b < 0)
      return -1;
    if (b != 0xFF)
      continue;
    int m = s->ops.GetByte(s);
    if (m < 0)
      return -1;
    if (m == 0x00)
      continue;
    if (m == 0xFF) {
      s->ops.Seek(s, -1, JSeekCur);
      continue;
    }
    s->ops.Seek(s, -2, JSeekCur);
    return m;
  }
}

// Moves the file back to where the caller has really read: with 300 bytes unread, it seeks 300
// back. The buffer is then empty, so ordinary reads and later refills continue from the same
// place.
void JStream_SyncReadAhead(_JStream* s) {
  if (!s || !s->aheadBuf)
    return;
  int32_t unread = static_cast<int32_t>(s->end - s->cursor);
  if (unread > 0)
    s->ops.Seek(s, -unread, JSeekCur);
  s->start = s->cursor = s->end = s->aheadBuf;
  s->length = 0;
  s->aheadEof = 0;
}

void JStream_EndReadAhead(_JStream* s) {
  if (!s || !s->aheadBuf)
    return;
  // Must come before the buffer is freed, since the number of unread bytes is taken from its
  // pointers.
  JStream_SyncReadAhead(s);
  JMemFree(s->aheadBuf);
  s->aheadBuf = nullptr;
  s->aheadCap = 0;
  s->start = s->cursor = s->end = nullptr;
}

// The bit functions take no stream argument, so this has to be set before they are used and
// whenever coding changes to another stream.
void JSetHuffBitStream(_JStream* s) { g_bitStream = s; }
_JStream* JGetHuffBitStream() { return g_bitStream; }

// Tops up the 32-bit accumulator for a request of `n` bits. Bytes are added while fewer than 25
// bits are held, so the last one brings the count to 32 at most. `fillBits` counts the bits that
// were made up and not read.
void JHuffFill(_JStream* s, int n) {
  while (s->bitCount < 25) {
    int b = s->ops.GetByte(s);
    if (b < 0) {
      b = 0xFF;  // past the end of the data: ones
      s->fillBits += 8;
    } else if (b == 0xFF) {
      // A 0xFF in coded data is followed by a stuffed zero, which is dropped here while the 0xFF
      // itself is kept as data.
      int b2 = s->ops.GetByte(s);
      if (b2 != 0x00) {
        // A marker (or the end): leave it unread.
        s->ops.Seek(s, b2 < 0 ? -1 : -2, JSeekCur);
        // Bits already held may satisfy the request, and then nothing is invented. Otherwise zeros
        // are added, and the unread marker is met again on each further turn until `n` bits are
        // there.
        if (s->bitCount >= n)
          break;
        b = 0x00;
        s->fillBits += 8;
      }
    }
    s->bitAcc = (s->bitAcc << 8) | static_cast<uint32_t>(b);
    s->bitCount += 8;
  }
}

// Takes the next `n` bits, 0 to 16. Used bits stay above bitCount in the accumulator and the mask
// removes them: with 27 bits held and n = 5, the value is shifted right by 22 and masked with 31.
int ReadHuffBits(int n) {
  _JStream* s = g_bitStream;
  if (s->bitCount < n)
    JHuffFill(s, n);
  s->bitCount -= n;
  return static_cast<int>((s->bitAcc >> s->bitCount) & kMask[n]);
}

int ReadHuffBitsFromMem(int n) {
  _JStream* s = g_bitStream;
  if (s->bitCount < n)
    JHuffFillFromMem(s, n);
  s->bitCount -= n;
  return static_cast<int>((s->bitAcc >> s->bitCount) & kMask[n]);
}

// Collects bits from the top of a 24-bit accumulator. At most 7 are pending between calls, so 16
// more always fit. With 3 pending and n = 5, the code is shifted by 24 - 8 = 16 and completes the
// byte in bits 16 to 23.
void WriteHuffBits(uint16_t code, int n) {
  _JStream* s = g_bitStream;
  s->bitAcc |= (static_cast<uint32_t>(code) & kMask[n]) << (24 - (s->bitCount + n));
  s->bitCount += n;
  while (s->bitCount >= 8) {
    int byte = static_cast<int>((s->bitAcc >> 16) & 0xFF);
    s->ops.PutByte(s, byte);
    // A 0xFF in the data gets a zero after it, so that a reader cannot take it for a marker;
    // JHuffFill removes it again.
    if (byte == 0xFF)
      s->ops.PutByte(s, 0x00);
    s->bitCount -= 8;
    s->bitAcc = (s->bitAcc << 8) & 0xFFFFFF;
  }
}

// Writes two codes, joined into one call when they fit in 16 bits: 4 and 6 bits become one value
// of 10, the first code in front.
void WriteHuffBitsX2(uint16_t code1, int n1, uint16_t code2, int n2) {
  if (n1 + n2 < 17) {
    uint32_t both = ((static_cast<uint32_t>(code1) & kMask[n1]) << n2) |
                    (static_cast<uint32_t>(code2) & kMask[n2]);
    WriteHuffBits(static_cast<uint16_t>(both), n1 + n2);
  } else {
    WriteHuffBits(code1, n1);
    WriteHuffBits(code2, n2);
  }
}

// Completes the last byte with ones. With 3 bits pending, seven ones make 10: five fill the byte
// and two are dropped. With none pending, no byte is written. The current bit stream is put back
// afterwards, so any stream can be flushed between codes of another.
void JStream_FlushBits(_JStream* s) {
  _JStream* previous = g_bitStream;
  g_bitStream = s;
  WriteHuffBits(0x7F, 7);
  s->bitAcc = 0;
  s->bitCount = 0;
  g_bitStream = previous;
}

// Forgets the bits left in the accumulator and the count of made-up ones, so that the next fill
// starts with a fresh byte from the stream.
void JStream_DiscardStuffedBits(_JStream* s) {
  s->bitAcc = 0;
  s->bitCount = 0;
  s->fillBits = 0;
}
