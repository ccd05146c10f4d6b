// Delaunay triangulations of seeded random point sets in two and three
// dimensions checked by their defining properties (empty circumspheres,
// simplices that tile the convex hull, hull flags), circumspheres of random
// simplices, grids with tiny coordinates, point location (also far from the
// origin, on the faces of slivers, and the coordinates in thin simplices),
// and the built-ins' failures on a short data stack, their two-output point
// location and griddata at its own points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/operator_test_support.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/geometry.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {
namespace {

using Points = std::vector<double>;  // rows of d

Points randomPoints(int32_t m, int32_t d, uint32_t seed) {
    Points p(size_t(m) * d);
    uint32_t s = seed * 2654435761u + 11;
    for (double& x : p) {
        s = s * 1664525u + 1013904223u;
        x = (s >> 8) / double(1 << 24) * 4 - 1;
    }
    return p;
}

// Determinant of an n-by-n row-major matrix (copied), by elimination.
double determinant(std::vector<double> a, int32_t n) {
    double det = 1;
    for (int32_t k = 0; k < n; ++k) {
        int32_t p = k;
        for (int32_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
        if (a[p * n + k] == 0) return 0;
        if (p != k) {
            for (int32_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
            det = -det;
        }
        det *= a[k * n + k];
        for (int32_t i = k + 1; i < n; ++i) {
            const double f = a[i * n + k] / a[k * n + k];
            for (int32_t j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
        }
    }
    return det;
}

// Signed volume (times d!) of the simplex apex + the d points of `face`.
double orientedVolume(const Points& p, int32_t d, const double* apex, const std::vector<int32_t>& face) {
    std::vector<double> a(size_t(d) * d);
    for (int32_t r = 0; r < d; ++r)
        for (int32_t k = 0; k < d; ++k) a[r * d + k] = p[size_t(face[r]) * d + k] - apex[k];
    return determinant(a, d);
}

struct Triangulated {
    Points points;  // m + d + 1 rows
    std::vector<int32_t> simplices;
    std::vector<double> centers;
    std::vector<uint8_t> hull;
    int32_t count = 0;
    int32_t status = -1;
};

Triangulated triangulate(const Points& pts, int32_t m, int32_t d, size_t scratchCells = 1 << 20) {
    Triangulated t;
    t.points = pts;
    t.points.resize(size_t(m + d + 1) * d);
    std::vector<uint64_t> scratch(scratchCells);
    DelaunayResult r;
    t.status = triangulateDelaunay(t.points.data(), m, d, scratch.data(), int64_t(scratch.size()) * 8, nullptr, &r);
    if (t.status != 0) return t;
    t.count = r.count;
    t.simplices.assign(r.vertices, r.vertices + size_t(r.count) * (d + 1));
    t.centers.assign(r.centers, r.centers + size_t(r.count) * d);
    t.hull.assign(r.hull, r.hull + m);
    return t;
}

// Checks a triangulation of the m points by its defining properties.
void checkTriangulation(const Points& pts, int32_t m, int32_t d) {
    const Triangulated t = triangulate(pts, m, d);
    ASSERT_EQ(t.status, 0);
    ASSERT_GT(t.count, 0);
    const int32_t w = d + 1;
    std::vector<double> centroid(d, 0.0);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t k = 0; k < d; ++k) centroid[k] += pts[size_t(i) * d + k] / m;
    std::map<std::vector<int32_t>, int32_t> faceUses;
    double volume = 0;
    for (int32_t s = 0; s < t.count; ++s) {
        const int32_t* v = t.simplices.data() + size_t(s) * w;
        ASSERT_TRUE(std::is_sorted(v, v + w));
        ASSERT_LT(v[d], m);
        // Empty circumsphere: no point strictly inside.
        const double* c = t.centers.data() + size_t(s) * d;
        auto dist2 = [&](int32_t i) {
            double sum = 0;
            for (int32_t k = 0; k < d; ++k) sum += (pts[size_t(i) * d + k] - c[k]) * (pts[size_t(i) * d + k] - c[k]);
            return sum;
        };
        const double r2 = dist2(v[0]);
        for (int32_t i = 0; i < m; ++i) EXPECT_GE(dist2(i), r2 * (1 - 1e-9)) << "point " << i << " in simplex " << s;
        // Volume, and the faces counted.
        const std::vector<int32_t> rest(v + 1, v + w);
        const double vol = std::fabs(orientedVolume(pts, d, &pts[size_t(v[0]) * d], rest));
        EXPECT_GT(vol, 1e-12);
        volume += vol;
        for (int32_t leave = 0; leave < w; ++leave) {
            std::vector<int32_t> face;
            for (int32_t i = 0; i < w; ++i)
                if (i != leave) face.push_back(v[i]);
            ++faceUses[face];
        }
    }
    // Every face borders one or two simplices; the boundary faces are hull
    // facets (all points on one side) and enclose the simplices' volume.
    double hullVolume = 0;
    std::set<int32_t> hullPoints;
    for (const auto& [face, uses] : faceUses) {
        ASSERT_LE(uses, 2);
        if (uses == 2) continue;
        const double side = orientedVolume(pts, d, centroid.data(), face);
        hullVolume += std::fabs(side);
        for (int32_t i = 0; i < m; ++i) EXPECT_GE(orientedVolume(pts, d, &pts[size_t(i) * d], face) * side, -1e-9);
        hullPoints.insert(face.begin(), face.end());
    }
    EXPECT_NEAR(volume, hullVolume, 1e-9 * hullVolume);
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(t.hull[i] != 0, hullPoints.count(i) == 1) << "point " << i;
}

void checkDelaunayProperties(int32_t m, int32_t d, uint32_t seed) {
    SCOPED_TRACE(::testing::Message() << d << "-D, seed " << seed);
    checkTriangulation(randomPoints(m, d, seed), m, d);
}

TEST(Delaunay, RandomPointSetsHaveEmptyCircumspheresAndTileTheirHull) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        checkDelaunayProperties(40, 2, seed);
        checkDelaunayProperties(25, 3, seed);
    }
    checkDelaunayProperties(12, 4, 9);
}

// Determinant of a small integer matrix by fraction-free elimination in
// 128-bit integers (exact for the lattice sizes below).
int64_t integerDeterminant(const std::vector<int64_t>& matrix, int32_t n) {
    std::vector<__int128> a(matrix.begin(), matrix.end());
    __int128 previous = 1;
    bool negative = false;
    for (int32_t k = 0; k < n; ++k) {
        int32_t p = k;
        while (p < n && a[size_t(p) * n + k] == 0) ++p;
        if (p == n) return 0;
        if (p != k) {
            for (int32_t j = 0; j < n; ++j) std::swap(a[size_t(k) * n + j], a[size_t(p) * n + j]);
            negative = !negative;
        }
        for (int32_t i = k + 1; i < n; ++i)
            for (int32_t j = k + 1; j < n; ++j)
                a[size_t(i) * n + j] =
                    (a[size_t(i) * n + j] * a[size_t(k) * n + k] - a[size_t(i) * n + k] * a[size_t(k) * n + j]) /
                    previous;
        previous = a[size_t(k) * n + k];
    }
    return int64_t(negative ? -previous : previous);
}

// The points of a box lattice {0..sizes[k]-1} in a shuffled order (order 0:
// the natural one), with the first `copies` points repeated at the end.
struct Lattice {
    int32_t d = 0, m = 0;
    std::vector<int64_t> at;  // integer coordinates, rows of d
};

Lattice makeLattice(const std::vector<int32_t>& sizes, uint32_t order, int32_t copies) {
    Lattice l;
    l.d = int32_t(sizes.size());
    int32_t count = 1;
    for (int32_t s : sizes) count *= s;
    std::vector<int32_t> perm(count);
    for (int32_t i = 0; i < count; ++i) perm[i] = i;
    uint32_t state = order * 2654435761u + 7;
    for (int32_t i = count - 1; order != 0 && i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(perm[i], perm[(state >> 8) % uint32_t(i + 1)]);
    }
    for (int32_t i = 0; i < count + copies; ++i) {
        int32_t code = perm[i % count];
        for (int32_t k = 0; k < l.d; ++k) {
            l.at.push_back(code % sizes[k]);
            code /= sizes[k];
        }
    }
    l.m = count + copies;
    return l;
}

// Triangulates the lattice mapped by x -> scale x + offset (exactly
// representable) and checks, in exact integer arithmetic on the lattice:
// every simplex has nonzero volume, the volumes add up to the box's, every
// face borders two simplices or lies on the box's boundary, no point lies
// strictly inside a circumsphere, repeated points make no simplex, and the
// hull flags are the boundary points.
void checkLattice(const std::vector<int32_t>& sizes, uint32_t order, int32_t copies, double scale, double offset) {
    SCOPED_TRACE(::testing::Message() << "order " << order << ", scale " << scale << ", offset " << offset);
    const Lattice l = makeLattice(sizes, order, copies);
    const int32_t d = l.d, w = d + 1, distinct = l.m - copies;
    Points pts(l.at.size());
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = double(l.at[i]) * scale + offset;
    const Triangulated t = triangulate(pts, l.m, d);
    ASSERT_EQ(t.status, 0);
    int64_t boxVolume = 1, factorial = 1;
    for (int32_t k = 0; k < d; ++k) {
        boxVolume *= sizes[k] - 1;
        factorial *= k + 1;
    }
    auto point = [&](int32_t i) { return &l.at[size_t(i) * d]; };
    int64_t volume = 0;
    std::map<std::vector<int32_t>, int32_t> faceUses;
    for (int32_t s = 0; s < t.count; ++s) {
        const int32_t* v = t.simplices.data() + size_t(s) * w;
        std::vector<int64_t> a(size_t(d) * d);
        for (int32_t r = 0; r < d; ++r)
            for (int32_t k = 0; k < d; ++k) a[size_t(r) * d + k] = point(v[r + 1])[k] - point(v[0])[k];
        const int64_t vol = integerDeterminant(a, d);
        ASSERT_NE(vol, 0) << "flat simplex " << s;
        volume += vol < 0 ? -vol : vol;
        for (int32_t i = 0; i < w; ++i) ASSERT_LT(v[i], distinct) << "a repeated point in simplex " << s;
        // Lifted rows [x - q, |x - q|^2] against the orientation [x 1].
        std::vector<int64_t> o(size_t(w) * w), lifted(size_t(w) * w);
        for (int32_t r = 0; r < w; ++r) {
            for (int32_t k = 0; k < d; ++k) o[size_t(r) * w + k] = point(v[r])[k];
            o[size_t(r) * w + d] = 1;
        }
        const int64_t orientation = integerDeterminant(o, w);
        for (int32_t q = 0; q < distinct; ++q) {
            for (int32_t r = 0; r < w; ++r) {
                int64_t norm = 0;
                for (int32_t k = 0; k < d; ++k) {
                    const int64_t diff = point(v[r])[k] - point(q)[k];
                    lifted[size_t(r) * w + k] = diff;
                    norm += diff * diff;
                }
                lifted[size_t(r) * w + d] = norm;
            }
            const int64_t inside = integerDeterminant(lifted, w);
            EXPECT_FALSE((inside > 0) == (orientation > 0) && inside != 0) << "point " << q << " in simplex " << s;
        }
        for (int32_t leave = 0; leave < w; ++leave) {
            std::vector<int32_t> face;
            for (int32_t i = 0; i < w; ++i)
                if (i != leave) face.push_back(v[i]);
            ++faceUses[face];
        }
    }
    EXPECT_EQ(volume, boxVolume * factorial);
    auto onBoundary = [&](int32_t i, int32_t k) { return point(i)[k] == 0 || point(i)[k] == sizes[k] - 1; };
    for (const auto& [face, uses] : faceUses) {
        ASSERT_LE(uses, 2);
        if (uses == 2) continue;
        bool boundary = false;
        for (int32_t k = 0; k < d && !boundary; ++k) {
            boundary = true;
            for (int32_t i : face) boundary = boundary && point(i)[k] == point(face[0])[k] && onBoundary(i, k);
        }
        EXPECT_TRUE(boundary) << "an open face inside the box";
    }
    for (int32_t i = 0; i < distinct; ++i) {
        bool boundary = false;
        for (int32_t k = 0; k < d; ++k) boundary = boundary || onBoundary(i, k);
        EXPECT_EQ(t.hull[i] != 0, boundary) << "point " << i;
    }
}

TEST(Delaunay, CubeCornersInAnyOrderTileTheCube) {
    for (uint32_t order = 0; order < 48; ++order) checkLattice({2, 2, 2}, order, 0, 1, 0);
    checkLattice({2, 2, 2}, 5, 3, 1, 0);
}

// Cube corners in five and six dimensions, scaled and shifted, and a 5-D
// box: every in-sphere test is a tie, settled exactly by the
// symbolic rule.
TEST(Delaunay, HighDimensionalCubeCornersTileTheCube) {
    for (uint32_t order : {0u, 1u}) checkLattice({2, 2, 2, 2, 2}, order, 0, 1, 0);
    checkLattice({2, 2, 2, 2, 2}, 2, 1, 0.5, 3);
    checkLattice({2, 2, 2, 2, 2, 2}, 0, 0, 1, 0);
    checkLattice({2, 2, 2, 2, 2}, 4, 0, 0.25, -1e6);
    checkLattice({3, 3, 2, 2, 2}, 1, 0, 1, 0);
    // Spacing and offset 0.1: the points stay on a lattice, the enclosing
    // directions do not.
    checkLattice({2, 2, 2, 2, 2, 2}, 3, 0, 0.1, 0.1);
    checkLattice({3, 3, 2, 2, 2}, 2, 1, 0.1, 0.1);
    checkLattice({3, 2, 2, 2, 2}, 5, 0, 0.3, -0.7);
}

// Which of the Delaunay triangulations of co-spherical points comes out is
// fixed by the tie-break (the insertion order), the same whatever the
// spacing and offset of the points and whichever exact route decides:
// these lists are the rule's, pinned.
TEST(Delaunay, TiesBreakAlikeAtEverySpacingAndOffset) {
    struct Case {
        int32_t d;
        std::vector<int32_t> at;  // integer coordinates
        std::vector<int32_t> simplices;
    };
    const std::vector<Case> cases = {
        {2, {0, 0, 1, 0, 0, 1, 1, 1}, {0, 2, 3, 0, 1, 3}},
        {2,
         {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1, 0, 2, 1, 2, 2, 2},
         {0, 3, 4, 0, 1, 4, 1, 4, 5, 1, 2, 5, 3, 6, 7, 3, 4, 7, 4, 7, 8, 4, 5, 8}},
        {3,
         {0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0, 0, 0, 2, 2, 0, 2, 0, 2, 2, 2, 2, 2, 1, 1, 0},
         {1, 5, 7, 8, 0, 1, 5, 8, 1, 3, 7, 8, 4, 6, 7, 8, 0, 4, 6, 8,
          4, 5, 7, 8, 0, 4, 5, 8, 2, 6, 7, 8, 0, 2, 6, 8, 2, 3, 7, 8}},
    };
    const double transforms[][2] = {{1, 0}, {0.1, 0.1}, {0.3, -0.7}, {0.25, 1e6}, {1e-3, 5e-324}};
    for (const Case& c : cases) {
        const int32_t m = int32_t(c.at.size()) / c.d;
        for (const auto& [scale, offset] : transforms) {
            Points pts(c.at.size());
            for (size_t i = 0; i < pts.size(); ++i) pts[i] = c.at[i] * scale + offset;
            const Triangulated t = triangulate(pts, m, c.d);
            ASSERT_EQ(t.status, 0);
            EXPECT_EQ(t.simplices, c.simplices) << c.d << "-D, " << m << " points, scale " << scale << ", offset "
                                                << offset;
        }
    }
}

// However little room the lists have, the result is the one a roomy
// scratch gives, or 3: the face list's index grows, or gives way to the
// plain list, without changing the order of anything.
TEST(Delaunay, ShortScratchGivesTheSameTriangulationOrOverflow) {
    const Lattice l = makeLattice({2, 2, 2, 2, 2}, 3, 0);
    const int32_t d = l.d;
    const Points pts(l.at.begin(), l.at.end());
    const Triangulated roomy = triangulate(pts, l.m, d);
    ASSERT_EQ(roomy.status, 0);
    int32_t fitted = 0;
    for (size_t cells = 2000; cells < 60000; cells = cells * 5 / 4) {
        const Triangulated t = triangulate(pts, l.m, d, cells);
        if (t.status == 3) continue;
        ASSERT_EQ(t.status, 0) << cells;
        EXPECT_EQ(t.simplices, roomy.simplices) << cells;
        ++fitted;
    }
    EXPECT_GT(fitted, 0);
}

// A point with an infinite or NaN coordinate is left out; the others are
// triangulated as if it were not there.
TEST(Delaunay, PointsWithNonFiniteCoordinatesAreLeftOut) {
    const double inf = INFINITY, nan = NAN;
    const Points finite = {0, 0, 1, 0, 0, 1};
    for (const Points& extra : {Points{inf, 0.5}, Points{-inf, 0}, Points{0.5, nan}, Points{nan, inf}}) {
        Points pts = finite;
        pts.insert(pts.end(), extra.begin(), extra.end());
        const Triangulated t = triangulate(pts, 4, 2);
        ASSERT_EQ(t.status, 0);
        EXPECT_EQ(t.simplices, (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(t.hull, (std::vector<uint8_t>{1, 1, 1, 0}));
    }
    // First, and beside co-spherical points in 3-D.
    Points cube = {inf, 0, 0};
    for (int32_t i = 0; i < 8; ++i) cube.insert(cube.end(), {double(i & 1), double(i >> 1 & 1), double(i >> 2)});
    const Triangulated t = triangulate(cube, 9, 3);
    ASSERT_EQ(t.status, 0);
    EXPECT_GE(t.count, 5);
    for (int32_t v : t.simplices) EXPECT_NE(v, 0);
    EXPECT_EQ(t.hull[0], 0);
}

TEST(Delaunay, GridsTileTheirBoxAtAnyOffsetAndScale) {
    const struct {
        double scale, offset;
    } maps[] = {{1, 0}, {0.25, 1e6}, {3, -7.5}, {1.0 / 1024, 0.5}};
    for (const auto& map : maps)
        for (uint32_t order : {0u, 1u, 2u}) {
            checkLattice({3, 3, 3}, order, 0, map.scale, map.offset);
            checkLattice({4, 4, 3}, order, 2, map.scale, map.offset);
        }
    checkLattice({3, 3, 2, 2}, 0, 0, 1, 0);
    checkLattice({2, 2, 2, 2}, 3, 0, 1, 0);
    checkLattice({5, 4}, 0, 0, 1, 0);
    checkLattice({5, 4}, 9, 1, 0.1, 2);
    checkLattice({6}, 4, 2, 1, 0);
}

// Tensor-product grids off any lattice: uneven spacing, each axis its own
// (as logspace gives), and even spacing rounded (0.3 i - 0.7, as linspace
// gives), whose cells are boxes only nearly alike, so exact ties (corners
// of one box, products of spheres) sit beside near ties. The simplices tile
// the box, none of them flat, and no point lies inside a circumsphere (up
// to rounding).
TEST(Delaunay, UnevenTensorGridsTileTheirBox) {
    const std::vector<double> rounded = {-0.7, 0.3 - 0.7, 0.6 - 0.7, 0.3 * 3 - 0.7, 1.2 - 0.7};
    const std::vector<std::vector<std::vector<double>>> grids = {
        {{0.1, 0.30000000000000004, 0.7, 1.3, 2.1}, {-1, -0.25, 0.6, 3}},
        {{0.1, 0.30000000000000004, 0.7, 1.3, 2.1}, {-1, -0.25, 0.6, 3}, {1e-3, 0.1, 10, 1000}},
        {rounded, rounded, rounded}};
    for (const auto& axes : grids) {
        const int32_t d = int32_t(axes.size());
        SCOPED_TRACE(::testing::Message() << d << "-D, first axis from " << axes[0][0]);
        int32_t m = 1;
        double box = 1;
        for (int32_t k = 0; k < d; ++k) {
            m *= int32_t(axes[k].size());
            box *= axes[k].back() - axes[k].front();
        }
        // Inserted in a scattered order (37 i mod m; 37 is prime to every
        // m here).
        Points pts;
        for (int32_t i = 0; i < m; ++i)
            for (int32_t k = 0, rest = int32_t(37 * int64_t(i) % m); k < d; ++k) {
                pts.push_back(axes[k][size_t(rest) % axes[k].size()]);
                rest /= int32_t(axes[k].size());
            }
        const Triangulated t = triangulate(pts, m, d);
        ASSERT_EQ(t.status, 0);
        double volume = 0;
        for (int32_t s = 0; s < t.count; ++s) {
            const int32_t* v = t.simplices.data() + size_t(s) * (d + 1);
            auto at = [&](int32_t r, int32_t k) { return pts[size_t(v[r]) * d + k] - pts[size_t(v[0]) * d + k]; };
            const double det = d == 2 ? at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0)
                                      : at(1, 0) * (at(2, 1) * at(3, 2) - at(2, 2) * at(3, 1)) -
                                            at(1, 1) * (at(2, 0) * at(3, 2) - at(2, 2) * at(3, 0)) +
                                            at(1, 2) * (at(2, 0) * at(3, 1) - at(2, 1) * at(3, 0));
            ASSERT_GT(std::fabs(det), 1e-9 * box) << "flat simplex " << s;
            volume += std::fabs(det) / (d == 2 ? 2 : 6);
            const double* c = t.centers.data() + size_t(s) * d;
            double r2 = 0;
            for (int32_t k = 0; k < d; ++k) r2 += (pts[size_t(v[0]) * d + k] - c[k]) * (pts[size_t(v[0]) * d + k] - c[k]);
            for (int32_t q = 0; q < m; ++q) {
                double dist2 = 0;
                for (int32_t k = 0; k < d; ++k) dist2 += (pts[size_t(q) * d + k] - c[k]) * (pts[size_t(q) * d + k] - c[k]);
                ASSERT_GE(dist2, r2 * (1 - 1e-9)) << "point " << q << " inside simplex " << s;
            }
        }
        EXPECT_NEAR(volume, box, 1e-12 * box);
    }
}

// A 3 x 3 grid of spacing 1e-300 beside a point at 1e300: the floating-point
// estimates work in the scale of the largest coordinate, where the grid's
// differences would vanish, so its ties must go to the exact route. A
// triangulation of 10 points with 6 on the hull's boundary has 2 * 10 - 2 -
// 6 = 12 triangles, none flat.
TEST(Delaunay, TinyClusterBesideAHugePointTilesTheHull) {
    Points pts;
    for (int32_t i = 0; i < 9; ++i) {
        pts.push_back((i % 3) * 1e-300);
        pts.push_back((i / 3) * 1e-300);
    }
    pts.push_back(1e300);
    pts.push_back(3e299);
    const Triangulated t = triangulate(pts, 10, 2);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(t.count, 12);
    for (int32_t s = 0; s < t.count; ++s) {
        const int32_t* v = t.simplices.data() + size_t(s) * 3;
        auto at = [&](int32_t r, int32_t k) { return (long double)pts[size_t(v[r]) * 2 + k] - pts[size_t(v[0]) * 2 + k]; };
        EXPECT_NE(at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0), 0.0L) << "flat triangle " << s;
    }
}

// Grids of 0 .. n - 1 whose zeros became tiny or subnormal numbers (as the
// residues of a computation do): the in-sphere tests meet coordinates of
// very different sizes, whose products underflow in floating point. The
// simplices still tile the box, none of them flat.
TEST(Delaunay, GridsWithTinyOrSubnormalCoordinatesTileTheirBox) {
    const struct {
        int32_t n, d;
        double zero;
    } grids[] = {{5, 3, 1e-100}, {3, 4, 1e-60}, {4, 3, 4.9406564584124654e-324}, {4, 2, 1e-310}, {3, 3, 1e-300}};
    for (const auto& g : grids) {
        SCOPED_TRACE(::testing::Message() << g.n << "^" << g.d << " with " << g.zero << " for 0");
        int32_t m = 1;
        for (int32_t k = 0; k < g.d; ++k) m *= g.n;
        Points pts;
        for (int32_t i = 0; i < m; ++i)
            for (int32_t k = 0, code = i; k < g.d; ++k, code /= g.n) pts.push_back(code % g.n == 0 ? g.zero : code % g.n);
        checkTriangulation(pts, m, g.d);
    }
}

TEST(Delaunay, CosphericalPolyhedraTileTheirHull) {
    const double phi = (1 + std::sqrt(5.0)) / 2;
    Points octahedron = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    Points icosahedron;
    for (double a : {-1.0, 1.0})
        for (double b : {-phi, phi}) {
            const double p[3][3] = {{0, a, b}, {a, b, 0}, {b, 0, a}};
            for (const auto& row : p) icosahedron.insert(icosahedron.end(), row, row + 3);
        }
    // A regular 12-gon on the unit circle, and one of radius 5 through
    // integer points with its center.
    Points polygon, integerCircle = {3, 4, 4, 3, 5, 0, 4, -3, 3, -4, 0, -5, -3, -4, -4, -3, -5, 0, -4, 3, -3, 4, 0, 5};
    for (int32_t k = 0; k < 12; ++k) {
        polygon.push_back(std::cos(k * 3.141592653589793 / 6));
        polygon.push_back(std::sin(k * 3.141592653589793 / 6));
    }
    checkTriangulation(octahedron, 6, 3);
    Points centered = octahedron;
    centered.insert(centered.end(), {0, 0, 0});
    checkTriangulation(centered, 7, 3);
    checkTriangulation(icosahedron, 12, 3);
    checkTriangulation(polygon, 12, 2);
    integerCircle.insert(integerCircle.end(), {0, 0});
    checkTriangulation(integerCircle, 13, 2);
    // The 12-gon is tiled by 10 triangles.
    EXPECT_EQ(triangulate(polygon, 12, 2).count, 10);
}

TEST(Delaunay, PointsInALowerDimensionMakeNoSimplexAndAreAllOnTheHull) {
    const Points plane = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5, 0.5, 0, 3, 2, 0};
    const Points line = {0, 0, 1, 1, 2, 2, 0.5, 0.5};
    for (const auto& [pts, m, d] : {std::tuple(plane, 6, 3), std::tuple(line, 4, 2)}) {
        const Triangulated t = triangulate(pts, m, d);
        ASSERT_EQ(t.status, 0);
        EXPECT_EQ(t.count, 0);
        for (int32_t i = 0; i < m; ++i) EXPECT_EQ(t.hull[i], 1) << i;
    }
}

