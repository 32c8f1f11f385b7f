// The TIFF reader: byte orders, value forms, bounds and chains, and the getters on a camera TIFF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "PictureTestSupport.h"
#include "TiffBuilder.h"
#include "errors/_w32_error.h"
#include "pictures/CTiffFile.h"
#include "pictures/_TIFF_Error.h"

using namespace dravik;
using namespace picturetest;

namespace {

// Owns a malloc'd copy of the bytes, as a picture does, with a reader over it.
struct Owned {
    explicit Owned(const Bytes& b) : length(static_cast<std::uint32_t>(b.size()))
    {
        // The block must come from malloc, because the destructor hands whatever data points at to
        // free, also after a rewrite such as Rotate. An empty input still asks for one byte, since
        // malloc(0) may return null.
        data = static_cast<std::uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
        if (!b.empty())
            std::memcpy(data, b.data(), b.size());
    }
    ~Owned() { std::free(data); }
    Bytes Copy() const { return Bytes(data, data + length); }
    std::uint8_t* data;
    std::uint32_t length;
    // Declared last because members are built in declaration order. It is built before the
    // constructor body has filled data, so the reader has to follow the two variables themselves
    // and not the values they hold at that moment.
    CTiffFile file{data, length};
};

// Runs f and returns the code of the error it throws; tiffKind tells which of the two error types
// arrived and keeps its old value when nothing is thrown. Without an error the test is marked
// failed. Exceptions of other types pass through.
template <typename F>
std::uint32_t CodeOf(F f, bool* tiffKind = nullptr)
{
    try {
        f();
    } catch (_TIFF_Error& e) {
        if (tiffKind != nullptr)
            *tiffKind = true;
        return e.GetCode();
    } catch (_w32_error& e) {
        if (tiffKind != nullptr)
            *tiffKind = false;
        return e.GetCode();
    }
    ADD_FAILURE() << "no error";
    return 0xFFFFFFFF;
}

// One IFD with eight entries chosen for where their values lie. Four bytes or fewer stay in the
// entry: the two SHORTs of 258, and "R98" with its terminator. Three SHORTs take 6 bytes, the
// rational 8 and the date 20, so these lie elsewhere in the block.
Bytes SmallTiff(bool bigEndian)
{
    TiffBuilder b(bigEndian);
    b.Header();
    b.WriteIfd({b.Long(256, {1024}), b.Short(257, {768}), b.Short(258, {8, 8}), b.Short(259, {1, 2, 3}),
                b.Ascii(305, "R98"), b.Ascii(306, "2026:01:02 03:04:05"), b.Short(274, {6}),
                b.Rational(282, {{72, 1}})});
    return b.Result();
}

TEST(TiffFile, BothByteOrdersAndTheValueForms)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        Owned t(SmallTiff(bigEndian));
        t.file.Parse();
        ASSERT_EQ(t.file.Ifds().size(), 1u);
        EXPECT_EQ(t.file.GetImageWidth(), 1024u);
        EXPECT_EQ(t.file.GetImageLength(), 768u) << "a SHORT scalar";
        EXPECT_EQ(t.file.GetOrientation(), 6u);
        const CTiffIfd& ifd = t.file.Ifds()[0];
        const CTiffEntry two = *ifd.Find(258);
        EXPECT_FALSE(two.OutOfLine()) << "count 2 stays in the value field";
        EXPECT_EQ(two.ArrayValue(0), 8u);
        EXPECT_EQ(two.ArrayValue(1), 8u);
        const CTiffEntry three = *ifd.Find(259);
        EXPECT_TRUE(three.OutOfLine());
        EXPECT_EQ(three.ArrayValue(2), 3u);
        EXPECT_EQ(t.file.GetSoftware().value(), "R98") << "a text of 4 bytes is read from the value field";
        EXPECT_EQ(ifd.Find(306)->Text(), "2026:01:02 03:04:05");

        // Wrong types, indexes beyond the array or the IFD.
        bool tiffKind = false;
        // A number asked of a RATIONAL and a text asked of a LONG are refused with the same code.
        // An index equal to the count gets a different one: with three values, 0 to 2 are valid.
        EXPECT_EQ(CodeOf([&] { ifd.Find(282)->ArrayValue(0); }, &tiffKind), 87u);
        EXPECT_TRUE(tiffKind);
        EXPECT_EQ(CodeOf([&] { ifd.Find(256)->Text(); }, &tiffKind), 87u);
        EXPECT_EQ(CodeOf([&] { three.ArrayValue(3); }, &tiffKind), W32_TYPE_E_OUTOFBOUNDS);
        EXPECT_TRUE(tiffKind);
        EXPECT_EQ(CodeOf([&] { ifd.Entry(ifd.Count()); }, &tiffKind), W32_TYPE_E_OUTOFBOUNDS);
        // Missing EXIF sub-IFD: the group's defaults.
        EXPECT_EQ(t.file.GetIsoSpeed(), 0u);
        EXPECT_EQ(t.file.GetExposureTime().denominator, 0u);
        EXPECT_FALSE(t.file.GetDateTimeOriginal().has_value());
        EXPECT_EQ(t.file.GetRowsPerStrip(), 0xFFFFFFFFu);
    }
}

