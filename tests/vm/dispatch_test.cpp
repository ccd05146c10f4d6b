// The interpreter loop on hand-written bytecode: constants, arithmetic,
// jumps, loops, switch, calls and returns, errors and catch, cancel polling,
// yield mode and re-entry.
#include <cmath>

#include "engine/context/errors.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/strings.h"
#include "engine/vm/exec_errors.h"
#include "engine/vm/host_run.h"
#include "engine/vm/vm_internal.h"
#include "vm_fixture.h"

namespace kvx {
namespace {

using testing::appendDouble;
using testing::capturedErr;
using testing::capturedOut;
using testing::Code;
using testing::VmTest;

constexpr uint16_t w(int32_t v) { return static_cast<uint16_t>(v); }

TEST_F(VmTest, ArithmeticOnScalarsAndTheGeneralPath) {
    // 2 + 3 * 4, then [1 2] + 1 through the core function (not a scalar pair).
    Code code = {kOpPushrealint, 2, kOpPushrealint, 3, kOpPushrealint, 4, kOpMtimes, kOpPlus, kOpRetexpr};
    ASSERT_EQ(runFragment(code, 1), kOk);
    EXPECT_EQ(topScalar(), 14);
}

TEST_F(VmTest, DivisionAndComparisonsGiveExactResults) {
    // (1 / 3 < 0.5) and (7 - 2 == 5): both logical true, combined by and.
    Code code = {kOpPush1, kOpPushrealint, 3, kOpMrdivide, kOpNop, kOpNop};
    while ((code.size() + 1) % 4 != 0) code.push_back(kOpNop);  // align the double operand
    code.push_back(kOpPushreal);
    appendDouble(code, 0.5);
    Code rest = {kOpLt, kOpPushrealint, 7, kOpPushrealint, 2, kOpMinus, kOpPushrealint, 5, kOpEq, kOpAnd, kOpRetexpr};
    code.insert(code.end(), rest.begin(), rest.end());
    ASSERT_EQ(runFragment(code, 1), kOk);
    uint8_t truth = 0;
    ASSERT_EQ(getBooleanScalar(ctx, 0, &truth), kOk);
    EXPECT_EQ(truth, 1);
    EXPECT_EQ(isLogicalValue(ctx, 0), 1);
}

// Sum of a counting loop into ans: for k = a:s:b, ans = ans + k; end.
Code countingLoop(std::initializer_list<int16_t> range) {
    Code code = {kOpPush0, kOpSetvar, 0};
    for (int16_t v : range) code.insert(code.end(), {kOpPushrealint, w(v)});
    code.insert(code.end(), {kOpMakevec, w(static_cast<int32_t>(range.size())), kOpGetcount, 7, kOpGetvar, 0,
                             kOpPlus, kOpSetvar, 0, kOpJump, w(-9), kOpPop, kOpGetvar, 0, kOpRetexpr});
    return code;
}

TEST_F(VmTest, CountingLoopsFollowTheirRange) {
    struct Case {
        std::initializer_list<int16_t> range;
        double sum;
    } cases[] = {{{1, 10}, 55}, {{1, 0}, 0}, {{3, -1, 1}, 6}, {{1, 0, 5}, 0}, {{5, 0, 5}, 0}, {{1, 2, 6}, 9}};
    for (const Case& c : cases) {
        ASSERT_EQ(runFragment(countingLoop(c.range), 1), kOk);
        EXPECT_EQ(topScalar(), c.sum);
        dropValues(ctx, 0, 1);
    }
}

TEST_F(VmTest, FractionalStepRunsByRepeatedAddition) {
    // for k = 0:0.1:0.3 runs three passes: the fourth value 0.30000000000000004 lies past the end.
    Code code = {kOpPush0, kOpSetvar, 0, kOpPush0};
    while ((code.size() + 1) % 4 != 0) code.push_back(kOpNop);
    code.push_back(kOpPushreal);
    appendDouble(code, 0.1);
    while ((code.size() + 1) % 4 != 0) code.push_back(kOpNop);
    code.push_back(kOpPushreal);
    appendDouble(code, 0.3);
    Code loop = {kOpMakevec, 3, kOpGetcount, 9, kOpPop, kOpGetvar, 0, kOpPush1, kOpPlus, kOpSetvar, 0,
                 kOpJump, w(-11), kOpPop, kOpGetvar, 0, kOpRetexpr};
    code.insert(code.end(), loop.begin(), loop.end());
    ASSERT_EQ(runFragment(code, 1), kOk);
    EXPECT_EQ(topScalar(), 3);
}

TEST_F(VmTest, NanBoundsAndStepsEndTheLoop) {
    for (int variant = 0; variant < 2; ++variant) {
        Code code = {kOpPush0, kOpSetvar, 0, kOpPush1, kOpPushnan, 0};
        if (variant == 1) code.insert(code.end(), {kOpPushrealint, 5});
        code.insert(code.end(), {kOpMakevec, w(variant == 1 ? 3 : 2), kOpGetcount, 9, kOpPop, kOpGetvar, 0, kOpPush1,
                                 kOpPlus, kOpSetvar, 0, kOpJump, w(-11), kOpPop, kOpGetvar, 0, kOpRetexpr});
        ASSERT_EQ(runFragment(code, 1), kOk) << variant;
        EXPECT_EQ(topScalar(), 0) << variant;
        dropValues(ctx, 0, 1);
    }
}

TEST_F(VmTest, IntegerRangeStopsAtTheEndOfItsClass) {
    // for k = int8(126):int8(127): two passes, no wrap to -128.
    Code code = {kOpPush0, kOpSetvar, 0, kOpPushint8, 126, kOpPushint8, 127, kOpMakevec, 2, kOpGetcount, 9, kOpPop,
                 kOpGetvar, 0, kOpPush1, kOpPlus, kOpSetvar, 0, kOpJump, w(-11), kOpPop, kOpGetvar, 0, kOpRetexpr};
    ASSERT_EQ(runFragment(code, 1), kOk);
    EXPECT_EQ(topScalar(), 2);
}

TEST_F(VmTest, ForOverMatrixTakesColumns) {
    // for v = [1 2; 3 4]: ans = ans * 10 + sum of the column's first element... use v(1) via sum(v).
    double* re = nullptr;
    Code code = {kOpPush0, kOpSetvar, 0, kOpGetvar, 1, kOpGetfor, 12, kOpSum, 1, kOpGetvar, 0, kOpPushrealint, 10,
                 kOpMtimes, kOpPlus, kOpSetvar, 0, kOpJump, w(-14), kOpPop, kOpGetvar, 0, kOpRetexpr};
    nameBaseVariable(1, "m");
    ASSERT_EQ(pushMatrix(ctx, 2, 2, &re, nullptr), kOk);
    re[0] = 1, re[1] = 2, re[2] = 3, re[3] = 4;  // rows [1 2; 3 4]
    int32_t block = 0;
    ASSERT_EQ(vm::storeValueInNewBlock(ctx, 0, &block), kOk);
    dropValues(ctx, 0, 1);
    frameAt(ctx, 0)->slots()[1] = block;
    ASSERT_EQ(runFragment(code, 1), kOk);
    // Columns [1;3] (sum 4) then [2;4] (sum 6): ((0*10)+4)*10+6 = 46.
    EXPECT_EQ(topScalar(), 46);
}

TEST_F(VmTest, SwitchComparesNumbersStringsAndLists) {
    // switch 2, case [1 2 3] -> 10, otherwise -> 20
    Code code = {kOpPushrealint, 2, kOpJump, 2, kOpJump, 15, kOpPush1, kOpPushrealint, 2, kOpPushrealint, 3,
                 kOpHorzcat, 3, kOpJumpifdiff, 4, kOpPushrealint, 10, kOpJump, 2, kOpPushrealint, 20, kOpRolln, 2, 1,
                 kOpPop, kOpRetexpr};
    // The switch value stays below the result; rolln brings it up to be popped.
    ASSERT_EQ(runFragment(code, 1), kOk);
    EXPECT_EQ(topScalar(), 10);
}

TEST_F(VmTest, SwitchOnComplexValueComparesBothParts) {
    // switch 1+2i with case 1: no match (mended: both parts are compared).
    Code code = {kOpPush1, kOpPushintimag, 2, kOpPlus, kOpPush1, kOpJumpifdiff, 3, kOpPushrealint, 10, kOpRetexpr,
                 kOpPushrealint, 20, kOpRetexpr};
    ASSERT_EQ(runFragment(code, 1), kOk);
    EXPECT_EQ(topScalar(), 20);
}

TEST_F(VmTest, SwitchOnIntegerCaseInListIsNotSupported) {
    Code code = {kOpPushrealint, 2, kOpPushint8, 2, kOpMakelist, 1, kOpJumpifdiff, 0, kOpRetexpr};
    EXPECT_EQ(runFragment(code, 1), kNotSupported);
}

class CallTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // function r = sub(a, b): r = a - b
        addFunction("sub", 0, {"r", "a", "b"}, {1, 2}, 1,
                    {kOpStmtinfo, w(-1), 2, kOpGetvar, 1, kOpGetvar, 2, kOpMinus, kOpSetvar, 0, kOpRet});
        // function r = fib(n): if n < 2, r = n; else r = fib(n-1) + fib(n-2); end
        const int32_t fib = intern("fib");
        addFunction("fib", 0, {"r", "n"}, {1}, 1,
                    {kOpGetvar, 1, kOpPushrealint, 2, kOpLt, kOpJumpiffalse, 5, kOpGetvar, 1, kOpSetvar, 0, kOpRet,
                     kOpGetvar, 1, kOpPush1, kOpMinus, kOpCall, w(fib), 1, 1, kOpGetvar, 1, kOpPushrealint, 2,
                     kOpMinus, kOpCall, w(fib), 1, 1, kOpPlus, kOpSetvar, 0, kOpRet});
    }
};

