/*
 * Checks Huffman coding bit by bit on hand-made blocks, then the numbering of restart markers and
 * a decode with hostile tables. The fixture gives three components one growable memory stream,
 * codes blocks of component 0 into it and compares the bytes with a sequence put together from
 * that component's own code tables. Stream contents and the DC predictor carry over between blocks
 * of one test, so a second block needs both reset. The last two tests bring their own picture, or
 * their own tables and input stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JHuffman.h"
#include "JpegEncodeHelper.h"

namespace {

class JHuffman : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
    out_ = JStream_CreateExtensibleMemory(256, 4096);
    jpegtest::EncodeOptions o;
    o.h0 = o.v0 = 1;
    image_ = jpegtest::MakeEncoder(out_, 64, 8, o);
    ASSERT_EQ(JCmpImage_Prepare(image_, 1), 1);
    for (int k = 0; k < 3; ++k)
      image_->components[k].stream = out_;
    JHuffman_InitEncoder(image_);
  }
  void TearDown() override {
    JCmpImage_Delete(image_);
    JStream_Delete(out_);
    JPEGTerm();
  }
  // Codes one block of component 0 and returns the bytes, padded with ones.
  std::vector<uint8_t> Code(const int16_t* block) {
    uint8_t direct = 1;
    uint8_t comp = 0;
    int16_t b[64];
    std::memcpy(b, block, sizeof b);
    EXPECT_EQ(JHuffman_Encode(image_, b, 1, &direct, &comp), 1);
    JStream_FlushBits(out_);
    // Takes everything from the start of the stream, so a second call in one test also returns the
    // earlier bytes unless the stream was rewound.
    std::vector<uint8_t> bytes(out_->base, out_->base + JStream_WrittenBytes(out_));
    return bytes;
  }
  // The bits of a code sequence of the luminance tables, padded with ones.
  static std::vector<uint8_t> Bits(std::initializer_list<std::pair<uint32_t, int>> codes) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int n = 0;
    for (auto [code, len] : codes) {
      // Bits already put out stay in the upper part of acc; the cast to a byte drops them, and n
      // counts only the pending ones.
      acc = (acc << len) | code;
      n += len;
      while (n >= 8) {
        out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
        n -= 8;
      }
    }
    // The remaining n bits move to the top of the last byte: 101 becomes 10111111. No zero is
    // stuffed after 0xFF here, so this fits only sequences without such a byte.
    if (n)
      out.push_back(static_cast<uint8_t>((acc << (8 - n)) | ((1u << (8 - n)) - 1)));
    return out;
  }
  const JHTable* Dc() { return image_->components[0].dcTable; }
  const JHTable* Ac() { return image_->components[0].acTable; }
  std::pair<uint32_t, int> DcCode(int s) { return {Dc()->code[s], Dc()->size[s]}; }
  // The upper four bits of rs are the run of zeros, the lower four the bit count of the value
  // after it.
  std::pair<uint32_t, int> AcCode(int rs) { return {Ac()->code[rs], Ac()->size[rs]}; }

  _JStream* out_ = nullptr;
  JCmpImage* image_ = nullptr;
};

TEST_F(JHuffman, DcDifferencesOfOne) {
  int16_t b[64] = {};
  b[0] = -1;
  std::vector<uint8_t> bytes = Code(b);
  EXPECT_EQ(bytes, Bits({DcCode(1), {0, 1}, AcCode(0x00)}));
  EXPECT_EQ(bytes, std::vector<uint8_t>{0x4A});  // 010 0 1010
}

TEST_F(JHuffman, PlusOne) {
  int16_t b[64] = {};
  b[0] = 1;
  EXPECT_EQ(Code(b), Bits({DcCode(1), {1, 1}, AcCode(0x00)}));
}

TEST_F(JHuffman, LongRunsAndTheLastPosition) {
  int16_t b[64] = {};
  b[JZigzag[21]] = 5;  // 20 zeros before it
  // 0xF0 covers 16 of the 20 zeros, 0x43 the other 4 and a 3-bit value; zeros up to the end need
  // the closing 0x00.
  EXPECT_EQ(Code(b), Bits({DcCode(0), AcCode(0xF0), AcCode(0x43), {5, 3}, AcCode(0x00)}));

  JStream_Seek(out_, 0, JSeekSet);
  out_->written = 0;
  image_->components[0].dcPredictor = 0;
  int16_t last[64] = {};
  last[JZigzag[63]] = -2;  // no end-of-block code after position 63
  std::vector<std::pair<uint32_t, int>> codes{DcCode(0)};
  for (int k = 0; k < 3; ++k)
    codes.push_back(AcCode(0xF0));
  // 62 zeros come before position 63: three 0xF0 codes take 48, which leaves 14 (0xE) and a 2-bit
  // value.
  codes.push_back(AcCode(0xE2));
  codes.push_back({1, 2});  // -2 as the low bits of -3
  std::vector<uint8_t> expect;
  {
    uint64_t acc = 0;
    int n = 0;
    for (auto [code, len] : codes) {
      acc = (acc << len) | code;
      n += len;
      while (n >= 8) {
        expect.push_back(static_cast<uint8_t>(acc >> (n - 8)));
        n -= 8;
      }
    }
    if (n)
      expect.push_back(static_cast<uint8_t>((acc << (8 - n)) | ((1u << (8 - n)) - 1)));
    // With the standard luminance tables the third 0xF0 code starts at bit 2 + 11 + 11 = 24 with
    // eight ones, so the fourth byte is 0xFF and needs its stuffed zero.
    std::vector<uint8_t> stuffed;
    for (uint8_t x : expect) {
      stuffed.push_back(x);
      if (x == 0xFF)
        stuffed.push_back(0);
    }
    expect = stuffed;
  }
  EXPECT_EQ(Code(last), expect);
}

TEST_F(JHuffman, RestartMarkersEveryTwoMcusInTurn) {
  jpegtest::EncodeOptions o;
  o.h0 = o.v0 = 1;
  o.restartMcus = 2;
  std::vector<uint8_t> src(160 * 8 * 3, 100);
  std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(src, 160, 8, o);  // 20 MCUs
  ASSERT_FALSE(jpeg.empty());
  const uint8_t sos[] = {0xFF, 0xDA};
  size_t start = static_cast<size_t>(std::search(jpeg.begin(), jpeg.end(), sos, sos + 2) - jpeg.begin());
  std::vector<int> markers;
  // The scan header is 14 bytes: marker 2, length 2, count 1, three components of 2 each, and 3
  // closing bytes.
  for (size_t i = start + 14; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)
      markers.push_back(jpeg[i + 1] - 0xD0);
  // Ten intervals have nine markers between them and none after the last; the number wraps from 7
  // to 0.
  EXPECT_EQ(markers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_NE(jpeg[start + 14], 0xFF);  // no marker before the first MCU
}

TEST_F(JHuffman, CorruptDataStaysInsideTheBlock) {
  // A DC table whose symbols ask for more than 15 bits, and a run that passes position 63.
  JBasicHTable dc = {};
  dc.bits[0] = 2;
  dc.values[0] = 0;
  dc.values[1] = 200;
  JBasicHTable ac = {};
  ac.bits[0] = 2;
  // Each such symbol moves on 16 positions, to 16, 32 and 48, so the fourth would land on 64.
  ac.values[0] = 0xF1;  // sixteen zeros and a 1-bit value, again and again
  ac.values[1] = 0x00;
  JPEGRegisterHTable(image_, &dc, JHC_DC, 0);
  JPEGRegisterHTable(image_, &ac, JHC_AC, 0);
  ASSERT_EQ(JCmpImage_Prepare(image_, 0), 1);
  uint8_t data[] = {0x80, 0x00, 0x00, 0x00, 0xFF, 0xD9};  // DC symbol 200, then run symbols
  _JStream* in = JStream_CreateFromMemory(data, sizeof data);
  for (int k = 0; k < 3; ++k)
    image_->components[k].stream = in;
  JHuffman_InitDecoder(image_);
  int16_t blocks[64 * 3];
  uint8_t direct[3] = {1, 0, 0};
  uint8_t comps[3] = {0, 1, 2};
  JPEGClearError();
  // Bad codes do not stop the decoder: it answers 1 and reports the damage only through the error
  // number.
  EXPECT_EQ(JHuffman_Decode(image_, blocks, 3, direct, comps), 1);
  EXPECT_EQ(JPEGErrorNo(), 10032);
  JStream_Delete(in);
}

}  // namespace
