#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/heap.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

// A context whose heap is cut down to exactly `cells` cells.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        ctx->heapCells = 1000;
        initialiseHeap(ctx);
    }
    testing::Block block{64 * 1024};
    EngineContext* ctx = nullptr;
};

TEST_F(HeapTest, FirstAllocationSplitsTheFreeBlock) {
    int32_t index = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 10, false, &index), kOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(heapBlockCells(ctx, 12), 988);  // free block header at cell 11
    EXPECT_EQ(*heapHeader(ctx, 12) & kHeapInUse, 0u);
    EXPECT_EQ(countUsedHeapCells(ctx), 11);
}

TEST_F(HeapTest, VariableBitAndSizeInHeader) {
    int32_t index = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 7, true, &index), kOk);
    EXPECT_EQ(*heapHeader(ctx, index), kHeapInUse | kHeapVariable | 7u);
}

TEST_F(HeapTest, FreedNeighboursMergeOnTheNextSearch) {
    int32_t a = 0, b = 0, c = 0, big = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 100, false, &a), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 200, false, &b), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 690, false, &c), kOk);  // fills to 996 cells, 4 left
    freeHeapBlock(ctx, a);
    freeHeapBlock(ctx, b);
    ASSERT_EQ(allocateHeapBlock(ctx, 301, false, &big), kOk);  // 100 + 200 + 1 header
    EXPECT_EQ(big, a);
    EXPECT_TRUE(checkHeapConsistency(ctx));
}

TEST_F(HeapTest, ExactFitAndZeroPayloadRemainder) {
    int32_t a = 0, b = 0, x = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 50, false, &a), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 50, false, &b), kOk);
    freeHeapBlock(ctx, a);
    ASSERT_EQ(allocateHeapBlock(ctx, 50, false, &x), kOk);  // takes it whole
    EXPECT_EQ(x, a);
    EXPECT_EQ(heapBlockCells(ctx, x), 50);
    freeHeapBlock(ctx, x);
    ASSERT_EQ(allocateHeapBlock(ctx, 49, false, &x), kOk);  // leaves a free block of payload 0
    EXPECT_EQ(heapBlockCells(ctx, x + 50), 0);
    EXPECT_EQ(*heapHeader(ctx, x + 50) & kHeapInUse, 0u);
    EXPECT_TRUE(checkHeapConsistency(ctx));
}

// The pattern of a call: its argument and local blocks, freed on return,
// are asked for again at the same sizes by the next call. Each small size
// is served from the list of blocks freed at that size, last freed first,
// whatever lies below them; blocks are merged only when a request fits no
// listed block.
TEST_F(HeapTest, FreedSmallBlocksAreReusedFromTheListOfTheirSize) {
    int32_t low = 0, pin = 0, a = 0, b = 0, x = 0, y = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 10, true, &low), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 1, true, &pin), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &a), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &b), kOk);
    freeHeapBlock(ctx, low);  // a first fit would split this one
    for (int round = 0; round < 3; ++round) {
        freeHeapBlock(ctx, a);
        freeHeapBlock(ctx, b);
        ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &x), kOk);
        EXPECT_EQ(x, b);
        EXPECT_EQ(*heapHeader(ctx, a) & kHeapInUse, 0u);  // still a free block of its own
        EXPECT_EQ(heapBlockCells(ctx, a), 3);
        ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &y), kOk);
        EXPECT_EQ(y, a);
        EXPECT_EQ(*heapHeader(ctx, y), kHeapInUse | kHeapVariable | 3u);
        EXPECT_EQ(heapBlockCells(ctx, low), 10);
        EXPECT_TRUE(checkHeapConsistency(ctx));
    }
    freeHeapBlock(ctx, a);
    freeHeapBlock(ctx, b);
    ASSERT_EQ(allocateHeapBlock(ctx, 5, true, &x), kOk);  // no list of 5: first fit splits the low block
    EXPECT_EQ(x, low);
    ASSERT_EQ(allocateHeapBlock(ctx, 6, true, &y), kOk);  // needs a and b merged, the tail split off
    EXPECT_EQ(y, a);
    EXPECT_EQ(heapBlockCells(ctx, y + 7), 1000 - (y + 6) - 1);  // one free block up to the end
    // The merge emptied the lists: the 3-cell blocks freed before it are gone.
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &x), kOk);
    EXPECT_NE(x, b);
    EXPECT_TRUE(checkHeapConsistency(ctx));
}

