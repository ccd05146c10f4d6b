// Negation, conjugation and the transposition kernel: in-place operations
// on the value on top of the stack.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Transposes the two-dimensional numeric, char or logical value on top.
// 25 for arrays of more than two dims (double N-D arrays included), 46 for
// values that are not arrays; 1, 3 or 110 when the copy cannot be pushed.
// A failed transposition leaves the value unchanged. Never conjugates.
int32_t transposeMatrix(EngineContext* ctx);

// Copies the rows-by-cols matrix `src` of `elementBytes`-byte elements
// (1, 2, 4 or 8) transposed into `dst` (cols-by-rows).
void transposeElements(const void* src, void* dst, int64_t rows, int64_t cols, int32_t elementBytes);

namespace core {

// Prefix minus (128): negates every element in place; integer, char and
// logical values wrap in their width and become integer arrays. 47 for
// values that are not arrays.
int32_t uminus(EngineContext* ctx, int32_t nargin, int32_t nargout);

// conj (129): negates the imaginary part in place; 47 for non-arrays.
int32_t conj(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace core
}  // namespace kvx
