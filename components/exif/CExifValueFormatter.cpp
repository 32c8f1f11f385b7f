/*
 * Converts a directory entry into a display value: a number, a text, an array, a mixed list or
 * nothing. Format branches on the field type and passes SHORT and UNDEFINED entries to FormatShort
 * and FormatUndefined, which branch on the tag. The helpers above them locate the value's bytes,
 * cut arrays to what the picture holds, and build texts. The state carried from entry to entry is
 * the caller's budget, charged before a copy whose length follows the entry's count. A false
 * result means the budget ran out; a single value that cannot be read is a success with an empty
 * value.
 */
#include "CExifValueFormatter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

namespace zel {

namespace {

// Field types of TIFF data.
enum : std::uint16_t {
  kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kSLong = 9,
  kSRational = 10,
};

// Tags with a formatting of their own.
enum : std::uint16_t {
  kGpsAltitudeRef = 5,
  kIfdType = 254,
  kBitsPerSample = 258,
  kYCbCrSubSampling = 530,
  kOecf = 34856,
  kExifVersion = 36864,
  kComponentsConfiguration = 37121,
  kFlash = 37385,
  kMakerNote = 37500,
  kUserComment = 37510,
  kFlashPixVersion = 40960,
  kSpatialFrequencyResponse = 41484,
  kFileSource = 41728,
  kSceneType = 41729,
  kCfaPattern = 41730,
};

// One known value and the text shown for it. Each text carries its own number prefix and is shown
// unchanged. Lookup is a linear scan on value, so gaps such as 6 to 255 in kMeteringMode need no
// filler rows.
struct ValueText {
  std::uint32_t value;
  std::string_view text;
};

constexpr ValueText kIfdSubType[] = {
    {1, "1-FullResolutionImage"}, {2, "2-ReducedResolutionImage"}, {3, "3-OnePageofMany"}};
constexpr ValueText kCompression[] = {
    {1, "1-Uncompressed"}, {2, "2-RLE"}, {3, "3-CCITT G3 Fax"}, {4, "4-CCITT G4 Fax"},
    {5, "5-LZW"}, {6, "6-JPEG Compressed"}, {7, "7-JPEG DTC Compressed"},
    {32766, "32766-NeXT 2-bit RLE"}, {32771, "32771-CCITT RLE Word aligned"},
    {32773, "32773-Macintosh RLE"}, {32809, "32809-ThunderScan RLE"}};
constexpr ValueText kPhotometric[] = {
    {0, "0-MinIsWhite"}, {1, "1-MinIsBlack"}, {2, "2-RGB"}, {3, "3-Palette"}, {4, "4-Mask"},
    {5, "5-ColorSeparated"}, {6, "6-YCbCr"}, {8, "8-CIELab"}, {10, "10-UTILab"},
    {32844, "32844-CIELogL"}, {32845, "32845-CIELogLUV"}};
constexpr ValueText kByteOrder[] = {{1, "1-MSB>>LSB"}, {2, "2-LSB>>MSB"}};
constexpr ValueText kOrientation[] = {
    {1, "1-Top,Left"}, {2, "2-Top,Right"}, {3, "3-Bottom,Right"}, {4, "4-Bottom,Left"},
    {5, "5-Left,Top"}, {6, "6-Right,Top"}, {7, "7-Right,Bottom"}, {8, "8-Left,Bottom"}};
constexpr ValueText kPlanar[] = {{1, "1-Chunky"}, {2, "2-Planar"}};
constexpr ValueText kResolutionUnit[] = {{1, "1-None"}, {2, "2-Inches"}, {3, "3-Centimeters"}};
constexpr ValueText kYCbCrPositioning[] = {{1, "1-Centered"}, {2, "2-Co-sited"}};
constexpr ValueText kExposureProgram[] = {
    {0, "0-Not defined"}, {1, "1-Manual"}, {2, "2-Normal program"},
    {3, "3-Aperture priority"}, {4, "4-Shutter priority"}, {5, "5-Creative program(DOF bias)"},
    {6, "6-Action program(fast shutter bias)"}, {7, "7-Portrait mode(small DOF)"},
    {8, "8-Landscape mode(large DOF)"}};
constexpr ValueText kMeteringMode[] = {
    {0, "0-Unknown"}, {1, "1-Average"}, {2, "2-CenterWeightedAverage"}, {3, "3-Spot"},
    {4, "4-MultiSpot"}, {5, "5-Pattern"}, {6, "6-Partial"}, {255, "255-Other"}};
constexpr ValueText kLightSource[] = {
    {0, "0-Unknown"}, {1, "1-Daylight"}, {2, "2-Fluorescent"}, {3, "3-Tungsten"},
    {4, "4-Flash"}, {9, "9-Fine Weather"}, {10, "10-Cloudy Weather"}, {11, "11-Shade"},
    {12, "12-Daylight Fluorescent (D 5700-7100K)"},
    {13, "13-Day White Fluorescent (D 4600-5400K)"},
    {14, "14-Cool White Fluorescent (D 3900-4500K)"},
    {15, "15-White Fluorescent (D 3200-3700K)"}, {17, "17-Standard light A"},
    {18, "18-Standard light B"}, {19, "19-Standard light C"}, {20, "20-D55"}, {21, "21-D65"},
    {22, "22-D75"}, {23, "23-D50"}, {24, "24-ISO studio tungsten"}, {255, "255-Other"}};
constexpr ValueText kColorSpace[] = {{1, "1-sRGB"}, {65535, "xFFFF-Uncalibrated"}};
constexpr ValueText kSensingMethod[] = {
    {1, "1-Not defined"}, {2, "2-One chip color area sensor"},
    {3, "3-Two chip color area sensor"}, {4, "4-Three chip color area sensor"},
    {5, "5-Color sequential area sensor"}, {7, "7-Trilinear sensor"},
    {8, "8-Color sequential linear sensor"}};
constexpr ValueText kCustomRendered[] = {{0, "0-Normal process"}, {1, "1-Custom process"}};
constexpr ValueText kExposureMode[] = {
    {0, "0-Auto exposure"}, {1, "1-Manual exposure"}, {2, "2-Auto bracket"}};
constexpr ValueText kWhiteBalance[] = {{0, "0-Auto white balance"}, {1, "1-Manual white balance"}};
constexpr ValueText kSceneCaptureType[] = {
    {0, "0-Standard"}, {1, "1-Landscape"}, {2, "2-Portrait"}, {3, "3-Night scene"}};
constexpr ValueText kGainControl[] = {
    {0, "0-None"}, {1, "1-Low gain up"}, {2, "2-High gain up"}, {3, "3-Low gain down"},
    {4, "4-High gain down"}};
constexpr ValueText kContrastSharpness[] = {{0, "0-Normal"}, {1, "1-Soft"}, {2, "2-Hard"}};
constexpr ValueText kSaturation[] = {
    {0, "0-Normal"}, {1, "1-Low saturation"}, {2, "2-High saturation"}};
constexpr ValueText kSubjectDistanceRange[] = {
    {0, "0-Unknown"}, {1, "1-Macro"}, {2, "2-Close"}, {3, "3-Distant"}};

// The texts of an enumerated SHORT tag; empty for any other tag.
std::span<const ValueText> EnumeratedTexts(std::uint16_t tag) {
  // The spans refer to static arrays and stay valid after the return. Tag 254 is absent because
  // Format gives it texts in its LONG branch; stored as a SHORT it is shown as a number. Contrast
  // (41992) and Sharpness (41994) share one table.
  switch (tag) {
  case 255: return kIfdSubType;
  case 259: return kCompression;
  case 262: return kPhotometric;
  case 266: return kByteOrder;
  case 274: return kOrientation;
  case 284: return kPlanar;
  case 296: return kResolutionUnit;
  case 531: return kYCbCrPositioning;
  case 34850: return kExposureProgram;
  case 37383: return kMeteringMode;
  case 37384: return kLightSource;
  case 40961: return kColorSpace;
  case 41495: return kSensingMethod;
  case 41985: return kCustomRendered;
  case 41986: return kExposureMode;
  case 41987: return kWhiteBalance;
  case 41990: return kSceneCaptureType;
  case 41991: return kGainControl;
  case 41992: return kContrastSharpness;
  case 41993: return kSaturation;
  case 41994: return kContrastSharpness;
  case 41996: return kSubjectDistanceRange;
  default: return {};
  }
}

// Unicode code points of Windows-1252 bytes 0x80 to 0x9F (unassigned bytes map to the same
// code point, as the system's conversion does).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes each sequence completely, because the overlong and surrogate checks need the finished
// code point. Empty input counts as valid.
bool IsValidUtf8(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // The lead byte sets the length and supplies the top bits. A stray continuation byte (0x80 to
    // 0xBF) or a byte from 0xF8 up matches no pattern and is refused. For C3 A9, the lead leaves
    // 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read. As i
    // is below n here, the subtraction cannot wrap.
    if (n - i < len)
      return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

// Writes one to three bytes and has no four-byte form, so cp must not exceed 0xFFFF. PictureText
// keeps to this, passing single bytes or 16-bit table entries. The euro sign 0x20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Draws `bytes` from the value budget; false when the picture asks for more than allowed.
bool Charge(std::uint64_t& budget, std::uint64_t bytes) {
  // Compared before subtracting, since an unsigned budget would wrap to a huge one. A refused
  // charge leaves the budget as it was.
  if (bytes > budget)
    return false;
  budget -= bytes;
  return true;
}

// Number of `elementSize`-byte elements of a `count`-element value at `offset` that lie
// inside the picture.
std::uint64_t ElementsThatFit(const CTiffReader& reader, std::uint64_t offset,
                              std::uint64_t count, std::uint64_t elementSize) {
  // The division rounds down, so a partly present last element is dropped: 10 remaining bytes hold
  // two 4-byte elements.
  return std::min<std::uint64_t>(count, reader.Remaining(offset) / elementSize);
}

// The bytes of a byte-sized value: in the value field when they fit there, else at the
// value's offset, cut at the end of the picture.
std::span<const std::uint8_t> ValueBytes(const CTiffReader& reader,
                                         const CExifValueFormatter::Entry& e) {
  // A count of 0 also takes this path and gives an empty span.
  if (e.count <= 4)
    return {reader.At(e.fieldOffset), e.count};
  std::uint64_t offset = reader.U32(e.fieldOffset);
  std::uint64_t n = ElementsThatFit(reader, offset, e.count, 1);
  if (n == 0)
    return {};
  return {reader.At(offset), static_cast<std::size_t>(n)};
}

// Where the first `needed` bytes of a value stand: in the value field when the whole value
// fits there (all four field bytes are then readable), else at the value's offset. Null when
// the offset does not leave `needed` bytes inside the picture.
const std::uint8_t* FirstBytes(const CTiffReader& reader, const CExifValueFormatter::Entry& e,
                               std::uint64_t elementSize, std::uint64_t needed) {
  // The product is formed in 64 bits. In 32 bits a count of 0x40000001 with 4-byte elements would
  // wrap to 4 and pass for a value held in the field. A count of 0 lands here too, so callers then
  // read the field bytes; `needed` is not consulted and must not exceed 4 for such entries.
  if (std::uint64_t(e.count) * elementSize <= 4)
    return reader.At(e.fieldOffset);
  const std::uint64_t offset = reader.U32(e.fieldOffset);
  return reader.Fits(offset, needed) ? reader.At(offset) : nullptr;
}

// 32-bit values: an int32 array when every value fits, else a double array (unsigned values
// above 2^31 - 1 stay exact and positive).
ExifValue UnsignedArray(const CTiffReader& reader, const std::uint8_t* p, std::size_t n) {
  // The first pass stores the raw bits and notes whether a value exceeds the signed range. With n
  // = 0 the pointer is not used, so callers may pass null, and the result is an empty int32 array.
  std::vector<std::int32_t> ints(n);
  bool fits = true;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v = reader.U32At(p + 4 * i);
    fits = fits && v <= 0x7FFFFFFFu;
    ints[i] = static_cast<std::int32_t>(v);
  }
  if (fits)
    return ints;
  // One large value turns the whole array into doubles, so its elements keep a common type.
  // Casting back through uint32 restores the number: 0xFFFFFFFF was stored as -1 and becomes
  // 4294967295.0.
  std::vector<double> wide(n);
  for (std::size_t i = 0; i < n; ++i)
    wide[i] = static_cast<double>(static_cast<std::uint32_t>(ints[i]));
  return wide;
}

// Reinterprets the bits as signed, so 0xFFFFFFFF is -1 and no wider type is needed. As in
// UnsignedArray, p may be null when n is 0.
ExifValue SignedArray(const CTiffReader& reader, const std::uint8_t* p, std::size_t n) {
  std::vector<std::int32_t> ints(n);
  for (std::size_t i = 0; i < n; ++i)
    ints[i] = static_cast<std::int32_t>(reader.U32At(p + 4 * i));
  return ints;
}

// The single-value counterpart of UnsignedArray: 2147483647 stays an integer, while 2147483648
// becomes a double, which holds every 32-bit value exactly.
ExifValue UnsignedScalar(std::uint32_t v) {
  if (v <= 0x7FFFFFFFu)
    return static_cast<std::int32_t>(v);
  return static_cast<double>(v);
}

std::string TextOf(std::string_view s) { return std::string(s); }

} // namespace

std::string CExifValueFormatter::ReservedText(std::uint32_t value) {
  // A 32-bit number has at most ten digits, so the conversion cannot fail for lack of space.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  std::string text(digits, end);
  text += "-reserved";
  return text;
}

// Takes the byte apart by masks: bit 0 fired, bits 1 and 2 strobe return, bits 3 and 4 mode, bit 5
// function, bit 6 red-eye. For 0x19 (25), bit 0 is set, 25 & 6 is 0 and 25 & 24 is 24, giving
// "Fired:Yes;StrobeReturn:N/A;Mode:Auto;Function:Yes;Redeye:No".
std::string CExifValueFormatter::FlashText(std::uint32_t value) {
  const std::uint32_t f = value & 0xFF;
  std::string text = (f & 1) ? "Fired:Yes" : "Fired:No";
  // The masked bits are not shifted down, so the cases are 0, 2, 4 and 6, with 6 left to default.
  // The mode switch below works the same way with 0, 8, 16 and 24.
  switch (f & 6) {
  case 0: text += ";StrobeReturn:N/A"; break;
  case 2: text += ";StrobeReturn:reserved"; break;
  case 4: text += ";StrobeReturn:No"; break;
  default: text += ";StrobeReturn:Yes"; break;
  }
  switch (f & 24) {
  case 0: text += ";Mode:unknown"; break;
  case 8: text += ";Mode:AlwaysOn"; break;
  case 16: text += ";Mode:AlwaysOff"; break;
  default: text += ";Mode:Auto"; break;
  }
  // This bit has the opposite sense to the others: set means the function is absent.
  text += (f & 32) ? ";Function:No" : ";Function:Yes";
  text += (f & 64) ? ";Redeye:Yes" : ";Redeye:No";
  return text;
}

bool CExifValueFormatter::EnumeratedText(std::uint16_t tag, std::uint32_t value,
                                         std::string& text) {
  // An empty span means the tag has no texts; `text` is then left untouched and the caller shows
  // the plain number.
  auto texts = EnumeratedTexts(tag);
  if (texts.empty())
    return false;
  for (const auto& t : texts) {
    if (t.value == value) {
      text = TextOf(t.text);
      return true;
    }
  }
  // The tag is enumerated but the value is not listed. This still counts as success, so
  // Orientation 9 shows "9-reserved" and not a bare 9.
  text = ReservedText(value);
  return true;
}

// The encoding is chosen for the whole text: a single invalid sequence makes every byte be read as
// Windows-1252. "Caf" followed by E9 fails as UTF-8, because E9 announces two more bytes, and the
// fallback writes E9 as C3 A9.
std::string CExifValueFormatter::PictureText(const std::uint8_t* bytes, std::size_t length) {
  // The length test keeps memchr from being called with the null pointer of an empty span.
  const void* zero = length ? std::memchr(bytes, 0, length) : nullptr;
  if (zero)
    length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes);
  if (IsValidUtf8(bytes, length))
    return std::string(reinterpret_cast<const char*>(bytes), length);
  std::string text;
  // A starting size, not a limit: some Windows-1252 characters need three bytes, and the string
  // then grows.
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t c = bytes[i];
    // Only 0x80 to 0x9F differ from Unicode; other byte values equal their code points.
    if (c >= 0x80 && c < 0xA0)
      AppendUtf8(text, kCp1252High[c - 0x80]);
    else
      AppendUtf8(text, c);
  }
  return text;
}

