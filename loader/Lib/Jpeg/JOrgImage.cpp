/*
 * Moves samples between image streams and the codec's sample blocks for three layouts: interleaved
 * pixels in one stream, one stream per component, and whole planes one behind the other in one
 * stream. Each layout is a function table that starts from a simpler one and replaces entries;
 * JOrgImage_Initialize fills the tables before an image can be created. A transfer opens with
 * InitRead or InitWrite, goes on by rows in order or by blocks at absolute positions, and closes
 * with TermRead or TermWrite. Block transfers are bracketed by InitRowBlock and TermRowBlock. A
 * file stream may be replaced by a window buffer meanwhile, and the closing call puts the stream
 * back.
 */
#include "JOrgImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "JCodecFrame.h"
#include "JKernel.h"
#include "JMemory.h"

namespace {

// Images of one layout share one table through their cls pointer, so a change to a table reaches
// images that already exist.
JOrgImageClass g_plain;
JOrgImageClass g_separate;
JOrgImageClass g_plane;
JOrgImageClass g_pixel;
bool g_ready = false;

// Three planes to interleaved triples and back, a row at a time. The byte shuffles below do
// the same 16 pixels at a time on processors with AVX2 (and so SSSE3).
void InterleaveRow3Plain(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* dst,
                         int w) {
  // Also finishes the last pixels of a row for the AVX2 version, so it has to cope with a width of
  // 0.
  for (int x = 0; x < w; ++x) {
    dst[3 * x] = p0[x];
    dst[3 * x + 1] = p1[x];
    dst[3 * x + 2] = p2[x];
  }
}

void DeinterleaveRow3Plain(const uint8_t* src, uint8_t* p0, uint8_t* p1, uint8_t* p2, int w) {
  for (int x = 0; x < w; ++x) {
    p0[x] = src[3 * x];
    p1[x] = src[3 * x + 1];
    p2[x] = src[3 * x + 2];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Shuffle masks: for output chunk c (16 bytes) and plane k, byte b takes pixel (16c + b) / 3
// of plane k where (16c + b) % 3 == k.
struct TripleMasks {
  // A mask byte of 0x80 makes the shuffle write 0, so the three shuffled planes can simply be
  // ORed. Output byte 2 of chunk 1 is position 18, hence pixel 6 of plane 0: weave[1][0][2] is 6,
  // and the other two planes hold 0x80 there. The alignment is needed by the aligned loads below.
  alignas(16) uint8_t weave[3][3][16];    // [chunk][plane]
  alignas(16) uint8_t unweave[3][3][16];  // [plane][chunk]: plane byte x from chunk bytes
  TripleMasks() {
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 16; ++b) {
          int pos = 16 * c + b;
          weave[c][k][b] = pos % 3 == k ? static_cast<uint8_t>(pos / 3) : 0x80;
          // Pixel 5 of plane 1 sits at byte 3 * 5 + 1 = 16 of the 48, which is byte 0 of chunk 1.
          // So unweave[1][1][5] is 0, and chunks 0 and 2 get 0x80 in that place.
          int from = 3 * b + k;  // byte of the 48 that holds pixel b of plane k
          unweave[k][c][b] = from / 16 == c ? static_cast<uint8_t>(from % 16) : 0x80;
        }
  }
};
const TripleMasks g_triple;

// The target attribute lets this one function use instructions the rest of the program is not
// built for, so it may be called only after the processor level has been checked.
__attribute__((target("avx2"))) void InterleaveRow3Avx2(const uint8_t* p0, const uint8_t* p1,
                                                        const uint8_t* p2, uint8_t* dst, int w) {
  int x = 0;
  // Each round reads exactly 16 bytes per plane and writes 48, so neither side is passed at the
  // end of a row. At a width of 40 two rounds do 32 pixels and the plain loop does the last 8.
  for (; x + 16 <= w; x += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + x));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + x));
    for (int k = 0; k < 3; ++k) {
      const __m128i* m = reinterpret_cast<const __m128i*>(g_triple.weave[k]);
      __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(m)),
                                            _mm_shuffle_epi8(b, _mm_load_si128(m + 1))),
                               _mm_shuffle_epi8(c, _mm_load_si128(m + 2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x + 16 * k), v);
    }
  }
  InterleaveRow3Plain(p0 + x, p1 + x, p2 + x, dst + 3 * x, w - x);
}

__attribute__((target("avx2"))) void DeinterleaveRow3Avx2(const uint8_t* src, uint8_t* p0,
                                                          uint8_t* p1, uint8_t* p2, int w) {
  int x = 0;
  uint8_t* planes[3] = {p0, p1, p2};
  for (; x + 16 <= w; x += 16) {
    __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 16));
    __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 32));
    for (int k = 0; k < 3; ++k) {
      const __m128i* m = reinterpret_cast<const __m128i*>(g_triple.unweave[k]);
      // Each of the three chunks supplies its share of the plane's 16 bytes and zeros elsewhere,
      // so the OR puts the plane together.
      __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s0, _mm_load_si128(m)),
                                            _mm_shuffle_epi8(s1, _mm_load_si128(m + 1))),
                               _mm_shuffle_epi8(s2, _mm_load_si128(m + 2)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x), v);
    }
  }
  DeinterleaveRow3Plain(src + 3 * x, p0 + x, p1 + x, p2 + x, w - x);
}
#endif

void InterleaveRow3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* dst,
                    int w, int level) {
#if defined(__x86_64__) || defined(__i386__)
  // The AVX2 code runs on an exact match only; other levels, and other processors at build time,
  // take the plain loop with the same result. The level is passed in so that a block asks for it
  // once and not for each row.
  if (level == JKernelAvx2) {
    InterleaveRow3Avx2(p0, p1, p2, dst, w);
    return;
  }
#endif
  (void)level;
  InterleaveRow3Plain(p0, p1, p2, dst, w);
}

