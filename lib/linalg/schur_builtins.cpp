// The native hess, schur and balance built-ins.
#include <algorithm>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/builtin_support.h"
#include "lib/linalg/linalg_builtins.h"
#include "lib/linalg/schur.h"

namespace kvx {

static int32_t builtinHessUncancelled(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    int32_t n = 0;
    double *re = nullptr, *im = nullptr;
    // The input is reduced in place through re and im, so the argument value itself becomes H.
    int32_t st = linalg::readSquareMatrix(ctx, 0, kWrongType47, &n, &re, &im);
    if (st != kOk) return st;
    const bool cplx = im != nullptr;
    double *pRe = nullptr, *pIm = nullptr;
    // A second output is allocated before the reduction, and hessenbergHouseholder* fills it with
    // Q.
    if (nargout >= 2 && (st = pushMatrix(ctx, n, n, &pRe, cplx ? &pIm : nullptr)) != kOk) return st;
    void* work = nullptr;
    // This matches the header's scratch sizes. For n 0 the count is 0 rather than negative.
    const int32_t cells = n > 0 ? (cplx ? 2 * n - 2 : n - 1) : 0;
    if ((st = reserveScratch(ctx, cells, &work)) != kOk) return st;
    if (cplx)
        hessenbergHouseholderComplex(n, re, im, pRe, pIm, static_cast<double*>(work));
    else
        hessenbergHouseholderReal(n, re, pRe, static_cast<double*>(work));
    return kOk;
}

static int32_t builtinSchurUncancelled(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t st = checkArgumentSignature(ctx, nargin, "C[S");
    // Any signature failure is reported as kWrongType, whatever st held.
    if (st != kOk) return kWrongType;
    bool wantComplex = false;
    if (nargin >= 2) {
        char* text = nullptr;
        int32_t length = 0;
        // The option is the top value. Only its first letter counts: 'c' asks for the complex
        // form, 'r' for the real form and anything else is an error. An empty string keeps the
        // real form. Popping it leaves the matrix at slot 0.
        if (getNarrowString(ctx, 0, &text, &length) != kOk) return kWrongType;
        if (length > 0) {
            if (text[0] == 'c')
                wantComplex = true;
            else if (text[0] != 'r')
                return kUnknownOpt;
        }
        popValue(ctx);
    }
    int32_t n = 0;
    double *re = nullptr, *im = nullptr;
    if ((st = linalg::readSquareMatrix(ctx, 0, kWrongType, &n, &re, &im)) != kOk) return st;
    const bool cplx = im != nullptr;
    // An empty matrix is returned as it is, with an empty second output when one is asked for.
    if (n == 0) return nargout >= 2 ? pushEmpty(ctx) : kOk;
    double *uRe = nullptr, *uIm = nullptr;
    if (nargout >= 2 && (st = pushMatrix(ctx, n, n, &uRe, cplx ? &uIm : nullptr)) != kOk) return st;
    void* work = nullptr;
    if ((st = reserveScratch(ctx, cplx ? 2 * n - 2 : n - 1, &work)) != kOk) return st;
    // Complex input always yields the complex triangular form, so the option affects only real
    // input.
    if (cplx) return computeComplexSchur(static_cast<double*>(work), re, im, n, uRe, uIm) ? kOk : kNoConvergence;
    bool pair = false;
    if (!computeRealSchur(static_cast<double*>(work), n, re, uRe, &pair)) return kNoConvergence;
    // Without a 2-by-2 block the real form is already triangular, so 'c' leaves it real.
    if (!wantComplex || !pair) return kOk;
    // The complex triangular form: both outputs get imaginary blocks.
    void* imag = nullptr;
    // The rotateValues calls bring each output in turn to the top for makeTopComplex. As the
    // getMatrix calls read them, T then sits at slot 1 and Z at slot 0.
    if ((st = makeTopComplex(ctx, &imag)) != kOk) return st;
    if (nargout >= 2) {
        rotateValues(ctx, 2, 1);
        if ((st = makeTopComplex(ctx, &imag)) != kOk) return st;
        rotateValues(ctx, 2, 1);
        double *tRe, *tIm, *zRe, *zIm;
        getMatrix(ctx, 1, nullptr, nullptr, &tRe, &tIm);
        getMatrix(ctx, 0, nullptr, nullptr, &zRe, &zIm);
        convertRealSchurToComplex(zIm, tRe, tIm, zRe, n);
    } else {
        double *tRe, *tIm;
        getMatrix(ctx, 0, nullptr, nullptr, &tRe, &tIm);
        convertRealSchurToComplex(nullptr, tRe, tIm, nullptr, n);
    }
    return kOk;
}

static int32_t builtinBalanceUncancelled(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    int32_t n = 0;
    double *re = nullptr, *im = nullptr;
    int32_t st = linalg::readSquareMatrix(ctx, 0, kWrongType47, &n, &re, &im);
    if (st != kOk) return st;
    double* t = nullptr;
    // The second output is the diagonal matrix of scales, which is real even for complex input.
    if (nargout >= 2 && (st = pushMatrix(ctx, n, n, &t, nullptr)) != kOk) return st;
    void* scale = nullptr;
    if ((st = reserveScratch(ctx, n, &scale)) != kOk) return st;
    auto* s = static_cast<double*>(scale);
    balanceMatrix(n, re, im, s);
    if (t) {
        std::fill(t, t + int64_t(n) * n, 0.0);
        for (int32_t j = 0; j < n; ++j) t[int64_t(j) * n + j] = s[j];
    }
    return kOk;
}

// Each runs with a cancel scope open: its kernels stop on a request.
int32_t builtinHess(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    // Each wrapper runs its uncancelled body with a cancel scope open.
    return withKernelCancel(ctx, [&] { return builtinHessUncancelled(ctx, nargin, nargout, data); });
}

int32_t builtinSchur(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinSchurUncancelled(ctx, nargin, nargout, data); });
}

int32_t builtinBalance(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinBalanceUncancelled(ctx, nargin, nargout, data); });
}

}  // namespace kvx
