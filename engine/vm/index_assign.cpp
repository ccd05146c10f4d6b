// Stores through variable references: record edits in the variable heap,
// container growth, and the setvarfromref / setvarindfromref opcodes.
#include "engine/vm/index_assign.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/record_index.h"
#include "engine/context/sizes.h"
#include "engine/services/function_entries.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/appends.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

// Returns the tail of a variable block beyond `keep` cells to the heap.
void releaseBlockTail(EngineContext* ctx, int32_t block, int32_t keep) {
    // Example: a block of 10 cells with keep 6. The header's size field becomes 6, payload cell 6
    // becomes the header of a free block of 10 - 6 - 1 = 3 cells, and that block is handed to
    // freeHeapBlock at index block + 7.
    const int32_t cells = heapBlockCells(ctx, block);
    // Nothing to give back when the block is already no larger than keep.
    if (keep >= cells) return;
    uint32_t* header = heapHeader(ctx, block);
    *header = (*header & ~kHeapSizeMask) | static_cast<uint32_t>(keep);
    uint32_t* tail = reinterpret_cast<uint32_t*>(heapPayload(ctx, block) + keep);
    tail[0] = static_cast<uint32_t>(cells - keep - 1);  // a free block's header
    tail[1] = 0;
    // Freed through the heap, so that its searches see the new block.
    freeHeapBlock(ctx, block + keep + 1);
}

// The innermost container holding the element at offset, or -1 when offset is 0, the record's
// root, whose path is empty.
int32_t parentOf(EngineContext* ctx, int32_t block, int32_t offset, int32_t* parent) {
    int32_t path[kMaxRecordNesting];
    int32_t count = 0;
    if (int32_t st = enclosingContainers(ctx, block, offset, path, &count)) return st;
    *parent = count > 0 ? path[count - 1] : -1;
    return kOk;
}

// Decides whether an indexed store is a deletion. Plain matrices, lists and sequences are empty
// when size is 0. Cell and struct arrays multiply the dims values of their dims record; a struct
// array's last value is its field count and is left out. Example: a 2-by-0 cell gives numel 0; a
// 1-by-3 struct array with 2 fields reads 3 values, multiplies the first two and gets 3.
bool isEmptyValue(const ValueDescriptor* d, const uint64_t* data) {
    if (isPlainMatrixFlags(d->flags)) return d->size == 0;
    if (isContainerFlags(d->flags)) {
        if (d->third == kContainerList || d->third == kContainerSequence) return d->size == 0;
        if (d->third == kContainerCell || d->third == kContainerStructArray) {
            const ElementRecord* r = reinterpret_cast<const ElementRecord*>(data);
            const int32_t* words = reinterpret_cast<const int32_t*>(r->data());
            int64_t numel = 1;
            const int32_t k = words[3] - (d->third == kContainerStructArray ? 1 : 0);
            for (int32_t i = 0; i < k; ++i) numel *= words[4 + i];
            return numel == 0;
        }
        // Every other container subtype, a scalar struct among them, counts as not empty.
        return false;
    }
    // A typed array whose layout cannot be described counts as not empty.
    if (isTypedArray(*d)) {
        ArrayTarget t;
        return describeArray(d->flags, d->size, d->third, const_cast<uint64_t*>(data), &t) == kOk && t.numel == 0;
    }
    return false;
}

// Shape of a container record: list 1-by-n (0-by-0 empty), struct 1-by-1.
int32_t containerShape(EngineContext* ctx, ElementRecord* e, int32_t* ndims, int32_t* dims, int32_t* numel,
                       int32_t* fieldCount, ElementRecord** first) {
    // Reads the shape of a record element rather than of a stack value; the dims count is raised
    // to at least 2 so callers can index dims[0] and dims[1].
    const ValueDescriptor d{e->flags, e->size, e->third};
    if (int32_t st = getContainerShapeFromDims(ctx, reinterpret_cast<ElementRecord*>(e->data()), fieldCount, &d, '?',
                                               ndims, dims, numel, first))
        return st;
    if (*ndims < 2) *ndims = 2;
    return kOk;
}

// Number of elements a container value gives a cell store.
int32_t valueElementCount(EngineContext* ctx, int32_t depth, int32_t* count) {
    // Only the element count is kept; the dims and field data are discarded.
    int32_t ndims = 0, numel = 0, fc = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (int32_t st = getContainerArgument(ctx, depth, '?', &ndims, dims, &numel, &fc, &first)) return st;
    *count = numel;
    return kOk;
}

}  // namespace

// A non-negative slotPosition is a descriptor-word index, a frame slot. A negative one encodes a
// function entry in the code area: -1 is entry 0, -2 is entry 1, and its word2 is the slot. The
// slot holds the variable's heap block, which resizeRecordElement rewrites when the record moves.
int32_t* referenceSlot(EngineContext* ctx, const VariableReference* ref) {
    if (ref->slotPosition >= 0) return ctx->descriptorWords() + ref->slotPosition;
    FunctionEntry* entries = reinterpret_cast<FunctionEntry*>(ctx->code());
    return &entries[-ref->slotPosition - 1].word2;
}

// Walks down from the root element at offset 0. Each element spans 2 header cells plus size data
// cells, and a container's children lie back to back in its data. Example: root size 10, child A
// at 2 with size 3 (covering 2..6), child B at 7. Target 9 lies in B, so 0 is pushed and the walk
// continues from 7. kIllegal results when offset is not the start of an element reached this way,
// or when nesting is deeper than kMaxRecordNesting.
int32_t enclosingContainers(EngineContext* ctx, int32_t block, int32_t offset, int32_t* path, int32_t* count) {
    *count = 0;
    int32_t current = 0;
    while (current != offset) {
        const ElementRecord* r = recordElement(ctx, block, current);
        if (!isContainerFlags(r->flags) || *count >= kMaxRecordNesting) return kIllegal;
        path[(*count)++] = current;
        int32_t child = current + 2;
        const int32_t end = current + 2 + r->size;
        int32_t next = -1;
        while (child < end) {
            const int32_t span = recordElement(ctx, block, child)->size + 2;
            if (offset >= child && offset < child + span) {
                next = child;
                break;
            }
            child += span;
        }
        if (next < 0) return kIllegal;
        current = next;
    }
    return kOk;
}

