// The display-list heap at the start of region 1: one display list per
// owner instance, the list being recorded, and scratch space lent out of the
// largest free block.
//
// Layout (persisted byte for byte by packages, little-endian), in 8-byte
// cells: cell 0 {int32 cellCount, byte compacted}; from cell 1, blocks that
// tile exactly cellCount cells: a header cell holding the signed block length
// in cells as a double (positive used, negative free), for a used block a
// second cell holding the owner id as a double, then the data cells; then
// three slack cells. The heap's cells are cellCount + 4.
//
// While a list is recorded its block is marked used with the owner
// kRecordingOwner, so scratch lending and free-block searches never hand out
// its cells; compaction may move it and then updates the recording start.
// Functions that may compact take `openStart` (the recording start, counted
// in cells from cell 1 to the open block's first data cell) and keep it
// current; it may be null when no list is open.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvx {

struct AppBlockHeader;

constexpr int32_t kRecordingOwner = -2;  // owner of the block being recorded
constexpr int32_t kDisplayHeapSlackCells = 3;

struct DisplayListHeap {
    int32_t cellCount;  // cells occupied by the blocks (the heap's cells minus 4)
    uint8_t compacted;  // no free block lies between used ones
    uint8_t unused[3];

    double* cells() { return reinterpret_cast<double*>(this); }
    const double* cells() const { return reinterpret_cast<const double*>(this); }
};
static_assert(sizeof(DisplayListHeap) == 8, "display-list heap cell 0 layout");
static_assert(offsetof(DisplayListHeap, compacted) == 4, "display-list heap cell 0 layout");

// The recording fields: the list being recorded (owner -1 when none).
struct DisplayRecording {
    int32_t owner;     // -1 none
    int32_t start;     // first data cell of the open block, counted from cell 1
    int32_t capacity;  // data cells available
    int32_t used;      // data cells written
    int32_t subplot;   // subplot being drawn, -1 outside draw handlers
};

// Lays out an empty heap of `cells` cells (at least 4): one free block over
// all of it, marked compacted.
void initDisplayListHeap(DisplayListHeap* heap, int32_t cells);
// Sets the heap to `cells` cells: growth appends a free block; shrinking
// gives up free cells at the end, compacting when needed; 10000 when the
// used blocks do not fit.
int32_t resizeDisplayListHeap(int32_t cells, DisplayListHeap* heap, int32_t* openStart = nullptr);
// Moves the heap's content to newHeap (either direction, overlapping
// allowed) and resizes it there to `cells` cells.
int32_t moveDisplayListHeap(DisplayListHeap* newHeap, DisplayListHeap* oldHeap, int32_t cells,
                            int32_t* openStart = nullptr);
// Moves the used blocks down in order, leaves one free block at the end,
// sets `compacted`; the free block's data (null when no free cell is left).
double* compactDisplayListHeap(DisplayListHeap* heap, int32_t* openStart = nullptr);
// The largest free block's data and capacity in cells (first wins ties;
// null and 0 when there is none) and the free cells in total; with
// compactIfFragmented, a fragmented heap is compacted first.
void findLargestFreeDisplayBlock(DisplayListHeap* heap, double** data, int32_t* cells, bool compactIfFragmented,
                                 int32_t* totalFree, int32_t* openStart = nullptr);
// Commits `cells` cells written at `data`, the data of a free block (or of
// the open block), under `owner`; the rest of the block stays free. 10000
// when `data` is no such block or the cells do not fit.
int32_t commitDisplayList(double* data, DisplayListHeap* heap, int32_t owner, int32_t cells);
// The owner's list; 10042 when it has none.
int32_t findDisplayList(DisplayListHeap* heap, int32_t owner, double** data, int32_t* cells);
// Frees the owner's list (nothing when it has none).
void freeDisplayList(int32_t owner, DisplayListHeap* heap);
// Makes the owner's list appendable: its cells at `data`, `cells` of them,
// in an open block (owner kRecordingOwner) of `capacity` data cells; without
// a list, the largest free block with 0 cells. data null and capacity 0 when
// no room at all.
int32_t reopenDisplayListForAppend(DisplayListHeap* heap, int32_t owner, double** data, int32_t* cells,
                                   int32_t* capacity, int32_t* openStart = nullptr);

// Recording over a heap and its recording fields.
int32_t openDisplayListIn(DisplayListHeap* heap, DisplayRecording* recording, bool fresh, int32_t owner);
void commitOpenDisplayListIn(DisplayListHeap* heap, DisplayRecording* recording);
// The largest free block lent as scratch: its data and size in bytes,
// compacting when fragmented; valid until the next heap operation.
void getScratchBufferIn(DisplayListHeap* heap, DisplayRecording* recording, void** pointer, int32_t* bytes);

// The same over a block: its heap (region 1) and recording fields.
DisplayListHeap* displayListHeapOf(AppBlockHeader* block);
int32_t openDisplayList(bool fresh, int32_t owner, AppBlockHeader* block);
void commitOpenDisplayList(AppBlockHeader* block);
void getScratchBuffer(AppBlockHeader* block, void** pointer, int32_t* bytes);

// Consistency walk for tests: the blocks tile cellCount exactly, lengths and
// owners are integers, at most one block is open. 0 when sound, else 600.
int32_t checkDisplayListHeap(const DisplayListHeap* heap);

}  // namespace kvx
