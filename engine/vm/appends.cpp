// In-place appends to variables: one element after the last, without
// rebuilding the value.
#include "engine/vm/appends.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/stack.h"
#include "engine/vm/index_assign.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

// Steps n records forward through next(); n = 0 gives r itself. The caller keeps n below the
// number of records that follow r.
const ElementRecord* recordAfter(const ElementRecord* r, int32_t n) {
    for (int32_t k = 0; k < n; ++k) r = r->next();
    return r;
}

// The container directly enclosing the element at `offset` (-1: none).
bool ownerOf(EngineContext* ctx, const VariableReference* ref, int32_t* owner) {
    *owner = -1;
    // Offset 0 is the variable's top record, which nothing encloses, so owner stays -1 and the
    // lookup is skipped.
    if (ref->offset == 0) return true;
    int32_t path[kMaxRecordNesting];
    int32_t count = 0;
    // The last entry that enclosingContainers reports is taken as the nearest container. A failed
    // lookup refuses the append.
    if (enclosingContainers(ctx, ref->block, ref->offset, path, &count) != kOk) return false;
    *owner = count > 0 ? path[count - 1] : -1;
    return true;
}

// Void values and sequence containers are refused as the content of a stored element.
bool isStorableValue(const ValueDescriptor* v) {
    return !(v->flags & kFlagVoid) && !(isContainerFlags(v->flags) && v->third == kContainerSequence);
}

// The dims that x{end+1} or x(end+1) grows a container of these dims to:
// a row (or an empty container) along the row, a column down the column.
bool linearGrowth(int32_t ndims, const int32_t* dims, int32_t numel, int32_t* grown) {
    if (ndims != 2) return false;
    // Examples: 1x3 gives 1x4, 3x1 gives 4x1 and 0x0 gives 1x1. A 1x1 takes the row branch and
    // gives 1x2. A 2x3 matrix, or any ndims other than 2, is refused.
    if (numel == 0 || dims[0] == 1) grown[0] = 1, grown[1] = numel + 1;
    else if (dims[1] == 1) grown[0] = numel + 1, grown[1] = 1;
    else return false;
    return true;
}

// A list at the top of a variable's record takes the value as its new last record.
bool appendToList(EngineContext* ctx, VariableReference* ref, int32_t valueDepth) {
    const ValueDescriptor* v = descriptorAt(ctx, valueDepth);
    const ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    // The list grows by the new record's two header cells plus its payload. Summing in 64 bits
    // keeps the bound check from overflowing int32.
    if (int64_t{e->size} + 2 + v->size > kMaxPlainDoubles) return false;
    // This is the first cell after the list's payload: the two header cells plus size cells past
    // the list's offset. The new last record goes here.
    const int32_t end = ref->offset + 2 + e->size;
    // Here the list record itself is the container that grows. The payload address is fetched
    // again after the resize, not reused from before it.
    if (resizeRecordElement(ctx, ref, ref->offset, end, 0, v->size + 2) != kOk) return false;
    ElementRecord* r = reinterpret_cast<ElementRecord*>(heapPayload(ctx, ref->block) + end);
    *r = ElementRecord{v->flags, v->size, v->third, 0};
    if (v->size > 0) std::memcpy(r->data(), valueData(ctx, valueDepth), static_cast<size_t>(v->size) * 8);
    return true;
}

}  // namespace

bool appendScalarToVector(EngineContext* ctx, VariableReference* ref, int32_t valueDepth) {
    const ValueDescriptor* v = descriptorAt(ctx, valueDepth);
    ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    // Only a real scalar qualifies, appended to a plain record (flags 0) whose third word, the
    // column count, is not negative.
    if (!vm::isRealScalar(v) || e->flags != 0 || e->third < 0) return false;
    const int64_t numel = e->size;
    // Refusing numel >= kMaxPlainDoubles before the resize keeps numel + 1 within the limit and
    // within int32.
    if (numel >= kMaxPlainDoubles) return false;
    // Example: a 1x3 row has size 3, third 3 and rows 1. A 3x1 column has size 3, third 1 and rows
    // 3. With cols 0 the record is empty and rows is 0.
    const int64_t cols = e->third, rows = cols > 0 ? numel / cols : 0;
    // A value with more than one row and more than one column is refused; 2x3 gives rows 2 and
    // cols 3.
    if (numel > 0 && rows != 1 && cols != 1) return false;
    int32_t owner = -1;
    if (!ownerOf(ctx, ref, &owner)) return false;
    // One cell is added after this record's data, with the enclosing container (-1 at the top)
    // passed as the owner.
    if (resizeRecordElement(ctx, ref, owner, ref->offset + 2 + e->size, 0, 1) != kOk) return false;
    e = recordElement(ctx, ref->block, ref->offset);
    std::memcpy(e->data() + numel, valueData(ctx, valueDepth), 8);
    e->size = static_cast<int32_t>(numel + 1);
    // The new column count: empty gives 1 (a 1x1), a row of 3 gives 4, and a column keeps 1. A 1x1
    // has rows 1, so it becomes a 1x2 row, as in linearGrowth.
    e->third = numel == 0 ? 1 : rows == 1 ? static_cast<int32_t>(cols + 1) : 1;
    return true;
}

