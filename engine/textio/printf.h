// Formatted output: the printf engine behind sprintf, fprintf, error and
// warning. It works on 16-bit characters, takes the value arguments element
// by element across all of them, cycles the format while values remain, and
// formats numbers with the engine's own formatters.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Runs the engine over the top n values (the format deepest, then the value
// arguments). Without outText the result char array is left on top, above
// the n inputs (the caller drops them). With outText it is converted to the
// host's 8-bit text and popped; the text lives in the free part of the data
// stack and must be used before anything else is pushed. In newline mode a
// character 10 (of the format, of %c and of %s) becomes the newline of
// standard output's hook. 125 for n < 1, 46 for a format that is not a char
// array or a value argument of another kind, 3 when the result outgrows half
// the free data stack.
int32_t formatWithPrintf(EngineContext* ctx, int32_t n, int32_t defaultPrecision, uint8_t newlineMode,
                         char** outText, int32_t* outLength);

constexpr int32_t kDefaultPrintfPrecision = 4;

// Built-ins (table-function signature).
int32_t builtinSprintf(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFprintf(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
