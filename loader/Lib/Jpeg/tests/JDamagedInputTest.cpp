// Damaged pictures: a stream that ends before the picture is complete still decodes (the
// calls answer 1 and the rows decoded so far are kept), but the error number is left at
// "unexpected end of file" instead of reporting a sound picture; damaged restart markers are
// refused. The same outcome through memory, disk and image-library streams, at every kernel
// level.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Image/CMemoryFile.h"
#include "JCmpImage.h"
#include "JCodecFixture.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JKernel.h"
#include "JOrgImage.h"
#include "JpegEncodeHelper.h"
#include "JpegTestUtil.h"

namespace {

using jpegtest::EncodeOptions;

constexpr int kWidth = 128;
constexpr int kHeight = 96;

std::vector<int> Levels() {
  std::vector<int> levels{JKernelPlain, JKernelVector};
  if (JKernel_Best() >= JKernelAvx2)
    levels.push_back(JKernelAvx2);
  return levels;
}

// Where the entropy-coded data of the last scan starts.
size_t LastScanData(const std::vector<uint8_t>& jpeg) {
  size_t sos = 0;
  for (size_t i = 0; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
      sos = i;
  return sos ? sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]) : 0;
}

// Offsets of the restart markers after `from`.
std::vector<size_t> RestartMarkers(const std::vector<uint8_t>& jpeg, size_t from) {
  std::vector<size_t> at;
  for (size_t i = from; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)
      at.push_back(i);
  return at;
}

enum class Via { Memory, DiskFile, LibraryFile };

struct Outcome {
  bool callsOk = false;
  int error = 0;
  std::vector<uint8_t> samples;
};

// Decodes the whole picture one MCU row (or, lossless, one band) per call, as the image
// library does, and notes whether every call answered 1 and the error number afterwards.
Outcome Decode(const std::vector<uint8_t>& jpeg, Via via) {
  Outcome r;
  std::vector<uint8_t> bytes = jpeg;
  jpegtest::ScratchDir dir;
  CMemoryFile memoryFile(static_cast<long>(bytes.size()) + 1);
  _JStream* in = nullptr;
  switch (via) {
    case Via::Memory:
      in = JStream_CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
      break;
    case Via::DiskFile:
      jpegtest::WriteFile(dir.Path("p.jpg"), bytes);
      in = JStream_CreateFromFile(dir.Path("p.jpg").c_str(), JRead);
      break;
    case Via::LibraryFile:
      memoryFile.Open(CComFile::modeReadWrite);
      memoryFile.Write(bytes.data(), static_cast<int>(bytes.size()));
      memoryFile.Seek(0, CComFile::seekStart);
      in = JStream_CreateFromComFile(&memoryFile, JRead);
      break;
  }
  JPEGClearError();
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetStream(image, in);
  bool ok = JCmpImage_BeginDecompress(image) == 1;
  bool lossless = ok && image->process == JP_Lossless;
  if (lossless) {
    JCmpImage_ChangeClass(image, JFF_ZOPH);
    image->colorSpace = JColorRGB;
  }
  ok = ok && JCmpImage_Prepare(image, 0) == 1;
  if (ok) {
    int w = static_cast<int>(image->size.width);
    int h = static_cast<int>(image->size.height);
    r.samples.assign(static_cast<size_t>(w) * h * image->numComponents, 0);
    _JStream* out = JStream_CreateFromMemory(r.samples.data(), static_cast<int32_t>(r.samples.size()));
    JOrgImage* org = JOrgImage_Create(IFF_Pixel);
    JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
    JOrgImage_SetSize(org, *JCmpImage_GetOverallSize(image));
    JOrgImage_SetNumComponents(org, image->numComponents);
    ok = org->cls->Validate(org, 1) == 1;
    int32_t row = 0;
    if (lossless) {
      ok = ok && LosslessDecompressor(image, org, &row) == 1;
    } else {
      ok = ok && org->cls->InitWrite(org, JP_Baseline, 8 * image->maxV) == 1;
      while (ok && row < h)
        ok = BaselineDecompressorOneBlockLine(image, org, &row, 0) == 1;
      org->cls->TermWrite(org);
    }
    JOrgImage_Delete(org);
    JStream_Delete(out);
  }
  r.callsOk = ok;
  r.error = JPEGErrorNo();
  JCmpImage_EndDecompress(image);
  JCmpImage_Delete(image);
  JStream_Delete(in);
  return r;
}

std::vector<uint8_t> EncodeLossless(std::vector<uint8_t> rgb, int w, int h) {
  _JStream* in = JStream_CreateFromMemory(rgb.data(), static_cast<int32_t>(rgb.size()));
  std::vector<uint8_t> jpeg = jpegtest::EncodeFromStream(in, w, h, EncodeOptions{}, true, false);
  JStream_Delete(in);
  return jpeg;
}

