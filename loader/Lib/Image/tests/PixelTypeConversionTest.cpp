// Pixel-type conversion of band buffers, checked pixel by pixel against a reference written
// from the conversion rules, on bands of odd width so that tail nibbles and bits show.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "InverseColorMap.h"
#include "Win32/CException.h"
#include "Win32/WinGdi.h"

namespace {

// Every case below follows one path: it fills a small band with known pixels, has ConvertPixelType
// change it in place and compares the resulting bytes with expected ones. In the table test,
// MakeSource writes the source band, while ExpectedRows packs what Reference works out for each
// pixel. Both sides start from the same functions of (x, y), Value and Color, so the reference
// does not read the band. The palettes of the table are function statics that live for the whole
// run, because a band's format holds only a pointer to its palette. The later tests cover what the
// table leaves out: row pitch, sample layout, short or missing palettes, dithering and halftoning.
constexpr int kW = 5, kH = 2;

// The weights add up to 65536 and 32768 rounds to nearest, so equal channels come back unchanged:
// Gray(v, v, v) is v. The largest sum, for 255 in each channel, still fits an int.
int Gray(int r, int g, int b) { return (19595 * r + 38470 * g + 7471 * b + 32768) >> 16; }

// Owns its palette block and frees it when it goes out of scope, so a band whose format points to
// the block must not use it after that.
struct Palette {
    PaletteData* block = nullptr;
    explicit Palette(const std::vector<std::array<int, 3>>& colors)
    {
        block = PaletteAlloc(int(colors.size()));
        for (size_t i = 0; i < colors.size(); ++i)
            for (int c = 0; c < 3; ++c)
                PaletteEntries(block)[3 * i + c] = uint8_t(colors[i][c]);
    }
    // Takes over a block made elsewhere, such as the one from DefaultPaletteData; the caller must
    // not free it too.
    explicit Palette(PaletteData* b) : block(b) {}
    ~Palette() { PaletteFree(block); }
    std::array<int, 3> operator[](int i) const
    {
        // An index past the last entry reads as black, the rule that
        // IndicesBeyondAShortPaletteAreBlack checks on the conversion itself.
        if (i >= PaletteCount(block))
            return {0, 0, 0};
        const unsigned char* e = PaletteEntries(block) + 3 * i;
        return {e[0], e[1], e[2]};
    }
};

// 16 colours for the 4-bit sources, 256 for the 8-bit ones.
const Palette& Pal16()
{
    // Built on the first call and kept, so each call gives the same block and tests can compare
    // palette pointers.
    static const Palette p([] {
        std::vector<std::array<int, 3>> c;
        // The masks wrap each channel into a byte and scatter the colours: entry 7 is (259 & 255,
        // 650 & 255, 143) = (3, 138, 143). Neighbouring indices thus differ clearly, and an index
        // that is off by one shows.
        for (int i = 0; i < 16; ++i)
            c.push_back({(i * 37) & 255, (i * 91 + 13) & 255, (255 - i * 16) & 255});
        return c;
    }());
    return p;
}

const Palette& Pal256()
{
    static const Palette p([] {
        std::vector<std::array<int, 3>> c;
        for (int i = 0; i < 256; ++i)
            c.push_back({(i * 29 + 7) & 255, (i * 53) & 255, (i * 101 + 40) & 255});
        return c;
    }());
    return p;
}

// The target palette of 8-bit palette targets, and its map computed by the brute-force oracle.
const Palette& TargetPal()
{
    static const Palette p(DefaultPaletteData());
    return p;
}

// Gives the target palette index for a colour. The map has one cell for each combination of the
// upper four bits of the channels, 16 * 16 * 16 = 4096 cells, so colours that differ only in their
// low nibbles share an index. (255, 0, 0) reads cell 15 * 256 = 3840, and so does (250, 10, 10).
int M(int r, int g, int b)
{
    static const std::vector<uint8_t> map = [] {
        std::vector<uint32_t> d(4096);
        std::vector<uint8_t> m(4096);
        // The count of 256 must match the entries in TargetPal; BuildCompareAndCarryPalettes
        // checks that the default palette has that many.
        BuildInverseColorMapBruteForce(256, PaletteEntries(TargetPal().block), 4, d.data(), m.data());
        return m;
    }();
    return map[(r >> 4) * 256 + (g >> 4) * 16 + (b >> 4)];
}

PixelFormat Format(int type, const PaletteData* palette)
{
    PixelFormat f = PixelFormat::ForWidth(kW, type);
    // The cast only fits the type of the field. The table palettes are shared by many cases, so
    // their colours have to stay as they were built.
    f.palette = const_cast<PaletteData*>(palette);
    return f;
}

const PaletteData* SourcePalette(int type)
{
    if (type == 2 || type == 4)
        return Pal16().block;
    if (type == 5)
        return Pal256().block;
    return nullptr;
}

// The raw value of source pixel (x, y): a bit, a nibble, a byte, a 15-bit word or a colour.
int Value(int type, int x, int y)
{
    // Runs from 3 to 36 over the band; the multipliers and masks below spread it over the range of
    // each type. At (0, 0) it is 3, which gives nibble 15, byte 123 and word 0x2001.
    const int k = x * 7 + y * 5 + 3;
    switch (type) {
    case 1: return (x + y) % 3 != 0;
    case 2:
    case 4: return (k * 5) & 15;
    case 3:
    case 5: return (k * 41) & 255;
    case 6: return (k * 2731) & 0x7FFF;
    default: return k;
    }
}

std::array<int, 3> Color(int x, int y)
{
    // Type 7 takes the default branch of Value and yields the plain k, so sources of type 7 and 8
    // carry the same colours. At (0, 0), k = 3 gives (141, 42, 239).
    const int k = Value(7, x, y);
    return {(k * 47) & 255, (k * 89 + 31) & 255, (k * 13 + 200) & 255};
}

std::unique_ptr<CImageBuffer> MakeSource(int type)
{
    // The band covers rows 4 and 5 of a picture 10 rows high, so its first row is not the first
    // row of the picture. The data is still addressed from the start of the band.
    auto band = std::make_unique<CImageBuffer>(BandRegion{kW, 10, ImageRect{0, 4, kW, 4 + kH}});
    band->SetFormat(Format(type, SourcePalette(type)));
    const PixelFormat& f = band->Format();
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = band->GetData() + y * f.rowBytes;
        for (int x = 0; x < kW; ++x) {
            const int v = Value(type, x, y);
            switch (type) {
            // Bits and nibbles are ORed in, which relies on the data being 0 after SetFormat. The
            // leftmost pixel takes the highest bit: row 0 holds 0, 1, 1, 0, 1 and becomes 0x68,
            // with three unused low bits.
            case 1:
                if (v)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            case 2:
            // Even columns go into the high nibble. Row 0 starts with 15 and 2, giving 0xF2; the
            // fifth pixel leaves the low nibble of the third byte at 0.
            case 4: row[x / 2] |= uint8_t(x % 2 ? v : v << 4); break;
            case 3:
            case 5: row[x] = uint8_t(v); break;
            case 6:
                // Words are stored low byte first, so 0x2001 becomes 0x01, 0x20.
                row[2 * x] = uint8_t(v);
                row[2 * x + 1] = uint8_t(v >> 8);
                break;
            case 7:
            case 8: {
                const auto c = Color(x, y);
                uint8_t* p = row + x * f.pixelStep;
                // The spare sample comes before the colour. Its value is not 0, so a conversion
                // that took it for red or carried it into a new layout would show.
                if (type == 8)
                    *p++ = 0xAA;  // the spare sample carries no colour
                p[0] = uint8_t(c[0]);
                p[1] = uint8_t(c[1]);
                p[2] = uint8_t(c[2]);
                break;
            }
            }
        }
    }
    return band;
}

