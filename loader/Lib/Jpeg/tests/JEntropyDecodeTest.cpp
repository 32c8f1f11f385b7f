// The block decoder of every kernel level against the plain one, MCU by MCU: the
// coefficients, the answer, the errors in their order and where the bit reader stands
// afterwards (byte, pending bits, made-up bits) must be the same for any entropy-coded data:
// sound scans, random bits, stuffed bytes and markers at every spot, cut-off data, restart
// markers (right, wrong and missing), codes longer than the fast look-up, and file streams
// read ahead in chunks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JHuffman.h"
#include "JKernel.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

std::vector<int> g_errors;
void RecordError(int error) { g_errors.push_back(error); }

struct McuTrace {
  int answer = 0;
  int error = 0;
  int dataRanOut = 0;
  std::vector<int16_t> blocks;
  // Per stream: byte offset, pending bits (count and value), made-up bits.
  std::vector<int64_t> reader;
  bool operator==(const McuTrace& o) const {
    return answer == o.answer && error == o.error && dataRanOut == o.dataRanOut &&
           blocks == o.blocks && reader == o.reader;
  }
};

struct Trace {
  std::vector<McuTrace> mcus;
  std::vector<int> errors;  // every error raised, in order
};

void PrintTo(const McuTrace& m, std::ostream* os) {
  *os << "answer " << m.answer << " error " << m.error << " ranOut " << m.dataRanOut
      << " reader";
  for (int64_t v : m.reader)
    *os << " " << v;
}

// Random bytes; `ffEvery` > 0 puts a 0xFF about every that many bytes, followed by a stuffed
// zero, a marker byte or nothing, as `mix` picks.
std::vector<uint8_t> RandomBytes(unsigned* state, size_t size, int ffEvery) {
  std::vector<uint8_t> v;
  while (v.size() < size) {
    *state = *state * 1103515245u + 12345u;
    unsigned x = *state >> 8;
    if (ffEvery > 0 && x % static_cast<unsigned>(ffEvery) == 0) {
      v.push_back(0xFF);
      unsigned kind = (x >> 12) % 16;
      if (kind < 13)
        v.push_back(0x00);  // stuffing, the common case
      else if (kind < 15)
        v.push_back(0xFF);  // fill bytes before a marker
      else
        v.push_back(static_cast<uint8_t>(0xD0 + (x >> 20) % 8));  // a stray marker
      continue;
    }
    uint8_t b = static_cast<uint8_t>(x >> 4);
    v.push_back(b == 0xFF ? 0xFE : b);
  }
  v.resize(size);
  return v;
}

// A long-code table: a few short codes, most of them 11 to 16 bits, as optimised tables of
// rare symbols have (not complete, so some bit strings are no code).
JBasicHTable LongCodes(bool ac) {
  JBasicHTable t = {};
  if (ac) {
    // 2 + 2 + 4 + 8 + 16 + ... codes; values cover runs and sizes up to 0xFA.
    const uint8_t counts[16] = {0, 1, 1, 1, 1, 1, 2, 2, 4, 8, 12, 16, 20, 24, 30, 30};
    std::memcpy(t.bits, counts, 16);
    int n = 0;
    for (int c : counts)
      n += c;
    // Symbols in an order that puts long values (sizes 9-10) on short codes as well.
    const uint8_t first[] = {0x0A, 0x00, 0x01, 0xF0, 0x19, 0x02, 0x31, 0x05, 0x09};
    int k = 0;
    for (uint8_t s : first)
      t.values[k++] = s;
    for (int r = 0; r < 16 && k < n; ++r)
      for (int s = 1; s <= 10 && k < n; ++s) {
        uint8_t sym = static_cast<uint8_t>(r * 16 + s);
        bool used = false;
        for (int j = 0; j < k; ++j)
          used = used || t.values[j] == sym;
        if (!used)
          t.values[k++] = sym;
      }
  } else {
    const uint8_t counts[16] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 0, 0, 0, 0};
    std::memcpy(t.bits, counts, 16);
    const uint8_t values[] = {9, 0, 11, 1, 10, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(t.values, values, sizeof values);
  }
  return t;
}

class JEntropyDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  void TearDown() override {
    JSetErrorHook(nullptr);
    JKernel_SetLevel(JKernel_Best());
    JPEGTerm();
  }

  struct Setup {
    int h0 = 2, v0 = 2;
    int interleave = 1;
    uint16_t restart = 0;  // MCUs (interleaved) or blocks (one component) per interval
    bool longCodes = false;
    bool file = false;     // read through a file stream (read ahead in chunks)
    int maxMcus = 600;
  };

  // Decodes `data` (one stream per component when not interleaved) at `level`.
  Trace Decode(int level, const std::vector<std::vector<uint8_t>>& data, const Setup& u) {
    JKernel_SetLevel(level);
    JPEGClearError();
    g_errors.clear();
    JSetErrorHook(RecordError);
    Trace trace;
    jpegtest::EncodeOptions o;
    o.h0 = u.h0;
    o.v0 = u.v0;
    uint8_t none = 0;
    _JStream* header = JStream_CreateFromMemory(&none, 0);  // the image's own, unused
    JCmpImage* image = jpegtest::MakeEncoder(header, 64, 64, o);
    if (u.longCodes) {
      JBasicHTable dc = LongCodes(false);
      JBasicHTable ac = LongCodes(true);
      JPEGRegisterHTable(image, &dc, JHC_DC, 1);
      JPEGRegisterHTable(image, &ac, JHC_AC, 1);
    }
    EXPECT_EQ(JCmpImage_Prepare(image, 0), 1);
    image->interleave = static_cast<int16_t>(u.interleave);
    image->restartInterval = u.restart;
    // Copies of exactly the data's size: a read past the end is seen by the sanitizers.
    std::vector<std::vector<uint8_t>> copies = data;
    std::vector<_JStream*> streams;
    std::unique_ptr<jpegtest::ScratchDir> dir;
    for (size_t k = 0; k < copies.size(); ++k) {
      if (u.file) {
        if (!dir)
          dir = std::make_unique<jpegtest::ScratchDir>();
        std::string path = dir->Path("scan" + std::to_string(k));
        jpegtest::WriteFile(path, copies[k]);
        streams.push_back(JStream_CreateFromFile(path.c_str(), JRead));
      } else {
        streams.push_back(JStream_CreateFromMemory(copies[k].data(),
                                                   static_cast<int32_t>(copies[k].size())));
      }
    }
    for (int k = 0; k < image->numComponents; ++k)
      image->components[k].stream = streams[u.interleave ? 0 : k % streams.size()];
    JHuffman_InitDecoder(image);
    int16_t blocks[JMaxBlocksPerMCU * 64];
    uint8_t direct[JMaxBlocksPerMCU];
    uint8_t comps[JMaxBlocksPerMCU];
    int afterEnd = 0;  // MCUs decoded from made-up bits only
    for (int m = 0; m < u.maxMcus; ++m) {
      int count;
      if (u.interleave) {
        count = image->blocksPerMCU;
        std::memcpy(direct, image->blockDirect, sizeof direct);
        std::memcpy(comps, image->blockComponent, sizeof comps);
      } else {
        // Runs of blocks of one component, as the decoder of one-component scans takes
        // them, with some blocks outside the picture.
        count = 1 + m % JMaxBlocksPerMCU;
        for (int i = 0; i < count; ++i) {
          direct[i] = (m + i) % 7 != 3;
          comps[i] = static_cast<uint8_t>(m % image->numComponents);
        }
      }
      for (int16_t& v : blocks)
        v = 0x5A5A;  // whatever the caller's buffer held
      McuTrace t;
      t.answer = JHuffman_Decode(image, blocks, count, direct, comps);
      t.error = JPEGErrorNo();
      t.dataRanOut = image->dataRanOut;
      t.blocks.assign(blocks, blocks + 64 * count);
      for (_JStream* s : streams) {
        // The stream's position: where the bit reader stands in the data.
        int64_t at = s->kind == JSK_File ? std::ftell(static_cast<FILE*>(s->handle)) -
                                               (s->end - s->cursor)
                                         : s->cursor - s->start;
        uint64_t pending = s->bitCount >= 64 ? s->bitAcc
                           : s->bitCount > 0 ? s->bitAcc & ((uint64_t{1} << s->bitCount) - 1)
                                             : 0;
        t.reader.insert(t.reader.end(), {at, s->bitCount, static_cast<int64_t>(pending),
                                         s->fillBits});
      }
      trace.mcus.push_back(t);
      // Without restarts nothing follows once the data ran out but made-up bits.
      if (!t.answer || (t.dataRanOut && !u.restart && ++afterEnd > 3))
        break;
    }
    JHuffman_TermDecoder(image);
    trace.errors = g_errors;
    JSetErrorHook(nullptr);
    for (_JStream* s : streams)
      JStream_Delete(s);
    JCmpImage_Delete(image);
    JStream_Delete(header);
    return trace;
  }

  // Every fast level against the plain one.
  void ExpectAlike(const std::vector<std::vector<uint8_t>>& data, const Setup& u) {
    Trace plain = Decode(JKernelPlain, data, u);
    ASSERT_FALSE(plain.mcus.empty());
    std::vector<int> levels{JKernelVector};
    if (JKernel_Best() >= JKernelAvx2)
      levels.push_back(JKernelAvx2);
    for (int level : levels) {
      SCOPED_TRACE("level " + std::to_string(level));
      Trace fast = Decode(level, data, u);
      ASSERT_EQ(fast.mcus.size(), plain.mcus.size());
      for (size_t m = 0; m < plain.mcus.size(); ++m)
        ASSERT_EQ(fast.mcus[m], plain.mcus[m]) << "MCU " << m;
      EXPECT_EQ(fast.errors, plain.errors);
    }
  }
};

