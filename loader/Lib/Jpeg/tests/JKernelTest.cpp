// The vector and AVX2 forms of the codec's inner loops against the plain form: every level
// must write the same streams and decode any stream, sound or damaged, to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "JCodecFixture.h"
#include "JCodecFrame.h"
#include "JColor.h"
#include "JDCT.h"
#include "JDriver.h"
#include "JKernel.h"
#include "JOrgImage.h"
#include "JSampleBlock.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"
#include "JQTable.h"
#include "testing/Skip.h"

namespace {

using jpegtest::FastKernelLevels;
using jpegtest::KernelPicture;
using jpegtest::EncodeOptions;

struct Decoded {
  bool ok = false;
  int error = 0;
  std::vector<uint8_t> samples;
};

Decoded DecodeAt(int level, const std::vector<uint8_t>& jpeg) {
  JKernel_SetLevel(level);
  JPEGClearError();
  Decoded d;
  int w = 0, h = 0, n = 0;
  d.ok = jpegtest::DecodeBaseline(jpeg, &w, &h, &n, &d.samples);
  d.error = JPEGErrorNo();
  return d;
}

class JKernel : public jpegtest::CodecTest {};

TEST_F(JKernel, LevelsAreLoweredToWhatTheProcessorRuns) {
  EXPECT_GE(JKernel_Best(), JKernelVector);
  EXPECT_EQ(JKernel_SetLevel(JKernelPlain), JKernelPlain);
  EXPECT_EQ(JKernel_Level(), JKernelPlain);
  EXPECT_EQ(JKernel_SetLevel(99), JKernel_Best());
  EXPECT_EQ(JKernel_SetLevel(-5), JKernelPlain);
}

TEST_F(JKernel, EveryLevelWritesAndReadsTheSameBytes) {
  struct Case {
    const char* name;
    int width, height, h0, v0, interleave, restartRows, restartMcus, quality;
    JColorSpace space;
  } cases[] = {
      {"4:2:2", 80, 40, 2, 1, 1, 0, 0, 75, JColorYCbCr},
      {"4:2:2 odd size, restarts", 37, 29, 2, 1, 1, 0, 3, 90, JColorYCbCr},
      {"4:2:0", 64, 48, 2, 2, 1, 1, 0, 50, JColorYCbCr},
      {"4:2:0 ragged", 33, 17, 2, 2, 1, 0, 1, 100, JColorYCbCr},
      {"4:4:4", 17, 9, 1, 1, 1, 0, 0, 95, JColorYCbCr},
      {"1x2", 30, 45, 1, 2, 1, 2, 0, 75, JColorYCbCr},
      {"non-interleaved", 41, 23, 2, 1, 0, 0, 2, 80, JColorYCbCr},
      {"tiny", 1, 1, 2, 2, 1, 0, 0, 75, JColorYCbCr},
      {"coarse", 96, 24, 2, 1, 1, 0, 0, 3, JColorYCbCr},
      {"grey", 45, 31, 1, 1, 1, 0, 4, 85, JColorGray},
      {"CMY", 24, 16, 2, 1, 1, 0, 0, 75, JColorCMY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeOptions o;
    o.h0 = c.h0;
    o.v0 = c.v0;
    o.interleave = c.interleave;
    o.restartRows = static_cast<uint16_t>(c.restartRows);
    o.restartMcus = static_cast<uint16_t>(c.restartMcus);
    o.quality = c.quality;
    o.colorSpace = c.space;
    int n = c.space == JColorGray ? 1 : c.space == JColorCMY ? 4 : 3;
    std::vector<uint8_t> src = KernelPicture(c.width, c.height, n, static_cast<unsigned>(c.width));
    JKernel_SetLevel(JKernelPlain);
    std::vector<uint8_t> plain = jpegtest::EncodeBaseline(src, c.width, c.height, o);
    ASSERT_FALSE(plain.empty()) << JPEGErrorNo();
    Decoded reference = DecodeAt(JKernelPlain, plain);
    ASSERT_TRUE(reference.ok) << reference.error;
    for (int level : FastKernelLevels()) {
      SCOPED_TRACE(level);
      JKernel_SetLevel(level);
      EXPECT_EQ(jpegtest::EncodeBaseline(src, c.width, c.height, o), plain);
      Decoded d = DecodeAt(level, plain);
      EXPECT_TRUE(d.ok);
      EXPECT_EQ(d.samples, reference.samples);
    }
  }
}

// Streams of the reference encoder: optimised tables (codes longer than the look-ahead),
// restart markers and the largest coefficients of quality 100.
TEST_F(JKernel, ReferenceStreamsDecodeAlikeAtEveryLevel) {
  jpegtest::ScratchDir dir;
  const std::vector<std::string> options[] = {
      {"-quality", "100", "-sample", "2x1", "-optimize"},
      {"-quality", "60", "-sample", "2x2", "-restart", "1B"},
      {"-quality", "92", "-sample", "1x1", "-optimize", "-restart", "2"},
  };
  std::string pnm = dir.Path("p.ppm");
  jpegtest::WritePnm(pnm, 67, 43, 3, KernelPicture(67, 43, 3, 5));
  for (const auto& opt : options) {
    SCOPED_TRACE(opt[1] + " " + opt[3]);
    std::string jpg = dir.Path("p.jpg");
    std::vector<std::string> argv{"cjpeg"};
    argv.insert(argv.end(), opt.begin(), opt.end());
    argv.insert(argv.end(), {"-outfile", jpg, pnm});
    ASSERT_EQ(jpegtest::Run(argv), 0);
    std::vector<uint8_t> jpeg = jpegtest::ReadFile(jpg);
    Decoded reference = DecodeAt(JKernelPlain, jpeg);
    ASSERT_TRUE(reference.ok) << reference.error;
    for (int level : FastKernelLevels()) {
      Decoded d = DecodeAt(level, jpeg);
      EXPECT_TRUE(d.ok);
      EXPECT_EQ(d.samples, reference.samples) << "level " << level;
    }
  }
}

// Damaged entropy data (bad codes, stray markers, cut-off streams) gives the same samples
// and the same error at every level: colour MCUs, and grey rows (decoded in runs of blocks
// above the plain level) with and without restart markers.
TEST_F(JKernel, DamagedStreamsDecodeAlikeAtEveryLevel) {
  struct Setup {
    const char* name;
    JColorSpace space;
    int width, h0, v0;
    uint16_t restartMcus;
    bool failures;  // some damage ends the decoding (a restart marker that cannot be read)
  } setups[] = {
      {"4:2:2, restarts", JColorYCbCr, 64, 2, 1, 4, true},
      {"grey, restarts", JColorGray, 96, 1, 1, 3, true},
      {"grey", JColorGray, 96, 1, 1, 0, false},
  };
  for (const Setup& u : setups) {
    SCOPED_TRACE(u.name);
    EncodeOptions o;
    o.colorSpace = u.space;
    o.h0 = u.h0;
    o.v0 = u.v0;
    o.restartMcus = u.restartMcus;
    int n = u.space == JColorGray ? 1 : 3;
    JKernel_SetLevel(JKernelPlain);
    std::vector<uint8_t> good = jpegtest::EncodeBaseline(KernelPicture(u.width, 32, n, 9), u.width, 32, o);
    ASSERT_FALSE(good.empty());
    size_t scan = 0;
    for (size_t i = 0; i + 1 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] == 0xDA)
        scan = i;
    ASSERT_GT(scan, 0u);
    size_t data = scan + 2 + (good[scan + 2] << 8 | good[scan + 3]);
    unsigned state = 11;
    int failures = 0;
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE(round);
      std::vector<uint8_t> bad = good;
      state = state * 1103515245u + 12345u;
      size_t at = data + (state >> 8) % (good.size() - 2 - data);
      switch (round % 4) {
        case 0: bad[at] = static_cast<uint8_t>(state >> 24); break;
        case 1: bad[at] = 0xFF; break;                      // a stray marker or stuffing
        case 2: bad.resize(at); break;                      // cut off
        case 3: std::memset(&bad[at], 0xFF, std::min<size_t>(6, good.size() - 2 - at)); break;
      }
      Decoded reference = DecodeAt(JKernelPlain, bad);
      failures += reference.ok ? 0 : 1;
      for (int level : FastKernelLevels()) {
        Decoded d = DecodeAt(level, bad);
        EXPECT_EQ(d.ok, reference.ok) << "level " << level;
        EXPECT_EQ(d.error, reference.error) << "level " << level;
        EXPECT_EQ(d.samples, reference.samples) << "level " << level;
      }
    }
    if (u.failures) {
      EXPECT_GT(failures, 0);  // the damage is seen, so the error paths were taken
    }
  }
}

