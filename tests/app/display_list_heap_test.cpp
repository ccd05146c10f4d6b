// The display-list heap against a plain model, and its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"

namespace {

using namespace kvx;

// Lays a heap over a vector of maxCells doubles, so resize and move tests can grow it up to
// maxCells. Every cell starts as -12345.0, so any cell that is read before it is written shows
// that value. initDisplayListHeap gets the whole size, and the tests expect cellCount to come out
// four smaller: 44 gives 40.
struct HeapMemory {
    std::vector<double> cells;
    DisplayListHeap* heap;
    explicit HeapMemory(int32_t maxCells, int32_t cells) : cells(static_cast<size_t>(maxCells), -12345.0) {
        heap = reinterpret_cast<DisplayListHeap*>(this->cells.data());
        initDisplayListHeap(heap, cells);
    }
};

// Commits a list of the given values under `owner` in the largest free block.
int32_t commitValues(DisplayListHeap* heap, int32_t owner, const std::vector<double>& values) {
    // Fails with kHxExhaustedRsrc when there is no free block or the largest is shorter than the
    // values. Otherwise it writes the values at the block's data pointer and commits exactly
    // values.size() cells, so an empty vector commits a zero-length list.
    double* data = nullptr;
    int32_t capacity = 0;
    int32_t total = 0;
    // false keeps the search from compacting; CompactionWhenFragmented passes true to allow it.
    findLargestFreeDisplayBlock(heap, &data, &capacity, false, &total);
    if (!data || capacity < static_cast<int32_t>(values.size())) return kHxExhaustedRsrc;
    for (size_t i = 0; i < values.size(); ++i) data[i] = values[i];
    return commitDisplayList(data, heap, owner, static_cast<int32_t>(values.size()));
}

// Returns {-1.0} when the owner has no list, a value no test list holds, so a missing list differs
// from any real or empty one.
std::vector<double> listOf(DisplayListHeap* heap, int32_t owner) {
    double* data = nullptr;
    int32_t cells = 0;
    if (findDisplayList(heap, owner, &data, &cells)) return {-1.0};
    return std::vector<double>(data, data + cells);
}

// Parameterised by the random seed, so each instance runs its own repeatable sequence of
// operations.
class HeapModelTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HeapModelTest, RandomSequencesMatchTheModel) {
    std::mt19937 rng(GetParam());
    constexpr int32_t kMaxCells = 1200;
    int32_t heapCells = 600;
    HeapMemory mem(kMaxCells, heapCells);
    DisplayListHeap* heap = mem.heap;
    // An owner of -1 means no recording is open; after each open the test requires subplot to be
    // -1.
    DisplayRecording rec{-1, 0, 0, 0, -1};
    // lists is the model of each owner's committed values, and open mirrors the cells written into
    // the open block.
    std::map<int32_t, std::vector<double>> lists;
    std::vector<double> open;  // the list being recorded (rec.owner != -1)
    double stamp = 1;
    int32_t scratchChecks = 0, compactions = 0, refused = 0;

    // Each committed list costs its data plus two header cells. An open block costs its whole
    // capacity plus its header, because that capacity is reserved even when unused. A start of 0
    // marks an open recording without a block, since a block's data always begins at offset 2 or
    // later.
    auto usedCells = [&] {
        int32_t used = 0;
        for (auto& [owner, l] : lists) used += static_cast<int32_t>(l.size()) + 2;
        if (rec.owner != -1 && rec.start != 0) used += rec.capacity + 2;  // start 0: no open block
        return used;
    };

