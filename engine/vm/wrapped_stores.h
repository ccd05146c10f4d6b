// `v = @(...) ...v...`: an anonymous function that captures the variable it
// replaces. The new value holds the old one at its end, so instead of
// copying the old value onto the stack, into the bound structure, into the
// function value and back into the variable, the old record stays where it
// is in the heap and the rest of the new value is written in front of it.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::vm {

// Values smaller than this many cells are copied as usual.
constexpr int32_t kWrappedValueCells = 16;

// `pc` is the operand of a `getvar X` in the running code. True when the
// instructions from there are `getvar X`, `struct 2k`, `inline n` and
// `setvar X` (X the last value bound), X holds a plain value (no global's
// link, no object) of at least kWrappedValueCells cells, and the k - 1
// other name/value pairs and the n - 1 other inputs of inline are values of
// the running frame.
bool findWrappedStore(EngineContext* ctx, const uint16_t* pc, int32_t* slot);

// Runs what findWrappedStore found. The bound structure and the function
// value are built around an empty stand-in for X; the stand-in's record
// then becomes X's own record, which the value is written in front of.
// On an error X is unchanged and *failed is the instruction that failed.
int32_t runWrappedStore(EngineContext* ctx, const uint16_t* pc, int32_t* slot, const uint16_t** failed);

// The instructions that findWrappedStore matched, from `getvar`.
constexpr int32_t kWrappedStoreWords = 8;

}  // namespace kvx::vm
