// regexp on the stacks: the work budget ends a combinatorial search with
// "regexp:match", and matches beyond the scratch space are error 3.
#include <gtest/gtest.h>

#include <string>

#include "core/operator_test_support.h"
#include "engine/context/errors.h"
#include "engine/context/sanitizer.h"
#include "engine/context/symbols.h"
#include "lib/text/regexp_builtin.h"

namespace kvx::testing {
namespace {

// The budget tests spend 10^8 matcher steps: seconds in the normal
// build, minutes under the sanitizers, where it is skipped.
constexpr bool kSanitized = kAddressSanitizer;

class RegexpBuiltin : public OperatorTest {
protected:
    // Runs regexp(text, pattern) with `spare` free data cells (0: all).
    int32_t run(const std::string& text, const std::string& pattern, int32_t spare = 0) {
        const int32_t base = ctx->descTop, baseData = ctx->dataTop, capacity = ctx->dataCapacity;
        EXPECT_EQ(pushV(ctx, Str(text)), kOk);
        EXPECT_EQ(pushV(ctx, Str(pattern)), kOk);
        if (spare > 0) ctx->dataCapacity = ctx->dataTop + spare;
        const int32_t st = builtinRegexp(ctx, 2, 2, 'r');
        ctx->dataCapacity = capacity;
        ctx->descTop = base;
        ctx->dataTop = baseData;
        return st;
    }
    std::string message(int32_t code) {
        char text[200];
        int32_t length = 0;
        promoteCurrentError(ctx);
        getErrorMessage(ctx, code, text, false, sizeof text, &length);
        return std::string(text, size_t(length));
    }
};

TEST_F(RegexpBuiltin, CombinatorialSearchEndsWithTheBudgetError) {
    if (kSanitized) GTEST_SKIP() << "10^8 requests take minutes under the sanitizers";
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "(a?)";
    pattern += std::string(30, 'a');
    const int32_t st = run(std::string(30, 'a'), pattern);
    EXPECT_EQ(st, findSymbol(ctx, "regexp:match", -1));
    EXPECT_NE(st, 0);
    EXPECT_EQ(message(st), "Regexp match error: too much backtracking");
}

// Failing searches with a loop over an item of several units finish in
// linear time; a loop over a backreference, whose failing search grows
// with the square of the text, ends with the budget's error instead of
// running for minutes.
TEST_F(RegexpBuiltin, FailingLoopSearchesFinishOrEndWithTheBudgetError) {
    const std::string text(16000, 'a');
    for (const char* pattern : {"(a)*c", "(?:a|b)*c"}) EXPECT_EQ(run(text, pattern), kOk) << pattern;
    EXPECT_EQ(run(std::string(2000, 'a'), "(.)\\1*x"), kOk);
    if (kSanitized) GTEST_SKIP() << "10^8 steps take minutes under the sanitizers";
    const int32_t st = run(text, "(.)\\1*x");
    EXPECT_EQ(st, findSymbol(ctx, "regexp:match", -1));
    EXPECT_EQ(message(st), "Regexp match error: too much backtracking");
}

TEST_F(RegexpBuiltin, ParseErrorsAndMatchRecordsBeyondTheScratchSpace) {
    const int32_t st = run("a", "(a");
    EXPECT_EQ(st, findSymbol(ctx, "regexp:parse", -1));
    EXPECT_EQ(message(st), "Cannot parse regexp");
    EXPECT_EQ(run(std::string(2000, 'a'), "a"), kOk);
    EXPECT_EQ(run(std::string(2000, 'a'), "a", 1200), kDataOverflow);
    // A pattern with more nodes than the scratch holds cannot be compiled.
    EXPECT_NE(run("a", std::string(1000, 'a'), 1200), kOk);
}

}  // namespace
}  // namespace kvx::testing
