/*
 * Tests the engine context that lives inside one caller-supplied memory block. Creation refuses
 * blocks below a minimum size, splits the rest into data, heap, descriptor and code areas in fixed
 * proportions, and sets default settings. The growth policy and the rebaseContext re-layout are
 * checked by filling every area through fillAndChecksum, re-laying out, and comparing the result
 * of checksum. Content, symbols and function entries must survive both area growth and a move of
 * the whole block. A last test checks what resetEngine keeps and what it frees.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using testing::Block;

// 7504 bytes is the smallest block accepted. One byte less makes create() return null and leaves
// the status at kInit, while success sets kOk.
TEST(EngineContext, RefusesBlocksBelowTheMinimum) {
    Block small(7503);
    EXPECT_EQ(small.create(), nullptr);
    EXPECT_EQ(small.status(), kInit);
    Block enough(7504);
    EXPECT_NE(enough.create(), nullptr);
    EXPECT_EQ(enough.status(), kOk);
}

// One expected layout: the block size in bytes and the capacity creation should give each area, in
// data cells, heap cells, descriptor words, code units and function entries.
struct SizingCase {
    int64_t bytes;
    int32_t dataCells, heapCells, descWords, codeUnits, entryCapacity;
};

class Sizing : public ::testing::TestWithParam<SizingCase> {};

TEST_P(Sizing, AreasFollowTheCreationProportions) {
    const SizingCase& c = GetParam();
    Block block(c.bytes);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->dataCapacity, c.dataCells);
    EXPECT_EQ(ctx->heapCells, c.heapCells);
    EXPECT_EQ(ctx->descCapacity, c.descWords);
    EXPECT_EQ(ctx->codeUnits, c.codeUnits);
    EXPECT_EQ(ctx->entryCapacity, c.entryCapacity);
    // The code area starts with the entry table, and each entry takes 8 code units, so compiled
    // code begins after entryCapacity * 8 units. For example, 9 entries put nextCode at 72.
    EXPECT_EQ(ctx->nextCode, c.entryCapacity * 8);
    EXPECT_EQ(ctx->entryCount, 1);
    // Areas follow the header in order and stay inside the block.
    EXPECT_EQ(ctx->dataOffset, kContextHeaderBytes);
    // Data and heap cells are 8 bytes each, and descriptor words are 4 bytes, so each area's
    // offset is the previous offset plus its capacity times that width.
    EXPECT_EQ(ctx->heapOffset, ctx->dataOffset + 8 * int64_t{c.dataCells});
    EXPECT_EQ(ctx->descOffset, ctx->heapOffset + 8 * int64_t{c.heapCells});
    EXPECT_EQ(ctx->codeOffset, ctx->descOffset + 4 * int64_t{c.descWords});
    EXPECT_LE(contextBlockBytes(ctx), c.bytes);
}

// In bytes, the four areas take roughly 1:3:1:3 of the room. In the 7504-byte case that is 768,
// 2304, 768 and 2304 bytes, which leaves the rest for the header.
INSTANTIATE_TEST_SUITE_P(Blocks, Sizing,
                         ::testing::Values(SizingCase{1 << 20, 16360, 49088, 32720, 196376, 767},
                                           SizingCase{7504, 96, 288, 192, 1152, 9}));

TEST(EngineContext, CreationDefaults) {
    Block block(1 << 16);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    // A frameIndex of -1 means no call frame exists yet; resetEngine later sets it to 0.
    EXPECT_EQ(ctx->frameIndex, -1);
    EXPECT_EQ(ctx->descTop, 0);
    EXPECT_EQ(ctx->dataTop, 0);
    EXPECT_EQ(ctx->sliceSeconds, 0.05);
    EXPECT_EQ(ctx->displayDigits, 4);
    EXPECT_EQ(ctx->displayStyle, 'g');
    EXPECT_EQ(ctx->imaginaryUnit, 'j');
    EXPECT_EQ(ctx->displayLoose, 0);
    EXPECT_EQ(ctx->firstHostDescriptor, 1024);
    EXPECT_EQ(ctx->stdoutStream, 1);
    EXPECT_EQ(ctx->stderrStream, 2);
    EXPECT_EQ(ctx->errorCode, 0);
    EXPECT_EQ(ctx->errorFunction, -1);
    EXPECT_EQ(ctx->errorLine, -1);
    EXPECT_EQ(ctx->lastErrorRecord, -1);
    EXPECT_EQ(ctx->optimisationLevel, 1);
    EXPECT_EQ(ctx->random.type, 1);
    EXPECT_STREQ(ctx->libraryExtension, "kvl");
    // Built-in symbols get fixed negative ids at creation, such as -4 for dim, and -38 for
    // throwAsCaller, which a later test finds by name.
    EXPECT_EQ(ctx->idDim, -4);
    EXPECT_EQ(ctx->idThrowAsCaller, -38);
    // The heap starts as a single free block whose payload is one cell short of heapCells.
    EXPECT_EQ(heapBlockCells(ctx, 1) + 1, ctx->heapCells);  // one free block
}

// The cases show the argument order: a limit where 0 means none, the result, a wanted size and the
// current size. A wanted size already covered keeps the current size. A wanted size of 0 grows by
// half (8000 to 12000), and -1 gives 2147483647. Results are capped at the limit. Growth is
// refused once the current size reaches limit - limit/16, as with 15000 against 16000.
TEST(GrowthPolicy, Choices) {
    int64_t size = 0;
    EXPECT_TRUE(chooseGrownBlockSize(0, &size, 5000, 8000));
    EXPECT_EQ(size, 8000);  // already covered
    EXPECT_TRUE(chooseGrownBlockSize(0, &size, 0, 8000));
    EXPECT_EQ(size, 12000);  // grow by half
    EXPECT_TRUE(chooseGrownBlockSize(0, &size, -1, (int64_t{1} << 30) + 2));
    EXPECT_EQ(size, 2147483647);
    EXPECT_TRUE(chooseGrownBlockSize(10000, &size, 0, 8000));
    EXPECT_EQ(size, 10000);  // capped at the limit
    EXPECT_FALSE(chooseGrownBlockSize(16000, &size, 0, 15000));  // reached limit - limit/16
    EXPECT_TRUE(chooseGrownBlockSize(16000, &size, 20000, 14000));
    EXPECT_EQ(size, 16000);
}

// Fills every area with a recognisable pattern and returns a checksum of
// the contents that a re-layout must preserve.
uint64_t fillAndChecksum(EngineContext* ctx, int32_t dataCells, int32_t descWords, int32_t heapCells) {
    uint64_t sum = 0;
    ctx->dataTop = dataCells;
    // Each area's values are weighted differently (3, 5, 7, 11), so data that lands in the wrong
    // area changes the sum.
    for (int32_t i = 0; i < dataCells; ++i) sum += (ctx->dataCells()[i] = 0x1000u + i) * 3;
    ctx->descTop = descWords;
    for (int32_t i = 0; i < descWords; ++i) sum += static_cast<uint64_t>(ctx->descriptorWords()[i] = 7 * i) * 5;
    int32_t index = 0;
    // The tests pass heap index 1 to checksum, which is the index this first allocation is
    // expected to get.
    EXPECT_EQ(allocateHeapBlock(ctx, heapCells, true, &index), kOk);
    for (int32_t i = 0; i < heapCells; ++i) sum += (heapPayload(ctx, index)[i] = 0xABCD0000u + i) * 7;
    // Some compiled code and a function entry that points at it.
    auto* entries = reinterpret_cast<FunctionEntry*>(ctx->code());
    int32_t id = 0;
    EXPECT_EQ(internSymbol(ctx, "myfun", -1, 32, &id), kOk);
    // Entry 1 records the interned symbol and, in word2, the code position where the 40 code units
    // start. checksum finds the code through this field, so a re-layout that moves code must
    // update it.
    entries[1] = FunctionEntry{id, 0, ctx->nextCode, 0};
    ctx->entryCount = 2;
    for (int i = 0; i < 40; ++i) sum += (ctx->code()[ctx->nextCode + i] = static_cast<uint16_t>(100 + i)) * 11u;
    ctx->nextCode += 40;
    return sum;
}

// Recomputes fillAndChecksum's weighted sum from the current tops, the given heap block and the
// code that entry 1 points at.
uint64_t checksum(EngineContext* ctx, int32_t heapIndex) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < ctx->dataTop; ++i) sum += ctx->dataCells()[i] * 3;
    for (int32_t i = 0; i < ctx->descTop; ++i) sum += static_cast<uint64_t>(ctx->descriptorWords()[i]) * 5;
    for (int32_t i = 0; i < heapBlockCells(ctx, heapIndex); ++i) sum += heapPayload(ctx, heapIndex)[i] * 7;
    const auto* entries = reinterpret_cast<const FunctionEntry*>(ctx->code());
    for (int i = 0; i < 40; ++i) sum += ctx->code()[entries[1].word2 + i] * 11u;
    return sum;
}

TEST(Relayout, OverflowingAreaTakesAllTheNewRoom) {
    const int64_t oldSize = 64 * 1024, newSize = 96 * 1024;
    Block block(oldSize, newSize);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    const uint64_t sum = fillAndChecksum(ctx, 50, 60, 30);
    // The header is copied before the re-layout so the capacities can be compared afterwards.
    const EngineContext before = *ctx;

    rebaseContext(newSize, kVarOverflow, ctx);
    EXPECT_EQ(ctx->dataCapacity, before.dataCapacity);
    EXPECT_EQ(ctx->descCapacity, before.descCapacity);
    EXPECT_EQ(ctx->codeUnits, before.codeUnits);
    EXPECT_GT(ctx->heapCells, before.heapCells);
    EXPECT_LE(contextBlockBytes(ctx), newSize);
    // The grown layout must use the new size to within 16 bytes.
    EXPECT_GE(contextBlockBytes(ctx), newSize - 16);
    EXPECT_EQ(checksum(ctx, 1), sum);
    EXPECT_EQ(ctx->idDim, -4);
    const char* text = nullptr;
    int32_t len = 0;
    ASSERT_EQ(getSymbolName(ctx, findSymbol(ctx, "myfun", -1), &text, &len), kOk);
    EXPECT_EQ(std::string(text, len), "myfun");
    // The added cells form one free block at the heap's end.
    EXPECT_TRUE(checkHeapConsistency(ctx));
    // The new cells merge into one free block, so the largest free block is heapCells minus the
    // 30-cell used block and two more cells.
    EXPECT_EQ(findLargestFreeBlock(ctx), ctx->heapCells - 32);  // all but the used block
}

TEST(Relayout, CodeGrowthMovesCompiledCodeAndEntries) {
    const int64_t oldSize = 200 * 1024, newSize = 1200 * 1024;
    Block block(oldSize, newSize);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    const uint64_t sum = fillAndChecksum(ctx, 10, 20, 5);
    const int32_t oldCapacity = ctx->entryCapacity;
    const int32_t oldPosition = reinterpret_cast<FunctionEntry*>(ctx->code())[1].word2;
    // Growing the code area enlarges the entry table. Existing code therefore shifts by 8 units
    // per added entry, and entry 1's word2 must follow it.
    rebaseContext(newSize, kCodeOverflow, ctx);
    EXPECT_GT(ctx->entryCapacity, oldCapacity);
    const int32_t added = (ctx->entryCapacity - oldCapacity) * 8;
    EXPECT_EQ(reinterpret_cast<FunctionEntry*>(ctx->code())[1].word2, oldPosition + added);
    EXPECT_EQ(checksum(ctx, 1), sum);
    // Built-in symbols must still resolve by name after the move.
    EXPECT_EQ(findSymbol(ctx, "throwAsCaller", -1), -38);
}

TEST(Relayout, SurvivesAMoveOfTheWholeBlock) {
    const int64_t size = 64 * 1024;
    Block first(size, 2 * size);
    EngineContext* ctx = first.create();
    ASSERT_NE(ctx, nullptr);
    const uint64_t sum = fillAndChecksum(ctx, 33, 44, 12);
    // The context is converted to offsets before the raw copy. Then rebaseContext with flag 0 can
    // rebuild it at the new address.
    convertContextToOffsets(ctx);
    Block second(2 * size);
    std::memcpy(second.data(), first.data(), size);
    // The source is overwritten so any pointer still aimed at the old block would read garbage and
    // fail the checksum.
    std::memset(first.data(), 0xEE, size);  // the old copy is gone
    auto* moved = static_cast<EngineContext*>(second.data());
    rebaseContext(2 * size, 0, moved);
    EXPECT_EQ(checksum(moved, 1), sum);
    EXPECT_TRUE(checkHeapConsistency(moved));
    EXPECT_LE(contextBlockBytes(moved), 2 * size);
}

// A re-layout that would leave any area smaller than it is now is expected to leave the whole
// block byte-for-byte unchanged.
TEST(Relayout, ShrinkingAnyAreaChangesNothing) {
    Block block(64 * 1024);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    fillAndChecksum(ctx, 5, 5, 5);
    std::vector<char> before(static_cast<size_t>(contextBlockBytes(ctx)));
    std::memcpy(before.data(), ctx, before.size());
    // Growing the descriptor stack into a block that is smaller than now.
    rebaseContext(32 * 1024, kStackOverflow, ctx);
    EXPECT_EQ(std::memcmp(before.data(), ctx, before.size()), 0);
    // Re-splitting in the creation proportions the same room would shrink code.
    rebaseContext(64 * 1024, 0, ctx);
    EXPECT_EQ(std::memcmp(before.data(), ctx, before.size()), 0);
}

// Reset should free ordinary heap blocks but keep blocks that global-variable entries point at,
// and should build a base call frame.
TEST(ClearAndReset, BaseFrameAndSurvivingGlobals) {
    Block block(64 * 1024);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    int32_t plain = 0, global = 0;
    ASSERT_EQ(allocateHeapBlock(ctx, 10, true, &plain), kOk);
    ASSERT_EQ(allocateHeapBlock(ctx, 4, true, &global), kOk);
    auto* entries = reinterpret_cast<FunctionEntry*>(ctx->code());
    // Entry 1 is marked as a variable whose third field holds the heap index of the global block.
    entries[1] = FunctionEntry{kEntryVariable, -4, global, -1};
    ctx->entryCount = 2;
    ctx->dataTop = 12;
    ctx->descTop = 30;

    resetEngine(ctx);
    EXPECT_EQ(ctx->frameIndex, 0);
    // The base frame takes 166 descriptor words. The checks read word 0 as 6 and word 15 as 16,
    // sixteen -1 words from 22 to 37, and the name ans at word 38, zero through byte 32.
    EXPECT_EQ(ctx->descTop, 166);
    EXPECT_EQ(ctx->dataTop, 0);
    EXPECT_EQ(ctx->lastErrorRecord, -1);
    const int32_t* frame = ctx->descriptorWords();
    EXPECT_EQ(frame[0], 6);
    EXPECT_EQ(frame[15], 16);
    for (int i = 22; i < 38; ++i) EXPECT_EQ(frame[i], -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(frame + 38), "ans");
    EXPECT_EQ(reinterpret_cast<const char*>(frame + 38)[32], '\0');
    EXPECT_EQ(*heapHeader(ctx, plain) & kHeapInUse, 0u);
    EXPECT_NE(*heapHeader(ctx, global) & kHeapInUse, 0u);
    EXPECT_TRUE(checkHeapConsistency(ctx));
}

}  // namespace
}  // namespace kvx
