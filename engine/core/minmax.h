// Minimum and maximum (along a dimension with an optional index output, or
// element-wise between two arrays) and the cumulative operations.
//
// Comparison rules: NaN never wins against a number; complex values compare
// by squared magnitude, a NaN part making the value NaN; ties keep the
// earlier candidate; integer classes compare exactly in their own class.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// min (isMax false) and max (isMax true): min(x), min(x, [], dim),
// [m, i] = min(...), min(a, b).
int32_t minMax(EngineContext* ctx, int32_t nargin, int32_t nargout, bool isMax);

// Cumulative operations: flag 0 cumsum, 1 cumprod, 2 cummax, 3 cummin.
// cumsum(x), cumsum(x, dim), with an optional last direction text.
int32_t cumulative(EngineContext* ctx, int32_t nargin, int32_t nargout, int32_t flag);

int32_t builtinMin(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinMax(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCumsum(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCumprod(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCummax(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCummin(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace kvx
