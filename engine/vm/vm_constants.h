// Constants and stack instructions run by the interpreter loop itself:
// numbers, typed integers, strings and byte arrays held in the instruction,
// void and named-argument keys, text written by dispstring, and the
// rearranging instructions pickn, rolln and addtolist.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// True for the opcodes runConstantInstruction runs.
bool isConstantOpcode(int32_t opcode);
// Runs one of them with its operand words; the caller moves past the whole
// instruction on success.
int32_t runConstantInstruction(EngineContext* ctx, int32_t opcode, const uint16_t* operands);

}  // namespace kvx
