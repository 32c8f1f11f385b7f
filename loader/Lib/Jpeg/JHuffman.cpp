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

// ---- decoding ---------------------------------------------------------------------------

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
      _JError(JE_BadHuffCode);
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

bool RestartDecode(JCmpImage* image, JComponent* c) {
  NoteRanDry(image, c->stream);  // an interval shorter than its MCUs
  JStream_DiscardStuffedBits(c->stream);
  JStream_SyncReadAhead(c->stream);  // the marker is read from the stream itself
  if (!JCmpImage_ReadRestartMarker(image, c))
    return false;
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
        if (!RestartDecode(image, c)) {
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

void JHuffman_InitEncoder(JCmpImage* image) {
  for (int k = 0; k < JMaxComponents; ++k) {
    image->components[k].restartCountdown = image->restartInterval;
    image->components[k].restartNumber = 0;
    image->components[k].dcPredictor = 0;
  }
}

void JHuffman_InitDecoder(JCmpImage* image) {
  JHuffman_InitEncoder(image);
  image->dataRanOut = 0;
  for (int k = 0; k < image->numComponents && k < JMaxComponents; ++k) {
    _JStream* s = image->components[k].stream;
    if (!s)
      continue;
    s->fillBits = 0;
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

// The bit writer of the block encoder: up to 63 pending bits in a local word, written out
// four bytes at a time when none of them needs a stuffed zero; the stream's own accumulator
// (pending bits left-aligned at bit 23) is taken over at the start and handed back at the end.
struct FastBitSink {
  _JStream* s;
  uint64_t acc;
  int n;

  void Load() {
    n = s->bitCount;
    acc = n ? (s->bitAcc >> (24 - n)) & ((1u << n) - 1) : 0;
  }
  void Byte(int byte) {
    if ((s->kind == JSK_Memory || s->kind == JSK_Extensible) && s->cursor < s->end) {
      *s->cursor++ = static_cast<uint8_t>(byte);
      s->written++;
    } else {
      s->ops.PutByte(s, byte);
    }
  }
  __attribute__((noinline)) void Drain(int keep) {
    while (n >= 8 + keep) {
      int byte = static_cast<int>((acc >> (n - 8)) & 0xFF);
      Byte(byte);
      if (byte == 0xFF)
        Byte(0x00);
      n -= 8;
    }
  }
  inline void Put(uint32_t bits, int count) {
    acc = (acc << count) | bits;
    n += count;
    if (n < 32)
      return;
    uint32_t word = static_cast<uint32_t>(acc >> (n - 32));
    uint32_t inv = ~word;
    if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0 &&
        (s->kind == JSK_Memory || s->kind == JSK_Extensible) && s->end - s->cursor >= 4) {
      word = __builtin_bswap32(word);
      __builtin_memcpy(s->cursor, &word, 4);
      s->cursor += 4;
      s->written += 4;
      n -= 32;
    } else {
      Drain(0);
    }
  }
  void Store() {
    Drain(0);
    s->bitAcc = n ? (acc & ((1u << n) - 1)) << (24 - n) : 0;
    s->bitCount = n;
  }
};

inline uint32_t Low(uint32_t v, int count) { return v & ((1u << count) - 1); }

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
// The zig-zag order by byte shuffles: each run of eight positions gathers from the few
// block rows it touches, one shuffle a row.
// Block rows touched by zig-zag positions 8c..8c+7, first and last.
constexpr int ZigzagRow(int c, bool last) {
  int lo = 7;
  int hi = 0;
  for (int j = 0; j < 8; ++j) {
    int r = JZigzag[8 * c + j] / 8;
    lo = r < lo ? r : lo;
    hi = r > hi ? r : hi;
  }
  return last ? hi : lo;
}

struct ZigzagShuffles {
  alignas(16) uint8_t mask[8][8][16];  // [run][row]
  ZigzagShuffles() {
    for (int c = 0; c < 8; ++c) {
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 16; ++b)
          mask[c][r][b] = 0x80;
      for (int j = 0; j < 8; ++j) {
        int natural = JZigzag[8 * c + j];
        mask[c][natural / 8][2 * j] = static_cast<uint8_t>(2 * (natural % 8));
        mask[c][natural / 8][2 * j + 1] = static_cast<uint8_t>(2 * (natural % 8) + 1);
      }
    }
  }
};
const ZigzagShuffles g_zigzag;

template <int C>
__attribute__((target("avx2"), always_inline)) inline __m128i ZigzagRun(const __m128i* rows) {
  __m128i v = _mm_setzero_si128();
  constexpr int first = ZigzagRow(C, false);
  constexpr int last = ZigzagRow(C, true);
  for (int r = first; r <= last; ++r)
    v = _mm_or_si128(v, _mm_shuffle_epi8(rows[r], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                      g_zigzag.mask[C][r]))));
  return v;
}

