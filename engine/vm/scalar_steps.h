// Real scalars as the interpreter's fast paths read, compute and write
// them: in place on the stacks and in variable blocks, without the general
// value services.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/context.h"
#include "engine/context/heap_lists.h"
#include "engine/values/value.h"
#include "engine/vm/vm_internal.h"

namespace kvx::vm {

// Writes a logical 1-by-1 over the two real scalars on top (their result).
inline bool compareScalarsInPlace(EngineContext* ctx, bool value) {
    if (!dataRoom(ctx, 1)) return false;
    ctx->descTop -= 3;
    ValueDescriptor* d = descriptorAt(ctx, 0);
    d->flags = kFlagBlock;
    d->size = 3;
    d->third = kBlockLogicalArray;
    uint64_t* cells = ctx->dataCells() + ctx->dataTop - 2;
    const int32_t header[4] = {kCodeLogical, 2, 1, 1};
    std::memcpy(cells, header, 16);
    cells[2] = value ? 1 : 0;
    ctx->dataTop += 1;
    return true;
}

// Scalar arithmetic of the operator opcodes on real doubles.
inline bool isScalarArithmetic(int32_t op) {
    return op == kOpPlus || op == kOpMinus || op == kOpTimes || op == kOpMtimes || op == kOpRdivide ||
           op == kOpMrdivide || op == kOpLdivide || op == kOpMldivide;
}
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline double scalarArithmetic(int32_t op, double x, double y) {
    switch (op) {
        case kOpPlus: return x + y;
        case kOpMinus: return x - y;
        case kOpTimes: case kOpMtimes: return x * y;
        case kOpRdivide: case kOpMrdivide: return x / y;
        default: return y / x;
    }
}
// The comparison opcodes on real doubles.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool scalarComparison(int32_t op, double x, double y) {
    switch (op) {
        case kOpLt: return x < y;
        case kOpGt: return x > y;
        case kOpLe: return x <= y;
        case kOpGe: return x >= y;
        case kOpEq: return x == y;
        default: return x != y;
    }
}
inline bool isRealScalarRecord(const ElementRecord* r) {
    uint64_t flagsAndSize;  // flags 0 and size 1, read as one little-endian word
    std::memcpy(&flagsAndSize, r, 8);
    return flagsAndSize == uint64_t{1} << 32 && r->third == 1;
}

// Stores a real scalar into an unset variable, in a scalar's block taken
// from its free list; false when that list is empty. Kept out of line: the
// fast paths that inline the store below stay small.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline bool storeScalarInNewBlock(EngineContext* ctx, int32_t* slot, double x) {
    int32_t block = 0;
    if (!heap_lists::popListed(ctx, 3, true, &block)) return false;
    *slot = block;
    ElementRecord* rec = record(ctx, block);
    rec->flags = 0;
    rec->size = 1;
    rec->third = 1;
    rec->nameId = 0;
    std::memcpy(rec->data(), &x, 8);
    return true;
}

// Writes a real scalar over a variable whose block has exactly a scalar's
// room (no global link), or into a new block for a variable that is unset;
// false when neither can be done.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool storeScalarInPlace(EngineContext* ctx, int32_t* slot, double x) {
    if (slot == nullptr) return false;
    if (__builtin_expect(*slot <= 0, 0)) return *slot == -1 && storeScalarInNewBlock(ctx, slot, x);
    if (blockCells(ctx, *slot) != 3) return false;
    ElementRecord* rec = record(ctx, *slot);
    if (rec->flags & kFlagLink) return false;
    rec->flags = 0;
    rec->size = 1;
    rec->third = 1;
    std::memcpy(rec->data(), &x, 8);
    return true;
}

// Stores the complex scalar on top in a variable slot that is unset or
// holds a value of its own (no global's link), popping it: into the old
// block when that has the size, else into a new one. False, with nothing
// changed, where the general assignment must run.
inline bool storeComplexScalar(EngineContext* ctx, int32_t* slot) {
    const uint64_t* data = ctx->dataCells() + ctx->dataTop - 2;
    if (*slot > 0) {
        ElementRecord* rec = record(ctx, *slot);
        if ((rec->flags & kFlagLink) || blockCells(ctx, *slot) != 4 || (rec->flags & kFlagContainer)) return false;
        rec->flags = kFlagComplex;
        rec->size = 2;
        rec->third = 1;
        rec->nameId = 0;
        rec->data()[0] = data[0];
        rec->data()[1] = data[1];
    } else {
        int32_t block = 0;
        if (storeValueInNewBlock(ctx, 0, &block) != kOk) return false;
        *slot = block;
    }
    popTop(ctx);
    return true;
}

// The element of a real plain matrix held by a variable slot that the
// real scalar in another slot designates by a linear index in range; null
// when either is anything else (a global link, an unset variable...).
inline double* scalarElement(EngineContext* ctx, const int32_t* arraySlot, const int32_t* indexSlot) {
    if (arraySlot == nullptr || indexSlot == nullptr || *arraySlot <= 0 || *indexSlot <= 0) return nullptr;
    ElementRecord* a = record(ctx, *arraySlot);
    const ElementRecord* i = record(ctx, *indexSlot);
    if (a->flags != 0 || a->third <= 0 || !isRealScalarRecord(i)) return nullptr;
    double x;
    std::memcpy(&x, i->data(), 8);
    if (!(x >= 1 && x <= static_cast<double>(a->size)) || x != static_cast<double>(static_cast<int64_t>(x))) return nullptr;
    return reinterpret_cast<double*>(a->data()) + (static_cast<int64_t>(x) - 1);
}

// Truth of a value on top for the jump instructions: 1/0, or -1 for the
// general path.
inline int32_t quickCondition(EngineContext* ctx) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (isRealScalar(d)) return topDoubles(ctx)[0] != 0 ? 1 : 0;
    if (d->flags == kFlagBlock && d->third == kBlockLogicalArray && d->size == 3) {
        const uint64_t* cells = ctx->dataCells() + ctx->dataTop - 3;
        const int32_t* h = reinterpret_cast<const int32_t*>(cells);
        if (h[1] == 2 && h[2] == 1 && h[3] == 1) return (cells[2] & 0xFF) != 0 ? 1 : 0;
    }
    return -1;
}

}  // namespace kvx::vm
