#pragma once

#include <cstdint>

#include "LogPoint.h"

// An angle in radians with a wrapping rule: mode 0 keeps it in -pi .. pi, mode 1 in 0 .. 2 pi,
// any other mode leaves it as it is. Every change ends with Normalize; every new value made
// from angles has mode 0.
class Angle {
public:
    Angle() = default;
    explicit Angle(double radians, int16_t mode = 0);
    // The direction of a vector: atan2(v.y, v.x), mode 0.
    explicit Angle(const LogPoint& v);

    double Radians() const { return m_radians; }
    int16_t Mode() const { return m_mode; }
    double Degrees() const;

    // A copy with mode 0 (the value itself is not wrapped again).
    Angle WithModeZero() const;

    // "Angle(%f[rad], %f[deg])" in a static buffer that the next call overwrites.
    const char* Describe() const;

    void Normalize();

    void SetMode(int16_t mode);
    void SetRadians(double r);
    void SetDegrees(double d);
    void AddDegrees(double d);
    void SubDegrees(double d);

    Angle& operator+=(double r);
    Angle& operator-=(double r);
    Angle& operator+=(const Angle& a);
    Angle& operator-=(const Angle& a);
    Angle& operator*=(double k);
    Angle& operator/=(double k);

    Angle operator+(double r) const;
    Angle operator-(double r) const;
    Angle PlusDegrees(double d) const;
    Angle MinusDegrees(double d) const;
    Angle operator+(const Angle& a) const;
    Angle operator-(const Angle& a) const;
    Angle operator-() const;
    Angle operator*(double k) const;
    Angle operator/(double k) const;

private:
    static Angle MakeModeZero(double radians);

    double m_radians = 0.0;
    int16_t m_mode = 0;
};
