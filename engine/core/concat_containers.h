// Containers rearranged like arrays: a container is represented by an int32
// array of its shape holding the data-stack position of each element's
// first record; the array is rearranged by the array kernels and the
// container rebuilt from it. Used by concatenation, permute and repmat.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Pushes the position array of the container (list, struct, cell or struct
// array) at depth: a list of n elements is 1-by-n (0-by-0 when empty), a
// struct 1-by-1. Positions count cells from the data-stack base, so they
// stay valid while values are only pushed above the container.
// *fieldCount receives F for structs and struct arrays, -1 otherwise.
// 47 for other values.
int32_t pushContainerPositions(EngineContext* ctx, int32_t depth, int32_t* fieldCount);

// Replaces the position array on top by the container it describes: a cell
// (fieldCount -1; an empty array gives an empty list) or a struct array of
// F fields per element (a struct when it has one element; an empty array
// gives an empty struct).
int32_t rebuildContainerFromPositions(EngineContext* ctx, int32_t fieldCount);

}  // namespace kvx