// What the reference wants in the target pixel: a colour, or a raw value for bits,
// nibbles, bytes and words.
struct Want {
    bool isColor;
    int value;
    std::array<int, 3> rgb;
};

// Gives the 8-bit colour of a source pixel for the general rules. Type 1 does not get here, since
// Reference answers it first.
std::array<int, 3> SourceColor(int st, int x, int y)
{
    const int v = Value(st, x, y);
    switch (st) {
    case 2:
    case 4: return Pal16()[v];
    case 3: return {v, v, v};
    case 5: return Pal256()[v];
    // Five bits become eight by a shift alone, so full intensity is 31 << 3 = 248, not 255.
    case 6: return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3};
    default: return Color(x, y);
    }
}

Want Reference(int st, int tt, int x, int y)
{
    const int v = Value(st, x, y);
    // A set bit becomes the highest value of the target, and a clear one 0. For type 5 this is
    // index 255 itself, not the index of white looked up through M, and for type 6 it fills all 16
    // bits, where the general rule sets 15. The special rules must stay ahead of the general ones
    // below, which would give other results.
    if (st == 1) {
        switch (tt) {
        case 2:
        case 4: return {false, v ? 15 : 0, {}};
        case 3:
        case 5: return {false, v ? 255 : 0, {}};
        case 6: return {false, v ? 0xFFFF : 0, {}};
        default: return {true, 0, {v ? 255 : 0, v ? 255 : 0, v ? 255 : 0}};
        }
    }
    // The index is kept even when the target has another palette: nibble 9 stays 9 under
    // TargetPal, whatever colour stands there.
    if ((st == 2 || st == 4) && (tt == 4 || tt == 5))
        return {false, v, {}};
    // The threshold is applied to the grey of the 5-bit channels, not of the widened ones, and
    // rounding makes the two differ. For (15, 16, 15) the grey is 16 and the bit is set; widened
    // to (120, 128, 120) the grey would be 125 and the bit clear.
    if (st == 6 && tt == 1) {
        const int r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
        return {false, Gray(r5, g5, b5) > 15, {}};
    }
    // Each channel is cut to four bits before weighting. (15, 16, 15) becomes (7, 8, 7) with grey
    // 8, while the general rule would give 125 >> 4 = 7.
    if (st == 6 && tt == 2) {
        const int r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
        return {false, Gray(r5 >> 1, g5 >> 1, b5 >> 1), {}};
    }
    const auto c = SourceColor(st, x, y);
    const int g = Gray(c[0], c[1], c[2]);
    switch (tt) {
    case 1: return {false, g > 127, {}};
    case 2: return {false, g >> 4, {}};
    case 3: return {false, g, {}};
    case 5: return {false, M(c[0], c[1], c[2]), {}};
    case 6: return {false, ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3), {}};
    default: return {true, 0, c};
    }
}

