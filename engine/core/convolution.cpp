// Convolution, polynomial division and addition, linear filter.
#include "engine/core/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/sums_stats.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/exec_errors.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx::core {
namespace {

// Full keeps every term of the convolution, Same a part as long as the first operand, Valid only
// the terms where the second operand lies wholly inside the first; extent turns each into a length
// and an offset.
enum class Shape { Full, Same, Valid };

// A view of a two-dimensional operand on the stack, indexed row-major (element i, j at i * cols +
// j); the code fetches views afresh after pushes rather than keeping them across one.
struct Matrix {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    // Computed in 64 bits so the product of two large int32 dimensions does not overflow.
    int64_t numel() const { return int64_t(rows) * cols; }
    bool empty() const { return rows == 0 || cols == 0; }
    bool vector() const { return rows <= 1 || cols <= 1; }
};

// The status of getMatrix is dropped here; callers use isPlainAt to learn whether the operand is a
// plain matrix.
Matrix matrixAt(EngineContext* ctx, int32_t depth) {
    Matrix m;
    getMatrix(ctx, depth, &m.rows, &m.cols, &m.re, &m.im);
    return m;
}

// Passing no outputs, only the status of getMatrix is used.
bool isPlainAt(EngineContext* ctx, int32_t depth) { return getMatrix(ctx, depth, nullptr, nullptr, nullptr, nullptr) == kOk; }

// Reads and removes the shape text on top.
int32_t popShape(EngineContext* ctx, Shape* shape) {
    char* text = nullptr;
    int32_t length = 0;
    if (getNarrowString(ctx, 0, &text, &length) != kOk) return kWrongType47;
    // An exact, case-sensitive match of the whole text, so "fu" or "Full" is rejected.
    auto is = [&](const char* s) { return std::strlen(s) == size_t(length) && std::memcmp(text, s, length) == 0; };
    // An empty text counts as full, as do "f" and "full"; "s" and "v" abbreviate same and valid.
    if (length == 0 || is("f") || is("full"))
        *shape = Shape::Full;
    else if (is("same") || is("s"))
        *shape = Shape::Same;
    else if (is("valid") || is("v"))
        *shape = Shape::Valid;
    else
        return kUnknownOpt;
    // The text is popped only once recognised; an unknown option returns with it still on the
    // stack.
    popValue(ctx);
    return kOk;
}

// Result length and offset of a one-dimensional convolution.
void extent(Shape shape, int64_t na, int64_t nb, int64_t* length, int64_t* offset) {
    // Worked for na = 5, nb = 3: full gives length 7 from offset 0, same length 5 from offset 1,
    // valid length 3 from offset 2; valid gives a length below 1 when nb > na, which callers turn
    // into an empty result.
    switch (shape) {
    case Shape::Full: *length = na + nb - 1, *offset = 0; break;
    case Shape::Same: *length = na, *offset = (nb - 1) / 2; break;
    case Shape::Valid: *length = na - nb + 1, *offset = nb - 1; break;
    }
}

// A strided vector of split complex data (im null when real).
struct Strided {
    // Element k is re[k * stride], so one struct serves a matrix row (stride 1) or a column
    // (stride = column count).
    const double* re;
    const double* im;
    int64_t stride;
    int64_t n;
};

// out(k) = F(k + offset) for k < length, F the full convolution of a and b.
void convolve(const Strided& a, const Strided& b, double* outRe, double* outIm, int64_t outStride, int64_t length,
              int64_t offset) {
    // Each output sums a(n - m) b(m) over the m that keep both indices in range: for na = 5, nb =
    // 3 and n = 1, lo = 0 and hi = 1.
    for (int64_t k = 0; k < length; ++k) {
        const int64_t n = k + offset;
        const int64_t lo = std::max<int64_t>(0, n - a.n + 1), hi = std::min<int64_t>(b.n - 1, n);
        double sr = 0.0, si = 0.0;
        for (int64_t m = lo; m <= hi; ++m) {
            const double ar = a.re[(n - m) * a.stride], br = b.re[m * b.stride];
            const double ai = a.im ? a.im[(n - m) * a.stride] : 0.0, bi = b.im ? b.im[m * b.stride] : 0.0;
            sr += ar * br - ai * bi;
            si += ar * bi + ai * br;
        }
        // Added, not stored: the result matrix is pushed zeroed, so each entry ends up holding its
        // full sum.
        outRe[k * outStride] += sr;
        if (outIm) outIm[k * outStride] += si;
        // A nonzero kernelWork ends the loop early, leaving later entries at zero.
        if (kernelWork(hi - lo + 2)) return;
    }
}

}  // namespace

