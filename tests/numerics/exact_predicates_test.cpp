// Exact determinant signs: matrices whose floating-point determinant has the
// wrong sign or no sign, exact zeros, the leading power of the symbol lambda,
// random integer matrices against an exact integer elimination (also with
// columns scaled from the subnormal range to 2^900), the error bound of the
// estimate, and a short arena.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/numerics/exact_predicates.h"

namespace kvx {
namespace {

std::vector<SymbolicEntry> constantMatrix(const std::vector<double>& a) {
    std::vector<SymbolicEntry> m(a.size());
    for (size_t k = 0; k < a.size(); ++k) m[k].power[0] = ExactTerm::value(a[k]);
    return m;
}

struct Storage {
    std::vector<double> cells = std::vector<double>(1 << 16);
    PredicateArena arena() { return {cells.data(), int64_t(cells.size()) * 8}; }
};

int32_t signOf(int32_t n, const std::vector<SymbolicEntry>& m, double scale = 1) {
    Storage s;
    return symbolicDeterminantSign(n, m.data(), scale, s.arena());
}

// Determinant of a small integer matrix by fraction-free elimination.
int64_t integerDeterminant(std::vector<int64_t> a, int32_t n) {
    int64_t sign = 1, previous = 1;
    for (int32_t k = 0; k < n; ++k) {
        int32_t p = k;
        while (p < n && a[p * n + k] == 0) ++p;
        if (p == n) return 0;
        if (p != k) {
            for (int32_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
            sign = -sign;
        }
        for (int32_t i = k + 1; i < n; ++i) {
            for (int32_t j = k + 1; j < n; ++j)
                a[i * n + j] = (a[i * n + j] * a[k * n + k] - a[i * n + k] * a[k * n + j]) / previous;
            a[i * n + k] = 0;
        }
        previous = a[k * n + k];
    }
    return sign * a[n * n - 1];
}

TEST(ExactPredicates, SignsThatRoundingLoses) {
    const double e = std::ldexp(1.0, -30);
    // (1 + e)(1 - e) - 1 = -e^2 rounds to 0.
    EXPECT_EQ(signOf(2, constantMatrix({1 + e, 1, 1, 1 - e})), -1);
    EXPECT_EQ(signOf(2, constantMatrix({1 - e, 1, 1, 1 + e})), -1);
    EXPECT_EQ(signOf(2, constantMatrix({1, 1 + e, 1 - e, 1})), 1);
    // Orientation of three points on a line far from the origin, and of the
    // middle one moved by one unit in the last place either way.
    const double big = 1e15 + 1;
    const double up = std::nextafter(big + 2, 2e15), down = std::nextafter(big + 2, 0);
    EXPECT_EQ(signOf(3, constantMatrix({big, big, 1, big + 1, big + 1, 1, big + 2, big + 2, 1})), 0);
    EXPECT_EQ(signOf(3, constantMatrix({big, big, 1, big + 1, big + 1, 1, big + 2, up, 1})), 1);
    EXPECT_EQ(signOf(3, constantMatrix({big, big, 1, big + 1, big + 1, 1, big + 2, down, 1})), -1);
}

TEST(ExactPredicates, InCircleOfCocircularPointsIsZeroAndOneUlpDecides) {
    // The lifted rows [x - p, |x - p|^2] of (3, 4), (-4, 3), (0, -5) about p,
    // everything multiplied by `unit`: down in the subnormal range the
    // squared distances lie far below the smallest double, up high far
    // above the differences; only their exact values decide.
    for (const double unit : {1.0, 0x1p-1068, 0x1p-600, 0x1p500}) {
        auto inCircle = [unit](const double* q) {
            static const double circle[3][2] = {{3, 4}, {-4, 3}, {0, -5}};
            double x[3][2], p[2] = {q[0], q[1]};
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t k = 0; k < 2; ++k) x[i][k] = circle[i][k] * unit;
            std::vector<SymbolicEntry> m(9);
            for (int32_t i = 0; i < 3; ++i) {
                m[i * 3 + 0].power[0] = ExactTerm::difference(x[i][0], p[0]);
                m[i * 3 + 1].power[0] = ExactTerm::difference(x[i][1], p[1]);
                m[i * 3 + 2].power[0] = ExactTerm::squaredDistance(x[i], p, 2);
            }
            return signOf(3, m);
        };
        // (3, 4), (-4, 3), (0, -5) turn counter-clockwise: inside is positive.
        const double five = 5 * unit;
        const double on[2] = {five, 0}, in[2] = {std::nextafter(five, 0), 0}, out[2] = {std::nextafter(five, 6 * unit), 0};
        const double center[2] = {0, 0}, far[2] = {1e8 * unit, -3e7 * unit};
        EXPECT_EQ(inCircle(on), 0) << unit;
        EXPECT_EQ(inCircle(in), 1) << unit;
        EXPECT_EQ(inCircle(out), -1) << unit;
        EXPECT_EQ(inCircle(center), 1) << unit;
        EXPECT_EQ(inCircle(far), -1) << unit;
    }
}

TEST(ExactPredicates, HighestPowerOfLambdaDecides) {
    struct Case {
        const char* what;
        std::vector<SymbolicEntry> m;
        int32_t sign;
    };
    auto entry = [](double c0, double c1, double c2) {
        SymbolicEntry e;
        if (c0 != 0) e.power[0] = ExactTerm::value(c0);
        if (c1 != 0) e.power[1] = ExactTerm::value(c1);
        if (c2 != 0) e.power[2] = ExactTerm::value(c2);
        return e;
    };
    const std::vector<Case> cases = {
        {"lambda^2 - 1", {entry(0, 1, 0), entry(1, 0, 0), entry(1, 0, 0), entry(0, 1, 0)}, 1},
        {"5 - 2 lambda^2", {entry(1, 1, 0), entry(2, 1, 0), entry(-2, 1, 0), entry(1, -1, 0)}, -1},
        {"lambda^3 - lambda^2 - lambda", {entry(0, 1, 0), entry(0, 1, 0), entry(1, 1, 0), entry(0, 0, 1)}, 1},
        // (lambda + 3)(lambda + 1) - (lambda + 2)^2 = -1.
        {"-1", {entry(3, 1, 0), entry(2, 1, 0), entry(2, 1, 0), entry(1, 1, 0)}, -1},
        // Two equal rows.
        {"0", {entry(3, 1, 2), entry(2, 1, 0), entry(3, 1, 2), entry(2, 1, 0)}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(signOf(2, c.m), c.sign) << c.what;
    // The lambda^1 coefficient (1 + 2^-60) - 1 of an otherwise cancelling
    // determinant: invisible in rounding, found exactly.
    const double tiny = std::ldexp(1.0, -60);
    SymbolicEntry a = entry(0, 1, 0), b = entry(0, 1, 0), c = entry(0, 0, 0), d = entry(0, 0, 0);
    a.power[1] = ExactTerm::difference(1, -tiny);  // 1 + 2^-60 exactly, as a difference
    c.power[0] = ExactTerm::value(1);
    d.power[0] = ExactTerm::value(1);
    EXPECT_EQ(signOf(2, {a, b, c, d}), 1);
}

TEST(ExactPredicates, RandomNearSingularIntegerMatricesMatchExactElimination) {
    uint32_t state = 12345;
    auto next = [&](int32_t range) {
        state = state * 1664525u + 1013904223u;
        return int64_t(state >> 8) % (2 * range + 1) - range;
    };
    int32_t zeros = 0;
    for (int32_t trial = 0; trial < 600; ++trial) {
        const int32_t n = 2 + trial % 5;
        std::vector<int64_t> a(size_t(n) * n);
        for (int64_t& x : a) x = next(9);
        // Most matrices made singular, many then nudged by one.
        if (trial % 3 != 0) {
            for (int32_t j = 0; j < n; ++j) a[size_t(n - 1) * n + j] = a[j] * 3 - a[size_t(n) + j] * 2;
            if (trial % 3 == 2) a[size_t(n) * n - 1 - trial % n] += 1;
        }
        // Exact zeros leave the floating-point bound no sign to give.
        // Entries of 2^300 overflow every product of four, unless scaled.
        std::vector<double> values(a.begin(), a.end()), huge(values);
        for (double& x : huge) x = std::ldexp(x, 300);
        const int64_t exact = integerDeterminant(a, n);
        const int32_t expected = exact > 0 ? 1 : exact < 0 ? -1 : 0;
        zeros += expected == 0;
        EXPECT_EQ(signOf(n, constantMatrix(values)), expected) << "trial " << trial;
        EXPECT_EQ(signOf(n, constantMatrix(huge), 0x1p-300), expected) << "trial " << trial << " scaled";
        // Columns scaled by powers of two from the subnormal range up: their
        // products underflow or lose every low bit in floating point.
        std::vector<double> spread(values);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) spread[size_t(i) * n + j] = std::ldexp(values[size_t(i) * n + j], -1066 + 1966 * j / (n - 1));
        EXPECT_EQ(signOf(n, constantMatrix(spread)), expected) << "trial " << trial << " spread";
    }
    EXPECT_GT(zeros, 100);
}

TEST(ExactPredicates, EstimateBoundHoldsTheExactDeterminant) {
    // Entries i/7 + j/3 rounded: near-singular (rank 2 before rounding).
    for (int32_t n = 3; n <= 7; ++n) {
        std::vector<double> a(size_t(n) * n);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) a[size_t(i) * n + j] = (i + 1) / 7.0 + (j + 1) / 3.0;
        Storage s;
        double value = 0, bound = 0;
        ASSERT_TRUE(estimateDeterminant(n, constantMatrix(a).data(), 1, s.arena(), 0, &value, &bound));
        const int32_t sign = signOf(n, constantMatrix(a));
        if (sign != 0) {
            EXPECT_TRUE(value - bound <= 0 || sign > 0) << n;
            EXPECT_TRUE(value + bound >= 0 || sign < 0) << n;
        } else {
            EXPECT_LE(std::fabs(value), bound) << n;
        }
    }
}

TEST(ExactPredicates, ShortArenaStillGivesTheExactSignAndNonFiniteInputNone) {
    const double e = std::ldexp(1.0, -30);
    std::vector<double> cells(3);
    const PredicateArena shortArena{cells.data(), 24};
    EXPECT_EQ(symbolicDeterminantSign(2, constantMatrix({1 + e, 1, 1, 1 - e}).data(), 1, shortArena), -1);
    // (lambda + 1 + e)(lambda + 1 - e) - (lambda + 1)^2 = -e^2, the filter
    // of polynomial entries needing the arena.
    std::vector<SymbolicEntry> m = constantMatrix({1 + e, 1, 1, 1 - e});
    for (SymbolicEntry& entry : m) entry.power[1] = ExactTerm::value(1);
    EXPECT_EQ(symbolicDeterminantSign(2, m.data(), 1, shortArena), -1);
    EXPECT_EQ(signOf(2, constantMatrix({1, 2, std::nan(""), 4})), kPredicateNoRoom);
    EXPECT_EQ(signOf(2, constantMatrix({1, 2, 3, -HUGE_VAL})), kPredicateNoRoom);
}

}  // namespace
}  // namespace kvx
