// Hostile pictures: cut short, looping directory chains, counts and offsets far beyond the
// bytes held. Run under AddressSanitizer and UndefinedBehaviorSanitizer: a read outside the
// picture fails the test even when the result looks right.

#include "CExifDecoder.h"
#include "TiffBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <variant>
#include <string>
#include <vector>

using namespace zel;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ints = std::vector<std::int32_t>;

// Decodes from a heap block of exactly the picture's size, so that AddressSanitizer sees
// any read past its end.
CExifDecoder::Result Decode(const Bytes& picture, std::vector<ExifRow>& rows,
                            CExifDecoder::Limits limits = {}) {
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[picture.size() ? picture.size() : 1]);
  std::copy(picture.begin(), picture.end(), exact.get());
  CExifDecoder decoder(limits);
  return decoder.Decode({exact.get(), picture.size()}, rows);
}

std::vector<ExifRow> DecodeExactOk(const Bytes& picture) {
  std::vector<ExifRow> rows;
  EXPECT_EQ(Decode(picture, rows), CExifDecoder::Result::Decoded);
  return rows;
}

// Number of elements of an array value (of any element type).
std::size_t ArraySize(const ExifValue& value) {
  return std::visit(
      [](const auto& v) -> std::size_t {
        if constexpr (requires { v.size(); } && !std::is_same_v<std::decay_t<decltype(v)>, std::string>)
          return v.size();
        else
          return std::size_t(-1);
      },
      value);
}

class Hostile : public ::testing::TestWithParam<ByteOrder> {};

// A directory of every kind of value, chained, with Exif and GPS directories.
Bytes RichTiff(ByteOrder order) {
  TiffBuilder b(order);
  const int ifd0 = b.Directory(), ifd1 = b.Directory(), exif = b.Directory(), gps = b.Directory();
  b.Ascii(ifd0, 271, "Vellmar Optics");
  b.Entry(ifd0, 258, 3, 3, {8, 8, 8});
  b.Entry(ifd0, 273, 4, 3, {1, 2, 3});
  b.Rational(ifd0, 282, {{72, 1}});
  b.Pointer(ifd0, 34665, exif);
  b.Pointer(ifd0, 34853, gps);
  b.Short(ifd1, 259, 6);
  b.Long(ifd1, 513, 4000);
  b.Chain(ifd0, ifd1);
  b.Undefined(exif, 37500, Bytes(40, 0xAB));
  b.Undefined(exif, 41730, {2, 0, 2, 0, 0, 1, 1, 2});
  b.Rational(exif, 37380, {{1, 3}}, 10);
  b.Short(exif, 37385, 0x19);
  b.Ascii(exif, 36867, "2024:01:02 03:04:05");
  b.Rational(gps, 2, {{51, 1}, {30, 1}, {0, 1}});
  b.Entry(gps, 5, 1, 1, {1});
  return b.Build();
}

TEST_P(Hostile, EveryTruncationDecodesCleanly) {
  const Bytes tiff = RichTiff(GetParam());
  const Bytes jpeg = TiffBuilder::Jpeg(tiff);
  const std::size_t full = DecodeExactOk(tiff).size();
  ASSERT_EQ(full, 15u);
  for (const Bytes* source : {&tiff, &jpeg}) {
    for (std::size_t n = 0; n <= source->size(); ++n) {
      Bytes cut(source->begin(), source->begin() + n);
      std::vector<ExifRow> rows;
      auto result = Decode(cut, rows);
      ASSERT_NE(result, CExifDecoder::Result::Refused) << n;
      EXPECT_LE(rows.size(), full) << n;
    }
  }
}

TEST_P(Hostile, EveryByteFlippedDecodesCleanly) {
  const Bytes tiff = RichTiff(GetParam());
  for (std::size_t i = 0; i < tiff.size(); ++i) {
    for (std::uint8_t value : {std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(0x7F)}) {
      Bytes bad = tiff;
      bad[i] = value;
      std::vector<ExifRow> rows;
      Decode(bad, rows);
    }
  }
}

