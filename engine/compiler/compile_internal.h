// Pieces shared by the compiler's files: literals, name lookups in the
// function table and the built-in tables.
#pragma once
#include <cstdint>

#include "engine/compiler/compile_expr.h"
#include "engine/services/function_table.h"

namespace kvx {

struct EngineContext;

// Literals at *position of a normalised text; the position moves past them.
int32_t compileNumberLiteral(const char* text, int32_t length, int32_t* position, CodeBuffer* code);
int32_t compileStringLiteral(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                             CodeBuffer* code);
// "@/base64" followed by the data, at *position.
int32_t compileBase64Literal(const char* text, int32_t length, int32_t* position, CodeBuffer* code);

// Longest string operand: its length word is a signed 16-bit number.
constexpr int32_t kMaxStringOperand = 32767;

// Function-table lookups.
// Interned identifier of a name, 0 when it was never interned.
int32_t knownNameId(EngineContext* ctx, const char* name, int32_t length);
// Index of the user function named so that is visible from library
// `scope` (the library itself, then its use list), or -1.
int32_t findVisibleFunction(EngineContext* ctx, int32_t scope, const char* name, int32_t length);
// Index of a function of that name among the stand-alone functions (the
// base library), or -1: the last place an unknown name is looked up.
int32_t findBaseFunction(EngineContext* ctx, const char* name, int32_t length);
// A declared function not yet scheduled for compilation becomes waiting.
void markFunctionWanted(EngineContext* ctx, int32_t index);
// Name identifier of function-table entry `index`.
int32_t functionNameId(EngineContext* ctx, int32_t index);

// Registered-table lookups. The first non-method entry named so (global
// index out), or null; `method` receives the first method entry of that
// name and its index.
const FunctionTableEntry* findTableFunction(EngineContext* ctx, const char* name, int32_t length, int32_t* index,
                                            const FunctionTableEntry** method, int32_t* methodIndex);
// Asks the generic-function hooks ("+genericFun0", then "+genericFun")
// whether one claims the name. `general` is true for a "+genericFun" claim.
const FunctionTableEntry* claimGenericName(EngineContext* ctx, int32_t scope, const char* name, int32_t length,
                                           int32_t* index, bool* general);

}  // namespace kvx
