// Loop and switch instructions: range states of counting loops, iteration
// over the columns or elements of an array, and the comparison of a case
// value with the switch value. A status of 29 (kLoopEnd) from getcount and
// getfor is no error: the loop is finished and the instruction jumps.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// makevec n: the n values (start, end or start, step, end) become one range state.
int32_t opMakevec(EngineContext* ctx, int32_t n);
// getcount: pushes the next value of the range state on top and advances it; 29 at the end.
int32_t opGetcount(EngineContext* ctx);
// getfor: pushes the next slice of the array on top; 29 at the end.
int32_t opGetfor(EngineContext* ctx);
// discardcount: replaces the range state by the last value the loop would
// give its variable (void when the loop would not run at all).
int32_t opDiscardcount(EngineContext* ctx);
// jumpifdiff: compares the case value on top with the switch value below it
// and pops the case value; *differ tells whether to jump.
int32_t opJumpifdiff(EngineContext* ctx, bool* differ);

}  // namespace kvx
