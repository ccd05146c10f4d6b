/*
 * Reduces numeric arrays along one dimension for the sum, product, mean, median, variance,
 * standard deviation, moment, skewness and kurtosis built-ins, and computes the covariance and
 * trace of a matrix. Each of the nine reduction built-ins forwards a one-letter selector to
 * statisticsReduce. statisticsReduce reads x from the stack, pops the options above it, describes
 * the reduction with vectorLayout, pushes the result and then drops x. Within a page the second
 * dimension is contiguous, as the row * cols + col indexing in cov and trace shows. Sum, product
 * and mean use a blocked loop; the other statistics reduce one strided Vec per output element.
 */
#include "engine/core/sums_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/elementwise_math_kernels.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

using math::Cx;

// Returns the 1-based first dimension longer than 1, so that dims {1,1,4} give 3; an all-singleton
// or empty shape falls back to 1.
int32_t defaultDimension(int32_t ndims, const int32_t* dims) {
    for (int32_t k = 0; k < ndims; ++k) {
        if (dims[k] > 1) return k + 1;
    }
    return 1;
}

// Splits the elements into outer blocks, each holding n steps of inner contiguous elements, and
// collapses the reduced dimension to 1 in out->dims. For example, dims {2,3} with dim 1 give inner
// 3, n 2, outer 1 and count 3 with output dims {1,3}; with dim 2 they give inner 1, n 3, outer 2
// and count 2.
void vectorLayout(int32_t ndims, const int32_t* dims, int32_t dim, VectorLayout* out) {
    int64_t numel = 1;
    for (int32_t i = 0; i < ndims; ++i) numel *= dims[i];
    const int32_t k = dim - 1;
    out->ndims = ndims;
    for (int32_t i = 0; i < ndims && i < kMaxDims; ++i) out->dims[i] = dims[i];
    // A dimension past the last one is a singleton, so every element forms its own one-element
    // vector.
    if (k >= ndims) {
        out->inner = numel;
        out->n = 1;
        out->outer = numel > 0 ? 1 : 0;
    } else {
        int64_t inner = 1;
        // The second dimension is contiguous, so stepping along the first moves by dims[1]; along
        // the second the step is 1, and from the third on it is the page size times the earlier
        // pages.
        if (k == 0) {
            inner = ndims >= 2 ? dims[1] : 1;
        } else if (k >= 2) {
            for (int32_t i = 0; i < k; ++i) inner *= dims[i];
        }
        out->inner = inner;
        out->n = dims[k];
        // Guards the division when the reduced length or the stride is 0.
        out->outer = inner * out->n == 0 ? 0 : numel / (inner * out->n);
        out->dims[k] = 1;
    }
    out->count = out->outer * out->inner;
}