// Replaces removeCells cells at cell position at with room for insertCells cells, which are left
// unwritten for the caller. It then changes the size of owner and of every container enclosing it
// by the difference. The check keeps the root's total, its size plus 2 header cells after the
// edit, within INT32_MAX, so every smaller size word fits as well.
int32_t resizeRecordElement(EngineContext* ctx, VariableReference* ref, int32_t owner, int32_t at, int32_t removeCells,
                            int32_t insertCells) {
    // Every size word of the record holds at most 2^31 - 1 cells; the
    // largest, the record's own, takes its header cells too.
    int64_t grownTotal = 0;
    const int32_t delta = insertCells - removeCells;
    if (!addSizes(int64_t{recordElement(ctx, ref->block, 0)->size} + 2, int64_t{insertCells} - removeCells,
                  INT32_MAX, &grownTotal))
        return kObjTooLarge;
    // recordsEdited is told of the edit before any cell moves.
    recordsEdited(ctx, ref->block, at, removeCells, delta);
    int32_t path[kMaxRecordNesting];
    int32_t count = 0;
    // With owner -1 no size word is adjusted; otherwise the owner joins its ancestors in the path
    // so its own size changes too.
    if (owner >= 0) {
        if (int32_t st = enclosingContainers(ctx, ref->block, owner, path, &count)) return st;
        path[count++] = owner;
    }
    // The record's cell count before the edit, recovered from the checked sum.
    const int32_t total = static_cast<int32_t>(grownTotal - delta);
    const int32_t tail = total - at - removeCells;
    const int32_t capacity = heapBlockCells(ctx, ref->block);
    // Growth that the block cannot hold first tries to extend in place. When room already
    // suffices, or the extension succeeds, growth falls through to the in-place memmove below.
    if (delta > 0 && capacity < total + delta &&
        !extendHeapBlock(ctx, ref->block, total + delta, grownBlockCells(capacity, total + delta))) {
        // The record moves: to a block with spare room when it grows by a
        // small step, so that appends stay constant time on average.
        int32_t moved = 0;
        const int32_t roomy = grownBlockCells(capacity, total + delta);
        // When the roomy size equals the exact need, or a block of that size cannot be had, a
        // block of exactly total + delta cells is taken; only that failure is returned.
        if (roomy == total + delta || allocateHeapBlock(ctx, roomy, true, &moved) != kOk) {
            if (int32_t st = allocateHeapBlock(ctx, total + delta, true, &moved)) return st;
        }
        uint64_t* from = heapPayload(ctx, ref->block);
        uint64_t* to = heapPayload(ctx, moved);
        // The head is copied up to at, and the tail goes after the gap of insertCells.
        std::memcpy(to, from, static_cast<size_t>(at) * 8);
        std::memcpy(to + at + insertCells, from + at + removeCells, static_cast<size_t>(tail) * 8);
        freeHeapBlock(ctx, ref->block);
        *referenceSlot(ctx, ref) = moved;
        ref->block = moved;
    } else if (delta != 0) {
        uint64_t* p = heapPayload(ctx, ref->block);
        std::memmove(p + at + insertCells, p + at + removeCells, static_cast<size_t>(tail) * 8);
        if (delta < 0) releaseBlockTail(ctx, ref->block, total + delta);
    }
    // Example: removing 3 cells inside a list nested in the root subtracts 3 from both the root's
    // size and the list's size.
    for (int32_t i = 0; i < count; ++i) recordElement(ctx, ref->block, path[i])->size += delta;
    return kOk;
}

// Overwrites the element at offset with the value at stack depth: its data is resized from the old
// size to the value's size, then the flags, size, third word and data are copied. nameId is not
// written, so a field keeps its name.
int32_t replaceRecordElement(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    int32_t parent = -1;
    if (int32_t st = parentOf(ctx, ref->block, offset, &parent)) return st;
    const int32_t old = recordElement(ctx, ref->block, offset)->size;
    if (int32_t st = resizeRecordElement(ctx, ref, parent, offset + 2, old, d->size)) return st;
    ElementRecord* e = recordElement(ctx, ref->block, offset);
    e->flags = d->flags;
    e->size = d->size;
    e->third = d->third;
    if (d->size > 0) std::memcpy(e->data(), valueData(ctx, depth), static_cast<size_t>(d->size) * 8);
    return kOk;
}

