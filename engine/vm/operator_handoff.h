// Products and divisions that a registered table function would only hand
// on to the element-wise kernel: the interpreter runs that kernel itself.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::vm {

// The two operands of `*`, `/` or `\` (arithmetic opcode kOpMtimes,
// kOpMrdivide or kOpMldivide) on top of the stack, as the table functions
// that shadow these operators see them: the element-wise opcode (kOpTimes,
// kOpRdivide, kOpLdivide) when a scalar operand makes the table function
// hand both operands unchanged to the function of that name, else -1 (the
// table function computes the case itself or refuses it).
int32_t elementwiseHandOff(EngineContext* ctx, int32_t arithmeticOpcode);

// The name the table functions hand such a case to ("times", "rdivide",
// "ldivide"), or null for any other opcode.
const char* elementwiseName(int32_t elementwiseOpcode);

}  // namespace kvx::vm
