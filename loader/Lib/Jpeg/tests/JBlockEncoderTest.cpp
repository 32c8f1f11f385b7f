// The fast block encoder against the plain one: at every kernel level the same bytes must
// reach every kind of stream (memory that grows, memory that runs full, files, outside
// streams), for blocks that reach the edges of the writer: 0xFF bytes anywhere in its word,
// zero runs around multiples of 16, every category, the largest DC differences, restart
// intervals and non-interleaved scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFixture.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JHuffman.h"
#include "JKernel.h"
#include "JOrgImage.h"
#include "JQTable.h"
#include "JStream.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

using jpegtest::FastKernelLevels;
using jpegtest::EncodeOptions;

// A byte vector behind an operation table: an outside stream.
struct VectorStream {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

VectorStream* Vs(_JStream* s) { return static_cast<VectorStream*>(s->handle); }

_JStream* CreateVectorStream(VectorStream* v) {
  static const JStreamOps ops = {
      [](_JStream* s) -> int {
        VectorStream* v = Vs(s);
        return v->pos < v->bytes.size() ? v->bytes[v->pos++] : -1;
      },
      [](_JStream* s, int byte) -> int {
        VectorStream* v = Vs(s);
        if (v->pos >= v->bytes.size())
          v->bytes.resize(v->pos + 1);
        v->bytes[v->pos++] = static_cast<uint8_t>(byte);
        s->written++;
        return byte & 0xFF;
      },
      [](_JStream* s, uint8_t** bytes, int32_t count) -> int32_t {
        VectorStream* v = Vs(s);
        int32_t n = static_cast<int32_t>(std::min<size_t>(count, v->bytes.size() - v->pos));
        if (!*bytes)
          return 0;
        std::memcpy(*bytes, v->bytes.data() + v->pos, static_cast<size_t>(n));
        v->pos += static_cast<size_t>(n);
        return n;
      },
      [](_JStream* s, const uint8_t* bytes, int32_t count) -> int32_t {
        VectorStream* v = Vs(s);
        if (v->pos + count > v->bytes.size())
          v->bytes.resize(v->pos + count);
        std::memcpy(v->bytes.data() + v->pos, bytes, static_cast<size_t>(count));
        v->pos += static_cast<size_t>(count);
        s->written += count;
        return count;
      },
      [](_JStream* s, int32_t offset, int whence) -> int {
        VectorStream* v = Vs(s);
        int64_t base = whence == JSeekSet ? 0 : whence == JSeekCur ? static_cast<int64_t>(v->pos)
                                                                     : static_cast<int64_t>(v->bytes.size());
        if (base + offset < 0)
          return -1;
        v->pos = static_cast<size_t>(base + offset);
        return 0;
      },
      [](_JStream*) -> int { return 0; },
      [](_JStream*, int32_t) -> int { return 0; },
      [](_JStream*, int32_t) -> int { return 0; },
      [](_JStream* s) -> int32_t { return static_cast<int32_t>(Vs(s)->bytes.size()); },
      [](_JStream* s) -> int32_t { return static_cast<int32_t>(Vs(s)->pos); },
  };
  return JStream_CreateWithOps(v, JReadWrite, &ops, nullptr);
}

// The kinds of output stream the encoder writes to, each made fresh for one run.
struct Target {
  const char* name;
  std::function<_JStream*()> open;
  // The bytes written, read after the run; the stream is deleted.
  std::function<std::vector<uint8_t>(_JStream*)> close;
};

std::vector<uint8_t> FileBytes(_JStream* s, const std::string& path) {
  JStream_Delete(s);
  return jpegtest::ReadFile(path);
}

// Extensible memory: the bytes written, then the capacity it grew to (as four bytes).
std::vector<uint8_t> ExtensibleBytes(_JStream* s) {
  std::vector<uint8_t> bytes(s->base, s->base + JStream_WrittenBytes(s));
  int32_t size = JStream_Size(s);
  bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&size), reinterpret_cast<uint8_t*>(&size) + 4);
  JStream_Delete(s);
  return bytes;
}

// A caller's memory block: its whole content (what lies past the coded data must stay as
// it was), then the byte count written (as four bytes).
std::vector<uint8_t> BlockBytes(_JStream* s, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> bytes = block;
  int32_t written = JStream_WrittenBytes(s);
  bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&written),
               reinterpret_cast<uint8_t*>(&written) + 4);
  JStream_Delete(s);
  return bytes;
}

