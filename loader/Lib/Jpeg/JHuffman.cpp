#include "JHuffman.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JKernel.h"
#include "JQTable.h"
#include "JSampleBlock.h"

namespace {

inline int Category(int v) {
  unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
  return a ? 32 - __builtin_clz(a) : 0;
}

inline int Extend(int r, int s) { return r < (1 << (s - 1)) ? r - (1 << s) + 1 : r; }

// ---- encoding ---------------------------------------------------------------------------

// The bit writer of the stream's own accumulator (pending bits left-aligned at bit 23, as
// WriteHuffBits keeps them), storing bytes straight into memory when there is room.
struct BitSink {
  _JStream* s;
  inline void Byte(int byte) {
    if ((s->kind == JSK_Memory || s->kind == JSK_Extensible) && s->cursor < s->end) {
      *s->cursor++ = static_cast<uint8_t>(byte);
      s->written++;
    } else {
      s->ops.PutByte(s, byte);
    }
  }
  inline void Put(uint32_t code, int n) {
    if (n <= 0)
      return;
    s->bitAcc |= (code & ((1u << n) - 1)) << (24 - (s->bitCount + n));
    s->bitCount += n;
    while (s->bitCount >= 8) {
      int byte = static_cast<int>((s->bitAcc >> 16) & 0xFF);
      Byte(byte);
      if (byte == 0xFF)
        Byte(0x00);
      s->bitCount -= 8;
      s->bitAcc = (s->bitAcc << 8) & 0xFFFFFF;
    }
  }
};

inline void EmitDiff(BitSink& out, const JHTable* t, int diff) {
  int s = Category(diff);
  if (s > 16)
    s = 16;
  out.Put(t->code[s], t->size[s]);
  if (s > 0 && s < 16)
    out.Put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), s);
}

void RestartEncode(JCmpImage* image, JComponent* c) {
  JStream_FlushBits(c->stream);
  JCmpImage_WriteRestartMarker(image, c);
  c->restartCountdown = image->restartInterval;
}

// Before an MCU of an interleaved scan with restart intervals: the marker where the interval
// ran out (every DC predictor starting afresh), and the count of the interval.
void BeginEncodeMcu(JCmpImage* image) {
  JComponent* first = &image->components[0];
  if (first->restartCountdown == 0) {
    RestartEncode(image, first);
    for (int k = 0; k < image->numComponents; ++k)
      image->components[k].dcPredictor = 0;
  }
  first->restartCountdown--;
}

// ---- decoding ---------------------------------------------------------------------------

// A code no table holds (or a DC category no 8-bit picture has), met where `bits` bits of the
// stream counted before the `used` bits it took: 10032, and damage of the picture when none
// of those bits was made up past the end of the data (made-up bits decode as nonsense; a cut
// file stays a cut file).
__attribute__((noinline)) void BadCode(_JStream* s, int bits, int used) {
  _JError(JE_BadHuffCode);
  if (bits - used >= s->fillBits)
    s->badCodes++;
}

struct BitSource {
  _JStream* s;
  bool mem;
  inline void Ensure(int n) {
    if (s->bitCount < n) {
      if (mem)
        JHuffFillFromMem(s, n);
      else
        JHuffFill(s, n);
    }
  }
  inline int Take(int n) {
    Ensure(n);
    s->bitCount -= n;
    return static_cast<int>((s->bitAcc >> s->bitCount) & ((1u << n) - 1));
  }
  inline int Symbol(const JHTable* t) {
    Ensure(16);
    int peek = static_cast<int>((s->bitAcc >> (s->bitCount - 8)) & 0xFF);
    uint16_t look = t->look[peek];
    if (look) {
      s->bitCount -= look >> 8;
      return look & 0xFF;
    }
    int l = 9;
    int code = static_cast<int>((s->bitAcc >> (s->bitCount - l)) & ((1u << l) - 1));
    while (l <= 16 && code > t->maxCode[l]) {
      ++l;
      if (l <= 16)
        code = static_cast<int>((s->bitAcc >> (s->bitCount - l)) & ((1u << l) - 1));
    }
    if (l > 16) {
      BadCode(s, s->bitCount, 16);
      s->bitCount -= 16;
      return 0;
    }
    s->bitCount -= l;
    int index = t->valIndex[l] + code - t->minCode[l];
    return t->basic.values[index & 0xFF];
  }
};

// Records that the decoder ran past the end of the entropy-coded data of `s`.
inline void NoteRanDry(JCmpImage* image, _JStream* s) {
  if (s && JStream_RanDry(s)) {
    image->dataRanOut = 1;
    s->fillBits = s->bitCount;  // every bit left is made up; keeps the count from growing
  }
}

// After a decoding step: an image whose data ran out reports it, over any error that the
// made-up bits caused since (they decode as nonsense codes).
inline void ReportRanDry(JCmpImage* image) {
  for (int k = 0; k < image->numComponents; ++k)
    NoteRanDry(image, image->components[k].stream);
  if (image->dataRanOut && JPEGErrorNo() != JE_UnexpectedEnd)
    _JError(JE_UnexpectedEnd);
}

inline bool Damaged(const JCmpImage* image) {
  return image->undefinedTableUsed || image->badCodeSeen;
}

// At a restart point of a damaged picture (baseline): the next restart marker in the stream,
// wherever the decoder stopped, is where decoding resumes. One or two numbers later than the
// one due, the markers between went with the damage: their intervals are grey. Any other
// number is a marker damaged in itself, taken for the one due. Without a restart marker
// before another marker or the end of the data, the rest of the scan is grey.
void Resynchronise(JCmpImage* image, JComponent* c) {
  _JStream* s = c->stream;
  c->restartCountdown = image->restartInterval;
  if (c->intervalsAhead > 0) {
    // The marker that starts this interval was read when the decoder found its place.
    if (c->intervalsAhead != INT32_MAX && --c->intervalsAhead == 0)
      c->lost = 0;
    return;
  }
  int m = JStream_NextMarker(s);
  if (m >= JM_RST0 && m <= JM_RST7) {
    JStream_ReadCodedByte(s);
    JStream_ReadCodedByte(s);
    int number = m - JM_RST0;
    int later = (number - c->restartNumber) & 7;
    if (later > 2) {
      later = 0;
      number = c->restartNumber;
    }
    c->intervalsAhead = later;
    c->restartNumber = static_cast<uint8_t>((number + 1) & 7);
  } else {
    c->intervalsAhead = INT32_MAX;
  }
  c->lost = c->intervalsAhead > 0;
}

