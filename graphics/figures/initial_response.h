// initial and dinitial: the free response C e^(At) x0 (C A^k x0) of a
// state-space model, drawn as one curve per output or returned as [y, t].
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// initial(A, B, C, D, x0), initial(A, C, x0); dinitial(A, B, C, D, Ts, x0),
// dinitial(A, C, Ts, x0); then an optional style, id and response options.
int32_t builtinInitial(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDinitial(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
