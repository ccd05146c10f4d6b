// The native stack under nested runs of the interpreter. A built-in that
// runs KVX code to its end from inside its own call (hxcall, a make brought
// up to date, a data expression) starts the interpreter again on the same
// native stack; runInterpreter asks here first whether one more run fits,
// so that unbounded recursion through such calls ends in "Stack overflow"
// instead of a fault.
#pragma once
#include <cstdint>

namespace kvx {

// Bytes of the calling thread's native stack left below the caller's frame,
// measured against the thread's stack bounds (the stack limit of the
// process for the main thread, at most kNativeStackAssumed).
int64_t nativeStackLeft();

// Bytes a nested run must find left: room for the interpreter's own frames
// and for whatever native work a built-in does below the deepest run (the
// compiler, a solver, a conversion). Larger under the address sanitizer,
// whose frames take several times the room. Never above half the stack.
int64_t nativeStackMargin();

// Whether another nested run of the interpreter fits on the native stack.
bool nativeStackHasRoom();

// Set by runInterpreter when it refused a nested run of this thread for want
// of native stack, cleared when an outermost run starts: the "Stack
// overflow" that the refusal gave is not one that a larger memory block
// cures.
void setNativeStackFull(bool full);
bool nativeStackFull();

// The largest stack taken as known: an unlimited stack counts as this.
constexpr int64_t kNativeStackAssumed = int64_t{256} << 20;

}  // namespace kvx
