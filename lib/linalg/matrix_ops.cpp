// Matrix products, division, inverse, determinant and matrix power. The
// linear algebra is done by the dense kernels of lib/linalg on the operands'
// own row-major storage; pivot permutations live in the free part of the
// descriptor stack, work space at the free end of the data stack.
#include "lib/linalg/matrix_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/arith.h"
#include "engine/core/arith_kernels.h"
#include "engine/services/tables.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/dense_solve.h"
#include "lib/linalg/matrix_functions.h"
#include "lib/linalg/matrix_product.h"
#include "lib/linalg/schur.h"

namespace kvx::core {
namespace {

struct Matrix {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    int64_t numel() const { return int64_t(rows) * cols; }
    bool scalar() const { return rows == 1 && cols == 1; }
    bool square() const { return rows == cols; }
};

bool isPlain(EngineContext* ctx, int32_t depth) { return isPlainMatrixFlags(descriptorAt(ctx, depth)->flags); }

Matrix matrixAt(EngineContext* ctx, int32_t depth) {
    Matrix m;
    getMatrix(ctx, depth, &m.rows, &m.cols, &m.re, &m.im);
    return m;
}

// Typed operands: describes both; 47 when they cannot be combined, the
// element-wise operation when one of them has a single element, else 21.
// `scalarDepth` -1 accepts either operand as the scalar one.
int32_t typedFallback(EngineContext* ctx, char selector, int32_t scalarDepth) {
    int32_t ndims = 0, numel = 0, dims[kMaxDims];
    double *re[2], *im[2];
    float *sre[2], *sim[2];
    void* idata[2];
    int32_t ibytes[2];
    uint8_t iuns[2], nonScalar[2];
    if (prepareElementwise(ctx, 2, &ndims, dims, &numel, re, im, sre, sim, idata, ibytes, iuns, nonScalar) != kOk)
        return kWrongType47;
    const bool ok = scalarDepth < 0 ? (!nonScalar[0] || !nonScalar[1]) : !nonScalar[scalarDepth];
    return ok ? arithmeticKernel(ctx, selector) : kBadSize;
}

// n words of pivot scratch above the descriptor stack's top.
int32_t pivotWords(EngineContext* ctx, int32_t n, int32_t** perm) {
    if (int64_t(ctx->descTop) + n >= ctx->descCapacity) return kStackOverflow;
    *perm = ctx->descriptorWords() + ctx->descTop;
    return kOk;
}

// Replaces both operands by a 1-by-1 result, complex when asked even if the
// imaginary part is 0.
int32_t replaceByScalar(EngineContext* ctx, double re, double im, bool isComplex) {
    popValue(ctx);
    popValue(ctx);
    double *r = nullptr, *i = nullptr;
    int32_t st = pushMatrix(ctx, 1, 1, &r, isComplex ? &i : nullptr);
    if (st != kOk) return st;
    *r = re;
    if (i) *i = im;
    return kOk;
}

// x / y for 1-by-1 plain operands (either may be complex), as the element
// loops divide: a complex divisor by Smith's method, so that a quotient
// that is representable does not overflow on the way.
int32_t scalarQuotient(EngineContext* ctx, const Matrix& x, const Matrix& y) {
    const double xr = x.re[0], xi = x.im ? x.im[0] : 0.0;
    if (!y.im) return replaceByScalar(ctx, xr / y.re[0], xi / y.re[0], x.im != nullptr);
    double rr = 0, ri = 0;
    arith::complexDivide(xr, xi, y.re[0], y.im[0], &rr, &ri);
    return replaceByScalar(ctx, rr, ri, true);
}

// Gives the value at depth 1 an imaginary block.
int32_t makeSecondComplex(EngineContext* ctx) {
    rotateValues(ctx, 2, 1);
    void* imag = nullptr;
    int32_t st = makeTopComplex(ctx, &imag);
    rotateValues(ctx, 2, 1);
    return st;
}

// Calls the first registered "pinv" on the top value; 26 without one.
int32_t callPinv(EngineContext* ctx) {
    const FunctionTableEntry* entry = findTableEntry(ctx, "pinv", nullptr, 0, nullptr);
    if (!entry || !entry->function) return kNonSquareSize;
    return entry->function(ctx, 1, 1, entryDataWord(ctx, *entry));
}

// a ^ k for a square matrix a on top and an integer 2 <= k <= 1023, by binary
// exponentiation from the highest bit; the result replaces a.
int32_t integerPower(EngineContext* ctx, int32_t k) {
    Matrix a = matrixAt(ctx, 0);
    const int32_t n = a.rows;
    const int64_t size = a.numel() * (a.im ? 2 : 1);
    void* scratch = nullptr;
    if (2 * size > INT32_MAX || reserveScratch(ctx, int32_t(2 * size), &scratch) != kOk) return kDataOverflow;
    double* w = static_cast<double*>(scratch);
    double* t = w + size;
    const int64_t nn = a.numel();
    std::memcpy(w, a.re, sizeof(double) * size);
    auto multiply = [&](double* out, const double* x, const double* y) {
        if (a.im)
            multiplyComplex(out, out + nn, x, x + nn, y, y + nn, n, n, n);
        else
            multiplyReal(out, x, y, n, n, n);
    };
    int32_t bit = 30;
    while (!((k >> bit) & 1)) --bit;
    for (--bit; bit >= 0; --bit) {
        multiply(t, w, w);
        std::swap(w, t);
        if ((k >> bit) & 1) {
            multiply(t, w, a.re);
            std::swap(w, t);
        }
    }
    std::memcpy(a.re, w, sizeof(double) * size);
    return kOk;
}

// T^p on the diagonal of an upper-triangular complex T, as exp(p log T) when
// eigenvalues (nearly) coincide, where the Parlett recurrence cannot work.
bool eigenvaluesCoincide(const double* tRe, const double* tIm, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            const int64_t a = int64_t(i) * n + i, b = int64_t(j) * n + j;
            const double d = std::hypot(tRe[a] - tRe[b], tIm[a] - tIm[b]);
            const double s = std::hypot(tRe[a], tIm[a]) + std::hypot(tRe[b], tIm[b]);
            if (d <= 1e-8 * s) return true;
        }
    return false;
}

bool hasZeroEigenvalue(const double* tRe, const double* tIm, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (tRe[int64_t(i) * n + i] == 0.0 && tIm[int64_t(i) * n + i] == 0.0) return true;
    return false;
}

// Whether every imaginary part of the matrix (if it has any) is zero.
bool isRealValued(const Matrix& a) {
    if (!a.im) return true;
    for (int64_t e = 0; e < a.numel(); ++e)
        if (a.im[e] != 0.0) return false;
    return true;
}

// Puts the eigenvalues on T's diagonal that lie on the negative real axis
// on its upper side, where the principal power takes them: a zero imaginary
// part of either sign becomes +0, and for a real matrix so does an imaginary
// part within the rounding noise of the Schur iteration (a complex pair that
// close to the axis cannot be told from a real eigenvalue).
void principalBranchDiagonal(double* tRe, double* tIm, int32_t n, bool realValued) {
    double normSquared = 0.0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j) {
            const int64_t e = int64_t(i) * n + j;
            normSquared += tRe[e] * tRe[e] + tIm[e] * tIm[e];
        }
    const double noise = 8.0 * double(n) * 2.220446049250313e-16 * std::sqrt(normSquared);
    for (int32_t i = 0; i < n; ++i) {
        const int64_t d = int64_t(i) * n + i;
        if (tIm[d] == 0.0 || (realValued && tRe[d] < 0.0 && std::fabs(tIm[d]) <= noise)) tIm[d] = 0.0;
    }
}

