// Reductions along a dimension (sum, prod, mean, median, var, std, moment,
// skewness, kurtosis), cov and trace: dimension rules, empty inputs, complex
// values, options and errors.
#include <cmath>
#include <limits>

#include "engine/core/sums_stats.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

// The expected value for empty means and for one-sample variance.
const double kNaN = std::nan("");

// The 2-by-3-by-4 array holding 1 .. 24 in storage order.
V cube() {
    std::vector<double> v;
    for (int i = 1; i <= 24; ++i) v.push_back(i);
    return Nd({2, 3, 4}, v);
}

// Adds nothing to OperatorTest; the tests use its runsTo and failsWith.
class SumsStatsTest : public OperatorTest {};

TEST_F(SumsStatsTest, LayoutOfVectorsAlongEachDimension) {
    // In storage the second dimension varies fastest. Vectors along dim 1 therefore have stride 3
    // and length 2, and there are 24 / 2 = 12 of them. Along dim 2 the stride is 1, and along dim
    // 3 it is 2·3 = 6.
    const int32_t dims[3] = {2, 3, 4};
    VectorLayout L;
    vectorLayout(3, dims, 1, &L);
    EXPECT_EQ(L.inner, 3);
    EXPECT_EQ(L.n, 2);
    EXPECT_EQ(L.count, 12);
    EXPECT_EQ(L.start(4), 7);  // vector (j = 1, k = 1) starts at 1 + 6
    vectorLayout(3, dims, 2, &L);
    EXPECT_EQ(L.inner, 1);
    EXPECT_EQ(L.n, 3);
    vectorLayout(3, dims, 3, &L);
    EXPECT_EQ(L.inner, 6);
    EXPECT_EQ(L.n, 4);
    // A dimension past the array's gives vectors of length 1, one for each of the 24 elements.
    vectorLayout(3, dims, 7, &L);
    EXPECT_EQ(L.n, 1);
    EXPECT_EQ(L.count, 24);
    // The default is the first dimension whose size is not 1, or 1 when all sizes are 1.
    EXPECT_EQ(defaultDimension(3, dims), 1);
    const int32_t row[2] = {1, 5};
    EXPECT_EQ(defaultDimension(2, row), 2);
    const int32_t one[2] = {1, 1};
    EXPECT_EQ(defaultDimension(2, one), 1);
}

