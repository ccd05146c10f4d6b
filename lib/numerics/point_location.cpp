// Point location: for each query, the first simplex of a triangulation
// that contains it, and its barycentric coordinates (see geometry.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/dense_solve.h"
#include "lib/numerics/big_determinant.h"
#include "lib/numerics/exact_predicates.h"
#include "lib/numerics/geometry.h"
#include "lib/numerics/numeric_constants.h"

namespace kvx {

namespace {

using Idx = int64_t;

// How far outside [0, 1] a computed barycentric coordinate may lie and still
// count: rounding leaves the coordinates of a point on a face or vertex a
// few units of 2^-52 off, which must not move it to a later simplex (or to
// none).
constexpr double kBarycentricSlack = 1e-12;
// Coordinates computed in floating point are kept where their error bound
// is below this; beyond it (thin simplices: the edge matrix is nearly
// singular) they are taken from the exact determinants instead.
constexpr double kAccurateBound = 0x1p-44;
constexpr double kUnitRoundoff = 0x1p-53;

// Cells the exact tests of point location may use in d dimensions (up to
// kMaxPredicateOrder): 128 2^d + 2048 bytes. On nearly singular matrices of
// random two-part differences symbolicDeterminantSign needed at most 440
// bytes for d = 3 and 31 KB for d = 10 (coordinates from 1e-5 to 1e12, rows
// up to 16 decades apart in size), and 1.4 KB and 68 KB with the entries of
// one matrix up to 200 decades apart.
Idx locateArenaCells(int32_t d) { return d >= 1 && d <= kMaxPredicateOrder ? (Idx{16} << d) + 256 : 0; }

// k u / (1 - k u): the relative error of a sum of k + 1 rounded terms.
double gammaBound(Idx k) { return double(k) * kUnitRoundoff / (1 - double(k) * kUnitRoundoff); }

// The exact side of point location in one simplex of d <= kMaxPredicateOrder
// dimensions: signs of the determinants D(P) of the d-by-d matrices of rows
// P_j - P_0 (j = 1 .. d) for the vertex list P of the simplex, with one
// vertex replaced by the query or none. The barycentric coordinate lambda_i
// of q is D(P with P_i = q) / D(P).
class ExactSimplex {
public:
    ExactSimplex(const double* points, int32_t d, PredicateArena arena) : points_(points), d_(d), arena_(arena) {}

    // Moves to the simplex of the given vertices.
    void reset(const int32_t* verts) {
        verts_ = verts;
        orientation_ = kUnknown;
        volumeKnown_ = false;
    }

    // The sign of D(P): 0 for a flat simplex, kPredicateNoRoom when the
    // arena is too small.
    int32_t orientation() {
        if (orientation_ == kUnknown) orientation_ = sign(-1, nullptr, scaleFor(nullptr));
        return orientation_;
    }

    // Whether q lies in the closed simplex: then lambda receives its
    // barycentric coordinates (see coordinates).
    bool contains(const double* q, double* lambda) {
        const int32_t orient = orientation();
        if (orient != 1 && orient != -1) return false;
        const double scale = scaleFor(q);
        int32_t signs[kMaxPredicateOrder + 1];
        for (int32_t i = 0; i <= d_; ++i) {
            signs[i] = sign(i, q, scale);
            if (signs[i] == kPredicateNoRoom || signs[i] == -orient) return false;
        }
        return coordinates(q, lambda);
    }

    // The barycentric coordinates D_i / D of q, from the exact
    // determinants (0 where D_i is 0, the others within a few units of
    // 2^-53); false for a flat simplex.
    bool coordinates(const double* q, double* lambda) {
        if (!volumeKnown_) {
            fill(-1, nullptr);
            if (!bigDeterminant(d_, matrix_, 1, &volume_) || volume_.sign[0] == 0) return false;
            volumeKnown_ = true;
        }
        BigCoefficients part;
        for (int32_t i = 0; i <= d_; ++i) {
            fill(i, q);
            if (!bigDeterminant(d_, matrix_, 1, &part)) return false;
            lambda[i] = coefficientRatio(part.mantissa[0], part.exponent[0], volume_.mantissa[0], volume_.exponent[0]);
        }
        return true;
    }

private:
    static constexpr int32_t kUnknown = -2;

    const double* vertex(int32_t j, int32_t replaced, const double* q) const {
        return j == replaced ? q : points_ + Idx(verts_[j]) * d_;
    }