// Step 5 of mpower: a (square, on top after the exponent was popped) ^ p
// through the complex Schur form.
int32_t schurPower(EngineContext* ctx, double pr, double pi) {
    Matrix a = matrixAt(ctx, 0);
    const int32_t n = a.rows;
    const bool realValued = isRealValued(a);
    int32_t st;
    if (!a.im) {
        void* imag = nullptr;
        if ((st = makeTopComplex(ctx, &imag)) != kOk) return st;
        a = matrixAt(ctx, 0);
    }
    double *uRe = nullptr, *uIm = nullptr;
    if ((st = pushMatrix(ctx, n, n, &uRe, &uIm)) != kOk) return st;
    void* work = nullptr;
    if ((st = reserveScratch(ctx, 2 * n - 2, &work)) != kOk) return st;
    if (!computeComplexSchur(static_cast<double*>(work), a.re, a.im, n, uRe, uIm)) return kNoConvergence;
    principalBranchDiagonal(a.re, a.im, n, realValued);
    if ((st = pushZeroMatrix(ctx, 1, n, n)) != kOk) return st;
    Matrix f = matrixAt(ctx, 0);
    const int64_t nn = int64_t(n) * n;
    bool imaginary = true;
    if (n > 1 && eigenvaluesCoincide(a.re, a.im, n) && !hasZeroEigenvalue(a.re, a.im, n)) {
        // F = exp(p log T), both upper triangular.
        const int64_t cells = 4 * nn + int64_t(n) * (4 * int64_t(n) + 2);
        if (cells > INT32_MAX || reserveScratch(ctx, int32_t(cells), &work) != kOk) return kDataOverflow;
        double* w = static_cast<double*>(work);
        // The logarithm, then p times it, past the 4n^2 + 2n cells of the
        // exponential's work space (the logarithm's 4n^2 come first too).
        double* l = w + 4 * nn + 2 * int64_t(n);
        logUpperTriangular(a.re, a.im, n, l, l + nn, w);
        for (int64_t e = 0; e < nn; ++e) {
            const double lr = l[e], li = l[nn + e];
            l[e] = pr * lr - pi * li;
            l[nn + e] = pr * li + pi * lr;
        }
        computeExpmComplex(n, l, f.re, w);
        for (int32_t i = 1; i < n; ++i)
            for (int32_t j = 0; j < i; ++j) f.re[int64_t(i) * n + j] = f.im[int64_t(i) * n + j] = 0.0;
        transformFromSchurBasis(a.re, a.im, uRe, uIm, n, f.re, f.im, &imaginary);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const int64_t d = int64_t(i) * n + i;
            arith::complexPower(a.re[d], a.im[d], pr, pi, &f.re[d], &f.im[d]);
        }
        computeSchurEigenvectors(a.re, a.im, uRe, uIm, n, f.re, f.im, &imaginary, nullptr);
    }
    if (!imaginary && (st = real(ctx)) != kOk) return st;
    return dropValues(ctx, 1, 2);
}

}  // namespace

