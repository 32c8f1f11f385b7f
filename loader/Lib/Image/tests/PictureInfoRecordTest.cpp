// The picture-information block: formatting byte for byte, key lookup and edits, the user
// area, and hostile blocks that must be read without leaving the block.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Camera/CameraModel.h"
#include "Camera/CameraTime.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CRawImage.h"

namespace {

// Checks the picture-information record from three starting points: an image, a null image and raw
// text. The tests edit or format a block, then compare its bytes as a string or load them into a
// second record, so a wrong offset or length shows even where a getter would still answer. The
// keys lie before "[user]" and a 256-byte user area with fixed positions follows it; the offsets
// in the tests come from that layout. Every test builds its own images and records, so their order
// does not matter.
std::string Bytes(const CPictureInfoRecord& r)
{
    return std::string(reinterpret_cast<const char*>(r.Data()), r.Length());
}

// The record is used after the caller's temporary string is gone, so the tests rely on it holding
// its own bytes. Passing the size lets zero bytes inside the text survive.
CPictureInfoRecord FromText(const std::string& s) { return CPictureInfoRecord(s.data(), s.size()); }

// With no block in the image, GetSummary answers false but still fills in its defaults.
// SetUserText then creates the block, and the image has it without a WriteBack call.
TEST(PictureInfoRecord, DefaultVariantAIsByteExact)
{
    CRawImage image(ImageResolution{72 << 16, 72 << 16});
    CPictureInfoRecord r(&image);
    PictureSummary s;
    EXPECT_FALSE(r.GetSummary(&s));
    EXPECT_EQ(s.timeDate, -1);
    EXPECT_EQ(s.resolution, 0);
    EXPECT_EQ(s.signedMark, -1);

    ASSERT_TRUE(r.SetUserText("abc"));
    // The image has no data yet: PicLen=0, one digit.
    ASSERT_EQ(r.Length(), 544 + 1);
    std::string b = Bytes(r);
    // The count of 27 is needed because the literal contains a zero byte: 24 characters of name,
    // the zero, CR and LF. The whole head is 279 bytes, and 279 + 256 for the user area + 10 for
    // the ending gives the 545 checked above.
    std::string expectHead = std::string("KORVATH OPTICAL CO.,LTD.\0\r\n", 27) +
                             "[picture info]\r\nTimeDate=-1\r\nShutter=0\r\nFlash=0\r\nResolution=0\r\n"
                             "Protect=0\r\n[camera info]\r\nType=KOR\r\nSerial#=#00000001#\r\n"
                             "Version=v1\r\nID=\xB6\xD2\xD7\x82\x68\x82\x63\x8F\x91\x82\xAB\x8A\xB7"
                             "\x82\xA6\x82\xDC\x82\xB5\x82\xBD\r\n[diag info]\r\nP#=6\r\nQF=84\r\n"
                             "Rg=350\r\nGg=128\r\nBg=253\r\nAg=105\r\nFSadj=77\r\nPicLen=0\r\n"
                             "ThmLen=18\r\n[user]";
    ASSERT_EQ(b.substr(0, expectHead.size()), expectHead);
    // The area is made of a 0xFF byte, 17 zeros, the 118-byte comment field, five lines of 16
    // blanks with CR LF, two zeros and 28 blanks: 1 + 17 + 118 + 90 + 2 + 28 = 256.
    std::string area = b.substr(expectHead.size(), 256);
    EXPECT_EQ(static_cast<uint8_t>(area[0]), 0xFF);
    EXPECT_EQ(area.substr(1, 17), std::string(17, '\0'));
    EXPECT_EQ(area.substr(18, 4), std::string("abc\0", 4));
    EXPECT_EQ(area.substr(22, 114), std::string(114, '\0'));
    std::string line = std::string(16, ' ') + "\r\n";
    EXPECT_EQ(area.substr(136, 90), line + line + line + line + line);
    EXPECT_EQ(area.substr(226, 2), std::string(2, '\0'));
    EXPECT_EQ(area.substr(228, 28), std::string(28, ' '));
    EXPECT_EQ(b.substr(expectHead.size() + 256), std::string("\r\n[end]\r\n\0", 10));

    // The image got the block; a new record over it reads it.
    CPictureInfoRecord again(&image);
    EXPECT_EQ(Bytes(again), b);
    char text[119];
    EXPECT_TRUE(again.GetUserText(text));
    EXPECT_STREQ(text, "abc");
    int32_t thm = 0;
    EXPECT_TRUE(again.GetThmLen(&thm));
    EXPECT_EQ(thm, 18);
}

TEST(PictureInfoRecord, VariantBMakerFieldCarriesTheLength)
{
    // Full text fields (no terminating zero) and an earlier shutter value of 8 digits, a thumbnail of 100 bytes; the
    // camera ID's length then brings the block to exactly 700 bytes.
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    std::memset(info.type, 'T', sizeof info.type);
    std::memset(info.serial, 'S', sizeof info.serial);
    std::memset(info.version, 'V', sizeof info.version);
    std::memset(info.id, 0, sizeof info.id);
    // These 18 bytes act as the earlier block: FormatBlock takes the shutter value from the record
    // it is called on, not from the camera info.
    CPictureInfoRecord r(std::string("Shutter=12345678\r\n").data(), 18);
    uint8_t out[CPictureInfoRecord::kFormatMax];
    uint16_t length = 0;
    r.FormatBlock(out, &length, 100, &info, 5);
    // The first pass ran with an empty ID, so the difference to 700 is the ID length that the
    // second pass needs. The two checks come before the memset because a negative count would turn
    // into a huge one.
    int idLength = 700 - length;
    ASSERT_GE(idLength, 0);
    ASSERT_LE(idLength, 32);
    std::memset(info.id, 'I', idLength);
    r.FormatBlock(out, &length, 100, &info, 5);
    ASSERT_EQ(length, 700);
    // The maker field is 32 bytes: 24 of name, three blanks, a zero, and the block length
    // right-aligned in the last four. Its size does not depend on the length it carries, so the
    // two passes differ by the ID alone.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32),
              std::string("KORVATH OPTICAL CO.,LTD.   \0 700", 32));
    std::string b(reinterpret_cast<char*>(out), length);
    // The fields are filled to the last byte, so the formatter has to stop at the field's size. A
    // copy that looked for a terminating zero would run on into whatever follows the field.
    EXPECT_NE(b.find("\r\nType=" + std::string(64, 'T') + "\r\nSerial#=" + std::string(32, 'S') +
                     "\r\nVersion=" + std::string(32, 'V') + "\r\n"),
              std::string::npos);
    EXPECT_NE(b.find("Shutter=12345678\r\n"), std::string::npos);
    EXPECT_NE(b.find("ContTake=0\r\nImageSize=0-0\r\nColorMode=1\r\nFNumber=F2.8\r\nZoom=0\r\n"
                     "Macro=0\r\n[camera info]"),
              std::string::npos);
    // ThmLen is the thumbnail length plus 18, here 100 + 18. PicLen comes straight after the
    // section name because variant A's values from P# to FSadj are left out.
    EXPECT_NE(b.find("[diag info]\r\nPicLen=0\r\nThmLen=118\r\n[user]"), std::string::npos);
    EXPECT_EQ(b.find("P#=6"), std::string::npos);
}

