// The decoder against exiftool on pictures made by real tools (ImageMagick draws them,
// exiftool writes IFD0, Exif, Interoperability, GPS and thumbnail tags), in both byte
// orders, as JPEG and as TIFF: the same entries in the same order with the same tags,
// types, counts and values; then the formatted texts of the tags the pictures carry.

#include "CExifDecoder.h"
#include "CExifTagNames.h"
#include "CExifValueFormatter.h"
#include "ExifToolOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

using namespace zel;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Ints = std::vector<std::int32_t>;

// The fixture script runs once for the whole suite and the tests share its folder. They must only
// read the files, or the outcome would depend on the order of the tests.
class ExifToolFixtures : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tagsift-fixtures-XXXXXX").string();
    // mkdtemp changes the buffer in place, so s_dir is set from it afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    s_dir = pattern;
    RunProgram({"sh", TAGSIFT_FIXTURE_SCRIPT, s_dir.string()});
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  static Bytes Read(const std::string& name) {
    std::ifstream in(s_dir / name, std::ios::binary);
    // A file that cannot be opened gives an empty vector and no error here; the failure then shows
    // up in the assertions of the test that uses it.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  static inline fs::path s_dir;
};

// Uses exiftool's directory names, so rows and listing entries can be compared as text. Main
// directories are numbered by their place in the chain: index 1 gives "IFD1".
std::string DirectoryName(const ExifRow& row) {
  switch (row.directory) {
  case ExifDirectory::Exif: return "ExifIFD";
  case ExifDirectory::Gps: return "GPS";
  default: return "IFD" + std::to_string(row.chainIndex);
  }
}

// Numbers of a value's bytes, `width` bytes each, in the file's byte order.
std::vector<std::uint32_t> Numbers(const Bytes& bytes, int width, bool intel) {
  std::vector<std::uint32_t> out;
  // Stops before an incomplete last number, so leftover bytes are dropped rather than read past
  // the end.
  for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
    std::uint32_t v = 0;
    for (int k = 0; k < width; ++k) {
      // Takes the most significant byte first in either order. The bytes 2C 01 with width 2 are
      // read as 01, 2C in Intel order and give 0x012C = 300; in Motorola order they give 0x2C01.
      const std::uint32_t b = bytes[i + (intel ? width - 1 - k : k)];
      v = (v << 8) | b;
    }
    out.push_back(v);
  }
  return out;
}

// An array of unsigned values as the decoder gives it: int32 when all fit, else double.
ExifValue UnsignedArray(const std::vector<std::uint32_t>& values) {
  // One large value changes the type of the whole array: {1, 3000000000} becomes doubles
  // throughout, since 3000000000 is above 0x7FFFFFFF.
  bool fits = true;
  for (auto v : values)
    fits = fits && v <= 0x7FFFFFFFu;
  if (fits)
    return Ints(values.begin(), values.end());
  return std::vector<double>(values.begin(), values.end());
}

// The rationals exiftool shows in parentheses: "72 (72/1)", "51 30 0 (51/1 30/1 0/1)".
std::vector<std::int64_t> ShownRationals(const std::string& shown) {
  // The result is flat, numerator and denominator in turn, and 64 bits wide so that it holds both
  // signed and unsigned 32-bit parts.
  std::vector<std::int64_t> out;
  static const std::regex pair(R"((-?\d+)/(-?\d+))");
  // Starts at the last parenthesis so that the decimal form in front is not searched. Text without
  // parentheses is searched whole.
  const auto open = shown.rfind('(');
  const std::string inside = open == std::string::npos ? shown : shown.substr(open);
  for (std::sregex_iterator it(inside.begin(), inside.end(), pair), end; it != end; ++it) {
    out.push_back(std::stoll((*it)[1]));
    out.push_back(std::stoll((*it)[2]));
  }
  return out;
}