static int32_t mtimesUncancelled(EngineContext* ctx, int32_t, int32_t) {
    if (!isPlain(ctx, 0) || !isPlain(ctx, 1)) return typedFallback(ctx, kArithTimes, -1);
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    if (a.scalar() && b.scalar()) {
        const double ar = a.re[0], ai = a.im ? a.im[0] : 0.0, br = b.re[0], bi = b.im ? b.im[0] : 0.0;
        if (!a.im && !b.im) return replaceByScalar(ctx, ar * br, 0.0, false);
        return replaceByScalar(ctx, ar * br - ai * bi, ar * bi + ai * br, true);
    }
    if (a.scalar() || b.scalar()) return arithmeticKernel(ctx, kArithTimes);
    if (a.cols != b.rows) return kIncompSize;
    if (a.rows == 0 || b.cols == 0) {
        popValue(ctx);
        popValue(ctx);
        return pushEmpty(ctx);
    }
    const bool cplx = a.im || b.im;
    double *cRe = nullptr, *cIm = nullptr;
    int32_t st = pushMatrix(ctx, a.rows, b.cols, &cRe, cplx ? &cIm : nullptr);
    if (st != kOk) return st;
    if (cplx)
        multiplyComplex(cRe, cIm, a.re, a.im, b.re, b.im, a.rows, a.cols, b.cols);
    else
        multiplyReal(cRe, a.re, b.re, a.rows, a.cols, b.cols);
    return dropValues(ctx, 1, 2);
}

static int32_t mrdivideUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (!isPlain(ctx, 0) || !isPlain(ctx, 1)) return typedFallback(ctx, kArithRdivide, 0);
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    if (b.scalar()) {
        if (a.scalar()) return scalarQuotient(ctx, a, b);
        return arithmeticKernel(ctx, kArithRdivide);
    }
    int32_t st;
    if (!b.square()) {
        if ((st = callPinv(ctx)) != kOk) return st;
        return mtimes(ctx, nargin, nargout);
    }
    const int32_t n = b.rows;
    if (a.rows == 0) {
        popValue(ctx);
        return kOk;
    }
    if (a.cols != n) return kIncompSize;
    int32_t* perm = nullptr;
    if ((st = pivotWords(ctx, n, &perm)) != kOk) return st;
    if (b.im && !a.im) {
        if ((st = makeSecondComplex(ctx)) != kOk) return st;
        a = matrixAt(ctx, 1);
        b = matrixAt(ctx, 0);
    }
    if (b.im)
        solveRightDivisionComplex(a.re, b.re, n, a.rows, perm);
    else
        solveRightDivisionReal(a.re, n, b.re, a.rows * (a.im ? 2 : 1), perm);
    popValue(ctx);
    return kOk;
}