    // op selects a branch by percentage, and a failed condition falls to the next else-if. A
    // commit for an owner that already has a list (op < 15) becomes a free, an open while
    // recording becomes an append, and op 94 to 99 runs only the checks.
    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const int32_t owner = static_cast<int32_t>(rng() % 6);
        const uint32_t op = rng() % 100;
        // Only an owner that is neither being recorded nor already holding a list gets a fresh
        // list of 0 to 59 values. Each value is a new stamp, so every value in the heap is
        // distinct. A refused commit leaves the model unchanged.
        if (op < 15 && owner != rec.owner && !lists.count(owner)) {
            std::vector<double> values(rng() % 60);
            for (double& v : values) v = stamp++;
            const int32_t code = commitValues(heap, owner, values);
            if (code == 0) lists[owner] = values;
        } else if (op < 25) {
            // The owner being recorded is skipped, because its cells belong to the open block.
            // Freeing an owner with no list must leave the heap valid, since the model just erases
            // nothing.
            if (owner == rec.owner) continue;
            freeDisplayList(owner, heap);
            lists.erase(owner);
        } else if (op < 40 && rec.owner == -1) {
            // fresh drops the owner's existing list. Otherwise its committed values carry over as
            // already used cells, which is why used must equal the old size. Either way the owner
            // has no committed list until the recording is committed.
            const bool fresh = rng() % 2;
            ASSERT_EQ(openDisplayListIn(heap, &rec, fresh, owner), 0);
            ASSERT_EQ(rec.subplot, -1);
            open = fresh || !lists.count(owner) ? std::vector<double>{} : lists[owner];
            lists.erase(owner);
            ASSERT_EQ(rec.used, static_cast<int32_t>(open.size()));
            ASSERT_GE(rec.capacity, rec.used);
        } else if (op < 60 && rec.owner != -1) {
            // Writes up to 39 cells straight into the open block after its used cells, skipped if
            // that would pass capacity.
            const int32_t k = static_cast<int32_t>(rng() % 40);
            if (rec.used + k > rec.capacity) continue;
            double* cells = heap->cells() + 1 + rec.start;
            for (int32_t i = 0; i < k; ++i) {
                cells[rec.used++] = stamp;
                open.push_back(stamp++);
            }
        } else if (op < 70 && rec.owner != -1) {
            // Committing turns the open block into the owner's list. With nothing written, the
            // owner ends with no list at all.
            const int32_t who = rec.owner;
            commitOpenDisplayListIn(heap, &rec);
            ASSERT_EQ(rec.owner, -1);
            if (!open.empty()) lists[who] = open;
            open.clear();
        } else if (op < 76) {
            // Compaction can move the open block, so its start is passed for updating whenever a
            // recording is open.
            compactDisplayListHeap(heap, rec.owner != -1 ? &rec.start : nullptr);
            ++compactions;
        } else if (op < 88) {
            // Scratch must lie in the data cells (cell 0 excluded). With a block open, it must end
            // at or before that block's two header cells or begin after its capacity. The test
            // then overwrites all of it, and the checks show that no list or open cell was there.
            void* pointer = nullptr;
            int32_t bytes = 0;
            getScratchBufferIn(heap, &rec, &pointer, &bytes);
            if (pointer) {
                double* first = static_cast<double*>(pointer);
                const int64_t at = first - heap->cells();
                const int64_t end = at + bytes / 8;
                ASSERT_GE(at, 1);
                ASSERT_LE(end, 1 + int64_t{heap->cellCount});
                if (rec.owner != -1 && rec.start != 0) {
                    const int64_t openAt = 1 + rec.start;
                    const int64_t openEnd = openAt + rec.capacity;
                    ASSERT_TRUE(end <= openAt - 2 || at >= openEnd) << "scratch overlaps the open list";
                }
                // The scratch user writes all over it.
                for (int64_t i = at; i < end; ++i) heap->cells()[i] = -777.0;
                ++scratchChecks;
            }
        } else if (op < 94) {
            // The new size lies within 100 cells of the current one, clamped to 8..kMaxCells. The
            // model predicts a refusal exactly when the used cells exceed the new size minus the
            // four overhead cells. On a refusal heapCells stays, so the next check also proves
            // that cellCount did not change.
            const int32_t cells = std::max(8, std::min(kMaxCells, heapCells + static_cast<int32_t>(rng() % 201) - 100));
            const int32_t code = resizeDisplayListHeap(cells, heap, rec.owner != -1 ? &rec.start : nullptr);
            if (usedCells() > cells - 4) {
                ASSERT_EQ(code, kHxExhaustedRsrc);
                ++refused;
            } else {
                ASSERT_EQ(code, 0);
                heapCells = cells;
            }
        }
        // After every step the heap must be consistent, cellCount must match the last accepted
        // size, and owners 0 to 5 must match the model. The open block's written cells must equal
        // open, and the free total must equal cellCount minus the model's used cells.
        ASSERT_EQ(checkDisplayListHeap(heap), 0);
        ASSERT_EQ(heap->cellCount, heapCells - 4);
        for (int32_t o = 0; o < 6; ++o) {
            if (lists.count(o)) {
                ASSERT_EQ(listOf(heap, o), lists[o]) << "owner " << o;
            } else {
                ASSERT_EQ(listOf(heap, o), std::vector<double>{-1.0}) << "owner " << o;
            }
        }
        if (rec.owner != -1) {
            const double* cells = heap->cells() + 1 + rec.start;
            ASSERT_EQ(std::vector<double>(cells, cells + rec.used), open);
        }
        double* data = nullptr;
        int32_t capacity = 0, total = 0;
        findLargestFreeDisplayBlock(heap, &data, &capacity, false, &total);
        ASSERT_EQ(total, heap->cellCount - usedCells());
    }
    // Makes sure each seed actually reached the scratch, compaction and refused-resize paths.
    EXPECT_GT(scratchChecks, 0);
    EXPECT_GT(compactions, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HeapModelTest, ::testing::Values(3u, 11u, 99u, 31337u));

