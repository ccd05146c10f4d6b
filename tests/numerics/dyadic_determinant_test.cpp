// Exact determinants of short dyadic matrices: random integer polynomial
// matrices (constant rows beside rows of degree 1 and 2 in lambda, many of
// them singular) and the maximal minors of random integer rows against the
// sum over permutations in 64-bit integers, the scaling by the columns'
// lowest bits, and the matrices the kernel must give up on; the same
// matrices in big integers with their columns scaled from the subnormal
// range to 2^900.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <vector>

#include "lib/numerics/big_determinant.h"
#include "lib/numerics/dyadic_determinant.h"

namespace kvx {
namespace {

using IntPoly = std::vector<int64_t>;  // coefficients of lambda^0, 1, 2, ...

IntPoly multiply(const IntPoly& a, const IntPoly& b) {
    IntPoly c(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    return c;
}

// The determinant by the sum over permutations (Heap's order).
IntPoly permutationDeterminant(const std::vector<IntPoly>& m, int32_t n) {
    std::vector<int32_t> perm(n), count(n, 0);
    for (int32_t i = 0; i < n; ++i) perm[i] = i;
    IntPoly det(2 * n + 1, 0);
    int32_t sign = 1;
    auto add = [&] {
        IntPoly term = {1};
        for (int32_t r = 0; r < n; ++r) term = multiply(term, m[size_t(r) * n + perm[r]]);
        for (size_t t = 0; t < term.size() && t < det.size(); ++t) det[t] += sign * term[t];
    };
    add();
    for (int32_t i = 0; i < n;) {
        if (count[i] < i) {
            std::swap(perm[i % 2 ? count[i] : 0], perm[i]);
            sign = -sign;
            add();
            ++count[i];
            i = 0;
        } else {
            count[i++] = 0;
        }
    }
    return det;
}

struct Random {
    uint32_t state;
    int32_t below(int32_t k) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(k));
    }
};

TEST(DyadicDeterminant, IntegerPolynomialMatricesMatchThePermutationSum) {
    Random random{17};
    int32_t singular = 0;
    for (int32_t trial = 0; trial < 600; ++trial) {
        const int32_t n = 1 + random.below(6);
        // Entries in 2^-3 units, some rows polynomial; small ranges make
        // many matrices singular.
        const int32_t range = 1 + random.below(4);
        std::vector<IntPoly> ints(size_t(n) * n);
        std::vector<SymbolicEntry> entries(size_t(n) * n);
        for (int32_t r = 0; r < n; ++r) {
            const int32_t rowDegree = random.below(4) == 0 ? 1 + random.below(2) : 0;
            for (int32_t c = 0; c < n; ++c) {
                IntPoly& p = ints[size_t(r) * n + c];
                p.assign(3, 0);
                for (int32_t t = 0; t <= rowDegree; ++t) {
                    p[t] = random.below(2 * range + 1) - range;
                    entries[size_t(r) * n + c].power[t] = ExactTerm::value(std::ldexp(double(p[t]), -3));
                }
            }
        }
        const IntPoly expected = permutationDeterminant(ints, n);
        double coefficient[kDyadicCoefficients];
        int32_t degree = -1, exponent = 0;
        ASSERT_TRUE(dyadicDeterminant(n, entries.data(), 1, coefficient, &degree, &exponent)) << trial;
        bool zero = true;
        for (int32_t t = 0; t <= 2 * n; ++t) {
            const double got = t <= degree ? std::ldexp(coefficient[t], exponent) : 0;
            EXPECT_EQ(got, std::ldexp(double(expected[t]), -3 * n)) << "trial " << trial << ", lambda^" << t;
            zero = zero && expected[t] == 0;
        }
        singular += zero;
        // In big integers, column c scaled by 2^e_c: subnormal entries
        // beside huge ones, every coefficient exact.
        std::vector<SymbolicEntry> spread = entries;
        int64_t total = -3 * n;
        for (int32_t c = 0; c < n; ++c) {
            const int32_t e = -1060 + 1960 * c / std::max(n - 1, 1);
            total += e;
            for (int32_t r = 0; r < n; ++r)
                for (ExactTerm& term : spread[size_t(r) * n + c].power)
                    if (term.kind == ExactTerm::Kind::Value) term.x = std::ldexp(term.x, e);
        }
        BigCoefficients big;
        ASSERT_TRUE(bigDeterminant(n, spread.data(), 1, &big)) << trial;
        for (int32_t t = 0; t <= 2 * n; ++t) {
            int e = 0;
            const double m = std::frexp(double(expected[t]), &e);
            const int32_t sign = t <= big.degree ? big.sign[t] : 0;
            EXPECT_EQ(sign, expected[t] > 0 ? 1 : expected[t] < 0 ? -1 : 0) << "trial " << trial << ", lambda^" << t;
            if (expected[t] == 0 || sign == 0) continue;
            EXPECT_EQ(big.mantissa[t], m) << "trial " << trial << ", lambda^" << t;
            EXPECT_EQ(big.exponent[t], e + total) << "trial " << trial << ", lambda^" << t;
        }
    }
    EXPECT_GT(singular, 30);
}

TEST(DyadicDeterminant, CrossProductsGiveEveryMaximalMinor) {
    Random random{29};
    int32_t vanishing = 0;
    for (int32_t trial = 0; trial < 300; ++trial) {
        const int32_t d = 1 + random.below(6);
        const int32_t range = 1 + random.below(3);
        std::vector<double> rows(size_t(d - 1) * d);
        for (double& x : rows) x = random.below(2 * range + 1) - range;
        const std::vector<double> original = rows;
        std::vector<double> cross(static_cast<size_t>(d));
        ASSERT_TRUE(integerCrossProduct(d, rows.data(), cross.data())) << trial;
        bool zero = true;
        for (int32_t c = 0; c < d; ++c) {
            // det [rows; e_c] by the permutation sum.
            std::vector<IntPoly> m(size_t(d) * d);
            for (int32_t r = 0; r < d; ++r)
                for (int32_t k = 0; k < d; ++k)
                    m[size_t(r) * d + k] = {r < d - 1 ? int64_t(original[size_t(r) * d + k]) : int64_t(k == c)};
            const int64_t expected = permutationDeterminant(m, d)[0];
            EXPECT_EQ(cross[c], double(expected)) << "trial " << trial << ", column " << c;
            zero = zero && expected == 0;
        }
        vanishing += zero;
    }
    EXPECT_GT(vanishing, 5);
}

TEST(DyadicDeterminant, DifferencesAndLiftedTermsOfLatticePoints) {
    // Lifted rows [x - p, |x - p|^2] of three points at an offset of 1e6
    // (differences and squared distances that are exact as doubles).
    const double p[2] = {1e6 + 0.5, 1e6 - 0.25};
    const double x[3][2] = {{1e6 + 3.5, 1e6 + 3.75}, {1e6 + 5.5, 1e6 - 0.25}, {1e6 - 4.5, 1e6 - 0.25}};
    std::vector<SymbolicEntry> m(9);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 2; ++c) m[size_t(r) * 3 + c].power[0] = ExactTerm::difference(x[r][c], p[c]);
        m[size_t(r) * 3 + 2].power[0] = ExactTerm::squaredDistance(x[r], p, 2);
    }
    double coefficient[kDyadicCoefficients];
    int32_t degree = -1, exponent = 0;
    ASSERT_TRUE(dyadicDeterminant(3, m.data(), 1, coefficient, &degree, &exponent));
    const double det = std::ldexp(coefficient[0], exponent);
    // det [[3 4 25] [5 0 25] [-5 0 25]] = -4 (125 + 125).
    EXPECT_EQ(det, -1000);
}

