/*
 * Checks the saddle point kernels against tabulated references: poissonTerm and binomialTerm for
 * real, possibly non-integer arguments from 0 up to about 1e15, each within a relative 2e-14, and
 * deviance, which must stay nonnegative when its two arguments nearly coincide.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lib/numerics/saddle_point.h"

namespace kvx {
namespace {

// References from mpmath at 40 digits, through ln Gamma and plain powers.
struct PoissonCase {
    double x, lambda, expected;
};
struct BinomialCase {
    double x, n, p, expected;
};

TEST(SaddlePoint, PoissonTermsKeepTheirDigitsWhereThePlainFormulaOverflows) {
    const PoissonCase cases[] = {
        {0.5, 1.0, 0.4151074974205947},
        {10.0, 10.0, 0.1251100357211333},
        {1000.0, 999.5, 0.012613034095110199},
        {1000000.0, 1000003.0, 0.00039894045192376157},
        {0.001, 2.0, 0.13550720600588994},
        {3.75, 0.01, 1.8876000755893903e-9},
        {200.0, 50.0, 1.5219070610627716e-57},
        {0.0, 3.0, 0.049787068367863943},
        {1e15, 1.00000001e15, 1.2000389488301489e-8},
        {250000.0, 300000.0, 0.0},  // 3.1e-1923
    };
    // The tolerance is relative to the expected value, so the zero rows demand exactly 0.0, the
    // true term lying far below the smallest double.
    for (const PoissonCase& c : cases)
        EXPECT_NEAR(poissonTerm(c.x, c.lambda), c.expected, 2e-14 * c.expected) << c.x << " " << c.lambda;
}

TEST(SaddlePoint, BinomialTermsOfRealArguments) {
    const BinomialCase cases[] = {
        {3.0, 10.0, 0.25, 0.25028228759765625},
        {500.0, 1500.0, 0.25, 1.0532716389872162e-13},
        {0.5, 1.5, 0.375, 0.57409915846480737},
        {999.5, 3000.0, 0.375, 1.7553792741227138e-7},
        {0.001, 5.0, 0.999755859375, 8.7660462310380635e-19},
        {1.0, 200000000.0, 0x1p-30, 0.15460960659583109},
        {400000.0, 1000000.0, 0.375, 0.0},  // 4.8e-578
    };
    // q = 1 - p is passed separately; for p = 2^-30 that subtraction is exact in a double.
    for (const BinomialCase& c : cases)
        EXPECT_NEAR(binomialTerm(c.x, c.n, c.p, 1 - c.p), c.expected, 2e-14 * c.expected) << c.x << " " << c.n;
}

// Scales from 1e-3 to 1e300 with offsets down to about one ulp probe where cancellation could
// leave a tiny negative result.
TEST(SaddlePoint, DevianceIsNeverNegativeNearItsZero) {
    for (double m : {1e-3, 1.0, 7.5, 1e8, 1e300})
        for (double rel : {-1e-9, -1e-16, 0.0, 1e-16, 1e-9, 0.05, 0.3})
            EXPECT_GE(deviance(m * (1 + rel), m), 0) << m << " " << rel;
    // At x = 0 the deviance reduces to the mean, 2.5.
    EXPECT_EQ(deviance(0, 2.5), 2.5);
}

}  // namespace
}  // namespace kvx