// ---------------------------------------------------------------------------

TEST(DisplayListHeap, AnExactFitLeavesNoFreeBlock) {
    // 44 cells give a 40-cell block area; its single free block has 38 data cells after two header
    // cells. After all 38 are committed, cell 1 holds the size 40, cell 2 holds the owner 7, and
    // no free block is left.
    HeapMemory mem(64, 44);  // 40 block cells
    double* data = nullptr;
    int32_t capacity = 0, total = 0;
    findLargestFreeDisplayBlock(mem.heap, &data, &capacity, false, &total);
    ASSERT_EQ(capacity, 38);
    ASSERT_EQ(commitDisplayList(data, mem.heap, 7, 38), 0);
    findLargestFreeDisplayBlock(mem.heap, &data, &capacity, false, &total);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(checkDisplayListHeap(mem.heap), 0);
    EXPECT_EQ(mem.heap->cells()[1], 40.0);
    EXPECT_EQ(mem.heap->cells()[2], 7.0);
}

TEST(DisplayListHeap, FreeingTheMiddleOfThreeListsMergesWithItsNeighbours) {
    // 30 block cells hold three lists of 8 data plus 2 header cells each. Freeing list 2 leaves a
    // 10-cell block (8 usable) and does not mark the heap compacted. Freeing list 1 then merges it
    // into 20 cells (18 usable) at offset 0, with data at cell 3.
    HeapMemory mem(64, 4 + 30);
    ASSERT_EQ(commitValues(mem.heap, 1, std::vector<double>(8, 1.0)), 0);
    ASSERT_EQ(commitValues(mem.heap, 2, std::vector<double>(8, 2.0)), 0);
    ASSERT_EQ(commitValues(mem.heap, 3, std::vector<double>(8, 3.0)), 0);  // 30 cells: full
    freeDisplayList(2, mem.heap);
    EXPECT_EQ(mem.heap->compacted, 0);
    double* data = nullptr;
    int32_t capacity = 0, total = 0;
    findLargestFreeDisplayBlock(mem.heap, &data, &capacity, false, &total);
    EXPECT_EQ(capacity, 8);
    freeDisplayList(1, mem.heap);
    findLargestFreeDisplayBlock(mem.heap, &data, &capacity, false, &total);
    EXPECT_EQ(capacity, 18) << "two lists and a header";
    EXPECT_EQ(total, 20);
    EXPECT_EQ(data, mem.heap->cells() + 3);
    EXPECT_EQ(listOf(mem.heap, 3), std::vector<double>(8, 3.0));
}