__attribute__((target("avx2"))) uint64_t ToZigzagAvx2(const int16_t* b, int16_t* zz) {
  __m128i rows[8];
  for (int r = 0; r < 8; ++r)
    rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * r));
  __m128i v[8] = {ZigzagRun<0>(rows), ZigzagRun<1>(rows), ZigzagRun<2>(rows), ZigzagRun<3>(rows),
                  ZigzagRun<4>(rows), ZigzagRun<5>(rows), ZigzagRun<6>(rows), ZigzagRun<7>(rows)};
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int c = 0; c < 8; c += 2) {
    _mm_store_si128(reinterpret_cast<__m128i*>(zz + 8 * c), v[c]);
    _mm_store_si128(reinterpret_cast<__m128i*>(zz + 8 * c + 8), v[c + 1]);
    __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(v[c], zero), _mm_cmpeq_epi16(v[c + 1], zero));
    zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z))) << (8 * c);
  }
  return ~zeros;
}
#endif

// JHuffman_Encode with the fast writer, walking the non-zero coefficients by a bit mask.
int EncodeFast(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
               const uint8_t* comps) {
  uint64_t (*zigzag)(const int16_t*, int16_t*) = ToZigzag;
#if defined(__x86_64__) || defined(__i386__)
  if (JKernel_Level() == JKernelAvx2)
    zigzag = ToZigzagAvx2;
#endif
  if (image->restartInterval && image->interleave) {
    JComponent* first = &image->components[0];
    if (first->restartCountdown == 0) {
      RestartEncode(image, first);
      for (int k = 0; k < image->numComponents; ++k)
        image->components[k].dcPredictor = 0;
    }
    first->restartCountdown--;
  }
  // One writer for the blocks of the MCU that share a stream (all of them in an interleaved
  // scan): its bits go back to the stream only when the stream changes, before a restart
  // marker and at the end.
  FastBitSink out{nullptr, 0, 0};
  for (int i = 0; i < count; ++i) {
    if (!direct[i])
      continue;
    JComponent* c = &image->components[comps[i]];
    if (image->restartInterval && !image->interleave) {
      if (c->restartCountdown == 0) {
        if (out.s) {
          out.Store();
          out.s = nullptr;
        }
        RestartEncode(image, c);
        c->dcPredictor = 0;
      }
      c->restartCountdown--;
    }
    if (out.s != c->stream) {
      if (out.s)
        out.Store();
      JSetHuffBitStream(c->stream);
      out = FastBitSink{c->stream, 0, 0};
      out.Load();
    }
    const JHTable* dc = c->dcTable;
    const JHTable* ac = c->acTable;
    const int16_t* b = blocks + 64 * i;
    int diff = static_cast<int16_t>(b[0] - c->dcPredictor);
    c->dcPredictor = b[0];
    int s = Category(diff);
    if (s > 16)
      s = 16;
    int size = dc->size[s];
    uint32_t bits = Low(dc->code[s], size);
    if (s > 0 && s < 16) {
      bits = (bits << s) | Low(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), s);
      size += s;
    }
    out.Put(bits, size);
    alignas(16) int16_t zz[64];
    uint64_t nonzero = zigzag(b, zz);
    nonzero &= ~uint64_t{1};  // the DC is coded above
    int last = 0;
    while (nonzero) {
      int k = __builtin_ctzll(nonzero);
      nonzero &= nonzero - 1;
      int run = k - last - 1;
      while (run >= 16) {
        out.Put(Low(ac->code[0xF0], ac->size[0xF0]), ac->size[0xF0]);
        run -= 16;
      }
      int v = zz[k];
      s = Category(v);
      if (s > 15)
        s = 15;
      int sym = run * 16 + s;
      size = ac->size[sym];
      bits = (Low(ac->code[sym], size) << s) | Low(static_cast<uint32_t>(v < 0 ? v - 1 : v), s);
      out.Put(bits, size + s);
      last = k;
    }
    if (last < 63)
      out.Put(Low(ac->code[0x00], ac->size[0x00]), ac->size[0x00]);
  }
  if (out.s)
    out.Store();
  return 1;
}

}  // namespace

