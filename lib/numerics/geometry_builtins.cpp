// The computational-geometry built-ins: delaunayn and delaunay, voronoin and
// voronoi, tsearchn, griddatan, and tsearch and griddata on planar points
// given as coordinate arrays.
#include <cmath>
#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/exec_errors.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/numerics/geometry.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {
namespace {

using Idx = int64_t;

// Cells a pushed value may take beyond its elements (a typed-array header,
// the zeroed last cell, a record header when packed into a list).
constexpr Idx kValueOverheadCells = 8 + kMaxDims;

// True when the free data stack holds `cells` more cells besides the
// `reservedBytes` at its far end.
bool roomFor(EngineContext* ctx, int64_t reservedBytes, Idx cells) {
    int64_t bytes = 0;
    getFreeDataSpace(ctx, &bytes, nullptr);
    return (bytes - reservedBytes) / 8 >= cells;
}

// A real matrix argument (imaginary parts ignored); 47 for anything else.
struct MatrixArg {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;

    int32_t read(EngineContext* ctx, int32_t depth) {
        return getMatrix(ctx, depth, &rows, &cols, &re, &im) == kOk ? kOk : kWrongType47;
    }
    bool empty() const { return Idx(rows) * cols == 0; }
};

// Replaces the two double arrays on top (x below y), which must have equal
// element counts (20; 47 for other values), by the matrix [x(:) y(:)].
int32_t packPointsXY(EngineContext* ctx) {
    int32_t nd = 0, dims[kMaxDims], nx = 0, ny = 0;
    double *x = nullptr, *y = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, 1, &nd, dims, &nx, &x, &im) != kOk) return kWrongType47;
    if (getDoubleArray(ctx, 0, &nd, dims, &ny, &y, &im) != kOk) return kWrongType47;
    if (nx != ny) return kIncompSize;
    double* out = nullptr;
    if (int32_t st = pushMatrix(ctx, nx, 2, &out, nullptr)) return st;
    getDoubleArray(ctx, 2, &nd, dims, &nx, &x, &im);
    getDoubleArray(ctx, 1, &nd, dims, &ny, &y, &im);
    for (Idx i = 0; i < nx; ++i) {
        out[2 * i] = x[i];
        out[2 * i + 1] = y[i];
    }
    return dropValues(ctx, 1, 2);
}

// The point matrix on top as the built-in's own working set: extended in
// place by the d + 1 rows of the enclosing simplex, or for a complex
// argument a real copy pushed above it. restore() gives the argument back
// as it came.
class PointSet {
public:
    int32_t open(EngineContext* ctx) {
        MatrixArg x;
        if (x.read(ctx, 0) != kOk) return kWrongType47;
        m = x.empty() ? 0 : x.rows;
        d = x.empty() ? 0 : x.cols;
        if (m == 0) return kOk;
        const Idx cells = (Idx(m) + d + 1) * d;
        if (cells > INT32_MAX) return kDataOverflow;
        if (!x.im) return resizeValue(ctx, 0, cells);
        double* copy = nullptr;
        if (int32_t st = pushMatrix(ctx, m + d + 1, d, &copy, nullptr)) return st;
        x.read(ctx, 1);
        std::memcpy(copy, x.re, sizeof(double) * size_t(Idx(m) * d));
        copied_ = true;
        return kOk;
    }
    // The working points, on top or at `depth`.
    double* points(EngineContext* ctx, int32_t depth = 0) const {
        return reinterpret_cast<double*>(valueData(ctx, depth));
    }
    void restore(EngineContext* ctx) const {
        if (copied_)
            popValue(ctx);
        else if (m > 0)
            resizeValue(ctx, 0, Idx(m) * d);
    }
    // Values the working set adds above the argument.
    int32_t extraValues() const { return copied_ ? 1 : 0; }

    int32_t m = 0, d = 0;

private:
    bool copied_ = false;
};

// Triangulates the working set on top; restores the argument on failure.
int32_t triangulateTop(EngineContext* ctx, const PointSet& set, DelaunayResult* out) {
    if (set.m == 0) return kOk;
    int64_t bytes = 0;
    void* scratch = nullptr;
    getFreeDataSpace(ctx, &bytes, &scratch);
    const int32_t st = triangulateDelaunay(set.points(ctx), set.m, set.d, scratch, bytes, ctx, out);
    if (st != kOk) set.restore(ctx);
    return st;
}

// Cells of a logical m-by-1 column.
Idx logicalCells(Idx m) { return (m + 7) / 8 + kValueOverheadCells; }

