// Roots strictly inside the unit circle, decided as the coefficients say:
// polynomials built exactly in doubles with roots on the circle, 2^-40
// (about 1e-12) inside or outside it, or clustered near z = 1, at low and
// high degree. Each row is
// decided by the whole test (its interval recursion, then the exact test
// when rounding leaves it open) and by the exact test alone.
#include "lib/control/unit_circle_roots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "oracle_rows.h"

namespace kvx::testing {
namespace {

constexpr double kNear = 0x1p-40;

// z^n - c (roots of magnitude c^(1/n)).
std::vector<double> powerMinus(int32_t n, double c) {
    std::vector<double> p(static_cast<size_t>(n) + 1, 0);
    p[0] = 1;
    p[n] = -c;
    return p;
}

// (z^10 - c)(z^10 + 0.5), exact when c has few bits.
std::vector<double> twoRings(double c) {
    std::vector<double> p(21, 0);
    p[0] = 1;
    p[10] = 0.5 - c;
    p[20] = -0.5 * c;
    return p;
}

// The product of (z - r) over the roots; exact in doubles for the few-bit
// roots below (at most 53 bits in every coefficient).
std::vector<double> fromRoots(const std::vector<double>& roots) {
    std::vector<double> p = {1};
    for (double r : roots) {
        p.push_back(0);
        for (size_t i = p.size() - 1; i > 0; --i) p[i] -= r * p[i - 1];
    }
    return p;
}

TEST(UnitCircleRoots, ExactlyAsTheCoefficientsSay) {
    constexpr double kStep = 0x1p-12;
    struct Row {
        const char* name;
        std::vector<double> poly;
        bool inside;
    } rows[] = {
        {"z - 0.5", {1, -0.5}, true},
        {"-z + 0.5", {-1, 0.5}, true},
        {"z - 1", {1, -1}, false},
        {"z + 1", {1, 1}, false},
        {"z^2 + 1", {1, 0, 1}, false},
        {"(z^2 + 1)(z - 0.5)", {1, -0.5, 1, -0.5}, false},
        {"(z - 1)^2", {1, -2, 1}, false},
        {"z^2 - z + 1, a pair on the circle", {1, -1, 1}, false},
        // (z - (1 - 2^-40))(z + 0.5) and the root outside.
        {"a root 1e-12 inside", {1, -0.5 + kNear, -0.5 + kNear / 2}, true},
        {"a root 1e-12 outside", {1, -0.5 - kNear, -0.5 - kNear / 2}, false},
        // z^2 - z + c: complex roots of magnitude sqrt(c).
        {"a pair 1e-12 inside", {1, -1, 1 - kNear}, true},
        {"a pair 1e-12 outside", {1, -1, 1 + kNear}, false},
        // Clusters near z = 1, as sampling fast makes them: the recursion in
        // doubles loses the sign of its pivots there.
        {"(z - (1 - 2^-12))^4", fromRoots({1 - kStep, 1 - kStep, 1 - kStep, 1 - kStep}), true},
        {"roots 1 - k 2^-12, k = 1, 2, 3, 5",
         fromRoots({1 - kStep, 1 - 2 * kStep, 1 - 3 * kStep, 1 - 5 * kStep}),
         true},
        {"(z - (1 - 2^-7))^7", fromRoots(std::vector<double>(7, 1 - 0x1p-7)), true},
        {"one of four 2^-12 outside", fromRoots({1 + kStep, 1 - kStep, 1 - kStep, 1 - kStep}), false},
        {"z^20 - (1 - 2^-40)", powerMinus(20, 1 - kNear), true},
        {"z^20 - (1 + 2^-40)", powerMinus(20, 1 + kNear), false},
        {"z^20 - 1", powerMinus(20, 1), false},
        {"z^33 - (1 - 2^-40)", powerMinus(33, 1 - kNear), true},
        {"(z^10 - (1 - 2^-40))(z^10 + 0.5)", twoRings(1 - kNear), true},
        {"(z^10 - (1 + 2^-40))(z^10 + 0.5)", twoRings(1 + kNear), false},
        {"leading zeros", {0, 0, 1, -0.5}, true},
        {"a nonzero constant", {0, 3}, true},
        {"the zero polynomial", {0, 0}, false},
        {"coefficients 2^-1000 apart", {1, 0x1p-1000}, true},
        {"a subnormal coefficient", {1, -1 + 0x1p-52, 0x1p-1074}, true},
        {"NaN", {1, std::numeric_limits<double>::quiet_NaN()}, false},
        {"Inf", {1, std::numeric_limits<double>::infinity()}, false},
    };
    for (const Row& r : rows) {
        const int32_t n = static_cast<int32_t>(r.poly.size()) - 1;
        GuardedScratch work(2 * (n + 1));
        EXPECT_EQ(rootsInsideUnitCircle(r.poly.data(), n, nullptr, -1, work.get()), r.inside) << r.name;
        EXPECT_TRUE(work.guardsIntact()) << r.name;
        EXPECT_EQ(rootsInsideUnitCircleExactly(r.poly.data(), n, nullptr, -1), r.inside) << r.name;
    }
}

// The sum a + b is taken exactly: b below the rounding of a moves a root
// off the circle.
TEST(UnitCircleRoots, TheSumTakenExactly) {
    struct Row {
        std::vector<double> a, b;
        bool inside;
    } rows[] = {
        {{1, -1}, {0x1p-80}, true},
        {{1, -1}, {-0x1p-80}, false},
        {{1, 0, 1}, {0x1p-70, -0x1p-70}, true},  // z^2 + 2^-70 z + 1 - 2^-70
        {{1, -0.5}, {-1, 0.5}, false},           // the zero polynomial
        {{1, -0.5}, {-1, 0.25}, true},           // a nonzero constant
    };
    for (const Row& r : rows) {
        const int32_t n = static_cast<int32_t>(r.a.size()) - 1, k = static_cast<int32_t>(r.b.size()) - 1;
        GuardedScratch work(2 * (n + 1));
        EXPECT_EQ(rootsInsideUnitCircle(r.a.data(), n, r.b.data(), k, work.get()), r.inside) << r.b[0];
        EXPECT_EQ(rootsInsideUnitCircleExactly(r.a.data(), n, r.b.data(), k), r.inside) << r.b[0];
    }
}

}  // namespace
}  // namespace kvx::testing
