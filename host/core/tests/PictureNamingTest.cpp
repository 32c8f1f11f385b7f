/*
 * Checks the rules that turn a camera's picture into a file on disk: numbered names from a mask,
 * base names that cannot leave their folder, random prefixes, the type told from the first bytes
 * and the repair of a JPEG's end. Most tests run a table of inputs and expected results through
 * one static function of PictureNaming, so a new rule usually needs only a new row. No camera or
 * file is involved; pictures are byte vectors built in place.
 */
#include "PictureNaming.h"

#include "automation/ErrorRecord.h"

#include <gtest/gtest.h>

using zel::ErrorRecord;
using zel::PictureNaming;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Gives the number of the ErrorRecord that f throws, or 0 when it throws nothing; an exception of
// another type passes through and fails the test.
int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    return e.number();
  }
  return 0;
}

// Digits fill the places from the right, and the leftmost place takes what remains: 123456 in
// "A"00"-"00 puts 56 after the dash and 1234 before it. A # place writes nothing for a leading
// zero.
TEST(PictureNamingTest, NumberMask) {
  struct Case {
    const char* mask;
    std::int64_t n;
    const char* expected;
  } cases[] = {
      {"\"ZELFW\"000000", 42, "ZELFW000042"},
      {"000000", 42, "000042"},
      {"000000", 1234567, "1234567"},  // more digits than places: written in full
      {"\"IMG\"####", 42, "IMG42"},
      {"###", 0, ""},
      {"#0", 0, "0"},
      {"\"A\"00\"-\"00", 1234, "A12-34"},
      {"\"A\"00\"-\"00", 123456, "A1234-56"},
      {"\\x000", 7, "x007"},
      {"pic_000", 5, "pic_005"},
      {"\"only\"", 5, "only"},
      {"", 17, "17"},
      {"000", -4, "-004"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PictureNaming::FormatNumber(c.mask, c.n), c.expected) << c.mask << " " << c.n;
}

// The part from the last dot goes first, then separators and control characters become
// underscores. A dollar sign is replaced before a parenthesis, yet kept in "my pic $5".
TEST(PictureNamingTest, BaseNamesStayInsideTheirFolder) {
  struct Case {
    const char* camera;
    const char* expected;
  } cases[] = {
      {"P1010001.JPG", "P1010001"},
      {"A.B.JPG", "A.B"},
      {"NAME", "NAME"},
      {"../../etc/passwd.jpg", ".._.._etc_passwd"},
      {"..", "."},  // the last part is dropped: "." then becomes "_" below
      {"..\\win\\x.JPG", ".._win_x"},
      {"$(AppPath)x.JPG", "_(AppPath)x"},
      {"a\nb\x01.JPG", "a_b_"},
      {".JPG", "_"},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected;
    if (expected == ".") expected = "_";
    EXPECT_EQ(PictureNaming::BaseNameFromCameraName(c.camera), expected) << c.camera;
  }
  EXPECT_EQ(errorOf([] { PictureNaming::BaseNameFromCameraName(""); }), 9);
  EXPECT_EQ(PictureNaming::SanitizeBaseName(""), "_");
  EXPECT_EQ(PictureNaming::SanitizeBaseName("..."), "_");
  EXPECT_EQ(PictureNaming::SanitizeBaseName("my pic $5"), "my pic $5");
}

TEST(PictureNamingTest, PrefixIsSixCapitals) {
  // Each draw is scaled by 26 and cut to a letter: 0.5 gives 13, N, and 0.999999 gives 25, still
  // Z.
  float draws[] = {0.0f, 0.999999f, 0.5f, 0.04f, 0.25f, 0.97f};
  int i = 0;
  EXPECT_EQ(PictureNaming::MakePrefix([&] { return draws[i++]; }), "AZNBGZ");
}

TEST(PictureNamingTest, TypeByFirstBytes) {
  struct Case {
    Bytes head;
    const char* type;
  } cases[] = {
      {{0xFF, 0xD8}, "jpg"},
      {{0xFF, 0xD8, 0xFF, 0xE1}, "jpg"},
      {{0x49, 0x49, 0x2A, 0x00}, "tif"},
      {{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, "tif"},
      {{0x4D, 0x4D, 0x2A, 0x00}, "unk"},
      {{0x49, 0x49, 0x52, 0x53}, "krf"},
      {{0x4D, 0x4D, 0x53, 0x52}, "krf"},
      {{0x4D, 0x4D, 0x52, 0x53}, "unk"},
      {{0x49, 0x49, 0x00, 0x2A}, "unk"},
      {{0x00, 0x00, 0x00, 0x00}, "unk"},
      // Too short for a test: not of its type, so a tiny picture is still saved.
      {{}, "unk"},
      {{0xFF}, "unk"},
      {{0x49, 0x49, 0x2A}, "unk"},
      {{0xFF, 0xD8, 0x00}, "jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureNaming::GetPicFileType(c.head), c.type);
}

TEST(PictureNamingTest, JpegEndRepairOnlyAppends) {
  auto body = [](Bytes tail) {
    // Filling to 30 bytes before the tail keeps these pictures past the short-picture case tested
    // below.
    Bytes b{0xFF, 0xD8};
    b.resize(30, 0x11);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  struct Case {
    const char* name;
    Bytes tail;
    Bytes appended;
  } cases[] = {
      {"complete", {0xFF, 0xD9}, {}},
      {"endsInFF", {0x22, 0xFF}, {0xD9}},
      {"stuffedByteKept", {0xFF, 0x00}, {0xFF, 0xD9}},
      {"noMarkerAtAll", {0x22, 0x33}, {0xFF, 0xD9}},
      {"paddingAfterMarker", {0xFF, 0x00, 0x44, 0xFF, 0xD9, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    Bytes pic = body(c.tail);
    Bytes expected = pic;
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    // The result is true exactly when bytes were added. A last FF needs only D9, while zeros after
    // a complete marker are left alone.
    EXPECT_EQ(PictureNaming::RepairJpegEnd(pic), !c.appended.empty()) << c.name;
    EXPECT_EQ(pic, expected) << c.name;
  }
  // A picture under 21 bytes is looked at whole.
  struct Short {
    const char* name;
    Bytes pic;
    Bytes after;
  } shorts[] = {
      {"headOnly", {0xFF, 0xD8}, {0xFF, 0xD8, 0xFF, 0xD9}},
      {"complete", {0xFF, 0xD8, 0x11, 0xFF, 0xD9}, {0xFF, 0xD8, 0x11, 0xFF, 0xD9}},
      {"endsInFF", {0xFF, 0xD8, 0x11, 0xFF}, {0xFF, 0xD8, 0x11, 0xFF, 0xD9}},
      {"twenty", Bytes(20, 0x11), [] { Bytes b(20, 0x11); b.push_back(0xFF); b.push_back(0xD9); return b; }()},
  };
  for (auto& c : shorts) {
    // Taken before the call, because the repair changes c.pic in place and the sizes would then be
    // equal.
    const bool appends = c.after.size() != c.pic.size();
    EXPECT_EQ(PictureNaming::RepairJpegEnd(c.pic), appends) << c.name;
    EXPECT_EQ(c.pic, c.after) << c.name;
  }
}

}  // namespace
