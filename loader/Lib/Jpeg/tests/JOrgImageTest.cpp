/*
 * Tests the picture side of the codec, where raw samples move between streams and sample blocks in
 * three layouts: interleaved pixels, planes one after another, and one stream per component. A
 * picture gets its streams, size and optionally a region, then passes Validate before any samples
 * are moved. The tests reach the layout's own functions through the `cls` table, bracketing row
 * and block transfers with the matching Init and Term calls. Streams are created and deleted by
 * each test, after the picture that used them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "JCodecFrame.h"
#include "JDriver.h"
#include "JOrgImage.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

// Clearing the error number before each test matters because the tests compare JPEGErrorNo() with
// exact values, and a number left by an earlier test could satisfy them wrongly.
class JOrgImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  void TearDown() override { JPEGTerm(); }
};

// The caller owns the block and frees it with JSampleBlock_Delete. The width given here is also
// the row stride of each plane, even when fewer columns are valid.
JSampleBlock* Block(int n, int w, int h) {
  return JSampleBlock_Create(static_cast<int16_t>(n), ImgSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
}

TEST_F(JOrgImageTest, ValidateChecksLayoutStreamsSizeAndRegion) {
  std::vector<uint8_t> data(100 * 10 * 3);
  _JStream* s = JStream_CreateFromMemory(data.data(), static_cast<int32_t>(data.size()));
  JOrgImage* i = JOrgImage_Create(IFF_Pixel);
  EXPECT_EQ(i->cls->Validate(i, 1), 0);
  EXPECT_EQ(JPEGErrorNo(), 10012);
  JOrgImage_SetStreams(i, JStreamList{1, {s, nullptr, nullptr, nullptr}});
  // With 0 as second argument the missing size is accepted; with 1 the same picture is refused
  // with 10013.
  EXPECT_EQ(i->cls->Validate(i, 0), 1);
  EXPECT_EQ(i->cls->Validate(i, 1), 0);
  EXPECT_EQ(JPEGErrorNo(), 10013);
  JOrgImage_SetSize(i, ImgSize{100, 10});
  // No region was set, so a successful Validate leaves the region covering the whole 100 x 10
  // picture.
  ASSERT_EQ(i->cls->Validate(i, 1), 1);
  EXPECT_EQ(JOrgImage_GetRegion(i)->width, 100);
  EXPECT_EQ(JOrgImage_GetRegion(i)->height, 10);
  // Columns 90 to 100 are asked for, but the last column is 99: 90 + 11 = 101 exceeds the width by
  // one.
  JOrgImage_SetRegion(i, ImgRect{90, 0, 11, 10});
  EXPECT_EQ(i->cls->Validate(i, 1), 0);
  EXPECT_EQ(JPEGErrorNo(), 10014);
  JOrgImage_Delete(i);

  EXPECT_EQ(JOrgImage_Create(static_cast<ImgFileFormat>(5)), nullptr);
  EXPECT_EQ(JPEGErrorNo(), 10002);
  JOrgImage* sep = JOrgImage_Create(IFF_Separate);
  JOrgImage_SetStreams(sep, JStreamList{1, {s, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(sep, ImgSize{100, 10});
  EXPECT_EQ(sep->cls->Validate(sep, 1), 0);  // three components, one stream
  EXPECT_EQ(JPEGErrorNo(), 10012);
  // With a single component the one stream is enough, so the same layout now passes.
  JOrgImage_SetNumComponents(sep, 1);
  JOrgImage_SetSize(sep, ImgSize{100, 11});
  EXPECT_EQ(sep->cls->Validate(sep, 1), 1);  // one plane of 1100 samples in 3000 bytes
  JOrgImage_Delete(sep);
  JStream_Delete(s);
}

TEST_F(JOrgImageTest, PixelBlocksAreClippedToTheRegion) {
  std::vector<uint8_t> data(100 * 10 * 3);
  // Each byte holds its own offset modulo 256, so an expected sample can be worked out from its
  // position alone.
  std::iota(data.begin(), data.end(), 0);
  _JStream* s = JStream_CreateFromMemory(data.data(), static_cast<int32_t>(data.size()));
  JOrgImage* i = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(i, JStreamList{1, {s, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(i, ImgSize{100, 10});
  ASSERT_EQ(i->cls->Validate(i, 1), 1);
  JSampleBlock* b = Block(3, 16, 16);
  // Sixteen columns from 96 would end at 112, so only 100 - 96 = 4 are valid; likewise 10 of the
  // 16 rows.
  b->x = 96;
  b->y = 0;
  ASSERT_EQ(i->cls->ReadBlock(i, b), 1);
  EXPECT_EQ(b->physicalWidth, 4);
  EXPECT_EQ(b->physicalHeight, 10);
  EXPECT_EQ(b->planes[1][0], static_cast<uint8_t>(96 * 3 + 1));
  // The last valid sample of the picture: block row 9, column 3 lies at 16 * 9 + 3 = 147 in the
  // plane and comes from byte 999 * 3 + 2 = 2999, which holds 183.
  EXPECT_EQ(b->planes[2][16 * 9 + 3], static_cast<uint8_t>((9 * 100 + 99) * 3 + 2));

  // Written back at its place, the block leaves the samples as they were.
  std::vector<uint8_t> before = data;
  ASSERT_EQ(i->cls->WriteBlock(i, b), 1);
  EXPECT_EQ(data, before);
  // A block reaching past the stream is refused, not written.
  b->y = 9;
  // Rows 9 to 24 would be written, while the stream ends after row 9.
  b->physicalHeight = 16;
  JPEGClearError();
  EXPECT_EQ(i->cls->WriteBlock(i, b), 0);
  EXPECT_EQ(JPEGErrorNo(), 10009);
  JSampleBlock_Delete(b);
  JOrgImage_Delete(i);
  JStream_Delete(s);
}

// The same samples are laid out three ways, and one set of expectations must hold for all. A
// sample is 100 * component + 10 * row + column, at most 235, so it fits a byte and its digits
// tell where it came from.
TEST_F(JOrgImageTest, RowsOfARegionInEachLayout) {
  const int w = 6, h = 4, n = 3;
  std::vector<uint8_t> pixel(w * h * n);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        pixel[(y * w + x) * n + c] = static_cast<uint8_t>(100 * c + 10 * y + x);
  std::vector<uint8_t> plane(w * h * n);
  for (int c = 0; c < n; ++c)
    for (int k = 0; k < w * h; ++k)
      plane[c * w * h + k] = pixel[k * n + c];
  std::vector<std::vector<uint8_t>> separate(n, std::vector<uint8_t>(w * h));
  for (int c = 0; c < n; ++c)
    std::memcpy(separate[c].data(), plane.data() + c * w * h, w * h);

  for (ImgFileFormat layout : {IFF_Pixel, IFF_Plane, IFF_Separate}) {
    SCOPED_TRACE(layout);
    JOrgImage* i = JOrgImage_Create(layout);
    std::vector<_JStream*> streams;
    if (layout == IFF_Pixel)
      streams.push_back(JStream_CreateFromMemory(pixel.data(), static_cast<int32_t>(pixel.size())));
    else if (layout == IFF_Plane)
      streams.push_back(JStream_CreateFromMemory(plane.data(), static_cast<int32_t>(plane.size())));
    else
      for (auto& p : separate)
        streams.push_back(JStream_CreateFromMemory(p.data(), static_cast<int32_t>(p.size())));
    JStreamList list{static_cast<int32_t>(streams.size()), {}};
    for (size_t k = 0; k < streams.size(); ++k)
      list.streams[k] = streams[k];
    JOrgImage_SetStreams(i, list);
    JOrgImage_SetSize(i, ImgSize{w, h});
    // A region starting in the first column but the second row starts its rows there.
    JOrgImage_SetRegion(i, ImgRect{0, 1, 4, 2});
    ASSERT_EQ(i->cls->Validate(i, 1), 1);
    ASSERT_EQ(i->cls->InitRead(i), 1);
    JSampleBlock* b = Block(3, 8, 2);
    // The last argument is the row within the block: block row 0 receives picture row 1, the first
    // of the region, and block row 1 receives picture row 2.
    ASSERT_EQ(i->cls->ReadRow(i, b, 0), 1);
    ASSERT_EQ(i->cls->ReadRow(i, b, 1), 1);
    for (int c = 0; c < n; ++c) {
      EXPECT_EQ(b->planes[c][0], 100 * c + 10);
      EXPECT_EQ(b->planes[c][3], 100 * c + 13);
      // Index 8 + 2 is column 2 of block row 1, as the block is 8 wide although the region has
      // only 4 columns.
      EXPECT_EQ(b->planes[c][8 + 2], 100 * c + 22);
    }
    i->cls->TermRead(i);
    JSampleBlock_Delete(b);
    JOrgImage_Delete(i);
    for (_JStream* s : streams)
      JStream_Delete(s);
  }
}

// InitWrite puts a window stream in place of the file. Each band of rows is opened with
// InitRowBlock, filled by WriteBlock and finished by TermRowBlock, and TermWrite puts the file
// stream back in the list.
TEST_F(JOrgImageTest, WindowsOverAFileCarryRowBlocks) {
  jpegtest::ScratchDir dir;
  std::string path = dir.Path("rows.bin");
  const int w = 20, h = 12, n = 3;
  _JStream* file = JStream_CreateFromFile(path.c_str(), JReadWrite);
  ASSERT_NE(file, nullptr);
  JOrgImage* i = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(i, JStreamList{1, {file, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(i, ImgSize{w, h});
  ASSERT_EQ(i->cls->Validate(i, 1), 1);
  ASSERT_EQ(i->cls->InitWrite(i, JP_Baseline, 8), 1);
  ASSERT_EQ(JOrgImage_GetStreams(i)->streams[0]->kind, JSK_Window);
  JSampleBlock* b = Block(3, 16, 8);
  // Twelve rows make bands of 8 and 4, and twenty columns make blocks of 16 and 4, so partial
  // blocks occur at both the right and bottom edges.
  for (int y0 = 0; y0 < h; y0 += 8) {
    int rows = std::min(8, h - y0);
    ASSERT_EQ(i->cls->InitRowBlock(i, y0, rows), 1);
    for (int x0 = 0; x0 < w; x0 += 16) {
      // The whole block is filled, also beyond the picture's edges; the physical sizes set below
      // keep that excess out of the file, which must end up at exactly 720 bytes.
      for (int c = 0; c < n; ++c)
        for (int k = 0; k < 16 * 8; ++k)
          b->planes[c][k] = static_cast<uint8_t>(c * 50 + (y0 + k / 16));
      b->x = x0;
      b->y = y0;
      b->physicalWidth = std::min(16, w - x0);
      b->physicalHeight = rows;
      ASSERT_EQ(i->cls->WriteBlock(i, b), 1);
    }
    ASSERT_EQ(i->cls->TermRowBlock(i), 1);
  }
  i->cls->TermWrite(i);
  EXPECT_EQ(JOrgImage_GetStreams(i)->streams[0], file);
  JSampleBlock_Delete(b);
  JOrgImage_Delete(i);
  JStream_Delete(file);
  std::vector<uint8_t> bytes = jpegtest::ReadFile(path);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(w * h * n));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        ASSERT_EQ(bytes[(y * w + x) * n + c], c * 50 + y) << x << "," << y;
}

// A picture decoded into a named file on a full disk (the system's /dev/full refuses every
// write): the decoding fails with the codec's flush error, as an encoding into it does, never
// as success nor as a failure without a number. A small picture's rows stay in the file's
// buffer until the end; a larger one's fill it while the rows go out.
TEST_F(JOrgImageTest, DecodingIntoAFileOnAFullDiskGivesTheFlushError) {
  for (const auto& [w, h] : {std::pair{8, 8}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(jpegtest::KernelPicture(w, h, 3, 7), w, h, {});
    ASSERT_FALSE(jpeg.empty());
    // Encoding the input comes first, so the error number is cleared here to make the final check
    // speak for the decoding alone.
    JPEGClearError();
    _JStream* in = JStream_CreateFromMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()));
    // Opening succeeds on this device; only writes fail, so the error has to surface later.
    _JStream* out = JStream_CreateFromFile("/dev/full", JWrite);
    ASSERT_NE(out, nullptr);
    JCmpImage* image = JCmpImage_Create(JFF_JFIF);
    JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
    JCmpImage_SetStream(image, in);
    ASSERT_TRUE(JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0));
    JOrgImage* org = JOrgImage_Create(IFF_Pixel);
    JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
    // Size and component count come from the header, hence only after BeginDecompress has read it.
    JOrgImage_SetSize(org, *JCmpImage_GetOverallSize(image));
    JOrgImage_SetNumComponents(org, image->numComponents);
    // The band height is one row of MCUs: 8 rows times the largest vertical sampling factor, so 16
    // when that factor is 2.
    int ok = org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, 8 * image->maxV);
    ASSERT_TRUE(ok);
    int32_t row = 0;
    // The decompressor advances `row` through the pointer, and the loop ends at the first band
    // that fails.
    while (ok && row < h)
      ok = BaselineDecompressorOneBlockLine(image, org, &row, 0) != 0;
    // TermWrite is called even after a failed band, and its result counts too: the 192 bytes of
    // the 8 x 8 picture may fail only here, whereas 921600 bytes can already fail in the loop.
    const int ended = org->cls->TermWrite(org);
    EXPECT_FALSE(ok && ended) << "a decoding that wrote nothing answered success";
    EXPECT_EQ(JPEGErrorNo(), JE_CannotFlush);
    JCmpImage_EndDecompress(image);
    JOrgImage_Delete(org);
    JCmpImage_Delete(image);
    JStream_Delete(out);
    JStream_Delete(in);
  }
}

}  // namespace
