#include "DetectionRegion.h"

#include "files/RegularFile.h"
#include "files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lumawatch {

// --- history ring -----------------------------------------------------------------------------

namespace {
int ringSize(int n) { return std::clamp(n, 1, kMaxHistory); }
}  // namespace

void HistoryRing::reset(int n)
{
    n = ringSize(n);
    pos = 0;
    for (int i = 0; i < n; ++i)
        entries[i] = 0;
}

std::int32_t HistoryRing::push(int n, std::int32_t count)
{
    n = ringSize(n);
    pos = (pos < n - 1 && pos >= 0) ? pos + 1 : 0;
    entries[pos] = count;
    std::int64_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += entries[i];
    return static_cast<std::int32_t>(sum / n);
}

void HistoryRing::stepBack(int n)
{
    n = ringSize(n);
    pos = (pos > 0 && pos < n) ? pos - 1 : n - 1;
}

// --- geometry ---------------------------------------------------------------------------------

void CDetectionRegion::ComputeBounds()
{
    m_rcBounds = {INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
    for (const Point& p : m_arrPoints) {
        m_rcBounds.left = std::min(m_rcBounds.left, p.x);
        m_rcBounds.top = std::min(m_rcBounds.top, p.y);
        m_rcBounds.right = std::max(m_rcBounds.right, p.x);
        m_rcBounds.bottom = std::max(m_rcBounds.bottom, p.y);
    }
}

namespace {

struct P64 {
    std::int64_t x, y;
};

// +1 when R lies on one side of P-Q, -1 on the other side or on the line. Coordinates come
// from files, so differences take 64 bits and products 128.
int orientation(P64 p, P64 q, P64 r)
{
    using W = __int128;
    return W(r.y - p.y) * W(q.x - p.x) > W(q.y - p.y) * W(r.x - p.x) ? 1 : -1;
}

bool segmentsCross(P64 a, P64 b, P64 c, P64 d)
{
    if (orientation(a, b, c) * orientation(a, b, d) > 0)
        return false;
    if (orientation(c, d, a) * orientation(c, d, b) > 0)
        return false;
    return true;
}

}  // namespace

bool CDetectionRegion::PointInRegion(std::int32_t x, std::int32_t y) const
{
    if (!(m_rcBounds.left <= x && x < m_rcBounds.right && m_rcBounds.top <= y && y < m_rcBounds.bottom))
        return false;
    const P64 from{x, y};
    const P64 to{static_cast<std::int64_t>(m_rcBounds.right) + 50, y};
    const std::size_t n = m_arrPoints.size();
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = m_arrPoints[i];
        const Point& b = m_arrPoints[(i + 1) % n];
        if (segmentsCross(from, to, {a.x, a.y}, {b.x, b.y}))
            ++crossings;
    }
    return crossings % 2 == 1;
}

// --- masks -----------------------------------------------------------------------------------

std::size_t RegionMask::bytes() const
{
    return bands_.capacity() * sizeof(Band) + runs_.capacity() * sizeof(Run) + bits_.capacity() * sizeof(std::uint64_t);
}

void RegionMask::clear()
{
    *this = RegionMask{};
}

std::vector<std::size_t> RegionMask::offsets(const FrameGeometry& g) const
{
    std::vector<std::size_t> out;
    out.reserve(static_cast<std::size_t>(pixels_));
    const std::size_t step = g.bitsPerPixel / 8;
    forEachRun(g, [&](std::size_t o, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(o + i * step);
    });
    return out;
}

namespace {

using i64 = std::int64_t;
using i128 = __int128;

// Floor and ceiling of a / d for d > 0; 64-bit division where the numerator fits.
i128 floorDiv(i128 a, i64 d)
{
    if (a >= INT64_MIN && a <= INT64_MAX) {
        const i64 n = static_cast<i64>(a);
        i64 q = n / d;
        if (n % d != 0 && n < 0)
            --q;
        return q;
    }
    i128 q = a / d;
    if (a % d != 0 && a < 0)
        --q;
    return q;
}

i128 ceilDiv(i128 a, i64 d)
{
    return -floorDiv(-a, d);
}

i64 clampTo(i128 v, i64 lo, i64 hi)
{
    return v < lo ? lo : v > hi ? hi : static_cast<i64>(v);
}

// The part of the picture a mask can cover, in the points of the outline test: pixel (c, r)
// belongs to the mask when the point (c + 1, r + 1) lies inside, and only points inside the
// outline's bounds can.
struct Bounds {
    i64 x0, x1, y0, y1;
    i64 rows() const { return y1 - y0 + 1; }
    i64 columns() const { return x1 - x0 + 1; }
};

// One outline edge A-B that crosses rows of the bounds. On row y it counts for the point
// (x, y) when exactly one of its ends lies below the row (min(A.y, B.y) <= y < max(A.y, B.y))
// and the point lies left of the crossing: strictly for an edge going down (B.y > A.y), up to
// and including it for one going up. So it counts for the points x <= E(y), with
// E(y) = A.x + floor(((y - A.y) * step - delta) / d), d = |dy|, step = dx going down and -dx
// going up, delta 1 going down and 0 going up. A point is inside when an odd number of edges
// count for it: on each row, every edge flips the inside of the points left of E(y) + 1, which
// is the same as flipping the points from its "toggle" E(y) + 1 on (each row has an even
// number of crossing edges, so the flips from the left cancel).
struct Edge {
    i64 ax, ay, d, step, delta;
    i64 first, end;  // the rows [first, end) it crosses inside the bounds