// Andrew's monotone chain: the hull vertices of planar points, an
// independent witness for the 2-D hull flags.
std::set<int32_t> planarHull(const Points& p, int32_t m) {
    std::vector<int32_t> order(m);
    for (int32_t i = 0; i < m; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return p[2 * a] != p[2 * b] ? p[2 * a] < p[2 * b] : p[2 * a + 1] < p[2 * b + 1];
    });
    auto cross = [&](int32_t o, int32_t a, int32_t b) {
        return (p[2 * a] - p[2 * o]) * (p[2 * b + 1] - p[2 * o + 1]) -
               (p[2 * a + 1] - p[2 * o + 1]) * (p[2 * b] - p[2 * o]);
    };
    std::vector<int32_t> h;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t start = h.size();
        for (int32_t i : order) {
            while (h.size() >= start + 2 && cross(h[h.size() - 2], h.back(), i) <= 0) h.pop_back();
            h.push_back(i);
        }
        h.pop_back();
        std::reverse(order.begin(), order.end());
    }
    return {h.begin(), h.end()};
}

TEST(Delaunay, PlanarHullFlagsMatchTheMonotoneChain) {
    for (uint32_t seed : {4u, 5u, 6u, 7u}) {
        const Points pts = randomPoints(60, 2, seed);
        const Triangulated t = triangulate(pts, 60, 2);
        ASSERT_EQ(t.status, 0);
        const std::set<int32_t> hull = planarHull(pts, 60);
        for (int32_t i = 0; i < 60; ++i) EXPECT_EQ(t.hull[i] != 0, hull.count(i) == 1) << seed << " " << i;
    }
}

