// The display-list heap: blocks of 8-byte cells, one list per owner, the
// open list being recorded and the scratch lending.
#include "app/model/display_list_heap.h"

#include <cmath>
#include <cstring>

#include "app/model/block.h"
#include "app/model/hx_errors.h"

namespace kvx {

namespace {

// Cell indexes count from cell 0 (the heap's own header); blocks start at 1.
struct Cells {
    DisplayListHeap* heap;
    double* c;

    // Each call builds a fresh view: c aliases cell 0, so a block index is a cell index, with the
    // signed length at c[at], the owner at c[at + 1] and the data from c[at + 2].
    explicit Cells(DisplayListHeap* h) : heap(h), c(h->cells()) {}
    // One past the last block cell; the three slack cells lie beyond it and no walk visits them.
    int32_t end() const { return 1 + heap->cellCount; }
    int32_t length(int32_t at) const { return static_cast<int32_t>(c[at]); }
    void setLength(int32_t at, int32_t length) const { c[at] = length; }
    int32_t owner(int32_t at) const { return static_cast<int32_t>(c[at + 1]); }
    void setOwner(int32_t at, int32_t owner) const { c[at + 1] = owner; }
    int32_t size(int32_t at) const { return std::abs(length(at)); }
    // Every walk advances by size(at), so it relies on no block length being 0;
    // checkDisplayListHeap rejects a length of 0.
    bool isFree(int32_t at) const { return length(at) < 0; }
    double* data(int32_t at) const { return c + at + 2; }
};

// The recording start of the open block at `at` and back.
int32_t startOfBlock(int32_t at) { return at + 1; }
int32_t blockOfStart(int32_t start) { return start - 1; }

// Joins every run of free blocks into one block.
void coalesce(const Cells& h) {
    for (int32_t at = 1; at < h.end();) {
        int32_t length = h.length(at);
        if (length < 0) {
            // `next` is recomputed from the growing negative length. Free blocks of -3 at 1 and -2
            // at 4 become -5 at 1, and the scan then tests cell 6.
            for (int32_t next = at - length; next < h.end() && h.isFree(next); next = at - length)
                length += h.length(next);
            h.setLength(at, length);
        }
        at += std::abs(length);
    }
}

// The used block of `owner`, or 0.
int32_t findOwner(const Cells& h, int32_t owner) {
    // Returns the first match. Blocks start at cell 1, so 0 can mean none.
    for (int32_t at = 1; at < h.end(); at += h.size(at))
        if (!h.isFree(at) && h.owner(at) == owner) return at;
    return 0;
}

// Whether `at` is the start of a block.
bool isBlockStart(const Cells& h, int32_t at) {
    // Walks block by block from cell 1 and stops once past `at`, so an index inside a block or
    // past the end gives false.
    for (int32_t b = 1; b < h.end() && b <= at; b += h.size(b))
        if (b == at) return true;
    return false;
}

struct FreeScan {
    int32_t largest = 0;  // block index, 0 none
    int32_t largestCells = 0;
    int32_t total = 0;
};

FreeScan scanFree(const Cells& h) {
    // Coalescing first makes adjacent free blocks count as one. The strict `>` below keeps the
    // first of equal-sized blocks.
    coalesce(h);
    FreeScan s;
    for (int32_t at = 1; at < h.end(); at += h.size(at)) {
        if (!h.isFree(at)) continue;
        const int32_t cells = h.size(at);
        s.total += cells;
        if (cells > s.largestCells) {
            s.largest = at;
            s.largestCells = cells;
        }
    }
    return s;
}

// The scan after compacting a fragmented heap: the largest block is below
// half of all free cells, the free cells exceed an eighth of the heap and
// the heap is not marked compacted.
FreeScan scanFreeCompacting(const Cells& h, int32_t* openStart) {
    FreeScan s = scanFree(h);
    // For example, 100 free cells whose largest block is 40, in a 400-cell heap: 40 < 50 and 800 >
    // 400, so the heap is compacted unless already marked. The product is taken in 64 bits so that
    // `total * 8` cannot overflow.
    if (s.largestCells < s.total / 2 && int64_t{s.total} * 8 > h.heap->cellCount && !h.heap->compacted) {
        compactDisplayListHeap(h.heap, openStart);
        s = scanFree(h);
    }
    return s;
}

// Marks a block as the open block: used, owner kRecordingOwner, `length`
// cells long.
void markOpen(const Cells& h, int32_t at, int32_t length) {
    h.setLength(at, length);
    h.setOwner(at, kRecordingOwner);
}

void freeBlock(const Cells& h, int32_t at) {
    h.setLength(at, -h.size(at));
    // The freed block may now lie between used blocks, so the compacted mark no longer holds.
    h.heap->compacted = 0;
}

}  // namespace

void initDisplayListHeap(DisplayListHeap* heap, int32_t cells) {
    // Cell 0 and the three slack cells take 4 cells. With 4 cells or fewer, the heap has no block
    // and nothing past cell 0 is written.
    heap->cellCount = cells > 4 ? cells - 4 : 0;
    heap->compacted = 1;
    std::memset(heap->unused, 0, sizeof heap->unused);
    if (heap->cellCount > 0) heap->cells()[1] = -heap->cellCount;
}

int32_t resizeDisplayListHeap(int32_t cells, DisplayListHeap* heap, int32_t* openStart) {
    const int32_t newCount = cells - 4;
    if (newCount < 0) return kHxExhaustedRsrc;
    const int32_t oldCount = heap->cellCount;
    Cells h(heap);
    if (newCount >= oldCount) {
        // The appended free block is not merged with a free block before it; the next scanFree
        // coalesces them.
        if (newCount > oldCount) h.setLength(1 + oldCount, -(newCount - oldCount));
        heap->cellCount = newCount;
        return 0;
    }
    const int32_t cut = oldCount - newCount;
    FreeScan s = scanFree(h);
    int32_t last = 0;
    for (int32_t at = 1; at < h.end(); at += h.size(at)) last = at;
    // The cut can come from the last block only if that block is free and large enough. Otherwise,
    // with enough free cells in total, compaction gathers them into one block at the end.
    if (last == 0 || !h.isFree(last) || h.size(last) < cut) {
        if (s.total < cut) return kHxExhaustedRsrc;
        compactDisplayListHeap(heap, openStart);
        // After compaction the used cells fill 1 through oldCount - total, so the single free
        // block starts right after them.
        last = 1 + oldCount - s.total;
    }
    // With oldCount 100 and cells 94, the cut is 10. A last free block at 85 of 16 cells keeps 6
    // cells, ending at the new end 91. If exactly `cut` cells remain, the block vanishes.
    const int32_t rest = h.size(last) - cut;
    if (rest > 0) h.setLength(last, -rest);
    heap->cellCount = newCount;
    return 0;
}

int32_t moveDisplayListHeap(DisplayListHeap* newHeap, DisplayListHeap* oldHeap, int32_t cells, int32_t* openStart) {
    // Copies cell 0 and the block cells but not the slack; memmove allows the two areas to
    // overlap.
    const size_t bytes = (static_cast<size_t>(oldHeap->cellCount) + 1) * 8;
    if (newHeap != oldHeap) std::memmove(newHeap, oldHeap, bytes);
    return resizeDisplayListHeap(cells, newHeap, openStart);
}

double* compactDisplayListHeap(DisplayListHeap* heap, int32_t* openStart) {
    Cells h(heap);
    int32_t to = 1;
    for (int32_t at = 1; at < h.end();) {
        const int32_t length = h.length(at);
        if (length > 0) {
            if (to != at) std::memmove(h.c + to, h.c + at, static_cast<size_t>(length) * 8);
            // The owner is read at `to`, after the move, so the recording start follows the open
            // block to its new place.
            if (openStart && h.owner(to) == kRecordingOwner) *openStart = startOfBlock(to);
            to += length;
        }
        at += std::abs(length);
    }
    const int32_t rest = h.end() - to;
    if (rest > 0) h.setLength(to, -rest);
    heap->compacted = 1;
    // A single leftover cell becomes a free block with no room for data, so null is returned.
    return rest >= 2 ? h.data(to) : nullptr;
}

void findLargestFreeDisplayBlock(DisplayListHeap* heap, double** data, int32_t* cells, bool compactIfFragmented,
                                 int32_t* totalFree, int32_t* openStart) {
    Cells h(heap);
    const FreeScan s = compactIfFragmented ? scanFreeCompacting(h, openStart) : scanFree(h);
    *data = s.largestCells >= 2 ? h.data(s.largest) : nullptr;
    *cells = s.largestCells >= 2 ? s.largestCells - 2 : 0;
    if (totalFree) *totalFree = s.total;
}

int32_t commitDisplayList(double* data, DisplayListHeap* heap, int32_t owner, int32_t cells) {
    Cells h(heap);
    const int64_t index = data - h.c;
    // The data of the first possible block, at cell 1, is cell 3, so a smaller index cannot be
    // block data.
    if (cells < 0 || index < 3 || index >= h.end()) return kHxExhaustedRsrc;
    const int32_t at = static_cast<int32_t>(index - 2);
    if (!isBlockStart(h, at)) return kHxExhaustedRsrc;
    if (!h.isFree(at) && h.owner(at) != kRecordingOwner) return kHxExhaustedRsrc;
    const int32_t length = h.size(at);
    // The sum is taken in 64 bits so that `cells` near INT32_MAX cannot wrap past the check.
    if (int64_t{cells} + 2 > length) return kHxExhaustedRsrc;
    h.setLength(at, cells + 2);
    h.setOwner(at, owner);
    const int32_t rest = length - cells - 2;
    if (rest > 0) {
        h.setLength(at + cells + 2, -rest);
        // For a block at 10 of 20 cells, committing 5 cells leaves a free block of 13 at 17. The
        // mark is cleared only when a block follows at 30, since a tail at the heap end is no
        // hole.
        if (at + length < h.end()) heap->compacted = 0;
    }
    return 0;
}

int32_t findDisplayList(DisplayListHeap* heap, int32_t owner, double** data, int32_t* cells) {
    Cells h(heap);
    const int32_t at = findOwner(h, owner);
    if (!at) {
        *data = nullptr;
        *cells = 0;
        return kHxUndefElement;
    }
    *data = h.data(at);
    *cells = h.length(at) - 2;
    return 0;
}

void freeDisplayList(int32_t owner, DisplayListHeap* heap) {
    Cells h(heap);
    if (const int32_t at = findOwner(h, owner)) freeBlock(h, at);
}

int32_t reopenDisplayListForAppend(DisplayListHeap* heap, int32_t owner, double** data, int32_t* cells,
                                   int32_t* capacity, int32_t* openStart) {
    Cells h(heap);
    *data = nullptr;
    *cells = 0;
    *capacity = 0;
    int32_t list = findOwner(h, owner);
    if (!list) {
        const FreeScan s = scanFree(h);
        if (s.largestCells < 2) return 0;
        // Without a list, the owner starts an empty list in the largest free block.
        markOpen(h, s.largest, s.largestCells);
        *data = h.data(s.largest);
        *capacity = s.largestCells - 2;
        return 0;
    }
    FreeScan s = scanFree(h);
    int32_t n = h.length(list) - 2;
    // Grow in place into the free block that follows, when it is large enough.
    auto growInPlace = [&](bool anySize) {
        // Read before any change, this is the block right after the list.
        const int32_t next = list + h.length(list);
        if (next >= h.end() || !h.isFree(next)) return false;
        const int32_t room = h.size(next);
        // With 10 data cells, 30 following free cells and 100 free in total, 40 < 50: growing in
        // place is skipped in favour of a larger block.
        if (!anySize && n + room < s.total / 2) return false;
        markOpen(h, list, n + 2 + room);
        *data = h.data(list);
        *cells = n;
        *capacity = n + room;
        return true;
    };
    if (growInPlace(false)) return 0;
    if (s.largestCells < s.total / 2) {
        // Compaction may move the list, so it is looked up again. Without openStart, no other open
        // block is tracked.
        s = scanFreeCompacting(h, openStart);
        list = findOwner(h, owner);
    }
    if (s.largestCells - 2 >= n) {
        // The data is copied before the old block is freed. The freeBlock call also clears the
        // compacted mark.
        std::memcpy(h.data(s.largest), h.data(list), static_cast<size_t>(n) * 8);
        markOpen(h, s.largest, s.largestCells);
        freeBlock(h, list);
        *data = h.data(s.largest);
        *cells = n;
        *capacity = s.largestCells - 2;
        return 0;
    }
    // No free block holds the list: it stays where it is and grows into
    // what follows it, if anything.
    if (growInPlace(true)) return 0;
    // When there is no room at all, the list is still opened, with capacity equal to its length,
    // so nothing more can be appended.
    markOpen(h, list, n + 2);
    *data = h.data(list);
    *cells = n;
    *capacity = n;
    return 0;
}

int32_t openDisplayListIn(DisplayListHeap* heap, DisplayRecording* recording, bool fresh, int32_t owner) {
    // Committing first leaves at most one block owned by kRecordingOwner.
    if (recording->owner != -1) commitOpenDisplayListIn(heap, recording);
    Cells h(heap);
    double* data = nullptr;
    int32_t cells = 0;
    int32_t capacity = 0;
    if (fresh) {
        freeDisplayList(owner, heap);
        // The earlier recording was just committed and no block is open, so no start needs
        // tracking.
        const FreeScan s = scanFreeCompacting(h, nullptr);
        if (s.largestCells >= 2) {
            markOpen(h, s.largest, s.largestCells);
            data = h.data(s.largest);
            capacity = s.largestCells - 2;
        }
    } else {
        if (int32_t code = reopenDisplayListForAppend(heap, owner, &data, &cells, &capacity)) return code;
    }
    recording->owner = owner;
    // The block index is data minus 2 cells. For example, data at cell 7 gives block 5 and start
    // 6; no room gives start 0.
    recording->start = data ? startOfBlock(static_cast<int32_t>(data - h.c) - 2) : 0;
    recording->capacity = capacity;
    recording->used = cells;
    recording->subplot = -1;
    return 0;
}

void commitOpenDisplayListIn(DisplayListHeap* heap, DisplayRecording* recording) {
    if (recording->owner == -1) return;
    Cells h(heap);
    int32_t at = blockOfStart(recording->start);
    // A start that was not kept current through a compaction no longer names the open block, so
    // the open block is found by its owner instead.
    if (at < 1 || at >= h.end() || !isBlockStart(h, at) || h.isFree(at) || h.owner(at) != kRecordingOwner)
        at = findOwner(h, kRecordingOwner);
    if (at) {
        const int32_t used = recording->used;
        // An empty recording, or one whose used count does not fit the block, gives its whole
        // block back. Otherwise, the cells past `used` become free inside commitDisplayList.
        if (used <= 0 || commitDisplayList(h.data(at), heap, recording->owner, used) != 0) freeBlock(h, at);
    }
    recording->owner = -1;
    recording->capacity = 0;
    recording->used = 0;
}

void getScratchBufferIn(DisplayListHeap* heap, DisplayRecording* recording, void** pointer, int32_t* bytes) {
    double* data = nullptr;
    int32_t cells = 0;
    // When a list is open, its recording start is passed in so that a compaction here keeps it
    // current.
    int32_t* openStart = recording && recording->owner != -1 ? &recording->start : nullptr;
    findLargestFreeDisplayBlock(heap, &data, &cells, true, nullptr, openStart);
    *pointer = data;
    *bytes = cells * 8;
}

DisplayListHeap* displayListHeapOf(AppBlockHeader* block) {
    return reinterpret_cast<DisplayListHeap*>(regionData(block, kRegionDisplayLists));
}

int32_t openDisplayList(bool fresh, int32_t owner, AppBlockHeader* block) {
    return openDisplayListIn(displayListHeapOf(block), &block->recording, fresh, owner);
}

void commitOpenDisplayList(AppBlockHeader* block) {
    commitOpenDisplayListIn(displayListHeapOf(block), &block->recording);
}

void getScratchBuffer(AppBlockHeader* block, void** pointer, int32_t* bytes) {
    getScratchBufferIn(displayListHeapOf(block), &block->recording, pointer, bytes);
}

int32_t checkDisplayListHeap(const DisplayListHeap* heap) {
    if (heap->cellCount < 0) return kInit;
    const double* c = heap->cells();
    const int64_t end = int64_t{1} + heap->cellCount;
    int32_t open = 0;
    int64_t at = 1;
    while (at < end) {
        const double length = c[at];
        // NaN fails the floor comparison and infinity fails the bound, so both are rejected. A
        // length must also fit within the cells left before the end.
        if (length != std::floor(length) || length == 0 || std::fabs(length) > static_cast<double>(end - at))
            return kInit;
        if (length > 0) {
            if (length < 2) return kInit;
            const double owner = c[at + 1];
            // Owner ids below kRecordingOwner, or with a fraction, are rejected.
            if (owner != std::floor(owner) || owner < kRecordingOwner) return kInit;
            if (owner == kRecordingOwner) ++open;
        }
        at += static_cast<int64_t>(std::fabs(length));
    }
    // The walk must land exactly on the end, with at most one open block.
    return at == end && open <= 1 ? 0 : kInit;
}

}  // namespace kvx
