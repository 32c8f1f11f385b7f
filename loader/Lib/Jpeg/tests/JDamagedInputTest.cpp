// Damaged pictures: a stream that ends before the picture is complete still decodes (the
// calls answer 1 and the rows decoded so far are kept), but the error number is left at
// "unexpected end of file" instead of reporting a sound picture; damaged restart markers are
// refused. The same outcome through memory, disk and image-library streams, at every kernel
// level.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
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
// `rowEnds` (memory only) gets, after each row of MCUs, the rows decoded and how far into
// the stream the decoder has read: no byte at or past that offset went into those rows.
Outcome Decode(const std::vector<uint8_t>& jpeg, Via via,
               std::vector<std::pair<int32_t, int32_t>>* rowEnds = nullptr) {
  Outcome r;
  std::vector<uint8_t> bytes = jpeg;
  static jpegtest::ScratchDir dir;  // one for the run: a folder per call costs more than the decoding
  // Exactly the picture's bytes: a byte more would be coded data to a cut picture.
  CMemoryFile memoryFile(std::max<long>(static_cast<long>(bytes.size()), 1));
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
      while (ok && row < h) {
        ok = BaselineDecompressorOneBlockLine(image, org, &row, 0) == 1;
        if (rowEnds && via == Via::Memory)
          rowEnds->emplace_back(std::min(row, h), JStream_Position(in));
      }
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
int SameRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width = kWidth) {
  size_t row = static_cast<size_t>(width) * 3;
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

// Pictures with and without restart intervals (every 4 MCUs, every row of MCUs; our own
// encoder's and the reference encoder's), cut at every byte of the coded data: a cut file is
// a cut file whether or not markers were due in the lost part. Every call answers 1, the
// error number is 10054, and every row whose coded bytes all came before the cut is the
// intact picture's, alike through memory, disk and image-library streams at every level.
// A restart marker's place holding anything else than the marker, or another marker, is
// damage: 10034.
TEST_F(JDamagedInput, CutPicturesKeepTheirRowsWithAndWithoutRestartMarkers) {
  constexpr int w = 48, h = 32;  // 3 x 2 MCUs of 16 x 16, 3 x 4 of 16 x 8
  std::vector<uint8_t> picture = jpegtest::MakePicture(w, h, 3, 11);
  jpegtest::ScratchDir dir;
  jpegtest::WritePnm(dir.Path("p.ppm"), w, h, 3, picture);
  struct Fixture {
    const char* name;
    std::vector<uint8_t> jpeg;
  };
  auto own = [&](int h0, int v0, uint16_t mcus, uint16_t rows) {
    EncodeOptions o = Sampling(h0, v0, 1, mcus);
    o.restartRows = rows;
    return jpegtest::EncodeBaseline(picture, w, h, o);
  };
  auto reference = [&](const char* sampling, const char* restart) {
    std::string out = dir.Path("r.jpg");
    if (jpegtest::Run({"cjpeg", "-quality", "85", "-sample", sampling, "-restart", restart,
                       "-outfile", out, dir.Path("p.ppm")}) != 0)
      return std::vector<uint8_t>{};
    return jpegtest::ReadFile(out);
  };
  const Fixture fixtures[] = {
      {"4:2:0 without restarts", own(2, 2, 0, 0)},
      {"4:2:0 restart every 4 MCUs", own(2, 2, 4, 0)},
      {"4:2:0 restart every MCU row", own(2, 2, 0, 1)},
      {"4:2:2 restart every 4 MCUs", own(2, 1, 4, 0)},
      {"reference encoder 4:2:2, restart every 4 MCUs", reference("2x1", "4B")},
      {"reference encoder 4:2:0, restart every MCU row", reference("2x2", "1")},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    ASSERT_FALSE(f.jpeg.empty());
    JKernel_SetLevel(JKernelPlain);
    std::vector<std::pair<int32_t, int32_t>> rowEnds;
    Outcome intact = Decode(f.jpeg, Via::Memory, &rowEnds);
    ASSERT_TRUE(intact.callsOk);
    ASSERT_EQ(intact.error, 10000);
    size_t data = LastScanData(f.jpeg);
    ASSERT_GT(data, 0u);
    size_t size = f.jpeg.size();
    const size_t half = data + (size - data) / 2;
    const size_t nine = data + (size - data) * 9 / 10;
    // Every cut through memory; through the files at 50 %, at 90 % and every 11th byte.
    for (size_t cut = data; cut < size - 2; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(size));
      std::vector<uint8_t> damaged(f.jpeg.begin(), f.jpeg.begin() + static_cast<long>(cut));
      int kept = 0;
      for (const auto& [rows, end] : rowEnds)
        if (static_cast<size_t>(end) <= cut)
          kept = rows;
      std::vector<Via> vias{Via::Memory};
      if (cut == half || cut == nine || (cut - data) % 11 == 0)
        vias.insert(vias.end(), {Via::DiskFile, Via::LibraryFile});
      Outcome plain;
      for (Via via : vias) {
        for (int level : Levels()) {
          JKernel_SetLevel(level);
          Outcome got = Decode(damaged, via);
          ASSERT_TRUE(got.callsOk) << "via " << static_cast<int>(via) << " level " << level;
          ASSERT_EQ(got.error, 10054) << "via " << static_cast<int>(via) << " level " << level;
          ASSERT_GE(SameRows(got.samples, intact.samples, w), kept)
              << "via " << static_cast<int>(via) << " level " << level;
          if (plain.samples.empty())
            plain = got;
          else
            ASSERT_TRUE(got.samples == plain.samples)
                << "via " << static_cast<int>(via) << " level " << level;
        }
      }
    }
    // Where a restart marker is due: another byte, another marker, the end-of-image marker.
    std::vector<size_t> rst = RestartMarkers(f.jpeg, data);
    if (rst.empty())
      continue;
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE("damaged marker " + std::to_string(kind));
      std::vector<uint8_t> damaged = f.jpeg;
      size_t at = rst[rst.size() / 2];
      if (kind == 0) {
        damaged[at] = 0x3C;
      } else if (kind == 1) {
        damaged[at + 1] = static_cast<uint8_t>(0xD0 + (damaged[at + 1] - 0xD0 + 2) % 8);
      } else {
        damaged.resize(at);
        damaged.insert(damaged.end(), {0xFF, 0xD9});
      }
      for (Via via : {Via::Memory, Via::DiskFile, Via::LibraryFile})
        for (int level : Levels()) {
          JKernel_SetLevel(level);
          Outcome got = Decode(damaged, via);
          EXPECT_FALSE(got.callsOk);
          EXPECT_EQ(got.error, 10034);
        }
    }
  }
}