TEST(Delaunay, RepeatedPointMakesNoSimplexAndShortScratchIsOverflow) {
    Points pts = {0, 0, 1, 0, 0, 1, 1, 0, 0.3, 0.4};  // point 4 repeats point 2
    const Triangulated t = triangulate(pts, 5, 2);
    ASSERT_EQ(t.status, 0);
    for (int32_t v : t.simplices) EXPECT_NE(v, 3);
    EXPECT_EQ(t.count, 3);
    // Room for m + d simplices only: the insertion runs out of room.
    const int64_t solver = 8 * (9 * 2 / 2 + 4 * 2 + 1) + 8;
    const size_t cells = size_t((solver + 7 * 44 + 7) / 8);
    EXPECT_EQ(triangulate(pts, 5, 2, cells).status, 3);
    EXPECT_EQ(triangulate(pts, 5, 2, cells - 6).status, 3);
}

TEST(Delaunay, CircumcentersAreEquidistantFromTheVertices) {
    for (int32_t d = 1; d <= 6; ++d) {
        const Points pts = randomPoints(d + 1, d, uint32_t(d));
        std::vector<int32_t> verts(d + 1);
        for (int32_t i = 0; i <= d; ++i) verts[i] = i;
        std::vector<double> scratch(size_t(circumsphereScratchCells(d))), center(d);
        double r2 = 0;
        computeCircumsphere(pts.data(), d, verts.data(), center.data(), &r2, scratch.data());
        for (int32_t i = 0; i <= d; ++i) {
            double s = 0;
            for (int32_t k = 0; k < d; ++k) {
                const double diff = pts[size_t(i) * d + k] - center[k];
                s += diff * diff;
            }
            EXPECT_NEAR(s, r2, 1e-10 * r2) << d << " " << i;
        }
    }
}

