#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Image/CComDiskFile.h"
#include "Image/CMemoryFile.h"
#include "JCmpImage.h"
#include "JCodecFrame.h"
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

}  // namespace