void DeinterleaveRow3(const uint8_t* src, uint8_t* p0, uint8_t* p1, uint8_t* p2, int w,
                      int level) {
#if defined(__x86_64__) || defined(__i386__)
  if (level == JKernelAvx2) {
    DeinterleaveRow3Avx2(src, p0, p1, p2, w);
    return;
  }
#endif
  (void)level;
  DeinterleaveRow3Plain(src, p0, p1, p2, w);
}

// Reports the error and gives the 0 that stands for failure in this code, so a caller can report
// and leave in one statement.
int Fail(int errorNo) {
  _JError(errorNo);
  return 0;
}

// The casts are exact for the sizes PlainValidate admits, at most 65535 each way.
int32_t W(const JOrgImage* i) { return static_cast<int32_t>(i->size.width); }
int32_t H(const JOrgImage* i) { return static_cast<int32_t>(i->size.height); }

// Reads n bytes at an absolute offset of the image data.
bool ReadAt(_JStream* s, int64_t offset, uint8_t* dst, int32_t n) {
  // An empty read succeeds without touching the stream, which lets callers pass a width that was
  // clipped to nothing.
  if (n <= 0)
    return true;
  if (s->kind == JSK_Memory || s->kind == JSK_Extensible) {
    if (offset < 0 || offset + n > s->length)
      return false;
    std::memcpy(dst, s->start + offset, static_cast<size_t>(n));
    // The cursor ends behind the bytes read, as it would after a seek and a read, so both ways
    // leave the stream alike.
    s->cursor = s->start + offset + n;
    return true;
  }
  // Stream positions are 32-bit, so a larger offset is refused before the cast could wrap it.
  if (offset < 0 || offset > INT32_MAX || JStream_Seek(s, static_cast<int32_t>(offset), JSeekSet))
    return false;
  uint8_t* p = dst;
  return JStream_ReadBytes(s, &p, n) == n;
}

// The bytes [first, last) of the image data where a memory block or a mapped window holds
// all of them; null otherwise.
uint8_t* HeldBytes(_JStream* s, int64_t first, int64_t last) {
  // `last` is exclusive. The pointer aims straight into the stream's buffer: a window that starts
  // at file offset 3000 answers a request for 3500 with start + 500. For a window it holds only
  // until the next mapping.
  if (first < 0 || last < first)
    return nullptr;
  if (s->kind == JSK_Memory || s->kind == JSK_Extensible)
    return last <= s->length ? s->start + first : nullptr;
  if (s->kind == JSK_Window && s->winOffset >= 0 && first >= s->winOffset &&
      last - s->winOffset <= s->length)
    return s->start + (first - s->winOffset);
  return nullptr;
}

bool WriteAt(_JStream* s, int64_t offset, const uint8_t* src, int32_t n) {
  if (n <= 0)
    return true;
  // A fixed memory block cannot grow, so a write beyond its length fails before a byte is copied.
  if (s->kind == JSK_Memory) {
    if (offset < 0 || offset + n > s->length)
      return false;
    std::memcpy(s->start + offset, src, static_cast<size_t>(n));
    s->cursor = s->start + offset + n;
    return true;
  }
  // An extensible block goes through the stream calls, because a check against its present length
  // would refuse a write that should make it grow.
  if (s->kind == JSK_Extensible) {
    if (offset < 0 || offset > INT32_MAX || JStream_Seek(s, static_cast<int32_t>(offset), JSeekSet))
      return false;
    return JStream_WriteBytes(s, src, n) == n;
  }
  if (offset < 0 || offset > INT32_MAX ||
      JStream_Seek(s, static_cast<int32_t>(offset), JSeekSet))
    return false;
  return JStream_WriteBytes(s, src, n) == n;
}

// ---- plain -----------------------------------------------------------------------------

JOrgImage* Create(ImgFileFormat layout);

// Frees only the record. The streams in its list are left alone and remain the caller's to delete.
void PlainDelete(JOrgImage* i) { JMemFree(i); }

int PlainValidate(JOrgImage* i, int checkSize) {
  if (i->layout == IFF_None)
    return Fail(JE_BadImageLayout);
  if (i->streams.count < 1 || i->streams.count > 4)
    return Fail(JE_BadStream);
  for (int k = 0; k < i->streams.count; ++k)
    if (!i->streams.streams[k])
      return Fail(JE_BadStream);
  // Without checkSize the work ends after the stream checks: size and region stay unchecked, and
  // an empty region is not filled in.
  if (!checkSize)
    return 1;
  if (i->size.width == 0 || i->size.height == 0 || i->size.width > 65535 ||
      i->size.height > 65535 || i->numComponents < 1 || i->numComponents > 4)
    return Fail(JE_BadImageSize);
  // Every offset into the samples must fit the streams' 32-bit positions.
  if (static_cast<uint64_t>(i->size.width) * i->size.height * i->numComponents +
          static_cast<uint64_t>(std::max(0, i->dataOffset)) >
      static_cast<uint64_t>(INT32_MAX))
    return Fail(JE_BadImageSize);
  ImgRect& r = i->region;
  // A region of all zeros stands for the whole image and is replaced by it, so later steps can use
  // the region without a special case.
  if (r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0)
    r = {0, 0, W(i), H(i)};
  // The sums are formed in 64 bits, as a large x plus a large width could overflow 32 bits and
  // slip through.
  if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x >= W(i) || r.y >= H(i) ||
      static_cast<int64_t>(r.x) + r.width > W(i) || static_cast<int64_t>(r.y) + r.height > H(i))
    return Fail(JE_BadRegion);
  return 1;
}

