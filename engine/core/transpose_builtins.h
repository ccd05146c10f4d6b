// The transposition built-ins: transpose (operator .') and ctranspose
// (operator '). Two-dimensional numeric, char and logical values go through
// the transposition kernel; arrays of more dims and containers are permuted
// with the order [2 1], which exchanges their first two dimensions.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// Never conjugates; objects give 47 so that their own method can run.
int32_t transpose(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 137

// transpose, then conj when the result is a plain double matrix or a typed
// numeric array; char, logical and container results are not conjugated.
int32_t ctranspose(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 136

}  // namespace kvx::core
