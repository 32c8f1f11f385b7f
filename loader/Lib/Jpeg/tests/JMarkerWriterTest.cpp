#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JpegEncodeHelper.h"
#include "JpegSegments.h"
#include "JpegTestUtil.h"

namespace {

using jpegtest::EncodeOptions;

class JMarkerWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  void TearDown() override { JPEGTerm(); }

  // The bytes BeginCompress writes for a 16 x 16 picture with these options.
  std::vector<uint8_t> Header(const EncodeOptions& o, void (*setup)(JCmpImage*) = nullptr,
                              int* result = nullptr) {
    _JStream* s = JStream_CreateExtensibleMemory(256, 4096);
    JCmpImage* image = jpegtest::MakeEncoder(s, 16, 16, o);
    if (setup)
      setup(image);
    int ok = JCmpImage_Prepare(image, 1) && JCmpImage_BeginCompress(image);
    if (result)
      *result = ok;
    std::vector<uint8_t> bytes(s->base, s->base + JStream_WrittenBytes(s));
    JCmpImage_EndCompress(image);
    JCmpImage_Delete(image);
    JStream_Delete(s);
    return bytes;
  }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list)
    v.push_back(static_cast<uint8_t>(b));
  return v;
}

TEST_F(JMarkerWriter, JfifHeaderIsByteExact) {
  std::vector<uint8_t> h = Header(EncodeOptions{});
  ASSERT_GE(h.size(), 20u);
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 20),
            Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01,
                   0x00, 0x48, 0x00, 0x48, 0x00, 0x00}));
  // Then the tables: DQT of id 0 (values in zig-zag order), of id 1, no DRI, SOF0, DHT.
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 20, h.begin() + 25), Bytes({0xFF, 0xDB, 0x00, 0x43, 0x00}));
  EXPECT_EQ(h[25], 8);   // 16 x 50 / 100
  EXPECT_EQ(h[26], 6);   // 11 x 50 / 100 rounded
  EXPECT_EQ(h[27], 6);   // 12, the next in zig-zag order
  size_t sof = 20 + 2 * 69;
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + sof, h.begin() + sof + 19),
            Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
                   0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
  size_t dht = sof + 19;
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + dht, h.begin() + dht + 5),
            Bytes({0xFF, 0xC4, 0x00, 0x1F, 0x00}));  // DC 0: 19 + 12 codes
  // The scan header closes the header.
  EXPECT_EQ(std::vector<uint8_t>(h.end() - 14, h.end()),
            Bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F,
                   0x00}));

  // Dots per centimetre are written as dots per inch; an unknown unit as it is with unit 0.
  EncodeOptions cm;
  cm.resolution = {2, 118, 40};
  h = Header(cm);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 13, h.begin() + 18), Bytes({0x01, 0x01, 0x2B, 0x00, 0x65}));
  EncodeOptions unknown;
  unknown.resolution = {7, 3, 4};
  h = Header(unknown);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 13, h.begin() + 18), Bytes({0x00, 0x00, 0x03, 0x00, 0x04}));
}

TEST_F(JMarkerWriter, ZophHeaderIsByteExact) {
  EncodeOptions o;
  o.format = JFF_ZOPH;
  o.restartRows = 1;
  std::vector<uint8_t> h = Header(o);
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 14),
            Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x0A, 'Z', 'O', 'P', 'H', 0x00, 0x01, 0x00, 0x03}));
  // A restart interval of one MCU row: one 16 x 16 MCU.
  size_t dri = 14 + 2 * 69;
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + dri, h.begin() + dri + 6),
            Bytes({0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01}));
}