// `block` is sized by the caller to run full; `spare` is made twice that size.
std::vector<Target> Targets(const jpegtest::ScratchDir& dir, std::vector<uint8_t>* block,
                            std::vector<uint8_t>* spare, VectorStream* outside) {
  std::string path = dir.Path("out.jpg");
  return {
      {"memory with room to spare",
       [block, spare] {
         spare->assign(block->size() * 2 + 64, 0x55);
         return JStream_CreateFromMemory(spare->data(), static_cast<int32_t>(spare->size()));
       },
       [spare](_JStream* s) { return BlockBytes(s, *spare); }},
      {"memory that grows in small steps", [] { return JStream_CreateExtensibleMemory(16, 257); },
       ExtensibleBytes},
      {"memory that grows in steps", [] { return JStream_CreateExtensibleMemory(700, 3000); },
       ExtensibleBytes},
      {"memory that runs full",
       [block] {
         std::fill(block->begin(), block->end(), 0xAA);
         return JStream_CreateFromMemory(block->data(), static_cast<int32_t>(block->size()));
       },
       [block](_JStream* s) { return BlockBytes(s, *block); }},
      {"file", [path] { return JStream_CreateFromFile(path.c_str(), JWrite); },
       [path](_JStream* s) { return FileBytes(s, path); }},
      {"outside stream",
       [outside] {
         *outside = VectorStream{};
         return CreateVectorStream(outside);
       },
       [outside](_JStream* s) {
         JStream_Delete(s);
         return outside->bytes;
       }},
  };
}

class JBlockEncoder : public jpegtest::CodecTest {};

// Blocks that reach the edges of the block encoder, in natural order, 64 coefficients each.
std::vector<int16_t> EdgeBlocks() {
  std::vector<int16_t> all;
  auto block = [&all]() {
    all.resize(all.size() + 64, 0);
    return all.data() + all.size() - 64;
  };
  // DC differences of every category, the largest ones both ways and their wrap-around.
  for (int dc : {0, 1, -1, 2, -3, 7, -8, 100, -1000, 2047, -2048, 16383, -16384, 32767, -32768,
                 32767, -32768, 0, -32768, 1, -32767, 32767})
    block()[0] = static_cast<int16_t>(dc);
  // Every category at every position, both signs, at the low and the high end of it.
  for (int s = 1; s <= 15; ++s)
    for (int k = 1; k < 64; ++k) {
      int16_t* b = block();
      int value = k & 1 ? (1 << s) - 1 : 1 << (s - 1);
      b[JZigzag[k]] = static_cast<int16_t>(k & 2 ? -value : value);
      b[0] = static_cast<int16_t>(s * 64 + k);
    }
  // The extremes of the value range.
  for (int value : {32767, -32767, -32768, 16384, -16385})
    for (int k : {1, 16, 17, 62, 63}) {
      int16_t* b = block();
      b[JZigzag[k]] = static_cast<int16_t>(value);
      b[0] = static_cast<int16_t>(-value);
    }
  // Zero runs around the multiples of 16, after the DC and between two values, and up to
  // the last position with and without a value there.
  for (int run = 0; run <= 62; ++run) {
    block()[JZigzag[1 + run]] = 3;
    int16_t* b = block();
    b[JZigzag[1]] = -1;
    if (2 + run <= 63)
      b[JZigzag[2 + run]] = -5;
    b = block();
    b[JZigzag[63 - run]] = 1;
    b[JZigzag[63]] = static_cast<int16_t>(run & 1 ? 0 : 2);
  }
  // Every coefficient non-zero.
  int16_t* b = block();
  for (int k = 0; k < 64; ++k)
    b[k] = static_cast<int16_t>(k & 1 ? -k - 1 : k + 300);
  // Blocks full of one bits (the high end of each category, the longest codes), so that
  // 0xFF bytes fall at every byte of the writer's word, with every density.
  unsigned state = 7;
  for (int i = 0; i < 3000; ++i) {
    b = block();
    int density = i % 65;
    for (int k = 0; k < 64; ++k) {
      state = state * 1103515245u + 12345u;
      if (static_cast<int>((state >> 16) % 64) >= density)
        continue;
      int s = 1 + static_cast<int>((state >> 4) % 15);
      if (state & 0x800)
        s = 1 + s % 4;
      int value = (1 << s) - 1;
      b[JZigzag[k]] = static_cast<int16_t>(state & 0x40000000 ? value : -(1 << (s - 1)) - (state & 1));
    }
  }
  return all;
}