// Arguments are a, b, an optional dim and an optional trailing shape text; the shape is taken
// first, so afterwards nargin == 3 means a dim is on top.
int32_t convUncancelled(EngineContext* ctx, int32_t nargin) {
    if (checkArgumentSignature(ctx, nargin, "CC*") != kOk) return kWrongType47;
    Shape shape = Shape::Full;
    int32_t st;
    if (nargin > 2 && isCharValue(ctx, 0)) {
        if ((st = popShape(ctx, &shape)) != kOk) return st;
        --nargin;
    }
    int32_t dim = 0;
    if (nargin == 3) {
        if ((st = getIntegerScalar(ctx, 0, 0, &dim)) != kOk) return st;
        if (dim != 1 && dim != 2) return kBadDim;
        popValue(ctx);
    }
    if (!isPlainAt(ctx, 0) || !isPlainAt(ctx, 1)) return kWrongType47;
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    // Without dim, two row vectors are convolved along rows and anything else along columns.
    if (dim == 0) dim = a.rows == 1 && b.rows == 1 ? 2 : 1;
    if (a.empty() || b.empty()) {
        popValue(ctx);
        popValue(ctx);
        return pushEmpty(ctx);
    }
    // Along dim 1 the vectors are columns, along dim 2 rows.
    const bool cols = dim == 1;
    const int32_t aLen = cols ? a.rows : a.cols, bLen = cols ? b.rows : b.cols;
    const int32_t aCount = cols ? a.cols : a.rows, bCount = cols ? b.cols : b.rows;
    // Vectors pair one to one, or a single vector is used against each of the other's: a 3-by-2 a
    // with a 5-by-1 b along dim 1 gives 2 result columns.
    if (aCount != bCount && aCount != 1 && bCount != 1) return kIncompSize;
    const int32_t count = std::max(aCount, bCount);
    int64_t length = 0, offset = 0;
    extent(shape, aLen, bLen, &length, &offset);
    // Valid with a second operand longer than the first leaves no terms, so the result is empty.
    if (length < 1) {
        popValue(ctx);
        popValue(ctx);
        return pushEmpty(ctx);
    }
    const bool cplx = a.im || b.im;
    // Result vectors run along dim: length-by-count for columns, count-by-length for rows.
    const int32_t rRows = cols ? int32_t(length) : count, rCols = cols ? count : int32_t(length);
    if ((st = pushZeroMatrix(ctx, cplx ? 1 : 0, rRows, rCols)) != kOk) return st;
    Matrix r = matrixAt(ctx, 0);
    for (int32_t v = 0; v < count; ++v) {
        const int32_t av = aCount == 1 ? 0 : v, bv = bCount == 1 ? 0 : v;
        // Vector v starts at column v (dim 1) or at row v, offset v times the column count (dim
        // 2).
        const int64_t aBase = cols ? av : int64_t(av) * a.cols, bBase = cols ? bv : int64_t(bv) * b.cols;
        const int64_t rBase = cols ? v : int64_t(v) * r.cols;
        Strided sa{a.re + aBase, a.im ? a.im + aBase : nullptr, cols ? a.cols : 1, aLen};
        Strided sb{b.re + bBase, b.im ? b.im + bBase : nullptr, cols ? b.cols : 1, bLen};
        convolve(sa, sb, r.re + rBase, r.im ? r.im + rBase : nullptr, cols ? r.cols : 1, length, offset);
    }
    // With the result on top, the two operands beneath it are dropped.
    return dropValues(ctx, 1, 2);
}

