/*
 * Checks IntRect and IntPoint through both their members and operators and the free functions that
 * take pointers, mostly against tables of literal cases. Rectangles are built as left, top, right,
 * bottom, while IntRectSet takes top, left, bottom, right. The main rules held here are that the
 * right and bottom edges lie outside the area, that the constructor keeps reversed edges as given,
 * and that both forms of an operation agree. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "IntRect.h"

namespace {

IntPoint P(int32_t h, int32_t v)
{
    return IntPoint(h, v);
}

TEST(IntRect, SizeExtentAndEmptiness)
{
    const IntRect r(10, 20, 110, 70);
    EXPECT_EQ(r.GetSize(), P(100, 50));
    const struct {
        // Axis 1 selects the height, 70 - 20 = 50; the other values tried, 2 and -1 included, give
        // the width, 110 - 10 = 100.
        int axis;
        int32_t extent;
    } axes[] = {{0, 100}, {2, 100}, {-1, 100}, {1, 50}};
    for (const auto& a : axes) {
        EXPECT_EQ(r.Extent(a.axis), a.extent) << a.axis;
        EXPECT_EQ(IntRectExtent(&r, a.axis), a.extent) << a.axis;
    }

    const struct {
        IntRect r;
        int empty;
        int normal;
    } cases[] = {
        {IntRect(5, 0, 5, 10), 1, 1},   // zero width: empty but normal
        {IntRect(0, 5, 10, 5), 1, 1},   // zero height
        {IntRect(10, 0, 5, 10), 1, 0},  // reversed columns
        {IntRect(0, 10, 10, 5), 1, 0},  // reversed rows
        {IntRect(0, 0, 1, 1), 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.IsEmpty(), c.empty);
        EXPECT_EQ(IntRectIsEmpty(&c.r), c.empty);
        EXPECT_EQ(c.r.IsNormal(), c.normal);
    }
}

TEST(IntRect, ContainsIsHalfOpenButPinIsInclusive)
{
    const IntRect r(0, 0, 10, 10);
    const struct {
        IntPoint p;
        int inside;
        IntPoint pinned;
    } cases[] = {
        {P(0, 0), 1, P(0, 0)},       {P(9, 9), 1, P(9, 9)},
        {P(10, 5), 0, P(10, 5)},     {P(5, 10), 0, P(5, 10)},
        {P(-3, 4), 0, P(0, 4)},      {P(20, 30), 0, P(10, 10)},
        {P(-1, -1), 0, P(0, 0)},     {P(4, 11), 0, P(4, 10)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.Contains(c.p), c.inside);
        EXPECT_EQ(IntRectContainsPoint(&c.p, &r), c.inside);
        // Pinning changes the point in place, so it gets a copy. (20, 30) becomes (10, 10), which
        // lies on the edges that Contains excludes.
        IntPoint q = c.p;
        IntRectPin(&r, &q);
        EXPECT_EQ(q, c.pinned);
    }
    // With left equal to right, no h satisfies 5 <= h < 5, so every column tried is outside.
    const IntRect flat(5, 0, 5, 10);
    for (int32_t h = -1; h <= 11; ++h)
        EXPECT_EQ(flat.Contains(P(h, 5)), 0);

    EXPECT_EQ(r.Contains(IntRect(0, 0, 10, 10)), 1);
    EXPECT_EQ(r.Contains(IntRect(3, 3, 3, 3)), 1); // an empty rectangle inside the bounds
    EXPECT_EQ(r.Contains(IntRect(3, 3, 11, 4)), 0);
    EXPECT_EQ(r.Contains(IntRect(-1, 3, 4, 4)), 0);
}

TEST(IntRect, IntersectionAndUnion)
{
    // An intersection takes the larger left and top and the smaller right and bottom. Touching
    // edges give left = right = 10 and keep their coordinates, while the disjoint pair would run
    // from 20 to 10 and becomes all zeros instead.
    const struct {
        IntRect a, b, intersection;
        int nonEmpty;
        IntRect unionRect;
    } cases[] = {
        {IntRect(0, 0, 10, 10), IntRect(20, 20, 30, 30), IntRect(0, 0, 0, 0), 0,
         IntRect(0, 0, 30, 30)},
        {IntRect(0, 0, 10, 10), IntRect(10, 0, 20, 10), IntRect(10, 0, 10, 10), 0,
         IntRect(0, 0, 20, 10)},
        {IntRect(0, 0, 10, 10), IntRect(5, -5, 15, 5), IntRect(5, 0, 10, 5), 1,
         IntRect(0, -5, 15, 10)},
        // a non-normal operand: the union still spans both as given
        {IntRect(0, 0, 10, 10), IntRect(8, 8, 2, 2), IntRect(0, 0, 0, 0), 0,
         IntRect(0, 0, 10, 10)},
    };
    for (const auto& c : cases) {
        // The odd start value proves that an empty result is also written to d, not just signalled
        // by the return value.
        IntRect d(99, 99, 99, 99);
        EXPECT_EQ(IntRectIntersect(&c.a, &c.b, &d), c.nonEmpty);
        EXPECT_EQ(d, c.intersection);
        EXPECT_EQ(c.a & c.b, c.intersection);
        IntRect u;
        IntRectUnion(&c.a, &c.b, &u);
        EXPECT_EQ(u, c.unionRect);
        EXPECT_EQ(c.a | c.b, c.unionRect);
    }
}

TEST(IntRect, SetTakesTopLeftBottomRightAndNormalises)
{
    IntRect r;
    // The arguments are top 5, left 8, bottom 1, right 2; both pairs are reversed and get swapped.
    IntRectSet(&r, 5, 8, 1, 2);
    EXPECT_EQ(r, IntRect(2, 1, 8, 5));
    IntRectSet(&r, 1, 2, 3, 4);
    EXPECT_EQ(r, IntRect(2, 1, 4, 3));

    const IntPoint a = P(7, 1), b = P(3, 9);
    IntRectFromPoints(&a, &b, &r);
    EXPECT_EQ(r, IntRect(3, 1, 7, 9));

    IntRect n(10, 9, 1, 2);
    n.Normalize();
    EXPECT_EQ(n, IntRect(1, 2, 10, 9));
}

TEST(IntRect, ArithmeticMovesInsetsAndClamps)
{
    IntRect r(1, 2, 3, 4);
    EXPECT_EQ(r + IntRect(10, 20, 30, 40), IntRect(11, 22, 33, 44));
    EXPECT_EQ(r - IntRect(1, 1, 1, 1), IntRect(0, 1, 2, 3));
    EXPECT_EQ(r + P(5, 7), IntRect(6, 9, 8, 11));
    EXPECT_EQ(r - P(5, 7), IntRect(-4, -5, -2, -3));
    EXPECT_EQ(-r, IntRect(-1, -2, -3, -4)); // no reordering
    // The two steps cancel out: (1, 2, 3, 4) goes to (2, 3, 4, 5) and back.
    IntRect m = r;
    m += P(1, 1);
    m -= IntRect(1, 1, 1, 1);
    EXPECT_EQ(m, r);
    IntRectOffset(&m, -1, 10);
    EXPECT_EQ(m, IntRect(0, 12, 2, 14));

    IntRect g(0, 0, 10, 10);
    IntRectInset(&g, 2, 3);
    EXPECT_EQ(g, IntRect(2, 3, 8, 7));
    g.Inset(P(-2, -3)); // a negative inset grows it back
    EXPECT_EQ(g, IntRect(0, 0, 10, 10));

    // Each edge is clamped separately: 40000 drops to 32767 and -40000 rises to -32768, while the
    // edges already at the limits stay.
    const IntRect wide(40000, -40000, 32767, -32768);
    EXPECT_EQ(wide.ClampTo16(), IntRect(32767, -32768, 32767, -32768));
    IntRect c;
    IntRectClamp16(&wide, &c);
    EXPECT_EQ(c, IntRect(32767, -32768, 32767, -32768));
    IntRectCopy(&wide, &c);
    EXPECT_TRUE(IntRectEqual(&wide, &c));
    EXPECT_FALSE(IntRectEqual(&wide, &g));
}

TEST(IntRect, CornersAreThePointsInsideTheRectangle)
{
    IntRect r(1, 2, 3, 4);
    EXPECT_EQ(r.Corner(0), P(1, 2));
    EXPECT_EQ(r.Corner(1), P(3, 4));
    EXPECT_EQ(r.Corner(7), P(3, 4));
    // Corner returns a reference into r, so this assignment moves the right and bottom edges.
    r.Corner(1) = P(30, 40);
    EXPECT_EQ(r, IntRect(1, 2, 30, 40));
    const PlatformRect pr = r;
    EXPECT_EQ(pr.left, 1);
    EXPECT_EQ(pr.top, 2);
    EXPECT_EQ(pr.right, 30);
    EXPECT_EQ(pr.bottom, 40);
}

} // namespace
