// The variable heap's free lists by size, inline for the interpreter's
// call path (arguments and locals are taken and given back on every call).
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/context/context.h"
#include "engine/context/heap.h"

namespace kvx::heap_lists {

// The free lists by size. A free block on a list has kHeapListed in its
// header and, in its first payload cell, the header cell of the block
// listed before it (-1: none). Only merging makes a block boundary
// disappear, so every merge empties all lists: an entry then always names
// a boundary, and its header says whether it is still a listed free block
// (one taken by a first-fit search in the meantime ends its list).
struct ListLink {
    int32_t next;
    uint32_t unused;
};
static_assert(sizeof(ListLink) == 8, "a list link fills one payload cell");

inline void pushListed(EngineContext* ctx, int64_t cell, int64_t size) {
    int32_t& head = ctx->heapFreeHeads[size - 1];
    *reinterpret_cast<uint32_t*>(ctx->heap() + cell) = kHeapListed | static_cast<uint32_t>(size);
    const ListLink link{head, 0};
    std::memcpy(ctx->heap() + cell + 1, &link, sizeof link);
    head = static_cast<int32_t>(cell);
}

// A block whose header is at `cell` became free: the search aids start no
// later than it.
inline void noteFreedBlock(EngineContext* ctx, int64_t cell) {
    if (cell < ctx->heapSearchStart) ctx->heapSearchStart = static_cast<int32_t>(cell);
    if (cell < ctx->heapFitStart) ctx->heapFitStart = static_cast<int32_t>(cell);
}

// A listed block of exactly `cells` payload cells, taken; false when that
// list is empty (or ends at a block taken meanwhile, which empties it).
inline bool popListed(EngineContext* ctx, int32_t cells, bool isVariable, int32_t* index) {
    int32_t& head = ctx->heapFreeHeads[cells - 1];
    const int64_t cell = head;
    if (cell < 0) return false;
    if (cell + 1 + cells > ctx->heapCells) {
        head = -1;
        return false;
    }
    uint32_t& header = *reinterpret_cast<uint32_t*>(ctx->heap() + cell);
    if (header != (kHeapListed | static_cast<uint32_t>(cells))) {
        head = -1;
        return false;
    }
    ListLink link;
    std::memcpy(&link, ctx->heap() + cell + 1, sizeof link);
    head = link.next;
    header = kHeapInUse | (isVariable ? kHeapVariable : 0) | static_cast<uint32_t>(cells);
    *index = static_cast<int32_t>(cell + 1);
    return true;
}

// A block of `cells` (any size) for a variable: a listed one when there is
// one of exactly that size, else through the heap's search.
inline int32_t allocate(EngineContext* ctx, int32_t cells, int32_t* index) {
    if (cells >= 1 && cells <= kHeapListedCells && popListed(ctx, cells, true, index)) return 0;
    return allocateHeapBlock(ctx, cells, true, index);
}

// Frees a block in use (as freeHeapBlock does).
inline void release(EngineContext* ctx, int32_t index) {
    if (index <= 0) return;
    uint32_t& header = *reinterpret_cast<uint32_t*>(ctx->heap() + index - 1);
    const int64_t size = header & kHeapSizeMask;
    if (size < 1 || size > kHeapListedCells || !(header & kHeapInUse)) {
        freeHeapBlock(ctx, index);
        return;
    }
    pushListed(ctx, index - 1, size);
    noteFreedBlock(ctx, index - 1);
}

}  // namespace kvx::heap_lists