bool CExifValueFormatter::Format(const CTiffReader& reader, const Entry& e, ExifValue& value,
                                 std::uint64_t& budget) {
  switch (e.type) {
  case kByte: {
    // Shows the first byte whatever the count, so the copy is of fixed size and nothing is charged
    // to the budget.
    const std::uint8_t* first = FirstBytes(reader, e, 1, 1);
    if (!first)
      value = std::monostate{};
    else if (e.tag == kGpsAltitudeRef)
      value = first[0] == 0 ? std::string("0-Sea level") : ReservedText(first[0]);
    else
      value = first[0];
    return true;
  }

  case kAscii: {
    if (e.count <= 4) {
      // Short texts stand in the value field itself; all four bytes are taken.
      value = PictureText(reader.At(e.fieldOffset), 4);
      return true;
    }
    // The span is already cut to the picture, so a huge count is charged only for bytes that
    // exist.
    auto bytes = ValueBytes(reader, e);
    if (!Charge(budget, bytes.size()))
      return false;
    value = PictureText(bytes.data(), bytes.size());
    return true;
  }

  case kShort:
    return FormatShort(reader, e, value, budget);

  case kLong: {
    // A single LONG fills the value field exactly, so it is read there and needs no offset.
    if (e.count == 1) {
      const std::uint32_t v = reader.U32(e.fieldOffset);
      if (e.tag == kIfdType) {
        switch (v) {
        case 1: value = std::string("1-ReducedResolutionImage"); break;
        case 2: value = std::string("2-OnePageofMany"); break;
        case 4: value = std::string("4-TransparencyMask"); break;
        default: value = ReservedText(v); break;
        }
      } else {
        value = UnsignedScalar(v);
      }
      return true;
    }
    const std::uint64_t offset = reader.U32(e.fieldOffset);
    // Two or more LONGs never fit in the field, so the offset applies. A count of 0 has no offset
    // to follow and yields an empty array.
    const std::uint64_t n = e.count == 0 ? 0 : ElementsThatFit(reader, offset, e.count, 4);
    if (!Charge(budget, 4 * n))
      return false;
    value = UnsignedArray(reader, n ? reader.At(offset) : nullptr, static_cast<std::size_t>(n));
    return true;
  }

  case kRational:
  case kSRational: {
    const std::uint64_t offset = reader.U32(e.fieldOffset);
    // Each rational is two 32-bit numbers, numerator then denominator, and they are shown side by
    // side undivided: 72/1 becomes {72, 1}. The 64-bit factor keeps the doubled count from
    // wrapping. A picture that ends early can leave an odd number of elements, with a last
    // numerator alone.
    const std::uint64_t n = ElementsThatFit(reader, offset, 2ull * e.count, 4);
    if (!Charge(budget, 4 * n))
      return false;
    const std::uint8_t* p = n ? reader.At(offset) : nullptr;
    if (e.type == kRational)
      value = UnsignedArray(reader, p, static_cast<std::size_t>(n));
    else
      value = SignedArray(reader, p, static_cast<std::size_t>(n));
    return true;
  }

  case kUndefined:
    return FormatUndefined(reader, e, value, budget);

  case kSLong:
  default:
    // SLONG, and SBYTE, SSHORT, FLOAT, DOUBLE and unknown types: the value field as a number.
    value = e.rawValue;
    return true;
  }
}

