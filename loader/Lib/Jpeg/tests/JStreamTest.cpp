#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JOrgImage.h"
#include "JStream.h"
#include "JpegTestUtil.h"
#include "Image/MemBlock.h"

namespace {

struct StreamDeleter {
  void operator()(_JStream* s) const { JStream_Delete(s); }
};
using StreamPtr = std::unique_ptr<_JStream, StreamDeleter>;

TEST(JStream, MemorySeekReadNarrow) {
  uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  StreamPtr s(JStream_CreateFromMemory(block, 10));
  JPEGClearError();
  EXPECT_EQ(JStream_Seek(s.get(), 10, JSeekSet), -1);
  EXPECT_EQ(JPEGErrorNo(), 10006);
  EXPECT_EQ(JStream_Seek(s.get(), 0, JSeekEnd), 0);
  EXPECT_EQ(JStream_ReadChar(s.get()), 9);
  EXPECT_EQ(JStream_ReadChar(s.get()), -1);
  EXPECT_EQ(JStream_Seek(s.get(), 5, JSeekSet), 0);
  uint8_t out[20];
  uint8_t* p = out;
  EXPECT_EQ(JStream_ReadBytes(s.get(), &p, 20), 5);
  EXPECT_EQ(out[0], 5);
  // Zero-copy read points into the block.
  JStream_Seek(s.get(), 2, JSeekSet);
  uint8_t* z = nullptr;
  EXPECT_EQ(JStream_ReadBytes(s.get(), &z, 3), 3);
  EXPECT_EQ(z, block + 2);

  EXPECT_EQ(JStream_Narrow(s.get(), 3), 0);
  EXPECT_EQ(JStream_Position(s.get()), 0);
  EXPECT_EQ(JStream_Size(s.get()), 7);
  EXPECT_EQ(JStream_ReadChar(s.get()), 3);
  EXPECT_EQ(JStream_Narrow(s.get(), 8), -1);
  EXPECT_EQ(JPEGErrorNo(), 10041);

  JStream_Seek(s.get(), 0, JSeekSet);
  uint16_t v16;
  EXPECT_EQ(JStream_Read16(s.get(), &v16), 2);
  EXPECT_EQ(v16, 0x0304);
  uint32_t v32;
  EXPECT_EQ(JStream_Read32(s.get(), &v32), 4);
  EXPECT_EQ(v32, 0x05060708u);
  EXPECT_EQ(JStream_Read32(s.get(), &v32), -1);
}

TEST(JStream, ExtensibleGrowsAndMerges) {
  StreamPtr s(JStream_CreateExtensibleMemory(16, 4096));
  std::vector<uint8_t> data(20);
  for (int i = 0; i < 20; ++i)
    data[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(JStream_WriteBytes(s.get(), data.data(), 20), 20);
  EXPECT_EQ(s->capacity, 4112);
  EXPECT_EQ(JStream_WrittenBytes(s.get()), 20);
  uint16_t v = 0xABCD;
  EXPECT_EQ(JStream_Write16(s.get(), &v), 2);

  uint8_t target[64] = {};
  StreamPtr t(JStream_CreateFromMemory(target, 64));
  EXPECT_EQ(JStream_Merge(s.get(), t.get()), 0);
  EXPECT_EQ(JStream_Position(t.get()), 22);  // exactly the bytes written
  EXPECT_EQ(target[0], 1);
  EXPECT_EQ(target[19], 20);
  EXPECT_EQ(target[20], 0xAB);
  EXPECT_EQ(target[21], 0xCD);

  // Seeking past the end grows the block.
  EXPECT_EQ(JStream_Seek(s.get(), 9000, JSeekSet), 0);
  EXPECT_GE(s->capacity, 9001);
  EXPECT_EQ(JStream_Position(s.get()), 9000);
}

// Installs an allocation hook for one scope: it sees every request and fails those it says.
struct HookScope {
  explicit HookScope(MemFailureHook hook) { MemSetFailureHook(std::move(hook)); }
  ~HookScope() { MemSetFailureHook(nullptr); }
};

// Written a step at a time, the block keeps the size it is asked for, while the copies behind
// it stay few: a block reallocated per step would copy the data thousands of times.
TEST(JStream, ExtensibleGrowsByItsStepWithFewCopies) {
  StreamPtr s(JStream_CreateExtensibleMemory(16, 16));
  size_t requests = 0;
  HookScope hook([&](size_t) {
    ++requests;
    return false;
  });
  const int total = 1 << 20;
  for (int i = 0; i < total; ++i)
    ASSERT_EQ(JStream_WriteChar(s.get(), (i * 7) & 0xFF), (i * 7) & 0xFF) << i;
  // The size seen by callers grew by exactly one step at a time.
  EXPECT_EQ(s->capacity, total);
  EXPECT_EQ(JStream_Size(s.get()), total);
  EXPECT_EQ(JStream_WrittenBytes(s.get()), total);
  EXPECT_LE(requests, 40u);
  for (int i = 0; i < total; i += 4099)
    ASSERT_EQ(s->base[i], static_cast<uint8_t>(i * 7)) << i;
}

// Short of memory for the reserve, the block grows by exactly what was asked; short of that
// too, the write fails and what was written stays.
TEST(JStream, ExtensibleGrowthWhenMemoryIsShort) {
  StreamPtr s(JStream_CreateExtensibleMemory(1000, 1000));
  std::vector<uint8_t> data(1000, 0x5A);
  ASSERT_EQ(JStream_WriteBytes(s.get(), data.data(), 1000), 1000);
  {
    HookScope hook([](size_t n) { return n > 2000; });
    EXPECT_EQ(JStream_WriteBytes(s.get(), data.data(), 1000), 1000);
    EXPECT_EQ(s->capacity, 2000);
  }
  {
    HookScope hook([](size_t) { return true; });
    EXPECT_EQ(JStream_WriteBytes(s.get(), data.data(), 1000), -1);
  }
  EXPECT_EQ(s->capacity, 2000);
  EXPECT_EQ(JStream_WrittenBytes(s.get()), 2000);
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(s->base[i], 0x5A) << i;
  // With memory back, the stream goes on where it stopped.
  EXPECT_EQ(JStream_WriteBytes(s.get(), data.data(), 10), 10);
  EXPECT_EQ(JStream_WrittenBytes(s.get()), 2010);
}

TEST(JStream, FileTempCloneAndCopy) {
  jpegtest::ScratchDir dir;
  std::string path = dir.Path("a.bin");
  JPEGClearError();
  EXPECT_EQ(JStream_CreateFromFile(dir.Path("missing/x").c_str(), JRead), nullptr);
  EXPECT_EQ(JPEGErrorNo(), 10005);

  StreamPtr w(JStream_CreateFromFile(path.c_str(), JWrite));
  ASSERT_TRUE(w);
  const uint8_t bytes[] = "0123456789";
  EXPECT_EQ(JStream_WriteBytes(w.get(), bytes, 10), 10);
  EXPECT_EQ(JStream_Size(w.get()), 10);
  EXPECT_EQ(JStream_MakeSpace(w.get(), 16), 0);
  EXPECT_EQ(JStream_Size(w.get()), 16);
  w.reset();

  StreamPtr r(JStream_CreateFromFile(path.c_str(), JRead));
  ASSERT_TRUE(r);
  uint8_t* z = nullptr;
  EXPECT_EQ(JStream_ReadBytes(r.get(), &z, 4), 0);  // zero-copy without a read buffer
  EXPECT_EQ(JPEGErrorNo(), 10004);
  ASSERT_EQ(JStream_SetBuffer(r.get(), 4), 1);
  z = nullptr;
  EXPECT_EQ(JStream_ReadBytes(r.get(), &z, 100), 4);  // bounded by the read buffer
  EXPECT_EQ(std::memcmp(z, "0123", 4), 0);

  StreamPtr clone(JStream_CreateFromStream(r.get()));
  ASSERT_TRUE(clone);
  EXPECT_EQ(JStream_ReadChar(clone.get()), '0');
  EXPECT_EQ(JStream_ReadChar(r.get()), '4');

  StreamPtr temp(JStream_CreateTempFile());
  ASSERT_TRUE(temp);
  std::string tempName = temp->fileName;
  JStream_Seek(r.get(), 0, JSeekSet);
  EXPECT_EQ(JStream_Copy(r.get(), temp.get(), 0), 16);
  EXPECT_EQ(JStream_Size(temp.get()), 16);
  temp.reset();
  EXPECT_TRUE(jpegtest::ReadFile(tempName).empty());  // removed with its stream

  // Windows cannot be cloned.
  uint8_t buf[8];
  StreamPtr win(JStream_CreateFileBuffer(r.get(), buf, 8, 0));
  EXPECT_EQ(JStream_CreateFromStream(win.get()), nullptr);
  EXPECT_EQ(JPEGErrorNo(), 10001);
}

// A file stream keeps where its file stands as its own operations move it: after reads (also
// short ones at the end), writes, byte reads and writes, seeks from the start, the current
// place and the end, making space and narrowing, its position is the file's own.
TEST(JStream, FileStreamKnowsWhereItsFileStands) {
  jpegtest::ScratchDir dir;
  std::string path = dir.Path("p.bin");
  StreamPtr w(JStream_CreateFromFile(path.c_str(), JWrite));
  ASSERT_TRUE(w);
  FILE* f = static_cast<FILE*>(w->handle);
  auto same = [&](_JStream* s, const char* after) {
    EXPECT_EQ(JStream_Position(s), std::ftell(static_cast<FILE*>(s->handle))) << after;
  };
  const uint8_t bytes[] = "0123456789abcdef";
  JStream_WriteBytes(w.get(), bytes, 16);
  same(w.get(), "write");
  JStream_WriteChar(w.get(), 'x');
  same(w.get(), "byte written");
  EXPECT_EQ(JStream_Seek(w.get(), 4, JSeekSet), 0);
  same(w.get(), "seek from the start");
  EXPECT_EQ(JStream_Seek(w.get(), 4, JSeekSet), 0);  // where it stands: nothing to do
  JStream_WriteBytes(w.get(), bytes, 3);
  same(w.get(), "write after a seek");
  EXPECT_EQ(JStream_Seek(w.get(), 2, JSeekCur), 0);
  same(w.get(), "seek from the current place");
  EXPECT_EQ(JStream_Seek(w.get(), -1, JSeekEnd), 0);
  same(w.get(), "seek from the end");
  EXPECT_EQ(JStream_Seek(w.get(), 3, JSeekSet), 0);
  same(w.get(), "seek from the start again");
  EXPECT_EQ(JStream_MakeSpace(w.get(), 32), 0);
  same(w.get(), "space made");
  EXPECT_EQ(JStream_Narrow(w.get(), 5), 0);
  same(w.get(), "narrowed");
  EXPECT_EQ(JStream_Seek(w.get(), 0, JSeekSet), 0);
  EXPECT_EQ(std::ftell(f), 5);
  w.reset();

  StreamPtr r(JStream_CreateFromFile(path.c_str(), JRead));
  ASSERT_TRUE(r);
  EXPECT_EQ(JStream_ReadChar(r.get()), '0');
  same(r.get(), "byte read");
  uint8_t buf[64];
  uint8_t* p = buf;
  EXPECT_EQ(JStream_ReadBytes(r.get(), &p, 64), 31);  // short at the end
  same(r.get(), "short read");
  EXPECT_EQ(JStream_ReadChar(r.get()), -1);
  same(r.get(), "byte read at the end");
  // A seek to where it stands after the end leaves the end behind: reading starts again.
  EXPECT_EQ(JStream_Seek(r.get(), 32, JSeekSet), 0);
  EXPECT_EQ(JStream_Seek(r.get(), 1, JSeekSet), 0);
  EXPECT_EQ(JStream_ReadChar(r.get()), '1');
  same(r.get(), "read after the end");
}

// Decodes the JPEG file named by JSTREAM_DECODE_JPEG into the file JSTREAM_DECODE_OUT, both
// through named file streams: run alone by the test below, under strace.
TEST(JStream, DISABLED_DecodeFileToFile) {
  const char* in = std::getenv("JSTREAM_DECODE_JPEG");
  const char* out = std::getenv("JSTREAM_DECODE_OUT");
  ASSERT_TRUE(in && out);
  JPEGInit(1);
  JPEGClearError();
  _JStream* src = JStream_CreateFromFile(in, JRead);
  _JStream* dst = JStream_CreateFromFile(out, JWrite);
  ASSERT_TRUE(src && dst);
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, src);
  ASSERT_TRUE(JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0));
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {dst, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, image->size);
  JOrgImage_SetNumComponents(org, 3);
  ASSERT_TRUE(org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, 8 * image->maxV));
  int32_t row = 0;
  bool ok = true;
  while (ok && row < static_cast<int32_t>(image->size.height))
    ok = BaselineDecompressorOneBlockLine(image, org, &row, 0);
  org->cls->TermWrite(org);
  JCmpImage_EndDecompress(image);
  EXPECT_TRUE(ok);
  EXPECT_EQ(JPEGErrorNo(), JE_None);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(src);
  JStream_Delete(dst);
  JPEGTerm();
}

