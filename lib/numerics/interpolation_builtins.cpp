// The interpolation built-ins: interp1 over one or several series, interpn
// over grids of up to 16 dimensions, and unwrap along a dimension.
#include <cmath>

#include "engine/context/errors.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/elementwise_args.h"
#include "lib/numerics/interpolation.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {
namespace {

// Bounds the number of interpn grids to fit the 16-entry arrays of interpolateGrid.
constexpr int32_t kMaxGrids = 16;

// The method and extrapolation value that may follow the data arguments.
struct InterpOptions {
    InterpMethod method = InterpMethod::kLinear;
    // Queries outside the table get NaN unless an extrapolation value is given.
    double extrapRe = numconst::kNaN;
    double extrapIm = 0;
    int32_t remaining = 0;  // data arguments left on the stack
};

// Reads and removes the trailing method string and, when the argument
// before the last is a string, the extrapolation value after it.
int32_t takeInterpOptions(EngineContext* ctx, int32_t nargin, InterpOptions* o) {
    // Arguments are peeled off the top. An extrapolation value is recognised only when a string
    // sits just below it, and that string is then the method taken next.
    int32_t n = nargin;
    if (n >= 2 && isCharValue(ctx, 1)) {
        // The value must convert to double and be a real or complex scalar; its imaginary part is
        // kept for complex results.
        if (double_(ctx, 0, 0, nullptr) != kOk) return kWrongType47;
        const int32_t st = getComplexScalar(ctx, 0, &o->extrapRe, &o->extrapIm);
        if (st != kOk) return st == kWrongType ? kWrongType47 : st;
        popValue(ctx);
        --n;
    }
    if (n >= 1 && isCharValue(ctx, 0)) {
        char16_t* text = nullptr;
        int32_t length = 0;
        // The type was checked just above, so the status is not tested.
        getCharArrayText(ctx, 0, &text, &length);
        if (!parseInterpMethod(text, length, &o->method)) return kUnknownOpt;
        popValue(ctx);
        --n;
    }
    o->remaining = n;
    if (n > 0 && double_(ctx, -n, 0, nullptr) != kOk) return kWrongType47;
    return kOk;
}

int32_t raiseUnsorted(EngineContext* ctx) {
    static constexpr char kMessage[] = "Coordinates are not monotonic";
    // The length excludes the terminating NUL.
    return raiseErrorById(ctx, "KVX:unsorted", -1, kMessage, sizeof kMessage - 1);
}

bool nonDecreasing(const double* c, int64_t n) {
    // Equal neighbours are allowed, and fewer than two values count as sorted.
    for (int64_t k = 0; k + 1 < n; ++k)
        if (c[k + 1] < c[k]) return false;
    return true;
}

bool nonIncreasing(const double* c, int64_t n) {
    for (int64_t k = 0; k + 1 < n; ++k)
        if (c[k + 1] > c[k]) return false;
    return true;
}

// A double array on the stack.
struct ArrayArg {
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;

    int32_t read(EngineContext* ctx, int32_t depth) {
        // Any failure is reported as the wrong-type status.
        return getDoubleArray(ctx, depth, &ndims, dims, &numel, &re, &im) == kOk ? kOk : kWrongType47;
    }
    bool vector() const { return ndims == 2 && (dims[0] == 1 || dims[1] == 1); }
    // A query vector of interp1; an empty query counts as one.
    bool queryVector() const { return ndims == 2 && (dims[0] <= 1 || dims[1] <= 1); }
};

bool sameShape(const ArrayArg& a, const ArrayArg& b) {
    if (a.ndims != b.ndims) return false;
    for (int32_t k = 0; k < a.ndims; ++k)
        if (a.dims[k] != b.dims[k]) return false;
    return true;
}

// How interp1 lays out its series and queries.
struct Interp1Layout {
    int32_t points = 0;   // per series
    int64_t series = 0;   // columns times pages
    int64_t cols = 1;     // series per page (the element step of a series)
    int64_t queries = 0;  // per series
    // True when one query vector serves every series; false when each series has its own column of
    // queries.
    bool sharedQueries = true;
    int32_t ndims = 0;  // of the result
    int32_t dims[kMaxDims] = {};
};

// There are two layouts. A vector y, with an x of the same count if there is one, is a single
// series whose result takes xi's shape. Otherwise the rows of y are points and each other position
// is a series, queried by one vector or by an xi whose trailing sizes match y's. For example, y of
// 5x3x2 with a 4-element xi gives 5 points, 3 columns, 6 series and a 4x3x2 result.
int32_t planInterp1(bool hasX, const ArrayArg& x, const ArrayArg& y, const ArrayArg& xi, Interp1Layout* p) {
    if (y.vector() && (!hasX || x.numel == y.numel)) {
        if (!xi.queryVector()) return kBadDim;
        p->points = y.numel;
        p->series = 1;
        p->cols = 1;
        p->queries = xi.numel;
        p->ndims = xi.ndims;
        for (int32_t k = 0; k < xi.ndims; ++k) p->dims[k] = xi.dims[k];
        return kOk;
    }
    // x must give one coordinate per row of y.
    if (hasX && x.numel != y.dims[0]) return kBadDim;
    p->points = y.dims[0];
    p->cols = y.dims[1];
    p->series = 1;
    for (int32_t k = 1; k < y.ndims; ++k) p->series *= y.dims[k];
    p->ndims = y.ndims;
    for (int32_t k = 0; k < y.ndims; ++k) p->dims[k] = y.dims[k];
    if (xi.queryVector()) {
        p->queries = xi.numel;
    } else {
        if (xi.ndims != y.ndims) return kBadDim;
        for (int32_t k = 1; k < y.ndims; ++k)
            if (xi.dims[k] != y.dims[k]) return kBadDim;
        p->queries = xi.dims[0];
        p->sharedQueries = false;
    }
    // The result keeps y's trailing sizes, with the row count replaced by the number of queries.
    p->dims[0] = static_cast<int32_t>(p->queries);
    return kOk;
}

}  // namespace

