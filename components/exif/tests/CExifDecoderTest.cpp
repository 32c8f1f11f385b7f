// The decoder on pictures built byte by byte: header search, directory walking, every
// formatting rule in both byte orders, and hostile layouts (truncated, cyclic, huge counts).

#include "CExifDecoder.h"
#include "CExifTagNames.h"
#include "CExifValueFormatter.h"
#include "TiffBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zel;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ints = std::vector<std::int32_t>;

// Runs the decoder with its default limits. The result is checked with EXPECT_EQ, since ASSERT_EQ
// can't be used in a function that returns a value, so rows come back even after a failed check.
// Callers therefore assert the row count before they index into the rows.
std::vector<ExifRow> DecodeOk(const Bytes& picture) {
  std::vector<ExifRow> rows;
  CExifDecoder decoder;
  EXPECT_EQ(decoder.Decode(picture, rows), CExifDecoder::Result::Decoded);
  return rows;
}

// Supplies the name suffix for each instantiated parameter. GoogleTest accepts only letters,
// digits and underscores there.
const char* OrderName(ByteOrder order) {
  return order == ByteOrder::Intel ? "Intel" : "Motorola";
}

// ---------------------------------------------------------------------------------------
// Names

TEST(TagNames, ListedNamesAndDecimalDigits) {
  // The numbers sit on the edges of the named ranges: 26 has a name and 27 doesn't, 253 doesn't
  // and 254 does. 260 lies between named tags but has no name itself, so a range check alone would
  // not be enough. A tag without a name comes back as its own decimal digits.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "GPSVersionID"},          {26, "GPSDestDistance"},
      {27, "27"},                   {253, "253"},
      {254, "IFDType"},             {271, "Make"},
      {347, "JPEGTables"},          {532, "ReferenceBlackWhite"},
      {33434, "ExposureTime"},      {34665, "ExifIFDPointer"},
      {40960, "FlashPixVersion"},   {40965, "InteroperabilityIFDPointer"},
      {42016, "ImageUniqueID"},     {50341, "50341"},
      {65535, "65535"},             {260, "260"},
  };
  for (auto [tag, name] : cases)
    EXPECT_EQ(CExifTagNames::GetTagName(tag), name) << tag;
}

// ---------------------------------------------------------------------------------------
// Finding the TIFF header

struct HeaderCase {
  // Reported through SCOPED_TRACE, so a failure inside the shared loop names its case.
  const char* what;
  Bytes picture;
  // When false, start and order below are placeholders that are not compared.
  bool found;
  // Offset of the TIFF header from the start of the picture, 0 for a bare TIFF and the position
  // behind the segment header for a JPEG.
  std::size_t start;
  ByteOrder order;
};

// The smallest picture used here that still yields a row: one directory with a single Orientation
// entry. The header cases decode it in full, so it has to be valid beyond its signature.
Bytes TinyTiff(ByteOrder order) {
  TiffBuilder b(order);
  int d = b.Directory();
  b.Short(d, 274, 1);
  return b.Build();
}

// Overwrites the first bytes of a copy, since rest is taken by value, so the caller's picture can
// serve again in later cases. rest must be at least as long as start, as the loop doesn't check.
// With a four-byte start, the IFD0 offset in bytes 4 to 7 stays intact and the signature is the
// only thing that varies.
Bytes WithStart(std::vector<std::uint8_t> start, Bytes rest) {
  for (std::size_t i = 0; i < start.size(); ++i)
    rest[i] = start[i];
  return rest;
}