TEST_F(HeapTest, ExhaustionGivesVariableOverflowAndChangesNothing) {
    int32_t index = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 900, false, &index), kOk);
    int32_t other = -7;
    EXPECT_EQ(allocateHeapBlock(ctx, 100, false, &other), kVarOverflow);
    EXPECT_EQ(other, -7);
    EXPECT_EQ(findLargestFreeBlock(ctx), 98);
    EXPECT_EQ(allocateHeapBlock(ctx, 98, false, &other), kOk);
    EXPECT_EQ(allocateHeapBlock(ctx, 0, false, &other), kVarOverflow);  // no header cell left
}

TEST_F(HeapTest, ByteRequests) {
    int32_t fill = 0, index = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 898, false, &fill), kOk);  // leaves a free block of 100
    int64_t bytes = -2;
    ASSERT_EQ(allocateHeapBytes(&index, &bytes, ctx), kOk);
    EXPECT_EQ(bytes, 400);
    EXPECT_EQ(heapBlockCells(ctx, index), 50);
    bytes = 0;
    ASSERT_EQ(allocateHeapBytes(&index, &bytes, ctx), kOk);
    EXPECT_EQ(index, 0);
    bytes = 9;  // rounds up to two cells
    ASSERT_EQ(allocateHeapBytes(&index, &bytes, ctx), kOk);
    EXPECT_EQ(heapBlockCells(ctx, index), 2);
    bytes = -1;
    ASSERT_EQ(allocateHeapBytes(&index, &bytes, ctx), kOk);
    EXPECT_EQ(bytes, 46 * 8);
}

TEST_F(HeapTest, MoveAddsOneFreeBlockAtTheOldEnd) {
    int32_t a = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 3, false, &a), kOk);
    heapPayload(ctx, a)[0] = 42;
    moveHeapCells(ctx, 0, 4, 500, 10);
    EXPECT_EQ(heapPayload(ctx, 501)[0], 42u);
    EXPECT_EQ(heapBlockCells(ctx, 505), 5);
    EXPECT_EQ(*heapHeader(ctx, 505) & kHeapInUse, 0u);
}

// A long random mix of requests, frees, growth in place and collections.
// Every live block keeps its own fill, blocks never overlap, the heap stays
// tiled, and a request fails only when no free run (merged) would hold it.
TEST_F(HeapTest, RandomMixNeverHandsOutACellTwice) {
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    // Each live block's cells as its owner left them. Cells a block gains
    // by growing in place keep what they held (the stale headers of the
    // free blocks it took), so that a list entry left pointing there would
    // be handed out and caught.
    struct Live {
        int32_t index;
        std::vector<uint64_t> cells;
    };
    std::vector<Live> live;
    auto readBlock = [&](Live& l) {
        l.cells.assign(heapPayload(ctx, l.index), heapPayload(ctx, l.index) + heapBlockCells(ctx, l.index));
    };
    auto intact = [&](const Live& l) {
        return (*heapHeader(ctx, l.index) & kHeapInUse) != 0 &&
               static_cast<size_t>(heapBlockCells(ctx, l.index)) == l.cells.size() &&
               std::equal(l.cells.begin(), l.cells.end(), heapPayload(ctx, l.index));
    };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t action = next() % 16;
        if (!live.empty() && action < 6) {
            const size_t k = next() % live.size();
            ASSERT_TRUE(intact(live[k])) << "step " << step;
            freeHeapBlock(ctx, live[k].index);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        if (!live.empty() && action == 6) {
            Live& l = live[next() % live.size()];
            if (extendHeapBlock(ctx, l.index, heapBlockCells(ctx, l.index) + 1 + static_cast<int32_t>(next() % 4), 0))
                readBlock(l);
            continue;
        }
        if (action == 7 && next() % 50 == 0) {
            // A collection that keeps exactly the live blocks.
            clearHeapMarks(ctx);
            for (const Live& l : live) markHeapBlock(ctx, l.index);
            freeUnmarkedHeapBlocks(ctx);
            for (const Live& l : live) *heapHeader(ctx, l.index) &= ~kHeapMark;
            continue;
        }
        const int32_t cells = static_cast<int32_t>(next() % 40);
        int32_t index = -1;
        if (allocateHeapBlock(ctx, cells, false, &index) == kOk) {
            ASSERT_EQ(heapBlockCells(ctx, index), cells) << "step " << step;
            for (const Live& l : live) ASSERT_TRUE(intact(l)) << "step " << step;
            Live l{index, {}};
            for (int32_t i = 0; i < cells; ++i) heapPayload(ctx, index)[i] = uint64_t{next()} << 32 | next();
            readBlock(l);
            live.push_back(std::move(l));
        } else {
            ASSERT_LT(findLargestFreeBlock(ctx), cells) << "step " << step;
        }
        ASSERT_TRUE(checkHeapConsistency(ctx)) << "step " << step;
    }
    for (const Live& l : live) EXPECT_TRUE(intact(l));
    EXPECT_EQ(countUsedHeapCells(ctx), [&] {
        int64_t used = 0;
        for (const Live& l : live) used += 1 + heapBlockCells(ctx, l.index);
        return used;
    }());
}

