// Eigenvalues and right eigenvectors (also of the generalized problem
// A v = lambda B v), the Schur form, the generalized Schur form, the
// Hessenberg form and balancing over LAPACK.
#include "lib/linalg/lapack_eigen.h"

#include <algorithm>

#include "engine/values/value.h"
#include "lib/linalg/lapack_args.h"

namespace kvx {

using namespace lapack;

namespace {

// The cells of the eigen results: [V, D] both complex n-by-n at most, or
// the complex column of eigenvalues.
int64_t eigenResultCells(int32_t n, int32_t outputs) {
    // For n = 3 this reserves 4*9 = 36 cells with two outputs (real and imaginary parts of two
    // 3-by-3 matrices) and 2*3 = 6 cells with one. The widening to int64_t comes before the
    // multiply so that n*n cannot overflow int32.
    return outputs == 2 ? 4 * int64_t(n) * n : 2 * int64_t(n);
}

// The arguments (`args` values on top) are replaced by the eigenvalues
// lambda (interleaved) as a complex column, or by D (their diagonal matrix)
// under V (the interleaved column-order eigenvectors vr).
int32_t placeComplexEigen(EngineContext* ctx, int32_t args, int32_t outputs, int32_t n, const double* lambda,
                          const double* vr) {
    // The arguments go first so that the results take their slots. lambda and vr are read after
    // this, so they must lie outside the dropped values; the callers start their workspace past
    // eigenResultCells cells for this.
    dropValues(ctx, 0, args);
    Pushes out{ctx};
    Mat D, V;
    // One output is always a complex n-by-1 column, because lambda is interleaved complex data.
    if (outputs == 1) {
        if (int32_t st = out.push(n, 1, true, &D)) return st;
        interleavedToSplit(lambda, n, D.re, D.im);
        return kOk;
    }
    if (int32_t st = out.push(n, n, true, &D)) return st;
    // A failure here goes through out.undo, since D is already pushed; the first push has nothing
    // to take back.
    if (int32_t st = out.push(n, n, true, &V)) return out.undo(st);
    // D is pushed before V, so V, the first output of [V, D], ends on top.
    fillComplexDiagonal(lambda, n, n, D.re, D.im);
    interleavedColumnToSplit(vr, n, n, V.re, V.im);
    return kOk;
}

// The same for real data: eigenvalues re + i im, complex only when some
// im is nonzero; then a pair im(j) != 0 gives the eigenvectors vr(:, j) +-
// i vr(:, j+1).
int32_t placeRealEigen(EngineContext* ctx, int32_t args, int32_t outputs, int32_t n, const double* re,
                       const double* im, const double* vr) {
    // This is decided before anything is pushed: a real matrix whose eigenvalues are all real
    // gives a real D and a real V.
    const bool cx = std::any_of(im, im + n, [](double x) { return x != 0.0; });
    dropValues(ctx, 0, args);
    Pushes out{ctx};
    Mat D, V;
    if (outputs == 1) {
        if (int32_t st = out.push(n, 1, cx, &D)) return st;
        copyDoubles(re, n, D.re);
        if (cx) copyDoubles(im, n, D.im);
        return kOk;
    }
    if (int32_t st = out.push(n, n, cx, &D)) return st;
    if (int32_t st = out.push(n, n, cx, &V)) return out.undo(st);
    fillDiagonal(re, n, n, D.re);
    if (cx) {
        fillDiagonal(im, n, n, D.im);
        // The columns of a conjugate pair become vr(:, j) + i vr(:, j+1) and its conjugate; a real
        // eigenvalue's column gets zero imaginary parts.
        realEigenvectorsToComplex(vr, im, n, V.re, V.im);
    } else {
        // With no complex values, the column-order vr is only transposed into V's row order.
        columnMajorToRow(vr, n, n, V.re);
    }
    return kOk;
}

// Left eigenvectors are never requested ("N"); only the right ones are computed, and only when V
// is an output.
int32_t eigBody(EngineContext* ctx, int32_t nargout) {
    Mat A;
    int32_t outputs = 1;
    bool done = false;
    // When done is set, readSquareOutputs has already settled the result, and its status is
    // returned as it is.
    if (int32_t st = readSquareOutputs(ctx, nargout, 2, &A, &outputs, &done); st != kOk || done) return st;
    const int32_t n = A.rows;
    const bool cx = A.im != nullptr, vectors = outputs == 2;
    const int64_t nn = int64_t(n) * n;
    // LAPACK needs a leading dimension of at least 1 even for an array it does not touch, hence
    // ldvr = 1 without vectors; one serves as ldvl for the left vectors that are never computed.
    const int32_t ldvr = vectors ? n : 1, one = 1;
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 1, eigenResultCells(n, outputs)));
    double* a = planCopy(&plan, A);
    // zgeev writes n interleaved complex values here; dgeev writes the real parts in w[0, n) and
    // the imaginary parts in w[n, 2n).
    double* w = plan.doubles(2 * int64_t(n));  // complex eigenvalues, or wr then wi
    // Without vectors, vr only aliases w as a pointer that jobvr "N" keeps unused, just as w
    // stands in for vl.
    double* vr = vectors ? plan.doubles(cx ? 2 * nn : nn) : w;
    plan.workspace(cx ? Routine::Zgeev : Routine::Dgeev, n, n, vectors ? 1 : 0);
    // The size check comes before any copying, so an overflow leaves the argument untouched.
    if (!plan.fits()) return kDataOverflow;
    copyIn(A, a);
    const int32_t lwork = plan.lwork();
    int32_t info = 0;
    const char* jobvr = vectors ? "V" : "N";
    const int32_t st =
        runRoutine(ctx, cx ? Routine::Zgeev : Routine::Dgeev, nn * n * (cx ? 40 : 10), [&](const Routines& lib) {
            if (cx)
                lib.zgeev_("N", jobvr, &n, a, &n, w, w, &one, vr, &ldvr, plan.work(), &lwork, plan.rwork(), &info, 1,
                           1);
            else
                lib.dgeev_("N", jobvr, &n, a, &n, w, w + n, w, &one, vr, &ldvr, plan.work(), &lwork, &info, 1, 1);
            return info;
        });
    if (st != kOk) return st;
    // A positive info means the QR iteration did not find all eigenvalues.
    if (info > 0) return kNoConvergence;
    // For real data, w + n is where dgeev put the imaginary parts.
    return cx ? placeComplexEigen(ctx, 1, outputs, n, w, vr) : placeRealEigen(ctx, 1, outputs, n, w, w + n, vr);
}