bool CExifValueFormatter::FormatShort(const CTiffReader& reader, const Entry& e,
                                      ExifValue& value, std::uint64_t& budget) {
  if (e.tag == kBitsPerSample) {
    // Every value, from the field when they fit there, else from the value's offset.
    std::vector<std::int32_t> values;
    // Two 16-bit values fill the field. They are read from its bytes one by one, in the reader's
    // byte order, so 8, 8 comes out as two elements.
    if (e.count <= 2) {
      const std::uint8_t* field = reader.At(e.fieldOffset);
      values.resize(e.count);
      for (std::uint32_t i = 0; i < e.count; ++i)
        values[i] = reader.U16At(field + 2 * i);
    } else {
      const std::uint64_t offset = reader.U32(e.fieldOffset);
      const std::uint64_t n = ElementsThatFit(reader, offset, e.count, 2);
      if (!Charge(budget, 2 * n))
        return false;
      values.resize(static_cast<std::size_t>(n));
      // The offset is turned into a pointer only inside the loop, so an offset with no elements
      // behind it is not used.
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = reader.U16At(reader.At(offset) + 2 * i);
    }
    value = std::move(values);
    return true;
  }

  // The other forms show the first value (YCbCrSubSampling the first two).
  const std::uint8_t* p = FirstBytes(reader, e, 2, e.tag == kYCbCrSubSampling ? 4 : 2);
  // FirstBytes was asked for four bytes for YCbCrSubSampling, because the second number is read at
  // p + 2 below, and for two bytes for other tags.
  if (!p) {
    value = std::monostate{};
    return true;
  }
  const std::uint16_t first = reader.U16At(p);
  switch (e.tag) {
  case kFlash:
    value = FlashText(first);
    return true;
  case kYCbCrSubSampling: {
    const std::uint16_t second = reader.U16At(p + 2);
    // Texts exist only for a first number of 2; a pair such as 4, 1 is shown by its first number
    // as "4-reserved".
    if (first != 2)
      value = ReservedText(first);
    else if (second == 1)
      value = std::string("2,1-YCbCr4:2:2");
    else if (second == 2)
      value = std::string("2,2-YCbCr4:2:0");
    else
      value = ReservedText(first);
    return true;
  }
  // Orientation 6 becomes "6-Right,Top", while a tag without texts, such as ISOSpeedRatings at
  // 400, stays the number 400. Widening to int32 keeps values up to 65535 positive.
  default: {
    std::string text;
    if (EnumeratedText(e.tag, first, text))
      value = std::move(text);
    else
      value = static_cast<std::int32_t>(first);
    return true;
  }
  }
}