// The list grows in place when the free block after it is at least half of
// all free cells, else it is copied into the largest free block.
TEST(DisplayListHeap, AppendGrowsInPlaceOrMovesToTheLargestBlock) {
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace);
        HeapMemory mem(256, 4 + 100);
        // [list 5: 10 cells][gap][list 6: 10 cells][free tail]
        const int32_t gap = inPlace ? 60 : 10;
        ASSERT_EQ(commitValues(mem.heap, 5, std::vector<double>(10, 5.0)), 0);
        // The filler list 9 takes exactly gap cells (gap - 2 data plus the header) and is freed,
        // which leaves a hole between lists 5 and 6.
        ASSERT_EQ(commitValues(mem.heap, 9, std::vector<double>(gap - 2, 0.0)), 0);
        ASSERT_EQ(commitValues(mem.heap, 6, std::vector<double>(10, 6.0)), 0);
        freeDisplayList(9, mem.heap);
        // With gap 60 the tail is 16 of 76 free cells, and 60 is at least half of that, so list 5
        // absorbs the gap: capacity 70, data offset still 2. With gap 10 the tail is 66, so the
        // list is copied to the tail block at offset 12 + 10 + 12 = 34, with data at 36 and
        // capacity 64.
        const int32_t tail = 100 - 12 - gap - 12;
        DisplayRecording rec{-1, 0, 0, 0, 7};
        ASSERT_EQ(openDisplayListIn(mem.heap, &rec, false, 5), 0);
        EXPECT_EQ(rec.used, 10);
        if (inPlace) {
            EXPECT_EQ(rec.start, 2) << "the list keeps its cells";
            EXPECT_EQ(rec.capacity, 10 + gap);
        } else {
            EXPECT_EQ(rec.capacity, tail - 2) << "copied into the free tail";
            EXPECT_EQ(rec.start, 1 + 12 + gap + 12 + 1);
        }
        const double* cells = mem.heap->cells() + 1 + rec.start;
        EXPECT_EQ(std::vector<double>(cells, cells + 10), std::vector<double>(10, 5.0));
        // While the list is open its cells belong to the recording, so owner 5 has no list that
        // can be found until the commit.
        EXPECT_EQ(listOf(mem.heap, 5), std::vector<double>{-1.0}) << "the open list is nobody's yet";
        mem.heap->cells()[1 + rec.start + rec.used++] = 55.0;
        commitOpenDisplayListIn(mem.heap, &rec);
        std::vector<double> want(10, 5.0);
        want.push_back(55.0);
        EXPECT_EQ(listOf(mem.heap, 5), want);
        EXPECT_EQ(listOf(mem.heap, 6), std::vector<double>(10, 6.0));
        EXPECT_EQ(checkDisplayListHeap(mem.heap), 0);
    }
}

TEST(DisplayListHeap, AnOpenListWithNothingWrittenBecomesFree) {
    // The open is fresh, so list 1's four cells are released and the open block spans all 40 cells
    // (38 usable). Committing with nothing written frees everything again.
    HeapMemory mem(64, 44);
    ASSERT_EQ(commitValues(mem.heap, 1, {1.0, 2.0}), 0);
    DisplayRecording rec{-1, 0, 0, 0, -1};
    ASSERT_EQ(openDisplayListIn(mem.heap, &rec, true, 1), 0);
    EXPECT_EQ(rec.used, 0);
    EXPECT_EQ(rec.capacity, 38);
    commitOpenDisplayListIn(mem.heap, &rec);
    EXPECT_EQ(listOf(mem.heap, 1), std::vector<double>{-1.0});
    double* data = nullptr;
    int32_t capacity = 0, total = 0;
    findLargestFreeDisplayBlock(mem.heap, &data, &capacity, false, &total);
    EXPECT_EQ(total, 40);
}

// Scratch space never lies in the list being recorded, and compaction
// moves the open list along with its recording start.
TEST(DisplayListHeap, ScratchSkipsTheOpenListAndCompactionMovesIt) {
    // Lists 1 and 2 take 22 cells each. Freeing list 1 leaves a 22-cell hole at offset 0 and a
    // 56-cell tail at offset 44. Owner 3 has no list, so the open takes the larger tail, with data
    // at offset 46. Scratch comes from the hole: cells()+3, 20 cells, 160 bytes. Compaction moves
    // list 2 to offset 0 and the open block to 22, so start becomes 24.
    HeapMemory mem(256, 4 + 100);
    ASSERT_EQ(commitValues(mem.heap, 1, std::vector<double>(20, 1.0)), 0);
    ASSERT_EQ(commitValues(mem.heap, 2, std::vector<double>(20, 2.0)), 0);
    freeDisplayList(1, mem.heap);
    DisplayRecording rec{-1, 0, 0, 0, -1};
    ASSERT_EQ(openDisplayListIn(mem.heap, &rec, false, 3), 0);  // no list yet: the largest free block
    EXPECT_EQ(rec.start, 46) << "data at cell 47, after the free tail's two header cells";
    for (int32_t i = 0; i < 5; ++i) mem.heap->cells()[1 + rec.start + rec.used++] = 30.0 + i;
    void* pointer = nullptr;
    int32_t bytes = 0;
    getScratchBufferIn(mem.heap, &rec, &pointer, &bytes);
    EXPECT_EQ(pointer, mem.heap->cells() + 3) << "the freed first list, not the open block";
    EXPECT_EQ(bytes, 20 * 8);
    compactDisplayListHeap(mem.heap, &rec.start);
    EXPECT_EQ(rec.start, 24);
    commitOpenDisplayListIn(mem.heap, &rec);
    EXPECT_EQ(listOf(mem.heap, 3), (std::vector<double>{30, 31, 32, 33, 34}));
    EXPECT_EQ(listOf(mem.heap, 2), std::vector<double>(20, 2.0));
}

