// Determinants with a few rows of doubles beside rows of integers, by
// Laplace expansion along the double rows: the estimate must lie within
// its bound of the exact determinant (big integers), and so decide the
// sign whenever the bound allows, in random matrices made nearly or
// exactly singular, also when the double rows given are off by a stated
// relative error; the cross products likewise, component by component.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/numerics/big_determinant.h"
#include "lib/numerics/split_determinant.h"

namespace kvx {
namespace {

struct Random {
    uint64_t state;
    uint64_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 11;
    }
    int32_t below(int32_t k) { return int32_t(next() % uint64_t(k)); }
    double unit() { return double(next()) * 0x1p-53; }
};

// The exact determinant of the n x n row-major doubles, as a sign and a
// double within 2^-52 of it relatively.
void exactDeterminant(int32_t n, const std::vector<double>& a, int32_t* sign, double* value) {
    std::vector<SymbolicEntry> m(a.size());
    for (size_t i = 0; i < a.size(); ++i) m[i].power[0] = ExactTerm::value(a[i]);
    BigCoefficients big;
    ASSERT_TRUE(bigDeterminant(n, m.data(), 1, &big));
    *sign = big.sign[0];
    *value = std::ldexp(big.mantissa[0], int32_t(big.exponent[0]));  // the mantissa carries the sign
}

// value within bound of the exact determinant (itself known to 2^-52),
// and the sign certain when |value| > bound.
void expectHolds(double value, double bound, int32_t sign, double exact, const char* what, int32_t trial) {
    EXPECT_LE(std::fabs(value - exact), bound + std::fabs(exact) * 0x1p-51) << what << " trial " << trial;
    if (std::fabs(value) > bound) {
        EXPECT_EQ(value > 0 ? 1 : -1, sign) << what << " trial " << trial;
    }
}

// r double rows (53-bit mantissas near 1, the last one a rounded mix of
// the others and of integer rows, so nearly singular) and s integer rows.
void makeRows(Random& random, int32_t d, int32_t r, int32_t s, std::vector<double>* doubles,
              std::vector<double>* integers) {
    integers->assign(size_t(s) * d, 0);
    for (double& x : *integers) x = random.below(5) - 2;
    doubles->assign(size_t(r) * d, 0);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t c = 0; c < d; ++c) (*doubles)[size_t(i) * d + c] = (random.unit() - 0.5) * (1 + 27 * (i == c));
    if (r >= 2 && random.below(2) == 0) {
        const double u = random.unit(), v = s > 0 ? random.below(3) - 1 : 0;
        for (int32_t c = 0; c < d; ++c)
            (*doubles)[size_t(r - 1) * d + c] =
                u * (*doubles)[c] + (1 - u) * (*doubles)[size_t(d) + c] + (s > 0 ? v * (*integers)[c] : 0);
    }
}

// The rows as given to the kernel: every second trial off by up to 2^-40
// relatively (*entryError says so), the others exact. The bounds must
// still hold the exact values of the rows before that error.
std::vector<double> givenRows(Random& random, int32_t trial, const std::vector<double>& rows, double* entryError) {
    *entryError = trial % 2 ? 0x1p-40 : 0;
    std::vector<double> given = rows;
    for (double& x : given) x *= 1 + *entryError * (2 * random.unit() - 1);
    return given;
}

TEST(SplitDeterminant, EstimatesHoldTheExactDeterminant) {
    Random random{3};
    SplitDeterminant split;
    int32_t decided = 0, zeros = 0;
    for (int32_t trial = 0; trial < 800; ++trial) {
        const int32_t d = 1 + trial % SplitDeterminant::kMaxOrder, r = random.below(d + 1), s = d - r;
        std::vector<double> doubles, integers;
        makeRows(random, d, r, s, &doubles, &integers);
        double entryError = 0;
        const std::vector<double> given = givenRows(random, trial, doubles, &entryError);
        ASSERT_TRUE(split.setIntegerRows(d, integers.data(), s));
        double value = 0, bound = 0;
        ASSERT_TRUE(split.determinant(given.data(), r, entryError, &value, &bound));
        std::vector<double> all = doubles;
        all.insert(all.end(), integers.begin(), integers.end());
        int32_t sign = 0;
        double exact = 0;
        exactDeterminant(d, all, &sign, &exact);
        expectHolds(value, bound, sign, exact, "determinant", trial);
        decided += std::fabs(value) > bound;
        zeros += sign == 0;
    }
    // Most signs are settled by the estimate; exact zeros (dependent
    // integer rows) never are.
    EXPECT_GT(decided, 400);
    EXPECT_GT(zeros, 10);
}

TEST(SplitDeterminant, CrossProductsHoldEveryExactComponent) {
    Random random{5};
    SplitDeterminant split;
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t d = 2 + trial % (SplitDeterminant::kMaxOrder - 1), r = random.below(d), s = d - 1 - r;
        std::vector<double> doubles, integers;
        makeRows(random, d, r, s, &doubles, &integers);
        double entryError = 0;
        const std::vector<double> given = givenRows(random, trial, doubles, &entryError);
        ASSERT_TRUE(split.setIntegerRows(d, integers.data(), s));
        std::vector<double> cross(static_cast<size_t>(d), 0.0), bound(static_cast<size_t>(d), 0.0);
        ASSERT_TRUE(split.crossProduct(given.data(), r, entryError, cross.data(), bound.data()));
        for (int32_t c = 0; c < d; ++c) {
            std::vector<double> all = doubles;
            all.insert(all.end(), integers.begin(), integers.end());
            for (int32_t k = 0; k < d; ++k) all.push_back(k == c ? 1 : 0);
            int32_t sign = 0;
            double exact = 0;
            exactDeterminant(d, all, &sign, &exact);
            expectHolds(cross[c], bound[c], sign, exact, "cross", trial);
        }
    }
}

TEST(SplitDeterminant, RefusesWhatItCannotBound) {
    SplitDeterminant split;
    const double integers[4] = {1, 2, 3, 4};
    const double large[4] = {0x1p27, 1, 1, 0x1p27};
    EXPECT_TRUE(split.setIntegerRows(2, integers, 2));
    // Minors of the integer rows beyond 2^53.
    EXPECT_FALSE(split.setIntegerRows(2, large, 2));
    ASSERT_TRUE(split.setIntegerRows(2, integers, 1));
    double value = 0, bound = 0;
    for (double bad : {HUGE_VAL, std::nan(""), 0x1p-200}) {
        const double rows[2] = {1, bad};
        EXPECT_FALSE(split.determinant(rows, 1, 0, &value, &bound)) << bad;
    }
    // The row counts must add up to the order.
    const double rows[4] = {1, 2, 3, 4};
    EXPECT_FALSE(split.determinant(rows, 2, 0, &value, &bound));
    EXPECT_FALSE(split.determinant(rows, 1, -1, &value, &bound));
    const double row[2] = {0.5, -0.25};
    ASSERT_TRUE(split.determinant(row, 1, 0, &value, &bound));
    EXPECT_EQ(value, 0.5 * 2 - (-0.25) * 1);
    EXPECT_LE(bound, 1e-14);
}

}  // namespace
}  // namespace kvx
