#pragma once

#include <cstdint>

// A signed 32.32 fixed-point number: the integer part rounded toward minus infinity and an
// unsigned fraction in units of 2^-32. Together the two fields are one two's-complement 64-bit
// value (whole in the high half), so -0.25 is whole -1, fraction 3 * 2^30.
// The rotator steps line positions in this type so its pixel loops add integers only.
struct Fixed64 {
    int32_t whole = 0;
    uint32_t fraction = 0;

    static Fixed64 FromDouble(double x);
    static Fixed64 FromParts(int32_t whole, uint32_t fraction);

    double ToDouble() const;

    Fixed64& operator+=(const Fixed64& other);
    Fixed64& operator-=(const Fixed64& other);
    Fixed64 operator+(const Fixed64& other) const;
    Fixed64 operator-(const Fixed64& other) const;
    Fixed64 operator-() const;
    Fixed64& operator*=(uint32_t n);
    Fixed64 operator*(uint32_t n) const;

    // Nearest integer; exactly one half rounds away from zero.
    int32_t Round() const;

    bool operator==(const Fixed64& other) const = default;
};

// Free-function forms.
void Fixed64Add(Fixed64& value, const Fixed64& other);
void Fixed64Sub(Fixed64& value, const Fixed64& other);
void Fixed64NegateInPlace(Fixed64& value);
void Fixed64MultiplyInPlace(Fixed64& value, uint32_t n);
Fixed64 Fixed64Negate(const Fixed64& value);
Fixed64 Fixed64Multiply(const Fixed64& value, uint32_t n);