// These stubs report success, so a layout without work for a step still has a callable entry and
// callers need no null test.
int One(JOrgImage*) { return 1; }
int OneP(JOrgImage*, JProcess, int32_t) { return 1; }
int OneB(JOrgImage*, JSampleBlock*) { return 1; }
int OneR(JOrgImage*, JSampleBlock*, int32_t) { return 1; }
int OneRB(JOrgImage*, int32_t, int32_t) { return 1; }

void PlainDescribe(JOrgImage* i) {
  const char* layout = i->layout == IFF_Separate ? "Separate"
                       : i->layout == IFF_Plane  ? "Plane"
                       : i->layout == IFF_Pixel  ? "Pixel"
                                                 : "Unknown";
  std::fprintf(stderr, "<<<<<<<<<< ORIGINAL IMAGE [%s] >>>>>>>>>>\n", layout);
  std::fprintf(stderr, "[#Streams:%d] ", i->streams.count);
  std::fprintf(stderr, "[Size:%dx%d] ", W(i), H(i));
  std::fprintf(stderr, "[Region:(%d,%d)+%dx%d]\n", i->region.x, i->region.y, i->region.width,
               i->region.height);
  std::fprintf(stderr, "[Resolution:H%dxV%d(%s)] ", i->resolution.horizontal,
               i->resolution.vertical,
               i->resolution.unit == 1   ? "dots/inch"
               : i->resolution.unit == 2 ? "dots/cm"
                                         : "Unknown");
  std::fprintf(stderr, "[#Compo:%d] ", i->numComponents);
  std::fprintf(stderr, "[Color:%s]\n",
               i->colorSpace == 1   ? "Grayscale"
               : i->colorSpace == 2 ? "RGB"
               : i->colorSpace == 3 ? "YCbCr"
                                    : "Unknown");
}

// Fills every entry that the other tables build on. A new entry in the class needs a default here,
// or layouts that do not replace it have none.
void InitPlain(JOrgImageClass* c) {
  c->parent = nullptr;
  c->initialize = InitPlain;
  c->create = Create;
  c->Delete = PlainDelete;
  c->Validate = PlainValidate;
  c->InitRead = One;
  c->PrepareBuffer = OneP;
  c->TermRead = One;
  c->ReadRow = OneR;
  c->ReadBlock = OneB;
  c->InitWrite = OneP;
  c->TermWrite = One;
  c->WriteRow = OneR;
  c->WriteBlock = OneB;
  c->InitRowBlock = OneRB;
  c->TermRowBlock = One;
  c->Describe = PlainDescribe;
}

void InitPixel(JOrgImageClass* c) {
  // The plain table goes in first because it also sets parent and initialize; called later, it
  // would undo the entries below. Validate, create, Delete and Describe stay those of the plain
  // layout.
  InitPlain(c);
  c->parent = &g_plain;
  c->initialize = InitPixel;
  c->InitRead = JOIPixel_InitRead;
  c->PrepareBuffer = JOIPixel_PrepareBuffer;
  c->TermRead = JOIPixel_TermRead;
  c->ReadRow = JOIPixel_ReadRow;
  c->ReadBlock = JOIPixel_ReadBlock;
  c->InitWrite = JOIPixel_InitWrite;
  c->TermWrite = JOIPixel_TermWrite;
  c->WriteRow = JOIPixel_WriteRow;
  c->WriteBlock = JOIPixel_WriteBlock;
  c->InitRowBlock = JOIPixel_InitRowBlock;
  c->TermRowBlock = JOIPixel_TermRowBlock;
}

int SepaValidate(JOrgImage* i, int checkSize) {
  if (!PlainValidate(i, checkSize))
    return 0;
  // Components pair with streams by index, so the counts must agree exactly.
  if (i->streams.count != i->numComponents)
    return Fail(JE_BadStream);
  if (checkSize) {
    // Each stream holds one byte per pixel of its component. A short one is found here and not in
    // the middle of the transfer.
    int64_t need = static_cast<int64_t>(W(i)) * H(i);
    for (int k = 0; k < i->streams.count; ++k)
      if (JStream_Size(i->streams.streams[k]) < need)
        return Fail(JE_FileTooSmall);
  }
  return 1;
}

// InitPlane starts from the separate layout, whose check wants one stream per component. Planes
// share a single stream, so the plain check has to be put back.
int PlaneValidate(JOrgImage* i, int checkSize) { return PlainValidate(i, checkSize); }

int PlaneInitRead(JOrgImage* i) {
  _JStream* s = i->streams.streams[0];
  // Kept so that PlaneTermRead can restore the caller's single stream once the slots have held the
  // clones.
  i->original = s;
  int64_t plane = static_cast<int64_t>(W(i)) * H(i);
  // Planes 1 and up each get their own clone of the stream, narrowed to begin at the plane. For
  // 640 by 480 the clones begin at 307200 and 614400. The image then looks like the separate
  // layout, whose read functions do the rest.
  for (int c = 1; c < i->numComponents; ++c) {
    _JStream* clone = JStream_CreateFromStream(s);
    if (!clone)
      return 0;
    // Recorded before the narrowing, so PlaneTermRead also deletes a clone whose narrowing failed.
    i->clones[c] = clone;
    if (JStream_Narrow(clone, static_cast<int32_t>(plane * c)) != 0)
      return 0;
    i->streams.streams[c] = clone;
  }
  i->streams.streams[0] = s;
  // The separate functions loop over this count, so it must cover the clones before
  // JOISepa_InitRead runs.
  i->streams.count = i->numComponents;
  return JOISepa_InitRead(i);
}

int PlaneTermRead(JOrgImage* i) {
  // Runs first, while the slots and the count still describe the clones; they are deleted right
  // after.
  JOISepa_TermRead(i);
  for (int c = 1; c < 4; ++c) {
    JStream_Delete(i->clones[c]);
    i->clones[c] = nullptr;
  }
  if (i->original) {
    // The count of 1 keeps the deleted clones in the other slots out of reach. With original
    // cleared, a second call leaves the list as it is.
    i->streams.streams[0] = i->original;
    i->streams.count = 1;
    i->original = nullptr;
  }
  return 1;
}

