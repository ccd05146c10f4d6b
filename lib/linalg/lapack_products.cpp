// The matrix product and the two divisions over BLAS and LAPACK. They serve
// the operators *, \ and / of all code compiled with the group registered,
// so scalars and N-D arrays are handled first without LAPACK, and the cases
// that are element-wise go on to "times", "ldivide" and "rdivide".
#include <algorithm>

#include "engine/values/moves.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "lib/linalg/lapack_args.h"
#include "lib/linalg/lapack_kernels.h"
#include "lib/linalg/lapack_solve.h"

namespace kvx {

using namespace lapack;

namespace {

// A double array (plain or N-D) at depth.
struct DoubleArray {
    // Set only when getDoubleArray reports kOk; otherwise numel, re and im keep their zero
    // defaults and must not be read.
    bool ok = false;
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
};

// The callers read the left operand at depth 1 and the right operand, the top, at depth 0; the
// dimensions are read but not kept.
DoubleArray readDoubleArray(EngineContext* ctx, int32_t depth) {
    DoubleArray a;
    int32_t ndims = 0, dims[kMaxDims];
    a.ok = getDoubleArray(ctx, depth, &ndims, dims, &a.numel, &a.re, &a.im) == kOk;
    return a;
}

bool isPlainAt(EngineContext* ctx, int32_t depth) { return isPlainMatrixFlags(descriptorAt(ctx, depth)->flags); }

// A failed read counts as false, as does a single array of any other size.
bool isSingleScalarAt(EngineContext* ctx, int32_t depth) {
    int32_t ndims = 0, dims[kMaxDims], numel = 0;
    float *re = nullptr, *im = nullptr;
    return getSingleArray(ctx, depth, &ndims, dims, &numel, &re, &im) == kOk && numel == 1;
}

// Works on the operand's own storage, so once the scalar operand is dropped, the scaled array on
// the stack is the product and no new value is pushed.
void scale(const DoubleArray& a, double factor) {
    for (int32_t k = 0; k < a.numel; ++k) a.re[k] *= factor;
    if (a.im)
        for (int32_t k = 0; k < a.numel; ++k) a.im[k] *= factor;
}

// Division by a real scalar divides each double, as the element-wise
// division does: a product with the reciprocal would differ in the last
// bit (49/49 would not be 1).
void divide(const DoubleArray& a, double divisor) {
    // A zero divisor gives IEEE Inf or NaN per element, as element-wise division does.
    for (int32_t k = 0; k < a.numel; ++k) a.re[k] /= divisor;
    if (a.im)
        for (int32_t k = 0; k < a.numel; ++k) a.im[k] /= divisor;
}

// Only a descriptor with zero flags and both size and third equal to 1 qualifies; anything else
// goes on to the matrix paths.
bool isRealScalarAt(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return d->flags == 0 && d->size == 1 && d->third == 1;
}

// Two real scalars on top, replaced by op(deeper, top).
template <typename Op>
bool scalarFastPath(EngineContext* ctx, Op op) {
    if (!isRealScalarAt(ctx, 0) || !isRealScalarAt(ctx, 1)) return false;
    // The two scalars are the last two data cells: cells[0] is the deeper (left) operand and
    // cells[1] the top, and the result overwrites the left one.
    double* cells = reinterpret_cast<double*>(dataTop(ctx)) - 2;
    cells[0] = op(cells[0], cells[1]);
    // Popping the top operand lowers the descriptor top by three and the data top by one, so the
    // left slot, now holding the result, becomes the top value.
    ctx->descTop -= 3;
    ctx->dataTop -= 1;
    return true;
}

// The element-wise function takes the two arguments as they are.
int32_t handOff(EngineContext* ctx, const char* name) {
    return callFunctionByName(ctx, name, -1, currentLibrary(ctx), 2, 1, false, false, true);
}

// A zero dimension gives an empty result in place of both operands, whatever the other operand's
// shape.
int32_t dropBothPushEmpty(EngineContext* ctx) {
    dropValues(ctx, 0, 2);
    return pushEmpty(ctx);
}

// Drops both arguments and pushes the rows-by-cols result in their place:
// the real +Inf matrix for a singular square system, else one to be filled
// (re is then set).
struct Result {
    // re stays null when nothing is to be filled: on a failed push, where status carries the
    // error, and on the singular case, which is already filled.
    int32_t status = kOk;
    double* re = nullptr;
    double* im = nullptr;
};

Result replaceBoth(EngineContext* ctx, int32_t rows, int32_t cols, bool complex, bool singular) {
    dropValues(ctx, 0, 2);
    Result r;
    double* re = nullptr;
    // The imaginary block is requested only for a complex, non-singular result, so the +Inf matrix
    // is always real.
    r.status = pushMatrix(ctx, rows, cols, &re, complex && !singular ? &r.im : nullptr);
    if (r.status == kOk && singular) fillInf(int64_t(rows) * cols, re);
    if (r.status == kOk && !singular) r.re = re;
    return r;
}

int32_t mtimesMatrices(EngineContext* ctx) {
    const DoubleArray a = readDoubleArray(ctx, 1), b = readDoubleArray(ctx, 0);
    if (a.ok && b.ok) {
        // A real scalar on the left: b is scaled in place and the scalar at depth 1 is dropped,
        // leaving b as the product. A complex scalar skips this and later goes to "times".
        if (a.numel == 1 && !a.im) {
            scale(b, a.re[0]);
            return dropValues(ctx, 1, 1);
        }
        if (b.numel == 1 && !b.im) {
            scale(a, b.re[0]);
            return dropValues(ctx, 0, 1);
        }
    }
    // For N-D or non-double values, "times" takes any pair of double arrays or a pair with a
    // single-precision scalar on either side; anything else is a type error.
    if (!isPlainAt(ctx, 1) || !isPlainAt(ctx, 0)) {
        if ((a.ok && b.ok) || isSingleScalarAt(ctx, 1) || isSingleScalarAt(ctx, 0)) return handOff(ctx, "times");
        return kWrongType47;
    }
    Mat A, B;
    readMat(ctx, 1, &A);
    readMat(ctx, 0, &B);
    // Reached by complex scalars, since real scalars were handled above when both operands read as
    // doubles.
    if (A.numel() == 1 || B.numel() == 1) return handOff(ctx, "times");
    // This runs before the size check, so a 0-by-3 A with a 5-by-2 B gives an empty result and not
    // kIncompSize.
    if (A.rows == 0 || B.rows == 0) return dropBothPushEmpty(ctx);
    if (B.rows != A.cols) return kIncompSize;

    // A row-order buffer read in column order is the transpose, so the
    // product is computed as C' = B' A' straight on the buffers: C's row
    // order is C' in column order. Only complex pairs need copies.
    const int32_t m = A.rows, n = A.cols, p = B.cols;
    const bool both = A.im && B.im, cx = A.im || B.im;
    const int64_t resultCells = int64_t(m) * p * (cx ? 2 : 1);
    // Interleaved copies of A, B and C for the all-complex product. Example m=2, n=3, p=4, both
    // complex: result 2*4*2 = 16 cells, scratch 2*(6+12+8) = 52, so 68 doubles must fit in
    // freeBytes/8.
    const int64_t scratchCells = both ? 2 * (int64_t(m) * n + int64_t(n) * p + int64_t(m) * p) : 0;
    int64_t freeBytes = 0;
    getFreeDataSpace(ctx, &freeBytes, nullptr);
    if (resultCells + scratchCells > freeBytes / 8) return kDataOverflow;
    double *cRe = nullptr, *cIm = nullptr;
    // The result is pushed above both operands, so the operands stay readable during the product;
    // the final dropValues(ctx, 1, 2) then removes the two values under it.
    int32_t st = pushMatrix(ctx, m, p, &cRe, cx ? &cIm : nullptr);
    if (st != kOk) return st;
    const int64_t work = int64_t(m) * n * p;

    if (both) {
        void* scratch = nullptr;
        reserveScratch(ctx, static_cast<int32_t>(scratchCells), &scratch);
        double* az = static_cast<double*>(scratch);
        double* bz = az + 2 * int64_t(m) * n;
        double* cz = bz + 2 * int64_t(n) * p;
        static const double one[2] = {1.0, 0.0}, zero[2] = {0.0, 0.0};
        splitToInterleaved(A.re, A.im, int64_t(m) * n, az);
        splitToInterleaved(B.re, B.im, int64_t(n) * p, bz);
        st = runRoutine(ctx, Routine::Zgemm, 4 * work, [&](const Routines& lib) {
            // bz read as p-by-n column order with ld p is B', az as n-by-m with ld n is A', and
            // cz, p-by-m in column order, is C' and so C in row order.
            lib.zgemm_("N", "N", &p, &m, &n, one, bz, &p, az, &n, zero, cz, &p, 1, 1);
            return 0;
        });
        if (st != kOk) return st;
        // cz already holds C in row order, so only the split into real and imaginary blocks
        // remains.
        interleavedToSplit(cz, int64_t(m) * p, cRe, cIm);
        return dropValues(ctx, 1, 2);
    }
    const double one = 1.0, zero = 0.0;
    auto gemm = [&](const double* a, const double* b, double* into) {
        return runRoutine(ctx, Routine::Dgemm, work, [&](const Routines& lib) {
            lib.dgemm_("N", "N", &p, &m, &n, &one, b, &p, a, &n, &zero, into, &p, 1, 1);
            return 0;
        });
    };
    // The real parts' product; with exactly one complex operand it is the whole real part of C,
    // and at most one of the next two products runs.
    if ((st = gemm(A.re, B.re, cRe)) != kOk) return st;
    // Exactly one complex operand: its imaginary part with the other's real part.
    if (A.im && (st = gemm(A.im, B.re, cIm)) != kOk) return st;
    if (B.im && (st = gemm(A.re, B.im, cIm)) != kOk) return st;
    return dropValues(ctx, 1, 2);
}

// The n-by-nrhs solution of the square system A X = B, both arguments
// dropped; +Inf (real) when A is singular.
int32_t solveSquareLeft(EngineContext* ctx, const Mat& A, const Mat& B) {
    const int32_t n = A.rows, nrhs = B.cols;
    const bool cx = A.im || B.im;
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 2, int64_t(n) * nrhs * (cx ? 2 : 1)));
    int32_t info = 0;
    if (A.im) {
        double* af = plan.complexes(int64_t(n) * n);
        double* rhs = plan.complexes(int64_t(n) * nrhs);
        int32_t* ipiv = plan.ints(n);
        if (!plan.fits()) return kDataOverflow;
        splitToInterleavedColumn(A.re, A.im, n, n, af);
        splitToInterleavedColumn(B.re, B.im, n, nrhs, rhs);
        const int32_t st = runRoutine(ctx, Routine::Zgesv, 4 * int64_t(n) * n * (n + nrhs), [&](const Routines& lib) {
            lib.zgesv_(&n, &nrhs, af, &n, ipiv, rhs, &n, &info);
            return info;
        });
        if (st != kOk) return st;
        // GESV's info > 0 marks an exactly zero pivot in U, which replaceBoth turns into the real
        // +Inf result.
        const Result x = replaceBoth(ctx, n, nrhs, true, info > 0);
        if (x.re) interleavedColumnToSplit(rhs, n, nrhs, x.re, x.im);
        return x.status;
    }
    // Real A: the imaginary part of B is a second block of right-hand sides.
    const int32_t k = B.im ? 2 * nrhs : nrhs;
    double* af = plan.doubles(int64_t(n) * n);
    double* rhs = plan.doubles(int64_t(n) * k);
    int32_t* ipiv = plan.ints(n);
    if (!plan.fits()) return kDataOverflow;
    rowMajorToColumn(A.re, n, n, af);
    rowMajorToColumn(B.re, n, nrhs, rhs);
    if (B.im) rowMajorToColumn(B.im, n, nrhs, rhs + int64_t(n) * nrhs);
    const int32_t st = runRoutine(ctx, Routine::Dgesv, int64_t(n) * n * (n + k), [&](const Routines& lib) {
        lib.dgesv_(&n, &k, af, &n, ipiv, rhs, &n, &info);
        return info;
    });
    if (st != kOk) return st;
    const Result x = replaceBoth(ctx, n, nrhs, B.im != nullptr, info > 0);
    if (x.re) columnMajorToRow(rhs, n, nrhs, x.re);
    if (x.im) columnMajorToRow(rhs + int64_t(n) * nrhs, n, nrhs, x.im);
    return x.status;
}

