/*
 * Adds an offset to the linear transform of the base class, so that a point p maps to m_total * p
 * + m_offset. Each operation acts after the ones before it: the base class updates its matrices,
 * then the offset is put through m_step, the matrix of the step just made. That order is
 * essential, because before the base call m_step still belongs to an earlier step. Points are
 * mapped with m_total, rectangles by mapping their four corners and taking the bounding box, and
 * the operators are thin wrappers over the named methods.
 */
#include "AffineTransform.h"

// A linear transform has no shift, so the old offset is dropped and not carried along.
AffineTransform& AffineTransform::operator=(const LinearTransform& linear)
{
    LinearTransform::operator=(linear);
    m_offset = kZeroLogPoint;
    return *this;
}

// Call this once after each linear step. Since s * (M * p + t) = (s * M) * p + s * t, the offset
// needs the same step as the matrix; a second call would apply it twice.
void AffineTransform::CarryOffset()
{
    m_offset = Apply(m_step, m_offset);
}

void AffineTransform::Reset()
{
    *this = AffineTransform();
}

void AffineTransform::Invert()
{
    LinearTransform::Invert();
    // Solving q = M * p + t for p gives M^-1 * q - M^-1 * t, so m_step must be the inverse matrix
    // here. Scale 2 with offset 10 becomes scale 0.5 with offset -5: 3 maps to 16, and 16 back to
    // 8 - 5 = 3.
    m_offset = -Apply(m_step, m_offset);
}

void AffineTransform::Compose(const LinearTransform& o)
{
    LinearTransform::Compose(o);
    CarryOffset();
}

void AffineTransform::Compose(const AffineTransform& o)
{
    LinearTransform::Compose(o);
    CarryOffset();
    // The offset of `o` is added after the carry because `o` acts last and its own shift is not
    // scaled by itself. Scale 2, offset 10 followed by scale 3, offset 1 gives scale 6 and offset
    // 3 * 10 + 1 = 31.
    m_offset += o.m_offset;
}

void AffineTransform::Scale(double sx, double sy)
{
    LinearTransform::Scale(sx, sy);
    CarryOffset();
}

void AffineTransform::SetScale(double sx, double sy)
{
    LinearTransform::SetScale(sx, sy);
    // The offset follows the change of scale too, so m_step has to be the step leading from the
    // old matrix to the new one.
    CarryOffset();
}

void AffineTransform::Rotate(double r)
{
    LinearTransform::Rotate(r);
    CarryOffset();
}

void AffineTransform::SetRotation(double r)
{
    LinearTransform::SetRotation(r);
    CarryOffset();
}

void AffineTransform::Translate(double dx, double dy)
{
    // The shift is in output coordinates and leaves the matrices alone. Scaling by 2 and then
    // moving by 5 takes 3 to 11; moving first and then scaling takes it to 16.
    m_offset += LogPoint(dx, dy);
}

void AffineTransform::SetOffset(double dx, double dy)
{
    // Replaces the shift built up so far, including what earlier scaling and rotation made of it.
    m_offset = LogPoint(dx, dy);
}

// Moves the centre to the origin, scales, and moves it back, so the centre stays fixed. It is
// given in the coordinates that the transform currently produces. With factor 2 about 10, the
// value 12 becomes 2, then 4, then 14.
void AffineTransform::ScaleAbout(double sx, double sy, double cx, double cy)
{
    Translate(-cx, -cy);
    Scale(sx, sy);
    Translate(cx, cy);
}

void AffineTransform::SetScaleAbout(double sx, double sy, double cx, double cy)
{
    Translate(-cx, -cy);
    SetScale(sx, sy);
    Translate(cx, cy);
}

void AffineTransform::RotateAbout(double r, double cx, double cy)
{
    Translate(-cx, -cy);
    Rotate(r);
    Translate(cx, cy);
}

void AffineTransform::SetRotationAbout(double r, double cx, double cy)
{
    Translate(-cx, -cy);
    SetRotation(r);
    Translate(cx, cy);
}

// MappedPoint returns a new value, so source and destination may be the same object.
void AffineTransform::MapPoint(LogPoint& p) const { p = MappedPoint(p); }
void AffineTransform::MapPoint(const LogPoint& src, LogPoint& dst) const { dst = MappedPoint(src); }
LogPoint AffineTransform::MappedPoint(const LogPoint& p) const
{
    return m_offset + Apply(m_total, p);
}

void AffineTransform::MapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb,
                                 LogPoint& rb) const
{
    lt = MappedPoint({r.left, r.top});
    rt = MappedPoint({r.right, r.top});
    lb = MappedPoint({r.left, r.bottom});
    rb = MappedPoint({r.right, r.bottom});
}

void AffineTransform::MapCorners(const LogRect& r, LogPoint corners[4]) const
{
    // The array order is left top, left bottom, right top, right bottom, column by column; it does
    // not run around the outline. InverseMapCorners uses the same order.
    MapCorners(r, corners[0], corners[2], corners[1], corners[3]);
}

