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

// `pc` points at the operands of a `call` (name, nargin, nargout). True when
// the callee's frame is open: *pc is then its first instruction.
bool enterCallDirect(EngineContext* ctx, const uint16_t** pc);

// `ret` of the current frame. True when the frame is left with its outputs
// pushed: *pc is then the caller's next instruction.
bool returnDirect(EngineContext* ctx, const uint16_t** pc);

}  // namespace kvx::vm