TEST(DisplayListHeap, ShrinkingCompactsOrRefuses) {
    // The layout is a 22-cell hole, list 2 at offsets 22..43 and a 56-cell free tail. Shrinking to
    // 44 only cuts the tail, so the hole stays: -22 at cell 1, with a negative size marking a free
    // block. Shrinking to 22 requires compacting list 2 to the front. 21 cannot hold its 22 cells
    // and leaves the size as it was.
    HeapMemory mem(256, 4 + 100);
    ASSERT_EQ(commitValues(mem.heap, 1, std::vector<double>(20, 1.0)), 0);
    ASSERT_EQ(commitValues(mem.heap, 2, std::vector<double>(20, 2.0)), 0);
    freeDisplayList(1, mem.heap);  // 22 free cells at the front, 56 at the end
    EXPECT_EQ(resizeDisplayListHeap(4 + 44, mem.heap), 0) << "the tail alone is enough";
    EXPECT_EQ(listOf(mem.heap, 2), std::vector<double>(20, 2.0));
    EXPECT_EQ(mem.heap->cells()[1], -22.0);
    EXPECT_EQ(resizeDisplayListHeap(4 + 22, mem.heap), 0) << "after compaction";
    EXPECT_EQ(listOf(mem.heap, 2), std::vector<double>(20, 2.0));
    EXPECT_EQ(mem.heap->cellCount, 22);
    EXPECT_EQ(resizeDisplayListHeap(4 + 21, mem.heap), kHxExhaustedRsrc);
    EXPECT_EQ(mem.heap->cellCount, 22);
    EXPECT_EQ(resizeDisplayListHeap(4 + 30, mem.heap), 0);
    EXPECT_EQ(checkDisplayListHeap(mem.heap), 0);
    EXPECT_EQ(listOf(mem.heap, 2), std::vector<double>(20, 2.0));
}

TEST(DisplayListHeap, MovingKeepsEveryList) {
    // The heap starts 100 cells into the buffer with 104 cells. It moves down to cell 40 with 204
    // cells, overlapping its old place, then up to cell 60 with 300 cells, which gives 296 block
    // cells. List 4 must survive both overlapping moves.
    std::vector<double> memory(512, 0.0);
    auto* heap = reinterpret_cast<DisplayListHeap*>(memory.data() + 100);
    initDisplayListHeap(heap, 104);
    ASSERT_EQ(commitValues(heap, 4, {4, 4, 4}), 0);
    auto* down = reinterpret_cast<DisplayListHeap*>(memory.data() + 40);
    ASSERT_EQ(moveDisplayListHeap(down, heap, 204), 0);
    EXPECT_EQ(listOf(down, 4), (std::vector<double>{4, 4, 4}));
    auto* up = reinterpret_cast<DisplayListHeap*>(memory.data() + 60);
    ASSERT_EQ(moveDisplayListHeap(up, down, 300), 0);
    EXPECT_EQ(listOf(up, 4), (std::vector<double>{4, 4, 4}));
    EXPECT_EQ(up->cellCount, 296);
    EXPECT_EQ(checkDisplayListHeap(up), 0);
}