// A picture decoded from a file into a file writes its rows a row of MCUs at a time, each
// after a seek to where the last one ended: those seeks, and every other step, ask the system
// for no file position (strace counts the position calls of the whole run).
TEST(JStream, DecodingIntoAFileAsksForNoPositionPerRow) {
  jpegtest::ScratchDir dir;
  const int w = 320, h = 1024;  // 64 rows of MCUs at 4:2:0
  jpegtest::WritePnm(dir.Path("p.ppm"), w, h, 3, jpegtest::MakePicture(w, h, 3));
  ASSERT_EQ(jpegtest::Run({"cjpeg", "-sample", "2x2", "-outfile", dir.Path("p.jpg"), dir.Path("p.ppm")}), 0);
  ASSERT_EQ(jpegtest::Run({"strace", "-V"}, dir.Path("version.txt")), 0) << "strace is needed";
  ::setenv("JSTREAM_DECODE_JPEG", dir.Path("p.jpg").c_str(), 1);
  ::setenv("JSTREAM_DECODE_OUT", dir.Path("p.rgb").c_str(), 1);
  // (The leak checker of the sanitizer build cannot run under a tracer.)
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanBefore = asan ? asan : "";
  ::setenv("ASAN_OPTIONS", (asanBefore.empty() ? "" : asanBefore + ":").append("detect_leaks=0").c_str(), 1);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  ASSERT_EQ(jpegtest::Run({"strace", "-e", "trace=lseek", "-o", dir.Path("calls.txt"), self,
                           "--gtest_also_run_disabled_tests", "--gtest_filter=JStream.DISABLED_DecodeFileToFile"},
                          dir.Path("child.txt")),
            0);
  ::unsetenv("JSTREAM_DECODE_JPEG");
  ::unsetenv("JSTREAM_DECODE_OUT");
  if (asan)
    ::setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
  else
    ::unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(jpegtest::ReadFile(dir.Path("p.rgb")).size(), static_cast<size_t>(w) * h * 3);
  const std::vector<uint8_t> calls = jpegtest::ReadFile(dir.Path("calls.txt"));
  const std::string text(calls.begin(), calls.end());
  int seeks = 0;
  for (size_t at = text.find("lseek("); at != std::string::npos; at = text.find("lseek(", at + 1))
    ++seeks;
  EXPECT_LE(seeks, 2) << text;
}