TEST_F(JMarkerWriter, ApplicationSegmentsAndComment) {
  int ok = 0;
  std::vector<uint8_t> h = Header(EncodeOptions{}, [](JCmpImage* image) {
    const uint8_t info[] = {'I', 'N', 'F', 'O'};
    JCmpImage_SetAppMaker(image, info, 4, 0xEC);
    JCmpImage_SetAppMaker(image, info, 2, 0xE2);
    JCmpImage_SetComment(image, reinterpret_cast<const uint8_t*>("hello"), 5);
  }, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 20, h.begin() + 37),
            Bytes({0xFF, 0xEC, 0x00, 0x06, 'I', 'N', 'F', 'O', 0xFF, 0xE2, 0x00, 0x04, 'I', 'N',
                   0xFF, 0xFE, 0x00}));

  // An APP0 in the list cannot be written.
  h = Header(EncodeOptions{}, [](JCmpImage* image) {
    const uint8_t data[] = {1};
    JCmpImage_SetAppMaker(image, data, 1, 0xE0);
  }, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(JPEGErrorNo(), 10058);

  // Thumbnails: a thumbnail picture has no APP0; a JPEG-coded one follows APP0 in an
  // extension segment.
  h = Header(EncodeOptions{}, [](JCmpImage* image) { JCmpImage_SetIsThumbnailImage(image, 1); });
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 4), Bytes({0xFF, 0xD8, 0xFF, 0xDB}));
  h = Header(EncodeOptions{}, [](JCmpImage* image) {
    const uint8_t thumb[] = {0xFF, 0xD8, 0xFF, 0xD9};
    JCmpImage_SetThumbnail(image, thumb, 4, JThumbJpeg, 0, 0, nullptr);
  });
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 20, h.begin() + 34),
            Bytes({0xFF, 0xE0, 0x00, 0x0C, 'J', 'F', 'X', 'X', 0x00, 0x10, 0xFF, 0xD8, 0xFF, 0xD9}));

  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  std::vector<uint8_t> big(65535);
  EXPECT_EQ(JCmpImage_SetAppMaker(image, big.data(), 65535, 0xEC), 0);
  EXPECT_EQ(JPEGErrorNo(), 10039);
  EXPECT_EQ(JCmpImage_SetComment(image, big.data(), 65535), 0);
  EXPECT_EQ(JCmpImage_SetColorSpace(image, static_cast<JColorSpace>(6)), 0);
  EXPECT_EQ(JCmpImage_SetColorSpace(image, JColorFour), 1);
  EXPECT_EQ(JCmpImage_GetNumComponents(image), 4);
  EXPECT_EQ(JCmpImage_ChangeClass(image, JFF_ZOPH), 1);
  EXPECT_EQ(image->cls->WriteHeader, JCmpImage_WriteHeaderZOPH);
  JCmpImage_Delete(image);
}

// ---- in-place edits of a file: the reference decoder still sees the same picture -----------

class InPlaceEdit : public JMarkerWriter {
 protected:
  // Opens the file for reading and writing and reads its header.
  bool Open(const std::string& path) {
    stream_ = JStream_CreateFromFile(path.c_str(), JReadWrite);
    image_ = JCmpImage_Create(JFF_JFIF);
    JCmpImage_SetStream(image_, stream_);
    return stream_ && JCmpImage_BeginDecompress(image_) == 1;
  }
  void Close() {
    JCmpImage_EndDecompress(image_);
    JCmpImage_Delete(image_);
    JStream_Delete(stream_);
    image_ = nullptr;
    stream_ = nullptr;
  }
  std::vector<uint8_t> Pixels(const std::string& jpg) {
    std::string ppm = jpg + ".ppm";
    EXPECT_EQ(jpegtest::Run({"djpeg", "-outfile", ppm, jpg}), 0);
    return jpegtest::ReadFile(ppm);
  }
  _JStream* stream_ = nullptr;
  JCmpImage* image_ = nullptr;
};