// Growing a block in place takes the free blocks after it (no further than
// asked when the rest can stay a free block) and never leaves the search
// start inside the grown block.
TEST_F(HeapTest, BlockGrowsInPlaceIntoTheFreeBlocksAfterIt) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 10, true, &a), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 5, false, &b), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 5, false, &c), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 5, false, &d), kOk);
    freeHeapBlock(ctx, b);
    freeHeapBlock(ctx, c);
    EXPECT_FALSE(extendHeapBlock(ctx, a, 23, 23));  // b and c hold 12 cells: 22 at most
    ASSERT_TRUE(extendHeapBlock(ctx, a, 16, 16));
    EXPECT_EQ(heapBlockCells(ctx, a), 16);
    EXPECT_NE(*heapHeader(ctx, a) & kHeapVariable, 0u);
    EXPECT_TRUE(checkHeapConsistency(ctx));
    int32_t e = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 4, false, &e), kOk);
    EXPECT_EQ(e, a + 17);  // the rest of b and c, after the grown block
    ASSERT_TRUE(extendHeapBlock(ctx, e, 5, 5));  // the whole rest: no room for a header
    EXPECT_EQ(e + 5 + 1, d);
    EXPECT_FALSE(extendHeapBlock(ctx, a, 17, 17));  // an in-use block follows
    EXPECT_TRUE(checkHeapConsistency(ctx));
}

// A block that grows over a listed free block takes that block's place: a
// later request of its size must not be served from the grown block.
TEST_F(HeapTest, GrowingOverAListedBlockTakesItOffItsList) {
    int32_t a = 0, b = 0, c = 0, x = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &a), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &b), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &c), kOk);
    freeHeapBlock(ctx, b);
    ASSERT_TRUE(extendHeapBlock(ctx, a, 5, 5));  // b's header is now a's cell 3
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &x), kOk);
    EXPECT_TRUE(x >= c + 3 || x + 3 <= a) << x;
    EXPECT_TRUE(checkHeapConsistency(ctx));
}

// The pattern of a deep recursion after a call that freed a larger block:
// a free block too small for the calls' requests is left below every block
// they keep. Each request must still be served at once from above, not by a
// walk over all the blocks the calls hold (which makes a recursion 200,000
// deep take minutes); the blocks handed out are those a first fit chooses.
TEST(HeapDeepCalls, AFreeBlockTooSmallBelowTheLiveBlocksIsNotWalkedOverAgain) {
    constexpr int32_t kCalls = 200000;
    testing::Block block{16 << 20};
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_GE(ctx->heapCells, 3 * kCalls + 100);
    ctx->heapCells = 3 * kCalls + 100;
    for (const int32_t tooSmall : {0, 1}) {
        initialiseHeap(ctx);
        int32_t low = 0, pin = 0;
        ASSERT_EQ(allocateHeapBlock(ctx, tooSmall + 3, true, &low), kOk);
        ASSERT_EQ(allocateHeapBlock(ctx, 1, true, &pin), kOk);
        freeHeapBlock(ctx, low);
        // The first two requests split the freed block, leaving a free
        // block of payload `tooSmall` beneath the pinned one.
        std::vector<int32_t> held(kCalls);
        int32_t expected = low;
        for (int32_t k = 0; k < kCalls; ++k) {
            ASSERT_EQ(allocateHeapBlock(ctx, 2, true, &held[k]), kOk) << "call " << k;
            ASSERT_EQ(held[k], expected) << "call " << k;
            expected = k == 0 ? pin + 2 : held[k] + 3;
            if (k == 0) {
                ASSERT_EQ(heapBlockCells(ctx, low + 3), tooSmall);
            }
        }
        for (int32_t k = kCalls; k-- > 0;) freeHeapBlock(ctx, held[k]);
        EXPECT_TRUE(checkHeapConsistency(ctx));
    }
}

TEST(HeapGrowth, SpareRoomDoublesForSmallSteps) {
    EXPECT_EQ(grownBlockCells(10, 11), 20);
    EXPECT_EQ(grownBlockCells(10, 20), 20);
    EXPECT_EQ(grownBlockCells(10, 21), 21);  // a large jump takes what it needs
    EXPECT_EQ(grownBlockCells(0x10000000, 0x10000001), 0x10000001);  // no doubling past the size field
}

}  // namespace
}  // namespace kvx