// A v = lambda B v, lambda = alpha / beta without scaling: beta = 0 gives
// infinite or NaN parts.
int32_t generalizedEigBody(EngineContext* ctx, int32_t nargout) {
    Mat A, B;
    // B is the top value (slot 0) and A the one below it (slot 1).
    if (!readMat(ctx, 1, &A) || !readMat(ctx, 0, &B)) return kWrongType;
    if (A.rows != A.cols || B.rows != B.cols) return kBadSize;
    if (A.rows != B.rows) return kIncompSize;
    const int32_t n = A.rows, outputs = std::clamp(nargout, 1, 2);
    // With one output, dropping B leaves A's empty value as the result; with two outputs both
    // empties stay as V and D.
    if (n == 0) return outputs == 1 ? dropValues(ctx, 0, 1) : kOk;  // [V, D]: B's slot and A's
    const bool cx = A.im || B.im, vectors = outputs == 2;
    // Here w is the number of doubles per element: 2 for interleaved complex data, 1 for real.
    const int64_t nn = int64_t(n) * n, w = cx ? 2 : 1;
    const int32_t ldvr = vectors ? n : 1, one = 1;
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 2, eigenResultCells(n, outputs)));
    double* a = plan.doubles(w * nn);
    double* b = plan.doubles(w * nn);
    double* alpha = plan.doubles(2 * int64_t(n));  // complex alpha, or alphar then alphai
    double* beta = plan.doubles(w * n);
    // Without vectors, vr aliases beta; jobvr "N" keeps it unused.
    double* vr = vectors ? plan.doubles(w * nn) : beta;
    plan.workspace(cx ? Routine::Zgegv : Routine::Dgegv, n, n, 0);
    if (!plan.fits()) return kDataOverflow;
    if (cx) {  // a real matrix enters with zero imaginary parts
        splitToInterleavedColumn(A.re, A.im, n, n, a);
        splitToInterleavedColumn(B.re, B.im, n, n, b);
    } else {
        // Real arguments are only transposed into column order.
        rowMajorToColumn(A.re, n, n, a);
        rowMajorToColumn(B.re, n, n, b);
    }
    const int32_t lwork = plan.lwork();
    int32_t info = 0;
    const char* jobvr = vectors ? "V" : "N";
    const int32_t st =
        runRoutine(ctx, cx ? Routine::Zgegv : Routine::Dgegv, nn * n * (cx ? 60 : 15), [&](const Routines& lib) {
            if (cx)
                lib.zgegv_("N", jobvr, &n, a, &n, b, &n, alpha, beta, alpha, &one, vr, &ldvr, plan.work(), &lwork,
                           plan.rwork(), &info, 1, 1);
            else
                lib.dgegv_("N", jobvr, &n, a, &n, b, &n, alpha, alpha + n, beta, alpha, &one, vr, &ldvr, plan.work(),
                           &lwork, &info, 1, 1);
            return info;
        });
    if (st != kOk) return st;
    if (info > 0) return kNoConvergence;
    if (cx) {
        for (int32_t i = 0; i < n; ++i) {
            // alpha / beta = ((ar br + ai bi) + i (ai br - ar bi)) / (br^2 + bi^2). For example,
            // alpha = 2 and beta = i give d = 1, a real part of 0 and an imaginary part of -2, so
            // lambda = -2i.
            const double ar = alpha[2 * i], ai = alpha[2 * i + 1], br = beta[2 * i], bi = beta[2 * i + 1];
            const double d = br * br + bi * bi;
            alpha[2 * i] = (ar * br + ai * bi) / d;
            alpha[2 * i + 1] = (ai * br - ar * bi) / d;
        }
        return placeComplexEigen(ctx, 2, outputs, n, alpha, vr);
    }
    double *re = alpha, *im = alpha + n;
    // The imaginary parts are divided only when one is nonzero. When all are zero, a zero beta
    // would otherwise make 0/0 = NaN there and turn a real result complex in placeRealEigen.
    const bool complexValues = std::any_of(im, im + n, [](double x) { return x != 0.0; });
    for (int32_t i = 0; i < n; ++i) {
        re[i] /= beta[i];
        if (complexValues) im[i] /= beta[i];
    }
    // Two arguments, A and B, are dropped before the results are pushed.
    return placeRealEigen(ctx, 2, outputs, n, re, im, vr);
}

