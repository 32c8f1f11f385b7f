/*
 * Exercises the JPEG header reader with two kinds of input: files made by cjpeg, whose parsed
 * values are held against libjpeg's own reading, and streams put together segment by segment,
 * where exact offsets or error numbers are known beforehand. Most tests go through Begin, which
 * opens one stream at a time in the fixture, and then look at the fields of image_ directly. Some
 * go on to Prepare, which settles what the header alone leaves open, such as the colour space and
 * the separate streams of non-interleaved scans. Restart markers are tested on a bare image
 * without any header.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JpegSegments.h"
#include "JpegTestUtil.h"

namespace {

using jpegtest::Segments;

// Holds the one open picture of a test: its bytes, the stream over them and the image reading that
// stream. The three belong together and are replaced together by Begin.
class JMarkerReader : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  // The image and stream are released before the library is shut down.
  void TearDown() override {
    Close();
    JPEGTerm();
  }
  // Reads the header of `bytes` into a fresh JFIF-class image; the result of BeginDecompress.
  int Begin(const std::vector<uint8_t>& bytes) {
    // Lets a test call Begin repeatedly. Pointers taken from the previous image, such as tables or
    // application data, must not be used after this.
    Close();
    // Callers pass temporaries, so the bytes are kept in the fixture for as long as the stream
    // over them is open.
    bytes_ = bytes;
    stream_ = JStream_CreateFromMemory(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    image_ = JCmpImage_Create(JFF_JFIF);
    JCmpImage_SetDataFormat(image_, JDF_InterchangeImage);
    JCmpImage_SetStream(image_, stream_);
    // Cleared last, so that a number found afterwards comes from reading the header and not from
    // an earlier case or the setup above.
    JPEGClearError();
    return JCmpImage_BeginDecompress(image_);
  }
  void Close() {
    if (image_) {
      JCmpImage_EndDecompress(image_);
      JCmpImage_Delete(image_);
    }
    // The stream goes after the image, which still refers to it while it is being closed.
    JStream_Delete(stream_);
    // Both pointers are reset so that the Close in TearDown does not release the same objects
    // again.
    image_ = nullptr;
    stream_ = nullptr;
  }
  std::vector<uint8_t> bytes_;
  _JStream* stream_ = nullptr;
  JCmpImage* image_ = nullptr;
};

// ---- header values against the reference reader, over a matrix of reference-made files ----

struct RefHeader {
  // Plain copies of what libjpeg read, so they outlive its decompressor.
  int width, height, components, restart;
  int ids[4], h[4], v[4], tq[4];
  int density_unit, xdensity, ydensity;
  bool jfif;
  // libjpeg holds these in natural order, not in the zigzag order of the file.
  uint16_t qt[4][64];
  // Tells a table slot that the file defined from one left at zero.
  bool hasQt[4];
  JBasicHTable dc[4], ac[4];
  bool hasDc[4], hasAc[4];
};

// Reads the header only, up to the first scan, and decodes no samples. The standard libjpeg error
// handler ends the process on a fatal error, so this is meant for files cjpeg has just written
// successfully.
RefHeader ReadReference(const std::string& path) {
  RefHeader r = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  r.width = static_cast<int>(cinfo.image_width);
  r.height = static_cast<int>(cinfo.image_height);
  r.components = cinfo.num_components;
  r.restart = static_cast<int>(cinfo.restart_interval);
  for (int k = 0; k < cinfo.num_components; ++k) {
    r.ids[k] = cinfo.comp_info[k].component_id;
    r.h[k] = cinfo.comp_info[k].h_samp_factor;
    r.v[k] = cinfo.comp_info[k].v_samp_factor;
    r.tq[k] = cinfo.comp_info[k].quant_tbl_no;
  }
  r.jfif = cinfo.saw_JFIF_marker;
  r.density_unit = cinfo.density_unit;
  r.xdensity = cinfo.X_density;
  r.ydensity = cinfo.Y_density;
  for (int t = 0; t < 4; ++t) {
    if ((r.hasQt[t] = cinfo.quant_tbl_ptrs[t] != nullptr))
      std::memcpy(r.qt[t], cinfo.quant_tbl_ptrs[t]->quantval, sizeof r.qt[t]);
    auto copy = [](JHUFF_TBL* src, JBasicHTable* dst) {
      // libjpeg leaves bits[0] unused and counts codes of length n in bits[n]; our table starts
      // with length 1 at index 0, hence the shift by one.
      std::memcpy(dst->bits, src->bits + 1, 16);
      std::memcpy(dst->values, src->huffval, 256);
    };
    if ((r.hasDc[t] = cinfo.dc_huff_tbl_ptrs[t] != nullptr))
      copy(cinfo.dc_huff_tbl_ptrs[t], &r.dc[t]);
    if ((r.hasAc[t] = cinfo.ac_huff_tbl_ptrs[t] != nullptr))
      copy(cinfo.ac_huff_tbl_ptrs[t], &r.ac[t]);
  }
  // Frees the tables that the pointers in cinfo lead to, so the copying above has to be finished
  // by now.
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return r;
}

struct Fixture {
  const char* name;
  int width, height, components;
  // Passed to cjpeg ahead of the file names.
  std::vector<std::string> options;
  bool interleaved;
};

TEST_F(JMarkerReader, HeadersOfReferenceFilesMatchTheReferenceReader) {
  jpegtest::ScratchDir dir;
  // The sizes are mostly not multiples of 8 or 16, so picture size and padded block size differ.
  // Quality 20 scales the default steps by 250 percent, which would turn 121 into 303; -baseline
  // caps them at 255 and so keeps the tables at 8 bits, the only kind the reader takes.
  const Fixture fixtures[] = {
      {"grey", 33, 17, 1, {"-grayscale"}, false},
      {"s1x1", 64, 48, 3, {"-sample", "1x1"}, true},
      {"s2x1", 50, 30, 3, {"-sample", "2x1"}, true},
      {"s2x2", 17, 9, 3, {"-sample", "2x2"}, true},
      {"s1x2", 40, 31, 3, {"-sample", "1x2"}, true},
      {"restart-rows", 100, 75, 3, {"-restart", "1"}, true},
      {"restart-blocks", 61, 47, 3, {"-restart", "5B", "-quality", "95"}, true},
      {"odd-1x1", 1, 1, 3, {}, true},
      {"odd-tall", 7, 129, 3, {"-quality", "20", "-baseline"}, true},
      {"optimized", 45, 45, 3, {"-optimize", "-dct", "int"}, true},
      {"grey-restart", 30, 70, 1, {"-grayscale", "-restart", "2"}, false},
  };
  for (const Fixture& fx : fixtures) {
    SCOPED_TRACE(fx.name);
    // A PNM file with one component is a PGM, with three a PPM.
    std::string pnm = dir.Path(std::string(fx.name) + (fx.components == 1 ? ".pgm" : ".ppm"));
    std::string jpg = dir.Path(std::string(fx.name) + ".jpg");
    jpegtest::WritePnm(pnm, fx.width, fx.height, fx.components,
                       jpegtest::MakePicture(fx.width, fx.height, fx.components));
    std::vector<std::string> argv{"cjpeg"};
    argv.insert(argv.end(), fx.options.begin(), fx.options.end());
    argv.insert(argv.end(), {"-outfile", jpg, pnm});
    ASSERT_EQ(jpegtest::Run(argv), 0);
    RefHeader ref = ReadReference(jpg);

    ASSERT_EQ(Begin(jpegtest::ReadFile(jpg)), 1) << JPEGErrorNo();
    EXPECT_EQ(JPEGErrorNo(), 10000);
    EXPECT_EQ(image_->fileFormat, JFF_JFIF);
    EXPECT_EQ(image_->process, JP_Baseline);
    EXPECT_EQ(static_cast<int>(image_->size.width), ref.width);
    EXPECT_EQ(static_cast<int>(image_->size.height), ref.height);
    EXPECT_EQ(image_->numComponents, ref.components);
    EXPECT_EQ(image_->restartInterval, ref.restart);
    // A single component cannot be interleaved with anything, so the grey files expect 0.
    EXPECT_EQ(image_->interleave, fx.interleaved ? 1 : 0);
    for (int k = 0; k < ref.components; ++k) {
      const JComponent& c = image_->components[k];
      EXPECT_EQ(c.id, ref.ids[k]);
      EXPECT_EQ(c.h, ref.h[k]);
      EXPECT_EQ(c.v, ref.v[k]);
      EXPECT_EQ(c.qTableId, ref.tq[k]);
    }
    // The reference reports the densities as stored; ours in dots per inch.
    EXPECT_EQ(image_->resolution.unit, 1);
    // Unit 2 is dots per centimetre, converted with integer division: 28 gives 7112 / 100 = 71.
    // Unit 0 states only an aspect ratio, so no density is compared for it here.
    if (ref.density_unit == 2) {
      EXPECT_EQ(image_->resolution.horizontal, ref.xdensity * 254 / 100);
      EXPECT_EQ(image_->resolution.vertical, ref.ydensity * 254 / 100);
    } else if (ref.density_unit == 1) {
      EXPECT_EQ(image_->resolution.horizontal, ref.xdensity);
      EXPECT_EQ(image_->resolution.vertical, ref.ydensity);
    }
    for (int16_t t = 0; t < 4; ++t) {
      // Compared index by index with libjpeg's values, which shows that our table is in natural
      // order as well.
      int16_t* ours = JPEGGetQTable(image_, t);
      EXPECT_EQ(ours != nullptr, ref.hasQt[t]);
      for (int i = 0; ours && i < 64; ++i)
        ASSERT_EQ(ours[i], ref.qt[t][i]) << "table " << t << " value " << i;
    }
    // Baseline allows two Huffman tables of each class, against four quantisation tables.
    for (int16_t t = 0; t < 2; ++t) {
      const JBasicHTable* dc = JPEGGetHTable(image_, MakeHTableID(JHC_DC, t));
      const JBasicHTable* ac = JPEGGetHTable(image_, MakeHTableID(JHC_AC, t));
      EXPECT_EQ(dc != nullptr, ref.hasDc[t]);
      EXPECT_EQ(ac != nullptr, ref.hasAc[t]);
      if (dc && ref.hasDc[t]) {
        // The 16 counts are followed directly by the values. Baseline DC coding has at most 12 of
        // them, the categories 0 to 11, so the comparison ends there.
        EXPECT_EQ(std::memcmp(dc->bits, ref.dc[t].bits, 16 + 12), 0);
      }
      if (ac && ref.hasAc[t]) {
        // At most 162 AC values: 10 sizes for each of 16 run lengths, plus end of block and the
        // run of 16 zeros.
        EXPECT_EQ(std::memcmp(ac->bits, ref.ac[t].bits, 16 + 162), 0);
      }
    }
    // The colour space of a JFIF picture follows from its component count.
    ASSERT_EQ(JCmpImage_Prepare(image_, 0), 1) << JPEGErrorNo();
    EXPECT_EQ(image_->colorSpace, ref.components == 1 ? JColorGray : JColorYCbCr);
  }
}

// Quality 5 scales the steps tenfold, 121 to 1210, and without -baseline cjpeg stores them in 16
// bits. Its quantisation tables come before the frame header, so their number 10027 is reported
// before the frame type is looked at.
TEST_F(JMarkerReader, ReferenceFilesOfOtherProcessesAreRefused) {
  jpegtest::ScratchDir dir;
  std::string pnm = dir.Path("p.ppm");
  jpegtest::WritePnm(pnm, 24, 24, 3, jpegtest::MakePicture(24, 24, 3));
  const struct {
    std::vector<std::string> options;
    int error;
  } cases[] = {
      {{"-progressive"}, 10026},
      {{"-arithmetic"}, 10026},
      {{"-quality", "5"}, 10027},  // 16-bit quantisation tables
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::string jpg = dir.Path("x.jpg");
    std::vector<std::string> argv{"cjpeg"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"-outfile", jpg, pnm});
    ASSERT_EQ(jpegtest::Run(argv), 0);
    EXPECT_EQ(Begin(jpegtest::ReadFile(jpg)), 0);
    EXPECT_EQ(JPEGErrorNo(), c.error);
  }
}

// Without -optimize cjpeg writes its default tables. In the ids the high digit is the class, 0 for
// DC and 1 for AC, and the low digit the slot: 0 for luminance, 1 for chrominance.
TEST_F(JMarkerReader, SampleHuffmanTablesAreTheReferenceDefaults) {
  jpegtest::ScratchDir dir;
  std::string pnm = dir.Path("p.ppm");
  std::string jpg = dir.Path("p.jpg");
  jpegtest::WritePnm(pnm, 16, 16, 3, jpegtest::MakePicture(16, 16, 3));
  ASSERT_EQ(jpegtest::Run({"cjpeg", "-outfile", jpg, pnm}), 0);
  ASSERT_EQ(Begin(jpegtest::ReadFile(jpg)), 1);
  EXPECT_EQ(std::memcmp(JPEGGetHTable(image_, 0x00), &luminanceDCHTableSample, 273), 0);
  EXPECT_EQ(std::memcmp(JPEGGetHTable(image_, 0x10), &luminanceACHTableSample, 273), 0);
  EXPECT_EQ(std::memcmp(JPEGGetHTable(image_, 0x01), &chrominanceDCHTableSample, 273), 0);
  EXPECT_EQ(std::memcmp(JPEGGetHTable(image_, 0x11), &chrominanceACHTableSample, 273), 0);
}

TEST_F(JMarkerReader, NonInterleavedScansGetTheirOwnStreams) {
  jpegtest::ScratchDir dir;
  std::string pnm = dir.Path("p.ppm");
  std::string jpg = dir.Path("p.jpg");
  std::string scans = dir.Path("scans.txt");
  // A cjpeg scan script with one component on each line, which yields three scans instead of an
  // interleaved one.
  jpegtest::WriteFile(scans, {'0', ';', '\n', '1', ';', '\n', '2', ';', '\n'});
  jpegtest::WritePnm(pnm, 40, 24, 3, jpegtest::MakePicture(40, 24, 3));
  ASSERT_EQ(jpegtest::Run({"cjpeg", "-sample", "2x2", "-scans", scans, "-outfile", jpg, pnm}), 0);
  ASSERT_EQ(Begin(jpegtest::ReadFile(jpg)), 1) << JPEGErrorNo();
  EXPECT_EQ(image_->interleave, 0);
  ASSERT_EQ(JCmpImage_Prepare(image_, 0), 1) << JPEGErrorNo();
  // Starts at 1 because each component is compared with an earlier one. Every stream must be its
  // own and stand at the start of its own scan, so that the components can be decoded side by
  // side.
  for (int k = 1; k < 3; ++k) {
    const JComponent& c = image_->components[k];
    ASSERT_NE(c.stream, nullptr);
    EXPECT_NE(c.stream, image_->components[0].stream);
    EXPECT_EQ(JStream_Position(c.stream), c.scanOffset);
    EXPECT_GT(c.scanOffset, image_->components[k - 1].scanOffset);
  }
  // Component 0 has V = 2 in a non-interleaved picture: it decodes the upper block row
  // ahead through its postponed stream.
  EXPECT_NE(image_->components[0].postponed, nullptr);
  EXPECT_EQ(image_->blockDirect[0], 0);
  EXPECT_EQ(image_->blockDirect[2], 1);
}

// ---- crafted streams: each bad segment gives its number -----------------------------------

TEST_F(JMarkerReader, BadStreamsGiveTheirErrorNumbers) {
  // 255 codes of 16 bits and 2 of 15 bits. A count is a single byte, so it takes two lengths to
  // pass 256. The codes themselves would fit the code space, which leaves the total as the only
  // thing wrong.
  JBasicHTable tooMany = {};
  tooMany.bits[15] = 255;
  tooMany.bits[14] = 2;  // 257 codes
  // Only four different codes of two bits exist, so a fifth cannot be assigned although the total
  // is small.
  JBasicHTable oversubscribed = {};
  oversubscribed.bits[1] = 5;  // five codes of two bits
  // Lengths count their own two bytes, so 2 is the smallest valid one and a segment of length 1 is
  // refused. A one-component frame holds 9 bytes after its length, and the "frame length" case has
  // 10. The Huffman case past the segment announces three codes but carries one value. In the
  // 16-bit quantisation case the high digit of the first byte, 1, is the precision.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Each stream stops right after its bad segment. Where a number other than 10024 is expected,
    // a reader that let the segment pass would run into the end and report 10024 instead, as the
    // last case does.
    int error;
  } cases[] = {
      {"empty", {}, 10008},
      {"not a JPEG", {0x89, 'P', 'N', 'G'}, 10022},
      {"marker without 0xFF", Segments().Soi().Raw({0x12, 0xDB}).data, 10024},
      {"arithmetic conditioning", Segments().Soi().Seg(0xCC, {0x00, 0x10}).data, 10023},
      {"progressive frame", Segments().Soi().Dqt(0).Sof(0xC2, 8, 8, 3).data, 10026},
      {"extended frame", Segments().Soi().Sof(0xC1, 8, 8, 3).data, 10026},
      {"arithmetic frame", Segments().Soi().Sof(0xC9, 8, 8, 3).data, 10026},
      {"two components", Segments().Soi().Sof(0xC0, 8, 8, 2).data, 10031},
      {"five components", Segments().Soi().Sof(0xC0, 8, 8, 5).data, 10030},
      {"height 0", Segments().Soi().Sof(0xC0, 8, 0, 1).data, 10045},
      {"12-bit samples", Segments().Soi().Sof(0xC0, 8, 8, 1, 0x11, 12).data, 10029},
      {"sampling factor 0", Segments().Soi().Sof(0xC0, 8, 8, 3, 0x01).data, 10010},
      {"sampling factor 5", Segments().Soi().Sof(0xC0, 8, 8, 3, 0x51).data, 10010},
      {"frame length", Segments().Soi().Seg(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0}).data, 10024},
      {"frame table id", Segments().Soi().Seg(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 4}).data, 10016},
      {"truncated frame", Segments().Soi().Raw({0xFF, 0xC0, 0x00, 0x0B, 8, 0}).data, 10024},
      {"16-bit quantisation", Segments().Soi().Seg(0xDB, std::vector<uint8_t>(65, 0x10)).data, 10027},
      {"quantisation id 4", Segments().Soi().Dqt(4).data, 10016},
      {"quantisation value 0", Segments().Soi().Dqt(0, 0).data, 10017},
      {"short quantisation segment", Segments().Soi().Seg(0xDB, std::vector<uint8_t>(40, 1)).data, 10024},
      {"quantisation past the end", Segments().Soi().Raw({0xFF, 0xDB, 0x00, 0x43, 0x00, 1, 2}).data, 10024},
      {"Huffman id 4", Segments().Soi().Dht(0x04, luminanceDCHTableSample).data, 10018},
      // A class other than DC and AC: refused, not dropped for the sample table to decode.
      {"Huffman class 2", Segments().Soi().Dht(0x20, luminanceDCHTableSample).data, 10018},
      {"Huffman class 15", Segments().Soi().Dht(0xF1, luminanceACHTableSample).data, 10018},
      {"257 Huffman codes", Segments().Soi().Dht(0x10, tooMany).data, 10028},
      {"oversubscribed code", Segments().Soi().Dht(0x00, oversubscribed).data, 10028},
      {"Huffman values past the segment",
       Segments().Soi().Seg(0xC4, {0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).data, 10024},
      {"restart length 5", Segments().Soi().Seg(0xDD, {0, 4, 0}).data, 10024},
      {"segment length 1", Segments().Soi().Seg(0xE5, {}, 1).data, 10024},
      {"application segment past the end", Segments().Soi().Seg(0xE5, {1, 2}, 40).data, 10024},
      {"comment past the end", Segments().Soi().Seg(0xFE, {'a'}, 9).data, 10024},
      {"JFIF thumbnail size", Segments().Soi().Seg(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 2, 2, 1}).data, 10024},
      {"JFIF extension palette short", Segments().Soi().Seg(0xE0, {'J', 'F', 'X', 'X', 0, 17, 1, 1, 0, 0}).data, 10024},
      {"scan of two of three components",
       Segments().Soi().Dqt(0).Sof(0xC0, 8, 8, 3).Sos({1, 2}).data, 10031},
      {"scan of five components", Segments().Soi().Dqt(0).Sof(0xC0, 8, 8, 3).Sos({1, 2, 3, 4, 5}).data, 10030},
      {"scan length", Segments().Soi().Dqt(0).Sof(0xC0, 8, 8, 1).Seg(0xDA, {1, 1, 0, 0, 63, 0, 9}).data, 10024},
      {"scan of an unknown component", Segments().Soi().Dqt(0).Sof(0xC0, 8, 8, 1).Sos({7}).data, 10024},
      {"unexpected marker", Segments().Soi().Raw({0xFF, 0xD0}).data, 10024},
      {"end inside the header", Segments().Soi().Dqt(0).data, 10024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Begin(c.bytes), 0);
    EXPECT_EQ(JPEGErrorNo(), c.error);
  }
}

// A stream without a frame is accepted, and the image leaves the JFIF class that Begin gave it.
TEST_F(JMarkerReader, TablesOnlyStreamIsAnAbbreviatedTableStream) {
  ASSERT_EQ(Begin(Segments().Soi().Eoi().data), 1);
  EXPECT_EQ(image_->fileFormat, JFF_ZOPH);
  EXPECT_EQ(image_->dataFormat, JDF_AbbreviatedTable);

  ASSERT_EQ(Begin(Segments().Soi().Seg(0xDB, [] {
                    // One segment with two tables: 130 bytes are twice an id byte plus 64 values,
                    // so the ids sit at 0 and 65. The reader has to go on until the segment is
                    // used up.
                    std::vector<uint8_t> p(130, 3);
                    p[0] = 0x00;
                    p[65] = 0x01;
                    return p;
                  }()).Eoi().data), 1);
  EXPECT_NE(JPEGGetQTable(image_, 0), nullptr);
  EXPECT_NE(JPEGGetQTable(image_, 1), nullptr);
  EXPECT_EQ(image_->process, JP_Baseline);
  // The tables start right behind the two-byte start-of-image marker.
  EXPECT_EQ(image_->tablesOffset, 2);
}

TEST_F(JMarkerReader, ApplicationSegmentsResolutionAndThumbnail) {
  // 28 dots per centimetre come out as 71 per inch, because 71.12 is cut off and not rounded.
  ASSERT_EQ(Begin(Segments().Soi().Jfif(2, 28, 28).GreyPicture().data), 1);
  EXPECT_EQ(image_->resolution.unit, 1);
  EXPECT_EQ(image_->resolution.horizontal, 71);
  EXPECT_EQ(image_->resolution.vertical, 71);
  // Just behind the JFIF segment: 2 bytes for the start of image and 18 for the segment with its
  // marker.
  EXPECT_EQ(image_->insertionOffset, 20);

  // Unit 0 gives no real density, so 72 dots per inch are reported and not the stored 1.
  ASSERT_EQ(Begin(Segments().Soi().Jfif(0, 1, 1).GreyPicture().data), 1);
  EXPECT_EQ(image_->resolution.horizontal, 72);
  EXPECT_EQ(image_->resolution.vertical, 72);

  // A thumbnail of 2 x 1 pixels at three bytes each, hence the length of 6 below.
  ASSERT_EQ(Begin(Segments().Soi().Jfif(1, 300, 300, 2, 1).GreyPicture().data), 1);
  int32_t length;
  uint8_t format, width, height;
  uint8_t* palette = nullptr;
  uint8_t* data = JCmpImage_GetThumbnail(image_, &length, &format, &width, &height, nullptr);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(format, JThumbRgb);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  EXPECT_EQ(data[5], 5);
  // Counted to the first thumbnail byte: 2 for the start of image, 4 for marker and length, 14 for
  // the fixed JFIF fields.
  EXPECT_EQ(JCmpImage_GetThumbnailOffset(image_, &length, &format, &width, &height, &palette), 20);

  std::vector<uint8_t> exif{'E', 'x', 'i', 'f', 0, 0, 1, 2, 3};
  std::vector<uint8_t> info1(100, 0x11), info2(50, 0x22);
  ASSERT_EQ(Begin(Segments().Soi().Jfif(1, 72, 72).Seg(0xE1, exif).Seg(0xEC, info1)
                      .Seg(0xEC, info2).Seg(0xFE, {'h', 'i'}).GreyPicture().data), 1);
  EXPECT_EQ(image_->appCount, 2);  // the EXIF block is passed over
  uint16_t len = 0;
  // Two segments carry this marker, and the lookup yields the later one, with 50 bytes of 0x22.
  uint8_t* app = JCmpImage_GetAppMaker(image_, 0xEC, &len);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(len, 50);
  EXPECT_EQ(app[0], 0x22);
  // The offset points at the data, not at the marker: 20 bytes up to the end of the JFIF segment,
  // 13 for the EXIF segment (4 + 9), then 4 for marker and length, 37 in all.
  EXPECT_EQ(image_->appOffset[0], 20 + 13 + 4);
  EXPECT_EQ(JCmpImage_GetAppMaker(image_, 0xED, &len), nullptr);
  uint8_t* comment;
  JCmpImage_GetComment(image_, &comment, &len);
  ASSERT_EQ(len, 2);
  EXPECT_EQ(comment[1], 'i');

  // More application segments than the list holds: the rest are passed over.
  Segments many;
  many.Soi();
  // The markers run from 0xE2 to 0xEB and so leave out 0xE0 and 0xE1, which the reader treats
  // specially. The loop count must stay at or above JMaxAppSegments for the check below to hold.
  for (int k = 0; k < 20; ++k)
    many.Seg(0xE2 + (k % 10), {static_cast<uint8_t>(k)});
  ASSERT_EQ(Begin(many.GreyPicture().data), 1);
  EXPECT_EQ(image_->appCount, JMaxAppSegments);

  // The camera maker's segment sets the colour space and the class.
  ASSERT_EQ(Begin(Segments().Soi().Seg(0xE1, {'Z', 'O', 'P', 'H', 0, 1, 0, 3}).GreyPicture().data), 1);
  EXPECT_EQ(image_->fileFormat, JFF_ZOPH);
  EXPECT_EQ(image_->colorSpace, JColorYCbCr);
  ASSERT_EQ(Begin(Segments().Soi().Seg(0xE1, {'Z', 'O', 'P', 'H', 0, 2, 0, 3}).GreyPicture().data), 1);
  EXPECT_EQ(image_->fileFormat, JFF_JFIF);  // another version changes nothing
}

// Covers the three results: 1 for the marker that is due, 0 with error 10034 for a wrong one, and
// -1 without an error number when the data runs out. A caller can thus tell damaged data from a
// cut stream.
TEST_F(JMarkerReader, RestartMarkersAreCheckedInTurn) {
  // A fresh image expects 0xD0 first and moves on by one after each hit. The third marker is 0xD3
  // where 0xD2 is due.
  uint8_t bytes[] = {0xFF, 0xD0, 0xFF, 0xD1, 0xFF, 0xD3};
  _JStream* s = JStream_CreateFromMemory(bytes, sizeof bytes);
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JComponent* c = &image->components[0];
  // Set by hand, as no header is read here that would give the component a stream.
  c->stream = s;
  EXPECT_EQ(JCmpImage_ReadRestartMarker(image, c), 1);
  EXPECT_EQ(JCmpImage_ReadRestartMarker(image, c), 1);
  EXPECT_EQ(JCmpImage_ReadRestartMarker(image, c), 0);
  EXPECT_EQ(JPEGErrorNo(), 10034);
  JStream_Delete(s);
  // The stream ends where the marker is due, or inside it: the cut case, no error number.
  uint8_t cut[] = {0xFF, 0xD3, 0xFF};
  for (int32_t length : {1, 3}) {
    SCOPED_TRACE(length);
    JPEGClearError();
    s = JStream_CreateFromMemory(cut, length);
    c->stream = s;
    // Makes 0xD3 the marker that is due. It is set in every pass, since a successful read moves
    // the number on.
    c->restartNumber = 3;
    EXPECT_EQ(JCmpImage_ReadRestartMarker(image, c), length == 3 ? 1 : -1);
    EXPECT_EQ(JCmpImage_ReadRestartMarker(image, c), -1);
    EXPECT_EQ(JPEGErrorNo(), 10000);
    JStream_Delete(s);
  }
  JCmpImage_Delete(image);
}

}  // namespace
