// Circumspheres, Delaunay triangulation by incremental insertion, and the
// angular order of planar Voronoi cells (point location: point_location.cpp).
#include "lib/numerics/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/context/status.h"
#include "engine/values/sort.h"
#include "engine/vm/exec_errors.h"
#include "lib/linalg/svd.h"
#include "lib/numerics/dyadic_determinant.h"
#include "lib/numerics/exact_predicates.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/split_determinant.h"

namespace kvx {

namespace {

using Idx = int64_t;

// 5000 x 2^-52: the relative size below which a singular value counts as 0.
constexpr double kSingularCut = 1.1102230246251565e-12;
// Dimensions beyond this cannot fit any block (their solver scratch alone
// exceeds 2^31 bytes); refusing them early keeps the sizes below in range.
constexpr int32_t kMaxDimensions = 1 << 12;

int64_t roundUp8(int64_t bytes) { return (bytes + 7) / 8 * 8; }

// Doubles set aside for the circumsphere solver: its matrix with the right
// side, V with the singular values and the work cells. circumsphereScratch-
// Cells never exceeds this by more than the one cell the capacity keeps.
int64_t solverCells(int32_t d) {
    const Idx dd = d;
    return (dd + 1) * (dd + 1) * dd / 2 + (dd + 2) * dd + dd / 2;
}

}  // namespace

int64_t circumsphereScratchCells(int32_t d) {
    const Idx rows = Idx(d) * (d + 1) / 2;
    return rows * d + rows + Idx(d) * d + d + svdRealWorkCells(d);
}

void computeCircumsphere(const double* points, int32_t d, const int32_t* vertices, double* center, double* radius2,
                         double* scratch) {
    const Idx rows = Idx(d) * (d + 1) / 2;
    double* a = scratch;
    double* b = a + rows * d;
    double* v = b + rows;
    double* w = v + Idx(d) * d;
    double* work = w + d;
    Idx row = 0;
    for (int32_t i = 0; i <= d; ++i) {
        const double* pi = points + Idx(vertices[i]) * d;
        for (int32_t j = i + 1; j <= d; ++j) {
            const double* pj = points + Idx(vertices[j]) * d;
            double rhs = 0;
            for (int32_t k = 0; k < d; ++k) {
                const double diff = pi[k] - pj[k];
                a[row * d + k] = diff;
                rhs += diff * (pi[k] + pj[k]);  // |P_i|^2 - |P_j|^2, without the cancellation
            }
            b[row] = rhs / 2;
            ++row;
        }
    }
    computeSvdReal(d, a, int32_t(rows), w, v, work);
    double sigmaMax = 0;
    for (int32_t k = 0; k < d; ++k) sigmaMax = std::max(sigmaMax, w[k]);
    const double cut = d * (d * sigmaMax) * kSingularCut;
    // t = Sigma^+ U^T b in the work cells, then z = V t.
    double* t = work;
    for (int32_t k = 0; k < d; ++k) {
        if (!(w[k] > cut)) {
            t[k] = 0;
            continue;
        }
        double s = 0;
        for (Idx r = 0; r < rows; ++r) s += a[r * d + k] * b[r];
        t[k] = s / w[k];
    }
    for (int32_t i = 0; i < d; ++i) {
        double s = 0;
        for (int32_t k = 0; k < d; ++k) s += v[Idx(i) * d + k] * t[k];
        center[i] = s;
    }
    if (radius2) {
        const double* p0 = points + Idx(vertices[0]) * d;
        double r2 = 0;
        for (int32_t k = 0; k < d; ++k) r2 += (center[k] - p0[k]) * (center[k] - p0[k]);
        *radius2 = r2;
    }
}

int64_t delaunayCapacity(int64_t bytes, int32_t d) {
    if (d < 1 || d > kMaxDimensions) return 0;
    const int64_t room = bytes - 8 * solverCells(d) - 8;
    return room < 0 ? 0 : room / (16 * int64_t{d} + 12);
}

namespace {

// Triangulations of up to this many dimensions decide their in-sphere tests
// exactly (determinants of order d + 1 and d + 2 stay within the exact
// kernels' reach); beyond it they keep the floating-point circumsphere test.
constexpr int32_t kMaxExactDimensions = kMaxPredicateOrder - 2;
constexpr double kUnitRoundoff = 0x1p-53;

// A unit g 2^e of a lattice (g odd, below 2^53): g, 1/g and 2^-e.
struct LatticeUnit {
    double factor = 1;
    double inverse = 1;
    double up = 1;
};

// The simplex and face lists of a triangulation in its scratch:
// [solver | centers | radii | vertices | faces], each list `capacity` long.
//
// Exact mode. The enclosing vertices stand for points lambda b_j far out
// along directions b_j (rows m .. m + d of the points hold the b_j), lambda
// larger than any finite bound, and the in-sphere test is the exact sign of
// its determinant as lambda grows. Ties (co-spherical points) are broken as
// if each point's lifted height |x|^2 were lowered by eps^(1 + its insertion
// rank), eps infinitesimal, the same rule for every simplex: the result is a
// Delaunay triangulation of the points' convex hull, every simplex of
// positive volume. A later copy of a point lies above the earlier one and
// conflicts with no simplex. Per simplex, the center slot holds a quick
// witness and the radius slot a bound that goes with it: for a simplex of
// points, a circumcenter and the radius plus twice the circumcenter's error
// (the circumcenters the results report are computed at the end); for a
// simplex with enclosing vertices, the normal of a plane through its first
// point beyond which points conflict with it, and the normal's error. +inf
// when the test must always be exact. A witness comes with the sign of the
// simplex's orientation det [x_i 1] (lambda b_j for an enclosing vertex),
// which its making settles: it is the radius slot's sign.
class Triangulation {
public:
    Triangulation(double* points, int32_t m, int32_t d, void* scratch, int64_t bytes, int64_t capacity)
        : points_(points), m_(m), d_(d), capacity_(capacity), end_(static_cast<char*>(scratch) + bytes) {
        solver_ = static_cast<double*>(scratch);
        centers_ = solver_ + solverCells(d) + 1;
        radii_ = centers_ + capacity * d;
        vertices_ = reinterpret_cast<int32_t*>(radii_ + capacity);
        faces_ = vertices_ + capacity * (d + 1);
        exact_ = d <= kMaxExactDimensions;
    }

    // Whether point i has finite coordinates: a point with an infinite or
    // NaN coordinate is left out (it makes no simplex and is no hull point)
    // and takes no part in the enclosing simplex's size.
    bool finite(Idx i) const {
        const double* x = points_ + i * d_;
        return std::all_of(x, x + d_, [](double v) { return std::isfinite(v); });
    }

    // The ranges lo[k] .. hi[k] of the coordinates over the finite points
    // (0 .. 0 when there are none), in one pass over the points.
    void coordinateRanges(double* lo, double* hi) const {
        bool any = false;
        std::fill(lo, lo + d_, 0.0);
        std::fill(hi, hi + d_, 0.0);
        for (Idx i = 0; i < m_; ++i) {
            if (!finite(i)) continue;
            const double* x = points_ + i * d_;
            for (int32_t k = 0; k < d_; ++k) {
                lo[k] = any ? std::min(lo[k], x[k]) : x[k];
                hi[k] = any ? std::max(hi[k], x[k]) : x[k];
            }
            any = true;
        }
    }

    // The enclosing simplex. Exact mode: the directions of its vertices,
    // shaped like the finite simplex below with each coordinate's range
    // (a zero range counting as the largest one). Otherwise the corner
    // (lo', ..., lo') and one vertex far out along each axis, lo' = lo -
    // 100000 (hi - lo) and hi' = hi + 3 (hi - lo').
    void enclose() {
        const int32_t d = d_;
        int32_t* first = vertices_;
        for (int32_t v = 0; v <= d; ++v) first[v] = m_ + v;
        radii_[0] = numconst::kInf;
        count_ = 1;
        if (exact_) {
            encloseFar();
            return;
        }
        // The ranges in rows m and m + 1 until column k of the enclosing
        // rows is written.
        double* lows = points_ + Idx(m_) * d;
        double* highs = lows + d;
        coordinateRanges(lows, highs);
        for (int32_t k = 0; k < d; ++k) {
            const double lo = lows[k], hi = highs[k];
            const double low = lo - 100000 * (hi - lo);
            const double high = hi + 3 * (hi - low);
            for (int32_t v = 0; v <= d; ++v) points_[(Idx(m_) + v) * d + k] = v == k ? low + (high - low) * d : low;
            centers_[k] = (low + high) / 2;
        }
    }

