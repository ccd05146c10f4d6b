// Singular value decomposition, condition number, rank, orthonormal bases of
// the range and the null space, QR and Cholesky over LAPACK.
#include "lib/linalg/lapack_decomp.h"

#include <algorithm>
#include <cmath>

#include "engine/values/moves.h"
#include "engine/values/value.h"
#include "lib/linalg/lapack_args.h"

namespace kvx {

using namespace lapack;

namespace {

// xGESVD's copy of A, its singular values and, when asked, U (m-by-ucols,
// leading dimension m) and VT (n-by-n).
struct Svd {
    // The copy of A that xGESVD destroys, filled by copyIn only after the plan fits.
    double* a = nullptr;
    // The min(m, n) singular values in descending order, which is what rankOf relies on.
    double* s = nullptr;
    double* u = nullptr;
    double* vt = nullptr;
    // The sizes in doubles of U and VT, kept so that runSvd can fill them with NaN without
    // recomputing them.
    int64_t uDoubles = 0, vtDoubles = 0;
};

// The order of the requests fixes the layout: copy, S, U, VT, then RWORK and WORK. With ucols 0 or
// wantVt false, that pointer stays null. A complex 3-by-3 U takes 18 doubles.
Svd planSvd(WorkspacePlanner* plan, const Mat& A, int32_t ucols, bool wantVt) {
    const bool cx = A.im != nullptr;
    const int32_t m = A.rows, n = A.cols;
    Svd sv;
    sv.a = planCopy(plan, A);
    sv.s = plan->doubles(std::min(m, n));
    const int64_t w = cx ? 2 : 1;
    if (ucols > 0) sv.u = plan->doubles(sv.uDoubles = w * m * ucols);
    if (wantVt) sv.vt = plan->doubles(sv.vtDoubles = w * n * n);
    // nrhs is 0 because the SVD minimum depends only on m and n.
    plan->workspace(cx ? Routine::Zgesvd : Routine::Dgesvd, m, n, 0);
    return sv;
}

// Both the real and the imaginary parts are checked; any Inf or NaN fails.
bool allFinite(const Mat& A) {
    const auto finite = [](double x) { return std::isfinite(x); };
    return std::all_of(A.re, A.re + A.numel(), finite) && (!A.im || std::all_of(A.im, A.im + A.numel(), finite));
}

// Runs xGESVD with the jobs given ('N' leaves the array unreferenced); 9
// when it does not converge. xGESVD can loop for ever on an infinite
// element, so a matrix with an Inf or NaN gets NaN singular values and
// vectors without a call.
int32_t runSvd(EngineContext* ctx, const Mat& A, const char* jobu, const char* jobvt, const Svd& sv,
               const WorkspacePlanner& plan) {
    const bool cx = A.im != nullptr;
    const int32_t m = A.rows, n = A.cols, lwork = plan.lwork();
    if (!allFinite(A)) {
        std::fill(sv.s, sv.s + std::min(m, n), NAN);
        if (sv.u) std::fill(sv.u, sv.u + sv.uDoubles, NAN);
        if (sv.vt) std::fill(sv.vt, sv.vt + sv.vtDoubles, NAN);
        return kOk;
    }
    // A is copied only on this path, because the NaN path never calls the routine.
    copyIn(A, sv.a);
    double* u = sv.u ? sv.u : sv.s;  // never referenced with JOBU "N"
    // Like U, VT is never referenced with JOBVT "N", but a valid pointer is still passed.
    double* vt = sv.vt ? sv.vt : sv.s;
    int32_t info = 0;
    // A rough count of multiply-adds for cancel polling: m*n*min(m,n), times 4 for real and 16 for
    // complex.
    const int64_t work = int64_t(m) * n * std::min(m, n) * (cx ? 16 : 4);
    const int32_t st = runRoutine(ctx, cx ? Routine::Zgesvd : Routine::Dgesvd, work, [&](const Routines& lib) {
        if (cx)
            lib.zgesvd_(jobu, jobvt, &m, &n, sv.a, &m, sv.s, u, &m, vt, &n, plan.work(), &lwork, plan.rwork(), &info, 1,
                        1);
        else
            lib.dgesvd_(jobu, jobvt, &m, &n, sv.a, &m, sv.s, u, &m, vt, &n, plan.work(), &lwork, &info, 1, 1);
        return info;
    });
    if (st != kOk) return st;
    // A positive info means some superdiagonals did not converge.
    return info > 0 ? kNoConvergence : kOk;
}

// The rank test: the number of leading singular values above t (a NaN t
// counts none).
int32_t rankOf(const double* s, int32_t k, double t) {
    // Because s is descending, counting stops at the first value not above t. With s = {5, 1e-3,
    // 0} and t = 1e-2, r is 1. Any comparison with NaN is false.
    int32_t r = 0;
    while (r < k && s[r] > t) ++r;
    return r;
}

// max(m, n) * largest singular value * eps; a 4-by-3 A with s[0] = 2 gives 8*eps.
double defaultThreshold(const Mat& A, const double* s) { return std::max(A.rows, A.cols) * s[0] * kEps; }

// Rows first..first+count-1 of the n-by-n column-order VT, (conjugate-)
// transposed: the n-by-count row-order matrix of those columns of V.
void columnsOfV(const double* vt, int32_t first, int32_t count, int32_t n, bool complex, double* re, double* im) {
    // In interleaved complex storage, row `first` starts 2*first doubles in.
    if (complex)
        interleavedLdToSplitConj(vt + 2 * int64_t(first), count, n, n, re, im);
    else
        columnLdToColumn(vt + first, count, n, n, re);
}

// An optional scalar flag on top (a real scalar of integer value), popped;
// false selects the economy size.
int32_t popEconomyFlag(EngineContext* ctx, int32_t nargin, bool* economy) {
    *economy = false;
    // With one argument there is no flag, and the full size is used.
    if (nargin < 2) return kOk;
    uint8_t flag = 1;
    // Any nonzero value keeps the full size; only zero selects economy.
    if (int32_t st = getBooleanScalar(ctx, 0, &flag)) return st;
    *economy = flag == 0;
    // The flag is popped so that the matrix is at depth 0.
    return dropValues(ctx, 0, 1);
}

// The matrix and the optional economy flag of svd and qr (1 to 3 outputs).
// An empty matrix is its own last output with [] for each other: *done.
int32_t readMatrixAndFlag(EngineContext* ctx, int32_t nargin, int32_t nargout, Mat* a, bool* economy,
                          int32_t* outputs, bool* done) {
    *outputs = std::clamp(nargout, 1, 3);
    *done = false;
    if (checkArgumentSignature(ctx, nargin, "C[i") != kOk) return kWrongType47;
    if (int32_t st = popEconomyFlag(ctx, nargin, economy)) return st;
    if (!readMat(ctx, 0, a)) return kWrongType;
    // An empty matrix stays as the last output; with nargout 3, two empties are pushed before it.
    if (a->numel() > 0) return kOk;
    *done = true;
    return pushEmpties(ctx, *outputs - 1);
}

int32_t svdBody(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    Mat A;
    bool economy = false, done = false;
    int32_t outputs = 1;
    if (int32_t st = readMatrixAndFlag(ctx, nargin, nargout, &A, &economy, &outputs, &done); st != kOk || done)
        return st;
    const int32_t m = A.rows, n = A.cols, k = std::min(m, n);
    const bool cx = A.im != nullptr;
    // With one output, only the k-by-1 column of singular values is computed, without U or V.
    if (outputs == 1) {
        WorkspacePlanner plan(ctx, dataTop(ctx));
        const Svd sv = planSvd(&plan, A, 0, false);
        if (!plan.fits()) return kDataOverflow;
        if (int32_t st = runSvd(ctx, A, "N", "N", sv, plan)) return st;
        // A is dropped so that the column of values takes its place.
        dropValues(ctx, 0, 1);
        double* s = nullptr;
        if (int32_t st = pushMatrix(ctx, k, 1, &s, nullptr)) return st;
        copyDoubles(sv.s, k, s);
        return kOk;
    }
    // V (three outputs), S and U are pushed above A before the computation,
    // then all are dropped and pushed again at A's place, below the workspace.
    const int32_t ucols = economy ? k : m, vcols = economy ? k : n;
    const int32_t srows = economy ? k : m, scols = economy ? k : n;
    const int64_t w = cx ? 2 : 1;
    const int64_t vCells = outputs == 3 ? w * n * vcols : 0;
    // Complex U and V count twice; S is always real.
    const int64_t outputCells = vCells + int64_t(srows) * scols + w * m * ucols;
    // The plan starts above the cells that the outputs take when first pushed above A, so pushing
    // them leaves the copy and workspace intact.
    WorkspacePlanner plan(ctx, dataTop(ctx) + outputCells);
    const Svd sv = planSvd(&plan, A, ucols, outputs == 3);
    if (!plan.fits()) return kDataOverflow;
    Pushes out{ctx};
    Mat U, S, V;
    // V, when present, goes in first and U goes in last, so U ends on top.
    auto pushAll = [&] {
        int32_t st = outputs == 3 ? out.push(n, vcols, cx, &V) : kOk;
        if (st == kOk) st = out.push(srows, scols, false, &S);
        if (st == kOk) st = out.push(m, ucols, cx, &U);
        return st;
    };
    if (int32_t st = pushAll()) return out.undo(st);
    // For economy, "S" forms only the first k columns of U. VT is always formed in full, and only
    // its first vcols rows are used.
    if (int32_t st = runSvd(ctx, A, economy ? "S" : "A", outputs == 3 ? "A" : "N", sv, plan)) return out.undo(st);
    // The pushed outputs and A are dropped together.
    dropValues(ctx, 0, out.count + 1);
    // Reset so that undo does not drop values that are already gone.
    out.count = 0;
    // Pushed again from A's old start, the outputs end no higher than on the first push, below the
    // plan's arrays.
    if (int32_t st = pushAll()) return out.undo(st);
    copyOut(sv.u, m, ucols, cx, U.re, U.im);
    fillDiagonal(sv.s, srows, scols, S.re);
    if (outputs == 3) columnsOfV(sv.vt, 0, vcols, n, cx, V.re, V.im);
    return kOk;
}

int32_t condRankBody(EngineContext* ctx, int32_t nargin, intptr_t data) {
    const bool rank = data == kLapackRank;
    if (checkArgumentSignature(ctx, nargin, rank ? "C[r" : "C") != kOk) return kWrongType47;
    double tol = -1.0;
    // Without tol, tol stays -1, and a negative value selects the default threshold.
    if (rank && nargin == 2) popRealScalar(ctx, &tol);
    Mat A;
    if (!readMat(ctx, 0, &A)) return kWrongType;
    // An empty matrix has rank 0 and condition number Inf, with no call made.
    if (A.numel() == 0) {
        dropValues(ctx, 0, 1);
        return rank ? pushDouble(ctx, 0.0) : pushInf(ctx);
    }
    WorkspacePlanner plan(ctx, dataTop(ctx));
    const Svd sv = planSvd(&plan, A, 0, false);
    if (!plan.fits()) return kDataOverflow;
    if (int32_t st = runSvd(ctx, A, "N", "N", sv, plan)) return st;
    const int32_t k = std::min(A.rows, A.cols);
    double result = 0.0;
    if (rank)
        result = rankOf(sv.s, k, tol < 0 ? defaultThreshold(A, sv.s) : tol);
    else
        result = sv.s[0] / sv.s[k - 1];  // +Inf when singular, NaN for a zero matrix
    dropValues(ctx, 0, 1);
    return pushDouble(ctx, result);
}

int32_t orthBody(EngineContext* ctx) {
    if (checkArgumentSignature(ctx, 1, "C") != kOk) return kWrongType47;
    Mat A;
    if (!readMat(ctx, 0, &A)) return kWrongType;
    // An empty A is left on the stack as its own result.
    if (A.numel() == 0) return kOk;
    const int32_t m = A.rows, k = std::min(A.rows, A.cols);
    const bool cx = A.im != nullptr;
    WorkspacePlanner plan(ctx, dataTop(ctx));
    // Only the first k columns of U ("S") are formed, since the range needs no more.
    const Svd sv = planSvd(&plan, A, k, false);
    if (!plan.fits()) return kDataOverflow;
    if (int32_t st = runSvd(ctx, A, "S", "N", sv, plan)) return st;
    // The first r columns of U span the range; r can be 0, which gives an m-by-0 result.
    const int32_t r = rankOf(sv.s, k, defaultThreshold(A, sv.s));
    dropValues(ctx, 0, 1);
    Mat Q;
    if (int32_t st = Pushes{ctx}.push(m, r, cx, &Q)) return st;
    copyOut(sv.u, m, r, cx, Q.re, Q.im);
    return kOk;
}

int32_t nullBody(EngineContext* ctx, int32_t nargin) {
    if (nargin == 0) return pushNull(ctx);
    if (checkArgumentSignature(ctx, 1, "C") != kOk) return kWrongType47;
    Mat A;
    if (!readMat(ctx, 0, &A)) return kWrongType;
    // An empty A is left on the stack as its own result.
    if (A.numel() == 0) return kOk;
    const int32_t n = A.cols, k = std::min(A.rows, A.cols);
    const bool cx = A.im != nullptr;
    // The n-by-(n - r) result can be larger than A: the workspace starts
    // beyond the end of the largest result.
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 1, int64_t(n) * n * (cx ? 2 : 1)));
    const Svd sv = planSvd(&plan, A, 0, true);
    if (!plan.fits()) return kDataOverflow;
    if (int32_t st = runSvd(ctx, A, "N", "A", sv, plan)) return st;
    // Rows r..n-1 of VT span the null space; with n = 3 and r = 1, the result is 3-by-2.
    const int32_t r = rankOf(sv.s, k, defaultThreshold(A, sv.s));
    dropValues(ctx, 0, 1);
    Mat Z;
    if (int32_t st = Pushes{ctx}.push(n, n - r, cx, &Z)) return st;
    columnsOfV(sv.vt, r, n - r, n, cx, Z.re, Z.im);
    return kOk;
}