int32_t builtinInterp1(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    InterpOptions o;
    int32_t st = takeInterpOptions(ctx, nargin, &o);
    if (st != kOk) return st;
    const int32_t r = o.remaining;
    // The data arguments are y and xi, or x, y and xi, with x deepest.
    if (r < 2) return kTooFewArgin;
    if (r > 3) return kWrongType47;
    const bool hasX = r == 3;
    ArrayArg x, y, xi;
    if (hasX && (st = x.read(ctx, 2)) != kOk) return st;
    if ((st = y.read(ctx, 1)) != kOk || (st = xi.read(ctx, 0)) != kOk) return st;
    Interp1Layout plan;
    if ((st = planInterp1(hasX, x, y, xi, &plan)) != kOk) return st;
    // Only ascending x is accepted here, even though findInterval can search a descending one.
    if (hasX && !nonDecreasing(x.re, x.numel)) return raiseUnsorted(ctx);
    // The output is complex when y is complex or the extrapolation value has an imaginary part.
    const bool complex = y.im != nullptr || o.extrapIm != 0;
    double *outRe = nullptr, *outIm = nullptr;
    if ((st = pushDoubleArray(ctx, plan.ndims, plan.dims, &outRe, complex ? &outIm : nullptr)) != kOk) return st;
    // The pushed result moved every input one level deeper, so each is re-read at its new depth.
    if (hasX) x.read(ctx, 3);
    y.read(ctx, 2);
    xi.read(ctx, 1);
    // Element (point or query k, series s) of a rows-by-cols-by-pages array.
    const int64_t cols = plan.cols;
    // Offsets in storage where each rows x cols page holds row after row, so the points of one
    // series lie cols apart. For example, rows 5, cols 3, s = 4 (page 1, column 1) and k = 2 give
    // 15 + 6 + 1 = 22.
    auto at = [cols](int64_t rows, int64_t k, int64_t s) { return (s / cols) * rows * cols + k * cols + s % cols; };
    const int64_t nq = plan.queries;
    // One step per output element: e runs through the queries of series 0 first, then series 1,
    // and so on.
    st = forEachElement(ctx, plan.series * nq, [&](int64_t e) {
        const int64_t s = e / nq, k = e % nq;
        // A per-series query sits at the same position as its output.
        const double q = plan.sharedQueries ? xi.re[k] : xi.re[at(nq, k, s)];
        const int64_t out = at(nq, k, s);
        const int32_t j = findInterval(plan.points, q, hasX ? x.re : nullptr);
        if (j < 0) {
            outRe[out] = o.extrapRe;
            if (outIm) outIm[out] = o.extrapIm;
            return kOk;
        }
        // Series s starts at point 0 of its page and column.
        const int64_t base = at(plan.points, 0, s);
        InterpSeries series{plan.points, hasX ? x.re : nullptr, y.re + base, cols};
        outRe[out] = interpolateSeries(o.method, series, j, q);
        if (outIm) {
            // The imaginary part reuses j and the method; a real y gives 0 there.
            series.y = y.im ? y.im + base : nullptr;
            outIm[out] = series.y ? interpolateSeries(o.method, series, j, q) : 0.0;
        }
        return kOk;
    });
    if (st != kOk) return st;
    // The options were popped already, so only the r data inputs are dropped.
    return dropValues(ctx, 1, r);
}