    // Inserts point p: removes the simplices whose circumsphere holds it
    // strictly inside, keeps their outer faces and closes each with p. A
    // point equal to a vertex of such a simplex repeats a point already
    // inserted and changes nothing (it lies on those circumspheres, inside
    // only by rounding).
    int32_t insert(int32_t p) {
        const int32_t d = d_;
        const double* point = points_ + Idx(p) * d;
        beginFaces();
        if (!finite(p)) return kOk;
        // First the simplices to remove, their first vertex v marked as ~v
        // (negative).
        bool repeated = false;
        for (Idx s = 0; s < count_ && !repeated; ++s) {
            const int32_t inside = conflicts(s, point, p);
            if (inside < 0) return kDataOverflow;
            if (!inside) continue;
            int32_t* verts = vertices_ + s * (d + 1);
            for (int32_t v = 0; v <= d && !repeated; ++v)
                repeated = verts[v] < m_ && std::equal(point, point + d, points_ + Idx(verts[v]) * d);
            verts[0] = ~verts[0];
        }
        for (Idx s = 0; s < count_; ++s) {
            int32_t* verts = vertices_ + s * (d + 1);
            if (verts[0] >= 0) continue;
            verts[0] = ~verts[0];
            if (repeated) continue;
            for (int32_t leave = 0; leave <= d; ++leave)
                if (!toggleFace(verts, leave)) return kDataOverflow;
            verts[0] = -1;
        }
        compactFaces();
        squeeze();
        for (Idx f = 0; f < faceCount_; ++f) {
            if (count_ >= capacity_) return kDataOverflow;
            int32_t* verts = vertices_ + count_ * (d + 1);
            std::memcpy(verts, faces_ + f * d, sizeof(int32_t) * size_t(d));
            verts[d] = p;
            if (exact_)
                prepareWitness(count_);
            else
                computeCircumsphere(points_, d, verts, centers_ + count_ * d, radii_ + count_, solver_);
            ++count_;
        }
        return kOk;
    }

    // Drops the simplices with a vertex of the enclosing simplex, flags
    // their points as hull points, and packs the result at the end of the
    // scratch.
    void finish(DelaunayResult* out) {
        const int32_t d = d_, width = d + 1;
        const int64_t hullBytes = roundUp8(m_);
        uint8_t* hull = reinterpret_cast<uint8_t*>(end_ - hullBytes);
        std::memset(hull, 0, size_t(m_));
        for (Idx s = 0; s < count_; ++s) {
            int32_t* verts = vertices_ + s * width;
            if (*std::max_element(verts, verts + width) < m_) continue;
            for (int32_t v = 0; v < width; ++v)
                if (verts[v] < m_) hull[verts[v]] = 1;
            verts[0] = -1;
        }
        squeeze();
        if (exact_)
            for (Idx s = 0; s < count_; ++s)
                computeCircumsphere(points_, d, vertices_ + s * width, centers_ + s * d, nullptr, solver_);
        // Each piece moves up to its place (the vertices first: their source
        // lies above the centers'); the face list is free.
        const int64_t vertexBytes = roundUp8(4 * count_ * width);
        auto* vertices = reinterpret_cast<int32_t*>(end_ - hullBytes - vertexBytes);
        std::memmove(vertices, vertices_, size_t(4 * count_ * width));
        auto* centers = reinterpret_cast<double*>(reinterpret_cast<char*>(vertices) - 8 * count_ * d);
        std::memmove(centers, centers_, size_t(8 * count_ * d));
        out->count = int32_t(count_);
        out->vertices = vertices;
        out->centers = centers;
        out->hull = hull;
        out->packedBytes = hullBytes + vertexBytes + 8 * count_ * d;
    }

private:
    // Exact mode: the directions b_j in rows m .. m + d, divided by the
    // predicates' scale so that their scaled size is about 1, and the scale:
    // the power of two that brings the largest coordinate near 1.
    void encloseFar() {
        const int32_t d = d_;
        double largest = 0, widest = 0;
        for (Idx i = 0; i < m_; ++i)
            if (finite(i))
                for (int32_t k = 0; k < d; ++k) largest = std::max(largest, std::fabs(points_[i * d + k]));
        scale_ = largest > 0 ? std::ldexp(1.0, std::clamp(-std::ilogb(largest), -1000, 1000)) : 1;
        double* range = points_ + Idx(m_) * d;  // rows m and m + 1 are scratch until the end
        double* highs = range + d;
        coordinateRanges(range, highs);
        for (int32_t k = 0; k < d; ++k) {
            range[k] = highs[k] - range[k];
            if (std::isfinite(range[k])) widest = std::max(widest, range[k]);
        }
        const int32_t shift = widest > 0 ? std::ilogb(widest) : 0;
        for (int32_t k = 0; k < d; ++k) {
            double r = std::isfinite(range[k]) && range[k] > 0 ? range[k] : (widest > 0 ? widest : 1);
            r = std::max(std::ldexp(r, -shift), 0x1p-200) / scale_;
            for (int32_t v = 0; v <= d; ++v) points_[(Idx(m_) + v) * d + k] = v == k ? (4 * d - 1) * r : -r;
        }
        findLattice();
    }

    // Whether the finite points are integer multiples of one unit within
    // 2^24 of 0 (grids and cube corners at any spacing and offset that keep
    // them so), and the directions of another: the predicates of points
    // then evaluate their determinants in plain doubles (pointLattice_), and
    // with both those with enclosing vertices too (farLattice_).
    void findLattice() {
        pointLattice_ = latticeUnit(0, m_, &pointUnit_);
        farLattice_ = pointLattice_ && latticeUnit(m_, Idx(m_) + d_ + 1, &directionUnit_);
    }

    // Whether the predicates of these rows (point indices) take the lattice.
    bool onLattice(const int32_t* rows, int32_t count) const {
        return farLattice_ || (pointLattice_ && *std::max_element(rows, rows + count) < m_);
    }

    // The unit g 2^e (g the greatest common divisor of the odd parts of the
    // coordinates, 2^e the lowest bit among them) of the finite rows first
    // .. last - 1, when every coordinate is a multiple of it within 2^24 of
    // 0 and e leaves 2^-e a normal double.
    bool latticeUnit(Idx first, Idx last, LatticeUnit* unit) const {
        uint64_t g = 0;
        int64_t lowest = INT64_MAX;
        double largest = 0;
        for (Idx i = first; i < last; ++i) {
            if (i < m_ && !finite(i)) continue;
            for (int32_t k = 0; k < d_; ++k) {
                const double x = points_[i * d_ + k];
                if (x == 0) continue;
                int64_t mantissa = 0, exponent = 0;
                splitDouble(x, &mantissa, &exponent);
                g = std::gcd(g, uint64_t(mantissa < 0 ? -mantissa : mantissa));
                lowest = std::min(lowest, exponent);
                largest = std::max(largest, std::fabs(x));
            }
        }
        *unit = LatticeUnit{};
        if (g == 0) return true;
        if (lowest < -1000 || lowest > 1000) return false;
        unit->factor = double(g);
        unit->inverse = 1 / unit->factor;
        unit->up = std::ldexp(1.0, -int32_t(lowest));
        return largest * unit->up <= 0x1p24 * unit->factor;
    }

    // Free cells after the first `used` centers, for the predicates.
    PredicateArena arena(Idx used) const {
        return {centers_ + used * d_, (capacity_ - used) * d_ * 8};
    }

    // Whether point p (coordinates `point`) lies strictly inside simplex s's
    // circumsphere: 1 or 0, or -1 when the predicates have no room.
    int32_t conflicts(Idx s, const double* point, int32_t p) {
        const int32_t d = d_;
        const double bound = exact_ ? std::fabs(radii_[s]) : radii_[s];
        if (!exact_) {
            const double* c = centers_ + s * d;
            double dist2 = 0;
            for (int32_t k = 0; k < d; ++k) dist2 += (c[k] - point[k]) * (c[k] - point[k]);
            return dist2 < bound;
        }
        const int32_t* verts = vertices_ + s * (d + 1);
        const double* w = centers_ + s * d;
        if (verts[0] < m_) {
            // The true circumcenter lies within Delta of the witness c and
            // the radius slot holds R+ = R + 2 Delta (rounded up), R = |v0 -
            // c|: |p - c| > R+ is outside, |p - c| < R - 2 Delta inside.
            double dist2 = 0;
            for (int32_t k = 0; k < d; ++k) dist2 += (point[k] - w[k]) * (point[k] - w[k]);
            const double slack = (d + 8) * kUnitRoundoff;
            if (dist2 > bound * bound * (1 + slack)) return 0;
            if (bound < numconst::kInf) {
                const double* v0 = points_ + Idx(verts[0]) * d;
                const double radius = witnessRadius(v0, w);
                const double inner = radius * (1 - slack) - (bound - radius * (1 + slack));
                if (inner > 0 && dist2 < inner * inner * (1 - slack)) return 1;
            }
        } else if (bound < numconst::kInf) {
            // On the far side of the witness plane through the first point,
            // or short of it.
            int32_t j = 1;
            while (verts[j] >= m_) ++j;
            const double* v = points_ + Idx(verts[j]) * d;
            double side = 0, size = 0, span = 0;
            for (int32_t k = 0; k < d; ++k) {
                const double diff = point[k] - v[k];
                side += w[k] * diff;
                size += std::fabs(w[k] * diff);
                span += std::fabs(diff);
            }
            const double err = 1.01 * (bound * span + (d + 3) * kUnitRoundoff * size);
            if (side > err) return 1;
            if (side < -err) return 0;
        }
        const int32_t orientation = bound < numconst::kInf ? (std::signbit(radii_[s]) ? -1 : 1) : 0;
        return conflictsExactly(verts, p, orientation, arena(count_));
    }

