// The native expm, sqrtm and logm built-ins.
//
// sqrtm and logm work on the complex Schur form T of A (A = U T U^H): the
// square root by the Bjorck-Hammarling recurrence, the logarithm by inverse
// scaling and squaring. Both need no separation between eigenvalues, so
// matrices with repeated eigenvalues (Jordan blocks) get the right result.
// The error estimate of [X, est] is the relative residual of the triangular
// result (|R*R - T| or |exp(L) - T| over |T|, 1-norms), clipped to
// [2^-52, 1].
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernel_cancel.h"
#include "engine/moves.h"
#include "engine/stack.h"
#include "lib/linalg/builtin_support.h"
#include "lib/linalg/linalg_builtins.h"
#include "lib/linalg/matrix_functions.h"
#include "lib/linalg/schur.h"

namespace kvx {
namespace {

constexpr double kEps52 = 0x1p-52;

// 1-norm of the split complex n-by-n matrix a - b.
double differenceNorm1(const double* a, const double* b, int32_t n) {
    const int64_t nn = int64_t(n) * n;
    double m = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t e = int64_t(i) * n + j;
            s += std::hypot(a[e] - (b ? b[e] : 0.0), a[nn + e] - (b ? b[nn + e] : 0.0));
        }
        if (s > m || std::isnan(s)) m = s;
    }
    return m;
}

double clipEstimate(double residual, double norm) {
    double est = norm > 0.0 ? residual / norm : residual;
    if (std::isnan(est)) return 1.0;
    return std::clamp(est, kEps52, 1.0);
}

// Relative residual of the triangular square root f of t; work: 2n^2 cells.
double sqrtEstimate(const double* t, const double* f, int32_t n, double* work) {
    const int64_t nn = int64_t(n) * n;
    std::fill(work, work + 2 * nn, 0.0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j) {
            double sr = 0.0, si = 0.0;
            for (int32_t k = i; k <= j; ++k) {
                const int64_t a = int64_t(i) * n + k, b = int64_t(k) * n + j;
                sr += f[a] * f[b] - f[nn + a] * f[nn + b];
                si += f[a] * f[nn + b] + f[nn + a] * f[b];
            }
            work[int64_t(i) * n + j] = sr;
            work[nn + int64_t(i) * n + j] = si;
        }
    return clipEstimate(differenceNorm1(work, t, n), differenceNorm1(t, nullptr, n));
}

// Relative residual of the triangular logarithm f of t; work: n(8n + 2) cells.
double logEstimate(const double* t, const double* f, int32_t n, double* work) {
    const int64_t nn = int64_t(n) * n;
    double* copy = work;
    double* e = copy + 2 * nn;
    double* rest = e + 2 * nn;
    std::memcpy(copy, f, sizeof(double) * 2 * nn);
    computeExpmComplex(n, copy, e, rest);
    return clipEstimate(differenceNorm1(e, t, n), differenceNorm1(t, nullptr, n));
}

}  // namespace

static int32_t builtinExpmUncancelled(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    int32_t st = linalg::readMatrix(ctx, 0, kWrongType47, &rows, &cols, &re, &im);
    if (st != kOk) return st;
    if (rows == 0 || cols == 0) return kOk;
    if (rows != cols) return kNonSquareSize;
    const int32_t n = rows;
    const bool cplx = im != nullptr;
    double *rRe = nullptr, *rIm = nullptr;
    if ((st = pushMatrix(ctx, n, n, &rRe, cplx ? &rIm : nullptr)) != kOk) return st;
    void* work = nullptr;
    const int64_t cells = int64_t(n) * (cplx ? 4 * int64_t(n) + 2 : 2 * int64_t(n) + 1);
    if (cells > INT32_MAX || (st = reserveScratch(ctx, int32_t(cells), &work)) != kOk) return kDataOverflow;
    if (cplx)
        computeExpmComplex(n, re, rRe, static_cast<double*>(work));
    else
        computeExpmReal(n, re, rRe, static_cast<double*>(work));
    return dropValues(ctx, 1, 1);
}

static int32_t builtinMatrixFunctionUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    if (data != kMatrixFunctionSqrt && data != kMatrixFunctionLog) return kBadArg;
    if (checkArgumentSignature(ctx, nargin, "C") != kOk) return kWrongType;
    int32_t n = 0;
    double *re = nullptr, *im = nullptr;
    int32_t st = linalg::readSquareMatrix(ctx, 0, kWrongType, &n, &re, &im);
    if (st != kOk) return st;
    if (n == 0) {
        if (nargout < 2) return kOk;
        if ((st = pushDouble(ctx, 0.0)) != kOk) return st;
        return rotateValues(ctx, 2, 1);
    }
    const int64_t nn = int64_t(n) * n;
    if (!im) {
        void* imag = nullptr;
        if ((st = makeTopComplex(ctx, &imag)) != kOk) return st;
    }
    double *uRe = nullptr, *uIm = nullptr;
    if ((st = pushMatrix(ctx, n, n, &uRe, &uIm)) != kOk) return st;
    double *tRe = nullptr, *tIm = nullptr;
    getMatrix(ctx, 1, nullptr, nullptr, &tRe, &tIm);
    void* work = nullptr;
    if ((st = reserveScratch(ctx, 2 * n - 2, &work)) != kOk) return st;
    if (!computeComplexSchur(static_cast<double*>(work), tRe, tIm, n, uRe, uIm)) return kNoConvergence;
    double *fRe = nullptr, *fIm = nullptr;
    if ((st = pushMatrix(ctx, n, n, &fRe, &fIm)) != kOk) return st;

    const bool sqrtFunction = data == kMatrixFunctionSqrt;
    const int64_t cells = sqrtFunction ? (nargout >= 2 ? 2 * nn : 0) : int64_t(n) * (8 * int64_t(n) + 2);
    if (cells > INT32_MAX || (st = reserveScratch(ctx, int32_t(cells), &work)) != kOk) return kDataOverflow;
    auto* w = static_cast<double*>(work);
    double est = 0.0;
    if (sqrtFunction) {
        sqrtUpperTriangular(tRe, tIm, n, fRe, fIm);
        if (nargout >= 2) est = sqrtEstimate(tRe, fRe, n, w);
    } else {
        logUpperTriangular(tRe, tIm, n, fRe, fIm, w);
        if (nargout >= 2) est = logEstimate(tRe, fRe, n, w);
    }
    bool imaginary = true;
    transformFromSchurBasis(tRe, tIm, uRe, uIm, n, fRe, fIm, &imaginary);
    if (!imaginary && (st = real(ctx)) != kOk) return st;
    dropValues(ctx, 1, 2);
    if (nargout >= 2) {
        if ((st = pushDouble(ctx, est)) != kOk) return st;
        rotateValues(ctx, 2, 1);
    }
    return kOk;
}

// Each runs with a cancel scope open: its kernels stop on a request.
int32_t builtinExpm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinExpmUncancelled(ctx, nargin, nargout, data); });
}

int32_t builtinMatrixFunction(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinMatrixFunctionUncancelled(ctx, nargin, nargout, data); });
}

}  // namespace kvx