    i128 numerator(i64 y) const { return static_cast<i128>(y - ay) * step - delta; }
    // The toggle on row y (E(y) + 1).
    i128 toggle(i64 y) const { return ax + floorDiv(numerator(y), d) + 1; }
    // Going right (step > 0): the first row, within [first, end], whose toggle is at least v.
    i64 firstRowAtLeast(i64 v) const
    {
        return clampTo(ay + ceilDiv(static_cast<i128>(v - 1 - ax) * d + delta, step), first, end);
    }
    // Going left (step < 0): the first row, within [first, end], whose toggle is at most v.
    i64 firstRowAtMost(i64 v) const
    {
        return clampTo(ay + ceilDiv(static_cast<i128>(ax - v) * d + 1 - delta, -step), first, end);
    }
};

// An edge that keeps to few columns over many rows is cheaper taken column by column (one
// division a column) than row by row (a few additions a row).
constexpr i64 kRowsPerColumn = 8;
// Bits beyond this many bytes outgrow the processor's nearer caches.
constexpr std::uint64_t kCached = 1u << 20;

// Visits the toggles of edge A-B inside the bounds, with columns counted from x0 (0 to
// columns - 1): v.column(c, from, to) for column c toggled on every row of [from, to);
// v.rows(edge, from, to) for rows [from, to) whose toggles lie right of x0 and at most x1, one
// per row. Toggles right of x1 change nothing and are left out; those at or left of x0 flip
// the whole row and come as column 0. When counting, v.columns(n) stands for n calls of
// v.column that are not worked out.
template <bool Counting, class Visitor>
void visitEdge(const Point& a, const Point& b, const Bounds& k, Visitor& v)
{
    if (a.y == b.y)
        return;  // a horizontal edge crosses no row
    const i64 dy = static_cast<i64>(b.y) - a.y, dx = static_cast<i64>(b.x) - a.x;
    Edge e{a.x, a.y, dy > 0 ? dy : -dy, dy > 0 ? dx : -dx, dy > 0 ? 1 : 0, 0, 0};
    e.first = std::max<i64>(std::min(a.y, b.y), k.y0);
    e.end = std::min<i64>(std::max(a.y, b.y), k.y1 + 1);
    if (e.first >= e.end)
        return;
    if (e.step == 0) {  // vertical: the same toggle on every row
        const i64 t = static_cast<i64>(e.toggle(e.first));
        if (t <= k.x1)
            v.column(std::max(t, k.x0) - k.x0, e.first, e.end);
        return;
    }
    // The rows whose toggles lie in (x0, x1]; before or after them the toggles lie at or left
    // of x0 (the whole row flips) or right of x1 (nothing). An edge whose ends both lie inside
    // (x0, x1) has all its toggles there (from its left end to one beyond its right end), and
    // takes no division to know it.
    const i64 left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    if (left > k.x0 && right < k.x1) {
        if ((right - left + 1) * kRowsPerColumn >= e.end - e.first) {
            v.rows(e, e.first, e.end);
            return;
        }
    }
    i64 from, to;
    if (e.step > 0) {
        from = e.firstRowAtLeast(k.x0 + 1);
        to = e.firstRowAtLeast(k.x1 + 1);
        if (e.first < from)
            v.column(0, e.first, from);
    } else {
        from = e.firstRowAtMost(k.x1);
        to = e.firstRowAtMost(k.x0);
        if (to < e.end)
            v.column(0, to, e.end);
    }
    if (from >= to)
        return;
    const i64 t1 = static_cast<i64>(e.toggle(from)), t2 = static_cast<i64>(e.toggle(to - 1));
    const i64 columns = (t2 > t1 ? t2 - t1 : t1 - t2) + 1;
    if (columns * kRowsPerColumn >= to - from) {
        v.rows(e, from, to);
        return;
    }
    if constexpr (Counting) {
        v.columns(columns);
    } else {
        // The rows of each toggle, one column after another.
        i64 y = from;
        for (i64 t = t1;; t += e.step > 0 ? 1 : -1) {
            const i64 next = t == t2 ? to : std::min(to, e.step > 0 ? e.firstRowAtLeast(t + 1) : e.firstRowAtMost(t - 1));
            if (y < next)
                v.column(t - k.x0, y, next);
            y = next;
            if (t == t2)
                break;
        }
    }
}

// Steps an edge's toggle row by row from row y with additions only: toggle = t, remainder r
// of the exact crossing (0 <= r < d).
struct EdgeStepper {
    i64 t = 0, r = 0, d = 1, stepT = 0, stepR = 0;

    EdgeStepper() = default;
    EdgeStepper(const Edge& e, i64 y)
    {
        const i128 n = e.numerator(y);
        const i128 q = floorDiv(n, e.d);
        d = e.d;
        t = static_cast<i64>(e.ax + q + 1);
        r = static_cast<i64>(n - q * e.d);
        const i128 sq = floorDiv(e.step, e.d);
        stepT = static_cast<i64>(sq);
        stepR = static_cast<i64>(e.step - sq * e.d);
    }
    void next()
    {
        // Without a branch: crossing slopes are random enough to defeat the branch predictor.
        t += stepT;
        r += stepR;
        const i64 over = (d - 1 - r) >> 63;  // -1 when r >= d, else 0
        r -= d & over;
        t -= over;
    }
};

struct Counter {
    std::uint64_t rowToggles = 0, columnToggles = 0;
    void column(i64, i64, i64) { ++columnToggles; }
    void columns(i64 n) { columnToggles += static_cast<std::uint64_t>(n); }
    void rows(const Edge&, i64 from, i64 to) { rowToggles += static_cast<std::uint64_t>(to - from); }
};

}  // namespace

// Builds a region's mask from the toggles of its edges, in one of two ways:
// - crossings: the toggles become events (a row's own toggle, or a column switched on or off
//   from a row on), sorted by row; a sweep keeps the switched columns in order and turns each
//   row that has events into runs, and every row up to the next event repeats the runs it left.
//   Work and memory grow with the outline's edges and the rows they change, not with the area.
// - bits: the toggles are flipped into rows of bits of the bounds (a column's are flipped
//   where it starts and stops, then carried down the rows); each row's prefix parity is its
//   pixels. Work grows with the toggles and the bounds' area / 64, for outlines whose rows are
//   crowded with crossings.
class MaskBuilder {
public:
    MaskBuilder(const std::vector<Point>& points, const Bounds& k, RegionMask& mask)
        : points_(points), k_(k), mask_(mask), wordsPerRow_(static_cast<std::size_t>((k.columns() + 63) / 64))
    {
    }