// Minimum-norm least squares of A X = B for a non-square A.
int32_t solveLeastSquaresLeft(EngineContext* ctx, const Mat& A, const Mat& B) {
    // GELSS overwrites the m-row B with the n-row X, so rhs needs max(m, n) rows; singular values
    // below rcond times the largest are treated as zero, giving the minimum-norm solution.
    const int32_t m = A.rows, n = A.cols, nrhs = B.cols, ld = std::max(m, n), kmin = std::min(m, n);
    const bool cx = A.im || B.im;
    const double rcond = ld * kEps;
    int32_t rank = 0, info = 0;
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 2, int64_t(n) * nrhs * (cx ? 2 : 1)));
    const int64_t work = int64_t(m) * n * (kmin + nrhs);
    double* rhs = nullptr;
    int32_t st = kOk;
    if (A.im) {
        double* af = plan.complexes(int64_t(m) * n);
        rhs = plan.complexes(int64_t(ld) * nrhs);
        double* s = plan.doubles(kmin);
        plan.workspace(Routine::Zgelss, m, n, nrhs);
        if (!plan.fits()) return kDataOverflow;
        splitToInterleavedColumn(A.re, A.im, m, n, af);
        splitToInterleavedColumnLd(B.re, B.im, m, nrhs, rhs, ld);
        const int32_t lwork = plan.lwork();
        st = runRoutine(ctx, Routine::Zgelss, 4 * work, [&](const Routines& lib) {
            lib.zgelss_(&m, &n, &nrhs, af, &m, rhs, &ld, s, &rcond, &rank, plan.work(), &lwork, plan.rwork(), &info);
            return info;
        });
    } else {
        const int32_t k = B.im ? 2 * nrhs : nrhs;
        double* af = plan.doubles(int64_t(m) * n);
        rhs = plan.doubles(int64_t(ld) * k);
        double* s = plan.doubles(kmin);
        plan.workspace(Routine::Dgelss, m, n, k);
        if (!plan.fits()) return kDataOverflow;
        rowMajorToColumn(A.re, m, n, af);
        rowMajorToColumnLd(B.re, m, nrhs, rhs, ld);
        if (B.im) rowMajorToColumnLd(B.im, m, nrhs, rhs + int64_t(ld) * nrhs, ld);
        const int32_t lwork = plan.lwork();
        st = runRoutine(ctx, Routine::Dgelss, work, [&](const Routines& lib) {
            lib.dgelss_(&m, &n, &k, af, &m, rhs, &ld, s, &rcond, &rank, plan.work(), &lwork, &info);
            return info;
        });
    }
    if (st != kOk) return st;
    // GELSS's info > 0 means its SVD did not converge; no result is pushed.
    if (info > 0) return kNoConvergence;
    const Result x = replaceBoth(ctx, n, nrhs, cx, false);
    if (!x.re) return x.status;
    // X is the first n rows of each ld-spaced column of rhs.
    if (A.im) {
        interleavedColumnToSplitLd(rhs, n, nrhs, ld, x.re, x.im);
    } else {
        columnMajorToRowLd(rhs, n, nrhs, ld, x.re);
        if (B.im) columnMajorToRowLd(rhs + int64_t(ld) * nrhs, n, nrhs, ld, x.im);
    }
    return kOk;
}