TEST(TiffFile, ScalarsAreReadByTheirTypesWidth)
{
    // A SHORT whose two padding bytes are not zero still reads as the SHORT (both orders).
    for (bool bigEndian : {false, true}) {
        TiffBuilder b(bigEndian);
        b.Header();
        const auto w = b.WriteIfd({b.Short(274, {6}), b.Byte(254, {1})});
        Bytes bytes = b.Result();
        // The bytes behind the value are filled on purpose. A reader that took the whole field as
        // a LONG would get 0xCDAB0006 for the little-endian orientation and 0x0006ABCD for the
        // big-endian one instead of 6.
        bytes[w.field.at(274) + 2] = 0xAB;
        bytes[w.field.at(274) + 3] = 0xCD;
        bytes[w.field.at(254) + 1] = 0x77;
        Owned t(bytes);
        t.file.Parse();
        EXPECT_EQ(t.file.GetOrientation(), 6u);
        EXPECT_EQ(t.file.GetNewSubfileType(), 1u);
    }
}

TEST(TiffFile, HeaderMustSay42InTheBlocksOrder)
{
    struct Case {
        Bytes header;
        bool accepted;
    };
    // The same two bytes mean 42 in one order and 0x2A00, that is 10752, in the other, so each
    // byte-order mark is tried with both. The offset 8 is always written in the order of the mark.
    const std::vector<Case> cases = {
        {{'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}, true},
        {{'I', 'I', 0x00, 0x2A, 8, 0, 0, 0}, false},
        {{'M', 'M', 0x00, 0x2A, 0, 0, 0, 8}, true},
        {{'M', 'M', 0x2A, 0x00, 0, 0, 0, 8}, false},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.header;
        // Two zero bytes for the entry count and four for the next-IFD offset, at offset 8 where
        // the header points.
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0});  // an empty IFD
        Owned t(bytes);
        if (c.accepted) {
            t.file.Parse();
            EXPECT_EQ(t.file.Ifds().size(), 1u);
        } else {
            try {
                t.file.Parse();
                ADD_FAILURE();
            } catch (_TIFF_Error& e) {
                EXPECT_EQ(e.GetCode(), 0u);
                EXPECT_EQ(e.GetContext(), "This is not TIFF format");
                EXPECT_FALSE(e.HasCode());
            }
        }
    }
}

TEST(TiffFile, EveryReadStaysInsideTheBlock)
{
    const Bytes good = SmallTiff(false);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::function<void(CTiffFile&)> use;
    };
    // The IFD starts at 8, its count takes 2 bytes and each entry 12. Length 30 therefore ends 8
    // bytes into the second entry, and 8 + 2 + 96 + 2 = 108 leaves half of the next-IFD offset.
    // Entry 7 is tag 306, the highest; its bytes 8 and 9 are the low half of its offset, which
    // becomes 0xFFFF.
    const std::vector<Case> cases = {
        {"first IFD beyond the end", [](Bytes& b) { b[4] = 0xF0; b[5] = 0xFF; }, [](CTiffFile& f) { f.Parse(); }},
        {"cut inside the entries", [](Bytes& b) { b.resize(30); }, [](CTiffFile& f) { f.Parse(); }},
        {"cut before the next-IFD offset", [](Bytes& b) { b.resize(8 + 2 + 12 * 8 + 2); }, [](CTiffFile& f) { f.Parse(); }},
        {"text offset beyond the end",
         [](Bytes& b) { b[8 + 2 + 12 * 7 + 8] = 0xFF; b[8 + 2 + 12 * 7 + 9] = 0xFF; },
         [](CTiffFile& f) { f.Parse(); f.Ifds()[0].Find(306)->Text(); }},
        {"header only", [](Bytes& b) { b.resize(3); }, [](CTiffFile& f) { f.Parse(); }},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        Owned t(bytes);
        // Starts as true so that the check below proves the other handler ran.
        bool tiffKind = true;
        EXPECT_EQ(CodeOf([&] { c.use(t.file); }, &tiffKind), 1734u) << c.what;
        EXPECT_FALSE(tiffKind) << c.what;
    }
}