static int32_t mldivideUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (!isPlain(ctx, 0) || !isPlain(ctx, 1)) return typedFallback(ctx, kArithLdivide, 1);
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    if (a.scalar()) {
        if (b.scalar()) return scalarQuotient(ctx, b, a);
        return arithmeticKernel(ctx, kArithLdivide);
    }
    int32_t st;
    if (!a.square()) {
        rotateValues(ctx, 2, 1);
        st = callPinv(ctx);
        rotateValues(ctx, 2, 1);
        if (st != kOk) return st;
        return mtimes(ctx, nargin, nargout);
    }
    const int32_t n = a.rows;
    if (b.cols == 0) return dropValues(ctx, 1, 1);
    if (b.rows != n) return kIncompSize;
    int32_t* perm = nullptr;
    if ((st = pivotWords(ctx, n, &perm)) != kOk) return st;
    if (a.im) {
        if (!b.im) {
            void* imag = nullptr;
            if ((st = makeTopComplex(ctx, &imag)) != kOk) return st;
            b = matrixAt(ctx, 0);
        }
        solveLinearSystemComplex(a.re, b.re, n, b.cols, perm);
    } else {
        solveLinearSystemReal(b.cols, a.re, b.re, n, perm, b.im ? 1 : 0);
    }
    return dropValues(ctx, 1, 1);
}

static int32_t invUncancelled(EngineContext* ctx, int32_t, int32_t) {
    if (!isPlain(ctx, 0)) return kWrongType47;
    Matrix x = matrixAt(ctx, 0);
    if (!x.square()) return kNonSquareSize;
    if (x.rows == 0) return kOk;
    if (x.scalar()) {
        if (!x.im) {
            x.re[0] = 1.0 / x.re[0];
        } else {
            const double re = x.re[0], im = x.im[0], t = re * re + im * im;
            x.re[0] = re / t;
            x.im[0] = -(im / t);
        }
        return kOk;
    }
    const int32_t n = x.rows;
    const bool cplx = x.im != nullptr;
    int32_t st = pushZeroMatrix(ctx, cplx ? 1 : 0, n, n);
    if (st != kOk) return st;
    Matrix id = matrixAt(ctx, 0);
    for (int32_t i = 0; i < n; ++i) id.re[int64_t(i) * n + i] = 1.0;
    int32_t* perm = nullptr;
    if ((st = pivotWords(ctx, n, &perm)) != kOk) return st;
    if (cplx)
        solveLinearSystemComplex(x.re, id.re, n, n, perm);
    else
        solveLinearSystemReal(n, x.re, id.re, n, perm, 0);
    return dropValues(ctx, 1, 1);
}

static int32_t detUncancelled(EngineContext* ctx, int32_t, int32_t) {
    if (!isPlain(ctx, 0)) return kWrongType47;
    Matrix x = matrixAt(ctx, 0);
    if (!x.square()) return kIncompSize;
    if (x.scalar()) return kOk;
    const int32_t n = x.rows;
    int32_t* perm = nullptr;
    int32_t st = pivotWords(ctx, n, &perm);
    if (st != kOk) return st;
    double dr = 1.0, di = 0.0;
    if (x.im)
        computeDeterminantComplex(n, x.re, x.im, &dr, &di, perm);
    else
        computeDeterminantReal(n, x.re, &dr, perm);
    popValue(ctx);
    return x.im ? pushComplex(ctx, dr, di) : pushDouble(ctx, dr);
}

