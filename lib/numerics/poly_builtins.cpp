// The polynomial built-ins: polyval, roots, poly, polyder and polyint.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/polynomials.h"

namespace kvx {
namespace {

using Idx = int64_t;

// Scratch of `cells` cells, 3 when it cannot fit (or exceeds the int32 count).
int32_t scratchCells(EngineContext* ctx, Idx cells, double** pointer) {
    // Counts above the int32 maximum return kDataOverflow before the narrowing cast, which would
    // otherwise wrap to a wrong size.
    if (cells > std::numeric_limits<int32_t>::max()) return kDataOverflow;
    void* p = nullptr;
    const int32_t st = reserveScratch(ctx, static_cast<int32_t>(cells), &p);
    *pointer = static_cast<double*>(p);
    return st;
}

// A polynomial argument: a numeric matrix made double; 22 when it has
// elements but is no vector.
struct PolyArg {
    int32_t n = 0;
    double* re = nullptr;
    double* im = nullptr;
};

int32_t readPoly(EngineContext* ctx, int32_t depth, PolyArg* p) {
    // The conversion runs before getMatrix so that re and im are read from the converted double
    // storage.
    if (double_(ctx, depth, 0, nullptr) != kOk) return kWrongType47;
    int32_t rows = 0, cols = 0;
    if (getMatrix(ctx, depth, &rows, &cols, &p->re, &p->im) != kOk) return kWrongType47;
    // An empty matrix gives n of 0 and passes whatever its shape; only non-empty inputs must be a
    // row or a column.
    p->n = rows * cols;
    if (p->n > 0 && rows != 1 && cols != 1) return kNonVector;
    return kOk;
}

// Pushes a 1-by-n row (0-by-0 when n < 1), complex when asked.
int32_t pushRow(EngineContext* ctx, int32_t n, bool complex, double** re, double** im) {
    *re = *im = nullptr;
    if (n < 1) return pushEmpty(ctx);
    return pushMatrix(ctx, 1, n, re, complex ? im : nullptr);
}

// out (p + q - 1, zeroed here) = x * y, complex, parts may be null.
void convolve(const double* xr, const double* xi, int32_t p, const double* yr, const double* yi, int32_t q,
              double* outRe, double* outIm) {
    // Result length is p + q - 1; for example, a quadratic (p = 3) times a linear factor (q = 2)
    // gives 4 coefficients.
    const int32_t length = p + q - 1;
    if (length < 1) return;
    std::fill(outRe, outRe + length, 0.0);
    // outIm is always written, so a caller must pass imaginary storage even when both inputs are
    // real.
    std::fill(outIm, outIm + length, 0.0);
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j < q; ++j) {
            const double ar = xr[i], ai = xi ? xi[i] : 0.0, br = yr[j], bi = yi ? yi[j] : 0.0;
            // (ar + i ai)(br + i bi) is added at power i + j, so null imaginary parts simply
            // contribute zero.
            outRe[i + j] += ar * br - ai * bi;
            outIm[i + j] += ar * bi + ai * br;
        }
}

// d (n - 1) = derivative of v (n coefficients), parts may be null for d.
void differentiate(const double* vr, const double* vi, int32_t n, double* dr, double* di) {
    for (int32_t k = 0; k + 1 < n; ++k) {
        // Coefficient k of an n-term polynomial has power n-1-k; for example, [3 2 1] gives 2*3
        // and 1*2, so [6 2].
        const double f = double(n - 1 - k);
        dr[k] = f * vr[k];
        // A null di keeps the result real; a null vi with di present writes zero imaginary parts.
        if (di) di[k] = vi ? f * vi[k] : 0.0;
    }
}

// p sits at depth 1 and x on top; each element of x is replaced by p(x) in place, so the result
// keeps x's shape.
int32_t polyvalRun(EngineContext* ctx) {
    int32_t pr = 0, pc = 0, ndims = 0, numel = 0, dims[kMaxDims];
    double *pRe = nullptr, *pIm = nullptr, *xRe = nullptr, *xIm = nullptr;
    if (getMatrix(ctx, 1, &pr, &pc, &pRe, &pIm) != kOk) return kWrongType47;
    if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &xRe, &xIm) != kOk) return kWrongType47;
    int32_t count = 0;
    // An empty p leaves count at 0, so every result is 0.
    if (pr == 0 || pc == 0) count = 0;
    else if (pr == 1) count = pc;
    else if (pc == 1) count = pr;
    else return kNonVector;
    // Real x with complex p needs imaginary storage on the top value; the stack may move, so both
    // pointers are fetched again below.
    if (pIm && !xIm) {
        void* im = nullptr;
        const int32_t st = makeTopComplex(ctx, &im);
        if (st != kOk) return st;
        getMatrix(ctx, 1, nullptr, nullptr, &pRe, &pIm);
        getDoubleArray(ctx, 0, &ndims, dims, &numel, &xRe, &xIm);
        for (int32_t e = 0; e < numel; ++e) {  // real x, complex p
            const double x = xRe[e];
            double sr = 0.0, si = 0.0;
            for (int32_t k = 0; k < count; ++k) {
                // Horner's rule: for p = [1 2 3] and x = 2 the sum runs 1, 4, 11.
                sr = sr * x + pRe[k];
                si = si * x + pIm[k];
            }
            xRe[e] = sr;
            xIm[e] = si;
            // kernelWork is charged count + 1 per element, and the loop ends early when it returns
            // true.
            if (kernelWork(count + 1)) break;
        }
    } else if (!xIm) {
        for (int32_t e = 0; e < numel; ++e) {
            const double x = xRe[e];
            double s = 0.0;
            for (int32_t k = 0; k < count; ++k) s = s * x + pRe[k];
            xRe[e] = s;
            if (kernelWork(count + 1)) break;
        }
    } else {
        for (int32_t e = 0; e < numel; ++e) {
            const double ar = xRe[e], ai = xIm[e];
            double f = 0.0, g = 0.0;
            for (int32_t k = 0; k < count; ++k) {
                // nf holds the new real part because g still needs the old f.
                const double nf = f * ar - g * ai + pRe[k];
                g = f * ai + g * ar + (pIm ? pIm[k] : 0.0);
                f = nf;
            }
            xRe[e] = f;
            xIm[e] = g;
            if (kernelWork(count + 1)) break;
        }
    }
    // Keeps the result on top and drops the single value beneath it, p.
    return dropValues(ctx, 1, 1);
}