TEST(PointLocation, BarycentricCoordinatesRebuildTheQueryAndTheFirstSimplexWins) {
    const int32_t m = 30, d = 2, w = 3;
    const Points pts = randomPoints(m, d, 21);
    const Triangulated t = triangulate(pts, m, d);
    ASSERT_EQ(t.status, 0);
    // Random queries, and every data point (most are shared vertices).
    Points q = randomPoints(200, d, 22);
    q.insert(q.end(), pts.begin(), pts.end());
    const int64_t nq = int64_t(q.size()) / d;
    std::vector<int32_t> found(nq);
    std::vector<double> bary(size_t(nq) * w), work(size_t(locateWorkCells(d)));
    ASSERT_TRUE(locatePoints(pts.data(), d, t.simplices.data(), t.count, q.data(), nq, found.data(), bary.data(),
                             work.data()));
    for (int64_t k = 0; k < nq; ++k) {
        if (found[k] < 0) continue;
        const int32_t* v = t.simplices.data() + size_t(found[k]) * w;
        double sum = 0, x = 0, y = 0;
        for (int32_t i = 0; i < w; ++i) {
            const double l = bary[size_t(k) * w + i];
            EXPECT_GE(l, -1e-12);
            EXPECT_LE(l, 1 + 1e-12);
            sum += l;
            x += l * pts[2 * size_t(v[i])];
            y += l * pts[2 * size_t(v[i]) + 1];
        }
        EXPECT_NEAR(sum, 1, 1e-12);
        EXPECT_NEAR(x, q[2 * k], 1e-12);
        EXPECT_NEAR(y, q[2 * k + 1], 1e-12);
    }
    // Each data point lies in the first simplex that has it as a vertex,
    // however its coordinates there round.
    for (int32_t i = 0; i < m; ++i) {
        int32_t first = -1;
        for (int32_t s = 0; s < t.count && first < 0; ++s)
            for (int32_t j = 0; j < w; ++j)
                if (t.simplices[size_t(s) * w + j] == i) first = s;
        EXPECT_EQ(found[200 + i], first) << "point " << i;
    }
    // The tiled area holds exactly the queries found: inside the hull.
    int32_t inside = 0;
    for (int64_t k = 0; k < 200; ++k) inside += found[k] >= 0;
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, 200);
}

