// isequal of two containers, walked in place. An explicit stack of levels
// (a scratch value above the operands) keeps a cursor into each pair of
// containers being compared, so nesting of any depth costs neither native
// stack nor copies of inner containers: only leaf pairs are pushed, compared
// and popped, and the whole comparison takes time linear in the records.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::core {

// Compares the two values on top of the stack (x at depth 1, y at depth 0),
// neither a container; may convert them in place.
using LeafEquality = int32_t (*)(EngineContext* ctx, bool* equal);

// Compares the values at depth 1 (x) and 0 (y), y a container: the same
// container kind with equal elements (struct fields matched by name, every
// field of y having a namesake in x), leaves compared by `leaves`. The
// operands stay as they were.
int32_t containersEqual(EngineContext* ctx, LeafEquality leaves, bool* equal);

}  // namespace kvx::core