// Grows the container on top of the stack to the given dims, keeping the elements whose subscripts
// fit the old dims and giving new positions empty records. Only list, cell, struct and
// struct-array subtypes are accepted. The grown container takes the old one's place.
int32_t growContainer(EngineContext* ctx, int32_t ndims, const int32_t* dims) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isContainerFlags(d->flags) || d->third < kContainerList || d->third > kContainerStructArray) return kWrongType;
    int32_t oldNdims = 0, numel = 0, fieldCount = 0;
    int32_t oldDims[kMaxDims];
    ElementRecord* first = nullptr;
    if (int32_t st = getContainerArgument(ctx, 0, '?', &oldNdims, oldDims, &numel, &fieldCount, &first)) return st;
    if (oldNdims < 2) oldNdims = 2;
    const int32_t subtype = d->third;
    const bool structs = subtype == kContainerStruct || subtype == kContainerStructArray;
    const int32_t records = structs ? fieldCount : 1;
    int64_t newNumel = 1;
    for (int32_t i = 0; i < ndims; ++i) newNumel *= dims[i];
    // The new element count is bounded before any cell count is derived from it.
    if (newNumel > kMaxIntegerElements) return kDataOverflow;
    // Pushes an array holding, for each element, its cell offset within the container's data; it
    // is read just after its typed header.
    if (int32_t st = makeElementOffsetArray(ctx, 0, false)) return st;
    // [container][offsets]: the names of the fields come from element 0.
    const uint64_t* base = valueData(ctx, 1);
    const int32_t* offsets = static_cast<const int32_t*>(
        static_cast<void*>(valueData(ctx, 0) + typedHeaderCells(reinterpret_cast<TypedArrayHeader*>(valueData(ctx, 0))->ndims)));
    const ElementRecord* names = first;
    // An element is records consecutive records: one per field for structs, one otherwise.
    auto spanOf = [&](int64_t e) {
        const ElementRecord* r = reinterpret_cast<const ElementRecord*>(base + offsets[e]);
        int64_t cells = 0;
        for (int32_t f = 0; f < records; ++f, r = r->next()) cells += r->size + 2;
        return cells;
    };
    // Decodes e with dims[1] varying fastest, then dims[0], then the higher dims. Example: dims
    // 2-by-3, e = 4: subs[1] = 4 % 3 = 1, then subs[0] = 1 % 2 = 1. The result is -1 when any
    // subscript lies beyond the old extent, an old extent of 1 standing for missing dims.
    auto oldIndex = [&](int64_t e) -> int64_t {
        // The new element's subscripts, in the old dims when they fit.
        int32_t subs[kMaxDims];
        int64_t rest = e;
        const int64_t d1 = ndims >= 2 ? dims[1] : 1;
        subs[1] = static_cast<int32_t>(rest % d1);
        rest /= d1;
        subs[0] = static_cast<int32_t>(rest % dims[0]);
        rest /= dims[0];
        for (int32_t i = 2; i < ndims; ++i) {
            subs[i] = static_cast<int32_t>(rest % dims[i]);
            rest /= dims[i];
        }
        for (int32_t i = 0; i < ndims; ++i) {
            const int32_t extent = i < oldNdims ? oldDims[i] : 1;
            if (subs[i] >= extent) return -1;
        }
        return subscriptsToLinearIndex(ndims, subs, oldNdims, oldDims);
    };
    int64_t cells = 0;
    for (int64_t e = 0; e < newNumel; ++e) {
        const int64_t old = oldIndex(e);
        // A new position costs 2 cells per record, an empty header each.
        cells += old >= 0 && old < numel ? spanOf(old) : 2 * int64_t{records};
    }
    // A scalar struct grown to any dims is stored as a struct array.
    int32_t newSubtype = subtype == kContainerStruct ? kContainerStructArray : subtype;
    // A list is a row: grown to any other shape it becomes a cell array.
    if (subtype == kContainerList && (ndims != 2 || dims[0] != 1)) newSubtype = kContainerCell;
    int32_t values[kMaxDims + 1];
    std::memcpy(values, dims, sizeof(int32_t) * ndims);
    int32_t k = ndims;
    // Cell and struct-array data begin with a dims record; a struct array's record carries the
    // field count as its last value.
    if (structs) values[k++] = fieldCount;
    const bool withDims = newSubtype == kContainerCell || newSubtype == kContainerStructArray;
    if (withDims) cells += dimsRecordCells(k);
    uint64_t* at = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, newSubtype, &at)) return st;
    // After the push, the old container and its offsets sit one position deeper, so both pointers
    // are taken again.
    base = valueData(ctx, 2);
    offsets = static_cast<const int32_t*>(
        static_cast<void*>(valueData(ctx, 1) + typedHeaderCells(reinterpret_cast<TypedArrayHeader*>(valueData(ctx, 1))->ndims)));
    if (withDims) at = writeDimsRecord(at, k, values);
    for (int64_t e = 0; e < newNumel; ++e) {
        const int64_t old = oldIndex(e);
        if (old >= 0 && old < numel) {
            const int64_t span = spanOf(old);
            std::memcpy(at, base + offsets[old], static_cast<size_t>(span) * 8);
            at += span;
            continue;
        }
        const ElementRecord* name = names;
        for (int32_t f = 0; f < records; ++f) {
            ElementRecord* r = reinterpret_cast<ElementRecord*>(at);
            *r = ElementRecord{0, 0, 0, structs && numel > 0 ? name->nameId : 0};
            if (structs && numel > 0) name = name->next();
            at += 2;
        }
    }
    return dropValues(ctx, 1, 2);
}

// Works on a stack copy: the copy is grown, then written back over the record element, and the
// copy is popped whether or not the steps succeeded.
int32_t growContainerInVariable(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t ndims,
                                const int32_t* dims) {
    if (int32_t st = pushValueFromRecord(ctx, recordElement(ctx, ref->block, offset))) return st;
    int32_t st = growContainer(ctx, ndims, dims);
    if (st == kOk) st = replaceRecordElement(ctx, ref, offset, 0);
    popValue(ctx);
    return st;
}

// Builds a copy of a struct array with an empty record named nameId appended to every element,
// then writes it over the element. Any other subtype gives kWrongType.
int32_t addStructArrayField(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t nameId) {
    ElementRecord* e = recordElement(ctx, ref->block, offset);
    int32_t ndims = 0, numel = 0, fieldCount = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (int32_t st = containerShape(ctx, e, &ndims, dims, &numel, &fieldCount, &first)) return st;
    if (e->third != kContainerStructArray) return kWrongType;
    // One more dims value and one more record (2 cells) per element.
    const int64_t cells =
        int64_t{e->size} - dimsRecordCells(ndims + 1) + dimsRecordCells(ndims + 2) + 2 * int64_t{numel};
    uint64_t* at = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, kContainerStructArray, &at)) return st;
    e = recordElement(ctx, ref->block, offset);
    if (int32_t st = containerShape(ctx, e, &ndims, dims, &numel, &fieldCount, &first)) return st;
    int32_t values[kMaxDims + 1];
    std::memcpy(values, dims, sizeof(int32_t) * ndims);
    // The dims record's last value is the field count, now one more.
    values[ndims] = fieldCount + 1;
    at = writeDimsRecord(at, ndims + 1, values);
    const ElementRecord* r = first;
    for (int32_t i = 0; i < numel; ++i) {
        for (int32_t f = 0; f < fieldCount; ++f, r = r->next()) {
            std::memcpy(at, r, static_cast<size_t>(r->size + 2) * 8);
            at += r->size + 2;
        }
        *reinterpret_cast<ElementRecord*>(at) = ElementRecord{0, 0, 0, nameId};
        at += 2;
    }
    int32_t st = replaceRecordElement(ctx, ref, offset, 0);
    popValue(ctx);
    return st;
}