// [T, hull] of the point set on top (the argument is replaced).
int32_t delaunayOfTop(EngineContext* ctx, int32_t nargout) {
    PointSet set;
    int32_t st = set.open(ctx);
    if (st != kOk) return st;
    DelaunayResult r;
    if ((st = triangulateTop(ctx, set, &r)) != kOk) return st;
    const int32_t width = set.d + 1;
    const Idx need = Idx(r.count) * width + kValueOverheadCells + (nargout >= 2 ? logicalCells(set.m) : 0);
    if (!roomFor(ctx, r.packedBytes, need)) {
        set.restore(ctx);
        return kDataOverflow;
    }
    if (nargout >= 2) {
        const int32_t dims[2] = {set.m, 1};
        uint8_t* flags = nullptr;
        if ((st = pushLogicalArray(ctx, 2, dims, &flags)) != kOk) return st;
        if (set.m > 0) std::memcpy(flags, r.hull, size_t(set.m));
    }
    double* t = nullptr;
    if ((st = pushMatrix(ctx, r.count, width, &t, nullptr)) != kOk) return st;
    for (Idx k = 0; k < Idx(r.count) * width; ++k) t[k] = r.vertices[k] + 1.0;
    const int32_t outputs = nargout >= 2 ? 2 : 1;
    return dropValues(ctx, outputs, 1 + set.extraValues());
}

// The cell of point i: the V rows of the simplices having it as a vertex,
// led by 1 for a hull point; written to `row` (may be null), counted.
int32_t voronoiCell(const DelaunayResult& r, int32_t width, int32_t i, double* row) {
    int32_t n = 0;
    if (r.hull[i]) {
        if (row) row[n] = 1;
        ++n;
    }
    for (int32_t s = 0; s < r.count; ++s) {
        const int32_t* verts = r.vertices + Idx(s) * width;
        for (int32_t v = 0; v < width; ++v) {
            if (verts[v] != i) continue;
            if (row) row[n] = s + 2.0;
            ++n;
            break;
        }
    }
    return n;
}

// [V, cells] of the point set on top; `planar` orders each cell by angle.
int32_t voronoiOfTop(EngineContext* ctx, int32_t nargout, bool planar) {
    PointSet set;
    int32_t st = set.open(ctx);
    if (st != kOk) return st;
    DelaunayResult r;
    if ((st = triangulateTop(ctx, set, &r)) != kOk) return st;
    const int32_t d = set.d, width = d + 1;
    Idx need = (Idx(r.count) + 1) * d + kValueOverheadCells;
    if (nargout >= 2) {
        Idx longest = 0;
        for (int32_t i = 0; i < set.m; ++i) {
            const Idx n = voronoiCell(r, width, i, nullptr);
            longest = n > longest ? n : longest;
            need += n + kValueOverheadCells;
        }
        need += longest + kValueOverheadCells;  // the sort keys, and the list itself
    }
    if (!roomFor(ctx, r.packedBytes, need)) {
        set.restore(ctx);
        return kDataOverflow;
    }
    const double* points = set.points(ctx);
    if (nargout >= 2) {
        for (int32_t i = 0; i < set.m; ++i) {
            double* row = nullptr;
            const int32_t n = voronoiCell(r, width, i, nullptr);
            if ((st = pushMatrix(ctx, 1, n, &row, nullptr)) != kOk) return st;
            voronoiCell(r, width, i, row);
            if (planar && n > 0) {
                void* keys = nullptr;
                getFreeDataSpace(ctx, nullptr, &keys);
                orderVoronoiCell(row, n, r.centers, points[2 * Idx(i)], points[2 * Idx(i) + 1],
                                 static_cast<double*>(keys));
            }
            if (pollUserBreak(ctx)) return kHalted;
        }
        if (set.m > 0 && (st = packValues(ctx, set.m, 0, nullptr, 0)) != kOk) return st;
        if (set.m == 0 && (st = pushEmptyList(ctx)) != kOk) return st;
    }
    double* v = nullptr;
    if ((st = pushMatrix(ctx, r.count + 1, d, &v, nullptr)) != kOk) return st;
    for (int32_t k = 0; k < d; ++k) v[k] = numconst::kInf;
    if (r.count > 0) std::memcpy(v + d, r.centers, sizeof(double) * size_t(Idx(r.count) * d));
    const int32_t outputs = nargout >= 2 ? 2 : 1;
    return dropValues(ctx, outputs, 1 + set.extraValues());
}

