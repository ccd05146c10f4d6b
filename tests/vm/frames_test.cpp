// Frames, variables and the protocol statuses on hand-written bytecode:
// failed stores keep the old value, a return that overflows gives back what
// it took, waiting built-ins, posted events, sandboxed calls, and the loop
// instructions on the kinds of values they iterate.
#include "engine/context/heap.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/strings.h"
#include "engine/vm/host_run.h"
#include "engine/vm/loops.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm_internal.h"
#include "vm_fixture.h"

namespace kvx {
namespace {

using testing::Code;
using testing::VmTest;

// Narrows a signed value to one 16-bit instruction word, so that computed operands such as
// kFirstTableOpcode + index fit inside the braced bytecode lists without a narrowing error.
constexpr uint16_t w(int32_t v) { return static_cast<uint16_t>(v); }

// Sets x to 5, then tries to assign zeros(3, 3) while the heap is full; the store must fail with
// kVarOverflow and x must still read 5.
TEST_F(VmTest, FailedStoreKeepsTheOldValue) {
    nameBaseVariable(1, "x");
    ASSERT_EQ(runFragment({kOpPushrealint, 5, kOpSetvar, 1, kOpRetexpr}), kOk);
    // Take the rest of the heap, then assign a value that needs a new block.
    std::vector<int32_t> taken;
    // Each successful request is retried at the same size and each failure halves it, starting at
    // 2^20 cells. The loop therefore ends only after a request for one cell fails, which means the
    // heap is full.
    for (int32_t cells = 1 << 20; cells > 0;) {
        int32_t index = 0;
        if (allocateHeapBlock(ctx, cells, false, &index) == kOk) taken.push_back(index);
        else cells /= 2;
    }
    EXPECT_EQ(runFragment({kOpPushrealint, 3, kOpPushrealint, 3, kOpZeros, 2, kOpSetvar, 1, kOpRetexpr}),
              kVarOverflow);
    // Frees every block taken, so that the read-back fragment has heap to work with.
    for (int32_t index : taken) freeHeapBlock(ctx, index);
    // Unwinds the call frames left behind by the failed fragment, so that the next fragment runs
    // from frame 0.
    unwindCallFrames(ctx, 0);
    // Reads x back; it is 5 only if the failed store left the old value in place.
    ASSERT_EQ(runFragment({kOpGetvar, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 5);
}

// Each zeros(197) output is 197 x 197 = 38809 cells, so both outputs together need 77618 cells.
TEST_F(VmTest, ReturnThatOverflowsGivesBackWhatItTook) {
    // function [a, b] = two(): a = zeros(197); b = zeros(197); each fits the
    // data stack alone, both together do not.
    addFunction("two", 0, {"a", "b"}, {}, 2,
                {kOpPushrealint, 197, kOpPushrealint, 197, kOpZeros, 2, kOpSetvar, 0, kOpPushrealint, 197,
                 kOpPushrealint, 197, kOpZeros, 2, kOpSetvar, 1, kOpRet});
    const int32_t two = intern("two");
    // Precondition for the test: the data stack holds less than 77618 cells, so returning both
    // outputs has to overflow.
    ASSERT_LT(ctx->dataCapacity, 2 * 197 * 197);
    const int64_t heapBefore = countUsedHeapCells(ctx);
    // The caller asks for both outputs, and the run reports kDataOverflow4.
    EXPECT_EQ(runFragment({kOpCall, w(two), 0, 2, kOpRetexpr}, 2), kDataOverflow4);
    // Nothing of the outputs is left: the frame is gone, the stacks hold no
    // partial results and the heap holds only the error records.
    EXPECT_EQ(countFrameValues(ctx), 0);
    unwindCallFrames(ctx, 0);
    // A growth of under 100 cells is far below one 38809-cell output, which shows that the blocks
    // the outputs took were given back.
    EXPECT_LT(countUsedHeapCells(ctx) - heapBefore, 100);
}

// Counts calls to waitOnce; the test resets it before running.
int32_t waitCalls = 0;
// The first call answers kStatusRetryEnd, and every later call answers kOk.
int32_t waitOnce(EngineContext*, int32_t, int32_t, intptr_t) { return waitCalls++ == 0 ? kStatusRetryEnd : kOk; }

TEST_F(VmTest, WaitingBuiltinRunsAgainWhenResumed) {
    // Static, so the table's storage lasts beyond the test body; the second entry stays zeroed.
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "waitonce");
    table[0].function = waitOnce;
    ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
    int32_t index = -1;
    // The index found here, added to kFirstTableOpcode, gives the opcode that calls the built-in.
    ASSERT_NE(findTableEntry(ctx, "waitonce", nullptr, 0, &index), nullptr);
    waitCalls = 0;
    // The fragment pushes 1, calls waitonce, then adds 2. The first run stops with
    // kStatusRetryEnd. Resuming calls waitonce again, so waitCalls reaches 2, and the top value is
    // 1 + 2 = 3, which shows that the pushed 1 survived the wait.
    ASSERT_EQ(runFragment({kOpPush1, w(kFirstTableOpcode + index), 0, 0, kOpPushrealint, 2, kOpPlus, kOpRetexpr}, 1),
              kStatusRetryEnd);
    EXPECT_EQ(runInterpreter(ctx, 0), kOk);
    EXPECT_EQ(waitCalls, 2);
    EXPECT_EQ(topScalar(), 3);
}

int32_t skipCalls = 0;
int32_t skipOnce(EngineContext*, int32_t, int32_t, intptr_t) { return skipCalls++ == 0 ? kStatusSkip : kOk; }

TEST_F(VmTest, SkippedInstructionSuspendsTheMainTask) {
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "skiponce");
    table[0].function = skipOnce;
    ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
    int32_t index = -1;
    ASSERT_NE(findTableEntry(ctx, "skiponce", nullptr, 0, &index), nullptr);
    skipCalls = 0;
    // kStatusSkip stops the run with kSuspended. On resume, execution continues after the
    // instruction without calling skiponce again, so the fragment returns 4.
    ASSERT_EQ(runFragment({w(kFirstTableOpcode + index), 0, 0, kOpPushrealint, 4, kOpRetexpr}, 1), kSuspended);
    ASSERT_EQ(runInterpreter(ctx, 0), kOk);
    EXPECT_EQ(skipCalls, 1);  // skipped, not run again
    EXPECT_EQ(topScalar(), 4);
}

// Kept global because the event callback receives only the context and a data pointer.
uint16_t* redirectTarget = nullptr;
void redirect(EngineContext* ctx, void*) { setProgramCounter(ctx, kSegmentCode, redirectTarget); }

TEST_F(VmTest, PostedEventMayRedirectExecution) {
    // Places code that returns 99; position is its offset in the code segment.
    const int32_t position = place({}, {kOpPushrealint, 99, kOpRetexpr});
    redirectTarget = ctx->code() + position;
    // A single posted event. The fragment itself would return 1, so getting 99 back and an event
    // count of 0 shows that the event ran, moved the program counter and was consumed.
    ctx->events[0] = PostedEvent{redirect, nullptr};
    ctx->eventCount = 1;
    ASSERT_EQ(runFragment({kOpPush1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 99);
    EXPECT_EQ(ctx->eventCount, 0);
}

// Built-in with one result: it pushes 8 and returns pushDouble's status.
int32_t harmless(EngineContext* ctx, int32_t, int32_t, intptr_t) { return pushDouble(ctx, 8); }

// Entry 0, "@risky", has no function; "harmless" declares exactly one output. The two runs of
// boxed differ only in the last argument of runFunctionByName: with 1 the call to harmless is
// refused with kSecViolation, and with 0 r is set to 8.
TEST_F(VmTest, SandboxedFrameRefusesCallsOutsideTrustedLibraries) {
    static FunctionTableEntry table[3] = {};
    std::strcpy(table[0].name, "@risky");
    std::strcpy(table[1].name, "harmless");
    table[1].function = harmless;
    table[1].maxOut = 1;
    table[1].minOut = 1;
    ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
    int32_t index = -1;
    ASSERT_NE(findTableEntry(ctx, "harmless", nullptr, 0, &index), nullptr);
    addFunction("boxed", 0, {"r"}, {}, 1, {w(kFirstTableOpcode + index), 0, 1, kOpSetvar, 0, kOpRet});
    EXPECT_EQ(runFunctionByName(ctx, "boxed", 0, 0, 1, 1), kSecViolation);
    unwindCallFrames(ctx, 0);
    ASSERT_EQ(runFunctionByName(ctx, "boxed", 0, 0, 1, 0), kOk);
    EXPECT_EQ(topScalar(), 8);
}

int32_t classSeen = 0;
// Records the class id that is current while the built-in runs.
int32_t recordClass(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    classSeen = ctx->currentClassId;
    return kOk;
}

TEST_F(VmTest, CallBuiltinByPointerTakesItsTableClass) {
    static FunctionTableEntry older[2] = {};
    std::strcpy(older[0].name, "classy");
    older[0].function = recordClass;
    // Only the older table sets a class field.
    older[0].classField = -3;
    ASSERT_EQ(registerFunctionTable(ctx, older), kOk);
    static FunctionTableEntry newer[2] = {};
    std::strcpy(newer[0].name, "newer");
    newer[0].function = harmless;
    ASSERT_EQ(registerFunctionTable(ctx, newer), kOk);
    // recordClass sits in the older table, so the class seen during the call is the one derived
    // from that table: 9 + 128 + 3 = 140.
    ASSERT_EQ(callBuiltinByPointer(ctx, recordClass, 0, 0), kOk);
    // The older table is second in search order: 9 + 128 x 1 + 3.
    EXPECT_EQ(classSeen, 9 + 128 + 3);
}

TEST_F(VmTest, GetforIteratesListsIntegerArraysAndCells) {
    // A list of 3: each element; an int8 row: its elements as int8; a 2x2 cell: columns.
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    // Packs the three doubles into a list. Each opGetfor pass leaves one element on top, which is
    // read and then dropped; the loop ends on the first status other than kOk.
    ASSERT_EQ(packValues(ctx, 3, 0, nullptr, 0), kOk);
    double sum = 0;
    int32_t passes = 0;
    for (int32_t status; (status = opGetfor(ctx)) == kOk; ++passes) {
        double x = 0;
        ASSERT_EQ(getRealScalar(ctx, 0, &x), kOk);
        sum += x;
        dropValues(ctx, 0, 1);
    }
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(sum, 6);
    // Drops the value still on the stack after the loop.
    dropValues(ctx, 0, 1);

    const int32_t dims[2] = {1, 3};
    void* data = nullptr;
    // A 1 x 3 array whose elements, as the loop checks, are int8; the writes below fill it with
    // -1, 5 and 7.
    ASSERT_EQ(pushIntegerArray(ctx, 2, dims, 1, 0, &data), kOk);
    static_cast<int8_t*>(data)[0] = -1, static_cast<int8_t*>(data)[1] = 5, static_cast<int8_t*>(data)[2] = 7;
    int32_t count = 0;
    for (int32_t status; (status = opGetfor(ctx)) == kOk; ++count) {
        ArrayView v{};
        ASSERT_EQ(viewArray(ctx, 0, &v), kOk);
        EXPECT_EQ(v.code, kCodeInt8);
        EXPECT_EQ(v.numel, 1);
        dropValues(ctx, 0, 1);
    }
    EXPECT_EQ(count, 3);
    dropValues(ctx, 0, 1);

    const int32_t cellDims[2] = {2, 2};
    // A 2 x 2 cell array is iterated by columns: two passes, each yielding a 2 x 1 value.
    ASSERT_EQ(pushCellArray(ctx, 2, cellDims), kOk);
    count = 0;
    for (int32_t status; (status = opGetfor(ctx)) == kOk; ++count) {
        int32_t ndims = 0, numel = 0;
        int32_t shape[kMaxDims];
        ASSERT_EQ(getDimensions(ctx, 0, &ndims, shape, &numel), kOk);
        EXPECT_EQ(shape[0], 2);
        EXPECT_EQ(shape[1], 1);
        dropValues(ctx, 0, 1);
    }
    EXPECT_EQ(count, 2);
}

TEST_F(VmTest, DiscardcountGivesTheLastValueOfTheLoop) {
    // Each case is start c, step s and end e, whether the range is empty, and the expected last
    // value.
    struct Case {
        double c, s, e;
        bool empty;
        double last;
    } cases[] = {{1, 1, 10, false, 10}, {1, 2, 10, false, 9}, {5, -2, 0, false, 1}, {1, 1, 0, true, 0},
                 {0, 0.1, 0.3, false, 0.2}, {1, 0, 5, true, 0}};
    for (const Case& c : cases) {
        double* re = nullptr;
        // Packs c, s and e into a 1 x 3 row. opDiscardcount replaces it with the last value, or
        // with a value flagged kFlagVoid when the range is empty.
        ASSERT_EQ(pushMatrix(ctx, 1, 3, &re, nullptr), kOk);
        re[0] = c.c, re[1] = c.s, re[2] = c.e;
        ASSERT_EQ(opDiscardcount(ctx), kOk);
        if (c.empty) {
            EXPECT_TRUE(descriptorAt(ctx, 0)->flags & kFlagVoid) << c.c << ":" << c.s << ":" << c.e;
        } else {
            EXPECT_EQ(topScalar(), c.last) << c.c << ":" << c.s << ":" << c.e;
        }
        dropValues(ctx, 0, 1);
    }
}

TEST_F(VmTest, VariablesBuiltinCollectsTheWorkspace) {
    nameBaseVariable(1, "alpha");
    nameBaseVariable(2, "beta");
    // Stores alpha = 1 and beta = 2, then kOpVar2struct collects the workspace into a struct on
    // top.
    ASSERT_EQ(runFragment({kOpPushrealint, 1, kOpSetvar, 1, kOpPushrealint, 2, kOpSetvar, 2, kOpVar2struct,
                           kOpRetexpr},
                          1),
              kOk);
    int32_t nameId = 0;
    // Field 1 of that struct is named alpha.
    ASSERT_EQ(getFieldNameId(ctx, 0, 1, &nameId), kOk);
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(getSymbolName(ctx, nameId, &text, &length), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "alpha");
    int32_t count = 0;
    const char* names = nullptr;
    // The workspace lists three names, and the one at byte offset 32 is alpha.
    getCurrentVariableNames(ctx, &count, &names);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(names + 32, "alpha");
}

TEST_F(VmTest, ClearInsideAFunctionRefusesTheFunctionOption) {
    addFunction("wipe", 0, {"t"}, {}, 0,
                {kOpPushstring, 2, '-' | ('f' << 8), kOpClear, 1, kOpRet});
    EXPECT_EQ(runFunctionByName(ctx, "wipe", 0, 0, 0, 0), kBadContext);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Builds a packed pair of 1 and 2 and marks it as a sequence container. Each step runs only if the
// one before succeeded, and the first failing status is returned.
int32_t pushPair(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    int32_t status = pushDouble(ctx, 1);
    if (status == kOk) status = pushDouble(ctx, 2);
    if (status == kOk) status = packValues(ctx, 2, 0, nullptr, 0);
    if (status == kOk) descriptorAt(ctx, 0)->third = kContainerSequence;
    return status;
}

// Registers "pair" with exactly one output, names base variable 1 "x", and stores pair's table
// index for the tests to use as an opcode offset.
class SequenceTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        static FunctionTableEntry table[2] = {};
        std::strcpy(table[0].name, "pair");
        table[0].function = pushPair;
        table[0].maxOut = 1;
        table[0].minOut = 1;
        ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
        ASSERT_NE(findTableEntry(ctx, "pair", nullptr, 0, &index), nullptr);
        nameBaseVariable(1, "x");
    }
    int32_t index = -1;
};

TEST_F(SequenceTest, AssigningTwoValuesToOneVariableFails) {
    // A sequence of two values cannot be stored in the single variable x, so the run returns
    // kFreeListAssignment.
    EXPECT_EQ(runFragment({w(kFirstTableOpcode + index), 0, 1, kOpSetvar, 1, kOpRetexpr}), kFreeListAssignment);
}

TEST_F(SequenceTest, DisplayedAssignmentShowsTheFirstAndAssignsTheLast) {
    // With display, the 1 is printed before the "x =" header and the 2 after it, and x ends up
    // holding 2.
    ASSERT_EQ(runFragment({w(kFirstTableOpcode + index), 0, 1, kOpSetshowvar, 1, kOpGetvar, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 2);
    const std::string& out = testing::capturedOut();
    const size_t one = out.find('1');
    const size_t header = out.find("x =");
    ASSERT_NE(one, std::string::npos) << out;
    ASSERT_NE(header, std::string::npos) << out;
    EXPECT_LT(one, header) << out;
    EXPECT_NE(out.find('2', header), std::string::npos) << out;
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

TEST_F(VmTest, CommandWorkspaceFrameTakesNamedValues) {
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    ASSERT_EQ(pushDouble(ctx, 4), kOk);
    // Each packValues call with a name adds one named field (alpha = 4, then beta = 6) to the
    // struct pushed first.
    ASSERT_EQ(packValues(ctx, 1, 1, "alpha", 5), kOk);
    ASSERT_EQ(pushDouble(ctx, 6), kOk);
    ASSERT_EQ(packValues(ctx, 1, 1, "beta", 4), kOk);
    const int32_t descTop = ctx->descTop - 3;
    // The ninth argument is the only true flag besides the eighth. The new frame starts three
    // descriptors below the top, takes alpha and beta as its variables 0 and 1, and has no values
    // of its own.
    ASSERT_EQ(enterFunctionFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, false, true, false), kOk);
    EXPECT_EQ(ctx->frameIndex, descTop);
    EXPECT_STREQ(getFrameVariableName(1, ctx), "beta");
    EXPECT_EQ(countFrameValues(ctx), 0);
    // Code run in it reads its variables: beta - alpha.
    const int32_t position = place({}, {kOpGetvar, 1, kOpGetvar, 0, kOpMinus, kOpRetexpr});
    setProgramCounter(ctx, kSegmentCode, ctx->code() + position);
    // Asks for one output so that the fragment's result stays on top: 6 - 4 = 2.
    currentFrame(ctx)->nargoutRequested = 1;
    ASSERT_EQ(runInterpreter(ctx, 0), kOk);
    EXPECT_EQ(topScalar(), 2);
    // Inputs are refused.
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // With one input on the stack, the same frame kind is refused with kIllegal.
    EXPECT_EQ(enterFunctionFrame(ctx, nullptr, nullptr, 0, 0, 0, 1, false, true, false), kIllegal);
}

TEST_F(VmTest, PostedCallRunsBeforeTheInterruptedCode) {
    // function note(v): ans = v (in the base workspace through a global-free path: displays v)
    addFunction("note", 0, {"v"}, {0}, 0, {kOpGetvar, 0, kOpShow, 1, kOpRet});
    // Packed call: n = 1, then the function name and its argument as records.
    std::vector<uint64_t> packed(16, 0);
    const double n = 1;
    std::memcpy(&packed[0], &n, 8);
    ASSERT_EQ(pushString(ctx, 4, "note"), kOk);
    ASSERT_EQ(pushDouble(ctx, 31), kOk);
    int32_t cells = 0;
    // After the two pushes, index 1 is the name and index 0 is 31, so the name's stored size gives
    // the offset of the argument record.
    ASSERT_EQ(getStoredSize(ctx, 1, &cells), kOk);
    ASSERT_EQ(copyValueToRecord(ctx, 1, &packed[1]), kOk);
    ASSERT_EQ(copyValueToRecord(ctx, 0, &packed[1 + cells]), kOk);
    dropValues(ctx, 0, 2);
    // An event with no callback and a packed call as data; the run must print 31 from note before
    // it prints 42 from the fragment.
    ctx->events[0] = PostedEvent{nullptr, packed.data()};
    ctx->eventCount = 1;
    ASSERT_EQ(runFragment({kOpPushrealint, 42, kOpShow, 1, kOpRetexpr}), kOk);
    const std::string& out = testing::capturedOut();
    const size_t first = out.find("31");
    const size_t second = out.find("42");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second) << out;
}

}  // namespace
}  // namespace kvx
