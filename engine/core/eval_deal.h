// eval and deal: compiling a text at run time in the caller's workspace,
// and copying or distributing inputs to outputs.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// deal(x1, ..., xk) with nargout outputs (opcode 125).
int32_t deal(EngineContext* ctx, int32_t nargin, int32_t nargout);

// The eval instruction (opcode 325; its operand is nargout): compiles the
// text on top in the calling frame's workspace and points the program
// counter at it, returning after the instruction.
int32_t evalInstruction(EngineContext* ctx, const uint16_t* operands);
// The same with an explicit nargout and library (the caller stores the
// return location in the context's code location first).
int32_t evalText(EngineContext* ctx, int32_t nargout, int32_t library);

// Installs deal and the eval instruction (process-wide).
void bindEvalDeal();

}  // namespace kvx::core