// Point location of the queries Q on top in the triangulation T (below it)
// of the points X (below T): [idx] (doubles, NaN when not found) or, with
// two outputs, [idx, bary] (int32 and 0 when not found, NaN rows).
int32_t tsearchnOfTop(EngineContext* ctx, int32_t nargout) {
    MatrixArg x, t, q;
    int32_t st = kOk;
    if ((st = x.read(ctx, 2)) != kOk || (st = t.read(ctx, 1)) != kOk || (st = q.read(ctx, 0)) != kOk) return st;
    const int32_t m = x.empty() ? 0 : x.rows, d = x.empty() ? 0 : x.cols, width = d + 1;
    // Empty values are 0-by-0 here: no simplices and no queries fit any d.
    const int32_t count = t.empty() ? 0 : t.rows, queries = q.empty() ? 0 : q.rows;
    if ((count > 0 && t.cols != width) || (queries > 0 && q.cols != d)) return kIncompSize;
    for (Idx k = 0; k < Idx(count) * width; ++k) {
        const double v = t.re[k];
        if (!(v >= 1 && v <= m && std::floor(v) == v)) return kIndexOutOfRange;
    }
    const bool two = nargout >= 2;
    double* bary = nullptr;
    double* idx = nullptr;
    int32_t* idx32 = nullptr;
    if (two) {
        if ((st = pushMatrix(ctx, queries, width, &bary, nullptr)) != kOk) return st;
        const int32_t dims[2] = {queries, 1};
        void* data = nullptr;
        if ((st = pushIntegerArray(ctx, 2, dims, 4, 0, &data)) != kOk) return st;
        idx32 = static_cast<int32_t*>(data);
    } else if ((st = pushMatrix(ctx, queries, 1, &idx, nullptr)) != kOk) {
        return st;
    }
    const int32_t outputs = two ? 2 : 1;
    x.read(ctx, 2 + outputs);
    t.read(ctx, 1 + outputs);
    q.read(ctx, outputs);
    // Scratch: the location work, the simplices as int32, the found list.
    const Idx work = locateWorkCells(d);
    const Idx cells = work + (Idx(count) * width + 1) / 2 + (Idx(queries) + 1) / 2;
    if (!roomFor(ctx, 0, cells)) return kDataOverflow;
    void* scratch = nullptr;
    getFreeDataSpace(ctx, nullptr, &scratch);
    double* workCells = static_cast<double*>(scratch);
    auto* simplices = reinterpret_cast<int32_t*>(workCells + work);
    int32_t* found = simplices + (Idx(count) * width + 1) / 2 * 2;
    for (Idx k = 0; k < Idx(count) * width; ++k) simplices[k] = int32_t(t.re[k]) - 1;
    st = withKernelCancel(ctx, [&]() -> int32_t {
        return locatePoints(x.re, d, simplices, count, q.re, queries, found, bary, workCells) ? kOk : kHalted;
    });
    if (st != kOk) return st;
    for (Idx k = 0; k < queries; ++k) {
        if (two) {
            idx32[k] = found[k] + 1;
            if (found[k] < 0)
                for (int32_t i = 0; i < width; ++i) bary[k * width + i] = numconst::kNaN;
        } else {
            idx[k] = found[k] < 0 ? numconst::kNaN : found[k] + 1.0;
        }
    }
    return dropValues(ctx, outputs, 3);
}

// The method of griddatan and griddata at depth: 'n'/'0' nearest, 'l'/'1'
// or empty linear, else 109; 47 for a value that is no string.
int32_t readGridMethod(EngineContext* ctx, int32_t depth, bool* nearest) {
    char16_t* text = nullptr;
    int32_t length = 0;
    if (getCharArrayText(ctx, depth, &text, &length) != kOk) return kWrongType47;
    if (length == 0 || text[0] == u'l' || text[0] == u'1') {
        *nearest = false;
        return kOk;
    }
    if (text[0] == u'n' || text[0] == u'0') {
        *nearest = true;
        return kOk;
    }
    return kUnknownOpt;
}