int32_t mldivideMatrices(EngineContext* ctx) {
    const DoubleArray a = readDoubleArray(ctx, 1), b = readDoubleArray(ctx, 0);
    if (a.ok && b.ok && a.numel == 1 && !a.im) {
        divide(b, a.re[0]);
        return dropValues(ctx, 1, 1);
    }
    if (!isPlainAt(ctx, 1) || !isPlainAt(ctx, 0)) {
        // For N-D or non-double values, "ldivide" takes a plain double scalar A with a double
        // array B, or a single-precision scalar A; anything else is a type error.
        const bool scalarA = isPlainAt(ctx, 1) && a.ok && a.numel == 1 && b.ok;
        if (!scalarA && !isSingleScalarAt(ctx, 1)) return kWrongType47;
        return handOff(ctx, "ldivide");
    }
    Mat A, B;
    readMat(ctx, 1, &A);
    readMat(ctx, 0, &B);
    // Reached by complex scalar A, since a real scalar A was divided element-wise above.
    if (A.numel() == 1) return handOff(ctx, "ldivide");
    // The size check is skipped when B has zero rows, so, for instance, a 3-by-3 A with a 0-by-0 B
    // reaches the empty result below.
    if (A.rows != B.rows && B.rows > 0) return kIncompSize;
    if (A.rows == 0 || B.rows == 0) return dropBothPushEmpty(ctx);
    return A.rows == A.cols ? solveSquareLeft(ctx, A, B) : solveLeastSquaresLeft(ctx, A, B);
}

