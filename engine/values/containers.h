// Containers on the value stacks: lists, structs, cell arrays, struct arrays
// and KVX-class objects, each one descriptor whose data is a run of element
// records. Building a container works in place: the element data are never
// copied elsewhere, only moved to open room for the 16-byte record headers.
#pragma once
#include <cstdint>

#include "engine/values/value.h"

namespace kvx {

int32_t pushEmptyList(EngineContext* ctx);    // {4, 0, 0}
int32_t pushEmptyStruct(EngineContext* ctx);  // {4, 0, 1}

// Wraps the top n values into records (deepest first), named by the interned
// field name when nameLength > 0. Without append: a new list (no name) or
// struct (name). With append: added at the end of the container below them
// (108 when there is none; the n values are then removed).
int32_t packValues(EngineContext* ctx, int32_t n, uint8_t append, const char* name, int32_t nameLength);
int32_t appendToList(EngineContext* ctx);
int32_t appendNamedField(EngineContext* ctx, int32_t nameId);

// Cell arrays and struct arrays lead with a dims record: an int32 typed
// array of 1-by-k holding the dims (and, for struct arrays, the field count
// last). Cells of such a record, and its writer, which returns the cell
// after the record.
inline int64_t dimsRecordCells(int32_t k) { return 2 + 2 + (k + 1) / 2; }
uint64_t* writeDimsRecord(uint64_t* at, int32_t k, const int32_t* values);

// The records of any container (a dims record counts).
int32_t getContainerElements(EngineContext* ctx, int32_t depth, int32_t* count, ElementRecord** first);

// Shape of a container. Kind letter: 's' structs and struct arrays, 'c'
// lists and cell arrays, '?' all four. fieldCount is -1 for lists and cell
// arrays. dims needs room for kMaxDims entries. `first` skips the dims record.
int32_t getContainerShape(EngineContext* ctx, ElementRecord* data, int32_t* fieldCount,
                          const ValueDescriptor* descriptor, char kind, int32_t* ndims, int32_t* dims,
                          int32_t* numel, ElementRecord** first);
// The same, for a cell array or struct array read from its dims record in
// constant time (the indexing paths that run once per element use it);
// other containers, and dims that do not fit the container, take the full
// check of getContainerShape.
int32_t getContainerShapeFromDims(EngineContext* ctx, ElementRecord* data, int32_t* fieldCount,
                                  const ValueDescriptor* descriptor, char kind, int32_t* ndims, int32_t* dims,
                                  int32_t* numel, ElementRecord** first);
int32_t getContainerArgument(EngineContext* ctx, int32_t depth, char kind, int32_t* ndims, int32_t* dims,
                             int32_t* numel, int32_t* fieldCount, ElementRecord** first);
int32_t getCellArgument(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                        ElementRecord** first);

// Cell array of [] elements; a null dims pointer means 0-by-0, one dim k
// means k-by-k.
int32_t pushCellArray(EngineContext* ctx, int32_t ndims, const int32_t* dims);

// Copy of element n (from 1) of a list, cell array or struct array (the
// latter as a struct); for a struct, n 1 pushes the struct itself.
int32_t pushContainerElement(EngineContext* ctx, int32_t depth, int32_t n);
int32_t pushStructField(EngineContext* ctx, int32_t depth, int32_t nameId);
int32_t pushStructArrayField(EngineContext* ctx, int32_t nameId, int32_t depth, int32_t n);
int32_t getFieldNameId(EngineContext* ctx, int32_t depth, int32_t n, int32_t* nameId);
int32_t getFieldName(EngineContext* ctx, int32_t n, int32_t* length, int32_t depth, const char** text);

// Replaces the container on top by its elements (a dims record dropped).
int32_t expandList(EngineContext* ctx, int32_t* count);

// Reshapes the top value in storage order; containers go to reshapeContainer.
int32_t reshapeValue(EngineContext* ctx, int32_t ndims, const int32_t* dims);
// Reshapes the container on top; null dims turn it into a list.
int32_t reshapeContainer(EngineContext* ctx, int32_t ndims, const int32_t* dims);
// List or cell array of structs on top -> column struct array.
int32_t listToStructArray(EngineContext* ctx);

int32_t isListOrCellValue(EngineContext* ctx, int32_t depth);
int32_t isStructValue(EngineContext* ctx, int32_t depth);
int32_t isObjectValue(EngineContext* ctx, int32_t depth);

// Source text, its length and the captured-values record (null when absent)
// of an inline function.
int32_t getInlineFunction(EngineContext* ctx, int32_t depth, const char** source, int32_t* length,
                          ElementRecord** captured);

}  // namespace kvx