std::vector<uint8_t> ExpectedRows(int st, int tt, const PixelFormat& f)
{
    // Starting from 0 makes the tail bits, the tail nibble and any bytes that pad a row part of
    // the comparison: the conversion has to leave them 0.
    std::vector<uint8_t> out(size_t(kH) * f.rowBytes, 0);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = out.data() + y * f.rowBytes;
        for (int x = 0; x < kW; ++x) {
            const Want w = Reference(st, tt, x, y);
            switch (tt) {
            case 1:
                if (w.value)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            case 2:
            case 4: row[x / 2] |= uint8_t(x % 2 ? w.value : w.value << 4); break;
            case 3:
            case 5: row[x] = uint8_t(w.value); break;
            case 6:
                row[2 * x] = uint8_t(w.value);
                row[2 * x + 1] = uint8_t(w.value >> 8);
                break;
            case 7:
            case 8: {
                uint8_t* p = row + x * f.pixelStep;
                if (tt == 8)
                    *p++ = st == 8 ? 0xAA : 0;  // 8 to 8 of equal layout keeps its block
                p[0] = uint8_t(w.rgb[0]);
                p[1] = uint8_t(w.rgb[1]);
                p[2] = uint8_t(w.rgb[2]);
                break;
            }
            }
        }
    }
    return out;
}

// Runs f and returns the code of the CImageException it throws, or 0 if it throws none. The
// exception arrives as a pointer, so the handler must call Delete, and reads the code before doing
// so. Exceptions of other types pass through.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (CImageException* e) {
        const int code = e->m_nCode;
        e->Delete();
        return code;
    }
    return 0;
}

struct Pair {
    int source;
    int target;
};

class EveryPair : public ::testing::TestWithParam<Pair> {};

