/*
 * Implements 32.32 fixed-point arithmetic on two 32-bit halves, passing carries and borrows
 * between them by hand. Whole parts are added and subtracted as unsigned, so overflow wraps
 * instead of being undefined. Multiplication goes through double, and the free functions forward
 * to the operators.
 */
#include "Fixed64.h"

#include <cmath>

namespace {
constexpr double kTwo32 = 4294967296.0;
}

Fixed64 Fixed64::FromDouble(double x)
{
    Fixed64 r;
    // Flooring keeps the fraction non-negative: -0.25 becomes whole -1 and fraction 0.75 * 2^32.
    // The floor must fit in 64 bits for the cast.
    const double fl = std::floor(x);
    r.whole = static_cast<int32_t>(static_cast<int64_t>(fl));
    const double f = (x - fl) * kTwo32 + 0.5;
    // A fraction just below 1 can round up to 2^32, which does not fit, so it carries: -2^-40
    // becomes exactly 0.
    if (f >= kTwo32) {
        r.fraction = 0;
        r.whole = static_cast<int32_t>(static_cast<uint32_t>(r.whole) + 1u);
    } else {
        r.fraction = static_cast<uint32_t>(f);
    }
    return r;
}

Fixed64 Fixed64::FromParts(int32_t whole, uint32_t fraction)
{
    Fixed64 r;
    r.whole = whole;
    r.fraction = fraction;
    return r;
}

double Fixed64::ToDouble() const
{
    return fraction / kTwo32 + whole;
}

Fixed64& Fixed64::operator+=(const Fixed64& other)
{
    fraction += other.fraction;
    uint32_t w = static_cast<uint32_t>(whole) + static_cast<uint32_t>(other.whole);
    // An unsigned sum smaller than its addend has wrapped: 0.75 + 0.5 leaves 0.25 and carries 1.
    if (fraction < other.fraction)
        ++w;
    whole = static_cast<int32_t>(w);
    return *this;
}

Fixed64& Fixed64::operator-=(const Fixed64& other)
{
    // Tested before the subtraction overwrites the fraction.
    const bool borrow = fraction < other.fraction;
    fraction -= other.fraction;
    uint32_t w = static_cast<uint32_t>(whole) - static_cast<uint32_t>(other.whole);
    if (borrow)
        --w;
    whole = static_cast<int32_t>(w);
    return *this;
}

Fixed64 Fixed64::operator+(const Fixed64& other) const
{
    Fixed64 r = *this;
    r += other;
    return r;
}

Fixed64 Fixed64::operator-(const Fixed64& other) const
{
    Fixed64 r = *this;
    r -= other;
    return r;
}

Fixed64 Fixed64::operator-() const
{
    Fixed64 r;
    // The +1 of two's-complement negation reaches the whole part only when the fraction is 0.
    if (fraction != 0) {
        r.whole = static_cast<int32_t>(~static_cast<uint32_t>(whole));
        r.fraction = 0u - fraction;
    } else {
        r.whole = static_cast<int32_t>(0u - static_cast<uint32_t>(whole));
        r.fraction = 0;
    }
    return r;
}

Fixed64& Fixed64::operator*=(uint32_t n)
{
    *this = FromDouble(ToDouble() * n);
    return *this;
}

Fixed64 Fixed64::operator*(uint32_t n) const
{
    Fixed64 r = *this;
    r *= n;
    return r;
}

int32_t Fixed64::Round() const
{
    if (fraction > 0x80000000u)
        return static_cast<int32_t>(static_cast<uint32_t>(whole) + 1u);
    if (fraction < 0x80000000u)
        return whole;
    // A half moves away from zero: 2.5 gives 3, and -2.5, stored as whole -3, stays -3.
    return whole >= 0 ? whole + 1 : whole;
}

void Fixed64Add(Fixed64& value, const Fixed64& other) { value += other; }
void Fixed64Sub(Fixed64& value, const Fixed64& other) { value -= other; }
void Fixed64NegateInPlace(Fixed64& value) { value = -value; }
void Fixed64MultiplyInPlace(Fixed64& value, uint32_t n) { value *= n; }
Fixed64 Fixed64Negate(const Fixed64& value) { return -value; }
Fixed64 Fixed64Multiply(const Fixed64& value, uint32_t n) { return value * n; }
