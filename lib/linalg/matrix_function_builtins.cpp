// The native expm, sqrtm, logm and funm built-ins.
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

#include "engine/core/functional.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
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

// funm(A, fun): the function is called once per eigenvalue, in the order of
// the Schur diagonal, by the interpreter; the built-in is re-entered with
// its result. Between the calls the stacks hold, from the bottom, T, the
// function, U, F and the next index j (a double); the eigenvalue t(j, j) is
// the call's input.
namespace {

// Pushes j + 1 and t(j, j) above [T, fun, U, F] and schedules the call.
int32_t funmScheduleCall(EngineContext* ctx, int32_t j) {
    int32_t n = 0;
    double *tRe = nullptr, *tIm = nullptr;
    getMatrix(ctx, 3, &n, nullptr, &tRe, &tIm);
    const int64_t at = int64_t(j) * n + j;
    const double re = tRe[at], im = tIm[at];
    int32_t st = pushDouble(ctx, double(j + 1));
    if (st == kOk) st = pushComplex(ctx, re, im);
    if (st != kOk) return st;
    return scheduleFunctionArgCall(ctx, 4, 1, 1, 1);
}

int32_t funmStart(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin != 2) return kIncorrectNargin;
    int32_t n = 0;
    double *re = nullptr, *im = nullptr;
    int32_t st = linalg::readSquareMatrix(ctx, 1, kWrongType, &n, &re, &im);
    if (st != kOk) return st;
    if (n == 0) {
        popValue(ctx);
        if (nargout < 2) return kOk;
        if ((st = pushDouble(ctx, 0.0)) != kOk) return st;
        return rotateValues(ctx, 2, 1);
    }
    if (!im) {
        void* imag = nullptr;
        if ((st = rotateValues(ctx, 2, 1)) != kOk || (st = makeTopComplex(ctx, &imag)) != kOk ||
            (st = rotateValues(ctx, 2, 1)) != kOk)
            return st;
    }
    double *uRe = nullptr, *uIm = nullptr;
    if ((st = pushMatrix(ctx, n, n, &uRe, &uIm)) != kOk) return st;
    double *tRe = nullptr, *tIm = nullptr;
    getMatrix(ctx, 2, nullptr, nullptr, &tRe, &tIm);
    void* work = nullptr;
    if ((st = reserveScratch(ctx, 2 * n - 2, &work)) != kOk) return st;
    if (!computeComplexSchur(static_cast<double*>(work), tRe, tIm, n, uRe, uIm)) return kNoConvergence;
    double *fRe = nullptr, *fIm = nullptr;
    if ((st = pushMatrix(ctx, n, n, &fRe, &fIm)) != kOk) return st;
    std::fill(fRe, fRe + 2 * int64_t(n) * n, 0.0);
    return funmScheduleCall(ctx, 0);
}

int32_t funmReenter(EngineContext* ctx, int32_t results, int32_t nargout) {
    if (results == 0) return kWrongType;
    int32_t st = results > 1 ? dropValues(ctx, 1, results - 1) : kOk;
    if (st != kOk) return st;
    int32_t rows = 0, cols = 0;
    double *vRe = nullptr, *vIm = nullptr;
    if (getMatrix(ctx, 0, &rows, &cols, &vRe, &vIm) != kOk) return kWrongType;
    if (rows != 1 || cols != 1) return kNonVector;
    const double re = vRe[0], im = vIm ? vIm[0] : 0.0;
    popValue(ctx);
    double index = 0;
    getRealScalar(ctx, 0, &index);
    popValue(ctx);
    const int32_t j = int32_t(index);
    int32_t n = 0;
    double *fRe = nullptr, *fIm = nullptr;
    getMatrix(ctx, 0, &n, nullptr, &fRe, &fIm);
    if (j < 1 || j > n) return kIllegal;
    fRe[int64_t(j - 1) * n + (j - 1)] = re;
    fIm[int64_t(j - 1) * n + (j - 1)] = im;
    if (j < n) return funmScheduleCall(ctx, j);
    double *uRe = nullptr, *uIm = nullptr, *tRe = nullptr, *tIm = nullptr;
    getMatrix(ctx, 1, nullptr, nullptr, &uRe, &uIm);
    getMatrix(ctx, 3, nullptr, nullptr, &tRe, &tIm);
    bool imaginary = true;
    double est = 0.0;
    computeSchurEigenvectors(tRe, tIm, uRe, uIm, n, fRe, fIm, &imaginary, nargout >= 2 ? &est : nullptr);
    if (!imaginary && (st = real(ctx)) != kOk) return st;
    if ((st = dropValues(ctx, 1, 3)) != kOk) return st;
    if (nargout >= 2) {
        if ((st = pushDouble(ctx, est)) != kOk) return st;
        return rotateValues(ctx, 2, 1);
    }
    return kOk;
}

}  // namespace

static int32_t builtinMatrixFunctionUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    if (data == kMatrixFunctionFunm) return nargin < 0 ? funmReenter(ctx, ~nargin, nargout) : funmStart(ctx, nargin, nargout);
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