// Appends an empty list record named nameId after the last child of the container at offset.
// Passing offset as owner makes the container's own size grow by 2 along with its ancestors. The
// new record's offset is returned in field.
int32_t insertFieldRecord(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t nameId,
                          int32_t* field) {
    const int32_t end = offset + 2 + recordElement(ctx, ref->block, offset)->size;
    if (int32_t st = resizeRecordElement(ctx, ref, offset, end, 0, 2)) return st;
    *recordElement(ctx, ref->block, end) = ElementRecord{kFlagContainer, 0, kContainerList, nameId};
    *field = end;
    return kOk;
}

// --- stores ---------------------------------------------------------------------

namespace {

// Raises a failed store's code with the variable's name where the message
// names it.
int32_t failNamed(EngineContext* ctx, int32_t code, const VariableReference* ref) {
    // Only these codes have messages that name a variable; any other code is returned unraised.
    if (code == kIndexOutOfRange || code == kIncompAsgnSize || code == kWrongVarType || code == kWrongNumInd ||
        code == kBadIndexType || code == kNonIntegerIndex || code == kIncompSizeSel)
        raiseErrorByCode(ctx, code, ref->variable, 0, -1, nullptr);
    return code;
}

// Element-wise deletion inside a numeric record element.
int32_t deleteFromArray(EngineContext* ctx, VariableReference* ref, int32_t offset, const ArrayTarget& t,
                        const DeletionPlan& plan) {
    // Compacts the kept elements of a numeric, char or logical element in place and rewrites its
    // layout. A double result with at most 2 dims, or with nothing kept, becomes a plain matrix
    // with no typed header. A complex result loses its imaginary part when nothing is kept.
    ElementRecord* e = recordElement(ctx, ref->block, offset);
    const int32_t bytes = t.elementBytes;
    const bool isDouble = isDoubleCode(t.code);
    const bool empty = plan.kept == 0;
    const bool plain = isDouble && (empty || plan.ndims <= 2);
    const bool cplx = t.im != nullptr && !empty;
    int32_t code = t.code;
    if (empty && isComplexCode(code)) code = code == kCodeDoubleComplex ? kCodeDouble : kCodeSingle;
    if (isDouble) code = cplx ? kCodeDoubleComplex : kCodeDouble;
    const int32_t headerCells = plain ? 0 : typedHeaderCells(plan.ndims);
    unsigned char* dst = reinterpret_cast<unsigned char*>(e->data() + headerCells);
    const unsigned char* srcRe = static_cast<const unsigned char*>(t.re);
    forEachKeptElement(plan, [&](int64_t from, int64_t to) {
        std::memmove(dst + to * bytes, srcRe + from * bytes, static_cast<size_t>(bytes));
    });
    // The imaginary parts follow the kept real parts directly, kept times the element size bytes
    // in.
    if (cplx) {
        unsigned char* dstIm = dst + plan.kept * bytes;
        const unsigned char* srcIm = static_cast<const unsigned char*>(t.im);
        forEachKeptElement(plan, [&](int64_t from, int64_t to) {
            std::memmove(dstIm + to * bytes, srcIm + from * bytes, static_cast<size_t>(bytes));
        });
    }
    int32_t newSize = 0;
    // Example: a real 3-by-4 plain matrix losing one column becomes size 9 with third word 3. An
    // empty result is 0-by-0 with size 0.
    if (plain) {
        const int32_t rows = empty ? 0 : plan.dims[0], cols = empty ? 0 : plan.dims[1];
        newSize = static_cast<int32_t>(int64_t{rows} * cols * (cplx ? 2 : 1));
        e->flags = cplx ? kFlagComplex : 0;
        e->third = cols;
    } else {
        int32_t nd = plan.ndims;
        int32_t dims[kMaxDims];
        std::memcpy(dims, plan.dims, sizeof(int32_t) * nd);
        if (empty) {
            nd = 2;
            dims[0] = dims[1] = 0;
        }
        const int64_t dataCells = elementDataCells(code, plan.kept);
        newSize = static_cast<int32_t>(typedHeaderCells(nd) + dataCells);
        // Zero the padding after the last element, then write the header.
        unsigned char* end = dst + plan.kept * bytes * (cplx ? 2 : 1);
        unsigned char* limit = reinterpret_cast<unsigned char*>(e->data() + newSize);
        // The cells past the last element, up to the new size, are zeroed so the record holds no
        // stale bytes.
        if (end < limit) std::memset(end, 0, static_cast<size_t>(limit - end));
        TypedArrayHeader* h = reinterpret_cast<TypedArrayHeader*>(e->data());
        std::memset(h, 0, static_cast<size_t>(typedHeaderCells(nd)) * 8);
        h->code = code;
        h->ndims = nd;
        std::memcpy(h->dims(), dims, sizeof(int32_t) * nd);
        e->flags = kFlagBlock;
    }
    const int32_t old = e->size;
    int32_t parent = -1;
    if (int32_t st = parentOf(ctx, ref->block, offset, &parent)) return st;
    // The record shrinks by cutting old - newSize cells right after the new data. The size word is
    // then set here, because the ancestors were adjusted through the parent and not through this
    // element.
    if (int32_t st = resizeRecordElement(ctx, ref, parent, offset + 2 + newSize, old - newSize, 0)) return st;
    recordElement(ctx, ref->block, offset)->size = newSize;
    return kOk;
}

// Deletes elements of a container record element: [value][ref][subs].
int32_t deleteFromContainer(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t n, uint32_t mask) {
    // Deletes the selected elements of a list, cell, struct or struct array and writes the rebuilt
    // container over the element. A selection that deletes nothing returns at once with nothing
    // changed.
    ElementRecord* e = recordElement(ctx, ref->block, offset);
    int32_t ndims = 0, numel = 0, fieldCount = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (int32_t st = containerShape(ctx, e, &ndims, dims, &numel, &fieldCount, &first)) return st;
    const int32_t subtype = e->third;
    DeletionPlan plan;
    if (int32_t st = prepareDeletion(ctx, ndims, dims, n, mask, &plan)) return st;
    if (!plan.deletes) return kOk;
    // Kept positions, noted before anything is pushed over the plan's scratch.
    int32_t* kept = nullptr;
    const int64_t keptCount = plan.kept;
    // The plan's list lies at the far end of the free space: what is
    // pushed below must not reach it.
    if (freeDataCells(ctx) < 2 * (int64_t{e->size} + numel) + 64 + plan.deletedCount) return kDataOverflow;
    {
        int32_t nd = plan.ndims;
        int32_t newDims[kMaxDims];
        std::memcpy(newDims, plan.dims, sizeof(int32_t) * nd);
        if (int32_t st = pushValueFromRecord(ctx, e)) return st;
        if (int32_t st = makeElementOffsetArray(ctx, 0, false)) return st;
        ArrayTarget offs;
        describeStackArray(ctx, 0, &offs);
        const int32_t* all = static_cast<const int32_t*>(offs.re);
        // A cell left with no elements becomes a new 0-by-0 cell array, not a rebuild.
        if (keptCount == 0 && subtype == kContainerCell) {
            popValue(ctx);
            popValue(ctx);
            const int32_t zero[2] = {0, 0};
            if (int32_t st = pushCellArray(ctx, 2, zero)) return st;
        } else {
            // A list with elements left stays a 1-by-kept row whatever dims the plan gave.
            if (subtype == kContainerList && keptCount > 0) {
                nd = 2;
                newDims[0] = 1;
                newDims[1] = static_cast<int32_t>(keptCount);
            }
            if (int32_t st = pushIntegerArray(ctx, nd, newDims, 4, 0, reinterpret_cast<void**>(&kept))) return st;
            // The kept positions take the offsets of the elements they keep, and the container is
            // rebuilt from exactly those offsets.
            forEachKeptElement(plan, [&](int64_t from, int64_t to) { kept[to] = all[from]; });
            dropValues(ctx, 1, 1);
            const bool structs = subtype == kContainerStruct || subtype == kContainerStructArray;
            if (int32_t st = rebuildContainerFromOffsets(1, structs ? fieldCount : -1, ctx, subtype == kContainerList))
                return st;
            dropValues(ctx, 1, 1);
        }
    }
    const int32_t st = replaceRecordElement(ctx, ref, offset, 0);
    popValue(ctx);
    return st;
}

// Stores container elements: [value][ref][subs] with E a list or cell.
int32_t storeIntoContainer(EngineContext* ctx, VariableReference* ref, int32_t offset, int32_t n, uint32_t mask,
                           int32_t nv) {
    // Stores a list or cell value's elements into selected positions of a list or cell element. A
    // value with more than one element must match the selection's count; one element is spread
    // over every selected position. A selection reaching beyond the dims grows the container
    // first.
    ElementRecord* e = recordElement(ctx, ref->block, offset);
    int32_t ndims = 0, numel = 0, fieldCount = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (int32_t st = containerShape(ctx, e, &ndims, dims, &numel, &fieldCount, &first)) return st;
    const int32_t valueDepth = nv + 1;
    int32_t c = 0;
    if (int32_t st = valueElementCount(ctx, valueDepth, &c)) return st;
    SubscriptSelection sel;
    if (int32_t st = prepareSubscripts(ctx, ndims, dims, 0, nullptr, n, mask, true, &sel)) return st;
    if (c > 1 && c != sel.total) return kIncompAsgnSize;
    // An empty selection stores nothing; it is accepted only for a value of 0 or 1 element.
    if (sel.total == 0) return c <= 1 ? kOk : kIncompAsgnSize;
    if (sel.grows) {
        if (int32_t st = growContainerInVariable(ctx, ref, offset, sel.ndims, sel.dims)) return st;
        e = recordElement(ctx, ref->block, offset);
        if (int32_t st = containerShape(ctx, e, &ndims, dims, &numel, &fieldCount, &first)) return st;
    }
    // Positions of the selected elements: an int32 array 1..numel read
    // with copies of the subscripts.
    int32_t* counting = nullptr;
    // Example: for numel 5 and subscript 2:3, indexing the array 1..5 with the subscripts gives
    // positions [2 3], in selection order.
    if (int32_t st = pushIntegerArray(ctx, ndims, dims, 4, 0, reinterpret_cast<void**>(&counting))) return st;
    for (int32_t i = 0; i < numel; ++i) counting[i] = i + 1;
    if (int32_t st = duplicateValues(ctx, 1, nv)) return st;
    ArrayTarget t;
    describeStackArray(ctx, nv, &t);
    if (int32_t st = gatherSelection(ctx, t, n, mask)) return st;
    dropValues(ctx, 1, 1);
    // [value][ref][subs][positions]: the source of every element, -1 for
    // the old record (the last assignment to a position wins).
    int32_t* source = nullptr;
    const int32_t map[2] = {1, numel};
    if (int32_t st = pushIntegerArray(ctx, 2, map, 4, 0, reinterpret_cast<void**>(&source))) return st;
    ArrayTarget positions;
    describeStackArray(ctx, 1, &positions);
    for (int32_t i = 0; i < numel; ++i) source[i] = -1;
    const int32_t* pos = static_cast<const int32_t*>(positions.re);
    // Each position takes the index of its value element, or 0 when one element is spread. A
    // position named twice keeps the later index: positions [2 2] with two values give source[1] =
    // 1.
    for (int64_t k = 0; k < positions.numel; ++k) source[pos[k] - 1] = c == 1 ? 0 : static_cast<int32_t>(k);
    // The value's elements as records: [.. positions][source][valueOffsets].
    const int32_t valueAt = valueDepth + 2;
    const ValueDescriptor* vd = descriptorAt(ctx, valueAt);
    const int32_t valueSubtype = vd->third;
    int32_t vnd = 0, vnumel = 0, vfc = 0;
    int32_t vdims[kMaxDims];
    ElementRecord* vfirst = nullptr;
    if (int32_t st = getContainerArgument(ctx, valueAt, '?', &vnd, vdims, &vnumel, &vfc, &vfirst)) return st;
    if (int32_t st = makeElementOffsetArray(ctx, valueAt, false)) return st;
    // A struct-array element (or a struct) goes in as one struct.
    const bool wrapStructs = valueSubtype == kContainerStruct || valueSubtype == kContainerStructArray;
    const int32_t vrecords = valueSubtype == kContainerStructArray ? vfc : 1;
    int32_t valueDepthNow = valueAt + 1;
    auto valueSpan = [&](const ElementRecord* r) {
        if (valueSubtype == kContainerStruct) return int64_t{descriptorAt(ctx, valueDepthNow)->size};
        int64_t cells = 0;
        for (int32_t f = 0; f < vrecords; ++f, r = r->next()) cells += r->size + 2;
        return cells;
    };
    ArrayTarget voffs;
    describeStackArray(ctx, 0, &voffs);
    const int32_t* vo = static_cast<const int32_t*>(voffs.re);
    const uint64_t* vbase = valueData(ctx, valueAt + 1);
    auto valueRecord = [&](int32_t k) { return reinterpret_cast<const ElementRecord*>(vbase + vo[k]); };
    e = recordElement(ctx, ref->block, offset);
    containerShape(ctx, e, &ndims, dims, &numel, &fieldCount, &first);
    // A cell result needs its dims record; a list result does not.
    int64_t cells = e->third == kContainerCell ? dimsRecordCells(ndims) : 0;
    {
        const ElementRecord* r = first;
        for (int32_t i = 0; i < numel; ++i, r = r->next()) {
            // A kept element costs its old span; a stored one costs its value's span, plus the
            // wrapper when there is one.
            if (source[i] < 0) cells += r->size + 2;
            else cells += valueSpan(valueRecord(source[i])) + (wrapStructs ? 2 : 0);
        }
    }
    uint64_t* at = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, e->third, &at)) return st;
    // Stack moved nothing below; refresh the pointers into the value.
    valueDepthNow = valueAt + 2;
    vbase = valueData(ctx, valueAt + 2);
    describeStackArray(ctx, 1, &voffs);
    vo = static_cast<const int32_t*>(voffs.re);
    ArrayTarget src;
    describeStackArray(ctx, 2, &src);
    source = static_cast<int32_t*>(src.re);
    e = recordElement(ctx, ref->block, offset);
    containerShape(ctx, e, &ndims, dims, &numel, &fieldCount, &first);
    if (e->third == kContainerCell) at = writeDimsRecord(at, ndims, dims);
    const ElementRecord* r = first;
    for (int32_t i = 0; i < numel; ++i, r = r->next()) {
        if (source[i] < 0) {
            std::memcpy(at, r, static_cast<size_t>(r->size + 2) * 8);
            at += r->size + 2;
            continue;
        }
        const ElementRecord* v = valueRecord(source[i]);
        const int64_t span = valueSpan(v);
        if (wrapStructs) {
            *reinterpret_cast<ElementRecord*>(at) =
                ElementRecord{kFlagContainer, static_cast<int32_t>(span), kContainerStruct, 0};
            at += 2;
            std::memcpy(at, v, static_cast<size_t>(span) * 8);
        } else {
            std::memcpy(at, v, static_cast<size_t>(span) * 8);
            // A value element stored into a position loses whatever name it carried.
            reinterpret_cast<ElementRecord*>(at)->nameId = 0;
        }
        at += span;
    }
    const int32_t st = replaceRecordElement(ctx, ref, offset, 0);
    // Pops the new container, the value offsets, the source map and the positions, leaving the
    // operands for the caller.
    vm::popValues(ctx, 4);
    return st;
}