    // The exact test with its tie-break: the sign of the lifted determinant
    // (perturbed, see the class comment) against the simplex's orientation
    // (computed here when 0).
    int32_t conflictsExactly(const int32_t* verts, int32_t p, int32_t orientation, PredicateArena room) {
        const int32_t d = d_, n = d + 1;
        int32_t lifted = latticeLiftedSign(verts, p);
        if (lifted == kPredicateNoRoom && pointsDependent(verts, n, p)) lifted = 0;
        if (lifted == kPredicateNoRoom) lifted = verts[0] < m_ ? pointLiftedSign(verts, p) : oneFarLiftedSign(verts, p);
        if (lifted == kPredicateNoRoom) lifted = symbolicLiftedSign(verts, p, room);
        if (lifted == kPredicateNoRoom) return -1;
        int32_t rows[kMaxExactDimensions + 2];
        std::copy(verts, verts + n, rows);
        rows[n] = p;
        if (orientation == 0) orientation = orientationSign(rows, room);
        if (orientation == kPredicateNoRoom) return -1;
        // On a tie, the first point (in insertion order) whose perturbation
        // does not vanish decides: the derivative of the lifted determinant
        // in its height is -(-1)^(i + d) times the orientation of the others.
        if (lifted == 0) lifted = dependentTieBreak(rows, orientation);
        for (int32_t i = 0; lifted == 0 && i <= n; ++i) {
            int32_t others[kMaxExactDimensions + 1];
            for (int32_t j = 0, k = 0; j <= n; ++j)
                if (j != i) others[k++] = rows[j];
            const int32_t o = orientationSign(others, room);
            if (o == kPredicateNoRoom) return -1;
            lifted = (i + d) % 2 == 0 ? -o : o;
        }
        return lifted * orientation > 0 ? 1 : 0;
    }

    // The tie-break of conflictsExactly without its orientations when the
    // points among the rows (the simplex's and p, last) are affinely
    // dependent, found on the point lattice: 0 when not (or unknown). The
    // d + 2 rows [x 1] of the simplex and p (lambda b for an enclosing
    // vertex) have rank d + 1 (the simplex's orientation is not 0), so
    // their one dependency is alpha on the points and 0 on the enclosing
    // rows, and the orientations D_i of the rows but i, whose signed values
    // (-1)^i D_i form a dependency too, are proportional to it: D_i =
    // (-1)^(i + d + 1) (alpha_i / alpha_p) D_(d + 1), D_(d + 1) the
    // simplex's orientation.
    int32_t dependentTieBreak(const int32_t* rows, int32_t orientation) const {
        if (!pointLattice_) return 0;
        const int32_t d = d_, n = d + 1;
        int32_t origin = 0;
        while (origin <= n && rows[origin] >= m_) ++origin;
        double differences[(kMaxExactDimensions + 1) * kMaxExactDimensions], alpha[kMaxExactDimensions + 2];
        const int32_t count = latticeDifferences(rows, n + 1, origin, d, differences);
        if (integerDependency(count, d, differences, alpha) != 1) return 0;
        // Spread over the rows, the origin's coefficient minus the others'
        // sum (kept exact).
        double coefficient[kMaxExactDimensions + 2] = {}, sum = 0;
        for (int32_t i = 0, k = 0; i <= n; ++i) {
            if (i == origin || rows[i] >= m_) continue;
            coefficient[i] = alpha[k++];
            sum += coefficient[i];
            if (!(std::fabs(sum) < 0x1p53)) return 0;
        }
        coefficient[origin] = -sum;
        if (coefficient[n] == 0) return 0;
        for (int32_t i = 0; i <= n; ++i) {
            if (coefficient[i] == 0) continue;
            const bool flip = ((i + d + 1) % 2 == 1) != ((coefficient[i] < 0) != (coefficient[n] < 0));
            const int32_t o = flip ? -orientation : orientation;
            return (i + d) % 2 == 0 ? -o : o;
        }
        return 0;
    }

    // --- Corners of a box --------------------------------------------------
    // Points whose every coordinate takes at most two values lo_c < hi_c
    // among them are corners of one box, the image of the unit cube's
    // corners under x_c = lo_c + (hi_c - lo_c) bit_c: they lie on one
    // sphere (its center the box's), and det [x_i 1] = prod (hi_c - lo_c)
    // det [bit_i 1] has the sign of the small integer determinant. So the
    // ties of tensor-product grids (linspace and meshgrid at any spacing,
    // on no lattice) are decided exactly without big integers.

    // How many values (1, 2, or 3 for three or more) coordinate c takes
    // among the `count` points at `points`, those at positions skipA and
    // skipB left out (-1: none).
    int32_t valueCount(const int32_t* points, int32_t count, int32_t c, int32_t skipA = -1, int32_t skipB = -1) const {
        double first = 0, other = 0;
        int32_t values = 0;
        for (int32_t i = 0; i < count && values < 3; ++i) {
            if (i == skipA || i == skipB) continue;
            const double x = points_[Idx(points[i]) * d_ + c];
            if (values == 0) {
                first = x;
                values = 1;
            } else if (x != first && (values == 1 || x != other)) {
                other = x;
                ++values;
            }
        }
        return values;
    }

    // Whether some of the points among `rows` (enclosing vertices skipped)
    // and `extra` (a point index, or -1), all of them or all but one or
    // two, are corners of one box of fewer dimensions than their number
    // less one: their rows [x 1], and [x |x|^2 1], are then dependent (the
    // box's corners span its flat and lie on one sphere), and so is every
    // determinant holding them, whatever the other rows. Four corners of a
    // grid's face and any fifth point make such a tie.
    bool boxDependent(const int32_t* rows, int32_t count, int32_t extra) const {
        const int32_t d = d_;
        int32_t points[kMaxExactDimensions + 2], size = 0;
        for (int32_t i = 0; i < count; ++i)
            if (rows[i] < m_) points[size++] = rows[i];
        if (extra >= 0) points[size++] = extra;
        // Leave out points a and b (size: none).
        for (int32_t a = 0; a <= size; ++a)
            for (int32_t b = a; b <= size; ++b) {
                if (b < size && a == b) continue;
                const int32_t kept = size - (a < size) - (b < size && b != a);
                if (kept < 3) continue;
                int32_t spanned = 0;
                bool box = true;
                for (int32_t c = 0; c < d && box; ++c) {
                    const int32_t values = valueCount(points, size, c, a, b);
                    box = values <= 2;
                    spanned += values == 2;
                }
                if (box && kept >= spanned + 2) return true;
            }
        return false;
    }

