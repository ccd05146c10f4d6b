/*
 * Checks the polynomial and signal built-ins conv, conv2, deconv, addpol and filter against tables
 * of arguments and results, and against error codes. givesClose and closeTo compare with the
 * tolerance they are given, mostly 0 here. runBuiltin fills a vector with the requested number of
 * outputs, so deconv's remainder and filter's final state can be read. Two round trips tie the
 * functions together: deconv of a conv product gives back the factor, and filtering in two pieces
 * with the final state passed on matches one pass over the whole signal. Expected matrices list
 * their elements row by row.
 */
#include "engine/core/convolution.h"

#include <gtest/gtest.h>

#include "linalg/stack_values.h"

namespace kvx::testing {
namespace {

using core::addpol;
using core::conv;
using core::conv2;
using core::deconv;
using core::filter;

class Convolution : public OperatorTest {};

TEST_F(Convolution, ConvTable) {
    // Inputs of lengths m and n convolve to m + n - 1 entries, so [1 2] with [1 3] gives [1 5 6].
    // 'same' keeps the input's length, starting floor((n - 1) / 2) into the full result. For the
    // kernel [1 1 1], the full [1 3 6 5 3] becomes [3 6 5]; for a kernel of length 2 the start is
    // 0. 'valid' keeps only positions where the kernel fits wholly, and 'v' and an empty option
    // are also accepted. A numeric argument is the dimension to work along.
    struct Case {
        std::vector<V> args;
        V want;
    } cases[] = {
        {{Row({1, 2}), Row({1, 3})}, Row({1, 5, 6})},
        {{Col({1, 2}), Col({1, 3})}, Col({1, 5, 6})},
        {{Row({1, 2, 3}), Row({1, 1, 1}), Str("same")}, Row({3, 6, 5})},
        {{Row({1, 2, 3}), Row({1, 1}), Str("valid")}, Row({3, 5})},
        {{Row({1, 2, 3}), Row({1, 1}), Str("v")}, Row({3, 5})},
        {{Row({1, 2}), Row({1, 2, 3}), Str("valid")}, Empty()},
        {{Row({1, 2}), Row({1, 3}), Str("")}, Row({1, 5, 6})},
        {{M(2, 2, {1, 2, 3, 4}), Col({1, 1})}, M(3, 2, {1, 2, 4, 6, 3, 4})},
        {{Row({1, 2, 3}), Row({1, 2}), D(2)}, Row({1, 4, 7, 6})},
        {{Row({1, 2, 3}), Row({2, 3, 4}), D(1)}, Row({2, 6, 12})},
        {{Row({1, 2, 3}), Row({1, 2}), D(2), Str("same")}, Row({1, 4, 7})},
        {{Row({1, 2, 3, 4}), Row({1, 1, 1}), Str("same")}, Row({3, 6, 9, 7})},
        {{Empty(), Row({1, 2})}, Empty()},
        // (1 + i x) * (1 - i x) = 1 + x^2
        {{Cx(Row({1, 0}), {0, 1}), Cx(Row({1, 0}), {0, -1})}, Cx(Row({1, 0, 1}), {0, 0, 0})},
    };
    // Each case is compared with tolerance 0 and labelled by its first two arguments.
    for (auto& c : cases) EXPECT_TRUE(givesClose(ctx, conv, c.args, c.want, 0)) << c.args[0] << " " << c.args[1];
    // A dimension of 3 is refused with kBadDim.
    EXPECT_TRUE(failsWith(ctx, conv, {Row({1, 2}), Row({1, 2}), D(3)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, conv, {Row({1, 2}), Row({1, 2}), Str("middle")}, kUnknownOpt));
    EXPECT_TRUE(failsWith(ctx, conv, {M(2, 2, {1, 2, 3, 4}), M(2, 3, {1, 2, 3, 4, 5, 6})}, kIncompSize));
    // Working along dimension 1 convolves columns, so the column counts 3 and 2 must match and do
    // not.
    EXPECT_TRUE(failsWith(ctx, conv, {Row({1, 2, 3}), Row({1, 2}), D(1)}, kIncompSize));
    // Mixing single and double gets kWrongType47.
    EXPECT_TRUE(failsWith(ctx, conv, {Row({1, 2}, "single"), Row({1, 2})}, kWrongType47));
}

TEST_F(Convolution, Conv2Table) {
    struct Case {
        std::vector<V> args;
        V want;
    } cases[] = {
        {{M(2, 2, {1, 2, 3, 4}), D(1)}, M(2, 2, {1, 2, 3, 4})},
        {{M(2, 2, {1, 1, 1, 1}), M(2, 2, {1, 1, 1, 1})}, M(3, 3, {1, 2, 1, 2, 4, 2, 1, 2, 1})},
        {{M(3, 3, std::vector<double>(9, 1.0)), M(2, 2, {1, 1, 1, 1}), Str("valid")}, M(2, 2, {4, 4, 4, 4})},
        {{M(3, 3, std::vector<double>(9, 1.0)), M(2, 2, {1, 1, 1, 1}), Str("same")}, M(3, 3, {1, 2, 2, 2, 4, 4, 2, 4, 4})},
        {{M(2, 2, {1, 2, 3, 4}), Empty()}, M(2, 2, {1, 2, 3, 4})},
        {{M(2, 2, {1, 2, 3, 4}), M(3, 3, std::vector<double>(9, 1.0)), Str("valid")}, Empty()},
        // a 1-by-2 with a 2-by-1: the outer product
        {{Row({1, 2}), Col({3, 4})}, M(2, 2, {3, 6, 4, 8})},
    };
    for (auto& c : cases) EXPECT_TRUE(givesClose(ctx, conv2, c.args, c.want, 0)) << c.args[0];
    EXPECT_TRUE(failsWith(ctx, conv2, {D(1), D(1), Str("x")}, kUnknownOpt));
}

// A cancel callback that always asks to stop.
bool cancelNow(void*) { return true; }

TEST_F(Convolution, Conv2StopsOnUserBreak) {
    // conv2 is expected to consult the context's cancel callback and stop with kHalted. The
    // callback is cleared afterwards, so later calls on this context are not cancelled.
    ctx->cancelTest = cancelNow;
    EXPECT_TRUE(failsWith(ctx, conv2, {M(2, 2, {1, 2, 3, 4}), D(1)}, kHalted));
    ctx->cancelTest = nullptr;
}

TEST_F(Convolution, DeconvAndRoundTrip) {
    std::vector<V> out;
    // Two outputs, quotient and remainder: [1 5 6] / [1 2] is exactly [1 3].
    ASSERT_EQ(runBuiltin(ctx, deconv, {Row({1, 5, 6}), Row({1, 2})}, 2, &out), kOk);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(closeTo(out[0], Row({1, 3}), 0));
    // The remainder has one entry less than the divisor. Here that is one entry; a scalar divisor
    // gives none, hence Empty below, and a divisor of four entries gives three.
    EXPECT_TRUE(closeTo(out[1], D(0), 0));
    ASSERT_EQ(runBuiltin(ctx, deconv, {Row({2, 4}), D(2)}, 2, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], Row({1, 2}), 0));
    EXPECT_TRUE(closeTo(out[1], Empty(), 0));
    // A column dividend gives a column quotient.
    EXPECT_TRUE(givesClose(ctx, deconv, {Col({1, 5, 6}), Row({1, 2})}, Col({1, 3}), 0));
    // Remainder of a longer divisor: the dividend, padded with leading zeros.
    ASSERT_EQ(runBuiltin(ctx, deconv, {Row({3, 4}), Row({1, 2, 3, 4})}, 2, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], Empty(), 0));
    EXPECT_TRUE(closeTo(out[1], Row({0, 3, 4}), 0));
    // conv then deconv gives back the factor and a zero remainder.
    V p = Row({2, -1, 3, 0.5}), f = Row({1, -2, 4});
    std::vector<V> prod;
    // p has 4 entries and f has 3, so the product has 6 and the remainder two zeros, up to
    // rounding.
    ASSERT_EQ(runBuiltin(ctx, conv, {p, f}, 1, &prod), kOk);
    ASSERT_EQ(runBuiltin(ctx, deconv, {prod[0], f}, 2, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], p, 1e-14));
    EXPECT_TRUE(closeTo(out[1], Row({0, 0}), 1e-13));
    // complex divisor, real dividend: (x^2 + 1) / (x - i) = x + i
    ASSERT_EQ(runBuiltin(ctx, deconv, {Row({1, 0, 1}), Cx(Row({1, 0}), {0, -1})}, 2, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], Cx(Row({1, 0}), {0, 1}), 1e-15));
    EXPECT_TRUE(closeTo(out[1], Z(0, 0), 1e-15));
    // A matrix dividend is refused with kIncompSize, and so is an empty divisor.
    EXPECT_TRUE(failsWith(ctx, deconv, {M(2, 2, {1, 2, 3, 4}), D(1)}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, deconv, {Row({1, 2}), Empty()}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, deconv, {Row({1, 2}, "int8"), D(1)}, kWrongType47));
}

