// Lossless conformance: streams of an independent lossless encoder (a DICOM toolkit) decode
// byte-exactly in ours, and ours come back byte-exactly through another toolkit's decoder,
// for every predictor, with restart intervals and point transforms; bands of odd height.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JOrgImage.h"
#include "JpegTestUtil.h"

namespace {

// Checks lossless JPEG coding in both directions against outside command-line tools, comparing
// samples byte for byte. In one direction a picture is written as BMP, turned into DICOM and
// compressed by a toolkit; the JPEG frame is then cut out of that file and given to Decode. In the
// other, Encode makes the stream, Decode reads it back, and the same stream goes into a hand-built
// DICOM file for a second toolkit to unpack. Shifted supplies the expected samples when a point
// transform drops low bits. The byte writers underneath put the low byte first, as BMP and this
// DICOM encoding both need.
void Put16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, static_cast<int>(x & 0xFFFF));
  Put16(v, static_cast<int>(x >> 16));
}

// 24-bit bottom-up BMP of interleaved RGB samples.
void WriteBmp(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  // BMP rows are padded to a multiple of four bytes. A width of 37 gives 111 sample bytes, and
  // (111 + 3) & ~3 makes the row 112, so one zero follows the samples.
  int rowBytes = (w * 3 + 3) & ~3;
  std::vector<uint8_t> v{'B', 'M'};
  Put32(v, static_cast<uint32_t>(54 + rowBytes * h));
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, static_cast<uint32_t>(w));
  Put32(v, static_cast<uint32_t>(h));
  Put16(v, 1);
  Put16(v, 24);
  Put32(v, 0);
  Put32(v, static_cast<uint32_t>(rowBytes * h));
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  // A positive height in the header means the bottom row is stored first, hence the loop runs from
  // h - 1 down to 0.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // BMP keeps a pixel as blue, green, red, so the RGB triple is written backwards.
      v.push_back(p[2]);
      v.push_back(p[1]);
      v.push_back(p[0]);
    }
    for (int k = w * 3; k < rowBytes; ++k)
      v.push_back(0);
  }
  jpegtest::WriteFile(path, v);
}

// The first frame of encapsulated pixel data in a DICOM file (explicit VR little endian).
std::vector<uint8_t> EncapsulatedFrame(const std::vector<uint8_t>& dcm) {
  // Pixel data tag 7FE0,0010 with its OB type and the undefined length FFFFFFFF, which marks
  // encapsulated data. Native pixel data carries a real length, so it does not match and the
  // result is empty.
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  auto it = std::search(dcm.begin(), dcm.end(), tag, tag + sizeof tag);
  if (it == dcm.end())
    return {};
  size_t pos = static_cast<size_t>(it - dcm.begin()) + sizeof tag;
  std::vector<uint8_t> frame;
  int item = 0;
  // Each item starts with an eight-byte head, a tag of two 16-bit halves and a 32-bit length; the
  // loop condition keeps the reads of that head inside the file.
  while (pos + 8 <= dcm.size()) {
    uint32_t group = dcm[pos] | dcm[pos + 1] << 8;
    uint32_t element = dcm[pos + 2] | dcm[pos + 3] << 8;
    uint32_t length = dcm[pos + 4] | dcm[pos + 5] << 8 | dcm[pos + 6] << 16 | static_cast<uint32_t>(dcm[pos + 7]) << 24;
    pos += 8;
    // The sequence delimiter FFFE,E0DD ends the walk because its element is not E000. An item
    // whose length runs past the file ends it too, and what was gathered so far is returned.
    if (group != 0xFFFE || element != 0xE000 || pos + length > dcm.size())
      break;
    // The items after the offset table are joined, as an encoder may split one frame into several
    // fragments. The result is therefore a single frame only for a single-frame file.
    if (item++ > 0)  // the first item is the offset table
      frame.insert(frame.end(), dcm.begin() + static_cast<long>(pos), dcm.begin() + static_cast<long>(pos + length));
    pos += length;
  }
  return frame;
}

// Writes one element in the short explicit form: tag, two type letters, 16-bit length, value. It
// suits values below 65536 bytes of even length. OB needs two reserved bytes and a 32-bit length
// instead, so the OB elements are written by hand in WrapInDicom.
void Element(std::vector<uint8_t>& v, int group, int element, const char* vr, const std::vector<uint8_t>& value) {
  Put16(v, group);
  Put16(v, element);
  v.push_back(static_cast<uint8_t>(vr[0]));
  v.push_back(static_cast<uint8_t>(vr[1]));
  Put16(v, static_cast<int>(value.size()));
  v.insert(v.end(), value.begin(), value.end());
}

