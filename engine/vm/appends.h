// Appending one element after the last element of a variable's array or
// container, in place: a(end+1) = x, c{end+1} = x and s(end+1).f = x. The
// record grows inside its heap block (whose spare room grows geometrically,
// see resizeRecordElement), so that building a value one element at a time
// costs constant time per element on average. Each function leaves
// everything unchanged and answers false when its case does not apply; the
// general stores then run as usual.
#pragma once
#include <cstdint>

#include "engine/vm/varref.h"

namespace kvx {

// The real plain row, column or empty matrix that the reference designates
// grows by one element holding the real scalar at `valueDepth` (a row or
// an empty matrix along the row, a column down the column). Pops nothing.
bool appendScalarToVector(EngineContext* ctx, VariableReference* ref, int32_t valueDepth);

// The list or cell array (fieldId 0) or struct array that the reference
// designates grows to `dims`, which must add exactly one element after the
// last and keep every element's place (ndims 0: by one element along its
// row or column, as x{end+1} grows it); the new element holds the value at
// `valueDepth` (a struct array's element in field fieldId, its other fields
// []). Pops nothing.
bool appendContainerElement(EngineContext* ctx, VariableReference* ref, int32_t valueDepth, int32_t fieldId,
                            int32_t ndims, const int32_t* dims);

// The statements a(end+1) = x, c{end+1} = x and s(end+1).f = x compile to
// pushvarrefset followed by a fixed sequence (`end`, +1, the navigation or
// indexed store, setvarfromref). Given the code after pushvarrefset, the
// sequence's length in words (0: no such sequence), its kind and field.
enum class AppendKind { kArray, kListOrCell, kStructField };
int32_t matchAppendSequence(const uint16_t* code, AppendKind* kind, int32_t* fieldId);

// Runs a matched sequence in one step with the fresh reference on top and
// the value below it: both are popped on success.
bool appendThroughReference(EngineContext* ctx, AppendKind kind, int32_t fieldId);

// The same on the variable whose slot is the descriptor word at
// `slotPosition` (which must hold the variable's own record, no global's
// link), with the value on top: popped on success. No reference is made.
bool appendToVariable(EngineContext* ctx, int32_t slotPosition, int32_t variable, AppendKind kind, int32_t fieldId);

}  // namespace kvx