TEST_F(Convolution, Addpol) {
    // Coefficients are aligned at the end, so [1 1] adds to the last two terms of [1 2 3], giving
    // [1 3 4]. A scalar adds to the constant term, an empty operand adds nothing, and a complex
    // operand makes the result complex.
    EXPECT_TRUE(runsTo(ctx, addpol, {Row({1, 2, 3}), Row({1, 1})}, Row({1, 3, 4})));
    EXPECT_TRUE(runsTo(ctx, addpol, {Col({1, 2}), D(5)}, Col({1, 7})));
    EXPECT_TRUE(runsTo(ctx, addpol, {Row({1, 2}), Empty()}, Row({1, 2})));
    EXPECT_TRUE(runsTo(ctx, addpol, {Empty(), Row({1, 2})}, Row({1, 2})));
    EXPECT_TRUE(runsTo(ctx, addpol, {Row({1, 2}), Z(0, 1)}, Cx(Row({1, 2}), {0, 1})));
    EXPECT_TRUE(runsTo(ctx, addpol, {M(2, 2, {1, 2, 3, 4}), Row({1, 1, 1})}, M(2, 3, {0, 1, 2, 1, 4, 5})));
    EXPECT_TRUE(failsWith(ctx, addpol, {Str("a"), D(1)}, kWrongType47));
}

