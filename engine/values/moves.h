// Rearranging values on the stacks, scratch space and named arguments. All
// moves work in place on the two stacks, without memory of their own.
//
// A named argument is a key {0x20, 0, name id} at depth d + 1 with its value
// at depth d.
#pragma once
#include <cstdint>

#include "engine/values/value.h"

namespace kvx {

// Removes the `drop` values just below the top `keep` values.
int32_t dropValues(EngineContext* ctx, int32_t keep, int32_t drop);
// Within the top n values moves the k deepest to the top, order kept.
int32_t rotateValues(EngineContext* ctx, int32_t n, int32_t k);
int32_t reverseValues(EngineContext* ctx, int32_t n);
// Pushes copies of the n values at depths depth + n - 1 .. depth, in order.
int32_t duplicateValues(EngineContext* ctx, int32_t depth, int32_t n);
// Sends the (unwritten) top value down to depth n - 1, not keeping its data.
int32_t sinkScratchValue(EngineContext* ctx, int32_t n);
// The last `cells` cells of the free data-stack space (its far end).
int32_t reserveScratch(EngineContext* ctx, int32_t cells, void** pointer);
int32_t getFreeDataSpace(EngineContext* ctx, int64_t* bytes, void** pointer);

// Named arguments among the top n values.
int32_t countNamedArguments(EngineContext* ctx, int32_t n);
int32_t findNamedArgument(EngineContext* ctx, int32_t n, int32_t nameId);  // depth of the value, or -1
int32_t takeNamedRealScalar(EngineContext* ctx, int32_t* n, int32_t nameId, double* value);
int32_t takeNamedInteger(EngineContext* ctx, int32_t* n, int32_t nameId, uint8_t nonNegative, int32_t* value);
int32_t takeNamedBoolean(EngineContext* ctx, int32_t nameId, int32_t* n, uint8_t* value);
// Puts every key/value pair above the positional values; returns the pairs.
int32_t moveNamedArgumentsToTop(EngineContext* ctx, int32_t n);
// Moves the `pairs` named arguments among the top n values into a new
// struct left on top; the keys are dropped.
int32_t packNamedArguments(EngineContext* ctx, int32_t n, int32_t pairs);

}  // namespace kvx
