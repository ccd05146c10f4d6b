#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/context/block_memory.h"
#include "engine/context/context.h"
#include "engine/context/heap.h"

namespace kvx {
namespace {

// Resident anonymous memory: the pages the block backs, without the pages of
// the program's own code, which the first calls of a run fault in.
int64_t residentBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    int64_t kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long value = 0;
        if (std::sscanf(line, "RssAnon: %ld kB", &value) == 1) kib = value;
    }
    std::fclose(status);
    return kib < 0 ? -1 : kib * 1024;
}

TEST(EngineBlock, RefusesSizesThatAreNotWholeCells) {
    EngineBlock block;
    EXPECT_FALSE(block.map(0));
    EXPECT_FALSE(block.map(12));
    EXPECT_TRUE(block.map(8));
    EXPECT_FALSE(block.resize(20));
    EXPECT_EQ(block.bytes(), 8);
}

TEST(EngineBlock, GrowingKeepsTheContentsAndAddsZeroPages) {
    EngineBlock block;
    ASSERT_TRUE(block.map(1 << 20));
    auto* bytes = static_cast<unsigned char*>(block.data());
    for (int i = 0; i < (1 << 20); i += 4096) bytes[i] = static_cast<unsigned char>(i / 4096 + 1);
    ASSERT_TRUE(block.resize(int64_t{3} << 20));
    bytes = static_cast<unsigned char*>(block.data());
    for (int i = 0; i < (1 << 20); i += 4096) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i / 4096 + 1));
    for (int i = 1 << 20; i < (3 << 20); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(EngineBlock, DefaultIsAQuarterOfPhysicalMemoryWithinTheEngineLimit) {
    const int64_t bytes = defaultEngineBlockBytes(int64_t{32} << 20);
    const int64_t physical = int64_t{sysconf(_SC_PHYS_PAGES)} * sysconf(_SC_PAGE_SIZE);
    EXPECT_EQ(bytes % 8, 0);
    EXPECT_LE(bytes, kLargestEngineBlock);
    EXPECT_GE(bytes, int64_t{32} << 20);
    if (physical / 4 <= kLargestEngineBlock) EXPECT_GE(bytes, physical / 4 - 8);
    else EXPECT_EQ(bytes, kLargestEngineBlock);
}

// A large engine costs only the pages it touches: creating one in a block
// of hundreds of megabytes, and growing it, backs a few pages only, also
// where the system backs a page on its first read or uses huge pages.
TEST(EngineBlock, CreationAndGrowthTouchFewPages) {
    const int64_t size = int64_t{256} << 20;
    const int64_t before = residentBytes();
    ASSERT_GT(before, 0);
    EngineBlock block;
    ASSERT_TRUE(block.map(size));
    EngineContext* ctx = nullptr;
    ASSERT_EQ(createEngineContext(size, block.data(), &ctx), kOk);
    resetEngine(ctx);
    int32_t used = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 1000, true, &used), kOk);
    heapPayload(ctx, used)[999] = 42;
    EXPECT_LT(residentBytes() - before, int64_t{1} << 20);

    // The data stack overflowed: the heap and code memory move up, their
    // free cells and unused entries do not.
    ASSERT_TRUE(growEngineBlock(block, &ctx, kDataOverflow, 0));
    EXPECT_GT(contextBlockBytes(ctx), size);
    EXPECT_EQ(static_cast<void*>(ctx), block.data());
    EXPECT_LT(residentBytes() - before, int64_t{1} << 20);
    EXPECT_EQ(heapPayload(ctx, used)[999], 42u);
    EXPECT_TRUE(checkHeapConsistency(ctx));
    EXPECT_EQ(findLargestFreeBlock(ctx), ctx->heapCells - 1002);  // all but the used block
    int32_t more = 0;
    EXPECT_EQ(allocateHeapBlock(ctx, ctx->heapCells - 1002, false, &more), kOk);
}

TEST(EngineBlock, GrowthStopsAtTheLimit) {
    const int64_t size = int64_t{1} << 20;
    EngineBlock block;
    ASSERT_TRUE(block.map(size));
    EngineContext* ctx = nullptr;
    ASSERT_EQ(createEngineContext(size, block.data(), &ctx), kOk);
    resetEngine(ctx);
    const int32_t heapBefore = ctx->heapCells;
    // Grown by half each time, up to the limit given.
    ASSERT_TRUE(growEngineBlock(block, &ctx, kVarOverflow, 2 * size));
    EXPECT_EQ(block.bytes(), size + size / 2);
    EXPECT_GT(ctx->heapCells, heapBefore);
    ASSERT_TRUE(growEngineBlock(block, &ctx, kVarOverflow, 2 * size));
    EXPECT_EQ(block.bytes(), 2 * size);
    const EngineContext before = *ctx;
    EXPECT_FALSE(growEngineBlock(block, &ctx, kVarOverflow, 2 * size));
    EXPECT_EQ(std::memcmp(&before, ctx, sizeof before), 0);  // unchanged and usable
}

}  // namespace
}  // namespace kvx
