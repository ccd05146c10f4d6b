// The display-list heap inside a block: recording through the block's
// recording fields, and instance creation taking its record from the heap.
#include <gtest/gtest.h>

#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "test_host.h"

namespace {

using namespace kvx;
using kvx::testing::TestHost;

// Records `cells` cells of `value` as the owner's whole list.
void recordList(AppBlockHeader* block, int32_t owner, int32_t cells, double value) {
    ASSERT_EQ(openDisplayList(true, owner, block), 0);
    ASSERT_GE(block->recording.capacity, cells);
    double* data = displayListHeapOf(block)->cells() + 1 + block->recording.start;
    for (int32_t i = 0; i < cells; ++i) data[block->recording.used++] = value;
    commitOpenDisplayList(block);
    ASSERT_EQ(block->recording.owner, -1);
}

bool listIs(AppBlockHeader* block, int32_t owner, int32_t cells, double value) {
    double* data = nullptr;
    int32_t n = 0;
    if (findDisplayList(displayListHeapOf(block), owner, &data, &n) || n != cells) return false;
    for (int32_t i = 0; i < n; ++i)
        if (data[i] != value) return false;
    return true;
}

class DisplayListBlockTest : public ::testing::Test {
protected:
    TestHost host;
    int32_t first = -1;
    int32_t heapCells = 0;  // with one instance
    void SetUp() override {
        ASSERT_EQ(host.create(int64_t{1} << 20), 0);
        ASSERT_EQ(createInstance(host.block(), &first), 0);
        heapCells = displayListHeapOf(host.block())->cellCount;
        ASSERT_EQ(heapCells, (host.block()->regionSize[kRegionDisplayLists] - 31000) / 8 - 4);
    }
};

TEST_F(DisplayListBlockTest, CreatingAnInstanceOverListsThatDoNotFitGives10000) {
    AppBlockHeader* block = host.block();
    const int32_t afterNext = (block->regionSize[kRegionDisplayLists] - 2 * 31000) / 8 - 4;
    recordList(block, first, afterNext - 1, 1.5);  // two cells more than fit with another record
    int32_t id = -1;
    EXPECT_EQ(createInstance(block, &id), kHxExhaustedRsrc);
    EXPECT_EQ(block->instanceCount, 1);
    EXPECT_EQ(displayListHeapOf(block)->cellCount, heapCells);
    EXPECT_TRUE(listIs(block, first, afterNext - 1, 1.5));
    EXPECT_EQ(checkDisplayListHeap(displayListHeapOf(block)), 0);

    recordList(block, first, afterNext - 2, 2.5);  // exactly fits: no free cell left
    ASSERT_EQ(createInstance(block, &id), 0);
    EXPECT_EQ(displayListHeapOf(block)->cellCount, afterNext);
    EXPECT_TRUE(listIs(block, first, afterNext - 2, 2.5));
}

// A fresh list that lands at the end of the heap is moved down by the
// compaction that makes room for the new record.
TEST_F(DisplayListBlockTest, CreationCompactsAFragmentedHeap) {
    AppBlockHeader* block = host.block();
    const int32_t tail = heapCells / 2 - 14;  // ends 10 cells before the heap's end
    recordList(block, 50, heapCells / 2, 5.0);
    recordList(block, first, tail, 7.0);
    double* data = nullptr;
    int32_t cells = 0;
    ASSERT_EQ(findDisplayList(displayListHeapOf(block), first, &data, &cells), 0);
    EXPECT_EQ(data - displayListHeapOf(block)->cells(), 1 + heapCells / 2 + 2 + 2);
    freeDisplayList(50, displayListHeapOf(block));
    int32_t id = -1;
    ASSERT_EQ(createInstance(block, &id), 0);
    ASSERT_EQ(findDisplayList(displayListHeapOf(block), first, &data, &cells), 0);
    EXPECT_EQ(data - displayListHeapOf(block)->cells(), 3) << "moved to the heap's start";
    EXPECT_TRUE(listIs(block, first, tail, 7.0));
    EXPECT_EQ(checkDisplayListHeap(displayListHeapOf(block)), 0);
}

// Scratch lent while a list is recorded lies outside the open list, and a
// compaction in between keeps the recording start on the list.
TEST_F(DisplayListBlockTest, ScratchDuringRecording) {
    AppBlockHeader* block = host.block();
    recordList(block, 50, 100, 5.0);
    recordList(block, 51, 100, 6.0);
    freeDisplayList(50, displayListHeapOf(block));
    ASSERT_EQ(openDisplayList(false, first, block), 0);
    double* heap = displayListHeapOf(block)->cells();
    for (int32_t i = 0; i < 10; ++i) heap[1 + block->recording.start + block->recording.used++] = 9.0;
    void* scratch = nullptr;
    int32_t bytes = 0;
    getScratchBuffer(block, &scratch, &bytes);
    ASSERT_NE(scratch, nullptr);
    const int64_t at = static_cast<double*>(scratch) - heap;
    const int64_t openAt = 1 + block->recording.start;
    EXPECT_TRUE(at + bytes / 8 <= openAt - 2 || at >= openAt + block->recording.capacity);
    for (int64_t i = 0; i < bytes / 8; ++i) heap[at + i] = -1.0;
    compactDisplayListHeap(displayListHeapOf(block), &block->recording.start);
    commitOpenDisplayList(block);
    EXPECT_TRUE(listIs(block, first, 10, 9.0));
    EXPECT_TRUE(listIs(block, 51, 100, 6.0));
}

}  // namespace
