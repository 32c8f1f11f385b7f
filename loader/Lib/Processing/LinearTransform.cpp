/*
 * Keeps a 2x2 linear map together with a running angle and scale, and maps points, corners and
 * rectangles through it in both directions. Each change builds a matrix in m_step and works it
 * into m_total, then updates m_angle or m_scale to match. Mapping reads m_total alone, while
 * SetScale and SetRotation depend on the recorded scale and angle to work out the change still
 * needed, so matrix and records must be updated together. The operators are thin forms of these
 * methods.
 */
#include "LinearTransform.h"

#include <algorithm>
#include <cmath>

// Treats the point as a row vector multiplied by the matrix from the left, so a and c feed x while
// b and d feed y. There is no translation: (0, 0) stays at (0, 0) for finite matrices.
LogPoint LinearTransform::Apply(const Matrix2& m, const LogPoint& p)
{
    return {p.x * m.a + p.y * m.c, p.x * m.b + p.y * m.d};
}

LogRect LinearTransform::BoundingBox(const LogPoint& p1, const LogPoint& p2, const LogPoint& p3,
                                     const LogPoint& p4)
{
    return LogRect(std::min({p1.x, p2.x, p3.x, p4.x}), std::min({p1.y, p2.y, p3.y, p4.y}),
                   std::max({p1.x, p2.x, p3.x, p4.x}), std::max({p1.y, p2.y, p3.y, p4.y}));
}

void LinearTransform::Reset()
{
    *this = LinearTransform();
}

// The inverse must be taken before m_total is overwritten. The recorded scale turns into its
// reciprocal, (2, 4) becoming (0.5, 0.25), so neither component may be zero.
void LinearTransform::Invert()
{
    m_step = m_total.Inverse();
    m_total = m_step;
    m_angle = -m_angle;
    m_scale = LogPoint(1.0 / m_scale.x, 1.0 / m_scale.y);
}

void LinearTransform::Compose(const LinearTransform& o)
{
    // Copying the other matrix first keeps the factor intact while m_total changes, even when o is
    // this same object.
    m_step = o.m_total;
    m_total *= m_step;
    m_angle += o.m_angle;
    m_scale *= o.m_scale;
}

void LinearTransform::Scale(double sx, double sy)
{
    m_step = Matrix2(sx, 0.0, 0.0, sy);
    m_total *= m_step;
    m_scale *= LogPoint(sx, sy);
}

void LinearTransform::SetScale(double sx, double sy)
{
    // The step is the ratio of wanted to recorded scale: going from 2 to 6 multiplies by 3. A
    // recorded scale of zero leaves no usable ratio.
    m_step = Matrix2(sx / m_scale.x, 0.0, 0.0, sy / m_scale.y);
    m_total *= m_step;
    m_scale = LogPoint(sx, sy);
}

void LinearTransform::Rotate(double r)
{
    const double c = std::cos(r);
    const double s = std::sin(r);
    m_step = Matrix2(c, s, -s, c);
    m_total *= m_step;
    m_angle += r;
}

void LinearTransform::SetRotation(double r)
{
    // Only the missing part is turned: with 0.5 radians recorded and 2.0 requested, the step
    // rotates by 1.5. The old angle must therefore be read before SetRadians replaces it.
    const double difference = r - m_angle.Radians();
    const double c = std::cos(difference);
    const double s = std::sin(difference);
    m_step = Matrix2(c, s, -s, c);
    m_total *= m_step;
    m_angle.SetRadians(r);
}

void LinearTransform::MapPoint(LogPoint& p) const { p = Apply(m_total, p); }
void LinearTransform::MapPoint(const LogPoint& src, LogPoint& dst) const { dst = Apply(m_total, src); }
LogPoint LinearTransform::MappedPoint(const LogPoint& p) const { return Apply(m_total, p); }

void LinearTransform::MapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb,
                                 LogPoint& rb) const
{
    lt = MappedPoint({r.left, r.top});
    rt = MappedPoint({r.right, r.top});
    lb = MappedPoint({r.left, r.bottom});
    rb = MappedPoint({r.right, r.bottom});
}

// The array order is left-top, left-bottom, right-top, right-bottom, which is why indices 1 and 2
// are crossed in the call.
void LinearTransform::MapCorners(const LogRect& r, LogPoint corners[4]) const
{
    MapCorners(r, corners[0], corners[2], corners[1], corners[3]);
}