    // Whether the d + 1 points at `verts` and p lie on one sphere because
    // they lie in a product of spheres: with the coordinates split into
    // groups (single ones and pairs here, up to 4 dimensions), each group's
    // distinct projections being the vertices of a simplex in it (at most
    // two values of a single coordinate; at most three points of a pair,
    // three of them certainly not on a line), every projection lies on a
    // sphere of its group, and the sum of those equations is one sphere
    // through all the points. Grids meet such ties: {x0, x1} times three
    // points of the (y, z) plane, say.
    bool productSphere(const int32_t* verts, int32_t p) const {
        const int32_t d = d_;
        if (d > 4) return false;
        int32_t points[kMaxExactDimensions + 2];
        std::copy(verts, verts + d + 1, points);
        points[d + 1] = p;
        const int32_t count = d + 2;
        auto at = [&](int32_t i, int32_t c) { return points_[Idx(points[i]) * d + c]; };
        // The distinct projections on a pair of coordinates: at most three,
        // and three not on a line (an orientation certain in floating point).
        auto pair = [&](int32_t c, int32_t e) {
            double u[3], v[3];
            int32_t distinct = 0;
            for (int32_t i = 0; i < count; ++i) {
                const double x = at(i, c), y = at(i, e);
                bool seen = false;
                for (int32_t k = 0; k < distinct && !seen; ++k) seen = u[k] == x && v[k] == y;
                if (seen) continue;
                if (distinct == 3) return false;
                u[distinct] = x;
                v[distinct++] = y;
            }
            if (distinct < 3) return true;
            const double du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
            // Differences this small could make products that underflow.
            for (double x : {du1, du2, dv1, dv2})
                if (x != 0 && !(std::fabs(x) >= 0x1p-500)) return false;
            const double a = du1 * dv2, b = dv1 * du2;
            return std::fabs(a - b) > 8 * kUnitRoundoff * (std::fabs(a) + std::fabs(b));
        };
        // Every split into single coordinates and at most two disjoint
        // pairs: pairs i and j of the list, `none` standing for no pair.
        const int32_t pairs[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        constexpr int32_t none = 6;
        for (int32_t i = 0; i <= none; ++i)
            for (int32_t j = i == none ? none : i + 1; j <= none; ++j) {
                uint32_t paired = 0;
                bool sphere = true;
                for (int32_t k : {i, j}) {
                    if (k == none) continue;
                    const uint32_t bits = (1u << pairs[k][0]) | (1u << pairs[k][1]);
                    sphere = sphere && pairs[k][1] < d && !(paired & bits);
                    paired |= bits;
                }
                // The cheap tests of single coordinates first.
                for (int32_t c = 0; c < d && sphere; ++c)
                    if (!(paired & (1u << c))) sphere = valueCount(points, count, c) <= 2;
                for (int32_t k : {i, j})
                    if (sphere && k != none) sphere = pair(pairs[k][0], pairs[k][1]);
                if (sphere) return true;
            }
        return false;
    }

    // Whether the points at `rows` are corners of one box.
    bool boxCorners(const int32_t* rows, int32_t count) const {
        for (int32_t c = 0; c < d_; ++c)
            if (valueCount(rows, count, c) > 2) return false;
        return true;
    }

    // Point `row`'s bit in coordinate c among the box corners at `rows`: 1
    // when it has the larger of the (one or two) values there.
    double boxBit(const int32_t* rows, int32_t count, int32_t row, int32_t c) const {
        const double x = points_[Idx(row) * d_ + c];
        for (int32_t i = 0; i < count; ++i)
            if (points_[Idx(rows[i]) * d_ + c] > x) return 0;
        return 1;
    }

    // (x - y) times the predicates' scale at *out, within u of its true
    // value and 0 only when x = y; false when it is not 0 but outside [2^-100,
    // 2^100] (scaled far down it could round or vanish, and products of
    // such entries underflow).
    bool scaledDifference(double x, double y, double* out) const {
        const double difference = x - y;
        *out = difference * scale_;
        const double size = std::fabs(*out);
        return difference == 0 || (size >= 0x1p-100 && size <= 0x1p100);
    }

    // The rows [x_i - y, |x_i - y|^2] of the n points at `rows` times the
    // predicates' scale (its square in the last column) at `out`: the
    // differences within u, the squares within (d + 3) u. False when a
    // difference is out of scaledDifference's range.
    bool scaledLiftedRows(const int32_t* rows, int32_t n, const double* y, double* out) const {
        const int32_t d = d_;
        for (int32_t i = 0; i < n; ++i) {
            const double* x = points_ + Idx(rows[i]) * d;
            double* line = out + i * (d + 1);
            double norm = 0;
            for (int32_t c = 0; c < d; ++c) {
                if (!scaledDifference(x[c], y[c], line + c)) return false;
                norm += line[c] * line[c];
            }
            line[d] = norm;
        }
        return true;
    }

    // symbolicLiftedSign for a simplex of points: estimated from the rows
    // [x_i - p, |x_i - p|^2] (scaledLiftedRows) and, when that leaves it
    // open (co-spherical points, as in grids off the lattice), computed
    // exactly without a second estimate.
    int32_t pointLiftedSign(const int32_t* verts, int32_t p) {
        const int32_t d = d_, n = d + 1;
        const double* q = points_ + Idx(p) * d;
        double rows[(kMaxExactDimensions + 1) * (kMaxExactDimensions + 1)];
        if (!scaledLiftedRows(verts, n, q, rows)) return kPredicateNoRoom;
        double value = 0, bound = 0;
        if (split_.setIntegerRows(n, nullptr, 0) &&
            split_.determinant(rows, n, 1.01 * (d + 3) * kUnitRoundoff, &value, &bound)) {
            if (std::fabs(value) > bound) return value > 0 ? 1 : -1;
            if (boxDependent(verts, n, p) || productSphere(verts, p)) return 0;
            fillLifted(verts, p);
            return exactDeterminantSign(n, matrix_, scale_);
        }
        return kPredicateNoRoom;
    }

    // symbolicLiftedSign for a simplex with one enclosing vertex (row 0)
    // where floating point settles it, else kPredicateNoRoom: the test a
    // point on the plane of a hull facet asks (its witness leaves it open).
    // With A the d rows [x_i - p, |x_i - p|^2] (scaledLiftedRows: a scale
    // that changes no sign below) and cross_c = det [A; e_c], the row
    // lambda^2 [0, |b|^2] + lambda [b, -2 b.p] + [-p, |p|^2] expands to
    // (-1)^d (lambda^2 |b|^2 cross_d + lambda (b . cross_(0..d-1) - 2 (b.p)
    // cross_d) + ...). The coefficient of lambda^2 is taken as 0
    // only when every product in cross_d has an exact zero factor (a zero
    // bound), as on a facet whose plane is a coordinate plane.
    int32_t oneFarLiftedSign(const int32_t* verts, int32_t p) {
        const int32_t d = d_, n = d + 1;
        if (verts[0] < m_ || verts[1] >= m_) return kPredicateNoRoom;
        const double* q = points_ + Idx(p) * d;
        double rows[kMaxExactDimensions * (kMaxExactDimensions + 1)];
        if (!scaledLiftedRows(verts + 1, d, q, rows)) return kPredicateNoRoom;
        double cross[kMaxExactDimensions + 1], error[kMaxExactDimensions + 1];
        if (!split_.setIntegerRows(n, nullptr, 0) ||
            !split_.crossProduct(rows, d, 1.01 * (d + 3) * kUnitRoundoff, cross, error))
            return kPredicateNoRoom;
        const int32_t flip = d % 2 == 0 ? 1 : -1;
        if (error[d] > 0) {
            if (!(std::fabs(cross[d]) > error[d])) return kPredicateNoRoom;
            return cross[d] > 0 ? flip : -flip;
        }
        const double* b = points_ + Idx(verts[0]) * d;
        double sum = 0, size = 0, bound = 0;
        for (int32_t c = 0; c < d; ++c) {
            sum += b[c] * cross[c];
            size += std::fabs(b[c] * cross[c]);
            bound += std::fabs(b[c]) * error[c];
        }
        bound = 1.01 * (bound + (d + 2) * kUnitRoundoff * size);
        if (!(std::fabs(sum) > bound) || !std::isfinite(sum)) return kPredicateNoRoom;
        return sum > 0 ? flip : -flip;
    }

    // The sign of the lifted determinant of the simplex against point p:
    // rows [x - p, |x - p|^2] ([lambda b - p, |lambda b - p|^2] for an
    // enclosing vertex), or kPredicateNoRoom.
    int32_t symbolicLiftedSign(const int32_t* verts, int32_t p, PredicateArena room) {
        fillLifted(verts, p);
        return symbolicDeterminantSign(d_ + 1, matrix_, scale_, room);
    }

    // The symbolic lifted matrix of the simplex against point p in matrix_.
    void fillLifted(const int32_t* verts, int32_t p) {
        const int32_t d = d_, n = d + 1;
        const double* point = points_ + Idx(p) * d;
        for (int32_t i = 0; i < n; ++i) {
            const double* x = points_ + Idx(verts[i]) * d;
            SymbolicEntry* row = matrix_ + i * n;
            for (int32_t c = 0; c <= d; ++c) row[c] = SymbolicEntry{};
            if (verts[i] < m_) {
                for (int32_t c = 0; c < d; ++c) row[c].power[0] = ExactTerm::difference(x[c], point[c]);
                row[d].power[0] = ExactTerm::squaredDistance(x, point, d);
            } else {
                // lambda b - p, and |lambda b - p|^2.
                for (int32_t c = 0; c < d; ++c) {
                    row[c].power[0] = ExactTerm::value(-point[c]);
                    row[c].power[1] = ExactTerm::value(x[c]);
                }
                row[d].power[0] = ExactTerm::dot(1, point, point, d);
                row[d].power[1] = ExactTerm::dot(-2, x, point, d);
                row[d].power[2] = ExactTerm::dot(1, x, x, d);
            }
        }
    }

    // --- Lattice points: the same determinants in integers ---------------
    // On the lattice every finite coordinate is an integer multiple x' of
    // the points' unit u and every direction one b' of the directions' unit
    // v, of magnitude 2^24 at most. A far vertex lambda b is u (mu b') with
    // mu = lambda v / u, as large as lambda: the determinants below, of x'
    // and of mu b', are those of the points and lambda b divided by a
    // positive power of u (u in a column of coordinates, u^2 in the lifted
    // one) as polynomials in mu, which has the signs of lambda's;
    // integerMatrixDeterminant evaluates them exactly unless an
    // intermediate value outgrows the doubles, and the callers then take
    // the general route. The values, and so the signs, are those of the
    // symbolic matrices.

    double lattice(Idx row, int32_t k) const {
        // x 2^-e is the integer x' g exactly; times 1/g it is x' within
        // 2^-28, which the shift rounds away.
        constexpr double kRound = 0x1.8p52;
        const LatticeUnit& unit = row < m_ ? pointUnit_ : directionUnit_;
        return (points_[row * d_ + k] * unit.up * unit.inverse + kRound) - kRound;
    }

    // The sign of the lifted determinant (symbolicLiftedSign's), or
    // kPredicateNoRoom.
    int32_t latticeLiftedSign(const int32_t* verts, int32_t p) {
        if (!onLattice(verts, d_ + 1)) return kPredicateNoRoom;
        const int32_t d = d_, n = d + 1;
        IntegerMatrix& a = integers_;
        a.n = n;
        clearPowers(n);
        double q[kMaxExactDimensions], qq = 0;
        for (int32_t c = 0; c < d; ++c) {
            q[c] = lattice(p, c);
            qq += q[c] * q[c];
        }
        double largest = qq;
        for (int32_t i = 0; i < n; ++i) {
            const Idx v = verts[i];
            double* row0 = a.coefficient[0] + i * n;
            if (v < m_) {
                double norm = 0;
                for (int32_t c = 0; c < d; ++c) {
                    row0[c] = lattice(v, c) - q[c];
                    norm += row0[c] * row0[c];
                }
                row0[d] = norm;
                largest = std::max(largest, norm);
            } else {
                double* row1 = a.coefficient[1] + i * n;
                double bq = 0, bb = 0;
                for (int32_t c = 0; c < d; ++c) {
                    const double b = lattice(v, c);
                    row0[c] = -q[c];
                    row1[c] = b;
                    bq += b * q[c];
                    bb += b * b;
                }
                row0[d] = qq;
                row1[d] = -2 * bq;
                a.coefficient[2][i * n + d] = bb;
                largest = std::max({largest, std::fabs(2 * bq), bb});
            }
        }
        return integerSign(largest);
    }

    // The sign of det [x_i 1] (orientationSign's), with the rows translated
    // by their first point, or kPredicateNoRoom.
    int32_t latticeOrientationSign(const int32_t* rows) {
        if (!onLattice(rows, d_ + 1)) return kPredicateNoRoom;
        const int32_t d = d_, n = d + 1;
        IntegerMatrix& a = integers_;
        a.n = n;
        clearPowers(n);
        double origin[kMaxExactDimensions] = {};
        for (int32_t i = 0; i < n; ++i)
            if (rows[i] < m_) {
                for (int32_t c = 0; c < d; ++c) origin[c] = lattice(rows[i], c);
                break;
            }
        for (int32_t i = 0; i < n; ++i) {
            const Idx v = rows[i];
            for (int32_t c = 0; c < d; ++c) {
                if (v >= m_) {
                    a.coefficient[0][i * n + c] = -origin[c];
                    a.coefficient[1][i * n + c] = lattice(v, c);
                } else {
                    a.coefficient[0][i * n + c] = lattice(v, c) - origin[c];
                }
            }
            a.coefficient[0][i * n + d] = 1;
        }
        return integerSign(0);
    }

    // Whether the points among the rows (enclosing vertices skipped) are
    // dependent, decided on the point lattice: with origin p (a point index)
    // the lifted rows [x - p, |x - p|^2], else (origin -1) the points
    // themselves, affinely. Either way every determinant that has those
    // rows then vanishes for every lambda, whatever the enclosing rows: the
    // ties of cube corners and grids, whose far rows the lattice misses.
    // False when unknown (off the lattice, or beyond the doubles).
    bool pointsDependent(const int32_t* rows, int32_t count, int32_t origin) const {
        if (!pointLattice_) return false;
        const bool lifted = origin >= 0;
        const int32_t d = d_, width = lifted ? d + 1 : d;
        int32_t first = 0;
        if (!lifted) {
            while (first < count && rows[first] >= m_) ++first;
            if (first == count) return false;
            origin = rows[first++];
        }
        double base[kMaxExactDimensions], a[(kMaxExactDimensions + 1) * (kMaxExactDimensions + 1)];
        for (int32_t c = 0; c < d; ++c) base[c] = lattice(origin, c);
        int32_t r = 0;
        for (int32_t i = first; i < count; ++i) {
            if (rows[i] >= m_) continue;
            double* line = a + r++ * width;
            double norm = 0;
            for (int32_t c = 0; c < d; ++c) {
                line[c] = lattice(rows[i], c) - base[c];
                norm += line[c] * line[c];
            }
            if (lifted) line[d] = norm;
            if (!(norm < 0x1p53)) return false;
        }
        const int32_t rank = integerRank(r, width, a);
        return rank >= 0 && rank < r;
    }

    // integers_'s determinant (constant entries of points, up to
    // `largest`) in the points' coordinates: its entries stand for `units`
    // factors of the points' unit (a column of coordinates one, the lifted
    // column two). *value is within *error of it (exact when the unit is a
    // power of two), when it can be had and is a normal double or 0.
    bool latticeEstimate(double largest, int32_t units, double* value, double* error) {
        double coefficient[kDyadicCoefficients];
        int32_t degree = 0;
        if (!integerDeterminant(largest, coefficient, &degree)) return false;
        double v = coefficient[0];
        const double g = pointUnit_.factor;
        for (int32_t i = 0; i < units; ++i) v *= g;
        v = std::ldexp(v, -units * std::ilogb(pointUnit_.up));
        if (v != 0 && !std::isnormal(v)) return false;
        *value = v;
        *error = g == 1 ? 0 : std::fabs(v) * units * 0x1p-52;
        return true;
    }

    // Zeroes the coefficients of lambda and lambda^2 of an n-by-n matrix.
    void clearPowers(int32_t n) {
        std::fill(integers_.coefficient[1], integers_.coefficient[1] + n * n, 0.0);
        std::fill(integers_.coefficient[2], integers_.coefficient[2] + n * n, 0.0);
    }

    // The sign of integers_'s determinant (entries up to `largest`), or
    // kPredicateNoRoom when it cannot be had exactly.
    int32_t integerSign(double largest) {
        double coefficient[kDyadicCoefficients];
        int32_t degree = 0;
        return integerDeterminant(largest, coefficient, &degree) ? leadingSign(coefficient, degree) : kPredicateNoRoom;
    }

    // integers_'s determinant, when its entries (up to `largest`) are exact
    // and it can be had.
    bool integerDeterminant(double largest, double* coefficient, int32_t* degree) {
        return largest < 0x1p53 && integerMatrixDeterminant(integers_, coefficient, degree);
    }

    // The sign of det [x_i 1] over the d + 1 points (lambda b_j for an
    // enclosing vertex), or kPredicateNoRoom.
    int32_t orientationSign(const int32_t* rows, PredicateArena room) {
        const int32_t quick = latticeOrientationSign(rows);
        if (quick != kPredicateNoRoom) return quick;
        if (pointsDependent(rows, d_ + 1, -1)) return 0;
        const int32_t split = splitOrientationSign(rows);
        if (split != kPredicateNoRoom) return split;
        const int32_t d = d_, n = d + 1;
        const bool points = *std::max_element(rows, rows + n) < m_;
        if (points) {
            const int32_t estimate = pointOrientationEstimate(rows);
            if (estimate != kPredicateNoRoom) return estimate;
        }
        for (int32_t i = 0; i < n; ++i) {
            const double* x = points_ + Idx(rows[i]) * d;
            SymbolicEntry* row = matrix_ + i * n;
            for (int32_t c = 0; c < d; ++c) {
                row[c] = SymbolicEntry{};
                row[c].power[rows[i] < m_ ? 0 : 1] = ExactTerm::value(x[c]);
            }
            row[d] = SymbolicEntry{};
            row[d].power[0] = ExactTerm::constant(1);
        }
        // An estimate of points that left the sign open goes to the exact
        // kernels at once.
        return points ? exactDeterminantSign(n, matrix_, scale_) : symbolicDeterminantSign(n, matrix_, scale_, room);
    }

    // orientationSign of d + 1 points from the estimate of det [x_i - x_0]
    // (i >= 1; differences within u), which is (-1)^d det [x_i 1], when it
    // settles the sign; 0 when every product in it has a zero factor (the
    // points share a coordinate, as on a face of a grid); else
    // kPredicateNoRoom. Box corners are decided exactly.
    int32_t pointOrientationEstimate(const int32_t* rows) {
        const int32_t d = d_, n = d + 1;
        if (boxCorners(rows, n)) {
            IntegerMatrix& a = integers_;
            a.n = n;
            clearPowers(n);
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t c = 0; c < d; ++c) a.coefficient[0][i * n + c] = boxBit(rows, n, rows[i], c);
                a.coefficient[0][i * n + d] = 1;
            }
            return integerSign(0);
        }
        const double* x0 = points_ + Idx(rows[0]) * d;
        double differences[kMaxExactDimensions * kMaxExactDimensions];
        for (int32_t i = 1; i < n; ++i)
            for (int32_t c = 0; c < d; ++c)
                if (!scaledDifference(points_[Idx(rows[i]) * d + c], x0[c], differences + (i - 1) * d + c))
                    return kPredicateNoRoom;
        double value = 0, bound = 0;
        if (!split_.setIntegerRows(d, nullptr, 0) ||
            !split_.determinant(differences, d, 1.01 * kUnitRoundoff, &value, &bound))
            return kPredicateNoRoom;
        if (bound == 0) return 0;
        if (!(std::fabs(value) > bound)) return kPredicateNoRoom;
        return (value > 0) == (d % 2 == 0) ? 1 : -1;
    }

