/*
 * Checks what JCmpImage_Prepare derives from a picture's settings (MCU layout, restart interval,
 * component sizes, resampling routines) and which error it records when settings do not fit
 * together. A test builds a picture with Make, changes it, calls Prepare and then reads the fields
 * of image_ or the error number. The fixture holds one stream and one picture at a time, so
 * settings made before a new Make are gone after it. The second argument of Prepare is 1 for
 * encoding and 0 for decoding.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JColor.h"
#include "JpegEncodeHelper.h"

namespace {

using jpegtest::EncodeOptions;

class JScanControl : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
    uint8_t dummy;
    // An empty stream will do: Prepare insists on having one, as the "no stream" case shows, but
    // no test here goes on to code a picture.
    stream_ = JStream_CreateFromMemory(&dummy, 0);
  }
  void TearDown() override {
    // The picture refers to the stream, so it goes first, and the library is shut down last.
    JCmpImage_Delete(image_);
    JStream_Delete(stream_);
    JPEGTerm();
  }
  // Replaces the fixture's picture, so a pointer from an earlier call is dead afterwards. The
  // fixture keeps ownership; callers must not delete the result.
  JCmpImage* Make(int width, int height, const EncodeOptions& o = EncodeOptions{}) {
    JCmpImage_Delete(image_);
    image_ = jpegtest::MakeEncoder(stream_, width, height, o);
    return image_;
  }
  // Gives the factors to components 0, 1, 2 and so on in list order. It acts on the current
  // picture, so call it after Make.
  void Factors(std::initializer_list<JSamplingFactor> factors) {
    int16_t c = 0;
    for (JSamplingFactor f : factors)
      JCmpImage_SetSamplingFactor(image_, c++, f);
  }
  _JStream* stream_ = nullptr;
  JCmpImage* image_ = nullptr;
};

TEST_F(JScanControl, GeometryOfAnInterleavedPicture) {
  EncodeOptions o;
  o.h0 = 2;
  o.v0 = 1;
  o.restartRows = 8;
  Make(100, 75, o);
  // Luma of 2x1 makes an MCU of 16x8 pixels: 100 / 16 rounds up to 7 per row and 75 / 8 up to 10
  // rows. Eight restart rows are 8 * 7 = 56 MCUs. Chroma is 100 / 2 = 50 wide, padded to 7 blocks
  // of 8, which is 56.
  ASSERT_EQ(JCmpImage_Prepare(image_, 1), 1) << JPEGErrorNo();
  EXPECT_EQ(image_->blocksPerMCU, 4);
  EXPECT_EQ(std::vector<int>(image_->blockComponent, image_->blockComponent + 4),
            (std::vector<int>{0, 0, 1, 2}));
  EXPECT_EQ(std::vector<int>(image_->blockDirect, image_->blockDirect + 4),
            (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(image_->mcusPerRow, 7);
  EXPECT_EQ(image_->mcuRows, 10);
  EXPECT_EQ(image_->restartInterval, 56);
  EXPECT_EQ(image_->components[1].scaledWidth, 50u);
  EXPECT_EQ(image_->components[1].paddedWidth, 56u);
  EXPECT_EQ(image_->components[0].downsample, nullptr);
  EXPECT_EQ(image_->components[1].downsample, JDownsample_HHalfVFull);
  EXPECT_EQ(image_->components[1].upsample, JUpsample_HDoubleVFull);
}

TEST_F(JScanControl, SamplingFactorRules) {
  Make(64, 64);
  JCmpImage_SetColorSpace(image_, JColorFour);
  // The fourth component needs tables as well; without them Prepare could fail for another reason
  // than the factors.
  for (int16_t c = 0; c < 4; ++c) {
    JCmpImage_SetQTable(image_, c, 0);
    JCmpImage_SetHTable(image_, c, 0x00, 0x10);
  }
  Factors({{2, 2}, {2, 2}, {2, 2}, {2, 2}});
  EXPECT_EQ(JCmpImage_Prepare(image_, 1), 0);
  EXPECT_EQ(JPEGErrorNo(), 10010);  // 16 blocks in one MCU

  Make(64, 64);
  // 4 + 2 + 2 = 8 blocks stay within the ten that JPEG allows in an interleaved MCU.
  Factors({{2, 2}, {1, 2}, {1, 2}});
  ASSERT_EQ(JCmpImage_Prepare(image_, 1), 1);
  EXPECT_EQ(image_->components[1].downsample, JDownsample_HHalfVFull);

  // Each component is resampled against the largest factors of the picture.
  Make(64, 64);
  Factors({{2, 1}, {1, 2}, {1, 1}});
  ASSERT_EQ(JCmpImage_Prepare(image_, 1), 1);
  EXPECT_EQ(image_->components[0].downsample, JDownsample_HFullVHalf);
  EXPECT_EQ(image_->components[1].downsample, JDownsample_HHalfVFull);
  EXPECT_EQ(image_->components[2].downsample, JDownsample_HHalfVHalf);

  Make(64, 64);
  // Only 5 blocks here, so it is the factor 3 itself that is refused, with the same error number.
  Factors({{3, 1}, {1, 1}, {1, 1}});
  EXPECT_EQ(JCmpImage_Prepare(image_, 1), 0);
  EXPECT_EQ(JPEGErrorNo(), 10010);
}

// The first two entries are the two luma blocks of an MCU, one above the other. One of them is
// postponed, marked 0: the second when encoding, the first when decoding.
TEST_F(JScanControl, NonInterleavedTallComponentsPostponeOneBlockRow) {
  EncodeOptions o;
  o.interleave = 0;
  o.h0 = 1;
  o.v0 = 2;
  Make(32, 32, o);
  ASSERT_EQ(JCmpImage_Prepare(image_, 1), 1);
  EXPECT_EQ(std::vector<int>(image_->blockDirect, image_->blockDirect + 4),
            (std::vector<int>{1, 0, 1, 1}));
  Make(32, 32, o);
  ASSERT_EQ(JCmpImage_Prepare(image_, 0), 1);
  EXPECT_EQ(std::vector<int>(image_->blockDirect, image_->blockDirect + 4),
            (std::vector<int>{0, 1, 1, 1}));
}

TEST_F(JScanControl, ParameterChecks) {
  // Each change spoils one thing in a fresh, valid picture, so the error number points to that
  // check alone. The lambdas capture nothing, which lets them convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(JCmpImage*);
    int direction;
    int error;
  } cases[] = {
      {"no stream", [](JCmpImage* i) { JCmpImage_SetStream(i, nullptr); }, 1, 10012},
      {"abbreviated JFIF", [](JCmpImage* i) { JCmpImage_SetDataFormat(i, JDF_AbbreviatedImage); }, 1, 10038},
      {"lossless JFIF", [](JCmpImage* i) { JCmpImage_SetProcess(i, JP_Lossless); }, 1, 10040},
      {"unknown process", [](JCmpImage* i) { JCmpImage_SetProcess(i, JP_Unknown); }, 1, 10015},
      {"RGB in JFIF", [](JCmpImage* i) { JCmpImage_SetColorSpace(i, JColorRGB); }, 1, 10020},
      {"grey decoding", [](JCmpImage* i) { JCmpImage_SetColorSpace(i, JColorGray); }, 0, 10001},
      {"no colour space", [](JCmpImage* i) { i->colorSpace = JColorUnknown; }, 1, 10020},
      {"too wide", [](JCmpImage* i) { JCmpImage_SetOverallSize(i, ImgSize{65536, 8}); }, 1, 10021},
      {"no quantisation table", [](JCmpImage* i) { JPEGDeleteQTable(i, 1); }, 1, 10016},
      {"no AC table", [](JCmpImage* i) { JCmpImage_SetHTable(i, 1, 0x01, 0x13); }, 1, 10018},
      {"DC table as AC", [](JCmpImage* i) { JCmpImage_SetHTable(i, 1, 0x01, 0x01); }, 1, 10018},
      {"restart rows too many",
       [](JCmpImage* i) {
         // 65535 is the widest size a JPEG frame header can hold, so the width passes. A hundred
         // rows of that many pixels come to far more MCUs than the 16 bits of a restart interval
         // can count.
         JCmpImage_SetOverallSize(i, ImgSize{65535, 64});
         JCmpImage_SetRestartIntervalRows(i, 100);
       },
       1, 10043},
      {"lossless predictor 0",
       [](JCmpImage* i) {
         // The class has to change first: lossless coding in a JFIF picture is refused with 10040
         // before the predictor matters. Valid predictors are 1 to 7, so 0 and 8 are the nearest
         // values outside.
         JCmpImage_ChangeClass(i, JFF_ZOPH);
         JCmpImage_SetProcess(i, JP_Lossless);
         JCmpImage_SetPredictor(i, 0);
       },
       1, 10019},
      {"lossless predictor 8",
       [](JCmpImage* i) {
         JCmpImage_ChangeClass(i, JFF_ZOPH);
         JCmpImage_SetProcess(i, JP_Lossless);
         JCmpImage_SetPredictor(i, 8);
       },
       1, 10019},
      {"lossless restart not whole rows",
       [](JCmpImage* i) {
         JCmpImage_ChangeClass(i, JFF_ZOPH);
         JCmpImage_SetProcess(i, JP_Lossless);
         JCmpImage_SetRestartInterval(i, 100);
       },
       1, 10042},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(64, 64);
    c.change(image_);
    // Cleared after the change, so that the number read below comes from Prepare and not from a
    // setter.
    JPEGClearError();
    EXPECT_EQ(JCmpImage_Prepare(image_, c.direction), 0);
    EXPECT_EQ(JPEGErrorNo(), c.error);
  }

  // Decoding a JFIF picture of three components without a colour space takes YCbCr.
  Make(64, 64);
  // The same missing colour space is error 10020 when encoding, as the table above shows.
  image_->colorSpace = JColorUnknown;
  ASSERT_EQ(JCmpImage_Prepare(image_, 0), 1);
  EXPECT_EQ(image_->colorSpace, JColorYCbCr);
}

}  // namespace