// Reads the restart marker due before the next unit of `c`'s stream. A baseline decoder
// (`resync`) of a damaged picture finds its place instead of refusing the scan.
bool RestartDecode(JCmpImage* image, JComponent* c, bool resync) {
  NoteRanDry(image, c->stream);  // an interval shorter than its MCUs
  JStream_DiscardStuffedBits(c->stream);
  if (resync && Damaged(image)) {
    Resynchronise(image, c);
    return true;
  }
  int marker = JCmpImage_ReadRestartMarker(image, c);
  if (marker == 0)
    return false;
  if (marker < 0) {
    // The stream ends where the marker is due: a cut file, not a damaged one. The rest is
    // decoded from made-up bits as in a cut picture without restart markers, and the
    // unexpected end is reported.
    image->dataRanOut = 1;
    if (JPEGErrorNo() != JE_UnexpectedEnd)
      _JError(JE_UnexpectedEnd);
  }
  c->restartCountdown = image->restartInterval;
  return true;
}

int Predict(int predictor, int a, int b, int c) {
  switch (predictor) {
    case 1: return a;
    case 2: return b;
    case 3: return c;
    case 4: return a + b - c;
    case 5: return a + ((b - c) >> 1);
    case 6: return b + ((a - c) >> 1);
    case 7: return (a + b) >> 1;
    default: return a;
  }
}

// Whether this lossless row starts a restart interval; restarts the components' coders.
bool LosslessRestart(JCmpImage* image, bool decode, bool* failed) {
  *failed = false;
  if (!image->restartInterval)
    return false;
  JComponent* first = &image->components[0];
  bool restarted = false;
  if (first->restartCountdown == 0) {
    int n = image->interleave ? 1 : image->numComponents;
    for (int k = 0; k < n; ++k) {
      JComponent* c = &image->components[k];
      if (decode) {
        if (!RestartDecode(image, c, false)) {
          *failed = true;
          return true;
        }
      } else {
        RestartEncode(image, c);
      }
    }
    restarted = true;
  }
  first->restartCountdown = static_cast<uint16_t>(first->restartCountdown - image->size.width);
  return restarted;
}

}  // namespace

namespace {

// Restart counting and DC prediction start afresh in every component.
void ResetCoders(JCmpImage* image) {
  for (int k = 0; k < JMaxComponents; ++k) {
    JComponent* c = &image->components[k];
    c->restartCountdown = image->restartInterval;
    c->restartNumber = 0;
    c->dcPredictor = 0;
    c->lost = 0;
    c->intervalsAhead = 0;
    c->badCodesNoted = 0;
  }
}

}  // namespace

void JHuffman_InitEncoder(JCmpImage* image) {
  ResetCoders(image);
  for (int k = 0; k < image->numComponents && k < JMaxComponents; ++k) {
    JComponent* c = &image->components[k];
    // The block encoder's words, made afresh: a table registered again since they were
    // made has other codes.
    if (c->dcTable)
      JHTable_PrepareEncoder(c->dcTable, JHC_DC);
    if (c->acTable)
      JHTable_PrepareEncoder(c->acTable, JHC_AC);
  }
}

void JHuffman_InitDecoder(JCmpImage* image) {
  ResetCoders(image);
  image->dataRanOut = 0;
  image->badCodeSeen = 0;
  for (int k = 0; k < image->numComponents && k < JMaxComponents; ++k) {
    _JStream* s = image->components[k].stream;
    if (!s)
      continue;
    s->fillBits = 0;
    s->badCodes = 0;
    // Baseline coded data from a file is taken in chunks rather than byte by byte.
    if (image->process == JP_Baseline)
      JStream_BeginReadAhead(s, 1 << 16);
  }
}

void JHuffman_TermEncoder(JCmpImage* image) {
  for (int k = 0; k < image->numComponents; ++k) {
    _JStream* s = image->components[k].stream;
    if (s && (k == 0 || s != image->components[0].stream)) {
      JStream_FlushBits(s);
      JStream_Flush(s);
    }
  }
}

void JHuffman_TermDecoder(JCmpImage* image) {
  for (int k = 0; k < image->numComponents && k < JMaxComponents; ++k)
    JStream_EndReadAhead(image->components[k].stream);
}

namespace {

// ---- fast encoding ----------------------------------------------------------------------

// Room the block encoder wants before each block: the longest block (64 symbols of up to 31
// bits, every byte followed by a stuffed zero) plus the eight-byte stores of the last words.
constexpr int kBlockRoom = 640;
// Streams without a memory cursor (files, outside streams) get the bytes of a call in this
// many bytes of staging memory and take them in one Write.
constexpr int kStageSize = 8192;

inline bool HasFF(uint64_t w) {
  uint64_t inv = ~w;
  return ((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) != 0;
}

// Writes the first `bytes` bytes of `w` (the highest first) at `p`, each 0xFF followed by a
// stuffed zero; the next free byte.
__attribute__((noinline)) uint8_t* PutStuffed(uint8_t* p, uint64_t w, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    uint8_t byte = static_cast<uint8_t>(w >> 56);
    *p++ = byte;
    if (byte == 0xFF)
      *p++ = 0x00;
    w <<= 8;
  }
  return p;
}

// The 64 bits of `w` (the highest first) at `p`: one store when no byte is 0xFF.
inline uint8_t* PutWord(uint8_t* p, uint64_t w) {
  if (__builtin_expect(HasFF(w), 0))
    return PutStuffed(p, w, 8);
  uint64_t be = __builtin_bswap64(w);
  __builtin_memcpy(p, &be, 8);
  return p + 8;
}

inline bool MemoryLike(const _JStream* s) {
  return s->kind == JSK_Memory || s->kind == JSK_Extensible || s->kind == JSK_Window;
}

// Where the block encoder's bytes go. The memory of a memory-like stream is written in place
// while it has room for a whole block (the stream's cursor and byte count catch up when the
// writer hands over), and so is the write-behind block of a named file (handed to the file
// when full, so that a picture costs the file a call per 32 KB instead of one per MCU);
// otherwise the bytes are staged and handed to the stream afterwards, one by one to a
// memory-like stream (so that it grows, or drops what does not fit, exactly as byte writes
// make it) and in one Write to any other stream.
struct FastOutput {
  _JStream* s;
  uint8_t* from;  // the first byte not yet handed over
  bool direct;    // writing into the stream's own memory
  uint8_t* stage;
  uint8_t* behindEnd;  // the end of a named file's write-behind block, written into; or null