TEST_P(EveryPair, ConvertsEachPixelByItsRule)
{
    const auto [st, tt] = GetParam();
    auto band = MakeSource(st);
    const PixelFormat target = Format(tt, tt == 5 ? TargetPal().block : tt == 4 ? Pal16().block : nullptr);
    // Only bits and nibbles can become type 4. The other sources must be refused with the type and
    // the bytes untouched, hence the copy taken before the call.
    const bool noRule = tt == 4 && st != 1 && st != 2 && st != 4;
    if (noRule) {
        const std::vector<uint8_t> before(band->GetData(), band->GetData() + kH * band->Format().rowBytes);
        EXPECT_EQ(CodeOf([&] { band->ConvertPixelType(target, -1); }), ImageParamErr);
        EXPECT_EQ(band->Format().type, st);
        EXPECT_EQ(0, std::memcmp(before.data(), band->GetData(), before.size()));
        return;
    }
    band->ConvertPixelType(target, -1);
    const PixelFormat& f = band->Format();
    EXPECT_EQ(f.type, tt);
    EXPECT_EQ(f.rowBytes, target.rowBytes);
    EXPECT_EQ(f.palette, target.palette);
    // The expected rows are sized by the format the band really has, so a wrong pitch fails the
    // checks above without making the copy below run past the rows.
    const std::vector<uint8_t> want = ExpectedRows(st, tt, f);
    const std::vector<uint8_t> got(band->GetData(), band->GetData() + want.size());
    EXPECT_EQ(got, want);
}

std::vector<Pair> AllPairs()
{
    std::vector<Pair> pairs;
    // A type is paired with itself only where that conversion has work of its own: 5 may change
    // palettes, 7 and 8 may change layout. This leaves 59 pairs, 5 of which are the refused ones
    // to type 4.
    for (int s = 1; s <= 8; ++s)
        for (int t = 1; t <= 8; ++t)
            if (s != t || s == 5 || s == 7 || s == 8)
                pairs.push_back({s, t});
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryPair, ::testing::ValuesIn(AllPairs()),
                         [](const auto& info) {
                             // The names must be unique and may hold only characters that gtest
                             // accepts, so they are built from the two type numbers.
                             return "From" + std::to_string(info.param.source) + "To" +
                                    std::to_string(info.param.target);
                         });

TEST(PixelTypeConversion, SameTypeOnlyRepitchesRows)
{
    auto band = MakeSource(3);
    // Copied before the pitch grows, since widening may move the pixels. Row 1 goes from offset 5
    // to offset 8, and the three bytes after each row must read 0.
    const std::vector<uint8_t> rows(band->GetData(), band->GetData() + kH * kW);
    PixelFormat wide = band->Format();
    wide.rowBytes = 8;
    band->ConvertPixelType(wide, -1);
    ASSERT_EQ(band->Format().rowBytes, 8);
    for (int y = 0; y < kH; ++y) {
        EXPECT_EQ(0, std::memcmp(band->GetData() + 8 * y, rows.data() + kW * y, kW));
        for (int x = kW; x < 8; ++x)
            EXPECT_EQ(band->GetData()[8 * y + x], 0);
    }
    // Taken after widening, because it is this block that narrowing has to keep.
    uint8_t* const data = band->GetData();
    PixelFormat narrow = band->Format();
    narrow.rowBytes = kW;
    band->ConvertPixelType(narrow, -1);
    EXPECT_EQ(band->GetData(), data);  // in place
    EXPECT_EQ(0, std::memcmp(band->GetData(), rows.data(), rows.size()));
    // An equal pitch changes nothing but the format words, palette pointer included.
    PixelFormat withPalette = narrow;
    withPalette.palette = Pal256().block;
    band->ConvertPixelType(withPalette, -1);
    EXPECT_EQ(band->GetData(), data);
    EXPECT_EQ(band->Format().palette, Pal256().block);
    // A row shorter than its pixels is refused.
    PixelFormat tooShort = narrow;
    tooShort.rowBytes = kW - 1;
    EXPECT_EQ(CodeOf([&] { band->ConvertPixelType(tooShort, -1); }), ImageParamErr);
}

