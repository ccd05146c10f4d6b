// The application memory block: region split and minimum sizes, creation
// state, growth by cause through a relocating host, the announcement of
// growth and the size guarantee.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/block.h"
#include "app/model/display_list_heap.h"
#include "app/model/figure_style.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/core_bindings.h"
#include "app/runtime/model_services.h"
#include "engine/services/command_line.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "test_host.h"

namespace kvx {
namespace {

using testing::TestHost;

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

struct SplitCase {
    int64_t size;
    int32_t status;
    bool holderSet;
    int32_t regions[kAppRegionCount];
};

TEST(AppBlock, RegionSplitAndMinimumSizes) {
    const SplitCase cases[] = {
        {8191, kHxNotEnoughMemForHX, false, {}},
        // Region 0 would be 2304 bytes, below what the engine accepts.
        {8192, kInit, false, {}},
        // Region 4 is 8064 bytes, below the variable store's minimum.
        {46255, kHxTooSmallUndoBuf, true, {16128, 16128, 1344, 1344, 8064}},
        // Every region passes its minimum, but the standard variable names
        // do not fit in the name table (43 entries).
        {46256, kHxNoMoreNameSlot, true, {16896, 16896, 1408, 1408, 8448}},
        {54447, kHxNoMoreNameSlot, true, {19200, 19200, 1600, 1600, 9600}},
        // The smallest block that creation accepts.
        {54448, kOk, true, {19968, 19968, 1664, 1664, 9984}},
        {85168, kOk, true, {31488, 31488, 2624, 2624, 15744}},
        {32 * kMiB, kOk, true, {12582144, 12582144, 1048512, 1048512, 6291072}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.size);
        TestHost host;
        EXPECT_EQ(host.create(c.size), c.status);
        ASSERT_EQ(host.block() != nullptr, c.holderSet);
        if (!c.holderSet) continue;
        for (int32_t r = 0; r < kAppRegionCount; ++r) EXPECT_EQ(host.block()->regionSize[r], c.regions[r]) << r;
        int64_t end = regionOffset(host.block(), kRegionVariableValues) + c.regions[4];
        EXPECT_LE(end, c.size);
        EXPECT_GT(end + kRegionGranule, c.size);
    }
}

// One instance needs region 1 to hold its record: 85168 bytes is the first
// size that gives room for one, a granule less gives none.
TEST(AppBlock, SmallestBlockForOneInstance) {
    for (int64_t size : {int64_t{85168}, int64_t{85168 - kRegionGranule}}) {
        TestHost host;
        ASSERT_EQ(host.create(size), kOk);
        int32_t id = -1;
        EXPECT_EQ(createInstance(host.block(), &id), size == 85168 ? int32_t{kOk} : int32_t{kHxExhaustedRsrc}) << size;
    }
}

TEST(AppBlock, CreationState) {
    TestHost host;
    ASSERT_EQ(host.create(kMiB, 1, kLineEndLf), kOk);
    AppBlockHeader* block = host.block();
    EXPECT_EQ(block->lineEndMode, kLineEndLf);
    EXPECT_EQ(block->singleInstance, 1);
    EXPECT_EQ(block->currentInstanceId, -1);
    EXPECT_EQ(block->recording.owner, -1);
    EXPECT_EQ(block->mouseMode, kMouseManipulate);
    EXPECT_EQ(block->interactiveHighlight, 1);
    EXPECT_EQ(block->minIdleDelay, 0.001);
    EXPECT_EQ(block->event.eventSubplot, -1);
    EXPECT_EQ(block->event.lastEventSubplot, -1);
    EXPECT_EQ(block->event.cursorShown, 1);
    EXPECT_EQ(block->runContext.block, block);
    EXPECT_EQ(block->runContext.instanceId, -1);
    EXPECT_EQ(std::memcmp(&block->defaultFigureStyle, &builtinDefaultFigureStyle(), sizeof(FigureStyle)), 0);
    // The engine hands the run context to built-ins and finds the block's
    // context through the holder.
    EngineContext* ctx = host.engine();
    EXPECT_EQ(ctx->hostData, &block->runContext);
    EXPECT_EQ(ctx->eventPosterMapper(ctx->eventPosterCookie), ctx);
    EXPECT_EQ(engineContextOf(host.holder()), ctx);
    // The input descriptor takes a range of 1024 numbers.
    EXPECT_EQ(ctx->firstHostDescriptor, block->inputFd + 1024);
    // The name table holds the standard names, the store is empty and sound.
    const auto* names = variableNamesOf(block);
    EXPECT_EQ(names->count, kStandardVariableCount);
    EXPECT_EQ(names->capacity, nameTableCapacity(block->regionSize[kRegionVariableNames]));
    EXPECT_EQ(checkVariableStore(variableStoreOf(block)),
              kOk);
    const auto* heap = displayListHeapOf(block);
    EXPECT_EQ(heap->cellCount, block->regionSize[kRegionDisplayLists] / 8 - 4);
    // The HX error table is registered with the main table.
    EXPECT_EQ(findErrorCode(ctx, "HX:plotOverflow", -1), kHxPlotOverflow);
}

TEST(AppBlock, CreationRefusesMissingHooksAndMemory) {
    std::vector<uint64_t> memory(kMiB / 8);
    AppBlockHeader* holder = reinterpret_cast<AppBlockHeader*>(&memory);
    EXPECT_EQ(createAppMemoryBlock(kMiB, memory.data(), &holder, 0, 1, 0, kLineEndLf, nullptr), kInit);
    EXPECT_EQ(holder, nullptr);
    HostHooks hooks{};
    hooks.services = &applicationModelServices();
    EXPECT_EQ(createAppMemoryBlock(kMiB, nullptr, &holder, 0, 1, 0, kLineEndLf, &hooks), kInit);
    EXPECT_EQ(holder, nullptr);
    // Hooks without the services of the layers above the model.
    hooks.services = nullptr;
    EXPECT_EQ(createAppMemoryBlock(kMiB, memory.data(), &holder, 0, 1, 0, kLineEndLf, &hooks), kInit);
    EXPECT_EQ(holder, nullptr);
    const ModelServices noTable{nullptr, applicationModelServices().initAxesState, nullptr};
    hooks.services = &noTable;
    EXPECT_EQ(createAppMemoryBlock(kMiB, memory.data(), &holder, 0, 1, 0, kLineEndLf, &hooks), kInit);
    EXPECT_EQ(holder, nullptr);
}

// A block with two instances whose records carry recognisable content, a
// committed display list and stored variables.
class GrowthTest : public ::testing::Test {
protected:
    void SetUp() override {
        bindKvxCoreFunctions();
        ASSERT_EQ(host.create(kMiB), kOk);
        host.growPolicy = [](int64_t current) { return current + 256 * kKiB; };
        for (int32_t i = 0; i < 2; ++i) {
            int32_t id = -1;
            ASSERT_EQ(createInstance(host.block(), &id), kOk);
            ASSERT_EQ(resetVariableSet(id, storeOf()), kOk);
            InstanceRecord* record = findInstanceRecord(id, host.block());
            record->hostWindow = 70 + id;
            record->selectedMask = 0x5a5a0000 | id;
            ASSERT_EQ(setInstanceText("a title", host.block(), id, -1, 't'), kOk);
        }
        double cells[3] = {1.5, 2.5, 3.5};
        auto* heap = heapOf();
        double* data = nullptr;
        int32_t capacity = 0;
        int32_t totalFree = 0;
        findLargestFreeDisplayBlock(heap, &data, &capacity, false, &totalFree);
        ASSERT_GE(capacity, 3);
        std::memcpy(data, cells, sizeof cells);
        ASSERT_EQ(commitDisplayList(data, heap, 1, 3), kOk);
        records = snapshotRecords();
    }