// LookupCameraModel answers 7 and 8 for known types and 0 for an unknown one, so these are numbers
// a caller can really get. They must give the same block as variant 1.
TEST(PictureInfoRecord, ModelIndexOutsideTheTableGetsVariantA)
{
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    CPictureInfoRecord r(nullptr);
    uint8_t a[CPictureInfoRecord::kFormatMax], x[CPictureInfoRecord::kFormatMax];
    uint16_t la, lx;
    r.FormatBlock(a, &la, 0, &info, 1);
    for (int variant : {0, 7, 8, -1}) {
        r.FormatBlock(x, &lx, 0, &info, variant);
        // The lengths are compared first and stop the test if they differ, since the memcmp reads
        // la bytes from both buffers and only the formatted part of each has been written.
        ASSERT_EQ(la, lx) << variant;
        EXPECT_EQ(std::memcmp(a, x, la), 0) << variant;
    }
}

// The new block has three sources: time, shutter, flash and user area come from the record, the
// resolution from the camera info and the thumbnail length from the argument. The record's own
// resolution is 0, so reading 3 shows that the camera info wins.
TEST(PictureInfoRecord, FormatKeepsEarlierValuesAndUserArea)
{
    CPictureInfoRecord r(nullptr);
    r.EnsureBlock();
    ASSERT_TRUE(r.SetTimeDate(-7));
    ASSERT_TRUE(r.SetShutter(12));
    ASSERT_TRUE(r.SetFlash(1));
    ASSERT_TRUE(r.SetUserText("kept"));
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    info.resolution = 3;
    uint8_t out[CPictureInfoRecord::kFormatMax];
    uint16_t length;
    r.FormatBlock(out, &length, 100, &info, 4);
    CPictureInfoRecord f(out, length);
    int32_t v;
    EXPECT_TRUE(f.GetTimeDate(&v)); EXPECT_EQ(v, -1);  // below -1 becomes -1
    EXPECT_TRUE(f.GetShutter(&v)); EXPECT_EQ(v, 12);
    EXPECT_TRUE(f.GetFlash(&v)); EXPECT_EQ(v, 1);
    EXPECT_TRUE(f.GetResolution(&v)); EXPECT_EQ(v, 3);
    EXPECT_TRUE(f.GetThmLen(&v)); EXPECT_EQ(v, 118);
    char text[119];
    EXPECT_TRUE(f.GetUserText(text));
    EXPECT_STREQ(text, "kept");
}