TEST_F(JKernel, InverseTransformAlikeForAllMagnitudes) {
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  image->numComponents = 2;
  image->components[0].blocksH = 2;
  image->components[0].blocksV = 1;
  image->components[1].blocksH = 1;
  image->components[1].blocksV = 1;
  JSampleBlock* plain = JSampleBlock_Create(2, ImgSize{16, 8});
  JSampleBlock* fast = JSampleBlock_Create(2, ImgSize{16, 8});
  unsigned state = 3;
  for (int round = 0; round < 3000; ++round) {
    int16_t blocks[3 * 64];
    int limit = round < 1000 ? 64 : round < 2000 ? 4096 : 32767;  // small, real, corrupt
    for (int16_t& v : blocks) {
      state = state * 1103515245u + 12345u;
      v = (state >> 28) < 5 ? static_cast<int16_t>(static_cast<int>((state >> 8) % (2 * limit + 1)) - limit) : 0;
    }
    if (round % 7 == 0)
      std::memset(blocks + 1, 0, sizeof(int16_t) * 63);  // a block of its DC alone
    if (round % 5 == 0)
      blocks[64] = static_cast<int16_t>(round % 10 == 0 ? 8191 : -8192);  // at the 32-bit edge
    JKernel_SetLevel(JKernelPlain);
    JMCU_Decode(image, plain, blocks);
    for (int level : FastKernelLevels()) {
      JKernel_SetLevel(level);
      JMCU_Decode(image, fast, blocks);
      for (int c = 0; c < 2; ++c)
        ASSERT_EQ(std::memcmp(plain->planes[c], fast->planes[c], 128), 0)
            << "round " << round << " level " << level << " component " << c;
    }
  }
  JSampleBlock_Delete(plain);
  JSampleBlock_Delete(fast);
  JCmpImage_Delete(image);
}

// Every one of the 2^24 triples through each conversion, odd-sized so that the tail loops
// run too.
TEST_F(JKernel, ColourConversionsAlikeForEveryTriple) {
  using Step = void (*)(JSampleBlock*);
  const Step steps[] = {JColor_Rgb2Ycc, JColor_Cmy2Ycc, JColor_Ycc2Rgb, JColor_Ycc2Cmy};
  JSampleBlock* plain = JSampleBlock_Create(3, ImgSize{259, 254});
  JSampleBlock* fast = JSampleBlock_Create(3, ImgSize{259, 254});
  const int n = 259 * 254;  // every (second, third) pair, then a few again
  for (int first = 0; first < 256; ++first) {
    for (const Step step : steps) {
      for (int i = 0; i < n; ++i) {
        plain->planes[0][i] = static_cast<uint8_t>(first);
        plain->planes[1][i] = static_cast<uint8_t>(i);
        plain->planes[2][i] = static_cast<uint8_t>(i >> 8);
      }
      for (int c = 0; c < 3; ++c)
        std::memcpy(fast->planes[c], plain->planes[c], n);
      JKernel_SetLevel(JKernelPlain);
      step(plain);
      for (int level : FastKernelLevels()) {
        JSampleBlock* probe = level == FastKernelLevels().back() ? fast : nullptr;
        if (!probe) {
          probe = JSampleBlock_Create(3, ImgSize{259, 254});
          for (int c = 0; c < 3; ++c)
            std::memcpy(probe->planes[c], fast->planes[c], n);
        }
        JKernel_SetLevel(level);
        step(probe);
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(std::memcmp(plain->planes[c], probe->planes[c], n), 0)
              << "first value " << first << " level " << level << " plane " << c;
        if (probe != fast)
          JSampleBlock_Delete(probe);
      }
    }
  }
  JSampleBlock_Delete(plain);
  JSampleBlock_Delete(fast);
}