TEST(PixelTypeConversion, PaletteToPaletteKeepsRemapsOrDithers)
{
    auto band = MakeSource(5);
    uint8_t* const data = band->GetData();
    const std::vector<uint8_t> rows(data, data + kH * kW);
    // An equal palette (another block with the same colours) leaves the pixels.
    PaletteData* same = CopyPaletteData(Pal256().block);
    band->ConvertPixelType(Format(5, same), -1);
    EXPECT_EQ(band->GetData(), data);
    EXPECT_EQ(0, std::memcmp(data, rows.data(), rows.size()));
    EXPECT_EQ(band->Format().palette, same);

    // Another palette: each index goes through the inverse map of the new one.
    band->ConvertPixelType(Format(5, TargetPal().block), -1);
    // The band now holds the palette copy, whose colours equal those of Pal256, so the expected
    // colours can be read from there.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto c = Pal256()[Value(5, x, y)];
            EXPECT_EQ(band->GetData()[y * kW + x], M(c[0], c[1], c[2]));
        }
    // Freed only now: until the conversion above, the band's format pointed to this block.
    PaletteFree(same);

    // Dithered: a flat colour between palette colours comes out as a mix of indices.
    CImageBuffer flat(BandRegion{16, 16, ImageRect{0, 0, 16, 16}});
    Palette two({{0, 0, 0}, {255, 255, 255}});
    Palette grey({{128, 128, 128}});
    flat.SetFormat(PixelFormat::ForWidth(16, 5));
    PixelFormat greyFormat = flat.Format();
    greyFormat.palette = grey.block;
    // Gives the band its palette while keeping its bytes. They are all 0, the only index grey has,
    // so the whole area is (128, 128, 128).
    flat.Attach(greyFormat, flat.GetData());
    PixelFormat twoFormat = greyFormat;
    twoFormat.palette = two.block;
    flat.ConvertPixelType(twoFormat, 100);
    int ones = 0;
    for (int i = 0; i < 256; ++i) {
        ASSERT_LE(flat.GetData()[i], 1);
        ones += flat.GetData()[i];
    }
    // 128 is about half of 255, so about 128 of the 256 pixels should come out white. The limits
    // leave room for the dither pattern but exclude a flat result of 0 or 256.
    EXPECT_GT(ones, 64);
    EXPECT_LT(ones, 192);
}

TEST(PixelTypeConversion, InverseMapFollowsTheTargetPalette)
{
    // A later conversion to another palette maps through that palette, not the first one.
    Palette reds({{255, 0, 0}, {0, 0, 255}});
    Palette blues({{0, 0, 255}, {255, 0, 0}});
    CImageBuffer band(BandRegion{3, 1, ImageRect{0, 0, 3, 1}});
    band.SetFormat(PixelFormat::ForWidth(3, 7));
    // Red, a near red in the same map cell, and a near blue. Reds should give 0, 0, 1 and blues,
    // with the order swapped, 1, 1, 0; a map left over from the first conversion would repeat 0,
    // 0, 1.
    const uint8_t red[9] = {255, 0, 0, 250, 10, 10, 0, 0, 250};
    std::memcpy(band.GetData(), red, 9);
    PixelFormat toReds = PixelFormat::ForWidth(3, 5);
    toReds.palette = reds.block;
    band.ConvertPixelType(toReds, -1);
    EXPECT_EQ(band.GetData()[0], 0);
    EXPECT_EQ(band.GetData()[2], 1);
    PixelFormat rgb = PixelFormat::ForWidth(3, 7);
    // Back to colours through reds, which must therefore still be alive here, so that the second
    // reduction starts from colours again.
    band.ConvertPixelType(rgb, -1);
    PixelFormat toBlues = toReds;
    toBlues.palette = blues.block;
    band.ConvertPixelType(toBlues, -1);
    EXPECT_EQ(band.GetData()[0], 1);
    EXPECT_EQ(band.GetData()[1], 1);
    EXPECT_EQ(band.GetData()[2], 0);
}

