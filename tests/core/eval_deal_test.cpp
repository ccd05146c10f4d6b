// eval and deal, run from KVX text compiled for the base workspace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/context/status.h"
#include "engine/core/eval_deal.h"
#include "engine/core/function_values.h"
#include "engine/services/library.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "vm/vm_fixture.h"

namespace kvx::testing {
namespace {

class EvalDealTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        bindCallByNameInstructions();
        core::bindEvalDeal();
        core::bindFunctionValues();
    }

    // Functions of the text go to "_cli", which the base library uses; the
    // statements run in the base workspace.
    int32_t run(const std::string& text) { return runCommandLine(text); }
};

TEST_F(EvalDealTest, DealCopiesOrDistributes) {
    EXPECT_EQ(run("[p, q, r] = deal(7); fprintf('%g %g %g', p, q, r)"), kOk);
    EXPECT_EQ(capturedOut(), "7 7 7");
    EXPECT_EQ(run("[p, q] = deal(1, 2, 3); fprintf('%g %g', p, q)"), kOk);
    EXPECT_EQ(capturedOut(), "1 2");
    EXPECT_EQ(run("[p, q, r] = deal(1, 2);"), kTooManyArgout);
}

TEST_F(EvalDealTest, DealOfNothingForOneOptionalOutputIsVoid) {
    // Stack-level: nargout -1 and no input pushes the void value.
    const int32_t top = ctx->descTop;
    EXPECT_EQ(core::deal(ctx, 0, -1), kOk);
    EXPECT_EQ(ctx->descTop, top + 3);
    EXPECT_NE(descriptorAt(ctx, 0)->flags & kFlagVoid, 0);
    popValue(ctx);
    // One input asked for once: itself.
    ASSERT_EQ(pushDouble(ctx, 4), kOk);
    EXPECT_EQ(core::deal(ctx, 1, -1), kOk);
    EXPECT_EQ(topScalar(), 4);
    popValue(ctx);
    EXPECT_EQ(ctx->descTop, top);
}

TEST_F(EvalDealTest, EvalAssignsInTheCallersWorkspaceAndReturnsValues) {
    // The compiler decides variables from functions when it compiles a
    // line: a variable that eval creates is seen by the next line.
    EXPECT_EQ(run("eval('zz = 41 + 1;');"), kOk);
    EXPECT_EQ(run("fprintf('%g', zz)"), kOk);
    EXPECT_EQ(capturedOut(), "42");
    EXPECT_EQ(run("v = eval('6 * 7'); fprintf('%g', v)"), kOk);
    EXPECT_EQ(capturedOut(), "42");
    EXPECT_EQ(run("[a, b] = eval('deal(1, 2)'); fprintf('%g %g', a, b)"), kOk);
    EXPECT_EQ(capturedOut(), "1 2");
}

TEST_F(EvalDealTest, EvalInsideAFunctionUsesItsWorkspace) {
    EXPECT_EQ(run("function r = f(x)\n r = 0;\n eval('r = x * 2;');\nendfunction\nfprintf('%g', f(21))"), kOk);
    EXPECT_EQ(capturedOut(), "42");
}

TEST_F(EvalDealTest, EvalErrorsAreCaughtAroundTheEval) {
    EXPECT_EQ(run("try\n eval('error(''inner'')');\ncatch\n fprintf('%s', lasterr)\nend\nfprintf('|1')"), kOk);
    EXPECT_EQ(capturedOut(), "inner|1");
    EXPECT_EQ(run("try\n eval('x = (1');\ncatch\n fprintf('syntax')\nend"), kOk);
    EXPECT_EQ(capturedOut(), "syntax");
}

TEST_F(EvalDealTest, EvalKeepsTheVariablesOfTheRunningLineInPlace) {
    // "later" has no value yet when eval runs; the running line still knows
    // it by its place in the workspace.
    EXPECT_EQ(run("first = 1; eval('made = 2;'); later = 5; fprintf('%g %g', first, later)"), kOk);
    EXPECT_EQ(capturedOut(), "1 5");
    EXPECT_EQ(run("fprintf('%g', made)"), kOk);
    EXPECT_EQ(capturedOut(), "2");
}

TEST_F(EvalDealTest, EvalOfANonCharValueIsAWrongType) {
    EXPECT_EQ(run("eval(3)"), kWrongType47);
}

TEST_F(EvalDealTest, EvalThenCodeAfterItContinues) {
    EXPECT_EQ(run("s = 0;\nfor k = 1:3\n eval('s = s + k;');\nend\nfprintf('%g', s)"), kOk);
    EXPECT_EQ(capturedOut(), "6");
}

}  // namespace
}  // namespace kvx::testing
