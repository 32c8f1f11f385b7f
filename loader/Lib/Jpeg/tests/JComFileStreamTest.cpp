#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Image/CComDiskFile.h"
#include "Image/CMemoryFile.h"
#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JKernel.h"
#include "JOrgImage.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

class JComFileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  void TearDown() override { JPEGTerm(); }
};

// The picture of `jpeg` as our decoder reads it through a memory file of the image library.
bool DecodeThroughMemoryFile(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* header) {
  CMemoryFile file(static_cast<long>(jpeg.size()));
  file.Open(CComFile::modeReadWrite);
  file.Write(jpeg.data(), static_cast<int>(jpeg.size()));
  file.Seek(0, CComFile::seekStart);
  _JStream* s = JStream_CreateFromComFile(&file, JRead);
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetStream(image, s);
  bool ok = JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0);
  if (ok) {
    header->assign({static_cast<uint8_t>(image->size.width), static_cast<uint8_t>(image->size.height),
                    static_cast<uint8_t>(image->interleave)});
    for (int k = 1; k < image->numComponents; ++k)
      header->push_back(static_cast<uint8_t>(JStream_Position(image->components[k].stream) -
                                             image->components[k].scanOffset));
  }
  JCmpImage_EndDecompress(image);
  JCmpImage_Delete(image);
  JStream_Delete(s);
  return ok;
}

TEST_F(JComFileStream, ReadsSeparateScansThroughOneMemoryFile) {
  jpegtest::ScratchDir dir;
  std::string pnm = dir.Path("p.ppm");
  std::string jpg = dir.Path("p.jpg");
  jpegtest::WriteFile(dir.Path("s.txt"), {'0', ';', '1', ';', '2', ';'});
  jpegtest::WritePnm(pnm, 40, 24, 3, jpegtest::MakePicture(40, 24, 3));
  ASSERT_EQ(jpegtest::Run({"cjpeg", "-scans", dir.Path("s.txt"), "-outfile", jpg, pnm}), 0);
  std::vector<uint8_t> header;
  ASSERT_TRUE(DecodeThroughMemoryFile(jpegtest::ReadFile(jpg), &header)) << JPEGErrorNo();
  // Each further component reads from its own position, right after its own scan header.
  EXPECT_EQ(header, (std::vector<uint8_t>{40, 24, 0, 0, 0}));
}

TEST_F(JComFileStream, KeepsItsPositionWhenTheOwnerMovesTheFile) {
  CMemoryFile file(8);
  file.Open(CComFile::modeReadWrite);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  file.Write(bytes, 8);
  file.Seek(0, CComFile::seekStart);
  _JStream* s = JStream_CreateFromComFile(&file, JRead);
  EXPECT_EQ(JStream_ReadChar(s), 1);
  EXPECT_EQ(JStream_ReadChar(s), 2);
  file.Seek(6, CComFile::seekStart);  // the image library reads elsewhere in between
  EXPECT_EQ(JStream_ReadChar(s), 3);
  _JStream* clone = JStream_CreateFromStream(s);
  EXPECT_EQ(JStream_ReadChar(clone), 1);
  EXPECT_EQ(JStream_ReadChar(s), 4);
  JStream_Seek(s, 0, JSeekEnd);
  EXPECT_EQ(JStream_Position(s), 8);
  EXPECT_EQ(JStream_ReadChar(s), -1);
  JStream_Delete(clone);
  JStream_Delete(s);
}

