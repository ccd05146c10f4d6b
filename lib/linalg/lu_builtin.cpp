// The native lu built-in: LU factorisation with partial pivoting.
#include <algorithm>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/builtin_support.h"
#include "lib/linalg/dense_solve.h"
#include "lib/linalg/linalg_builtins.h"

namespace kvx {

static int32_t builtinLuUncancelled(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    // Zero outputs are treated as one, so the factor is still computed and left as the result.
    nargout = std::max(nargout, 1);
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    int32_t st = linalg::readMatrix(ctx, 0, kWrongType47, &m, &n, &re, &im);
    if (st != kOk) return st;
    const bool cplx = im != nullptr;
    const int32_t k = std::min(m, n);
    double *lRe = nullptr, *lIm = nullptr, *p = nullptr;
    if (nargout >= 2) {
        if ((st = pushMatrix(ctx, m, k, &lRe, cplx ? &lIm : nullptr)) != kOk) return st;
        // L starts all zero, its imaginary block included, because only the strict lower part and
        // the unit diagonal are written later.
        std::fill(lRe, lRe + int64_t(m) * k * (cplx ? 2 : 1), 0.0);
    }
    if (nargout >= 3) {
        if ((st = pushMatrix(ctx, m, m, &p, nullptr)) != kOk) return st;
        std::fill(p, p + int64_t(m) * m, 0.0);
    }
    void* scratch = nullptr;
    if ((st = reserveScratch(ctx, m, &scratch)) != kOk) return st;
    auto* perm = static_cast<int32_t*>(scratch);
    // The argument's own cells are factored in place; with one output that combined factor is
    // returned as it stands.
    if (cplx)
        factorLUComplex(re, im, m, n, perm);
    else
        factorLUReal(re, m, n, perm);
    if (nargout == 1) return kOk;

    for (int32_t i = 0; i < m; ++i) {
        // With two outputs, row i of the unit lower factor lands in row perm[i], so L comes back
        // row-permuted; with three, P carries the permutation.
        const int32_t row = nargout == 2 ? perm[i] : i;
        // Entries left of the diagonal move into L and are zeroed, leaving U. For m = 3, n = 2,
        // row 2 moves both entries and gets no unit 1, since 2 is not below k = 2.
        for (int32_t j = 0; j < std::min(i, n); ++j) {
            const int64_t src = int64_t(i) * n + j, dst = int64_t(row) * k + j;
            lRe[dst] = re[src];
            re[src] = 0.0;
            if (cplx) {
                lIm[dst] = im[src];
                im[src] = 0.0;
            }
        }
        if (i < k) lRe[int64_t(row) * k + i] = 1.0;
    }
    if (nargout == 3) {
        for (int32_t i = 0; i < m; ++i) p[int64_t(i) * m + perm[i]] = 1.0;
        rotateValues(ctx, 3, 2);  // U, L, P -> P, U, L (L on top)
    }
    // Rows n and below of the factor are now all zero, so only the first n rows are copied; the
    // old factor at depth 2 is then dropped.
    if (m > n) {
        // U keeps only its first n rows.
        double *uRe = nullptr, *uIm = nullptr;
        if ((st = pushMatrix(ctx, n, n, &uRe, cplx ? &uIm : nullptr)) != kOk) return st;
        double *fRe = nullptr, *fIm = nullptr;
        getMatrix(ctx, 2, nullptr, nullptr, &fRe, &fIm);
        std::copy(fRe, fRe + int64_t(n) * n, uRe);
        if (cplx) std::copy(fIm, fIm + int64_t(n) * n, uIm);
        dropValues(ctx, 2, 1);
        rotateValues(ctx, 2, 1);
    }
    return kOk;
}

// Each runs with a cancel scope open: its kernels stop on a request.
int32_t builtinLu(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    return withKernelCancel(ctx, [&] { return builtinLuUncancelled(ctx, nargin, nargout, data); });
}

}  // namespace kvx