// X B = A for a square B, solved as B' X' = A' on the row-order buffers.
int32_t solveSquareRight(EngineContext* ctx, const Mat& A, const Mat& B) {
    // B's row-order buffer read in column order is B', and A's, r-by-n, read as n-by-r column
    // order is A'; the solution Y = X' in column order is X in row order, so no layout conversion
    // is needed, only the interleaving for complex data.
    const int32_t n = B.rows, r = A.rows;
    int32_t info = 0;
    if (B.im) {
        WorkspacePlanner plan(ctx, workspaceStart(ctx, 2, int64_t(r) * n * 2));
        double* bt = plan.complexes(int64_t(n) * n);
        double* at = plan.complexes(int64_t(r) * n);
        int32_t* ipiv = plan.ints(n);
        if (!plan.fits()) return kDataOverflow;
        splitToInterleaved(B.re, B.im, int64_t(n) * n, bt);
        splitToInterleaved(A.re, A.im, int64_t(r) * n, at);
        const int32_t st = runRoutine(ctx, Routine::Zgesv, 4 * int64_t(n) * n * (n + r), [&](const Routines& lib) {
            lib.zgesv_(&n, &r, bt, &n, ipiv, at, &n, &info);
            return info;
        });
        if (st != kOk) return st;
        const Result x = replaceBoth(ctx, r, n, true, info > 0);
        // at now holds X in row order; the plain transpose of X B = A needs no conjugation.
        if (x.re) interleavedToSplit(at, int64_t(r) * n, x.re, x.im);
        return x.status;
    }
    // Real B: the solution is written over A, which has its size.
    const int32_t k = A.im ? 2 * r : r;
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 2, 0));
    double* bt = plan.doubles(int64_t(n) * n);
    double* rhs = plan.doubles(int64_t(n) * k);
    int32_t* ipiv = plan.ints(n);
    if (!plan.fits()) return kDataOverflow;
    const int64_t count = int64_t(r) * n;
    copyDoubles(B.re, int64_t(n) * n, bt);
    copyDoubles(A.re, count, rhs);
    if (A.im) copyDoubles(A.im, count, rhs + count);
    const int32_t st = runRoutine(ctx, Routine::Dgesv, int64_t(n) * n * (n + k), [&](const Routines& lib) {
        lib.dgesv_(&n, &k, bt, &n, ipiv, rhs, &n, &info);
        return info;
    });
    if (st != kOk) return st;
    // Drops B, the top, leaving A, whose storage receives the solution or the +Inf fill.
    dropValues(ctx, 0, 1);
    if (info > 0) {
        // On a singular B, A's real part becomes +Inf; with a complex A the status returned is
        // that of real(ctx) in place of kOk.
        fillInf(count, A.re);
        return A.im ? real(ctx) : kOk;
    }
    copyDoubles(rhs, count, A.re);
    if (A.im) copyDoubles(rhs + count, count, A.im);
    return kOk;
}