// Column 1 for an entry, worked out from what exiftool read (tag, type, count, bytes).
ExifValue Expected(const ExifToolEntry& e, bool intel) {
  const Bytes& b = e.bytes;
  // The cases are TIFF field types: 1 bytes, 2 text, 3 and 4 unsigned numbers of 16 and 32 bits, 5
  // and 10 unsigned and signed rationals, 7 undefined bytes.
  switch (e.type) {
  case 1:
    if (e.tag == 5)
      return b[0] == 0 ? ExifValue(std::string("0-Sea level"))
                       : ExifValue(CExifValueFormatter::ReservedText(b[0]));
    // Gives the first byte even when the entry has more, which is why GPSVersionID is expected as
    // the single byte 2 further down.
    return b[0];
  case 2:
    // Uses the decoder's own formatter, so this comparison covers which bytes reach it. The
    // wording is checked against literal texts in RowsOrderNamesAndFormattedValues.
    return CExifValueFormatter::PictureText(b.data(), b.size());
  case 3: {
    auto v = Numbers(b, 2, intel);
    // This tag stays an array even with a single value. The other 16-bit tags use their first
    // number alone, as SubjectArea does with 32.
    if (e.tag == 258)
      return Ints(v.begin(), v.end());
    if (e.tag == 37385)
      return CExifValueFormatter::FlashText(v[0]);
    std::string text;
    // A tag without a list of texts falls through to its plain number: FocalPlaneResolutionUnit
    // stays 3.
    if (CExifValueFormatter::EnumeratedText(e.tag, v[0], text))
      return text;
    return std::int32_t(v[0]);
  }
  case 4: {
    auto v = Numbers(b, 4, intel);
    // A single value is a scalar, not an array of one. It becomes a double when it does not fit in
    // 32 signed bits, as with ImageWidth 3000000000.
    if (e.count == 1)
      return v[0] <= 0x7FFFFFFFu ? ExifValue(std::int32_t(v[0])) : ExifValue(double(v[0]));
    return UnsignedArray(v);
  }
  case 5: {
    auto shown = ShownRationals(e.shown);
    std::vector<std::uint32_t> v(shown.begin(), shown.end());
    // Checks exiftool's text against the stored bytes before relying on it. EXPECT lets the row
    // comparison go on after a mismatch.
    EXPECT_EQ(v, Numbers(b, 4, intel)) << e.name << ": shown and stored rationals agree";
    return UnsignedArray(v);
  }
  case 10: {
    // Signs come from the shown text, because Numbers yields unsigned values: -3/2 becomes {-3,
    // 2}.
    auto shown = ShownRationals(e.shown);
    return Ints(shown.begin(), shown.end());
  }
  case 7:
    // Undefined bytes carry no format of their own, so the tag decides how they are read.
    switch (e.tag) {
    case 36864:
    case 40960:
      return CExifValueFormatter::PictureText(b.data(), 4);
    case 37510:
    case 37500:
      return b;
    case 37121: {
      const char* parts[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
      std::string text;
      // Codes are joined in order and code 0 adds nothing: 1 2 3 0 gives "YCbCr". Codes above 6
      // show as "?".
      for (int i = 0; i < 4; ++i)
        text += b[i] < 7 ? parts[b[i]] : "?";
      return text;
    }
    case 41730: { // repeat counts as 16-bit numbers in the file's order, then colours
      std::vector<ExifListElement> list;
      // Of each repeat count only the low byte is kept. In Intel order 02 00 02 00 00 01 01 02
      // gives the numbers 2 and 2, then "r", "g", "g", "b".
      auto repeat = Numbers(Bytes(b.begin(), b.begin() + 4), 2, intel);
      list.emplace_back(std::int16_t(repeat[0] & 0xFF));
      list.emplace_back(std::int16_t(repeat[1] & 0xFF));
      const char* colours[] = {"r", "g", "b", "c", "m", "y", "w"};
      for (std::size_t i = 4; i < b.size(); ++i)
        list.emplace_back(std::string(b[i] < 7 ? colours[b[i]] : "?"));
      return list;
    }
    case 41728:
      return b[0] == 3 ? ExifValue(std::string("DSC"))
                       : ExifValue(CExifValueFormatter::ReservedText(b[0]));
    case 41729:
      return b[0] == 1 ? ExifValue(std::string("0-Directly photographed image"))
                       : ExifValue(CExifValueFormatter::ReservedText(b[0]));
    default:
      return b[0];
    }
  default:
    // Reports a type that the fixtures gained without a rule here. The empty value returned with
    // it differs from that of any decoded entry, so the row comparison fails as well.
    ADD_FAILURE() << "type " << e.type << " is not in the fixtures";
    return {};
  }
}

// Compares the decoder's table with exiftool's listing entry by entry.
void CompareWithExifTool(const Bytes& picture, const std::string& path) {
  // `path` must name the file that `picture` was read from, since exiftool opens the file itself
  // while the decoder works on the bytes.
  const auto listing = RunExifTool(path);
  const auto header = CExifDecoder::FindTiffHeader(picture);
  ASSERT_TRUE(header);
  const bool intel = header->order == ByteOrder::Intel;
  EXPECT_EQ(listing.byteOrder, intel ? "II" : "MM");

  std::vector<ExifRow> rows;
  CExifDecoder decoder;
  ASSERT_EQ(decoder.Decode(picture, rows), CExifDecoder::Result::Decoded);

  // exiftool lists the Exif and GPS directories where their pointers stand; the table has
  // them after the main chain, in this order.
  std::vector<const ExifToolEntry*> expected;
  // Entries of other directories, such as Interoperability, are not collected, so a table that
  // held rows for them would fail the size check. Within a directory the listing's order is kept.
  for (const char* dir : {"IFD0", "IFD1", "ExifIFD", "GPS"})
    for (const auto& e : listing.entries)
      if (e.directory == dir)
        expected.push_back(&e);
  // Has to be an ASSERT: the loop below indexes `expected` by row number and would run past its
  // end if there were more rows than entries.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExifRow& row = rows[i];
    const ExifToolEntry& e = *expected[i];
    SCOPED_TRACE(path + ": row " + std::to_string(i) + " " + e.directory + ":" + e.name);
    EXPECT_EQ(DirectoryName(row), e.directory);
    EXPECT_EQ(row.tag, e.tag);
    EXPECT_EQ(row.name, CExifTagNames::GetTagName(e.tag));
    EXPECT_EQ(row.type, e.type);
    EXPECT_EQ(row.count, e.count);
    EXPECT_EQ(row.value, Expected(e, intel));
    // Column 4: a value that fits in four bytes shows as itself (single values), a longer
    // one as its offset from the TIFF header.
    const int width = e.type == 3 ? 2 : (e.type == 4 ? 4 : (e.type == 1 ? 1 : 0));
    // Width 0 marks the types whose column 4 is not compared as a number. The cast to unsigned
    // lets values above 2^31 - 1 match.
    if (e.count == 1 && width) {
      EXPECT_EQ(std::uint32_t(row.rawValue), Numbers(e.bytes, width, intel).at(0));
    }
    if (e.bytes.size() > 4) {
      // exiftool counts addresses from the start of the file and column 4 from the TIFF header:
      // with the header at 12, address 400 must show as 388. Casting to 32 bits unsigned first
      // keeps a large offset from being sign-extended.
      EXPECT_EQ(std::uint64_t(std::uint32_t(row.rawValue)), e.address - header->start);
    }
  }
}

