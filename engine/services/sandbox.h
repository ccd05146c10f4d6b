// Running KVX code with restricted rights. Code in a sandboxed frame may
// call only the table functions of "!" libraries (403 for any other, checked
// when the call runs, so also for calls by name, eval and function values),
// may not declare global or persistent variables (404), and passes its
// restriction on to the frames it opens, except to functions marked
// trusted. A handler in a sandboxed frame does not catch 403 or 404.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// sandbox(source [, varin]) with 0 or 1 output: compiles the statements of
// `source` for a new command workspace whose variables are the fields of the
// struct `varin` (none for [] or when absent; any other value 47), marks its
// frame sandboxed and lets the interpreter run it. With one output the
// workspace's variables come back as one struct when the code ends.
int32_t builtinSandbox(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// sandboxtrust(fun): marks a user function trusted (compiled header flag
// 0x20), so that a sandboxed call of it runs unsandboxed. `fun` is a
// function reference or the name of a function visible from the running
// frame's library (47 for another value, 121 when there is none).
int32_t builtinSandboxtrust(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
