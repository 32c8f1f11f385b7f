#pragma once

// A double-precision point or vector: x horizontal, y vertical (rows grow downward).
struct LogPoint {
    double x = 0.0;
    double y = 0.0;

    constexpr LogPoint() = default;
    constexpr LogPoint(double px, double py) : x(px), y(py) {}

    void CopyTo(LogPoint& destination) const { destination = *this; }

    // "LogPoint(%f, %f)" in a static buffer that the next call overwrites.
    const char* Describe() const;

    // The unit vector of the same direction (non-finite for the zero vector).
    LogPoint Normalized() const;

    LogPoint& operator+=(const LogPoint& p) { x += p.x; y += p.y; return *this; }
    LogPoint& operator-=(const LogPoint& p) { x -= p.x; y -= p.y; return *this; }
    LogPoint& operator*=(const LogPoint& p) { x *= p.x; y *= p.y; return *this; }
    LogPoint& operator/=(const LogPoint& p) { x /= p.x; y /= p.y; return *this; }
    LogPoint& operator*=(double k) { x *= k; y *= k; return *this; }
    LogPoint& operator/=(double k) { x /= k; y /= k; return *this; }

    LogPoint operator+(const LogPoint& p) const { return {x + p.x, y + p.y}; }
    LogPoint operator-(const LogPoint& p) const { return {x - p.x, y - p.y}; }
    LogPoint operator-() const { return {-x, -y}; }

    bool operator==(const LogPoint&) const = default;
};

inline constexpr LogPoint kZeroLogPoint{0.0, 0.0};