TEST_F(JComFileStream, WritesAndEditsADiskFileInPlace) {
  jpegtest::ScratchDir dir;
  std::string jpg = dir.Path("p.jpg");
  jpegtest::EncodeOptions o;
  std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(jpegtest::MakePicture(48, 32, 3), 48, 32, o);
  ASSERT_FALSE(jpeg.empty());

  // Write the picture through a disk file of the image library.
  {
    CComDiskFile file(jpg.c_str());
    file.OpenOrCreate(CComFile::modeReadWrite);
    _JStream* s = JStream_CreateFromComFile(&file, JWrite);
    EXPECT_EQ(JStream_WriteBytes(s, jpeg.data(), static_cast<int32_t>(jpeg.size())),
              static_cast<int32_t>(jpeg.size()));
    EXPECT_EQ(JStream_WrittenBytes(s), static_cast<int32_t>(jpeg.size()));
    EXPECT_EQ(JStream_Size(s), static_cast<int32_t>(jpeg.size()));
    JStream_Delete(s);
    file.Close();
  }
  ASSERT_EQ(jpegtest::ReadFile(jpg), jpeg);
  ASSERT_EQ(jpegtest::Run({"djpeg", "-outfile", dir.Path("a.ppm"), jpg}), 0);
  std::vector<uint8_t> reference = jpegtest::ReadFile(dir.Path("a.ppm"));

  // Insert a segment, then grow it, through the disk file.
  for (int step = 0; step < 2; ++step) {
    CComDiskFile file(jpg.c_str());
    file.Open(CComFile::modeReadWrite);
    _JStream* s = JStream_CreateFromComFile(&file, JReadWrite);
    JCmpImage* image = JCmpImage_Create(JFF_JFIF);
    JCmpImage_SetStream(image, s);
    ASSERT_EQ(JCmpImage_BeginDecompress(image), 1) << JPEGErrorNo();
    std::vector<uint8_t> info(step == 0 ? 50 : 70, 0x5A);
    if (step == 0) {
      EXPECT_EQ(JCmpImage_ForceToWriiteAppXXMarker(image, info.data(), 50, 0xEC), 54);
    } else {
      int16_t change = 0;
      EXPECT_EQ(JCmpImage_ChangeAndWriteAppMaker(image, info.data(), 70, 0xEC, &change), 1);
      EXPECT_EQ(change, 20);
    }
    JCmpImage_EndDecompress(image);
    JCmpImage_Delete(image);
    JStream_Delete(s);
    file.Close();
    EXPECT_EQ(jpegtest::ReadFile(jpg).size(), jpeg.size() + (step == 0 ? 54 : 74));
    ASSERT_EQ(jpegtest::Run({"djpeg", "-outfile", dir.Path("b.ppm"), jpg}), 0);
    EXPECT_EQ(jpegtest::ReadFile(dir.Path("b.ppm")), reference);
  }
}

// An outside stream over bytes in memory that counts the calls reaching it, as a disk file
// would count system calls.
struct CountedBytes {
  std::vector<uint8_t> bytes;
  long pos = 0;
  int calls = 0;
  long dataStart = 0;
  int reads = 0;  // block reads from `dataStart` on, and seeks: a disk file's system calls
  int seeks = 0;
};

CountedBytes& Of(_JStream* s) { return *static_cast<CountedBytes*>(s->handle); }

_JStream* CountingStream(CountedBytes* file) {
  static const JStreamOps ops = {
      [](_JStream* s) {
        CountedBytes& f = Of(s);
        f.calls++;
        return f.pos < static_cast<long>(f.bytes.size()) ? static_cast<int>(f.bytes[f.pos++]) : -1;
      },
      [](_JStream*, int) { return -1; },
      [](_JStream* s, uint8_t** bytes, int32_t count) -> int32_t {
        CountedBytes& f = Of(s);
        f.calls++;
        f.reads += f.pos >= f.dataStart ? 1 : 0;
        if (!*bytes || count <= 0)
          return 0;
        int32_t n = static_cast<int32_t>(std::min<long>(count, static_cast<long>(f.bytes.size()) - f.pos));
        n = std::max(n, 0);
        std::copy_n(f.bytes.begin() + f.pos, n, *bytes);
        f.pos += n;
        return n;
      },
      [](_JStream*, const uint8_t*, int32_t) -> int32_t { return -1; },
      [](_JStream* s, int32_t offset, int whence) {
        CountedBytes& f = Of(s);
        f.calls++;
        f.seeks++;
        long base = whence == JSeekSet ? 0 : whence == JSeekCur ? f.pos : static_cast<long>(f.bytes.size());
        if (base + offset < 0)
          return -1;
        f.pos = base + offset;
        return 0;
      },
      [](_JStream*) { return 0; },
      [](_JStream*, int32_t) { return 0; },
      [](_JStream*, int32_t) { return -1; },
      [](_JStream* s) { return static_cast<int32_t>(Of(s).bytes.size()); },
      [](_JStream* s) { return static_cast<int32_t>(Of(s).pos); },
  };
  return JStream_CreateWithOps(file, JRead, &ops, nullptr);
}

// Encoding reads its samples from a file stream in whole rows whether or not the caller asks
// for the layout's buffer first: the same bytes as from memory, and a few calls per row of
// MCUs instead of a seek and a read for every row of every block. Lossless encoding reads
// row by row from the stream itself.
TEST_F(JComFileStream, EncodingFromAFileStreamReadsWholeRows) {
  const int w = 160, h = 96;  // 10 x 6 MCUs of 16 x 16
  std::vector<uint8_t> picture = jpegtest::MakePicture(w, h, 3, 4);
  jpegtest::EncodeOptions o;  // 4:2:0
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless" : "baseline");
    std::vector<uint8_t> copy = picture;
    _JStream* memory = JStream_CreateFromMemory(copy.data(), static_cast<int32_t>(copy.size()));
    std::vector<uint8_t> expected = jpegtest::EncodeFromStream(memory, w, h, o, lossless, false);
    JStream_Delete(memory);
    ASSERT_FALSE(expected.empty());
    if (!lossless) {
      ASSERT_EQ(expected, jpegtest::EncodeBaseline(picture, w, h, o));
    }
    for (bool prepare : {false, true}) {
      SCOPED_TRACE(prepare ? "with PrepareBuffer" : "without PrepareBuffer");
      CountedBytes file;
      file.bytes = picture;
      _JStream* s = CountingStream(&file);
      EXPECT_EQ(jpegtest::EncodeFromStream(s, w, h, o, lossless, prepare), expected)
          << JPEGErrorNo();
      JStream_Delete(s);
      if (!lossless) {
        EXPECT_LE(file.calls, 2 * 6 + 4);  // a seek and a read for each row of MCUs
      }
    }
  }
}