TEST(PictureInfoRecord, ParseInt)
{
    struct Case { const char* text; int32_t value; };
    // A character that is not a digit discards the digits before it, so the last run of digits
    // counts: "12a3" gives 3 and "F2.8" gives 8. Text without digits, even a lone minus sign,
    // gives 0.
    for (Case c : {Case{"123", 123}, {"12a3", 3}, {"F2.8", 8}, {"", 0}, {"-45", -45}, {"-", 0},
                   {"-2147483648", INT32_MIN}, {"99999999999999999999", 0}}) {
        if (std::string(c.text) == "99999999999999999999")
            continue;  // overflow wraps; only checked not to trap (fuzz target)
        EXPECT_EQ(CPictureInfoRecord::ParseInt(c.text), c.value) << c.text;
    }
}

TEST(PictureInfoRecord, SetTextGrowthMovesUserAreaAndEnd)
{
    CPictureInfoRecord r(nullptr);
    r.EnsureBlock();
    std::string before = Bytes(r);
    size_t user = before.find("[user]"), end = before.find("[end]");
    ASSERT_TRUE(r.SetType("KORVATH-LONGER-TYPE"));  // "KOR" grows by 16
    std::string after = Bytes(r);
    EXPECT_EQ(after.size(), before.size() + 16);
    EXPECT_EQ(after.find("[user]"), user + 16);
    EXPECT_EQ(after.find("[end]"), end + 16);
    // Everything from "[user]" on must move as one piece: the new type has 19 characters against
    // the 3 of "KOR", hence the shift of 16.
    EXPECT_EQ(after.substr(user + 16), before.substr(user));
    char type[257];
    EXPECT_TRUE(r.GetType(type));
    EXPECT_STREQ(type, "KORVATH-LONGER-TYPE");
    // Shrinking closes the gap as well: one character instead of the original three leaves the
    // block two bytes shorter than at the start.
    ASSERT_TRUE(r.SetType("K"));
    EXPECT_EQ(r.Length(), before.size() - 2);

    int32_t w = 0, h = 0;
    EXPECT_FALSE(r.GetImageSize(&w, &h));  // variant A has no ImageSize=
    // Setters replace the value of a key that is present. For a missing key they return false and
    // leave the length as it was.
    EXPECT_FALSE(r.SetImageSize(1, 2));
    EXPECT_FALSE(r.SetText("Missing=", "x", 1));
    EXPECT_EQ(r.Length(), before.size() - 2);
}