// DICOM values have even length, so an odd string gets one pad character: "RGB" becomes four bytes
// with a trailing space, while "OT" stays at two. UI values are padded with a zero byte, CS values
// with a space.
std::vector<uint8_t> Text(const std::string& s, char pad) {
  std::vector<uint8_t> v(s.begin(), s.end());
  if (v.size() % 2)
    v.push_back(static_cast<uint8_t>(pad));
  return v;
}

std::vector<uint8_t> Us(int x) { return {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8)}; }

// A secondary-capture DICOM file holding one lossless JPEG frame of 8-bit RGB.
std::vector<uint8_t> WrapInDicom(const std::vector<uint8_t>& jpeg, int w, int h) {
  const std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
  const std::string instance = "1.2.826.0.1.3680043.9.7433.1.1";
  // The meta group is built on its own first, because the element that opens it states how many
  // bytes of the group follow.
  std::vector<uint8_t> meta;
  Put16(meta, 0x0002);
  Put16(meta, 0x0001);
  meta.insert(meta.end(), {'O', 'B', 0, 0});
  Put32(meta, 2);
  meta.insert(meta.end(), {0, 1});
  Element(meta, 0x0002, 0x0002, "UI", Text(sopClass, 0));
  Element(meta, 0x0002, 0x0003, "UI", Text(instance, 0));
  // This transfer syntax stands for lossless JPEG with any selection value. The first-order one
  // would admit only selection value 1, and the tests go through all seven.
  Element(meta, 0x0002, 0x0010, "UI", Text("1.2.840.10008.1.2.4.57", 0));
  Element(meta, 0x0002, 0x0012, "UI", Text("1.2.826.0.1.3680043.9.7433.2", 0));
  std::vector<uint8_t> v(128, 0);
  v.insert(v.end(), {'D', 'I', 'C', 'M'});
  Element(v, 0x0002, 0x0000, "UL", {static_cast<uint8_t>(meta.size()), static_cast<uint8_t>(meta.size() >> 8), 0, 0});
  v.insert(v.end(), meta.begin(), meta.end());
  // From here on elements must stay in ascending tag order, as DICOM requires; a new one has to be
  // put in its place, not at the end.
  Element(v, 0x0008, 0x0016, "UI", Text(sopClass, 0));
  Element(v, 0x0008, 0x0018, "UI", Text(instance, 0));
  Element(v, 0x0008, 0x0060, "CS", Text("OT", ' '));
  Element(v, 0x0020, 0x000D, "UI", Text("1.2.826.0.1.3680043.9.7433.3", 0));
  Element(v, 0x0020, 0x000E, "UI", Text("1.2.826.0.1.3680043.9.7433.4", 0));
  Element(v, 0x0028, 0x0002, "US", Us(3));
  Element(v, 0x0028, 0x0004, "CS", Text("RGB", ' '));
  Element(v, 0x0028, 0x0006, "US", Us(0));
  Element(v, 0x0028, 0x0010, "US", Us(h));
  Element(v, 0x0028, 0x0011, "US", Us(w));
  Element(v, 0x0028, 0x0100, "US", Us(8));
  Element(v, 0x0028, 0x0101, "US", Us(8));
  Element(v, 0x0028, 0x0102, "US", Us(7));
  Element(v, 0x0028, 0x0103, "US", Us(0));
  v.insert(v.end(), {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  // An empty offset table. The item has to be there even without entries, since readers take the
  // first item for the table and not for picture data.
  v.insert(v.end(), {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0});
  std::vector<uint8_t> frame = jpeg;
  // Fragments have even length too. The zero lands after the end-of-image marker, where a JPEG
  // decoder has already stopped.
  if (frame.size() % 2)
    frame.push_back(0);
  v.insert(v.end(), {0xFE, 0xFF, 0x00, 0xE0});
  Put32(v, static_cast<uint32_t>(frame.size()));
  v.insert(v.end(), frame.begin(), frame.end());
  // The delimiter closes the pixel data, whose length was given as undefined.
  v.insert(v.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
  return v;
}

class JLosslessOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  void TearDown() override { JPEGTerm(); }

  // Returns the coded stream, or an empty vector when any step fails, with the reason left in
  // JPEGErrorNo. The stream and image are released on both paths.
  static std::vector<uint8_t> Encode(const std::vector<uint8_t>& rgb, int w, int h, int predictor,
                                     int pt, uint16_t restartRows, int bandRows) {
    _JStream* out = JStream_CreateExtensibleMemory(4096, 65536);
    JCmpImage* image = JCmpImage_Create(JFF_ZOPH);
    JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
    JCmpImage_SetStream(image, out);
    JCmpImage_SetProcess(image, JP_Lossless);
    JCmpImage_SetColorSpace(image, JColorRGB);
    JCmpImage_SetInterleave(image, 1);
    JCmpImage_SetPredictor(image, static_cast<uint8_t>(predictor));
    JCmpImage_SetPointTransformation(image, static_cast<uint8_t>(pt));
    JCmpImage_SetRestartIntervalRows(image, restartRows);
    // Lossless coding Huffman-codes sample differences only, so one DC-class table serves all
    // three components. With predictor 4 a difference can reach 510, which is category 9; the
    // sample table has codes for categories 0 to 11.
    int16_t dc = JPEGRegisterHTable(image, &luminanceDCHTableSample, JHC_DC, 0);
    for (int16_t c = 0; c < 3; ++c)
      JCmpImage_SetHTable(image, c, dc, -1);
    JCmpImage_SetOverallSize(image, ImgSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
    std::vector<uint8_t> result;
    bool ok = JCmpImage_Prepare(image, 1) && JCmpImage_BeginCompress(image);
    std::vector<uint8_t> pixels = rgb;
    // Lives outside the loop because every band gets a pointer to the same counter; a fresh one
    // per band would lose the place in the picture.
    int32_t row = 0;
    // Band by band, as the image library feeds strips.
    for (int y0 = 0; ok && y0 < h; y0 += bandRows) {
      // The last band takes what is left: 29 rows in bands of 7 give four full bands and one of a
      // single row.
      int rows = std::min(bandRows, h - y0);
      _JStream* in = JStream_CreateFromMemory(&pixels[static_cast<size_t>(y0) * w * 3], rows * w * 3);
      JOrgImage* org = JOrgImage_Create(IFF_Pixel);
      JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
      JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(w), static_cast<uint32_t>(rows)});
      JOrgImage_SetNumComponents(org, 3);
      ok = org->cls->Validate(org, 1) && org->cls->InitRead(org) && LosslessCompressor(org, image, &row);
      JOrgImage_Delete(org);
      JStream_Delete(in);
    }
    // EndCompress stands on the left of && so that it runs even after a failed step.
    ok = JCmpImage_EndCompress(image) && ok;
    if (ok)
      result.assign(out->base, out->base + JStream_WrittenBytes(out));
    JCmpImage_Delete(image);
    JStream_Delete(out);
    return result;
  }

  // True only if each step succeeded and the error number is still 10000, the no-error value. The
  // fixture clears that number just once, in SetUp.
  static bool Decode(const std::vector<uint8_t>& jpeg, int bandRows, int* w, int* h, std::vector<uint8_t>* rgb) {
    std::vector<uint8_t> bytes = jpeg;
    _JStream* in = JStream_CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
    JCmpImage* image = JCmpImage_Create(JFF_JFIF);
    JCmpImage_SetStream(image, in);
    bool ok = JCmpImage_BeginDecompress(image) == 1 && image->process == JP_Lossless;
    if (ok && image->fileFormat != JFF_ZOPH) {
      // A stream without the maker's segment: lossless pictures are read in its class.
      JCmpImage_ChangeClass(image, JFF_ZOPH);
      image->colorSpace = JColorRGB;
    }
    ok = ok && JCmpImage_Prepare(image, 0);
    if (ok) {
      *w = static_cast<int>(image->size.width);
      *h = static_cast<int>(image->size.height);
      rgb->assign(static_cast<size_t>(*w) * *h * image->numComponents, 0);
      int32_t row = 0;
      for (int y0 = 0; ok && y0 < *h; y0 += bandRows) {
        int rows = std::min(bandRows, *h - y0);
        // The output stream lies directly over this band's rows in rgb, so the decoder writes the
        // samples where the caller will compare them.
        _JStream* out = JStream_CreateFromMemory(&(*rgb)[static_cast<size_t>(y0) * *w * 3], rows * *w * 3);
        JOrgImage* org = JOrgImage_Create(IFF_Pixel);
        JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
        JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(*w), static_cast<uint32_t>(rows)});
        JOrgImage_SetNumComponents(org, image->numComponents);
        ok = org->cls->Validate(org, 1) && LosslessDecompressor(image, org, &row);
        JOrgImage_Delete(org);
        JStream_Delete(out);
      }
    }
    JCmpImage_EndDecompress(image);
    JCmpImage_Delete(image);
    JStream_Delete(in);
    return ok && JPEGErrorNo() == 10000;
  }
};