// Codes `blocks` with JHuffman_Encode at the current level in calls of 1 to 10 blocks of
// components 0, 1 and 2 in turn (now and then a block that is not coded), into `out`, and
// flushes the last bits.
void CodeWith(JCmpImage* image, const std::vector<int16_t>& blocks) {
  size_t n = blocks.size() / 64;
  std::vector<int16_t> work;
  for (size_t i = 0, call = 0; i < n; ++call) {
    size_t count = std::min<size_t>(1 + call % 10, n - i);
    uint8_t direct[10];
    uint8_t comps[10];
    for (size_t j = 0; j < count; ++j) {
      direct[j] = call % 7 == 3 && j == 1 ? 0 : 1;
      comps[j] = static_cast<uint8_t>((i + j) % 3);
    }
    work.assign(blocks.begin() + static_cast<ptrdiff_t>(64 * i),
                blocks.begin() + static_cast<ptrdiff_t>(64 * (i + count)));
    ASSERT_EQ(JHuffman_Encode(image, work.data(), static_cast<int>(count), direct, comps), 1);
    i += count;
  }
}

// A compressed image over `out` for coding blocks of three 1 x 1 components.
JCmpImage* BlockImage(_JStream* out, uint16_t restartInterval) {
  EncodeOptions o;
  o.h0 = o.v0 = 1;
  o.restartMcus = restartInterval;
  JCmpImage* image = jpegtest::MakeEncoder(out, 64, 8, o);
  EXPECT_EQ(JCmpImage_Prepare(image, 1), 1);
  for (int k = 0; k < 3; ++k)
    image->components[k].stream = out;
  JHuffman_InitEncoder(image);
  return image;
}

void CodeBlocks(_JStream* out, const std::vector<int16_t>& blocks, uint16_t restartInterval) {
  JCmpImage* image = BlockImage(out, restartInterval);
  CodeWith(image, blocks);
  JStream_FlushBits(out);
  JStream_Flush(out);
  JCmpImage_Delete(image);
}

size_t StuffedBytes(const std::vector<uint8_t>& bytes) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    n += bytes[i] == 0xFF && bytes[i + 1] == 0x00;
  return n;
}

TEST_F(JBlockEncoder, EdgeBlocksGiveTheSameBytesThroughEveryStreamAtEveryLevel) {
  jpegtest::ScratchDir dir;
  std::vector<int16_t> blocks = EdgeBlocks();
  VectorStream outside;
  std::vector<uint8_t> block;
  std::vector<uint8_t> spare;
  for (uint16_t restartInterval : {0, 5}) {
    SCOPED_TRACE(restartInterval);
    for (const Target& target : Targets(dir, &block, &spare, &outside)) {
      SCOPED_TRACE(target.name);
      if (std::string(target.name) == "memory with room to spare") {
        JKernel_SetLevel(JKernelPlain);
        _JStream* grown = JStream_CreateExtensibleMemory(16, 4096);
        CodeBlocks(grown, blocks, restartInterval);
        block.assign(static_cast<size_t>(JStream_WrittenBytes(grown)) * 3 / 5, 0);
        JStream_Delete(grown);
      }
      JKernel_SetLevel(JKernelPlain);
      _JStream* s = target.open();
      ASSERT_NE(s, nullptr);
      CodeBlocks(s, blocks, restartInterval);
      std::vector<uint8_t> plain = target.close(s);
      EXPECT_GT(StuffedBytes(plain), 2000u);
      for (int level : FastKernelLevels()) {
        SCOPED_TRACE(level);
        JKernel_SetLevel(level);
        s = target.open();
        ASSERT_NE(s, nullptr);
        CodeBlocks(s, blocks, restartInterval);
        std::vector<uint8_t> fast = target.close(s);
        ASSERT_EQ(fast.size(), plain.size());
        size_t at = static_cast<size_t>(std::mismatch(plain.begin(), plain.end(), fast.begin()).first - plain.begin());
        EXPECT_EQ(at, plain.size()) << "first difference at byte " << at;
      }
    }
  }
}

// Tables registered again between two encodings with the same image: the second one
// uses the new codes at every level.
TEST_F(JBlockEncoder, TablesRegisteredAgainAreUsedAtEveryLevel) {
  std::vector<int16_t> all = EdgeBlocks();
  std::vector<int16_t> blocks(all.begin(), all.begin() + 64 * 1500);
  std::vector<uint8_t> plain;
  std::vector<int> levels = FastKernelLevels();
  levels.insert(levels.begin(), JKernelPlain);
  for (int level : levels) {
    SCOPED_TRACE(level);
    JKernel_SetLevel(level);
    _JStream* out = JStream_CreateExtensibleMemory(16, 4096);
    JCmpImage* image = BlockImage(out, 0);
    CodeWith(image, blocks);
    JPEGRegisterHTable(image, &chrominanceACHTableSample, JHC_AC, 0);
    JPEGRegisterHTable(image, &luminanceDCHTableSample, JHC_DC, 1);
    ASSERT_EQ(JCmpImage_Prepare(image, 1), 1);
    for (int k = 0; k < 3; ++k)
      image->components[k].stream = out;
    JHuffman_InitEncoder(image);
    CodeWith(image, blocks);
    JStream_FlushBits(out);
    std::vector<uint8_t> bytes(out->base, out->base + JStream_WrittenBytes(out));
    JCmpImage_Delete(image);
    JStream_Delete(out);
    if (level == JKernelPlain)
      plain = bytes;
    else
      EXPECT_EQ(bytes, plain);
  }
}