// A stored message as UTF-8 text.
std::string FromShiftJis(const char* text) {
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return "?";
  std::string in = text;
  std::string out(in.size() * 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size();
  size_t room = out.size();
  size_t done = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1))
    return "?";
  out.resize(out.size() - room);
  return out;
}

// Rows at the top of `a` that are the same in `b`.
int SameRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t row = static_cast<size_t>(kWidth) * 3;
  int n = 0;
  while (static_cast<size_t>(n + 1) * row <= std::min(a.size(), b.size()) &&
         std::equal(a.begin() + static_cast<long>(n * row), a.begin() + static_cast<long>((n + 1) * row),
                    b.begin() + static_cast<long>(n * row)))
    ++n;
  return n;
}

class JDamagedInput : public jpegtest::CodecTest {};

struct Case {
  const char* name;
  EncodeOptions options;
  bool lossless;
  // Damages the stream; `data` is where the last scan's coded data starts.
  std::function<void(std::vector<uint8_t>&, size_t data)> damage;
  Via via;
  bool callsOk;
  int error;
  int minSameRows;  // rows at the top decoded as in the intact picture
};

EncodeOptions Sampling(int h0, int v0, int interleave = 1, uint16_t restartMcus = 0) {
  EncodeOptions o;
  o.h0 = h0;
  o.v0 = v0;
  o.interleave = interleave;
  o.restartMcus = restartMcus;
  return o;
}

void Keep(std::vector<uint8_t>&, size_t) {}
// The file cut in the middle of the coded data: no end-of-image marker.
void CutInHalf(std::vector<uint8_t>& v, size_t data) { v.resize(data + (v.size() - data) / 2); }
// The coded data stops at a third, and the end-of-image marker follows at once.
void ScanStopsEarly(std::vector<uint8_t>& v, size_t data) {
  v.resize(data + (v.size() - data) / 3);
  v.insert(v.end(), {0xFF, 0xD9});
}
// One restart interval loses the second half of its coded bytes; the marker stays.
void IntervalCutShort(std::vector<uint8_t>& v, size_t data) {
  std::vector<size_t> rst = RestartMarkers(v, data);
  ASSERT_GE(rst.size(), 3u);
  size_t from = rst[0] + 2 + (rst[1] - rst[0] - 2) / 2;
  v.erase(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(rst[1]));
}
// A restart marker with the wrong number.
void WrongRestartNumber(std::vector<uint8_t>& v, size_t data) {
  std::vector<size_t> rst = RestartMarkers(v, data);
  ASSERT_GE(rst.size(), 2u);
  v[rst[1] + 1] = 0xD5;
}

