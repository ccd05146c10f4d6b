/*
 * Turns a variable-reference value on the descriptor stack into a pointer. The reference names a
 * heap block and a cell offset, and the designated element record starts there.
 */
#include "engine/varref.h"

#include "engine/heap.h"

namespace kvx {

VariableReference* referenceAt(EngineContext* ctx, int32_t depth) {
    return reinterpret_cast<VariableReference*>(valueData(ctx, depth));
}

ElementRecord* designatedRecord(EngineContext* ctx, int32_t depth) {
    if (!isVariableReference(descriptorAt(ctx, depth))) return nullptr;
    const VariableReference* ref = referenceAt(ctx, depth);
    return reinterpret_cast<ElementRecord*>(heapPayload(ctx, ref->block) + ref->offset);
}

}  // namespace kvx
