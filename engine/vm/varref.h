// Variable references: the value {0x08, 4, 0} that lets subscripts and
// field access reach into a variable's heap record without copying it.
#pragma once
#include <cstdint>

#include "engine/values/value.h"

namespace kvx {

// The eight words of a variable reference.
struct VariableReference {
    int32_t assign;        // 1 opened to assign, 0 to read
    int32_t kind;          // 2
    int32_t slotPosition;  // the slot's word in the descriptor stack; a global: -(entry index) - 1
    int32_t block;         // heap block of the variable's record
    int32_t offset;        // cells from the record's start to the designated element (0: the whole value)
    int32_t created;       // 1 when the variable was created as a placeholder by pushvarrefset
    int32_t variable;      // the variable's index, for error messages
    int32_t unused;
};
static_assert(sizeof(VariableReference) == 32, "variable reference layout");
constexpr int32_t kReferenceKind = 2;

inline bool isVariableReference(const ValueDescriptor* d) {
    return (d->flags & kKindMask) == kFlagLink && d->size == 4;
}
// The reference at depth (which must be one).
VariableReference* referenceAt(EngineContext* ctx, int32_t depth);
// The reference at depth is replaced by a copy of the element it designates.
int32_t replaceReferenceByCopy(EngineContext* ctx, int32_t depth);
// The element a reference at depth designates, or null when the depth
// holds no reference.
ElementRecord* designatedRecord(EngineContext* ctx, int32_t depth);
// The element at `offset` cells into the record of heap block `block`.
ElementRecord* recordElement(EngineContext* ctx, int32_t block, int32_t offset);

// v(i, ...) on the value (or through the reference) below the n subscripts:
// the selected elements replace it (nargout 0 through a reference drops
// both). Other parts call it for subscripted reads.
int32_t readArrayElements(EngineContext* ctx, int32_t n, uint32_t colonMask, int32_t nargout);
// c{i, ...}: one element itself, or the selected elements as a value
// sequence; through a reference the reference moves to the element.
int32_t extractListElements(EngineContext* ctx, int32_t n, uint32_t colonMask);
// Calls the function value below the count subscripts with them as inputs.
int32_t callFunctionVariable(int32_t count, EngineContext* ctx, int32_t library, int32_t nargout);

// Instruction handlers (operands as in the bytecode) of opcodes 107 to 120.
int32_t opExtractfield(EngineContext* ctx, const uint16_t* operands);
int32_t opExtractindfield(EngineContext* ctx, const uint16_t* operands);
int32_t opExtractmat(EngineContext* ctx, const uint16_t* operands);
int32_t opExtractlistel(EngineContext* ctx, const uint16_t* operands);
int32_t opExtractstructarrayel(EngineContext* ctx, const uint16_t* operands);
int32_t opExtractstructarrayelind(EngineContext* ctx, const uint16_t* operands);
int32_t opGetexprbeg(EngineContext* ctx, const uint16_t* operands);
int32_t opGetexprend(EngineContext* ctx, const uint16_t* operands);
int32_t opGetexprmatrixrow(EngineContext* ctx, const uint16_t* operands);
int32_t opGetexprmatrixcol(EngineContext* ctx, const uint16_t* operands);
int32_t opPushvarrefget(EngineContext* ctx, const uint16_t* operands);
int32_t opPushvarrefset(EngineContext* ctx, const uint16_t* operands);
int32_t opGetvarfromref(EngineContext* ctx, const uint16_t* operands);
int32_t opGetvarindfromref(EngineContext* ctx, const uint16_t* operands);

// Binds the handlers of opcodes 107 to 122 in the interpreter; hosts call it
// once, beside the core-function bindings.
void bindIndexingInstructions();

}  // namespace kvx
