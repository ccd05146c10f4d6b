// Built-ins of control design that need no figure: root moving, and the
// answer of the control built-ins whose workers are not there yet.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// [p2, r] = movezero(p, old, new): moves the root old of the real
// polynomial p (with its conjugate when complex) to new, keeping p's length.
int32_t builtinMovezero(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
