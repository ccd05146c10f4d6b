// The ODE solvers as re-entrant built-ins: errors raised between two
// entries take every working value with them, and a block that grows and
// moves between entries changes no result.
#include <cmath>
#include <string>

#include "lib/numerics/reentry.h"
#include "vm_fixture.h"

namespace kvx::testing {
namespace {

using OdeReentryTest = VmTest;

// failing returns -y until t passes 0.5 and then raises my:late, so the error can arise after the
// solver has already entered the user function several times and holds working values.
const char* const kFunctions =
    "function dy = failing(t, y)\n"
    "  if t > 0.5, error('my:late', 'late'); end\n"
    "  dy = -y;\n"
    "endfunction\n";

TEST_F(OdeReentryTest, CaughtErrorsLeaveBothStacksAsBefore) {
    ASSERT_EQ(runCommandLine("y = 0;"), kOk);
    // Baseline tops of the descriptor and data stacks, taken after y exists; each caught call in
    // the list must bring both back to exactly these values.
    const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
    const std::string prefix = kFunctions;
    for (const char* call : {
             "ode45(@failing, [0 1], 1)",                                    // the user function's error
             "ode23(@failing, [0 1], [1; 2], Events=@(t, y) deal(y(1), true, 0))",
             "ode23s(@failing, [0 1], 1)",
             "ode45(@(t, y) NaN * y, [0 1], 1)",                             // the solver's own error
             "ode45(@(t, y) -y, [0 1], 1, Events=@(t, y) deal(y, 1, 0))",   // a message by identifier
             "ode45(@(t, y) -y, [0 1], 1, OutputFcn=@(t, y) error('out'))",
         }) {
        // The function definitions are prepended to every run, and the empty catch swallows the
        // error, so runCommandLine itself reports kOk.
        const std::string text = prefix + "try, [t, y] = " + call + "; catch, end";
        ASSERT_EQ(runCommandLine(text), kOk) << call << "\n" << capturedErr();
        EXPECT_EQ(ctx->descTop, descTop) << call;
        EXPECT_EQ(ctx->dataTop, dataTop) << call;
    }
}

TEST(OdeReentryBlockTest, ABlockThatGrowsBetweenEntriesGivesTheSameResult) {
    const std::string text =
        "function stop = watch(t, y)\n  stop = false;\nendfunction\n"
        "[t, y, te] = ode45(@(t, y) [y(2); (1 - y(1)^2) * y(2) - y(1)], [0 20], [2; 0], "
        "Events=@(t, y) deal(y(1), false, 0), OutputFcn=@watch, Refine=8);\n"
        "fprintf('%d %.17g %.17g %d\\n', size(t, 1), y(end, 1), y(end, 2), numel(te));\n"
        "[t, y] = ode23s(@(t, y) [y(2); 10 * (1 - y(1)^2) * y(2) - y(1)], [0 5], [2; 0]);\n"
        "fprintf('%d %.17g %.17g\\n', size(t, 1), y(end, 1), y(end, 2));\n";
    // Reference run in an 8 MiB block with a zero third argument; the run it is compared with
    // starts in a 2 MiB block with a nonzero one.
    const std::string still = runGrowing(text, int64_t{8} << 20, 0);
    const std::string growing = runGrowing(text, int64_t{1} << 21, 25);
    // Comparing the leading characters first gives a short failure that prints both outputs in
    // full.
    ASSERT_EQ(still.substr(0, 6), growing.substr(0, 6)) << still << "\n" << growing;
    // The output must match exactly except for its last character, which the reference run ends
    // with as 0 and the growing run as 1.
    EXPECT_EQ(still.substr(0, still.size() - 1) + "1", growing);
}

TEST_F(OdeReentryTest, ScalarResultsAreReadWithTheirFiniteTest) {
    struct Case {
        double value;
        FiniteTest test;
        int32_t expected;
    } cases[] = {
        {NAN, kAnyValue, kOk},          {NAN, kNotNaN, kNoConvergence},   {INFINITY, kNotNaN, kOk},
        {INFINITY, kFiniteOnly, kNoConvergence}, {-2.5, kFiniteOnly, kOk},
    };
    // NaN passes kAnyValue but not kNotNaN, Inf passes kNotNaN but not kFiniteOnly, and -2.5
    // passes kFiniteOnly; each failure gives kNoConvergence.
    for (const Case& c : cases) {
        ASSERT_EQ(pushDouble(ctx, c.value), kOk);
        const int32_t descTop = ctx->descTop;
        double x = 0;
        EXPECT_EQ(popReentryScalar(ctx, c.test, &x), c.expected) << c.value << " " << c.test;
        EXPECT_EQ(ctx->descTop, descTop - 3);  // popped either way
    }
    // A 1-by-2 matrix is refused with kNonScalarArg even under kAnyValue, so the shape is checked
    // whatever finite test is asked for.
    double* re = nullptr;
    ASSERT_EQ(pushMatrix(ctx, 1, 2, &re, nullptr), kOk);
    double x = 0;
    EXPECT_EQ(popReentryScalar(ctx, kAnyValue, &x), kNonScalarArg);
}

}  // namespace
}  // namespace kvx::testing