TEST(PointLocation, SingularSimplexContainsNothing) {
    const Points pts = {0, 0, 1, 1, 2, 2, 0, 1};
    const std::vector<int32_t> simplices = {0, 1, 2, 0, 1, 3};  // a flat one first
    const Points q = {1, 1, 0.2, 0.5};
    std::vector<int32_t> found(2);
    std::vector<double> bary(6), work(size_t(locateWorkCells(2)));
    ASSERT_TRUE(locatePoints(pts.data(), 2, simplices.data(), 2, q.data(), 2, found.data(), bary.data(), work.data()));
    EXPECT_EQ(found[0], 1);
    EXPECT_EQ(found[1], 1);
}

// Point location far from the origin and with small spacing: the Kuhn
// triangulation of a jittered grid (every cell cut into d! simplices along
// its main diagonal) at an offset. Every grid point lies in the first
// simplex that has it as a vertex, with that vertex's unit vector as
// coordinates; midpoints of inner edges and random interior points are
// found, their coordinates rebuilding them to 1e-12 of the spacing; points
// with an infinite or NaN coordinate are not found.
TEST(PointLocation, GridPointsInnerEdgesAndInteriorAreFoundAtAnyOffset) {
    struct Case {
        int32_t d;
        double offset[3];
        double spacing;
    };
    const Case cases[] = {
        {2, {0, 0}, 1},          {2, {1e6, 1e6}, 1},          {2, {5e5, 5e6}, 300},  {2, {-1e9, -1e9}, 1},
        {2, {1e12, 1e12}, 1},    {2, {1e6, 1e6}, 1e-3},       {3, {0, 0, 0}, 1},     {3, {1e6, 1e6, 1e6}, 1},
        {3, {5e5, 5e6, 100}, 3}, {3, {-1e9, -1e9, -1e9}, 1}, {3, {1e12, 1e12, 1e12}, 1}, {3, {1e6, 1e6, 1e6}, 1e-3},
    };
    for (const Case& c : cases) {
        const int32_t d = c.d, w = d + 1, side = 3, m = d == 2 ? 9 : 27;
        const Points jitter = randomPoints(m, d, uint32_t(40 + d));
        Points pts(size_t(m) * d);
        auto index = [&](const int32_t* at) { return at[0] + side * (at[1] + (d == 3 ? side * at[2] : 0)); };
        for (int32_t i = 0; i < m; ++i) {
            const int32_t at[3] = {i % side, i / side % side, i / side / side};
            for (int32_t k = 0; k < d; ++k)
                pts[size_t(i) * d + k] = c.offset[k] + c.spacing * (at[k] + 0.0125 * jitter[size_t(i) * d + k]);
        }
        std::vector<int32_t> simplices;
        std::vector<int32_t> axes(d);
        for (int32_t cell = 0; cell < (d == 2 ? 4 : 8); ++cell) {
            const int32_t corner[3] = {cell % 2, cell / 2 % 2, cell / 4};
            for (int32_t k = 0; k < d; ++k) axes[k] = k;
            do {
                int32_t at[3] = {corner[0], corner[1], corner[2]};
                simplices.push_back(index(at));
                for (int32_t k = 0; k < d; ++k) {
                    ++at[axes[k]];
                    simplices.push_back(index(at));
                }
            } while (std::next_permutation(axes.begin(), axes.end()));
        }
        const int32_t t = int32_t(simplices.size()) / w;
        // Queries: the grid points, inner edge midpoints, random interior
        // points (convex combinations in each simplex), non-finite points.
        Points q = pts;
        std::vector<std::pair<int32_t, int32_t>> inner;
        for (int32_t s = 0; s < t; ++s)
            for (int32_t i = 0; i < w; ++i)
                for (int32_t j = i + 1; j < w; ++j) {
                    const int32_t a = simplices[size_t(s) * w + i], b = simplices[size_t(s) * w + j];
                    bool outer = false;  // both ends on one outer face of the grid
                    for (int32_t k = 0; k < d; ++k) {
                        const int32_t ak = a / (k == 0 ? 1 : k == 1 ? side : side * side) % side;
                        const int32_t bk = b / (k == 0 ? 1 : k == 1 ? side : side * side) % side;
                        outer = outer || (ak == bk && ak != 1);
                    }
                    if (!outer && std::find(inner.begin(), inner.end(), std::make_pair(a, b)) == inner.end())
                        inner.emplace_back(a, b);
                }
        for (const auto& [a, b] : inner)
            for (int32_t k = 0; k < d; ++k) q.push_back((pts[size_t(a) * d + k] + pts[size_t(b) * d + k]) / 2);
        const Points mix = randomPoints(t, w, uint32_t(50 + d));
        for (int32_t s = 0; s < t; ++s) {
            double total = 0;
            for (int32_t i = 0; i < w; ++i) total += mix[size_t(s) * w + i] + 1.5;
            for (int32_t k = 0; k < d; ++k) {
                double x = 0;
                for (int32_t i = 0; i < w; ++i)
                    x += (mix[size_t(s) * w + i] + 1.5) / total * pts[size_t(simplices[size_t(s) * w + i]) * d + k];
                q.push_back(x);
            }
        }
        const int64_t finite = int64_t(q.size()) / d;
        const double inf = std::numeric_limits<double>::infinity();
        for (const double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf})
            for (int32_t k = 0; k < d; ++k) q.push_back(k == 0 ? bad : c.offset[k] + c.spacing);
        const int64_t nq = int64_t(q.size()) / d;
        std::vector<int32_t> found(nq);
        std::vector<double> bary(size_t(nq) * w), work(size_t(locateWorkCells(d)));
        ASSERT_TRUE(locatePoints(pts.data(), d, simplices.data(), t, q.data(), nq, found.data(), bary.data(),
                                 work.data()));
        const std::string where = std::to_string(d) + "-D at " + std::to_string(c.offset[0]) + ", spacing " +
                                  std::to_string(c.spacing);
        for (int32_t i = 0; i < m; ++i) {
            int32_t first = -1, slot = -1;
            for (int32_t s = 0; s < t && first < 0; ++s)
                for (int32_t j = 0; j < w; ++j)
                    if (simplices[size_t(s) * w + j] == i) first = s, slot = j;
            EXPECT_EQ(found[i], first) << where << ", grid point " << i;
            for (int32_t j = 0; j < w; ++j) EXPECT_EQ(bary[size_t(i) * w + j], j == slot ? 1 : 0) << where;
        }
        for (int64_t k = m; k < finite; ++k) {
            if (found[k] < 0) {
                ADD_FAILURE() << where << ", query " << k << " not found";
                continue;
            }
            // The coordinates rebuild the query relative to the first vertex.
            const int32_t* v = simplices.data() + size_t(found[k]) * w;
            const double* origin = &pts[size_t(v[0]) * d];
            double sum = 0;
            for (int32_t j = 0; j < w; ++j) {
                const double l = bary[size_t(k) * w + j];
                EXPECT_GE(l, -1e-12) << where;
                EXPECT_LE(l, 1 + 1e-12) << where;
                sum += l;
            }
            EXPECT_NEAR(sum, 1, 1e-12) << where;
            for (int32_t r = 0; r < d; ++r) {
                double x = 0;
                for (int32_t j = 1; j < w; ++j) x += bary[size_t(k) * w + j] * (pts[size_t(v[j]) * d + r] - origin[r]);
                EXPECT_NEAR(x, q[size_t(k) * d + r] - origin[r], 1e-12 * c.spacing) << where << ", query " << k;
            }
        }
        for (int64_t k = finite; k < nq; ++k) EXPECT_EQ(found[k], -1) << where;
    }
}