int32_t schurBody(EngineContext* ctx, int32_t nargout) {
    Mat A;
    int32_t outputs = 1;
    bool done = false;
    if (int32_t st = readSquareOutputs(ctx, nargout, 2, &A, &outputs, &done); st != kOk || done) return st;
    const int32_t n = A.rows;
    const bool cx = A.im != nullptr, vectors = outputs == 2;
    const int64_t w = cx ? 2 : 1, nn = int64_t(n) * n;
    // As in eigBody, the leading dimension is 1 when the Schur vectors are not computed.
    const int32_t ldvs = vectors ? n : 1;
    // U is pushed above A before the computation; T is written over A.
    WorkspacePlanner plan(ctx, dataTop(ctx) + (vectors ? w * nn : 0));
    double* a = planCopy(&plan, A);
    double* values = plan.doubles(2 * int64_t(n));
    // Without vectors, vs aliases values, and jobvs "N" leaves it unused.
    double* vs = vectors ? plan.doubles(w * nn) : values;
    plan.workspace(cx ? Routine::Zgees : Routine::Dgees, n, n, 0);
    if (!plan.fits()) return kDataOverflow;
    Pushes out{ctx};
    Mat U;
    // Because U is pushed before the routine runs, every later failure must pass through out.undo.
    if (vectors)
        if (int32_t st = out.push(n, n, cx, &U)) return st;
    copyIn(A, a);
    const int32_t lwork = plan.lwork();
    int32_t info = 0, sdim = 0;
    const char* jobvs = vectors ? "V" : "N";
    const int32_t st =
        runRoutine(ctx, cx ? Routine::Zgees : Routine::Dgees, nn * n * (cx ? 40 : 10), [&](const Routines& lib) {
            // Sorting is off ("N" with no select function), so the eigenvalues are not reordered
            // and sdim stays 0.
            if (cx)
                lib.zgees_(jobvs, "N", nullptr, &n, a, &n, &sdim, values, vs, &ldvs, plan.work(), &lwork, plan.rwork(),
                           plan.iwork(), &info, 1, 1);
            else
                lib.dgees_(jobvs, "N", nullptr, &n, a, &n, &sdim, values, values + n, vs, &ldvs, plan.work(), &lwork,
                           plan.iwork(), &info, 1, 1);
            return info;
        });
    if (st != kOk) return out.undo(st);
    if (info > 0) return out.undo(kNoConvergence);
    // T replaces A in A's own storage, below U on the stack.
    copyOut(a, n, n, cx, A.re, A.im);
    if (vectors) copyOut(vs, n, n, cx, U.re, U.im);
    return kOk;
}

