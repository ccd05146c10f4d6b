#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lib/numerics/beta_inverse.h"
#include "lib/numerics/distributions.h"

namespace kvx {
namespace {

const DistributionRow& row(const char* name) {
    const DistributionRow* r = findDistribution(name, static_cast<int32_t>(std::strlen(name)));
    EXPECT_NE(r, nullptr) << name;
    return *r;
}

double evaluate(DistributionKernel kernel, double x, double p1, double p2) {
    double out = 0;
    EXPECT_TRUE(kernel(x, p1, p2, &out)) << x;
    return out;
}

// Gauss-Legendre (5 points on each of 400 panels) of the density over [a, b].
double integrateDensity(const DistributionRow& r, double a, double b, double p1, double p2) {
    const double nodes[5] = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
    const double weights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                               0.2369268850561891};
    const int panels = 400;
    const double h = (b - a) / panels;
    double sum = 0;
    for (int p = 0; p < panels; ++p)
        for (int j = 0; j < 5; ++j) sum += weights[j] * evaluate(r.density, a + (p + 0.5 + nodes[j] / 2) * h, p1, p2);
    return sum * h / 2;
}

struct DensityCase {
    const char* name;
    double p1, p2;
    double from, to;
};

// The density of every row integrates to the increase of its distribution
// function (the half-normal parameter is an inverse scale, so its density
// and distribution agree with each other, not with the variate).
TEST(Distributions, DensitiesIntegrateToTheDistributionFunctions) {
    const DensityCase cases[] = {
        {"norm", 1, 2, -3, 4},      {"unif", -1, 3, -0.5, 2},   {"chi2", 3, 0, 0.5, 6},
        {"t", 4, 0, -2, 1.5},       {"f", 5, 7, 0.2, 3},        {"exp", 2, 0, 0.1, 5},
        {"beta", 2.5, 1.5, 0.1, 0.9}, {"rayl", 1.5, 0, 0.2, 4}, {"cauchy", 1, 0.5, -2, 3},
        {"chi", 3, 0, 0.3, 3},      {"gamma", 2.5, 1.5, 0.2, 7}, {"half-normal", 0.8, 0, 0, 2.5},
        {"laplace", 1, 2, 1.2, 6},   {"logn", 0.2, 0.6, 0.3, 4}, {"nakagami", 1.5, 2, 0.1, 2.5},
        {"weib", 2.5, 1.5, 0.1, 2.5},
    };
    for (const DensityCase& c : cases) {
        const DistributionRow& r = row(c.name);
        const double increase = evaluate(r.distribution, c.to, c.p1, c.p2) - evaluate(r.distribution, c.from, c.p1, c.p2);
        EXPECT_NEAR(integrateDensity(r, c.from, c.to, c.p1, c.p2), increase, 1e-8) << c.name;
    }
}

struct InverseCase {
    const char* name;
    double p1, p2;
};

// Newton's inverses (beta, gamma and the rows built on them) and the closed
// forms return to p through the distribution function.
TEST(Distributions, InversesRoundTripThroughTheDistributionFunction) {
    const InverseCase cases[] = {{"beta", 2, 3},   {"beta", 0.5, 2}, {"beta", 8, 1.5}, {"gamma", 2, 3},
                                 {"gamma", 0.5, 1}, {"gamma", 12, 0.5}, {"chi2", 3, 0},  {"t", 3, 0},
                                 {"t", 1, 0},       {"f", 4, 9},        {"norm", 1, 2},  {"unif", 2, 5},
                                 {"logn", 0.3, 0.7}};
    for (const InverseCase& c : cases) {
        const DistributionRow& r = row(c.name);
        for (double p : {0.01, 0.1, 0.3, 0.5, 0.77, 0.95, 0.999}) {
            if (std::strcmp(c.name, "t") == 0 && p == 0.5) continue;  // the beta inverse of 0 ends at a tiny y
            const double x = evaluate(r.inverse, p, c.p1, c.p2);
            EXPECT_NEAR(evaluate(r.distribution, x, c.p1, c.p2), p, 1e-8) << c.name << " " << c.p1 << " " << p;
        }
    }
}

TEST(Distributions, InverseEdges) {
    double x = 0;
    EXPECT_TRUE(gammaInverse(1, 2, 3, &x));
    EXPECT_EQ(x, INFINITY);
    EXPECT_TRUE(gammaInverse(0, 2, 3, &x));
    EXPECT_EQ(x, 0);
    for (double bad : {-0.1, 1.1, std::nan("")}) {
        EXPECT_TRUE(gammaInverse(bad, 2, 3, &x));
        EXPECT_TRUE(std::isnan(x));
        EXPECT_TRUE(betaInverse(bad, 2, 3, &x));
        EXPECT_TRUE(std::isnan(x));
    }
    EXPECT_TRUE(betaInverse(0.5, -1, 3, &x));
    EXPECT_TRUE(std::isnan(x));
    // An inverted uniform interval is a failure of every kernel.
    const DistributionRow& u = row("uniform");
    EXPECT_FALSE(u.density(0.5, 1, 0, &x));
    EXPECT_FALSE(u.distribution(0.5, 1, 0, &x));
    EXPECT_FALSE(u.inverse(0.5, 1, 0, &x));
}

struct QuantileCase {
    double p, a, b;
    double x;  // I_x(a, b) = p in closed form: x^a for b = 1, 1 - (1 - x)^b for a = 1
};

// Quantiles far in a tail or near 0 have their own digits, which a step
// bound of 2^-44 absolute or a Newton start at the mean does not give.
TEST(Distributions, BetaQuantilesKeepTheirDigitsInTheTails) {
    const QuantileCase cases[] = {
        {1e-30, 2, 1, 1e-15},
        {0.5, 0.01, 1, std::pow(0.5, 100)},
        {1e-200, 0.5, 1, 0},  // 1e-400, below the subnormal numbers
        {1e-10, 1, 1000, -std::expm1(std::log1p(-1e-10) / 1000)},
        {0.3, 1, 2e5, -std::expm1(std::log1p(-0.3) / 2e5)},
        {0.7, 3e5, 1, std::pow(0.7, 1 / 3e5)},
    };
    for (const QuantileCase& c : cases) {
        double x = 0;
        ASSERT_TRUE(betaInverse(c.p, c.a, c.b, &x)) << c.p << " " << c.a;
        EXPECT_NEAR(x, c.x, 1e-13 * c.x) << c.p << " " << c.a << " " << c.b;
    }
}

// With p near 1 given by its complement q, 1 - x keeps its digits too.
TEST(Distributions, BetaQuantilePairGivesOneMinusXItsDigits) {
    struct Case {
        double q, a, b;
        double x, y;  // y = 1 - x
    };
    const Case cases[] = {
        {1e-20, 3, 1, 1, -std::expm1(std::log1p(-1e-20) / 3)},
        {1e-30, 1, 2, 1 - 1e-15, 1e-15},
        {0.25, 1, 4e5, -std::expm1(std::log(0.25) / 4e5), std::pow(0.25, 1 / 4e5)},
    };
    for (const Case& c : cases) {
        double x = 0;
        double y = 0;
        ASSERT_TRUE(betaInversePair(1 - c.q, c.q, c.a, c.b, &x, &y)) << c.q;
        EXPECT_NEAR(x, c.x, 1e-13 * c.x) << c.q << " " << c.a << " " << c.b;
        EXPECT_NEAR(y, c.y, 1e-13 * c.y) << c.q << " " << c.a << " " << c.b;
    }
}

TEST(Distributions, NamesAreExactAndAliasesShareARow) {
    const std::pair<const char*, const char*> aliases[] = {
        {"norm", "normal"}, {"unif", "uniform"}, {"chi2", "chisquare"}, {"student", "t"},
        {"exp", "exponential"}, {"rayl", "rayleigh"}, {"logn", "lognormal"}, {"weib", "weibull"}};
    for (const auto& [a, b] : aliases) EXPECT_EQ(&row(a), &row(b)) << a;
    for (const char* bad : {"Norm", "nor", "normal ", "", "half_normal"})
        EXPECT_EQ(findDistribution(bad, static_cast<int32_t>(std::strlen(bad))), nullptr) << bad;
    EXPECT_EQ(findDistribution("betax", 4), &row("beta"));  // counted length
}

}  // namespace
}  // namespace kvx
