// The minimisers, root finders and quadratures as re-entrant built-ins:
// errors raised between two entries take every working value with them,
// and a block that grows and moves between entries changes no result.
#include <string>

#include "vm_fixture.h"

namespace kvx::testing {
namespace {

using OptimReentryTest = VmTest;

// failing squares x(1) until x(1) exceeds 0.5 and then raises my:late, so the error can arise
// between entries of a built-in rather than at its first one.
const char* const kFunctions =
    "function y = failing(x)\n"
    "  if x(1) > 0.5, error('my:late', 'late'); end\n"
    "  y = x(1)^2;\n"
    "endfunction\n";

TEST_F(OptimReentryTest, CaughtErrorsLeaveBothStacksAsBefore) {
    ASSERT_EQ(runCommandLine("y = 0;"), kOk);
    // Both stack tops are recorded with y already defined; every caught call in the list must
    // leave them unchanged.
    const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
    const std::string prefix = kFunctions;
    for (const char* call : {
             "fminbnd(@failing, [0 1])",                          // the user function's error
             "fminbnd(@(x) -x, 0, MaxFunEvals=3)",                // the built-in's own error
             "fzero(@(x) failing(x) - 2, [0 1])",
             "fzero(@(x) x^2 + 1, 1)",
             "quad(@failing, 0, 1, [], 0, 2)",
             "quad(@(x) 1 / x, 0, 1)",
             "integral(@failing, 0, 1)",
             "integral(@(x) [x x], 0, 1i)",
             "fminsearch(@(x) failing(x + 0.4), [0 0 0])",
             "fminsearch(@(x) NaN, [1 2])",
             "fsolve(@(x) failing(x + 0.4) * [1 1], 0)",
             "lsqnonlin(@(x) 'a', 1)",
             "lsqcurvefit(@(p, x) p * x, 1, [1 2], [1 2 3])",
             "fmincon(@(x) failing(x), 0, [], [], [], [], 0.6, 1)",
             "fmincon(@(x) x^2, 1, [], [], [], [], [], [], [], optimset())",
         }) {
        // The empty catch absorbs each error, whether it comes from failing or from the built-in
        // itself, so the run's own status is kOk.
        const std::string text = prefix + "try, y = " + call + "; catch, end";
        ASSERT_EQ(runCommandLine(text), kOk) << call << "\n" << capturedErr();
        EXPECT_EQ(ctx->descTop, descTop) << call;
        EXPECT_EQ(ctx->dataTop, dataTop) << call;
    }
}

TEST(OptimReentryBlockTest, ABlockThatGrowsBetweenEntriesGivesTheSameResult) {
    const std::string text =
        "[x, f, e] = fminsearch(@(x) 100 * (x(2) - x(1)^2)^2 + (1 - x(1))^2, [-1.2 1]);\n"
        "fprintf('%.17g %.17g %.17g %d\\n', x, f, e);\n"
        "[x, f] = fsolve(@(x) [x(1)^2 + x(2)^2 - 4; x(1) - x(2)], [1 0.5]);\n"
        "fprintf('%.17g %.17g %.17g %.17g\\n', x, f);\n"
        "p = lsqcurvefit(@(p, x) p(1) * exp(p(2) * x), [1 0], 0:4, 2 * exp(-0.5 * (0:4)));\n"
        "fprintf('%.17g %.17g\\n', p);\n"
        "fprintf('%.17g\\n', fmincon(@(x) (x - 3)^2, 0, [], [], [], [], 0, 1));\n"
        "[x, f, e] = fminbnd(@(x) x^3 - 2 * x - 5, 1);\n"
        "fprintf('%.17g %.17g %d\\n', x, f, e);\n"
        "fprintf('%.17g\\n', fzero(@(x) cos(x) - x, 1));\n"
        "fprintf('%.17g\\n', quad(@(x) exp(-x^2), 0, 3, 1e-10));\n"
        "v = integral(@(x) cos(x), 0, 1 + 1i);\n"
        "fprintf('%.17g %.17g\\n', real(v), imag(v));\n";
    // Reference run in an 8 MiB block with a zero third argument, against a run that starts in a 1
    // MiB block with a nonzero one.
    const std::string still = runGrowing(text, int64_t{8} << 20, 0);
    const std::string growing = runGrowing(text, int64_t{1} << 20, 25);
    // Comparing the leading characters first gives a short failure that prints both outputs in
    // full.
    ASSERT_EQ(still.substr(0, 6), growing.substr(0, 6)) << still << "\n" << growing;
    // The output must be identical except for its final character, 0 for the reference run and 1
    // for the growing run.
    EXPECT_EQ(still.substr(0, still.size() - 1) + "1", growing);
    // Every line printed: the run went through to its end.
    EXPECT_EQ(std::count(still.begin(), still.end(), '\n'), 8) << still;
}

}  // namespace
}  // namespace kvx::testing