bool appendContainerElement(EngineContext* ctx, VariableReference* ref, int32_t valueDepth, int32_t fieldId,
                            int32_t ndims, const int32_t* dims) {
    const ValueDescriptor* v = descriptorAt(ctx, valueDepth);
    if (!isStorableValue(v)) return false;
    ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    if (!isContainerFlags(e->flags)) return false;
    const int32_t subtype = e->third;
    // A field id asks for a struct array. Without one, only a cell array or a list qualifies.
    if (fieldId != 0 ? subtype != kContainerStructArray : subtype != kContainerCell && subtype != kContainerList)
        return false;
    const ValueDescriptor d{e->flags, e->size, e->third};
    ElementRecord* data = reinterpret_cast<ElementRecord*>(e->data());
    int32_t oldNdims = 0, numel = 0, fieldCount = 0;
    int32_t oldDims[kMaxDims];
    ElementRecord* first = nullptr;
    // Reads the container's dims record, which gives its dims, element count, struct field count
    // and the first element record after the dims record.
    if (getContainerShapeFromDims(ctx, data, &fieldCount, &d, '?', &oldNdims, oldDims, &numel, &first) != kOk)
        return false;
    // A list counts as a 1xN row here (0x0 when empty), so ndims 0 grows it along the row.
    if (subtype == kContainerList) {
        oldNdims = 2;
        oldDims[0] = numel > 0 ? 1 : 0;
        oldDims[1] = numel;
    }
    int32_t linear[2];
    if (ndims == 0) {
        // One more element along a row or column: every element keeps its place.
        if (!linearGrowth(oldNdims, oldDims, numel, linear)) return false;
        ndims = 2;
        dims = linear;
    } else {
        int64_t newNumel = 1;
        for (int32_t i = 0; i < ndims; ++i) newNumel *= dims[i];
        // Explicit dims must hold exactly one more element, e.g. 1x3 to 1x4 (4 = 3 + 1), and
        // growthKeepsPositions must accept them.
        if (newNumel != int64_t{numel} + 1 || !growthKeepsPositions(oldNdims, oldDims, ndims, dims)) return false;
    }
    // A list only grows as a 1xN row, and appendToList adds it as a new last record.
    if (subtype == kContainerList) return ndims == 2 && dims[0] == 1 && appendToList(ctx, ref, valueDepth);
    // A struct array's new element takes the field names of the first one.
    int32_t records = 1, field = 0;
    if (subtype == kContainerStructArray) {
        // An empty struct array has no first element to take field names from.
        if (numel == 0) return false;
        records = fieldCount;
        while (field < fieldCount && recordAfter(first, field)->nameId != fieldId) ++field;
        // field is the position of fieldId among the first element's field records. An unknown
        // field refuses the append.
        if (field == fieldCount) return false;
    }
    // A struct array's dims record carries the field count as one extra value.
    const int32_t k = subtype == kContainerStructArray ? ndims + 1 : ndims;
    const int32_t oldK = subtype == kContainerStructArray ? oldNdims + 1 : oldNdims;
    // Cells are only added at the container's end, so the dims record must keep its size in cells.
    // Growth needing a longer dims record is refused.
    if (dimsRecordCells(k) != dimsRecordCells(oldK)) return false;
    // Each new record needs a two-cell header, plus the value's payload. A struct of 3 fields with
    // a 1-cell value needs 2*3 + 1 = 7 cells.
    const int64_t cells = 2 * int64_t{records} + v->size;
    if (int64_t{e->size} + cells > kMaxPlainDoubles) return false;
    const int32_t end = ref->offset + 2 + e->size;
    if (resizeRecordElement(ctx, ref, ref->offset, end, 0, static_cast<int32_t>(cells)) != kOk) return false;
    e = recordElement(ctx, ref->block, ref->offset);
    int32_t values[kMaxDims + 1];
    // The new dims, followed by the field count for a struct array, overwrite the dims record in
    // place.
    std::memcpy(values, dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    if (subtype == kContainerStructArray) values[ndims] = fieldCount;
    writeDimsRecord(e->data(), k, values);
    // The first element is found again after the resize; its field records name the new element's
    // fields.
    first = reinterpret_cast<ElementRecord*>(e->data())->next();
    uint64_t* at = heapPayload(ctx, ref->block) + end;
    // A struct array gets one record per field, in the first element's order: the chosen field
    // holds the value and the others are empty. A cell array has records 1 and field 0, so its one
    // record holds the value.
    for (int32_t f = 0; f < records; ++f) {
        const int32_t name = subtype == kContainerStructArray ? recordAfter(first, f)->nameId : 0;
        ElementRecord* r = reinterpret_cast<ElementRecord*>(at);
        if (f != field) {
            *r = ElementRecord{0, 0, 0, name};
            at += 2;
            continue;
        }
        *r = ElementRecord{v->flags, v->size, v->third, name};
        if (v->size > 0) std::memcpy(r->data(), valueData(ctx, valueDepth), static_cast<size_t>(v->size) * 8);
        at += 2 + v->size;
    }
    return true;
}

int32_t matchAppendSequence(const uint16_t* code, AppendKind* kind, int32_t* fieldId) {
    // end of the one subscript of the reference on top, then + 1.
    // Compared word by word: no word past a mismatch is read.
    static constexpr uint16_t kEndPlusOne[6] = {kOpGetexprend, 0, 1, 1, kOpPush1, kOpPlus};
    if (code[0] != kEndPlusOne[0]) return 0;  // its three operands follow it
    if (std::memcmp(code + 1, kEndPlusOne + 1, 3 * sizeof kEndPlusOne[0]) != 0) return 0;
    if (code[4] != kEndPlusOne[4] || code[5] != kEndPlusOne[5]) return 0;
    const uint16_t* at = code + 6;
    *fieldId = 0;
    int32_t length = 0;
    // Each store form must carry operand words 1 and 0. The struct form adds a fourth word, the
    // field id, read as signed 16 bits.
    if (at[0] == kOpSetvarindfromref && at[1] == 1 && at[2] == 0) {
        *kind = AppendKind::kArray;
        length = 3;
    } else if (at[0] == kOpExtractlistel && at[1] == 1 && at[2] == 0) {
        *kind = AppendKind::kListOrCell;
        length = 3;
    } else if (at[0] == kOpExtractstructarrayel && at[1] == 1 && at[2] == 0) {
        *kind = AppendKind::kStructField;
        *fieldId = static_cast<int16_t>(at[3]);
        length = 4;
    } else {
        return 0;
    }
    // setvarfromref must follow. The count covers every word, e.g. 6 + 3 + 1 = 10 for a(end+1) = x
    // and 6 + 4 + 1 = 11 for s(end+1).f = x.
    return at[length] == kOpSetvarfromref ? 6 + length + 1 : 0;
}

namespace {

// The matched append on what `ref` designates, the value at `valueDepth`.
bool appendToReference(EngineContext* ctx, VariableReference* ref, AppendKind kind, int32_t fieldId,
                       int32_t valueDepth) {
    if (ref->created || !isStorableValue(descriptorAt(ctx, valueDepth))) return false;
    const ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    // kArray goes to appendScalarToVector, which checks the value and the record itself.
    if (kind == AppendKind::kArray) return appendScalarToVector(ctx, ref, valueDepth);
    if (kind == AppendKind::kListOrCell && isContainerFlags(e->flags) && e->third == kContainerList)
        return appendToList(ctx, ref, valueDepth);  // x{end+1} on a list is always its new last record
    // x{end+1} otherwise needs a cell array, and s(end+1).f needs a struct array. ndims 0 grows
    // them by one along the row or column.
    if (isContainerFlags(e->flags) &&
        e->third == (kind == AppendKind::kListOrCell ? kContainerCell : kContainerStructArray))
        return appendContainerElement(ctx, ref, valueDepth, fieldId, 0, nullptr);
    return false;
}

}  // namespace

bool appendThroughReference(EngineContext* ctx, AppendKind kind, int32_t fieldId) {
    // The fresh reference must be on top at depth 0, with the value beneath it at depth 1.
    if (ctx->descTop < 6 || !isVariableReference(descriptorAt(ctx, 0))) return false;
    if (!appendToReference(ctx, referenceAt(ctx, 0), kind, fieldId, 1)) return false;
    vm::popValues(ctx, 2);
    return true;
}

bool appendToVariable(EngineContext* ctx, int32_t slotPosition, int32_t variable, AppendKind kind, int32_t fieldId) {
    if (ctx->descTop < 3 || slotPosition < 0 || slotPosition >= ctx->descTop) return false;
    const int32_t block = ctx->descriptorWords()[slotPosition];
    // A slot word that is not positive holds no record. A record flagged as a link is refused.
    if (block <= 0 || (recordElement(ctx, block, 0)->flags & kFlagLink)) return false;
    // A local reference designates the variable's whole record (offset 0), so no reference value
    // has to be pushed.
    VariableReference ref{1, kReferenceKind, slotPosition, block, 0, 0, variable, 0};
    if (!appendToReference(ctx, &ref, kind, fieldId, 0)) return false;
    vm::popTop(ctx);
    return true;
}

}  // namespace kvx