TEST(PixelTypeConversion, RgbRelayoutKeepsOrMovesTheBlock)
{
    auto band = MakeSource(7);
    uint8_t* const data = band->GetData();
    band->ConvertPixelType(PixelFormat::ForWidth(kW, 7), -1);
    EXPECT_EQ(band->GetData(), data);

    // Interleaved to four bytes a pixel: the samples move, the gaps stay 0.
    PixelFormat spaced = PixelFormat::ForWidth(kW, 7);
    spaced.pixelStep = 4;
    spaced.rowBytes = 4 * kW;
    band->ConvertPixelType(spaced, -1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = band->GetData() + y * 4 * kW + 4 * x;
            const auto c = Color(x, y);
            EXPECT_EQ(p[0], c[0]);
            EXPECT_EQ(p[1], c[1]);
            EXPECT_EQ(p[2], c[2]);
            EXPECT_EQ(p[3], 0);
        }

    // Type 8 re-laid writes 0 into every spare sample.
    auto xrgb = MakeSource(8);
    // Each row becomes four planes of 5 bytes, with the spare samples first: for x = 2 the spare
    // is at offset 2, red at 7, green at 12 and blue at 17. Because the layout changes, the 0xAA
    // of the source must not survive.
    PixelFormat planar = PixelFormat::ForWidth(kW, 8);
    planar.pixelStep = 1;
    planar.sampleStep = kW;
    planar.rowBytes = 4 * kW;
    xrgb->ConvertPixelType(planar, -1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = xrgb->GetData() + y * 4 * kW + x;
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[kW], Color(x, y)[0]);
            EXPECT_EQ(p[3 * kW], Color(x, y)[2]);
        }
}

