// Errors while code runs: arming catch handlers, finding the nearest one
// and cutting the stacks back to it, cancel requests from the host with
// their "+onabort" hooks, and the report of an uncaught error with the call
// stack.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Opcode setcatch: arms (offset > 0) or disarms the current frame's handler.
// `after` is the address of the instruction after the setcatch.
void opSetcatch(EngineContext* ctx, const uint16_t* after, int32_t offset, int32_t keep);

// Finds the nearest applicable handler (security: the handlers of sandboxed
// frames do not apply) and cuts the stacks back to its frame. True and the
// handler's location when found; the frames passed over have their
// variables released either way.
bool unwindToCatch(EngineContext* ctx, bool security, CodeLocation* handler);

// Calls every "+onabort" hook once.
void runAbortHandlers(EngineContext* ctx);
// True when the host asked to stop (the hooks have then been run).
bool pollUserBreak(EngineContext* ctx);
// Before a suspension: 500, or 501 after running the hooks when the host
// asked to stop.
int32_t checkBreakOnSuspend(EngineContext* ctx);

// Writes an uncaught error and the call stack to standard error.
void reportErrorWithCallStack(EngineContext* ctx, int32_t code);

}  // namespace kvx
