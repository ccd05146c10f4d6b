#include "engine/context/heap.h"

#include <cstring>

#include "engine/context/context.h"
#include "engine/context/heap_lists.h"
#include "engine/context/record_index.h"

namespace kvx {

namespace {

uint32_t& word(EngineContext* ctx, int64_t cell) { return *reinterpret_cast<uint32_t*>(ctx->heap() + cell); }
uint32_t word(const EngineContext* ctx, int64_t cell) {
    return *reinterpret_cast<const uint32_t*>(ctx->heap() + cell);
}
void setHeader(EngineContext* ctx, int64_t cell, uint32_t value) {
    ctx->heap()[cell] = 0;
    word(ctx, cell) = value;
}
bool isFree(uint32_t header) { return (header & kHeapInUse) == 0; }
int64_t sizeOf(uint32_t header) { return header & kHeapSizeMask; }

// Merges a free block with every free block that follows it.
void mergeForward(EngineContext* ctx, int64_t cell) {
    const int64_t end = ctx->heapCells;
    bool merged = false;
    for (;;) {
        const int64_t next = cell + 1 + sizeOf(word(ctx, cell));
        if (next >= end || !isFree(word(ctx, next))) break;
        setHeader(ctx, cell, static_cast<uint32_t>(sizeOf(word(ctx, cell)) + sizeOf(word(ctx, next)) + 1));
        merged = true;
    }
    if (!merged) return;
    emptyHeapFreeLists(ctx);
    // A merge from below the fit start may swallow its boundary: the merged
    // block starts the searches it served instead.
    const int64_t fit = ctx->heapFitStart;
    if (cell < fit && fit < cell + 1 + sizeOf(word(ctx, cell))) ctx->heapFitStart = static_cast<int32_t>(cell);
}

}  // namespace

// Every merge empties the lists; the free block kept below a record that
// grows at its front goes with them, so that the one remembered is always
// a block boundary.
void emptyHeapFreeLists(EngineContext* ctx) {
    for (int32_t& head : ctx->heapFreeHeads) head = -1;
    ctx->heapFrontRoom = 0;
}

void initialiseHeap(EngineContext* ctx) {
    if (ctx->heapCells > 0) setHeader(ctx, 0, static_cast<uint32_t>(ctx->heapCells - 1));
    forgetHeapSearchAids(ctx);
}

void forgetHeapSearchAids(EngineContext* ctx) {
    ctx->heapSearchStart = 0;
    ctx->heapFitStart = 0;
    ctx->heapFitCells = 0;
    emptyHeapFreeLists(ctx);
    forgetRecordIndexes(ctx);
}

namespace {

// Where a search for `cells` may start: the fit start when the request is
// at least as large as the free blocks below it, else the search start.
int64_t searchStartFor(const EngineContext* ctx, int32_t cells, bool* fromFit) {
    const int64_t fit = ctx->heapFitStart;
    int64_t start = ctx->heapSearchStart;
    if (start < 0 || start >= ctx->heapCells) start = 0;
    *fromFit = cells >= ctx->heapFitCells && fit > start && fit < ctx->heapCells;
    return *fromFit ? fit : start;
}

// First fit from `start`, which must be the search start, the fit start or
// cell 0. From the search start or cell 0, keeps the search start at the
// first free block seen (every block below it is in use). A found block
// moves the fit start past it, for requests at least as large as every
// free block walked over on the way.
bool firstFit(EngineContext* ctx, int64_t start, int32_t cells, bool isVariable, int32_t* index, bool fromFit) {
    const int64_t end = ctx->heapCells;
    int64_t firstFree = -1, largestPassed = -1;
    for (int64_t cell = start; cell < end;) {
        uint32_t header = word(ctx, cell);
        if (isFree(header)) {
            mergeForward(ctx, cell);
            header = word(ctx, cell);
            const int64_t size = sizeOf(header);
            if (size >= cells) {
                if (size > cells) setHeader(ctx, cell + 1 + cells, static_cast<uint32_t>(size - cells - 1));
                setHeader(ctx, cell, kHeapInUse | (isVariable ? kHeapVariable : 0) | static_cast<uint32_t>(cells));
                *index = static_cast<int32_t>(cell + 1);
                if (!fromFit)
                    ctx->heapSearchStart = static_cast<int32_t>(firstFree >= 0 ? firstFree : cell + 1 + cells);
                // Below the old fit start every free block was smaller than
                // its request size; those walked over here are smaller than
                // largestPassed + 1 (<= cells).
                const int64_t below = fromFit && ctx->heapFitCells > largestPassed + 1 ? ctx->heapFitCells
                                                                                        : largestPassed + 1;
                ctx->heapFitStart = static_cast<int32_t>(cell + 1 + cells);
                ctx->heapFitCells = static_cast<int32_t>(below);
                return true;
            }
            if (firstFree < 0) firstFree = cell;
            if (size > largestPassed) largestPassed = size;
        }
        cell += 1 + sizeOf(header);
    }
    if (!fromFit) ctx->heapSearchStart = static_cast<int32_t>(firstFree >= 0 ? firstFree : start);
    return false;
}

}  // namespace

namespace {

// Takes `cells` of the free block at `start` (at least that large, at the
// search start or the fit start), leaving the rest a free block of its own.
inline void takeBlock(EngineContext* ctx, int64_t start, int64_t size, int32_t cells, bool isVariable, int32_t* index,
                      bool fromFit) {
    if (size > cells) setHeader(ctx, start + 1 + cells, static_cast<uint32_t>(size - cells - 1));
    setHeader(ctx, start, kHeapInUse | (isVariable ? kHeapVariable : 0) | static_cast<uint32_t>(cells));
    *index = static_cast<int32_t>(start + 1);
    (fromFit ? ctx->heapFitStart : ctx->heapSearchStart) = static_cast<int32_t>(start + 1 + cells);
}

// Every other case of allocateHeapBlock: the first fit from the fit start,
// else the free block at the search start fits once merged with the free
// blocks after it, or the first fit from there (or from cell 0) is
// searched for.
[[gnu::noinline]] int32_t allocateBeyondSearchStart(EngineContext* ctx, int32_t cells, bool isVariable,
                                                    int32_t* index) {
    if (ctx->heapCells <= 0) return kVarOverflow;
    bool fromFit = false;
    const int64_t fit = searchStartFor(ctx, cells, &fromFit);
    if (fromFit && firstFit(ctx, fit, cells, isVariable, index, true)) return kOk;
    int64_t start = ctx->heapSearchStart;
    if (start < 0 || start >= ctx->heapCells) start = 0;
    if (isFree(word(ctx, start))) {
        mergeForward(ctx, start);
        const uint32_t header = word(ctx, start);
        if (sizeOf(header) >= cells) {
            takeBlock(ctx, start, sizeOf(header), cells, isVariable, index, false);
            return kOk;
        }
    }
    if (firstFit(ctx, start, cells, isVariable, index, false)) return kOk;
    if (start > 0 && firstFit(ctx, 0, cells, isVariable, index, false)) return kOk;
    return kVarOverflow;
}

}  // namespace

int32_t allocateHeapBlock(EngineContext* ctx, int32_t cells, bool isVariable, int32_t* index) {
    if (cells < 0 || static_cast<uint32_t>(cells) > kHeapSizeMask) return kVarOverflow;
    // A small block freed earlier of exactly this size, in constant time
    // however many blocks lie below it.
    if (cells >= 1 && cells <= kHeapListedCells && heap_lists::popListed(ctx, cells, isVariable, index)) return kOk;
    // Every block below the search start is in use, so starting there finds
    // the same block as a walk from cell 0; a request at least as large as
    // the free blocks below the fit start may start there. A start that is
    // out of range, or a search that fails from it, falls back to the full
    // walk.
    // The usual case: the free block at the start fits on its own and is
    // taken at once, without merging the free blocks after it (the same
    // block is chosen; a call's argument and local blocks, freed on return,
    // are reused as they are by the next call).
    if (ctx->heapCells > 0) {
        bool fromFit = false;
        const int64_t start = searchStartFor(ctx, cells, &fromFit);
        const uint32_t header = word(ctx, start);
        if (isFree(header) && sizeOf(header) >= cells) {
            takeBlock(ctx, start, sizeOf(header), cells, isVariable, index, fromFit);
            return kOk;
        }
    }
    return allocateBeyondSearchStart(ctx, cells, isVariable, index);
}

int32_t findLargestFreeBlock(EngineContext* ctx) {
    int64_t largest = 0;
    const int64_t end = ctx->heapCells;
    ctx->heapSearchStart = 0;  // merging from cell 0 may swallow any boundary above
    for (int64_t cell = 0; cell < end;) {
        if (isFree(word(ctx, cell))) {
            mergeForward(ctx, cell);
            if (sizeOf(word(ctx, cell)) > largest) largest = sizeOf(word(ctx, cell));
        }
        cell += 1 + sizeOf(word(ctx, cell));
    }
    return static_cast<int32_t>(largest);
}

int32_t allocateHeapBytes(int32_t* index, int64_t* byteCount, EngineContext* ctx) {
    int64_t bytes = *byteCount;
    if (bytes == -1 || bytes == -2) {
        const int64_t largest = findLargestFreeBlock(ctx);
        bytes = bytes == -1 ? largest * 8 : largest * 4;
        *byteCount = bytes;
    }
    if (bytes == 0) {
        *index = 0;
        return kOk;
    }
    if (bytes < 0) return kVarOverflow;
    const int64_t cells = (bytes + 7) / 8;
    if (cells > kHeapSizeMask) return kVarOverflow;
    return allocateHeapBlock(ctx, static_cast<int32_t>(cells), false, index);
}

int64_t countUsedHeapCells(const EngineContext* ctx) {
    int64_t used = 0;
    for (int64_t cell = 0; cell < ctx->heapCells;) {
        const uint32_t header = word(ctx, cell);
        if (!isFree(header)) used += 1 + sizeOf(header);
        cell += 1 + sizeOf(header);
    }
    return used;
}

int64_t heapUsedExtent(const EngineContext* ctx) {
    int64_t extent = 0;
    for (int64_t cell = 0; cell < ctx->heapCells;) {
        const uint32_t header = word(ctx, cell);
        cell += 1 + sizeOf(header);
        if (!isFree(header)) extent = cell;
    }
    return extent;
}

void moveHeapCells(EngineContext* ctx, int32_t source, int32_t oldCells, int32_t destination, int32_t newCells) {
    uint64_t* heap = ctx->heap();
    if (source != destination && oldCells > 0)
        std::memmove(heap + destination, heap + source, static_cast<size_t>(oldCells) * 8);
    if (newCells > oldCells) setHeader(ctx, int64_t{destination} + oldCells, static_cast<uint32_t>(newCells - oldCells - 1));
    forgetHeapSearchAids(ctx);
}

bool extendHeapBlock(EngineContext* ctx, int32_t index, int32_t cells, int32_t preferred) {
    const int64_t header = int64_t{index} - 1;
    const int64_t size = sizeOf(word(ctx, header));
    if (cells <= size) return true;
    const int64_t next = header + 1 + size;
    if (next >= ctx->heapCells || !isFree(word(ctx, next))) return false;
    mergeForward(ctx, next);
    const int64_t available = size + 1 + sizeOf(word(ctx, next));  // payload if the free block is taken whole
    if (available < cells) return false;
    emptyHeapFreeLists(ctx);  // the free block's boundary goes
    int64_t take = preferred > cells ? preferred : cells;
    // A remainder needs a header cell; otherwise the free block goes whole.
    if (take > available - 1) take = available;
    if (take < available) setHeader(ctx, header + 1 + take, static_cast<uint32_t>(available - take - 1));
    word(ctx, header) = (word(ctx, header) & ~kHeapSizeMask) | static_cast<uint32_t>(take);
    // The search start or the fit start may have been the free block just
    // taken.
    if (ctx->heapSearchStart > header && ctx->heapSearchStart <= header + take)
        ctx->heapSearchStart = static_cast<int32_t>(header);
    if (ctx->heapFitStart > header && ctx->heapFitStart <= header + take) ctx->heapFitStart = static_cast<int32_t>(header);
    return true;
}

int32_t allocateHeapBlockWithFrontRoom(EngineContext* ctx, int32_t cells, int32_t front, int32_t* index) {
    if (cells < 0 || front < 0) return kVarOverflow;
    const int64_t total = int64_t{cells} + front + 1;
    if (total > kHeapSizeMask) return kVarOverflow;
    int32_t block = 0;
    if (int32_t st = allocateHeapBlock(ctx, static_cast<int32_t>(total), true, &block)) return st;
    const int64_t room = int64_t{block} - 1;
    setHeader(ctx, room, static_cast<uint32_t>(front));
    setHeader(ctx, room + 1 + front, kHeapInUse | kHeapVariable | static_cast<uint32_t>(cells));
    // Every block below the search start stays in use.
    heap_lists::noteFreedBlock(ctx, room);
    ctx->heapFrontRoom = static_cast<int32_t>(room + 1);
    *index = static_cast<int32_t>(room + 2 + front);
    return kOk;
}

bool extendHeapBlockDown(EngineContext* ctx, int32_t index, int32_t cells, int32_t* newIndex) {
    if (cells < 0) return false;
    const int64_t room = int64_t{ctx->heapFrontRoom} - 1, header = int64_t{index} - 1;
    if (room < 0 || room >= header) return false;
    const uint32_t roomHeader = word(ctx, room);
    if (!isFree(roomHeader) || (roomHeader & kHeapListed) || room + 1 + sizeOf(roomHeader) != header) return false;
    const uint32_t blockHeader = word(ctx, header);
    if (isFree(blockHeader) || sizeOf(roomHeader) < cells || sizeOf(blockHeader) + cells > kHeapSizeMask) return false;
    forgetRecordIndex(ctx, index);
    const int64_t left = sizeOf(roomHeader) - cells;
    setHeader(ctx, room, static_cast<uint32_t>(left));
    const int64_t moved = room + 1 + left;
    setHeader(ctx, moved, (blockHeader & ~kHeapSizeMask) | static_cast<uint32_t>(sizeOf(blockHeader) + cells));
    // The old header cell is now payload: a search start there goes back
    // to the free block.
    if (ctx->heapSearchStart > room && ctx->heapSearchStart <= header) ctx->heapSearchStart = static_cast<int32_t>(room);
    if (ctx->heapFitStart > room && ctx->heapFitStart <= header) ctx->heapFitStart = static_cast<int32_t>(room);
    *newIndex = static_cast<int32_t>(moved + 1);
    return true;
}

int32_t grownBlockCells(int32_t oldCells, int32_t needed) {
    const int64_t doubled = int64_t{oldCells} * 2;
    if (needed > doubled) return needed;
    return static_cast<int32_t>(doubled > kHeapSizeMask ? needed : doubled);
}

uint32_t* heapHeader(EngineContext* ctx, int32_t index) { return &word(ctx, int64_t{index} - 1); }
int32_t heapBlockCells(const EngineContext* ctx, int32_t index) {
    return static_cast<int32_t>(sizeOf(word(ctx, int64_t{index} - 1)));
}
uint64_t* heapPayload(EngineContext* ctx, int32_t index) { return ctx->heap() + index; }
void freeHeapBlock(EngineContext* ctx, int32_t index) {
    if (index <= 0) return;
    forgetRecordIndex(ctx, index);
    uint32_t& header = *heapHeader(ctx, index);
    const int64_t size = sizeOf(header);
    if (size >= 1 && size <= kHeapListedCells && (header & kHeapInUse)) heap_lists::pushListed(ctx, index - 1, size);
    else header &= ~(kHeapInUse | kHeapMark | kHeapVariable);
    heap_lists::noteFreedBlock(ctx, index - 1);
}

void clearHeapMarks(EngineContext* ctx) {
    for (int64_t cell = 0; cell < ctx->heapCells; cell += 1 + sizeOf(word(ctx, cell))) word(ctx, cell) &= ~kHeapMark;
}

void markHeapBlock(EngineContext* ctx, int32_t index) {
    if (index > 0 && index <= ctx->heapCells) *heapHeader(ctx, index) |= kHeapMark;
}

void freeUnmarkedHeapBlocks(EngineContext* ctx) {
    for (int64_t cell = 0; cell < ctx->heapCells; cell += 1 + sizeOf(word(ctx, cell))) {
        uint32_t& header = word(ctx, cell);
        if (!(header & kHeapMark)) header &= kHeapSizeMask;  // free: only the size stays
    }
    forgetHeapSearchAids(ctx);
}

bool checkHeapConsistency(const EngineContext* ctx) {
    int64_t cell = 0;
    while (cell < ctx->heapCells) cell += 1 + sizeOf(word(ctx, cell));
    return cell == ctx->heapCells;
}

}  // namespace kvx