int JHuffman_Encode(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* comps) {
  if (JKernel_Level() != JKernelPlain)
    return EncodeFast(image, blocks, count, direct, comps);
  if (image->restartInterval && image->interleave) {
    JComponent* first = &image->components[0];
    if (first->restartCountdown == 0) {
      RestartEncode(image, first);
      for (int k = 0; k < image->numComponents; ++k)
        image->components[k].dcPredictor = 0;
    }
    first->restartCountdown--;
  }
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

// The bit reader of the block decoder: the stream's accumulator held in locals for the
// length of one block, refilled from memory in bulk where no 0xFF byte is near.
struct FastBitSource {
  _JStream* s;
  bool mem;
  uint64_t acc;
  int n;

  void Load() {
    acc = s->bitAcc;
    n = s->bitCount;
  }
  void Store() {
    s->bitAcc = acc;
    s->bitCount = n;
  }
  __attribute__((noinline)) void SlowFill(int need) {
    Store();
    if (mem)
      JHuffFillFromMem(s, need);
    else
      JHuffFill(s, need);
    Load();
  }
  inline void Ensure(int need) {
    if (n >= need)
      return;
    if (mem && s->end - s->cursor >= 8) {
      uint64_t w;
      __builtin_memcpy(&w, s->cursor, 8);
      uint64_t inv = ~w;
      if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
        w = __builtin_bswap64(w);
        int bytes = (63 - n) >> 3;
        acc = (acc << (8 * bytes)) | (w >> (64 - 8 * bytes));
        n += 8 * bytes;
        s->cursor += bytes;
        return;
      }
    }
    SlowFill(need);
  }
  inline int Take(int count) {
    Ensure(count);
    n -= count;
    return static_cast<int>((acc >> n) & ((1u << count) - 1));
  }
  // The fast-table entry of the next bits, after making sure 16 bits are there.
  inline uint32_t Peek(const JHTable* t) {
    Ensure(16);
    return t->fast[(acc >> (n - JHFastBits)) & ((1u << JHFastBits) - 1)];
  }
  // A symbol whose code is longer than the fast table reaches (or no code at all).
  __attribute__((noinline)) int SlowSymbol(const JHTable* t) {
    int peek = static_cast<int>((acc >> (n - 8)) & 0xFF);
    uint16_t look = t->look[peek];
    if (look) {
      n -= look >> 8;
      return look & 0xFF;
    }
    int l = 9;
    int code = static_cast<int>((acc >> (n - l)) & ((1u << l) - 1));
    while (l <= 16 && code > t->maxCode[l]) {
      ++l;
      if (l <= 16)
        code = static_cast<int>((acc >> (n - l)) & ((1u << l) - 1));
    }
    if (l > 16) {
      _JError(JE_BadHuffCode);
      n -= 16;
      return 0;
    }
    n -= l;
    int index = t->valIndex[l] + code - t->minCode[l];
    return t->basic.values[index & 0xFF];
  }
};

// Before an MCU of an interleaved scan: reads the restart marker when the interval ran out
// and resets every DC predictor. False when the marker could not be read.
bool BeginMcu(JCmpImage* image) {
  if (!image->restartInterval || !image->interleave)
    return true;
  JComponent* first = &image->components[0];
  if (first->restartCountdown == 0) {
    if (!RestartDecode(image, first))
      return false;
    for (int k = 0; k < image->numComponents; ++k)
      image->components[k].dcPredictor = 0;
  }
  first->restartCountdown--;
  return true;
}