// What a decoder must return after point transform pt: the low pt bits are lost and come back as
// zero. With pt 2, 183 becomes 45 and then 180; with pt 0 nothing changes.
std::vector<uint8_t> Shifted(std::vector<uint8_t> v, int pt) {
  for (uint8_t& x : v)
    x = static_cast<uint8_t>((x >> pt) << pt);
  return v;
}

TEST_F(JLosslessOracle, ToolkitStreamsDecodeExactlyInOurs) {
  jpegtest::ScratchDir dir;
  const int w = 37;
  const int h = 23;
  std::vector<uint8_t> rgb = jpegtest::MakePicture(w, h, 3, 11);
  WriteBmp(dir.Path("p.bmp"), w, h, rgb);
  ASSERT_EQ(jpegtest::Run({"img2dcm", "-q", "-i", "BMP", dir.Path("p.bmp"), dir.Path("p.dcm")}), 0);
  struct Case {
    int sv, pt;
  } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {1, 2}, {4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("selection value " + std::to_string(c.sv) + ", point transform " + std::to_string(c.pt));
    std::string out = dir.Path("l.dcm");
    ASSERT_EQ(jpegtest::Run({"dcmcjpeg", "-q", "+el", "+sv", std::to_string(c.sv), "+pt",
                             std::to_string(c.pt), dir.Path("p.dcm"), out}), 0);
    std::vector<uint8_t> jpeg = EncapsulatedFrame(jpegtest::ReadFile(out));
    // Also catches the empty vector that EncapsulatedFrame returns when it finds no encapsulated
    // pixel data.
    ASSERT_GT(jpeg.size(), 100u);
    int dw, dh;
    std::vector<uint8_t> ours;
    ASSERT_TRUE(Decode(jpeg, h, &dw, &dh, &ours)) << JPEGErrorNo();
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    EXPECT_EQ(ours, Shifted(rgb, c.pt));
  }
}