    void build(CDetectionRegion::Fill fill)
    {
        // The crossings' events, counted only as far as they decide the fill.
        const std::uint64_t words = static_cast<std::uint64_t>(k_.rows()) * wordsPerRow_;
        Counter count;
        const std::size_t n = points_.size();
        for (std::size_t i = 0; i < n; ++i) {
            visitEdge<true>(points_[i], points_[i + 1 == n ? 0 : i + 1], k_, count);
            if (fill == CDetectionRegion::Fill::Chosen && count.rowToggles + 2 * count.columnToggles > words)
                break;
        }
        const std::uint64_t events = count.rowToggles + 2 * count.columnToggles;
        if (fill == CDetectionRegion::Fill::Crossings ||
            (fill == CDetectionRegion::Fill::Chosen && events <= words)) {
            // Abandoned for bits when the sweep turns out to cost more than they would.
            const bool bounded = fill == CDetectionRegion::Fill::Chosen;
            if (fillCrossings(events, bounded ? 4 * words + 8 * events : UINT64_MAX,
                              bounded ? words * sizeof(std::uint64_t) : SIZE_MAX))
                return;
            mask_.clear();
        }
        // Edges over many rows are flipped a row at a time where the bits outgrow the caches.
        fillBits(fill == CDetectionRegion::Fill::BitsByRow ||
                 (fill != CDetectionRegion::Fill::Bits &&
                  static_cast<std::uint64_t>(k_.rows()) * wordsPerRow_ * sizeof(std::uint64_t) > kCached));
    }

private:
    template <bool Counting, class Visitor>
    void forEachEdge(Visitor& v)
    {
        const std::size_t n = points_.size();
        for (std::size_t i = 0; i < n; ++i)
            visitEdge<Counting>(points_[i], points_[i + 1 == n ? 0 : i + 1], k_, v);
    }

    // Appends rows [from, to) of the bounds with the runs `runs` (columns counted from x0),
    // joining the last band when it ends at `from` with the same runs.
    bool addRows(i64 from, i64 to, const std::vector<RegionMask::Run>& runs, std::size_t limit)
    {
        if (from >= to || runs.empty())
            return true;
        std::uint64_t pixels = 0;
        for (const RegionMask::Run& r : runs)
            pixels += static_cast<std::uint64_t>(r.pixels);
        mask_.pixels_ += pixels * static_cast<std::uint64_t>(to - from);
        const std::int32_t row = static_cast<std::int32_t>(from - 1);
        if (!mask_.bands_.empty()) {
            RegionMask::Band& last = mask_.bands_.back();
            if (last.row + last.rows == row && last.runs == runs.size() &&
                std::equal(runs.begin(), runs.end(), mask_.runs_.begin() + last.run)) {
                last.rows += static_cast<std::int32_t>(to - from);
                return true;
            }
        }
        mask_.bands_.push_back({row, static_cast<std::int32_t>(to - from), static_cast<std::uint32_t>(mask_.runs_.size()),
                                static_cast<std::uint32_t>(runs.size())});
        mask_.runs_.insert(mask_.runs_.end(), runs.begin(), runs.end());
        return mask_.bands_.size() * sizeof(RegionMask::Band) + mask_.runs_.size() * sizeof(RegionMask::Run) <= limit;
    }

    // Runs of the frame from sorted toggles (columns counted from x0, no two alike): the
    // pixels from each odd toggle up to the next one, the last up to x1.
    void runsOf(const std::vector<std::int32_t>& toggles, std::vector<RegionMask::Run>& runs) const
    {
        runs.clear();
        const std::int32_t columns = static_cast<std::int32_t>(k_.columns());
        const std::int32_t left = static_cast<std::int32_t>(k_.x0 - 1);
        for (std::size_t i = 0; i < toggles.size(); i += 2) {
            const std::int32_t end = i + 1 < toggles.size() ? toggles[i + 1] : columns;
            runs.push_back({left + toggles[i], end - toggles[i]});
        }
    }

    // Toggles of both lists, those in both cancelling (both sorted, without repeats).
    static void symmetricDifference(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                                    std::vector<std::int32_t>& out)
    {
        out.clear();
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    }

    // The events, sorted: row (from y0) in the high half, then column, then 1 for a row's own
    // toggle and 0 for a column switched from that row on.
    struct EventCollector {
        std::vector<std::uint64_t>& events;
        const Bounds& k;
        void add(i64 y, i64 column, bool own)
        {
            events.push_back((static_cast<std::uint64_t>(y - k.y0) << 32) | (static_cast<std::uint64_t>(column) << 1) |
                             (own ? 1u : 0u));
        }
        void column(i64 c, i64 from, i64 to)
        {
            add(from, c, false);
            if (to <= k.y1)
                add(to, c, false);
        }
        void rows(const Edge& e, i64 from, i64 to)
        {
            EdgeStepper s(e, from);
            for (i64 y = from; y < to; ++y, s.next())
                add(y, s.t - k.x0, true);
        }
    };

    bool fillCrossings(std::uint64_t events, std::uint64_t budget, std::size_t limit)
    {
        std::vector<std::uint64_t> list;
        list.reserve(static_cast<std::size_t>(events));
        EventCollector collect{list, k_};
        forEachEdge<false>(collect);
        std::sort(list.begin(), list.end());

        // Toggles that cancel (the same column switched twice on one row) are dropped as the
        // lists are merged.
        std::vector<std::int32_t> on, switched, own, row, next;
        std::vector<RegionMask::Run> runs, onRuns;
        std::uint64_t work = 0;
        i64 y = 0;  // rows before y (from y0) are done
        const auto take = [](std::vector<std::int32_t>& v, std::int32_t c) {
            if (!v.empty() && v.back() == c)
                v.pop_back();
            else
                v.push_back(c);
        };
        runsOf(on, onRuns);
        for (std::size_t i = 0; i < list.size();) {
            const i64 at = static_cast<i64>(list[i] >> 32);
            switched.clear();
            own.clear();
            for (; i < list.size() && static_cast<i64>(list[i] >> 32) == at; ++i) {
                const std::int32_t c = static_cast<std::int32_t>((list[i] & 0xFFFFFFFFu) >> 1);
                take((list[i] & 1) ? own : switched, c);
            }
            if (!addRows(k_.y0 + y, k_.y0 + at, onRuns, limit))
                return false;
            if (!switched.empty()) {
                symmetricDifference(on, switched, next);
                on.swap(next);
                runsOf(on, onRuns);
            }
            if (own.empty()) {
                y = at;
            } else {
                symmetricDifference(on, own, row);
                runsOf(row, runs);
                if (!addRows(k_.y0 + at, k_.y0 + at + 1, runs, limit))
                    return false;
                y = at + 1;
            }
            work += on.size() + switched.size() + own.size() + 1;
            if (work > budget)
                return false;
        }
        if (!addRows(k_.y0 + y, k_.y1 + 1, onRuns, limit))
            return false;
        mask_.bands_.shrink_to_fit();
        mask_.runs_.shrink_to_fit();
        return true;
    }