// Pushes an (n+1)-element row above the n-by-n matrix, so the matrix is then at depth 1.
int32_t characteristicPolynomial(EngineContext* ctx, int32_t n, bool complex) {
    double *cRe = nullptr, *cIm = nullptr, *work = nullptr;
    int32_t st = pushRow(ctx, n + 1, complex, &cRe, &cIm);
    if (st != kOk) return st;
    double *aRe = nullptr, *aIm = nullptr;
    getMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
    if (!complex) {
        // 4n+1 cells hold computeRealCharPoly's pivots, wr, wi and n+1 discarded imaginary
        // coefficients.
        if ((st = scratchCells(ctx, 4 * Idx(n) + 1, &work)) != kOk) return st;
        if (!computeRealCharPoly(work, aRe, n, cRe)) return kNoConvergence;
    } else {
        if ((st = scratchCells(ctx, 3 * Idx(n), &work)) != kOk) return st;
        // The permutation shares the scratch block, placed after the 2n doubles the complex
        // routine uses as work.
        auto* perm = reinterpret_cast<int32_t*>(work + 2 * Idx(n));
        if (!computeComplexCharPoly(n, aRe, aIm, cRe, cIm, perm, work)) return kNoConvergence;
    }
    return dropValues(ctx, 1, 1);
}

