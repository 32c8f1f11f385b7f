/*
 * Pins down the conventions of the geometry types: how angles wrap, how points multiply matrices,
 * and how rectangles round, join and intersect. Points are row vectors, so a transform step added
 * later acts after the ones already there. Singular matrices invert to zero instead of failing,
 * and the transforms inherit that. Exact comparisons are used where the arithmetic is exact or the
 * constants must match, and tolerances where sines and cosines come in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AffineTransform.h"
#include "GeometryConstants.h"

namespace {

TEST(Angle, WrapsByModeWithTheStoredConstants)
{
    // Mode 0 wraps into -pi..pi and keeps both ends, mode 1 wraps into 0 up to but not including 2
    // pi, and the other modes tried leave the value alone. The expected values use the short
    // constant 6.283185307; full double precision would differ by about 1.8e-10 and fail the
    // comparison.
    const struct {
        double set;
        int16_t mode;
        double expected;
    } cases[] = {
        {4.0, 0, 4.0 - 6.283185307},
        {-4.0, 0, -4.0 + 6.283185307},
        {3.1415926535, 0, 3.1415926535},
        {-3.1415926535, 0, -3.1415926535},
        {7.0, 0, std::fmod(7.0, 6.283185307)},
        {-1.0, 1, -1.0 + 6.283185307},
        {6.283185307, 1, 0.0},
        {13.0, 1, std::fmod(13.0, 6.283185307)},
        {13.0, 2, 13.0},
        {-13.0, -1, -13.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << " mode " << c.mode);
        Angle a(0.0, c.mode);
        a.SetRadians(c.set);
        EXPECT_DOUBLE_EQ(a.Radians(), c.expected);
    }
}

TEST(Angle, DegreesAndArithmetic)
{
    Angle a;
    a.SetDegrees(180.0);
    EXPECT_EQ(a.Radians(), 3.1415926535);
    // -270 degrees is below -pi, so one turn is added and 90 degrees remain. The calls after it
    // build on this stored value.
    a.SetDegrees(-270.0);
    EXPECT_NEAR(a.Radians(), 1.57079632675, 1e-12);
    a.AddDegrees(90.0);
    EXPECT_NEAR(a.Radians(), 3.1415926535, 1e-12);
    a.SubDegrees(45.0);
    EXPECT_NEAR(a.Degrees(), 135.0, 1e-9);

    // New values always have mode 0 and wrap in mode 0, whatever the operand's mode.
    const Angle wide(5.0, 1);
    EXPECT_DOUBLE_EQ(wide.Radians(), 5.0);
    // 5.5 would fit mode 1, but the sum is wrapped in mode 0 and becomes about -0.783.
    const Angle sum = wide + 0.5;
    EXPECT_EQ(sum.Mode(), 0);
    EXPECT_DOUBLE_EQ(sum.Radians(), 5.5 - 6.283185307);
    EXPECT_DOUBLE_EQ((-wide).Radians(), -5.0 + 6.283185307);
    EXPECT_DOUBLE_EQ((wide * 0.5).Radians(), 2.5);
    EXPECT_DOUBLE_EQ((wide / 2.0).Radians(), 2.5);
    EXPECT_DOUBLE_EQ((wide - Angle(1.0)).Radians(), 4.0 - 6.283185307);
    EXPECT_NEAR(Angle(0.1).PlusDegrees(90).Radians(), 0.1 + 1.57079632675, 1e-12);
    EXPECT_EQ(wide.WithModeZero().Mode(), 0);
    // Unlike the arithmetic above, this changes just the mode: 5.0 stays as it is although it lies
    // beyond pi.
    EXPECT_DOUBLE_EQ(wide.WithModeZero().Radians(), 5.0);

    EXPECT_DOUBLE_EQ(Angle(LogPoint(0.0, 2.0)).Radians(), std::atan2(2.0, 0.0));
    EXPECT_STREQ(Angle(3.1415926535).Describe(), "Angle(3.141593[rad], 180.000000[deg])");
}

TEST(Matrix2, InverseProductAndSingularCase)
{
    // The first matrix has determinant 1 x 4 - 2 x 2 = 0, and its inverse is defined as the zero
    // matrix, so callers get no error. Both inverse methods must agree on this.
    const struct {
        Matrix2 m, inverse;
    } cases[] = {
        {Matrix2(1, 2, 2, 4), Matrix2(0, 0, 0, 0)},
        {Matrix2(2, 0, 0, 4), Matrix2(0.5, 0, 0, 0.25)},
        {Matrix2(0, 1, -1, 0), Matrix2(0, -1, 1, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.m.Inverse(), c.inverse);
        EXPECT_EQ(c.m.InverseAlt(), c.inverse);
    }
    Matrix2 m(1, 2, 3, 4);
    // The right operand multiplies from the right, row by column: the first element is 1 x 5 + 2 x
    // 7 = 19. The opposite order would give 23.
    m *= Matrix2(5, 6, 7, 8);
    EXPECT_EQ(m, Matrix2(19, 22, 43, 50));
    m += Matrix2(1, 1, 1, 1);
    m -= Matrix2(0, 0, 0, 1);
    m *= 2.0;
    m /= 4.0;
    EXPECT_EQ(m, Matrix2(10, 11.5, 22, 25));
    EXPECT_STREQ(kIdentityMatrix2.Describe(), "Matrix2(1.000000, 0.000000, 0.000000, 1.000000)");
}

TEST(LogRect, ConversionIntersectionAndNegation)
{
    // The results fit adding 0.5 and cutting the fraction: 2.5 gives 3, while -2.7 becomes -2.2
    // and then -2. The bottom edge may stay above the top, as no normalising takes place here.
    EXPECT_EQ(LogRect(0.4, 0.5, 2.5, -2.7).ToIntRect(), IntRect(0, 1, 3, -2));
    // Rectangles that share just an edge intersect in a rectangle of zero width at that edge. Only
    // a real gap, as in the next line, gives the zero rectangle.
    EXPECT_EQ(LogRect(0, 0, 1, 1) & LogRect(1, 0, 2, 1), LogRect(1, 0, 1, 1));
    EXPECT_EQ(LogRect(0, 0, 1, 1) & LogRect(1.5, 0, 2, 1), kZeroLogRect);
    EXPECT_EQ(LogRect(0, 0, 1, 1) | LogRect(3, -1, 4, 0.5), LogRect(0, -1, 4, 1));
    EXPECT_EQ(-LogRect(1, 2, 3, 4), LogRect(-3, -4, -1, -2)); // negated, then normalised

    LogRect r(0, 0, 10, 10);
    r.Inset(1, 2);
    EXPECT_EQ(r, LogRect(1, 2, 9, 8));
    r.Inset(LogPoint(-1, -2));
    r.Offset(LogPoint(3, 4));
    r -= LogPoint(1, 1);
    EXPECT_EQ(r, LogRect(2, 3, 12, 13));
    // Adding a rectangle works edge by edge, so four ones shift it by (1, 1), and the point
    // subtraction takes that back.
    EXPECT_EQ(r + LogRect(1, 1, 1, 1) - LogPoint(1, 1), LogRect(2, 3, 12, 13));
    EXPECT_STREQ(LogRect(1, 2, 3, 4).Describe(),
                 "LogRect(1.000000, 2.000000, 3.000000, 4.000000)");
}

TEST(LogPoint, DescribeAndArithmetic)
{
    EXPECT_STREQ(LogPoint(1, 2).Describe(), "LogPoint(1.000000, 2.000000)");
    // A value too wide for the buffer is cut, never written past it.
    const std::string huge = LogPoint(1e300, -1e300).Describe();
    EXPECT_LT(huge.size(), 128u);
    EXPECT_EQ(huge.rfind("LogPoint(1000", 0), 0u);

    LogPoint p(3, 4);
    EXPECT_EQ(p.Normalized(), LogPoint(0.6, 0.8));
    p *= LogPoint(2, 3);
    p /= 2.0;
    EXPECT_EQ(p, LogPoint(3, 6));
    // The length is 0 and 0 / 0 gives NaN, so code that may hold a zero vector has to check before
    // it normalises.
    EXPECT_TRUE(std::isnan(LogPoint(0, 0).Normalized().x));
}

TEST(AffineTransform, OperationsApplyAfterWhatIsThere)
{
    const double r = 0.7;
    AffineTransform t;
    t.Rotate(r);
    t.Translate(5, 7);
    // p maps to p x R(r) + (5, 7); (1, 0) goes to (cos r, sin r) before the move.
    const LogPoint q = t.MappedPoint(LogPoint(1, 0));
    EXPECT_NEAR(q.x, 5 + std::cos(r), 1e-12);
    EXPECT_NEAR(q.y, 7 + std::sin(r), 1e-12);

    AffineTransform inv = t;
    inv.Invert();
    // t sends the origin to (5, 7), so the inverse must bring that point back to the origin.
    LogPoint back(5, 7);
    inv.MapPoint(back);
    EXPECT_NEAR(back.x, 0.0, 1e-12);
    EXPECT_NEAR(back.y, 0.0, 1e-12);
    const LogPoint viaInverseForm = t.InverseMappedPoint(q);
    EXPECT_NEAR(viaInverseForm.x, 1.0, 1e-12);
    EXPECT_NEAR(viaInverseForm.y, 0.0, 1e-12);

    // A rotation after a translation also turns the offset.
    AffineTransform u;
    u.Translate(1, 0);
    // The origin first moves to (1, 0), and the quarter turn then carries it to (0, 1).
    u.Rotate(kGeomPi / 2);
    const LogPoint o = u.MappedPoint(LogPoint(0, 0));
    EXPECT_NEAR(o.x, 0.0, 1e-9);
    EXPECT_NEAR(o.y, 1.0, 1e-9);

    // Rotating about a centre leaves the centre where it is.
    AffineTransform about;
    about.RotateAbout(1.1, LogPoint(10, 20));
    const LogPoint c = about.MappedPoint(LogPoint(10, 20));
    EXPECT_NEAR(c.x, 10, 1e-12);
    EXPECT_NEAR(c.y, 20, 1e-12);
    // This replaces the turn of 1.1 instead of adding to it. With angle 0 the result is the
    // identity, so (13, 24) must stay in place.
    about.SetRotationAbout(0.0, 10, 20);
    const LogPoint d = about.MappedPoint(LogPoint(13, 24));
    EXPECT_NEAR(d.x, 13, 1e-9);
    EXPECT_NEAR(d.y, 24, 1e-9);
}

TEST(AffineTransform, SingularTransformMapsEverythingToOrigin)
{
    AffineTransform t;
    t.Translate(3, 4);
    // A zero x scale makes the determinant 0. The inverse matrix is then all zeros and the
    // inverted offset, multiplied by it, vanishes too.
    t.Scale(0.0, 2.0);
    EXPECT_EQ(t.InverseMappedPoint(LogPoint(9, 9)), LogPoint(0, 0));
    t.Invert();
    EXPECT_EQ(t.MappedPoint(LogPoint(9, 9)), LogPoint(0, 0));
    EXPECT_EQ(t.Offset(), LogPoint(0, 0));
}

TEST(LinearTransform, ScaleRotateComposeAndInvert)
{
    LinearTransform t;
    t.Scale(2, 3);
    // The point is scaled before it is turned: (1, 1) becomes (2, 3), then (-3, 2). Scale and
    // rotation can still be read back separately.
    t.Rotate(kGeomPi / 2);
    EXPECT_EQ(t.ScaleFactors(), LogPoint(2, 3));
    EXPECT_NEAR(t.Rotation().Radians(), kGeomPi / 2, 1e-15);
    LogPoint p(1, 1);
    t.MapPoint(p);
    EXPECT_NEAR(p.x, -3, 1e-9);
    EXPECT_NEAR(p.y, 2, 1e-9);

    // Setting a scale applies the ratio to the current one: 4 / 2 = 2 in x and 3 / 3 = 1 in y.
    t.SetScale(4, 3); // step (2, 0, 0, 1)
    EXPECT_EQ(t.Step(), Matrix2(2, 0, 0, 1));
    t.SetRotation(0.0);
    EXPECT_NEAR(t.Rotation().Radians(), 0.0, 1e-15);

    const LinearTransform inv = ~t;
    EXPECT_EQ(inv.ScaleFactors(), LogPoint(0.25, 1.0 / 3));
    const LogPoint round = inv.MappedPoint(t.MappedPoint(LogPoint(5, -2)));
    EXPECT_NEAR(round.x, 5, 1e-9);
    EXPECT_NEAR(round.y, -2, 1e-9);

    LinearTransform a, b;
    a.Rotate(0.3);
    b.Rotate(0.4);
    const LinearTransform c = a * b;
    EXPECT_NEAR(c.Rotation().Radians(), 0.7, 1e-12);
    // Dividing by b undoes its 0.4 and leaves the rotation of a.
    const LinearTransform d = c / b;
    EXPECT_NEAR(d.Total().a, std::cos(0.3), 1e-12);

    // The result is the upright box around the turned corners. Its left edge comes from corner (0,
    // 10) and its right edge from corner (10, 0).
    LogRect box = LinearTransform(a).MappedRect(LogRect(0, 0, 10, 10));
    EXPECT_NEAR(box.left, -10 * std::sin(0.3), 1e-9);
    EXPECT_NEAR(box.right, 10 * std::cos(0.3), 1e-9);

    LogPoint four[4];
    // The order is fixed: both corners of the left edge first, then both of the right, top before
    // bottom each time.
    LinearTransform().MapCorners(LogRect(1, 2, 3, 4), four);
    EXPECT_EQ(four[0], LogPoint(1, 2));
    EXPECT_EQ(four[1], LogPoint(1, 4));
    EXPECT_EQ(four[2], LogPoint(3, 2));
    EXPECT_EQ(four[3], LogPoint(3, 4));
}

} // namespace