TEST(JStream, WindowMapsReadsAndWritesBack) {
  jpegtest::ScratchDir dir;
  std::string path = dir.Path("w.bin");
  jpegtest::WriteFile(path, std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17});
  FILE* f = std::fopen(path.c_str(), "rb+");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  StreamPtr file(JStream_CreateFromFile(path.c_str(), JRead));
  uint8_t buffer[4];
  StreamPtr win(JStream_CreateFileBuffer(file.get(), buffer, 4, 0));
  EXPECT_EQ(JStream_MapFileBuffer(win.get(), 6, 4), 1);  // two bytes beyond the end: zeros
  EXPECT_EQ(buffer[0], 16);
  EXPECT_EQ(buffer[1], 17);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(JStream_MapFileBuffer(win.get(), 0, 5), 0);  // longer than the buffer
  EXPECT_EQ(JStream_MapFileBuffer(win.get(), 2, 3), 1);
  EXPECT_EQ(JStream_Position(win.get()), 2);
  EXPECT_EQ(JStream_Seek(win.get(), 3, JSeekSet), 0);  // file offset 3 inside the window
  EXPECT_EQ(JStream_ReadChar(win.get()), 13);
  JPEGClearError();
  EXPECT_EQ(JStream_Seek(win.get(), 0, JSeekEnd), -1);
  EXPECT_EQ(JPEGErrorNo(), 10001);
}

