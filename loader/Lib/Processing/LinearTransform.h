#pragma once

#include "Angle.h"
#include "LogPoint.h"
#include "LogRect.h"
#include "Matrix2.h"

// An accumulated linear transform (scale and rotation). Operations apply after what is already
// in the transform: `step` is the matrix of the last operation, `total` the product of all.
class LinearTransform {
public:
    LinearTransform() = default;

    void Reset();
    void Invert();
    void Compose(const LinearTransform& o);
    void Scale(double sx, double sy);
    void Scale(const LogPoint& s) { Scale(s.x, s.y); }
    void SetScale(double sx, double sy);
    void SetScale(const LogPoint& s) { SetScale(s.x, s.y); }
    // r > 0 turns clockwise as displayed (rows grow downward): (1, 0) maps to (cos r, sin r).
    void Rotate(double r);
    void Rotate(const Angle& a) { Rotate(a.Radians()); }
    void SetRotation(double r);
    void SetRotation(const Angle& a) { SetRotation(a.Radians()); }

    // Mapping with `total`: in place, into a destination, by value.
    void MapPoint(LogPoint& p) const;
    void MapPoint(const LogPoint& src, LogPoint& dst) const;
    LogPoint MappedPoint(const LogPoint& p) const;
    // Corners (left, top), (right, top), (left, bottom), (right, bottom) into four points.
    void MapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb, LogPoint& rb) const;
    // Corners into an array in the order (left, top), (left, bottom), (right, top), (right, bottom).
    void MapCorners(const LogRect& r, LogPoint corners[4]) const;
    // The bounding box of the four mapped corners.
    void MapRect(LogRect& r) const;
    void MapRect(const LogRect& src, LogRect& dst) const;
    LogRect MappedRect(const LogRect& r) const;

    // The same eight mappings through the inverse of `total` (computed on each call).
    void InverseMapPoint(LogPoint& p) const;
    void InverseMapPoint(const LogPoint& src, LogPoint& dst) const;
    LogPoint InverseMappedPoint(const LogPoint& p) const;
    void InverseMapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb,
                           LogPoint& rb) const;
    void InverseMapCorners(const LogRect& r, LogPoint corners[4]) const;
    void InverseMapRect(LogRect& r) const;
    void InverseMapRect(const LogRect& src, LogRect& dst) const;
    LogRect InverseMappedRect(const LogRect& r) const;

    LinearTransform operator~() const;
    LinearTransform operator*(const LinearTransform& o) const;
    LinearTransform operator/(const LinearTransform& o) const;
    LinearTransform operator*(const LogPoint& s) const;
    LinearTransform operator/(const LogPoint& s) const;
    LinearTransform operator*(const Angle& a) const;
    LinearTransform operator/(const Angle& a) const;
    LinearTransform& operator*=(const LinearTransform& o);
    LinearTransform& operator/=(const LinearTransform& o);
    LinearTransform& operator*=(const LogPoint& s);
    LinearTransform& operator/=(const LogPoint& s);
    LinearTransform& operator*=(const Angle& a);
    LinearTransform& operator/=(const Angle& a);

    const Matrix2& Step() const { return m_step; }
    const Matrix2& Total() const { return m_total; }
    const Angle& Rotation() const { return m_angle; }
    const LogPoint& ScaleFactors() const { return m_scale; }

protected:
    static LogPoint Apply(const Matrix2& m, const LogPoint& p);
    static LogRect BoundingBox(const LogPoint& p1, const LogPoint& p2, const LogPoint& p3,
                               const LogPoint& p4);

    Matrix2 m_step = kIdentityMatrix2;
    Matrix2 m_total = kIdentityMatrix2;
    Angle m_angle;
    LogPoint m_scale{1.0, 1.0};
};