int32_t qrBody(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    Mat A;
    bool economy = false, done = false;
    int32_t outputs = 1;
    if (int32_t st = readMatrixAndFlag(ctx, nargin, nargout, &A, &economy, &outputs, &done); st != kOk || done)
        return st;
    const int32_t m = A.rows, n = A.cols, k = std::min(m, n);
    // Three outputs ask for column pivoting, which uses xGEQPF.
    const bool cx = A.im != nullptr, pivoting = outputs == 3;
    const int64_t w = cx ? 2 : 1;
    // Q has b columns; the factors' area (leading dimension m) is wide
    // enough to form Q in place.
    const int32_t b = economy ? k : m, width = outputs >= 2 ? std::max(b, n) : n;
    const int64_t qCells = outputs >= 2 ? w * m * b : 0;
    // Room for E above the data top: n cells for the economy row, or n*n for the full permutation
    // matrix.
    const int64_t eCells = pivoting ? (economy ? n : int64_t(n) * n) : 0;
    WorkspacePlanner plan(ctx, dataTop(ctx) + qCells + eCells);
    double* f = plan.doubles(w * m * width);
    double* tau = plan.doubles(w * k);
    // jpvt is planned in whole cells, like every integer array.
    int32_t* jpvt = pivoting ? plan.ints(n) : nullptr;
    const Routine factor =
        pivoting ? (cx ? Routine::Zgeqpf : Routine::Dgeqpf) : (cx ? Routine::Zgeqrf : Routine::Dgeqrf);
    const Routine former = cx ? Routine::Zung2r : Routine::Dorgqr;
    WorkspaceNeed need = minimumWorkspace(factor, m, n, 0);
    if (outputs >= 2) need = widest(need, minimumWorkspace(former, m, b, 0));
    // One workspace serves both the factorization and the forming of Q.
    plan.workspace(need, cx);
    if (!plan.fits()) return kDataOverflow;
    Pushes out{ctx};
    // Except in the economy case, R (m-by-n) is written over A's own cells.
    Mat Q, E, R = A;
    if (outputs >= 2) {
        int32_t st = out.push(m, b, cx, &Q);
        if (st == kOk && pivoting) st = economy ? out.push(n, 1, false, &E) : out.push(n, n, false, &E);
        if (st != kOk) return out.undo(st);
    }
    // The copy is made after the plan is known to fit, and xGEQRF or xGEQPF overwrites it with the
    // factors.
    copyIn(A, f);
    const int32_t lwork = plan.lwork();
    const int64_t work = int64_t(m) * n * k * (cx ? 8 : 2);
    int32_t st = runRoutine(ctx, factor, work, [&](const Routines& lib) {
        int32_t info = 0;  // not used
        if (pivoting) {
            // Zero marks every column as free to move.
            std::fill(jpvt, jpvt + n, 0);  // every column free
            if (cx)
                lib.zgeqpf_(&m, &n, f, &m, jpvt, tau, plan.work(), plan.rwork(), &info);
            else
                lib.dgeqpf_(&m, &n, f, &m, jpvt, tau, plan.work(), &info);
        } else if (cx) {
            lib.zgeqrf_(&m, &n, f, &m, tau, plan.work(), &lwork, &info);
        } else {
            lib.dgeqrf_(&m, &n, f, &m, tau, plan.work(), &lwork, &info);
        }
        // Only a negative info is passed on, because these routines report nothing positive.
        return std::min(info, 0);
    });
    if (st != kOk) return out.undo(st);
    // With economy, R is k-by-n rather than m-by-n, so A's place is refilled.
    if (outputs >= 2 && economy) {
        // R (k-by-n) and Q (m-by-k) at A's place.
        dropValues(ctx, 0, out.count + 1);
        out.count = 0;
        // R goes in first and Q second, so Q ends on top.
        if ((st = out.push(k, n, cx, &R)) != kOk || (st = out.push(m, k, cx, &Q)) != kOk) return out.undo(st);
    }
    // The upper triangle of the R.rows-by-n factor, leading dimension m, is copied into R.
    if (cx)
        complexUpperTriangleLdToRow(f, R.rows, n, m, R.re, R.im);
    else
        upperTriangleLdToRow(f, R.rows, n, m, R.re);
    if (outputs == 1) return kOk;
    // Q's b columns are formed from the k reflectors in place; ZUNG2R takes no LWORK.
    st = runRoutine(ctx, former, int64_t(m) * b * k * (cx ? 8 : 2), [&](const Routines& lib) {
        int32_t info = 0;  // not used
        if (cx)
            lib.zung2r_(&m, &b, &k, f, &m, tau, plan.work(), &info);
        else
            lib.dorgqr_(&m, &b, &k, f, &m, tau, plan.work(), &lwork, &info);
        return std::min(info, 0);
    });
    if (st != kOk) return out.undo(st);
    copyOut(f, m, b, cx, Q.re, Q.im);
    if (!pivoting) return kOk;
    if (economy) {
        // The pivot indices as a row, counted from 1.
        if ((st = out.push(1, n, false, &E)) != kOk) return out.undo(st);
        // jpvt holds column indices counted from 1.
        for (int32_t j = 0; j < n; ++j) E.re[j] = jpvt[j];
    } else {
        std::fill(E.re, E.re + int64_t(n) * n, 0.0);
        // With n = 2 and jpvt = {2, 1}, this sets E.re[2] and E.re[1] to 1.
        for (int32_t j = 0; j < n; ++j) E.re[int64_t(jpvt[j] - 1) * n + j] = 1.0;
    }
    return rotateValues(ctx, 3, 2);
}