// Grows the numeric, char or logical array element at `offset` of a
// variable's record in place for assignSelection: the element's cells grow
// at its end (new cells zero) and its dims are rewritten as the kernel
// would write them for a new array of the grown dims. 110 when the grown
// record could never be held; declined when the growth does not fit this
// path or the heap has no room (the new array is then built on the stack).
struct RecordArrayGrowth {
    EngineContext* ctx;
    int32_t referenceDepth;  // the reference's data may slide while the value is converted
    int32_t offset;
};

// Called from assignSelection through InPlaceGrowth. The reference is fetched at its depth on each
// call, not held. Example: a plain 2-by-3 (size 6, third 3) grown to 2-by-4 gets 2 zero cells
// appended, size 8 and third 4; existing cells are not rearranged.
int32_t growArrayInRecord(void* user, int32_t ndims, const int32_t* dims, ArrayTarget* grown) {
    const RecordArrayGrowth& g = *static_cast<RecordArrayGrowth*>(user);
    EngineContext* ctx = g.ctx;
    VariableReference* ref = referenceAt(ctx, g.referenceDepth);
    ElementRecord* e = recordElement(ctx, ref->block, g.offset);
    NormalisedDims nd;
    if (normaliseDims(ndims, dims, &nd) != kOk || nd.numel == 0) return kGrowthDeclined;
    int64_t size = 0;
    int32_t code = kCodeDouble;
    if (isPlainMatrixFlags(e->flags)) {
        if (nd.ndims > 2 || nd.numel > kMaxPlainDoubles) return kGrowthDeclined;
        size = nd.numel;
    } else {
        const TypedArrayHeader* h = reinterpret_cast<const TypedArrayHeader*>(e->data());
        code = h->code;
        // The header keeps its size, and a double array stays N-dimensional.
        if (typedHeaderCells(nd.ndims) != typedHeaderCells(h->ndims) || isComplexCode(code)) return kGrowthDeclined;
        if (isDoubleCode(code) && nd.ndims <= 2) return kGrowthDeclined;
        if (nd.numel > (isIntegerCode(code) ? kMaxIntegerElements : kMaxFloatElements)) return kGrowthDeclined;
        size = typedHeaderCells(nd.ndims) + elementDataCells(code, nd.numel);
    }
    const int32_t old = e->size;
    // Growth only: a smaller size declines, as does any size above kMaxPlainDoubles.
    if (size < old || size > kMaxPlainDoubles) return kGrowthDeclined;
    int32_t parent = -1;
    if (parentOf(ctx, ref->block, g.offset, &parent) != kOk) return kGrowthDeclined;
    // A record too large to hold is refused; one the heap has no room for is
    // built on the stack like any other new value.
    const int32_t st = resizeRecordElement(ctx, ref, parent, g.offset + 2 + old, 0, static_cast<int32_t>(size - old));
    // Only kObjTooLarge is passed on; any other failure to make room declines, so the caller
    // builds the array on the stack.
    if (st != kOk) return st == kObjTooLarge ? st : kGrowthDeclined;
    e = recordElement(ctx, ref->block, g.offset);
    std::memset(e->data() + old, 0, static_cast<size_t>(size - old) * 8);
    e->size = static_cast<int32_t>(size);
    if (isPlainMatrixFlags(e->flags)) {
        e->third = nd.dims[1];
    } else {
        TypedArrayHeader* h = reinterpret_cast<TypedArrayHeader*>(e->data());
        h->ndims = nd.ndims;
        std::memcpy(h->dims(), nd.dims, sizeof(int32_t) * static_cast<size_t>(nd.ndims));
        // Dims are 4-byte words in 8-byte cells. An odd count leaves a pad word after the last
        // dim, which is zeroed.
        if ((nd.ndims & 1) != 0) h->dims()[nd.ndims] = 0;
    }
    return describeArray(e->flags, e->size, e->third, e->data(), grown) == kOk ? kOk : kIllegal;
}