// Arguments are a, b and an optional shape text; the shape applies to rows and columns separately,
// so a 4-by-4 a with a 3-by-3 b under same gives 4-by-4 with offsets 1 and 1.
int32_t conv2(EngineContext* ctx, int32_t nargin, int32_t) {
    if (checkArgumentSignature(ctx, nargin, "CC[S") != kOk) return kWrongType47;
    Shape shape = Shape::Full;
    int32_t st;
    if (nargin == 3 && (st = popShape(ctx, &shape)) != kOk) return st;
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    if (a.empty() || b.empty()) {
        popValue(ctx);
        return kOk;
    }
    int64_t rr = 0, rc = 0, oi = 0, oj = 0;
    extent(shape, a.rows, b.rows, &rr, &oi);
    extent(shape, a.cols, b.cols, &rc, &oj);
    if (rr < 1 || rc < 1) {
        popValue(ctx);
        popValue(ctx);
        return pushEmpty(ctx);
    }
    const bool cplx = a.im || b.im;
    if ((st = pushZeroMatrix(ctx, cplx ? 1 : 0, int32_t(rr), int32_t(rc))) != kOk) return st;
    Matrix r = matrixAt(ctx, 0);
    for (int64_t i = 0; i < rr; ++i) {
        const int64_t p = i + oi;
        for (int64_t j = 0; j < rc; ++j) {
            const int64_t q = j + oj;
            double sr = 0.0, si = 0.0;
            // The bounds keep u, v inside b and p - u, q - v inside a; each entry is stored
            // directly once its sum is complete.
            const int64_t uLo = std::max<int64_t>(0, p - a.rows + 1), uHi = std::min<int64_t>(b.rows - 1, p);
            const int64_t vLo = std::max<int64_t>(0, q - a.cols + 1), vHi = std::min<int64_t>(b.cols - 1, q);
            for (int64_t u = uLo; u <= uHi; ++u)
                for (int64_t v = vLo; v <= vHi; ++v) {
                    const int64_t ea = (p - u) * a.cols + (q - v), eb = u * b.cols + v;
                    const double ar = a.re[ea], br = b.re[eb];
                    const double ai = a.im ? a.im[ea] : 0.0, bi = b.im ? b.im[eb] : 0.0;
                    sr += ar * br - ai * bi;
                    si += ar * bi + ai * br;
                }
            r.re[i * rc + j] = sr;
            if (r.im) r.im[i * rc + j] = si;
        }
        // A long convolution stays interruptible: the host may ask to stop.
        if (pollUserBreak(ctx)) return kHalted;
    }
    return dropValues(ctx, 1, 2);
}