    // The power of two that brings the widest coordinate difference among
    // the vertices (and q, when given) near 1, held back where the largest
    // coordinate would overflow.
    double scaleFor(const double* q) const {
        double widest = 0, largest = 0;
        for (int32_t r = 0; r < d_; ++r) {
            double lo = q ? q[r] : vertex(0, -1, nullptr)[r], hi = lo;
            for (int32_t j = 0; j <= d_; ++j) {
                const double x = vertex(j, -1, nullptr)[r];
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            widest = std::max(widest, 0.5 * hi - 0.5 * lo);
            largest = std::max({largest, std::fabs(lo), std::fabs(hi)});
        }
        if (widest == 0) return 1;
        const int32_t shift = std::min(-std::ilogb(widest) - 1, 1021 - std::ilogb(largest));
        return std::ldexp(1.0, std::clamp(shift, -1000, 1000));
    }

    // The rows P_j - P_0 of the vertex list with vertex `replaced` (none
    // when -1) replaced by q.
    void fill(int32_t replaced, const double* q) {
        const double* base = vertex(0, replaced, q);
        for (int32_t j = 1; j <= d_; ++j) {
            const double* p = vertex(j, replaced, q);
            for (int32_t r = 0; r < d_; ++r)
                matrix_[(j - 1) * d_ + r].power[0] = ExactTerm::difference(p[r], base[r]);
        }
    }

    int32_t sign(int32_t replaced, const double* q, double scale) {
        fill(replaced, q);
        return symbolicDeterminantSign(d_, matrix_, scale, arena_);
    }

    const double* points_;
    const int32_t* verts_ = nullptr;
    int32_t d_;
    PredicateArena arena_;
    int32_t orientation_ = kUnknown;
    bool volumeKnown_ = false;
    BigCoefficients volume_;  // D(P), exactly
    SymbolicEntry matrix_[kMaxPredicateOrder * kMaxPredicateOrder];
};

}  // namespace

int64_t locateWorkCells(int32_t d) {
    const Idx dd = d;
    return 3 * dd * dd + 7 * dd + 1 + (dd + 1) / 2 + locateArenaCells(d);
}

bool locatePoints(const double* points, int32_t d, const int32_t* simplices, int32_t t, const double* queries,
                  int64_t q, int32_t* found, double* bary, double* work) {
    const int32_t n = d + 1;
    const Idx dd = Idx(d) * d;
    double* edges = work;  // d x d: column c holds vertex c + 1 minus vertex 0
    double* lu = edges + dd;
    double* inverse = lu + dd;
    double* rowSize = inverse + dd;  // row sums of |inverse|
    double* residual = rowSize + d;  // bounds on the row sums of |I - inverse edges|
    double* delta = residual + d;
    double* low = delta + d;  // the vertices' bounding box and the margin around it
    double* high = low + d;
    double* margin = high + d;
    double* lambda = margin + d;
    auto* perm = reinterpret_cast<int32_t*>(lambda + n);
    const PredicateArena arena{lambda + n + (d + 1) / 2, locateArenaCells(d) * 8};
    const bool exactTests = d >= 1 && d <= kMaxPredicateOrder;
    // Relative rounding of the differences x - v0 and of the products
    // X (x - v0), and of the differences E and of X E.
    const double productError = 1.01 * kUnitRoundoff + gammaBound(d);
    const double residualError = 1.01 * kUnitRoundoff + gammaBound(d + 1);
    ExactSimplex exact(points, d, arena);
    // -2 marks the queries with an infinite or NaN coordinate until the end.
    for (Idx k = 0; k < q; ++k) {
        const double* point = queries + k * d;
        found[k] = std::all_of(point, point + d, [](double x) { return std::isfinite(x); }) ? -1 : -2;
    }
    auto finish = [&](bool complete) {
        std::replace(found, found + q, -2, -1);
        return complete;
    };
    for (int32_t s = 0; s < t; ++s) {
        const int32_t* verts = simplices + Idx(s) * n;
        const double* v0 = points + Idx(verts[0]) * d;
        // A simplex with an infinite or NaN coordinate contains nothing. A
        // point whose coordinates all lie within [0, 1] up to the slack
        // lies within n slack times the widths around the vertices'
        // bounding box: twice that rejects most queries at once.
        bool finite = true;
        for (int32_t r = 0; r < d; ++r) {
            low[r] = high[r] = v0[r];
            for (int32_t j = 0; j < n; ++j) {
                const double x = points[Idx(verts[j]) * d + r];
                low[r] = std::min(low[r], x);
                high[r] = std::max(high[r], x);
                finite = finite && std::isfinite(x);
            }
            margin[r] = 2 * n * kBarycentricSlack * (high[r] - low[r]);
        }
        if (!finite) continue;
        bool invertible = true;
        for (int32_t c = 0; c < d; ++c) {
            const double* p = points + Idx(verts[c + 1]) * d;
            for (int32_t r = 0; r < d; ++r) {
                edges[Idx(r) * d + c] = p[r] - v0[r];
                invertible = invertible && std::isfinite(edges[Idx(r) * d + c]);
            }
        }
        std::memcpy(lu, edges, sizeof(double) * size_t(dd));
        for (int32_t r = 0; r < d; ++r)
            for (int32_t c = 0; c < d; ++c) inverse[Idx(r) * d + c] = r == c ? 1 : 0;
        solveLinearSystemReal(d, lu, inverse, d, perm, 0);
        invertible = invertible && std::all_of(inverse, inverse + dd, [](double x) { return std::isfinite(x); });
        exact.reset(verts);
        if (!invertible) {
            // Every query decided exactly, or (beyond the exact tests) none
            // found.
            if (!exactTests) continue;
            const int32_t orient = exact.orientation();
            if (orient != 1 && orient != -1) continue;
        }
        // rho_i >= the row sums of |I - X E| for the exact edges E, from the
        // computed residual and the rounding of E and of the product.
        double sizeMax = 0, residualMax = 0;
        for (int32_t i = 0; invertible && i < d; ++i) {
            const double* x = inverse + Idx(i) * d;
            double size = 0, rho = 0;
            for (int32_t r = 0; r < d; ++r) size += std::fabs(x[r]);
            for (int32_t j = 0; j < d; ++j) {
                double value = i == j ? 1 : 0, magnitude = 0;
                for (int32_t r = 0; r < d; ++r) {
                    const double product = x[r] * edges[Idx(r) * d + j];
                    value -= product;
                    magnitude += std::fabs(product);
                }
                rho += std::fabs(value) + residualError * ((i == j ? 1 : 0) + magnitude);
            }
            rowSize[i] = size;
            residual[i] = rho;
            sizeMax = std::max(sizeMax, size);
            residualMax = std::max(residualMax, rho);
        }
        Idx exactCalls = 0;
        for (Idx k = 0; k < q; ++k) {
            if (found[k] != -1) continue;
            const double* point = queries + k * d;
            bool boxed = true;
            for (int32_t r = 0; r < d && boxed; ++r)
                boxed = point[r] - low[r] >= -margin[r] && point[r] - high[r] <= margin[r];
            if (!boxed) continue;
            int32_t inside = -1;  // 1 inside, 0 outside, -1 open
            if (invertible) {
                // lambda' = X (x - v0) + R lambda', so |lambda'_i - computed|
                // <= a_i + rho_i |lambda'|_inf, a_i the rounding of the
                // differences and products, and |lambda'|_inf <= 2 |X|
                // |x - v0| while every rho_i <= 1/2 (afterwards also 2
                // (|computed|_inf + max a_i)). lambda_0 = 1 - sum lambda'
                // adds the rounding of the sum. The bounds are doubled
                // against their own rounding.
                double reach = 0;
                for (int32_t r = 0; r < d; ++r) {
                    delta[r] = point[r] - v0[r];
                    reach = std::max(reach, std::fabs(delta[r]));
                }
                const double spread = productError * reach;
                double norm = residualMax <= 0.5 ? 2 * sizeMax * reach : numconst::kInf;
                auto errorOf = [&](int32_t i) { return 2 * (spread * rowSize[i] + residual[i] * norm); };
                auto outside = [](double l, double error) {
                    return l + error < -kBarycentricSlack || l - error > 1 + kBarycentricSlack;
                };
                double first = 1, largest = 0, total = 0;
                inside = 1;
                for (int32_t i = 0; i < d && inside; ++i) {
                    const double* x = inverse + Idx(i) * d;
                    double l = 0;
                    for (int32_t r = 0; r < d; ++r) l += x[r] * delta[r];
                    lambda[i + 1] = l;
                    first -= l;
                    largest = std::max(largest, std::fabs(l));
                    total += std::fabs(l);
                    if (outside(l, errorOf(i))) inside = 0;
                }
                if (inside) {
                    lambda[0] = first;
                    norm = std::min(norm, 2 * (largest + spread * sizeMax));
                    double errorSum = 2 * gammaBound(d) * (1 + total);
                    for (int32_t i = 0; i < d; ++i) errorSum += errorOf(i);
                    double worst = 0;
                    for (int32_t i = 0; i <= d && inside; ++i) {
                        const double error = i == 0 ? errorSum : errorOf(i - 1), l = lambda[i];
                        worst = std::max(worst, error);
                        if (outside(l, error))
                            inside = 0;
                        else if (!(l - error >= -kBarycentricSlack && l + error <= 1 + kBarycentricSlack))
                            inside = -1;
                    }
                    // Found, but with coordinates the rounding may have
                    // spoiled: their values from the exact determinants.
                    if (inside > 0 && bary && exactTests && worst > kAccurateBound) {
                        double exactValues[kMaxPredicateOrder + 1];
                        if (exact.coordinates(point, exactValues)) std::copy(exactValues, exactValues + n, lambda);
                    }
                }
                if (inside < 0 && !exactTests) {
                    inside = std::all_of(lambda, lambda + n, [](double l) {
                        return l >= -kBarycentricSlack && l <= 1 + kBarycentricSlack;
                    });
                }
            }
            if (inside < 0) {
                ++exactCalls;
                inside = exact.contains(point, lambda);
            }
            if (!inside) continue;
            for (int32_t j = 0; j < n; ++j) {
                const double* p = points + Idx(verts[j]) * d;
                if (!std::equal(point, point + d, p)) continue;
                for (int32_t i = 0; i < n; ++i) lambda[i] = i == j ? 1 : 0;
                break;
            }
            found[k] = s;
            if (bary) std::memcpy(bary + k * n, lambda, sizeof(double) * size_t(n));
        }
        if (kernelWork(q * n * n + 3 * Idx(n) * n * n + exactCalls * n * n * (Idx{1} << std::min(d, 10))))
            return finish(false);
    }
    return finish(true);
}

}  // namespace kvx
