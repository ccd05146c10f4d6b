// The LTI plot driver: parses a control-design response call (a transfer
// function or a state-space model, Ts, a vector, styles, response options
// and an object id), writes the system records and calls the evaluation
// routine once per system; and the entry steps of its built-ins.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "lib/control/lti_driver.h"

namespace kvx {

static_assert(sizeof(PlotStyle) <= 32, "32 bytes are reserved per curve style");

// subplot, data and writeIndex are null when no subplot is being drawn
// (outputs requested); the driver then uses a scratch list of its own.
int32_t plotLtiResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, SubplotRecord* subplot, double* data,
                        int64_t capacity, int64_t* writeIndex, const PlotStyle& defaultStyle,
                        const LtiDriverParameters& parameters);

// The entry steps: the figure (made when none is bound nor current), the
// subplot being drawn (400 without one unless outputs are requested), the
// driver, and the repaint mark when the call draws.
int32_t runLtiEntry(EngineContext* ctx, int32_t nargin, int32_t nargout, const LtiDriverParameters& parameters);

}  // namespace kvx