  // Chooses where the bytes go from here on; the next free byte.
  uint8_t* Choose() {
    direct = MemoryLike(s) && s->cursor && s->end - s->cursor >= kBlockRoom;
    behindEnd = nullptr;
    uint8_t* behind = direct ? nullptr : JStream_BehindRoom(s, kBlockRoom, &behindEnd);
    from = direct ? s->cursor : behind ? behind : stage;
    return from;
  }
  // Whether the bytes past the last one written may be overwritten: staging memory and
  // blocks of the stream's own, not a caller's memory block (which keeps what lies beyond).
  bool MaySpill() const { return !direct || s->kind == JSK_Extensible; }
  // Hands the bytes up to `p` over to the stream.
  void HandOver(uint8_t* p) {
    if (direct) {
      s->written += static_cast<int32_t>(p - from);
      s->cursor = p;
    } else if (behindEnd) {
      JStream_BehindTake(s, p);
    } else if (MemoryLike(s)) {
      for (const uint8_t* q = from; q < p; ++q) {
        if (s->cursor < s->end) {
          *s->cursor++ = *q;
          s->written++;
        } else {
          s->ops.PutByte(s, *q);
        }
      }
    } else if (p > from) {
      s->ops.Write(s, from, static_cast<int32_t>(p - from));
    }
    from = p;
  }
  // Before a block: room for it; the next free byte.
  inline uint8_t* Room(uint8_t* p) {
    if (direct ? s->end - p >= kBlockRoom
               : behindEnd ? behindEnd - p >= kBlockRoom : p - stage <= kStageSize - kBlockRoom)
      return p;
    return MakeRoom(p);
  }
  __attribute__((noinline)) uint8_t* MakeRoom(uint8_t* p) {
    HandOver(p);
    return Choose();
  }
};

// The bit writer state of the block encoder, kept in locals by the loop: pending bits at the
// low end of `acc` (bits above them are left from earlier codes and shifted out), `free` bits
// to go before the word is full. Taken over from the stream's own accumulator (pending bits
// left-aligned at bit 23, as WriteHuffBits keeps them) and handed back to it.
struct FastBits {
  uint64_t acc;
  int free;
};

inline FastBits LoadWriterBits(const _JStream* s) {
  int n = s->bitCount;
  uint64_t acc = n ? (s->bitAcc >> (24 - n)) & ((1u << n) - 1) : 0;
  return FastBits{acc, 64 - n};
}

// Writes the whole bytes of the pending bits at `p` and leaves the rest in the stream's
// accumulator; the next free byte. `spill`: the bytes past them may be overwritten (staging
// memory, or a block of the stream's own); otherwise (a caller's memory block keeps what
// lies beyond the coded data) nothing is stored past the last byte.
inline uint8_t* StoreWriterBits(_JStream* s, FastBits bits, uint8_t* p, bool spill) {
  int pending = 64 - bits.free;
  if (pending >= 8) {
    uint64_t w = bits.acc << bits.free;
    if (spill && !HasFF(w)) {
      uint64_t be = __builtin_bswap64(w);
      __builtin_memcpy(p, &be, 8);
      p += pending >> 3;
    } else {
      p = PutStuffed(p, w, pending >> 3);
    }
  }
  int n = pending & 7;
  s->bitAcc = n ? (bits.acc & ((1u << n) - 1)) << (24 - n) : 0;
  s->bitCount = n;
  return p;
}

// Coefficients in zig-zag order and the mask of the non-zero ones among them (bit k for
// position k). Plain moves: built up as vectors lane by lane, the copy would take several
// times as long.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
uint64_t ToZigzag(const int16_t* b, int16_t* zz) {
  for (int k = 0; k < 64; ++k)
    zz[k] = b[JZigzag[k]];
  uint64_t nonzero = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 16) {
    __m128i a = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(zz + k)), zero);
    __m128i c = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(zz + k + 8)), zero);
    uint64_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, c)));
    nonzero |= (~zeros & 0xFFFF) << k;
  }
#else
  for (int k = 0; k < 64; ++k)
    nonzero |= static_cast<uint64_t>(zz[k] != 0) << k;
#endif
  return nonzero;
}

#if defined(__x86_64__) || defined(__i386__)
// The mask of the non-zero coefficients in zig-zag order without moving the coefficients:
// the zero flags of the block as 64 bytes (two vectors, rows 0 2 | 1 3 and 4 6 | 5 7 as the
// packing leaves them) are put in zig-zag order by byte shuffles, each half of the result
// gathering from both halves of both vectors (the halves swapped for the other lane).
struct ZigzagFlagShuffles {
  alignas(32) uint8_t mask[2][4][32];  // [result vector][source: z0, z0 swapped, z1, z1 swapped]
  ZigzagFlagShuffles() {
    for (auto& m : mask)
      for (auto& src : m)
        for (uint8_t& b : src)
          b = 0x80;
    for (int k = 0; k < 64; ++k) {
      int natural = JZigzag[k];
      int row = natural / 8;
      int vec = row / 4;               // z0 holds rows 0-3, z1 rows 4-7
      int lane = row % 2;              // rows 0 and 2 in the low half, 1 and 3 in the high
      int at = (row % 4) / 2 * 8 + natural % 8;
      int outLane = (k % 32) / 16;
      int src = 2 * vec + (lane == outLane ? 0 : 1);
      mask[k / 32][src][outLane * 16 + k % 16] = static_cast<uint8_t>(at);
    }
  }
};
const ZigzagFlagShuffles g_zigzagFlags;