TEST(FindTiffHeader, SignaturesAndJpegSegments) {
  const Bytes ii = TinyTiff(ByteOrder::Intel);
  const Bytes mm = TinyTiff(ByteOrder::Motorola);
  Bytes notExif = TiffBuilder::Jpeg(ii, false);
  // Index 10 is 2 bytes of start marker, 4 of segment marker and length, and 4 of "Exif". The
  // length stays right, so the identifier is the only thing wrong with the segment.
  notExif[2 + 4 + 4] = 'X'; // the zero byte after "Exif"
  Bytes truncatedHeader = TiffBuilder::Jpeg(ii, false);
  // A TIFF header takes eight bytes: byte order, signature and the four-byte IFD0 offset. Keeping
  // six leaves the signature whole but cuts the offset in half, which must count as no header.
  truncatedHeader.resize(2 + 10 + 6); // segment header and six TIFF bytes
  // The data ends after the first of the two length bytes, so the length itself can't be read.
  Bytes lengthPastEnd = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};

  // The expected starts add up the parts in front of the TIFF data: 2 for the start marker and 10
  // for the Exif segment's marker, length and six-byte identifier, giving 12. An APP0 segment of
  // 18 bytes in front moves that to 30, and another APP1 of 39 bytes moves it to 51. The signature
  // cases show that the set is not symmetrical: MM is accepted with its 42 in either byte order,
  // while II with the bytes swapped is refused.
  const HeaderCase cases[] = {
      {"JPEG with APP1 first", TiffBuilder::Jpeg(ii, false), true, 12, ByteOrder::Intel},
      {"JPEG with APP0 first", TiffBuilder::Jpeg(ii, true), true, 2 + 18 + 10,
       ByteOrder::Intel},
      {"JPEG, Motorola TIFF inside", TiffBuilder::Jpeg(mm, true), true, 30,
       ByteOrder::Motorola},
      {"JPEG, other APP1 first", TiffBuilder::Jpeg(ii, false, true), true, 2 + 39 + 10,
       ByteOrder::Intel},
      {"JPEG, Exif without zero byte", notExif, false, 0, ByteOrder::Intel},
      {"JPEG without EXIF", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9}, false,
       0, ByteOrder::Intel},
      {"JPEG, TIFF header cut", truncatedHeader, false, 0, ByteOrder::Intel},
      {"JPEG, segment length past the end", lengthPastEnd, false, 0, ByteOrder::Intel},
      {"II*0", ii, true, 0, ByteOrder::Intel},
      {"MM0* (big-endian TIFF)", mm, true, 0, ByteOrder::Motorola},
      {"MM*0", WithStart({0x4D, 0x4D, 0x2A, 0x00}, mm), true, 0, ByteOrder::Motorola},
      {"IIRS", WithStart({'I', 'I', 'R', 'S'}, ii), true, 0, ByteOrder::Intel},
      {"MMSR", WithStart({'M', 'M', 'S', 'R'}, mm), true, 0, ByteOrder::Motorola},
      {"II0* (not a signature)", WithStart({0x49, 0x49, 0x00, 0x2A}, ii), false, 0,
       ByteOrder::Intel},
      {"BMP", WithStart({'B', 'M', 0, 0}, ii), false, 0, ByteOrder::Intel},
      {"signature without IFD0 offset", {0x49, 0x49, 0x2A, 0x00, 0x08}, false, 0,
       ByteOrder::Intel},
      {"empty", {}, false, 0, ByteOrder::Intel},
      {"one byte", {0xFF}, false, 0, ByteOrder::Intel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto header = CExifDecoder::FindTiffHeader(c.picture);
    // An ASSERT, because the checks below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_EQ(header.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(header->start, c.start);
      EXPECT_EQ(header->order, c.order);
    }
    // Starts with one row so that an untouched vector can be told apart from a cleared one when no
    // header is found.
    std::vector<ExifRow> rows = {ExifRow{}};
    CExifDecoder decoder;
    auto result = decoder.Decode(c.picture, rows);
    // Ties the two entry points together: Decode has to report NoHeader for exactly those pictures
    // in which FindTiffHeader finds nothing.
    EXPECT_EQ(result, c.found ? CExifDecoder::Result::Decoded : CExifDecoder::Result::NoHeader);
    if (!c.found) {
      EXPECT_EQ(rows.size(), 1u) << "rows are left as they were";
    }
  }
}

// ---------------------------------------------------------------------------------------
// Walking the directories (both byte orders)

class Walk : public ::testing::TestWithParam<ByteOrder> {};

// Pins the order of the rows. The whole main chain comes first, then the Exif directory, although
// the pointer to it stands in IFD0, ahead of IFD1. The 48 rows are 11 plus the pointer row from
// IFD0, 6 from IFD1 and 30 from Exif, so IFD1 begins at row 12 and Exif at row 18.
TEST_P(Walk, MainChainThenExifThenGps) {
  TiffBuilder b(GetParam());
  const int ifd0 = b.Directory(), ifd1 = b.Directory(), exif = b.Directory();
  for (int i = 0; i < 11; ++i)
    b.Short(ifd0, std::uint16_t(300 + i), i); // unnamed and named tags alike
  b.Pointer(ifd0, 34665, exif);
  for (int i = 0; i < 6; ++i)
    b.Long(ifd1, std::uint16_t(513 + i), 1000 + i);
  for (int i = 0; i < 30; ++i)
    b.Short(exif, std::uint16_t(41000 + i), i);
  b.Chain(ifd0, ifd1);
  const Bytes tiff = b.Build();

  // The same expectations hold for the bare TIFF and for the one wrapped in a JPEG, because
  // offsets inside TIFF data count from its header and not from the start of the picture.
  for (const Bytes& picture : {tiff, TiffBuilder::Jpeg(tiff)}) {
    auto rows = DecodeOk(picture);
    ASSERT_EQ(rows.size(), 48u);
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(rows[i].tag, 300 + i);
      EXPECT_EQ(rows[i].directory, ExifDirectory::Main);
      EXPECT_EQ(rows[i].chainIndex, 0);
    }
    EXPECT_EQ(rows[11].name, "ExifIFDPointer");
    // A pointer entry is a row like any other, and its value is the stored offset. Comparing whole
    // ExifValue objects also checks the type held: a double with the same number would not be
    // equal.
    EXPECT_EQ(rows[11].value, ExifValue(std::int32_t(b.OffsetOf(exif))));
    EXPECT_EQ(rows[11].rawValue, std::int32_t(b.OffsetOf(exif)));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(rows[12 + i].tag, 513 + i);
      EXPECT_EQ(rows[12 + i].chainIndex, 1);
      EXPECT_EQ(rows[12 + i].value, ExifValue(std::int32_t(1000 + i)));
    }
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(rows[18 + i].tag, 41000 + i);
      EXPECT_EQ(rows[18 + i].directory, ExifDirectory::Exif);
    }
  }
}

