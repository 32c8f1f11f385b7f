#pragma once

// A 2 x 2 matrix with rows (a, b) and (c, d). Points are row vectors, so (x, y) maps to
// (x a + y c, x b + y d).
struct Matrix2 {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;

    constexpr Matrix2() = default;
    constexpr Matrix2(double ma, double mb, double mc, double md) : a(ma), b(mb), c(mc), d(md) {}

    void CopyTo(Matrix2& destination) const { destination = *this; }

    // "Matrix2(%f, %f, %f, %f)" in a static buffer that the next call overwrites.
    const char* Describe() const;

    Matrix2& operator+=(const Matrix2& m);
    Matrix2& operator-=(const Matrix2& m);
    // this = this x m (row-by-column product, this on the left).
    Matrix2& operator*=(const Matrix2& m);
    Matrix2& operator*=(double k);
    Matrix2& operator/=(double k);
    Matrix2 operator*(const Matrix2& m) const;

    // The inverse; the zero matrix when the determinant is exactly 0.
    Matrix2 Inverse() const;
    // The same inverse, with the determinant formed as d*a - b*c.
    Matrix2 InverseAlt() const;

    bool operator==(const Matrix2&) const = default;
};

inline constexpr Matrix2 kIdentityMatrix2{1.0, 0.0, 0.0, 1.0};
inline constexpr Matrix2 kZeroMatrix2{0.0, 0.0, 0.0, 0.0};
