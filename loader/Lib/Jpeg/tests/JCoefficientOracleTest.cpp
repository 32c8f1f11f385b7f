// Baseline conformance against the reference library: the quantised DCT coefficients of our
// streams as the reference reads them, and of reference streams as we decode them, over a
// matrix of pictures made at test time; pixels within the rounding of the integer DCT.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JOrgImage.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

using jpegtest::EncodeOptions;

// Coefficient blocks of one component, by block row and column (natural order).
struct Plane {
  int widthInBlocks = 0;
  int heightInBlocks = 0;
  std::vector<int16_t> blocks;  // widthInBlocks x heightInBlocks x 64
  std::vector<int> quant;       // natural order
  // Blocks lie row after row with 64 values each: with 5 blocks to a row, row 2, column 3 is block
  // 13 and starts at value 832.
  const int16_t* At(int row, int col) const { return &blocks[(static_cast<size_t>(row) * widthInBlocks + col) * 64]; }
};

// Reads the quantised levels straight from the entropy decoder, with no dequantising or inverse
// DCT, so a difference found here cannot come from the reference's arithmetic. The standard error
// manager ends the process on a fatal error, so a broken stream stops the whole test run.
std::vector<Plane> ReferenceCoefficients(const std::string& path, bool* jfif = nullptr) {
  std::vector<Plane> planes;
  FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  if (jfif)
    *jfif = d.saw_JFIF_marker;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  for (int c = 0; c < d.num_components; ++c) {
    jpeg_component_info* ci = &d.comp_info[c];
    Plane p;
    // These are the component's own dimensions in blocks, without the padding blocks that fill up
    // the last MCUs, so padding is left out of the comparison.
    p.widthInBlocks = static_cast<int>(ci->width_in_blocks);
    p.heightInBlocks = static_cast<int>(ci->height_in_blocks);
    p.blocks.resize(static_cast<size_t>(p.widthInBlocks) * p.heightInBlocks * 64);
    for (int i = 0; i < 64; ++i)
      p.quant.push_back(ci->quant_table->quantval[i]);
    for (int row = 0; row < p.heightInBlocks; ++row) {
      // The array belongs to the decompressor and goes away with it, so each block row is fetched
      // read-only and copied out.
      JBLOCKARRAY rows = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), arrays[c],
                                                   static_cast<JDIMENSION>(row), 1, FALSE);
      for (int col = 0; col < p.widthInBlocks; ++col)
        for (int i = 0; i < 64; ++i)
          p.blocks[(static_cast<size_t>(row) * p.widthInBlocks + col) * 64 + i] = rows[0][col][i];
    }
    planes.push_back(std::move(p));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return planes;
}

// Catches the coefficient blocks that pass through a compressed image's MCU operations.
struct Capture {
  // One map for each of up to four components, keyed by block row and column, because blocks
  // arrive in MCU order and the plane sizes are not known beforehand.
  std::vector<std::map<std::pair<int, int>, std::vector<int16_t>>> blocks{4};
  int mcu = 0;
  // Images under capture point at this copy of the operation table, so the Capture must outlive
  // their use of it.
  JCmpImageClass cls;
};
// The operations are plain functions with no argument for a context, so they find the current
// capture here.
Capture* g_capture = nullptr;

// Turns the running MCU number into block positions, which needs the MCUs to arrive in raster
// order from a Capture whose counter started at zero. With 2x2 luma and 3 MCUs to a row, MCU 5 has
// mx 2 and my 1; its fourth luma block, j 3, lands at row 1 * 2 + 1 = 3, column 2 * 2 + 1 = 5.
void Record(JCmpImage* image, const int16_t* mcuBlocks) {
  int mx = g_capture->mcu % image->mcusPerRow;
  int my = g_capture->mcu / image->mcusPerRow;
  g_capture->mcu++;
  int seen[4] = {0, 0, 0, 0};
  for (int b = 0; b < image->blocksPerMCU; ++b) {
    int c = image->blockComponent[b];
    const JComponent& comp = image->components[c];
    int j = seen[c]++;
    int row = my * comp.v + j / comp.h;
    int col = mx * comp.h + j % comp.h;
    g_capture->blocks[c][{row, col}].assign(mcuBlocks + 64 * b, mcuBlocks + 64 * b + 64);
  }
}