TEST_P(Walk, GpsPointerInTheExifDirectoryAndExifChainNotFollowed) {
  TiffBuilder b(GetParam());
  const int ifd0 = b.Directory(), exif = b.Directory(), gps = b.Directory(),
            stray = b.Directory();
  // IFD0 has no GPS pointer, so the GPS rows can be reached only through the one in the Exif
  // directory.
  b.Pointer(ifd0, 34665, exif);
  b.Short(exif, 41987, 1);
  b.Pointer(exif, 34853, gps);
  b.Chain(exif, stray); // the Exif directory's own chain is not followed
  b.Short(stray, 1, 1);
  b.Entry(gps, 1, 2, 2, {'N', 0});
  b.Entry(gps, 5, 1, 1, {0});
  auto rows = DecodeOk(b.Build());
  // One row from IFD0, two from Exif and two from GPS. A sixth row would mean that the stray
  // directory had been read through the Exif directory's next offset.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].name, "ExifIFDPointer");
  EXPECT_EQ(rows[1].value, ExifValue(std::string("1-Manual white balance")));
  EXPECT_EQ(rows[2].name, "GPSInfoIFDPointer");
  EXPECT_EQ(rows[3].name, "GPSLatitudeRef");
  EXPECT_EQ(rows[3].directory, ExifDirectory::Gps);
  EXPECT_EQ(rows[3].value, ExifValue(std::string("N")));
  EXPECT_EQ(rows[4].value, ExifValue(std::string("0-Sea level")));
}

// Each directory offset is decoded at most once per picture: a GPS pointer (count 0, as a
// real camera wrote it) whose field holds the Exif directory's offset, an Exif pointer
// back to IFD0, and a GPS pointer to IFD1 add their pointer rows but no directory twice.
TEST_P(Walk, PointerToADirectoryAlreadyDecodedAddsNoRowsTwice) {
  struct Case {
    // Case label shown by SCOPED_TRACE.
    const char* what;
    // The targets are the numbers returned by Directory(), here 0 for IFD0, 1 for IFD1, 2 for Exif
    // and 3 for GPS. The order of the Directory() calls in the loop must stay in step with these
    // numbers.
    int exifTarget; // directory index the Exif pointer names (2: the Exif directory)
    int gpsTarget;  // directory index the GPS pointer names
    std::size_t rows;
  };
  // Each total is the 2 pointer rows of IFD0 plus 1 row of IFD1 plus what the pointers add. That
  // is 15 when the Exif directory is reached, and 2 when only the GPS directory is. In the first
  // case both pointers name the Exif directory, which still adds 15 and not 30.
  const Case cases[] = {
      {"GPS pointer to the Exif directory", 2, 2, 2 + 1 + 15},
      {"Exif pointer back to IFD0", 0, 3, 2 + 1 + 2},
      {"GPS pointer to the thumbnail's directory", 2, 1, 2 + 1 + 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TiffBuilder b(GetParam());
    const int ifd0 = b.Directory(), ifd1 = b.Directory(), exif = b.Directory(), gps = b.Directory();
    b.Pointer(ifd0, 34665, c.exifTarget);
    // The last argument is the entry's count. A count of 0 must not stop the pointer from being
    // used: in the second case the GPS rows arrive through it.
    b.Pointer(ifd0, 34853, c.gpsTarget, 0);
    b.Long(ifd1, 513, 1000);
    for (int i = 0; i < 15; ++i)
      b.Short(exif, std::uint16_t(41000 + i), i);
    b.Entry(gps, 1, 2, 2, {'N', 0});
    b.Entry(gps, 5, 1, 1, {0});
    b.Chain(ifd0, ifd1);
    (void)exif;
    (void)gps;
    auto rows = DecodeOk(b.Build());
    // IFD0's two pointer rows and IFD1's row, then each directory not yet decoded once.
    std::size_t exifRows = 0;
    // The total alone would not show which label the rows got. Counting the Exif ones shows that a
    // directory named by both pointers is credited to Exif, and that IFD0 isn't listed again as an
    // Exif directory when the Exif pointer leads back to it.
    for (const ExifRow& row : rows)
      exifRows += row.directory == ExifDirectory::Exif ? 1 : 0;
    EXPECT_EQ(rows.size(), c.rows);
    EXPECT_EQ(exifRows, c.exifTarget == 2 ? 15u : 0u);
  }
}

TEST_P(Walk, InteroperabilityDirectoryIsListedButNotDecoded) {
  TiffBuilder b(GetParam());
  const int ifd0 = b.Directory(), exif = b.Directory(), interop = b.Directory();
  b.Pointer(ifd0, 34665, exif);
  b.Pointer(exif, 40965, interop);
  // Would show up as a third row if the decoder followed the pointer.
  b.Entry(interop, 1, 2, 4, {'R', '9', '8', 0});
  auto rows = DecodeOk(b.Build());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "InteroperabilityIFDPointer");
}