int32_t deconvUncancelled(EngineContext* ctx, int32_t nargout) {
    if (!isPlainAt(ctx, 0) || !isPlainAt(ctx, 1)) return kWrongType47;
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    if (!a.vector() || !b.vector() || b.empty()) return kIncompSize;
    int32_t st;
    // The quotient is written into a's own buffer, so a complex divisor needs a complex dividend:
    // a is brought to the top, given an imaginary part, put back, and both views are read again.
    if (b.im && !a.im) {
        rotateValues(ctx, 2, 1);
        void* imag = nullptr;
        st = makeTopComplex(ctx, &imag);
        rotateValues(ctx, 2, 1);
        if (st != kOk) return st;
        a = matrixAt(ctx, 1);
        b = matrixAt(ctx, 0);
    }
    const int64_t na = a.numel(), nb = b.numel();
    // nq quotient terms (none when b is longer than a); the remainder keeps nb - 1 terms.
    const int64_t nq = std::max<int64_t>(0, na - nb + 1), nr = nb - 1;
    const bool column = a.rows > 1, cplx = a.im != nullptr;
    double* w = a.re;
    double* wi = a.im;
    const double b0r = b.re[0], b0i = b.im ? b.im[0] : 0.0;
    // t = |b(1)|^2: a complex quotient element is w(i) times the conjugate of b(1), divided by t.
    const double t = b0r * b0r + b0i * b0i;
    // Long division in place: w(i) keeps the dividend's head, q(i) is stored
    // over it once used (w(i) is not read again).
    for (int64_t i = 0; i < nq; ++i) {
        double qr, qi = 0.0;
        if (cplx) {
            qr = (w[i] * b0r + wi[i] * b0i) / t;
            qi = (wi[i] * b0r - w[i] * b0i) / t;
        } else {
            qr = w[i] / b0r;
        }
        // Worked for a = [1 5 6], b = [1 2]: i = 0 gives q = 1 and w = [1 3 6], i = 1 gives q = 3
        // and w = [1 3 0], so the quotient is [1 3] and the remainder [0].
        for (int64_t k = 1; k < nb; ++k) {
            const double br = b.re[k], bi = b.im ? b.im[k] : 0.0;
            w[i + k] -= qr * br - qi * bi;
            if (cplx) wi[i + k] -= qr * bi + qi * br;
        }
        w[i] = qr;
        if (cplx) wi[i] = qi;
        // On a stop request it returns kOk before any output is pushed.
        if (kernelWork(nb)) return kOk;
    }
    // Pushes a row or column vector, following a's orientation, holding `lead` zeros and then n -
    // lead copied elements.
    auto pushVector = [&](int64_t n, const double* re, const double* im, int64_t lead) -> int32_t {
        double *pr = nullptr, *pi = nullptr;
        int32_t s = pushMatrix(ctx, column ? int32_t(n) : 1, column ? 1 : int32_t(n), &pr, cplx ? &pi : nullptr);
        if (s != kOk || n == 0) return s;
        // The first `lead` elements are zeros (a divisor longer than the dividend).
        for (int64_t k = 0; k < n; ++k) {
            pr[k] = k < lead ? 0.0 : re[k - lead];
            if (pi) pi[k] = k < lead ? 0.0 : im[k - lead];
        }
        return kOk;
    };
    if (nargout >= 2) {
        // The remainder: the last nb - 1 elements of w.
        const int64_t lead = std::max<int64_t>(0, nr - na);
        const int64_t from = na - (nr - lead);
        if ((st = pushVector(nr, w + from, cplx ? wi + from : nullptr, lead)) != kOk) return st;
    }
    // After a remainder push a sits at depth 2 and is fetched again; the quotient is the head of
    // the overwritten a.
    a = matrixAt(ctx, nargout >= 2 ? 2 : 1);
    if ((st = pushVector(nq, a.re, a.im, 0)) != kOk) return st;
    // The outputs stay on top, remainder below quotient, and the two operands under them are
    // dropped.
    return dropValues(ctx, nargout >= 2 ? 2 : 1, 2);
}

// Adds two polynomials aligned at their last element: each lands in the bottom-right corner of a
// zero matrix as large as both, so a = [1 2 3], b = [4 5] gives [1 6 8].
int32_t addpol(EngineContext* ctx, int32_t, int32_t) {
    if (!isPlainAt(ctx, 0) || !isPlainAt(ctx, 1)) return kWrongType47;
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    // An empty b leaves a as the result; an empty a leaves b.
    if (b.empty()) {
        popValue(ctx);
        return kOk;
    }
    if (a.empty()) return dropValues(ctx, 1, 1);
    const int32_t rows = std::max(a.rows, b.rows), cols = std::max(a.cols, b.cols);
    const bool cplx = a.im || b.im;
    int32_t st = pushZeroMatrix(ctx, cplx ? 1 : 0, rows, cols);
    if (st != kOk) return st;
    Matrix r = matrixAt(ctx, 0);
    for (const Matrix& m : {a, b}) {
        const int32_t dr = rows - m.rows, dc = cols - m.cols;
        for (int32_t i = 0; i < m.rows; ++i)
            for (int32_t j = 0; j < m.cols; ++j) {
                const int64_t e = int64_t(i + dr) * cols + (j + dc), s = int64_t(i) * m.cols + j;
                r.re[e] += m.re[s];
                if (m.im) r.im[e] += m.im[s];
            }
    }
    return dropValues(ctx, 1, 2);
}

