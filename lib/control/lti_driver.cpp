/*
 * Evaluation routine that takes the full LtiEvaluator arguments, uses none of them, and returns
 * kNotSupported.
 */
#include "lib/control/lti_driver.h"

#include "engine/context/status.h"

namespace kvx {

int32_t evaluateNotSupported(EngineContext*, int32_t, double*, int64_t, int64_t*, const LtiSystem&, bool, double,
                             int32_t, const double*, int32_t, const PlotStyle*, double, double, SubplotRecord*) {
    return kNotSupported;
}

}  // namespace kvx
