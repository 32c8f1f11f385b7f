// The encoder's one-pass forms for interleaved RGB (read, converted, padded and downsampled in
// one go) and for grey (transformed straight from the rows, coded in runs of blocks) against
// the general steps the plain kernel level takes: the same samples for every colour and every
// edge, and the same streams for every sampling, picture size, input layout, stream kind,
// region and band of rows, including the set-ups they leave to the general path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "JCodecFixture.h"
#include "JCodecFrame.h"
#include "JColor.h"
#include "JDriver.h"
#include "JEncodeRow.h"
#include "JKernel.h"
#include "JOrgImage.h"
#include "JSampleBlock.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

using jpegtest::FastKernelLevels;
using jpegtest::KernelPicture;
using jpegtest::EncodeOptions;

class JEncodeRow : public jpegtest::CodecTest {};

// Samplings: factors of the luminance and of both chroma components.
struct Sampling {
  const char* name;
  int yh, yv, ch, cv;
};
const Sampling kSamplings[] = {
    {"4:2:0", 2, 2, 1, 1}, {"4:2:2", 2, 1, 1, 1}, {"4:4:4", 1, 1, 1, 1},
    {"1x2", 1, 2, 1, 1},   {"4:4:0", 2, 2, 2, 1}, {"all 2x1", 2, 1, 2, 1},
    {"all 1x2", 1, 2, 1, 2},
};

// A prepared compressed image of `sampling` over a scratch stream (for its factors and
// downsampling only).
struct Prepared {
  _JStream* out = nullptr;
  JCmpImage* image = nullptr;
  Prepared(const Sampling& s, JColorSpace space = JColorYCbCr) {
    out = JStream_CreateExtensibleMemory(4096, 4096);
    EncodeOptions o;
    o.colorSpace = space;
    image = jpegtest::MakeEncoder(out, 64, 64, o);
    for (int16_t c = 0; c < image->numComponents; ++c) {
      bool luma = c == 0;
      JCmpImage_SetSamplingFactor(image, c,
                                  JSamplingFactor{static_cast<uint8_t>(luma ? s.yh : s.ch),
                                                  static_cast<uint8_t>(luma ? s.yv : s.cv)});
    }
    EXPECT_TRUE(JCmpImage_Prepare(image, 1)) << JPEGErrorNo();
  }
  ~Prepared() {
    JCmpImage_Delete(image);
    JStream_Delete(out);
  }
};

// The general steps on one MCU at the plain level: w x h samples into the planes, the colour
// conversion, the padding of an edge MCU, each component's downsampling.
void GeneralMcu(const uint8_t* rgb, int stride, int w, int h, JSampleBlock* b,
                const JCmpImage* image) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        b->planes[c][y * b->logicalWidth + x] = rgb[y * stride + 3 * x + c];
  b->physicalWidth = w;
  b->physicalHeight = h;
  int level = JKernel_Level();
  JKernel_SetLevel(JKernelPlain);
  JColor_Rgb2Ycc(b);
  JSampleBlock_FillPad(b);
  for (int c = 0; c < 3; ++c)
    if (image->components[c].downsample)
      image->components[c].downsample(b, static_cast<int16_t>(c));
  JKernel_SetLevel(level);
}

// The parts of the planes the forward transform reads.
::testing::AssertionResult SamePlanes(const JSampleBlock* expected, const JSampleBlock* got,
                                      const JCmpImage* image) {
  int lw = expected->logicalWidth;
  for (int c = 0; c < 3; ++c) {
    int w = 8 * image->components[c].h;
    int h = 8 * image->components[c].v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (expected->planes[c][y * lw + x] != got->planes[c][y * lw + x])
          return ::testing::AssertionFailure()
                 << "component " << c << " at (" << x << ", " << y << "): "
                 << int(got->planes[c][y * lw + x]) << " instead of "
                 << int(expected->planes[c][y * lw + x]);
  }
  return ::testing::AssertionSuccess();
}