static int32_t mpowerUncancelled(EngineContext* ctx, int32_t, int32_t) {
    if (!isPlain(ctx, 0) || !isPlain(ctx, 1)) {
        int32_t ndims = 0, numel = 0, dims[kMaxDims];
        double *re[2], *im[2];
        float *sre[2], *sim[2];
        void* idata[2];
        int32_t ibytes[2];
        uint8_t iuns[2], nonScalar[2];
        if (prepareElementwise(ctx, 2, &ndims, dims, &numel, re, im, sre, sim, idata, ibytes, iuns, nonScalar) !=
            kOk)
            return kWrongType47;
        return !nonScalar[0] && !nonScalar[1] ? arithmeticKernel(ctx, kArithPower) : kBadSize;
    }
    Matrix a = matrixAt(ctx, 1), b = matrixAt(ctx, 0);
    int32_t st;
    if (a.scalar() && b.scalar()) {
        const double ar = a.re[0], ai = a.im ? a.im[0] : 0.0, br = b.re[0], bi = b.im ? b.im[0] : 0.0;
        double rr = 0.0, ri = 0.0;
        if (!a.im && !b.im) {
            if (br == 2.0) {
                rr = ar * ar;
            } else if (ar >= 0.0) {
                rr = std::pow(ar, br);
            } else if (arith::isIntegerValue(br)) {
                rr = std::pow(std::fabs(ar), br);
                if (std::fmod(br, 2.0) != 0.0) rr = -rr;
            } else {
                arith::complexPower(ar, 0.0, br, 0.0, &rr, &ri);
            }
        } else if (a.im && !b.im && br == 2.0) {
            arith::complexSquare(ar, ai, &rr, &ri);
        } else {
            arith::complexPower(ar, ai, br, bi, &rr, &ri);
        }
        popValue(ctx);
        popValue(ctx);
        return pushComplex(ctx, rr, ri);
    }
    if (a.scalar()) {
        // Scalar base, matrix exponent: exp(log(a) b).
        if (!b.square()) return kNonSquareSize;
        if (b.rows == 0) return dropValues(ctx, 1, 1);
        const int32_t n = b.rows;
        const double ar = a.re[0], ai = a.im ? a.im[0] : 0.0;
        // A negative real base has a complex logarithm.
        const bool cplx = a.im || b.im || ar < 0.0;
        if (cplx && !b.im) {
            void* imag = nullptr;
            if ((st = makeTopComplex(ctx, &imag)) != kOk) return st;
        }
        if ((st = pushZeroMatrix(ctx, cplx ? 1 : 0, n, n)) != kOk) return st;
        const int64_t cells = int64_t(n) * (cplx ? 4 * int64_t(n) + 2 : 2 * int64_t(n) + 1);
        void* work = nullptr;
        if (cells > INT32_MAX || reserveScratch(ctx, int32_t(cells), &work) != kOk) return kDataOverflow;
        Matrix r = matrixAt(ctx, 0);
        b = matrixAt(ctx, 1);
        if (cplx)
            raiseComplexToMatrixPower(b.re, n, r.re, static_cast<double*>(work), ar, ai);
        else
            raiseRealToMatrixPower(r.re, static_cast<double*>(work), ar, b.re, n);
        return dropValues(ctx, 1, 2);
    }
    if (b.scalar() && !b.im && arith::isIntegerValue(b.re[0]) && b.re[0] >= -1023.0 && b.re[0] <= 1023.0) {
        if (!a.square()) return kNonSquareSize;
        if (a.rows == 0) return dropValues(ctx, 0, 1);
        int32_t k = int32_t(b.re[0]);
        popValue(ctx);
        if (k == 0) {
            const int32_t n = a.rows;
            popValue(ctx);
            if ((st = pushZeroMatrix(ctx, 0, n, n)) != kOk) return st;
            Matrix id = matrixAt(ctx, 0);
            for (int32_t i = 0; i < n; ++i) id.re[int64_t(i) * n + i] = 1.0;
            return kOk;
        }
        if (k < 0) {
            if ((st = inv(ctx, 1, 1)) != kOk) return st;
            k = -k;
        }
        if (k == 1) return kOk;
        return integerPower(ctx, k);
    }
    if (b.numel() != 1) return kIncompSize;
    if (!a.square()) return kNonSquareSize;
    double pr = 0.0, pi = 0.0;
    if ((st = popComplexScalar(ctx, &pr, &pi)) != kOk) return st;
    if (a.rows == 0) return kOk;
    return schurPower(ctx, pr, pi);
}

// Each runs with a cancel scope open: its kernels stop on a request.
int32_t mtimes(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return mtimesUncancelled(ctx, nargin, nargout); });
}

int32_t mrdivide(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return mrdivideUncancelled(ctx, nargin, nargout); });
}

int32_t mldivide(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return mldivideUncancelled(ctx, nargin, nargout); });
}

int32_t inv(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return invUncancelled(ctx, nargin, nargout); });
}

int32_t det(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return detUncancelled(ctx, nargin, nargout); });
}

int32_t mpower(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return withKernelCancel(ctx, [&] { return mpowerUncancelled(ctx, nargin, nargout); });
}

}  // namespace kvx::core