    // Row toggles of many edges flipped a row at a time where the bits outgrow the caches: the
    // row's bits stay in the nearest cache while every queued edge crossing it takes its step,
    // and those steps, independent of one another, run side by side (one edge after another
    // would fetch a new cache line from memory every row).
    class RowFlips {
    public:
        RowFlips(std::vector<std::uint64_t>& bits, const Bounds& k, std::size_t wordsPerRow, bool byRow)
            : bits_(bits), k_(k), wordsPerRow_(wordsPerRow), byRow_(byRow)
        {
        }
        void add(const Edge& e, i64 from, i64 to)
        {
            EdgeStepper s(e, from);
            // A short edge, or any edge in bits that fit the processor's caches, is quicker
            // flipped at once.
            if (!byRow_ || to - from <= kShort) {
                std::uint64_t* w = bits_.data() + static_cast<std::size_t>(from - k_.y0) * wordsPerRow_;
                for (i64 y = from; y < to; ++y, s.next(), w += wordsPerRow_)
                    w[(s.t - k_.x0) >> 6] ^= std::uint64_t{1} << ((s.t - k_.x0) & 63);
                return;
            }
            queued_.push_back({from, to, s});
            if (queued_.size() == kQueue)
                flush();
        }
        void flush()
        {
            // In order of their first rows (counted out row by row: the rows are few).
            const std::size_t rows = static_cast<std::size_t>(k_.rows());
            starts_.assign(rows + 1, 0);
            for (const Queued& q : queued_)
                ++starts_[static_cast<std::size_t>(q.from - k_.y0) + 1];
            for (std::size_t y = 0; y < rows; ++y)
                starts_[y + 1] += starts_[y];
            sorted_.resize(queued_.size());
            for (const Queued& q : queued_)
                sorted_[starts_[static_cast<std::size_t>(q.from - k_.y0)]++] = q;
            queued_.swap(sorted_);
            // The side-by-side state grows with the queue (a small mask's is small).
            if (column_.size() < queued_.size())
                for (auto* v : {&column_, &r_, &d_, &stepT_, &stepR_, &end_})
                    v->resize(queued_.size());
            std::size_t next = 0, n = 0;
            for (i64 y = queued_.empty() ? 0 : queued_[0].from; next < queued_.size() || n > 0; ++y) {
                if (n == 0)
                    y = queued_[next].from;
                for (; next < queued_.size() && queued_[next].from == y; ++next, ++n) {
                    const Queued& q = queued_[next];
                    column_[n] = q.s.t - k_.x0, r_[n] = q.s.r, d_[n] = q.s.d, stepT_[n] = q.s.stepT, stepR_[n] = q.s.stepR;
                    end_[n] = q.to;
                }
                std::uint64_t* w = bits_.data() + static_cast<std::size_t>(y - k_.y0) * wordsPerRow_;
                for (std::size_t i = 0; i < n;) {
                    const i64 c = column_[i];
                    w[c >> 6] ^= std::uint64_t{1} << (c & 63);
                    if (end_[i] == y + 1) {  // its last row: the last queued edge takes its place
                        --n;
                        column_[i] = column_[n], r_[i] = r_[n], d_[i] = d_[n], stepT_[i] = stepT_[n], stepR_[i] = stepR_[n];
                        end_[i] = end_[n];
                        continue;
                    }
                    i64 r = r_[i] + stepR_[i];
                    const i64 over = (d_[i] - 1 - r) >> 63;
                    r_[i] = r - (d_[i] & over);
                    column_[i] = c + stepT_[i] - over;
                    ++i;
                }
            }
            queued_.clear();
        }

    private:
        // Enough edges side by side to keep the processor busy, few enough that their state
        // stays in the nearest caches.
        static constexpr std::size_t kQueue = 4096;
        static constexpr i64 kShort = 8;
        struct Queued {
            i64 from, to;
            EdgeStepper s;
        };
        std::vector<std::uint64_t>& bits_;
        const Bounds& k_;
        std::size_t wordsPerRow_;
        bool byRow_;
        std::vector<Queued> queued_, sorted_;
        std::vector<std::uint32_t> starts_;
        // The edges crossing the current row, side by side.
        std::vector<i64> column_, r_, d_, stepT_, stepR_, end_;
    };

    struct BitFlipper {
        std::vector<std::uint64_t>& rowBits;
        std::vector<std::uint64_t>& columnBits;
        const Bounds& k;
        std::size_t wordsPerRow;
        RowFlips& rowFlips;

        static void flip(std::uint64_t* w, i64 c) { w[c >> 6] ^= std::uint64_t{1} << (c & 63); }
        void column(i64 c, i64 from, i64 to)
        {
            if (columnBits.empty())
                columnBits.assign(rowBits.size(), 0);
            flip(columnBits.data() + static_cast<std::size_t>(from - k.y0) * wordsPerRow, c);
            if (to <= k.y1)
                flip(columnBits.data() + static_cast<std::size_t>(to - k.y0) * wordsPerRow, c);
        }
        void rows(const Edge& e, i64 from, i64 to) { rowFlips.add(e, from, to); }
    };

