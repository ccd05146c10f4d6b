#include "lib/numerics/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/context/status.h"
#include "engine/values/sort.h"
#include "engine/vm/exec_errors.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/dense_solve.h"
#include "lib/linalg/svd.h"
#include "lib/numerics/numeric_constants.h"

namespace kvx {

namespace {

using Idx = int64_t;

// 5000 x 2^-52: the relative size below which a singular value counts as 0.
constexpr double kSingularCut = 1.1102230246251565e-12;
// How far outside [0, 1] a computed barycentric coordinate may lie and still
// count: rounding leaves the coordinates of a point on a face or vertex a
// few units of 2^-52 off, which must not move it to a later simplex (or to
// none).
constexpr double kBarycentricSlack = 1e-12;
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

// The simplex and face lists of a triangulation in its scratch:
// [solver | centers | radii | vertices | faces], each list `capacity` long.
class Triangulation {
public:
    Triangulation(double* points, int32_t m, int32_t d, void* scratch, int64_t bytes, int64_t capacity)
        : points_(points), m_(m), d_(d), capacity_(capacity), end_(static_cast<char*>(scratch) + bytes) {
        solver_ = static_cast<double*>(scratch);
        centers_ = solver_ + solverCells(d) + 1;
        radii_ = centers_ + capacity * d;
        vertices_ = reinterpret_cast<int32_t*>(radii_ + capacity);
        faces_ = vertices_ + capacity * (d + 1);
    }

    // The enclosing simplex: the corner (lo', ..., lo') and one vertex far out
    // along each axis, lo' = lo - 100000 (hi - lo) and hi' = hi + 3 (hi - lo').
    void enclose() {
        const int32_t d = d_;
        int32_t* first = vertices_;
        for (int32_t v = 0; v <= d; ++v) first[v] = m_ + v;
        for (int32_t k = 0; k < d; ++k) {
            double lo = points_[k], hi = points_[k];
            for (Idx i = 1; i < m_; ++i) {
                lo = std::min(lo, points_[i * d + k]);
                hi = std::max(hi, points_[i * d + k]);
            }
            const double low = lo - 100000 * (hi - lo);
            const double high = hi + 3 * (hi - low);
            for (int32_t v = 0; v <= d; ++v) points_[(Idx(m_) + v) * d + k] = v == k ? low + (high - low) * d : low;
            centers_[k] = (low + high) / 2;
        }
        radii_[0] = numconst::kInf;
        count_ = 1;
    }

    // Inserts point p: removes the simplices whose circumsphere holds it
    // strictly inside, keeps their outer faces and closes each with p. A
    // point equal to a vertex of such a simplex repeats a point already
    // inserted and changes nothing (it lies on those circumspheres, inside
    // only by rounding).
    int32_t insert(int32_t p) {
        const int32_t d = d_;
        const double* point = points_ + Idx(p) * d;
        faceCount_ = 0;
        // First the simplices to remove, their radii marked by the sign bit
        // (a radius that holds a point is no NaN, and no other radius is
        // negative).
        bool repeated = false;
        for (Idx s = 0; s < count_ && !repeated; ++s) {
            const double* c = centers_ + s * d;
            double dist2 = 0;
            for (int32_t k = 0; k < d; ++k) dist2 += (c[k] - point[k]) * (c[k] - point[k]);
            if (!(dist2 < radii_[s])) continue;
            radii_[s] = -radii_[s];
            const int32_t* verts = vertices_ + s * (d + 1);
            for (int32_t v = 0; v <= d && !repeated; ++v)
                repeated = std::equal(point, point + d, points_ + Idx(verts[v]) * d);
        }
        for (Idx s = 0; s < count_; ++s) {
            if (!std::signbit(radii_[s]) || std::isnan(radii_[s])) continue;
            radii_[s] = -radii_[s];
            if (repeated) continue;
            int32_t* verts = vertices_ + s * (d + 1);
            for (int32_t leave = 0; leave <= d; ++leave)
                if (!toggleFace(verts, leave)) return kDataOverflow;
            verts[0] = -1;
        }
        squeeze();
        for (Idx f = 0; f < faceCount_; ++f) {
            if (count_ >= capacity_) return kDataOverflow;
            int32_t* verts = vertices_ + count_ * (d + 1);
            std::memcpy(verts, faces_ + f * d, sizeof(int32_t) * size_t(d));
            verts[d] = p;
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
    // Deletes the face (the simplex's vertices but `leave`) from the face
    // list when it is there (an inner face), else appends it; false when
    // the list is full.
    bool toggleFace(const int32_t* verts, int32_t leave) {
        const int32_t d = d_;
        auto vertexOf = [&](int32_t i) { return verts[i < leave ? i : i + 1]; };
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

    // Removes the simplices marked by a first vertex of -1, keeping the order.
    void squeeze() {
        const int32_t d = d_, width = d + 1;
        Idx kept = 0;
        for (Idx s = 0; s < count_; ++s) {
            if (vertices_[s * width] < 0) continue;
            if (kept != s) {
                std::memmove(vertices_ + kept * width, vertices_ + s * width, sizeof(int32_t) * size_t(width));
                std::memmove(centers_ + kept * d, centers_ + s * d, sizeof(double) * size_t(d));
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

int64_t locateWorkCells(int32_t d) {
    const Idx n = Idx(d) + 1;
    return 2 * n * n + n + (n + 1) / 2;
}

bool locatePoints(const double* points, int32_t d, const int32_t* simplices, int32_t t, const double* queries,
                  int64_t q, int32_t* found, double* bary, double* work) {
    const int32_t n = d + 1;
    double* a = work;
    double* inverse = a + Idx(n) * n;
    double* lambda = inverse + Idx(n) * n;
    auto* perm = reinterpret_cast<int32_t*>(lambda + n);
    std::fill(found, found + q, -1);
    for (int32_t s = 0; s < t; ++s) {
        const int32_t* verts = simplices + Idx(s) * n;
        for (int32_t c = 0; c < n; ++c) {
            const double* p = points + Idx(verts[c]) * d;
            for (int32_t r = 0; r < d; ++r) a[Idx(r) * n + c] = p[r];
            a[Idx(d) * n + c] = 1;
        }
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c) inverse[Idx(r) * n + c] = r == c ? 1 : 0;
        solveLinearSystemReal(n, a, inverse, n, perm, 0);
        if (!std::all_of(inverse, inverse + Idx(n) * n, [](double x) { return std::isfinite(x); })) continue;
        for (Idx k = 0; k < q; ++k) {
            if (found[k] >= 0) continue;
            const double* point = queries + k * d;
            bool inside = true;
            for (int32_t i = 0; i < n && inside; ++i) {
                const double* row = inverse + Idx(i) * n;
                double l = row[d];
                for (int32_t r = 0; r < d; ++r) l += row[r] * point[r];
                lambda[i] = l;
                inside = l >= -kBarycentricSlack && l <= 1 + kBarycentricSlack;
            }
            if (!inside) continue;
            found[k] = s;
            if (bary) std::memcpy(bary + k * n, lambda, sizeof(double) * size_t(n));
        }
        if (kernelWork(q * n * n + Idx(n) * n * n)) return false;
    }
    return true;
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
