// Function values: references (a name and the library it resolves in) and
// inline functions (compiled code, source text and optional bound values),
// with the core functions that make and inspect them.
//
// Function reference (block subtype 4): int16 L, int16 library, L bytes of
// the name, a zero byte, zero padding to 8 bytes.
// Inline function (block subtype 3): int16 n, n words of compiled code
// without variable names, int16 m, m bytes of source text, zero padding to
// 8 bytes, then optionally one element record holding the bound values.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Replaces the char array on top by a reference to its name resolved in
// `library`; 47 for a value that is no char array.
int32_t makeFunctionReference(EngineContext* ctx, int32_t library);

namespace core {

int32_t str2fun(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 329
int32_t fun2str(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 331
int32_t isfun(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 332
int32_t inlineFunction(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 328
// str2funincontext: the library is the instruction's operand (330).
int32_t str2funincontextInstruction(EngineContext* ctx, const uint16_t* operands);

// Installs the function-value opcodes (process-wide).
void bindFunctionValues();

}  // namespace core
}  // namespace kvx
