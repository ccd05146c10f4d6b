// What the lapack group's built-ins share when reading their arguments and
// running a routine.
#pragma once
#include <cstdint>

#include "engine/kernel_cancel.h"
#include "engine/stack.h"
#include "lib/linalg/lapack_bridge.h"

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

// Runs one LAPACK or BLAS call of about `work` multiply-adds: a cancel
// request is looked for before and after it, and a call the error handler
// rejected gives 108. 501 (through the scope) when cancelled.
template <typename Call>
int32_t runRoutine(EngineContext* ctx, Routine r, int64_t work, Call call) {
    if (lapackCancelled(work)) return kHalted;
    beginCall();
    const int32_t info = call();
    const int32_t status = checkCall(ctx, r, info);
    if (status != kOk) return status;
    return lapackCancelled(work) ? kHalted : kOk;
}

}  // namespace kvx::lapack