TEST_F(JKernel, ColourConversionAndResamplingAlikeForAllValues) {
  using Step = void (*)(JSampleBlock*);
  const Step steps[] = {
      JColor_Rgb2Ycc, JColor_Cmy2Ycc, JColor_Ycc2Rgb, JColor_Ycc2Cmy,
      [](JSampleBlock* b) { JUpsample_HDoubleVFull(b, 1); },
      [](JSampleBlock* b) { JDownsample_HHalfVFull(b, 2); },
  };
  JSampleBlock* plain = JSampleBlock_Create(3, ImgSize{16, 8});
  JSampleBlock* fast = JSampleBlock_Create(3, ImgSize{16, 8});
  unsigned state = 5;
  for (int round = 0; round < 2000; ++round) {
    // Every value of every plane is met across the rounds, the extremes often.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 128; ++i) {
        state = state * 1103515245u + 12345u;
        int v = round < 512 ? (round * 128 + i * (c + 1)) & 255 : static_cast<int>(state >> 24);
        if ((state & 15) == 0)
          v = state & 16 ? 255 : 0;
        plain->planes[c][i] = static_cast<uint8_t>(v);
      }
    for (const Step step : steps) {
      for (int level : FastKernelLevels()) {
        for (int c = 0; c < 3; ++c)
          std::memcpy(fast->planes[c], plain->planes[c], 128);
        JKernel_SetLevel(level);
        step(fast);
        JSampleBlock* expected = JSampleBlock_Create(3, ImgSize{16, 8});
        for (int c = 0; c < 3; ++c)
          std::memcpy(expected->planes[c], plain->planes[c], 128);
        JKernel_SetLevel(JKernelPlain);
        step(expected);
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(std::memcmp(expected->planes[c], fast->planes[c], 128), 0)
              << "round " << round << " level " << level << " plane " << c;
        JSampleBlock_Delete(expected);
      }
    }
  }
  JSampleBlock_Delete(plain);
  JSampleBlock_Delete(fast);
}

// The resampling of 4:2:0 and 4:4:0 pictures over whole 16 x 16 blocks, for random and extreme
// samples.
TEST_F(JKernel, VerticalResamplingAlikeForAllValues) {
  using Step = void (*)(JSampleBlock*);
  const Step steps[] = {
      [](JSampleBlock* b) { JUpsample_HDoubleVDouble(b, 1); },
      [](JSampleBlock* b) { JUpsample_HFullVDouble(b, 0); },
      [](JSampleBlock* b) { JDownsample_HHalfVHalf(b, 2); },
      [](JSampleBlock* b) { JDownsample_HFullVHalf(b, 1); },
  };
  const int n = 256;
  JSampleBlock* source = JSampleBlock_Create(3, ImgSize{16, 16});
  JSampleBlock* plain = JSampleBlock_Create(3, ImgSize{16, 16});
  JSampleBlock* fast = JSampleBlock_Create(3, ImgSize{16, 16});
  unsigned state = 17;
  for (int round = 0; round < 3000; ++round) {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        int v = static_cast<int>(state >> 24);
        if (round % 3 == 0)
          v = state & (1 << 20) ? 255 : 0;  // only the extremes
        source->planes[c][i] = static_cast<uint8_t>(v);
      }
    for (const Step step : steps) {
      for (int c = 0; c < 3; ++c)
        std::memcpy(plain->planes[c], source->planes[c], n);
      JKernel_SetLevel(JKernelPlain);
      step(plain);
      for (int level : FastKernelLevels()) {
        for (int c = 0; c < 3; ++c)
          std::memcpy(fast->planes[c], source->planes[c], n);
        JKernel_SetLevel(level);
        step(fast);
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(std::memcmp(plain->planes[c], fast->planes[c], n), 0)
              << "round " << round << " level " << level << " plane " << c;
      }
    }
  }
  JSampleBlock_Delete(source);
  JSampleBlock_Delete(plain);
  JSampleBlock_Delete(fast);
}

// ---- one pass from a decoded MCU to interleaved pixels ----------------------------------

// What the separate steps make of one MCU (`mw` x `rows`) at the plain level: the chroma
// resampled, the colours converted, then `width` x `height` pixels interleaved at `dst`.
void McuByPlainSteps(const JSampleBlock* source, int mw, int rows, int invert, uint8_t* dst,
                     int stride, int width, int height) {
  JSampleBlock* b = JSampleBlock_Create(3, ImgSize{static_cast<uint32_t>(mw), static_cast<uint32_t>(rows)});
  for (int c = 0; c < 3; ++c)
    std::memcpy(b->planes[c], source->planes[c], static_cast<size_t>(mw * rows));
  JKernel_SetLevel(JKernelPlain);
  for (int16_t c = 1; c < 3; ++c) {
    if (mw == 16 && rows == 16)
      JUpsample_HDoubleVDouble(b, c);
    else if (mw == 16)
      JUpsample_HDoubleVFull(b, c);
    else if (rows == 16)
      JUpsample_HFullVDouble(b, c);
  }
  (invert ? JColor_Ycc2Cmy : JColor_Ycc2Rgb)(b);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        dst[y * stride + 3 * x + c] = b->planes[c][mw * y + x];
  JSampleBlock_Delete(b);
}