// Every one of the 2^24 RGB triples through whole MCUs 8 and 16 samples across with chroma at
// full size (where each converted sample is seen), at every fast level.
TEST_F(JEncodeRow, EveryTripleConvertsAsTheGeneralSteps) {
  for (const Sampling& s : {kSamplings[2], kSamplings[5]}) {
    SCOPED_TRACE(s.name);
    Prepared p(s);
    int mw = 8 * p.image->maxH;
    int mh = 8 * p.image->maxV;
    int perMcu = mw * mh;
    JSampleBlock* expected = JSampleBlock_Create(3, ImgSize{uint32_t(mw), uint32_t(mh)});
    JSampleBlock* got = JSampleBlock_Create(3, ImgSize{uint32_t(mw), uint32_t(mh)});
    std::vector<uint8_t> rgb(static_cast<size_t>(3 * perMcu));
    for (int first = 0; first < (1 << 24); first += perMcu) {
      for (int k = 0; k < perMcu; ++k) {
        int v = first + k;
        rgb[3 * k] = static_cast<uint8_t>(v >> 16);
        rgb[3 * k + 1] = static_cast<uint8_t>(v >> 8);
        rgb[3 * k + 2] = static_cast<uint8_t>(v);
      }
      GeneralMcu(rgb.data(), 3 * mw, mw, mh, expected, p.image);
      for (int level : FastKernelLevels()) {
        JKernel_SetLevel(level);
        ASSERT_TRUE(JEncodeRow_ConvertMcu(rgb.data(), 3 * mw, mw, mh, got, p.image));
        ASSERT_TRUE(SamePlanes(expected, got, p.image))
            << "triples from " << first << " level " << level;
      }
    }
    JSampleBlock_Delete(expected);
    JSampleBlock_Delete(got);
  }
}

// Random and extreme samples through every sampling, whole MCUs and edge MCUs of every width
// and height (padded), read with a row stride longer than the MCU.
TEST_F(JEncodeRow, EveryShapeAndEdgeAsTheGeneralSteps) {
  unsigned state = 23;
  for (const Sampling& s : kSamplings) {
    SCOPED_TRACE(s.name);
    Prepared p(s);
    int mw = 8 * p.image->maxH;
    int mh = 8 * p.image->maxV;
    const int stride = 3 * mw + 5;
    JSampleBlock* expected = JSampleBlock_Create(3, ImgSize{uint32_t(mw), uint32_t(mh)});
    JSampleBlock* got = JSampleBlock_Create(3, ImgSize{uint32_t(mw), uint32_t(mh)});
    std::vector<uint8_t> rgb(static_cast<size_t>(stride * mh));
    for (int round = 0; round < 1500; ++round) {
      for (uint8_t& v : rgb) {
        state = state * 1103515245u + 12345u;
        v = static_cast<uint8_t>(state >> 24);
        if (round % 3 == 0)
          v = state & (1 << 20) ? 255 : 0;  // only the extremes
        else if (round % 3 == 1 && (state & 7) == 0)
          v = state & 8 ? 255 : 0;
      }
      // Whole MCUs, then every width and height of an edge MCU in turn.
      int w = round < 500 ? mw : 1 + round % mw;
      int h = round < 500 ? mh : 1 + (round / mw) % mh;
      GeneralMcu(rgb.data(), stride, w, h, expected, p.image);
      for (int level : FastKernelLevels()) {
        JKernel_SetLevel(level);
        for (int c = 0; c < 3; ++c)
          std::memset(got->planes[c], 0x5A, static_cast<size_t>(mw * mh));
        ASSERT_TRUE(JEncodeRow_ConvertMcu(rgb.data(), stride, w, h, got, p.image));
        ASSERT_TRUE(SamePlanes(expected, got, p.image))
            << "round " << round << " " << w << " x " << h << " level " << level;
      }
    }
    JSampleBlock_Delete(expected);
    JSampleBlock_Delete(got);
  }
}

// The set-ups the one-pass form leaves alone: the plain level, other colour spaces, a
// luminance below the largest factors.
TEST_F(JEncodeRow, OtherSetUpsAreLeftToTheGeneralSteps) {
  std::vector<uint8_t> rgb(16 * 16 * 3, 100);
  JSampleBlock* b = JSampleBlock_Create(3, ImgSize{16, 16});
  {
    Prepared p(kSamplings[0]);
    JKernel_SetLevel(JKernelPlain);
    EXPECT_FALSE(JEncodeRow_ConvertMcu(rgb.data(), 48, 16, 16, b, p.image));
    JKernel_SetLevel(JKernelVector);
    EXPECT_TRUE(JEncodeRow_ConvertMcu(rgb.data(), 48, 16, 16, b, p.image));
    EXPECT_FALSE(JEncodeRow_ConvertMcu(rgb.data(), 48, 0, 16, b, p.image));
    EXPECT_FALSE(JEncodeRow_ConvertMcu(rgb.data(), 48, 16, 17, b, p.image));
  }
  {
    Prepared p(Sampling{"chroma above luminance", 1, 1, 2, 2});
    EXPECT_FALSE(JEncodeRow_ConvertMcu(rgb.data(), 48, 16, 16, b, p.image));
  }
  {
    Prepared p(kSamplings[0], JColorCMY);
    EXPECT_FALSE(JEncodeRow_ConvertMcu(rgb.data(), 48, 16, 16, b, p.image));
  }
  JSampleBlock_Delete(b);
}