TEST_P(Hostile, LoopingMainChainsEnd) {
  { // IFD0 -> IFD1 -> IFD0
    TiffBuilder b(GetParam());
    const int ifd0 = b.Directory(), ifd1 = b.Directory();
    b.Short(ifd0, 274, 1);
    b.Short(ifd1, 259, 6);
    b.Chain(ifd0, ifd1);
    b.Chain(ifd1, ifd0);
    auto rows = DecodeExactOk(b.Build());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tag, 274);
    EXPECT_EQ(rows[1].tag, 259);
  }
  { // IFD0 -> IFD0
    TiffBuilder b(GetParam());
    const int ifd0 = b.Directory();
    b.Short(ifd0, 274, 1);
    b.Chain(ifd0, ifd0);
    EXPECT_EQ(DecodeExactOk(b.Build()).size(), 1u);
  }
  { // a long chain of empty directories that ends in a loop
    TiffBuilder b(GetParam());
    std::vector<int> dirs;
    for (int i = 0; i < 200; ++i)
      dirs.push_back(b.Directory());
    for (int i = 0; i + 1 < 200; ++i)
      b.Chain(dirs[i], dirs[i + 1]);
    b.Chain(dirs[199], dirs[100]);
    b.Short(dirs[150], 274, 3);
    auto rows = DecodeExactOk(b.Build());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].chainIndex, 150);
  }
  { // an Exif directory whose Exif and GPS pointers name itself is read once, not again
    // as the GPS directory
    TiffBuilder b(GetParam());
    const int ifd0 = b.Directory(), exif = b.Directory();
    b.Pointer(ifd0, 34665, exif);
    b.Pointer(exif, 34665, exif);
    b.Pointer(exif, 34853, exif);
    EXPECT_EQ(DecodeExactOk(b.Build()).size(), 1u + 2u);
  }
}

TEST_P(Hostile, HugeCountsAreCutAtTheEnd) {
  TiffBuilder b(GetParam());
  const int d = b.Directory();
  b.Field(d, 282, 5, 0xFFFFFFFFu, 8);      // RATIONAL: count far beyond the picture
  b.Field(d, 273, 4, 0x40000000u, 8);      // LONG array
  b.Field(d, 258, 3, 0xFFFFu, 8);          // BitsPerSample
  b.Field(d, 271, 2, 0xFFFFFFFFu, 8);      // ASCII
  b.Field(d, 37500, 7, 0xFFFFFFFFu, 8);    // MakerNote
  b.Field(d, 41730, 7, 0xFFFFFFFFu, 8);    // CFAPattern
  Bytes tiff = b.Build();
  const std::size_t fromEight = tiff.size() - 8;
  auto rows = DecodeExactOk(tiff);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(ArraySize(rows[0].value), fromEight / 4);
  EXPECT_EQ(ArraySize(rows[1].value), fromEight / 4);
  EXPECT_EQ(ArraySize(rows[2].value), fromEight / 2);
  EXPECT_LE(std::get<std::string>(rows[3].value).size(), fromEight);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(rows[4].value).size(), fromEight);
  EXPECT_EQ(std::get<std::vector<ExifListElement>>(rows[5].value).size(), fromEight - 2);
  EXPECT_EQ(rows[0].count, 0xFFFFFFFFu) << "the count itself is reported as stored";
}

TEST_P(Hostile, OffsetsOutsideThePictureGiveEmptyValues) {
  for (std::uint32_t offset : {0xFFFFFFF0u, 0x7FFFFFFFu, 4096u}) {
    TiffBuilder b(GetParam());
    const int d = b.Directory();
    b.Field(d, 282, 5, 1, offset);
    b.Field(d, 273, 4, 2, offset);
    b.Field(d, 271, 2, 10, offset);
    b.Field(d, 37500, 7, 10, offset);
    b.Field(d, 41730, 7, 8, offset);
    b.Field(d, 258, 3, 3, offset);
    b.Field(d, 274, 3, 3, offset);   // a single shown value that cannot be read: empty
    b.Field(d, 36864, 7, 6, offset);
    b.Field(d, 41728, 7, 6, offset);
    auto rows = DecodeExactOk(b.Build());
    ASSERT_EQ(rows.size(), 9u);
    for (int i : {6, 7, 8})
      EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[i].value)) << i;
    EXPECT_TRUE(std::get<Ints>(rows[0].value).empty());
    EXPECT_TRUE(std::get<Ints>(rows[1].value).empty());
    EXPECT_EQ(std::get<std::string>(rows[2].value), "");
    EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(rows[3].value).empty());
    EXPECT_TRUE(std::get<std::vector<ExifListElement>>(rows[4].value).empty());
    EXPECT_TRUE(std::get<Ints>(rows[5].value).empty());
  }
}