// Every (Y, Cb, Cr) triple, and chroma that changes from sample to sample (random and
// extreme) in both colour forms through every visible part of an MCU on the right and bottom
// edges, for 4:2:0, 4:2:2, 4:4:0 and 4:4:4: the one-pass writer gives the bytes of the separate
// plain steps and touches nothing beside its rectangle.
TEST_F(JKernel, OnePassMcuWriterAlikeForEveryTripleAndEdge) {
  if (JKernel_Best() < JKernelAvx2)
    ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::Avx2) << "no one-pass writer below the AVX2 level";
  JKernel_SetLevel(JKernelVector);
  ASSERT_EQ(JColor_McuToPixels(2, 2), nullptr);
  struct Mode {
    int mw, rows;
    JMcuToPixelsFn writer;
    JSampleBlock* block;
  } modes[] = {{16, 16, nullptr, nullptr}, {16, 8, nullptr, nullptr}, {8, 16, nullptr, nullptr},
               {8, 8, nullptr, nullptr}};
  JKernel_SetLevel(JKernelAvx2);
  for (Mode& m : modes) {
    m.writer = JColor_McuToPixels(m.mw / 8, m.rows / 8);
    ASSERT_NE(m.writer, nullptr);
    m.block = JSampleBlock_Create(3, ImgSize{static_cast<uint32_t>(m.mw), static_cast<uint32_t>(m.rows)});
  }
  // Constant chroma resamples to itself, so each pair of chroma values meets every luma value
  // in a few MCUs; the plain conversion of the 256 triples of the pair is what they must give.
  JSampleBlock* table = JSampleBlock_Create(3, ImgSize{256, 1});
  std::vector<uint8_t> got(3 * 256);
  for (int pair = 0; pair < 65536; ++pair) {
    for (int i = 0; i < 256; ++i) {
      table->planes[0][i] = static_cast<uint8_t>(i);
      table->planes[1][i] = static_cast<uint8_t>(pair);
      table->planes[2][i] = static_cast<uint8_t>(pair >> 8);
    }
    JKernel_SetLevel(JKernelPlain);
    JColor_Ycc2Rgb(table);
    JKernel_SetLevel(JKernelAvx2);
    for (const Mode& m : modes) {
      const int n = m.mw * m.rows;
      JSampleBlock* b = m.block;
      std::memset(b->planes[1], pair & 255, static_cast<size_t>(n));
      std::memset(b->planes[2], pair >> 8, static_cast<size_t>(n));
      for (int part = 0; part < 256 / n; ++part) {
        for (int i = 0; i < n; ++i)
          b->planes[0][i] = static_cast<uint8_t>(part * n + ((i * 7 + pair) & (n - 1)));
        m.writer(b, got.data(), 3 * m.mw, m.mw, m.rows, 0);
        for (int i = 0; i < 3 * n; ++i) {
          int y = b->planes[0][i / 3];
          if (got[i] != table->planes[i % 3][y])
            FAIL() << m.mw << " x " << m.rows << " Y " << y << " Cb " << (pair & 255) << " Cr "
                   << (pair >> 8) << " sample " << i % 3;
        }
      }
    }
  }
  JSampleBlock_Delete(table);
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mw * 100 + m.rows);
    // Changing chroma, cut to every width and height; the destination has a margin all round.
    JSampleBlock* b = m.block;
    const int mw = m.mw;
    const int rows = m.rows;
    const int n = mw * rows;
    const int stride = 3 * mw + 11;
    unsigned state = 29;
    for (int round = 0; round < 600; ++round) {
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i) {
          state = state * 1103515245u + 12345u;
          int v = static_cast<int>(state >> 24);
          if (round % 3 == 0)
            v = state & (1 << 20) ? 255 : 0;
          b->planes[c][i] = static_cast<uint8_t>(v);
        }
      int width = 1 + round % mw;
      int height = round < 300 ? rows : 1 + (round / 16) % rows;
      int invert = (round / 2) & 1;
      std::vector<uint8_t> want((rows + 2) * stride, 0xA5);
      std::vector<uint8_t> have((rows + 2) * stride, 0xA5);
      McuByPlainSteps(b, mw, rows, invert, want.data() + stride + 5, stride, width, height);
      JKernel_SetLevel(JKernelAvx2);
      m.writer(b, have.data() + stride + 5, stride, width, height, invert);
      ASSERT_EQ(want, have) << "round " << round << " width " << width << " height " << height;
    }
  }
  for (const Mode& m : modes)
    JSampleBlock_Delete(m.block);
}

// PixelFileWiderKept: a file of 0x5A bytes opened for reading and writing, whose bytes past the
// picture are to stay.
enum class Output {
  PixelMemory, PixelFile, PixelBands, PixelWider, PixelNarrower, PixelFileWider, PixelFileNarrower,
  PixelFileWiderKept, Plane, Separate
};
bool IsFile(Output kind) {
  return kind == Output::PixelFile || kind == Output::PixelFileWider ||
         kind == Output::PixelFileNarrower || kind == Output::PixelFileWiderKept;
}

