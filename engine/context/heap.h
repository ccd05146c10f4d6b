// The variable heap: a first-fit heap of 8-byte cells addressed by cell
// index, so its contents stay valid when the block moves. Each block is a
// header cell followed by its payload; an owner knows a block by the index
// of its first payload cell.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Header word bits (first 32-bit word of the header cell).
constexpr uint32_t kHeapInUse = 0x80000000u;
constexpr uint32_t kHeapMark = 0x40000000u;
constexpr uint32_t kHeapVariable = 0x20000000u;
constexpr uint32_t kHeapSizeMask = 0x1FFFFFFFu;
// In a free block's header (the variable bit is for blocks in use only):
// the block is on the free list of its size.
constexpr uint32_t kHeapListed = kHeapVariable;

// Makes the whole heap one free block.
void initialiseHeap(EngineContext* ctx);
// After the heap's blocks were rewritten wholesale (restored, moved,
// collected): the search start and the free lists by size start afresh.
void forgetHeapSearchAids(EngineContext* ctx);
void emptyHeapFreeLists(EngineContext* ctx);

int32_t allocateHeapBlock(EngineContext* ctx, int32_t cells, bool isVariable, int32_t* index);
// byteCount: -1 the largest free block, -2 half of it; the chosen count is
// written back for those. A count of 0 gives index 0.
int32_t allocateHeapBytes(int32_t* index, int64_t* byteCount, EngineContext* ctx);
int32_t findLargestFreeBlock(EngineContext* ctx);
int64_t countUsedHeapCells(const EngineContext* ctx);
// Cells up to the end of the last block in use (0 when none is): what lies
// above is free.
int64_t heapUsedExtent(const EngineContext* ctx);
void moveHeapCells(EngineContext* ctx, int32_t source, int32_t oldCells, int32_t destination, int32_t newCells);

// Grows the block at `index` in place to at least `cells` payload cells (up
// to `preferred` when there is room) by taking the free blocks that follow
// it; false, with nothing changed, when they are too small.
bool extendHeapBlock(EngineContext* ctx, int32_t index, int32_t cells, int32_t preferred);
// Records that grow at their front (a value wrapped around the one it
// replaces) keep a free block directly below their block. The heap
// remembers the last such block while no merge could have swallowed its
// boundary.
//
// Allocates a variable block of `cells` payload cells with a free block of
// `front` payload cells directly below it.
int32_t allocateHeapBlockWithFrontRoom(EngineContext* ctx, int32_t cells, int32_t front, int32_t* index);
// Grows the variable block at `index` by `cells` at its front, taken from
// the remembered free block when that lies directly below it and is large
// enough. The block's index becomes *newIndex (the old payload keeps its
// place); false, with nothing changed, when there is no such room.
bool extendHeapBlockDown(EngineContext* ctx, int32_t index, int32_t cells, int32_t* newIndex);

// The capacity a growing variable record asks for when it must move: twice
// the old block for growth by small steps, so that repeated appends copy
// each cell a constant number of times; the exact need for a large jump.
int32_t grownBlockCells(int32_t oldCells, int32_t needed);

// Owners free a block by clearing its in-use bit.
void freeHeapBlock(EngineContext* ctx, int32_t index);
uint32_t* heapHeader(EngineContext* ctx, int32_t index);
int32_t heapBlockCells(const EngineContext* ctx, int32_t index);
uint64_t* heapPayload(EngineContext* ctx, int32_t index);

// Used while clearing the engine stacks.
void clearHeapMarks(EngineContext* ctx);
void markHeapBlock(EngineContext* ctx, int32_t index);
void freeUnmarkedHeapBlocks(EngineContext* ctx);

// Walks every block and checks that the sizes tile the heap exactly.
bool checkHeapConsistency(const EngineContext* ctx);

}  // namespace kvx
