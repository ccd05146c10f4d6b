// Small inline helpers the interpreter uses on its hot paths: the moves
// between the stacks and variable records that every call and every
// assignment makes, without going through the general push services.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/context/context.h"
#include "engine/context/heap.h"
#include "engine/context/heap_lists.h"
#include "engine/context/status.h"
#include "engine/values/value.h"

namespace kvx::vm {

inline ValueDescriptor* top(EngineContext* ctx) { return descriptorAt(ctx, 0); }
inline bool isRealScalar(const ValueDescriptor* d) { return d->flags == 0 && d->size == 1 && d->third == 1; }
inline bool isVoid(const ValueDescriptor* d) { return (d->flags & kFlagVoid) != 0; }
inline bool isContainer(const ValueDescriptor* d, int32_t subtype) {
    return (d->flags & kFlagContainer) && d->third == subtype;
}
inline bool isBlock(const ValueDescriptor* d, int32_t subtype) { return (d->flags & kFlagBlock) && d->third == subtype; }
inline double* topDoubles(EngineContext* ctx) {
    return reinterpret_cast<double*>(ctx->dataCells() + ctx->dataTop - top(ctx)->size);
}

// Room tests, as the pushes make them (one word or cell always stays free).
inline bool descriptorRoom(const EngineContext* ctx, int64_t words) {
    return int64_t{ctx->descTop} + words < ctx->descCapacity;
}
inline bool dataRoom(const EngineContext* ctx, int64_t cells) { return int64_t{ctx->dataTop} + cells < ctx->dataCapacity; }

// Pushes a descriptor and reserves its cells; 1 or 3 when there is no room.
inline int32_t pushRaw(EngineContext* ctx, int32_t flags, int32_t size, int32_t third, uint64_t** data) {
    if (!descriptorRoom(ctx, 3)) return kStackOverflow;
    if (!dataRoom(ctx, size)) return kDataOverflow;
    int32_t* d = ctx->descriptorWords() + ctx->descTop;
    d[0] = flags;
    d[1] = size;
    d[2] = third;
    ctx->descTop += 3;
    *data = ctx->dataCells() + ctx->dataTop;
    ctx->dataTop += size;
    return kOk;
}
inline int32_t pushScalar(EngineContext* ctx, double x) {
    uint64_t* data;
    const int32_t s = pushRaw(ctx, 0, 1, 1, &data);
    if (s == kOk) std::memcpy(data, &x, 8);
    return s;
}
inline void popTop(EngineContext* ctx) {
    ctx->descTop -= 3;
    ctx->dataTop -= ctx->descriptorWords()[ctx->descTop + 1];
}
inline void popValues(EngineContext* ctx, int32_t n) {
    for (int32_t k = 0; k < n; ++k) popTop(ctx);
}

// Cells of a heap block (its header's size field).
inline int32_t blockCells(EngineContext* ctx, int32_t block) {
    return static_cast<int32_t>(*reinterpret_cast<const uint32_t*>(ctx->heap() + block - 1) & kHeapSizeMask);
}

// Variable records: a heap block holding {flags, size, third, name} and the
// value's cells.
inline ElementRecord* record(EngineContext* ctx, int32_t block) {
    return reinterpret_cast<ElementRecord*>(ctx->heap() + block);
}

// Copies the value at `depth` into a new variable block.
inline int32_t storeValueInNewBlock(EngineContext* ctx, int32_t depth, int32_t* block) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (d->size == 1 && heap_lists::popListed(ctx, 3, true, block)) {
        // A scalar's block comes straight from its list.
        ElementRecord* rec = record(ctx, *block);
        rec->flags = d->flags;
        rec->size = 1;
        rec->third = d->third;
        rec->nameId = 0;
        rec->data()[0] = depth == 0 ? ctx->dataCells()[ctx->dataTop - 1] : valueData(ctx, depth)[0];
        return kOk;
    }
    int32_t index = 0;
    const int32_t s = heap_lists::allocate(ctx, d->size + 2, &index);
    if (s != kOk) return s;
    ElementRecord* rec = record(ctx, index);
    rec->flags = d->flags;
    rec->size = d->size;
    rec->third = d->third;
    rec->nameId = 0;
    const uint64_t* data = depth == 0 ? ctx->dataCells() + ctx->dataTop - d->size : valueData(ctx, depth);
    if (d->size == 1) rec->data()[0] = data[0];
    else if (d->size > 0) std::memcpy(rec->data(), data, static_cast<size_t>(d->size) * 8);
    *block = index;
    return kOk;
}

// Pushes a copy of the value held in a variable block.
inline int32_t pushRecordValue(EngineContext* ctx, int32_t block) {
    const ElementRecord* rec = record(ctx, block);
    uint64_t* data;
    const int32_t s = pushRaw(ctx, rec->flags, rec->size, rec->third, &data);
    if (s != kOk) return s;
    if (rec->size == 1) {
        data[0] = rec->data()[0];
    } else if (rec->size == 2) {
        data[0] = rec->data()[0];
        data[1] = rec->data()[1];
    } else if (rec->size > 0) {
        std::memcpy(data, rec->data(), static_cast<size_t>(rec->size) * 8);
    }
    return kOk;
}

// Replaces every value sequence among the top `count` values by its
// elements, order kept; `count` becomes the number of values after. Used
// before calls, horizontal concatenation and list building.
int32_t spliceSequences(EngineContext* ctx, int32_t* count);

}  // namespace kvx::vm
