// Execution tasks, posted events, named hooks and named memory blocks.
#include "engine/services/tasks.h"

#include <cstring>

#include "engine/context/heap.h"
#include "engine/services/tables.h"
#include "engine/values/stack.h"

namespace kvx {

namespace {

// A task list entry must name a heap block that holds a whole record.
bool isTaskBlock(EngineContext* ctx, int32_t task) {
    // Task 0 is the main task, whose record is not in the heap, so it is excluded here. Any other
    // id must be an in-use heap block large enough for a TaskRecord.
    return task > 0 && task < ctx->heapCells && heapBlockCells(ctx, task) * 8 >= kTaskRecordBytes &&
           (*heapHeader(ctx, task) & kHeapInUse) != 0;
}

bool isReady(EngineContext* ctx, const TaskRecord* task) {
    // A negative wake-up time means no wait. Without a clock, every task counts as ready.
    if (task->wakeUp < 0.0 || ctx->clock == nullptr) return true;
    void* stamp = ctx->bytes() + task->clockStamp;
    // The clock gets the stamp stored at clockStamp in the context's byte area. The task is ready
    // once the time it returns reaches wakeUp.
    return ctx->clock(stamp, 0, 0, ctx->clockUser) >= task->wakeUp;
}

EngineContext* posterContext(const EventPoster& poster) {
    // With a mapper, the cookie is passed through it to find the context; without one, the cookie
    // is the context itself, as getEventPoster sets it.
    if (poster.mapper != nullptr) return poster.mapper(poster.cookie);
    return static_cast<EngineContext*>(poster.cookie);
}

bool appendEvent(EngineContext* ctx, EventCallback callback, void* argument) {
    // When the queue is full, the event is dropped and false is returned.
    if (ctx == nullptr || ctx->eventCount < 0 || ctx->eventCount >= kEventQueueSlots) return false;
    ctx->events[ctx->eventCount] = PostedEvent{callback, argument};
    ctx->eventCount += 1;
    return true;
}

// Named block header: 32 name bytes and the data size in cells, padded to
// whole cells.
constexpr int32_t kNamedBlockHeaderCells = 5;
// Forty header bytes: the name, a 4-byte size in cells, then 4 bytes of padding.
constexpr int32_t kNamedBlockNameBytes = 32;

}  // namespace

TaskRecord* taskRecord(EngineContext* ctx, int32_t task) {
    if (task == 0) return mainTaskRecord(ctx);
    return isTaskBlock(ctx, task) ? reinterpret_cast<TaskRecord*>(heapPayload(ctx, task)) : nullptr;
}

TaskRecord* getCurrentTaskRecord(EngineContext* ctx) {
    // The main task yields null here even though its record exists.
    if (ctx->currentTask == 0) return nullptr;
    return taskRecord(ctx, ctx->currentTask);
}

void saveTaskRegisters(EngineContext* ctx, TaskRecord* record) {
    record->descBase = static_cast<int32_t>(ctx->descOffset);
    record->descCapacity = ctx->descCapacity;
    record->descTop = ctx->descTop;
    record->frameIndex = ctx->frameIndex;
    record->dataBase = static_cast<int32_t>(ctx->dataOffset);
    record->dataCapacity = ctx->dataCapacity;
    record->dataTop = ctx->dataTop;
    record->randomKind = ctx->random.type;
    std::memcpy(record->randomState, ctx->random.word, sizeof record->randomState);
    record->segment = ctx->location.segment;
    std::memcpy(&record->nestedWord, &ctx->location.nested, sizeof record->nestedWord);
    record->offset = ctx->location.offset;
    record->errorCode = ctx->errorCode;
    record->errorFunction = ctx->errorFunction;
    record->errorLine = ctx->errorLine;
    record->throwAsCaller = ctx->throwAsCaller;
    std::memcpy(record->throwerName, ctx->throwerName, sizeof record->throwerName);
}

void loadTaskRegisters(EngineContext* ctx, const TaskRecord* record) {
    ctx->descOffset = record->descBase;
    ctx->descCapacity = record->descCapacity;
    ctx->descTop = record->descTop;
    ctx->frameIndex = record->frameIndex;
    ctx->dataOffset = record->dataBase;
    ctx->dataCapacity = record->dataCapacity;
    ctx->dataTop = record->dataTop;
    ctx->random.type = record->randomKind;
    std::memcpy(ctx->random.word, record->randomState, sizeof record->randomState);
    ctx->location.segment = record->segment;
    std::memcpy(&ctx->location.nested, &record->nestedWord, sizeof record->nestedWord);
    ctx->location.offset = record->offset;
    ctx->errorCode = record->errorCode;
    ctx->errorFunction = record->errorFunction;
    ctx->errorLine = record->errorLine;
    ctx->throwAsCaller = record->throwAsCaller;
    std::memcpy(ctx->throwerName, record->throwerName, sizeof ctx->throwerName);
}

void switchTask(int32_t task, EngineContext* ctx) {
    if (task == -1) {
        if (ctx->taskListHead == 0) return;
        // The main task is the baseline: another task wins only with strictly greater credit while
        // ready, and ties go to the earliest in the list.
        int32_t best = mainTaskRecord(ctx)->credit;
        task = 0;
        // A list longer than the heap can hold is corrupt; stop there.
        int32_t guard = ctx->heapCells;
        for (int32_t t = ctx->taskListHead; t != 0 && guard-- > 0;) {
            TaskRecord* record = taskRecord(ctx, t);
            if (record == nullptr) break;
            // Tasks at segment 0 are neither chosen nor credited. Every other task earns its
            // increment on each pass, chosen or not. For example, with main at 0, A at 2 (+1) and
            // B at 2 (+3), A wins, and then A has 3 and B has 5 before the switch resets A.
            if (record->segment != 0) {
                if (record->credit > best && isReady(ctx, record)) {
                    task = t;
                    best = record->credit;
                }
                record->credit += record->increment;
            }
            t = record->next;
        }
        // The chosen task's wait is cleared, even when it is the main task.
        taskRecord(ctx, task)->wakeUp = -1.0;
    }
    // Staying on the same task keeps its credit and slice.
    if (task == ctx->currentTask) return;
    TaskRecord* next = taskRecord(ctx, task);
    TaskRecord* current = taskRecord(ctx, ctx->currentTask);
    if (next == nullptr || current == nullptr) return;
    // Saving before loading matters because both use the same context registers.
    saveTaskRegisters(ctx, current);
    loadTaskRegisters(ctx, next);
    ctx->currentTask = task;
    next->sliceSeconds = 0.0;
    next->credit = 0;
}

TaskRecord* removeTask(EngineContext* ctx, int32_t task) {
    if (task <= 0) return nullptr;
    int32_t* link = &ctx->taskListHead;
    int32_t guard = ctx->heapCells;
    // Walking a pointer to the link field unlinks the head and a middle task the same way. The
    // guard stops a cyclic list.
    while (*link != 0 && *link != task && guard-- > 0) {
        TaskRecord* record = taskRecord(ctx, *link);
        if (record == nullptr) return nullptr;
        link = &record->next;
    }
    if (*link != task) return nullptr;
    // A current task is switched away from first, so that its registers are saved and the main
    // task's are loaded before its block is freed.
    if (ctx->currentTask == task) switchTask(0, ctx);
    TaskRecord* record = taskRecord(ctx, task);
    *link = record->next;
    freeHeapBlock(ctx, task);
    return record;
}

void getEventPoster(EngineContext* ctx, EventPoster* poster) {
    poster->mapper = ctx->eventPosterMapper;
    poster->post = postEngineEvent;
    poster->postValue = postEngineEventValue;
    // posterContext reverses this choice of cookie.
    poster->cookie = ctx->eventPosterMapper != nullptr ? ctx->eventPosterCookie : ctx;
}

bool postEngineEvent(EventPoster poster, EventCallback callback, void* argument) {
    return appendEvent(posterContext(poster), callback, argument);
}

bool postEngineEventValue(EventPoster poster, void* argument) {
    return appendEvent(posterContext(poster), nullptr, argument);
}

int32_t measureCallbackArguments(EngineContext* ctx, int32_t depth, int32_t n, int32_t* size) {
    int64_t cells = 0;
    // i = -1 measures the function at `depth`; then the arguments at depths 0..n-1 follow. The
    // reported size is 32 times the summed stored sizes, refused when that exceeds INT32_MAX.
    for (int32_t i = -1; i < n; ++i) {
        int32_t stored = 0;
        const int32_t status = getStoredSize(ctx, i < 0 ? depth : i, &stored);
        if (status != kOk) return status;
        cells += stored;
    }
    if (32 * cells > INT32_MAX) return kObjTooLarge;
    *size = static_cast<int32_t>(32 * cells);
    return kOk;
}

int32_t packCallbackMessage(EngineContext* ctx, int32_t depth, int32_t n, EventPoster* poster, void* buffer) {
    getEventPoster(ctx, poster);
    auto* out = static_cast<uint64_t*>(buffer);
    // The message begins with the argument count stored as a double.
    const double count = n;
    std::memcpy(out, &count, sizeof count);
    ++out;
    // The function first, then the arguments, the deepest first.
    for (int32_t i = -1; i < n; ++i) {
        // For n = 3 the arguments go in depth order 2, 1, 0. out advances by each value's stored
        // size in cells.
        const int32_t at = i < 0 ? depth : n - 1 - i;
        int32_t stored = 0;
        int32_t status = getStoredSize(ctx, at, &stored);
        if (status == kOk) status = copyValueToRecord(ctx, at, out);
        if (status != kOk) return status;
        out += stored;
    }
    return kOk;
}

int32_t callHook(EngineContext* ctx, const char* name, int32_t classField, void* argument) {
    for (const FunctionTableEntry* entry = findTableEntry(ctx, name, nullptr, 0, nullptr); entry != nullptr;
         entry = findTableEntry(ctx, name, entry, 0, nullptr)) {
        // Among the entries with this name, the first whose class field matches exactly and that
        // has a function runs. Its status is returned.
        if (entry->classField != classField || entry->function == nullptr) continue;
        auto hook = entryHook<HookFunction>(*entry);
        return hook(ctx, argument, entryDataWord(ctx, *entry));
    }
    return kUnknownFun;
}

int32_t getNamedDataBlock(EngineContext* ctx, const char* name, int32_t byteCount, void** data) {
    char key[kNamedBlockNameBytes] = {};
    // Longer names are cut to 32 bytes, so names sharing their first 32 bytes find the same block.
    if (name != nullptr) std::memcpy(key, name, strnlen(name, sizeof key));

    // Look for the block among those already made.
    uint64_t* cells = ctx->namedBlocks();
    // Each block spans its header plus its stored size in cells, which gives the step to the next
    // one.
    for (int64_t at = 0; at + kNamedBlockHeaderCells <= ctx->namedBlockCells;) {
        const auto* header = reinterpret_cast<const char*>(cells + at);
        uint32_t size = 0;
        std::memcpy(&size, header + kNamedBlockNameBytes, sizeof size);
        if (std::memcmp(header, key, sizeof key) == 0) {
            *data = cells + at + kNamedBlockHeaderCells;
            return kOk;
        }
        at += kNamedBlockHeaderCells + int64_t{size};
    }

    // A negative byteCount only looks up, and fails when no block exists.
    if (byteCount < 0) return kInit;
    // Bytes round up to cells; for example, 10 bytes give 2 data cells and 7 cells in all.
    const int64_t dataCells = (int64_t{byteCount} + 7) / 8;
    const int64_t taken = dataCells + kNamedBlockHeaderCells;
    if (int64_t{ctx->dataCapacity} - ctx->dataTop - taken < kRegistryReserveCells) return kInit;

    // The data stack gives up its lowest cells: its contents move up and the
    // block is written where it began, at the end of the named-block area.
    char* base = ctx->bytes();
    const int64_t blockOffset = ctx->dataOffset;
    std::memmove(base + blockOffset + taken * 8, base + blockOffset, static_cast<size_t>(ctx->dataTop) * 8);
    ctx->dataOffset += taken * 8;
    ctx->dataCapacity -= static_cast<int32_t>(taken);
    // The named-block area always ends where the data stack begins. The first block fixes its
    // start, and later blocks append at the stack's old base.
    if (ctx->namedBlockCells == 0) ctx->namedBlocksOffset = blockOffset;
    ctx->namedBlockCells += static_cast<int32_t>(taken);

    char* block = base + blockOffset;
    // The block is zeroed before the name and size go in, so new data starts as zeros.
    std::memset(block, 0, static_cast<size_t>(taken) * 8);
    std::memcpy(block, key, sizeof key);
    const auto size = static_cast<uint32_t>(dataCells);
    std::memcpy(block + kNamedBlockNameBytes, &size, sizeof size);
    *data = block + kNamedBlockHeaderCells * 8;
    return kOk;
}

}  // namespace kvx