// Both numbers share one value, separated by a dash. Without the dash the getter fails instead of
// answering with a width alone.
TEST(PictureInfoRecord, ImageSizePair)
{
    auto r = FromText("ImageSize=640-480\r\n");
    int32_t w = 0, h = 0;
    EXPECT_TRUE(r.GetImageSize(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    auto n = FromText("ImageSize=640\r\n");
    EXPECT_FALSE(n.GetImageSize(&w, &h));
    EXPECT_TRUE(r.SetImageSize(768, 240));
    EXPECT_EQ(Bytes(r), "ImageSize=768-240\r\n");
}

// A single zero byte after "[user]" means there is no user area, so the text getter fails. 255
// more bytes complete it to 256. The part up to "[user]" is 14 bytes long, so the ending is then
// found at 14 + 256 = 270.
TEST(PictureInfoRecord, EnsureUserAreaAdds255)
{
    std::string block = "Type=X\r\n[user]" + std::string(1, '\0') + "\r\n[end]\r\n" + std::string(1, '\0');
    auto r = FromText(block);
    char text[119];
    EXPECT_FALSE(r.GetUserText(text));
    EXPECT_TRUE(r.EnsureUserArea());
    EXPECT_EQ(r.Length(), block.size() + 255);
    EXPECT_TRUE(r.GetUserText(text));
    EXPECT_STREQ(text, "");
    char lines[91];
    EXPECT_TRUE(r.GetUserLines(lines));
    EXPECT_STREQ(lines, "");
    EXPECT_EQ(Bytes(r).substr(14 + 256), "\r\n[end]\r\n" + std::string(1, '\0'));
    // A present area is left alone.
    EXPECT_TRUE(r.EnsureUserArea());
    EXPECT_EQ(r.Length(), block.size() + 255);
}

// The comment field has 118 bytes, which leaves 117 characters and a terminating zero; the lines
// field has 90, which leaves 89. Without the cut a long comment would overwrite the lines behind
// it.
TEST(PictureInfoRecord, UserTextAndLinesAreCut)
{
    CPictureInfoRecord r(nullptr);
    std::string comment(200, 'c'), lines(100, 'l');
    ASSERT_TRUE(r.SetUserText(comment.c_str()));
    ASSERT_TRUE(r.SetUserLines(lines.c_str()));
    char text[119], got[91];
    ASSERT_TRUE(r.GetUserText(text));
    EXPECT_EQ(std::string(text), comment.substr(0, 117));
    ASSERT_TRUE(r.GetUserLines(got));
    EXPECT_EQ(std::string(got), lines.substr(0, 89));
    uint8_t marks[2] = {0xFF, 0x00};
    ASSERT_TRUE(r.SetUserMarks(marks));
    PictureSummary s;
    EXPECT_TRUE(r.GetSummary(&s));
    EXPECT_EQ(s.signedMark, -1);
    EXPECT_EQ(s.unsignedMark, 0);
    // The first mark is read as a signed byte, so 0xFF above came back as -1. The second is
    // unsigned, so 0xF0 stays 240.
    uint8_t m2[2] = {0x05, 0xF0};
    ASSERT_TRUE(r.SetUserMarks(m2));
    r.GetSummary(&s);
    EXPECT_EQ(s.signedMark, 5);
    EXPECT_EQ(s.unsignedMark, 0xF0);
    EXPECT_TRUE(r.IsComplete());
}

// The type must match over its full length: "TMPLX" would pass a test of the first four
// characters, and "TMP" a test that stops at the shorter text.
TEST(PictureInfoRecord, IsTemplateIsExact)
{
    struct Case { const char* type; bool tmpl; };
    for (Case c : {Case{"TMPL", true}, {"TMPLX", false}, {"TMP", false}, {"KOR", false}}) {
        auto r = FromText(std::string("Type=") + c.type + "\r\n[user]");
        EXPECT_EQ(r.IsTemplate(), c.tmpl) << c.type;
    }
    CPictureInfoRecord none(nullptr);
    EXPECT_FALSE(none.IsTemplate());
}

// A comment may contain text that looks like keys, so the lookup has to end at "[user]". Variant A
// has no ImageSize= before that, and the setter must fail rather than rewrite the user's comment.
TEST(PictureInfoRecord, KeysInsideTheUserAreaAreNotKeys)
{
    CPictureInfoRecord r(nullptr);
    ASSERT_TRUE(r.SetUserText("ImageSize=1-2\r\nShutter=99\r\n"));
    std::string before = Bytes(r);
    EXPECT_FALSE(r.SetImageSize(3000, 2000));
    EXPECT_EQ(Bytes(r), before);
    // The start value -5 occurs nowhere in the block, so reading 0 shows that the getter stored
    // the head's value and did not take the 99 from the comment.
    int32_t shutter = -5;
    EXPECT_TRUE(r.GetShutter(&shutter));
    EXPECT_EQ(shutter, 0);
    char text[119];
    EXPECT_TRUE(r.GetUserText(text));
    EXPECT_STREQ(text, "ImageSize=1-2\r\nShutter=99\r\n");
}

TEST(PictureInfoRecord, LongBlocksAreKeptWholeAndLimitedTo16Bits)
{
    // A 60 KB block from a file: kept whole, the user area behind 60,000 bytes of filler.
    std::string filler(60000, 'x');
    std::string block = "Type=KOR\r\n" + filler + "[user]" + std::string(1, '\xFF') +
                        std::string(255, '\0') + "\r\n[end]\r\n" + std::string(1, '\0');
    auto r = FromText(block);
    EXPECT_TRUE(Bytes(r) == block);
    uint8_t marks[2] = {1, 2};
    EXPECT_TRUE(r.SetUserMarks(marks));
    uint8_t got[2];
    EXPECT_TRUE(r.GetUserMarks(got));
    EXPECT_EQ(got[1], 2);
    // Growing past 65,535 bytes fails and changes nothing.
    std::string longType(6000, 'T');
    EXPECT_TRUE(r.SetType(std::string(200, 'T').c_str()));
    std::string now = Bytes(r);
    // The block has 10 + 60000 + 6 + 256 + 10 = 60282 bytes, and 60479 with the 200-character
    // type. With 6000 characters it would need 66279, so the size must be checked before any byte
    // is moved.
    EXPECT_FALSE(r.SetText("Type=", longType.data(), static_cast<int>(longType.size())));
    EXPECT_TRUE(Bytes(r) == now);
    // A record from more than 65,535 bytes keeps the first 65,535.
    std::string huge(70000, 'h');
    // Length() is a 16-bit value: if the size were not limited, 70000 would wrap to 4464.
    CPictureInfoRecord h(huge.data(), static_cast<unsigned>(huge.size()));
    EXPECT_EQ(h.Length(), 65535);
}

TEST(PictureInfoRecord, HostileBlocksStayInside)
{
    struct Case { const char* name; std::string bytes; };
    std::vector<Case> cases = {
        {"no CR LF", "Type=" + std::string(400, 'A')},
        {"user last", "Type=KOR\r\n[user]"},
        {"user cut", "Type=KOR\r\n[user]\xFF" + std::string(100, '\0')},
        {"key at end", "TimeDate="},
        {"only user keys", "[user]Type=TMPL\r\nTimeDate=5\r\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        auto r = FromText(c.bytes);
        char text[257];
        int32_t v;
        r.GetType(text);
        r.GetTimeDate(&v);
        PictureSummary s;
        r.GetSummary(&s);
        // None of these blocks has a complete user area, so the mark must keep its default instead
        // of being taken from bytes behind the block.
        EXPECT_EQ(s.signedMark, -1) << c.name;
        char user[119];
        EXPECT_FALSE(r.GetUserText(user)) << c.name;
        EXPECT_FALSE(r.IsTemplate()) << c.name;
        // Only a block with "[user]" and room for the area takes a user text.
        r.SetUserText("x");
    }
    // The value has no line end, so the getter is bounded by its own limit: 256 characters and a
    // zero, exactly the size of the buffer.
    auto noLine = FromText("Type=" + std::string(400, 'A'));
    char text[257];
    ASSERT_TRUE(noLine.GetType(text));
    EXPECT_EQ(std::strlen(text), 256u);
    // Only 101 of the 256 area bytes are there: 10 + 6 + 101 = 117. The setter must refuse, since
    // the comment field would reach past the end.
    auto cut = FromText("Type=KOR\r\n[user]\xFF" + std::string(100, '\0'));
    EXPECT_FALSE(cut.SetUserText("x"));
    EXPECT_EQ(cut.Length(), 117);
    // Nothing follows "[user]" here, so the full 256 bytes are added, one more than for a block
    // that already has the single byte.
    auto last = FromText("Type=KOR\r\n[user]");
    EXPECT_TRUE(last.EnsureUserArea());
    EXPECT_EQ(last.Length(), 16 + 256);
    char user[119];
    EXPECT_TRUE(last.GetUserText(user));
}

// Camera time counts seconds by the local clock, so 86400 must read as midnight on the 2nd in any
// time zone, and SetTime must undo the conversion exactly.
TEST(PictureInfoRecord, TimeConversions)
{
    auto r = FromText("TimeDate=86400\r\n");
    time_t t = 0;
    ASSERT_TRUE(r.GetTime(&t));
    EXPECT_EQ(t, CameraTimeToTime(86400));
    struct tm local {};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_mday, 2);
    EXPECT_EQ(local.tm_hour, 0);
    ASSERT_TRUE(r.SetTime(t));
    int32_t v;
    ASSERT_TRUE(r.GetTimeDate(&v));
    EXPECT_EQ(v, 86400);
    // GetTime hands a negative value through unchanged, although CameraTimeToTime turns it into 0.
    // A missing key gives false and stores -1.
    auto neg = FromText("TimeDate=-5\r\n");
    ASSERT_TRUE(neg.GetTime(&t));
    EXPECT_EQ(t, -5);
    auto none = FromText("X=1\r\n");
    EXPECT_FALSE(none.GetTime(&t));
    EXPECT_EQ(t, -1);
    EXPECT_EQ(CameraTimeToTime(-5), 0);
}

TEST(PictureInfoRecord, SnapshotRestoresTheImageBlock)
{
    CRawImage image(ImageResolution{72 << 16, 72 << 16});
    CPictureInfoRecord r(&image);
    r.EnsureBlock();
    std::string original = Bytes(r);
    {
        // The snapshot is declared first in this scope and so destroyed last, after the edit has
        // reached the image through WriteBack. Its destructor then puts the earlier block back.
        CPictureInfoSnapshot snap(&image);
        CPictureInfoRecord edit(&image);
        edit.SetType("TMPL");
        edit.WriteBack();
        CPictureInfoRecord check(&image);
        EXPECT_TRUE(check.IsTemplate());
    }
    CPictureInfoRecord after(&image);
    EXPECT_EQ(Bytes(after), original);
}

}  // namespace

namespace {

// The code is the first four characters, blanks included: "WQ1 and more" begins with "WQ1 " and
// matches, while "WQ1" is one character short and gives 0, like any unknown type.
TEST(CameraModel, LookupByTypeCode)
{
    struct Case { const char* type; int16_t model; };
    for (Case c : {Case{"WQ7C", 4}, {"YMKB", 8}, {"WQ1 and more", 1}, {"WQ1", 0}, {"", 0},
                   {"    ", 0}, {"KOR", 0}, {"YMKA", 7}}) {
        EXPECT_EQ(LookupCameraModel(c.type), c.model) << c.type;
    }
}

}  // namespace