// The pictures other programs write with runs of codes no table holds, checked in beside the
// image library's tests (cjpeg's 160 x 96 picture at 4:2:0, runs of 4, 16, 50 and 300 codes):
// without restart markers, a marker every row of MCUs, one every 8 MCUs.
std::string ForeignFixture(const std::string& name) {
  const char* source = std::getenv("ZEL_SOURCE_DIR");
  return std::string(source ? source : ".") + "/loader/Lib/Image/tests/fixtures/foreign/" + name;
}

// Whether the 16 x 16 MCU `mcu` (counted along the rows of MCUs) is alike in two RGB pictures.
bool SameMcu(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
             int mcu) {
  const int perRow = (width + 15) / 16;
  const int x0 = mcu % perRow * 16, y0 = mcu / perRow * 16;
  for (int y = y0; y < std::min(y0 + 16, height); ++y) {
    const size_t from = (static_cast<size_t>(y) * width + x0) * 3;
    const size_t count = static_cast<size_t>(std::min(16, width - x0)) * 3;
    if (from + count > a.size() || from + count > b.size() ||
        !std::equal(a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(from + count),
                    b.begin() + static_cast<long>(from)))
      return false;
  }
  return true;
}

// Damage decoded past whatever its length: every damaged file decodes whole through memory,
// disk and image-library streams at every level, the calls answering 1 with 10032 left (neither
// 10034 for a restart marker met early or late nor 10054 for data that ran out), alike
// everywhere. The MCUs whose bytes all came before the damage and every restart interval from
// the first marker after it are the undamaged picture's (max difference 0); what the decoder
// could not place in between is filled, never garbage past a restart marker.
TEST_F(JDamagedInput, RunsOfBadCodesAreDecodedPastWhateverTheirLengthAndTheirPlace) {
  constexpr int w = 160, h = 96, mcus = 10 * 6;
  const struct {
    const char* name;
    int interval;  // MCUs per restart interval; 0: none
  } layouts[] = {{"plain", 0}, {"rows", 10}, {"mcus8", 8}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    JKernel_SetLevel(JKernelPlain);
    const std::vector<uint8_t> source = jpegtest::ReadFile(ForeignFixture(std::string("damage-source-") + layout.name + ".jpg"));
    ASSERT_FALSE(source.empty());
    std::vector<std::pair<int32_t, int32_t>> rowEnds;
    const Outcome intact = Decode(source, Via::Memory, &rowEnds);
    ASSERT_TRUE(intact.callsOk);
    ASSERT_EQ(intact.error, 10000);
    const std::vector<size_t> markers = RestartMarkers(source, LastScanData(source));
    ASSERT_EQ(markers.empty(), layout.interval == 0);
    for (int run : {4, 16, 50, 300}) {
      SCOPED_TRACE(run);
      const std::vector<uint8_t> damaged = jpegtest::ReadFile(
          ForeignFixture("damaged-run" + std::to_string(run) + "-" + layout.name + ".jpg"));
      ASSERT_EQ(damaged.size(), source.size() + 4 * static_cast<size_t>(run));
      const size_t at = static_cast<size_t>(
          std::mismatch(source.begin(), source.end(), damaged.begin()).first - source.begin());
      // MCUs before the damage; MCUs from the first interval whose marker follows it.
      int before = 0, after = mcus;
      if (layout.interval) {
        const int interval = static_cast<int>(std::upper_bound(markers.begin(), markers.end(), at) - markers.begin());
        before = interval * layout.interval;
        after = (interval + 1) * layout.interval;
        ASSERT_LT(after, mcus);
      } else {
        for (const auto& [rows, end] : rowEnds)
          if (static_cast<size_t>(end) <= at)
            before = rows / 16 * (mcus / 6);
        ASSERT_GT(before, 0);
      }
      Outcome plain;
      for (Via via : {Via::Memory, Via::DiskFile, Via::LibraryFile})
        for (int level : Levels()) {
          SCOPED_TRACE("via " + std::to_string(static_cast<int>(via)) + " level " + std::to_string(level));
          JKernel_SetLevel(level);
          const Outcome got = Decode(damaged, via);
          EXPECT_TRUE(got.callsOk);
          EXPECT_EQ(got.error, 10032);
          for (int mcu = 0; mcu < mcus; ++mcu) {
            if (mcu < before || mcu >= after) {
              EXPECT_TRUE(SameMcu(got.samples, intact.samples, w, h, mcu)) << "MCU " << mcu;
            }
          }
          if (plain.samples.empty())
            plain = got;
          else
            EXPECT_TRUE(got.samples == plain.samples);
        }
      // The rest of the interval the damage began in is mid-grey.
      if (layout.interval) {
        const std::vector<uint8_t> grey(16 * 3, 128);
        EXPECT_TRUE(std::equal(grey.begin(), grey.end(),
                               plain.samples.begin() + ((after - 1) / 10 * 16 * w + (after - 1) % 10 * 16) * 3));
      }
    }
  }

  // What follows from the damage only where the damage came first: a cut file and a wrong or
  // missing restart number alone keep 10054 and 10034; after the bad codes they are more of it.
  const std::vector<uint8_t> rows = jpegtest::ReadFile(ForeignFixture("damage-source-rows.jpg"));
  const std::vector<uint8_t> bad = jpegtest::ReadFile(ForeignFixture("damaged-run16-rows.jpg"));
  ASSERT_FALSE(rows.empty());
  ASSERT_FALSE(bad.empty());
  const std::vector<size_t> rst = RestartMarkers(rows, LastScanData(rows));
  const std::vector<size_t> badRst = RestartMarkers(bad, LastScanData(bad));
  ASSERT_EQ(rst.size(), 5u);
  auto cut = [](std::vector<uint8_t> v, size_t at) {
    v.resize(at);
    return v;
  };
  auto renumbered = [](std::vector<uint8_t> v, size_t marker) {
    v[marker + 1] = static_cast<uint8_t>(0xD0 + (v[marker + 1] - 0xD0 + 4) % 8);
    return v;
  };
  auto without = [](std::vector<uint8_t> v, size_t marker) {
    v.erase(v.begin() + static_cast<long>(marker), v.begin() + static_cast<long>(marker) + 2);
    return v;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool callsOk;
    int error;
  } cases[] = {
      {"cut, no other damage", cut(rows, rst[3] + 40), true, 10054},
      {"wrong restart number, no other damage", renumbered(rows, rst[3]), false, 10034},
      {"missing restart marker, no other damage", without(rows, rst[3]), false, 10034},
      {"bad codes, then cut", cut(bad, badRst[3] + 40), true, 10032},
      {"bad codes, then a wrong restart number", renumbered(bad, badRst[3]), true, 10032},
      {"bad codes, then a missing restart marker", without(bad, badRst[3]), true, 10032},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (Via via : {Via::Memory, Via::DiskFile, Via::LibraryFile})
      for (int level : Levels()) {
        JKernel_SetLevel(level);
        const Outcome got = Decode(c.bytes, via);
        EXPECT_EQ(got.callsOk, c.callsOk);
        EXPECT_EQ(got.error, c.error);
      }
  }
}

