/*
 * Checks the engine's task and event services on a fresh context made by the Block in SetUp. The
 * areas covered are the bounded event queue and its poster, the credit-based scheduler that moves
 * between the main task (index 0) and linked task records, saving and restoring registers across
 * switches, task removal, named data blocks placed beneath the data stack, hook lookup in
 * registered function tables, and packing call arguments into a message buffer. Each test starts
 * with an empty task list, queue and table set. addTask builds TaskRecord fields by hand and
 * appends the record at the tail of ctx->taskListHead, which the scheduler walks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/heap.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/values/stack.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using testing::Block;

class Tasks : public ::testing::Test {
protected:
    Block block{200000};
    EngineContext* ctx = nullptr;
    // ASSERT inside SetUp stops the test before its body runs, so no test touches a null context.
    void SetUp() override { ctx = block.create(); ASSERT_NE(ctx, nullptr); }

    // A task with code to run, linked at the end of the task list.
    int32_t addTask(int32_t increment, int32_t identifier) {
        int32_t index = 0;
        // The size is given in 8-byte cells, so the record's byte size is divided by 8; the heap
        // index comes back through `index`.
        EXPECT_EQ(allocateHeapBlock(ctx, kTaskRecordBytes / 8, false, &index), kOk);
        TaskRecord* record = taskRecord(ctx, index);
        // Zeroing first leaves next at 0, which marks the list tail, and starts credit at 0, which
        // the scheduler tests depend on.
        std::memset(record, 0, sizeof *record);
        record->segment = 1;
        record->increment = increment;
        record->identifier = identifier;
        // A negative wake-up time makes the task eligible from the first switch, even with no
        // clock installed.
        record->wakeUp = -1.0;
        // The task shares the context's descriptor and data areas (base and capacity); its own top
        // starts at 0, which is why switching to it shows dataTop 0.
        record->descBase = static_cast<int32_t>(ctx->descOffset);
        record->descCapacity = ctx->descCapacity;
        record->dataBase = static_cast<int32_t>(ctx->dataOffset);
        record->dataCapacity = ctx->dataCapacity;
        record->frameIndex = -1;
        // The error code tags the record so a test can tell whose registers were loaded; for
        // example, identifier 2 gives 1002.
        record->errorCode = 1000 + identifier;
        // Walking a pointer to each next field appends at the tail; on an empty list the loop does
        // not run and the head itself is written.
        int32_t* link = &ctx->taskListHead;
        while (*link != 0) link = &taskRecord(ctx, *link)->next;
        *link = index;
        return index;
    }
};

// Does nothing; only its address is compared in the queue.
void noteEvent(EngineContext*, void*) {}

TEST_F(Tasks, EventQueueHoldsSixteen) {
    EventPoster poster{};
    getEventPoster(ctx, &poster);
    EXPECT_EQ(poster.cookie, ctx);
    // Even slots are posted with a callback and odd slots as bare values, so the checks below can
    // tell the two kinds apart.
    for (intptr_t i = 0; i < kEventQueueSlots; ++i) {
        const bool posted = i % 2 == 0 ? poster.post(poster, noteEvent, reinterpret_cast<void*>(i))
                                       : poster.postValue(poster, reinterpret_cast<void*>(i));
        ASSERT_TRUE(posted) << i;
    }
    // A byte copy of the full queue, compared again after the rejected posts to prove they wrote
    // nothing.
    PostedEvent before[kEventQueueSlots];
    std::memcpy(before, ctx->events, sizeof before);
    // The free functions take the same poster and must refuse once the queue holds
    // kEventQueueSlots entries.
    EXPECT_FALSE(postEngineEvent(poster, noteEvent, nullptr));
    EXPECT_FALSE(postEngineEventValue(poster, nullptr));
    EXPECT_EQ(ctx->eventCount, kEventQueueSlots);
    EXPECT_EQ(std::memcmp(before, ctx->events, sizeof before), 0);
    // A value-only post stores a null callback; slot 2 came from post() with argument 2.
    EXPECT_EQ(ctx->events[1].callback, nullptr);
    EXPECT_EQ(ctx->events[2].callback, noteEvent);
    EXPECT_EQ(ctx->events[2].argument, reinterpret_cast<void*>(2));
}

EngineContext* mappedContext = nullptr;
// Returns the context only for the address of mappedContext; any other cookie maps to null.
EngineContext* mapCookie(void* cookie) { return cookie == &mappedContext ? mappedContext : nullptr; }

// With a mapper installed, the poster carries the mapper's cookie instead of the context, and the
// context is looked up on each post.
TEST_F(Tasks, MapperFindsTheContextThroughTheCookie) {
    ctx->eventPosterMapper = mapCookie;
    ctx->eventPosterCookie = &mappedContext;
    EventPoster poster{};
    getEventPoster(ctx, &poster);
    EXPECT_EQ(poster.cookie, &mappedContext);
    // Set after the poster was built, so the lookup has to happen at post time and not in
    // getEventPoster.
    mappedContext = ctx;
    EXPECT_TRUE(poster.post(poster, noteEvent, nullptr));
    EXPECT_EQ(ctx->eventCount, 1);
    mappedContext = nullptr;  // the mapper knows no context: nothing posted
    EXPECT_FALSE(poster.post(poster, noteEvent, nullptr));
}

TEST_F(Tasks, SchedulerPicksByCredit) {
    EXPECT_EQ(getCurrentTaskRecord(ctx), nullptr);
    switchTask(-1, ctx);  // no tasks: nothing happens
    EXPECT_EQ(ctx->currentTask, 0);

    // As the comments below expect, a switch first compares credits against the main task's and
    // then adds each task's increment, so the first switch sees 0 and 0 and the second sees 3 and
    // 5.
    addTask(3, 1);
    const int32_t second = addTask(5, 2);
    switchTask(-1, ctx);  // credits 0 and 0 are not above the main task's 0
    EXPECT_EQ(ctx->currentTask, 0);
    switchTask(-1, ctx);  // credits 3 and 5: the second
    EXPECT_EQ(ctx->currentTask, second);
    EXPECT_EQ(getCurrentTaskRecord(ctx), taskRecord(ctx, second));
    // The chosen task's credit resets to 0, and it is left runnable with wake-up -1.
    EXPECT_EQ(taskRecord(ctx, second)->credit, 0);
    EXPECT_EQ(taskRecord(ctx, second)->wakeUp, -1.0);
    EXPECT_EQ(ctx->errorCode, 1002);  // its registers are loaded
}

TEST_F(Tasks, TaskNotYetAwakeIsPassedOver) {
    // Static so that the captureless lambda, which must convert to a plain function pointer, can
    // still read it.
    static double now = 1.0;
    ctx->clock = [](void*, int, int, void*) { return now; };
    const int32_t task = addTask(1, 1);
    // Credit 10 would win, but the wake-up time 2.0 is later than the clock's 1.0.
    taskRecord(ctx, task)->credit = 10;
    taskRecord(ctx, task)->wakeUp = 2.0;
    switchTask(-1, ctx);
    EXPECT_EQ(ctx->currentTask, 0);
    // A clock equal to the wake-up time counts as awake.
    now = 2.0;
    switchTask(-1, ctx);
    EXPECT_EQ(ctx->currentTask, task);
}

TEST_F(Tasks, SwitchingSavesAndRestoresRegisters) {
    // Pushes a value so the main task has a nonzero dataTop and something to read back after the
    // round trip.
    ASSERT_EQ(pushDouble(ctx, 4.0), kOk);
    ctx->errorCode = 77;
    ctx->errorLine = 12;
    std::strcpy(ctx->throwerName, "inv");
    ctx->random.word[2] = 1234;
    const int32_t dataTop = ctx->dataTop;
    const int32_t task = addTask(0, 1);

    // An explicit index switches regardless of credit; this task's increment is 0.
    switchTask(task, ctx);
    EXPECT_EQ(ctx->currentTask, task);
    EXPECT_EQ(ctx->dataTop, 0);
    EXPECT_EQ(ctx->errorCode, 1001);
    // The main task's registers are saved into its own record while another task runs.
    TaskRecord* main = mainTaskRecord(ctx);
    EXPECT_EQ(main->dataTop, dataTop);
    EXPECT_EQ(main->errorCode, 77);
    EXPECT_STREQ(main->throwerName, "inv");

    // Switching to 0 loads the saved main registers: stack top, error state, thrower name and
    // random state.
    switchTask(0, ctx);
    EXPECT_EQ(ctx->currentTask, 0);
    EXPECT_EQ(ctx->dataTop, dataTop);
    EXPECT_EQ(ctx->errorCode, 77);
    EXPECT_EQ(ctx->errorLine, 12);
    EXPECT_STREQ(ctx->throwerName, "inv");
    EXPECT_EQ(ctx->random.word[2], 1234u);
    double x = 0;
    ASSERT_EQ(getRealScalar(ctx, 0, &x), kOk);
    EXPECT_EQ(x, 4.0);
}

TEST_F(Tasks, RemovingTheCurrentTaskReturnsToMain) {
    const int32_t first = addTask(0, 1);
    const int32_t second = addTask(0, 2);
    switchTask(second, ctx);
    // removeTask unlinks the record and returns it; because it was the current task, control goes
    // back to main.
    TaskRecord* removed = removeTask(ctx, second);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->identifier, 2);
    EXPECT_EQ(ctx->currentTask, 0);
    EXPECT_EQ(ctx->taskListHead, first);
    // The remaining record becomes the tail again, with next cleared.
    EXPECT_EQ(taskRecord(ctx, first)->next, 0);
    // A record no longer in the list gives null.
    EXPECT_EQ(removeTask(ctx, second), nullptr);
    EXPECT_NE(removeTask(ctx, first), nullptr);
    EXPECT_EQ(ctx->taskListHead, 0);
}

TEST_F(Tasks, NamedBlocksAreFoundAgainAndKeepTheirData) {
    // The value on the data stack must survive the named blocks being inserted below it.
    ASSERT_EQ(pushDouble(ctx, 8.0), kOk);
    void* a = nullptr;
    ASSERT_EQ(getNamedDataBlock(ctx, "alpha", 10, &a), kOk);
    // A new block is zero-filled.
    EXPECT_EQ(static_cast<const uint8_t*>(a)[9], 0);
    // Writes 16 bytes: 10 bytes round up to two 8-byte cells, so the padding is part of the block.
    std::memset(a, 0x5A, 16);
    void* b = nullptr;
    ASSERT_EQ(getNamedDataBlock(ctx, "beta", 1, &b), kOk);
    EXPECT_NE(a, b);
    void* again = nullptr;
    ASSERT_EQ(getNamedDataBlock(ctx, "alpha", 10, &again), kOk);
    EXPECT_EQ(again, a);
    EXPECT_EQ(static_cast<const uint8_t*>(again)[15], 0x5A);
    // Each block costs 5 header cells plus its data cells: alpha's 10 bytes need 2, beta's 1 byte
    // needs 1, giving 7 + 6 = 13.
    EXPECT_EQ(ctx->namedBlockCells, (5 + 2) + (5 + 1));
    // The data stack begins right after the named blocks, so it moves up as they grow.
    EXPECT_EQ(ctx->dataOffset, ctx->namedBlocksOffset + 8 * ctx->namedBlockCells);
    double x = 0;
    ASSERT_EQ(getRealScalar(ctx, 0, &x), kOk);
    EXPECT_EQ(x, 8.0);

    // Names compare on their first 32 bytes.
    const char* longName = "a-name-that-is-longer-than-thirty-two-bytes";
    void* c = nullptr;
    ASSERT_EQ(getNamedDataBlock(ctx, longName, 8, &c), kOk);
    void* d = nullptr;
    ASSERT_EQ(getNamedDataBlock(ctx, "a-name-that-is-longer-than-thirty-two-bytes, other end", 8, &d), kOk);
    // Both names share their first 32 bytes, so the second request finds the first block.
    EXPECT_EQ(c, d);
}

TEST_F(Tasks, NamedBlockNeedsRoomAboveTheReserve) {
    const int64_t freeCells = int64_t{ctx->dataCapacity} - ctx->dataTop;
    void* data = nullptr;
    // Free cells minus a 100-cell reserve and 5 header cells, in bytes; for example, 1000 free
    // cells give (1000 - 105) * 8 = 7160.
    const int32_t fits = static_cast<int32_t>((freeCells - 100 - 5) * 8);
    // One more byte needs another cell, which would cut into the reserve, so the call fails and
    // records no block.
    EXPECT_EQ(getNamedDataBlock(ctx, "big", fits + 1, &data), kInit);
    EXPECT_EQ(ctx->namedBlockCells, 0);
    EXPECT_EQ(getNamedDataBlock(ctx, "big", fits, &data), kOk);
    // After the largest block that fits, exactly the reserve is left.
    EXPECT_EQ(ctx->dataCapacity - ctx->dataTop, 100);
}

// Stores the entry's data word through the argument, marks spare[0] with 1 and returns 5.
int32_t hookA(EngineContext* ctx, void* argument, intptr_t data) {
    *static_cast<intptr_t*>(argument) = data;
    ctx->spare[0] = 1;
    return 5;
}
// Marks spare[0] with 2 and returns 6, so the tests can tell which table answered.
int32_t hookB(EngineContext* ctx, void*, intptr_t) {
    ctx->spare[0] = 2;
    return 6;
}

FunctionTableEntry hookEntry(const char* name, HookFunction f, int32_t classField, intptr_t data) {
    FunctionTableEntry e{};
    // Copies at most size - 1 bytes into a zeroed entry, so the name stays terminated.
    std::strncpy(e.name, name, sizeof e.name - 1);
    // The cast goes through the generic function pointer type void(*)() to store a hook in the
    // table's function slot.
    e.function = reinterpret_cast<TableFunction>(reinterpret_cast<void (*)()>(f));
    e.classField = classField;
    e.data = data;
    return e;
}

TEST_F(Tasks, HooksAreFoundByNameAndClassFieldNewestFirst) {
    // Each table ends with a value-initialized entry.
    FunctionTableEntry older[] = {hookEntry("+probe", hookA, 0, 0), hookEntry("+classy", hookA, 3, 0), {}};
    FunctionTableEntry newer[] = {hookEntry("+probe", hookB, 0, 0), hookEntry("+probe", nullptr, 4, 0), {}};
    ASSERT_EQ(registerFunctionTable(ctx, older), kOk);
    intptr_t seen = 0;
    ctx->hostData = reinterpret_cast<void*>(intptr_t{42});
    EXPECT_EQ(callHook(ctx, "+probe", 0, &seen), 5);
    EXPECT_EQ(seen, 42);  // no data word: the host data
    // The later table is searched first, so "+probe" now reaches hookB.
    ASSERT_EQ(registerFunctionTable(ctx, newer), kOk);
    EXPECT_EQ(callHook(ctx, "+probe", 0, &seen), 6);
    EXPECT_EQ(ctx->spare[0], 2);
    // "+classy" exists only in the older table and is still found under class field 3.
    EXPECT_EQ(callHook(ctx, "+classy", 3, &seen), 5);
    EXPECT_EQ(callHook(ctx, "+classy", 0, &seen), kUnknownFun);  // only another class field has it
    EXPECT_EQ(callHook(ctx, "+probe", 4, &seen), kUnknownFun);   // no function set
    EXPECT_EQ(callHook(ctx, "+none", 0, &seen), kUnknownFun);
}

TEST_F(Tasks, PackedCallHoldsFunctionThenArgumentsDeepestFirst) {
    // Function stand-in of 2 cells (a 1-by-2 matrix) below two arguments.
    double* re = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 1, 2, &re, nullptr), kOk);
    re[0] = 10;
    re[1] = 20;
    ASSERT_EQ(pushDouble(ctx, 1.0), kOk);
    int32_t size = 0;
    // Measures one argument plus the function below it; the second scalar argument below adds
    // another 32 * 3.
    ASSERT_EQ(measureCallbackArguments(ctx, 1, 1, &size), kOk);
    EXPECT_EQ(size, 32 * (4 + 3));
    ASSERT_EQ(pushDouble(ctx, 2.0), kOk);
    ASSERT_EQ(measureCallbackArguments(ctx, 2, 2, &size), kOk);
    EXPECT_EQ(size, 32 * (4 + 3 + 3));

    std::vector<uint64_t> buffer(static_cast<size_t>(size) / 8);
    EventPoster poster{};
    ASSERT_EQ(packCallbackMessage(ctx, 2, 2, &poster, buffer.data()), kOk);
    EXPECT_EQ(poster.cookie, ctx);
    double count = 0;
    // The first cell holds the argument count, 2, as a double; the function's record is not
    // counted.
    std::memcpy(&count, buffer.data(), 8);
    EXPECT_EQ(count, 2.0);
    // Records: {flags, size, third, nameId} then the data.
    const auto* words = reinterpret_cast<const int32_t*>(buffer.data() + 1);
    // The first record, the 1-by-2 matrix, has a size of 2: its two data cells follow its two
    // header cells, holding 10 and 20.
    EXPECT_EQ(words[1], 2);
    double value = 0;
    std::memcpy(&value, buffer.data() + 3, 8);
    EXPECT_EQ(value, 10.0);
    // Cell 1, plus 4 cells for the first record, plus 2 header cells of the second, gives cell 7,
    // which holds the first argument.
    std::memcpy(&value, buffer.data() + 1 + 4 + 2, 8);
    EXPECT_EQ(value, 1.0);
    // The third record starts at cell 8, so its data is at cell 10.
    std::memcpy(&value, buffer.data() + 1 + 4 + 3 + 2, 8);
    EXPECT_EQ(value, 2.0);
}

}  // namespace
}  // namespace kvx