TEST_F(ExifToolFixtures, JpegBothByteOrdersAgreeWithExifTool) {
  for (const char* name : {"full-ii.jpg", "full-mm.jpg"})
    CompareWithExifTool(Read(name), (s_dir / name).string());
}

// The same comparison for files that are TIFF themselves, with no JPEG around the header.
TEST_F(ExifToolFixtures, TiffBothByteOrdersAgreeWithExifTool) {
  for (const char* name : {"ii.tif", "mm.tif"})
    CompareWithExifTool(Read(name), (s_dir / name).string());
}

TEST_F(ExifToolFixtures, TheTwoByteOrdersGiveTheSameTable) {
  for (auto [a, b] : {std::pair{"full-ii.jpg", "full-mm.jpg"}, std::pair{"ii.tif", "mm.tif"}}) {
    std::vector<ExifRow> intel, motorola;
    // One decoder serves both pictures, so anything it kept from the first would show up in the
    // second table.
    CExifDecoder decoder;
    ASSERT_EQ(decoder.Decode(Read(a), intel), CExifDecoder::Result::Decoded);
    ASSERT_EQ(decoder.Decode(Read(b), motorola), CExifDecoder::Result::Decoded);
    // Guards the indexing of `motorola` in the loop. Column 4 is left out of the comparison there,
    // because for longer values it holds an offset that depends on the file's layout.
    ASSERT_EQ(intel.size(), motorola.size());
    for (std::size_t i = 0; i < intel.size(); ++i) {
      SCOPED_TRACE(intel[i].name);
      EXPECT_EQ(intel[i].name, motorola[i].name);
      EXPECT_EQ(intel[i].tag, motorola[i].tag);
      EXPECT_EQ(intel[i].type, motorola[i].type);
      EXPECT_EQ(intel[i].count, motorola[i].count);
      // Strip and thumbnail data differ between the two files; every other value agrees.
      if (intel[i].tag != 273 && intel[i].tag != 513 && intel[i].tag != 279) {
        EXPECT_EQ(intel[i].value, motorola[i].value);
      }
    }
  }
}

