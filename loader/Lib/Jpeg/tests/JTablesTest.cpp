/*
 * Tests the quantisation and Huffman tables a picture carries: scaling by quality, registering in
 * numbered slots, dividing coefficients and deriving codes. Expected values come from libjpeg for
 * the scaling, from plain integer division for the quantiser and from the standard's sample tables
 * for the Huffman codes. The slots belong to the picture, and the fixture creates a new one for
 * each test, so registrations do not carry over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

// The reference library serves as the oracle of the quality scaling only.
extern "C" {
#include <jpeglib.h>
}

#include "JCmpImage.h"
#include "JCodecFrame.h"

namespace {

class JTables : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
    image_ = JCmpImage_Create(JFF_JFIF);
    ASSERT_NE(image_, nullptr);
  }
  void TearDown() override {
    JCmpImage_Delete(image_);
    JPEGTerm();
  }
  JCmpImage* image_ = nullptr;
};

TEST_F(JTables, QualityScalingEqualsReferenceForAllQualities) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // libjpeg reports through err, so it must be set before jpeg_create_compress, and
  // jpeg_set_defaults needs the input colour space before it is called.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  for (int quality = 1; quality <= 100; ++quality) {
    // TRUE holds the entries to 255, the baseline limit, which our scaling has to match.
    jpeg_set_quality(&cinfo, quality, TRUE);
    int16_t lum[64];
    int16_t chrom[64];
    // Scaling works in place, so each quality starts from a fresh copy of the samples.
    std::memcpy(lum, luminanceQTableSample, sizeof lum);
    std::memcpy(chrom, chrominanceQTableSample, sizeof chrom);
    JPEGSet_QTable_Scale(lum, static_cast<int16_t>(quality));
    JPEGSet_QTable_Scale(chrom, static_cast<int16_t>(quality));
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(lum[i], cinfo.quant_tbl_ptrs[0]->quantval[i]) << "quality " << quality << " at " << i;
      ASSERT_EQ(chrom[i], cinfo.quant_tbl_ptrs[1]->quantval[i]) << "quality " << quality << " at " << i;
    }
  }
  jpeg_destroy_compress(&cinfo);
}

TEST_F(JTables, QualityScalingCases) {
  int16_t t[64];
  std::memcpy(t, luminanceQTableSample, sizeof t);
  // Quality 75 gives scale 200 - 2 * 75 = 50, and the first entry 16 becomes (16 * 50 + 50) / 100
  // = 8.
  JPEGSet_QTable_Scale(t, 75);
  EXPECT_EQ(t[0], 8);
  std::memcpy(t, luminanceQTableSample, sizeof t);
  // At scale 5000 entries grow fiftyfold: even the smallest, 10, would be 500, so the whole table
  // ends at the cap of 255.
  JPEGSet_QTable_Scale(t, 0);  // taken as 1: scale 5000
  for (int16_t v : t)
    EXPECT_EQ(v, 255);
  std::memcpy(t, luminanceQTableSample, sizeof t);
  // A negative quality leaves the table as it was.
  JPEGSet_QTable_Scale(t, -1);
  EXPECT_EQ(std::memcmp(t, luminanceQTableSample, sizeof t), 0);
}

TEST_F(JTables, QuantiseRoundsHalfAwayFromZero) {
  int16_t q[64];
  for (int16_t& v : q)
    v = 16;
  ASSERT_EQ(JPEGRegisterQTable(image_, q, 2), 1);
  int16_t c[64] = {8, 7, -8, -7, 24, 0, -24, 1000};
  JQuantize(image_, c, 2);
  // Half the divisor, 8, is added away from zero before dividing: 8 becomes 16 / 16 = 1, 7 becomes
  // 15 / 16 = 0, -24 becomes -32 / 16 = -2 and 1000 becomes 1008 / 16 = 63.
  const int16_t expect[8] = {1, 0, -1, 0, 2, 0, -2, 63};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(c[i], expect[i]) << i;
}

TEST_F(JTables, QuantiseEqualsDivisionForEverySixteenBitValue) {
  for (int16_t q : {1, 2, 3, 7, 16, 99, 255, 1000, 32767}) {
    int16_t table[64];
    for (int16_t& v : table)
      v = q;
    ASSERT_EQ(JPEGRegisterQTable(image_, table, 0), 1);
    // Steps of 64 fill one block at a time: 1024 blocks cover the 65536 values without gap or
    // overlap.
    for (int base = -32768; base <= 32767; base += 64) {
      int16_t c[64];
      for (int i = 0; i < 64; ++i)
        c[i] = static_cast<int16_t>(base + i);
      JQuantize(image_, c, 0);
      for (int i = 0; i < 64; ++i) {
        int v = base + i;
        // Computed in int because -32768 less half of a large q does not fit 16 bits. With q 7, 11
        // gives 14 / 7 = 2 and 10 gives 13 / 7 = 1. Zero takes the first branch and still ends as
        // 0.
        int t = v < 1 ? v - (q >> 1) : v + (q >> 1);
        int expect = (t < 0 ? -t : t) >= q ? t / q : 0;
        ASSERT_EQ(c[i], static_cast<int16_t>(expect)) << "q " << q << " value " << v;
      }
    }
  }
}

TEST_F(JTables, QuantisationRegistry) {
  int16_t q[64];
  for (int i = 0; i < 64; ++i)
    q[i] = static_cast<int16_t>(i + 1);
  // Slots run from 0 to 3, so 4 is the first number refused.
  EXPECT_EQ(JPEGRegisterQTable(image_, q, 4), 0);
  EXPECT_EQ(JPEGErrorNo(), 10016);
  ASSERT_EQ(JPEGRegisterQTable(image_, q, 1), 1);
  int16_t bad[64];
  std::memcpy(bad, luminanceQTableSample, sizeof bad);
  // Entries serve as divisors, so a table with a zero is refused, and the check must come before
  // the slot is overwritten.
  bad[40] = 0;
  EXPECT_EQ(JPEGRegisterQTable(image_, bad, 1), 0);
  EXPECT_EQ(JPEGErrorNo(), 10017);
  EXPECT_EQ(JPEGGetQTable(image_, 1)[40], 41);  // the slot kept its table
  EXPECT_EQ(JPEGGetQTable(image_, 0), nullptr);
  ASSERT_EQ(JPEGRegisterQTable(image_, q, 3), 1);
  int16_t ids[4];
  ASSERT_EQ(JPEGGetQTableIDList(image_, ids), 2);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 3);
  JPEGClearError();
  JPEGDeleteQTable(image_, 7);
  EXPECT_EQ(JPEGErrorNo(), 10016);
  JPEGDeleteAllQTables(image_);
  EXPECT_EQ(JPEGGetQTableIDList(image_, ids), 0);
  JQTableManager_SetOffset(image_, 2, 77);
  EXPECT_EQ(JQTableManager_Offset(image_, 2), 77);
  // A slot number out of range reads as offset 0.
  EXPECT_EQ(JQTableManager_Offset(image_, 9), 0);
}

TEST_F(JTables, HuffmanRegistrySlotsAndDerivedCodes) {
  // The class sits in the high four bits of an ID and the index in the low four. The slot is class
  // * 2 + index, so AC 1 is slot 3, and AC 2 would be slot 4, past the last one.
  EXPECT_EQ(MakeHTableID(JHC_AC, 1), 0x11);
  EXPECT_EQ(JPEGRegisterHTable(image_, &luminanceACHTableSample, JHC_AC, 1), 0x11);
  EXPECT_EQ(JPEGGetHTable(image_, 0x11), &JHTableManager_GetHTable(image_, 3)->basic);
  EXPECT_EQ(JPEGGetHTable(image_, 0x12), nullptr);
  EXPECT_EQ(static_cast<uint16_t>(JPEGRegisterHTable(image_, &luminanceACHTableSample, JHC_AC, 2)),
            0xFFFF);

  // DC index 2 shares its slot with AC index 0.
  ASSERT_EQ(JPEGRegisterHTable(image_, &chrominanceACHTableSample, JHC_AC, 0), 0x10);
  ASSERT_EQ(JPEGRegisterHTable(image_, &luminanceDCHTableSample, JHC_DC, 2), 0x02);
  // Both IDs lead to slot 2, so the later registration has replaced the AC table, and the old ID
  // now finds the DC one.
  EXPECT_EQ(JPEGGetHTable(image_, 0x10), JPEGGetHTable(image_, 0x02));
  EXPECT_EQ(JHTableManager_GetHTable(image_, 2)->tableClass, JHC_DC);

  // Luminance DC codes of the standard: category 0 = 00, 1 = 010, 5 = 110, 11 = 111111110.
  JHTable* dc = JHTableManager_GetHTable(image_, 2);
  EXPECT_EQ(dc->size[0], 2);
  EXPECT_EQ(dc->code[0], 0);
  EXPECT_EQ(dc->size[1], 3);
  EXPECT_EQ(dc->code[1], 2);
  EXPECT_EQ(dc->code[5], 6);
  EXPECT_EQ(dc->size[11], 9);
  EXPECT_EQ(dc->code[11], 0x1FE);
  EXPECT_EQ(dc->numCodes, 12);
  // No code is one bit long, hence -1, which no code can be less than or equal to. Entry 17 lies
  // past the longest length of 16 and holds a value no 16-bit code exceeds.
  EXPECT_EQ(dc->maxCode[1], -1);
  EXPECT_EQ(dc->maxCode[17], 65535);

  // Registering the same table again keeps the derived tables and the slot registered.
  dc->code[0] = 0x3;
  EXPECT_EQ(JPEGRegisterHTable(image_, &luminanceDCHTableSample, JHC_DC, 2), 0x02);
  EXPECT_EQ(dc->code[0], 0x3);
  dc->code[0] = 0;

  int16_t ids[4];
  // IDs are listed in slot order, and slot 2 reports the ID of its last registration, 0x02, not
  // 0x10.
  ASSERT_EQ(JPEGGetHTableIDList(image_, ids), 2);
  EXPECT_EQ(ids[0], 0x02);
  EXPECT_EQ(ids[1], 0x11);
  JPEGDeleteHTable(image_, 0x11);
  EXPECT_EQ(JPEGGetHTable(image_, 0x11), nullptr);
  JPEGDeleteAllHTables(image_);
  EXPECT_EQ(JPEGGetHTableIDList(image_, ids), 0);

  JBasicHTable over = {};
  // bits[0] counts the codes of length one, and one bit has room for two at most.
  over.bits[0] = 3;  // three codes of one bit cannot exist
  EXPECT_EQ(JHTable_IsValidCode(&over), 0);
  EXPECT_EQ(JHTable_IsValidCode(&luminanceACHTableSample), 1);
}

}  // namespace