TEST_P(Hostile, DirectoriesOutsideOrCutShort) {
  { // IFD0, Exif and GPS offsets beyond the end
    TiffBuilder b(GetParam());
    const int d = b.Directory();
    b.Field(d, 34665, 4, 1, 0xFFFFFFF0u);
    b.Field(d, 34853, 4, 1, 100000);
    EXPECT_EQ(DecodeExactOk(b.Build()).size(), 2u);
    TiffBuilder c(GetParam());
    c.Directory();
    c.FirstOffset(0xFFFFFFFFu);
    EXPECT_TRUE(DecodeExactOk(c.Build()).empty());
  }
  { // a directory that claims 65535 entries and holds 3: the 3 are read, no next directory
    TiffBuilder b(GetParam());
    const int ifd0 = b.Directory(), ifd1 = b.Directory();
    b.Short(ifd0, 274, 1);
    b.Short(ifd0, 296, 2);
    b.Short(ifd0, 531, 1);
    b.Short(ifd1, 259, 6);
    b.Chain(ifd0, ifd1);
    Bytes tiff = b.Build();
    tiff.resize(b.OffsetOf(ifd1)); // drop IFD1
    const bool intel = GetParam() == ByteOrder::Intel;
    tiff[8] = 0xFF;
    tiff[9] = intel ? 0xFF : 0xFF;
    auto rows = DecodeExactOk(tiff);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_LE(rows.size(), 4u) << "only entries that fit whole";
    EXPECT_EQ(rows[0].tag, 274);
  }
}

TEST_P(Hostile, OverlappingDirectoriesHitTheRowCap) {
  // IFD0 holds 65535 entries; IFD1 starts 12 bytes into them, so its entry count is the tag
  // of an entry (0xFFFE) and its entries are IFD0's again, shifted. Together they pass the
  // row cap, which no real picture reaches: the picture is refused, nothing is kept.
  const bool intel = GetParam() == ByteOrder::Intel;
  const std::uint32_t entries = 65535;
  Bytes tiff(8 + 2 + 12 * entries + 4, 0);
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    tiff[at] = intel ? std::uint8_t(v) : std::uint8_t(v >> 8);
    tiff[at + 1] = intel ? std::uint8_t(v >> 8) : std::uint8_t(v);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at + (intel ? 0 : 2), std::uint16_t(v));
    put16(at + (intel ? 2 : 0), std::uint16_t(v >> 16));
  };
  tiff[0] = tiff[1] = intel ? 'I' : 'M';
  put16(2, 42);
  put32(4, 8);
  put16(8, 0xFFFF);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = 10 + 12 * i;
    put16(at, 0xFFFE);
    put16(at + 2, 3);
    put32(at + 4, 1);
  }
  put32(10 + 12 * entries, 22); // next: IFD1 inside IFD0's entries
  std::vector<ExifRow> rows = {ExifRow{}};
  EXPECT_EQ(Decode(tiff, rows), CExifDecoder::Result::Refused);
  EXPECT_EQ(rows.size(), 1u) << "rows are left as they were";
}

TEST_P(Hostile, ValuesSharingOneHugeBlockHitTheByteBudget) {
  // 2000 entries each claim the whole picture as a RATIONAL array: a real picture copies
  // each value byte about once, this one would copy the picture 2000 times.
  TiffBuilder b(GetParam());
  const int d = b.Directory();
  for (int i = 0; i < 2000; ++i)
    b.Field(d, 282, 5, 0xFFFFFFFFu, 8);
  Bytes tiff = b.Build();
  tiff.resize(tiff.size() + 64 * 1024, 0x11);
  std::vector<ExifRow> rows;
  EXPECT_EQ(Decode(tiff, rows), CExifDecoder::Result::Refused);
}

TEST_P(Hostile, SmallLimitsRefuse) {
  const Bytes tiff = RichTiff(GetParam());
  std::vector<ExifRow> rows;
  CExifDecoder::Limits rowsCap;
  rowsCap.maxRows = 10;
  EXPECT_EQ(Decode(tiff, rows, rowsCap), CExifDecoder::Result::Refused);
  CExifDecoder::Limits bytesCap;
  bytesCap.valueBytesPerPictureByte = 0;
  bytesCap.valueBytesAllowance = 16;
  EXPECT_EQ(Decode(tiff, rows, bytesCap), CExifDecoder::Result::Refused);
}

TEST(HostileJpeg, SegmentWalkEndsOnAnyBytes) {
  // Zero-length segments, lengths past the end, an Exif segment cut inside its header.
  const Bytes cases[] = {
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xE0, 0x00, 0x00},
      {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF},
      {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0x00, 0x00, 'I', 'I'},
      {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f'},
      {0xFF, 0xD8, 0xFF},
      {0xFF, 0xD8},
  };
  for (const auto& c : cases) {
    std::vector<ExifRow> rows;
    EXPECT_EQ(Decode(c, rows), CExifDecoder::Result::NoHeader);
  }
  Bytes zeros(100000, 0);
  zeros[0] = 0xFF;
  zeros[1] = 0xD8;
  std::vector<ExifRow> rows;
  EXPECT_EQ(Decode(zeros, rows), CExifDecoder::Result::NoHeader);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Hostile,
                         ::testing::Values(ByteOrder::Intel, ByteOrder::Motorola),
                         [](const auto& info) {
                           return std::string(info.param == ByteOrder::Intel ? "Intel"
                                                                             : "Motorola");
                         });

} // namespace