TEST_F(InPlaceEdit, PictureInformationSegmentGrowsAndShrinks) {
  jpegtest::ScratchDir dir;
  std::string pnm = dir.Path("p.ppm");
  std::string jpg = dir.Path("p.jpg");
  jpegtest::WritePnm(pnm, 90, 70, 3, jpegtest::MakePicture(90, 70, 3));
  ASSERT_EQ(jpegtest::Run({"cjpeg", "-restart", "1", "-outfile", jpg, pnm}), 0);
  const std::vector<uint8_t> reference = Pixels(jpg);
  ASSERT_FALSE(reference.empty());
  size_t size = jpegtest::ReadFile(jpg).size();

  // Insert a 100-byte picture-information segment after the opening segments.
  std::vector<uint8_t> info(100);
  for (int i = 0; i < 100; ++i)
    info[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(Open(jpg));
  int32_t insertAt = image_->insertionOffset;
  int32_t tables = image_->tablesOffset;
  EXPECT_EQ(JCmpImage_ForceToWriiteAppXXMarker(image_, info.data(), 100, 0xEC), 104);
  EXPECT_EQ(image_->tablesOffset, tables + 104);
  EXPECT_EQ(image_->insertionOffset, insertAt + 104);
  Close();
  std::vector<uint8_t> file = jpegtest::ReadFile(jpg);
  ASSERT_EQ(file.size(), size + 104);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + insertAt, file.begin() + insertAt + 4),
            Bytes({0xFF, 0xEC, 0x00, 0x66}));
  EXPECT_EQ(Pixels(jpg), reference);

  // Grow by 20, shrink back by 20, shrink by 20 more: each time the file moves behind the
  // segment, every offset after it follows, and the picture stays the same.
  size = file.size();
  for (int length : {120, 100, 80}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(Open(jpg));
    uint16_t oldLength = 0;
    ASSERT_NE(JCmpImage_GetAppMaker(image_, 0xEC, &oldLength), nullptr);
    int32_t scan = image_->components[0].scanOffset;
    std::vector<uint8_t> before = jpegtest::ReadFile(jpg);
    std::vector<uint8_t> data(static_cast<size_t>(length), static_cast<uint8_t>(length));
    int16_t change = 0;
    ASSERT_EQ(JCmpImage_ChangeAndWriteAppMaker(image_, data.data(), static_cast<uint16_t>(length),
                                               0xEC, &change), 1);
    EXPECT_EQ(change, length - oldLength);
    EXPECT_EQ(image_->components[0].scanOffset, scan + change);
    Close();
    std::vector<uint8_t> after = jpegtest::ReadFile(jpg);
    ASSERT_EQ(after.size(), before.size() + change);
    // The coded data behind the edit moved unchanged.
    EXPECT_TRUE(std::equal(before.begin() + scan, before.end(), after.begin() + scan + change));
    EXPECT_EQ(Pixels(jpg), reference);
    ASSERT_TRUE(Open(jpg));
    uint16_t now = 0;
    uint8_t* held = JCmpImage_GetAppMaker(image_, 0xEC, &now);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(now, length);
    EXPECT_EQ(held[length - 1], static_cast<uint8_t>(length));
    Close();
  }

  // A JPEG-coded thumbnail inserted in place moves the tables by 510.
  ASSERT_TRUE(Open(jpg));
  tables = image_->tablesOffset;
  std::vector<uint8_t> thumb(500, 0x42);
  EXPECT_EQ(JCmpImage_ForceToWriiteThumbnail(image_, thumb.data(), 500, JThumbJpeg, 0, 0, nullptr),
            510);
  EXPECT_EQ(image_->tablesOffset, tables + 510);
  Close();
  EXPECT_EQ(Pixels(jpg), reference);
  ASSERT_TRUE(Open(jpg));
  int32_t length;
  uint8_t format, width, height;
  uint8_t* data = JCmpImage_GetThumbnail(image_, &length, &format, &width, &height, nullptr);
  EXPECT_EQ(length, 500);
  EXPECT_EQ(format, JThumbJpeg);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[499], 0x42);
  uint16_t now = 0;
  EXPECT_NE(JCmpImage_GetAppMaker(image_, 0xEC, &now), nullptr);
  EXPECT_EQ(now, 80);
  Close();
}

TEST_F(InPlaceEdit, MemoryStreamEditsAndRefusals) {
  // A picture with a 10-byte APP12 in a caller's block with 64 bytes to spare.
  std::vector<uint8_t> pic = jpegtest::Segments().Soi().Jfif(1, 72, 72)
                                 .Seg(0xEC, std::vector<uint8_t>(10, 7)).GreyPicture().data;
  size_t used = pic.size();
  pic.resize(used + 64, 0xEE);
  _JStream* s = JStream_CreateFromMemory(pic.data(), static_cast<int32_t>(pic.size()));
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetStream(image, s);
  ASSERT_EQ(JCmpImage_BeginDecompress(image), 1);
  image->compressedSize = static_cast<int32_t>(used);  // as left by the encoder
  std::vector<uint8_t> tail(pic.begin() + 38, pic.begin() + static_cast<long>(used));
  std::vector<uint8_t> grown(30, 9);
  int16_t change = 0;
  ASSERT_EQ(JCmpImage_ChangeAndWriteAppMaker(image, grown.data(), 30, 0xEC, &change), 1);
  EXPECT_EQ(change, 20);
  EXPECT_EQ(image->compressedSize, static_cast<int32_t>(used) + 20);
  EXPECT_EQ(pic[22], 0);
  EXPECT_EQ(pic[23], 32);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), pic.begin() + 58));
  // More than the block can take is refused and changes nothing.
  std::vector<uint8_t> huge(200, 1);
  EXPECT_EQ(JCmpImage_ChangeAndWriteAppMaker(image, huge.data(), 200, 0xEC, &change), 0);
  EXPECT_EQ(change, 0);
  EXPECT_EQ(JCmpImage_ChangeAndWriteAppMaker(image, grown.data(), 30, 0xED, &change), 0);
  JCmpImage_Delete(image);
  JStream_Delete(s);

  // No insertion point yet: nothing is inserted.
  JCmpImage* fresh = JCmpImage_Create(JFF_JFIF);
  EXPECT_EQ(JCmpImage_ForceToWriiteAppXXMarker(fresh, grown.data(), 30, 0xEC), 0);
  EXPECT_EQ(JCmpImage_ForceToWriiteThumbnail(fresh, grown.data(), 30, JThumbJpeg, 0, 0, nullptr), 0);
  JCmpImage_Delete(fresh);
}

}  // namespace
