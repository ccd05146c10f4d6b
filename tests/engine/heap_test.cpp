#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "engine/context.h"
#include "engine/heap.h"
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
// are asked for again at the same sizes by the next call. Each is taken
// back as it is; the free blocks after it are merged only when a request
// does not fit without them.
TEST_F(HeapTest, FreedBlocksThatFitAreReusedWithoutMerging) {
    int32_t a = 0, b = 0, x = 0, y = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &a), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &b), kOk);
    for (int round = 0; round < 3; ++round) {
        freeHeapBlock(ctx, a);
        freeHeapBlock(ctx, b);
        ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &x), kOk);
        EXPECT_EQ(x, a);
        EXPECT_EQ(*heapHeader(ctx, b) & kHeapInUse, 0u);  // still a free block of its own
        EXPECT_EQ(heapBlockCells(ctx, b), 3);
        ASSERT_EQ(allocateHeapBlock(ctx, 3, true, &y), kOk);
        EXPECT_EQ(y, b);
        EXPECT_TRUE(checkHeapConsistency(ctx));
    }
    freeHeapBlock(ctx, a);
    freeHeapBlock(ctx, b);
    ASSERT_EQ(allocateHeapBlock(ctx, 5, true, &x), kOk);  // needs both: merged, and the tail split off
    EXPECT_EQ(x, a);
    EXPECT_EQ(heapBlockCells(ctx, x), 5);
    EXPECT_EQ(heapBlockCells(ctx, x + 6), 1000 - 6 - 1);  // one free block up to the end
    EXPECT_EQ(countUsedHeapCells(ctx), 6);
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

TEST_F(HeapTest, SearchStartNeverChangesWhichBlockFirstFitTakes) {
    // A second heap walks from cell 0 on every request; both must hand out
    // the same indices through a long mix of requests and frees.
    testing::Block otherBlock{64 * 1024};
    EngineContext* reference = otherBlock.create();
    ASSERT_NE(reference, nullptr);
    reference->heapCells = 1000;
    initialiseHeap(reference);
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    std::vector<int32_t> live;
    for (int step = 0; step < 4000; ++step) {
        if (!live.empty() && next() % 3 == 0) {
            const size_t k = next() % live.size();
            freeHeapBlock(ctx, live[k]);
            freeHeapBlock(reference, live[k]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        const int32_t cells = static_cast<int32_t>(next() % 40);
        int32_t a = -1, b = -1;
        reference->heapSearchStart = 0;
        const int32_t sa = allocateHeapBlock(ctx, cells, false, &a);
        const int32_t sb = allocateHeapBlock(reference, cells, false, &b);
        ASSERT_EQ(sa, sb) << "step " << step;
        if (sa == kOk) {
            ASSERT_EQ(a, b) << "step " << step;
            live.push_back(a);
        }
    }
    EXPECT_TRUE(checkHeapConsistency(ctx));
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

TEST(HeapGrowth, SpareRoomDoublesForSmallSteps) {
    EXPECT_EQ(grownBlockCells(10, 11), 20);
    EXPECT_EQ(grownBlockCells(10, 20), 20);
    EXPECT_EQ(grownBlockCells(10, 21), 21);  // a large jump takes what it needs
    EXPECT_EQ(grownBlockCells(0x10000000, 0x10000001), 0x10000001);  // no doubling past the size field
}

}  // namespace
}  // namespace kvx