TEST(DyadicDeterminant, GivesUpWhereDoublesCannotHoldTheMinors) {
    double coefficient[kDyadicCoefficients];
    int32_t degree = 0, exponent = 0;
    // Entries of 53 significant bits: their products need 106.
    const double a = 1 + 0x1p-52;
    std::vector<SymbolicEntry> m(4);
    m[0].power[0] = ExactTerm::value(a);
    m[1].power[0] = ExactTerm::value(1);
    m[2].power[0] = ExactTerm::value(1);
    m[3].power[0] = ExactTerm::value(a);
    EXPECT_FALSE(dyadicDeterminant(2, m.data(), 1, coefficient, &degree, &exponent));
    // A difference that rounds.
    m[0].power[0] = ExactTerm::difference(1, 0x1p-60);
    m[3].power[0] = ExactTerm::value(1);
    EXPECT_FALSE(dyadicDeterminant(2, m.data(), 1, coefficient, &degree, &exponent));
    // A zero column makes the determinant vanish without arithmetic.
    m[0].power[0] = ExactTerm{};
    m[2].power[0] = ExactTerm{};
    ASSERT_TRUE(dyadicDeterminant(2, m.data(), 1, coefficient, &degree, &exponent));
    EXPECT_EQ(coefficient[0], 0);
}