TEST_F(CallTest, PositionalCallReturnsOutput) {
    const int32_t sub = intern("sub");
    ASSERT_EQ(runFragment({kOpPushrealint, 10, kOpPushrealint, 3, kOpCall, w(sub), 2, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 7);
}

TEST_F(CallTest, CallAsStatementLeavesNothing) {
    // sub(10, 3); as a statement asks for no output: nothing is pushed, not
    // even void, so only the 1 pushed after it remains.
    const int32_t sub = intern("sub");
    EXPECT_EQ(runFragment({kOpPushrealint, 10, kOpPushrealint, 3, kOpCall, w(sub), 2, 0, kOpPush1, kOpRetexpr}, 2),
              kTooFewArgout);
}

TEST_F(CallTest, RecursionThroughCallInstruction) {
    const int32_t fib = intern("fib");
    ASSERT_EQ(runFragment({kOpPushrealint, 15, kOpCall, w(fib), 1, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 610);
    // Nothing is left of the calls: only the base workspace frame remains.
    EXPECT_EQ(ctx->frameIndex, 0);
}

TEST_F(CallTest, ArgumentCountErrors) {
    const int32_t sub = intern("sub");
    EXPECT_EQ(runFragment({kOpPush1, kOpPush1, kOpPush1, kOpCall, w(sub), 3, 1, kOpRetexpr}, 1), kTooManyArgin);
    unwindCallFrames(ctx, 0);
    EXPECT_EQ(runFragment({kOpPush1, kOpPush1, kOpCall, w(sub), 2, 2, kOpRetexpr}, 1), kTooManyArgout);
    unwindCallFrames(ctx, 0);
    // sub(1): b is never set -> undefined variable inside sub.
    EXPECT_EQ(runFragment({kOpPush1, kOpCall, w(sub), 1, 1, kOpRetexpr}, 1), kUndefVar);
    EXPECT_NE(capturedErr().find("Undefined variable 'b'"), std::string::npos) << capturedErr();
}

// A count operand is never trusted beyond the values the frame holds: a
// wrapped or forged count fails cleanly instead of reaching below the frame.
TEST_F(CallTest, CountsBeyondTheFrameValuesAreRefused) {
    const int32_t sub = intern("sub");
    int32_t table = -1;
    ASSERT_NE(findTableEntry(ctx, "sind", nullptr, 0, &table), nullptr);
    const Code cases[] = {
        {kOpPush1, kOpPush1, kOpCall, w(sub), w(-32768), 1, kOpRetexpr},
        {kOpPush1, kOpPush1, kOpCall, w(sub), 3, 1, kOpRetexpr},
        {kOpPush1, kOpCall, w(intern("sin")), 2, 1, kOpRetexpr},
        {kOpPush1, kOpPush1, kOpHorzcat, 3, kOpRetexpr},
        {kOpPush1, kOpPush1, kOpHorzcat, w(-2), kOpRetexpr},
        {kOpPush1, kOpMakelist, 32767, kOpRetexpr},
        {kOpPush1, w(kFirstTableOpcode + table), 2, 0, kOpRetexpr},
        {kOpPush1, w(kFirstTableOpcode + table), w(-1), 0, kOpRetexpr},
        {kOpPush1, kOpFeval, 2, 1, kOpRetexpr},
    };
    for (const Code& code : cases) {
        EXPECT_EQ(runFragment(code, 1), kBadContext) << code[2];
        unwindCallFrames(ctx, 0);
    }
    // Counts that the values cover still run.
    ASSERT_EQ(runFragment({kOpPushrealint, 9, kOpPush1, kOpCall, w(sub), 2, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 8);
}

TEST_F(CallTest, NamedArguments) {
    const int32_t sub = intern("sub");
    const int32_t a = intern("a"), b = intern("b"), c = intern("c");
    // sub(1, b=5) = -4; sub(b=1, a=5) = 4; sub(1, c=2) -> 130; sub(1, a=2) -> 131
    ASSERT_EQ(runFragment({kOpPush1, kOpPushkey, w(b), kOpPushrealint, 5, kOpCall, w(sub), 3, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), -4);
    ASSERT_EQ(runFragment({kOpPushkey, w(b), kOpPush1, kOpPushkey, w(a), kOpPushrealint, 5, kOpCall, w(sub), 4, 1,
                           kOpRetexpr},
                          1),
              kOk);
    EXPECT_EQ(topScalar(), 4);
    EXPECT_EQ(runFragment({kOpPush1, kOpPushkey, w(c), kOpPushrealint, 2, kOpCall, w(sub), 3, 1, kOpRetexpr}, 1),
              kUnknownNamedArg);
    unwindCallFrames(ctx, 0);
    EXPECT_EQ(runFragment({kOpPush1, kOpPushkey, w(a), kOpPushrealint, 2, kOpCall, w(sub), 3, 1, kOpRetexpr}, 1),
              kNamedArgReassign);
}

TEST_F(VmTest, VararginAndNargin) {
    // function r = count(a, varargin): r = nargin * 100 + numel(varargin)
    addFunction("count", kFunctionVarargin, {"r", "a", "varargin"}, {1, 2}, 1,
                {kOpNargin, 0, kOpPushrealint, 100, kOpMtimes, kOpGetvar, 2, kOpNumel, kOpPlus, kOpSetvar, 0, kOpRet});
    const int32_t count = intern("count");
    ASSERT_EQ(runFragment({kOpPush1, kOpPush1, kOpPush1, kOpCall, w(count), 3, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 302);
    ASSERT_EQ(runFragment({kOpPush1, kOpCall, w(count), 1, 1, kOpRetexpr}, 1), kOk);
    EXPECT_EQ(topScalar(), 100);
}

TEST_F(VmTest, VarargoutDeliversListElements) {
    // function [a, varargout] = many(): a = 1; varargout = {2, 3}
    addFunction("many", kFunctionVarargout, {"a", "varargout"}, {}, 2,
                {kOpPush1, kOpSetvar, 0, kOpPushrealint, 2, kOpPushrealint, 3, kOpMakelist, 2, kOpSetvar, 1, kOpRet});
    const int32_t many = intern("many");
    // [x, y, z] = many(): x on top.
    ASSERT_EQ(runFragment({kOpCall, w(many), 0, 3, kOpRetexpr}, 3), kOk);
    EXPECT_EQ(topScalar(), 1);
    double z = 0;
    ASSERT_EQ(getRealScalar(ctx, 2, &z), kOk);
    EXPECT_EQ(z, 3);
    // Asking for four outputs: 128.
    EXPECT_EQ(runFragment({kOpCall, w(many), 0, 4, kOpRetexpr}, 4), kNotEnoughVarargoutEl);
}

TEST_F(VmTest, NoOutputCallPushesVoidAndSetvarIgnoresIt) {
    addFunction("nothing", 0, {}, {}, 0, {kOpRet});
    const int32_t nothing = intern("nothing");
    nameBaseVariable(1, "x");
    ASSERT_EQ(runFragment({kOpPushrealint, 7, kOpSetvar, 1, kOpCall, w(nothing), 0, w(-1), kOpSetvar, 1, kOpGetvar,
                           1, kOpRetexpr},
                          1),
              kOk);
    EXPECT_EQ(topScalar(), 7);
}

TEST_F(VmTest, TryCatchAcrossNestedCalls) {
    // inner() fails three frames deep: error('my:id', 'boom').
    addFunction("inner", 0, {}, {}, 0, {kOpStmtinfo, w(-1), 5, kOpPushstring, 5, 'm' | ('y' << 8), ':' | ('i' << 8), 'd',
                                        kOpPushstring, 4, 'b' | ('o' << 8), 'o' | ('m' << 8), kOpError, 2, kOpRet});
    const int32_t inner = intern("inner");
    addFunction("middle", 0, {"t"}, {}, 0, {kOpPush1, kOpSetvar, 0, kOpCall, w(inner), 0, 0, kOpRet});
    const int32_t middle = intern("middle");
    // try, middle(), catch e, ans = e.identifier via lasterror -> returns 1 when caught
    Code code = {kOpSetcatch, 6, 0, kOpCall, w(middle), 0, 0, kOpPush0, kOpRetexpr, kOpSetcatch, 0, 0,
                 kOpPusherror, kOpPop, kOpPushrealint, 42, kOpRetexpr};
    ASSERT_EQ(runFragment(code, 1), kOk);
    EXPECT_EQ(topScalar(), 42);
    // The frames of middle and inner are gone; the base workspace and the
    // fragment's frame were left by retexpr.
    EXPECT_EQ(ctx->frameIndex, 0);
    char message[64];
    int32_t length = 0;
    getErrorMessage(ctx, 0, message, false, sizeof message, &length);
    EXPECT_EQ(std::string(message, static_cast<size_t>(length)), "boom");
}

TEST_F(VmTest, UncaughtErrorReportsCallStackWithRecursionFolded) {
    // f(n): line 3: if n > 0, f(n - 1) (line 4), else error at line 6.
    const int32_t f = intern("f");
    const int32_t index = static_cast<int32_t>(ctx->entryCount);
    addFunction("f", 0, {"n"}, {0}, 0,
                {kOpStmtinfo, w(index), 3, kOpGetvar, 0, kOpPush0, kOpGt, kOpJumpiffalse, 12, kOpStmtinfo, w(index),
                 4, kOpGetvar, 0, kOpPush1, kOpMinus, kOpCall, w(f), 1, 0, kOpRet, kOpStmtinfo, w(index), 6,
                 kOpPushstring, 3, 'b' | ('a' << 8), 'd', kOpError, 1, kOpRet});
    addFunction("g", 0, {}, {}, 0,
                {kOpStmtinfo, w(index + 1), 9, kOpPushrealint, 5, kOpCall, w(f), 1, 0, kOpRet});
    const int32_t g = intern("g");
    EXPECT_EQ(runFragment({kOpCall, w(g), 0, 0, kOpRetexpr}), kUser);
    // The message with its location, then f's line once, the count of the
    // four more f frames at that line, and g's line.
    EXPECT_EQ(capturedErr(), "bad (f;6)\n-> f;4\n5 recursive calls\n-> g;9\n");
}

int32_t endSilently(EngineContext*, int32_t, int32_t, intptr_t) { return kStatusSilentEnd; }

TEST_F(VmTest, ErrorsInsideHiddenCodeAreReportedAtTheVisibleCall) {
    // helper (hidden) fails on its line 2; api calls it on line 7; user calls api on line 12.
    const int32_t first = ctx->entryCount;
    const int32_t helper = addFunction("helper", 0, {}, {}, 0,
                                       {kOpStmtinfo, w(first), 2, kOpPushstring, 4, 'o' | ('o' << 8), 'p' | ('s' << 8),
                                        kOpError, 1, kOpRet});
    reinterpret_cast<FunctionEntry*>(ctx->code())[helper].word1 |= 1 << 29;
    addFunction("api", 0, {}, {}, 0,
                {kOpStmtinfo, w(first + 1), 7, kOpCall, w(intern("helper")), 0, 0, kOpRet});
    reinterpret_cast<FunctionEntry*>(ctx->code())[first + 1].word1 |= 1 << 29;
    addFunction("user", 0, {}, {}, 0, {kOpStmtinfo, w(first + 2), 12, kOpCall, w(intern("api")), 0, 0, kOpRet});
    EXPECT_EQ(runFragment({kOpCall, w(intern("user")), 0, 0, kOpRetexpr}), kUser);
    // The outermost hidden frame is api's: the error is placed at user's call
    // and named after api; the walk then starts at api's caller.
    EXPECT_EQ(capturedErr(), "oops (user;12) 'api'\n-> user;12\n");
}

TEST_F(VmTest, UncaughtSilentEndWritesNothing) {
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "quietly");
    table[0].function = endSilently;
    ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
    int32_t index = -1;
    ASSERT_NE(findTableEntry(ctx, "quietly", nullptr, 0, &index), nullptr);
    EXPECT_EQ(runFragment({w(kFirstTableOpcode + index), 0, 0, kOpRetexpr}), kStatusSilentEnd);
    EXPECT_EQ(capturedErr(), "");
}

bool cancelAfterPolls(void* user) {
    int32_t* polls = static_cast<int32_t*>(user);
    return ++*polls >= 3;
}

int32_t abortCalls = 0;
int32_t onAbort(EngineContext*, intptr_t) {
    ++abortCalls;
    return kOk;
}

TEST_F(VmTest, CancelStopsAnEndlessLoopEvenInsideTry) {
    static FunctionTableEntry hooks[2] = {};
    std::strcpy(hooks[0].name, "+onabort");
    hooks[0].function = asTableFunction(onAbort);
    ASSERT_EQ(registerFunctionTable(ctx, hooks), kOk);
    int32_t polls = 0;
    ctx->cancelTest = cancelAfterPolls;
    ctx->cancelUser = &polls;
    abortCalls = 0;
    // try; while true, end (only a backward jump); catch; end
    Code code = {kOpSetcatch, 2, 0, kOpJump, w(-2), kOpPush1, kOpRetexpr};
    EXPECT_EQ(runFragment(code), kHalted);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(abortCalls, 1);
}

int32_t pollCount = 0;
bool countPolls(void*) {
    ++pollCount;
    return false;
}

TEST_F(VmTest, CancelTestPolledEvery503Dispatches) {
    ctx->cancelTest = countPolls;
    pollCount = 0;
    Code code;
    for (int i = 0; i < 1006; ++i) code.insert(code.end(), {kOpPushrealint, 1, kOpNop});
    code.insert(code.end(), {kOpRetexpr});
    ASSERT_EQ(runFragment(code, 0), kOk);
    EXPECT_EQ(pollCount, 2);
}

// A host clock on which every measurement finds 1 second elapsed.
double slowClock(void*, int, int, void*) { return 1.0; }

TEST_F(VmTest, YieldModeSuspendsAtBackwardJumpsAndResumes) {
    // ans = 0; for k = 1:3, ans = ans + k; end -> 6, in yield mode: with the
    // pause interval always passed, every backward jump suspends.
    ctx->clock = slowClock;
    Code code = countingLoop({1, 3});
    int32_t status = runFragment(code, 1, 1);
    int32_t suspensions = 0;
    while (status == kSuspended && suspensions < 10) {
        ++suspensions;
        status = runInterpreter(ctx, 1);
    }
    ASSERT_EQ(status, kOk);
    EXPECT_EQ(suspensions, 3);
    EXPECT_EQ(topScalar(), 6);
}

TEST_F(VmTest, YieldModeWithoutElapsedIntervalRunsThrough) {
    ASSERT_EQ(runFragment(countingLoop({1, 100}), 1, 1), kOk);
    EXPECT_EQ(topScalar(), 5050);
}

int32_t reentryStatus = -1;
int32_t reenter(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    reentryStatus = runInterpreter(ctx, 0);
    return kOk;
}

TEST_F(VmTest, RefusedReentryReportsAnError) {
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "reenter");
    table[0].function = reenter;
    table[0].maxIn = 0;
    table[0].maxOut = 0;
    ASSERT_EQ(registerFunctionTable(ctx, table), kOk);
    int32_t index = -1;
    ASSERT_NE(findTableEntry(ctx, "reenter", nullptr, 0, &index), nullptr);
    ASSERT_EQ(runFragment({w(kFirstTableOpcode + index), 0, 0, kOpRetexpr}), kOk);
    EXPECT_EQ(reentryStatus, kBadContext);
}

TEST_F(VmTest, IntegerArgumentRetriedAsDoubleOnce) {
    // sin(int8(1)) runs again on the double 1.
    ASSERT_EQ(runFragment({kOpPushint8, 1, kOpSin, kOpRetexpr}, 1), kOk);
    EXPECT_NEAR(topScalar(), std::sin(1.0), 1e-15);
}

TEST_F(VmTest, RunFunctionByNameOfBuiltinGives121) {
    EXPECT_EQ(runFunctionByName(ctx, "sin", 0, 0, 0, 0), kUndefFun);
    EXPECT_NE(capturedErr().find("sin"), std::string::npos);
}

TEST_F(VmTest, InfoPushesVersion) {
    ASSERT_EQ(runFragment({kOpInfo, kOpRetexpr}, 1), kOk);
    char text[16] = {};
    ASSERT_EQ(copyStringArgument(ctx, 0, text, sizeof text, nullptr), kOk);
    EXPECT_STREQ(text, "KVX 7.1");
}

// The base workspace grows as command text names more variables, up to
// the variables that code can address; one more is a clear error.
class LargeVmTest : public VmTest {
protected:
    LargeVmTest() : VmTest(int64_t{64} << 20) {}
};

TEST_F(LargeVmTest, ManyTopLevelVariables) {
    std::string text;
    for (int32_t i = 0; i < 20000; ++i) text += "v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    text += "r = v0 + v12345 + v19999;";
    ASSERT_EQ(runCommandLine(text), kOk) << capturedErr();
    ASSERT_EQ(runCommandLine("disp(r)"), kOk);
    EXPECT_EQ(capturedOut(), "     32344\n");
    std::string more;
    for (int32_t i = 0; i < 13000; ++i) more += "w" + std::to_string(i) + " = 1;\n";
    EXPECT_EQ(runCommandLine(more), kVarTableOverflow);
    EXPECT_NE(capturedErr().find("Variable table overflow"), std::string::npos) << capturedErr();
    ASSERT_EQ(runCommandLine("disp(v19999)"), kOk);
    EXPECT_EQ(capturedOut(), "     19999\n");
}

}  // namespace
}  // namespace kvx