__attribute__((target("avx2"))) uint64_t NonzeroZigzagAvx2(const int16_t* b) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i r[4];
  for (int k = 0; k < 4; ++k)
    r[k] = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 16 * k)),
                              zero);
  __m256i z[4];
  z[0] = _mm256_packs_epi16(r[0], r[1]);
  z[2] = _mm256_packs_epi16(r[2], r[3]);
  z[1] = _mm256_permute4x64_epi64(z[0], 0x4E);
  z[3] = _mm256_permute4x64_epi64(z[2], 0x4E);
  uint64_t zeros = 0;
  for (int h = 0; h < 2; ++h) {
    __m256i v = _mm256_setzero_si256();
    for (int src = 0; src < 4; ++src)
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(z[src], _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                            g_zigzagFlags.mask[h][src]))));
    zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v))) << (32 * h);
  }
  return ~zeros;
}

// For each coefficient of the block (natural order) the index of its word among an AC table's
// encValue words less run * 16: 257 when it is negative plus its category (0-16; 0 for a
// zero, whose index is never used). The category of |v| is the exponent of |v| as a float
// less 126 (0 and below for 0).
__attribute__((target("avx2"))) void ValueIndexesAvx2(const int16_t* b, uint32_t* index) {
  const __m256i bias = _mm256_set1_epi32(126);
  const __m256i negative = _mm256_set1_epi32(257);
  const __m256i zero = _mm256_setzero_si256();
  for (int k = 0; k < 64; k += 8) {
    __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
    __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_abs_epi32(v))), 23);
    __m256i category = _mm256_max_epi32(_mm256_sub_epi32(exponent, bias), zero);
    __m256i sign = _mm256_and_si256(_mm256_srai_epi32(v, 31), negative);
    _mm256_store_si256(reinterpret_cast<__m256i*>(index + k), _mm256_add_epi32(category, sign));
  }
}
#endif

// Blocks with at least this many non-zero AC coefficients have their value indexes made for
// all 64 coefficients at once (AVX2); sparser ones work each out as it comes.
constexpr int kDenseBlock = 12;

// Codes the blocks of one call with the fast writer, walking the non-zero coefficients by a
// bit mask: `mcus` MCUs of `count` blocks each, one after another in `blocks` (the same flags
// and components for each), as that many calls of one MCU code them. kNatural: the mask
// comes from NonzeroZigzagAvx2 and the coefficients are read through the zig-zag table;
// otherwise from ToZigzag's reordered copy.
template <bool kNatural>
__attribute__((always_inline)) inline int EncodeFast(JCmpImage* image, int16_t* blocks, int mcus,
                                                     int count, const uint8_t* direct,
                                                     const uint8_t* comps) {
  // One writer for the blocks that share a stream (all of them in an interleaved scan): its
  // bits go back to the stream only when the stream changes, before a restart marker and at
  // the end.
  alignas(8) uint8_t stage[kStageSize];
  FastOutput out{nullptr, nullptr, false, stage, nullptr};
  uint8_t* p = nullptr;
  uint64_t acc = 0;
  int free = 64;
  auto put = [&](uint32_t code, int len) {
    free -= len;
    if (__builtin_expect(free >= 0, 1)) {
      acc = (acc << len) | code;
    } else {
      p = PutWord(p, (acc << (len + free)) | (code >> -free));
      acc = code;
      free += 64;
    }
  };
  auto release = [&]() {
    p = StoreWriterBits(out.s, FastBits{acc, free}, p, out.MaySpill());
    out.HandOver(p);
    out.s = nullptr;
  };
  // Read once: the stores to the components below could otherwise be taken to change them.
  const bool blockRestarts = image->restartInterval && !image->interleave;
  const bool mcuRestarts = image->restartInterval && image->interleave;
  for (int m = 0; m < mcus; ++m, blocks += 64 * count) {
    if (mcuRestarts) {
      if (out.s && image->components[0].restartCountdown == 0)
        release();  // the bits before the marker go to the stream first
      BeginEncodeMcu(image);
    }
    for (int i = 0; i < count; ++i) {
      if (!direct[i])
        continue;
      JComponent* c = &image->components[comps[i]];
      if (__builtin_expect(blockRestarts, 0)) {
        if (c->restartCountdown == 0) {
          if (out.s)
            release();
          RestartEncode(image, c);
          c->dcPredictor = 0;
        }
        c->restartCountdown--;
      }
      if (out.s != c->stream) {
        if (out.s)
          release();
        JSetHuffBitStream(c->stream);
        out.s = c->stream;
        FastBits bits = LoadWriterBits(out.s);
        acc = bits.acc;
        free = bits.free;
        p = out.Choose();
      }
      p = out.Room(p);
      JHTable* dc = c->dcTable;
      JHTable* ac = c->acTable;
      if (__builtin_expect((dc->encFor != JHC_DC + 1) | (ac->encFor != JHC_AC + 1), 0)) {
        JHTable_PrepareEncoder(dc, JHC_DC);
        JHTable_PrepareEncoder(ac, JHC_AC);
      }
      const uint64_t* acEnc = ac->enc;
      const uint64_t* values = ac->encValue + 1;  // by category - 1
      const int16_t* b = blocks + 64 * i;

      int diff = static_cast<int16_t>(b[0] - c->dcPredictor);
      c->dcPredictor = b[0];
      unsigned magnitude = static_cast<unsigned>(diff < 0 ? -diff : diff);
      int s = 31 ^ __builtin_clz(2 * magnitude + 1);  // the category, 0-16, without a branch
      uint32_t valueMask = s < 16 ? (1u << s) - 1 : 0;  // category 16 has no value bits
      uint64_t e = dc->enc[s];
      put(static_cast<uint32_t>(e >> 8) | (static_cast<uint32_t>(diff + (diff >> 31)) & valueMask),
          static_cast<int>(e & 0xFF));

      uint64_t nonzero;
      alignas(16) int16_t zz[64];
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (kNatural)
        nonzero = NonzeroZigzagAvx2(b);
      else
#endif
        nonzero = ToZigzag(b, zz);
      nonzero &= ~uint64_t{1};  // the DC is coded above
      unsigned last = 0;
      // The next coefficient's zig-zag position, taken off the mask, and the run of zeros
      // before it, less the 16-zero codes put for it.
      auto next = [&](unsigned* run) {
        unsigned k = static_cast<unsigned>(__builtin_ctzll(nonzero));
        nonzero &= nonzero - 1;
        *run = k - last - 1;
        last = k;
        if (__builtin_expect(*run >= 16, 0)) {
          uint64_t zrl = acEnc[0xF0];
          do {
            put(static_cast<uint32_t>(zrl >> 8), static_cast<int>(zrl & 0xFF));
            *run -= 16;
          } while (*run >= 16);
        }
        return k;
      };
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (kNatural) {
        if (__builtin_popcountll(nonzero) >= kDenseBlock) {
          // The same words as the loop below, the sign and category of each coefficient
          // looked up instead of worked out.
          alignas(32) uint32_t index[64];
          ValueIndexesAvx2(b, index);
          const uint64_t* words = ac->encValue;
          while (nonzero) {
            unsigned run;
            unsigned z = JZigzag[next(&run)];
            e = words[index[z] + run * 16];
            put(static_cast<uint32_t>((e >> 8) + static_cast<uint64_t>(static_cast<int64_t>(b[z]))),
                static_cast<int>(e & 0xFF));
          }
        }
      }
#endif
      while (nonzero) {
        unsigned run;
        unsigned k = next(&run);
        int v = kNatural ? b[JZigzag[k]] : zz[k];
        int sign = v >> 31;
        unsigned a = static_cast<unsigned>((v ^ sign) - sign);
        // The category (1-16) picks the word; adding the coefficient gives its value bits.
        // (sign & 257: no branch on the sign, which no predictor foresees; 31 ^ clz is the
        // index of the top bit, one instruction.)
        e = values[static_cast<unsigned>(sign & 257) + run * 16 + (31 ^ __builtin_clz(a))];
        put(static_cast<uint32_t>((e >> 8) + static_cast<uint64_t>(static_cast<int64_t>(v))),
            static_cast<int>(e & 0xFF));
      }
      if (last < 63)
        put(static_cast<uint32_t>(acEnc[0x00] >> 8), static_cast<int>(acEnc[0x00] & 0xFF));
    }
  }
  if (out.s)
    release();
  return 1;
}

