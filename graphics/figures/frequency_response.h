// The frequency responses of bodemag, bodephase and sigma and their
// discrete-time twins: the frequency grid, the model evaluated along it,
// the unwrapped phase, and either one curve record (kind 1) per curve with
// the subplot's automatic limits widened, or the curves as outputs
// ([values, w]). The routines follow the LtiEvaluator convention.
#pragma once
#include <cstdint>

#include "lib/control/lti_driver.h"

namespace kvx {

// selector: 'm' magnitude (linear), 'p' phase (radians, unwrapped), 's'
// singular values.
int32_t evaluateFrequencyResponse(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                                  int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                                  int32_t optionsDepth, const double* vector, int32_t vectorCount,
                                  const PlotStyle* styles, double id, double index, SubplotRecord* subplot,
                                  char selector);

int32_t evaluateBodeMagnitude(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                              int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                              int32_t optionsDepth, const double* vector, int32_t vectorCount,
                              const PlotStyle* styles, double id, double index, SubplotRecord* subplot);
int32_t evaluateBodePhase(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity, int64_t* writeIndex,
                          const LtiSystem& system, bool discrete, double ts, int32_t optionsDepth,
                          const double* vector, int32_t vectorCount, const PlotStyle* styles, double id,
                          double index, SubplotRecord* subplot);
int32_t evaluateSingularValues(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                               int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                               int32_t optionsDepth, const double* vector, int32_t vectorCount,
                               const PlotStyle* styles, double id, double index, SubplotRecord* subplot);

}  // namespace kvx