// Before a block of a non-interleaved scan: the same per component.
bool BeginBlock(JCmpImage* image, JComponent* c) {
  if (!image->restartInterval || image->interleave)
    return true;
  if (c->restartCountdown == 0) {
    if (!RestartDecode(image, c))
      return false;
    c->dcPredictor = 0;
  }
  c->restartCountdown--;
  return true;
}

// The reference form of JHuffman_Decode: one symbol at a time through the 8-bit look-ahead.
int DecodePlain(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* comps) {
  bool mem = JStream_HasCursor(image->components[0].stream);
  if (!BeginMcu(image))
    return 0;
  std::memset(blocks, 0, sizeof(int16_t) * 64 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!direct[i])
      continue;
    JComponent* c = &image->components[comps[i]];
    if (!BeginBlock(image, c))
      return 0;
    BitSource in{c->stream, mem};
    JSetHuffBitStream(c->stream);
    const int16_t* q = c->qTable->values;
    int16_t* b = blocks + 64 * i;
    int s = in.Symbol(c->dcTable);
    if (s > 15) {
      _JError(JE_BadHuffCode);  // no 8-bit picture has such a DC difference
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
  }
  ReportRanDry(image);
  return 1;
}

}  // namespace

int JHuffman_Decode(JCmpImage* image, int16_t* blocks, int count, const uint8_t* direct,
                    const uint8_t* comps) {
  if (JKernel_Level() == JKernelPlain)
    return DecodePlain(image, blocks, count, direct, comps);
  bool mem = JStream_HasCursor(image->components[0].stream);
  if (!BeginMcu(image))
    return 0;
  std::memset(blocks, 0, sizeof(int16_t) * 64 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!direct[i])
      continue;
    JComponent* c = &image->components[comps[i]];
    if (!BeginBlock(image, c))
      return 0;
    JSetHuffBitStream(c->stream);
    JHTable* dc = c->dcTable;
    JHTable* ac = c->acTable;
    // The look-ahead tables are made once per table and class; the check stays here.
    if (dc->fastFor != JHC_DC + 1)
      JHTable_PrepareFast(dc, JHC_DC);
    if (ac->fastFor != JHC_AC + 1)
      JHTable_PrepareFast(ac, JHC_AC);
    FastBitSource in{c->stream, mem, 0, 0};
    in.Load();
    const int16_t* q = c->qTable->values;
    int16_t* b = blocks + 64 * i;
    int diff;
    uint32_t e = in.Peek(dc);
    if (e & 32) {
      in.n -= e & 31;
      diff = static_cast<int16_t>(e >> 16);
    } else {
      int s;
      if (e) {
        in.n -= e & 31;
        s = static_cast<int>((e >> 8) & 0xFF);
      } else {
        s = in.SlowSymbol(dc);
      }
      if (s > 15) {
        _JError(JE_BadHuffCode);  // no 8-bit picture has such a DC difference
        s = 0;
      }
      diff = s ? Extend(in.Take(s), s) : 0;
    }
    c->dcPredictor = static_cast<int16_t>(c->dcPredictor + diff);
    b[0] = static_cast<int16_t>(c->dcPredictor * q[0]);
    for (int k = 1; k < 64;) {
      e = in.Peek(ac);
      int rs;
      int v;
      if (e & 32) {
        in.n -= e & 31;
        rs = static_cast<int>((e >> 8) & 0xFF);
        v = static_cast<int16_t>(e >> 16);
      } else {
        if (e) {
          in.n -= e & 31;
          rs = static_cast<int>((e >> 8) & 0xFF);
        } else {
          rs = in.SlowSymbol(ac);
        }
        int s = rs & 15;
        v = s ? Extend(in.Take(s), s) : 0;
      }
      int r = rs >> 4;
      if (rs & 15) {
        k += r;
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
    in.Store();
  }
  ReportRanDry(image);
  return 1;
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
        _JError(JE_BadHuffCode);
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
  ReportRanDry(image);
  return 1;
}
