// Ranges: the shared range builders, colon, linspace and logspace.
//
// Double and single ranges are built by repeated addition in double
// precision (a single range rounds each element when it stores it); integer
// ranges by repeated addition in the class's wrapping arithmetic.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Pushes the real range start:step:stop as a 1-by-n double row, or as a
// single row when isSingle is set; [] when it has no element. 110 when the
// count exceeds 2^31-1 (a zero step with stop != start), 1 or 3 when the
// range does not fit.
int32_t pushRange(EngineContext* ctx, uint8_t isSingle, double start, double stop, double step);

// Pushes the complex range from start towards stop by step: the points
// start + k*step whose projection of (stop - point) on the step is not
// negative. 3 when the points do not fit (always for a zero step), 110
// beyond 2^30-1 points.
int32_t pushComplexRange(EngineContext* ctx, uint8_t isSingle, double startRe, double startIm, double stopRe,
                         double stopIm, double stepRe, double stepIm);

namespace core {

// colon(a, b) and colon(a, step, b) (92).
int32_t colon(EngineContext* ctx, int32_t nargin, int32_t nargout);

// linspace (flag 0) and logspace (flag 1): (a, b[, n]).
int32_t spacedVector(EngineContext* ctx, int32_t nargin, int32_t logarithmic);
int32_t linspace(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 210
int32_t logspace(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 211

}  // namespace core
}  // namespace kvx