TEST(PixelTypeConversion, IndicesBeyondAShortPaletteAreBlack)
{
    Palette three({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    CImageBuffer band(BandRegion{3, 1, ImageRect{0, 0, 3, 1}});
    PixelFormat f = PixelFormat::ForWidth(3, 5);
    f.palette = three.block;
    band.SetFormat(f);
    // With three entries, 2 is the last valid index and 3 the first one beyond, so both sides of
    // the limit are tested along with a distant index.
    band.GetData()[0] = 200;
    band.GetData()[1] = 2;
    band.GetData()[2] = 3;
    band.ConvertPixelType(PixelFormat::ForWidth(3, 7), -1);
    const uint8_t want[9] = {0, 0, 0, 70, 80, 90, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(band.GetData(), want, 9));

    // Halftoned the same: index 200 is black, not the light grey of its number.
    Palette light({{250, 250, 250}, {240, 240, 240}, {230, 230, 230}});
    CImageBuffer halftoned(BandRegion{3, 1, ImageRect{0, 0, 3, 1}});
    f.palette = light.block;
    halftoned.SetFormat(f);
    halftoned.GetData()[0] = 1;
    halftoned.GetData()[1] = 200;
    halftoned.GetData()[2] = 2;
    halftoned.ConvertPixelType(PixelFormat::ForWidth(3, 1), 300);
    // Palette greys 240 and 230 set their bits and the black between them does not: 101 followed
    // by zeros is 0xA0. Taking 200 as a grey level would give 0xE0.
    EXPECT_EQ(halftoned.GetData()[0], 0xA0);
}

TEST(PixelTypeConversion, GreyBandsWithoutPaletteReadAsRamps)
{
    // 8-bit grey: (i, i, i).
    CImageBuffer grey(BandRegion{256, 1, ImageRect{0, 0, 256, 1}});
    grey.SetFormat(PixelFormat::ForWidth(256, 3));
    for (int i = 0; i < 256; ++i)
        grey.GetData()[i] = uint8_t(i);
    grey.ConvertPixelType(PixelFormat::ForWidth(256, 7), -1);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(grey.GetData()[3 * i + c], i);

    // 4-bit grey: the ramp 16 i.
    CImageBuffer nibbles(BandRegion{16, 1, ImageRect{0, 0, 16, 1}});
    nibbles.SetFormat(PixelFormat::ForWidth(16, 2));
    // Two steps of the ramp go into each byte, the even one in the high nibble: i = 1 gives 0x23.
    for (int i = 0; i < 8; ++i)
        nibbles.GetData()[i] = uint8_t((2 * i) << 4 | (2 * i + 1));
    nibbles.ConvertPixelType(PixelFormat::ForWidth(16, 3), -1);
    // The ramp ends at 16 * 15 = 240, so the brightest nibble does not reach 255.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(nibbles.GetData()[i], 16 * i);
}

TEST(PixelTypeConversion, HalftonedReductionKeepsItsFirstHalftoner)
{
    CImageBuffer band(BandRegion{9, 4, ImageRect{0, 0, 9, 1}});
    band.SetFormat(PixelFormat::ForWidth(9, 3));
    // 40 lies below the threshold and 220 above it, so the nine bits are 00000111 and 1, giving
    // 0x07 and 0x80.
    for (int i = 0; i < 9; ++i)
        band.GetData()[i] = uint8_t(i < 5 ? 40 : 220);
    band.ConvertPixelType(PixelFormat::ForWidth(9, 1), 300);  // plain threshold
    EXPECT_EQ(band.Format().type, 1);
    EXPECT_EQ(band.GetData()[0], 0x07);
    EXPECT_EQ(band.GetData()[1], 0x80);
    // The next band with another mode still thresholds.
    band.SetRegion(BandRegion{9, 4, ImageRect{0, 1, 9, 2}});
    band.SetFormat(PixelFormat::ForWidth(9, 3));
    for (int i = 0; i < 9; ++i)
        band.GetData()[i] = uint8_t(i < 5 ? 40 : 220);
    band.ConvertPixelType(PixelFormat::ForWidth(9, 1), 1);
    EXPECT_EQ(band.GetData()[0], 0x07);
    EXPECT_EQ(band.GetData()[1], 0x80);
    // An unknown mode makes no halftoner: a clear error.
    CImageBuffer other(BandRegion{9, 1, ImageRect{0, 0, 9, 1}});
    // A fresh buffer is needed here: the mode counts when the first halftoner is made, and band
    // already has one.
    other.SetFormat(PixelFormat::ForWidth(9, 3));
    EXPECT_EQ(CodeOf([&] { other.ConvertPixelType(PixelFormat::ForWidth(9, 1), 55); }), ImageParamErr);
}

TEST(PaletteHelpers, BuildCompareAndCarryPalettes)
{
    PaletteData* ramp = GrayRampPaletteData();
    PaletteData* def = DefaultPaletteData();
    EXPECT_TRUE(IsGrayRampPalette(ramp));
    EXPECT_FALSE(IsGrayRampPalette(def));
    EXPECT_TRUE(IsDefaultPalette(def));
    EXPECT_FALSE(IsDefaultPalette(ramp));
    EXPECT_FALSE(PalettesEqual(ramp, nullptr));
    // Two null palettes do not count as equal, so a true result means that both blocks exist.
    EXPECT_FALSE(PalettesEqual(nullptr, nullptr));
    EXPECT_EQ(PaletteCount(def), 256);
    EXPECT_EQ(PaletteEntries(def)[3 * 215], 238);

    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biBitCount = 8;
    PaletteDataToRgbQuads(nullptr, &info);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
    PaletteDataToRgbQuads(def, &info);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 256u);
    // The quads store blue first while palette entries store red first, so this pair of checks
    // would catch swapped channels. The comparison with back below shows that the return trip
    // restores the order.
    EXPECT_EQ(info.bmiColors[1].rgbBlue, 204);
    EXPECT_EQ(info.bmiColors[1].rgbRed, 255);
    PaletteData* back = RgbQuadsToPaletteData(&info);
    EXPECT_TRUE(PalettesEqual(back, def));
    // The block is 3 bytes larger than its 256 entries of 3 bytes: 771 in all.
    EXPECT_EQ(MemSize(back), 256u * 3 + 3);
    // A 24-bit header that lists no colours has no palette to build, so the result is null and
    // there is nothing to free.
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biClrUsed = 0;
    EXPECT_EQ(RgbQuadsToPaletteData(&info), nullptr);
    EXPECT_EQ(RgbQuadsToPaletteData(nullptr), nullptr);
    PaletteFree(back);
    PaletteFree(ramp);
    PaletteFree(def);
}

} // namespace