int32_t popDimensionArgument(EngineContext* ctx, int32_t* dim) {
    if (int32_t st = popIntegerScalar(ctx, 0, dim)) return st;
    // Dimensions are 1-based, so 0 and negative values are refused.
    return *dim < 1 ? kBadDim : kOk;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One vector of the argument: element j at p[j * stride].
struct Vec {
    double* re;
    double* im;  // null for a real argument
    int64_t n;
    int64_t stride;

    // The accessors step by stride, so the same Vec reads either a contiguous vector or one spread
    // across an inner block.
    double r(int64_t j) const { return re[j * stride]; }
    double i(int64_t j) const { return im[j * stride]; }
};

Cx vecMean(const Vec& v) {
    Cx s{0, 0};
    for (int64_t j = 0; j < v.n; ++j) s.re += v.r(j);
    if (v.im) {
        for (int64_t j = 0; j < v.n; ++j) s.im += v.i(j);
    }
    return {s.re / v.n, s.im / v.n};
}

double vecVar(const Vec& v, bool w) {
    const Cx m = vecMean(v);
    double s = 0;
    for (int64_t j = 0; j < v.n; ++j) {
        const double d = v.r(j) - m.re;
        if (v.im) {
            const double e = v.i(j) - m.im;
            s += d * d + e * e;
        } else {
            s += d * d;
        }
    }
    // The flag w normalises by n instead of n - 1. With w false and n equal to 1, the sum is 0 and
    // 0/0 yields NaN.
    return s / static_cast<double>(w ? v.n : v.n - 1);
}

// (x - m)^k of one element: the power of the magnitude for real values,
// the polar form for complex ones.
Cx centralPower(const Vec& v, int64_t j, Cx m, int32_t k) {
    if (!v.im) {
        const double d = v.r(j) - m.re;
        const double t = std::pow(std::fabs(d), k);
        // The sign is put back only for odd k, so (-2)^3 gives -8 and (-2)^2 gives 4.
        return {(d < 0 && (k & 1)) ? -t : t, 0};
    }
    const double a = v.r(j) - m.re;
    const double b = v.i(j) - m.im;
    // Computes |z|^k as exp(k/2 * log|z|^2); a zero deviation gives log 0 = -inf and so a
    // magnitude of 0 for k > 0.
    const double mag = std::exp(k * 0.5 * std::log(a * a + b * b));
    const double t = std::atan2(b, a);
    return {mag * std::cos(k * t), mag * std::sin(k * t)};
}

// Central moment of order k about m, divided by n.
Cx centralMoment(const Vec& v, Cx m, int32_t k) {
    // Orders 0 and 1 are exact by definition, so they skip the loop; any deviation sum would only
    // add rounding.
    if (k == 0) return {1, 0};
    if (k == 1) return {0, 0};
    Cx s{0, 0};
    for (int64_t j = 0; j < v.n; ++j) {
        const Cx p = centralPower(v, j, m, k);
        s.re += p.re;
        s.im += p.im;
    }
    return {s.re / v.n, s.im / v.n};
}

Cx vecSkewness(const Vec& v) {
    const Cx m = vecMean(v);
    const Cx m2 = centralMoment(v, m, 2);
    const Cx m3 = centralMoment(v, m, 3);
    // Real case: m3 / m2^(3/2). The complex case instead cubes the principal square root of m2.
    if (!v.im) return {m3.re / std::sqrt(m2.re * m2.re * m2.re), 0};
    const Cx s = math::cxSqrt(m2);
    return math::cxDiv(m3, math::cxMul(math::cxMul(s, s), s));
}

Cx vecKurtosis(const Vec& v) {
    const Cx m = vecMean(v);
    const Cx m2 = centralMoment(v, m, 2);
    const Cx m4 = centralMoment(v, m, 4);
    if (!v.im) return {m4.re / (m2.re * m2.re), 0};
    return math::cxDiv(m4, math::cxMul(m2, m2));
}

// Median of the real parts: the first NaN met, else the middle value (the
// mean of the two middle values for even n). `work` holds n doubles of
// scratch unless the vector is contiguous, in which case it is reordered
// in place (the argument is discarded afterwards).
double vecMedian(const Vec& v, double* work) {
    for (int64_t j = 0; j < v.n; ++j) {
        if (std::isnan(v.r(j))) return v.r(j);
    }
    double* a = v.re;
    if (v.stride != 1) {
        for (int64_t j = 0; j < v.n; ++j) work[j] = v.r(j);
        a = work;
    }
    // t is the lower middle index: n 5 gives t 2, n 4 gives t 1.
    const int64_t t = (v.n - 1) / 2;
    std::nth_element(a, a + t, a + v.n);
    if (v.n % 2 == 1) return a[t];
    // After nth_element, every element past t is no smaller than a[t], so their minimum is the
    // upper middle value. For example, {4,1,3,2} puts 2 at t 1, the minimum of the rest is 3, and
    // the median is 2.5.
    const double b = *std::min_element(a + t + 1, a + v.n);
    return (a[t] + b) * 0.5;
}

bool isSelector(char s) {
    return s == 's' || s == 'p' || s == 'm' || s == 'd' || s == 'v' || s == 't' || s == 'M' || s == 'e' ||
           s == 'k';
}

// Sum, product and mean, accumulated block by block so that the innermost
// loop runs over contiguous elements; each vector is still reduced in index
// order.
void sumProdMean(char sel, const VectorLayout& L, const double* xr, const double* xi, double* outRe,
                 double* outIm) {
    const int64_t inner = L.inner;
    for (int64_t o = 0; o < L.outer; ++o) {
        double* rr = outRe + o * inner;
        double* ri = outIm ? outIm + o * inner : nullptr;
        // Product starts from 1 (complex 1 + 0i), sum and mean start from 0.
        const double init = sel == 'p' ? 1.0 : 0.0;
        for (int64_t i = 0; i < inner; ++i) rr[i] = init;
        if (ri) {
            for (int64_t i = 0; i < inner; ++i) ri[i] = 0;
        }
        const double* br = xr + o * L.n * inner;
        const double* bi = xi ? xi + o * L.n * inner : nullptr;
        if (sel == 'p') {
            for (int64_t j = 0; j < L.n; ++j) {
                const double* er = br + j * inner;
                if (ri) {
                    const double* ei = bi + j * inner;
                    for (int64_t i = 0; i < inner; ++i) {
                        // The old real part is kept in pr because the imaginary update still needs
                        // rr[i] from before this step.
                        const double pr = rr[i] * er[i] - ri[i] * ei[i];
                        ri[i] = rr[i] * ei[i] + ri[i] * er[i];
                        rr[i] = pr;
                    }
                } else {
                    for (int64_t i = 0; i < inner; ++i) rr[i] *= er[i];
                }
            }
            // Product never divides, so it skips the shared sum and mean tail.
            continue;
        }
        if (inner == 1) {
            // One contiguous vector: keep the running sum in a register.
            double s = 0;
            for (int64_t j = 0; j < L.n; ++j) s += br[j];
            rr[0] = s;
            if (ri) {
                double t = 0;
                for (int64_t j = 0; j < L.n; ++j) t += bi[j];
                ri[0] = t;
            }
        } else {
            for (int64_t j = 0; j < L.n; ++j) {
                const double* er = br + j * inner;
                for (int64_t i = 0; i < inner; ++i) rr[i] += er[i];
                if (ri) {
                    const double* ei = bi + j * inner;
                    for (int64_t i = 0; i < inner; ++i) ri[i] += ei[i];
                }
            }
        }
        // Mean is the finished sum divided by the vector length.
        if (sel == 'm') {
            const double n = static_cast<double>(L.n);
            for (int64_t i = 0; i < inner; ++i) rr[i] /= n;
            if (ri) {
                for (int64_t i = 0; i < inner; ++i) ri[i] /= n;
            }
        }
    }
}

}  // namespace