namespace {

// The filter recurrence (direct form II transposed) over every vector.
template <bool Cplx, typename T>
void runFilter(const double* bRe, const double* bIm, int64_t nb, const double* aRe, const double* aIm, int64_t na,
               int64_t order, const T* xRe, const T* xIm, T* yRe, T* yIm, double* zRe, double* zIm,
               const VectorLayout& layout) {
    // Direct form II transposed, with a(1) already normalised to 1: y = b(1) x + z(1), then z(i) =
    // b(i+1) x + z(i+1) - a(i+1) y. For b = [1], a = [1 -0.5] and x = [1 0 0], y is [1 0.5 0.25].
    for (int64_t v = 0; v < layout.count; ++v) {
        const int64_t start = layout.start(v);
        double* zr = zRe + v;  // state column v of the order-by-count matrix
        double* zi = Cplx ? zIm + v : nullptr;
        // State element i of vector v sits at i * count + v, so each vector carries its own column
        // through the pass.
        const int64_t zs = layout.count;
        for (int64_t k = 0; k < layout.n; ++k) {
            const int64_t e = start + k * layout.inner;
            // x may be real while coefficients or state are complex; its imaginary part then reads
            // as 0.
            const double xr = double(xRe[e]), xi = Cplx && xIm ? double(xIm[e]) : 0.0;
            double yr = bRe[0] * xr - (Cplx ? bIm[0] * xi : 0.0);
            double yi = Cplx ? bRe[0] * xi + bIm[0] * xr : 0.0;
            if (order > 0) {
                yr += zr[0];
                if (Cplx) yi += zi[0];
            }
            for (int64_t i = 0; i < order; ++i) {
                double nr = 0.0, ni = 0.0;
                // Coefficients past the end of the shorter of b and a count as zero.
                if (i < nb - 1) {
                    nr += bRe[i + 1] * xr - (Cplx ? bIm[i + 1] * xi : 0.0);
                    if (Cplx) ni += bRe[i + 1] * xi + bIm[i + 1] * xr;
                }
                // The last state element has no successor to add.
                if (i + 1 < order) {
                    nr += zr[(i + 1) * zs];
                    if (Cplx) ni += zi[(i + 1) * zs];
                }
                if (i < na - 1) {
                    nr -= aRe[i + 1] * yr - (Cplx ? aIm[i + 1] * yi : 0.0);
                    if (Cplx) ni -= aRe[i + 1] * yi + aIm[i + 1] * yr;
                }
                zr[i * zs] = nr;
                if (Cplx) zi[i * zs] = ni;
            }
            // Sums run in double and are narrowed to y's class (float for single).
            yRe[e] = T(yr);
            if (Cplx) yIm[e] = T(yi);
            if (kernelWork(order + 1)) return;
        }
    }
}

}  // namespace