// Interleaved samples with gradients, hard edges and noise.
std::vector<uint8_t> Picture(int width, int height, unsigned seed) {
  std::vector<uint8_t> v(static_cast<size_t>(width) * height * 3);
  unsigned state = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        state = state * 1103515245u + 12345u;
        int noise = static_cast<int>((state >> 16) % 121) - 60;
        int value = c == 0 ? x * 255 / (width - 1) : c == 1 ? ((x / 5 + y / 3) & 1) * 255 : y * 255 / (height - 1);
        value += (x + 2 * y) % 13 == 0 ? 255 : noise;
        v[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
  return v;
}

// Encodes `samples` into `out` with the baseline drivers; the driver's answer.
bool EncodeTo(_JStream* out, const std::vector<uint8_t>& samples, int width, int height,
              const EncodeOptions& o) {
  std::vector<uint8_t> pixels = samples;
  _JStream* in = JStream_CreateFromMemory(pixels.data(), static_cast<int32_t>(pixels.size()));
  JCmpImage* image = jpegtest::MakeEncoder(out, width, height, o);
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
  JOrgImage_SetNumComponents(org, 3);
  bool ok = org->cls->Validate(org, 1) && JCmpImage_Prepare(image, 1) &&
            org->cls->InitRead(org) && JCmpImage_BeginCompress(image);
  int32_t row = 0;
  while (ok && row >= 0)
    ok = BaselineCompressorOneBlockLine(org, image, &row, 0) != 0;
  ok = JCmpImage_EndCompress(image) != 0 && ok;
  org->cls->TermRead(org);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(in);
  return ok;
}

TEST_F(JBlockEncoder, PicturesGiveTheSameBytesThroughEveryStreamAtEveryLevel) {
  struct Case {
    const char* name;
    int width, height, h0, v0, interleave, restartRows, restartMcus, quality;
  } cases[] = {
      {"4:2:0 restarts", 203, 141, 2, 2, 1, 0, 5, 100},
      {"4:2:2 restart rows", 150, 77, 2, 1, 1, 1, 0, 90},
      {"non-interleaved 4:2:0, restarts", 97, 61, 2, 2, 0, 0, 3, 95},
      {"non-interleaved 4:2:2", 120, 40, 2, 1, 0, 0, 0, 75},
      // Streams longer than a named file's write-behind block, which goes to the file when
      // full and before every marker and table write.
      {"4:2:2 restart rows, long", 640, 400, 2, 1, 1, 1, 0, 100},
      {"non-interleaved 4:4:0, restarts, long", 400, 320, 1, 2, 0, 0, 7, 100},
  };
  jpegtest::ScratchDir dir;
  VectorStream outside;
  std::vector<uint8_t> block;
  std::vector<uint8_t> spare;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeOptions o;
    o.h0 = c.h0;
    o.v0 = c.v0;
    o.interleave = c.interleave;
    o.restartRows = static_cast<uint16_t>(c.restartRows);
    o.restartMcus = static_cast<uint16_t>(c.restartMcus);
    o.quality = c.quality;
    std::vector<uint8_t> src = Picture(c.width, c.height, static_cast<unsigned>(c.width));
    JKernel_SetLevel(JKernelPlain);
    std::vector<uint8_t> reference = jpegtest::EncodeBaseline(src, c.width, c.height, o);
    ASSERT_FALSE(reference.empty());
    if (c.width >= 400) {
      ASSERT_GT(reference.size(), 2u * 32768) << "spans the write-behind block";
    }
    block.assign(reference.size() / 2, 0);
    for (const Target& target : Targets(dir, &block, &spare, &outside)) {
      SCOPED_TRACE(target.name);
      JKernel_SetLevel(JKernelPlain);
      _JStream* s = target.open();
      bool plainOk = EncodeTo(s, src, c.width, c.height, o);
      std::vector<uint8_t> plain = target.close(s);
      if (std::string(target.name) == "file" || std::string(target.name) == "outside stream") {
        EXPECT_EQ(plain, reference);
      }
      for (int level : FastKernelLevels()) {
        SCOPED_TRACE(level);
        JKernel_SetLevel(level);
        s = target.open();
        EXPECT_EQ(EncodeTo(s, src, c.width, c.height, o), plainOk);
        EXPECT_EQ(target.close(s), plain);
      }
    }
  }
}

}  // namespace