int EncodeVector(JCmpImage* image, int16_t* blocks, int mcus, int count, const uint8_t* direct,
                 const uint8_t* comps) {
  return EncodeFast<false>(image, blocks, mcus, count, direct, comps);
}

#if defined(__x86_64__) || defined(__i386__)
// Compiled for the bit instructions that come with AVX2 (one-instruction variable shifts and
// bit clears), chosen where the processor has them.
__attribute__((target("avx2,bmi,bmi2"))) int EncodeAvx2(JCmpImage* image, int16_t* blocks,
                                                      int mcus, int count, const uint8_t* direct,
                                                      const uint8_t* comps) {
  return EncodeFast<true>(image, blocks, mcus, count, direct, comps);
}

bool HasBitInstructions() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  }();
  return has;
}
#endif

}  // namespace

int JHuffman_EncodeMcus(JCmpImage* image, int16_t* blocks, int mcus, int count,
                        const uint8_t* direct, const uint8_t* comps) {
#if defined(__x86_64__) || defined(__i386__)
  if (JKernel_Level() == JKernelAvx2 && HasBitInstructions())
    return EncodeAvx2(image, blocks, mcus, count, direct, comps);
#endif
  if (JKernel_Level() != JKernelPlain)
    return EncodeVector(image, blocks, mcus, count, direct, comps);
  for (int m = 0; m < mcus; ++m)
    JHuffman_Encode(image, blocks + 64 * count * m, count, direct, comps);
  return 1;
}

int JHuffman_Encode(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* comps) {
  if (JKernel_Level() != JKernelPlain)
    return JHuffman_EncodeMcus(image, blocks, 1, count, direct, comps);
  if (image->restartInterval && image->interleave)
    BeginEncodeMcu(image);
  for (int i = 0; i < count; ++i) {
    if (!direct[i])
      continue;
    JComponent* c = &image->components[comps[i]];
    if (image->restartInterval && !image->interleave) {
      if (c->restartCountdown == 0) {
        RestartEncode(image, c);
        c->dcPredictor = 0;
      }
      c->restartCountdown--;
    }
    JSetHuffBitStream(c->stream);
    BitSink out{c->stream};
    const JHTable* dc = c->dcTable;
    const JHTable* ac = c->acTable;
    const int16_t* b = blocks + 64 * i;
    int diff = static_cast<int16_t>(b[0] - c->dcPredictor);
    c->dcPredictor = b[0];
    EmitDiff(out, dc, diff);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      int v = b[JZigzag[k]];
      if (v == 0) {
        if (k == 63)
          out.Put(ac->code[0x00], ac->size[0x00]);
        else
          ++run;
        continue;
      }
      while (run >= 16) {
        out.Put(ac->code[0xF0], ac->size[0xF0]);
        run -= 16;
      }
      int s = Category(v);
      if (s > 15)
        s = 15;
      int sym = run * 16 + s;
      out.Put(ac->code[sym], ac->size[sym]);
      out.Put(static_cast<uint32_t>(v < 0 ? v - 1 : v), s);
      run = 0;
    }
  }
  return 1;
}

namespace {

// The bit reader of the fast block decoder, held in locals across the blocks of an MCU that
// share a stream. The next bits stand at the top of `acc` (left-aligned, so a look-up is one
// shift) and `n` of them count; below them are zeros or the very bits that follow in the
// stream (a bulk refill takes part of a byte it does not count yet; ORing that byte in again
// at the next refill changes nothing). The stream's own accumulator keeps its pending bits
// right-aligned: LoadReaderBits and StoreReaderBits convert.
//
// The reader fills exactly when and as much as the plain reader does (before a symbol when
// fewer than 16 bits are left, before extra bits when fewer than those are left; a bulk
// refill takes the same bytes as JHuffFillFromMem, anything else is left to it), so the
// stream stands at the same byte as with the plain decoder whenever a restart marker is read.
struct Bits {
  uint64_t acc;
  int n;
  uint8_t* cur;
  const uint8_t* end;
};

inline Bits LoadReaderBits(const _JStream* s) {
  int n = s->bitCount;
  return Bits{n > 0 ? s->bitAcc << (64 - n) : 0, n, s->cursor, s->end};
}

inline void StoreReaderBits(_JStream* s, const Bits& r) {
  s->bitAcc = r.n > 0 ? r.acc >> (64 - r.n) : 0;
  s->bitCount = r.n;
  s->cursor = r.cur;
}

// Markers, stuffed bytes, the end of the data and the end of a read-ahead chunk.
__attribute__((noinline)) Bits FillSlow(_JStream* s, Bits r, int need) {
  StoreReaderBits(s, r);
  JHuffFillFromMem(s, need);
  return LoadReaderBits(s);
}

// Makes at least `need` bits count (need <= 16; called only when fewer do).
__attribute__((always_inline)) inline void Fill(_JStream* s, Bits& r, int need) {
  if (r.end - r.cur >= 8) {
    uint64_t w;
    __builtin_memcpy(&w, r.cur, 8);
    uint64_t inv = ~w;
    // Eight bytes without a 0xFF among them hold neither stuffing nor a marker.
    if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
      int bytes = (63 - r.n) >> 3;
      r.acc |= __builtin_bswap64(w) >> r.n;
      r.n += 8 * bytes;
      r.cur += bytes;
      return;
    }
  }
  r = FillSlow(s, r, need);
}

