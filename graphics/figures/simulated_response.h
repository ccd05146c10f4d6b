// lsim and dlsim: the response of a linear model to given input samples,
// drawn as one curve per system (transfer function) or output (state
// space), or returned as [y, t].
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// lsim(num, den, u, t), lsim(A, B, C, D, u, t [, x0]); dlsim with Ts in
// place of t. Then an optional style, response options and an id.
int32_t builtinLsim(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDlsim(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
