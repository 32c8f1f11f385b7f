#include "DetectionRegion.h"

#include "files/RegularFile.h"
#include "files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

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

namespace {

// One outline edge while the rows it crosses are filled: the last column at which the edge
// counts on the current row is x + q, with q stepping by whole columns and r keeping the
// remainder of the exact crossing (0 <= r < d), so every row takes additions only.
struct ActiveEdge {
    std::int64_t firstRow, lastRow;
    std::int64_t x, q, r, d;
    std::int64_t stepQ, stepR;
};

// Floor division of a by d > 0, with its remainder in [0, d).
void floorDiv(__int128 a, std::int64_t d, std::int64_t& q, std::int64_t& r)
{
    __int128 qq = a / d, rr = a % d;
    if (rr < 0) {
        rr += d;
        --qq;
    }
    q = static_cast<std::int64_t>(qq);
    r = static_cast<std::int64_t>(rr);
}

}  // namespace

// Row by row from the outline's crossings, giving exactly the pixels of PointInRegion: on row
// y an edge A-B counts for the point (x, y) when exactly one of its ends lies below the row
// (min(A.y, B.y) <= y < max(A.y, B.y)) and the point lies left of the crossing: strictly
// for an edge going down (B.y > A.y), up to and including it for one going up. A point is
// inside when an odd number of edges count, so each row's crossings, sorted, bound the runs
// of inside columns.
void CDetectionRegion::BuildMask(const FrameGeometry& g)
{
    ComputeBounds();
    m_arrMask.clear();
    m_runs.clear();
    m_maskGeometry = g;
    if (!g.hasColourBytes() || g.bytesPerRow < g.width * (g.bitsPerPixel / 8))
        return;
    // Pixel (c, r) belongs to the mask when the point (c + 1, r + 1) lies inside; only points
    // inside the bounds can.
    const std::int64_t x0 = std::max<std::int64_t>(1, m_rcBounds.left);
    const std::int64_t x1 = std::min<std::int64_t>(g.width, static_cast<std::int64_t>(m_rcBounds.right) - 1);
    const std::int64_t y0 = std::max<std::int64_t>(1, m_rcBounds.top);
    const std::int64_t y1 = std::min<std::int64_t>(g.height, static_cast<std::int64_t>(m_rcBounds.bottom) - 1);
    if (x0 > x1 || y0 > y1)
        return;

    std::vector<ActiveEdge> edges;
    const std::size_t n = m_arrPoints.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = m_arrPoints[i];
        const Point& b = m_arrPoints[(i + 1) % n];
        if (a.y == b.y)
            continue;  // a horizontal edge crosses no row
        const std::int64_t first = std::max<std::int64_t>(std::min(a.y, b.y), y0);
        const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(std::max(a.y, b.y)) - 1, y1);
        if (first > last)
            continue;
        // Going down the edge counts while (x - A.x) * dy < (y - A.y) * dx, so the last
        // column is A.x + floor(((y - A.y) * dx - 1) / dy); going up while
        // (x - A.x) * (-dy) <= -(y - A.y) * dx, so it is A.x + floor(-(y - A.y) * dx / -dy).
        const std::int64_t dx = static_cast<std::int64_t>(b.x) - a.x;
        const std::int64_t dy = static_cast<std::int64_t>(b.y) - a.y;
        const std::int64_t d = dy > 0 ? dy : -dy;
        const std::int64_t step = dy > 0 ? dx : -dx;
        const __int128 start = static_cast<__int128>(first - a.y) * step - (dy > 0 ? 1 : 0);
        ActiveEdge e{first, last, a.x, 0, 0, d, 0, 0};
        floorDiv(start, d, e.q, e.r);
        floorDiv(step, d, e.stepQ, e.stepR);
        edges.push_back(e);
    }
    std::sort(edges.begin(), edges.end(),
              [](const ActiveEdge& l, const ActiveEdge& r) { return l.firstRow < r.firstRow; });

    const std::uint32_t step = g.bitsPerPixel / 8;
    const auto end = [](const ActiveEdge* e) { return e->x + e->q; };
    const auto before = [&end](const ActiveEdge* l, const ActiveEdge* r) { return end(l) < end(r); };
    // The active edges are kept in the order of their crossings: from one row to the next
    // that order changes only where edges begin or cross, so an insertion sort mostly just
    // checks it (and hands over to a full sort when the edges cross a lot).
    std::vector<ActiveEdge*> active;
    std::size_t next = 0;
    for (std::int64_t y = y0; y <= y1; ++y) {
        std::erase_if(active, [y](const ActiveEdge* e) { return e->lastRow < y; });
        while (next < edges.size() && edges[next].firstRow == y)
            active.push_back(&edges[next++]);
        if (active.empty()) {
            if (next == edges.size())
                break;
            y = edges[next].firstRow - 1;  // no edge before that row
            continue;
        }
        const std::size_t k = active.size();
        std::size_t moves = 0;
        for (std::size_t i = 1; i < k && moves <= 8 * k; ++i)
            for (std::size_t j = i; j > 0 && before(active[j], active[j - 1]); --j, ++moves)
                std::swap(active[j], active[j - 1]);
        if (moves > 8 * k)
            std::sort(active.begin(), active.end(), before);
        // Columns up to the first crossing are counted by every edge, those after crossing
        // j - 1 up to crossing j by k - j of them: inside where that number is odd.
        const std::uint32_t row = static_cast<std::uint32_t>((y - 1) * g.bytesPerRow);
        for (std::size_t j = 0; j < k; ++j) {
            if ((k - j) % 2 == 0)
                continue;
            const std::int64_t from = std::max(x0, j == 0 ? x0 : end(active[j - 1]) + 1);
            const std::int64_t to = std::min(x1, end(active[j]));
            if (from > to)
                continue;
            const std::size_t at = m_arrMask.size();
            m_arrMask.resize(at + static_cast<std::size_t>(to - from + 1));
            std::uint32_t o = row + static_cast<std::uint32_t>((from - 1) * step);
            for (std::size_t i = at; i < m_arrMask.size(); ++i, o += step)
                m_arrMask[i] = o;
        }
        for (ActiveEdge* e : active) {
            e->q += e->stepQ;
            e->r += e->stepR;
            if (e->r >= e->d) {
                e->r -= e->d;
                ++e->q;
            }
        }
    }
    for (std::uint32_t o : m_arrMask) {
        if (!m_runs.empty() && m_runs.back().first + m_runs.back().second * step == o)
            ++m_runs.back().second;
        else
            m_runs.emplace_back(o, 1);
    }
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

struct Reader {
    std::span<const std::uint8_t> b;
    std::size_t pos = 0;

    std::size_t left() const { return b.size() - pos; }
    bool take(std::size_t n, const std::uint8_t*& p)
    {
        if (left() < n)
            return false;
        p = b.data() + pos;
        pos += n;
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

std::optional<RegionFile> decodeRegionFile(std::span<const std::uint8_t> bytes, std::string* why,
                                           std::optional<RegionFile>* header)
{
    auto fail = [&](const char* text) -> std::optional<RegionFile> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    RegionFile f;
    if (bytes.empty())
        return f;
    Reader in{bytes};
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
        for (Point& p : r->m_arrPoints)
            in.i32(p.x), in.i32(p.y);
        r->ComputeBounds();
        f.regions.push_back(std::move(r));
    }
    return f;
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
            const double total = static_cast<double>(r.m_arrMask.size());
            if (total == 0)
                continue;  // not drawn yet: it cannot move, and later regions are still checked
            std::size_t n = 0;
            const int t = r.m_nRegionColorThreshold;
            for (auto [o, count] : r.m_runs)
                n += CountChanged(m_nAlgorithm, a, b, o, count, step, t);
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
