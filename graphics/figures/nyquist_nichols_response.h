// The Nyquist and Nichols curves of nyquist, nichols and their discrete
// twins: at the given frequencies, or traced adaptively over the unit
// circle (lib/control/nyquist_nichols.h). Either one curve record (kind 2:
// style, n, x[n], y[n], then w[n] unless the call has exactly 2 outputs)
// with the subplot's automatic limits widened, or the curve as outputs
// ([re, im, w] or [gain, phase, w]; one output is w). The routines follow
// the LtiEvaluator convention; the driver passes transfer functions only.
#pragma once
#include <cstdint>

#include "lib/control/lti_driver.h"

namespace kvx {

int32_t evaluateNyquist(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                        const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth,
                        const double* vector, int32_t vectorCount, const PlotStyle* styles, double id, double index,
                        SubplotRecord* subplot);
int32_t evaluateNichols(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                        const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth,
                        const double* vector, int32_t vectorCount, const PlotStyle* styles, double id, double index,
                        SubplotRecord* subplot);

}  // namespace kvx