    DisplayListHeap* heapOf() {
        return displayListHeapOf(host.block());
    }
    VariableStoreHeader* storeOf() {
        return variableStoreOf(host.block());
    }
    std::vector<std::vector<char>> snapshotRecords() {
        std::vector<std::vector<char>> out;
        for (int32_t id : {0, 1}) {
            const char* bytes = reinterpret_cast<const char*>(findInstanceRecord(id, host.block()));
            out.emplace_back(bytes, bytes + sizeof(InstanceRecord));
        }
        return out;
    }
    std::vector<int32_t> regions() {
        return std::vector<int32_t>(host.block()->regionSize, host.block()->regionSize + kAppRegionCount);
    }

    // Everything the block held before the move is intact.
    void expectIntact() {
        AppBlockHeader* block = host.block();
        EXPECT_EQ(block->runContext.block, block);
        EXPECT_EQ(host.engine()->hostData, &block->runContext);
        // Records end at the end of region 1, are found by id and unchanged.
        const char* end = regionData(block, kRegionDisplayLists) + block->regionSize[kRegionDisplayLists];
        EXPECT_EQ(reinterpret_cast<const char*>(instanceRecordAt(block, 0)) + sizeof(InstanceRecord), end);
        EXPECT_EQ(snapshotRecords(), records);
        // The display list, the variables and their names survived.
        double* data = nullptr;
        int32_t cells = 0;
        ASSERT_EQ(findDisplayList(heapOf(), 1, &data, &cells), kOk);
        ASSERT_EQ(cells, 3);
        EXPECT_EQ(data[2], 3.5);
        EXPECT_EQ(checkDisplayListHeap(heapOf()), kOk);
        EXPECT_EQ(heapOf()->cellCount,
                  (block->regionSize[kRegionDisplayLists] - 2 * int32_t{sizeof(InstanceRecord)}) / 8 - 4);
        EXPECT_EQ(checkVariableStore(storeOf()), kOk);
        ASSERT_EQ(pushInstanceText('t', block, 1), kOk);
        char16_t* text = nullptr;
        int32_t length = 0;
        ASSERT_EQ(getCharArrayText(host.engine(), 0, &text, &length), kOk);
        EXPECT_EQ(std::u16string(text, static_cast<size_t>(length)), u"a title");
        dropValues(host.engine(), 0, 1);
        int32_t id = 0;
        const auto* names = variableNamesOf(block);
        EXPECT_EQ(findVariableId("_title", names, -1, &id), kOk);
        EXPECT_EQ(id, kVarTitle);
        // KVX still compiles and runs in the moved engine.
        host.standardOutput.clear();
        EngineContext* ctx = host.engine();
        const std::string line = "x = 6 * 7; fprintf('%d|', x)";
        int32_t status = prepareCommandLine(ctx, line.data(), static_cast<int32_t>(line.size()));
        ASSERT_EQ(status, kSuspended);
        do status = runInterpreter(ctx, 0);
        while (status == kSuspended);
        EXPECT_EQ(status, kOk);
        EXPECT_EQ(host.standardOutput, "42|");
    }