int32_t statisticsReduce(EngineContext* ctx, int32_t nargin, int32_t, char sel) {
    if (!isSelector(sel)) return kIllegal;
    // Moment needs its order argument as well as x.
    if (nargin < 1 || (sel == 'M' && nargin < 2)) return kTooFewArgin;
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    double* xr = nullptr;
    double* xi = nullptr;
    // x is the deepest argument; the options are popped from the top above it.
    if (getDoubleArray(ctx, nargin - 1, &ndims, dims, &numel, &xr, &xi) != kOk) return kWrongType47;

    // Variance, std and moment take a second option (the weight flag or the order) before dim, so
    // dim is the third argument for them and the second for the others.
    const bool twoOptions = sel == 'v' || sel == 't' || sel == 'M';
    const bool hasDim = nargin == (twoOptions ? 3 : 2);
    int32_t dim = 0;
    // dim is the last argument and so sits on top; it must be popped before the option beneath it.
    if (hasDim) {
        if (int32_t st = popDimensionArgument(ctx, &dim)) return st;
    }
    bool w = false;
    int32_t order = 0;
    if (nargin >= 2 && (sel == 'v' || sel == 't')) {
        uint8_t b = 0;
        if (int32_t st = popBooleanScalar(ctx, &b)) return st;
        w = b != 0;
    } else if (sel == 'M') {
        if (int32_t st = popIntegerScalar(ctx, 0, &order)) return st;
        if (order < 0) return kOutOfRangeArg;
    }

    if (numel == 0) {
        dropValues(ctx, 0, 1);
        if (hasDim) return pushEmpty(ctx);
        // With no dim, an empty input gives 0 for sum, 1 for product and NaN for every other
        // statistic; with a dim it gives an empty result.
        return pushDouble(ctx, sel == 's' ? 0.0 : (sel == 'p' ? 1.0 : kNaN));
    }
    // Summing, multiplying or averaging along a singleton dimension returns x itself, so it is
    // left as the result. The dim > ndims test comes first so that dims is never read out of
    // bounds.
    if ((sel == 's' || sel == 'p' || sel == 'm') && hasDim && (dim > ndims || dims[dim - 1] == 1)) return kOk;
    if (ndims > 16) return kOutOfRangeArg;
    if (!hasDim) dim = defaultDimension(ndims, dims);

    // The options are gone: x is on top again.
    getDoubleArray(ctx, 0, &ndims, dims, &numel, &xr, &xi);
    VectorLayout L;
    vectorLayout(ndims, dims, dim, &L);
    // Median, variance and std give real results even for complex x; median ignores the imaginary
    // part altogether.
    const bool complexOut = xi && sel != 'v' && sel != 't' && sel != 'd';
    double* outRe = nullptr;
    double* outIm = nullptr;
    if (int32_t st = pushDoubleArray(ctx, L.ndims, L.dims, &outRe, complexOut ? &outIm : nullptr)) return st;

    if (sel == 's' || sel == 'p' || sel == 'm') {
        sumProdMean(sel, L, xr, xi, outRe, outIm);
        return dropValues(ctx, 1, 1);
    }
    double* work = nullptr;
    // A contiguous vector (inner 1) is reordered in place within x, which is dropped afterwards;
    // only strided vectors need n doubles of scratch.
    if (sel == 'd' && L.inner != 1) {
        void* p = nullptr;
        if (int32_t st = reserveScratch(ctx, static_cast<int32_t>(L.n), &p)) {
            // Removes the result just pushed so that the stack holds what it held before the
            // failure.
            dropValues(ctx, 0, 1);
            return st;
        }
        work = static_cast<double*>(p);
    }
    // There is one output element per vector; start(r) gives the storage offset of vector r's
    // first element, and inner is the stride between its elements.
    for (int64_t r = 0; r < L.count; ++r) {
        const int64_t s = L.start(r);
        const Vec v{xr + s, (xi && sel != 'd') ? xi + s : nullptr, L.n, L.inner};
        Cx res{0, 0};
        switch (sel) {
            case 'd': res.re = vecMedian(v, work); break;
            case 'v': res.re = vecVar(v, w); break;
            case 't': res.re = std::sqrt(vecVar(v, w)); break;
            case 'M': res = centralMoment(v, vecMean(v), order); break;
            case 'e': res = vecSkewness(v); break;
            // Only 'k' reaches this branch, because the selector was validated on entry.
            default: res = vecKurtosis(v); break;
        }
        outRe[r] = res.re;
        if (outIm) outIm[r] = res.im;
    }
    // Removes x from beneath the result.
    return dropValues(ctx, 1, 1);
}