// Minimum-norm least squares of X B = A for a non-square B: B' X' = A',
// complex data conjugated on the way in and out.
int32_t solveLeastSquaresRight(EngineContext* ctx, const Mat& A, const Mat& B) {
    // The transposed problem has the c-by-s matrix B' and an s-by-r solution; as on the left, rhs
    // needs max(s, c) rows to hold first A' and then X'.
    const int32_t r = A.rows, c = B.cols, s = B.rows, ld = std::max(s, c), kmin = std::min(s, c);
    const bool cx = A.im || B.im;
    const double rcond = ld * kEps;
    int32_t rank = 0, info = 0;
    WorkspacePlanner plan(ctx, workspaceStart(ctx, 2, int64_t(r) * s * (cx ? 2 : 1)));
    const int64_t work = int64_t(s) * c * (kmin + r);
    double* rhs = nullptr;
    int32_t st = kOk;
    if (B.im) {
        double* bt = plan.complexes(int64_t(c) * s);
        rhs = plan.complexes(int64_t(ld) * r);
        double* sv = plan.doubles(kmin);
        plan.workspace(Routine::Zgelss, c, s, r);
        if (!plan.fits()) return kDataOverflow;
        splitToInterleavedConj(B.re, B.im, int64_t(s) * c, bt);
        splitToInterleavedConjStrided(A.re, A.im, r, c, rhs, ld);
        const int32_t lwork = plan.lwork();
        st = runRoutine(ctx, Routine::Zgelss, 4 * work, [&](const Routines& lib) {
            lib.zgelss_(&c, &s, &r, bt, &c, rhs, &ld, sv, &rcond, &rank, plan.work(), &lwork, plan.rwork(), &info);
            return info;
        });
    } else {
        const int32_t k = A.im ? 2 * r : r;
        double* bt = plan.doubles(int64_t(c) * s);
        rhs = plan.doubles(int64_t(ld) * k);
        double* sv = plan.doubles(kmin);
        plan.workspace(Routine::Dgelss, c, s, k);
        if (!plan.fits()) return kDataOverflow;
        copyDoubles(B.re, int64_t(s) * c, bt);
        // Each of A's r rows of c values becomes a column of A', placed ld apart. Example r=2,
        // c=3, s=5: ld = 5, rows land at rhs[0..2] and rhs[5..7].
        copyRunsStrided(A.re, r, c, rhs, ld);
        if (A.im) copyRunsStrided(A.im, r, c, rhs + int64_t(ld) * r, ld);
        const int32_t lwork = plan.lwork();
        st = runRoutine(ctx, Routine::Dgelss, work, [&](const Routines& lib) {
            lib.dgelss_(&c, &s, &k, bt, &c, rhs, &ld, sv, &rcond, &rank, plan.work(), &lwork, &info);
            return info;
        });
    }
    if (st != kOk) return st;
    if (info > 0) return kNoConvergence;
    const Result x = replaceBoth(ctx, r, s, cx, false);
    if (!x.re) return x.status;
    if (B.im) {
        interleavedLdToSplitConj(rhs, s, r, ld, x.re, x.im);
    } else {
        // The s-by-r solution X' packed to leading dimension s in column order is the r-by-s X in
        // row order.
        columnLdToColumn(rhs, s, r, ld, x.re);
        if (A.im) columnLdToColumn(rhs + int64_t(ld) * r, s, r, ld, x.im);
    }
    return kOk;
}