// ---- whole pictures -------------------------------------------------------------------

enum class Kind { Memory, File, FilePrepared };

// Where the encoder reads the samples from.
struct Input {
  ImgFileFormat layout = IFF_Pixel;
  Kind kind = Kind::Memory;
  ImgRect region = {0, 0, 0, 0};  // of the stored picture; all zero for the whole
  int32_t dataOffset = 0;         // bytes before the samples
  int bandRows = 0;  // 0: one source image; else sources of this many rows, one per band
};

// Encodes `pixels` (stored: storedWidth x storedHeight, n interleaved samples a pixel) as a
// picture of width x height with the baseline driver; empty on failure.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int storedWidth,
                            int storedHeight, int n, int width, int height,
                            const EncodeOptions& o, const Sampling& s, const Input& in) {
  jpegtest::ScratchDir dir;
  std::vector<uint8_t> result;
  _JStream* out = JStream_CreateExtensibleMemory(4096, 65536);
  JCmpImage* image = jpegtest::MakeEncoder(out, width, height, o);
  for (int16_t c = 0; c < image->numComponents; ++c) {
    bool luma = c == 0 || c == 3;
    JCmpImage_SetSamplingFactor(image, c,
                                JSamplingFactor{static_cast<uint8_t>(luma ? s.yh : s.ch),
                                                static_cast<uint8_t>(luma ? s.yv : s.cv)});
  }
  bool ok = JCmpImage_Prepare(image, 1) && JCmpImage_BeginCompress(image);
  const int mh = 8 * image->maxV;
  int32_t row = 0;
  // Sources: the whole stored picture, or bands of it (each then its own stored picture).
  int bandRows = in.bandRows > 0 ? in.bandRows : storedHeight;
  std::vector<std::vector<uint8_t>> keep;
  for (int top = 0; ok && row >= 0 && top < storedHeight; top += bandRows) {
    int rows = std::min(bandRows, storedHeight - top);
    const uint8_t* first = pixels.data() + static_cast<size_t>(top) * storedWidth * n;
    size_t plane = static_cast<size_t>(storedWidth) * rows;
    // The bytes of each stream of the layout.
    std::vector<std::vector<uint8_t>> bytes;
    if (in.layout == IFF_Pixel) {
      bytes.emplace_back(first, first + plane * n);
    } else {
      std::vector<std::vector<uint8_t>> planes(n, std::vector<uint8_t>(plane));
      for (size_t k = 0; k < plane; ++k)
        for (int c = 0; c < n; ++c)
          planes[c][k] = first[k * n + c];
      if (in.layout == IFF_Separate) {
        bytes = planes;
      } else {
        bytes.emplace_back();
        for (auto& p : planes)
          bytes[0].insert(bytes[0].end(), p.begin(), p.end());
      }
    }
    JStreamList list{static_cast<int32_t>(bytes.size()), {nullptr, nullptr, nullptr, nullptr}};
    for (size_t k = 0; k < bytes.size(); ++k) {
      bytes[k].insert(bytes[k].begin(), static_cast<size_t>(in.dataOffset), uint8_t{0xEE});
      if (in.kind == Kind::Memory) {
        keep.push_back(bytes[k]);
        list.streams[k] =
            JStream_CreateFromMemory(keep.back().data(), static_cast<int32_t>(keep.back().size()));
      } else {
        std::string path = dir.Path("in" + std::to_string(top) + "_" + std::to_string(k));
        jpegtest::WriteFile(path, bytes[k]);
        list.streams[k] = JStream_CreateFromFile(path.c_str(), JRead);
      }
    }
    JOrgImage* org = JOrgImage_Create(in.layout);
    JOrgImage_SetStreams(org, list);
    JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(storedWidth), static_cast<uint32_t>(rows)});
    JOrgImage_SetNumComponents(org, static_cast<int16_t>(n));
    if (in.bandRows == 0)
      JOrgImage_SetRegion(org, in.region);
    org->dataOffset = in.dataOffset;
    ok = org->cls->Validate(org, 1) && org->cls->InitRead(org) &&
         (in.kind != Kind::FilePrepared || org->cls->PrepareBuffer(org, JP_Baseline, mh));
    // A band is coded from its own first row on: the offset is its place in the picture.
    int32_t offset = in.bandRows > 0 ? top : 0;
    int32_t end = in.bandRows > 0 ? top + rows : height;
    while (ok && row >= 0 && row < end)
      ok = BaselineCompressorOneBlockLine(org, image, &row, offset) != 0;
    if (ok && row >= height)
      ok = BaselineCompressorOneBlockLine(org, image, &row, offset) != 0 && row == -1;
    org->cls->TermRead(org);
    JOrgImage_Delete(org);
    for (_JStream* st : list.streams)
      JStream_Delete(st);
  }
  ok = JCmpImage_EndCompress(image) && ok;
  if (ok)
    result.assign(out->base, out->base + JStream_WrittenBytes(out));
  JCmpImage_Delete(image);
  JStream_Delete(out);
  return result;
}