int32_t qzBody(EngineContext* ctx, int32_t nargout) {
    // Both arguments must pass the "CC" signature; otherwise kWrongType47 is returned before
    // anything is read.
    if (checkArgumentSignature(ctx, 2, "CC") != kOk) return kWrongType47;
    Mat A, B;
    if (!readMat(ctx, 1, &A) || !readMat(ctx, 0, &B)) return kWrongType;
    if (A.rows != A.cols || B.rows != B.cols) return kBadSize;
    if (A.rows != B.rows) return kIncompSize;
    const int32_t n = A.rows, outputs = std::clamp(nargout, 1, 4);
    if (n == 0) {
        // For empty arguments both are dropped, and one empty value is pushed per output.
        dropValues(ctx, 0, 2);
        return pushEmpties(ctx, outputs);
    }
    const bool cx = A.im || B.im;
    const int64_t w = cx ? 2 : 1, nn = int64_t(n) * n;
    const bool left = outputs >= 3, right = outputs == 4;
    // A real argument beside a complex one is widened; Q and Z are pushed
    // above the arguments; AA and BB are written over A and B.
    const int64_t widened = cx && !(A.im && B.im) ? nn : 0;
    WorkspacePlanner plan(ctx, dataTop(ctx) + widened + (left ? w * nn : 0) + (right ? w * nn : 0));
    double* a = plan.doubles(w * nn);
    double* b = plan.doubles(w * nn);
    double* alpha = plan.doubles(2 * int64_t(n));
    double* beta = plan.doubles(w * n);
    double* vsl = left ? plan.doubles(w * nn) : beta;
    double* vsr = right ? plan.doubles(w * nn) : beta;
    plan.workspace(cx ? Routine::Zgges : Routine::Dgges, n, n, 0);
    if (!plan.fits()) return kDataOverflow;
    void* im = nullptr;
    // B is on top. If the problem is complex and B is real, B gains an imaginary part before
    // anything is pushed.
    if (cx && !B.im && makeTopComplex(ctx, &im) != kOk) return kDataOverflow;
    if (cx && !A.im) {
        // A is second from the top. Rotating the top two brings A up to be widened, and the second
        // rotation restores the order before the status is checked, so the stack keeps its layout
        // even on failure.
        rotateValues(ctx, 2, 1);
        const int32_t st = makeTopComplex(ctx, &im);
        rotateValues(ctx, 2, 1);
        if (st != kOk) return st;
    }
    // A and B are read again, so that their im pointers and storage reflect the widening.
    readMat(ctx, 1, &A);
    readMat(ctx, 0, &B);
    Pushes out{ctx};
    Mat Q, Z;
    // Q and then Z are pushed above B, so the stack reads A, B, Q, Z from the bottom up.
    if (left)
        if (int32_t st = out.push(n, n, cx, &Q)) return st;
    if (right)
        if (int32_t st = out.push(n, n, cx, &Z)) return out.undo(st);
    copyIn(A, a);
    copyIn(B, b);
    const int32_t lwork = plan.lwork(), ldvsl = left ? n : 1, ldvsr = right ? n : 1;
    int32_t info = 0, sdim = 0;
    const char* jobvsl = left ? "V" : "N";
    const char* jobvsr = right ? "V" : "N";
    const int32_t st =
        runRoutine(ctx, cx ? Routine::Zgges : Routine::Dgges, nn * n * (cx ? 60 : 15), [&](const Routines& lib) {
            // No eigenvalue ordering is asked for ("N" with no select function).
            if (cx)
                lib.zgges_(jobvsl, jobvsr, "N", nullptr, &n, a, &n, b, &n, &sdim, alpha, beta, vsl, &ldvsl, vsr, &ldvsr,
                           plan.work(), &lwork, plan.rwork(), plan.iwork(), &info, 1, 1, 1);
            else
                lib.dgges_(jobvsl, jobvsr, "N", nullptr, &n, a, &n, b, &n, &sdim, alpha, alpha + n, beta, vsl, &ldvsl,
                           vsr, &ldvsr, plan.work(), &lwork, plan.iwork(), &info, 1, 1, 1);
            return info;
        });
    if (st != kOk) return out.undo(st);
    if (info > 0) return out.undo(kNoConvergence);
    copyOut(a, n, n, cx, A.re, A.im);
    // BB is written only when it is kept; with one output B is dropped below.
    if (outputs >= 2) copyOut(b, n, n, cx, B.re, B.im);
    if (left) copyOut(vsl, n, n, cx, Q.re, Q.im);
    // Z = VSR' (real) or VSR^H (complex), so that A = Q AA Z and B = Q BB Z.
    if (right) {
        // vsr is in column order, so reading it as row order already transposes it. The real case
        // is therefore a plain copy, and the complex case only needs conjugating.
        if (cx)
            interleavedToSplitConj(vsr, nn, Z.re, Z.im);
        else
            copyDoubles(vsr, nn, Z.re);
    }
    // With one output, dropping B leaves AA alone.
    if (outputs == 1) dropValues(ctx, 0, 1);
    // The stack holds AA, BB, Q, Z from the bottom up. Reversing them puts AA, the first output,
    // on top; with three outputs the order becomes Q, BB, AA from the bottom up.
    return reverseValues(ctx, outputs);
}