int32_t mrdivideMatrices(EngineContext* ctx) {
    const DoubleArray a = readDoubleArray(ctx, 1), b = readDoubleArray(ctx, 0);
    if (a.ok && b.ok && b.numel == 1 && !b.im) {
        divide(a, b.re[0]);
        return dropValues(ctx, 0, 1);
    }
    if (!isPlainAt(ctx, 1) || !isPlainAt(ctx, 0)) {
        const bool scalarB = isPlainAt(ctx, 0) && b.ok && b.numel == 1 && a.ok;
        if (!scalarB && !isSingleScalarAt(ctx, 0)) return kWrongType47;
        return handOff(ctx, "rdivide");
    }
    Mat A, B;
    readMat(ctx, 1, &A);
    readMat(ctx, 0, &B);
    if (B.numel() == 1) return handOff(ctx, "rdivide");
    // As with the left division, the check is skipped when A has no columns, so such an A with any
    // B reaches the empty result.
    if (A.cols != B.cols && A.cols > 0) return kIncompSize;
    if (A.cols == 0 || B.cols == 0) return dropBothPushEmpty(ctx);
    return B.rows == B.cols ? solveSquareRight(ctx, A, B) : solveLeastSquaresRight(ctx, A, B);
}

}  // namespace

// Two real scalars, the interpreter's everyday case, go first.
int32_t lapackMtimes(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    // Handled before withKernelCancel, so the scalar case sets up no cancel handling.
    if (scalarFastPath(ctx, [](double a, double b) { return a * b; })) return kOk;
    return withKernelCancel(ctx, [&] { return mtimesMatrices(ctx); });
}

int32_t lapackMldivide(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    if (scalarFastPath(ctx, [](double a, double b) { return b / a; })) return kOk;
    return withKernelCancel(ctx, [&] { return mldivideMatrices(ctx); });
}

int32_t lapackMrdivide(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    if (scalarFastPath(ctx, [](double a, double b) { return a / b; })) return kOk;
    return withKernelCancel(ctx, [&] { return mrdivideMatrices(ctx); });
}

}  // namespace kvx
