/*
 * Checks the codec's sample arithmetic against results worked out by hand or reached by a second
 * path: the forward and inverse DCT, block decoding, colour conversion, resampling and edge
 * padding. The colour, resampling and padding cases write samples straight into the planes of a
 * JSampleBlock, run a routine that works in place, and read the same planes back. A sample at
 * column x and row y is found at width * y + x, which the index arithmetic here depends on. The
 * fixture starts the codec before a test and shuts it down afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JColor.h"
#include "JDCT.h"
#include "JSampleBlock.h"

namespace {

class JTransform : public ::testing::Test {
 protected:
  void SetUp() override { JPEGInit(1); }
  void TearDown() override { JPEGTerm(); }
};

// The forward transform takes samples centred on 128 and removes that level itself. The inverse
// leaves its output centred on zero, so a caller has to add 128 to get samples back.
TEST_F(JTransform, ForwardAndInverseDct) {
  int16_t b[64];
  for (int16_t& v : b)
    v = 128;
  JDCT_Forward(b);
  for (int16_t v : b)
    EXPECT_EQ(v, 0);
  for (int16_t& v : b)
    v = 255;
  JDCT_Forward(b);
  // A flat block has just a DC term: (255 - 128) * 8 = 1016.
  EXPECT_EQ(b[0], 1016);
  for (int i = 1; i < 64; ++i)
    EXPECT_EQ(b[i], 0) << i;

  std::memset(b, 0, sizeof b);
  // A lone DC value spreads evenly over the block, 8 / 8 = 1 for each sample.
  b[0] = 8;
  JDCT_Inverse(b);
  for (int16_t v : b)
    EXPECT_EQ(v, 1);  // samples of 129 after the level shift

  // A ramp survives the round trip within one step.
  int16_t ramp[64];
  // The ramp runs from 20 to 20 + 21 + 14 = 55, so both directions have real slopes while nothing
  // comes near the clipping limits.
  for (int i = 0; i < 64; ++i)
    b[i] = ramp[i] = static_cast<int16_t>(20 + 3 * (i % 8) + 2 * (i / 8));
  JDCT_Forward(b);
  JDCT_Inverse(b);
  for (int i = 0; i < 64; ++i)
    EXPECT_NEAR(b[i] + 128, ramp[i], 1) << i;

  // Out-of-range coefficients of a corrupt stream stay inside the 16-bit range.
  for (int16_t& v : b)
    v = 32767;
  JDCT_Inverse(b);
  for (int16_t& v : b)
    v = -32768;
  JDCT_Inverse(b);
}

// Compares two routes from the same coefficients: JMCU_Decode, which writes finished samples, and
// JDCT_Inverse followed by the level shift and clip done here by hand.
TEST_F(JTransform, McuDecodeEqualsInverseAndClipForAllMagnitudes) {
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  image->numComponents = 1;
  image->components[0].blocksH = 1;
  image->components[0].blocksV = 1;
  JSampleBlock* samples = JSampleBlock_Create(1, ImgSize{8, 8});
  unsigned state = 3;
  for (int round = 0; round < 3000; ++round) {
    int16_t block[64];
    int limit = round < 1000 ? 64 : round < 2000 ? 4096 : 32767;  // small, real, corrupt
    for (int16_t& v : block) {
      state = state * 1103515245u + 12345u;
      // About 5 of 16 coefficients are non-zero, so blocks are sparse. The remainder less the
      // limit gives -limit to limit; with 32767 that is -32767 to 32767, which still fits int16_t.
      v = (state >> 28) < 5 ? static_cast<int16_t>(static_cast<int>((state >> 8) % (2 * limit + 1)) - limit) : 0;
    }
    int16_t copy[64];
    // JDCT_Inverse overwrites its block, so the other route needs its own copy taken beforehand.
    std::memcpy(copy, block, sizeof copy);
    JMCU_Decode(image, samples, copy);
    JDCT_Inverse(block);
    for (int i = 0; i < 64; ++i) {
      int v = block[i] + 128;
      ASSERT_EQ(samples->planes[0][i], v < 0 ? 0 : (v > 255 ? 255 : v)) << "round " << round << " at " << i;
    }
  }
  JSampleBlock_Delete(samples);
  JCmpImage_Delete(image);
}

JSampleBlock* Block(int width, int height, int components = 3) {
  return JSampleBlock_Create(static_cast<int16_t>(components),
                             ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
}

TEST_F(JTransform, ColourTriples) {
  JSampleBlock* b = Block(8, 1);
  const uint8_t rgb[][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {128, 128, 128}};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c)
      b->planes[c][k] = rgb[k][c];
  JColor_Rgb2Ycc(b);
  EXPECT_EQ(b->planes[0][0], 255);
  EXPECT_EQ(b->planes[1][0], 128);
  EXPECT_EQ(b->planes[2][0], 128);
  EXPECT_EQ(b->planes[0][1], 0);
  EXPECT_EQ(b->planes[1][1], 128);
  EXPECT_EQ(b->planes[2][1], 128);
  // Pure red gives 0.299 * 255 = 76.2, rounded to 76.
  EXPECT_EQ(b->planes[0][2], 76);

  // Centred on 128: a neutral YCbCr stays neutral, with no colour cast.
  for (int c = 0; c < 3; ++c)
    b->planes[c][0] = 128;
  b->planes[0][1] = 200;
  b->planes[1][1] = 128;
  b->planes[2][1] = 128;
  JColor_Ycc2Rgb(b);
  EXPECT_EQ(b->planes[0][0], 128);
  EXPECT_EQ(b->planes[1][0], 128);
  EXPECT_EQ(b->planes[2][0], 128);
  EXPECT_EQ(b->planes[1][1], 200);

  EXPECT_EQ(JColor_Rgb2Gray(255, 0, 0), 76);
  EXPECT_EQ(JColor_Rgb2Gray(77, 77, 77), 77);
  // Two pixels of four bytes each; the zero in the fourth byte must not darken the grey value.
  const uint8_t px[] = {10, 10, 10, 0, 250, 250, 250, 0};
  uint8_t grey[2];
  JColor_Rgb2Gray(px, 2, 4, 1, grey);
  EXPECT_EQ(grey[0], 10);
  EXPECT_EQ(grey[1], 250);

  // The CMY path is the RGB path on inverted samples.
  b->planes[0][0] = 0;
  b->planes[1][0] = 255;
  b->planes[2][0] = 255;
  // Inverting (0, 255, 255) gives (255, 0, 0), the same red as above, hence the same luma of 76.
  JColor_Cmy2Ycc(b);
  EXPECT_EQ(b->planes[0][0], 76);
  JSampleBlock_Delete(b);
}

TEST_F(JTransform, ResamplingCases) {
  JSampleBlock* b = Block(8, 8, 1);
  const uint8_t row[] = {10, 20, 30, 40};
  for (int y = 0; y < 8; ++y)
    std::memcpy(b->planes[0] + 8 * y, row, 4);
  // The four input samples fill the left half of each row and are widened in place to eight.
  JUpsample_HDoubleVFull(b, 0);
  const uint8_t doubled[] = {10, 18, 18, 23, 28, 33, 38, 40};
  EXPECT_EQ(std::vector<uint8_t>(b->planes[0], b->planes[0] + 8),
            std::vector<uint8_t>(doubled, doubled + 8));

  const uint8_t halve[] = {10, 20, 30, 41, 0, 0, 0, 0};
  std::memcpy(b->planes[0], halve, 8);
  JDownsample_HHalfVFull(b, 0);
  EXPECT_EQ(b->planes[0][0], 15);
  // (30 + 41) / 2 = 35.5 is rounded up.
  EXPECT_EQ(b->planes[0][1], 36);

  // Vertical halving and doubling run down the columns.
  for (int y = 0; y < 8; ++y)
    b->planes[0][8 * y] = static_cast<uint8_t>(10 * (y + 1));
  JDownsample_HFullVHalf(b, 0);
  // Rows 1 and 2 average to (10 + 20) / 2 = 15, rows 3 and 4 to 35. The results move up into rows
  // 0 and 1, so the second one is at index 8.
  EXPECT_EQ(b->planes[0][0], 15);
  EXPECT_EQ(b->planes[0][8], 35);
  for (int y = 0; y < 4; ++y)
    b->planes[0][8 * y] = row[y];
  // The column holds the same four inputs as the row did earlier, so the same eight outputs are
  // expected.
  JUpsample_HFullVDouble(b, 0);
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ(b->planes[0][8 * y], doubled[y]) << y;

  // Both directions: a 2 x 2 average, and a flat plane stays flat.
  JSampleBlock* w = Block(16, 16, 1);
  std::memset(w->planes[0], 0, 256);
  w->planes[0][0] = 1;
  w->planes[0][1] = 2;
  // With a width of 16, indices 0, 1, 16 and 17 form the top left 2 x 2 square.
  w->planes[0][16] = 3;
  w->planes[0][17] = 4;
  JDownsample_HHalfVHalf(w, 0);
  EXPECT_EQ(w->planes[0][0], 3);  // (1 + 2 + 3 + 4 + 2) >> 2
  std::memset(w->planes[0], 77, 256);
  JUpsample_HDoubleVDouble(w, 0);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(w->planes[0][i], 77);
  JSampleBlock_Delete(w);
  JSampleBlock_Delete(b);
}

TEST_F(JTransform, SampleBlockPadding) {
  JSampleBlock* b = Block(16, 16, 2);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 256; ++i)
      b->planes[c][i] = static_cast<uint8_t>(i);
  // Just the top left 4 x 10 samples count as picture now; the rest of the 16 x 16 block is
  // padding to be filled.
  b->physicalWidth = 4;
  b->physicalHeight = 10;
  JSampleBlock_FillPad(b);
  for (int c = 0; c < 2; ++c) {
    for (int y = 0; y < 16; ++y) {
      // Padding repeats the nearest picture sample. Position (7, 12) takes column 3 of row 9, that
      // is 16 * 9 + 3 = 147. The 256 starting values of a plane all differ, so a sample copied
      // from the wrong place shows up.
      int sy = y < 10 ? y : 9;
      for (int x = 0; x < 16; ++x) {
        int sx = x < 4 ? x : 3;
        ASSERT_EQ(b->planes[c][16 * y + x], static_cast<uint8_t>(16 * sy + sx)) << x << "," << y;
      }
    }
  }
  JSampleBlock_Delete(b);
}

}  // namespace