    void fillBits(bool byRow)
    {
        const std::size_t rows = static_cast<std::size_t>(k_.rows());
        std::vector<std::uint64_t> bits(rows * wordsPerRow_, 0), columnBits;
        {
            auto rowFlips = std::make_unique<RowFlips>(bits, k_, wordsPerRow_, byRow);
            BitFlipper flipper{bits, columnBits, k_, wordsPerRow_, *rowFlips};
            forEachEdge<false>(flipper);
            rowFlips->flush();
        }

        // Carry the columns' flips down the rows, then each row's prefix parity gives its
        // pixels; the bits right of x1 in the last word stay clear.
        const std::size_t tail = static_cast<std::size_t>(k_.columns()) % 64;
        const std::uint64_t lastMask = tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
        std::vector<std::uint64_t> carried(wordsPerRow_, 0);
        std::vector<RegionMask::Run> runs;
        const std::size_t limit = bits.size() * sizeof(std::uint64_t);
        bool asRuns = true;
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint64_t* w = bits.data() + r * wordsPerRow_;
            if (!columnBits.empty())
                for (std::size_t j = 0; j < wordsPerRow_; ++j)
                    w[j] ^= (carried[j] ^= columnBits[r * wordsPerRow_ + j]);
            std::uint64_t parity = 0;
            for (std::size_t j = 0; j < wordsPerRow_; ++j) {
                std::uint64_t x = w[j];
                x ^= x << 1;
                x ^= x << 2;
                x ^= x << 4;
                x ^= x << 8;
                x ^= x << 16;
                x ^= x << 32;
                x ^= parity;
                parity = (x >> 63) ? ~std::uint64_t{0} : 0;
                w[j] = x;
            }
            w[wordsPerRow_ - 1] &= lastMask;
            if (asRuns) {
                runsOfBits(w, runs);
                const i64 y = k_.y0 + static_cast<i64>(r);
                asRuns = addRows(y, y + 1, runs, limit);
            }
        }
        std::vector<std::uint64_t>().swap(columnBits);
        if (asRuns) {
            mask_.bands_.shrink_to_fit();
            mask_.runs_.shrink_to_fit();
            return;
        }
        // Runs would take more room than the bits: keep the bits.
        std::vector<RegionMask::Band>().swap(mask_.bands_);
        std::vector<RegionMask::Run>().swap(mask_.runs_);
        mask_.pixels_ = 0;
        for (std::uint64_t w : bits)
            mask_.pixels_ += static_cast<std::uint64_t>(__builtin_popcountll(w));
        mask_.bitsRow_ = static_cast<std::int32_t>(k_.y0 - 1);
        mask_.bitsRows_ = static_cast<std::int32_t>(rows);
        mask_.bitsColumn_ = static_cast<std::int32_t>(k_.x0 - 1);
        mask_.bitsColumns_ = static_cast<std::int32_t>(k_.columns());
        mask_.wordsPerRow_ = wordsPerRow_;
        mask_.bits_ = std::move(bits);
    }

    // The runs of one row of bits.
    void runsOfBits(const std::uint64_t* w, std::vector<RegionMask::Run>& runs) const
    {
        runs.clear();
        const std::int32_t left = static_cast<std::int32_t>(k_.x0 - 1);
        bool inside = false;
        std::int32_t start = 0;
        for (std::size_t j = 0; j < wordsPerRow_; ++j) {
            // The columns where the row changes between outside and inside.
            std::uint64_t changes = w[j] ^ ((w[j] << 1) | (inside ? 1u : 0u));
            while (changes) {
                const std::int32_t c = static_cast<std::int32_t>(j * 64) + __builtin_ctzll(changes);
                changes &= changes - 1;
                if (!inside)
                    start = c;
                else
                    runs.push_back({left + start, c - start});
                inside = !inside;
            }
            inside = (w[j] >> 63) != 0;
        }
        if (inside)
            runs.push_back({left + start, static_cast<std::int32_t>(wordsPerRow_ * 64) - start});
    }

    const std::vector<Point>& points_;
    Bounds k_;
    RegionMask& mask_;
    std::size_t wordsPerRow_;
};

void CDetectionRegion::BuildMask(const FrameGeometry& g, Fill fill)
{
    ComputeBounds();
    m_mask.clear();
    m_maskGeometry = g;
    if (!g.hasColourBytes() || g.bytesPerRow < g.width * (g.bitsPerPixel / 8))
        return;
    const Bounds k{std::max<i64>(1, m_rcBounds.left), std::min<i64>(g.width, static_cast<i64>(m_rcBounds.right) - 1),
                   std::max<i64>(1, m_rcBounds.top), std::min<i64>(g.height, static_cast<i64>(m_rcBounds.bottom) - 1)};
    if (k.x0 > k.x1 || k.y0 > k.y1)
        return;
    MaskBuilder(m_arrPoints, k, m_mask).build(fill);
}

// --- the comparison ---------------------------------------------------------------------------

namespace {

typedef std::int32_t v4i __attribute__((vector_size(16)));

inline v4i load4(const std::uint8_t* p)
{
    v4i v;
    std::memcpy(&v, p, 16);
    return v;
}

inline v4i vabs(v4i d)
{
    const v4i s = d >> 31;
    return (d ^ s) - s;
}

// Four 32-bit pixels at a time: each lane holds B, G, R, X from its low byte up.
template <int Algorithm>
std::size_t countBgrx(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, int t)
{
    const v4i tv = {t, t, t, t};
    const v4i ff = {0xFF, 0xFF, 0xFF, 0xFF};
    v4i acc = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const v4i wa = load4(a + i * 4), wb = load4(b + i * 4);
        const v4i a0 = wa & ff, a1 = (wa >> 8) & ff, a2 = (wa >> 16) & ff;
        const v4i b0 = wb & ff, b1 = (wb >> 8) & ff, b2 = (wb >> 16) & ff;
        if constexpr (Algorithm == 1)
            acc -= (vabs(a0 - b0) > tv) | (vabs(a1 - b1) > tv) | (vabs(a2 - b2) > tv);
        else
            acc -= vabs((a0 + a1 + a2) - (b0 + b1 + b2)) > tv;
    }
    std::size_t count = static_cast<std::size_t>(acc[0]) + acc[1] + acc[2] + acc[3];
    for (; i < n; ++i)
        count += PixelChanged(Algorithm, a, b, i * 4, t);
    return count;
}

}  // namespace

std::size_t CountChanged(int algorithm, const std::uint8_t* a, const std::uint8_t* b, std::size_t o, std::size_t n,
                         std::size_t step, int t)
{
    if (algorithm != 1 && algorithm != 2 && algorithm != 3)
        return 0;
    if (step == 4)
        return algorithm == 1 ? countBgrx<1>(a + o, b + o, n, t) : countBgrx<2>(a + o, b + o, n, t);
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += PixelChanged(algorithm, a, b, o + i * step, t);
    return count;
}