    // The quick witness of new simplex s and the bound on its error (see
    // the class comment); +inf when none can be certified.
    void prepareWitness(Idx s) {
        const int32_t d = d_;
        const int32_t* verts = vertices_ + s * (d + 1);
        double* w = centers_ + s * d;
        radii_[s] = numconst::kInf;
        if (verts[0] < m_)
            circumcenterWitness(verts, w, radii_ + s);
        else if (verts[d] < m_)
            farWitness(verts, w, radii_ + s);
    }

    // |v0 - c| in floating point, computed alike when the witness is made and
    // when it is used.
    double witnessRadius(const double* v0, const double* c) const {
        double r2 = 0;
        for (int32_t k = 0; k < d_; ++k) r2 += (v0[k] - c[k]) * (v0[k] - c[k]);
        return std::sqrt(r2);
    }

    // Circumcenter v0 + c' of a simplex of points, 2 (v_i - v0) . c' =
    // |v_i - v0|^2, by Cramer's rule on determinants with error bounds.
    void circumcenterWitness(const int32_t* verts, double* center, double* bound) {
        const int32_t d = d_;
        const double* v0 = points_ + Idx(verts[0]) * d;
        // On the lattice, each determinant in integers: rows x_i - v0 in the
        // points' unit, the replaced column (or none, -1) in its square.
        auto fillLattice = [&](int32_t replaced) {
            IntegerMatrix& a = integers_;
            a.n = d;
            clearPowers(d);
            double largest = 0, origin[kMaxExactDimensions];
            for (int32_t c = 0; c < d; ++c) origin[c] = lattice(verts[0], c);
            for (int32_t i = 0; i < d; ++i) {
                double* row = a.coefficient[0] + i * d;
                double norm = 0;
                for (int32_t c = 0; c < d; ++c) {
                    row[c] = lattice(verts[i + 1], c) - origin[c];
                    norm += row[c] * row[c];
                }
                if (replaced >= 0) row[replaced] = norm;
                largest = std::max(largest, norm);
            }
            return largest;
        };
        // values[k] (k < d) the determinant with column k replaced by the
        // squares, values[d] det [x_i - v0], each within bounds[k]; offsets
        // num / (2 det) times `unit` are in the points' coordinates.
        double values[kMaxExactDimensions + 1], bounds[kMaxExactDimensions + 1], unit = 1;
        bool exact = pointLattice_;
        for (int32_t k = 0; k <= d && exact; ++k)
            exact = latticeEstimate(fillLattice(k < d ? k : -1), k < d ? d + 1 : d, values + k, bounds + k);
        if (!exact) {
            // Every determinant at once: with A the rows [x_i - v0, |x_i -
            // v0|^2] times the predicates' scale (differences within u,
            // squared distances within (d + 3) u), cross_k = det [A; e_k] is
            // det [x_i - v0] (scaled) for k = d and minus the one with column
            // k replaced for k < d.
            double rows[kMaxExactDimensions * (kMaxExactDimensions + 1)];
            if (!scaledLiftedRows(verts + 1, d, v0, rows) || !split_.setIntegerRows(d + 1, nullptr, 0) ||
                !split_.crossProduct(rows, d, 1.01 * (d + 3) * kUnitRoundoff, values, bounds))
                return;
            for (int32_t k = 0; k < d; ++k) values[k] = -values[k];
            unit = 1 / scale_;
        }
        const double det = values[d], detErr = bounds[d];
        if (!(std::fabs(det) > 2 * detErr)) return;
        double worst = 0;
        for (int32_t k = 0; k < d; ++k) {
            const double num = values[k], numErr = bounds[k];
            const double offset = num / (2 * det) * unit;
            center[k] = v0[k] + offset;
            const double err = (std::fabs(num) * detErr + std::fabs(det) * numErr) /
                                   (2 * std::fabs(det) * (std::fabs(det) - detErr)) * unit +
                               2 * kUnitRoundoff * (std::fabs(offset) + std::fabs(center[k]));
            worst = std::max(worst, err);
        }
        // Delta, the error in the Euclidean norm, and R+ = R + 2 Delta.
        const double slack = (d + 8) * kUnitRoundoff;
        const double delta = std::sqrt(double(d)) * 1.01 * worst;
        const double reach = (witnessRadius(v0, center) * (1 + slack) + 2 * delta) * (1 + slack);
        // det [x_i 1] = (-1)^d det [x_i - v0] (i >= 1).
        const bool negative = (det < 0) != (d % 2 == 1);
        if (std::isfinite(reach)) *bound = negative ? -reach : reach;
    }

