/*
 * Keeps an angle in radians within the range its mode asks for. Changing methods update the stored
 * value or mode and then wrap it, while the arithmetic operators build a fresh mode 0 value
 * through MakeModeZero and leave their operands alone. Degree inputs are converted to radians
 * first, so wrapping happens in one place.
 */
#include "Angle.h"

#include <cmath>
#include <cstdio>

#include "GeometryConstants.h"

Angle::Angle(double radians, int16_t mode) : m_radians(radians), m_mode(mode)
{
    Normalize();
}

// No Normalize is needed, since atan2 already returns a value in -pi .. pi.
Angle::Angle(const LogPoint& v) : m_radians(std::atan2(v.y, v.x)), m_mode(0) {}

double Angle::Degrees() const
{
    return m_radians * 180.0 / kGeomPi;
}

Angle Angle::WithModeZero() const
{
    Angle a;
    a.m_radians = m_radians;
    a.m_mode = 0;
    return a;
}

const char* Angle::Describe() const
{
    // One buffer serves all Angle objects, so two calls within one print statement show the same
    // text.
    static char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Angle(%f[rad], %f[deg])", m_radians,
                  m_radians * 180.0 / kGeomPi);
    return buffer;
}

void Angle::Normalize()
{
    if (m_mode == 0) {
        // fmod keeps the sign and leaves less than a full turn, so one correction is enough: 3
        // pi/2 becomes -pi/2. Both -pi and pi stay as they are.
        m_radians = std::fmod(m_radians, 2 * kGeomPi);
        if (m_radians > kGeomPi)
            m_radians -= kGeomTwoPi;
        else if (m_radians < -kGeomPi)
            m_radians += kGeomTwoPi;
    } else if (m_mode == 1) {
        m_radians = std::fmod(m_radians, kGeomTwoPi);
        if (m_radians < 0)
            m_radians += kGeomTwoPi;
    }
}

void Angle::SetMode(int16_t mode)
{
    m_mode = mode;
    Normalize();
}

void Angle::SetRadians(double r)
{
    m_radians = r;
    Normalize();
}

void Angle::SetDegrees(double d)
{
    SetRadians(d * kGeomPi / 180.0);
}

void Angle::AddDegrees(double d)
{
    *this += d * kGeomPi / 180.0;
}

void Angle::SubDegrees(double d)
{
    *this -= d * kGeomPi / 180.0;
}

Angle& Angle::operator+=(double r)
{
    m_radians += r;
    Normalize();
    return *this;
}

Angle& Angle::operator-=(double r)
{
    m_radians -= r;
    Normalize();
    return *this;
}

Angle& Angle::operator+=(const Angle& a)
{
    return *this += a.m_radians;
}

Angle& Angle::operator-=(const Angle& a)
{
    return *this -= a.m_radians;
}

Angle& Angle::operator*=(double k)
{
    // Scales the wrapped value: 270 degrees in mode 0 is held as -90, so half of it is -45, not
    // 135.
    m_radians *= k;
    Normalize();
    return *this;
}

Angle& Angle::operator/=(double k)
{
    m_radians /= k;
    Normalize();
    return *this;
}

Angle Angle::MakeModeZero(double radians)
{
    Angle a;
    a.m_radians = radians;
    a.m_mode = 0;
    a.Normalize();
    return a;
}

Angle Angle::operator+(double r) const { return MakeModeZero(m_radians + r); }
Angle Angle::operator-(double r) const { return MakeModeZero(m_radians - r); }
Angle Angle::PlusDegrees(double d) const { return MakeModeZero(m_radians + d * kGeomPi / 180.0); }
Angle Angle::MinusDegrees(double d) const { return MakeModeZero(m_radians - d * kGeomPi / 180.0); }
Angle Angle::operator+(const Angle& a) const { return MakeModeZero(m_radians + a.m_radians); }
Angle Angle::operator-(const Angle& a) const { return MakeModeZero(m_radians - a.m_radians); }
Angle Angle::operator-() const { return MakeModeZero(-m_radians); }
Angle Angle::operator*(double k) const { return MakeModeZero(m_radians * k); }
Angle Angle::operator/(double k) const { return MakeModeZero(m_radians / k); }