// A point exactly on the face two simplices share goes to the first of
// them, however thin either is: the face's vertices are placed around the
// point so that it lies on the face in exact arithmetic (f2 = 2 q - f1 in
// two dimensions; in three, q is the midpoint of f1 and the midpoint of f2
// and f3), checked by error-free sums.
TEST(PointLocation, PointOnASharedFaceGoesToTheFirstSimplexEvenForSlivers) {
    struct Case {
        int32_t d;
        double offset, spacing, lowerHeight, upperHeight;
    };
    const Case cases[] = {
        {2, 0, 1, 1, 1},         {2, 0, 1, 1e-9, 1},       {2, 0, 1, 1e-9, 1e-10}, {2, 1e6, 1e-3, 1e-4, 1},
        {2, 1e6, 1, 1e-7, 1e-8}, {2, 1e12, 1, 1e-1, 1e-2}, {3, 0, 1, 1, 1},        {3, 0, 1, 1e-9, 1e-10},
        {3, 1e6, 1e-3, 1e-4, 1}, {3, 1e6, 1, 1e-7, 1e-8}, {3, -1e9, 1, 1e-4, 1e-5},
    };
    auto exactSum = [](double a, double b, double* s) {
        *s = a + b;
        const double bv = *s - a, av = *s - bv;
        return (a - av) + (b - bv) == 0;
    };
    for (const Case& c : cases) {
        const int32_t d = c.d, w = d + 1;
        const Points r = randomPoints(4, d, uint32_t(60 + d));
        // Rows: the apexes 0 (lower) and 1 (upper), the face 2 .. d + 1.
        Points pts(size_t(d + 2) * d), q(d);
        for (int32_t k = 0; k < d; ++k) q[k] = c.offset + c.spacing * (0.5 + 0.1 * r[k]);
        bool exact = true;
        double* f1 = &pts[size_t(2) * d];
        double* f2 = f1 + d;
        for (int32_t k = 0; k < d; ++k) f1[k] = q[k] + c.spacing * (k == 0 ? 0.7 : 0.3 * r[d + k]);
        if (d == 2) {
            for (int32_t k = 0; k < d; ++k) {
                double s = 0;
                f2[k] = 2 * q[k] - f1[k];
                exact = exact && exactSum(f1[k], f2[k], &s) && s == 2 * q[k];
            }
        } else {
            double* f3 = f2 + d;
            for (int32_t k = 0; k < d; ++k) {
                const double mid = 2 * q[k] - f1[k];
                f2[k] = mid + c.spacing * (k == 1 ? 0.6 : 0.2 * r[2 * d + k]);
                f3[k] = 2 * mid - f2[k];
                double s = 0, t = 0;
                exact = exact && exactSum(f1[k], mid, &s) && s == 2 * q[k] && exactSum(f2[k], f3[k], &t) &&
                        t == 2 * mid;
            }
        }
        ASSERT_TRUE(exact) << d << "-D at " << c.offset;
        // The apexes on either side of the face, over points of the face
        // between q and f1, at the given heights (in units of the spacing).
        double normal[3] = {0, 0, 0};
        if (d == 2) {
            normal[0] = -(f2[1] - f1[1]);
            normal[1] = f2[0] - f1[0];
        } else {
            const double* f3 = f2 + d;
            const double u[3] = {f2[0] - f1[0], f2[1] - f1[1], f2[2] - f1[2]};
            const double v[3] = {f3[0] - f1[0], f3[1] - f1[1], f3[2] - f1[2]};
            normal[0] = u[1] * v[2] - u[2] * v[1];
            normal[1] = u[2] * v[0] - u[0] * v[2];
            normal[2] = u[0] * v[1] - u[1] * v[0];
        }
        const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (int32_t k = 0; k < d; ++k) {
            const double along = f1[k] - q[k], up = c.spacing * normal[k] / length;
            pts[k] = q[k] + 0.1 * (r[3 * d] + 1) * along + c.lowerHeight * up;
            pts[size_t(d) + k] = q[k] - 0.1 * (r[3 * d + 1] + 1) * along - c.upperHeight * up;
        }
        // The lower simplex lists its apex first, the upper one last.
        std::vector<int32_t> simplices = {0};
        for (int32_t i = 2; i < d + 2; ++i) simplices.push_back(i);
        for (int32_t i = 2; i < d + 2; ++i) simplices.push_back(i);
        simplices.push_back(1);
        std::vector<int32_t> found(1);
        std::vector<double> bary(w), work(size_t(locateWorkCells(d)));
        ASSERT_TRUE(locatePoints(pts.data(), d, simplices.data(), 2, q.data(), 1, found.data(), bary.data(),
                                 work.data()));
        EXPECT_EQ(found[0], 0) << d << "-D at " << c.offset << ", heights " << c.lowerHeight << " "
                               << c.upperHeight;
        EXPECT_NEAR(bary[0], 0, 1e-12);
    }
}

