// The entries of the control-design plot built-ins: they find the figure,
// subplot and open list of the call and hand it to the control library's
// workers.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// erlocus(poly, P [, levels, colours]): the erlocus image record and the
// roots of poly in the automatic limits. Draws only into an existing
// figure's subplot.
int32_t builtinErlocus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
