// Variables: the slots of the innermost frame that has variables, the
// opcodes that read, assign, show, test, increment and clear them, global and
// persistent variables linked to function-table entries, and the workspace
// queries.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Slot of variable `variable` in the innermost frame that has variables,
// or null when there is none or the index lies outside its table.
int32_t* findVariableSlot(EngineContext* ctx, int32_t variable);
// The heap block holding the value a slot designates, following a global
// link to its entry; -1 when unset.
int32_t resolveVariableBlock(EngineContext* ctx, int32_t slot);
// What a slot links to: 0 a value of its own (or none), 1 a global
// variable, 2 a persistent variable.
int32_t variableLinkScope(EngineContext* ctx, int32_t slot);
// Raises `code` with the name of variable `variable` of the current workspace.
void recordVariableError(EngineContext* ctx, int32_t code, int32_t variable);
// Raises `code` with a variable name given as text (32 bytes, may be null).
void recordVariableNameError(EngineContext* ctx, int32_t code, const char* name32);
// Name of a variable through a frame's names position (frame word 21).
const char* namesAtPosition(EngineContext* ctx, int32_t position, int32_t variable);

// Assigns the value on top to a variable slot (the assignment rule without
// the display); pops it.
int32_t assignTopToSlot(EngineContext* ctx, int32_t* slot);

// Opcodes.
int32_t opGetvar(EngineContext* ctx, int32_t variable);
int32_t opSetvar(EngineContext* ctx, int32_t variable);
int32_t opShowvar(EngineContext* ctx, int32_t variable);
int32_t opSetshowvar(EngineContext* ctx, int32_t variable);
int32_t opShowwithvarname(EngineContext* ctx, int32_t variable);
int32_t opIncrement(EngineContext* ctx, int32_t variable, double step);
int32_t opClearop(EngineContext* ctx, int32_t variable);
int32_t opIsdefined(EngineContext* ctx, int32_t variable);
int32_t opGlobal(EngineContext* ctx, int32_t variable, int32_t persistent);
int32_t opClear(EngineContext* ctx, int32_t nargin);
int32_t opVar2struct(EngineContext* ctx);

// Number of variables and their 32-byte names in the current workspace.
void getCurrentVariableNames(EngineContext* ctx, int32_t* count, const char** names);

}  // namespace kvx