int PlaneInitWrite(JOrgImage* i, JProcess, int32_t) {
  // PlaneWriteRow takes the target row from this counter, so it has to restart with each image.
  i->rowCounter = 0;
  i->skip = (H(i) - 1) * W(i);
  return 1;
}

int PlaneWriteRow(JOrgImage* i, JSampleBlock* b, int32_t r) {
  _JStream* s = i->streams.streams[0];
  int64_t plane = static_cast<int64_t>(W(i)) * H(i);
  for (int c = 0; c < i->numComponents; ++c) {
    // The target row comes from rowCounter; r only picks the row inside the block. Rows must
    // therefore arrive in order, each once. At 640 by 480, component 1 of row 10 goes to 307200 +
    // 6400 = 313600, plus dataOffset.
    int64_t at = plane * c + static_cast<int64_t>(W(i)) * i->rowCounter + i->dataOffset;
    if (!WriteAt(s, at, b->planes[c] + r * b->logicalWidth, W(i)))
      return Fail(JE_CannotWrite);
  }
  i->rowCounter++;
  return 1;
}

int PlaneWriteBlock(JOrgImage* i, JSampleBlock* b) {
  _JStream* s = i->streams.streams[0];
  int64_t plane = static_cast<int64_t>(W(i)) * H(i);
  // Blocks at the right and bottom edges reach beyond the image and are clipped: a 16-wide block
  // at x = 632 of a 640-wide image writes 8 columns. A block fully outside writes nothing.
  int32_t w = std::min(b->physicalWidth, W(i) - b->x);
  int32_t h = std::min(b->physicalHeight, H(i) - b->y);
  for (int c = 0; c < i->numComponents; ++c) {
    for (int y = 0; y < h; ++y) {
      // The position comes from the block alone, so blocks may arrive in any order and do not
      // touch rowCounter.
      int64_t at = plane * c + i->dataOffset + static_cast<int64_t>(W(i)) * (b->y + y) + b->x;
      if (!WriteAt(s, at, b->planes[c] + y * b->logicalWidth, w))
        return Fail(JE_CannotWrite);
    }
  }
  return 1;
}

void InitSeparate(JOrgImageClass* c) {
  InitPlain(c);
  c->parent = &g_plain;
  c->initialize = InitSeparate;
  c->Validate = SepaValidate;
  c->InitRead = JOISepa_InitRead;
  c->PrepareBuffer = JOISepa_PrepareBuffer;
  c->TermRead = JOISepa_TermRead;
  c->ReadRow = JOISepa_ReadRow;
  c->ReadBlock = JOISepa_ReadBlock;
  c->InitWrite = JOISepa_InitWrite;
  c->TermWrite = JOISepa_TermWrite;
  c->WriteRow = JOISepa_WriteRow;
  c->WriteBlock = JOISepa_WriteBlock;
  c->InitRowBlock = JOISepa_InitRowBlock;
  c->TermRowBlock = JOISepa_TermRowBlock;
}

void InitPlane(JOrgImageClass* c) {
  // ReadRow and ReadBlock stay those of the separate layout, which works because PlaneInitRead
  // presents the planes as separate streams. The write side is replaced, since all planes go to
  // stream 0.
  InitSeparate(c);
  c->parent = &g_plain;
  c->initialize = InitPlane;
  c->Validate = PlaneValidate;
  c->InitRead = PlaneInitRead;
  c->TermRead = PlaneTermRead;
  c->PrepareBuffer = OneP;
  c->InitWrite = PlaneInitWrite;
  c->TermWrite = One;
  c->WriteRow = PlaneWriteRow;
  c->WriteBlock = PlaneWriteBlock;
  c->InitRowBlock = OneRB;
  c->TermRowBlock = One;
}

JOrgImageClass* ClassOf(ImgFileFormat layout) {
  switch (layout) {
    case IFF_Plain: return &g_plain;
    case IFF_Separate: return &g_separate;
    case IFF_Plane: return &g_plane;
    case IFF_Pixel: return &g_pixel;
    default: return nullptr;
  }
}

JOrgImage* Create(ImgFileFormat layout) {
  // The zero fill matters: empty stream slots, no clones, no original and an all-zero region are
  // the state the other functions start from.
  JOrgImage* i = static_cast<JOrgImage*>(JMemAlloc(sizeof(JOrgImage), 1));
  if (!i)
    return nullptr;
  i->cls = ClassOf(layout);
  i->layout = layout;
  // Three components and colour space 2, which the description prints as RGB, hold until a caller
  // sets something else.
  i->numComponents = 3;
  i->colorSpace = 2;
  return i;
}

// Replaces a file-kind stream by a window of `rows` image rows over it.
bool MakeWindow(_JStream** slot, int64_t bytes) {
  _JStream* s = *slot;
  // Streams of another kind, windows included, are left as they are with success. That makes
  // repeated calls harmless, as the second one finds the window of the first.
  if (s->kind != JSK_File || bytes <= 0 || bytes > INT32_MAX)
    return true;
  uint8_t* buffer = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(bytes), 1));
  if (!buffer)
    return false;
  _JStream* w = JStream_CreateFileBuffer(s, buffer, static_cast<int32_t>(bytes), 1);
  if (!w) {
    // The buffer is freed here only when no window was made; after a success it belongs with the
    // window and must not be freed by the caller.
    JMemFree(buffer);
    return false;
  }
  *slot = w;
  return true;
}

void RemoveWindow(_JStream** slot) {
  _JStream* w = *slot;
  // The parent is read and put back before the window is deleted. A slot without a window stays
  // unchanged, so the closing functions may run for streams that never had one.
  if (w && w->kind == JSK_Window) {
    *slot = w->parent;
    JStream_Delete(w);
  }
}

}  // namespace