// 300 entries need both bytes of the directory's 16-bit entry count (0x012C), so a decoder that
// used the low byte alone would stop after 44. The offset of the next directory stands behind the
// entries, 2 + 12 * 300 = 3602 bytes from the directory's start, and IFD1 is found only if that
// distance is worked out from the full count.
TEST_P(Walk, ThreeHundredEntriesThenTheNextDirectory) {
  TiffBuilder b(GetParam());
  const int ifd0 = b.Directory(), ifd1 = b.Directory();
  for (int i = 0; i < 300; ++i)
    b.Short(ifd0, std::uint16_t(1000 + i), i);
  b.Short(ifd1, 259, 6);
  b.Chain(ifd0, ifd1);
  auto rows = DecodeOk(b.Build());
  ASSERT_EQ(rows.size(), 301u);
  EXPECT_EQ(rows[299].tag, 1299);
  EXPECT_EQ(rows[300].value, ExifValue(std::string("6-JPEG Compressed")));
}

TEST_P(Walk, EmptyDirectoriesAndNoDirectory) {
  {
    TiffBuilder b(GetParam());
    b.Directory();
    // An IFD0 offset of 0 means that there is no directory. The picture still has a valid header,
    // so the result is Decoded with no rows and not NoHeader.
    b.FirstOffset(0);
    EXPECT_TRUE(DecodeOk(b.Build()).empty());
  }
  {
    TiffBuilder b(GetParam()); // IFD0 with no entries still leads on to IFD1
    const int ifd0 = b.Directory(), ifd1 = b.Directory();
    b.Short(ifd1, 274, 8);
    b.Chain(ifd0, ifd1);
    auto rows = DecodeOk(b.Build());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, ExifValue(std::string("8-Left,Bottom")));
    // The index counts directories along the chain, including those that gave no rows.
    EXPECT_EQ(rows[0].chainIndex, 1);
  }
}

// The same tags give the same table in either byte order.
TEST(Walk, BothByteOrdersGiveTheSameTable) {
  // Builds one table in the wanted order. The builder gets numbers and stores them in that order,
  // but the bytes of UNDEFINED values are given directly and are the same in both pictures.
  auto build = [](ByteOrder order) {
    TiffBuilder b(order);
    const int ifd0 = b.Directory(), exif = b.Directory(), gps = b.Directory();
    b.Ascii(ifd0, 271, "Vellmar");
    b.Short(ifd0, 274, 6);
    b.Entry(ifd0, 258, 3, 3, {8, 8, 8});
    b.Entry(ifd0, 530, 3, 2, {2, 1});
    b.Rational(ifd0, 282, {{72, 1}});
    b.Pointer(ifd0, 34665, exif);
    b.Pointer(ifd0, 34853, gps);
    b.Entry(ifd0, 273, 4, 2, {100, 200});
    b.Entry(exif, 37385, 3, 1, {0x19});
    // Negative numbers are passed as their unsigned bit pattern. Type 10 makes this a signed
    // rational, so it must read back as -2 and 3.
    b.Rational(exif, 37380, {{std::uint32_t(-2), 3}}, 10);
    b.Entry(exif, 37386, 9, 1, {std::uint32_t(-7)});
    // Masked to 16 bits because type 8 is a signed SHORT, which gives 0xFFFE.
    b.Entry(exif, 41729, 8, 1, {std::uint32_t(-2) & 0xFFFF});
    // The first four bytes are two 16-bit repeat counts read in the picture's own order. Zeros
    // read the same either way; a count of 2 written with fixed bytes would come out as 512 in one
    // of the orders and make the tables differ.
    b.Undefined(exif, 41730, {0, 0, 0, 0, 0, 1, 1, 2});
    b.Undefined(exif, 37121, {1, 2, 3, 0});
    b.Entry(gps, 0, 1, 4, {2, 3, 0, 0});
    b.Rational(gps, 2, {{51, 1}, {30, 1}, {0, 1}});
    return b.Build();
  };
  auto intel = DecodeOk(build(ByteOrder::Intel));
  auto motorola = DecodeOk(build(ByteOrder::Motorola));
  // Eight rows from IFD0, six from Exif and two from GPS. Without this number, two tables that
  // were both empty or both short would pass the comparison below.
  ASSERT_EQ(intel.size(), 16u);
  ASSERT_EQ(motorola.size(), intel.size());
  for (std::size_t i = 0; i < intel.size(); ++i) {
    SCOPED_TRACE(intel[i].name);
    EXPECT_EQ(intel[i].name, motorola[i].name);
    EXPECT_EQ(intel[i].value, motorola[i].value);
    EXPECT_EQ(intel[i].tag, motorola[i].tag);
    EXPECT_EQ(intel[i].type, motorola[i].type);
    // The raw field must match as well, although its bytes are laid out differently in the two
    // pictures.
    EXPECT_EQ(intel[i].rawValue, motorola[i].rawValue);
    EXPECT_EQ(intel[i].count, motorola[i].count);
  }
}