// The next `count` bits (1..16; at least that many count).
__attribute__((always_inline)) inline int TakeBits(Bits& r, int count) {
  int v = static_cast<int>(r.acc >> (64 - count));
  r.acc <<= count;
  r.n -= count;
  return v;
}

// A symbol whose code is longer than the fast table reaches (or no code at all), from the top
// 16 bits as the plain reader finds it, laid out as a fast entry without a value: the code
// length in bits 0-5, the symbol in bits 8-15. A bad code takes 16 bits and gives symbol 0.
// `n` bits of the stream `s` count; a bad code is noted there.
__attribute__((noinline)) uint32_t SlowSymbol(const JHTable* t, uint64_t acc, int n, _JStream* s) {
  int peek = static_cast<int>(acc >> 56);
  uint32_t look = t->look[peek];
  if (look)
    return (look >> 8) | ((look & 0xFF) << 8);
  int l = 9;
  int code = static_cast<int>(acc >> (64 - l));
  while (l <= 16 && code > t->maxCode[l]) {
    ++l;
    if (l <= 16)
      code = static_cast<int>(acc >> (64 - l));
  }
  if (l > 16) {
    BadCode(s, n, 16);
    return 16;
  }
  int index = t->valIndex[l] + code - t->minCode[l];
  return static_cast<uint32_t>(l) | (static_cast<uint32_t>(t->basic.values[index & 0xFF]) << 8);
}

// Units of decoding are MCUs of an interleaved scan and blocks of a scan of one component;
// `u` is the component that counts them (the first one, or the scan's own). They are looked
// at one by one where the scan has restart intervals or the picture is damaged.
inline bool UnitsLookedAt(const JCmpImage* image) { return image->restartInterval || Damaged(image); }

enum UnitStart { kUnitFails = 0, kUnitDecodes = 1, kUnitGrey = 2 };

// Before a unit: reads the restart marker when the interval ran out and resets the DC
// predictors. The unit fails where the marker is damaged in a picture without other damage
// (10034), and is grey while the decoder has lost its place.
int BeginUnit(JCmpImage* image, JComponent* u) {
  if (image->restartInterval) {
    if (u->restartCountdown == 0) {
      if (!RestartDecode(image, u, true))
        return kUnitFails;
      if (image->interleave) {
        for (int k = 0; k < image->numComponents; ++k)
          image->components[k].dcPredictor = 0;
      } else {
        u->dcPredictor = 0;
      }
    }
    u->restartCountdown--;
  }
  return u->lost ? kUnitGrey : kUnitDecodes;
}

// After a unit read from `u`'s stream: a bad code of the data's own bits marks the picture
// damaged. Data that ran out mark a cut picture (10054 after the call) unless the picture is
// damaged: then they are part of the damage. The decoder has lost its place where it ran out
// of a damaged picture's data, or read a bad code in a scan with restart markers (where it
// finds its place again): the unit is to be grey (true), and so is every unit after it up to
// the next restart marker (to the end of the scan without restart markers).
bool EndUnit(JCmpImage* image, JComponent* u) {
  _JStream* s = u->stream;
  const bool bad = s->badCodes != u->badCodesNoted;
  u->badCodesNoted = s->badCodes;
  if (bad)
    image->badCodeSeen = 1;
  if (JStream_RanDry(s)) {
    s->fillBits = s->bitCount;  // every bit left is made up; keeps the count from growing
    if (!Damaged(image)) {
      image->dataRanOut = 1;
      return false;
    }
  } else if (!bad || !image->restartInterval) {
    return false;
  }
  u->lost = 1;
  return true;
}

// After the blocks of a call: every unit's end not looked at yet, its blocks grey where the
// decoder lost its place; the unexpected end of a cut picture is reported over any error the
// made-up bits caused since (they decode as nonsense codes).
void FinishUnits(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                 const uint8_t* comps) {
  const int units = image->interleave ? 1 : image->numComponents;
  for (int k = 0; k < units; ++k) {
    JComponent* u = &image->components[k];
    if (!u->stream || !EndUnit(image, u))
      continue;
    for (int i = 0; i < count; ++i)
      if (direct[i] && (image->interleave || comps[i] == k))
        std::memset(blocks + 64 * i, 0, sizeof(int16_t) * 64);
  }
  if (image->dataRanOut && JPEGErrorNo() != JE_UnexpectedEnd)
    _JError(JE_UnexpectedEnd);
}