// Records before coding, because the default coder gets a writable pointer and the capture must
// hold the blocks as they were handed in.
int CaptureEncode(JCmpImage* image, int16_t* blocks) {
  Record(image, blocks);
  return JCmpImage_EncodeBlocksDefault(image, blocks);
}

// Here the recording has to follow the default operation, which is what fills the blocks. A failed
// decode is recorded too, and its result is passed on.
int CaptureDecode(JCmpImage* image, int16_t* blocks) {
  int ok = JCmpImage_DecodeBlocksDefault(image, blocks);
  Record(image, blocks);
  return ok;
}

// Changes a copy of the class table, so other images of the same class keep their operations, and
// the operations not replaced here still work for this one.
void InstallEncodeCapture(JCmpImage* image) {
  g_capture->cls = *image->cls;
  g_capture->cls.EncodeBlocks = CaptureEncode;
  image->cls = &g_capture->cls;
}

// Decodes with our codec, catching the dequantised blocks; the samples come out as the
// stream's components (colour conversion switched off when `raw`).
bool OurDecode(const std::vector<uint8_t>& jpeg, bool raw, int* components, std::vector<uint8_t>* out) {
  std::vector<uint8_t> bytes = jpeg;
  _JStream* in = JStream_CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetStream(image, in);
  bool ok = JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0);
  JOrgImage* org = nullptr;
  _JStream* os = nullptr;
  if (ok) {
    // The capture goes in once the headers are read and the image is prepared, and before the
    // first block line is decoded.
    g_capture->cls = *image->cls;
    g_capture->cls.DecodeBlocks = CaptureDecode;
    image->cls = &g_capture->cls;
    if (raw)
      image->colorSpace = JColorFour;
    *components = image->numComponents;
    out->assign(static_cast<size_t>(image->size.width) * image->size.height * image->numComponents, 0);
    os = JStream_CreateFromMemory(out->data(), static_cast<int32_t>(out->size()));
    org = JOrgImage_Create(IFF_Pixel);
    JOrgImage_SetStreams(org, JStreamList{1, {os, nullptr, nullptr, nullptr}});
    JOrgImage_SetSize(org, image->size);
    JOrgImage_SetNumComponents(org, image->numComponents);
    // One block line covers 8 * maxV sample rows, so a stream with 2x2 luma needs room for 16 rows
    // at a time.
    ok = org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, 8 * image->maxV);
    int32_t row = 0;
    while (ok && row < static_cast<int32_t>(image->size.height))
      ok = BaselineDecompressorOneBlockLine(image, org, &row, 0);
    org->cls->TermWrite(org);
  }
  // When reading the headers fails, org and os are still null as they reach the deletes below.
  JCmpImage_EndDecompress(image);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(os);
  JStream_Delete(in);
  // The error number also catches an error that was stored while the calls reported success. SetUp
  // clears it once per test, not per picture, so a number left by one picture can fail the
  // following ones too.
  return ok && JPEGErrorNo() == 10000;
}