int32_t polyRun(EngineContext* ctx) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, 0, &rows, &cols, &re, &im) != kOk) return kWrongType47;
    // The empty product of root factors is the scalar 1.
    if (rows == 0 || cols == 0) {
        popValue(ctx);
        return pushDouble(ctx, 1.0);
    }
    // A 1-by-1 matrix takes the vector path instead, so poly(5) gives [1 -5].
    if (rows >= 2 && rows == cols) return characteristicPolynomial(ctx, rows, im != nullptr);
    if (rows != 1 && cols != 1) return kNonVector;
    const int32_t n = rows * cols;
    double *cRe = nullptr, *cIm = nullptr;
    int32_t st = pushRow(ctx, n + 1, im != nullptr, &cRe, &cIm);
    if (st != kOk) return st;
    // The push may move the input, so its pointers are fetched again from depth 1.
    getMatrix(ctx, 1, nullptr, nullptr, &re, &im);
    if (!im) {
        // Roots [2 3] give [1 -5 6].
        buildPolyFromRealRoots(n, re, cRe);
    } else if (buildPolyFromComplexRoots(re, im, n, cRe, cIm) && (st = real(ctx)) != kOk) {
        return st;
    }
    return dropValues(ctx, 1, 1);
}

int32_t rootsRun(EngineContext* ctx, int32_t nargin) {
    int32_t dim = 0;
    if (nargin == 2) {
        const int32_t st = getIntegerScalar(ctx, 0, 0, &dim);
        if (st != kOk) return st;
        // Only 1 (down columns) and 2 (along rows) are accepted.
        if (dim != 1 && dim != 2) return kBadArg;
        popValue(ctx);
    }
    if (double_(ctx, 0, 0, nullptr) != kOk) return kWrongType47;
    int32_t rows = 0, cols = 0;
    double *pRe = nullptr, *pIm = nullptr;
    if (getMatrix(ctx, 0, &rows, &cols, &pRe, &pIm) != kOk) return kWrongType47;
    // With no dim given, only a row vector is read as a single polynomial; any other shape gives
    // one polynomial per column.
    const bool byColumns = dim == 1 || (dim == 0 && rows != 1);
    const int32_t polys = byColumns ? cols : rows, m = byColumns ? rows : cols;
    // Storage is row-major: element (r, c) lies at r * cols + c.
    auto index = [&](int32_t j, int32_t k) { return byColumns ? Idx(k) * cols + j : Idx(j) * cols + k; };
    auto leadingZeros = [&](int32_t j) {
        int32_t z = 0;
        while (z < m && pRe[index(j, z)] == 0.0 && (!pIm || pIm[index(j, z)] == 0.0)) ++z;
        return z;
    };
    int32_t outRows = m - 1;
    // Only a single polynomial drops its leading zeros from the output size; several polynomials
    // keep m - 1 rows so their columns line up.
    if (polys == 1 && m >= 2) outRows = m - 1 - leadingZeros(0);
    // For example, [0 0 5] gives m = 3, two leading zeros and outRows 0, so the result is empty.
    if (m < 2 || polys == 0 || outRows < 1) {
        popValue(ctx);
        return pushEmpty(ctx);
    }
    const bool complexIn = pIm != nullptr;
    double *rRe = nullptr, *rIm = nullptr;
    int32_t st = pushMatrix(ctx, outRows, polys, &rRe, &rIm);
    if (st != kOk) return st;
    getMatrix(ctx, 1, nullptr, nullptr, &pRe, &pIm);
    const Idx n = m - 1;
    double* scratch = nullptr;
    // Layout: cRe and cIm with m cells each, sRe and sIm with n each, then 2n² + 2n cells of work
    // for the companion matrices.
    if ((st = scratchCells(ctx, 2 * Idx(m) + 2 * n + 2 * n * n + 2 * n, &scratch)) != kOk) return st;
    double* cRe = scratch;
    double* cIm = cRe + m;
    double* sRe = cIm + m;
    double* sIm = sRe + n;
    double* work = sIm + n;
    bool anyComplex = false;
    for (int32_t j = 0; j < polys; ++j) {
        // The cap keeps an all-zero polynomial at degree 0 instead of a negative degree.
        const int32_t z = std::min(leadingZeros(j), m - 1);
        const int32_t degree = m - 1 - z;
        // Missing degree becomes leading Inf entries; for example, outRows 3 and degree 1 give
        // Inf, Inf, then the root.
        const int32_t atInfinity = outRows - degree;
        for (int32_t k = 0; k <= degree; ++k) {
            cRe[k] = pRe[index(j, z + k)];
            cIm[k] = pIm ? pIm[index(j, z + k)] : 0.0;
        }
        if (degree >= 1) {
            // Only the real path reports whether any root came out complex; complex input always
            // stays complex.
            if (!complexIn) anyComplex = computeRealPolyRoots(degree, cRe, sRe, sIm, work) || anyComplex;
            else computeComplexPolyRoots(degree, cRe, cIm, sRe, sIm, work);
        }
        for (int32_t i = 0; i < outRows; ++i) {
            const Idx e = Idx(i) * polys + j;
            rRe[e] = i < atInfinity ? std::numeric_limits<double>::infinity() : sRe[i - atInfinity];
            rIm[e] = i < atInfinity ? 0.0 : sIm[i - atInfinity];
        }
    }
    // Real coefficients whose roots are all real give a real result.
    if (!complexIn && !anyComplex && (st = real(ctx)) != kOk) return st;
    return dropValues(ctx, 1, 1);
}