int JOrgImage_Initialize() {
  // Repeated calls do nothing. The order of the four lines is free, because each one builds its
  // whole table itself and takes only the address of the plain one.
  if (!g_ready) {
    InitPlain(&g_plain);
    InitSeparate(&g_separate);
    InitPlane(&g_plane);
    InitPixel(&g_pixel);
    g_ready = true;
  }
  return 1;
}

JOrgImage* JOrgImage_Create(ImgFileFormat layout) {
  if (JPEGInitCount() <= 0) {
    _JError(JE_NotInitialized);
    return nullptr;
  }
  // This range check stands in for a null test on ClassOf, so each layout between IFF_Plain and
  // IFF_Pixel needs its case there.
  if (layout < IFF_Plain || layout > IFF_Pixel) {
    _JError(JE_BadFormat);
    return nullptr;
  }
  return ClassOf(layout)->create(layout);
}

void JOrgImage_Delete(JOrgImage* i) {
  if (i)
    i->cls->Delete(i);
}

int JOrgImage_SetStreams(JOrgImage* i, JStreamList list) {
  // A count of 6 becomes 4 and a negative one 0, which PlainValidate later rejects. Slots beyond
  // the count are cleared so that no stream of an earlier list remains.
  int n = std::clamp(list.count, 0, 4);
  i->streams.count = n;
  for (int k = 0; k < 4; ++k)
    i->streams.streams[k] = k < n ? list.streams[k] : nullptr;
  return 1;
}

// The setters store values unchecked; range errors come to light only in Validate, which should
// follow the last change.
int JOrgImage_SetSize(JOrgImage* i, ImgSize s) { i->size = s; return 1; }
int JOrgImage_SetResolution(JOrgImage* i, ImgResolution r) { i->resolution = r; return 1; }
int JOrgImage_SetRegion(JOrgImage* i, ImgRect r) { i->region = r; return 1; }
int JOrgImage_SetNumComponents(JOrgImage* i, int16_t n) { i->numComponents = n; return 1; }
JStreamList* JOrgImage_GetStreams(JOrgImage* i) { return &i->streams; }
ImgSize* JOrgImage_GetSize(JOrgImage* i) { return &i->size; }
ImgResolution* JOrgImage_GetResolution(JOrgImage* i) { return &i->resolution; }
ImgRect* JOrgImage_GetRegion(JOrgImage* i) { return &i->region; }
int16_t JOrgImage_GetNumComponents(JOrgImage* i) { return i->numComponents; }
void JOrgImage_Describe(JOrgImage* i) { i->cls->Describe(i); }

// ---- pixel layout ---------------------------------------------------------------------

int JOIPixel_InitRead(JOrgImage* i) {
  int n = i->numComponents;
  // Reading starts at the region's first sample whenever the region does not start at the
  // image's first one.
  if (i->region.x > 0 || i->region.y > 0) {
    // The seek is relative, so the stream must stand at the image's first sample when reading
    // begins. A region at (10, 2) in an image 100 wide with 3 components starts (200 + 10) * 3 =
    // 630 bytes further on.
    int64_t off = (static_cast<int64_t>(i->region.y) * W(i) + i->region.x) * n;
    if (JStream_Seek(i->streams.streams[0], static_cast<int32_t>(off), JSeekCur) != 0)
      return 0;
  }
  i->rowCounter = 0;
  // Tells JOIPixel_InitRowBlock to add the region's first row and to bring a window of its own.
  i->reading = 1;
  return 1;
}

int JOIPixel_PrepareBuffer(JOrgImage* i, JProcess process, int32_t rows) {
  // Only baseline coding gets a window here. For 16 rows of 640 pixels with 3 components it holds
  // 30720 bytes.
  if (process != JP_Baseline)
    return 1;
  if (!MakeWindow(&i->streams.streams[0],
                  static_cast<int64_t>(rows) * W(i) * i->numComponents))
    return 0;
  return 1;
}

int JOIPixel_TermRead(JOrgImage* i) {
  // Puts the caller's stream back into the slot; JOIPixel_TermWrite depends on this too.
  RemoveWindow(&i->streams.streams[0]);
  i->reading = 0;
  return 1;
}

int JOIPixel_ReadRow(JOrgImage* i, JSampleBlock* b, int32_t r) {
  _JStream* s = i->streams.streams[0];
  int n = i->numComponents;
  // Rows are read in sequence. From the second row on, the samples between the region's right edge
  // and its left edge in the next row are skipped: 100 columns, a region of 60 and 3 components
  // make 120 bytes. rowCounter must be 0 at the first row for the gap to be worked out.
  if (i->rowCounter == 0)
    i->skip = (W(i) - i->region.width) * n;
  else if (i->skip && JStream_Seek(s, i->skip, JSeekCur) != 0)
    return 0;
  i->rowCounter++;
  // Room for 512 pixels of up to 4 components, the most PlainValidate lets through; wider rows
  // take several rounds.
  uint8_t chunk[512 * 4];
  int32_t done = 0;
  int32_t width = std::min(i->region.width, b->logicalWidth);
  while (done < width) {
    int32_t k = std::min<int32_t>(512, width - done);
    uint8_t* p = chunk;
    if (JStream_ReadBytes(s, &p, k * n) != k * n)
      return Fail(JE_CannotRead);
    for (int x = 0; x < k; ++x)
      for (int c = 0; c < n; ++c)
        b->planes[c][r * b->logicalWidth + done + x] = chunk[x * n + c];
    done += k;
  }
  return 1;
}