// Decodes `jpeg` at `level` through BaselineDecompressorOneBlockLine into the given output:
// the pixel layout over a memory block, over a file (the window), one row of MCUs per call
// into an image of that height with the band's first row as `offset` (as the picture
// library reads bands), over images wider or narrower than the picture, and the plane and
// separate layouts. Returns the output's bytes (planes one after another); empty on failure.
// With `answered`, a decoding that fails is no test failure: its answer goes there and the
// output's bytes are returned as the failed decoding left them.
std::vector<uint8_t> DecodeThrough(int level, const std::vector<uint8_t>& jpeg, Output kind,
                                   const std::string& scratch, bool* answered = nullptr) {
  JKernel_SetLevel(level);
  JPEGClearError();
  std::vector<uint8_t> bytes = jpeg;
  _JStream* in = JStream_CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, in);
  std::vector<uint8_t> result;
  bool ok = JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0);
  int32_t width = ok ? static_cast<int32_t>(image->size.width) : 0;
  int32_t height = ok ? static_cast<int32_t>(image->size.height) : 0;
  int n = ok ? image->numComponents : 0;
  int32_t mh = ok ? 8 * image->maxV : 0;
  int32_t outWidth = kind == Output::PixelWider || kind == Output::PixelFileWider ||
                             kind == Output::PixelFileWiderKept
                         ? width + 5
                   : kind == Output::PixelNarrower || kind == Output::PixelFileNarrower
                       ? std::max(1, width - 3)
                       : width;
  auto makeOrg = [&](ImgFileFormat layout, int32_t rows, std::vector<_JStream*> streams) {
    JOrgImage* org = JOrgImage_Create(layout);
    JStreamList list{static_cast<int32_t>(streams.size()), {}};
    for (size_t k = 0; k < streams.size(); ++k)
      list.streams[k] = streams[k];
    JOrgImage_SetStreams(org, list);
    JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(outWidth), static_cast<uint32_t>(rows)});
    JOrgImage_SetNumComponents(org, static_cast<int16_t>(n));
    return org;
  };
  if (ok && kind == Output::PixelBands) {
    std::vector<uint8_t> band(static_cast<size_t>(outWidth) * mh * n);
    for (int32_t row = 0; ok && row < height;) {
      std::fill(band.begin(), band.end(), 0x5A);
      _JStream* out = JStream_CreateFromMemory(band.data(), static_cast<int32_t>(band.size()));
      JOrgImage* org = makeOrg(IFF_Pixel, mh, {out});
      int32_t first = row;
      ok = org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, mh) &&
           BaselineDecompressorOneBlockLine(image, org, &row, first);
      org->cls->TermWrite(org);
      JOrgImage_Delete(org);
      JStream_Delete(out);
      EXPECT_EQ(row, first + mh);
      size_t rowsHere = static_cast<size_t>(std::min(mh, height - first));
      result.insert(result.end(), band.begin(), band.begin() + rowsHere * outWidth * n);
    }
  } else if (ok) {
    size_t plane = static_cast<size_t>(outWidth) * height;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<_JStream*> streams;
    ImgFileFormat layout = kind == Output::Plane ? IFF_Plane : kind == Output::Separate ? IFF_Separate : IFF_Pixel;
    if (kind == Output::PixelFileWiderKept) {
      jpegtest::WriteFile(scratch, std::vector<uint8_t>(plane * n, 0x5A));
      streams.push_back(JStream_CreateFromFile(scratch.c_str(), JReadWrite));
    } else if (IsFile(kind)) {
      streams.push_back(JStream_CreateFromFile(scratch.c_str(), JWrite));
    } else {
      int count = layout == IFF_Separate ? n : 1;
      blocks.assign(count, std::vector<uint8_t>(plane * n / count, 0x5A));
      for (auto& block : blocks)
        streams.push_back(JStream_CreateFromMemory(block.data(), static_cast<int32_t>(block.size())));
    }
    JOrgImage* org = makeOrg(layout, height, streams);
    ok = org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, mh);
    for (int32_t row = 0; ok && row < height;)
      ok = BaselineDecompressorOneBlockLine(image, org, &row, 0);
    org->cls->TermWrite(org);
    JOrgImage_Delete(org);
    for (_JStream* s : streams)
      JStream_Delete(s);
    if (IsFile(kind))
      result = jpegtest::ReadFile(scratch);
    for (auto& block : blocks)
      result.insert(result.end(), block.begin(), block.end());
  }
  JCmpImage_EndDecompress(image);
  JCmpImage_Delete(image);
  JStream_Delete(in);
  if (answered) {
    *answered = ok;
    return result;
  }
  EXPECT_TRUE(ok) << JPEGErrorNo();
  return ok ? result : std::vector<uint8_t>{};
}

// Whole pictures through the driver into every output the picture library and the tools use,
// at every level against the plain one: ragged sizes, pictures one MCU wide or high, restarts
// and separate scans; the pixel outputs meet the one-pass writer, the others the separate
// steps.
TEST_F(JKernel, OnePassDecodingAlikeInEveryOutput) {
  jpegtest::ScratchDir dir;
  struct Case {
    const char* name;
    int width, height, h0, v0, interleave, restartMcus;
    JColorSpace space;
  } cases[] = {
      {"4:2:0 whole MCUs", 48, 32, 2, 2, 1, 0, JColorYCbCr},
      {"4:2:0 ragged", 35, 21, 2, 2, 1, 2, JColorYCbCr},
      {"4:2:0 one MCU wide", 16, 40, 2, 2, 1, 0, JColorYCbCr},
      {"4:2:0 narrower than an MCU", 9, 23, 2, 2, 1, 1, JColorYCbCr},
      {"4:2:0 one row of MCUs", 50, 7, 2, 2, 1, 0, JColorYCbCr},
      {"4:2:0 separate scans", 29, 18, 2, 2, 0, 0, JColorYCbCr},
      {"4:2:2 ragged", 37, 29, 2, 1, 1, 3, JColorYCbCr},
      {"4:2:2 one MCU", 16, 8, 2, 1, 1, 0, JColorYCbCr},
      {"4:2:2 one pixel", 1, 1, 2, 1, 1, 0, JColorYCbCr},
      {"4:2:2 one MCU wide", 5, 33, 2, 1, 1, 0, JColorYCbCr},
      {"4:4:4 ragged", 19, 11, 1, 1, 1, 0, JColorYCbCr},
      {"4:4:4 one MCU wide", 8, 20, 1, 1, 1, 2, JColorYCbCr},
      {"4:4:4 narrower than an MCU", 3, 9, 1, 1, 1, 0, JColorYCbCr},
      {"grey", 21, 13, 1, 1, 1, 0, JColorGray},
      // Grey rows go in runs of blocks: rows of several runs, a run cut short by each restart.
      {"grey in runs, restarts", 170, 23, 1, 1, 1, 3, JColorGray},
      {"grey, a restart every run", 81, 9, 1, 1, 1, 10, JColorGray},
      {"grey one block wide", 5, 17, 1, 1, 1, 1, JColorGray},
  };
  const Output outputs[] = {Output::PixelMemory,    Output::PixelFile,
                            Output::PixelBands,     Output::PixelWider,
                            Output::PixelNarrower,  Output::PixelFileWider,
                            Output::PixelFileNarrower, Output::PixelFileWiderKept,
                            Output::Plane,          Output::Separate};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeOptions o;
    o.h0 = c.h0;
    o.v0 = c.v0;
    o.interleave = c.interleave;
    o.restartMcus = static_cast<uint16_t>(c.restartMcus);
    o.quality = 80;
    o.colorSpace = c.space;
    int n = c.space == JColorGray ? 1 : 3;
    JKernel_SetLevel(JKernelPlain);
    std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(KernelPicture(c.width, c.height, n, 77), c.width, c.height, o);
    ASSERT_FALSE(jpeg.empty()) << JPEGErrorNo();
    std::vector<uint8_t> pixels = DecodeThrough(JKernelPlain, jpeg, Output::PixelMemory, dir.Path("p.rgb"));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(c.width) * c.height * n);
    for (Output kind : outputs) {
      SCOPED_TRACE(static_cast<int>(kind));
      std::vector<uint8_t> plain = DecodeThrough(JKernelPlain, jpeg, kind, dir.Path("plain.rgb"));
      ASSERT_FALSE(plain.empty());
      // The outputs hold the same picture: bands and files as the memory block, the planes
      // as its samples sorted by component.
      if (kind == Output::PixelFile || kind == Output::PixelBands) {
        EXPECT_EQ(plain, pixels);
      }
      // A file wider than the picture holds it on the left and zeros past it (or what the
      // file held there); a narrower one its left part.
      if (kind == Output::PixelFileWider || kind == Output::PixelFileNarrower ||
          kind == Output::PixelFileWiderKept) {
        size_t row = plain.size() / static_cast<size_t>(c.height);
        size_t picture = static_cast<size_t>(c.width) * n;
        uint8_t past = kind == Output::PixelFileWiderKept ? 0x5A : 0;
        for (size_t k = 0; k < plain.size(); ++k) {
          size_t y = k / row, x = k % row;
          ASSERT_EQ(plain[k], x < picture ? pixels[y * picture + x] : past)
              << "row " << y << " byte " << x;
        }
      }
      if (kind == Output::Plane || kind == Output::Separate) {
        for (size_t k = 0; k < pixels.size(); ++k)
          ASSERT_EQ(plain[(k % n) * (pixels.size() / n) + k / n], pixels[k]) << k;
      }
      for (int level : FastKernelLevels()) {
        std::vector<uint8_t> fast = DecodeThrough(level, jpeg, kind, dir.Path("fast.rgb"));
        EXPECT_EQ(fast, plain) << "level " << level;
      }
    }
  }
}