    // A simplex with k enclosing vertices (1 <= k <= d) and v its first
    // point (row j = k). With q = p - v, its lifted determinant is -(-1)^(j
    // + d) det M(q) det [x_i 1] ... expanded along v's row: (-1)^(j + d + 1)
    // det M(q), M the rows [x_i - v, |x_i - v|^2] of the other vertices over
    // [q, |q|^2], and its orientation (-1)^(j + d) det W, W the rows x_i - v.
    // p conflicts when det M(q) det W < 0 for large lambda. det M has degree
    // at most k + 1 in lambda (the lifted column takes lambda^2 once), its
    // coefficient of lambda^(k + 1) is N . q (it vanishes at q = 0 and the
    // |q|^2 term has degree k at most), and det W has degree k. The witness
    // is n = -sign(W_k) N: p conflicts when n . q > 0, and n . q = 0 leaves
    // the decision to lower powers.
    void farWitness(const int32_t* verts, double* normal, double* bound) {
        if (latticeFarWitness(verts, normal, bound) || splitFarWitness(verts, normal, bound)) return;
        const int32_t d = d_;
        int32_t j = 0;
        while (verts[j] >= m_) ++j;
        const double* v = points_ + Idx(verts[j]) * d;
        const PredicateArena room = arena(count_ + 1);
        // The rows of the other vertices, translated by v; the lifted column
        // (c = d) only for M.
        auto fill = [&](int32_t width) {
            for (int32_t i = 0, r = 0; i <= d; ++i) {
                if (i == j) continue;
                const double* x = points_ + Idx(verts[i]) * d;
                SymbolicEntry* row = matrix_ + r++ * width;
                for (int32_t c = 0; c < width; ++c) row[c] = SymbolicEntry{};
                if (verts[i] < m_) {
                    for (int32_t c = 0; c < d; ++c) row[c].power[0] = ExactTerm::difference(x[c], v[c]);
                    if (width > d) row[d].power[0] = ExactTerm::squaredDistance(x, v, d);
                } else {
                    for (int32_t c = 0; c < d; ++c) {
                        row[c].power[0] = ExactTerm::value(-v[c]);
                        row[c].power[1] = ExactTerm::value(x[c]);
                    }
                    if (width > d) {
                        row[d].power[0] = ExactTerm::dot(1, v, v, d);
                        row[d].power[1] = ExactTerm::dot(-2, x, v, d);
                        row[d].power[2] = ExactTerm::dot(1, x, x, d);
                    }
                }
            }
        };
        const int32_t k = j;
        double w = 0, wErr = 0;
        fill(d);
        if (!estimateDeterminant(d, matrix_, scale_, room, k, &w, &wErr) || !(std::fabs(w) > wErr)) return;
        double worst = 0;
        for (int32_t c = 0; c < d; ++c) {
            fill(d + 1);
            SymbolicEntry* last = matrix_ + d * (d + 1);
            for (int32_t i = 0; i <= d; ++i) last[i] = SymbolicEntry{};
            last[c].power[0] = ExactTerm::constant(1);
            double err = 0;
            if (!estimateDeterminant(d + 1, matrix_, scale_, room, k + 1, normal + c, &err)) return;
            if (w > 0) normal[c] = -normal[c];
            worst = std::max(worst, err);
        }
        if (std::isfinite(worst)) *bound = farOrientation(j, w) < 0 ? -1.01 * worst : 1.01 * worst;
    }