// The reference decoder's samples: RGB or grey, or the stream's own components when `raw`.
std::vector<uint8_t> ReferenceSamples(const std::string& path, bool raw) {
  FILE* f = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  // The accurate integer DCT; the limits of 1 and 2 in the pixel comparisons depend on it.
  d.dct_method = JDCT_ISLOW;
  // Asking for the stream's own colour space turns off colour conversion only; subsampled
  // components are still brought up to full size.
  if (raw)
    d.out_color_space = d.jpeg_color_space;
  jpeg_start_decompress(&d);
  std::vector<uint8_t> samples(static_cast<size_t>(d.output_width) * d.output_height * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &samples[static_cast<size_t>(d.output_scanline) * d.output_width * d.output_components];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return samples;
}

class JCoefficientOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
    // Assigning to the member keeps its address, so g_capture stays valid when the tests reset
    // capture_ in the same way for each picture.
    capture_ = Capture{};
    g_capture = &capture_;
  }
  void TearDown() override {
    g_capture = nullptr;
    JPEGTerm();
  }
  // Every block of every component equals the reference's (ours dequantised when `scaled`).
  void ExpectSameCoefficients(const std::vector<Plane>& ref, bool scaled) {
    // Walks the reference's blocks and looks each one up in the capture, so padding blocks that
    // only the capture holds are ignored, while a missing block ends the check.
    for (size_t c = 0; c < ref.size(); ++c) {
      const Plane& p = ref[c];
      int mismatches = 0;
      for (int row = 0; row < p.heightInBlocks; ++row) {
        for (int col = 0; col < p.widthInBlocks; ++col) {
          auto it = capture_.blocks[c].find({row, col});
          ASSERT_NE(it, capture_.blocks[c].end()) << "component " << c << " block " << row << "," << col;
          const int16_t* want = p.At(row, col);
          for (int i = 0; i < 64; ++i) {
            // Decoded blocks are already dequantised, so a reference level of -3 with a quantiser
            // step of 16 must appear as -48; blocks caught while encoding are still levels and
            // must match as they are.
            int expect = scaled ? want[i] * p.quant[i] : want[i];
            // The count goes up only on a difference, so the first five in a component are printed
            // and the rest still reach the total below.
            if (it->second[i] != expect && mismatches++ < 5)
              ADD_FAILURE() << "component " << c << " block " << row << "," << col << " coefficient "
                            << i << ": ours " << it->second[i] << ", reference " << expect;
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << "component " << c;
    }
  }
  Capture capture_;
};

// Largest difference over every stride-th sample from offset; stride 3 with offset 0 looks at the
// first component of interleaved triples. It stops at the shorter vector, so callers compare the
// sizes first.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int stride = 1, int offset = 0) {
  int m = 0;
  for (size_t i = static_cast<size_t>(offset); i < a.size() && i < b.size(); i += static_cast<size_t>(stride))
    m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

struct Picture {
  const char* name;
  int width, height, components;
  std::vector<std::string> options;
};

TEST_F(JCoefficientOracle, ReferenceStreamsDecodeToTheSameCoefficients) {
  jpegtest::ScratchDir dir;
  // A scan script for cjpeg with one component on each line, which gives three non-interleaved
  // scans.
  jpegtest::WriteFile(dir.Path("separate.txt"), {'0', ';', '\n', '1', ';', '\n', '2', ';', '\n'});
  const Picture pictures[] = {
      {"grey", 37, 21, 1, {"-grayscale"}},
      {"grey restart", 64, 40, 1, {"-grayscale", "-restart", "3B"}},
      {"4:4:4", 33, 17, 3, {"-sample", "1x1"}},
      {"4:2:0 odd", 45, 27, 3, {"-sample", "2x2", "-restart", "1"}},
      {"4:2:2", 48, 32, 3, {"-sample", "2x1", "-optimize"}},
      {"4:4:0", 30, 33, 3, {"-sample", "1x2"}},
      {"separate scans 4:2:0", 41, 35, 3, {"-sample", "2x2", "-scans", dir.Path("separate.txt")}},
      {"separate scans 4:2:2 restart", 50, 19, 3,
       {"-sample", "2x1", "-restart", "2B", "-scans", dir.Path("separate.txt")}},
      {"separate scans 4:4:0", 23, 37, 3, {"-sample", "1x2", "-scans", dir.Path("separate.txt")}},
      {"one pixel", 1, 1, 3, {}},
  };
  for (const Picture& pic : pictures) {
    SCOPED_TRACE(pic.name);
    capture_ = Capture{};
    std::string pnm = dir.Path(pic.components == 1 ? "p.pgm" : "p.ppm");
    std::string jpg = dir.Path("p.jpg");
    jpegtest::WritePnm(pnm, pic.width, pic.height, pic.components,
                       jpegtest::MakePicture(pic.width, pic.height, pic.components, 5));
    std::vector<std::string> argv{"cjpeg", "-quality", "85", "-dct", "int"};
    argv.insert(argv.end(), pic.options.begin(), pic.options.end());
    argv.insert(argv.end(), {"-outfile", jpg, pnm});
    ASSERT_EQ(jpegtest::Run(argv), 0);

    int components = 0;
    std::vector<uint8_t> ours;
    // Goes by position, so a picture's sampling option has to come first in its list. The
    // one-pixel picture passes no options and is therefore compared as RGB.
    bool subsampled = pic.options.size() >= 2 && pic.options[0] == "-sample" && pic.options[1] != "1x1";
    ASSERT_TRUE(OurDecode(jpegtest::ReadFile(jpg), subsampled, &components, &ours)) << JPEGErrorNo();
    ExpectSameCoefficients(ReferenceCoefficients(jpg), true);

    std::vector<uint8_t> ref = ReferenceSamples(jpg, subsampled);
    ASSERT_EQ(ref.size(), ours.size());
    if (subsampled) {
      // Luma is never resampled: it agrees within the rounding of the integer DCT.
      EXPECT_LE(MaxDiff(ours, ref, 3, 0), 1);
    } else {
      // RGB is allowed one step more than grey, because colour conversion combines components that
      // were each rounded already.
      EXPECT_LE(MaxDiff(ours, ref), components == 1 ? 1 : 2);
    }
  }
}

// The opposite direction: blocks are caught on their way into our entropy coder and must come back
// unchanged from the reference's reading of the finished stream. The same stream is then decoded
// by both sides to compare pixels.
TEST_F(JCoefficientOracle, OurStreamsDecodeInTheReferenceToTheSameCoefficients) {
  jpegtest::ScratchDir dir;
  struct Case {
    const char* name;
    int width, height;
    JColorSpace space;
    int h0, v0, interleave;
    uint16_t restartRows, restartMcus;
  } cases[] = {
      {"4:2:0", 64, 48, JColorYCbCr, 2, 2, 1, 0, 0},
      {"4:2:2 odd restart", 37, 29, JColorYCbCr, 2, 1, 1, 2, 0},
      {"4:4:4 restart every MCU", 17, 9, JColorYCbCr, 1, 1, 1, 0, 1},
      {"4:4:0", 30, 45, JColorYCbCr, 1, 2, 1, 0, 0},
      {"separate scans 4:2:0", 41, 35, JColorYCbCr, 2, 2, 0, 0, 0},
      {"separate scans 4:2:2 restart", 50, 19, JColorYCbCr, 2, 1, 0, 0, 3},
      {"separate scans 4:4:0", 23, 37, JColorYCbCr, 1, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture_ = Capture{};
    std::vector<uint8_t> src = jpegtest::MakePicture(c.width, c.height, 3, 9);
    EncodeOptions o;
    o.quality = 80;
    o.colorSpace = c.space;
    o.h0 = c.h0;
    o.v0 = c.v0;
    o.interleave = c.interleave;
    o.restartRows = c.restartRows;
    o.restartMcus = c.restartMcus;
    std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(src, c.width, c.height, o, InstallEncodeCapture);
    ASSERT_FALSE(jpeg.empty()) << JPEGErrorNo();
    std::string jpg = dir.Path("o.jpg");
    jpegtest::WriteFile(jpg, jpeg);
    ExpectSameCoefficients(ReferenceCoefficients(jpg), false);

    // Both decoders give the same pixels within rounding.
    bool subsampled = c.h0 != 1 || c.v0 != 1;
    // The encoder left the MCU counter at the end of the picture; without a fresh capture the
    // decoder's blocks would be filed under rows below it.
    capture_ = Capture{};
    int components;
    std::vector<uint8_t> ours;
    ASSERT_TRUE(OurDecode(jpeg, subsampled, &components, &ours)) << JPEGErrorNo();
    std::vector<uint8_t> ref = ReferenceSamples(jpg, subsampled);
    ASSERT_EQ(ref.size(), ours.size());
    // With subsampling only luma is compared, since the two decoders may enlarge the chroma
    // differently.
    EXPECT_LE(subsampled ? MaxDiff(ours, ref, 3, 0) : MaxDiff(ours, ref), subsampled ? 1 : 2);
  }
}

}  // namespace
