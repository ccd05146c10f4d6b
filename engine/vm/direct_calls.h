// The interpreter's short road for the commonest call and return: `call`
// of a compiled user function whose header binds positional inputs only,
// made from compiled code, and `ret` of such a function with at most one
// small output. Each step either does exactly what the general path
// (callFunctionById, returnFromFunction) would do, or changes nothing and
// answers false, and the general path runs.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::vm {

// `operands` points at the operands of a `call` (name, nargin, nargout).
// When the callee's frame is open: its first instruction; else null.
const uint16_t* enterCallDirect(EngineContext* ctx, const uint16_t* operands);

// `ret` of the current frame. When the frame is left with its outputs
// pushed: the caller's next instruction; else null.
const uint16_t* returnDirect(EngineContext* ctx);

}  // namespace kvx::vm