// Plain against every fast level for one set-up.
void ExpectAlike(const std::vector<uint8_t>& pixels, int storedWidth, int storedHeight, int n,
                 int width, int height, const EncodeOptions& o, const Sampling& s,
                 const Input& in) {
  JKernel_SetLevel(JKernelPlain);
  JPEGClearError();
  std::vector<uint8_t> plain = Encode(pixels, storedWidth, storedHeight, n, width, height, o, s, in);
  ASSERT_FALSE(plain.empty()) << JPEGErrorNo();
  for (int level : FastKernelLevels()) {
    JKernel_SetLevel(level);
    EXPECT_EQ(Encode(pixels, storedWidth, storedHeight, n, width, height, o, s, in), plain)
        << "level " << level;
  }
}

TEST_F(JEncodeRow, EverySamplingAndSizeCodesAlike) {
  const int sizes[][2] = {{1, 1}, {16, 16}, {15, 17}, {33, 31}, {17, 1}, {1, 40}, {48, 9}, {64, 32}};
  for (const Sampling& s : kSamplings) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(size[0]) + " x " +
                   std::to_string(size[1]));
      std::vector<uint8_t> pixels = KernelPicture(size[0], size[1], 3, static_cast<unsigned>(size[0] * 7 + size[1]));
      EncodeOptions o;
      o.quality = 100;  // every sample change shows
      ExpectAlike(pixels, size[0], size[1], 3, size[0], size[1], o, s, Input{});
    }
  }
}

TEST_F(JEncodeRow, EveryInputCodesAlike) {
  struct Case {
    const char* name;
    Input in;
    int storedWidth, storedHeight, width, height;
  } cases[] = {
      {"memory", {}, 37, 29, 37, 29},
      {"file", {IFF_Pixel, Kind::File}, 37, 29, 37, 29},
      {"file with PrepareBuffer", {IFF_Pixel, Kind::FilePrepared}, 37, 29, 37, 29},
      {"data offset, file", {IFF_Pixel, Kind::File, {0, 0, 0, 0}, 13}, 35, 20, 35, 20},
      {"data offset, memory", {IFF_Pixel, Kind::Memory, {0, 0, 0, 0}, 7}, 35, 20, 35, 20},
      {"region", {IFF_Pixel, Kind::Memory, {5, 3, 40, 30}}, 50, 40, 40, 30},
      {"region, file", {IFF_Pixel, Kind::File, {6, 1, 33, 35}}, 50, 40, 33, 35},
      {"region narrower than the picture", {IFF_Pixel, Kind::Memory, {2, 2, 20, 30}}, 50, 40, 40, 30},
      {"region lower than the picture", {IFF_Pixel, Kind::Memory, {0, 20, 40, 15}}, 40, 35, 40, 30},
      {"region wider than the picture", {IFF_Pixel, Kind::Memory, {1, 0, 45, 32}}, 50, 32, 33, 32},
      {"bands of one MCU row", {IFF_Pixel, Kind::Memory, {0, 0, 0, 0}, 0, 16}, 45, 53, 45, 53},
      {"bands of two MCU rows", {IFF_Pixel, Kind::Memory, {0, 0, 0, 0}, 0, 32}, 45, 53, 45, 53},
      {"bands of one MCU row, file", {IFF_Pixel, Kind::File, {0, 0, 0, 0}, 0, 16}, 45, 40, 45, 40},
      {"bands shorter than an MCU row", {IFF_Pixel, Kind::Memory, {0, 0, 0, 0}, 0, 8}, 45, 40, 45, 40},
      {"plane layout", {IFF_Plane, Kind::Memory}, 37, 29, 37, 29},
      {"plane layout, file", {IFF_Plane, Kind::File}, 37, 29, 37, 29},
      {"separate layout", {IFF_Separate, Kind::Memory}, 37, 29, 37, 29},
      {"separate layout, file", {IFF_Separate, Kind::FilePrepared}, 37, 29, 37, 29},
  };
  // Two colour samplings, and grey (one block per MCU: the grey one-pass form).
  const struct {
    Sampling sampling;
    JColorSpace space;
  } kinds[] = {{kSamplings[0], JColorYCbCr}, {kSamplings[1], JColorYCbCr}, {kSamplings[2], JColorGray}};
  for (const Case& c : cases) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(c.name) + " " + (k.space == JColorGray ? "grey" : k.sampling.name));
      int n = k.space == JColorGray ? 1 : 3;
      std::vector<uint8_t> pixels = KernelPicture(c.storedWidth, c.storedHeight, n, 31);
      EncodeOptions o;
      o.quality = 100;
      o.colorSpace = k.space;
      ExpectAlike(pixels, c.storedWidth, c.storedHeight, n, c.width, c.height, o, k.sampling, c.in);
    }
  }
}