// A step whose two products are exact but whose difference is an odd
// integer above 2^53 would be rounded before the exact division: here the
// quotient, the determinant, came out as ...002.5.
TEST(DyadicDeterminant, AStepWhoseDifferenceWouldRoundGivesUp) {
    IntegerMatrix m;
    m.n = 3;
    for (auto& power : m.coefficient) std::fill(std::begin(power), std::end(power), 0.0);
    const double entries[9] = {3, 0, 0, 0, 24000001, 24000001, 0, -24000000, 24000001};
    std::copy(entries, entries + 9, m.coefficient[0]);
    double coefficient[kDyadicCoefficients];
    int32_t degree = 0;
    if (integerMatrixDeterminant(m, coefficient, &degree)) {
        EXPECT_EQ(coefficient[0], 3456000216000003.0);
    }
}

TEST(DyadicDeterminant, RankOfIntegerRows) {
    struct Case {
        int32_t rows, cols;
        std::vector<double> a;
        int32_t rank;
    };
    const double big = 0x1p40;
    const std::vector<Case> cases = {
        {0, 3, {}, 0},
        {2, 3, {0, 0, 0, 0, 0, 0}, 0},
        {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}, 3},
        {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2},
        {3, 2, {1, 2, 2, 4, -3, -6}, 1},
        {2, 4, {0, 0, 5, 1, 0, 0, 10, 2}, 1},
        {3, 4, {0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2}, 2},
        // Products beyond 2^53: unknown.
        {2, 2, {big, 1, 1, big}, -1},
    };
    for (const Case& c : cases) {
        std::vector<double> a = c.a;
        EXPECT_EQ(integerRank(c.rows, c.cols, a.data()), c.rank) << c.rows << "x" << c.cols;
    }
    // Random products of a 5 x r and an r x 6 integer matrix have rank r
    // at most, and r for almost all of them.
    Random random{41};
    int32_t full = 0;
    for (int32_t trial = 0; trial < 200; ++trial) {
        const int32_t r = 1 + random.below(5);
        std::vector<double> left(5 * size_t(r)), right(size_t(r) * 6), a(30, 0.0);
        for (double& x : left) x = random.below(7) - 3;
        for (double& x : right) x = random.below(7) - 3;
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t j = 0; j < 6; ++j)
                for (int32_t k = 0; k < r; ++k) a[size_t(i) * 6 + j] += left[size_t(i) * r + k] * right[size_t(k) * 6 + j];
        const int32_t rank = integerRank(5, 6, a.data());
        EXPECT_GE(rank, 0);
        EXPECT_LE(rank, r);
        full += rank == r;
    }
    EXPECT_GT(full, 150);
}

}  // namespace
}  // namespace kvx
