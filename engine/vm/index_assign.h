// Assignment through variable references: the whole-element and subscripted
// stores, and the record edits that navigation on an assignment reference
// makes (growing containers, adding fields). A variable's record is edited
// in place in its heap block and resized as needed; the size words of every
// container enclosing a changed element follow the change.
#pragma once
#include <cstdint>

#include "engine/vm/varref.h"

namespace kvx {

// The word that holds the variable's heap block: its frame slot, or the
// value word of a global's function entry.
int32_t* referenceSlot(EngineContext* ctx, const VariableReference* ref);

// Offsets of the containers that enclose the element at `offset`, the
// variable's own record first; 12 for a malformed record.
constexpr int32_t kMaxRecordNesting = 256;
int32_t enclosingContainers(EngineContext* ctx, int32_t block, int32_t offset, int32_t* path, int32_t* count);

// Replaces removeCells cells at cell `at` of the record by insertCells cells
// (not written), moving the rest of the record; the size words of the
// container at `owner` (-1: none) and of all containers enclosing it change
// by the difference. A larger record moves to a new heap block (5 when none
// fits) and the slot and the reference follow; a smaller one returns its
// tail to the heap. A record that would pass 2^31 - 1 cells is 110, and
// nothing changes.
int32_t resizeRecordElement(EngineContext* ctx, VariableReference* ref, int32_t owner, int32_t at, int32_t removeCells,
                            int32_t insertCells);

// The element at `offset` becomes the value at `depth` (its name word kept).
int32_t replaceRecordElement(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t depth);

// The cell array, struct array, struct or list on top grows to new dims;
// new elements are [] (every field [] for struct arrays). A struct grows
// into a struct array; a list takes 1-by-p dims.
int32_t growContainer(EngineContext* ctx, int32_t ndims, const int32_t* dims);
// The same for the container at `offset` inside a variable's record.
int32_t growContainerInVariable(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t ndims,
                                const int32_t* dims);
// Adds a field holding [] in every element to the struct array at `offset`.
int32_t addStructArrayField(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t nameId);
// Adds a field holding the empty-list placeholder at the end of the struct
// at `offset`; the field's offset is written to *field.
int32_t insertFieldRecord(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t nameId,
                          int32_t* field);

// Whether the instruction after the running one is a setvarfromref, and
// skipping it when a store has already put the value in place.
bool wholeStoreFollows(EngineContext* ctx);
void skipFollowingWholeStore(EngineContext* ctx);

// Opcodes 121 setvarfromref and 122 setvarindfromref (operands n, mask).
int32_t opSetvarfromref(EngineContext* ctx, const uint16_t* operands);
int32_t opSetvarindfromref(EngineContext* ctx, const uint16_t* operands);

}  // namespace kvx