TEST(DisplayListHeap, CommitRefusesWhatIsNoFreeBlock) {
    // A commit is accepted only at the data start of a free block that has enough room. List 1's
    // own data, a pointer one cell past it, and one cell beyond the largest free capacity are all
    // refused, and none of them leaves a list for owner 2.
    HeapMemory mem(64, 44);
    ASSERT_EQ(commitValues(mem.heap, 1, {1.0}), 0);
    double* data = nullptr;
    int32_t cells = 0;
    ASSERT_EQ(findDisplayList(mem.heap, 1, &data, &cells), 0);
    EXPECT_EQ(commitDisplayList(data, mem.heap, 2, 1), kHxExhaustedRsrc) << "a used block";
    EXPECT_EQ(commitDisplayList(data + 1, mem.heap, 2, 1), kHxExhaustedRsrc) << "no block start";
    int32_t total = 0;
    findLargestFreeDisplayBlock(mem.heap, &data, &cells, false, &total);
    EXPECT_EQ(commitDisplayList(data, mem.heap, 2, cells + 1), kHxExhaustedRsrc) << "too long";
    EXPECT_EQ(findDisplayList(mem.heap, 2, &data, &cells), kHxUndefElement);
}

}  // namespace

namespace {

// Compaction when fragmented: only when the largest free block is below half
// of all free cells, the free cells exceed an eighth of the heap and the
// heap is not marked compacted.
TEST(DisplayListHeap, CompactionWhenFragmented) {
    // list is the data length of each of the three lists, each of which also has two header cells.
    // gap1, gap2 and tail are whole free-block sizes, headers included.
    struct Case {
        int32_t list, gap1, gap2, tail;  // cells of the lists' data and of the free blocks
        bool markedCompacted;
        bool compacts;
    } cases[] = {
        {10, 20, 20, 8, false, true},    // largest 20 of 48: below half
        {10, 60, 4, 8, false, false},    // the largest is more than half
        {100, 4, 4, 4, false, false},    // 12 free cells of 318: not above an eighth
        {10, 20, 20, 8, true, false},    // marked compacted
    };
    // First case: 3 * 12 + 48 = 84 block cells. The 48 free cells exceed 84 / 8 and the largest
    // free block, 20, is below 24, so the lists move down and one 48-cell free block (46 usable)
    // follows at offset 36, with data at cell 39. Third case: 12 of 318 is not above 318 / 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.list << " " << c.gap1 << " " << c.gap2 << " " << c.markedCompacted);
        // [A][gap1][B][gap2][C][tail]
        const int32_t count = 3 * (c.list + 2) + c.gap1 + c.gap2 + c.tail;
        HeapMemory mem(512, count + 4);
        const std::vector<double> a(static_cast<size_t>(c.list), 1.0), b(a.size(), 2.0), d(a.size(), 3.0);
        ASSERT_EQ(commitValues(mem.heap, 1, a), 0);
        // The fillers are sized so that, once freed, they leave holes of exactly gap1 and gap2
        // cells.
        ASSERT_EQ(commitValues(mem.heap, 8, std::vector<double>(static_cast<size_t>(c.gap1 - 2), 0.0)), 0);
        ASSERT_EQ(commitValues(mem.heap, 2, b), 0);
        ASSERT_EQ(commitValues(mem.heap, 9, std::vector<double>(static_cast<size_t>(c.gap2 - 2), 0.0)), 0);
        ASSERT_EQ(commitValues(mem.heap, 3, d), 0);
        freeDisplayList(8, mem.heap);
        freeDisplayList(9, mem.heap);
        // Overriding the flag lets the fourth case show that a heap marked compacted is left as it
        // is, even when fragmented.
        mem.heap->compacted = c.markedCompacted;
        const int32_t total = c.gap1 + c.gap2 + c.tail;
        double* data = nullptr;
        int32_t capacity = 0, free = 0;
        // true lets the search compact. free still counts every free cell, and a compaction sets
        // compacted to 1.
        findLargestFreeDisplayBlock(mem.heap, &data, &capacity, true, &free);
        EXPECT_EQ(free, total);
        if (c.compacts) {
            EXPECT_EQ(capacity, total - 2);
            EXPECT_EQ(data, mem.heap->cells() + 1 + 3 * (c.list + 2) + 2);
            EXPECT_EQ(mem.heap->compacted, 1);
        } else {
            EXPECT_EQ(capacity, std::max({c.gap1, c.gap2, c.tail}) - 2);
        }
        EXPECT_EQ(listOf(mem.heap, 1), a);
        EXPECT_EQ(listOf(mem.heap, 2), b);
        EXPECT_EQ(listOf(mem.heap, 3), d);
    }
}

}  // namespace