    TestHost host;
    std::vector<std::vector<char>> records;
};

TEST_F(GrowthTest, OnlyTheRegionOfTheCauseGrows) {
    struct Cause {
        int32_t code;
        int32_t region;
    };
    for (const Cause& cause : {Cause{kVarOverflow, kRegionEngine}, Cause{kHxNotEnoughMemForHXFile, kRegionRecordStream},
                               Cause{kHxVarTooLargeForUndo, kRegionVariableValues},
                               Cause{kHxPlotOverflow, kRegionDisplayLists}}) {
        SCOPED_TRACE(cause.code);
        const std::vector<int32_t> before = regions();
        AppBlockHeader* old = host.block();
        EXPECT_EQ(growForError(host.holder(), cause.code) & 0xff, 1);
        EXPECT_NE(host.block(), old);  // the host always relocates
        const std::vector<int32_t> after = regions();
        for (int32_t r = 0; r < kAppRegionCount; ++r) {
            if (r == cause.region) EXPECT_EQ(after[r], before[r] + 256 * kKiB) << r;
            else EXPECT_EQ(after[r], before[r]) << r;
        }
        expectIntact();
    }
}

// A list being recorded moves with the heap and keeps its cells.
TEST_F(GrowthTest, AnOpenListMovesWithTheHeap) {
    ASSERT_EQ(openDisplayList(true, 0, host.block()), kOk);
    auto openCells = [this]() {
        AppBlockHeader* block = host.block();
        return displayListHeapOf(block)->cells() + 1 + block->recording.start;
    };
    for (int32_t i = 0; i < 5; ++i) openCells()[i] = 10.0 + i;
    host.block()->recording.used = 5;
    for (int32_t code : {int32_t{kHxPlotOverflow}, int32_t{kVarOverflow}, 0}) {
        ASSERT_EQ(growForError(host.holder(), code) & 0xff, 1) << code;
        EXPECT_EQ(openCells()[4], 14.0) << code;
    }
    commitOpenDisplayList(host.block());
    double* data = nullptr;
    int32_t cells = 0;
    ASSERT_EQ(findDisplayList(displayListHeapOf(host.block()), 0, &data, &cells), kOk);
    ASSERT_EQ(cells, 5);
    EXPECT_EQ(data[0], 10.0);
    EXPECT_EQ(data[4], 14.0);
    expectIntact();
}

TEST_F(GrowthTest, AnEvenSplitAfterACodeWithoutRegion) {
    for (int32_t code : {0, int32_t{kHxExhaustedRsrc}, int32_t{kHxNoMoreNameSlot}, int32_t{kHxTooManyVarInUndoBuf}}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(growForError(host.holder(), code) & 0xff, 1);
        int32_t even[kAppRegionCount];
        splitRegionsEvenly(host.bytes(), even);
        EXPECT_EQ(regions(), std::vector<int32_t>(even, even + kAppRegionCount));
        expectIntact();
    }
}

// Once one region has taken a growth, an even split of the larger block
// would shrink it: the added bytes are shared out instead, so the retry of
// the next error gets its memory.
TEST_F(GrowthTest, EvenSplitThatWouldShrinkSharesTheAddedBytes) {
    ASSERT_EQ(growForError(host.holder(), kVarOverflow) & 0xff, 1);
    const std::vector<int32_t> before = regions();
    ASSERT_EQ(growForError(host.holder(), kHxExhaustedRsrc) & 0xff, 1);
    const int32_t added = 256 * kKiB;
    const std::vector<int32_t> expected = {before[0] + added / 8 * 3, before[1] + added / 8 * 3,
                                           before[2] + added / 32, before[3] + added / 32,
                                           before[4] + added - 2 * (added / 8 * 3) - 2 * (added / 32)};
    EXPECT_EQ(regions(), expected);
    expectIntact();
}

TEST_F(GrowthTest, ASizeThatWouldShrinkMovesNothing) {
    AppBlockHeader* block = host.block();
    const std::vector<int32_t> before = regions();
    for (int64_t size : {int64_t{3247}, int64_t{512 * kKiB}, host.bytes()}) {
        SCOPED_TRACE(size);
        convertContextToOffsets(host.engine());
        EXPECT_EQ(regrowAppMemoryBlock(block, size, 0) & 0xff, 0);
        EXPECT_EQ(regions(), before);
    }
    expectIntact();
}

TEST_F(GrowthTest, RefusedGrowthKeepsTheBlockUsable) {
    host.maxBytes = host.bytes();
    const std::vector<int32_t> before = regions();
    EXPECT_EQ(growForError(host.holder(), kHxPlotOverflow) & 0xff, 0);
    EXPECT_EQ(regions(), before);
    EXPECT_EQ(host.errorOutput, "");
    expectIntact();
}

TEST(AppBlockGrowth, AnnouncesTheNewSize) {
    TestHost host;
    ASSERT_EQ(host.create(512 * kKiB), kOk);
    host.growPolicy = [](int64_t current) { return current < 900 * kKiB ? 900 * kKiB : 3 * kMiB; };
    ASSERT_EQ(growForError(host.holder(), kDataOverflow) & 0xff, 1);
    EXPECT_EQ(host.errorOutput, "HX memory expanded to 900 KB\n");
    host.errorOutput.clear();
    ASSERT_EQ(growForError(host.holder(), kHxVarTooLargeForUndo) & 0xff, 1);
    EXPECT_EQ(host.errorOutput, "HX memory expanded to 3.0 MB\n");
}

TEST(AppBlockGrowth, EnsureBlockSizeGrowsSilentlyAndSplitsEvenly) {
    TestHost host;
    ASSERT_EQ(host.create(512 * kKiB), kOk);
    int32_t id = -1;
    ASSERT_EQ(createInstance(host.block(), &id), kOk);
    // Large enough already: nothing happens.
    EXPECT_EQ(ensureBlockSize(host.holder(), 512 * kKiB), kOk);
    EXPECT_EQ(host.growCalls, 0);
    ASSERT_EQ(ensureBlockSize(host.holder(), 2 * kMiB + 5), kOk);
    EXPECT_EQ(host.bytes(), 2 * kMiB + 5);
    int32_t even[kAppRegionCount];
    splitRegionsEvenly(host.bytes(), even);
    EXPECT_EQ(std::vector<int32_t>(host.block()->regionSize, host.block()->regionSize + kAppRegionCount),
              std::vector<int32_t>(even, even + kAppRegionCount));
    EXPECT_EQ(host.errorOutput, "");
    EXPECT_NE(findInstanceRecord(id, host.block()), nullptr);
    // Beyond the host's maximum: 10000, and the block stays usable.
    host.maxBytes = 3 * kMiB;
    EXPECT_EQ(ensureBlockSize(host.holder(), 4 * kMiB), kHxExhaustedRsrc);
    EXPECT_NE(findInstanceRecord(id, host.block()), nullptr);
    EXPECT_EQ(host.engine()->hostData, &host.block()->runContext);
}

TEST(AppBlockGrowth, WithoutAGrowCallbackNothingGrows) {
    TestHost host;
    ASSERT_EQ(host.create(512 * kKiB), kOk);
    host.hooks.grow = nullptr;
    EXPECT_EQ(growForError(host.holder(), kDataOverflow), 0);
    EXPECT_EQ(ensureBlockSize(host.holder(), kMiB), kHxExhaustedRsrc);
}

TEST(AppBlock, GrowableErrors) {
    for (int32_t code : {1, 2, 3, 4, 5, 6, 186, 206, 10000, 10001, 10003, 10006, 10008, 10009})
        EXPECT_TRUE(isGrowableError(code)) << code;
    for (int32_t code : {0, 7, 185, 600, 10002, 10004, 10005, 10007, 10010})
        EXPECT_FALSE(isGrowableError(code)) << code;
}

// Timers read the host's clock through their own marks.
TEST(AppBlock, TimersUseTheirOwnMarks) {
    TestHost host;
    ASSERT_EQ(host.create(512 * kKiB), kOk);
    host.wallReading[kTimerDrag] = 0.25;
    host.cpuReading[kTimerIdle] = 1.5;
    EXPECT_EQ(readBlockTimer(host.block(), kTimerDrag, false, true), 0.25);
    EXPECT_EQ(readBlockTimer(host.block(), kTimerIdle, true, false), 1.5);
    EXPECT_EQ(host.restarts[kTimerDrag], 1);
    EXPECT_EQ(host.restarts[kTimerIdle], 0);

    // The system clock: marks taken at installation, seconds since then.
    installClockCallback(host.block());
    const double first = readBlockTimer(host.block(), kTimerWall, false, false);
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 60.0);
    EXPECT_GE(readBlockTimer(host.block(), kTimerWall, false, false), first);
    EXPECT_EQ(host.engine()->clock, host.hooks.clock);
}

// The test host's cancel test answers at the chosen call, for the block's
// hooks and for the engine alike.
TEST(AppBlock, TestHostCancelsAtTheChosenCall) {
    TestHost host;
    ASSERT_EQ(host.create(512 * kKiB), kOk);
    host.cancelAt = 3;
    EXPECT_FALSE(host.hooks.cancelTest(host.hooks.cancelData));
    EXPECT_FALSE(host.engine()->cancelTest(host.engine()->cancelUser));
    EXPECT_TRUE(host.hooks.cancelTest(host.hooks.cancelData));
    EXPECT_FALSE(host.hooks.cancelTest(host.hooks.cancelData));
}

}  // namespace
}  // namespace kvx