// Grey rows into pixels go in runs of MCUs, into planes one MCU at a time: where a restart
// marker cannot be read (a damaged or missing one) or the data run out, both stop at the same
// MCU with the same answer and error, and leave the same samples behind.
TEST_F(JKernel, GreyRunsStopWhereSingleMcusStop) {
  jpegtest::ScratchDir dir;
  EncodeOptions o;
  o.colorSpace = JColorGray;
  o.h0 = o.v0 = 1;
  o.restartMcus = 7;  // runs cut short by the markers, and markers inside the rows
  JKernel_SetLevel(JKernelPlain);
  std::vector<uint8_t> good = jpegtest::EncodeBaseline(KernelPicture(150, 40, 1, 4), 150, 40, o);
  ASSERT_FALSE(good.empty());
  std::vector<size_t> markers;  // the restart markers' places
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] >= 0xD0 && good[i + 1] <= 0xD7)
      markers.push_back(i);
  ASSERT_GT(markers.size(), 10u);
  int failures = 0;
  for (size_t m = 0; m < markers.size(); m += 3) {
    std::vector<std::vector<uint8_t>> damaged(3, good);
    damaged[0][markers[m] + 1] = static_cast<uint8_t>(0xD0 + (good[markers[m] + 1] - 0xD0 + 1) % 8);
    damaged[1].erase(damaged[1].begin() + static_cast<ptrdiff_t>(markers[m]),
                     damaged[1].begin() + static_cast<ptrdiff_t>(markers[m] + 2));
    damaged[2].resize(markers[m] + 1);
    for (size_t d = 0; d < damaged.size(); ++d) {
      SCOPED_TRACE("marker " + std::to_string(m) + ", damage " + std::to_string(d));
      for (int level : {static_cast<int>(JKernelPlain), JKernel_Best()}) {
        bool runsAnswer = false, singleAnswer = false;
        std::vector<uint8_t> runs =
            DecodeThrough(level, damaged[d], Output::PixelMemory, dir.Path("p"), &runsAnswer);
        int runsError = JPEGErrorNo();
        std::vector<uint8_t> single =
            DecodeThrough(level, damaged[d], Output::Plane, dir.Path("p"), &singleAnswer);
        EXPECT_EQ(runsAnswer, singleAnswer) << "level " << level;
        EXPECT_EQ(runsError, JPEGErrorNo()) << "level " << level;
        EXPECT_EQ(runs, single) << "level " << level;
        failures += runsAnswer ? 0 : 1;
      }
    }
  }
  EXPECT_GT(failures, 0);  // damaged markers are refused, so the runs' stops were seen
}