// Runs each TEST_P of Walk once per byte order. GoogleTest registers these under the prefixed name
// ByteOrders/Walk, so the plain TEST that also uses the name Walk forms a separate suite and runs
// once.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Walk,
                         ::testing::Values(ByteOrder::Intel, ByteOrder::Motorola),
                         [](const auto& info) { return std::string(OrderName(info.param)); });

// ---------------------------------------------------------------------------------------
// Formatting of column 1 (and column 4), every rule, both byte orders

struct FormatCase {
  // Label for SCOPED_TRACE.
  const char* what;
  // Adds exactly one entry to the given directory. The flag tells whether the picture is Intel,
  // for values whose bytes the case must arrange itself.
  std::function<void(TiffBuilder&, int, bool intel)> add;
  ExifValue value;
  std::optional<std::int32_t> raw;
};

// One case per formatting rule, with one expectation for both byte orders. The raw number places
// the first stored element in the lowest bits whatever the order: SHORTs 2 and 1 give 0x00010002,
// and the letters ABCD give 0x44434241. It is left as nullopt, and so unchecked, mainly for values
// longer than four bytes, which don't fit in the entry's own field.
std::vector<FormatCase> FormatCases() {
  using S = std::string;
  using L = std::vector<ExifListElement>;
  // The expected C++ type is part of each rule. One LONG gives an int32 and several give an array,
  // but BitsPerSample is an array even for one value, while other SHORT and BYTE tags show just
  // their first. A LONG above 2^31-1 becomes a double, and one such element turns the whole array
  // into doubles: 10 and 4000000000 both come back as double. SHORTs are unsigned, so 40000 stays
  // positive, whereas an SSHORT of -2 shows as 65534.
  return {
      {"ExposureProgram 3", [](auto& b, int d, bool) { b.Short(d, 34850, 3); },
       S("3-Aperture priority"), 3},
      {"ExposureProgram 9", [](auto& b, int d, bool) { b.Short(d, 34850, 9); }, S("9-reserved"), 9},
      {"ExposureTime 1/60", [](auto& b, int d, bool) { b.Rational(d, 33434, {{1, 60}}); },
       Ints{1, 60}, std::nullopt},
      {"GPSLatitude 3 rationals",
       [](auto& b, int d, bool) { b.Rational(d, 2, {{51, 1}, {30, 1}, {1234, 100}}); },
       Ints{51, 1, 30, 1, 1234, 100}, std::nullopt},
      {"Flash 0x10", [](auto& b, int d, bool) { b.Short(d, 37385, 0x10); },
       S("Fired:No;StrobeReturn:N/A;Mode:AlwaysOff;Function:Yes;Redeye:No"), 0x10},
      {"Flash 0x5F", [](auto& b, int d, bool) { b.Short(d, 37385, 0x5F); },
       S("Fired:Yes;StrobeReturn:Yes;Mode:Auto;Function:Yes;Redeye:Yes"), 0x5F},
      {"ColorSpace 65535", [](auto& b, int d, bool) { b.Short(d, 40961, 65535); },
       S("xFFFF-Uncalibrated"), 65535},
      {"IFDType 4", [](auto& b, int d, bool) { b.Long(d, 254, 4); }, S("4-TransparencyMask"), 4},
      {"IFDType 3", [](auto& b, int d, bool) { b.Long(d, 254, 3); }, S("3-reserved"), 3},
      {"IFDType with two values", [](auto& b, int d, bool) { b.Entry(d, 254, 4, 2, {1, 2}); },
       Ints{1, 2}, std::nullopt},
      {"YCbCrSubSampling 2,1", [](auto& b, int d, bool) { b.Entry(d, 530, 3, 2, {2, 1}); },
       S("2,1-YCbCr4:2:2"), 0x00010002},
      {"YCbCrSubSampling 2,2", [](auto& b, int d, bool) { b.Entry(d, 530, 3, 2, {2, 2}); },
       S("2,2-YCbCr4:2:0"), 0x00020002},
      {"YCbCrSubSampling 2,4", [](auto& b, int d, bool) { b.Entry(d, 530, 3, 2, {2, 4}); },
       S("2-reserved"), 0x00040002},
      {"YCbCrSubSampling 1,1", [](auto& b, int d, bool) { b.Entry(d, 530, 3, 2, {1, 1}); },
       S("1-reserved"), 0x00010001},
      {"GPSAltitudeRef 0", [](auto& b, int d, bool) { b.Entry(d, 5, 1, 1, {0}); }, S("0-Sea level"),
       0},
      {"GPSAltitudeRef 1", [](auto& b, int d, bool) { b.Entry(d, 5, 1, 1, {1}); }, S("1-reserved"), 1},
      {"Make, 5 letters at an offset", [](auto& b, int d, bool) { b.Ascii(d, 271, "Vella"); },
       S("Vella"), std::nullopt},
      {"GPSLatitudeRef in the field", [](auto& b, int d, bool) { b.Ascii(d, 1, "N"); }, S("N"),
       'N'},
      {"ASCII filling the field", [](auto& b, int d, bool) { b.Raw(d, 305, 2, 4, {'A', 'B', 'C', 'D'}); },
       S("ABCD"), 0x44434241},
      {"ASCII, zero inside", [](auto& b, int d, bool) { b.Raw(d, 270, 2, 8, {'a', 'b', 0, 'c', 'd', 'e', 'f', 0}); },
       S("ab"), std::nullopt},
      {"unnamed UNDEFINED tag", [](auto& b, int d, bool) { b.Undefined(d, 50341, {7, 8}); },
       std::uint8_t(7), 0x0807},
      {"PixelXDimension 40000 (unsigned)", [](auto& b, int d, bool) { b.Short(d, 40962, 40000); },
       std::int32_t(40000), 40000},
      {"SubjectArea, first of four", [](auto& b, int d, bool) { b.Entry(d, 37396, 3, 4, {32, 24, 10, 8}); },
       std::int32_t(32), std::nullopt},
      // Values longer than four bytes are read at their offset, also for the forms that
      // show only the first value.
      {"Orientation, three SHORTs", [](auto& b, int d, bool) { b.Entry(d, 274, 3, 3, {6, 1, 1}); },
       S("6-Right,Top"), std::nullopt},
      {"YCbCrSubSampling, three SHORTs", [](auto& b, int d, bool) { b.Entry(d, 530, 3, 3, {2, 1, 9}); },
       S("2,1-YCbCr4:2:2"), std::nullopt},
      {"BYTE, first of six", [](auto& b, int d, bool) { b.Entry(d, 700, 1, 6, {9, 1, 2, 3, 4, 5}); },
       std::uint8_t(9), std::nullopt},
      {"ExifVersion of six bytes", [](auto& b, int d, bool) { b.Undefined(d, 36864, {'0', '2', '3', '0', 0, 0}); },
       S("0230"), std::nullopt},
      {"unnamed UNDEFINED of eight bytes", [](auto& b, int d, bool) { b.Undefined(d, 50000, {5, 6, 7, 8, 9, 10, 11, 12}); },
       std::uint8_t(5), std::nullopt},
      {"Orientation stored as LONG", [](auto& b, int d, bool) { b.Long(d, 274, 6); },
       std::int32_t(6), 6},
      // The repeat counts are 16-bit numbers in the data's own order; their low bytes show.
      {"CFAPattern 2x2 RGGB",
       [](auto& b, int d, bool intel) {
         // Both spellings read as the counts 2 and 2 in their own order. The four colour bytes 0,
         // 1, 1, 2 follow and become r, g, g, b, giving a list of six elements.
         b.Undefined(d, 41730, intel ? Bytes{2, 0, 2, 0, 0, 1, 1, 2} : Bytes{0, 2, 0, 2, 0, 1, 1, 2});
       },
       L{std::int16_t(2), std::int16_t(2), S("r"), S("g"), S("g"), S("b")}, std::nullopt},
      {"CFAPattern, unknown colour",
       [](auto& b, int d, bool intel) {
         // Counts 1 and 2 leave two colour bytes. 6 is a known code and gives w; 9 has no letter
         // and gives a question mark, so the list keeps its length.
         b.Undefined(d, 41730, intel ? Bytes{1, 0, 2, 0, 6, 9} : Bytes{0, 1, 0, 2, 6, 9});
       },
       L{std::int16_t(1), std::int16_t(2), S("w"), S("?")}, std::nullopt},
      {"CFAPattern, count 3", [](auto& b, int d, bool) { b.Undefined(d, 41730, {2, 0, 2}); }, L{},
       0x00020002},
      {"BitsPerSample 8,8,8", [](auto& b, int d, bool) { b.Entry(d, 258, 3, 3, {8, 8, 8}); },
       Ints{8, 8, 8}, std::nullopt},
      {"BitsPerSample 8", [](auto& b, int d, bool) { b.Entry(d, 258, 3, 1, {8}); }, Ints{8}, 8},
      {"BitsPerSample 8,16", [](auto& b, int d, bool) { b.Entry(d, 258, 3, 2, {8, 16}); },
       Ints{8, 16}, 0x00100008},
      {"BitsPerSample 40000,1 (unsigned)", [](auto& b, int d, bool) { b.Entry(d, 258, 3, 2, {40000, 1}); },
       Ints{40000, 1}, 0x00019C40},
      {"LONG above 2^31-1", [](auto& b, int d, bool) { b.Long(d, 256, 3000000000u); },
       double(3000000000u), std::int32_t(3000000000u)},
      {"LONG array", [](auto& b, int d, bool) { b.Entry(d, 273, 4, 3, {10, 20, 30}); },
       Ints{10, 20, 30}, std::nullopt},
      {"LONG array with a value above 2^31-1",
       [](auto& b, int d, bool) { b.Entry(d, 273, 4, 2, {10, 4000000000u}); },
       std::vector<double>{10, 4000000000.0}, std::nullopt},
      {"LONG count 0", [](auto& b, int d, bool) { b.Field(d, 279, 4, 0, 0); }, Ints{}, 0},
      {"RATIONAL with a huge denominator",
       [](auto& b, int d, bool) { b.Rational(d, 41493, {{1, 3000000000u}}); },
       std::vector<double>{1, 3000000000.0}, std::nullopt},
      {"SRATIONAL -2/3",
       [](auto& b, int d, bool) { b.Rational(d, 37380, {{std::uint32_t(-2), 3}}, 10); },
       Ints{-2, 3}, std::nullopt},
      {"SLONG -5", [](auto& b, int d, bool) { b.Entry(d, 37500 + 1, 9, 1, {std::uint32_t(-5)}); },
       std::int32_t(-5), -5},
      {"SSHORT -2, the value field as a number",
       [](auto& b, int d, bool) { b.Entry(d, 34855, 8, 1, {0xFFFE}); }, std::int32_t(0xFFFE),
       0xFFFE},
      {"SBYTE", [](auto& b, int d, bool) { b.Entry(d, 1000, 6, 1, {0x80}); }, std::int32_t(0x80),
       0x80},
      {"FLOAT, the bits", [](auto& b, int d, bool) { b.Entry(d, 1001, 11, 1, {0x3FC00000}); },
       std::int32_t(0x3FC00000), 0x3FC00000},
      {"type 13", [](auto& b, int d, bool) { b.Field(d, 1002, 13, 1, 0x01020304); },
       std::int32_t(0x01020304), 0x01020304},
      {"BYTE, first of four", [](auto& b, int d, bool) { b.Entry(d, 0, 1, 4, {2, 3, 0, 0}); },
       std::uint8_t(2), 0x00000302},
      {"ExifVersion", [](auto& b, int d, bool) { b.Undefined(d, 36864, {'0', '2', '2', '0'}); },
       S("0220"), 0x30323230},
      {"FlashPixVersion, early zero", [](auto& b, int d, bool) { b.Undefined(d, 40960, {'0', '1', 0, '9'}); },
       S("01"), 0x39003130},
      {"ComponentsConfiguration YCbCr", [](auto& b, int d, bool) { b.Undefined(d, 37121, {1, 2, 3, 0}); },
       S("YCbCr"), 0x00030201},
      {"ComponentsConfiguration RGB?", [](auto& b, int d, bool) { b.Undefined(d, 37121, {4, 5, 6, 9}); },
       S("RGB?"), 0x09060504},
      {"MakerNote", [](auto& b, int d, bool) { b.Undefined(d, 37500, {1, 2, 3, 4, 5, 6}); },
       std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}, std::nullopt},
      {"MakerNote of 3 bytes in the field", [](auto& b, int d, bool) { b.Undefined(d, 37500, {9, 8, 7}); },
       std::vector<std::uint8_t>{9, 8, 7}, 0x00070809},
      {"UserComment", [](auto& b, int d, bool) { b.Undefined(d, 37510, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'}); },
       std::vector<std::uint8_t>{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'}, std::nullopt},
      {"FileSource 3", [](auto& b, int d, bool) { b.Undefined(d, 41728, {3}); }, S("DSC"), 3},
      {"FileSource 2", [](auto& b, int d, bool) { b.Undefined(d, 41728, {2}); }, S("2-reserved"), 2},
      {"SceneType 1", [](auto& b, int d, bool) { b.Undefined(d, 41729, {1}); },
       S("0-Directly photographed image"), 1},
      {"SceneType 0", [](auto& b, int d, bool) { b.Undefined(d, 41729, {0}); }, S("0-reserved"), 0},
      {"OECF", [](auto& b, int d, bool) { b.Undefined(d, 34856, {0, 1, 0, 1, 9, 9}); },
       S("Unsupported"), std::nullopt},
      {"SpatialFrequencyResponse", [](auto& b, int d, bool) { b.Undefined(d, 41484, {1}); },
       S("Unsupported"), 1},
  };
}

class Format : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(Format, EveryRule) {
  const ByteOrder order = GetParam();
  const bool intel = order == ByteOrder::Intel;
  // Each case gets a fresh builder and a directory of its own, so the picture holds a single entry
  // and rows[0] is sure to be the one under test.
  for (auto c : FormatCases()) {
    SCOPED_TRACE(c.what);
    TiffBuilder b(order);
    const int d = b.Directory();
    c.add(b, d, intel);
    auto rows = DecodeOk(b.Build());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, c.value);
    // An empty raw means that the case makes no claim about the field, not that the field should
    // be zero.
    if (c.raw) {
      EXPECT_EQ(rows[0].rawValue, *c.raw);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Format,
                         ::testing::Values(ByteOrder::Intel, ByteOrder::Motorola),
                         [](const auto& info) { return std::string(OrderName(info.param)); });

TEST(FormatTexts, Flash) {
  // Reads the value as bit fields: bit 0 is fired, bits 1-2 the strobe return, bits 3-4 the mode,
  // bit 5 set means no flash function, and bit 6 is redeye. 0x19 is 0001 1001 in binary: fired,
  // return 0 (N/A), mode 3 (Auto). Return 1 is reserved, as 0x02 shows, and 0x05 has return 2,
  // which reads No. In 0x141, bit 8 is dropped and 0x41 is left: fired with redeye.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x00, "Fired:No;StrobeReturn:N/A;Mode:unknown;Function:Yes;Redeye:No"},
      {0x19, "Fired:Yes;StrobeReturn:N/A;Mode:Auto;Function:Yes;Redeye:No"},
      {0x0F, "Fired:Yes;StrobeReturn:Yes;Mode:AlwaysOn;Function:Yes;Redeye:No"},
      {0x10, "Fired:No;StrobeReturn:N/A;Mode:AlwaysOff;Function:Yes;Redeye:No"},
      {0x5F, "Fired:Yes;StrobeReturn:Yes;Mode:Auto;Function:Yes;Redeye:Yes"},
      {0x02, "Fired:No;StrobeReturn:reserved;Mode:unknown;Function:Yes;Redeye:No"},
      {0x05, "Fired:Yes;StrobeReturn:No;Mode:unknown;Function:Yes;Redeye:No"},
      {0x20, "Fired:No;StrobeReturn:N/A;Mode:unknown;Function:No;Redeye:No"},
      {0x141, "Fired:Yes;StrobeReturn:N/A;Mode:unknown;Function:Yes;Redeye:Yes"}, // low byte
  };
  for (auto [value, text] : cases)
    EXPECT_EQ(CExifValueFormatter::FlashText(value), text) << value;
}

TEST(FormatTexts, EnumeratedTags) {
  struct Case {
    std::uint16_t tag;
    std::uint32_t value;
    const char* text;
  };
  // Listed values are mixed with gaps in the same lists, such as 7 for tag 262 and 6 for tag
  // 41495. A gap still counts as a success and gives the number followed by "reserved".
  const Case cases[] = {
      {255, 2, "2-ReducedResolutionImage"}, {259, 32809, "32809-ThunderScan RLE"},
      {259, 8, "8-reserved"},             {262, 32845, "32845-CIELogLUV"},
      {262, 7, "7-reserved"},             {266, 2, "2-LSB>>MSB"},
      {274, 1, "1-Top,Left"},             {274, 6, "6-Right,Top"},
      {274, 0, "0-reserved"},             {284, 2, "2-Planar"},
      {296, 3, "3-Centimeters"},          {531, 2, "2-Co-sited"},
      {34850, 0, "0-Not defined"},        {34850, 8, "8-Landscape mode(large DOF)"},
      {37383, 255, "255-Other"},          {37383, 7, "7-reserved"},
      {37384, 12, "12-Daylight Fluorescent (D 5700-7100K)"},
      {37384, 16, "16-reserved"},         {37384, 24, "24-ISO studio tungsten"},
      {40961, 1, "1-sRGB"},               {40961, 2, "2-reserved"},
      {41495, 7, "7-Trilinear sensor"},   {41495, 6, "6-reserved"},
      {41985, 1, "1-Custom process"},     {41986, 2, "2-Auto bracket"},
      {41987, 0, "0-Auto white balance"}, {41990, 3, "3-Night scene"},
      {41991, 4, "4-High gain down"},     {41992, 1, "1-Soft"},
      {41994, 2, "2-Hard"},               {41993, 1, "1-Low saturation"},
      {41996, 3, "3-Distant"},            {41996, 65534, "65534-reserved"},
  };
  for (const auto& c : cases) {
    std::string text;
    // The return value tells whether the tag has a list of texts at all, not whether the value is
    // in it. It is asserted first because the text means nothing without it.
    ASSERT_TRUE(CExifValueFormatter::EnumeratedText(c.tag, c.value, text)) << c.tag;
    EXPECT_EQ(text, c.text) << c.tag;
  }
  std::string text;
  // A tag without a list returns false, which tells it apart from a reserved value of a tag that
  // has one.
  EXPECT_FALSE(CExifValueFormatter::EnumeratedText(40962, 1, text));
}

TEST(FormatTexts, PictureTextIsUtf8) {
  // Takes the bytes by value so that a braced list can be passed directly. The size goes along
  // separately because the text need not end with a zero byte.
  auto text = [](Bytes b) { return CExifValueFormatter::PictureText(b.data(), b.size()); };
  // Bytes that form valid UTF-8 pass through unchanged, so the two-byte é isn't converted a second
  // time.
  EXPECT_EQ(text({'C', 'a', 'f', 0xC3, 0xA9}), "Caf\xC3\xA9");    // UTF-8 kept
  // 0xE9 announces a longer UTF-8 sequence that never comes, so the text is taken as Windows-1252
  // and converted. The result equals that of the case above.
  EXPECT_EQ(text({'C', 'a', 'f', 0xE9}), "Caf\xC3\xA9");          // Windows-1252 é
  EXPECT_EQ(text({0x80, ' ', '5'}), "\xE2\x82\xAC 5");            // Windows-1252 euro sign
  EXPECT_EQ(text({'a', 0, 'b'}), "a");                            // ends at a zero byte
  // Incomplete as UTF-8, so it is read as the Windows-1252 letter U+00C3, which takes the two
  // bytes C3 83 in UTF-8.
  EXPECT_EQ(text({0xC3}), "\xC3\x83");                            // a lone lead byte
  // An empty vector may hand over a null data pointer with size 0, and the answer must be an empty
  // string.
  EXPECT_EQ(text({}), "");
}

} // namespace