// What the table shows for the tags written by the fixture script.
TEST_F(ExifToolFixtures, RowsOrderNamesAndFormattedValues) {
  using S = std::string;
  using L = std::vector<ExifListElement>;
  // An empty ExifValue means that the row must exist but its value is not compared here. Tags
  // without a name are looked up by their decimal number, such as "42033" and "29".
  const std::vector<std::pair<const char*, ExifValue>> shown = {
      {"ImageWidth", 3000000000.0},
      {"ImageDescription", S("Caf\xC3\xA9 in the rain, taken with a long description")},
      {"Make", S("Vellmar")},
      {"Model", S("ZX 100 Pro")},
      {"Orientation", S("6-Right,Top")},
      {"XResolution", Ints{72, 1}},
      {"ResolutionUnit", S("2-Inches")},
      {"YCbCrPositioning", S("2-Co-sited")},
      {"Copyright", S("(c) 2024 Vellmar")},
      {"ExposureTime", Ints{1, 60}},
      {"FNumber", Ints{14, 5}},
      {"ExposureProgram", S("3-Aperture priority")},
      {"ISOSpeedRatings", std::int32_t(200)},
      {"ExifVersion", S("0220")},
      {"ComponentsConfiguration", S("YCbCr")},
      {"BrightnessValue", Ints{-3, 2}},
      {"ExposureBiasValue", Ints{-2, 3}},
      {"MeteringMode", S("5-Pattern")},
      {"LightSource", S("10-Cloudy Weather")},
      {"Flash", S("Fired:Yes;StrobeReturn:N/A;Mode:Auto;Function:Yes;Redeye:No")},
      {"SubjectArea", std::int32_t(32)},
      {"UserComment", Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o', ' ',
                            'w', 'o', 'r', 'l', 'd'}},
      {"FlashPixVersion", S("0100")},
      {"ColorSpace", S("xFFFF-Uncalibrated")},
      {"PixelXDimension", std::int32_t(40000)},
      {"InteroperabilityIFDPointer", ExifValue()}, // checked by exiftool comparison
      {"ExposureIndex", std::vector<double>{1, 3000000000.0}},
      {"FocalPlaneResolutionUnit", std::int32_t(3)}, // not an enumerated tag
      {"SensingMethod", S("2-One chip color area sensor")},
      {"FileSource", S("DSC")},
      {"SceneType", S("0-Directly photographed image")},
      {"CFAPattern", L{std::int16_t(2), std::int16_t(2), S("r"), S("g"), S("g"), S("b")}},
      {"ExposureMode", S("2-Auto bracket")},
      {"WhiteBalance", S("1-Manual white balance")},
      {"SceneCaptureType", S("3-Night scene")},
      {"GainControl", S("4-High gain down")},
      {"Contrast", S("1-Soft")},
      {"Saturation", S("2-High saturation")},
      {"Sharpness", S("9-reserved")},
      {"SubjectDistanceRange", S("2-Close")},
      {"ImageUniqueID", S("0123456789abcdef0123456789abcdef")},
      {"42033", S("SN-4711")},
      {"GPSVersionID", std::uint8_t(2)},
      {"GPSLatitudeRef", S("N")},
      {"GPSLatitude", Ints{51, 1, 30, 1, 0, 1}},
      {"GPSLongitudeRef", S("W")},
      {"GPSAltitudeRef", S("1-reserved")},
      {"GPSAltitude", Ints{141, 4}},
      {"GPSMapDatum", S("WGS-84")},
      {"29", S("2024:01:02")},
  };
  for (const char* name : {"full-ii.jpg", "full-mm.jpg"}) {
    SCOPED_TRACE(name);
    std::vector<ExifRow> rows;
    CExifDecoder decoder;
    ASSERT_EQ(decoder.Decode(Read(name), rows), CExifDecoder::Result::Decoded);
    // Holds pointers into `rows`, which must not change while the map is in use.
    std::map<std::string, const ExifRow*> byName;
    for (const auto& r : rows)
      byName.emplace(r.name, &r); // first occurrence (IFD0 before IFD1)
    for (const auto& [tagName, value] : shown) {
      SCOPED_TRACE(tagName);
      auto it = byName.find(tagName);
      // Stops the test on a missing name, since the next check would dereference the end iterator.
      ASSERT_NE(it, byName.end());
      if (!std::holds_alternative<std::monostate>(value)) {
        EXPECT_EQ(it->second->value, value);
      }
    }
    // Directory order: IFD0, IFD1 (thumbnail), Exif, GPS.
    std::vector<std::string> order;
    // Writes a name down only when it differs from the previous one, so each unbroken run of rows
    // counts once. A directory whose rows were split by another's would appear twice and fail.
    for (const auto& r : rows)
      if (order.empty() || order.back() != DirectoryName(r))
        order.push_back(DirectoryName(r));
    EXPECT_EQ(order, (std::vector<std::string>{"IFD0", "IFD1", "ExifIFD", "GPS"}));
    // The first and last rows pin the ends of the table, which the lookup by name cannot do.
    EXPECT_EQ(rows.front().name, "ImageWidth");
    EXPECT_EQ(rows.back().name, "29");
  }
}

// A valid JPEG without EXIF data must be told apart from a decoded one by its result.
TEST_F(ExifToolFixtures, JpegWithoutExifHasNoHeader) {
  std::vector<ExifRow> rows;
  CExifDecoder decoder;
  EXPECT_EQ(decoder.Decode(Read("plain.jpg"), rows), CExifDecoder::Result::NoHeader);
}

} // namespace