void LinearTransform::MapRect(LogRect& r) const { r = MappedRect(r); }
void LinearTransform::MapRect(const LogRect& src, LogRect& dst) const { dst = MappedRect(src); }

// The result is the axis-aligned box around the four mapped corners, so rotation enlarges it: a 2
// by 2 square turned by 45 degrees gives a box about 2.83 wide. Mapping that box back with
// InverseMappedRect gives one 4 wide, not the original.
LogRect LinearTransform::MappedRect(const LogRect& r) const
{
    LogPoint lt, rt, lb, rb;
    MapCorners(r, lt, rt, lb, rb);
    return BoundingBox(lt, rt, lb, rb);
}

void LinearTransform::InverseMapPoint(LogPoint& p) const { p = InverseMappedPoint(p); }
void LinearTransform::InverseMapPoint(const LogPoint& src, LogPoint& dst) const
{
    dst = InverseMappedPoint(src);
}
LogPoint LinearTransform::InverseMappedPoint(const LogPoint& p) const
{
    // The matrix is inverted anew on each call, four times for one rectangle. For many points,
    // take ~transform once and use its MappedPoint.
    return Apply(m_total.Inverse(), p);
}

void LinearTransform::InverseMapCorners(const LogRect& r, LogPoint& lt, LogPoint& rt, LogPoint& lb,
                                        LogPoint& rb) const
{
    lt = InverseMappedPoint({r.left, r.top});
    rt = InverseMappedPoint({r.right, r.top});
    lb = InverseMappedPoint({r.left, r.bottom});
    rb = InverseMappedPoint({r.right, r.bottom});
}

void LinearTransform::InverseMapCorners(const LogRect& r, LogPoint corners[4]) const
{
    InverseMapCorners(r, corners[0], corners[2], corners[1], corners[3]);
}

void LinearTransform::InverseMapRect(LogRect& r) const { r = InverseMappedRect(r); }
void LinearTransform::InverseMapRect(const LogRect& src, LogRect& dst) const
{
    dst = InverseMappedRect(src);
}

LogRect LinearTransform::InverseMappedRect(const LogRect& r) const
{
    LogPoint lt, rt, lb, rb;
    InverseMapCorners(r, lt, rt, lb, rb);
    return BoundingBox(lt, rt, lb, rb);
}

LinearTransform LinearTransform::operator~() const
{
    // Works on a copy, so this object keeps its own matrix, step, angle and scale.
    LinearTransform t = *this;
    t.Invert();
    return t;
}

LinearTransform& LinearTransform::operator*=(const LinearTransform& o) { Compose(o); return *this; }
// Division appends the inverse of o, so dividing by the transform just multiplied in undoes it up
// to rounding.
LinearTransform& LinearTransform::operator/=(const LinearTransform& o) { Compose(~o); return *this; }
LinearTransform& LinearTransform::operator*=(const LogPoint& s) { Scale(s); return *this; }
LinearTransform& LinearTransform::operator/=(const LogPoint& s)
{
    // Both components must be nonzero, since their reciprocals become the scale factors.
    Scale(1.0 / s.x, 1.0 / s.y);
    return *this;
}
LinearTransform& LinearTransform::operator*=(const Angle& a) { Rotate(a); return *this; }
LinearTransform& LinearTransform::operator/=(const Angle& a) { Rotate(-a.Radians()); return *this; }

// The binary forms change a copy through the matching compound operator and leave both operands as
// they were.
LinearTransform LinearTransform::operator*(const LinearTransform& o) const { LinearTransform t = *this; t *= o; return t; }
LinearTransform LinearTransform::operator/(const LinearTransform& o) const { LinearTransform t = *this; t /= o; return t; }
LinearTransform LinearTransform::operator*(const LogPoint& s) const { LinearTransform t = *this; t *= s; return t; }
LinearTransform LinearTransform::operator/(const LogPoint& s) const { LinearTransform t = *this; t /= s; return t; }
LinearTransform LinearTransform::operator*(const Angle& a) const { LinearTransform t = *this; t *= a; return t; }
LinearTransform LinearTransform::operator/(const Angle& a) const { LinearTransform t = *this; t /= a; return t; }