// griddatan of X, z and Q on top (the method already taken).
int32_t griddatanOfTop(EngineContext* ctx, bool nearest) {
    int32_t nd = 0, dims[kMaxDims], numel = 0;
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, 2, &nd, dims, &numel, &re, &im) != kOk) return kWrongType47;
    if (nd != 2) return kBadSize;
    const int32_t m = numel == 0 ? 0 : dims[0], d = numel == 0 ? 0 : dims[1];
    if (getDoubleArray(ctx, 1, &nd, dims, &numel, &re, &im) != kOk) return kWrongType47;
    const bool complex = im != nullptr;
    if (!(nd == 2 && ((dims[0] == m && dims[1] == 1) || (m == 0 && numel == 0)))) return kBadSize;
    if (getDoubleArray(ctx, 0, &nd, dims, &numel, &re, &im) != kOk) return kWrongType47;
    if (nd != 2) return kBadSize;
    const int32_t queries = numel == 0 ? 0 : dims[0];
    if (queries > 0 && dims[1] != d) return kIncompSize;
    // X z Q -> z Q X: the points on top become the working set.
    int32_t st = rotateValues(ctx, 3, 1);
    if (st != kOk) return st;
    PointSet set;
    if ((st = set.open(ctx)) != kOk) return st;
    DelaunayResult r;
    if ((st = triangulateTop(ctx, set, &r)) != kOk) return st;
    const int32_t width = d + 1;
    const Idx work = locateWorkCells(d);
    const Idx need = Idx(queries) * (complex ? 2 : 1) + kValueOverheadCells + work + Idx(queries) * width +
                     (Idx(queries) + 1) / 2;
    if (!roomFor(ctx, r.packedBytes, need)) {
        set.restore(ctx);
        return kDataOverflow;
    }
    double *outRe = nullptr, *outIm = nullptr;
    if ((st = pushMatrix(ctx, queries, 1, &outRe, complex ? &outIm : nullptr)) != kOk) return st;
    const int32_t extra = set.extraValues();
    const double* points = set.points(ctx, 1);
    double *zRe = nullptr, *zIm = nullptr, *q = nullptr;
    getDoubleArray(ctx, 3 + extra, &nd, dims, &numel, &zRe, &zIm);
    getDoubleArray(ctx, 2 + extra, &nd, dims, &numel, &q, &im);
    void* scratch = nullptr;
    getFreeDataSpace(ctx, nullptr, &scratch);
    double* workCells = static_cast<double*>(scratch);
    double* bary = workCells + work;
    auto* found = reinterpret_cast<int32_t*>(bary + Idx(queries) * width);
    st = withKernelCancel(ctx, [&]() -> int32_t {
        return locatePoints(points, d, r.vertices, r.count, q, queries, found, bary, workCells) ? kOk : kHalted;
    });
    if (st != kOk) return st;
    for (Idx k = 0; k < queries; ++k) {
        double sumRe = numconst::kNaN, sumIm = 0;
        if (found[k] >= 0) {
            const int32_t* verts = r.vertices + Idx(found[k]) * width;
            const double* l = bary + k * width;
            if (nearest) {
                int32_t best = -1;
                for (int32_t i = 0; i < width; ++i)
                    if (l[i] > 0 && (best < 0 || l[i] > l[best])) best = i;
                sumRe = zRe[verts[best]];
                sumIm = zIm ? zIm[verts[best]] : 0;
            } else {
                sumRe = 0;
                for (int32_t i = 0; i < width; ++i) {
                    sumRe += l[i] * zRe[verts[i]];
                    if (zIm) sumIm += l[i] * zIm[verts[i]];
                }
            }
        }
        outRe[k] = sumRe;
        if (outIm) outIm[k] = sumIm;
    }
    return dropValues(ctx, 1, 3 + extra);
}

}  // namespace

int32_t builtinDelaunayn(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return delaunayOfTop(ctx, nargout);
}

int32_t builtinDelaunay(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    if (int32_t st = packPointsXY(ctx)) return st;
    return delaunayOfTop(ctx, nargout);
}

int32_t builtinVoronoin(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return voronoiOfTop(ctx, nargout, false);
}

int32_t builtinVoronoi(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    if (int32_t st = packPointsXY(ctx)) return st;
    return voronoiOfTop(ctx, nargout, true);
}

int32_t builtinTsearchn(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return tsearchnOfTop(ctx, nargout);
}

int32_t builtinGriddatan(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    bool nearest = false;
    if (nargin == 4) {
        if (int32_t st = readGridMethod(ctx, 0, &nearest)) return st;
        popValue(ctx);
    }
    return griddatanOfTop(ctx, nearest);
}

int32_t builtinPlanarSearch(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    bool nearest = false;
    int32_t st = kOk;
    if (data == kSelectGriddata && nargin == 6) {
        if ((st = readGridMethod(ctx, 0, &nearest)) != kOk) return st;
        popValue(ctx);
    }
    // x y (T or z) xi yi: the result takes the shape of xi.
    int32_t ndims = 0, dims[kMaxDims], numel = 0, yNdims = 0, yDims[kMaxDims], yNumel = 0;
    if (getDimensions(ctx, 1, &ndims, dims, &numel) != kOk || getDimensions(ctx, 0, &yNdims, yDims, &yNumel) != kOk)
        return kWrongType47;
    if (ndims != yNdims || std::memcmp(dims, yDims, sizeof(int32_t) * size_t(ndims)) != 0) return kIncompSize;
    if ((st = packPointsXY(ctx)) != kOk) return st;  // x y mid Q
    if ((st = rotateValues(ctx, 4, 2)) != kOk) return st;   // mid Q x y
    if ((st = packPointsXY(ctx)) != kOk) return st;  // mid Q X
    if ((st = rotateValues(ctx, 3, 2)) != kOk) return st;   // X mid Q
    st = data == kSelectTsearch ? tsearchnOfTop(ctx, 1) : griddatanOfTop(ctx, nearest);
    if (st != kOk) return st;
    return reshapeValue(ctx, ndims, dims);
}

}  // namespace kvx