void AffineTransform::MapRect(LogRect& r) const { r = MappedRect(r); }
void AffineTransform::MapRect(const LogRect& src, LogRect& dst) const { dst = MappedRect(src); }
// The result is an upright box around the mapped corners, so rotation makes it larger: a 10 x 10
// square turned by 45 degrees needs a box about 14.1 wide. Mapping it back therefore need not give
// the original rectangle.
LogRect AffineTransform::MappedRect(const LogRect& r) const
{
    LogPoint lt, rt, lb, rb;
    MapCorners(r, lt, rt, lb, rb);
    return BoundingBox(lt, rt, lb, rb);
}

void AffineTransform::InverseMapPoint(LogPoint& p) const { p = InverseMappedPoint(p); }
void AffineTransform::InverseMapPoint(const LogPoint& src, LogPoint& dst) const
{
    dst = InverseMappedPoint(src);
}
LogPoint AffineTransform::InverseMappedPoint(const LogPoint& p) const
{
    // Undoes the mapping in reverse order, offset first and then the matrix. The matrix must be
    // invertible, which a scale of zero prevents. The inverse is worked out anew for each point.
    return Apply(m_total.Inverse(), p - m_offset);
}

void AffineTransform::InverseMapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb,
                                        LogPoint& rb) const
{
    lt = InverseMappedPoint({r.left, r.top});
    rt = InverseMappedPoint({r.right, r.top});
    lb = InverseMappedPoint({r.left, r.bottom});
    rb = InverseMappedPoint({r.right, r.bottom});
}

void AffineTransform::InverseMapCorners(const LogRect& r, LogPoint corners[4]) const
{
    InverseMapCorners(r, corners[0], corners[2], corners[1], corners[3]);
}

void AffineTransform::InverseMapRect(LogRect& r) const { r = InverseMappedRect(r); }
void AffineTransform::InverseMapRect(const LogRect& src, LogRect& dst) const
{
    dst = InverseMappedRect(src);
}
LogRect AffineTransform::InverseMappedRect(const LogRect& r) const
{
    LogPoint lt, rt, lb, rb;
    InverseMapCorners(r, lt, rt, lb, rb);
    return BoundingBox(lt, rt, lb, rb);
}

// Works on a copy, so the transform itself is unchanged.
AffineTransform AffineTransform::operator~() const
{
    AffineTransform t = *this;
    t.Invert();
    return t;
}

AffineTransform& AffineTransform::operator*=(const AffineTransform& o) { Compose(o); return *this; }
// Dividing appends the inverse of `o` as a further step, so (a * b) / b leads back to a, apart
// from rounding.
AffineTransform& AffineTransform::operator/=(const AffineTransform& o) { Compose(~o); return *this; }
AffineTransform& AffineTransform::operator*=(const LinearTransform& o) { Compose(o); return *this; }
AffineTransform& AffineTransform::operator/=(const LinearTransform& o)
{
    Compose(~o);
    return *this;
}
AffineTransform& AffineTransform::operator*=(const LogPoint& s) { Scale(s); return *this; }
AffineTransform& AffineTransform::operator/=(const LogPoint& s)
{
    // Both components must be non-zero.
    Scale(1.0 / s.x, 1.0 / s.y);
    return *this;
}
AffineTransform& AffineTransform::operator*=(const Angle& a) { Rotate(a); return *this; }
AffineTransform& AffineTransform::operator/=(const Angle& a) { Rotate(-a.Radians()); return *this; }
AffineTransform& AffineTransform::operator+=(const LogPoint& d) { Translate(d); return *this; }
AffineTransform& AffineTransform::operator-=(const LogPoint& d) { Translate(-d.x, -d.y); return *this; }

// In a * b the left operand acts first and the right one second, so swapping them generally
// changes the result. These forms work on a copy and leave both operands as they were.
AffineTransform AffineTransform::operator*(const AffineTransform& o) const { AffineTransform t = *this; t *= o; return t; }
AffineTransform AffineTransform::operator/(const AffineTransform& o) const { AffineTransform t = *this; t /= o; return t; }
AffineTransform AffineTransform::operator*(const LinearTransform& o) const { AffineTransform t = *this; t *= o; return t; }
AffineTransform AffineTransform::operator/(const LinearTransform& o) const { AffineTransform t = *this; t /= o; return t; }
AffineTransform AffineTransform::operator*(const LogPoint& s) const { AffineTransform t = *this; t *= s; return t; }
AffineTransform AffineTransform::operator/(const LogPoint& s) const { AffineTransform t = *this; t /= s; return t; }
AffineTransform AffineTransform::operator*(const Angle& a) const { AffineTransform t = *this; t *= a; return t; }
AffineTransform AffineTransform::operator/(const Angle& a) const { AffineTransform t = *this; t /= a; return t; }
AffineTransform AffineTransform::operator+(const LogPoint& d) const { AffineTransform t = *this; t += d; return t; }
AffineTransform AffineTransform::operator-(const LogPoint& d) const { AffineTransform t = *this; t -= d; return t; }