int32_t hessBody(EngineContext* ctx, int32_t nargout) {
    Mat A;
    int32_t outputs = 1;
    bool done = false;
    if (int32_t st = readSquareOutputs(ctx, nargout, 2, &A, &outputs, &done); st != kOk || done) return st;
    const int32_t n = A.rows;
    const bool cx = A.im != nullptr, vectors = outputs == 2;
    const int64_t w = cx ? 2 : 1, nn = int64_t(n) * n;
    // The reduction leaves reflectors in a and tau; the second routine turns them into the
    // orthogonal or unitary P.
    const Routine reduce = cx ? Routine::Zgehrd : Routine::Dgehrd, form = cx ? Routine::Zunghr : Routine::Dorghr;
    // P is pushed above A before the computation; H is written over A.
    WorkspacePlanner plan(ctx, dataTop(ctx) + (vectors ? w * nn : 0));
    double* a = planCopy(&plan, A);
    // The array gets at least one element, so it is not empty when n is 1.
    double* tau = plan.doubles(w * std::max(1, n - 1));
    WorkspaceNeed need = minimumWorkspace(reduce, n, n, 0);
    // One work area serves both routines, so it is sized for the wider of their needs.
    if (vectors) need = widest(need, minimumWorkspace(form, n, n, 0));
    plan.workspace(need, cx);
    if (!plan.fits()) return kDataOverflow;
    Pushes out{ctx};
    Mat P;
    if (vectors)
        if (int32_t st = out.push(n, n, cx, &P)) return st;
    copyIn(A, a);
    // With ilo = 1 and ihi = n, the whole matrix is reduced.
    const int32_t lwork = plan.lwork(), ilo = 1;
    int32_t st = runRoutine(ctx, reduce, nn * n * (cx ? 40 : 10) / 3, [&](const Routines& lib) {
        int32_t info = 0;  // not used
        if (cx)
            lib.zgehrd_(&n, &ilo, &n, a, &n, tau, plan.work(), &lwork, &info);
        else
            lib.dgehrd_(&n, &ilo, &n, a, &n, tau, plan.work(), &lwork, &info);
        // Only a negative info, which reports a bad argument, reaches runRoutine; a positive one
        // is mapped to 0.
        return std::min(info, 0);
    });
    if (st != kOk) return out.undo(st);
    // H: below the first subdiagonal LAPACK keeps the reflectors.
    copyOut(a, n, n, cx, A.re, A.im);
    // The zeroing applies to A, not to a, so the reflectors in a stay intact for forming P. For n
    // = 4 it clears (2,0), (3,0) and (3,1).
    for (int32_t i = 2; i < n; ++i)
        for (int32_t j = 0; j + 1 < i; ++j) {
            A.re[int64_t(i) * n + j] = 0.0;
            if (cx) A.im[int64_t(i) * n + j] = 0.0;
        }
    if (!vectors) return kOk;
    // P is formed from the reflectors in a and tau and is written into a over the reduced matrix.
    st = runRoutine(ctx, form, nn * n * (cx ? 16 : 4) / 3, [&](const Routines& lib) {
        int32_t info = 0;  // not used
        if (cx)
            lib.zunghr_(&n, &ilo, &n, a, &n, tau, plan.work(), &lwork, &info);
        else
            lib.dorghr_(&n, &ilo, &n, a, &n, tau, plan.work(), &lwork, &info);
        return std::min(info, 0);
    });
    if (st != kOk) return out.undo(st);
    copyOut(a, n, n, cx, P.re, P.im);
    return kOk;
}