int32_t builtinInterpn(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    InterpOptions o;
    int32_t st = takeInterpOptions(ctx, nargin, &o);
    if (st != kOk) return st;
    // The cubic methods have no grid form, so they are refused as options.
    if (o.method == InterpMethod::kCubic || o.method == InterpMethod::kShapePreserving) return kUnknownOpt;
    const int32_t r = o.remaining;
    // The arguments are n grids, the table, then n queries, so r = 2n + 1; for example, r = 5
    // gives n = 2.
    const int32_t n = r / 2;
    if (n < 1 || r % 2 == 0) return kTooFewArgin;
    if (n > kMaxGrids) return kBadDim;
    // Grids at depths r - 1 .. n + 1, the table at n, the queries at n - 1 .. 0.
    ArrayArg y;
    if ((st = y.read(ctx, n)) != kOk) return st;
    // A table with more than two dimensions may not have more dimensions than there are grids.
    if (y.ndims > 2 && y.ndims > n) return kBadDim;
    ArrayArg grid, query, first;
    for (int32_t k = 0; k < n; ++k) {
        if ((st = grid.read(ctx, r - 1 - k)) != kOk) return st;
        // Grid k needs as many points as table dimension k has, or 1 past the table's dimensions;
        // when n = 1 it needs the table's element count.
        const int64_t size = n == 1 ? y.numel : k < y.ndims ? y.dims[k] : 1;
        if (grid.numel != size) return kBadSize;
    }
    for (int32_t k = 0; k < n; ++k) {
        // grid was overwritten while the sizes were checked, so each is read again for the order
        // test, which accepts either direction.
        grid.read(ctx, r - 1 - k);
        if (!nonDecreasing(grid.re, grid.numel) && !nonIncreasing(grid.re, grid.numel)) return raiseUnsorted(ctx);
    }
    if ((st = first.read(ctx, n - 1)) != kOk) return st;
    // Every query array must have the shape of the first one, and the result takes that shape.
    for (int32_t k = 1; k < n; ++k) {
        if ((st = query.read(ctx, n - 1 - k)) != kOk) return st;
        if (!sameShape(first, query)) return kBadSize;
    }
    const bool complex = y.im != nullptr || o.extrapIm != 0;
    double *outRe = nullptr, *outIm = nullptr;
    if ((st = pushDoubleArray(ctx, first.ndims, first.dims, &outRe, complex ? &outIm : nullptr)) != kOk) return st;
    // Everything lies one value deeper now.
    InterpGrid grids[kMaxGrids];
    const double* queries[kMaxGrids];
    for (int32_t k = 0; k < n; ++k) {
        // After the push, the grids sit at r - k, the queries at n - k and the table at n + 1.
        grid.read(ctx, r - k);
        grids[k] = {grid.numel, grid.re};
        query.read(ctx, n - k);
        queries[k] = query.re;
    }
    y.read(ctx, n + 1);
    const InterpTable table{n, y.ndims, y.dims};
    // Work of one query: the interval searches and, for linear, 2^n corners.
    const int64_t work = o.method == InterpMethod::kLinear ? (int64_t{n} << n) : int64_t{n} * 32;
    st = withKernelCancel(ctx, [&]() -> int32_t {
        for (int64_t e = 0; e < first.numel; ++e) {
            double q[kMaxGrids];
            int32_t subs[kMaxGrids];
            for (int32_t k = 0; k < n; ++k) q[k] = queries[k][e];
            double im = 0;
            // A point outside any grid gets the extrapolation value, imaginary part included.
            if (!interpolateGrid(o.method, table, grids, q, y.re, y.im, &outRe[e], outIm ? &im : nullptr, subs)) {
                outRe[e] = o.extrapRe;
                im = o.extrapIm;
            }
            if (outIm) outIm[e] = im;
            // A true result from kernelWork stops the loop with kHalted.
            if (kernelWork(work)) return kHalted;
        }
        return kOk;
    });
    if (st != kOk) return st;
    return dropValues(ctx, 1, r);
}

int32_t builtinUnwrap(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    int32_t dim = -1;
    int32_t st = kOk;
    // The arguments are p, tol and dim. dim is 1-based on entry and stored 0-based, and it stays
    // -1 when absent.
    if (nargin == 3) {
        if ((st = getIntegerScalar(ctx, 0, 0, &dim)) != kOk) return st == kWrongType ? kWrongType47 : st;
        if (dim < 1) return kBadDim;
        dim -= 1;
    }
    double tol = numconst::kPi;
    if (nargin >= 2) {
        const int32_t depth = nargin - 2;
        int32_t ndims = 0, numel = 0, dims[kMaxDims];
        // An empty tol keeps pi, and any other tol below pi is raised to pi.
        if (getDimensions(ctx, depth, &ndims, dims, &numel) != kOk || numel != 0) {
            if ((st = getRealScalar(ctx, depth, &tol)) != kOk) return st == kWrongType ? kWrongType47 : st;
            if (tol < numconst::kPi) tol = numconst::kPi;
        }
    }
    // Only p remains, and it is unwrapped in place as the result.
    for (int32_t k = 1; k < nargin; ++k) popValue(ctx);
    ArrayArg p;
    // Only the real part is unwrapped; any imaginary part is left as it is.
    if (getDoubleArray(ctx, 0, &p.ndims, p.dims, &p.numel, &p.re, &p.im) != kOk) return kWrongType;
    int64_t outer = 0, length = 0, inner = 0;
    splitDimensions(&dim, &outer, &length, &inner, p.ndims, p.dims);
    return withKernelCancel(ctx, [&]() -> int32_t {
        for (int64_t o = 0; o < outer; ++o)
            for (int64_t s = 0; s < inner; ++s) {
                // Line (o, s) starts o * length * inner + s elements in, and its elements lie
                // inner apart.
                unwrapLine(p.re + o * length * inner + s, length, inner, tol);
                // The work counted per line is its length.
                if (kernelWork(length)) return kHalted;
            }
        return kOk;
    });
}

}  // namespace kvx