const uint8_t* JOIPixel_HeldRows(JOrgImage* i, int32_t firstRow, int32_t rows, int32_t columns,
                                 int32_t* stride) {
  int n = i->numComponents;
  if (firstRow < 0 || rows < 1 || columns < 1 || n < 1)
    return nullptr;
  int32_t x0 = i->region.x;
  int32_t y0 = i->region.y + firstRow;
  int64_t first = (static_cast<int64_t>(W(i)) * y0 + x0) * n + i->dataOffset;
  // The range ends with the last wanted column, not with the full last row. With 100 columns, 3
  // components, a region at the origin and 4 rows of 50 columns from row 2, it runs from 600 to
  // 1650, plus dataOffset.
  int64_t last = (static_cast<int64_t>(W(i)) * (y0 + rows - 1) + x0 + columns) * n + i->dataOffset;
  const uint8_t* held = HeldBytes(i->streams.streams[0], first, last);
  // The stride is set only together with a pointer. On null the caller has to read the samples
  // another way.
  if (held)
    *stride = W(i) * n;
  return held;
}

int JOIPixel_ReadBlock(JOrgImage* i, JSampleBlock* b) {
  _JStream* s = i->streams.streams[0];
  int n = i->numComponents;
  int32_t x0 = i->region.x + b->x;
  int32_t y0 = i->region.y + b->y;
  // The block is clipped to the region: with a region 100 wide, a 16-wide block at x = 96 gets 4
  // columns. A block beyond the edge gets 0, not a negative size.
  int32_t w = std::max(0, std::min(b->logicalWidth, i->region.x + i->region.width - x0));
  int32_t h = std::max(0, std::min(b->logicalHeight, i->region.y + i->region.height - y0));
  int64_t first = (static_cast<int64_t>(W(i)) * y0 + x0) * n + i->dataOffset;
  int64_t last = (static_cast<int64_t>(W(i)) * (y0 + h - 1) + x0 + w) * n + i->dataOffset;
  // With no rows the formula for `last` would fall before `first`, so the lookup is skipped.
  const uint8_t* held = h > 0 ? HeldBytes(s, first, last) : nullptr;
  // A memory block that does not hold the range is an error at once; only file streams and windows
  // may go on to the row-by-row path below.
  if ((s->kind == JSK_Memory || s->kind == JSK_Extensible) && h > 0 && !held)
    return Fail(JE_CannotRead);
  if (held) {
    // Straight from the memory block or the window, once the bounds are checked.
    int level = JKernel_Level();
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = held + static_cast<int64_t>(W(i)) * n * y;
      // The next blocks along these rows come next: asked for early, their lines are in the
      // cache when their turn comes (a hint only, never a fault).
      __builtin_prefetch(src + 4 * b->logicalWidth * n);
      __builtin_prefetch(src + 4 * b->logicalWidth * n + 64);
      if (n == 3) {
        DeinterleaveRow3(src, b->planes[0] + y * b->logicalWidth,
                         b->planes[1] + y * b->logicalWidth, b->planes[2] + y * b->logicalWidth,
                         w, level);
      } else {
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < n; ++c)
            b->planes[c][y * b->logicalWidth + x] = src[x * n + c];
      }
    }
    // These tell the caller how many samples are real. The rest of the block is not touched here
    // and holds whatever was there before.
    b->physicalWidth = w;
    b->physicalHeight = h;
    return 1;
  }
  uint8_t row[16 * 4 * 64];
  // Rows of up to 4096 bytes use the stack, so the usual small block costs no allocation; a
  // 16-wide block with 3 components needs 48.
  uint8_t* buffer = w * n <= static_cast<int32_t>(sizeof row)
                        ? row
                        : static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(w * n), 0));
  if (!buffer)
    return 0;
  int ok = 1;
  for (int y = 0; y < h && ok; ++y) {
    int64_t at = (static_cast<int64_t>(W(i)) * (y0 + y) + x0) * n + i->dataOffset;
    if (!ReadAt(s, at, buffer, w * n)) {
      ok = Fail(JE_CannotRead);
      break;
    }
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        b->planes[c][y * b->logicalWidth + x] = buffer[x * n + c];
  }
  if (buffer != row)
    JMemFree(buffer);
  b->physicalWidth = w;
  b->physicalHeight = h;
  return ok;
}

int JOIPixel_InitWrite(JOrgImage* i, JProcess p, int32_t rows) {
  // Has to be 0 before row blocks begin, or JOIPixel_InitRowBlock would add the region's offset to
  // the output rows.
  i->reading = 0;
  return JOIPixel_PrepareBuffer(i, p, rows);
}

// Writing ends with the rows on their way to the file: a write the file refuses (a full
// disk) fails the decoding with the codec's flush error, as the end of an encoding does.
int JOIPixel_TermWrite(JOrgImage* i) {
  // The window goes first, so that the slot holds the caller's own stream when it is flushed.
  JOIPixel_TermRead(i);
  _JStream* s = i->streams.count > 0 ? i->streams.streams[0] : nullptr;
  return s && JStream_Flush(s) != 0 ? 0 : 1;
}

int JOIPixel_WriteRow(JOrgImage* i, JSampleBlock* b, int32_t r) {
  _JStream* s = i->streams.streams[0];
  int n = i->numComponents;
  uint8_t chunk[512 * 4];
  int32_t width = std::min(W(i), b->logicalWidth);
  for (int32_t done = 0; done < width;) {
    int32_t k = std::min<int32_t>(512, width - done);
    for (int x = 0; x < k; ++x)
      for (int c = 0; c < n; ++c)
        chunk[x * n + c] = b->planes[c][r * b->logicalWidth + done + x];
    // Rows go out one behind the other from the stream's current position, so they must come in
    // order. Output covers the image's full width and ignores the region.
    if (JStream_WriteBytes(s, chunk, k * n) != k * n)
      return Fail(JE_CannotWrite);
    done += k;
  }
  return 1;
}

