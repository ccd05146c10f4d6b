// Storing an anonymous function in the variable it captures without
// copying the variable's old value (see wrapped_stores.h). Between the
// `getvar` and the `setvar` only the struct and inline built-ins run, on
// values of this statement; the old value stays untouched in its block
// until the new value is complete, so an error leaves the variable as it
// was.
#include "engine/vm/wrapped_stores.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/heap.h"
#include "engine/context/record_index.h"
#include "engine/values/value.h"
#include "engine/vm/frames.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx::vm {

namespace {

// Arrays, text, logical values, function values, cells and structs; no
// object (whose class may choose what its functions do) and no link.
bool wrappableValue(const ElementRecord* rec) {
    if (rec->flags & kFlagLink) return false;
    if (isContainerFlags(rec->flags)) return rec->third >= kContainerList && rec->third < kContainerSequence;
    if (isBlockFlags(rec->flags)) return rec->third >= kBlockInlineFunction && rec->third <= kBlockLogicalArray;
    return isPlainMatrixFlags(rec->flags);
}

// The cells of an inline function value before its bound record, or -1.
int64_t headCells(const uint64_t* data, int32_t cells) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const int64_t available = int64_t{cells} * 8;
    if (available < 4) return -1;
    int16_t n = 0, m = 0;
    std::memcpy(&n, bytes, 2);
    if (n < 0 || 4 + 2 * int64_t{n} > available) return -1;
    std::memcpy(&m, bytes + 2 + 2 * n, 2);
    if (m < 0) return -1;
    const int64_t textEnd = 4 + 2 * int64_t{n} + m;
    return (textEnd + 7) / 8;
}

// The function value on top, built around an empty stand-in that is its
// last bound field: where its record size words are (the value's own and,
// with several fields, the list's). False when the layout is not that.
bool standInLayout(EngineContext* ctx, int32_t fields, int64_t* list) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isBlockFlags(d->flags) || d->third != kBlockInlineFunction || d->size < 2) return false;
    const uint64_t* data = valueData(ctx, 0);
    if (data[d->size - 2] != 0 || data[d->size - 1] != 0) return false;
    const int64_t head = headCells(data, d->size);
    if (head < 0) return false;
    *list = -1;
    if (fields == 1) return head + 2 == d->size;
    const auto* r = reinterpret_cast<const ElementRecord*>(data + head);
    if (head + 2 > d->size || r->flags != kFlagContainer || r->third != kContainerList) return false;
    if (head + 2 + int64_t{r->size} != d->size) return false;
    *list = head;
    return true;
}

}  // namespace

bool findWrappedStore(EngineContext* ctx, const uint16_t* pc, int32_t* slot) {
    const int32_t variable = static_cast<int16_t>(pc[0]);
    if (pc[1] != kOpStruct || pc[3] != kOpInline || pc[5] != kOpSetvar || static_cast<int16_t>(pc[6]) != variable)
        return false;
    const int32_t pairs = static_cast<int16_t>(pc[2]), inputs = static_cast<int16_t>(pc[4]);
    if (pairs < 2 || pairs % 2 != 0 || inputs < 2) return false;
    if (boundCoreOpcode(kOpStruct) == nullptr || boundCoreOpcode(kOpInline) == nullptr) return false;
    const int32_t* found = findVariableSlot(ctx, variable);
    if (found != slot || *slot <= 0) return false;
    const ElementRecord* rec = record(ctx, *slot);
    if (rec->size < kWrappedValueCells || !wrappableValue(rec)) return false;
    // The name of X is on top, the other pairs and inputs below it.
    return frameHoldsValues(ctx, pairs - 1 + inputs - 1) && descriptorRoom(ctx, 6) && dataRoom(ctx, 2);
}

int32_t runWrappedStore(EngineContext* ctx, const uint16_t* pc, int32_t* slot, const uint16_t** failed) {
    const int32_t variable = static_cast<int16_t>(pc[0]);
    const int32_t pairs = static_cast<int16_t>(pc[2]), inputs = static_cast<int16_t>(pc[4]);
    uint64_t* unused = nullptr;
    pushRaw(ctx, 0, 0, 0, &unused);  // the stand-in: an empty value
    *failed = pc + 1;
    if (int32_t st = boundCoreOpcode(kOpStruct)(ctx, pairs, 1)) return st;
    *failed = pc + 3;
    if (int32_t st = boundCoreOpcode(kOpInline)(ctx, inputs, 1)) return st;
    *failed = pc + 5;
    int64_t list = -1;
    if (!standInLayout(ctx, pairs / 2, &list)) return kIllegal;

    // The old record becomes the last field record of the new one: header
    // (the value's), the value's cells up to the stand-in, then the old
    // record in place.
    slot = findVariableSlot(ctx, variable);
    const int32_t old = slot != nullptr ? *slot : 0;
    if (old <= 0) return kIllegal;
    const ValueDescriptor d = *descriptorAt(ctx, 0);
    const int32_t oldSize = record(ctx, old)->size;
    const int64_t cells = int64_t{d.size} + 2 + oldSize;
    if (cells > INT32_MAX) {
        recordVariableError(ctx, kObjTooLarge, variable);
        return kObjTooLarge;
    }
    int32_t block = 0;
    const bool inPlace = extendHeapBlockDown(ctx, old, d.size, &block);
    if (!inPlace) {
        // A new block with as much free room below it as the record takes,
        // so that the next d.size-cell steps grow down in place.
        int32_t st = allocateHeapBlockWithFrontRoom(ctx, static_cast<int32_t>(cells), static_cast<int32_t>(cells),
                                                    &block);
        if (st != kOk) st = allocateHeapBlock(ctx, static_cast<int32_t>(cells), true, &block);
        if (st != kOk) {
            recordVariableError(ctx, st, variable);
            return st;
        }
        std::memcpy(heapPayload(ctx, block) + d.size, record(ctx, old), (size_t{2} + oldSize) * 8);
        freeHeapBlock(ctx, old);
    }
    ElementRecord* rec = record(ctx, block);
    const uint64_t* data = valueData(ctx, 0);
    std::memcpy(rec->data(), data, (static_cast<size_t>(d.size) - 2) * 8);
    rec->flags = d.flags;
    rec->size = static_cast<int32_t>(cells - 2);
    rec->third = d.third;
    rec->nameId = 0;
    reinterpret_cast<ElementRecord*>(rec->data() + d.size - 2)->nameId = 0;
    if (list >= 0) reinterpret_cast<ElementRecord*>(rec->data() + list)->size += oldSize;
    forgetRecordIndex(ctx, block);
    *slot = block;
    popTop(ctx);
    return kOk;
}

}  // namespace kvx::vm
