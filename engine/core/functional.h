// Functional built-ins: apply, map, cellfun, arrayfun and fevalx call a
// function given to them as an argument, and the service that opens such a
// call, scheduleFunctionArgCall.
//
// None of these built-ins runs the called function itself. Each one asks
// the engine to open the call on top of its own frame and returns; when the
// call returns k values, the virtual machine calls the table function whose
// instruction opened it again with nargin = ~k (the bitwise complement of
// k) and the instruction's nargout, the k values lying on top. The built-in
// then schedules the next call or finishes. All state between the calls
// lives on the value stacks (the memory block may grow and move while the
// function argument runs), never in native memory.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Opens a call of the function argument at `depth` (a function name, an
// inline function or a function reference) with the top nargin values as
// its inputs and nargout outputs. Names are called in the library of the
// innermost frame that has one, references in their own library. The frame
// opened for a name or an inline function is always marked for re-entry, a
// reference's frame when `reentryFlag` is set. The function argument stays
// where it is; only the inputs are consumed.
// 501 on a user break, 208 for a name over 32 characters, 212 for an empty
// name, 46 for a value that is no function argument, else the call's status.
int32_t scheduleFunctionArgCall(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                                uint8_t reentryFlag);

// Table functions of the "!KVX" library (the data word selects map 'm' or
// cellfun 'c' for builtinMapCellfun; the others take none).
int32_t builtinApply(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinMapCellfun(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinArrayfun(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFevalx(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
