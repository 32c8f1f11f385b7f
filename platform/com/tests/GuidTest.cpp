/*
 * Pins down how a Guid turns into text and bytes and back, and how it compares and hashes. Text
 * has two ways in: parse gives an empty optional for malformed input, while of throws
 * std::invalid_argument. Registry keys and resources are built from these forms, so a change in
 * either breaks stored data.
 */
#include "Guid.h"

#include <gtest/gtest.h>

#include <unordered_set>

using zel::Guid;

TEST(GuidTest, ParsesAndFormatsTheRegistryForm)
{
    constexpr Guid g = Guid::of("{05AA353D-115A-4585-8830-BDA671EAFE23}");
    // Checked while compiling, which also requires of to stay usable in constant expressions.
    static_assert(g.data1 == 0x05AA353D && g.data2 == 0x115A && g.data3 == 0x4585);
    EXPECT_EQ(g.data4[0], 0x88);
    EXPECT_EQ(g.data4[7], 0x23);
    EXPECT_EQ(g.toString(), "{05AA353D-115A-4585-8830-BDA671EAFE23}");
    // Lower case and the bare form read the same; output is always upper case with braces.
    EXPECT_EQ(Guid::parse("05aa353d-115a-4585-8830-bda671eafe23"), g);
    EXPECT_EQ(Guid::parse("{05aa353d-115a-4585-8830-bda671eafe23}"), g);
}

TEST(GuidTest, RefusesMalformedText)
{
    const char* bad[] = {
        "",
        "{}",
        "{05AA353D-115A-4585-8830-BDA671EAFE2}",    // one digit short
        "{05AA353D-115A-4585-8830-BDA671EAFE234}",  // one digit long
        "{05AA353D-115A-4585-8830-BDA671EAFE2G}",   // not hex
        "{05AA353D 115A-4585-8830-BDA671EAFE23}",   // separator
        "05AA353D-115A-4585-8830-BDA671EAFE23}",    // unbalanced brace
        "(05AA353D-115A-4585-8830-BDA671EAFE23)",
        "{05AA353D-115A-4585-88300BDA671EAFE23}",
        "{05AA353D115A-4585-8830-BDA671EAFE23--}",
    };
    // Some rows have the right length and fail only on a misplaced separator, so checking the
    // length alone is not enough.
    for (const char* text : bad)
        EXPECT_FALSE(Guid::parse(text).has_value()) << text;
    EXPECT_THROW(Guid::of("nonsense"), std::invalid_argument);
}

TEST(GuidTest, BytesAreTheLittleEndianFileForm)
{
    const Guid g = Guid::of("{0949B077-B11A-4A2E-879F-AC2CC1527A94}");
    const auto b = g.toBytes();
    // The first three fields are stored low byte first, so 0x0949B077 becomes 77 B0 49 09; the
    // last eight bytes keep their order.
    const std::uint8_t expected[16] = {0x77, 0xB0, 0x49, 0x09, 0x1A, 0xB1, 0x2E, 0x4A,
                                       0x87, 0x9F, 0xAC, 0x2C, 0xC1, 0x52, 0x7A, 0x94};
    EXPECT_TRUE(std::equal(b.begin(), b.end(), expected));
    EXPECT_EQ(Guid::fromBytes(expected), g);
}

TEST(GuidTest, OrderingAndHashingDistinguishEveryPart)
{
    std::unordered_set<Guid> set;
    set.insert(Guid::of("{00000000-0000-0000-C000-000000000046}"));
    set.insert(Guid::of("{00020400-0000-0000-C000-000000000046}"));
    set.insert(Guid::of("{00000000-0000-0000-C000-000000000047}"));
    // Repeats the first value, so four insertions leave three elements.
    set.insert(Guid::of("{00000000-0000-0000-C000-000000000046}"));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(Guid{}.isNull());
    EXPECT_LT(Guid::of("{00000000-0000-0000-C000-000000000046}"),
              Guid::of("{00020400-0000-0000-C000-000000000046}"));
}