// Grey pictures with bad codes (16 one-bits each, stuffed): a run of 40 right behind a
// restart marker (markers every 7 MCUs), and without markers a run of 40 in the middle of the
// data and the data cut at 70 % to 97 % into two bad codes and the end (the lost decoder runs
// out of data within the run of MCUs that met them). Rows into pixels in runs of MCUs and into planes
// one MCU at a time decode past the damage alike at every level, answering 1 with 10032; with
// restart markers every interval but the damaged one is the undamaged picture's.
TEST_F(JKernel, GreyRunsDecodePastBadCodesAsSingleMcusDo) {
  jpegtest::ScratchDir dir;
  constexpr int w = 150, h = 40, perRow = (w + 7) / 8;
  auto badCodes = [](int n) {
    std::vector<uint8_t> v;
    for (int k = 0; k < 2 * n; ++k)
      v.insert(v.end(), {0xFF, 0x00});
    return v;
  };
  for (int restart : {7, 0}) {
    EncodeOptions o;
    o.colorSpace = JColorGray;
    o.h0 = o.v0 = 1;
    o.restartMcus = static_cast<uint16_t>(restart);
    JKernel_SetLevel(JKernelPlain);
    const std::vector<uint8_t> good = jpegtest::EncodeBaseline(KernelPicture(w, h, 1, 9), w, h, o);
    ASSERT_FALSE(good.empty());
    const std::vector<uint8_t> intact = DecodeThrough(JKernelPlain, good, Output::PixelMemory, dir.Path("p"));
    size_t data = 0;
    for (size_t i = 0; i + 3 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] == 0xDA)
        data = i + 2 + (good[i + 2] << 8 | good[i + 3]);
    std::vector<size_t> markers;
    for (size_t i = data; i + 1 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] >= 0xD0 && good[i + 1] <= 0xD7)
        markers.push_back(i);
    ASSERT_EQ(markers.empty(), restart == 0);
    auto place = [&](size_t at) {
      while (good[at - 1] == 0xFF)
        ++at;  // not between a 0xFF and its stuffed zero
      return at;
    };
    struct Damage {
      const char* name;
      size_t at;  // where the bad codes begin
      std::vector<uint8_t> bytes;
    };
    std::vector<Damage> damages;
    auto inserted = [&](const char* name, size_t at, int n) {
      std::vector<uint8_t> v = good;
      const std::vector<uint8_t> bad = badCodes(n);
      v.insert(v.begin() + static_cast<ptrdiff_t>(at), bad.begin(), bad.end());
      damages.push_back({name, at, v});
    };
    if (restart) {
      inserted("40 behind the third marker", markers[2] + 2, 40);
      inserted("40 behind the tenth marker", markers[9] + 2, 40);
    } else {
      inserted("40 in the middle", place(data + (good.size() - data) / 2), 40);
      for (int percent = 70; percent < 100; percent += 3) {
        const size_t cut = place(data + (good.size() - data) * static_cast<size_t>(percent) / 100);
        std::vector<uint8_t> v(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
        const std::vector<uint8_t> bad = badCodes(2);
        v.insert(v.end(), bad.begin(), bad.end());
        v.insert(v.end(), {0xFF, 0xD9});
        damages.push_back({"cut into 2 and the end", cut, v});
      }
    }
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string("restart ") + std::to_string(restart) + ", " + d.name + " at " + std::to_string(d.at));
      int before = 0, after = perRow * (h / 8);
      if (restart) {
        const int interval = static_cast<int>(std::upper_bound(markers.begin(), markers.end(), d.at) - markers.begin());
        before = interval * restart;
        after = (interval + 1) * restart;
      }
      for (int level : {static_cast<int>(JKernelPlain), JKernel_Best()}) {
        bool runsAnswer = false, singleAnswer = false;
        const std::vector<uint8_t> runs = DecodeThrough(level, d.bytes, Output::PixelMemory, dir.Path("p"), &runsAnswer);
        EXPECT_EQ(JPEGErrorNo(), 10032) << "level " << level;
        const std::vector<uint8_t> single = DecodeThrough(level, d.bytes, Output::Plane, dir.Path("p"), &singleAnswer);
        EXPECT_EQ(JPEGErrorNo(), 10032) << "level " << level;
        EXPECT_TRUE(runsAnswer) << "level " << level;
        EXPECT_TRUE(singleAnswer) << "level " << level;
        ASSERT_EQ(runs, single) << "level " << level;
        ASSERT_EQ(runs.size(), intact.size());
        for (int mcu = 0; mcu < perRow * (h / 8); ++mcu) {
          if (mcu >= before && mcu < after)
            continue;
          const int x0 = mcu % perRow * 8, y0 = mcu / perRow * 8;
          for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < std::min(x0 + 8, w); ++x)
              ASSERT_EQ(runs[static_cast<size_t>(y) * w + x], intact[static_cast<size_t>(y) * w + x])
                  << "level " << level << " MCU " << mcu;
        }
      }
    }
  }
}

// A compressed image that was never prepared has no MCU size: the driver refuses it instead
// of stepping along the row by nothing.
TEST_F(JKernel, DecodingDriverRefusesAnImageWithoutMcus) {
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetColorSpace(image, JColorYCbCr);
  JCmpImage_SetOverallSize(image, ImgSize{32, 16});
  std::vector<uint8_t> pixels(32 * 16 * 3);
  _JStream* out = JStream_CreateFromMemory(pixels.data(), static_cast<int32_t>(pixels.size()));
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{32, 16});
  int32_t row = 0;
  EXPECT_EQ(BaselineDecompressorOneBlockLine(image, org, &row, 0), 0);
  EXPECT_EQ(JPEGErrorNo(), 10010);
  EXPECT_EQ(row, 0);
  JOrgImage_Delete(org);
  JStream_Delete(out);
  JCmpImage_Delete(image);
}

// Samples of one 8 x 8 block: flat extremes, checkerboards, stripes, lone spikes, gradients
// and noise, each of which drives some coefficient of the forward transform to its edge.
void FillBlock(uint8_t* p, int stride, int pattern, unsigned* state) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      *state = *state * 1103515245u + 12345u;
      int v = 0;
      switch (pattern) {
        case 0: v = 0; break;
        case 1: v = 255; break;
        case 2: v = (x + y) & 1 ? 255 : 0; break;
        case 3: v = ((x >> 1) + (y >> 1)) & 1 ? 0 : 255; break;
        case 4: v = y & 1 ? 255 : 0; break;
        case 5: v = x & 1 ? 0 : 255; break;
        case 6: v = (x < 4) == (y < 4) ? 255 : 0; break;
        case 7: v = x == 3 && y == 4 ? 255 : 0; break;
        case 8: v = x == 0 && y == 7 ? 0 : 255; break;
        case 9: v = x * 36 ^ (y & 1 ? 255 : 0); break;
        case 10: v = (*state >> 20) & 1 ? 255 : 0; break;
        default: v = static_cast<int>(*state >> 24); break;
      }
      p[y * stride + x] = static_cast<uint8_t>(v);
    }
}