uint8_t* JOIPixel_HeldOutputRows(JOrgImage* i, int32_t first, int32_t rows) {
  // Comparing the function pointer makes sure the image really stores interleaved pixels. On null
  // the caller goes through WriteBlock instead.
  if (i->cls->WriteBlock != JOIPixel_WriteBlock ||
      (i->numComponents != 1 && i->numComponents != 3) || first < 0 || rows < 1 ||
      i->streams.count < 1 || !i->streams.streams[0])
    return nullptr;
  _JStream* s = i->streams.streams[0];
  // Rows not yet written may lie beyond an extensible block's present end, and growing could move
  // the block away under a held pointer.
  if (s->kind == JSK_Extensible)
    return nullptr;
  int64_t rowBytes = static_cast<int64_t>(W(i)) * i->numComponents;
  int64_t at = rowBytes * first + i->dataOffset;
  return HeldBytes(s, at, at + rowBytes * rows);
}

int JOIPixel_WriteBlock(JOrgImage* i, JSampleBlock* b) {
  _JStream* s = i->streams.streams[0];
  int n = i->numComponents;
  // The width is clipped to the image but the height only to the block, so the caller must set
  // physicalHeight to the rows that remain at the bottom edge.
  int32_t w = std::min(b->physicalWidth, W(i) - b->x);
  int32_t h = std::min(b->physicalHeight, b->logicalHeight);
  // A block right of the image or at a negative position has nothing to write and counts as done.
  if (w <= 0 || b->x < 0 || b->y < 0)
    return 1;
  int64_t first = (static_cast<int64_t>(W(i)) * b->y + b->x) * n + i->dataOffset;
  int64_t last = (static_cast<int64_t>(W(i)) * (b->y + h - 1) + b->x + w) * n + i->dataOffset;
  // An extensible stream takes the row-by-row path, where WriteAt can make it grow.
  uint8_t* held = h > 0 && s->kind != JSK_Extensible ? HeldBytes(s, first, last) : nullptr;
  if (s->kind == JSK_Memory && h > 0 && !held)
    return Fail(JE_CannotWrite);
  if (held) {
    // Straight into the memory block or the window, once the bounds are checked.
    int level = JKernel_Level();
    for (int y = 0; y < h; ++y) {
      uint8_t* dst = held + static_cast<int64_t>(W(i)) * n * y;
      if (n == 3) {
        InterleaveRow3(b->planes[0] + y * b->logicalWidth, b->planes[1] + y * b->logicalWidth,
                       b->planes[2] + y * b->logicalWidth, dst, w, level);
      } else if (n == 1) {
        std::memcpy(dst, b->planes[0] + y * b->logicalWidth, static_cast<size_t>(w));
      } else {
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < n; ++c)
            dst[x * n + c] = b->planes[c][y * b->logicalWidth + x];
      }
    }
    return 1;
  }
  uint8_t row[16 * 4 * 64];
  uint8_t* buffer = w * n <= static_cast<int32_t>(sizeof row)
                        ? row
                        : static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(w * n), 0));
  if (!buffer)
    return 0;
  int ok = 1;
  // Each row is woven into the buffer and written at its own absolute position, so the stream's
  // position beforehand does not matter.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        buffer[x * n + c] = b->planes[c][y * b->logicalWidth + x];
    int64_t at = (static_cast<int64_t>(W(i)) * (b->y + y) + b->x) * n + i->dataOffset;
    if (!WriteAt(s, at, buffer, w * n)) {
      ok = Fail(JE_CannotWrite);
      break;
    }
  }
  if (buffer != row)
    JMemFree(buffer);
  return ok;
}

int JOIPixel_InitRowBlock(JOrgImage* i, int32_t r, int32_t k) {
  int64_t rowBytes = static_cast<int64_t>(W(i)) * i->numComponents;
  // Reading a file stream a block at a time would take a seek and a read for every row of
  // every block: the first row block brings its own window of whole rows (as many as the
  // tallest row of MCUs, or the rows asked if more), and TermRead removes it again.
  if (i->reading && !MakeWindow(&i->streams.streams[0], rowBytes * std::max(k, 16)))
    return 0;
  // Read only now, because MakeWindow may just have replaced the stream in the slot.
  _JStream* s = i->streams.streams[0];
  // Memory streams need no mapping; blocks reach their samples directly.
  if (s->kind != JSK_Window)
    return 1;
  if (i->reading)
    r += i->region.y;  // blocks are read from the region's rows
  // At 640 columns and 3 components a row is 1920 bytes, so row 16 maps from 30720; with a region
  // that starts at row 5 it becomes row 21 and 40320. dataOffset comes on top.
  int32_t offset = static_cast<int32_t>(rowBytes * r + i->dataOffset);
  int32_t length = static_cast<int32_t>(rowBytes * k);
  if (!i->reading && i->wholeRows)
    return JStream_MapFileBufferWhole(s, offset, length);
  return JStream_MapFileBuffer(s, offset, length);
}

int JOIPixel_TermRowBlock(JOrgImage* i) {
  // Sends a window's rows on before the next row block maps it elsewhere, and so lets a failed
  // write show at the row block where it happened.
  return JStream_Flush(i->streams.streams[0]) == 0 ? 1 : 0;
}

// ---- separate layout -------------------------------------------------------------------

int JOISepa_InitRead(JOrgImage* i) {
  if (i->region.x > 0 || i->region.y > 0) {
    // Each stream holds one component, so the offset counts pixels and is not multiplied by the
    // number of components.
    int64_t off = static_cast<int64_t>(i->region.y) * W(i) + i->region.x;
    for (int c = 0; c < i->streams.count; ++c)
      if (JStream_Seek(i->streams.streams[c], static_cast<int32_t>(off), JSeekCur) != 0)
        return 0;
  }
  i->rowCounter = 0;
  i->reading = 1;
  return 1;
}