// The reference form of JHuffman_Decode: one symbol at a time through the 8-bit look-ahead.
int DecodePlain(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* comps) {
  bool mem = JStream_HasCursor(image->components[0].stream);
  const bool looked = UnitsLookedAt(image);
  const int start = looked && image->interleave ? BeginUnit(image, &image->components[0]) : kUnitDecodes;
  if (start == kUnitFails)
    return 0;
  std::memset(blocks, 0, sizeof(int16_t) * 64 * static_cast<size_t>(count));
  if (start == kUnitGrey)
    return 1;
  bool perBlock = looked && !image->interleave;
  for (int i = 0; i < count; ++i) {
    if (!direct[i])
      continue;
    JComponent* c = &image->components[comps[i]];
    if (perBlock) {
      const int block = BeginUnit(image, c);
      if (block == kUnitFails)
        return 0;
      if (block == kUnitGrey)
        continue;
    }
    BitSource in{c->stream, mem};
    JSetHuffBitStream(c->stream);
    const int16_t* q = c->qTable->values;
    int16_t* b = blocks + 64 * i;
    int s = in.Symbol(c->dcTable);
    if (s > 15) {
      BadCode(c->stream, c->stream->bitCount, 0);  // no 8-bit picture has such a DC difference
      s = 0;
    }
    int diff = s ? Extend(in.Take(s), s) : 0;
    c->dcPredictor = static_cast<int16_t>(c->dcPredictor + diff);
    b[0] = static_cast<int16_t>(c->dcPredictor * q[0]);
    const JHTable* ac = c->acTable;
    for (int k = 1; k < 64;) {
      int rs = in.Symbol(ac);
      int r = rs >> 4;
      s = rs & 15;
      if (s) {
        k += r;
        int v = Extend(in.Take(s), s);
        if (k > 63)
          break;  // a run past the block's end: the rest is dropped
        int z = JZigzag[k];
        b[z] = static_cast<int16_t>(q[z] * static_cast<int16_t>(v));
        ++k;
      } else if (r == 15) {
        k += 16;
      } else {
        break;
      }
    }
    // Block by block in a scan of one component, from the first bad code on too (the picture
    // is damaged from there: a run of blocks goes on as single calls after this one would).
    if (!image->interleave && (perBlock || c->stream->badCodes != c->badCodesNoted)) {
      if (EndUnit(image, c))
        std::memset(b, 0, sizeof(int16_t) * 64);
      perBlock = true;
    }
  }
  FinishUnits(image, blocks, count, direct, comps);
  return 1;
}

// Clears one block of coefficients with plain vector stores (a memset of this size becomes a
// string instruction whose start-up costs more than the stores).
__attribute__((always_inline)) inline void ZeroBlock(int16_t* b) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + k), zero);
#else
  std::memset(b, 0, sizeof(int16_t) * 64);
#endif
}

// JHuffman_Decode with the fast reader and the fast tables. One reader serves the blocks of
// the MCU that share a stream (all of them in an interleaved scan); it goes back to the
// stream when the stream changes, before a restart marker and at the end. Bits, errors and
// their order are those of DecodePlain.
__attribute__((always_inline)) inline int DecodeFastBody(JCmpImage* image, int16_t* blocks,
                                                         int count, const uint8_t* direct,
                                                         const uint8_t* comps) {
  const bool looked = UnitsLookedAt(image);
  if (looked && image->interleave) {
    const int start = BeginUnit(image, &image->components[0]);
    if (start == kUnitFails)
      return 0;
    if (start == kUnitGrey) {
      std::memset(blocks, 0, sizeof(int16_t) * 64 * static_cast<size_t>(count));
      return 1;
    }
  }
  bool perBlock = looked && !image->interleave;
  const bool interleaved = image->interleave;
  // The component and tables of each block, gathered before the first bit is read: these
  // loads need not wait for the bit reader as every symbol does.
  JComponent* comp[JMaxBlocksPerMCU];
  JHTable* dcs[JMaxBlocksPerMCU];
  JHTable* acs[JMaxBlocksPerMCU];
  for (int i = 0; i < count; ++i) {
    JComponent* c = &image->components[comps[i]];
    comp[i] = direct[i] ? c : nullptr;
    dcs[i] = c->dcTable;
    acs[i] = c->acTable;
  }
  _JStream* s = nullptr;
  Bits r{0, 0, nullptr, nullptr};
  for (int i = 0; i < count; ++i) {
    int16_t* b = blocks + 64 * i;
    ZeroBlock(b);
    JComponent* c = comp[i];
    if (!c)
      continue;
    if (perBlock) {
      const int start = BeginUnit(image, c);
      if (start == kUnitFails) {
        std::memset(b, 0, sizeof(int16_t) * 64 * static_cast<size_t>(count - i));
        return 0;
      }
      if (start == kUnitGrey)
        continue;
    }
    if (c->stream != s) {
      if (s)
        StoreReaderBits(s, r);
      s = c->stream;
      r = LoadReaderBits(s);
    }
    JHTable* dc = dcs[i];
    JHTable* ac = acs[i];
    // The fast tables are made once per table and class; the check stays here, as one slot
    // may serve as a DC table of one component and an AC table of another.
    if (dc->fastFor != JHC_DC + 1)
      JHTable_PrepareFast(dc, JHC_DC);
    if (ac->fastFor != JHC_AC + 1)
      JHTable_PrepareFast(ac, JHC_AC);
    const int16_t* q = c->qTable->values;

    if (r.n < 16)
      Fill(s, r, 16);
    uint32_t e = dc->fast[r.acc >> (64 - JHFastBits)];
    int diff;
    if (e & JHFastValue) {
      r.acc <<= e & 63;
      r.n -= static_cast<int>(e & 63);
      diff = static_cast<int16_t>(e >> 16);
    } else {
      if (!e)
        e = SlowSymbol(dc, r.acc, r.n, s);
      r.acc <<= e & 63;
      r.n -= static_cast<int>(e & 63);
      int size = static_cast<int>((e >> 8) & 0xFF);
      if (size > 15) {
        BadCode(s, r.n, 0);  // no 8-bit picture has such a DC difference
        size = 0;
      }
      diff = 0;
      if (size) {
        if (r.n < size)
          Fill(s, r, size);
        diff = Extend(TakeBits(r, size), size);
      }
    }
    c->dcPredictor = static_cast<int16_t>(c->dcPredictor + diff);
    b[0] = static_cast<int16_t>(c->dcPredictor * q[0]);

    // The coefficients; `k` is the zig-zag position after the last one written.
    const uint32_t* fast = ac->fast;
    int k = 1;
    for (;;) {
      if (__builtin_expect(r.n < 16, 0))
        Fill(s, r, 16);
      e = fast[r.acc >> (64 - JHFastBits)];
      if (__builtin_expect((e & JHFastValue) != 0, 1)) {
        // The common case: a coefficient and its value in one entry, which holds the run
        // plus one (the step to the position after the coefficient).
        r.acc <<= e & 63;
        r.n -= static_cast<int>(e & 63);
        k += static_cast<int>((e >> 8) & 0xFF);
        if (__builtin_expect(k >= 64, 0)) {
          if (k == 64)
            b[63] = static_cast<int16_t>(q[63] * static_cast<int16_t>(e >> 16));
          break;  // a run past the block's end: the rest is dropped
        }
        int z = JZigzag[k - 1];
        b[z] = static_cast<int16_t>(q[z] * static_cast<int16_t>(e >> 16));
        continue;
      }
      if (e & JHFastEnd) {
        // The end of block, the other symbol of every block: the shortest way out.
        r.acc <<= e & 63;
        r.n -= static_cast<int>(e & 63);
        break;
      }
      if (!e)
        e = SlowSymbol(ac, r.acc, r.n, s);
      r.acc <<= e & 63;
      r.n -= static_cast<int>(e & 63);
      int rs = static_cast<int>((e >> 8) & 0xFF);
      int run = rs >> 4;
      int size = rs & 15;
      if (size) {
        if (r.n < size)
          Fill(s, r, size);
        int v = Extend(TakeBits(r, size), size);
        k += run;
        if (k > 63)
          break;
        int z = JZigzag[k];
        b[z] = static_cast<int16_t>(q[z] * static_cast<int16_t>(v));
        if (++k >= 64)
          break;
      } else if (run == 15) {
        k += 16;
        if (k >= 64)
          break;
      } else {
        break;  // the end of the block
      }
    }
    // Block by block in a scan of one component, from the first bad code on too (the picture
    // is damaged from there: a run of blocks goes on as single calls after this one would).
    // The next block's unit may read a restart marker: the reader goes back to the stream.
    if (!interleaved && (perBlock || s->badCodes != c->badCodesNoted)) {
      StoreReaderBits(s, r);
      JSetHuffBitStream(s);
      s = nullptr;
      if (EndUnit(image, c))
        ZeroBlock(b);
      perBlock = true;
    }
  }
  if (s) {
    StoreReaderBits(s, r);
    JSetHuffBitStream(s);
  }
  FinishUnits(image, blocks, count, direct, comps);
  return 1;
}

