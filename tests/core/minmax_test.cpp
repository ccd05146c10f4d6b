// min and max (along a dimension with indices, and element-wise between two
// arrays) and the cumulative operations: NaN handling, complex ties, classes
// and errors.
#include <cmath>
#include <limits>

#include "engine/core/minmax.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

// sameValue treats any two NaNs as equal, so which NaN this is does not matter to the checks.
const double kNaN = std::nan("");

class MinMaxTest : public OperatorTest {
protected:
    // [m, i] = f(args): m on top, i below it, nothing else left.
    ::testing::AssertionResult withIndex(Builtin f, std::vector<V> args, const V& m, const V& i) {
        // Output 1 is read at depth 0 and output 2 at depth 1, so m is compared at the top and i
        // one value below it.
        return runsToOutputs(ctx, f, std::move(args), {m, i});
    }
};

TEST_F(MinMaxTest, AlongADimension) {
    // Row by row, [1 2; 3 0] has column maxima [3 2] and row maxima [2; 3]. The 2x2x2 holds pages
    // [5 1; 2 8] and [0 9; 4 3], so its minimum along 1 is [2 1] and [0 3] and its maximum along 3
    // is [5 9; 4 8]. Complex elements compare by magnitude: |1+i| is about 1.41, |2| is 2 and
    // |-1.5i| is 1.5, so 2 wins.
    const Case cases[] = {
        {"max row", builtinMax, {Row({3, 1, 4, 1, 5})}, D(5)},
        {"max matrix", builtinMax, {M(2, 2, {1, 2, 3, 0})}, Row({3, 2})},
        {"max along 2", builtinMax, {M(2, 2, {1, 2, 3, 0}), Empty(), D(2)}, Col({2, 3})},
        {"min along 1 of a 2x2x2", builtinMin, {Nd({2, 2, 2}, {5, 1, 2, 8, 0, 9, 4, 3})},
         Nd({1, 2, 2}, {2, 1, 0, 3})},
        {"max along 3", builtinMax, {Nd({2, 2, 2}, {5, 1, 2, 8, 0, 9, 4, 3}), Empty(), D(3)},
         M(2, 2, {5, 9, 4, 8})},
        {"max along a dimension beyond the last", builtinMax, {Row({1, 2}), Empty(), D(4)}, Row({1, 2})},
        {"max([NaN 1 2])", builtinMax, {Row({kNaN, 1, 2})}, D(2)},
        {"min([NaN NaN])", builtinMin, {Row({kNaN, kNaN})}, D(kNaN)},
        {"max of int8", builtinMax, {Row({-5, 3}, "int8")}, S(3, "int8")},
        {"min of char is uint16", builtinMin, {Str("ab")}, S(97, "uint16")},
        {"max of logical is uint8", builtinMax, {Lg({0, 1})}, S(1, "uint8")},
        {"max of single", builtinMax, {As("single", Row({1, 5, 2}))}, As("single", D(5))},
        {"max of a complex row", builtinMax, {Cx(Row({1, 2, 0}), {1, 0, -1.5})}, Z(2, 0)},
        {"max of equal magnitudes keeps the first", builtinMax, {Cx(Row({0, -1}), {1, 0})}, Z(0, 1)},
        {"a NaN part makes a complex element NaN", builtinMax, {Cx(Row({kNaN, 1}), {5, 0})}, Z(1, 0)},
        {"max of []", builtinMax, {Empty()}, Empty()},
        {"max over vectors of no element", builtinMax, {M(3, 0, {}), Empty(), D(2)}, Empty()},
    };
    // Each case must leave exactly one value, equal in class, dims and elements.
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(MinMaxTest, IndexOutput) {
    // The index output is a double even for int8 input. Ties and all-NaN input give the first
    // position, so min of [3 1 4 1 5] yields index 2, while a leading NaN is skipped and max of
    // [NaN 1 2] yields index 3.
    EXPECT_TRUE(withIndex(builtinMax, {Row({3, 1, 4, 1, 5})}, D(5), D(5)));
    EXPECT_TRUE(withIndex(builtinMin, {Row({3, 1, 4, 1, 5})}, D(1), D(2)));
    EXPECT_TRUE(withIndex(builtinMax, {Row({kNaN, 1, 2})}, D(2), D(3)));
    EXPECT_TRUE(withIndex(builtinMax, {Row({kNaN, kNaN})}, D(kNaN), D(1)));
    EXPECT_TRUE(withIndex(builtinMax, {M(2, 2, {1, 2, 3, 0}), Empty(), D(2)}, Col({2, 3}), Col({2, 1})));
    EXPECT_TRUE(withIndex(builtinMin, {Row({-5, 3, -5}, "int8")}, S(-5, "int8"), D(1)));
    EXPECT_TRUE(withIndex(builtinMax, {Cx(Row({0, -1}), {1, 0})}, Z(0, 1), D(1)));
}

TEST_F(MinMaxTest, TwoArrays) {
    // With two arrays a scalar expands against the other operand, NaN loses to any number, and
    // equal magnitudes keep the first argument, as |2i| = |-2| shows.
    const Case cases[] = {
        {"max([1 5], 3)", builtinMax, {Row({1, 5}), D(3)}, Row({3, 5})},
        {"min(3, [1 5])", builtinMin, {D(3), Row({1, 5})}, Row({1, 3})},
        {"max(NaN, 1)", builtinMax, {D(kNaN), D(1)}, D(1)},
        {"min(1, NaN)", builtinMin, {D(1), D(kNaN)}, D(1)},
        {"max(NaN, NaN)", builtinMax, {D(kNaN), D(kNaN)}, D(kNaN)},
        {"max(int8(5), 3) is double", builtinMax, {S(5, "int8"), D(3)}, D(5)},
        {"max(uint8(200), int8(-1)) in uint8", builtinMax, {S(200, "uint8"), S(-1, "int8")}, S(255, "uint8")},
        {"min of int16 arrays", builtinMin, {Row({-3, 4}, "int16"), Row({2, -7}, "int16")},
         Row({-3, -7}, "int16")},
        {"max of single and double is double", builtinMax, {As("single", D(2)), D(1)}, D(2)},
        {"max of complex by magnitude", builtinMax, {Z(0, 3), D(2)}, Z(0, 3)},
        {"ties keep the first argument", builtinMax, {Z(0, 2), D(-2)}, Z(0, 2)},
        {"min('a', 'b') is uint16", builtinMin, {Str("a"), Str("b")}, S(97, "uint16")},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(MinMaxTest, Errors) {
    EXPECT_TRUE(failsWith(ctx, builtinMax, {Row({1, 2}), Row({1, 2, 3})}, kIncompSize));
    // Two outputs are refused when two arrays are compared.
    EXPECT_TRUE(failsWith(ctx, builtinMax, {D(1), D(2)}, kTooManyArgout, 2));
    // A third argument is taken as a dimension only after [] as the second; here the second is 1,
    // giving kBadSize.
    EXPECT_TRUE(failsWith(ctx, builtinMax, {Row({1, 2}), D(1), D(2)}, kBadSize));
    EXPECT_TRUE(failsWith(ctx, builtinMax, {Row({1, 2}), Empty(), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, builtinMax, {Row({1, 2}), Empty(), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinMax, {Row({1, 2}), Empty(), Z(1, 1)}, kWrongType));
    // 17 dimensions sized 2, 1, ..., 1, 2 hold only 4 elements, yet min refuses this rank with
    // kOutOfRangeArg.
    std::vector<int32_t> dims(17, 1);
    dims[0] = 2;
    dims[16] = 2;
    EXPECT_TRUE(failsWith(ctx, builtinMin, {Nd(dims, {1, 2, 3, 4})}, kOutOfRangeArg));
    // These calls go straight to builtinMax without the helpers, so the stacks are not reset
    // between them; an empty list is refused alone and with a number after it.
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(builtinMax(ctx, 1, 1), kWrongType47);
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    push(D(1));
    EXPECT_EQ(builtinMax(ctx, 2, 1), kWrongType47);
}

TEST_F(MinMaxTest, Cumulative) {
    // [1 2; 3 4] summed down columns is [1 2; 4 6] and along rows [1 3; 3 7]; reverse runs from
    // the end, so [1 2 3] gives [6 5 3]. The cases accept f and r for the directions. cummin keeps
    // a leading NaN until a number arrives, and cummax carries 1 past a later NaN.
    const Case cases[] = {
        {"cumsum row", builtinCumsum, {Row({1, 2, 3})}, Row({1, 3, 6})},
        {"cumsum matrix", builtinCumsum, {M(2, 2, {1, 2, 3, 4})}, M(2, 2, {1, 2, 4, 6})},
        {"cumsum along 2", builtinCumsum, {M(2, 2, {1, 2, 3, 4}), D(2)}, M(2, 2, {1, 3, 3, 7})},
        {"cumsum reverse", builtinCumsum, {Row({1, 2, 3}), Str("reverse")}, Row({6, 5, 3})},
        {"cumsum forward", builtinCumsum, {Row({1, 2, 3}), Str("f")}, Row({1, 3, 6})},
        {"cumsum empty direction", builtinCumsum, {Row({1, 2, 3}), Str("")}, Row({1, 3, 6})},
        {"cumsum along 1 reverse", builtinCumsum, {M(2, 2, {1, 2, 3, 4}), D(1), Str("r")},
         M(2, 2, {4, 6, 3, 4})},
        {"cumsum along 3 of a 1x1x3", builtinCumsum, {Nd({1, 1, 3}, {1, 2, 3})}, Nd({1, 1, 3}, {1, 3, 6})},
        {"cumsum(x, 3) of a matrix", builtinCumsum, {M(2, 2, {1, 2, 3, 4}), D(3)}, M(2, 2, {1, 2, 3, 4})},
        {"cumprod", builtinCumprod, {Row({1, 2, 3, 4})}, Row({1, 2, 6, 24})},
        {"cummax", builtinCummax, {Row({1, 3, 2, 5})}, Row({1, 3, 3, 5})},
        {"cummin with a leading NaN", builtinCummin, {Row({kNaN, 2, 1, 3})}, Row({kNaN, 2, 1, 1})},
        {"cummax skips NaN", builtinCummax, {Row({1, kNaN, 0})}, Row({1, 1, 1})},
        {"cummax reverse", builtinCummax, {Row({1, 3, 2, 0}), Str("reverse")}, Row({3, 3, 2, 0})},
        {"cumsum complex", builtinCumsum, {Cx(Row({1, 2}), {1, -1})}, Cx(Row({1, 3}), {1, 0})},
        {"cumprod complex", builtinCumprod, {Cx(Row({0, 0}), {1, 1})}, Cx(Row({0, -1}), {1, 0})},
        {"cummax complex", builtinCummax, {Cx(Row({0, 2, 1}), {1, 0, 1})}, Cx(Row({0, 2, 2}), {1, 0, 0})},
        {"cummin complex with NaN", builtinCummin, {Cx(Row({2, kNaN, 1}), {0, 0, 0})},
         Cx(Row({2, 2, 1}), {0, 0, 0})},
        {"cumsum of []", builtinCumsum, {Empty()}, Empty()},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
    // An unknown direction, an integer class, a zero dimension and a second number where a
    // direction belongs are each refused with their own status.
    EXPECT_TRUE(failsWith(ctx, builtinCumsum, {Row({1, 2, 3}), Str("x")}, kUnknownOpt));
    EXPECT_TRUE(failsWith(ctx, builtinCumsum, {Row({1, 2}, "int8")}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, builtinCumsum, {Row({1, 2}), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, builtinCumsum, {Row({1, 2}), D(1), D(2)}, kWrongType));
    // cumulative is called directly with the one pushed argument and 7 as its last parameter,
    // which must give kIllegal.
    push(D(1));
    EXPECT_EQ(cumulative(ctx, 1, 1, 7), kIllegal);
}

}  // namespace
}  // namespace kvx::testing