int JOISepa_PrepareBuffer(JOrgImage* i, JProcess process, int32_t rows) {
  if (process != JP_Baseline)
    return 1;
  // Each component gets its own window. If one cannot be made, those before it stay in their slots
  // until JOISepa_TermRead removes them.
  for (int c = 0; c < i->streams.count; ++c)
    if (!MakeWindow(&i->streams.streams[c], static_cast<int64_t>(rows) * W(i)))
      return 0;
  return 1;
}

int JOISepa_TermRead(JOrgImage* i) {
  for (int c = 0; c < i->streams.count; ++c)
    RemoveWindow(&i->streams.streams[c]);
  i->reading = 0;
  return 1;
}

int JOISepa_ReadRow(JOrgImage* i, JSampleBlock* b, int32_t r) {
  int32_t width = std::min(i->region.width, b->logicalWidth);
  if (i->rowCounter == 0)
    i->skip = W(i) - i->region.width;
  for (int c = 0; c < i->numComponents && c < i->streams.count; ++c) {
    _JStream* s = i->streams.streams[c];
    // Each stream skips its own gap between two region rows, before the read and not after it, so
    // the last row needs no seek behind it.
    if (i->rowCounter > 0 && i->skip && JStream_Seek(s, i->skip, JSeekCur) != 0)
      return 0;
    uint8_t* dst = b->planes[c] + r * b->logicalWidth;
    if (JStream_ReadBytes(s, &dst, width) != width)
      return Fail(JE_CannotRead);
  }
  // Counted after the loop, so that all components of one row see the same value and make the same
  // skip.
  i->rowCounter++;
  return 1;
}

int JOISepa_ReadBlock(JOrgImage* i, JSampleBlock* b) {
  int32_t x0 = i->region.x + b->x;
  int32_t y0 = i->region.y + b->y;
  int32_t w = std::max(0, std::min(b->logicalWidth, i->region.x + i->region.width - x0));
  int32_t h = std::max(0, std::min(b->logicalHeight, i->region.y + i->region.height - y0));
  for (int c = 0; c < i->numComponents && c < i->streams.count; ++c) {
    for (int y = 0; y < h; ++y) {
      // The position is absolute in each component's stream, so blocks can be read in any order,
      // unlike the rows above.
      int64_t at = static_cast<int64_t>(W(i)) * (y0 + y) + x0 + i->dataOffset;
      if (!ReadAt(i->streams.streams[c], at, b->planes[c] + y * b->logicalWidth, w))
        return Fail(JE_CannotRead);
    }
  }
  b->physicalWidth = w;
  b->physicalHeight = h;
  return 1;
}

int JOISepa_InitWrite(JOrgImage* i, JProcess p, int32_t rows) {
  // Cleared for the same reason as in the pixel layout: the region shifts input rows only.
  i->reading = 0;
  return JOISepa_PrepareBuffer(i, p, rows);
}

int JOISepa_TermWrite(JOrgImage* i) {
  JOISepa_TermRead(i);
  int ok = 1;
  // Goes on after a failure, so that the remaining streams still get their data out; the result
  // remembers the failure.
  for (int c = 0; c < i->streams.count; ++c)
    if (i->streams.streams[c] && JStream_Flush(i->streams.streams[c]) != 0)
      ok = 0;
  return ok;
}

int JOISepa_WriteRow(JOrgImage* i, JSampleBlock* b, int32_t r) {
  int32_t width = std::min(W(i), b->logicalWidth);
  // All streams advance together by one row, each from its current position, so rows must come in
  // order.
  for (int c = 0; c < i->numComponents && c < i->streams.count; ++c)
    if (JStream_WriteBytes(i->streams.streams[c], b->planes[c] + r * b->logicalWidth, width) !=
        width)
      return Fail(JE_CannotWrite);
  return 1;
}

int JOISepa_WriteBlock(JOrgImage* i, JSampleBlock* b) {
  // Clipped as in the pixel layout: the width to the image, the height only to the block's own
  // rows.
  int32_t w = std::min(b->physicalWidth, W(i) - b->x);
  int32_t h = std::min(b->physicalHeight, b->logicalHeight);
  if (w <= 0 || b->x < 0 || b->y < 0)
    return 1;
  for (int c = 0; c < i->numComponents && c < i->streams.count; ++c) {
    for (int y = 0; y < h; ++y) {
      int64_t at = static_cast<int64_t>(W(i)) * (b->y + y) + b->x + i->dataOffset;
      if (!WriteAt(i->streams.streams[c], at, b->planes[c] + y * b->logicalWidth, w))
        return Fail(JE_CannotWrite);
    }
  }
  return 1;
}

int JOISepa_InitRowBlock(JOrgImage* i, int32_t r, int32_t k) {
  // Done once before the loop, as the same row applies to each component's stream.
  if (i->reading)
    r += i->region.y;  // blocks are read from the region's rows
  for (int c = 0; c < i->streams.count; ++c) {
    // As in the pixel layout: reading brings its own window over a file stream.
    if (i->reading && !MakeWindow(&i->streams.streams[c], static_cast<int64_t>(W(i)) * std::max(k, 16)))
      return 0;
    _JStream* s = i->streams.streams[c];
    // Checked after MakeWindow, which may have changed the slot. With 640 columns, rows 16 to 31
    // map 10240 bytes from offset 10240, plus dataOffset; streams of another kind need no mapping.
    if (s->kind == JSK_Window &&
        !JStream_MapFileBuffer(s, static_cast<int32_t>(static_cast<int64_t>(W(i)) * r + i->dataOffset),
                               static_cast<int32_t>(static_cast<int64_t>(W(i)) * k)))
      return 0;
  }
  return 1;
}

int JOISepa_TermRowBlock(JOrgImage* i) {
  // Stops at the first stream that fails, unlike JOISepa_TermWrite, which flushes the others as
  // well.
  for (int c = 0; c < i->streams.count; ++c)
    if (JStream_Flush(i->streams.streams[c]) != 0)
      return 0;
  return 1;
}