TEST_F(Convolution, FilterTable) {
    // With a = [1 -0.5], y(k) = x(k) + 0.5 y(k - 1), giving 1, 1.5, 1.75. b = 2 with a = 2 returns
    // x unchanged. A fourth argument is the initial state and is added to the first output, so 1 +
    // 5 = 6.
    EXPECT_TRUE(givesClose(ctx, filter, {D(1), Row({1, -0.5}), Row({1, 1, 1})}, Row({1, 1.5, 1.75}), 0));
    EXPECT_TRUE(givesClose(ctx, filter, {D(2), D(2), Row({3, 4, 5})}, Row({3, 4, 5}), 0));
    EXPECT_TRUE(givesClose(ctx, filter, {Row({1, 1}), D(1), Row({1, 2, 3}), D(5)}, Row({6, 3, 5}), 0));
    std::vector<V> out;
    // The second output is the final state, here b(2) times the last input: 1 * 3 = 3.
    ASSERT_EQ(runBuiltin(ctx, filter, {Row({1, 1}), D(1), Row({1, 2, 3})}, 2, &out), kOk);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(closeTo(out[0], Row({1, 3, 5}), 0));
    EXPECT_TRUE(closeTo(out[1], D(3), 0));
    // Columns of a matrix are filtered separately; along dim 2 the rows.
    EXPECT_TRUE(givesClose(ctx, filter, {Row({1, 1}), D(1), M(2, 2, {1, 2, 3, 4})}, M(2, 2, {1, 2, 4, 6}), 0));
    EXPECT_TRUE(givesClose(ctx, filter, {Row({1, 1}), D(1), M(2, 2, {1, 2, 3, 4}), Empty(), D(2)},
                           M(2, 2, {1, 3, 3, 7}), 0));
    // Single data stays single.
    ASSERT_EQ(runBuiltin(ctx, filter, {D(1), Row({1, -0.5}), Row({1, 1, 1}, "single")}, 1, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], Row({1, 1.5, 1.75}, "single"), 0));
    // Complex coefficients: y(k) = i x(k)
    EXPECT_TRUE(givesClose(ctx, filter, {Z(0, 2), D(2), Row({1, 2})}, Cx(Row({0, 0}), {1, 2}), 0));
    EXPECT_TRUE(givesClose(ctx, filter, {D(1), Z(0, 1), Row({1, 2})}, Cx(Row({0, 0}), {-1, -2}), 0));
    // A first argument given as a 2-by-1, as empty or as a 2-by-2 gets kNonScalarArg.
    EXPECT_TRUE(failsWith(ctx, filter, {M(2, 1, {1, 1}), D(1), Row({1, 2})}, kNonScalarArg));
    EXPECT_TRUE(failsWith(ctx, filter, {Empty(), D(1), Row({1, 2})}, kNonScalarArg));
    EXPECT_TRUE(failsWith(ctx, filter, {M(2, 2, {1, 1, 1, 1}), D(1), Row({1, 2})}, kNonScalarArg));
    // Integer data gets plain kWrongType.
    EXPECT_TRUE(failsWith(ctx, filter, {D(1), D(1), Row({1, 2}, "int8")}, kWrongType));
    // The initial state needs one entry less than the longer of b and a, which is 2 here, so 3
    // entries are refused.
    EXPECT_TRUE(failsWith(ctx, filter, {Row({1, 1, 1}), D(1), Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
    // Dimension 0 gets kBadDim.
    EXPECT_TRUE(failsWith(ctx, filter, {Row({1, 1}), D(1), Row({1, 2}), Empty(), D(0)}, kBadDim));
}

TEST_F(Convolution, FilterRoundTripWithStateCarriedOver) {
    // Filtering in two pieces with the final state carried over equals
    // filtering the whole signal.
    V b = Row({0.2, 0.3, 0.1}), a = Row({1, -0.4, 0.2});
    V x = Row({1, -2, 3, 0.5, 4, -1});
    std::vector<V> whole, first, second;
    ASSERT_EQ(runBuiltin(ctx, filter, {b, a, x}, 1, &whole), kOk);
    ASSERT_EQ(runBuiltin(ctx, filter, {b, a, Row({1, -2, 3})}, 2, &first), kOk);
    // first[1] is the final state after the first half, passed as the initial state of the second
    // call.
    ASSERT_EQ(runBuiltin(ctx, filter, {b, a, Row({0.5, 4, -1}), first[1]}, 1, &second), kOk);
    // Outputs 0 to 2 of the whole run must match the first piece, and outputs 3 to 5 the second.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(whole[0].re[k], first[0].re[k], 1e-15);
        EXPECT_NEAR(whole[0].re[k + 3], second[0].re[k], 1e-15);
    }
    // Filtering by a and then by 1/a restores the signal.
    std::vector<V> back;
    // filter(1, a, x) divides by the polynomial a; filtering that output with b = a and a = 1
    // multiplies back.
    ASSERT_EQ(runBuiltin(ctx, filter, {D(1), a, x}, 1, &whole), kOk);
    ASSERT_EQ(runBuiltin(ctx, filter, {a, D(1), whole[0]}, 1, &back), kOk);
    EXPECT_TRUE(closeTo(back[0], x, 1e-14));
}

}  // namespace
}  // namespace kvx::testing