// --- the region file --------------------------------------------------------------------------

namespace {

constexpr char kClassName[] = "CDetectionRegion";

void put16(std::vector<std::uint8_t>& o, std::uint32_t v) { o.push_back(v & 0xFF), o.push_back((v >> 8) & 0xFF); }
void put32(std::vector<std::uint8_t>& o, std::uint32_t v) { put16(o, v & 0xFFFF), put16(o, v >> 16); }

void putCount(std::vector<std::uint8_t>& o, std::size_t n)
{
    if (n < 0xFFFF) {
        put16(o, static_cast<std::uint32_t>(n));
    } else {
        put16(o, 0xFFFF);
        put32(o, static_cast<std::uint32_t>(n));
    }
}

// The bytes of a region file as the reader takes them: from memory, or from an open file a
// buffer at a time, so that a file's bytes are never all held at once besides what they
// decode to.
struct Reader {
    std::span<const std::uint8_t> b;  // in memory: all of them
    int fd = -1;                      // or from a file of `size` bytes, through `buffer`
    std::uint64_t size = 0, pos = 0;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0, have = 0;
    bool readFailed = false;

    explicit Reader(std::span<const std::uint8_t> bytes) : b(bytes), size(bytes.size()) {}
    Reader(int file, std::uint64_t bytes) : fd(file), size(bytes), buffer(64 * 1024) {}

    std::uint64_t left() const { return size - pos; }
    bool take(std::size_t n, const std::uint8_t*& p)
    {
        if (left() < n)
            return false;
        if (fd < 0) {
            p = b.data() + pos;
        } else {
            if (have - at < n && !fill(n))
                return false;
            p = buffer.data() + at;
            at += n;
        }
        pos += n;
        return true;
    }
    // At least n bytes in the buffer from `at` (n is within the file's size).
    bool fill(std::size_t n)
    {
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
        at = 0;
        if (buffer.size() < n)
            buffer.resize(n);
        while (have < n) {
            const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {  // an error, or the file was cut short while it was read
                readFailed = got < 0;
                return false;
            }
            have += static_cast<std::size_t>(got);
        }
        return true;
    }
    // The points of an outline (x then y, signed 32-bit little-endian each), a buffer at a time.
    bool points(std::vector<Point>& out)
    {
        static_assert(sizeof(Point) == 8);
        const std::size_t chunk = 8192;
        for (std::size_t i = 0; i < out.size(); i += chunk) {
            const std::size_t n = std::min(chunk, out.size() - i);
            const std::uint8_t* p;
            if (!take(n * 8, p))
                return false;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out.data() + i, p, n * 8);
            } else {
                for (std::size_t j = 0; j < n; ++j, p += 8) {
                    out[i + j].x = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
                    out[i + j].y = static_cast<std::int32_t>(p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint32_t>(p[7]) << 24));
                }
            }
        }
        return true;
    }
    bool u8(std::uint32_t& v)
    {
        const std::uint8_t* p;
        if (!take(1, p))
            return false;
        v = p[0];
        return true;
    }
    bool u16(std::uint32_t& v)
    {
        const std::uint8_t* p;
        if (!take(2, p))
            return false;
        v = p[0] | (p[1] << 8);
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        const std::uint8_t* p;
        if (!take(4, p))
            return false;
        v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        return true;
    }
    bool i32(std::int32_t& v)
    {
        std::uint32_t u;
        if (!u32(u))
            return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool f64(double& v)
    {
        const std::uint8_t* p;
        if (!take(8, p))
            return false;
        std::uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = (u << 8) | p[i];
        std::memcpy(&v, &u, 8);
        return true;
    }
    bool count(std::uint32_t& n)
    {
        if (!u16(n))
            return false;
        return n != 0xFFFF || u32(n);
    }
};

bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// Windows-1252 bytes as UTF-8 (the five unassigned bytes keep their C1 code points).
std::string fromWindows1252(std::string_view s)
{
    static constexpr std::uint16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        const std::uint32_t cp = (c >= 0x80 && c < 0xA0) ? k80[c - 0x80] : c;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool headerAcceptable(const FrameGeometry& g)
{
    switch (g.bitsPerPixel) {
    case 0: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    if (g.width < 0 || g.width > 8192 || g.height < 0 || g.height > 8192)
        return false;
    const std::int64_t least = static_cast<std::int64_t>(g.width) * g.bitsPerPixel / 8;
    return g.bytesPerRow >= least && g.bytesPerRow <= least + 16;
}

}  // namespace

std::vector<std::uint8_t> encodeRegionFile(const FrameGeometry& g, std::int32_t adaptiveFrames,
                                           const std::vector<std::unique_ptr<CDetectionRegion>>& regions)
{
    std::vector<std::uint8_t> o;
    put16(o, g.bitsPerPixel);
    put32(o, static_cast<std::uint32_t>(g.width));
    put32(o, static_cast<std::uint32_t>(g.height));
    put32(o, static_cast<std::uint32_t>(g.bytesPerRow));
    put32(o, static_cast<std::uint32_t>(adaptiveFrames));
    putCount(o, regions.size());
    bool first = true;
    for (const auto& r : regions) {
        if (first) {
            put16(o, 0xFFFF);
            put16(o, 1);
            put16(o, 16);
            o.insert(o.end(), kClassName, kClassName + 16);
            first = false;
        } else {
            put16(o, 0x8001);
        }
        const std::size_t len = r->m_strName.size();
        if (len < 255) {
            o.push_back(static_cast<std::uint8_t>(len));
        } else if (len < 0xFFFE) {
            o.push_back(0xFF);
            put16(o, static_cast<std::uint32_t>(len));
        } else {
            o.push_back(0xFF);
            put16(o, 0xFFFF);
            put32(o, static_cast<std::uint32_t>(len));
        }
        o.insert(o.end(), r->m_strName.begin(), r->m_strName.end());
        put32(o, static_cast<std::uint32_t>(r->m_nRegionColorThreshold));
        std::uint64_t bits;
        std::memcpy(&bits, &r->m_dRegionMotionThreshold, 8);
        put32(o, static_cast<std::uint32_t>(bits));
        put32(o, static_cast<std::uint32_t>(bits >> 32));
        put32(o, static_cast<std::uint32_t>(r->m_nAdaptiveFrames));
        putCount(o, r->m_arrPoints.size());
        for (const Point& p : r->m_arrPoints) {
            put32(o, static_cast<std::uint32_t>(p.x));
            put32(o, static_cast<std::uint32_t>(p.y));
        }
    }
    return o;
}

namespace {

std::optional<RegionFile> decodeRegions(Reader& in, std::string* why, std::optional<RegionFile>* header)
{
    auto fail = [&](const char* text) -> std::optional<RegionFile> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    RegionFile f;
    if (in.size == 0)
        return f;
    std::uint32_t bpp;
    if (!in.u16(bpp) || !in.i32(f.geometry.width) || !in.i32(f.geometry.height) || !in.i32(f.geometry.bytesPerRow) ||
        !in.i32(f.adaptiveFrames))
        return fail("the file ends inside its header");
    f.geometry.bitsPerPixel = static_cast<std::uint16_t>(bpp);
    if (!headerAcceptable(f.geometry))
        return fail("the file's picture geometry is not one this control can use");
    f.adaptiveFrames = std::clamp(f.adaptiveFrames, 1, kMaxHistory);
    if (header) {
        *header = RegionFile{f.geometry, f.adaptiveFrames, {}};
    }
    std::uint32_t count;
    if (!in.count(count))
        return fail("the file ends before its region count");
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag;
        if (!in.u16(tag))
            return fail("the file ends before a region");
        if (i == 0) {
            std::uint32_t schema, nameLength;
            const std::uint8_t* name;
            if (tag != 0xFFFF || !in.u16(schema) || !in.u16(nameLength) || nameLength != 16 || !in.take(16, name) ||
                std::memcmp(name, kClassName, 16) != 0)
                return fail("the file holds no detection regions");
            if (schema != 1)
                return fail("the file's regions are of another version");
        } else if (tag != 0x8001) {
            return fail("a region's tag is not one this control writes");
        }
        auto r = std::make_unique<CDetectionRegion>();
        std::uint32_t len;
        if (!in.u8(len))
            return fail("the file ends inside a region");
        if (len == 0xFF) {
            if (!in.u16(len))
                return fail("the file ends inside a region");
            if (len == 0xFFFE)
                return fail("a region's name is of an unknown kind");
            if (len == 0xFFFF && !in.u32(len))
                return fail("the file ends inside a region");
        }
        const std::uint8_t* name;
        if (!in.take(len, name))
            return fail("the file ends inside a region's name");
        const std::string_view raw(reinterpret_cast<const char*>(name), len);
        r->m_strName = validUtf8(raw) ? std::string(raw) : fromWindows1252(raw);
        std::uint32_t points;
        if (!in.i32(r->m_nRegionColorThreshold) || !in.f64(r->m_dRegionMotionThreshold) ||
            !in.i32(r->m_nAdaptiveFrames) || !in.count(points))
            return fail("the file ends inside a region");
        r->m_nAdaptiveFrames = std::clamp(r->m_nAdaptiveFrames, 1, kMaxHistory);
        if (points > in.left() / 8)
            return fail("the file ends inside a region's outline");
        r->m_arrPoints.resize(points);
        if (!in.points(r->m_arrPoints))
            return fail("the file ends inside a region's outline");
        r->ComputeBounds();
        f.regions.push_back(std::move(r));
    }
    return f;
}

}  // namespace

std::optional<RegionFile> decodeRegionFile(std::span<const std::uint8_t> bytes, std::string* why,
                                           std::optional<RegionFile>* header)
{
    Reader in(bytes);
    return decodeRegions(in, why, header);
}

RegionFileLoad loadRegionFile(const std::string& path, std::size_t limit)
{
    RegionFileLoad load;
    zel::files::FileReadResult opened;
    std::uint64_t size = 0;
    const int fd = zel::files::openRegularFile(path, limit, opened, &size);
    if (fd < 0) {
        load.read = opened.outcome == zel::files::FileRead::TooLarge     ? FileRead::TooLarge
                    : opened.outcome == zel::files::FileRead::ReadFailed ? FileRead::Failed
                                                                         : FileRead::NotAFile;
        return load;
    }
    load.size = size;
    Reader in(fd, size);
    load.file = decodeRegions(in, &load.why, &load.header);
    ::close(fd);
    if (!load.file && in.readFailed) {
        load.read = FileRead::Failed;
        load.header.reset();
    }
    return load;
}

zel::files::FileWriteResult writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return zel::files::writeWholeFile(path, bytes);
}

FileRead readRegularFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes)
{
    switch (zel::files::readRegularFile(path, limit, bytes).outcome) {
    case zel::files::FileRead::Read: return FileRead::Read;
    case zel::files::FileRead::TooLarge: return FileRead::TooLarge;
    case zel::files::FileRead::ReadFailed: return FileRead::Failed;
    case zel::files::FileRead::OpenFailed:
    case zel::files::FileRead::NotAFile: break;
    }
    return FileRead::NotAFile;
}

// --- the document -----------------------------------------------------------------------------

void CDetectionRegionDoc::AddRegion(const std::string& name, std::int32_t colourThreshold, double motionThreshold)
{
    auto r = std::make_unique<CDetectionRegion>();
    r->m_strName = name;
    r->m_nRegionColorThreshold = colourThreshold;
    r->m_dRegionMotionThreshold = motionThreshold;
    r->m_nAdaptiveFrames = m_nAdaptiveFrames;
    r->ComputeBounds();
    m_pCurrentRegion = r.get();
    m_lstRegions.push_back(std::move(r));
    m_bDrawing = true;
    ++m_generation;
}

void CDetectionRegionDoc::DeleteContents()
{
    m_lstRegions.clear();
    m_pCurrentRegion = nullptr;
    m_bDrawing = false;
    ++m_generation;
}

void CDetectionRegionDoc::DeleteRegion(const std::string& name)
{
    std::erase_if(m_lstRegions, [&](const auto& r) {
        if (r->m_strName != name)
            return false;
        if (r.get() == m_pCurrentRegion) {
            m_pCurrentRegion = nullptr;
            m_bDrawing = false;  // drawing never continues into a deleted region
        }
        return true;
    });
    ++m_generation;
}