// x(i) = scalar on a real plain matrix with real scalar subscripts in
// range: written in place. False when the fast path does not apply.
bool storeScalarInPlace(EngineContext* ctx, int32_t n, uint32_t mask) {
    // Accepts only 1 or 2 subscripts with no mask bits, a real scalar value, and an existing real
    // plain matrix (third word at least 0). Anything else returns false untouched, and the general
    // path runs.
    if (mask != 0 || n < 1 || n > 2) return false;
    if (!isVariableReference(descriptorAt(ctx, n))) return false;
    const ValueDescriptor* v = descriptorAt(ctx, n + 1);
    if (v->flags != 0 || v->size != 1 || v->third != 1) return false;
    VariableReference* ref = referenceAt(ctx, n);
    if (ref->created) return false;
    ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    if (e->flags != 0 || e->third < 0) return false;
    int64_t subs[2];
    for (int32_t i = 0; i < n; ++i) {
        const ValueDescriptor* s = descriptorAt(ctx, n - 1 - i);
        if (s->flags != 0 || s->size != 1 || s->third != 1) return false;
        const double x = *reinterpret_cast<const double*>(valueData(ctx, n - 1 - i));
        // Each subscript must be a whole number from 1 to 2^31 - 1; NaN fails the comparison and
        // declines.
        if (!(x >= 1 && x <= 2147483647.0) || x != static_cast<double>(static_cast<int64_t>(x))) return false;
        subs[i] = static_cast<int64_t>(x) - 1;
    }
    // A single subscript one past the last cell appends; appendScalarToVector may decline, and
    // then the general path runs. Example: size 4 with x(5) gives subs[0] = 4.
    if (n == 1 && subs[0] == e->size) {
        if (!appendScalarToVector(ctx, ref, n + 1)) return false;
        vm::popValues(ctx, n + 2);
        return true;
    }
    // An empty matrix, with 0 columns, is left to the general path.
    if (e->third == 0) return false;
    const int64_t cols = e->third, rows = e->size / cols;
    int64_t at = 0;
    if (n == 1) {
        if (subs[0] >= rows * cols) return false;
        at = subs[0];
    } else {
        if (subs[0] >= rows || subs[1] >= cols) return false;
        // Rows are stored whole: example, a 3-by-4 matrix (size 12, third 4) with x(2,3) gives
        // subs (1, 2) and position 1 * 4 + 2 = 6.
        at = subs[0] * cols + subs[1];
    }
    std::memcpy(e->data() + at, valueData(ctx, n + 1), 8);
    vm::popValues(ctx, n + 2);
    return true;
}

}  // namespace

