// LU, inverse, pseudo-inverse, determinant and condition estimate over
// LAPACK, each on a square (pinv: any) plain double matrix.
#include <algorithm>
#include <utility>

#include "engine/values/moves.h"
#include "engine/values/value.h"
#include "lib/linalg/lapack_args.h"
#include "lib/linalg/lapack_kernels.h"
#include "lib/linalg/lapack_solve.h"

namespace kvx {

using namespace lapack;

namespace {

// The value on top replaced by 1 (det and rcond of []).
int32_t replaceByOne(EngineContext* ctx) {
    dropValues(ctx, 0, 1);
    return pushDouble(ctx, 1.0);
}

// LU factors of the n-by-n column-order copy f (real or interleaved).
int32_t factor(EngineContext* ctx, bool complex, int32_t n, double* f, int32_t* ipiv) {
    // Work hint of about n^3/3 operations, four times that for complex; e.g. n = 30 gives 27000 /
    // 3 = 9000, or 36000 when complex.
    const int64_t work = int64_t(n) * n * n / 3 * (complex ? 4 : 1);
    return runRoutine(ctx, complex ? Routine::Zgetrf : Routine::Dgetrf, work, [&](const Routines& lib) {
        int32_t info = 0;  // a singular matrix is factored all the same
        if (complex)
            lib.zgetrf_(&n, &n, f, &n, ipiv, &info);
        else
            lib.dgetrf_(&n, &n, f, &n, ipiv, &info);
        // Returning 0 whatever info holds means a zero pivot is no error here; it stays on U's
        // diagonal, where det then reads a zero product.
        return 0;
    });
}

// The row permutation of LAPACK's interchanges: row k of P A is row p[k] of A.
void permutationOf(const int32_t* ipiv, int32_t n, int32_t* p) {
    // ipiv is 1-based and its swaps apply in order k = 0, 1, ...; e.g. ipiv = {3, 3, 3} turns {0,
    // 1, 2} into {2, 1, 0}, then {2, 0, 1}, and the last swap is with itself.
    for (int32_t k = 0; k < n; ++k) p[k] = k;
    for (int32_t k = 0; k < n; ++k) std::swap(p[k], p[ipiv[k] - 1]);
}

// Writes 1 (1 + 0i when complex) over the diagonal of the column-order factor, so its strict lower
// part reads as unit-lower L; element (k, k) sits at k*n + k, doubled for interleaved pairs. U
// must be copied out first, since its diagonal is lost.
void setUnitDiagonal(double* f, int32_t n, bool complex) {
    for (int32_t k = 0; k < n; ++k) {
        const int64_t at = int64_t(k) * n + k;
        if (complex) {
            f[2 * at] = 1.0;
            f[2 * at + 1] = 0.0;
        } else {
            f[at] = 1.0;
        }
    }
}

// One output gives the combined L\U factor, two give U and the lower factor with rows placed by p,
// three give L, U and P; outputs are stacked last-deepest, so the first output ends on top.
int32_t luBody(EngineContext* ctx, int32_t nargout) {
    Mat A;
    if (int32_t st = readSquare(ctx, &A)) return st;
    // nargout below 1 counts as 1, above 3 as 3.
    const int32_t n = A.rows, outputs = std::clamp(nargout, 1, 3);
    if (n == 0) {
        // With n = 0 nothing is factored: the empty input stays as the deepest output and one
        // empty value is pushed for each other output.
        for (int32_t k = 1; k < outputs; ++k)
            if (int32_t st = pushEmpty(ctx)) return st;
        return kOk;
    }
    const bool cx = A.im != nullptr;
    // Real A: the deepest output takes A's slot and the others are pushed
    // above it; complex A: every output is pushed and A dropped at the end.
    Mat P, U, L, Y;
    // Counts successful pushes, so a later failure drops exactly those and leaves the input as it
    // was.
    int32_t pushed = 0;
    auto push = [&](Mat* m, bool complex) {
        m->rows = m->cols = n;
        const int32_t st = pushMatrix(ctx, n, n, &m->re, complex ? &m->im : nullptr);
        if (st == kOk) ++pushed;
        return st;
    };
    int32_t st = kOk;
    if (!cx) {
        // Copying the Mat makes the output share A's storage, so real results are written straight
        // into the input's slot.
        if (outputs == 1) Y = A;
        if (outputs == 2) {
            U = A;
            st = push(&L, false);
        }
        if (outputs == 3) {
            P = A;
            if ((st = push(&U, false)) == kOk) st = push(&L, false);
        }
    } else {
        if (outputs == 1) st = push(&Y, true);
        if (outputs == 2 && (st = push(&U, true)) == kOk) st = push(&L, true);
        // P is pushed real even for complex A, since it holds only 0 and 1.
        if (outputs == 3 && (st = push(&P, false)) == kOk && (st = push(&U, true)) == kOk) st = push(&L, true);
    }
    // The workspace begins above every pushed output, so it overlaps none of them.
    WorkspacePlanner plan(ctx, dataTop(ctx));
    double* f = planCopy(&plan, A);
    int32_t* ipiv = plan.ints(n);
    int32_t* p = plan.ints(n);
    // Overflow is reported only when the pushes succeeded, so a push error keeps its own code.
    if (st == kOk && !plan.fits()) st = kDataOverflow;
    if (st != kOk) {
        dropValues(ctx, 0, pushed);
        return st;
    }
    // Must precede every write to an output: for real A, Y, U or P share A's storage, which the
    // results overwrite.
    copyIn(A, f);
    if ((st = factor(ctx, cx, n, f, ipiv)) != kOk) return st;
    permutationOf(ipiv, n, p);
    if (outputs == 1) {
        if (cx)
            interleavedColumnToSplit(f, n, n, Y.re, Y.im);
        else
            columnMajorToRow(f, n, n, Y.re);
    } else {
        // U is copied before setUnitDiagonal replaces the diagonal it shares with L.
        if (cx)
            complexUpperTriangleToRow(f, n, U.re, U.im);
        else
            upperTriangleToRow(f, n, U.re);
        setUnitDiagonal(f, n, cx);
        if (outputs == 2) {
            if (cx)
                complexPermutedLowerToRow(f, n, p, L.re, L.im);
            else
                permutedLowerToRow(f, n, p, L.re);
        } else {
            if (cx)
                complexLowerTriangleToRow(f, n, L.re, L.im);
            else
                lowerTriangleToRow(f, n, L.re);
            std::fill(P.re, P.re + int64_t(n) * n, 0.0);
            // Row k of P holds its 1 in column p[k], so row k of P*A is row p[k] of A, as
            // permutationOf defines.
            for (int32_t k = 0; k < n; ++k) P.re[int64_t(k) * n + p[k]] = 1.0;
        }
    }
    // For complex A the input lies just below the outputs and is dropped from depth outputs; real
    // A's slot already holds the deepest output.
    return cx ? dropValues(ctx, outputs, 1) : kOk;
}

int32_t invBody(EngineContext* ctx) {
    Mat A;
    if (int32_t st = readSquare(ctx, &A)) return st;
    const int32_t n = A.rows;
    // A 0-by-0 input is left as its own result.
    if (n == 0) return kOk;
    const bool cx = A.im != nullptr;
    WorkspacePlanner plan(ctx, dataTop(ctx));
    const int64_t nn = int64_t(n) * n;
    double* f = planCopy(&plan, A);
    double* x = planCopy(&plan, A);
    int32_t* ipiv = plan.ints(n);
    if (!plan.fits()) return kDataOverflow;
    int32_t info = 0;
    int32_t st;
    copyIn(A, f);
    if (cx) {
        fillComplexIdentity(n, x);
        st = runRoutine(ctx, Routine::Zgesv, 4 * nn * n, [&](const Routines& lib) {
            lib.zgesv_(&n, &n, f, &n, ipiv, x, &n, &info);
            return info;
        });
    } else {
        fillIdentity(n, x);
        st = runRoutine(ctx, Routine::Dgesv, nn * n, [&](const Routines& lib) {
            lib.dgesv_(&n, &n, f, &n, ipiv, x, &n, &info);
            return info;
        });
    }
    if (st != kOk) return st;
    // info > 0 marks an exactly zero pivot: every real entry becomes Inf instead of a solution.
    if (info > 0) {
        fillInf(nn, A.re);
        return cx ? real(ctx) : kOk;
    }
    // The inverse is written over the input's own storage, so the input slot becomes the result
    // and nothing is pushed.
    if (cx)
        interleavedColumnToSplit(x, n, n, A.re, A.im);
    else
        columnMajorToRow(x, n, n, A.re);
    return kOk;
}

int32_t pinvBody(EngineContext* ctx, int32_t nargin) {
    // Any failure of the check is returned as kWrongType47.
    if (checkArgumentSignature(ctx, nargin, "C[r") != kOk) return kWrongType47;
    double tol = -1.0;
    // A given tolerance is popped off the top first, leaving A at depth 0; -1 marks that none was
    // given.
    if (nargin == 2) popRealScalar(ctx, &tol);
    Mat A;
    if (!readMat(ctx, 0, &A)) return kWrongType;
    const int32_t m = A.rows, n = A.cols;
    // An empty input is left on the stack as the result.
    if (m == 0 || n == 0) return kOk;
    const int32_t big = std::max(m, n), k = std::min(m, n);
    const bool cx = A.im != nullptr;
    // gelss treats singular values below rcond times the largest as zero; the default grows with
    // the larger size, e.g. 5-by-3 gives 5 * kEps.
    const double rcond = tol < 0 ? big * kEps : tol;
    WorkspacePlanner plan(ctx, dataTop(ctx));
    // M is big-by-k and the right side big-by-big; e.g. A 3-by-5 gives M = A' 5-by-3, an X of
    // 5-by-5, and k = 3 rows kept.
    const int64_t mk = int64_t(big) * k, mm = int64_t(big) * big;
    double* a = cx ? plan.complexes(mk) : plan.doubles(mk);
    double* x = cx ? plan.complexes(mm) : plan.doubles(mm);
    double* s = plan.doubles(k);
    plan.workspace(cx ? Routine::Zgelss : Routine::Dgelss, big, k, big);
    if (!plan.fits()) return kDataOverflow;
    // The LAPACK matrix is A, or A' (its row-order buffer) when m < n.
    if (cx) {
        if (m >= n)
            splitToInterleavedColumn(A.re, A.im, m, n, a);
        else
            splitToInterleavedConj(A.re, A.im, int64_t(m) * n, a);
        fillComplexIdentity(big, x);
    } else {
        if (m >= n)
            rowMajorToColumn(A.re, m, n, a);
        else
            copyDoubles(A.re, int64_t(m) * n, a);
        fillIdentity(big, x);
    }
    int32_t rank = 0, info = 0;
    const int32_t lwork = plan.lwork();
    int32_t st = runRoutine(
        ctx, cx ? Routine::Zgelss : Routine::Dgelss, mk * (k + big) * (cx ? 4 : 1), [&](const Routines& lib) {
            if (cx)
                lib.zgelss_(&big, &k, &big, a, &big, x, &big, s, &rcond, &rank, plan.work(), &lwork, plan.rwork(),
                            &info);
            else
                lib.dgelss_(&big, &k, &big, a, &big, x, &big, s, &rcond, &rank, plan.work(), &lwork, &info);
            return info;
        });
    if (st != kOk) return st;
    // info > 0: the SVD inside gelss did not converge.
    if (info > 0) return kNoConvergence;
    dropValues(ctx, 0, 1);
    double *re = nullptr, *im = nullptr;
    if ((st = pushMatrix(ctx, n, m, &re, cx ? &im : nullptr)) != kOk) return st;
    // m >= n: the first n rows of the solution; m < n: the conjugate
    // transpose of pinv(A'), the first m rows.
    if (m >= n) {
        if (cx)
            interleavedColumnToSplitLd(x, n, m, big, re, im);
        else
            columnMajorToRowLd(x, n, m, big, re);
    } else {
        // An m-by-n block read in column order lands as its n-by-m transpose in the row-order
        // result; the complex path also conjugates.
        if (cx)
            interleavedLdToSplitConj(x, m, n, big, re, im);
        else
            columnLdToColumn(x, m, n, big, re);
    }
    return kOk;
}

// The determinant is the product of U's diagonal from the LU factors, with its sign set by the row
// swaps.
int32_t detBody(EngineContext* ctx) {
    Mat A;
    if (int32_t st = readSquare(ctx, &A)) return st;
    const int32_t n = A.rows;
    if (n == 0) return replaceByOne(ctx);
    const bool cx = A.im != nullptr;
    WorkspacePlanner plan(ctx, dataTop(ctx));
    double* f = planCopy(&plan, A);
    int32_t* ipiv = plan.ints(n);
    if (!plan.fits()) return kDataOverflow;
    copyIn(A, f);
    if (int32_t st = factor(ctx, cx, n, f, ipiv)) return st;
    double re = 1.0, im = 0.0;
    // Complex running product (re + i im)(dr + i di); k = 0 seeds it with the first pivot.
    for (int32_t k = 0; k < n; ++k) {
        const int64_t at = int64_t(k) * n + k;
        if (cx) {
            const double dr = f[2 * at], di = f[2 * at + 1];
            if (k == 0) {
                re = dr, im = di;
            } else {
                const double r = re * dr - im * di;
                im = re * di + im * dr;
                re = r;
            }
        } else {
            re = k == 0 ? f[at] : re * f[at];
        }
    }
    // Each ipiv[k] other than k + 1 is one row swap and flips the sign; e.g. ipiv = {2, 2} gives
    // det = -u11*u22. A singular matrix yields 0 through its zero pivot.
    for (int32_t k = 0; k < n; ++k)
        if (ipiv[k] != k + 1) re = -re, im = -im;
    dropValues(ctx, 0, 1);
    return cx ? pushComplex(ctx, re, im) : pushDouble(ctx, re);
}

int32_t rcondBody(EngineContext* ctx) {
    Mat A;
    if (int32_t st = readSquare(ctx, &A)) return st;
    const int32_t n = A.rows;
    if (n == 0) return replaceByOne(ctx);
    const bool cx = A.im != nullptr;
    WorkspacePlanner plan(ctx, dataTop(ctx));
    double* f = planCopy(&plan, A);
    int32_t* ipiv = plan.ints(n);
    plan.workspace(cx ? Routine::Zgecon : Routine::Dgecon, n, n, 0);
    if (!plan.fits()) return kDataOverflow;
    double norm = 0.0, rcond = 0.0;
    int32_t st;
    copyIn(A, f);
    if (cx) {
        // The 1-norm is taken before factor overwrites f with the LU factors; the trailing 1 is
        // the hidden length of the "1" string argument.
        st = runRoutine(ctx, Routine::Zlange, int64_t(n) * n, [&](const Routines& lib) {
            norm = lib.zlange_("1", &n, &n, f, &n, plan.rwork(), 1);
            return 0;
        });
    } else {
        st = runRoutine(ctx, Routine::Dlange, int64_t(n) * n, [&](const Routines& lib) {
            norm = lib.dlange_("1", &n, &n, f, &n, plan.work(), 1);
            return 0;
        });
    }
    // factor runs only when the norm routine succeeded.
    if (st == kOk) st = factor(ctx, cx, n, f, ipiv);
    if (st != kOk) return st;
    // INFO is not used: a NaN or infinite norm gives its own estimate.
    st = runRoutine(ctx, cx ? Routine::Zgecon : Routine::Dgecon, int64_t(n) * n * (cx ? 4 : 1),
                    [&](const Routines& lib) {
                        int32_t info = 0;
                        if (cx)
                            lib.zgecon_("1", &n, f, &n, &norm, &rcond, plan.work(), plan.rwork(), &info, 1);
                        else
                            lib.dgecon_("1", &n, f, &n, &norm, &rcond, plan.work(), plan.iwork(), &info, 1);
                        return 0;
                    });
    if (st != kOk) return st;
    // The scalar estimate replaces the input.
    dropValues(ctx, 0, 1);
    return pushDouble(ctx, rcond);
}

}  // namespace

// Each entry point runs its body inside withKernelCancel; table arguments a body does not use are
// left unnamed.
int32_t lapackLu(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return luBody(ctx, nargout); });
}

int32_t lapackInv(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return invBody(ctx); });
}

int32_t lapackPinv(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return pinvBody(ctx, nargin); });
}

int32_t lapackDet(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return detBody(ctx); });
}

int32_t lapackRcond(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return rcondBody(ctx); });
}

}  // namespace kvx