int32_t polyderRun(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    PolyArg a, b;
    // The first argument lies at depth nargin-1, below the second one when it is present.
    int32_t st = readPoly(ctx, nargin - 1, &a);
    if (st != kOk) return st;
    if (nargin == 2 && (st = readPoly(ctx, 0, &b)) != kOk) return st;
    // a is read again after b's conversion, so its pointers reflect any stack change that
    // conversion caused.
    readPoly(ctx, nargin - 1, &a);
    const bool complex = a.im != nullptr || b.im != nullptr;
    double *qRe = nullptr, *qIm = nullptr, *dRe = nullptr, *dIm = nullptr, *s = nullptr;
    if (nargin == 1) {
        // With two outputs and one input, the denominator 1 is pushed first, so the derivative
        // ends up on top of it.
        if (nargout >= 2 && (st = pushDouble(ctx, 1.0)) != kOk) return st;
        // A constant (a.n = 1) gives a.n - 1 = 0 coefficients and so an empty result.
        if ((st = pushRow(ctx, a.n - 1, complex, &qRe, &qIm)) != kOk) return st;
        readPoly(ctx, nargout >= 2 ? 2 : 1, &a);
        differentiate(a.re, a.im, a.n, qRe, qIm);
        return dropValues(ctx, nargout >= 2 ? 2 : 1, 1);
    }
    if (nargout < 2) {
        // (a b)' has one coefficient fewer than a b; for example, 3 and 2 terms give a product of
        // 4 and a derivative of 3.
        const Idx length = a.n > 0 && b.n > 0 ? Idx(a.n) + b.n - 1 : 0;
        if ((st = pushRow(ctx, int32_t(length - 1), complex, &qRe, &qIm)) != kOk) return st;
        if ((st = scratchCells(ctx, 2 * length, &s)) != kOk) return st;
        readPoly(ctx, 2, &a);
        readPoly(ctx, 1, &b);
        convolve(a.re, a.im, a.n, b.re, b.im, b.n, s, s + length);
        differentiate(s, complex ? s + length : nullptr, int32_t(length), qRe, qIm);
        // Keeps the derivative and drops a and b.
        return dropValues(ctx, 1, 2);
    }
    // Quotient rule: q = a' b - a b', d = b b.
    const Idx length = a.n > 0 && b.n > 0 ? Idx(a.n) + b.n - 2 : 0;
    // b b has 2 b.n - 1 coefficients; an empty b gives an empty denominator.
    const Idx dLength = b.n > 0 ? 2 * Idx(b.n) - 1 : 0;
    // d is pushed before q, so q ends on top and d lies at depth 1.
    if ((st = pushRow(ctx, int32_t(dLength), complex, &dRe, &dIm)) != kOk) return st;
    if ((st = pushRow(ctx, int32_t(length), complex, &qRe, &qIm)) != kOk) return st;
    // d is fetched again because pushing q may have moved it.
    getMatrix(ctx, 1, nullptr, nullptr, &dRe, &dIm);
    // Covers the derivatives of a and b, four product buffers and the square of b, each with real
    // and imaginary halves.
    const Idx cells = 2 * (Idx(a.n) + b.n + 2 * std::max<Idx>(length, 1) + dLength);
    if ((st = scratchCells(ctx, cells, &s)) != kOk) return st;
    readPoly(ctx, 3, &a);
    readPoly(ctx, 2, &b);
    double* aDr = s;
    double* aDi = aDr + a.n;
    double* bDr = aDi + a.n;
    double* bDi = bDr + b.n;
    double* t1r = bDi + b.n;
    // max(length, 1) keeps every buffer at least one cell when length is 0.
    double* t1i = t1r + std::max<Idx>(length, 1);
    double* t2r = t1i + std::max<Idx>(length, 1);
    double* t2i = t2r + std::max<Idx>(length, 1);
    double* pr = t2i + std::max<Idx>(length, 1);
    double* pi = pr + dLength;
    differentiate(a.re, a.im, a.n, aDr, aDi);
    differentiate(b.re, b.im, b.n, bDr, bDi);
    if (dLength > 0) {
        convolve(b.re, b.im, b.n, b.re, b.im, b.n, pr, pi);
        std::copy(pr, pr + dLength, dRe);
        if (dIm) std::copy(pi, pi + dLength, dIm);
    }
    if (length > 0) {
        // Zero-length factors (a constant's derivative) give zero products.
        std::fill(t1r, t1r + length, 0.0);
        std::fill(t1i, t1i + length, 0.0);
        std::fill(t2r, t2r + length, 0.0);
        std::fill(t2i, t2i + length, 0.0);
        // a' (a.n - 1 terms) times b has a.n + b.n - 2 = length terms, so it fills t1 exactly.
        if (a.n > 1) convolve(aDr, aDi, a.n - 1, b.re, b.im, b.n, t1r, t1i);
        if (b.n > 1) convolve(a.re, a.im, a.n, bDr, bDi, b.n - 1, t2r, t2i);
        for (Idx k = 0; k < length; ++k) {
            qRe[k] = t1r[k] - t2r[k];
            if (qIm) qIm[k] = t1i[k] - t2i[k];
        }
    }
    // Keeps q and d on top and drops a and b.
    return dropValues(ctx, 2, 2);
}

