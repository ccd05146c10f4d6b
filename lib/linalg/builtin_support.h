// Shared argument handling of the linear-algebra built-ins.
#pragma once
#include <cstdint>

#include "engine/values/stack.h"

namespace kvx::linalg {

// The plain double matrix at depth: wrongType when it is none.
inline int32_t readMatrix(EngineContext* ctx, int32_t depth, int32_t wrongType, int32_t* rows, int32_t* cols,
                          double** re, double** im) {
    return getMatrix(ctx, depth, rows, cols, re, im) == kOk ? kOk : wrongType;
}

// A square plain double matrix at depth: wrongType for another kind, 26 when
// not square.
inline int32_t readSquareMatrix(EngineContext* ctx, int32_t depth, int32_t wrongType, int32_t* n, double** re,
                                double** im) {
    int32_t rows = 0, cols = 0;
    if (getMatrix(ctx, depth, &rows, &cols, re, im) != kOk) return wrongType;
    if (rows != cols) return kNonSquareSize;
    *n = rows;
    return kOk;
}

}  // namespace kvx::linalg