// True when the instruction at the program counter is a whole-variable store.
bool wholeStoreFollows(EngineContext* ctx) {
    const uint16_t* pc = loadProgramCounter(ctx);
    return pc != nullptr && *pc == kOpSetvarfromref;
}

void skipFollowingWholeStore(EngineContext* ctx) {
    // After an indexed store has already written the record, the following setvarfromref is
    // skipped by advancing one code word.
    if (wholeStoreFollows(ctx)) storeProgramCounter(loadProgramCounter(ctx) + 1, ctx);
}

// Stores the value at depth 1 into the record element named by the reference on top. Fewer than 6
// descriptor words means fewer than two values. A void value stores nothing, and both are popped.
int32_t opSetvarfromref(EngineContext* ctx, const uint16_t*) {
    if (ctx->descTop < 6) return kIllegal;
    const ValueDescriptor* top = descriptorAt(ctx, 0);
    if (isContainerFlags(top->flags) && top->third == kContainerSequence) return kValueSeqAsgn;
    if (!isVariableReference(top)) return kIllegal;
    const ValueDescriptor* v = descriptorAt(ctx, 1);
    if (v->flags & kFlagVoid) {
        vm::popValues(ctx, 2);
        return kOk;
    }
    if (isContainerFlags(v->flags) && v->third == kContainerSequence) {
        // A value sequence stores its single value.
        int32_t count = 0;
        // The sequence is rotated above the reference, expanded, then rotated back. Any count but
        // 1 pops the expanded values and the reference and fails: a sequence of 3 pops 4 values.
        if (int32_t st = rotateValues(ctx, 2, 1)) return st;
        if (int32_t st = expandList(ctx, &count)) return st;
        if (count != 1) {
            vm::popValues(ctx, count + 1);
            return kFreeListAssignment;
        }
        rotateValues(ctx, 2, 1);
    }
    VariableReference* ref = referenceAt(ctx, 0);
    // The variable counts as existing once stored, so a failing store no longer treats it as new.
    ref->created = 0;
    const int32_t st = replaceRecordElement(ctx, ref, ref->offset, 1);
    if (st != kOk) return failNamed(ctx, st, ref);
    vm::popValues(ctx, 2);
    return kOk;
}

