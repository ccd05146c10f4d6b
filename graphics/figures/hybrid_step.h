// hstep: the step response of a discrete controller driving a continuous
// plant through a zero-order hold, drawn into the current subplot.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

struct PlotStyle;
struct SubplotRecord;

// hstep(numd, dend, Ts, numc, denc [, style] [, id]); draws only.
int32_t builtinHstep(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// One curve of the controller numd/dend (sampling period ts) in series with
// the plant numc/denc (leading zeros removed): one kind-1 record at
// *writeIndex, the subplot's automatic limits widened.
int32_t evaluateHybridStep(double* data, int64_t capacity, int64_t* writeIndex, const double* numd,
                           int32_t numdDegree, const double* dend, int32_t dendDegree, double ts, const double* numc,
                           int32_t numcDegree, const double* denc, int32_t dencDegree, const PlotStyle& style,
                           double id, double index, SubplotRecord* subplot);

}  // namespace kvx
