/*
 * Checks a signed fixed-point number made of a 32-bit whole part and an unsigned 32-bit fraction.
 * The value is whole + fraction / 2^32 even below zero, so the whole part is the floor. Most cases
 * build operands with FromDouble, apply an operation and look at carries and borrows between the
 * two parts. The last test adds one step thousands of times to bound the accumulated error.
 */
#include <gtest/gtest.h>

#include "Fixed64.h"

namespace {

constexpr uint32_t kHalf = 0x80000000u;
constexpr uint32_t kQuarter = 0x40000000u;

struct FromDoubleCase {
    double x;
    int32_t whole;
    uint32_t fraction;
};

TEST(Fixed64, FromDoubleSplitsIntoFloorAndUnsignedFraction)
{
    // -0.25 is stored as -1 + 0.75. For -0.99999999995 the floor is -1 and the rest is about 0.2
    // units of 2^-32, which rounds to 0 with no carry.
    const FromDoubleCase cases[] = {
        {1.5, 1, kHalf},
        {-0.25, -1, 3 * kQuarter},
        {-2.0, -2, 0},
        {0.0, 0, 0},
        {0.99999999995, 1, 0}, // the fraction rounds up to 2^32 and carries
        {-0.99999999995, -1, 0},
        {0.75, 0, 3 * kQuarter},
        {1.0 / 4294967296.0, 0, 1},
        {-1.0 / 4294967296.0, -1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const Fixed64 f = Fixed64::FromDouble(c.x);
        EXPECT_EQ(f.whole, c.whole);
        EXPECT_EQ(f.fraction, c.fraction);
    }
}

struct ArithmeticCase {
    const char* what;
    double a;
    char op;
    double b;
    int32_t whole;
    uint32_t fraction;
};

TEST(Fixed64, AdditionCarriesAndSubtractionBorrows)
{
    const ArithmeticCase cases[] = {
        {"carry", 0.75, '+', 0.5, 1, kQuarter},
        {"borrow", 1.25, '-', 0.5, 0, 3 * kQuarter},
        {"no borrow", 1.75, '-', 0.25, 1, kHalf},
        {"negative plus positive", -0.25, '+', 0.5, 0, kQuarter},
        {"crossing zero down", 0.25, '-', 0.5, -1, 3 * kQuarter},
        {"negative minus negative", -1.5, '-', -2.25, 0, 3 * kQuarter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Fixed64 a = Fixed64::FromDouble(c.a);
        const Fixed64 b = Fixed64::FromDouble(c.b);
        // Operators and in-place functions must agree to the last bit. For -1.5 - -2.25, (-2, 0.5)
        // minus (-3, 0.75) borrows one: the fraction is 0.75 and the whole part -2 + 3 - 1 = 0.
        Fixed64 byValue = c.op == '+' ? a + b : a - b;
        Fixed64 inPlace = a;
        if (c.op == '+')
            Fixed64Add(inPlace, b);
        else
            Fixed64Sub(inPlace, b);
        EXPECT_EQ(byValue.whole, c.whole);
        EXPECT_EQ(byValue.fraction, c.fraction);
        EXPECT_EQ(inPlace, byValue);
    }
}

TEST(Fixed64, WholePartWrapsLikeSixtyFourBitArithmetic)
{
    Fixed64 big = Fixed64::FromParts(INT32_MAX, kHalf);
    // The two halves carry into a whole part already at its maximum. It must wrap to INT32_MIN,
    // which plain signed addition does not guarantee in C++.
    big += Fixed64::FromParts(0, kHalf);
    EXPECT_EQ(big.whole, INT32_MIN);
    EXPECT_EQ(big.fraction, 0u);
    big -= Fixed64::FromParts(0, 1);
    EXPECT_EQ(big.whole, INT32_MAX);
    EXPECT_EQ(big.fraction, 0xFFFFFFFFu);
}

TEST(Fixed64, NegationIsTwosComplement)
{
    // Negation inverts both parts and adds one unit: -1.5 is -2 + 0.5, so the fraction stays at
    // one half. With a zero fraction the added unit carries into the whole part.
    const Fixed64 n = -Fixed64::FromDouble(1.5);
    EXPECT_EQ(n.whole, -2);
    EXPECT_EQ(n.fraction, kHalf);
    EXPECT_EQ(Fixed64Negate(Fixed64::FromDouble(-3.0)), Fixed64::FromDouble(3.0));
    Fixed64 q = Fixed64::FromDouble(0.25);
    Fixed64NegateInPlace(q);
    EXPECT_EQ(q, Fixed64::FromDouble(-0.25));
    EXPECT_EQ(-Fixed64(), Fixed64());
}

TEST(Fixed64, RoundTakesHalvesAwayFromZero)
{
    // -2.5 is stored as (-3, 0.5). Adding a half and keeping the whole part would give -2, so
    // negative halves need their own treatment to reach -3.
    const struct {
        double x;
        int32_t rounded;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.5, 1},
                 {-2.4999, -2}, {-2.5001, -3}, {0.0, 0}, {-7.0, -7}, {7.75, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Fixed64::FromDouble(c.x).Round(), c.rounded);
    }
}

TEST(Fixed64, MultiplicationByUnsignedInteger)
{
    EXPECT_EQ(Fixed64::FromDouble(5.75) * 0u, Fixed64());
    // (-1, 0.75) x 3 is -3 + 2.25: the fraction product carries 2 into the whole part and leaves
    // (-1, 0.25).
    EXPECT_EQ(Fixed64::FromDouble(-0.25) * 3u, Fixed64::FromDouble(-0.75));
    Fixed64 v = Fixed64::FromDouble(1.5);
    Fixed64MultiplyInPlace(v, 4);
    EXPECT_EQ(v, Fixed64::FromDouble(6.0));
    EXPECT_EQ(Fixed64Multiply(Fixed64::FromDouble(0.125), 8), Fixed64::FromDouble(1.0));
}

TEST(Fixed64, RepeatedStepMatchesDoubleLinePositions)
{
    // The rotator adds a step once per line: after n additions the position must equal the
    // double value within the rounding of the step's conversion.
    const double step = -0.26794919243112270; // tan(-15 degrees)
    Fixed64 pos = Fixed64::FromDouble(12.3);
    // Rounding to the nearest unit costs at most 2^-33 per step, about 4.7e-7 after 4000
    // additions, which stays under the 1e-6 limit. The position passes below zero after 46 steps,
    // so borrowing is covered too.
    const Fixed64 fstep = Fixed64::FromDouble(step);
    for (int n = 1; n <= 4000; ++n) {
        pos += fstep;
        ASSERT_NEAR(pos.ToDouble(), 12.3 + n * step, 1e-6) << n;
    }
}

} // namespace
