// The scheduling service of function arguments and the stack discipline of
// the re-entrant built-ins.
#include <string>

#include "engine/core/functional.h"
#include "engine/values/containers.h"
#include "engine/values/strings.h"
#include "vm_fixture.h"

namespace kvx::testing {
namespace {

using FunctionalTest = VmTest;

// Pushes text as a 1-by-N char array, casting each byte of the string to one UTF-16 unit, so "sin"
// becomes three units; it returns the push status and fills no units when the push fails.
int32_t pushText(EngineContext* ctx, const std::string& text) {
    char16_t* units = nullptr;
    // For empty text the dimensions are {1, 0}, which gives an empty char array with nothing to
    // fill, as the "empty" case needs.
    const int32_t dims[2] = {1, static_cast<int32_t>(text.size())};
    const int32_t status = pushCharArray(ctx, 2, dims, &units);
    for (size_t i = 0; status == kOk && i < text.size(); ++i) units[i] = static_cast<char16_t>(text[i]);
    return status;
}

bool alwaysCancel(void*) { return true; }

TEST_F(FunctionalTest, RefusedFunctionArgumentsLeaveTheStackAsItWas) {
    struct Case {
        const char* what;
        int32_t expected;
    };
    // The "long" case uses 33 characters and expects kFunNotFound, not kNullName or kWrongType.
    const std::string longName(33, 'a');
    for (const Case& c : {Case{"number", kWrongType}, Case{"empty", kNullName}, Case{"long", kFunNotFound},
                          Case{"list", kWrongType}}) {
        const std::string what = c.what;
        if (what == "number") ASSERT_EQ(pushDouble(ctx, 3), kOk);
        else if (what == "empty") ASSERT_EQ(pushText(ctx, ""), kOk);
        else if (what == "long") ASSERT_EQ(pushText(ctx, longName), kOk);
        else ASSERT_EQ(pushEmptyList(ctx), kOk);
        // The tops are read only after both pushes, so a refused call must leave the case value
        // and this number exactly where they are.
        ASSERT_EQ(pushDouble(ctx, 1), kOk);
        const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
        EXPECT_EQ(scheduleFunctionArgCall(ctx, 1, 1, 1, 1), c.expected) << what;
        EXPECT_EQ(ctx->descTop, descTop) << what;
        EXPECT_EQ(ctx->dataTop, dataTop) << what;
        // Two pops remove the number and the case value, so each case starts from the same stack
        // depth.
        popValue(ctx);
        popValue(ctx);
    }
}

TEST_F(FunctionalTest, UserBreakStopsBeforeTheCall) {
    ASSERT_EQ(pushText(ctx, "sin"), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // alwaysCancel answers true on every poll, so the call must return kHalted before anything is
    // called; the hook is cleared afterwards so no later code sees it.
    ctx->cancelTest = alwaysCancel;
    EXPECT_EQ(scheduleFunctionArgCall(ctx, 1, 1, 1, 1), kHalted);
    ctx->cancelTest = nullptr;
}

// An error raised by the called function unwinds to the outer try and
// takes the built-in's state with it: the stacks end where they would have
// without the call.
TEST_F(FunctionalTest, ErrorInsideTheCalledFunctionLeavesNoState) {
    // f indexes its argument at 3, so it fails on anything with fewer than three elements; g takes
    // one argument, so apply(g, {1, 2}) fails on the argument count.
    ASSERT_EQ(runCommandLine("f = inline('x(3)'); g = inline('x + 1');"), kOk) << capturedErr();
    ASSERT_EQ(runCommandLine("y = 0;"), kOk);
    // The tops are taken after the setup lines, so the storage that f, g and y hold is part of the
    // baseline.
    const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
    // Several lines let f succeed on [1 2 3] before it fails on a shorter element, so results
    // already built by the built-in must be unwound too.
    for (const char* text : {"try, y = apply(f, {1}); catch, end",
                             "try, y = fevalx(f, [1 2]); catch, end",
                             "try, y = apply(g, {1, 2}); catch, end",
                             "try, y = map(f, {[1 2 3], [1 2]}); catch, end",
                             "try, [y, z] = map(f, {[1 2 3], 1}); catch, end",
                             "try, y = cellfun(f, {[1 2 3], [1 2]}); catch, end",
                             "try, y = arrayfun(f, [1 2]); catch, end",
                             "try, y = funm(magic(3), f); catch, end"}) {
        // The try/catch absorbs the error, so runCommandLine itself still returns kOk; only the
        // stack tops show any state that was left behind.
        ASSERT_EQ(runCommandLine(text), kOk) << text << "\n" << capturedErr();
        EXPECT_EQ(ctx->descTop, descTop) << text;
        EXPECT_EQ(ctx->dataTop, dataTop) << text;
    }
}

// All state lives on the stacks: a block that grows and moves while the
// function arguments run changes no result.
TEST(FunctionalBlockTest, ABlockThatMovesBetweenCallsGivesTheSameResults) {
    const std::string text =
        "c = num2cell(1:300); g = @(x) sum(ones(1, 40 * x));\n"
        "a = cellfun(g, c); m = map(@(x, k) g(x) * k, c, {2}); [p, q] = arrayfun(@(x) deal(x, -x), 1:300);\n"
        "F = funm([4 1; 2 3], @exp);\n"
        "fprintf('%d %d %d %d %.12g\\n', sum(a), sum(cellfun(@(x) x, m)), sum(p), sum(q), F(1, 2));\n";
    // The two runs differ only in the arguments passed to runGrowing: 8 << 20 = 8388608 with 0,
    // against 1 << 20 = 1048576 with 7.
    const std::string still = runGrowing(text, int64_t{8} << 20, 0);
    const std::string growing = runGrowing(text, int64_t{1} << 20, 7);
    // The growing run must print the still run's output with its last character replaced by "1";
    // everything before that character must match exactly.
    EXPECT_EQ(still.substr(0, still.size() - 1) + "1", growing) << still;
}

}  // namespace
}  // namespace kvx::testing