int32_t builtinCov(EngineContext* ctx, int32_t nargin, int32_t) {
    if (checkArgumentSignature(ctx, nargin, "C[r") != kOk) return kWrongType47;
    double w = 0;
    if (nargin >= 2) {
        // Any nonzero weight normalises by rows instead of rows - 1.
        if (int32_t st = popRealScalar(ctx, &w)) return st;
    }
    int32_t rows = 0, cols = 0;
    double* xr = nullptr;
    double* xi = nullptr;
    if (getMatrix(ctx, 0, &rows, &cols, &xr, &xi) != kOk) return kWrongType47;
    if (rows <= 1) {
        // With one row or none, the result is a zero matrix sized from the column count instead of
        // a division by zero.
        if (int32_t st = pushZeroMatrix(ctx, 0, cols, cols)) return st;
        return dropValues(ctx, 1, 1);
    }
    // Centre each column.
    for (int32_t c = 0; c < cols; ++c) {
        double sr = 0, si = 0;
        for (int32_t r = 0; r < rows; ++r) sr += xr[r * cols + c];
        if (xi) {
            for (int32_t r = 0; r < rows; ++r) si += xi[r * cols + c];
        }
        sr /= rows;
        si /= rows;
        for (int32_t r = 0; r < rows; ++r) xr[r * cols + c] -= sr;
        if (xi) {
            for (int32_t r = 0; r < rows; ++r) xi[r * cols + c] -= si;
        }
    }
    double* vr = nullptr;
    double* vi = nullptr;
    if (int32_t st = pushMatrix(ctx, cols, cols, &vr, xi ? &vi : nullptr)) return st;
    // Continuing the example, the column [-1;1] has a sum of squares of 2 and d 1, so the variance
    // is 2.
    const double d = w == 0 ? rows - 1 : rows;
    for (int32_t i = 0; i < cols; ++i) {
        // Only the lower triangle is computed; each entry is mirrored, with a negated imaginary
        // part, which makes the result Hermitian.
        for (int32_t j = 0; j <= i; ++j) {
            // conj(x(:, i)) .* x(:, j)
            double sr = 0, si = 0;
            for (int32_t r = 0; r < rows; ++r) {
                const double ar = xr[r * cols + i];
                const double br = xr[r * cols + j];
                if (xi) {
                    const double ai = xi[r * cols + i];
                    const double bi = xi[r * cols + j];
                    sr += ar * br + ai * bi;
                    // conj(a) * b gives real part ar*br + ai*bi and imaginary part ar*bi - ai*br.
                    si += ar * bi - ai * br;
                } else {
                    sr += ar * br;
                }
            }
            vr[i * cols + j] = sr / d;
            vr[j * cols + i] = sr / d;
            if (vi) {
                // The diagonal is set to exactly 0 rather than relying on the terms cancelling.
                vi[i * cols + j] = i == j ? 0.0 : si / d;
                vi[j * cols + i] = i == j ? 0.0 : -si / d;
            }
        }
    }
    return dropValues(ctx, 1, 1);
}