bool CDetectionRegionDoc::GrabReferenceFrame()
{
    std::vector<std::uint8_t> bytes;
    FrameGeometry g;
    if (!grabCapture || !grabCapture(bytes, g) || bytes.size() < g.bytes())
        return false;
    m_reference = std::move(bytes);
    m_referenceGeometry = g;
    m_bmReference = g;
    m_live = g;
    return true;
}

void CDetectionRegionDoc::InitRegions()
{
    OnNewDocument();
    GrabReferenceFrame();
}

void CDetectionRegionDoc::ShowRegions()
{
    GrabReferenceFrame();
    m_bShowRegions = true;
}

const CDetectionRegion* CDetectionRegionDoc::FindRegion(const std::string& name) const
{
    for (const auto& r : m_lstRegions)
        if (r->m_strName == name)
            return r.get();
    return nullptr;
}

void CDetectionRegionDoc::SetAdaptiveFrames(std::int32_t n)
{
    m_nAdaptiveFrames = n;
    for (auto& r : m_lstRegions)
        r->m_nAdaptiveFrames = n;
}

Point CDetectionRegionDoc::ToPicture(std::int32_t x, std::int32_t y) const
{
    return {std::max(x - m_ptOffset.x, 0), std::max(y - m_ptOffset.y, 0)};
}

void CDetectionRegionDoc::AddPoint(std::int32_t x, std::int32_t y)
{
    if (m_bDrawing && m_pCurrentRegion)
        m_pCurrentRegion->m_arrPoints.push_back(ToPicture(x, y));
}

void CDetectionRegionDoc::EndRegion(std::int32_t x, std::int32_t y)
{
    if (!m_bDrawing || !m_pCurrentRegion) {
        m_bDrawing = false;
        return;
    }
    m_pCurrentRegion->m_arrPoints.push_back(ToPicture(x, y));
    m_bDrawing = false;
    m_pCurrentRegion->BuildMask(maskGeometry());
}

CDetectionRegion* CDetectionRegionDoc::RegionAt(std::int32_t x, std::int32_t y) const
{
    for (const auto& r : m_lstRegions)
        if (r->PointInRegion(x - m_ptOffset.x, y - m_ptOffset.y))
            return r.get();
    return nullptr;
}

FrameGeometry CDetectionRegionDoc::maskGeometry() const
{
    if (m_live)
        return *m_live;
    return m_bmReference.hasColourBytes() ? m_bmReference : FrameGeometry{};
}

void CDetectionRegionDoc::Adopt(RegionFile&& file)
{
    DeleteContents();
    m_bmReference = file.geometry;
    m_nAdaptiveFrames = file.adaptiveFrames;
    m_lstRegions = std::move(file.regions);
    const FrameGeometry g = maskGeometry();
    for (auto& r : m_lstRegions)
        r->BuildMask(g);
    ++m_generation;
}

void CDetectionRegionDoc::ProcessFrame(const std::uint8_t* a, const std::uint8_t* b, const FrameGeometry& g)
{
    if (m_nWarmUp < 5) {
        if (m_nWarmUp == 0) {
            GrabReferenceFrame();
            m_history.reset(m_nAdaptiveFrames);
            for (auto& r : m_lstRegions)
                r->ResetHistory();
        }
        ++m_nWarmUp;
        return;
    }
    m_live = g;
    if (!g.hasColourBytes())
        return;
    // An event handler may change the regions (clear, load, delete): the tick then ends, as
    // nothing it still holds may be used.
    const std::uint64_t generation = m_generation;
    const std::size_t step = g.bitsPerPixel / 8;
    if (!m_lstRegions.empty()) {
        bool detected = false;
        for (std::size_t i = 0; i < m_lstRegions.size(); ++i) {
            CDetectionRegion& r = *m_lstRegions[i];
            if (!r.m_maskGeometry || !(*r.m_maskGeometry == g))
                r.BuildMask(g);
            const double total = static_cast<double>(r.m_mask.pixels());
            if (total == 0)
                continue;  // not drawn yet: it cannot move, and later regions are still checked
            std::size_t n = 0;
            const int t = r.m_nRegionColorThreshold;
            r.m_mask.forEachRun(g, [&](std::size_t o, std::size_t count) {
                n += CountChanged(m_nAlgorithm, a, b, o, count, step, t);
            });
            double changed = static_cast<double>(n);
            if (m_nAlgorithm == 3) {
                const double mean = r.PushHistory(static_cast<std::int32_t>(n));
                if (changed > mean)
                    changed -= mean;
            }
            const double ratio = changed / total;
            if (m_bTrackStats) {
                r.m_dSumRatio += ratio;
                r.m_dSamples += 1;
                if (ratio > r.m_dMaxRatio)
                    r.m_dMaxRatio = ratio;
            }
            const std::string name = r.m_strName;
            if (ratio * 100 >= r.m_dRegionMotionThreshold && !detected) {
                if (onMotionDetected)
                    onMotionDetected(name, changed, total);
                if (generation != m_generation)
                    return;
                r.StepBackHistory();
                detected = true;
            }
            if (onAfterMotionCheck)
                onAfterMotionCheck(name, changed, total);
            if (generation != m_generation)
                return;
        }
        return;
    }
    const double total = static_cast<double>(g.width) * g.height;
    const int t = colorThreshold ? colorThreshold() : 20;
    std::size_t n = 0;
    for (std::int32_t y = 0; y < g.height; ++y)
        n += CountChanged(m_nAlgorithm, a, b, static_cast<std::size_t>(y) * g.bytesPerRow, g.width, step, t);
    double changed = static_cast<double>(n);
    if (m_nAlgorithm == 3) {
        const std::int32_t mean = m_history.push(m_nAdaptiveFrames, static_cast<std::int32_t>(n));
        changed = std::abs(static_cast<double>(static_cast<std::int32_t>(n)) - mean);
    }
    if (changed / total * 100 >= (motionThreshold ? motionThreshold() : 50.0)) {
        if (onMotionDetected)
            onMotionDetected("All", changed, total);
        if (generation != m_generation)
            return;
        m_history.stepBack(m_nAdaptiveFrames);
    }
    if (onAfterMotionCheck)
        onAfterMotionCheck("All", changed, total);
}

}  // namespace lumawatch
