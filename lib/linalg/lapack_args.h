// What the lapack group's built-ins share when reading their arguments and
// running a routine.
#pragma once
#include <cstdint>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/linalg/lapack_bridge.h"
#include "lib/linalg/lapack_kernels.h"

namespace kvx::lapack {

// A plain double matrix on the stack.
struct Mat {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;  // null when real
    int64_t numel() const { return int64_t(rows) * cols; }
    int64_t cells() const { return numel() * (im ? 2 : 1); }
};

inline bool readMat(EngineContext* ctx, int32_t depth, Mat* m) {
    return getMatrix(ctx, depth, &m->rows, &m->cols, &m->re, &m->im) == kOk;
}

// The square plain double matrix on top: 47 for another kind, 21 when not square.
inline int32_t readSquare(EngineContext* ctx, Mat* a) {
    if (checkArgumentSignature(ctx, 1, "C") != kOk) return kWrongType47;
    if (!readMat(ctx, 0, a)) return kWrongType;
    return a->rows == a->cols ? kOk : kBadSize;
}

// A column-order copy of a (interleaved when complex), planned first and
// then filled.
inline double* planCopy(WorkspacePlanner* plan, const Mat& a) {
    const int64_t count = a.numel();
    return a.im ? plan->complexes(count) : plan->doubles(count);
}

inline void copyIn(const Mat& a, double* f) {
    if (a.im)
        splitToInterleavedColumn(a.re, a.im, a.rows, a.cols, f);
    else
        rowMajorToColumn(a.re, a.rows, a.cols, f);
}

// An m-by-n column-order (real or interleaved) result to row order.
inline void copyOut(const double* f, int32_t m, int32_t n, bool complex, double* re, double* im) {
    if (complex)
        interleavedColumnToSplit(f, m, n, re, im);
    else
        columnMajorToRow(f, m, n, re);
}

// Pushes plain matrices, counting them, so that a failure can take back
// what was pushed.
struct Pushes {
    EngineContext* ctx;
    int32_t count = 0;
    int32_t push(int32_t rows, int32_t cols, bool complex, Mat* m) {
        m->rows = rows, m->cols = cols;
        const int32_t st = pushMatrix(ctx, rows, cols, &m->re, complex ? &m->im : nullptr);
        if (st == kOk) ++count;
        return st;
    }
    int32_t undo(int32_t status) {
        dropValues(ctx, 0, count);
        count = 0;
        return status;
    }
};

// Pushes `count` [] values, for the outputs of an empty argument.
inline int32_t pushEmpties(EngineContext* ctx, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        if (int32_t st = pushEmpty(ctx)) return st;
    return kOk;
}

// The square matrix on top of a built-in with up to `most` outputs. An
// empty one is its own first output with [] for each other: *done is set.
inline int32_t readSquareOutputs(EngineContext* ctx, int32_t nargout, int32_t most, Mat* a, int32_t* outputs,
                                 bool* done) {
    *outputs = nargout < 1 ? 1 : nargout > most ? most : nargout;
    *done = false;
    if (int32_t st = readSquare(ctx, a)) return st;
    if (a->rows > 0) return kOk;
    *done = true;
    return pushEmpties(ctx, *outputs - 1);
}

// Runs one LAPACK or BLAS call of about `work` multiply-adds: `call` gets
// the routines with r resolved (224 when it cannot be), a cancel request is
// looked for before and after it, and a call the error handler rejected
// gives 108. 501 (through the scope) when cancelled.
template <typename Call>
int32_t runRoutine(EngineContext* ctx, Routine r, int64_t work, Call call) {
    if (lapackCancelled(work)) return kHalted;
    const Routines* routines = nullptr;
    if (const int32_t st = resolveRoutine(ctx, r, &routines); st != kOk) return st;
    beginCall();
    const int32_t info = call(*routines);
    const int32_t status = checkCall(ctx, r, info);
    if (status != kOk) return status;
    return lapackCancelled(work) ? kHalted : kOk;
}

}  // namespace kvx::lapack
