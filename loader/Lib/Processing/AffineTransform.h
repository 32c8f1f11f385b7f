/*
 * Declares a 2D affine map as an offset added to a linear base class. Changing calls alter the
 * linear part, the offset or both, and mapping calls then apply the accumulated result to points
 * and rectangles or take them back. Call order matters, because each operation acts on the output
 * of those before it. Overloads taking a LogPoint or an Angle unpack it to doubles, so every
 * variant ends in one implementation.
 */
#pragma once

#include "LinearTransform.h"

// A linear transform followed by a translation: p maps to offset + p x total. After every
// linear operation the offset is carried through the new step, so operations keep applying
// after what is already in the transform (a rotation after a translation also turns the offset).
class AffineTransform : public LinearTransform {
public:
    AffineTransform() = default;
    // Being explicit, this does not let a linear transform turn silently into an affine one;
    // callers must write the conversion out.
    explicit AffineTransform(const LinearTransform& linear) : LinearTransform(linear) {}
    AffineTransform& operator=(const LinearTransform& linear);

    // By C++ name lookup, a name declared here hides all base overloads of that name, so a new
    // overload added only to LinearTransform is not found through this class.
    void Reset();
    void Invert();
    void Compose(const LinearTransform& o);
    void Compose(const AffineTransform& o);
    void Scale(double sx, double sy);
    void Scale(const LogPoint& s) { Scale(s.x, s.y); }
    void SetScale(double sx, double sy);
    void SetScale(const LogPoint& s) { SetScale(s.x, s.y); }
    void Rotate(double r);
    // Passes plain radians, so the angle's wrapping mode does not affect the result: -pi/2 and 3
    // pi/2 turn by the same amount.
    void Rotate(const Angle& a) { Rotate(a.Radians()); }
    void SetRotation(double r);
    void SetRotation(const Angle& a) { SetRotation(a.Radians()); }

    void Translate(double dx, double dy);
    void Translate(const LogPoint& d) { Translate(d.x, d.y); }
    void SetOffset(double dx, double dy);
    void SetOffset(const LogPoint& d) { SetOffset(d.x, d.y); }
    // Returns a reference to the member, so the value seen through it changes with later
    // operations; copy it to keep an earlier offset.
    const LogPoint& Offset() const { return m_offset; }

    // The operation about a centre: translate by -centre, the operation, translate by +centre.
    void ScaleAbout(double sx, double sy, double cx, double cy);
    // With a scale of 2 about (10, 0), the point (12, 0) goes to (12 - 10) x 2 + 10 = 14 in x,
    // while the centre stays where it is.
    void ScaleAbout(const LogPoint& s, double cx, double cy) { ScaleAbout(s.x, s.y, cx, cy); }
    void ScaleAbout(double sx, double sy, const LogPoint& c) { ScaleAbout(sx, sy, c.x, c.y); }
    void ScaleAbout(const LogPoint& s, const LogPoint& c) { ScaleAbout(s.x, s.y, c.x, c.y); }
    void SetScaleAbout(double sx, double sy, double cx, double cy);
    void SetScaleAbout(const LogPoint& s, double cx, double cy) { SetScaleAbout(s.x, s.y, cx, cy); }
    void SetScaleAbout(double sx, double sy, const LogPoint& c) { SetScaleAbout(sx, sy, c.x, c.y); }
    void SetScaleAbout(const LogPoint& s, const LogPoint& c) { SetScaleAbout(s.x, s.y, c.x, c.y); }
    // The centre is in the coordinates the transform produces so far, not in those of the
    // untransformed input, because the operation applies after what is already there.
    void RotateAbout(double r, double cx, double cy);
    void RotateAbout(const Angle& a, double cx, double cy) { RotateAbout(a.Radians(), cx, cy); }
    void RotateAbout(double r, const LogPoint& c) { RotateAbout(r, c.x, c.y); }
    void RotateAbout(const Angle& a, const LogPoint& c) { RotateAbout(a.Radians(), c.x, c.y); }
    void SetRotationAbout(double r, double cx, double cy);
    void SetRotationAbout(const Angle& a, double cx, double cy) { SetRotationAbout(a.Radians(), cx, cy); }
    void SetRotationAbout(double r, const LogPoint& c) { SetRotationAbout(r, c.x, c.y); }
    void SetRotationAbout(const Angle& a, const LogPoint& c) { SetRotationAbout(a.Radians(), c.x, c.y); }

    void MapPoint(LogPoint& p) const;
    void MapPoint(const LogPoint& src, LogPoint& dst) const;
    LogPoint MappedPoint(const LogPoint& p) const;
    void MapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb, LogPoint& rb) const;
    // An array parameter is only a pointer in C++, so the compiler does not check the size: the
    // caller must supply room for four points.
    void MapCorners(const LogRect& r, LogPoint corners[4]) const;
    void MapRect(LogRect& r) const;
    void MapRect(const LogRect& src, LogRect& dst) const;
    LogRect MappedRect(const LogRect& r) const;

    // Undoing the map means subtracting the offset first and then applying the inverse linear
    // part, which exists only if no direction is scaled to zero.
    void InverseMapPoint(LogPoint& p) const;
    void InverseMapPoint(const LogPoint& src, LogPoint& dst) const;
    LogPoint InverseMappedPoint(const LogPoint& p) const;
    void InverseMapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb,
                           LogPoint& rb) const;
    void InverseMapCorners(const LogRect& r, LogPoint corners[4]) const;
    void InverseMapRect(LogRect& r) const;
    void InverseMapRect(const LogRect& src, LogRect& dst) const;
    LogRect InverseMappedRect(const LogRect& r) const;

    AffineTransform operator~() const;
    AffineTransform operator*(const AffineTransform& o) const;
    AffineTransform operator/(const AffineTransform& o) const;
    AffineTransform operator*(const LinearTransform& o) const;
    AffineTransform operator/(const LinearTransform& o) const;
    AffineTransform operator*(const LogPoint& s) const;
    AffineTransform operator/(const LogPoint& s) const;
    AffineTransform operator*(const Angle& a) const;
    AffineTransform operator/(const Angle& a) const;
    AffineTransform operator+(const LogPoint& d) const;
    AffineTransform operator-(const LogPoint& d) const;
    AffineTransform& operator*=(const AffineTransform& o);
    AffineTransform& operator/=(const AffineTransform& o);
    AffineTransform& operator*=(const LinearTransform& o);
    AffineTransform& operator/=(const LinearTransform& o);
    AffineTransform& operator*=(const LogPoint& s);
    AffineTransform& operator/=(const LogPoint& s);
    AffineTransform& operator*=(const Angle& a);
    AffineTransform& operator/=(const Angle& a);
    AffineTransform& operator+=(const LogPoint& d);
    AffineTransform& operator-=(const LogPoint& d);

private:
    // Takes no argument, so it works from the state the linear base holds after its latest step.
    // It belongs after each linear change, once: a second run would carry the offset through the
    // same step twice.
    void CarryOffset();

    // Added after the linear part, so in output units: with a scale of 2 and offset (10, 0), the
    // point (3, 0) maps to (16, 0).
    LogPoint m_offset;
};
