#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/numerics/gamma_erf_beta.h"
#include "lib/numerics/incomplete_gamma.h"

namespace kvx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The fixed term counts of the error function bound its accuracy; these are
// the measured bounds over [-6, 6].
TEST(GammaErfBeta, ErrorFunctionAccuracyOfTheFixedTermCounts) {
    double erfError = 0;
    double erfcError = 0;
    for (double x = -6; x <= 6; x += 0.0007) {
        erfError = std::fmax(erfError, std::fabs(errorFunction(x, kErf) - std::erf(x)));
        erfcError = std::fmax(erfcError, std::fabs(errorFunction(x, kErfc) / std::erfc(x) - 1));
        EXPECT_NEAR(errorFunction(x, kErfcx), std::exp(x * x) * std::erfc(x), 5e-8 * std::exp(x * x) * std::erfc(x))
            << x;
    }
    EXPECT_LT(erfError, 1.5e-9);
    EXPECT_LT(erfcError, 5e-8);
}

TEST(GammaErfBeta, ErrorFunctionLimits) {
    EXPECT_EQ(errorFunction(0, kErf), 0);
    EXPECT_EQ(errorFunction(0, kErfc), 1);
    EXPECT_EQ(errorFunction(0, kErfcx), 1);
    EXPECT_EQ(errorFunction(kInf, kErf), 1);
    EXPECT_EQ(errorFunction(-kInf, kErf), -1);
    EXPECT_EQ(errorFunction(-kInf, kErfc), 2);
    EXPECT_EQ(errorFunction(-kInf, kErfcx), kInf);
    EXPECT_EQ(errorFunction(kInf, kErfcx), 0);
    EXPECT_TRUE(std::isnan(errorFunction(NAN, kErf)));
}

TEST(GammaErfBeta, InverseErrorFunctionInvertsErf) {
    for (double y = -0.999; y < 1; y += 0.0137) EXPECT_NEAR(errorFunction(inverseErrorFunction(y), kErf), y, 3e-9) << y;
    EXPECT_EQ(inverseErrorFunction(1), kInf);
    EXPECT_EQ(inverseErrorFunction(-1), -kInf);
    EXPECT_TRUE(std::isnan(inverseErrorFunction(1.0000001)));
    EXPECT_TRUE(std::isnan(inverseErrorFunction(-1.5)));
}

// erfcinv: the digits of 1 - y where they suffice (the same value as
// erfinv(1 - y)), the value itself in both tails, where 1 - y would be 1 or
// -1: erfc of the result gives y back to the accuracy of erfc, the two tails
// mirror each other exactly, and the edges are infinite.
TEST(GammaErfBeta, InverseComplementaryErrorFunctionInBothTails) {
    for (double y : {0.001, 0.3, 1.0, 1.7, 1.999, 2 - kErfcTail, kErfcTail})
        EXPECT_EQ(inverseComplementaryErrorFunction(y), inverseErrorFunction(1 - y)) << y;
    for (double y : {1e-5, 1e-10, 1e-17, 1e-20, 1e-100, 1e-300, 1e-310, 4.9406564584124654e-324}) {
        const double x = inverseComplementaryErrorFunction(y);
        ASSERT_TRUE(std::isfinite(x)) << y;
        // erfc(x) = erfcx(x) e^(-x^2), compared in logarithms below the smallest normal double
        EXPECT_NEAR(std::log(errorFunction(x, kErfcx)) - x * x, std::log(y), 1e-9 * std::fabs(std::log(y))) << y;
        const double t = std::ldexp(1.0, -20 - int(-std::log2(y)) % 30);  // 2 - t is exact
        EXPECT_EQ(inverseComplementaryErrorFunction(2 - t), -inverseComplementaryErrorFunction(t)) << t;
    }
    // Across the switch the two branches meet within their accuracy.
    const double below = inverseComplementaryErrorFunction(std::nextafter(kErfcTail, 0.0));
    EXPECT_NEAR(below, inverseComplementaryErrorFunction(kErfcTail), 1e-10);
    EXPECT_EQ(inverseComplementaryErrorFunction(0), kInf);
    EXPECT_EQ(inverseComplementaryErrorFunction(2), -kInf);
    EXPECT_TRUE(std::isnan(inverseComplementaryErrorFunction(-1e-300)));
    EXPECT_TRUE(std::isnan(inverseComplementaryErrorFunction(2.0000000000000004)));
    EXPECT_TRUE(std::isnan(inverseComplementaryErrorFunction(std::nan(""))));
}

TEST(GammaErfBeta, GammaFollowsTheLibraryGammaAcrossItsRanges) {
    // Reflection below 0, the rational function with the product recurrence
    // below 12 and the Stirling series above.
    for (double x = -20.25; x < 171; x += 0.37) {
        if (x <= 0 && x == std::floor(x)) continue;
        EXPECT_NEAR(gammaFunction(x, false) / std::tgamma(x), 1, 3e-13) << x;
    }
    EXPECT_EQ(gammaFunction(5, false), 24);
    EXPECT_EQ(gammaFunction(0, false), -kInf);
    EXPECT_EQ(gammaFunction(-1, false), kInf);
    EXPECT_EQ(gammaFunction(-2, false), -kInf);
    EXPECT_EQ(gammaFunction(-kInf, false), -kInf);
    EXPECT_EQ(gammaFunction(kInf, false), kInf);
    EXPECT_EQ(gammaFunction(200, false), kInf);
}