TEST(TiffFile, AChainThatComesBackEnds)
{
    for (bool toFirst : {true, false}) {
        TiffBuilder b(false);
        b.Header();
        const auto first = b.WriteIfd({b.Long(256, {1})});
        b.Patch32(first.nextField, b.Position());
        const auto second = b.WriteIfd({b.Long(256, {2})});
        // Either a loop over both IFDs or an IFD that names itself as its successor. Parse has to
        // stop in both cases and list each IFD once.
        b.Patch32(second.nextField, toFirst ? first.at : second.at);
        Owned t(b.Result());
        t.file.Parse();
        EXPECT_EQ(t.file.Ifds().size(), 2u);
        t.file.Rotate(0);  // the rewrite ends the chain at its last IFD
        ASSERT_EQ(t.file.Ifds().size(), 2u);
        EXPECT_EQ(t.file.Ifds()[1].Next(), 0u);
    }
}

TEST(TiffFile, CameraTiffGettersInBothOrders)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        CameraTiffShape shape;
        shape.bigEndian = bigEndian;
        shape.thumbnail = Bytes(100, 0x55);
        const CameraTiff tiff = MakeCameraTiff(shape);
        Owned t(tiff.bytes);
        t.file.Parse();
        EXPECT_EQ(t.file.Ifds().size(), 2u);
        EXPECT_EQ(t.file.GetImageWidth(), 640u);
        EXPECT_EQ(t.file.GetImageLength(), 480u);
        EXPECT_EQ(t.file.GetStripCount(), 30u);
        // 480 rows at 16 a strip make 30 strips, so 29 is the last one. It holds a full 16 rows of
        // 640 pixels with 3 bytes each, 30720 bytes.
        EXPECT_EQ(t.file.GetStripByteCount(29), 16u * 640 * 3);
        EXPECT_EQ(t.file.GetSamplesPerPixel(), 3u);
        EXPECT_EQ(t.file.GetSoftware().value(), "Firmware 1.07");
        EXPECT_EQ(t.file.GetIsoSpeed(), 200u);
        EXPECT_EQ(t.file.GetExposureTime().numerator, 1u);
        EXPECT_EQ(t.file.GetExposureTime().denominator, 125u);
        // The numerator comes back unsigned, so -3 arrives as 0xFFFFFFFD and the cast restores its
        // sign.
        EXPECT_EQ(static_cast<std::int32_t>(t.file.GetExposureBias().numerator), -3);
        EXPECT_EQ(t.file.GetFNumber().numerator, 28u);
        EXPECT_EQ(t.file.GetDateTimeOriginal().value(), "2026:12:14 10:20:30");
        EXPECT_EQ(t.file.GetMeteringMode(), 5u);
        EXPECT_EQ(t.file.GetFlash(), 16u);
        EXPECT_EQ(t.file.GetFocalLength().numerator, 65u);
        EXPECT_EQ(t.file.GetPixelXDimension(), 640u);
        EXPECT_TRUE(t.file.IsSupportedStripLayout());
        EXPECT_TRUE(t.file.IsSupportedPixelFormat());
        std::uint32_t size = 0;
        const std::uint8_t* note = t.file.GetMakerNote(&size);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(std::memcmp(note, "KORVA", 6), 0);
        EXPECT_EQ(t.file.GetStripData(0)[0], 0u);
    }
}

TEST(TiffFile, LayoutChecks)
{
    struct Case {
        const char* what;
        std::uint32_t rowsPerStrip;
        std::uint16_t compression;
        bool layout;
        bool format;
    };
    {
        // No strips at all is not a layout that can be shown.
        TiffBuilder b(false);
        b.Header();
        b.WriteIfd({b.Long(256, {4}), b.Long(257, {4})});
        Owned t(b.Result());
        t.file.Parse();
        EXPECT_FALSE(t.file.IsSupportedStripLayout());
    }
    // Layout and pixel format are judged apart: compression 5 keeps a valid strip layout and fails
    // only on the format. With 7 rows a strip, 480 = 68 * 7 + 4, so the last of 69 strips is
    // shorter and still has to pass.
    for (const Case& c : {Case{"one strip", 480, 1, true, true}, Case{"16 rows", 16, 1, true, true},
                          Case{"7 rows", 7, 1, true, true}, Case{"LZW", 16, 5, true, false}}) {
        CameraTiffShape shape;
        shape.rowsPerStrip = c.rowsPerStrip;
        shape.compression = c.compression;
        shape.extras = false;
        Owned t(MakeCameraTiff(shape).bytes);
        t.file.Parse();
        EXPECT_EQ(t.file.IsSupportedStripLayout(), c.layout) << c.what;
        EXPECT_EQ(t.file.IsSupportedPixelFormat(), c.format) << c.what;
    }
}

}  // namespace
