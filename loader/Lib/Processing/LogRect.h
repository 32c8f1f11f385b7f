#pragma once

#include "IntRect.h"
#include "LogPoint.h"

// A double-precision rectangle: left, top, right, bottom, half-open like IntRect.
struct LogRect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    constexpr LogRect() = default;
    constexpr LogRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}

    void CopyTo(LogRect& destination) const { destination = *this; }

    // Each field plus 0.5, truncated toward zero (2.5 gives 3, -2.7 gives -2).
    IntRect ToIntRect() const;

    // "LogRect(%f, %f, %f, %f)" in a static buffer that the next call overwrites.
    const char* Describe() const;

    // Swaps top and bottom when bottom < top, then left and right when right < left.
    void Normalize();

    void Inset(double dx, double dy);
    void Inset(const LogPoint& d) { Inset(d.x, d.y); }
    void Offset(double dx, double dy);
    void Offset(const LogPoint& d) { Offset(d.x, d.y); }

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }

    LogRect& operator+=(const LogPoint& p) { Offset(p.x, p.y); return *this; }
    LogRect& operator-=(const LogPoint& p) { Offset(-p.x, -p.y); return *this; }
    LogRect& operator+=(const LogRect& r);
    LogRect& operator-=(const LogRect& r);
    LogRect operator+(const LogPoint& p) const { LogRect r = *this; r += p; return r; }
    LogRect operator-(const LogPoint& p) const { LogRect r = *this; r -= p; return r; }
    LogRect operator+(const LogRect& o) const { LogRect r = *this; r += o; return r; }
    LogRect operator-(const LogRect& o) const { LogRect r = *this; r -= o; return r; }

    // All four fields negated, then normalised.
    LogRect operator-() const;

    // Intersection; the zero rectangle when right < left or bottom < top.
    LogRect operator&(const LogRect& o) const;
    // Bounding union.
    LogRect operator|(const LogRect& o) const;

    bool operator==(const LogRect&) const = default;
};

inline constexpr LogRect kZeroLogRect{0.0, 0.0, 0.0, 0.0};
