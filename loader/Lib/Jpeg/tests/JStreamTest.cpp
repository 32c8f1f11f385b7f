#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JCodecFrame.h"
#include "JStream.h"
#include "JpegTestUtil.h"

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