TEST_F(JDamagedInput, CutPicturesDecodeButReportTheUnexpectedEnd) {
  const Case cases[] = {
      {"intact 4:2:0", Sampling(2, 2), false, Keep, Via::Memory, true, 10000, kHeight},
      {"intact 4:2:0 on disk", Sampling(2, 2), false, Keep, Via::DiskFile, true, 10000, kHeight},
      {"intact 4:2:2 one scan per component", Sampling(2, 1, 0), false, Keep, Via::Memory, true,
       10000, kHeight},
      {"intact with restarts", Sampling(2, 1, 1, 3), false, Keep, Via::Memory, true, 10000,
       kHeight},
      {"intact with restarts on disk", Sampling(2, 1, 1, 3), false, Keep, Via::DiskFile, true,
       10000, kHeight},
      {"intact with restarts in a library file", Sampling(2, 2, 1, 5), false, Keep,
       Via::LibraryFile, true, 10000, kHeight},
      {"intact 4:2:2 one scan per component on disk", Sampling(2, 1, 0), false, Keep,
       Via::DiskFile, true, 10000, kHeight},
      {"intact 4:2:0 one scan per component in a library file", Sampling(2, 2, 0), false, Keep,
       Via::LibraryFile, true, 10000, kHeight},
      {"cut in half", Sampling(2, 2), false, CutInHalf, Via::Memory, true, 10054, 16},
      {"cut in half on disk", Sampling(2, 2), false, CutInHalf, Via::DiskFile, true, 10054, 16},
      {"cut in half in a library file", Sampling(2, 2), false, CutInHalf, Via::LibraryFile, true,
       10054, 16},
      {"cut 4:2:2", Sampling(2, 1), false, CutInHalf, Via::Memory, true, 10054, 16},
      {"cut in the last of the scans per component", Sampling(2, 1, 0), false, CutInHalf,
       Via::Memory, true, 10054, 0},
      {"scan data stops early", Sampling(2, 2), false, ScanStopsEarly, Via::Memory, true, 10054,
       16},
      {"scan data stops early on disk", Sampling(2, 2), false, ScanStopsEarly, Via::DiskFile,
       true, 10054, 16},
      {"restart interval cut short", Sampling(2, 1, 1, 3), false, IntervalCutShort, Via::Memory,
       true, 10054, 0},
      {"wrong restart marker", Sampling(2, 1, 1, 3), false, WrongRestartNumber, Via::Memory,
       false, 10034, 0},
      {"restart interval cut short on disk", Sampling(2, 1, 1, 3), false, IntervalCutShort,
       Via::DiskFile, true, 10054, 0},
      {"wrong restart marker in a library file", Sampling(2, 1, 1, 3), false, WrongRestartNumber,
       Via::LibraryFile, false, 10034, 0},
      {"intact lossless", EncodeOptions{}, true, Keep, Via::Memory, true, 10000, kHeight},
      {"cut lossless", EncodeOptions{}, true, CutInHalf, Via::Memory, true, 10054, 16},
      {"cut lossless on disk", EncodeOptions{}, true, CutInHalf, Via::DiskFile, true, 10054, 16},
  };
  std::vector<uint8_t> picture = jpegtest::MakePicture(kWidth, kHeight, 3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JKernel_SetLevel(JKernelPlain);
    std::vector<uint8_t> jpeg = c.lossless ? EncodeLossless(picture, kWidth, kHeight)
                                           : jpegtest::EncodeBaseline(picture, kWidth, kHeight, c.options);
    ASSERT_FALSE(jpeg.empty());
    Outcome intact = Decode(jpeg, Via::Memory);
    ASSERT_TRUE(intact.callsOk);
    ASSERT_EQ(intact.error, 10000);
    std::vector<uint8_t> damaged = jpeg;
    size_t data = LastScanData(jpeg);
    ASSERT_GT(data, 0u);
    c.damage(damaged, data);
    Outcome plain;
    for (int level : Levels()) {
      SCOPED_TRACE("level " + std::to_string(level));
      JKernel_SetLevel(level);
      Outcome got = Decode(damaged, c.via);
      EXPECT_EQ(got.callsOk, c.callsOk);
      EXPECT_EQ(got.error, c.error);
      EXPECT_GE(SameRows(got.samples, intact.samples), c.minSameRows);
      if (level == JKernelPlain)
        plain = got;
      else
        EXPECT_EQ(got.samples, plain.samples);
    }
  }
}

// The error number of a cut picture is the message table's "unexpected end of file", and
// the next sound picture starts from a clean state.
TEST_F(JDamagedInput, TheNextSoundPictureIsNotTaintedByTheLastCutOne) {
  std::vector<uint8_t> jpeg =
      jpegtest::EncodeBaseline(jpegtest::MakePicture(kWidth, kHeight, 3, 5), kWidth, kHeight, Sampling(2, 2));
  ASSERT_FALSE(jpeg.empty());
  std::vector<uint8_t> cut = jpeg;
  CutInHalf(cut, LastScanData(jpeg));
  EXPECT_EQ(Decode(cut, Via::Memory).error, 10054);
  EXPECT_EQ(FromShiftJis(JPEGErrorMessage(10054)), "予期せぬうちにファイルが終わりました");
  // The other text with the same leading character (whose second byte is a backslash).
  EXPECT_EQ(FromShiftJis(JPEGErrorMessage(10019)), "ロスレス予測器の値が無効です");
  EXPECT_EQ(Decode(jpeg, Via::Memory).error, 10000);
}

// Coded data larger than the decoder's read-ahead from a file: chunks join without losing or
// doubling a byte (stuffed bytes and markers at chunk ends included), with and without
// restart intervals.
TEST_F(JDamagedInput, LargePicturesReadAlikeFromFilesAndMemory) {
  const int w = 640, h = 480;
  std::vector<uint8_t> picture = jpegtest::MakePicture(w, h, 3, 8);
  for (uint16_t restart : {0, 1, 7}) {
    SCOPED_TRACE(restart);
    EncodeOptions o = Sampling(2, 2, 1, restart);
    o.quality = 100;
    std::vector<uint8_t> jpeg = jpegtest::EncodeBaseline(picture, w, h, o);
    ASSERT_GT(jpeg.size(), 3u * 65536);
    Outcome memory = Decode(jpeg, Via::Memory);
    ASSERT_TRUE(memory.callsOk);
    ASSERT_EQ(memory.error, 10000);
    for (Via via : {Via::DiskFile, Via::LibraryFile}) {
      Outcome file = Decode(jpeg, via);
      EXPECT_TRUE(file.callsOk);
      EXPECT_EQ(file.error, 10000);
      EXPECT_TRUE(file.samples == memory.samples);
    }
  }
}

}  // namespace
