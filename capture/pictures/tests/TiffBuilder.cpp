/*
 * Assembles TIFF data in memory by appending to one byte vector, whose size is therefore the
 * offset of whatever comes next. The entry makers only encode values in the chosen byte order;
 * WriteIfd lays them out and reports where each tag's value field and data ended up. Offsets that
 * are not known yet are written as zero and patched through those positions once their target is
 * placed. Header has to run first, since offsets count from the start of the vector.
 * MakeCameraTiff builds on this to link a whole camera picture, with pixels that TestPixel
 * computes.
 */
#include "TiffBuilder.h"

#include <algorithm>

namespace picturetest {

TiffBuilder::TiffBuilder(bool bigEndian) : m_bigEndian(bigEndian) {}

// 0x1234 becomes 12 34 in big-endian order and 34 12 in little-endian order.
Bytes TiffBuilder::U16(std::uint16_t v) const
{
    return m_bigEndian ? Bytes{std::uint8_t(v >> 8), std::uint8_t(v)} : Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
}

Bytes TiffBuilder::U32(std::uint32_t v) const
{
    Bytes b(4);
    for (int i = 0; i < 4; ++i)
        b[i] = std::uint8_t(v >> (m_bigEndian ? 24 - 8 * i : 8 * i));
    return b;
}

TiffBuilder::Entry TiffBuilder::Byte(std::uint16_t tag, const Bytes& values) const
{
    return {tag, 1, static_cast<std::uint32_t>(values.size()), values};
}

// The count is in values, not bytes: three shorts give count 3 and six data bytes.
TiffBuilder::Entry TiffBuilder::Short(std::uint16_t tag, const std::vector<std::uint16_t>& values) const
{
    Entry e{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
    for (auto v : values) {
        const Bytes b = U16(v);
        e.data.insert(e.data.end(), b.begin(), b.end());
    }
    return e;
}

TiffBuilder::Entry TiffBuilder::Long(std::uint16_t tag, const std::vector<std::uint32_t>& values) const
{
    Entry e{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
    for (auto v : values) {
        const Bytes b = U32(v);
        e.data.insert(e.data.end(), b.begin(), b.end());
    }
    return e;
}

// One pair counts as one value of 8 bytes, so a non-empty entry never fits the value field. Signed
// values arrive as their two's complement bits and differ only in the type code.
TiffBuilder::Entry TiffBuilder::Rational(std::uint16_t tag,
                                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values,
                                         bool isSigned) const
{
    Entry e{tag, static_cast<std::uint16_t>(isSigned ? 10 : 5), static_cast<std::uint32_t>(values.size()), {}};
    for (auto [n, d] : values) {
        const Bytes a = U32(n);
        const Bytes b = U32(d);
        e.data.insert(e.data.end(), a.begin(), a.end());
        e.data.insert(e.data.end(), b.begin(), b.end());
    }
    return e;
}

// The count includes the closing zero byte, as TIFF demands: "N" has count 2.
TiffBuilder::Entry TiffBuilder::Ascii(std::uint16_t tag, const std::string& text) const
{
    Entry e{tag, 2, static_cast<std::uint32_t>(text.size() + 1), Bytes(text.begin(), text.end())};
    e.data.push_back(0);
    return e;
}

TiffBuilder::Entry TiffBuilder::Undefined(std::uint16_t tag, const Bytes& bytes) const
{
    return {tag, 7, static_cast<std::uint32_t>(bytes.size()), bytes};
}

// Assigning m_out drops anything written before. The offset 8 promises the first IFD right behind
// these 8 bytes, so WriteIfd should be the next call.
void TiffBuilder::Header()
{
    m_out = m_bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    Append(U16(42));
    Append(U32(8));
}

// Returns the offset at which the bytes start, taken before they are added.
std::uint32_t TiffBuilder::Append(const Bytes& bytes)
{
    const std::uint32_t at = Position();
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    return at;
}

// Overwrites in place, so offsets already handed out stay valid. The two bytes must exist already.
void TiffBuilder::Patch16(std::uint32_t at, std::uint16_t value)
{
    const Bytes b = U16(value);
    std::copy(b.begin(), b.end(), m_out.begin() + at);
}

void TiffBuilder::Patch32(std::uint32_t at, std::uint32_t value)
{
    const Bytes b = U32(value);
    std::copy(b.begin(), b.end(), m_out.begin() + at);
}

// Takes the entries by value because it sorts them. Tags must be unique within one IFD, since the
// returned maps keep one position per tag.
TiffBuilder::Written TiffBuilder::WriteIfd(std::vector<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // TIFF wants an IFD on an even offset. Callers that store its address beforehand have to add
    // the same padding.
    if (Position() & 1)
        m_out.push_back(0);
    Written w;
    w.at = Append(U16(static_cast<std::uint16_t>(entries.size())));
    for (const Entry& e : entries) {
        Append(U16(e.tag));
        Append(U16(e.type));
        Append(U32(e.count));
        // Remembers where the 4-byte value field stands, 8 bytes into the 12-byte entry. For an
        // IFD at 8 the first field is at 8 + 2 + 8 = 18.
        w.field[e.tag] = Append(Bytes(4, 0));
    }
    // Zero marks the last IFD until a caller patches in the next one.
    w.nextField = Append(Bytes(4, 0));
    for (const Entry& e : entries) {
        // Data of up to 4 bytes sits in the field itself, left-aligned with zeros behind it, and
        // the data position is then the field's own. Longer data goes behind the IFD and the field
        // holds its offset.
        if (e.data.size() <= 4) {
            std::copy(e.data.begin(), e.data.end(), m_out.begin() + w.field[e.tag]);
            w.data[e.tag] = w.field[e.tag];
        } else {
            if (Position() & 1)
                m_out.push_back(0);
            w.data[e.tag] = Append(e.data);
            Patch32(w.field[e.tag], w.data[e.tag]);
        }
    }
    return w;
}

// Depends on the position alone, so a test can compute the expected pixel again. Values wrap at
// 256: (100, 5) gives 705 - 512 = 193, then 15 and 97.
void TestPixel(int x, int y, std::uint8_t rgb[3])
{
    rgb[0] = static_cast<std::uint8_t>(x * 7 + y);
    rgb[1] = static_cast<std::uint8_t>(y * 3);
    rgb[2] = static_cast<std::uint8_t>(x ^ y);
}

// The shape's compression is only written as a tag; the strips hold raw pixels whatever it says.
// rowsPerStrip must not be zero, as it is a divisor.
CameraTiff MakeCameraTiff(const CameraTiffShape& shape)
{
    TiffBuilder b(shape.bigEndian);
    b.Header();
    // Rounds up so that a short last strip counts: 100 rows at 16 per strip give 115 / 16 = 7
    // strips, the last with 4 rows.
    const std::uint32_t strips = (shape.height + shape.rowsPerStrip - 1) / shape.rowsPerStrip;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t s = 0; s < strips; ++s)
        counts.push_back(std::min(shape.rowsPerStrip, shape.height - s * shape.rowsPerStrip) * shape.width * 3);
    // The IFD comes before the pixels, so the strip offsets in tag 273 start as zeros, while the
    // byte counts are known already.
    std::vector<TiffBuilder::Entry> ifd0 = {
        b.Long(256, {shape.width}),
        b.Long(257, {shape.height}),
        b.Short(258, {8, 8, 8}),
        b.Short(259, {shape.compression}),
        b.Short(262, {2}),
        b.Long(273, std::vector<std::uint32_t>(strips, 0)),
        b.Short(274, {1}),
        b.Short(277, {3}),
        b.Long(278, {shape.rowsPerStrip}),
        b.Long(279, counts),
        b.Rational(282, {{72, 1}}),
        b.Rational(283, {{72, 1}}),
        b.Short(284, {1}),
        b.Short(296, {2}),
        b.Ascii(305, "Firmware 1.07"),
    };
    // Room for the EXIF and GPS addresses must be reserved now, because the IFD cannot grow once
    // it is written.
    if (shape.extras) {
        ifd0.push_back(b.Long(34665, {0}));
        ifd0.push_back(b.Long(34853, {0}));
    }
    const TiffBuilder::Written w0 = b.WriteIfd(ifd0);
    // The strips.
    for (std::uint32_t s = 0; s < strips; ++s) {
        Bytes strip;
        for (std::uint32_t y = s * shape.rowsPerStrip; y < std::min(shape.height, (s + 1) * shape.rowsPerStrip); ++y)
            for (std::uint32_t x = 0; x < shape.width; ++x) {
                std::uint8_t px[3];
                TestPixel(static_cast<int>(x), static_cast<int>(y), px);
                strip.insert(strip.end(), px, px + 3);
            }
        if (b.Position() & 1)
            b.Append({0});
        // Several offsets form a table of 4 bytes per strip outside the IFD; a single one sits in
        // the value field. The data position covers both.
        b.Patch32(w0.data.at(273) + (strips == 1 ? 0 : 4 * s), b.Append(strip));
    }
    CameraTiff result;
    if (!shape.extras) {
        result.bytes = b.Result();
        return result;
    }

    // The maker note: signature, its IFD (a text inside the note, entry 256 outside it), text.
    Bytes note = {'K', 'O', 'R', 'V', 'A', 0, 0, 0};
    // Within the note the signature takes bytes 0 to 7, the count 8 to 9, the two entries start at
    // 10 and 22, the next-IFD field is at 34 and the text at 38. The text's count of 12 is its 11
    // letters and the closing zero.
    const Bytes noteIfd[] = {b.U16(2), b.U16(1),   b.U16(2), b.U32(12), b.U32(0),
                             b.U16(256), b.U16(7), b.U32(40), b.U32(0), b.U32(0)};
    for (const Bytes& part : noteIfd)
        note.insert(note.end(), part.begin(), part.end());
    const std::string noteText = "NoteText123";
    note.insert(note.end(), noteText.begin(), noteText.end());
    note.push_back(0);

    // Predicts the even offset WriteIfd will choose, so nothing may be appended between this patch
    // and that call. The later IFD links work the same way.
    b.Patch32(w0.field.at(34665), b.Position() + (b.Position() & 1));
    std::vector<TiffBuilder::Entry> exif = {
        b.Rational(33434, {{1, 125}}),
        b.Rational(33437, {{28, 10}}),
        b.Short(34855, {200}),
        b.Undefined(36864, {'0', '2', '2', '0'}),
        b.Ascii(36867, "2026:12:14 10:20:30"),
        b.Rational(37380, {{static_cast<std::uint32_t>(-3), 10}}, true),
        b.Short(37383, {5}),
        b.Short(37384, {0}),
        b.Short(37385, {16}),
        b.Rational(37386, {{65, 10}}),
        b.Undefined(37500, note),
        b.Undefined(40960, {'0', '1', '0', '0'}),
        b.Short(40961, {1}),
        b.Long(40965, {0}),
    };
    // Appending these out of order is fine, since WriteIfd sorts by tag.
    if (shape.pixelDimensions) {
        exif.push_back(b.Long(40962, {shape.width}));
        exif.push_back(b.Long(40963, {shape.height}));
    }
    const TiffBuilder::Written we = b.WriteIfd(exif);
    const std::uint32_t p = we.data.at(37500);
    // Offsets in the note count from the start of the TIFF, not of the note, so they can be filled
    // in only now that its place p is known. The first entry's value field is at p + 18.
    b.Patch32(p + 10 + 8, p + 38);  // the text inside the note

    b.Patch32(we.field.at(40965), b.Position() + (b.Position() & 1));
    b.WriteIfd({b.Undefined(2, {'0', '1', '0', '0'})});

    b.Patch32(w0.field.at(34853), b.Position() + (b.Position() & 1));
    b.WriteIfd({b.Byte(0, {2, 2, 0, 0}), b.Ascii(1, "N"), b.Rational(2, {{48, 1}, {30, 1}, {0, 1}}),
                b.Undefined(27, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'G', 'P', 'S'})});

    // Chains IFD1 behind IFD0, which ended with a zero link so far.
    b.Patch32(w0.nextField, b.Position() + (b.Position() & 1));
    const TiffBuilder::Written w1 = b.WriteIfd({b.Short(259, {6}), b.Rational(282, {{72, 1}}), b.Rational(283, {{72, 1}}),
                                                b.Short(296, {2}), b.Long(513, {0}),
                                                b.Long(514, {static_cast<std::uint32_t>(shape.thumbnail.size())})});
    if (b.Position() & 1)
        b.Append({0});
    // The thumbnail's length was known when IFD1 was written, but its offset only now. A single
    // long is stored inline, so the field itself is patched.
    b.Patch32(w1.field.at(513), b.Append(shape.thumbnail));

    // The 40 bytes, 0xA0 to 0xC7, match the count in the note's entry 256. They are also returned,
    // so that a test can compare them.
    for (int i = 0; i < 40; ++i)
        result.noteData.push_back(static_cast<std::uint8_t>(0xA0 + i));
    if (b.Position() & 1)
        b.Append({0});
    // This is the value field of the note's second entry, p + 30. Its data lies behind the
    // thumbnail, so a reader holding just the note's bytes cannot reach it.
    b.Patch32(p + 10 + 12 + 8, b.Append(result.noteData));
    result.bytes = b.Result();
    return result;
}

}  // namespace picturetest