// The built-ins on a data stack that holds the points but not the
// triangulation: 3, with the argument left as it came, both when the
// capacity check fails at once and when the lists fill up midway.
TEST(GeometryBuiltins, ShortDataStackGivesOverflowWithTheArgumentIntact) {
    const int32_t m = 200, d = 2;
    const Points pts = randomPoints(m, d, 31);
    for (const int64_t spare : {int64_t{0}, int64_t{m + d} * 44}) {
        testing::Block block(1024 * 1024);
        EngineContext* ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        int64_t bytes = 0;
        getFreeDataSpace(ctx, &bytes, nullptr);
        // Free bytes after the filler and the points: the extension, the
        // solver's share and `spare` bytes of lists.
        const int64_t keep = int64_t(m + d + 1) * d * 8 + 8 * (9 * d / 2 + 4 * d + 1) + 8 + spare + 8;
        const int64_t filler = (bytes - keep) / 8 - int64_t(m) * d - 64;
        ASSERT_GT(filler, 0);
        double *fill = nullptr, *x = nullptr;
        ASSERT_EQ(pushMatrix(ctx, 1, int32_t(filler), &fill, nullptr), kOk);
        ASSERT_EQ(pushMatrix(ctx, m, d, &x, nullptr), kOk);
        std::copy(pts.begin(), pts.end(), x);
        for (auto f : {builtinDelaunayn, builtinVoronoin}) {
            EXPECT_EQ(f(ctx, 1, 2, 0), kDataOverflow) << spare;
            const testing::V top = testing::readV(ctx, 0);
            EXPECT_EQ(top.dims, (std::vector<int32_t>{m, d}));
            EXPECT_EQ(top.re, pts);
        }
    }
}

// The same up to ten dimensions, where the exact tests work in the scratch
// locateWorkCells sets aside: q = f1 / 2 + f2 / 4 + ... + 2 f_d / 2^d on the
// face (each f_j = 2 m_j - f_(j-1) checked exact), a thin first simplex
// and a second one across the face, both at 1e6.
TEST(PointLocation, PointOnAFaceOfAThinSimplexIsFoundUpToTenDimensions) {
    for (const int32_t d : {4, 6, 8, 10}) {
        const int32_t w = d + 1;
        const Points r = randomPoints(d + 2, d, uint32_t(70 + d));
        // Rows: the apexes 0 (first simplex) and 1 (second), the face.
        Points pts(size_t(d + 2) * d), q(d), mid(d);
        for (int32_t k = 0; k < d; ++k) q[k] = mid[k] = 1e6 + 0.1 * r[k];
        for (int32_t j = 0; j < d; ++j) {
            double* f = &pts[size_t(2 + j) * d];
            for (int32_t k = 0; k < d; ++k) {
                if (j == d - 1) {
                    f[k] = mid[k];
                    continue;
                }
                f[k] = mid[k] + r[size_t(j + 1) * d + k] - 1;
                const double next = 2 * mid[k] - f[k];
                ASSERT_EQ(next - mid[k], mid[k] - f[k]) << d;  // both differences exact
                mid[k] = next;
            }
        }
        const double* f1 = &pts[size_t(2) * d];
        for (int32_t k = 0; k < d; ++k) {
            const double away = r[size_t(d + 1) * d + k] - 1;
            pts[k] = f1[k] + 1e-6 * away;
            pts[size_t(d) + k] = f1[k] - away;
        }
        std::vector<int32_t> simplices = {0};
        for (int32_t i = 2; i < d + 2; ++i) simplices.push_back(i);
        simplices.push_back(1);
        for (int32_t i = 2; i < d + 2; ++i) simplices.push_back(i);
        std::vector<int32_t> found(1);
        std::vector<double> bary(w), work(size_t(locateWorkCells(d)));
        ASSERT_TRUE(locatePoints(pts.data(), d, simplices.data(), 2, q.data(), 1, found.data(), bary.data(),
                                 work.data()));
        EXPECT_EQ(found[0], 0) << d << " dimensions";
        EXPECT_EQ(bary[0], 0) << d << " dimensions";
    }
}

