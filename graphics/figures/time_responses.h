// The step and impulse responses of the LTI plot driver: curves drawn into
// the subplot or returned as [y, t].
#pragma once
#include <cstdint>

#include "lib/control/lti_driver.h"

namespace kvx {

int32_t stepEvaluator(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                      const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth, const double* vector,
                      int32_t vectorCount, const PlotStyle* styles, double id, double index, SubplotRecord* subplot);
int32_t impulseEvaluator(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                         const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth, const double* vector,
                         int32_t vectorCount, const PlotStyle* styles, double id, double index,
                         SubplotRecord* subplot);

// The response of the step (impulse false) or the unit impulse: one curve
// per output, drawn when nargout < 1, else [y, t] pushed (y on top).
int32_t evaluateTimeResponse(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                             int64_t* writeIndex, const LtiSystem& system, bool discrete, int32_t optionsDepth,
                             const PlotStyle* styles, SubplotRecord* subplot, bool impulse, double ts, double id,
                             double index);

}  // namespace kvx