// The forward transform with quantisation at every level against the plain form: extreme and
// random blocks, every quantiser value 1..255 at every position, 16-bit quantisers, values set
// to 0 or below through the table pointer (they quantise as 1), a table changed between calls,
// and a table id that names no table (coefficients left as they are).
TEST_F(JKernel, ForwardTransformAndQuantisationAlikeForExtremeBlocks) {
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  image->numComponents = 3;
  // MCUs of 6, 4 and 3 blocks: the AVX2 form takes the blocks two at a time, the last one of
  // an odd count alone.
  const int layouts[3][2] = {{2, 2}, {2, 1}, {1, 1}};
  int blocks[3][2] = {{2, 2}, {1, 1}, {1, 1}};
  JSampleBlock* samples = JSampleBlock_Create(3, ImgSize{16, 16});
  const int lw = samples->logicalWidth;
  unsigned state = 11;
  int16_t table[64];
  for (int round = 0; round < 3000; ++round) {
    blocks[0][0] = layouts[round % 3][0];
    blocks[0][1] = layouts[round % 3][1];
    for (int c = 0; c < 3; ++c) {
      image->components[c].blocksH = blocks[c][0];
      image->components[c].blocksV = blocks[c][1];
    }
    // Table 0: every value 1..255 at every position over 255 rounds.
    for (int i = 0; i < 64; ++i)
      table[i] = static_cast<int16_t>(1 + (round * 64 + i) % 255);
    ASSERT_TRUE(JPEGRegisterQTable(image, table, 0));
    // Table 1: all 1, all 255, or random over the 16-bit range.
    for (int i = 0; i < 64; ++i) {
      state = state * 1103515245u + 12345u;
      table[i] = static_cast<int16_t>(round % 3 == 0 ? 1 : round % 3 == 1 ? 255 : 1 + (state >> 8) % 32767);
    }
    ASSERT_TRUE(JPEGRegisterQTable(image, table, 1));
    // Table 2: registered once, then changed in place, some values to 0 or below.
    if (round == 0) {
      ASSERT_TRUE(JPEGRegisterQTable(image, luminanceQTableSample, 2));
    }
    int16_t* changed = JPEGGetQTable(image, 2);
    state = state * 1103515245u + 12345u;
    changed[(state >> 8) % 64] = static_cast<int16_t>(static_cast<int>((state >> 16) % 600) - 100);
    image->components[0].qTableId = 0;
    image->components[1].qTableId = static_cast<int16_t>(round % 4 == 3 ? 7 : 1);
    // Sometimes the two chroma components share a table, as pictures mostly have them.
    image->components[2].qTableId = static_cast<int16_t>(round % 5 == 0 ? image->components[1].qTableId : 2);
    const int patterns = 12;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < blocks[c][1]; ++r)
        for (int k = 0; k < blocks[c][0]; ++k) {
          state = state * 1103515245u + 12345u;
          int pattern = round < 2 * patterns ? (round + c + r + k) % patterns : static_cast<int>((state >> 16) % patterns);
          FillBlock(samples->planes[c] + 8 * r * lw + 8 * k, lw, pattern, &state);
        }
    int16_t plain[6 * 64] = {};
    int16_t fast[6 * 64];
    JKernel_SetLevel(JKernelPlain);
    JMCU_Encode(image, samples, plain);
    for (int level : FastKernelLevels()) {
      std::memcpy(fast, plain, sizeof fast);
      std::memset(fast, 0x5A, 64 * sizeof(int16_t) * (blocks[0][0] * blocks[0][1] + 2));
      JKernel_SetLevel(level);
      JMCU_Encode(image, samples, fast);
      ASSERT_EQ(std::memcmp(plain, fast, sizeof plain), 0) << "round " << round << " level " << level;
    }
  }
  JSampleBlock_Delete(samples);
  JCmpImage_Delete(image);
}

// One component of two blocks side by side (16 x 8 samples), transformed at the plain level
// and at every fast one.
class TwoBlocks {
 public:
  TwoBlocks() {
    image_->numComponents = 1;
    image_->components[0].blocksH = 2;
    image_->components[0].blocksV = 1;
  }
  ~TwoBlocks() {
    JSampleBlock_Delete(plain_);
    JSampleBlock_Delete(fast_);
    JCmpImage_Delete(image_);
  }
  // The first fast level whose samples differ from the plain level's; 0 when none does.
  int DifferingLevel(int16_t* blocks) {
    JKernel_SetLevel(JKernelPlain);
    JMCU_Decode(image_, plain_, blocks);
    for (int level : FastKernelLevels()) {
      JKernel_SetLevel(level);
      JMCU_Decode(image_, fast_, blocks);
      if (std::memcmp(plain_->planes[0], fast_->planes[0], 128) != 0)
        return level;
    }
    return 0;
  }

 private:
  JCmpImage* image_ = JCmpImage_Create(JFF_JFIF);
  JSampleBlock* plain_ = JSampleBlock_Create(1, ImgSize{16, 8});
  JSampleBlock* fast_ = JSampleBlock_Create(1, ImgSize{16, 8});
};

// Every pattern of non-zero coefficients in the upper left 4 x 4 corner (the blocks the AVX2
// form transforms in a reduced way, the most common ones of a grey or low-quality picture),
// each with the largest values of its range in both signs and with small ones, gives the
// samples of the plain transform at every level.
TEST_F(JKernel, InverseTransformAlikeForEveryCornerPattern) {
  TwoBlocks transform;
  unsigned state = 9;
  for (uint32_t pattern = 1; pattern < (1u << 16); ++pattern) {
    // Two blocks of the pattern: one of extreme values, one of small ones.
    int16_t blocks[2 * 64] = {};
    for (int bit = 0; bit < 16; ++bit) {
      if (!(pattern >> bit & 1))
        continue;
      int at = 8 * (bit / 4) + bit % 4;
      state = state * 1103515245u + 12345u;
      blocks[at] = static_cast<int16_t>((state >> 20) & 1 ? 1023 : -1024);
      blocks[64 + at] = static_cast<int16_t>(static_cast<int>((state >> 8) % 31) - 15);
    }
    ASSERT_EQ(transform.DifferingLevel(blocks), 0) << "pattern " << pattern;
  }
}

// Blocks whose coefficients lie in the upper left 4 x 4 corner, which the AVX2 form transforms
// in a reduced way: magnitudes up to and just past its -1024..1023 limit, the largest ones
// with every sign, and blocks with one more coefficient just outside the corner.
TEST_F(JKernel, InverseTransformAlikeForCornerBlocks) {
  TwoBlocks transform;
  unsigned state = 5;
  for (int round = 0; round < 20000; ++round) {
    int16_t blocks[2 * 64] = {};
    const int limits[] = {8, 300, 1023, 1024, 1025, 4000, 8191};
    int limit = limits[round % 7];
    for (int b = 0; b < 2; ++b)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          state = state * 1103515245u + 12345u;
          int v = round % 3 == 0 ? ((state >> 20) & 1 ? limit : -limit - (limit == 1023))
                                 : static_cast<int>((state >> 8) % (2 * limit + 1)) - limit;
          if (round % 3 == 1 && (state >> 28) < 6)
            v = 0;
          blocks[64 * b + 8 * y + x] = static_cast<int16_t>(v);
        }
    if (round % 11 == 0) {
      state = state * 1103515245u + 12345u;
      int spot = (state >> 20) & 1 ? 8 * ((state >> 8) % 8) + 4 + (state >> 12) % 4
                                   : 8 * (4 + (state >> 8) % 4) + (state >> 12) % 8;
      blocks[spot] = static_cast<int16_t>((state >> 16) % 2 ? 1 : -3);
    }
    ASSERT_EQ(transform.DifferingLevel(blocks), 0) << "round " << round;
  }
}

}  // namespace
