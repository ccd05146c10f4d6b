// Data expressions: compiled code that only builds a value. A host, an
// extension or a built-in that receives KVX text meant as data compiles it
// into a frame (compileTextInFrame and its kin), asks isDataExpression
// whether the code from the code location up to its retexpr does nothing but
// build values, and either runs it (a nested run of the interpreter from
// inside the caller) or drops it with discardCompiledExpression.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The opcodes a data expression may contain besides nop, in their stored
// order, ended by kDataOpcodeListEnd (359, itself not allowed).
constexpr int32_t kDataOpcodeListEnd = 359;
extern const int16_t kDataOpcodes[];

// True for nop and every opcode of the list above.
bool isDataOpcode(int32_t opcode);

// 1 when the code from the code location (segments 1, 3, 4 and 5) up to the
// next retexpr is a data expression: data opcodes, and calls of registered
// entries that are either overloads of a data core function (class field 0
// or positive, same name as that core function) or tied functions (class
// field negative) inside a "!" library. On 1 the code location's nested-run
// flag is set, so that the interpreter may run it from inside a built-in.
// 0 otherwise, also for code that ends before a retexpr.
int32_t isDataExpression(EngineContext* ctx);

// Leaves the current frame through retexpr without running its code: the
// frame's requested outputs become 0, so nothing is handed back.
int32_t discardCompiledExpression(EngineContext* ctx);

}  // namespace kvx
