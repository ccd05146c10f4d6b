// unique: the distinct values of a numeric, char or logical array, or the
// distinct strings of a list or cell, in ascending order, with the indices
// of their first occurrences (I) and of each element's value in the result
// (J). The set built-ins compose it with sort, concatenation and
// subscripted reads.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Replaces the value on top by u, and below it I and J as nargout asks
// (1 to 3; u ends on top).
int32_t uniqueOfTop(EngineContext* ctx, int32_t nargout);

// After an ascending sort of complex values with companions that break
// ties, reorders each run of values that sort as equal but differ in the
// sign of their real part (x + iy and -x + iy) so that equal values stand
// together: the negative real parts first, each group in companion order.
// Companions are positive integers below 2^30.
void settleComplexTies(int64_t n, double* re, const double* im, double* companions);
void settleComplexTies(int64_t n, float* re, const float* im, double* companions);

namespace core {
int32_t unique(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 143
}  // namespace core

}  // namespace kvx