TEST_F(SumsStatsTest, SumAlongDimensions) {
    // Along dim 1 of the cube, entries (1,1,1)+(2,1,1) = 1+4 = 5. Along dim 2, 1+2+3 = 6, and
    // along dim 3, 1+7+13+19 = 40. A dimension past the input leaves it unchanged.
    const Case cases[] = {
        {"sum([1 2; 3 4])", builtinSum, {M(2, 2, {1, 2, 3, 4})}, Row({4, 6})},
        {"sum([1 2; 3 4], 2)", builtinSum, {M(2, 2, {1, 2, 3, 4}), D(2)}, Col({3, 7})},
        {"sum([1 2 3])", builtinSum, {Row({1, 2, 3})}, D(6)},
        {"sum([1; 2; 3])", builtinSum, {Col({1, 2, 3})}, D(6)},
        {"sum(cube, 1)", builtinSum, {cube(), D(1)},
         Nd({1, 3, 4}, {5, 7, 9, 17, 19, 21, 29, 31, 33, 41, 43, 45})},
        {"sum(cube, 2)", builtinSum, {cube(), D(2)}, Nd({2, 1, 4}, {6, 15, 24, 33, 42, 51, 60, 69})},
        {"sum(cube, 3)", builtinSum, {cube(), D(3)}, M(2, 3, {40, 44, 48, 52, 56, 60})},
        {"sum(cube) uses dimension 1", builtinSum, {cube()},
         Nd({1, 3, 4}, {5, 7, 9, 17, 19, 21, 29, 31, 33, 41, 43, 45})},
        {"sum(x, 3) of a matrix is x", builtinSum, {M(2, 2, {1, 2, 3, 4}), D(3)}, M(2, 2, {1, 2, 3, 4})},
        {"mean(x, 5) is x", builtinMean, {Row({1, 2}), D(5)}, Row({1, 2})},
        {"median(x, 5) of a matrix is x", builtinMedian, {M(2, 2, {1, 2, 3, 4}), D(5)}, M(2, 2, {1, 2, 3, 4})},
        {"sum(x, 1) of a row is x", builtinSum, {Row({1, 2}), D(1)}, Row({1, 2})},
        {"sum(-0) is +0", builtinSum, {D(-0.0)}, D(0.0)},
        {"prod([1 2; 3 4])", builtinProd, {M(2, 2, {1, 2, 3, 4})}, Row({3, 8})},
        {"prod along 2", builtinProd, {M(2, 2, {1, 2, 3, 4}), D(2)}, Col({2, 12})},
        {"mean along 1", builtinMean, {M(2, 2, {1, 2, 4, 8})}, Row({2.5, 5})},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(SumsStatsTest, EmptyInputs) {
    // With no dimension, an empty input reduces to the operation's empty value: 0, 1 or NaN. With
    // an explicit dimension the result stays empty.
    const Case cases[] = {
        {"sum([])", builtinSum, {Empty()}, D(0)},
        {"prod([])", builtinProd, {Empty()}, D(1)},
        {"mean([])", builtinMean, {Empty()}, D(kNaN)},
        {"median([])", builtinMedian, {Empty()}, D(kNaN)},
        {"var([])", builtinVar, {Empty()}, D(kNaN)},
        {"kurtosis([])", builtinKurtosis, {Empty()}, D(kNaN)},
        {"sum([], 1)", builtinSum, {Empty(), D(1)}, Empty()},
        {"var([], 0, 2)", builtinVar, {Empty(), D(0), D(2)}, Empty()},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(SumsStatsTest, ComplexValues) {
    // (1+i)(2−i) = 3+i. var uses squared magnitudes, so var([i 3i]) = (1+1)/1 = 2 is real. moment
    // raises the deviations themselves to the power: ((−i)² + i²)/2 = −1.
    const Case cases[] = {
        {"sum([1+2i 3])", builtinSum, {Cx(Row({1, 3}), {2, 0})}, Z(4, 2)},
        {"mean([2i 4i])", builtinMean, {Cx(Row({0, 0}), {2, 4})}, Z(0, 3)},
        {"prod([1i 1i])", builtinProd, {Cx(Row({0, 0}), {1, 1})}, Z(-1, 0)},
        {"prod of a complex column", builtinProd, {Cx(Col({1, 2}), {1, -1})}, Z(3, 1)},
        {"median([1+5i 3]) is real", builtinMedian, {Cx(Row({1, 3}), {5, 0})}, D(2)},
        {"var([1i 3i]) is real", builtinVar, {Cx(Row({0, 0}), {1, 3})}, D(2)},
        {"std of complex is real", builtinStd, {Cx(Row({0, 0}), {1, 3}), D(1)}, D(1)},
        {"moment of complex, order 2", builtinMoment, {Cx(Row({0, 0}), {1, 3}), D(2)}, Z(-1, 0)},
        {"sum of a complex 1x1x2", builtinSum, {Cx(Nd({1, 1, 2}, {1, 2}), {3, 4})}, Z(3, 7)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(SumsStatsTest, Median) {
    // An even count averages the middle pair, so 2 and 3 give 2.5. In [1 5; 3 2; 2 9] a column's
    // entries lie 2 apart in storage, giving medians 2 and 5.
    const Case cases[] = {
        {"odd", builtinMedian, {Row({3, 1, 2})}, D(2)},
        {"even", builtinMedian, {Row({4, 1, 3, 2})}, D(2.5)},
        {"NaN", builtinMedian, {Row({1, kNaN, 3})}, D(kNaN)},
        {"along 1 (strided)", builtinMedian, {M(3, 2, {1, 5, 3, 2, 2, 9})}, Row({2, 5})},
        {"along 2", builtinMedian, {M(2, 3, {3, 1, 2, 9, 7, 8}), D(2)}, Col({2, 8})},
        {"equal values", builtinMedian, {Row({5, 5, 5, 5})}, D(5)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(SumsStatsTest, SpreadAndMoments) {
    // var divides the squared deviations by n−1, or by n when the weight is 1: for 1..4 the sum is
    // 5, giving 5/3 or 5/4. One sample gives 0/0 = NaN, or 0 with weight 1. Kurtosis is m4/m2²:
    // 2.5625/1.5625 = 1.64.
    const Case cases[] = {
        {"var([1 2 3 4])", builtinVar, {Row({1, 2, 3, 4})}, D(1.6666666666666667)},
        {"var([1 2 3 4], 1)", builtinVar, {Row({1, 2, 3, 4}), D(1)}, D(1.25)},
        {"var(5)", builtinVar, {D(5)}, D(kNaN)},
        {"var(5, 1)", builtinVar, {D(5), D(1)}, D(0)},
        {"var along 2", builtinVar, {M(2, 2, {1, 3, 2, 6}), D(0), D(2)}, Col({2, 8})},
        {"var with a logical w", builtinVar, {Row({1, 2, 3, 4}), Lg({1})}, D(1.25)},
        {"std([2 4 4 4 5 5 7 9], 1)", builtinStd, {Row({2, 4, 4, 4, 5, 5, 7, 9}), D(1)}, D(2)},
        {"moment(x, 2)", builtinMoment, {Row({1, 2, 3, 4}), D(2)}, D(1.25)},
        {"moment(x, 0)", builtinMoment, {Row({1, 2, 3, 4}), D(0)}, D(1)},
        {"moment(x, 1)", builtinMoment, {Row({1, 7, 3, 4}), D(1)}, D(0)},
        {"moment(x, 3) odd powers keep their sign", builtinMoment, {Row({1, 2, 3, 4}), D(3)}, D(0)},
        {"moment along 1", builtinMoment, {M(2, 2, {1, 1, 3, 5}), D(2), D(1)}, Row({1, 4})},
        {"skewness([1 2 3])", builtinSkewness, {Row({1, 2, 3})}, D(0)},
        {"skewness([1 2 10])", builtinSkewness, {Row({1, 2, 10})}, D(0.6745554845457661)},
        {"kurtosis([1 2 3 4])", builtinKurtosis, {Row({1, 2, 3, 4})}, D(1.64)},
        {"kurtosis([1 2 10 4])", builtinKurtosis, {Row({1, 2, 10, 4})}, D(2.0707692307692307)},
    };
    for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
}

TEST_F(SumsStatsTest, ArgumentErrors) {
    // Only double input is reduced; int8, logical and single are refused. The dimension must be a
    // positive integer real scalar.
    EXPECT_TRUE(failsWith(ctx, builtinSum, {Row({1, 2}, "int8")}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, builtinSum, {Lg({1, 0})}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, builtinMean, {As("single", Row({1, 2}))}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, builtinSum, {Row({1, 2}), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, builtinSum, {Row({1, 2}), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinSum, {Row({1, 2}), Row({1, 2})}, kNonScalarArg));
    EXPECT_TRUE(failsWith(ctx, builtinSum, {Row({1, 2}), Z(1, 1)}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, builtinMoment, {Row({1, 2}), D(-1)}, kOutOfRangeArg));
    EXPECT_TRUE(failsWith(ctx, builtinMoment, {Row({1, 2}), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinVar, {Row({1, 2}), Str("ab")}, kWrongType));
    EXPECT_TRUE(failsWith(ctx, builtinVar, {Row({1, 2}), Z(1, 1)}, kWrongType));
    // A 17-dimensional array of four elements is refused with kOutOfRangeArg.
    std::vector<int32_t> dims(17, 1);
    dims[0] = 2;
    dims[16] = 2;
    EXPECT_TRUE(failsWith(ctx, builtinSum, {Nd(dims, {1, 2, 3, 4})}, kOutOfRangeArg));
    push(D(1));
    // 'q' is not an operation statisticsReduce handles, so it returns kIllegal.
    EXPECT_EQ(statisticsReduce(ctx, 1, 1, 'q'), kIllegal);
    // No room for the result.
    push(M(2, 2, {1, 2, 3, 4}));
    // Only one unit of room is left above the input, so builtinSum must report kDataOverflow
    // rather than write its result.
    ctx->dataCapacity = ctx->dataTop + 1;
    EXPECT_EQ(builtinSum(ctx, 1, 1), kDataOverflow);
}

TEST_F(SumsStatsTest, Covariance) {
    // For [1 2; 3 4; 5 9], the deviations are (−2,0,2) and (−3,−1,4). The variances are 8/2 = 4
    // and 26/2 = 13, and the covariance is 14/2 = 7. With 1 as the second argument the divisor is
    // 3.
    EXPECT_TRUE(runsTo(ctx, builtinCov, {M(3, 2, {1, 2, 3, 4, 5, 9})}, M(2, 2, {4, 7, 7, 13})));
    EXPECT_TRUE(runsTo(ctx, builtinCov, {M(3, 2, {1, 2, 3, 4, 5, 9}), D(1)},
                       M(2, 2, {8.0 / 3, 14.0 / 3, 14.0 / 3, 26.0 / 3})));
    // A 1-by-3 input is taken as three variables of one observation each, giving a 3-by-3 zero
    // matrix.
    EXPECT_TRUE(runsTo(ctx, builtinCov, {Row({1, 2, 3})}, M(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // For [1+i 2; 3 4i], entry (1,2) sums the conjugate first-column deviation times the second:
    // (−1−0.5i)(1−2i) appears twice, giving −4+3i.
    EXPECT_TRUE(runsTo(ctx, builtinCov, {Cx(M(2, 2, {1, 2, 3, 0}), {1, 0, 0, 4})},
                       Cx(M(2, 2, {2.5, -4, -4, 10}), {0, 3, -3, 0})));
    EXPECT_TRUE(failsWith(ctx, builtinCov, {Row({1, 2}, "int8")}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, builtinCov, {Row({1, 2}), Row({1, 2})}, kWrongType47));
}

TEST_F(SumsStatsTest, Trace) {
    // trace sums the main diagonal, also for non-square input: [1 2 3; 4 5 6] gives 1+5. A complex
    // sum whose imaginary part is 0 comes back real.
    EXPECT_TRUE(runsTo(ctx, builtinTrace, {M(2, 2, {1, 2, 3, 4})}, D(5)));
    EXPECT_TRUE(runsTo(ctx, builtinTrace, {M(2, 3, {1, 2, 3, 4, 5, 6})}, D(6)));
    EXPECT_TRUE(runsTo(ctx, builtinTrace, {Cx(M(2, 2, {1, 0, 0, 2}), {1, 0, 0, -1})}, D(3)));
    EXPECT_TRUE(runsTo(ctx, builtinTrace, {Cx(M(2, 2, {1, 0, 0, 2}), {1, 0, 0, 1})}, Z(3, 2)));
    EXPECT_TRUE(runsTo(ctx, builtinTrace, {Empty()}, D(0)));
    EXPECT_TRUE(failsWith(ctx, builtinTrace, {Row({1, 2}, "int8")}, kWrongType47));
}

}  // namespace
}  // namespace kvx::testing
