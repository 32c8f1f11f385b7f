/*
 * Does the arithmetic of 2 x 2 matrices for row vectors, so that in a product the left matrix acts
 * on a point first.
 */
#include "Matrix2.h"

#include <cstdio>

const char* Matrix2::Describe() const
{
    static char buffer[128];
    std::snprintf(buffer, sizeof buffer, "Matrix2(%f, %f, %f, %f)", a, b, c, d);
    return buffer;
}

Matrix2& Matrix2::operator+=(const Matrix2& m)
{
    a += m.a;
    b += m.b;
    c += m.c;
    d += m.d;
    return *this;
}

Matrix2& Matrix2::operator-=(const Matrix2& m)
{
    a -= m.a;
    b -= m.b;
    c -= m.c;
    d -= m.d;
    return *this;
}

// The product is complete in a temporary before it is assigned, so m may be this same matrix.
Matrix2& Matrix2::operator*=(const Matrix2& m)
{
    *this = *this * m;
    return *this;
}

Matrix2 Matrix2::operator*(const Matrix2& m) const
{
    return Matrix2(a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d);
}

Matrix2& Matrix2::operator*=(double k)
{
    a *= k;
    b *= k;
    c *= k;
    d *= k;
    return *this;
}

Matrix2& Matrix2::operator/=(double k)
{
    a /= k;
    b /= k;
    c /= k;
    d /= k;
    return *this;
}

Matrix2 Matrix2::Inverse() const
{
    const double det = a * d - b * c;
    if (det == 0.0)
        return kZeroMatrix2;
    // For (2, 0, 0, 4) the determinant is 8, which gives 4 / 8 = 0.5 and 2 / 8 = 0.25 on the
    // diagonal.
    return Matrix2(d / det, -b / det, -c / det, a / det);
}

Matrix2 Matrix2::InverseAlt() const
{
    const double det = d * a - b * c;
    if (det == 0.0)
        return kZeroMatrix2;
    return Matrix2(d / det, -b / det, -c / det, a / det);
}
