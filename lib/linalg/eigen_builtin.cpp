// The native eig built-in: Jacobi for real symmetric matrices, Hessenberg
// reduction and QR for other real ones, the complex Schur form for complex
// ones; eigenvectors of the non-symmetric forms from null spaces of
// A - lambda I given by the native svd.
#include <algorithm>
#include <cmath>

#include "engine/values/moves.h"
#include "engine/values/sort.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/eigen.h"
#include "lib/linalg/linalg_builtins.h"
#include "lib/linalg/schur.h"

namespace kvx {
namespace {

using Idx = int64_t;

// Turns the first n entries of the n-by-n value on top (real and imaginary
// parts) into its diagonal, rows from the last to the first.
void spreadDiagonal(double* re, double* im, int32_t n) {
    // Going from the last row to the first leaves the first n entries, which all lie in row 0,
    // unread until row 0's own turn. For n = 3, rows 2 and 1 are cells 6..8 and 3..5, and row 0
    // saves re[0] in r before it is zeroed.
    for (int32_t i = n - 1; i >= 0; --i) {
        const double r = re[i], m = im ? im[i] : 0.0;
        std::fill(re + Idx(i) * n, re + Idx(i + 1) * n, 0.0);
        if (im) std::fill(im + Idx(i) * n, im + Idx(i + 1) * n, 0.0);
        re[Idx(i) * n + i] = r;
        if (im) im[Idx(i) * n + i] = m;
    }
}

// Stack: A, then the value whose first n entries hold the eigenvalues.
// Leaves D and V (on top) in their place.
int32_t eigenvectors(EngineContext* ctx, int32_t n) {
    double *eRe = nullptr, *eIm = nullptr, *aRe = nullptr, *aIm = nullptr;
    getMatrix(ctx, 0, nullptr, nullptr, &eRe, &eIm);
    getMatrix(ctx, 1, nullptr, nullptr, &aRe, &aIm);
    // Sorting in place reorders the eigenvalues, and V's columns are filled in that order, so D
    // and V stay paired. It also brings equal eigenvalues together for the grouping below.
    if (eIm)
        shellSortComplex(n, nullptr, eRe, eIm, 1, false);
    else
        shellSortDoubles(n, eRe, 1, false);
    // V is complex when A or the eigenvalue value has an imaginary part, since a real A can still
    // have complex eigenvalues.
    const bool cplx = aIm != nullptr || eIm != nullptr;
    double *vRe = nullptr, *vIm = nullptr;
    // From here the stack holds A, the eigenvalues and V, with V at depth 0.
    int32_t st = pushMatrix(ctx, n, n, &vRe, cplx ? &vIm : nullptr);
    if (st != kOk) return st;
    // tau is n units of roundoff at 1.0. It scales the tolerance that decides which sorted
    // eigenvalues count as one repeated eigenvalue.
    const double tau = double(n) * 0x1p-52;
    for (int32_t k = 0; k < n;) {
        // The pointers are fetched again on every pass, after the previous pass's pushes and pops.
        getMatrix(ctx, 1, nullptr, nullptr, &eRe, &eIm);
        getMatrix(ctx, 2, nullptr, nullptr, &aRe, &aIm);
        const double lRe = eRe[k], lIm = eIm ? eIm[k] : 0.0;
        // Example: n = 4 and lambda = 2 give tol = (0 + 2 + 10) * 4 * 2^-52, about 1.1e-14. The
        // constant 10 keeps tol above zero when lambda = 0.
        const double tol = (std::fabs(lIm) + std::fabs(lRe) + 10.0) * tau;
        int32_t m = 1;
        // m counts the run of eigenvalues from k whose real plus imaginary distance from lambda
        // stays below tol. The negated test also ends the run on a NaN.
        for (int32_t j = k + 1; j < n; ++j) {
            const double jIm = eIm ? eIm[j] : 0.0;
            if (!(std::fabs(eRe[j] - lRe) + std::fabs(jIm - lIm) < tol)) break;
            ++m;
        }
        double *bRe = nullptr, *bIm = nullptr;
        // B is a fresh copy of A, with the imaginary part zero-filled when A is real but V is
        // complex, so A survives for later groups.
        if ((st = pushMatrix(ctx, n, n, &bRe, cplx ? &bIm : nullptr)) != kOk) return st;
        std::copy(aRe, aRe + Idx(n) * n, bRe);
        if (cplx) {
            if (aIm)
                std::copy(aIm, aIm + Idx(n) * n, bIm);
            else
                std::fill(bIm, bIm + Idx(n) * n, 0.0);
        }
        for (int32_t i = 0; i < n; ++i) {
            bRe[Idx(i) * n + i] -= lRe;
            if (cplx) bIm[Idx(i) * n + i] -= lIm;
        }
        if ((st = builtinSvd(ctx, 1, 3, 0)) != kOk) return st;
        dropValues(ctx, 0, 2);
        double *wRe = nullptr, *wIm = nullptr;
        int32_t rows = 0, cols = 0;
        if (getMatrix(ctx, 0, &rows, &cols, &wRe, &wIm) != kOk) return kWrongType;
        getMatrix(ctx, 1, nullptr, nullptr, &vRe, &vIm);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < m; ++c) {
                const Idx from = Idx(i) * n + (n - m + c), to = Idx(i) * n + k + c;
                vRe[to] = wRe[from];
                if (vIm) vIm[to] = wIm ? wIm[from] : 0.0;
            }
        // Pops that svd output, so the next pass again finds V at depth 0.
        popValue(ctx);
        k += m;
    }
    getMatrix(ctx, 1, nullptr, nullptr, &eRe, &eIm);
    // On both paths that reach here the eigenvalue value is n-by-n, so spreading it in place gives
    // D.
    spreadDiagonal(eRe, eIm, n);
    return dropValues(ctx, 2, 1);
}

int32_t eigComplex(EngineContext* ctx, int32_t n, int32_t nargout) {
    int32_t st = kOk;
    // With eigenvectors wanted, a copy is worked on and the original A stays below it for
    // eigenvectors to read.
    if (nargout >= 2 && (st = duplicateValues(ctx, 0, 1)) != kOk) return st;
    double *re = nullptr, *im = nullptr;
    getMatrix(ctx, 0, nullptr, nullptr, &re, &im);
    void* work = nullptr;
    if ((st = reserveScratch(ctx, 2 * n - 2, &work)) != kOk) return st;
    if (!computeComplexSchur(static_cast<double*>(work), re, im, n, nullptr, nullptr)) return kNoConvergence;
    if (nargout >= 2) {
        // Row 0's cell i is never a diagonal cell for i > 0, and cell 0 is its own, so copying the
        // diagonal into row 0 loses nothing.
        for (int32_t i = 0; i < n; ++i) {
            re[i] = re[Idx(i) * n + i];
            im[i] = im[Idx(i) * n + i];
        }
        return eigenvectors(ctx, n);
    }
    double *eRe = nullptr, *eIm = nullptr;
    if ((st = pushMatrix(ctx, n, 1, &eRe, &eIm)) != kOk) return st;
    for (int32_t i = 0; i < n; ++i) {
        eRe[i] = re[Idx(i) * n + i];
        eIm[i] = im[Idx(i) * n + i];
    }
    // Drops the argument below the new column.
    return dropValues(ctx, 1, 1);
}

int32_t eigSymmetric(EngineContext* ctx, int32_t n, int32_t nargout) {
    double* a = nullptr;
    getMatrix(ctx, 0, nullptr, nullptr, &a, nullptr);
    double *d = nullptr, *v = nullptr;
    // D is n-by-n when V is wanted, so that spreadDiagonal can turn it into the diagonal matrix in
    // place. Otherwise it is a column.
    int32_t st = pushMatrix(ctx, n, nargout >= 2 ? n : 1, &d, nullptr);
    if (st != kOk) return st;
    if (nargout >= 2 && (st = pushMatrix(ctx, n, n, &v, nullptr)) != kOk) return st;
    void* work = nullptr;
    if ((st = reserveScratch(ctx, 2 * n, &work)) != kOk) return st;
    // This destroys the argument's strict upper triangle, but the argument is dropped afterwards.
    computeSymmetricEigenJacobi(n, a, d, v, static_cast<double*>(work));
    if (nargout < 2) return dropValues(ctx, 1, 1);
    spreadDiagonal(d, nullptr, n);
    return dropValues(ctx, 2, 1);
}

int32_t eigGeneral(EngineContext* ctx, int32_t n, int32_t nargout) {
    int32_t st = kOk;
    // As in eigComplex, a copy is taken because the Hessenberg reduction destroys the matrix at
    // depth 1.
    if (nargout >= 2 && (st = duplicateValues(ctx, 0, 1)) != kOk) return st;
    double *eRe = nullptr, *eIm = nullptr;
    if ((st = pushMatrix(ctx, n, nargout >= 2 ? n : 1, &eRe, &eIm)) != kOk) return st;
    void* pivots = nullptr;
    if ((st = reserveScratch(ctx, n, &pivots)) != kOk) return st;
    double* a = nullptr;
    getMatrix(ctx, 1, nullptr, nullptr, &a, nullptr);
    reduceToHessenberg(n, a, static_cast<int32_t*>(pivots));
    if (!computeHessenbergEigenvalues(eRe, eIm, 0x1p-52, n, a)) return kNoConvergence;
    // Drops the destroyed matrix (with one output, the argument itself), leaving E, above the
    // original A when V is wanted.
    dropValues(ctx, 1, 1);
    bool real = true;
    for (int32_t i = 0; i < n; ++i) real = real && eIm[i] == 0.0;
    // When every imaginary part is exactly zero, the eigenvalues become real. kvx:: is spelled out
    // because the local bool named real hides the function.
    if (real && (st = kvx::real(ctx)) != kOk) return st;
    return nargout >= 2 ? eigenvectors(ctx, n) : kOk;
}

int32_t builtinEigUncancelled(EngineContext* ctx, int32_t nargout) {
    int32_t rows = 0, n = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, 0, &rows, &n, &re, &im) != kOk) return kWrongType47;
    if (rows != n) return kNonSquareSize;
    // Any complex value takes the Schur path, even one whose imaginary part is all zero.
    if (im) return eigComplex(ctx, n, nargout);
    bool symmetric = true;
    // Each mirrored pair must be exactly equal, so a difference in the last bit sends the matrix
    // to the general path. Empty and 1-by-1 matrices count as symmetric.
    for (int32_t i = 0; i < n && symmetric; ++i)
        for (int32_t j = i + 1; j < n && symmetric; ++j) symmetric = re[Idx(i) * n + j] == re[Idx(j) * n + i];
    return symmetric ? eigSymmetric(ctx, n, nargout) : eigGeneral(ctx, n, nargout);
}

}  // namespace

// Runs with a cancel scope open: its kernels stop on a request.
int32_t builtinEig(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    // nargout 0 is treated as one output.
    return withKernelCancel(ctx, [&] { return builtinEigUncancelled(ctx, std::max(nargout, 1)); });
}

}  // namespace kvx