bool CExifValueFormatter::FormatUndefined(const CTiffReader& reader, const Entry& e,
                                          ExifValue& value, std::uint64_t& budget) {
  switch (e.tag) {
  // These tags get a fixed text and their bytes are not read.
  case kOecf:
  case kSpatialFrequencyResponse:
    value = std::string("Unsupported");
    return true;

  case kExifVersion:
  case kFlashPixVersion: {
    // The version is four characters without a terminator, such as "0220", so the length is fixed
    // at 4 and not taken from the count.
    const std::uint8_t* p = FirstBytes(reader, e, 1, 4);
    if (p)
      value = PictureText(p, 4);
    else
      value = std::monostate{};
    return true;
  }

  case kComponentsConfiguration: {
    const std::uint8_t* p = FirstBytes(reader, e, 1, 4);
    if (!p) {
      value = std::monostate{};
      return true;
    }
    static constexpr std::string_view kComponents[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    std::string text;
    // Each byte selects a component name and 0 adds nothing, so 1, 2, 3, 0 gives "YCbCr". The
    // range check must precede the lookup, as the table ends at index 6.
    for (int i = 0; i < 4; ++i)
      text += p[i] < 7 ? kComponents[p[i]] : std::string_view("?");
    value = std::move(text);
    return true;
  }

  case kMakerNote:
  case kUserComment: {
    // The bytes are passed on raw, without the zero cut or conversion of PictureText. An empty or
    // unreachable value gives an empty byte array, not an empty value.
    auto bytes = ValueBytes(reader, e);
    if (!Charge(budget, bytes.size()))
      return false;
    value = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return true;
  }

  case kCfaPattern: {
    auto bytes = ValueBytes(reader, e);
    if (!Charge(budget, bytes.size()))
      return false;
    std::vector<ExifListElement> list;
    // The two repeat numbers take four bytes; with fewer, the list stays empty.
    if (bytes.size() >= 4) {
      // The horizontal and vertical repeat are 16-bit numbers in the data's byte order;
      // their low bytes are shown. Then one colour letter per pattern byte.
      const bool intel = reader.Order() == ByteOrder::Intel;
      // Four header bytes become two elements and each later byte one, so 8 bytes make 6. The
      // check above keeps the subtraction from wrapping.
      list.reserve(bytes.size() - 2);
      // In Intel order the low byte comes first, otherwise second. Intel data 02 00 02 00 00 01 01
      // 02 gives 2, 2, "r", "g", "g", "b". The int16 type matches the number form
      // CExifTable::ValueOf looks for in a list.
      list.emplace_back(std::int16_t(bytes[intel ? 0 : 1]));
      list.emplace_back(std::int16_t(bytes[intel ? 2 : 3]));
      static constexpr std::string_view kColours[] = {"r", "g", "b", "c", "m", "y", "w"};
      for (std::size_t i = 4; i < bytes.size(); ++i)
        list.emplace_back(std::string(bytes[i] < 7 ? kColours[bytes[i]] : "?"));
    }
    value = std::move(list);
    return true;
  }

  default: {
    // FileSource, SceneType and any other tag: the first byte.
    const std::uint8_t* first = FirstBytes(reader, e, 1, 1);
    // FileSource 3 becomes "DSC" and 1 becomes "1-reserved"; a tag without texts here keeps its
    // first byte as a number.
    if (!first)
      value = std::monostate{};
    else if (e.tag == kFileSource)
      value = first[0] == 3 ? std::string("DSC") : ReservedText(first[0]);
    else if (e.tag == kSceneType)
      value = first[0] == 1 ? std::string("0-Directly photographed image")
                            : ReservedText(first[0]);
    else
      value = first[0];
    return true;
  }
  }
}

} // namespace zel
