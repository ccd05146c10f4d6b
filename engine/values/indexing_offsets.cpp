// Element offset arrays: containers rearranged through int32 arrays of the
// offsets of their element records.
#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

// Pushes an int32 array shaped like the container at depth, holding for each element the offset,
// in 8-byte cells, of that element's first record. Offsets count from the container's data, or
// from ctx->dataCells() when absolute is set, and rebuildContainerFromOffsets can read them back
// in either form.
int32_t makeElementOffsetArray(EngineContext* ctx, int32_t depth, bool absolute) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isContainerFlags(d->flags) || d->third < kContainerList || d->third > kContainerStructArray) return kWrongType;
    ElementRecord* data = reinterpret_cast<ElementRecord*>(valueData(ctx, depth));
    int32_t ndims = 0, numel = 0, fieldCount = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (int32_t st = getContainerShape(ctx, data, &fieldCount, d, '?', &ndims, dims, &numel, &first)) return st;
    if (ndims < 2) ndims = 2;
    // Offsets are stored as int32 elements, so the element count is capped at kMaxIntegerElements
    // before anything is pushed.
    if (numel > kMaxIntegerElements) return kDataOverflow;
    // Records to skip per element: a list or cell (fieldCount < 0) has one record each, a struct
    // array has fieldCount each, and a plain struct has 0, so every entry points at first.
    const int32_t perElement = d->third == kContainerStruct ? 0 : (fieldCount < 0 ? 1 : fieldCount);
    int32_t* offsets = nullptr;
    if (int32_t st = pushIntegerArray(ctx, ndims, dims, 4, 0, reinterpret_cast<void**>(&offsets))) return st;
    // The container lies one value deeper now; its data did not move.
    const uint64_t* base = reinterpret_cast<const uint64_t*>(data);
    // For absolute offsets the container's own position among the data cells is added, so each
    // value can be read against ctx->dataCells() instead of against the container.
    const int64_t origin = absolute ? base - ctx->dataCells() : 0;
    const ElementRecord* r = first;
    for (int32_t e = 0; e < numel; ++e) {
        offsets[e] = static_cast<int32_t>(origin + (reinterpret_cast<const uint64_t*>(r) - base));
        for (int32_t f = 0; f < perElement; ++f) r = r->next();
    }
    return kOk;
}

// Builds a container from the int32 offset array on top of the stack. Each offset's element
// records are copied, in the offset array's storage order, into one newly pushed container, and
// then the offset array is dropped. Offsets are read against the container at containerDepth, or
// against ctx->dataCells() when containerDepth is negative.
int32_t rebuildContainerFromOffsets(int32_t containerDepth, int32_t fieldCount, EngineContext* ctx, bool asList) {
    ArrayTarget offsets;
    if (describeStackArray(ctx, 0, &offsets) != kOk || offsets.code != kCodeInt32) return kIllegal;
    const int32_t* values = static_cast<const int32_t*>(offsets.re);
    const int64_t m = offsets.numel;
    const uint64_t* base = containerDepth >= 0 ? valueData(ctx, containerDepth) : ctx->dataCells();
    // With no offsets, the result is an empty list when fieldCount is negative and an empty struct
    // otherwise; asList is not consulted here.
    if (m == 0) {
        const int32_t st = fieldCount < 0 ? pushEmptyList(ctx) : pushEmptyStruct(ctx);
        return st != kOk ? st : dropValues(ctx, 1, 1);
    }
    const int32_t records = fieldCount < 0 ? 1 : fieldCount;
    // One element of a struct with no fields has no records to copy.
    auto spanOf = [&](int64_t e) {
        const ElementRecord* r = reinterpret_cast<const ElementRecord*>(base + values[e]);
        int64_t cells = 0;
        for (int32_t f = 0; f < records; ++f) {
            // A record takes its size plus 2 cells. An element of two records of sizes 3 and 1
            // spans 5 + 3 = 8 cells.
            cells += r->size + 2;
            r = r->next();
        }
        return cells;
    };
    int64_t cells = 0;
    for (int64_t e = 0; e < m; ++e) cells += spanOf(e);
    int32_t subtype = kContainerCell;
    int32_t k = offsets.ndims;
    int32_t dimsValues[kMaxDims + 1];
    std::memcpy(dimsValues, offsets.dims, sizeof(int32_t) * offsets.ndims);
    // With no fields the result is a list or a cell, chosen by asList. With fields, one offset
    // makes a struct and several make a struct array, whose dims record gets fieldCount appended
    // as an extra dimension; that is why dimsValues holds kMaxDims + 1.
    if (fieldCount < 0) {
        subtype = asList ? kContainerList : kContainerCell;
    } else if (m == 1) {
        subtype = kContainerStruct;
    } else {
        subtype = kContainerStructArray;
        dimsValues[k++] = fieldCount;
    }
    // Only cells and struct arrays carry a dims record, sized by dimsRecordCells(k), ahead of
    // their element records.
    const bool withDims = subtype == kContainerCell || subtype == kContainerStructArray;
    if (withDims) cells += dimsRecordCells(k);
    uint64_t* at = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, subtype, &at)) return st;
    if (withDims) at = writeDimsRecord(at, k, dimsValues);
    for (int64_t e = 0; e < m; ++e) {
        const int64_t span = spanOf(e);
        // Each element is copied whole from base plus its offset, so a repeated offset copies the
        // same records again.
        std::memcpy(at, base + values[e], static_cast<size_t>(span) * 8);
        at += span;
    }
    // dropValues(ctx, 1, 1) removes the offset array, which now lies just below the new container.
    return dropValues(ctx, 1, 1);
}

}  // namespace kvx
