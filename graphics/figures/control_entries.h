// The entries of the control-design plot built-ins: they find the figure,
// subplot and open list of the call and hand it to the control library's
// workers.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "lib/control/lti_driver.h"

namespace kvx {

// erlocus(poly, P [, levels, colours]): the erlocus image record and the
// roots of poly in the automatic limits. Draws only into an existing
// figure's subplot.
int32_t builtinErlocus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The response plots of the LTI plot driver, one entry per built-in.
enum LtiEntry : int32_t {
    kLtiBodemag,
    kLtiBodephase,
    kLtiNyquist,
    kLtiNichols,
    kLtiSigma,
    kLtiDbodemag,
    kLtiDbodephase,
    kLtiDnyquist,
    kLtiDnichols,
    kLtiDsigma,
    kLtiStep,
    kLtiDstep,
    kLtiImpulse,
    kLtiDimpulse,
    kLtiRlocus,
    kLtiEntryCount,
};
// The driver's parameters of a response built-in.
const LtiDriverParameters& ltiEntryParameters(LtiEntry entry);

template <LtiEntry entry>
int32_t builtinLtiResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
