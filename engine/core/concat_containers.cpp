// Position arrays of containers and the rebuild of containers from them.
#include "engine/core/concat_containers.h"

#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

// Reads the container at depth without moving it and pushes one int32 per element on top. Each
// element spans `per` consecutive records: F for structs and struct arrays, one for lists and
// cells. The walk hops that many records to reach the next element. For a 1-by-2 struct array with
// 3 fields, pos[1] lies three records past pos[0].
int32_t pushContainerPositions(EngineContext* ctx, int32_t depth, int32_t* fieldCount) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isContainerFlags(d->flags) || d->third < kContainerList || d->third > kContainerStructArray)
        return kWrongType47;
    int32_t nd = 0, numel = 0, fields = -1;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (getContainerArgument(ctx, depth, '?', &nd, dims, &numel, &fields, &first)) return kWrongType47;
    // A single struct has no dims record: its fields start at the value data, and it is treated as
    // 1-by-1.
    if (d->third == kContainerStruct) {
        nd = 2;
        dims[0] = dims[1] = 1;
        numel = 1;
        first = reinterpret_cast<ElementRecord*>(valueData(ctx, depth));
    } else if (d->third == kContainerList) {
        nd = 2;
        dims[0] = numel ? 1 : 0;
        dims[1] = numel;
    }
    *fieldCount = (d->third == kContainerStruct || d->third == kContainerStructArray) ? fields : -1;
    const int32_t per = *fieldCount >= 0 ? *fieldCount : 1;
    void* out = nullptr;
    if (int32_t st = pushIntegerArray(ctx, nd, dims, 4, 0, &out)) return st;
    int32_t* pos = static_cast<int32_t*>(out);
    const uint64_t* base = ctx->dataCells();
    const ElementRecord* r = first;
    for (int32_t e = 0; e < numel; ++e) {
        pos[e] = static_cast<int32_t>(reinterpret_cast<const uint64_t*>(r) - base);
        for (int32_t f = 0; f < per; ++f) r = r->next();
    }
    return kOk;
}

// Checks that the top value is a 4-byte integer array before reading it as int32 positions.
int32_t rebuildContainerFromPositions(EngineContext* ctx, int32_t fieldCount) {
    int32_t nd = 0, numel = 0, bytes = 0;
    int32_t dims[kMaxDims];
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if (getIntegerArray(ctx, 0, &nd, dims, &numel, &bytes, &isUnsigned, &data) || bytes != 4) return kWrongType;
    const int32_t* pos = static_cast<const int32_t*>(data);
    const bool structs = fieldCount >= 0;
    const int32_t per = structs ? fieldCount : 1;
    int32_t st;
    // An empty cell or list array, or an empty struct array with no fields, gives an empty list or
    // empty struct. An empty struct array with F > 0 still gets a struct array holding only its
    // dims record.
    if (numel == 0 && (!structs || fieldCount == 0)) {
        st = structs ? pushEmptyStruct(ctx) : pushEmptyList(ctx);
        return st ? st : dropValues(ctx, 1, 1);
    }
    const uint64_t* base = ctx->dataCells();
    // Size: the dims record (none for a single struct), then the records.
    const bool single = structs && numel == 1;
    int64_t cells = single ? 0 : dimsRecordCells(structs ? nd + 1 : nd);
    // Each record takes two cells plus its size. The total is fixed before pushValueSlot so the
    // container is allocated once.
    for (int32_t e = 0; e < numel; ++e) {
        const auto* r = reinterpret_cast<const ElementRecord*>(base + pos[e]);
        for (int32_t f = 0; f < per; ++f, r = r->next()) cells += 2 + r->size;
    }
    uint64_t* out = nullptr;
    // One element with fields becomes a plain struct with no dims record. For example, fieldCount
    // 3 and numel 1 gives kContainerStruct.
    const int32_t subtype = single ? kContainerStruct : structs ? kContainerStructArray : kContainerCell;
    if ((st = pushValueSlot(ctx, kFlagContainer, cells, subtype, &out))) return st;
    pos = static_cast<const int32_t*>(data);  // the position array did not move
    uint64_t* at = out;
    if (!single) {
        int32_t values[kMaxDims + 1];
        std::memcpy(values, dims, sizeof(int32_t) * nd);
        int32_t k = nd;
        // A struct array's dims record carries the field count after the dimensions.
        if (structs) values[k++] = fieldCount;
        at = writeDimsRecord(at, k, values);
    }
    for (int32_t e = 0; e < numel; ++e) {
        const auto* r = reinterpret_cast<const ElementRecord*>(base + pos[e]);
        const auto* end = r;
        for (int32_t f = 0; f < per; ++f) end = end->next();
        // An element's records are contiguous, so the span from its first record to the record
        // after its last is copied in one block.
        const size_t n = static_cast<size_t>(reinterpret_cast<const uint64_t*>(end) - reinterpret_cast<const uint64_t*>(r));
        std::memcpy(at, r, n * 8);
        at += n;
    }
    // Removes the position array, now one below the rebuilt container.
    return dropValues(ctx, 1, 1);
}

}  // namespace kvx