int32_t polyintRun(EngineContext* ctx, int32_t nargin) {
    double kRe = 0.0, kIm = 0.0;
    if (nargin == 2) {
        // The optional constant of integration is read and removed, leaving p on top.
        if (getComplexScalar(ctx, 0, &kRe, &kIm) != kOk) return kWrongType47;
        popValue(ctx);
    }
    PolyArg p;
    if (double_(ctx, 0, 0, nullptr) != kOk) return kWrongType47;
    int32_t rows = 0, cols = 0;
    if (getMatrix(ctx, 0, &rows, &cols, &p.re, &p.im) != kOk) return kWrongType47;
    p.n = rows * cols;
    if (p.n == 0) {
        popValue(ctx);
        return pushEmpty(ctx);
    }
    if (rows != 1 && cols != 1) return kNonVector;
    // A complex constant makes the result complex even when p is real.
    const bool complex = p.im != nullptr || kIm != 0.0;
    double *re = nullptr, *im = nullptr;
    const int32_t st = pushRow(ctx, p.n + 1, complex, &re, &im);
    if (st != kOk) return st;
    getMatrix(ctx, 1, nullptr, nullptr, &p.re, &p.im);
    for (int32_t k = 0; k < p.n; ++k) {
        // Coefficient k has power p.n-1-k and gains 1 by integration; for example, [3 2 1] gives
        // [1 1 1 k].
        const double d = double(p.n - k);
        re[k] = p.re[k] / d;
        if (im) im[k] = p.im ? p.im[k] / d : 0.0;
    }
    re[p.n] = kRe;
    if (im) im[p.n] = kIm;
    return dropValues(ctx, 1, 1);
}

}  // namespace

int32_t builtinPolyval(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return polyvalRun(ctx); });
}

int32_t builtinRoots(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return rootsRun(ctx, nargin); });
}

int32_t builtinPoly(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return polyRun(ctx); });
}

// polyder and polyint run without withKernelCancel, and nargout is raised to at least 1 so one
// result is always produced.
int32_t builtinPolyder(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return polyderRun(ctx, nargin, std::max(nargout, 1));
}

int32_t builtinPolyint(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) { return polyintRun(ctx, nargin); }

}  // namespace kvx