// A file cut inside its headers has no picture to show: refused with 10024 at every cut
// from the start marker to the last byte of the scan header, through every stream (disk
// files at every fifth); one
// without a whole start marker with 10008 (the marker cannot be read).
TEST_F(JDamagedInput, PicturesCutInTheirHeadersAreRefused) {
  std::vector<uint8_t> jpeg =
      jpegtest::EncodeBaseline(jpegtest::MakePicture(32, 16, 3, 2), 32, 16, Sampling(2, 2, 1, 1));
  ASSERT_FALSE(jpeg.empty());
  size_t data = LastScanData(jpeg);
  for (size_t cut = 0; cut < data; ++cut) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
    for (Via via : {Via::Memory, Via::DiskFile, Via::LibraryFile}) {
      if (via == Via::DiskFile && cut % 5 != 0)
        continue;  // a file written for every fifth cut
      Outcome got = Decode(damaged, via);
      EXPECT_FALSE(got.callsOk);
      EXPECT_EQ(got.error, cut < 2 ? 10008 : 10024);
    }
  }
}

// Lossless pictures with a restart interval of whole rows cut at 50 % and 90 % alike.
TEST_F(JDamagedInput, CutLosslessPicturesWithRestartRowsReportTheUnexpectedEnd) {
  std::vector<uint8_t> picture = jpegtest::MakePicture(kWidth, kHeight, 3, 13);
  std::vector<uint8_t> rgb = picture;
  _JStream* in = JStream_CreateFromMemory(rgb.data(), static_cast<int32_t>(rgb.size()));
  EncodeOptions o;
  o.restartMcus = 4 * kWidth;  // every 4 rows
  std::vector<uint8_t> jpeg = jpegtest::EncodeFromStream(in, kWidth, kHeight, o, true, false);
  JStream_Delete(in);
  ASSERT_FALSE(jpeg.empty());
  size_t data = LastScanData(jpeg);
  ASSERT_FALSE(RestartMarkers(jpeg, data).empty());
  Outcome intact = Decode(jpeg, Via::Memory);
  ASSERT_EQ(intact.error, 10000);
  for (int percent : {50, 90}) {
    SCOPED_TRACE(percent);
    size_t cut = data + (jpeg.size() - data) * static_cast<size_t>(percent) / 100;
    std::vector<uint8_t> damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
    int kept = 4 * static_cast<int>(RestartMarkers(damaged, data).size());
    for (Via via : {Via::Memory, Via::DiskFile, Via::LibraryFile}) {
      Outcome got = Decode(damaged, via);
      EXPECT_TRUE(got.callsOk);
      EXPECT_EQ(got.error, 10054);
      EXPECT_GE(SameRows(got.samples, intact.samples), kept);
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
