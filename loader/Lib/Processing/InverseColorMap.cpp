#include "InverseColorMap.h"

#include <algorithm>
#include <cstddef>

namespace {

// Working state of one build. Distances and increments are exact integers; a step up in an
// axis adds the current increment and then grows it by 2 s^2, a step down first shrinks the
// increment by 2 s^2 and then subtracts it.
struct Build {
    int n = 0;               // levels per channel
    std::ptrdiff_t gStride = 0;
    std::ptrdiff_t rStride = 0;
    int64_t twoS2 = 0;       // 2 * s^2
    uint32_t* distances = nullptr;
    uint8_t* map = nullptr;
    uint8_t index = 0;       // the colour being placed

    // The colour's home cell and its distance and increments there.
    int rHome = 0, gHome = 0, bHome = 0;
    int64_t homeDist = 0;
    int64_t rInc = 0, gInc = 0, bInc = 0;

    // Red plane being scanned: its first cell (g = green start, b = blue start) and distance.
    std::ptrdiff_t rCell = 0;
    int64_t rDist = 0;

    // Green scan state, kept over the planes of one red pass.
    int gHere = 0;
    int64_t gIncHere = 0;

    // Line being scanned (start cell and distance at the green position), set by the green scan.
    std::ptrdiff_t gCell = 0;
    int64_t gDist = 0;

    // Blue scan state, kept over the lines of one green pass.
    int bHere = 0, bMin = 0, bMax = 0, bPrevFirst = 0, bPrevLast = 0;
    int64_t bIncHere = 0;

    // Colour components of the palette and of the colour being placed, and the plane index.
    const uint8_t* colors = nullptr;
    int64_t red = 0, green = 0, blue = 0;
    int64_t s = 0;
    int rIndex = 0;

    // Where scanning may stop. The cells a colour wins are the lattice points of a convex
    // region (it beats every earlier colour there, and each such comparison is a half-space).
    // The lattice points of a thin convex region need not lie on neighbouring lines or planes,
    // so an empty line or plane ends the scan only when the continuous region misses it too.
    // The excess F = (distance to this colour) - (stored distance) is convex and piecewise
    // linear; at a cell its slope is that of the comparison with the stored colour, so each
    // cell gives a plane below F. A unit segment or square where one corner's plane stays at or
    // above 0 holds no point of the region.
    struct Excess {
        int64_t f;      // F at the cell centre
        int64_t slopeG; // change of that lower plane per cell step in green
        int64_t slopeB; // ... in blue
    };

    Excess ExcessAt(int g, int b) const
    {
        const std::ptrdiff_t cell = rIndex * rStride + g * gStride + b;
        const int64_t cr = rIndex * s + s / 2, cg = g * s + s / 2, cb = b * s + s / 2;
        const int64_t dr = cr - red, dg = cg - green, db = cb - blue;
        const int64_t own = dr * dr + dg * dg + db * db;
        const uint8_t* nearest = colors + 3 * map[cell];
        Excess e;
        e.f = own - static_cast<int64_t>(distances[cell]);
        e.slopeG = 2 * s * (nearest[1] - green);
        e.slopeB = 2 * s * (nearest[2] - blue);
        return e;
    }

    // Lowest value of a corner's plane over the unit square, the other corner at +-1 per axis.
    static int64_t LowestOverSquare(const Excess& e, int towardG, int towardB)
    {
        return e.f + std::min<int64_t>(0, e.slopeG * towardG) + std::min<int64_t>(0, e.slopeB * towardB);
    }

    bool LineCannotWin(int g) const
    {
        Excess prev = ExcessAt(g, 0);
        if (prev.f < 0)
            return false;
        for (int b = 1; b < n; ++b) {
            const Excess next = ExcessAt(g, b);
            if (next.f < 0)
                return false;
            if (std::max(LowestOverSquare(prev, 0, 1), LowestOverSquare(next, 0, -1)) < 0)
                return false;
            prev = next;
        }
        return true;
    }

    bool PlaneCannotWin(int r)
    {
        const int saved = rIndex;
        rIndex = r;
        bool cannot = true;
        for (int g = 0; g < n && cannot; ++g) {
            for (int b = 0; b < n; ++b) {
                const Excess e = ExcessAt(g, b);
                if (e.f < 0) {
                    cannot = false;
                    break;
                }
                if (g + 1 < n && b + 1 < n) {
                    const int64_t bound = std::max(
                        {LowestOverSquare(e, 1, 1), LowestOverSquare(ExcessAt(g + 1, b), -1, 1),
                         LowestOverSquare(ExcessAt(g, b + 1), 1, -1),
                         LowestOverSquare(ExcessAt(g + 1, b + 1), -1, -1)});
                    if (bound < 0) {
                        cannot = false;
                        break;
                    }
                }
            }
        }
        rIndex = saved;
        return cannot;
    }