TEST(GammaErfBeta, FactorialIsExactForSmallWholeNumbers) {
    // Exact through 16!; from 17! on (Stirling's series) the rounded value
    // carries the approximation's relative error of about 1e-14.
    double exact = 1;
    for (int n = 0; n <= 25; ++n) {
        if (n > 0) exact *= n;
        if (n <= 16) {
            EXPECT_EQ(gammaFunction(n, true), exact) << n;
        } else {
            EXPECT_NEAR(gammaFunction(n, true) / exact, 1, 2e-14) << n;
        }
    }
    EXPECT_TRUE(std::isnan(gammaFunction(2.5, true)));
    EXPECT_TRUE(std::isnan(gammaFunction(-1, true)));
    EXPECT_TRUE(std::isnan(gammaFunction(-kInf, true)));
    EXPECT_EQ(gammaFunction(171, true), kInf);
    EXPECT_EQ(gammaFunction(kInf, true), kInf);
}

TEST(GammaErfBeta, LogGammaLanczos) {
    for (double x = 0.01; x < 1000; x *= 1.07) EXPECT_NEAR(logGamma(x), std::lgamma(x), 1e-12 * std::fmax(1, std::fabs(std::lgamma(x)))) << x;
    EXPECT_EQ(logGamma(0), kInf);
}

TEST(GammaErfBeta, RegularizedGammaAgainstClosedForms) {
    // P(1, x) = 1 - exp(-x) and P(1/2, x) = erf(sqrt x), across both the
    // series (x < a + 1) and the continued fraction.
    for (double x = 0; x < 40; x += 0.173) {
        double p = 0;
        ASSERT_TRUE(regularizedGammaP(1, x, &p));
        EXPECT_NEAR(p, 1 - std::exp(-x), 1e-13) << x;
        ASSERT_TRUE(regularizedGammaP(0.5, x, &p));
        EXPECT_NEAR(p, std::erf(std::sqrt(x)), 1e-13) << x;
    }
}

TEST(GammaErfBeta, RegularizedGammaEdgesAndNonConvergence) {
    double p = -1;
    EXPECT_TRUE(regularizedGammaP(3, kInf, &p));
    EXPECT_EQ(p, 1);
    EXPECT_TRUE(regularizedGammaP(3, NAN, &p));
    EXPECT_TRUE(std::isnan(p));
    EXPECT_TRUE(regularizedGammaP(3, 0, &p));
    EXPECT_EQ(p, 0);
    // Near x = a the plain series would need about 8 sqrt(a) terms; large
    // shapes converge all the same.
    EXPECT_TRUE(regularizedGammaP(1e6, 1e6, &p));
    EXPECT_NEAR(p, 0.50013298076087259, 1e-13);
}

// Q = 1 - P keeps its own digits where it is small: the small-shape
// series below x = a + 1, the continued fraction, Temme's expansion.
TEST(GammaErfBeta, UpperIncompleteGammaKeepsItsDigits) {
    const struct {
        double a, x, q;
    } cases[] = {{1e-5, 0.5, 5.5977652854226595e-06}, {0.001, 1.5, 0.00010015295965701438},
                 {0.3, 1.2, 0.0633947195692591},      {3, 40, 3.5728659287002262e-15},
                 {20, 60, 6.3519183403789761e-10},    {1e4, 10500, 4.2758724550596475e-07},
                 {1e6, 1005000, 2.987490140114635e-07}};
    for (const auto& c : cases) {
        double p = 0;
        double q = 0;
        ASSERT_TRUE(incompleteGamma(c.a, c.x, &p, &q));
        EXPECT_NEAR(q / c.q, 1, 1e-13) << c.a << " " << c.x;
        EXPECT_NEAR(p + q, 1, 1e-13) << c.a << " " << c.x;
    }
}

TEST(GammaErfBeta, RegularizedBetaAgainstClosedForms) {
    for (double x = 0; x <= 1; x += 0.0625) {
        double i = 0;
        ASSERT_TRUE(regularizedBetaI(x, 1, 3.5, &i));
        EXPECT_NEAR(i, 1 - std::pow(1 - x, 3.5), 1e-14) << x;
        ASSERT_TRUE(regularizedBetaI(x, 2.5, 1, &i));
        EXPECT_NEAR(i, std::pow(x, 2.5), 1e-14) << x;
        ASSERT_TRUE(regularizedBetaI(x, 2, 3, &i));  // 6x^2 - 8x^3 + 3x^4
        EXPECT_NEAR(i, x * x * (6 - 8 * x + 3 * x * x), 1e-14) << x;
    }
    double i = 0;
    EXPECT_TRUE(regularizedBetaI(1.5, 2, 3, &i));
    EXPECT_TRUE(std::isnan(i));
    EXPECT_TRUE(regularizedBetaI(NAN, 2, 3, &i));
    EXPECT_TRUE(std::isnan(i));
    // Large parameters: many rounds near the mean, where the two sides meet.
    ASSERT_TRUE(regularizedBetaI(0.5, 1e5, 1e5, &i));
    EXPECT_NEAR(i, 0.5, 1e-9);
    ASSERT_TRUE(regularizedBetaI(0.5, 0.5, 0.5, &i));
    EXPECT_NEAR(i, 0.5, 1e-15);
}

TEST(GammaErfBeta, BetaFunction) {
    EXPECT_NEAR(betaFunction(2, 3), 1.0 / 12, 1e-13);
    EXPECT_NEAR(betaFunction(0.5, 0.5), 3.141592653589793, 1e-9);
    EXPECT_TRUE(std::isnan(betaFunction(-1, 2)));
}

}  // namespace
}  // namespace kvx
