// Cholesky factorisation (row by row, the factor L kept in the strict lower
// triangle until it moves, transposed, into the upper one) and the native
// chol built-in.
#include "lib/linalg/cholesky.h"

#include <cmath>

#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/linalg_builtins.h"

namespace kvx {
namespace {

using Idx = int64_t;

// The upper triangle receives L^T; the strict lower triangle becomes zero.
void moveFactorUp(int32_t n, double* a) {
    for (int32_t j = 1; j < n; ++j)
        for (int32_t k = 0; k < j; ++k) {
            a[Idx(k) * n + j] = a[Idx(j) * n + k];
            a[Idx(j) * n + k] = 0.0;
        }
}

}  // namespace

bool computeCholeskyReal(int32_t n, double* a) {
    auto A = [&](int32_t i, int32_t j) -> double& { return a[Idx(i) * n + j]; };
    for (int32_t j = 0; j < n; ++j) {
        if (kernelWork(Idx(n) * (j + 1))) return false;
        double d = A(j, j);
        for (int32_t k = 0; k < j; ++k) d -= A(j, k) * A(j, k);
        if (d <= 0.0) return false;
        const double h = std::sqrt(d);
        for (int32_t r = j + 1; r < n; ++r) {
            double s = A(j, r);
            for (int32_t k = 0; k < j; ++k) s -= A(r, k) * A(j, k);
            A(r, j) = s / h;
        }
        A(j, j) = h;
    }
    moveFactorUp(n, a);
    return true;
}

bool computeCholeskyComplex(double* re, double* im, int32_t n) {
    auto at = [n](int32_t i, int32_t j) { return Idx(i) * n + j; };
    for (int32_t j = 0; j < n; ++j) {
        if (kernelWork(4 * Idx(n) * (j + 1))) return false;
        double d = re[at(j, j)];
        for (int32_t k = 0; k < j; ++k) d -= re[at(j, k)] * re[at(j, k)] + im[at(j, k)] * im[at(j, k)];
        if (d <= 0.0) return false;
        const double h = std::sqrt(d);
        for (int32_t r = j + 1; r < n; ++r) {
            // a(j, r) - sum of L(r, k) conj(L(j, k)).
            double sRe = re[at(j, r)], sIm = im[at(j, r)];
            for (int32_t k = 0; k < j; ++k) {
                const double xr = re[at(r, k)], xi = im[at(r, k)], yr = re[at(j, k)], yi = -im[at(j, k)];
                sRe -= xr * yr - xi * yi;
                sIm -= xr * yi + xi * yr;
            }
            re[at(r, j)] = sRe / h;
            im[at(r, j)] = sIm / h;
        }
        re[at(j, j)] = h;
    }
    moveFactorUp(n, re);
    moveFactorUp(n, im);
    return true;
}

static int32_t builtinCholUncancelled(EngineContext* ctx) {
    int32_t m = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    const int32_t st = getMatrix(ctx, 0, &m, &n, &re, &im);
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    if (m != n) return kNonSquareSize;
    const bool ok = im ? computeCholeskyComplex(re, im, n) : computeCholeskyReal(n, re);
    return ok ? kOk : kBadArg;
}

// Runs with a cancel scope open: the kernel stops on a request.
int32_t builtinChol(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return builtinCholUncancelled(ctx); });
}

}  // namespace kvx