// With 29 rows, encoding bands start at rows 0, 7, 14, 21 and 28, decoding bands at 0, 5, 10 and
// so on. A restart every 4 rows thus falls inside bands on both sides, so prediction and restarts
// must not depend on how the rows are cut up.
TEST_F(JLosslessOracle, OurStreamsComeBackExactlyThroughTheToolkit) {
  jpegtest::ScratchDir dir;
  const int w = 41;
  const int h = 29;
  std::vector<uint8_t> rgb = jpegtest::MakePicture(w, h, 3, 13);
  struct Case {
    int predictor, pt;
    uint16_t restartRows;
  } cases[] = {{1, 0, 0}, {2, 0, 4}, {3, 0, 0}, {4, 0, 1}, {5, 0, 0},
               {6, 0, 3}, {7, 0, 0}, {7, 0, 5}, {5, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("predictor " + std::to_string(c.predictor) + ", point transform " +
                 std::to_string(c.pt) + ", restart rows " + std::to_string(c.restartRows));
    // Encoded in bands of 7 rows (odd heights), decoded in bands of 5.
    std::vector<uint8_t> jpeg = Encode(rgb, w, h, c.predictor, c.pt, c.restartRows, 7);
    ASSERT_FALSE(jpeg.empty()) << JPEGErrorNo();
    std::vector<uint8_t> expect = Shifted(rgb, c.pt);
    int dw, dh;
    std::vector<uint8_t> ours;
    ASSERT_TRUE(Decode(jpeg, 5, &dw, &dh, &ours)) << JPEGErrorNo();
    EXPECT_EQ(ours, expect);

    jpegtest::WriteFile(dir.Path("o.dcm"), WrapInDicom(jpeg, w, h));
    ASSERT_EQ(jpegtest::Run({"gdcmconv", "--raw", dir.Path("o.dcm"), dir.Path("r.dcm")}), 0);
    ASSERT_EQ(jpegtest::Run({"gdcmraw", "-i", dir.Path("r.dcm"), "-o", dir.Path("r.raw")}), 0);
    std::vector<uint8_t> theirs = jpegtest::ReadFile(dir.Path("r.raw"));
    // 41 x 29 x 3 is 3567 bytes, an odd number, and DICOM pixel data is padded to even length; the
    // resize drops such a pad. A short result would be filled with zeros and then compared.
    theirs.resize(expect.size());
    EXPECT_EQ(theirs, expect);
  }
}

// With no neighbours, predictor 5 does not apply and the prediction is 128, half the 8-bit range.
// Against a prediction of 0 each difference would be 128, category 8, taking 14 bits instead of 2.
TEST_F(JLosslessOracle, FirstSampleIsCodedAgainstTheMidValue) {
  // One pixel of 128 in every component: three differences of 0, each the two-bit code 00.
  std::vector<uint8_t> px{128, 128, 128};
  std::vector<uint8_t> jpeg = Encode(px, 1, 1, 5, 0, 0, 1);
  ASSERT_GE(jpeg.size(), 3u);
  // The coded data: 000000 padded with ones, then the end of the image.
  EXPECT_EQ(jpeg[jpeg.size() - 3], 0x03);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

}  // namespace