    bool Takes(std::ptrdiff_t cell, int64_t dist) const
    {
        return distances[cell] > static_cast<uint32_t>(dist);
    }

    void Take(std::ptrdiff_t cell, int64_t dist)
    {
        distances[cell] = static_cast<uint32_t>(dist);
        map[cell] = index;
    }

    // One blue line starting at gCell (the cell at blue position bHere) with distance gDist.
    // Returns whether any cell was taken. On a find above bHere, the start moves there.
    bool BlueLine(bool restart)
    {
        if (restart) {
            bHere = bHome;
            bMin = 0;
            bMax = n - 1;
            bIncHere = bInc;
            bPrevFirst = n;
            bPrevLast = 0;
        }
        bool detect = false;
        int first = n, last = -1;

        // Upward: find the first cell this colour takes, then take cells until one is not.
        int b = bHere;
        std::ptrdiff_t cell = gCell;
        int64_t dist = gDist;
        int64_t inc = bIncHere;
        for (; b <= bMax; ++b, ++cell, dist += inc, inc += twoS2) {
            if (Takes(cell, dist)) {
                if (b > bHere) {
                    bHere = b;
                    gCell = cell;
                    gDist = dist;
                    bIncHere = inc;
                }
                detect = true;
                break;
            }
        }
        for (; b <= bMax; ++b, ++cell, dist += inc, inc += twoS2) {
            if (!Takes(cell, dist))
                break;
            Take(cell, dist);
            first = std::min(first, b);
            last = b;
        }

        // Downward from bHere - 1.
        b = bHere - 1;
        inc = bIncHere - twoS2;
        dist = gDist - inc;
        cell = gCell - 1;
        if (!detect) {
            for (; b >= bMin; --b, --cell, inc -= twoS2, dist -= inc) {
                if (Takes(cell, dist)) {
                    bHere = b;
                    gCell = cell;
                    gDist = dist;
                    bIncHere = inc;
                    detect = true;
                    break;
                }
            }
        }
        for (; b >= bMin; --b, --cell, inc -= twoS2, dist -= inc) {
            if (!Takes(cell, dist))
                break;
            Take(cell, dist);
            first = b;
            last = std::max(last, b);
        }

        if (detect && last >= 0) {
            // The window only shrinks.
            if (last < bPrevLast)
                bMax = last;
            if (first > bPrevFirst)
                bMin = first;
            bPrevLast = last;
            bPrevFirst = first;
        }
        return detect;
    }

    // One red plane. rCell/rDist are the plane's cell at green position gHere and blue position
    // bHome. Returns whether any cell was taken; on a find above gHere the start moves there.
    bool GreenPlane(bool restart)
    {
        if (restart) {
            gHere = gHome;
            gIncHere = gInc;
        }
        bool detect = false;

        // Upward. gCell/gDist follow the blue scan's start; col* stay at blue position bHome.
        int64_t inc = gIncHere;
        gCell = rCell;
        gDist = rDist;
        std::ptrdiff_t colCell = rCell;
        int64_t colDist = rDist;
        bool firstLine = true;
        for (int g = gHere; g < n; ++g) {
            if (BlueLine(firstLine)) {
                if (!detect) {
                    if (g > gHere) {
                        gHere = g;
                        rCell = colCell;
                        rDist = colDist;
                        gIncHere = inc;
                    }
                    detect = true;
                }
            } else if (detect && LineCannotWin(g)) {
                break;
            }
            firstLine = false;
            gCell += gStride;
            colCell += gStride;
            gDist += inc;
            colDist += inc;
            inc += twoS2;
        }

        // Downward from gHere - 1.
        inc = gIncHere - twoS2;
        gDist = colDist = rDist - inc;
        gCell = colCell = rCell - gStride;
        firstLine = true;
        for (int g = gHere - 1; g >= 0; --g) {
            if (BlueLine(firstLine)) {
                if (!detect) {
                    gHere = g;
                    rCell = colCell;
                    rDist = colDist;
                    gIncHere = inc;
                    detect = true;
                }
            } else if (detect && LineCannotWin(g)) {
                break;
            }
            firstLine = false;
            gCell -= gStride;
            colCell -= gStride;
            inc -= twoS2;
            gDist -= inc;
            colDist -= inc;
        }

        return detect;
    }