// The scan data of a sound picture (after the scan header up to the end marker).
std::vector<uint8_t> ScanData(const std::vector<uint8_t>& jpeg) {
  size_t sos = 0;
  for (size_t i = 0; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  size_t start = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
  return std::vector<uint8_t>(jpeg.begin() + static_cast<long>(start), jpeg.end());
}

TEST_F(JEntropyDecode, SoundScansWholeAndCutAnywhere) {
  for (int quality : {30, 75, 100}) {
    jpegtest::EncodeOptions o;
    o.quality = quality;
    std::vector<uint8_t> jpeg =
        jpegtest::EncodeBaseline(jpegtest::MakePicture(96, 64, 3, 3), 96, 64, o);
    ASSERT_FALSE(jpeg.empty());
    std::vector<uint8_t> scan = ScanData(jpeg);
    Setup u;
    u.maxMcus = 30;  // 24 in the picture, then made-up bits
    SCOPED_TRACE(quality);
    ExpectAlike({scan}, u);
    // Cut at every length near the start and in steps further on: mid-word, next to a
    // stuffed byte, inside the end marker.
    for (size_t cut = 0; cut < scan.size(); cut += cut < 24 ? 1 : 7) {
      SCOPED_TRACE(cut);
      ExpectAlike({std::vector<uint8_t>(scan.begin(), scan.begin() + static_cast<long>(cut))},
                  u);
    }
  }
}

TEST_F(JEntropyDecode, RandomBitsWithStuffingAndMarkersAnywhere) {
  unsigned state = 17;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(round);
    int ffEvery = round % 4 == 0 ? 0 : round % 4 == 1 ? 5 : round % 4 == 2 ? 40 : 300;
    size_t size = 1 + (state >> 9) % 3000;
    Setup u;
    u.longCodes = round % 3 == 1;
    u.h0 = round % 5 == 4 ? 1 : 2;
    u.v0 = round % 2 ? 1 : 2;
    ExpectAlike({RandomBytes(&state, size, ffEvery)}, u);
  }
}

// Restart markers in sound scans, in damaged ones and after intervals of random bits short
// enough to run dry (so that the marker is where the reader stops and is read).
TEST_F(JEntropyDecode, RestartIntervalsRightWrongAndMissing) {
  for (int interval : {1, 2, 5}) {
    jpegtest::EncodeOptions o;
    o.restartMcus = static_cast<uint16_t>(interval);
    o.quality = 90;
    std::vector<uint8_t> jpeg =
        jpegtest::EncodeBaseline(jpegtest::MakePicture(80, 48, 3, 7), 80, 48, o);
    ASSERT_FALSE(jpeg.empty());
    std::vector<uint8_t> scan = ScanData(jpeg);
    Setup u;
    u.restart = static_cast<uint16_t>(interval);
    u.maxMcus = 20;
    SCOPED_TRACE(interval);
    ExpectAlike({scan}, u);
    unsigned state = static_cast<unsigned>(interval);
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(round);
      std::vector<uint8_t> bad = scan;
      state = state * 1103515245u + 12345u;
      size_t at = (state >> 8) % (bad.size() - 2);
      switch (round % 5) {
        case 0: bad[at] ^= static_cast<uint8_t>(1u << (state >> 28) % 8); break;  // a bit
        case 1: bad.erase(bad.begin() + static_cast<long>(at)); break;          // a byte less
        case 2: bad.insert(bad.begin() + static_cast<long>(at), 0x5C); break;  // a byte more
        case 3:                                                                 // a marker
          for (size_t i = at; i + 1 < bad.size(); ++i)
            if (bad[i] == 0xFF && bad[i + 1] >= 0xD0 && bad[i + 1] <= 0xD7) {
              if ((state >> 30) & 1)
                bad.erase(bad.begin() + static_cast<long>(i), bad.begin() + static_cast<long>(i) + 2);
              else
                bad[i + 1] = static_cast<uint8_t>(0xD0 + (bad[i + 1] + 3) % 8);
              break;
            }
          break;
        case 4: bad.resize(at); break;  // cut
      }
      ExpectAlike({bad}, u);
    }
  }
  unsigned state = 5;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> data;
    for (int k = 0; k < 12; ++k) {
      // Odd rounds have stuffed bytes and now and then a stray marker.
      std::vector<uint8_t> seg = RandomBytes(&state, 1 + (state >> 10) % 40, round % 2 ? 9 : 0);
      data.insert(data.end(), seg.begin(), seg.end());
      int number = k % 8;
      if (round % 5 == 3 && k == 6)
        number = (number + 1) % 8;  // out of order
      if (round % 5 == 4 && k == 4)
        continue;  // missing
      data.push_back(0xFF);
      if (round % 7 == 2 && k == 2)
        data.push_back(0xFF);  // a fill byte before the marker
      data.push_back(static_cast<uint8_t>(0xD0 + number));
    }
    Setup u;
    u.restart = static_cast<uint16_t>(1 + round % 4);
    u.longCodes = round % 3 == 0;
    u.maxMcus = 80;
    ExpectAlike({data}, u);
  }
}