int32_t cholBody(EngineContext* ctx) {
    Mat A;
    int32_t outputs = 1;
    bool done = false;
    if (int32_t st = readSquareOutputs(ctx, 1, 1, &A, &outputs, &done); st != kOk || done) return st;
    const int32_t n = A.rows;
    const bool cx = A.im != nullptr;
    WorkspacePlanner plan(ctx, dataTop(ctx));
    double* f = planCopy(&plan, A);
    // The check comes before copyIn, so nothing is written past the data stack.
    if (!plan.fits()) return kDataOverflow;
    copyIn(A, f);
    int32_t info = 0;
    const int32_t st = runRoutine(ctx, cx ? Routine::Zpotrf : Routine::Dpotrf, int64_t(n) * n * n / 3 * (cx ? 4 : 1),
                                  [&](const Routines& lib) {
                                      if (cx)
                                          lib.zpotrf_("U", &n, f, &n, &info, 1);
                                      else
                                          lib.dpotrf_("U", &n, f, &n, &info, 1);
                                      return info;
                                  });
    if (st != kOk) return st;
    // A positive info is the order of a leading minor that is not positive definite.
    if (info > 0) return kBadArg;  // not positive definite
    // The factor is written over A's own cells.
    if (cx)
        complexUpperTriangleToRow(f, n, A.re, A.im);
    else
        upperTriangleToRow(f, n, A.re);
    return kOk;
}

}  // namespace

// Each entry point runs its body inside a kernel cancel scope, which lapackCancelled requires.
int32_t lapackSvd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return svdBody(ctx, nargin, nargout); });
}

int32_t lapackCondRank(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    return withKernelCancel(ctx, [&] { return condRankBody(ctx, nargin, data); });
}

int32_t lapackOrth(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return orthBody(ctx); });
}

int32_t lapackNull(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return nullBody(ctx, nargin); });
}

int32_t lapackQr(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return qrBody(ctx, nargin, nargout); });
}

int32_t lapackChol(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return withKernelCancel(ctx, [&] { return cholBody(ctx); });
}

}  // namespace kvx
