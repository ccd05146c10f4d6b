// Running code from the host: a user function by name to completion, a
// built-in function called directly. The other host entry points are
// runInterpreter (vm.h) and the frame services (frames.h).
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/services/function_table.h"

namespace kvx {

// Runs user function `name` (NUL-terminated) of `library` to completion with
// the top nargin values as its inputs; the status of the run. A name that
// is no compiled user function gives 121 (reported on standard error).
int32_t runFunctionByName(EngineContext* ctx, const char* name, int32_t library, int32_t nargin, int32_t nargout,
                          uint8_t sandboxed);

// Calls a built-in with the data word (and current class) of its table
// entry; a function in no table gets the host data.
int32_t callBuiltinByPointer(EngineContext* ctx, TableFunction function, int32_t nargin, int32_t nargout);

}  // namespace kvx