TEST_F(JEntropyDecode, OneComponentScansWithRestarts) {
  unsigned state = 23;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::vector<uint8_t>> data;
    for (int k = 0; k < 3; ++k) {
      std::vector<uint8_t> d;
      for (int j = 0; j < 10; ++j) {
        std::vector<uint8_t> seg = RandomBytes(&state, 1 + (state >> 12) % 30, 60);
        d.insert(d.end(), seg.begin(), seg.end());
        d.push_back(0xFF);
        d.push_back(static_cast<uint8_t>(0xD0 + j % 8));
      }
      data.push_back(d);
    }
    Setup u;
    u.interleave = 0;
    u.restart = static_cast<uint16_t>(round % 3 == 0 ? 0 : 1 + round % 5);
    u.longCodes = round % 2 == 1;
    u.maxMcus = 120;
    ExpectAlike(data, u);
  }
}

// One case for each density of 0xFF bytes (every 3rd, 11th or 257th byte), each a test of its
// own so that the three long decodes run side by side.
class JEntropyDecodeChunks : public JEntropyDecode, public ::testing::WithParamInterface<int> {};

TEST_P(JEntropyDecodeChunks, FileStreamsReadAheadInChunks) {
  // More than two chunks of the read-ahead, so that refills meet stuffed bytes, markers and
  // the end of a chunk at many offsets; then the same data cut inside the last chunk.
  const int ffEvery = GetParam();
  unsigned state = 99 + static_cast<unsigned>(ffEvery);
  {
    std::vector<uint8_t> data = RandomBytes(&state, 150000, ffEvery);
    // No markers: they would end the data early; stuffing and fill bytes stay.
    for (size_t i = 0; i + 1 < data.size(); ++i)
      if (data[i] == 0xFF && data[i + 1] != 0x00)
        data[i + 1] = 0x00;
    Setup u;
    u.file = true;
    u.maxMcus = 100000;
    ExpectAlike({data}, u);
    data.resize(140001);
    ExpectAlike({data}, u);
  }
}

INSTANTIATE_TEST_SUITE_P(FfDensities, JEntropyDecodeChunks, ::testing::Values(3, 11, 257));

// Restart markers read from the read-ahead chunks of a file stream: at every offset of a
// chunk, right, wrong, missing and where the file ends. Every level reads them as the plain
// one does, and the file stream as the memory stream: the same answers, errors and reader
// positions MCU by MCU.
TEST_F(JEntropyDecode, FileStreamsReadRestartMarkersFromTheirChunks) {
  unsigned state = 41;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> data;
    int k = 0;
    while (data.size() < 140000) {
      std::vector<uint8_t> seg = RandomBytes(&state, 1 + (state >> 10) % 60, round % 2 ? 0 : 13);
      for (size_t i = 0; i + 1 < seg.size(); ++i)
        if (seg[i] == 0xFF && seg[i + 1] != 0x00)
          seg[i + 1] = 0x00;  // stuffing only: the markers are placed below
      if (!seg.empty() && seg.back() == 0xFF)
        seg.back() = 0xFE;
      data.insert(data.end(), seg.begin(), seg.end());
      data.push_back(0xFF);
      data.push_back(static_cast<uint8_t>(0xD0 + k++ % 8));
    }
    if (round == 2)
      data[data.size() / 2 + 3] = 0xD9;  // somewhere a marker or data byte spoilt
    if (round == 3)
      data.resize(data.size() - 70001);  // the file ends inside an interval
    Setup u;
    u.restart = static_cast<uint16_t>(1 + round % 3);
    u.maxMcus = (k + 2) * u.restart;  // a few past the end of a cut file
    Trace memory = Decode(JKernelPlain, {data}, u);
    u.file = true;
    Trace file = Decode(JKernelPlain, {data}, u);
    ASSERT_EQ(file.mcus.size(), memory.mcus.size());
    for (size_t m = 0; m < memory.mcus.size(); ++m)
      ASSERT_EQ(file.mcus[m], memory.mcus[m]) << "MCU " << m;
    EXPECT_EQ(file.errors, memory.errors);
    ExpectAlike({data}, u);
  }
}

}  // namespace