// Thin simplices (vertices clustered within 2^-20 beside others at unit
// distance), at offsets from the origin, asked at points whose barycentric
// coordinates are short dyadic numbers: every vertex and query coordinate
// is exact, so the coordinates are known exactly. They come back to within
// rounding, on a face (a coordinate 0) and inside.
TEST(PointLocation, ThinSimplicesGiveExactCoordinatesToFullPrecision) {
    constexpr double e = 0x1p-20;
    struct Case {
        const char* what;
        int32_t d;
        std::vector<double> shape;   // d + 1 vertices of d coordinates, before the offset
        std::vector<double> lambda;  // d + 1 coordinates
    };
    const std::vector<Case> cases = {
        {"4-D, three vertices in a cluster",
         4,
         {0.875, 0.125, 0.75, 0.25, 0, 0, 0, 0, e, 0.25 * e, 0.75 * e, 0.125 * e, 0.375 * e, 0.875 * e, 0.125 * e,
          0.5 * e, 0.25, 0.875, 0.625, 0.75},
         {0, 0.5, 0.125, 0.125, 0.25}},
        {"4-D, inside", 4, {}, {0.125, 0.25, 0.25, 0.125, 0.25}},
        {"3-D sliver",
         3,
         {0, 0, 0, 1, 0, 0, 0.5, 0.75, 0, 0.5, 0.25, e},
         {0.25, 0.25, 0.25, 0.25}},
        {"3-D sliver, on a face", 3, {}, {0.5, 0.125, 0.375, 0}},
        {"3-D, two vertices in a cluster",
         3,
         {0.5, 0.5, 0.5, 0.5 + e, 0.5, 0.5 - e, 0, 1, 0.25, 1, 0.125, 0.75},
         {0.375, 0.125, 0.25, 0.25}},
        {"2-D needle", 2, {0, 0, 1, e, 1, 0.5 * e}, {0.25, 0.5, 0.25}},
    };
    std::vector<double> shape;
    for (const Case& c : cases) {
        if (!c.shape.empty()) shape = c.shape;
        const int32_t d = c.d, w = d + 1;
        for (const double offset : {0.0, 1e6, -3e7}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", offset " << offset);
            Points pts(size_t(w) * d), q(d);
            for (int32_t k = 0; k < d; ++k) {
                double sum = 0;
                for (int32_t j = 0; j < w; ++j) {
                    pts[size_t(j) * d + k] = offset + shape[size_t(j) * d + k];
                    ASSERT_EQ(pts[size_t(j) * d + k] - offset, shape[size_t(j) * d + k]);
                    sum += c.lambda[j] * shape[size_t(j) * d + k];
                }
                q[k] = offset + sum;
                ASSERT_EQ(q[k] - offset, sum);  // the query is the exact combination
            }
            std::vector<int32_t> simplex(w), found(1);
            for (int32_t j = 0; j < w; ++j) simplex[j] = j;
            std::vector<double> bary(w), work(size_t(locateWorkCells(d)));
            ASSERT_TRUE(locatePoints(pts.data(), d, simplex.data(), 1, q.data(), 1, found.data(), bary.data(),
                                     work.data()));
            ASSERT_EQ(found[0], 0);
            for (int32_t j = 0; j < w; ++j) EXPECT_NEAR(bary[j], c.lambda[j], 1e-15) << "coordinate " << j;
        }
    }
}

// griddata of 200 random points spread over 1000 at (5e5, 5e6), asked at
// its own points, gives back the data values themselves, as it does at
// the origin.
TEST(GeometryBuiltins, GriddataAtItsOwnPointsGivesTheDataFarFromTheOrigin) {
    const int32_t m = 200;
    const Points r = randomPoints(m, 2, 71);
    for (const double shift : {0.0, 1.0}) {
        testing::Block block(4 * 1024 * 1024);
        EngineContext* ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        testing::V x = testing::M(m, 1, {}), y = x, z = x;
        for (int32_t i = 0; i < m; ++i) {
            x.re.push_back(shift * 5e5 + 250 * (r[2 * size_t(i)] + 1));
            y.re.push_back(shift * 5e6 + 250 * (r[2 * size_t(i) + 1] + 1));
            z.re.push_back(std::sin(r[2 * size_t(i)] * 3) + r[2 * size_t(i) + 1]);
        }
        for (const testing::V& v : {x, y, z, x, y}) ASSERT_EQ(testing::pushV(ctx, v), kOk);
        ASSERT_EQ(builtinPlanarSearch(ctx, 5, 1, kSelectGriddata), kOk);
        const testing::V g = testing::readV(ctx, 0);
        ASSERT_EQ(g.re.size(), size_t(m));
        int32_t nan = 0;
        for (int32_t i = 0; i < m; ++i) nan += std::isnan(g.re[i]);
        EXPECT_EQ(nan, 0) << "shift " << shift;
        EXPECT_EQ(g.re, z.re) << "shift " << shift;
    }
}

TEST(GeometryBuiltins, TwoOutputPointLocationGivesZeroAndNaNRowsOutside) {
    testing::Block block(1024 * 1024);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    using testing::M;
    const int32_t base = ctx->descTop;
    ASSERT_EQ(testing::pushV(ctx, M(4, 2, {0, 0, 1, 0, 0, 1, 1, 1})), kOk);
    ASSERT_EQ(testing::pushV(ctx, M(2, 3, {1, 2, 3, 2, 3, 4})), kOk);
    ASSERT_EQ(testing::pushV(ctx, M(3, 2, {0.25, 0.25, 2, 2, 1, 0})), kOk);
    ASSERT_EQ(builtinTsearchn(ctx, 3, 2, 0), kOk);
    const testing::V idx = testing::readV(ctx, 0), bary = testing::readV(ctx, 1);
    EXPECT_EQ(idx.cls, "int32");
    EXPECT_EQ(idx.re, (std::vector<double>{1, 0, 1}));
    ASSERT_EQ(bary.dims, (std::vector<int32_t>{3, 3}));
    EXPECT_DOUBLE_EQ(bary.re[0], 0.5);
    EXPECT_DOUBLE_EQ(bary.re[1], 0.25);
    EXPECT_DOUBLE_EQ(bary.re[2], 0.25);
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(std::isnan(bary.re[i]));
    EXPECT_EQ(bary.re[6], 0);
    EXPECT_EQ(bary.re[7], 1);
    EXPECT_EQ(bary.re[8], 0);
    EXPECT_EQ(ctx->descTop - base, 6);
}

}  // namespace
}  // namespace kvx