    // The orientation of a simplex whose first point is vertex j, from the
    // leading coefficient w of det W: (-1)^(j + d) sign(w).
    int32_t farOrientation(int32_t j, double w) const { return ((j + d_) % 2 == 0) == (w > 0) ? 1 : -1; }

    // farWitness on a lattice, exactly and at the cost of k cross products.
    // Of det M's terms of degree k + 1 in lambda, each takes the lifted
    // entry lambda^2 |b_f|^2 of one enclosing row f and lambda b of the
    // others: N = sum over f of (-1)^(f + d) |b_f|^2 cross(A_f), A_f the
    // other rows of M's coordinates (b for an enclosing vertex, x - v for a
    // point) and cross(A) . q = det [A; q]; W's term of degree k is det of
    // all the rows. False when the integers outgrow the doubles.
    bool latticeFarWitness(const int32_t* verts, double* normal, double* bound) {
        if (!farLattice_) return false;
        const int32_t d = d_;
        int32_t j = 0;
        while (verts[j] >= m_) ++j;
        double rows[(kMaxExactDimensions + 1) * kMaxExactDimensions], work[kMaxExactDimensions * kMaxExactDimensions];
        double lifted[kMaxExactDimensions + 1];
        for (int32_t i = 0, r = 0; i <= d; ++i) {
            if (i == j) continue;
            double size = 0;
            for (int32_t c = 0; c < d; ++c) {
                const double x = lattice(verts[i], c) - (verts[i] < m_ ? lattice(verts[j], c) : 0);
                rows[r * d + c] = x;
                size += x * x;
            }
            lifted[r++] = size;
        }
        // W's leading term: only its sign matters.
        IntegerMatrix& a = integers_;
        a.n = d;
        clearPowers(d);
        std::copy(rows, rows + d * d, a.coefficient[0]);
        double w[kDyadicCoefficients];
        int32_t degree = 0;
        if (!integerDeterminant(0, w, &degree) || w[0] == 0) return false;
        double total[kMaxExactDimensions] = {}, cross[kMaxExactDimensions];
        for (int32_t f = 0; f < j; ++f) {
            // Far rows come first among the others: f is at row f.
            for (int32_t r = 0, t = 0; r < d; ++r)
                if (r != f) std::copy(rows + r * d, rows + r * d + d, work + t++ * d);
            if (!integerCrossProduct(d, work, cross)) return false;
            const double weight = (f + d) % 2 == 0 ? lifted[f] : -lifted[f];
            for (int32_t c = 0; c < d; ++c) {
                total[c] += weight * cross[c];
                if (!(std::fabs(weight * cross[c]) < 0x1p53 && std::fabs(total[c]) < 0x1p53)) return false;
            }
        }
        // n = -sign(W_k) N, brought near 1: only its direction counts (the
        // bound is 0), and N is a positive multiple of the true normal.
        double largest = 0;
        for (int32_t c = 0; c < d; ++c) largest = std::max(largest, std::fabs(total[c]));
        const int32_t exponent = largest > 0 ? -std::ilogb(largest) : 0;
        for (int32_t c = 0; c < d; ++c) normal[c] = std::ldexp(w[0] > 0 ? -total[c] : total[c], exponent);
        *bound = farOrientation(j, w[0]) < 0 ? -0.0 : 0.0;
        return true;
    }

    // --- Lattice points with enclosing vertices off the lattice ----------
    // The determinants of a far simplex (or of an orientation with far
    // rows) are expanded along the rows of the enclosing directions
    // (SplitDeterminant): the points' rows are exact integers, the
    // directions (scaled near 1) are the only doubles, and an estimate with
    // its bound costs O(d 2^d).

    // The rows of the points among `rows` but `origin` (position), in the
    // points' unit and translated by the origin, at `out` (`width` >= d
    // columns, the ones beyond d zero); their count.
    int32_t latticeDifferences(const int32_t* rows, int32_t count, int32_t origin, int32_t width, double* out) const {
        int32_t r = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (i == origin || rows[i] >= m_) continue;
            double* line = out + r++ * width;
            for (int32_t c = 0; c < d_; ++c) line[c] = lattice(rows[i], c) - lattice(rows[origin], c);
            std::fill(line + d_, line + width, 0.0);
        }
        return r;
    }