// Arguments are b, a, x, then optional zi and dim; b is the deepest, at depth nargin - 1.
int32_t filterUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    int32_t st = checkArgumentSignature(ctx, nargin, nullptr);
    if (st != kOk) return st;
    // b, a, zi and dim become double; x keeps its class.
    for (int32_t arg = 0; arg < nargin; ++arg)
        if (arg != 2 && (st = double_(ctx, nargin - 1 - arg, 0, nullptr)) != kOk) return st;
    // x is the third argument, at depth nargin - 3, and must be double or single, real or complex.
    int32_t xCode = 0;
    if (getElementCode(ctx, nargin - 3, &xCode) != kOk || !(isDoubleCode(xCode) || isSingleCode(xCode)))
        return kWrongType;
    // b and a must be plain row vectors; the order is the longer length minus one.
    Matrix b = matrixAt(ctx, nargin - 1), a = matrixAt(ctx, nargin - 2);
    if (!isPlainAt(ctx, nargin - 1) || !isPlainAt(ctx, nargin - 2) || b.rows != 1 || a.rows != 1)
        return kNonScalarArg;
    const int64_t nb = b.cols, na = a.cols, order = std::max(na, nb) - 1;

    int32_t xDims[kMaxDims], xNdims = 0, xNumel = 0;
    getDimensions(ctx, nargin - 3, &xNdims, xDims, &xNumel);
    int32_t dim = 0;
    if (nargin == 5) {
        double d = 0.0;
        if ((st = popRealScalar(ctx, &d)) != kOk) return st;
        // dim must be a whole number from 1 to 1e9; it is popped, and nargin then no longer counts
        // it.
        if (!(d >= 1.0 && std::floor(d) == d && d <= 1e9)) return kBadDim;
        dim = int32_t(d);
        --nargin;
    } else {
        dim = defaultDimension(xNdims, xDims);
    }
    VectorLayout layout;
    // layout gives the vectors of x along dim: count of them, each n elements long, spaced by
    // inner from layout.start(v).
    vectorLayout(xNdims, xDims, dim, &layout);
    const int64_t count = layout.count;

    bool xComplex = isComplexCode(xCode);
    const bool coefComplex = a.im || b.im;
    if (nargin == 4) {
        Matrix zi = matrixAt(ctx, 0);
        if (!isPlainAt(ctx, 0)) return kIncompSize;
        // An empty zi is treated as none; a nonempty one must be order-by-count, or a 1-by-order
        // row when x holds one vector.
        if (zi.empty()) {
            popValue(ctx);
            --nargin;
        } else {
            const bool asColumn = zi.rows == order && zi.cols == count;
            const bool asRow = count == 1 && zi.rows == 1 && zi.cols == order;
            if (!asColumn && !asRow) return kIncompSize;
        }
    }
    const bool hasZi = nargin == 4;
    const bool ziComplex = hasZi && matrixAt(ctx, 0).im != nullptr;
    const bool cplx = xComplex || coefComplex || ziComplex;

    // The state matrix (order-by-vectors), filled from zi when given.
    if ((st = pushZeroMatrix(ctx, cplx ? 1 : 0, int32_t(order), int32_t(count))) != kOk) return st;
    if (hasZi) {
        Matrix z = matrixAt(ctx, 0), zi = matrixAt(ctx, 1);
        // A plain copy serves both accepted zi shapes: with count 1, an order-by-1 column and a
        // 1-by-order row share one element order.
        std::memcpy(z.re, zi.re, sizeof(double) * zi.numel());
        if (zi.im) std::memcpy(z.im, zi.im, sizeof(double) * zi.numel());
        // zi, now under the state, is dropped, leaving b, a, x and the state.
        dropValues(ctx, 1, 1);
    }
    // Stack: b, a, x, state. y gets x's dims.
    void *yRe = nullptr, *yIm = nullptr;
    if (isSingleCode(xCode))
        st = pushSingleArray(ctx, xNdims, xDims, reinterpret_cast<float**>(&yRe), cplx ? reinterpret_cast<float**>(&yIm) : nullptr);
    else
        st = pushDoubleArray(ctx, xNdims, xDims, reinterpret_cast<double**>(&yRe), cplx ? reinterpret_cast<double**>(&yIm) : nullptr);
    if (st != kOk) return st;
    if (xNumel == 0) yIm = nullptr;

    // Normalised coefficients in scratch: b and a, both parts.
    const int64_t width = std::max(na, nb);
    void* scratch = nullptr;
    // Room for 4 * width doubles: real and imaginary parts of b and a, each width long.
    if ((st = reserveScratch(ctx, int32_t(4 * width), &scratch)) != kOk) return st;
    double* c = static_cast<double*>(scratch);
    double *bR = c, *bI = c + width, *aR = c + 2 * width, *aI = c + 3 * width;
    // After the state and y were pushed, b and a are read again at their new depths.
    b = matrixAt(ctx, 4);
    a = matrixAt(ctx, 3);
    for (int64_t k = 0; k < nb; ++k) bR[k] = b.re[k], bI[k] = b.im ? b.im[k] : 0.0;
    for (int64_t k = 0; k < na; ++k) aR[k] = a.re[k], aI[k] = a.im ? a.im[k] : 0.0;
    // Unless a(1) is already 1, every coefficient is divided by it so the recurrence can take a(1)
    // as 1; complex division multiplies by 1 / a(1) = conj(a(1)) / |a(1)|^2.
    if (na > 0 && !(aR[0] == 1.0 && aI[0] == 0.0)) {
        if (a.im) {
            const double t = aR[0] * aR[0] + aI[0] * aI[0];
            const double hr = aR[0] / t, hi = -aI[0] / t;  // 1 / a(0)
            auto scale = [&](double* r, double* i) {
                const double x = *r, y = *i;
                *r = x * hr - y * hi;
                *i = x * hi + y * hr;
            };
            for (int64_t k = 1; k < na; ++k) scale(&aR[k], &aI[k]);
            for (int64_t k = 0; k < nb; ++k) scale(&bR[k], &bI[k]);
            aR[0] = 1.0, aI[0] = 0.0;
        } else {
            const double s = 1.0 / aR[0];
            for (int64_t k = 0; k < na; ++k) aR[k] *= s;
            for (int64_t k = 0; k < nb; ++k) bR[k] *= s, bI[k] *= s;
        }
    }
    Matrix z = matrixAt(ctx, 1);
    double *xRe = nullptr, *xIm = nullptr;
    float *fRe = nullptr, *fIm = nullptr;
    int32_t nd = 0, dd[kMaxDims], ne = 0;
    // With an empty b no filtering runs.
    if (nb > 0) {
        if (isSingleCode(xCode)) {
            getSingleArray(ctx, 2, &nd, dd, &ne, &fRe, &fIm);
            if (cplx)
                runFilter<true, float>(bR, bI, nb, aR, aI, na, order, fRe, fIm, static_cast<float*>(yRe),
                                       static_cast<float*>(yIm), z.re, z.im, layout);
            else
                runFilter<false, float>(bR, bI, nb, aR, aI, na, order, fRe, fIm, static_cast<float*>(yRe), nullptr,
                                        z.re, nullptr, layout);
        } else {
            getDoubleArray(ctx, 2, &nd, dd, &ne, &xRe, &xIm);
            if (cplx)
                runFilter<true, double>(bR, bI, nb, aR, aI, na, order, xRe, xIm, static_cast<double*>(yRe),
                                        static_cast<double*>(yIm), z.re, z.im, layout);
            else
                runFilter<false, double>(bR, bI, nb, aR, aI, na, order, xRe, xIm, static_cast<double*>(yRe),
                                         nullptr, z.re, nullptr, layout);
        }
    }
    // Two outputs keep the final state below y; one keeps y alone; the inputs below are dropped.
    if (nargout >= 2) return dropValues(ctx, 2, 3);
    return dropValues(ctx, 1, 4);
}

// Each runs with a cancel scope open: a long convolution, division or
// filter stops on a request.
int32_t conv(EngineContext* ctx, int32_t nargin, int32_t) {
    return withKernelCancel(ctx, [&] { return convUncancelled(ctx, nargin); });
}

int32_t deconv(EngineContext* ctx, int32_t, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return deconvUncancelled(ctx, nargout); });
}

int32_t filter(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return filterUncancelled(ctx, nargin, nargout); });
}

}  // namespace kvx::core
