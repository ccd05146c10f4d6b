// Layout of the application memory block: creation, reset, growth and the
// clock.
#include "app/model/block.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "app/model/display_list_heap.h"
#include "app/model/embedded_files.h"
#include "app/model/hx_errors.h"
#include "app/model/persisted_layouts.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "engine/context/errors.h"
#include "engine/services/host_builtins.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/vm/native_stack.h"

namespace kvx {

namespace {

// The count of file ids reserved at creation for the descriptor through which an instance's input
// is read.
constexpr int32_t kInputDescriptorRange = 1024;
// The largest usable size: every region and their sum stay int32.
constexpr int64_t kMaxUsableBytes = (INT32_MAX / kRegionGranule) * int64_t{kRegionGranule};

// Subtracts the header, caps the result so that every region size and their sum fit in int32,
// clamps it at 0 and rounds it down to a multiple of 2048. For example, 10000 bytes leaves 8800,
// which rounds down to 8192.
int64_t usableBytes(int64_t size) {
    int64_t usable = size - kAppHeaderBytes;
    if (usable > kMaxUsableBytes) usable = kMaxUsableBytes;
    if (usable < 0) return 0;
    return usable / kRegionGranule * kRegionGranule;
}

// The bytes the regions occupy now; regrowAppMemoryBlock compares it with the new usable size to
// decide whether there is anything to re-split.
int64_t regionSum(const AppBlockHeader* block) {
    int64_t sum = 0;
    for (int32_t r = 0; r < kAppRegionCount; ++r) sum += block->regionSize[r];
    return sum;
}

// Cells of the display-list heap when region 1 holds `instances` records.
int32_t heapCellsFor(int32_t region1, int32_t instances) {
    // Heap cells are 8 bytes each, and the instance records take their bytes from the end of
    // region 1. With no instances, a 3072-byte region gives 384 cells.
    return static_cast<int32_t>((int64_t{region1} - int64_t{sizeof(InstanceRecord)} * instances) / 8);
}

// Zeroes the whole event state, then sets the fields where 0 would be a real value: -1 means no
// subplot or no drop cell, and the cursor starts shown.
void resetEventState(AppEventState* event) {
    std::memset(event, 0, sizeof *event);
    event->eventSubplot = -1;
    event->lastEventSubplot = -1;
    event->dropCell = -1;
    event->cursorShown = 1;
}

// The new region sizes for a block whose usable size grows to `usable`
// bytes after `errorCode`; every region keeps at least its size.
void chooseGrownRegions(const int32_t old[kAppRegionCount], int64_t usable, int32_t errorCode,
                        int32_t next[kAppRegionCount]) {
    // Starts from the old sizes, so a region that is not chosen keeps its size. `sum` is the space
    // the regions occupy before growth.
    int64_t sum = 0;
    for (int32_t r = 0; r < kAppRegionCount; ++r) {
        next[r] = old[r];
        sum += old[r];
    }
    // Only called when usable exceeds the old sum, so `added` is positive.
    const int64_t added = usable - sum;
    int32_t region = -1;
    // Engine codes 1 to 9999 and three application codes each name the region that ran out, and
    // that region alone takes every added byte. Other growable codes, and code 0, fall through to
    // an even or proportional split.
    if (errorCode >= 1 && errorCode <= 9999) region = kRegionEngine;
    else if (errorCode == kHxNotEnoughMemForHXFile) region = kRegionRecordStream;
    else if (errorCode == kHxVarTooLargeForUndo) region = kRegionVariableValues;
    else if (errorCode == kHxPlotOverflow) region = kRegionDisplayLists;
    if (region >= 0) {
        next[region] = static_cast<int32_t>(old[region] + added);
        return;
    }
    // `usable` is already a granule multiple within the cap, so adding the header back makes
    // splitRegionsEvenly reproduce exactly this usable size.
    int32_t even[kAppRegionCount];
    splitRegionsEvenly(usable + kAppHeaderBytes, even);
    bool shrinks = false;
    for (int32_t r = 0; r < kAppRegionCount; ++r) shrinks = shrinks || even[r] < old[r];
    if (!shrinks) {
        for (int32_t r = 0; r < kAppRegionCount; ++r) next[r] = even[r];
        return;
    }
    // An earlier growth made some region larger than its even share: keep
    // every region and share out only the added bytes in the same
    // proportions, so the growth is never refused.
    const int64_t large = added / 8 * 3;
    const int64_t small = added / 32;
    next[kRegionEngine] = static_cast<int32_t>(old[kRegionEngine] + large);
    next[kRegionDisplayLists] = static_cast<int32_t>(old[kRegionDisplayLists] + large);
    next[kRegionRecordStream] = static_cast<int32_t>(old[kRegionRecordStream] + small);
    next[kRegionVariableNames] = static_cast<int32_t>(old[kRegionVariableNames] + small);
    next[kRegionVariableValues] = static_cast<int32_t>(old[kRegionVariableValues] + added - 2 * large - 2 * small);
}

// Rewrites the block's own address and the engine's pointers after a move;
// with newEngineBytes above 0 region 0 has grown to that size.
void rebaseBlock(AppBlockHeader* block, int64_t newEngineBytes, int32_t errorCode) {
    // The run context holds the only absolute block address, so it is set first. The engine then
    // rewrites its own pointers, and its host data is pointed back at the run context.
    block->runContext.block = block;
    EngineContext* ctx = blockEngine(block);
    rebaseContext(newEngineBytes, errorCode, ctx);
    ctx->hostData = &block->runContext;
}

// Moves the regions to the new sizes, last region first (every region
// grows, so each moves towards the end of the block).
void moveRegions(AppBlockHeader* block, const int32_t next[kAppRegionCount]) {
    // The old offsets are taken before any size changes, because regionOffset reads the header's
    // sizes. Those sizes are updated only at the end of this function.
    char* base = reinterpret_cast<char*>(block);
    int64_t oldOffset[kAppRegionCount];
    int64_t newOffset[kAppRegionCount];
    int64_t position = kAppHeaderBytes;
    for (int32_t r = 0; r < kAppRegionCount; ++r) {
        oldOffset[r] = regionOffset(block, r);
        newOffset[r] = position;
        position += next[r];
    }
    // Region 0 is not moved here: it always starts right after the header. Its growth is handled
    // by rebaseContext.
    const int32_t* old = block->regionSize;

    // Region 4: the variable store, told its new size.
    std::memmove(base + newOffset[4], base + oldOffset[4], static_cast<size_t>(old[4]));
    // Moving the regions in order 4, 3, 2, 1 matters: each new offset is at or past the old one.
    // Moving an earlier region first could overwrite a later region's bytes before they are
    // copied.
    resizeVariableStore(next[4], reinterpret_cast<VariableStoreHeader*>(base + newOffset[4]));
    // Region 3: the variable-name table, whose capacity follows the region
    // (never below its count).
    std::memmove(base + newOffset[3], base + oldOffset[3], static_cast<size_t>(old[3]));
    auto* names = reinterpret_cast<VariableNameTable*>(base + newOffset[3]);
    const int32_t capacity = nameTableCapacity(next[3]);
    // Capacity is raised only when the new region can still hold every existing name; otherwise
    // the old capacity is kept.
    if (capacity >= names->count) names->capacity = capacity;
    // Region 2: the used part of the record stream.
    std::memmove(base + newOffset[2], base + oldOffset[2], static_cast<size_t>(block->recordStreamLength) * 4);
    // Region 1: the instance records end at its end again, then the heap
    // moves and takes the rest.
    const int64_t records = int64_t{sizeof(InstanceRecord)} * block->instanceCount;
    // The records are moved so that they end at the new end of region 1, keeping the rule that the
    // first instance ends at the region end.
    std::memmove(base + newOffset[1] + next[1] - records, base + oldOffset[1] + old[1] - records,
                 static_cast<size_t>(records));
    // The heap is moved after the records. Its new cell count is whatever region 1 has left after
    // the records, and the recording's start is updated to match.
    moveDisplayListHeap(reinterpret_cast<DisplayListHeap*>(base + newOffset[1]),
                            reinterpret_cast<DisplayListHeap*>(base + oldOffset[1]),
                            heapCellsFor(next[1], block->instanceCount), &block->recording.start);
    // A list being recorded is opened again over the room the heap gained,
    // so that a built-in that ran out of room can run again.
    DisplayRecording& recording = block->recording;
    // Owner -1 means nothing is being recorded. Reopening resets the recording, so the subplot is
    // saved first and restored afterwards.
    if (recording.owner != -1) {
        const int32_t subplot = recording.subplot;
        openDisplayListIn(reinterpret_cast<DisplayListHeap*>(base + newOffset[1]), &recording, false,
                          recording.owner);
        recording.subplot = subplot;
    }
    for (int32_t r = 0; r < kAppRegionCount; ++r) block->regionSize[r] = next[r];
}

// "HX memory expanded to 900 KB" / "... 3.0 MB" on the error stream.
void announceGrowth(AppBlockHeader* block, int64_t bytes) {
    // Sizes of at least 1 MiB are shown in MB with one decimal, smaller ones in KB with none.
    // 921600 bytes prints "900 KB"; 3145728 bytes prints "3.0 MB". Stream 2 is the error stream.
    char text[64];
    int32_t position = 0;
    appendText("HX memory expanded to ", &position, sizeof text, text);
    const bool megabytes = bytes >= (int64_t{1} << 20);
    const double amount = megabytes ? static_cast<double>(bytes) / 1048576.0 : static_cast<double>(bytes) / 1024.0;
    formatDouble(text, megabytes ? 1 : 0, 'f', 0, true, false, false, false, false, false, sizeof text, amount,
                 &position);
    appendText(megabytes ? " MB" : " KB", &position, sizeof text, text);
    EngineContext* ctx = blockEngine(block);
    writeText(ctx, 2, text, position);
    writeNewline(ctx, 2);
}

}  // namespace

// A switch over the codes that more memory can cure. Every other code, 0 included, returns false,
// and the caller then reports it rather than growing the block.
bool isGrowableError(int32_t code) {
    switch (code) {
        case 1: case 2: case 3: case 4: case 5: case 6:
        case 186: case 206:
        case kHxExhaustedRsrc: case kHxPlotOverflow: case kHxNoMoreNameSlot:
        case kHxNotEnoughMemForHXFile: case kHxTooManyVarInUndoBuf: case kHxVarTooLargeForUndo:
            return true;
        default:
            return false;
    }
}

// Engine and display lists get 3/8 of the usable bytes each, the record stream and names get 1/32
// each, and the variable store gets the remainder, about 3/16. For 8192 usable bytes this gives
// 3072, 3072, 256, 256 and 1536.
void splitRegionsEvenly(int64_t size, int32_t regionSize[kAppRegionCount]) {
    const int64_t usable = usableBytes(size);
    const int64_t large = usable / 8 * 3;
    const int64_t small = usable / 32;
    regionSize[kRegionEngine] = static_cast<int32_t>(large);
    regionSize[kRegionDisplayLists] = static_cast<int32_t>(large);
    regionSize[kRegionRecordStream] = static_cast<int32_t>(small);
    regionSize[kRegionVariableNames] = static_cast<int32_t>(small);
    regionSize[kRegionVariableValues] = static_cast<int32_t>(usable - 2 * large - 2 * small);
}

VariableStoreHeader* variableStoreOf(AppBlockHeader* block) {
    return reinterpret_cast<VariableStoreHeader*>(regionData(block, kRegionVariableValues));
}

VariableNameTable* variableNamesOf(AppBlockHeader* block) {
    return reinterpret_cast<VariableNameTable*>(regionData(block, kRegionVariableNames));
}

// Regions lie back to back after the header, so an offset is the header size plus the sizes of all
// earlier regions.
int64_t regionOffset(const AppBlockHeader* block, int32_t region) {
    int64_t offset = kAppHeaderBytes;
    for (int32_t r = 0; r < region; ++r) offset += block->regionSize[r];
    return offset;
}

int32_t createAppMemoryBlock(int64_t size, void* memory, AppBlockHeader** holder, uint8_t engineFlag,
                             uint8_t singleInstance, int32_t hostWord, int32_t lineEndMode, HostHooks* hooks) {
    *holder = nullptr;
    // Checked before anything is written, so a refused block is left untouched.
    if (size < kMinAppBlockBytes) return kHxNotEnoughMemForHX;
    if (memory == nullptr || hooks == nullptr || hooks->services == nullptr ||
        hooks->services->builtinTable == nullptr || hooks->services->initAxesState == nullptr ||
        reinterpret_cast<uintptr_t>(memory) % 8 != 0)
        return kInit;

    auto* block = static_cast<AppBlockHeader*>(memory);
    // Only the header is zeroed; each region is set up by its own initialiser below.
    std::memset(memory, 0, kAppHeaderBytes);
    *holder = block;
    splitRegionsEvenly(size, block->regionSize);
    block->blockBytes = size;
    block->hooks = hooks;

    EngineContext* ctx = nullptr;
    // An engine creation failure clears the holder. Failures after this point return with the
    // holder still set.
    const int32_t created = createEngineContext(block->regionSize[kRegionEngine], blockEngine(block), &ctx);
    if (created != kOk) {
        *holder = nullptr;
        return created;
    }
    ctx->copyTables = engineFlag;
    block->runContext = RunContext{block, -1, 0, {}, 0, 0};

    const int32_t registered = registerFunctionTable(ctx, hooks->services->builtinTable);
    if (registered != kOk) return registered;
    ctx->hostData = &block->runContext;
    // The engine keeps `holder`, not the block address, and finds its context through
    // engineContextOf, so it still finds the block after the host moves it.
    ctx->eventPosterMapper = engineContextOf;
    ctx->eventPosterCookie = holder;
    ctx->compilerOption[0] = 1;  // statement markers: lines in error reports
    ctx->optimisationLevel = 4;
    ctx->discardAssertions = 0;
    resetEngine(ctx);

    // The host installs its callbacks after creation.
    hooks->grow = nullptr;
    hooks->growData = nullptr;
    hooks->afterHandler = nullptr;
    hooks->afterHandlerData = nullptr;
    hooks->clock = nullptr;
    hooks->clockData = nullptr;
    hooks->cancelTest = nullptr;
    hooks->cancelData = nullptr;
    hooks->createWindow = nullptr;
    hooks->windowRequest = nullptr;
    hooks->windowData = nullptr;
    hooks->statusText = nullptr;
    hooks->statusData = nullptr;
    hooks->progress = nullptr;
    hooks->progressData = nullptr;
    hooks->dialog = nullptr;
    hooks->dialogData = nullptr;
    hooks->drawingDriver = nullptr;
    hooks->drawingContext = nullptr;

    block->hostWord = hostWord;
    block->lineEndMode = lineEndMode;
    block->inputFd = reserveFileIds(ctx, kInputDescriptorRange);
    resetEmbeddedFiles();  // a new engine: the embedded files' range is taken again
    block->inputDataOffset = 0;
    block->inputLength = 0;
    block->sandboxDefault = 0;
    block->mouseMode = kMouseManipulate;
    block->event.interactionState = 0;
    block->interactiveHighlight = 1;
    block->singleInstance = singleInstance;
    block->defaultFigureStyle = builtinDefaultFigureStyle();
    block->layoutWord = 0;
    block->dragRateInterval = 0.0;
    block->minIdleDelay = 0.001;
    // The final reset lays out the name table, the variable store and the heap; its status is the
    // result of creation.
    return resetAppMemoryBlock(block);
}

int32_t resetAppMemoryBlock(AppBlockHeader* block) {
    VariableStoreHeader* store = nullptr;
    // Even when the name region is too small, the variable store is still initialised before 10002
    // is returned.
    if (block->regionSize[kRegionVariableNames] < kMinNameRegionBytes) {
        initVariableStore(variableStoreOf(block), &store, block->regionSize[kRegionVariableValues]);
        return kHxTooSmallNameBuf;
    }
    VariableNameTable* names = variableNamesOf(block);
    initVariableNameTable(names, block->regionSize[kRegionVariableNames]);
    int32_t status = initVariableStore(variableStoreOf(block), &store, block->regionSize[kRegionVariableValues]);
    if (status != kOk) return status;
    status = addStandardNames(names);
    if (status != kOk) return status;

    // With no instances, the heap takes the whole of region 1.
    initDisplayListHeap(displayListHeapOf(block), heapCellsFor(block->regionSize[kRegionDisplayLists], 0));
    block->recording = DisplayRecording{-1, 0, 0, 0, -1};

    block->instanceCount = 0;
    block->nextInstanceId = 0;
    block->currentInstanceId = -1;
    block->recordStreamLength = 0;
    clearFunctionTable(blockEngine(block));
    block->handlerRunning = 0;
    block->recordingInputs = -1;
    resetEventState(&block->event);
    return kOk;
}

RunContext* blockRunContext(EngineContext* ctx) {
    if (ctx == nullptr || ctx->hostData == nullptr) return nullptr;
    // The engine of a block lies at a fixed distance after the header.
    const uintptr_t block = reinterpret_cast<uintptr_t>(ctx) - kAppHeaderBytes;
    // An engine belongs to a block only if its host data is exactly the runContext of the header
    // that would lie kAppHeaderBytes before it. Any other engine gets null.
    if (reinterpret_cast<uintptr_t>(ctx->hostData) != block + offsetof(AppBlockHeader, runContext)) return nullptr;
    return static_cast<RunContext*>(ctx->hostData);
}

EngineContext* engineContextOf(void* holder) {
    AppBlockHeader* block = *static_cast<AppBlockHeader**>(holder);
    return block != nullptr ? blockEngine(block) : nullptr;
}

int32_t regrowAppMemoryBlock(AppBlockHeader* block, int64_t newSize, int32_t errorCode) {
    const int64_t usable = usableBytes(newSize);
    // Sizes below kMinResplitBlockBytes, including the 0 that growForError passes when the host
    // refused, and sizes adding no usable bytes, are not re-split. The block is only rebased,
    // because the host may still have moved it.
    if (newSize < kMinResplitBlockBytes || usable <= regionSum(block)) {
        rebaseBlock(block, 0, errorCode);
        return 0;
    }
    int32_t next[kAppRegionCount];
    chooseGrownRegions(block->regionSize, usable, errorCode, next);
    const int32_t engineBefore = block->regionSize[kRegionEngine];
    moveRegions(block, next);
    // A nonzero engine size is passed only when region 0 actually grew, so rebaseContext extends
    // the engine only then.
    rebaseBlock(block, next[kRegionEngine] > engineBefore ? next[kRegionEngine] : 0, errorCode);
    return 1;
}

int32_t growForError(AppBlockHeader** holder, int32_t errorCode) {
    AppBlockHeader* block = *holder;
    HostHooks* hooks = block->hooks;
    if (hooks->grow == nullptr) return 0;
    // The native stack ran out, not an area of the block.
    if (errorCode == kStackOverflow && nativeStackFull()) return 0;
    // The engine's pointers are turned into offsets before the host may move the block;
    // rebaseBlock rewrites them afterwards.
    convertContextToOffsets(blockEngine(block));
    void* address = block;
    int64_t size = block->blockBytes;
    // A minimum of 0 lets the host choose the new size.
    const bool grown = hooks->grow(&address, &size, 0, hooks->growData);
    block = static_cast<AppBlockHeader*>(address);
    *holder = block;
    if (grown) block->blockBytes = size;
    const int32_t result = regrowAppMemoryBlock(block, grown ? size : 0, errorCode);
    // The message is written only when a region actually grew; rebase-only results stay silent.
    if ((result & 0xff) == 1) announceGrowth(block, size);
    return result;
}

int32_t ensureBlockSize(AppBlockHeader** holder, int64_t size) {
    AppBlockHeader* block = *holder;
    if (block->blockBytes >= size) return kOk;
    HostHooks* hooks = block->hooks;
    if (hooks->grow == nullptr) return kHxExhaustedRsrc;
    convertContextToOffsets(blockEngine(block));
    void* address = block;
    int64_t current = block->blockBytes;
    // The loop asks the host again while the block is still short. A refusal, or a call that makes
    // no progress, ends it with a rebase and kHxExhaustedRsrc.
    while (current < size) {
        const int64_t before = current;
        const bool grown = hooks->grow(&address, &current, size, hooks->growData);
        block = static_cast<AppBlockHeader*>(address);
        *holder = block;
        if (!grown || current <= before) {
            block->blockBytes = current;
            rebaseBlock(block, 0, 0);
            return kHxExhaustedRsrc;
        }
        block->blockBytes = current;
    }
    // Error code 0 chooses no region, so the regions are split evenly, or proportionally when an
    // even split would shrink one of them.
    regrowAppMemoryBlock(block, current, 0);
    return kOk;
}

void installClockCallback(AppBlockHeader* block) {
    HostHooks* hooks = block->hooks;
    hooks->clock = systemClock;
    hooks->clockData = nullptr;
    installSystemClock(blockEngine(block), hooks->engineClockMarks);
    // Restart 1 marks each timer at now; the timer list skips the handler timer's slot.
    for (int32_t timer : {kTimerWall, kTimerHandler, kTimerDrag}) systemClock(&hooks->timerMarks[timer], 0, 1, nullptr);
}

double readBlockTimer(AppBlockHeader* block, int32_t timer, bool cpuTime, bool restart) {
    HostHooks* hooks = block->hooks;
    // Out-of-range timers and a missing clock both read as 0 seconds.
    if (hooks->clock == nullptr || timer < 0 || timer >= kBlockTimerCount) return 0.0;
    return hooks->clock(&hooks->timerMarks[timer], cpuTime ? 1 : 0, restart ? 1 : 0, hooks->clockData);
}

}  // namespace kvx