int32_t balanceBody(EngineContext* ctx, int32_t nargout) {
    Mat A;
    int32_t outputs = 1;
    bool done = false;
    if (int32_t st = readSquareOutputs(ctx, nargout, 2, &A, &outputs, &done); st != kOk || done) return st;
    const int32_t n = A.rows;
    const bool cx = A.im != nullptr, scales = outputs == 2;
    // T (real) is pushed above A before the computation; B is written over A.
    WorkspacePlanner plan(ctx, dataTop(ctx) + (scales ? int64_t(n) * n : 0));
    double* a = planCopy(&plan, A);
    // Balancing needs no LAPACK work array, only the n scale factors.
    double* scale = plan.doubles(n);
    if (!plan.fits()) return kDataOverflow;
    Pushes out{ctx};
    Mat T;
    // T is pushed as a real matrix even for complex A, since the scale factors are real.
    if (scales)
        if (int32_t st = out.push(n, n, false, &T)) return st;
    copyIn(A, a);
    int32_t ilo = 0, ihi = 0;
    const int32_t st =
        runRoutine(ctx, cx ? Routine::Zgebal : Routine::Dgebal, int64_t(n) * n * 8, [&](const Routines& lib) {
            int32_t info = 0;  // not used
            // With job "S" there is only scaling and no permutation, so scale holds the diagonal
            // of T, and B = T^-1 A T.
            if (cx)
                lib.zgebal_("S", &n, a, &n, &ilo, &ihi, scale, &info, 1);
            else
                lib.dgebal_("S", &n, a, &n, &ilo, &ihi, scale, &info, 1);
            return std::min(info, 0);
        });
    if (st != kOk) return out.undo(st);
    copyOut(a, n, n, cx, A.re, A.im);
    if (scales) fillDiagonal(scale, n, n, T.re);
    return kOk;
}

}  // namespace

int32_t lapackEig(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // Two arguments select the generalized problem A v = lambda B v; otherwise the standard one is
    // solved.
    if (checkArgumentSignature(ctx, nargin, "C[C") != kOk) return kWrongType47;
    return withKernelCancel(ctx,
                            [&] { return nargin == 2 ? generalizedEigBody(ctx, nargout) : eigBody(ctx, nargout); });
}

// nargin is not read here; the body takes one square argument from the stack.
int32_t lapackSchur(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return schurBody(ctx, nargout); });
}

// qzBody checks its two arguments itself.
int32_t lapackQz(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return qzBody(ctx, nargout); });
}

int32_t lapackHess(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return hessBody(ctx, nargout); });
}

int32_t lapackBalance(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    return withKernelCancel(ctx, [&] { return balanceBody(ctx, nargout); });
}

}  // namespace kvx