int32_t builtinTrace(EngineContext* ctx, int32_t, int32_t) {
    int32_t rows = 0, cols = 0;
    double* xr = nullptr;
    double* xi = nullptr;
    if (getMatrix(ctx, 0, &rows, &cols, &xr, &xi) != kOk) return kWrongType47;
    // Non-square matrices sum the min(rows, cols) leading diagonal elements.
    const int32_t m = std::min(rows, cols);
    double sr = 0, si = 0;
    for (int32_t i = 0; i < m; ++i) {
        sr += xr[i * cols + i];
        if (xi) si += xi[i * cols + i];
    }
    // Pushes a complex value; for a real matrix si stays 0.
    if (int32_t st = pushComplex(ctx, sr, si)) return st;
    return dropValues(ctx, 1, 1);
}

// Each wrapper passes its selector to statisticsReduce and forwards both argument counts
// unchanged.
int32_t builtinSum(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 's'); }
int32_t builtinProd(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'p'); }
int32_t builtinMean(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'm'); }
int32_t builtinMedian(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'd'); }
int32_t builtinVar(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'v'); }
int32_t builtinStd(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 't'); }
int32_t builtinMoment(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'M'); }
int32_t builtinSkewness(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'e'); }
int32_t builtinKurtosis(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'k'); }

}  // namespace kvx
