/*
 * Pictures go through this library's baseline codec and through the cjpeg and djpeg programs, and
 * the resulting pixels are compared. One test encodes here and decodes with both decoders; the
 * other encodes with cjpeg and again decodes with both. Streams and pictures pass between the two
 * sides as files in a scratch directory, so both programs must be there to run. Limits are set in
 * decibels because the decoders may round and resample differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "JCodecFrame.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

using jpegtest::EncodeOptions;

// Works from the mean squared error: a difference of 1 in each byte gives 10 * log10(65025), about
// 48.1 dB. Equal pictures would divide by zero, so 99 stands for them. The loop follows the size
// of a, so b must be at least as long.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += (a[i] - b[i]) * double(a[i] - b[i]);
  double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i)
    m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

class JRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  void TearDown() override { JPEGTerm(); }
};

TEST_F(JRoundTrip, OurStreamsDecodeInTheReferenceDecoder) {
  jpegtest::ScratchDir dir;
  // Only 64x48 fills its 16x16 MCUs exactly. The other sizes end inside an MCU on the right and at
  // the bottom, so edge padding is exercised too.
  struct Case {
    const char* name;
    int width, height, h0, v0, interleave, restartRows;
    JFileFormat format;
  } cases[] = {
      {"4:2:0", 64, 48, 2, 2, 1, 0, JFF_JFIF},
      {"4:2:2 odd", 37, 29, 2, 1, 1, 2, JFF_JFIF},
      {"4:4:4", 17, 9, 1, 1, 1, 1, JFF_ZOPH},
      {"1x2", 30, 45, 1, 2, 1, 0, JFF_JFIF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> src = jpegtest::MakePicture(c.width, c.height, 3);
    EncodeOptions o;
    o.quality = 90;
    o.h0 = c.h0;
    o.v0 = c.v0;
    o.interleave = c.interleave;
    o.restartRows = static_cast<uint16_t>(c.restartRows);
    o.format = c.format;
    std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(src, c.width, c.height, o);
    ASSERT_FALSE(jpeg.empty()) << JPEGErrorNo();
    std::string jpg = dir.Path("o.jpg");
    std::string ppm = dir.Path("o.ppm");
    jpegtest::WriteFile(jpg, jpeg);
    ASSERT_EQ(jpegtest::Run({"djpeg", "-dct", "int", "-outfile", ppm, jpg}), 0);
    int w, h, n;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(jpegtest::ReadPnm(ppm, &w, &h, &n, &decoded));
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    // Chroma resampling happens inside each MCU here and across the row in the reference:
    // subsampled pictures differ at hard colour edges, full-resolution ones only by rounding.
    bool full = c.h0 == 1 && c.v0 == 1;
    EXPECT_GT(Psnr(src, decoded), full ? 30.0 : 25.0);

    // And ours decodes its own stream to about the same pixels.
    std::vector<uint8_t> ours;
    ASSERT_TRUE(jpegtest::DecodeBaseline(jpeg, &w, &h, &n, &ours)) << JPEGErrorNo();
    // Both decoders read the same stream, so compression loss cancels out and the limits can be
    // tighter than against src: 50 dB is a mean squared error of about 0.65.
    EXPECT_GT(Psnr(decoded, ours), full ? 50.0 : 33.0);
  }
}

TEST_F(JRoundTrip, ReferenceStreamsDecodeInOurs) {
  jpegtest::ScratchDir dir;
  // The sampling value must stay second in each list: opt[1] names the trace and picks the limits
  // below.
  const std::vector<std::string> options[] = {
      {"-sample", "2x2"}, {"-sample", "1x1", "-restart", "1"}, {"-sample", "2x1", "-optimize"},
  };
  for (const auto& opt : options) {
    SCOPED_TRACE(opt[1]);
    std::string pnm = dir.Path("p.ppm");
    std::string jpg = dir.Path("p.jpg");
    std::string ppm = dir.Path("r.ppm");
    jpegtest::WritePnm(pnm, 53, 35, 3, jpegtest::MakePicture(53, 35, 3));
    std::vector<std::string> argv{"cjpeg", "-quality", "90"};
    argv.insert(argv.end(), opt.begin(), opt.end());
    argv.insert(argv.end(), {"-outfile", jpg, pnm});
    ASSERT_EQ(jpegtest::Run(argv), 0);
    ASSERT_EQ(jpegtest::Run({"djpeg", "-dct", "int", "-outfile", ppm, jpg}), 0);
    int w, h, n;
    std::vector<uint8_t> ref, ours;
    ASSERT_TRUE(jpegtest::ReadPnm(ppm, &w, &h, &n, &ref));
    ASSERT_TRUE(jpegtest::DecodeBaseline(jpegtest::ReadFile(jpg), &w, &h, &n, &ours))
        << JPEGErrorNo();
    // The mean alone could hide a single bad sample: of 5565 samples, one wrong by 50 still leaves
    // about 51.6 dB. MaxDiff catches that one.
    if (opt[1] == "1x1") {
      EXPECT_GT(Psnr(ref, ours), 50.0);
      EXPECT_LE(MaxDiff(ref, ours), 4);
    } else {
      EXPECT_GT(Psnr(ref, ours), 33.0);
    }
  }
}

}  // namespace