// Grey rows are coded in runs of blocks: rows of one block, of exactly one run, of one more
// and of several runs (with a ragged last block), each without restart markers and with
// intervals that cut the runs short or fall on their ends.
TEST_F(JEncodeRow, GreyRowsCodeAlikeInRunsOfBlocks) {
  const int sizes[][2] = {{1, 1}, {8, 8}, {80, 9}, {81, 16}, {170, 23}};
  const uint16_t restarts[] = {0, 1, 3, 10, 13};
  for (const auto& size : sizes) {
    for (uint16_t restart : restarts) {
      SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) + ", restart " +
                   std::to_string(restart));
      std::vector<uint8_t> pixels = KernelPicture(size[0], size[1], 1, static_cast<unsigned>(size[0]));
      EncodeOptions o;
      o.quality = 100;
      o.colorSpace = JColorGray;
      o.restartMcus = restart;
      ExpectAlike(pixels, size[0], size[1], 1, size[0], size[1], o, kSamplings[2], Input{});
    }
  }
}

TEST_F(JEncodeRow, OtherColourSpacesAndScansCodeAlike) {
  struct Case {
    const char* name;
    JColorSpace space;
    int n;
    int interleave;
    uint16_t restartMcus;
  } cases[] = {
      {"CMY", JColorCMY, 4, 1, 0},
      {"grey", JColorGray, 1, 1, 0},
      {"grey, restarts", JColorGray, 1, 1, 3},
      {"non-interleaved", JColorYCbCr, 3, 0, 0},
      {"restarts", JColorYCbCr, 3, 1, 3},
  };
  for (const Case& c : cases) {
    for (const Sampling& s : {kSamplings[0], kSamplings[2], kSamplings[3]}) {
      SCOPED_TRACE(std::string(c.name) + " " + s.name);
      std::vector<uint8_t> pixels = KernelPicture(41, 27, c.n, 3);
      EncodeOptions o;
      o.colorSpace = c.space;
      o.interleave = c.interleave;
      o.restartMcus = c.restartMcus;
      o.quality = 100;
      ExpectAlike(pixels, 41, 27, c.n, 41, 27, o, s, Input{});
    }
  }
}

// A stream too short for the picture fails as the general path fails, at every level.
TEST_F(JEncodeRow, SamplesMissingFromMemoryFailAlike) {
  std::vector<uint8_t> pixels = KernelPicture(32, 32, 3, 9);
  std::vector<uint8_t> shortened(pixels.begin(), pixels.end() - 200);
  for (int level : {static_cast<int>(JKernelPlain), JKernel_Best()}) {
    JKernel_SetLevel(level);
    _JStream* out = JStream_CreateExtensibleMemory(4096, 65536);
    _JStream* in = JStream_CreateFromMemory(shortened.data(), static_cast<int32_t>(shortened.size()));
    JCmpImage* image = jpegtest::MakeEncoder(out, 32, 32, EncodeOptions{});
    JOrgImage* org = JOrgImage_Create(IFF_Pixel);
    JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
    JOrgImage_SetSize(org, ImgSize{32, 32});
    JPEGClearError();
    ASSERT_TRUE(JCmpImage_Prepare(image, 1) && org->cls->Validate(org, 1) &&
                org->cls->InitRead(org) && JCmpImage_BeginCompress(image));
    int32_t row = 0;
    EXPECT_EQ(BaselineCompressorOneBlockLine(org, image, &row, 0), 1) << "level " << level;
    EXPECT_EQ(BaselineCompressorOneBlockLine(org, image, &row, 0), 0) << "level " << level;
    EXPECT_EQ(JPEGErrorNo(), JE_CannotRead) << "level " << level;
    JCmpImage_EndCompress(image);
    org->cls->TermRead(org);
    JOrgImage_Delete(org);
    JCmpImage_Delete(image);
    JStream_Delete(in);
    JStream_Delete(out);
  }
}

}  // namespace