int DecodeFast(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
               const uint8_t* comps) {
  return DecodeFastBody(image, blocks, count, direct, comps);
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the shifts of the processors that have AVX2 (taking the count from any
// register, leaving the flags alone).
__attribute__((target("avx2,bmi2"))) int DecodeFastBmi2(JCmpImage* image, int16_t* blocks,
                                                        int count, const uint8_t* direct,
                                                        const uint8_t* comps) {
  return DecodeFastBody(image, blocks, count, direct, comps);
}

bool HasBmi2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") != 0;
  }();
  return has;
}
#endif

}  // namespace

int JHuffman_Decode(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* comps) {
  int level = JKernel_Level();
  // The fast reader walks memory; a stream read byte by byte keeps the plain one.
  if (level == JKernelPlain || !JStream_HasCursor(image->components[0].stream) ||
      count > JMaxBlocksPerMCU)
    return DecodePlain(image, blocks, count, direct, comps);
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2 && HasBmi2())
    return DecodeFastBmi2(image, blocks, count, direct, comps);
#endif
  return DecodeFast(image, blocks, count, direct, comps);
}

int JHuffman_EncodeLL(JCmpImage* image, JSampleBlock* buffer, int current, int previous,
                      int32_t row) {
  bool failed;
  bool restarted = LosslessRestart(image, false, &failed);
  int width = static_cast<int>(image->size.width);
  int n = image->numComponents;
  int pt = image->pointTransform > 7 ? 7 : image->pointTransform;
  int predictor = image->predictor;
  int lw = buffer->logicalWidth;
  bool fresh = restarted || row == 0;
  for (int x = 0; x < width; ++x) {
    for (int k = 0; k < n; ++k) {
      JComponent* c = &image->components[k];
      const uint8_t* cur = buffer->planes[k] + current * lw;
      const uint8_t* prev = buffer->planes[k] + previous * lw;
      int v = cur[x] >> pt;
      int prediction;
      if (x == 0)
        prediction = fresh ? (1 << (7 - pt)) : (prev[0] >> pt);
      else if (fresh)
        prediction = cur[x - 1] >> pt;
      else
        prediction = Predict(predictor, cur[x - 1] >> pt, prev[x] >> pt, prev[x - 1] >> pt);
      int diff = static_cast<int16_t>(v - prediction);
      JSetHuffBitStream(c->stream);
      BitSink out{c->stream};
      EmitDiff(out, c->dcTable, diff);
    }
    if (predictor < 1 || predictor > 7)
      break;
  }
  return 1;
}

int JHuffman_DecodeLL(JCmpImage* image, JSampleBlock* buffer, int current, int previous,
                      int32_t row) {
  bool failed;
  bool restarted = LosslessRestart(image, true, &failed);
  if (failed)
    return 0;
  int width = static_cast<int>(image->size.width);
  int n = image->numComponents;
  int pt = image->pointTransform > 7 ? 7 : image->pointTransform;
  int predictor = image->predictor;
  int lw = buffer->logicalWidth;
  bool fresh = restarted || row == 0;
  for (int x = 0; x < width; ++x) {
    for (int k = 0; k < n; ++k) {
      JComponent* c = &image->components[k];
      uint8_t* cur = buffer->planes[k] + current * lw;
      const uint8_t* prev = buffer->planes[k] + previous * lw;
      BitSource in{c->stream, false};
      JSetHuffBitStream(c->stream);
      int s = in.Symbol(c->dcTable);
      int diff = 0;
      if (s == 16)
        diff = 32768;
      else if (s > 16)
        BadCode(c->stream, c->stream->bitCount, 0);
      else if (s)
        diff = Extend(in.Take(s), s);
      int prediction;
      if (x == 0)
        prediction = fresh ? (1 << (7 - pt)) : (prev[0] >> pt);
      else if (fresh)
        prediction = cur[x - 1] >> pt;
      else
        prediction = Predict(predictor, cur[x - 1] >> pt, prev[x] >> pt, prev[x - 1] >> pt);
      cur[x] = static_cast<uint8_t>(((prediction + diff) & (0xFF >> pt)) << pt);
    }
  }
  // A lossless picture is marked damaged by a bad code as well; what follows from it keeps
  // its own errors (no restart marker is looked for, data that run out are 10054).
  for (int k = 0; k < n; ++k)
    if (image->components[k].stream && image->components[k].stream->badCodes)
      image->badCodeSeen = 1;
  ReportRanDry(image);
  return 1;
}