// Stack: [value][ref][subs...]; the first operand is the signed subscript count, the second the
// mask. convertSubscripts reports in nv the depth of the reference after the subscripts are
// converted.
int32_t opSetvarindfromref(EngineContext* ctx, const uint16_t* operands) {
    const int32_t n = static_cast<int16_t>(operands[0]);
    const uint32_t mask = static_cast<uint16_t>(operands[1]);
    if (storeScalarInPlace(ctx, n, mask)) {
        skipFollowingWholeStore(ctx);
        return kOk;
    }
    if (n > kMaxSubscripts) return kOutOfRangeArg;
    int32_t nv = 0;
    if (int32_t st = convertSubscripts(&nv, mask, n, ctx, true)) return st;
    if (!isVariableReference(descriptorAt(ctx, nv))) return kIllegal;
    VariableReference* ref = referenceAt(ctx, nv);
    const int32_t offset = ref->offset;
    const int32_t operandTop = ctx->descTop;
    ElementRecord* e = recordElement(ctx, ref->block, offset);
    const ValueDescriptor* value = descriptorAt(ctx, nv + 1);
    const bool valueIsContainer = isContainerFlags(value->flags);
    bool absent = false;
    const bool created = ref->created != 0;
    // A new variable with a non-container value has no array to index; assignSelection then builds
    // one from nothing.
    if (created) {
        ref->created = 0;
        if (!valueIsContainer) absent = true;
    }
    int32_t st = kOk;
    // Container elements: an empty value deletes, struct targets or non-container values give
    // kWrongType47, and other containers are stored element by element.
    if (!absent && isContainerFlags(e->flags) && e->third >= kContainerList && e->third <= kContainerStructArray) {
        if (isEmptyValue(value, valueData(ctx, nv + 1))) {
            st = deleteFromContainer(ctx, ref, offset, n, mask);
        } else if (!valueIsContainer || e->third == kContainerStruct || e->third == kContainerStructArray ||
                   value->third < kContainerList || value->third > kContainerStructArray) {
            st = kWrongType47;
        } else {
            st = storeIntoContainer(ctx, ref, offset, n, mask, nv);
        }
    } else {
        ArrayTarget t;
        if (!absent && describeArray(e->flags, e->size, e->third, e->data(), &t) != kOk) {
            st = kWrongVarType;
        } else {
            // Only an exact 0-by-0 plain matrix deletes. A plan that deletes nothing falls through
            // to an ordinary assignment.
            const bool deletion = !absent && isPlainMatrixFlags(value->flags) && value->size == 0 && value->third == 0;
            DeletionPlan plan{};
            if (deletion) st = prepareDeletion(ctx, t.ndims, t.dims, n, mask, &plan);
            if (st == kOk && deletion && plan.deletes) {
                st = deleteFromArray(ctx, ref, offset, t, plan);
            } else if (st == kOk) {
                bool built = false;
                RecordArrayGrowth growth{ctx, nv, offset};
                const InPlaceGrowth inPlace{growArrayInRecord, &growth};
                st = assignSelection(absent ? nullptr : &t, ctx, nv + 1, n, mask, &built, &inPlace);
                // A built array lies on top, one above the operands, so the reference is found at
                // nv + 1. The reference is taken again afterwards, because the record may have
                // moved.
                if (st == kOk && built) {
                    ref = referenceAt(ctx, nv + 1);
                    st = replaceRecordElement(ctx, ref, offset, 0);
                    popValue(ctx);
                }
                ref = referenceAt(ctx, nv);
            }
        }
        if (st != kOk && created) {
            // The variable exists from now on, holding [].
            ElementRecord* p = recordElement(ctx, ref->block, offset);
            // A new variable left as an empty container placeholder becomes a 0-by-0 matrix with
            // its name kept.
            if (isContainerFlags(p->flags) && p->size == 0) *p = ElementRecord{0, 0, 0, p->nameId};
        }
    }
    if (st != kOk) {
        // Scratch values a failing step left above the operands go first,
        // so that the reference is found at its depth again.
        if (ctx->descTop > operandTop) vm::popValues(ctx, (ctx->descTop - operandTop) / 3);
        return failNamed(ctx, st, referenceAt(ctx, nv));
    }
    // Pops the nv subscripts, the reference and the value.
    vm::popValues(ctx, nv + 2);
    skipFollowingWholeStore(ctx);
    return kOk;
}

}  // namespace kvx