    // The scaled directions b of the enclosing vertices among `rows` at
    // `out`, with |b|^2 after them when `lifted` (d or d + 1 columns); their
    // count.
    int32_t scaledDirections(const int32_t* rows, int32_t count, bool lifted, double* out) const {
        const int32_t width = lifted ? d_ + 1 : d_;
        int32_t r = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (rows[i] < m_) continue;
            double* line = out + r++ * width;
            double norm = 0;
            for (int32_t c = 0; c < d_; ++c) {
                line[c] = points_[Idx(rows[i]) * d_ + c] * scale_;
                norm += line[c] * line[c];
            }
            if (lifted) line[d_] = norm;
        }
        return r;
    }

    // orientationSign's sign when the estimate of its leading coefficient
    // settles it, else kPredicateNoRoom. With the k enclosing rows moved
    // first (a sign per point passed) and o the first point, det [x_i 1] =
    // (-1)^(k + d) det [lambda b_j - x_o; x_i - x_o], whose coefficient of
    // lambda^k is det [b_j; x_i - x_o].
    int32_t splitOrientationSign(const int32_t* rows) {
        if (!pointLattice_) return kPredicateNoRoom;
        const int32_t d = d_, n = d + 1;
        int32_t origin = -1, far = 0, passed = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (rows[i] >= m_) {
                ++far;
                passed += i - (far - 1);  // the points before it
            } else if (origin < 0) {
                origin = i;
            }
        }
        if (origin < 0) return kPredicateNoRoom;
        double directions[kMaxExactDimensions * kMaxExactDimensions], differences[kMaxExactDimensions * kMaxExactDimensions];
        scaledDirections(rows, n, false, directions);
        const int32_t s = latticeDifferences(rows, n, origin, d, differences);
        double value = 0, bound = 0;
        if (!split_.setIntegerRows(d, differences, s) || !split_.determinant(directions, far, 0, &value, &bound) ||
            !(std::fabs(value) > bound))
            return kPredicateNoRoom;
        const bool negative = (value < 0) != ((passed + far + d) % 2 == 1);
        return negative ? -1 : 1;
    }

    // farWitness by SplitDeterminant. N and W's leading term are together
    // the cross product, in d + 1 columns, of the rows [b_f, |b_f|^2] of
    // the enclosing vertices and [x_i - v, 0] of the other points: its
    // component c < d expanded along the last column is sum over f of
    // (-1)^(f + d) |b_f|^2 cross(A_f)_c (see latticeFarWitness), and its
    // component d is det [b_f; x_i - v], W's. On the lattice the points'
    // rows are exact integers; off it they are scaled differences, each
    // within u, beside |b_f|^2 within (d + 1) u. False when W's sign is not
    // certain.
    bool splitFarWitness(const int32_t* verts, double* normal, double* bound) {
        const int32_t d = d_, n = d + 1;
        int32_t j = 0;
        while (verts[j] >= m_) ++j;
        double rows[kMaxExactDimensions * (kMaxExactDimensions + 1)];
        double differences[kMaxExactDimensions * (kMaxExactDimensions + 1)];
        scaledDirections(verts, n, true, rows);
        double cross[kMaxExactDimensions + 1], error[kMaxExactDimensions + 1];
        if (pointLattice_) {
            const int32_t s = latticeDifferences(verts, n, j, n, differences);
            if (!split_.setIntegerRows(n, differences, s) ||
                !split_.crossProduct(rows, j, (d + 1) * kUnitRoundoff, cross, error))
                return false;
        } else {
            const double* v = points_ + Idx(verts[j]) * d;
            for (int32_t i = j + 1; i < n; ++i) {
                double* line = rows + (i - 1) * n;
                for (int32_t c = 0; c < d; ++c)
                    if (!scaledDifference(points_[Idx(verts[i]) * d + c], v[c], line + c)) return false;
                line[d] = 0;
            }
            if (!split_.setIntegerRows(n, nullptr, 0) ||
                !split_.crossProduct(rows, d, 1.01 * (d + 2) * kUnitRoundoff, cross, error))
                return false;
        }
        const double w = cross[d];
        if (!(std::fabs(w) > error[d])) return false;
        const double worst = *std::max_element(error, error + d);
        for (int32_t c = 0; c < d; ++c) normal[c] = w > 0 ? -cross[c] : cross[c];
        *bound = farOrientation(j, w) < 0 ? -worst : worst;
        return true;
    }

    // Deletes the face (the simplex's vertices but `leave`) from the face
    // list when it is there (an inner face), else appends it; false when
    // the list is full. While the list is indexed (see beginFaces) a
    // deleted face keeps its place, marked, until compactFaces.
    bool toggleFace(const int32_t* verts, int32_t leave) {
        const int32_t d = d_;
        auto vertexOf = [&](int32_t i) { return verts[i < leave ? i : i + 1]; };
        if (indexed_) {
            const uint64_t hash = faceHash(vertexOf);
            for (int32_t pass = 0; pass < 2 && indexed_; ++pass) {
                const Idx mask = tableSize_ - 1;
                Idx slot = Idx(hash & uint64_t(mask));
                for (; table_[slot] >= 0; slot = (slot + 1) & mask) {
                    int32_t* h = faces_ + Idx(table_[slot]) * d;
                    bool same = true;
                    for (int32_t i = 0; i < d && same; ++i) same = h[i] == vertexOf(i);
                    if (!same) continue;
                    h[0] = -1;  // deleted: removed from the list by compactFaces
                    return true;
                }
                // Absent: appended, when the list and a table at most half
                // full fit side by side; else the table grows once, or the
                // list goes on unindexed.
                if (2 * (faceCount_ + 1) <= tableSize_ && (faceCount_ + 1) * d <= capacity_ * d - tableSize_) {
                    int32_t* h = faces_ + faceCount_ * d;
                    for (int32_t i = 0; i < d; ++i) h[i] = vertexOf(i);
                    table_[slot] = int32_t(faceCount_++);
                    return true;
                }
                if (pass > 0 || !indexFaces(2 * tableSize_)) dropIndex();
            }
        }
        for (Idx g = 0; g < faceCount_; ++g) {
            const int32_t* h = faces_ + g * d;
            bool same = true;
            for (int32_t i = 0; i < d && same; ++i) same = h[i] == vertexOf(i);
            if (!same) continue;
            std::memmove(faces_ + g * d, faces_ + (g + 1) * d, sizeof(int32_t) * size_t((faceCount_ - g - 1) * d));
            --faceCount_;
            return true;
        }
        if (faceCount_ >= capacity_) return false;
        int32_t* h = faces_ + faceCount_ * d;
        for (int32_t i = 0; i < d; ++i) h[i] = vertexOf(i);
        ++faceCount_;
        return true;
    }

    // The hash of the face whose i-th vertex is vertexOf(i).
    template <class VertexOf>
    uint64_t faceHash(const VertexOf& vertexOf) const {
        uint64_t hash = 0x9E3779B97F4A7C15u;
        for (int32_t i = 0; i < d_; ++i) hash = (hash ^ uint32_t(vertexOf(i))) * 0x100000001B3u;
        return hash ^ (hash >> 29);
    }

    // Starts an empty face list, indexed by a small table.
    void beginFaces() {
        faceCount_ = 0;
        indexed_ = capacity_ <= INT32_MAX && indexFaces(kFirstFaceTable);
    }

    // Builds a face index of `size` slots (a power of two) over the list at
    // the far end of the face region; false when it does not fit beside the
    // list.
    bool indexFaces(Idx size) {
        const int32_t d = d_;
        if (size > capacity_ * d - (faceCount_ + 1) * d) return false;
        tableSize_ = size;
        table_ = faces_ + capacity_ * d - size;
        std::fill(table_, table_ + size, -1);
        for (Idx g = 0; g < faceCount_; ++g) {
            const int32_t* h = faces_ + g * d;
            if (h[0] < 0) continue;
            Idx slot = Idx(faceHash([h](int32_t i) { return h[i]; }) & uint64_t(size - 1));
            while (table_[slot] >= 0) slot = (slot + 1) & (size - 1);
            table_[slot] = int32_t(g);
        }
        return true;
    }

    // Goes on with the plain list: searched and shortened in place.
    void dropIndex() {
        compactFaces();
        indexed_ = false;
    }

    // Removes the deleted faces (first vertex -1), keeping the order.
    void compactFaces() {
        const int32_t d = d_;
        Idx kept = 0;
        for (Idx g = 0; g < faceCount_; ++g) {
            if (faces_[g * d] < 0) continue;
            if (kept != g) std::memmove(faces_ + kept * d, faces_ + g * d, sizeof(int32_t) * size_t(d));
            ++kept;
        }
        faceCount_ = kept;
    }

    // Removes the simplices marked by a first vertex of -1, keeping the order.
    void squeeze() {
        const int32_t d = d_, width = d + 1;
        Idx kept = 0;
        for (Idx s = 0; s < count_; ++s) {
            if (vertices_[s * width] < 0) continue;
            if (kept != s) {
                // Forward element copies (kept < s): short rows, no calls.
                for (int32_t i = 0; i < width; ++i) vertices_[kept * width + i] = vertices_[s * width + i];
                for (int32_t k = 0; k < d; ++k) centers_[kept * d + k] = centers_[s * d + k];
                radii_[kept] = radii_[s];
            }
            ++kept;
        }
        count_ = kept;
    }

    double* points_;
    int32_t m_, d_;
    int64_t capacity_;
    char* end_;
    double* solver_ = nullptr;
    double* centers_ = nullptr;
    double* radii_ = nullptr;
    int32_t* vertices_ = nullptr;
    int32_t* faces_ = nullptr;
    Idx count_ = 0;
    Idx faceCount_ = 0;
    // The face index (see toggleFace).
    static constexpr Idx kFirstFaceTable = 256;
    bool indexed_ = false;
    int32_t* table_ = nullptr;
    Idx tableSize_ = 0;
    bool exact_ = false;
    double scale_ = 1;
    bool pointLattice_ = false, farLattice_ = false;
    LatticeUnit pointUnit_, directionUnit_;
    IntegerMatrix integers_;
    SplitDeterminant split_;
    SymbolicEntry matrix_[(kMaxExactDimensions + 1) * (kMaxExactDimensions + 1)];
};

}  // namespace

int32_t triangulateDelaunay(double* points, int32_t m, int32_t d, void* scratch, int64_t bytes, EngineContext* ctx,
                            DelaunayResult* out) {
    const int64_t capacity = delaunayCapacity(bytes, d);
    if (m < 1 || capacity < int64_t{m} + d) return kDataOverflow;
    Triangulation t(points, m, d, scratch, bytes, capacity);
    t.enclose();
    for (int32_t p = 0; p < m; ++p) {
        if (int32_t st = t.insert(p)) return st;
        if (ctx && pollUserBreak(ctx)) return kHalted;
    }
    t.finish(out);
    return kOk;
}

void orderVoronoiCell(double* cell, int32_t n, const double* centers, double px, double py, double* keys) {
    for (int32_t i = 0; i < n; ++i) {
        const auto row = static_cast<int64_t>(cell[i]);
        if (row == 1) {
            keys[i] = 10;
            continue;
        }
        const double* v = centers + (row - 2) * 2;
        double angle = std::atan2(v[1] - py, v[0] - px);
        if (angle < 0) angle += numconst::kTwoPi;
        keys[i] = angle;
    }
    shellSortWithCompanion(n, keys, cell, 1, false);
    if (n < 2 || cell[n - 1] != 1) return;
    for (int32_t i = 1; i < n - 1; ++i) {
        if (keys[i] - keys[i - 1] >= numconst::kPi) {
            std::memmove(cell + i + 1, cell + i, sizeof(double) * size_t(n - 1 - i));
            cell[i] = 1;
            return;
        }
    }
}

}  // namespace kvx
