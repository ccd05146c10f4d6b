// Calls that take an array from a variable and give the result back to it,
// `v = f(..., v, ...)`: the variable's block moves into the call instead of
// being copied onto the stack and into the parameter.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::vm {

// Values smaller than this many cells are copied as usual.
constexpr int32_t kMovedArgumentCells = 16;
// Most plain pushes between the variable's `getvar` and the call.
constexpr int32_t kMaxMovedPushes = 8;

// `pc` is the operand of a `getvar X` in the running function. True when
// the instructions from there are `getvar X`, at most kMaxMovedPushes
// pushes of other defined variables or of constants, `call f n 1` and
// `setvar X`, and nothing could see X between the move and the store: X is
// a local of a function frame (not a workspace) that has no handler armed,
// holds no global's link and no object, and is at least
// kMovedArgumentCells cells long. Then *pushes is the number of those
// pushes and *call the call instruction.
bool findMovedCall(EngineContext* ctx, const uint16_t* pc, int32_t* pushes, const uint16_t** call);

// In the frame just opened for a compiled function called with `nargin`
// inputs: the parameter bound from the input at `movedDepth` takes the
// block of the caller's variable `slot` (in the frame at `callerFrame`),
// which becomes unset, in place of the copy it was given.
void handOverMovedInput(EngineContext* ctx, int32_t nargin, int32_t movedDepth, int32_t callerFrame, int32_t slot);

// Runs what findMovedCall found: pushes a stand-in for X and the other
// inputs, stores the return location (the `setvar X`) and makes the call
// with X's block moved into it. The status of the call.
int32_t runMovedCall(EngineContext* ctx, const uint16_t* pc, int32_t pushes, const uint16_t* call);

}  // namespace kvx::vm