    // Red planes upward from the home plane, then downward from the one below it. The green
    // scan may move the plane's start (rCell, rDist); the next plane starts from there.
    void RedScan()
    {
        const std::ptrdiff_t homeCell = rHome * rStride + gHome * gStride + bHome;
        bool detect = false;

        int64_t inc = rInc;
        rCell = homeCell;
        rDist = homeDist;
        bool firstPlane = true;
        for (int r = rHome; r < n; ++r) {
            rIndex = r;
            if (GreenPlane(firstPlane))
                detect = true;
            else if (detect && PlaneCannotWin(r))
                break;
            firstPlane = false;
            rCell += rStride;
            rDist += inc;
            inc += twoS2;
        }

        inc = rInc - twoS2;
        rDist = homeDist - inc;
        rCell = homeCell - rStride;
        firstPlane = true;
        for (int r = rHome - 1; r >= 0; --r) {
            rIndex = r;
            if (GreenPlane(firstPlane))
                detect = true;
            else if (detect && PlaneCannotWin(r))
                break;
            firstPlane = false;
            rCell -= rStride;
            inc -= twoS2;
            rDist -= inc;
        }
    }
};

} // namespace

void BuildInverseColorMap(int32_t count, const uint8_t* colors, int bits, uint32_t* distances,
                          uint8_t* map)
{
    Build build;
    const int shift = 8 - bits;
    const int64_t s = int64_t{1} << shift;
    build.n = 1 << bits;
    build.gStride = build.n;
    build.rStride = std::ptrdiff_t{build.n} * build.n;
    build.twoS2 = 2 * s * s;
    build.distances = distances;
    build.map = map;
    build.colors = colors;
    build.s = s;
    std::fill(distances, distances + build.rStride * build.n, UINT32_MAX);

    for (int32_t i = 0; i < count; ++i) {
        const int64_t red = colors[3 * i], green = colors[3 * i + 1], blue = colors[3 * i + 2];
        build.red = red;
        build.green = green;
        build.blue = blue;
        build.index = static_cast<uint8_t>(i);
        build.rHome = static_cast<int>(red >> shift);
        build.gHome = static_cast<int>(green >> shift);
        build.bHome = static_cast<int>(blue >> shift);
        const int64_t dr = red - (build.rHome * s + s / 2);
        const int64_t dg = green - (build.gHome * s + s / 2);
        const int64_t db = blue - (build.bHome * s + s / 2);
        build.homeDist = dr * dr + dg * dg + db * db;
        // The change of the squared distance for one step up from the home centre c:
        // (c + s - v)^2 - (c - v)^2 = 2 s (c - v) + s^2. For s >= 2 this is the usual
        // 2 ((home + 1) s^2 - v s); for s = 1 the centre is the level itself (s / 2 = 0).
        build.rInc = 2 * s * (build.rHome * s + s / 2 - red) + s * s;
        build.gInc = 2 * s * (build.gHome * s + s / 2 - green) + s * s;
        build.bInc = 2 * s * (build.bHome * s + s / 2 - blue) + s * s;
        build.RedScan();
    }
}

void BuildInverseColorMapBruteForce(int32_t count, const uint8_t* colors, int bits,
                                    uint32_t* distances, uint8_t* map)
{
    const int shift = 8 - bits;
    const int64_t s = int64_t{1} << shift;
    const int n = 1 << bits;
    const int64_t twoS2 = 2 * s * s;
    std::fill(distances, distances + std::ptrdiff_t{n} * n * n, UINT32_MAX);

    for (int32_t i = 0; i < count; ++i) {
        const int64_t red = colors[3 * i], green = colors[3 * i + 1], blue = colors[3 * i + 2];
        const int64_t dr = red - s / 2, dg = green - s / 2, db = blue - s / 2;
        // Increments for the step from cell 0 to cell 1 in each axis.
        const int64_t rInc0 = 2 * s * (s / 2 - red) + s * s;
        const int64_t gInc0 = 2 * s * (s / 2 - green) + s * s;
        const int64_t bInc0 = 2 * s * (s / 2 - blue) + s * s;
        uint32_t* dp = distances;
        uint8_t* mp = map;
        int64_t rDist = dr * dr + dg * dg + db * db;
        int64_t rInc = rInc0;
        for (int r = 0; r < n; ++r, rDist += rInc, rInc += twoS2) {
            int64_t gDist = rDist;
            int64_t gInc = gInc0;
            for (int g = 0; g < n; ++g, gDist += gInc, gInc += twoS2) {
                int64_t bDist = gDist;
                int64_t bInc = bInc0;
                for (int b = 0; b < n; ++b, bDist += bInc, bInc += twoS2, ++dp, ++mp) {
                    if (i == 0 || *dp > static_cast<uint32_t>(bDist)) {
                        *dp = static_cast<uint32_t>(bDist);
                        *mp = static_cast<uint8_t>(i);
                    }
                }
            }
        }
    }
}