// Decoding reads the coded data in chunks of 64 KB, and a restart marker is read from the
// chunk like any other byte: a picture with restart markers costs the reads of one without
// (about its size / 64 KB), with no seek between, whatever the interval. The header is read
// in calls of a few bytes, each byte once. The samples are those of the picture from memory.
TEST_F(JComFileStream, RestartMarkersCostNoReadsOfTheirOwn) {
  const int w = 640, h = 480;  // 40 x 30 MCUs of 16 x 16
  std::vector<uint8_t> picture = jpegtest::MakePicture(w, h, 3, 8);
  struct Interval {
    const char* name;
    uint16_t mcus;
    uint16_t rows;
  };
  for (Interval interval : {Interval{"none", 0, 0}, Interval{"every MCU", 1, 0},
                            Interval{"every 4 MCUs", 4, 0}, Interval{"every MCU row", 0, 1}}) {
    SCOPED_TRACE(interval.name);
    jpegtest::EncodeOptions o;
    o.quality = 100;
    o.restartMcus = interval.mcus;
    o.restartRows = interval.rows;
    std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(picture, w, h, o);
    ASSERT_GT(jpeg.size(), 3u * 65536);
    size_t header = 0;  // where the coded data starts
    for (size_t i = 0; i + 3 < jpeg.size() && !header; ++i)
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
        header = i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    ASSERT_GT(header, 0u);
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(jpegtest::DecodeBaseline(jpeg, &width, &height, &components, &expected));
    for (int level : {static_cast<int>(JKernelPlain), JKernel_Best()}) {
      SCOPED_TRACE("level " + std::to_string(level));
      JKernel_SetLevel(level);
      CountedBytes file;
      file.bytes = jpeg;
      file.dataStart = static_cast<long>(header);
      _JStream* s = CountingStream(&file);
      std::vector<uint8_t> samples;
      EXPECT_TRUE(jpegtest::DecodeBaselineFrom(s, &width, &height, &components, &samples))
          << JPEGErrorNo();
      JStream_Delete(s);
      EXPECT_TRUE(samples == expected);
      EXPECT_LE(file.reads + file.seeks, static_cast<int>(jpeg.size() / 65536) + 3)
          << file.reads << " reads, " << file.seeks << " seeks";
      EXPECT_LE(file.calls - file.reads - file.seeks, static_cast<int>(header));
    }
    JKernel_SetLevel(JKernel_Best());
  }
}

// The window a row block brings reads the region's rows, and TermRead hands the caller's
// stream back.
TEST_F(JComFileStream, RowBlocksOfARegionComeFromItsRows) {
  const int w = 24, h = 20;
  CountedBytes file;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        file.bytes.push_back(static_cast<uint8_t>(10 * y + c));
  _JStream* s = CountingStream(&file);
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {s, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{w, h});
  JOrgImage_SetNumComponents(org, 3);
  JOrgImage_SetRegion(org, ImgRect{0, 4, w, 16});
  ASSERT_EQ(org->cls->Validate(org, 1), 1);
  ASSERT_EQ(org->cls->InitRead(org), 1);
  JSampleBlock* b = JSampleBlock_Create(3, ImgSize{16, 8});
  for (int y0 : {0, 8}) {
    ASSERT_EQ(org->cls->InitRowBlock(org, y0, 8), 1);
    EXPECT_EQ(JOrgImage_GetStreams(org)->streams[0]->kind, JSK_Window);
    b->x = 0;
    b->y = y0;
    ASSERT_EQ(org->cls->ReadBlock(org, b), 1) << JPEGErrorNo();
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 8; ++y)
        EXPECT_EQ(b->planes[c][y * 16 + 5], 10 * (4 + y0 + y) + c) << y0 << "," << y;
    ASSERT_EQ(org->cls->TermRowBlock(org), 1);
  }
  org->cls->TermRead(org);
  EXPECT_EQ(JOrgImage_GetStreams(org)->streams[0], s);
  JSampleBlock_Delete(b);
  JOrgImage_Delete(org);
  JStream_Delete(s);
}

}  // namespace