TEST(JStream, HuffmanBitsStuffingAndMarkers) {
  uint8_t out[16] = {};
  StreamPtr w(JStream_CreateFromMemory(out, 16));
  JSetHuffBitStream(w.get());
  WriteHuffBits(0xFF, 8);
  EXPECT_EQ(JStream_Position(w.get()), 2);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x00);
  WriteHuffBits(0x5, 3);  // 101
  JStream_FlushBits(w.get());
  EXPECT_EQ(out[2], 0xBF);
  EXPECT_EQ(JStream_Position(w.get()), 3);
  WriteHuffBitsX2(0x1, 1, 0x7F, 7);  // 1 then 1111111 = 0xFF, stuffed
  EXPECT_EQ(out[3], 0xFF);
  EXPECT_EQ(out[4], 0x00);

  // Reading across FF 00 yields FF; at FF D9 zero bits are fed and the marker stays.
  for (bool mem : {false, true}) {
    uint8_t in[] = {0xA5, 0xFF, 0x00, 0xC3, 0xFF, 0xD9};
    StreamPtr r(JStream_CreateFromMemory(in, sizeof in));
    JSetHuffBitStream(r.get());
    auto read = mem ? ReadHuffBitsFromMem : ReadHuffBits;
    EXPECT_EQ(read(4), 0xA);
    EXPECT_EQ(read(12), 0x5FF);
    EXPECT_EQ(read(8), 0xC3);
    EXPECT_EQ(read(16), 0);
    JStream_DiscardStuffedBits(r.get());
    EXPECT_EQ(JStream_ReadChar(r.get()), 0xFF);
    EXPECT_EQ(JStream_ReadChar(r.get()), 0xD9);
  }
  JSetHuffBitStream(nullptr);
}

}  // namespace
