/*
 * Checks the Schur kernels by rebuilding the input from their factors. Real Schur must give a
 * quasi-triangular T and an orthogonal Z with Z T Z' = A. The 2-by-2 cases show when a block is
 * split and how a kept pair is made complex triangular. Complex Schur must give a triangular T and
 * a unitary U. Hessenberg reduction must leave exact zeros, and balancing must scale by powers of
 * two. The kernels overwrite their input matrix in place, so each test copies the input first.
 */
#include "lib/linalg/schur.h"

#include <gtest/gtest.h>

#include <cmath>

#include "linalg/linalg_test_util.h"

namespace kvx {
namespace {

using testing::CMat;
using testing::Mat;

// Forms Z T Z' with an explicit transpose, which is the inverse of Z only if Z is orthogonal, and
// returns the largest entrywise gap from a.
double realSchurResidual(const Mat& a, const Mat& t, const Mat& z, int n) {
    Mat zt(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) zt[j * n + i] = z[i * n + j];
    Mat back = testing::naiveProduct(testing::naiveProduct(z, t, n, n, n), zt, n, n, n);
    return testing::maxAbsDiff(back, a);
}

TEST(Schur, RealFormReproducesMatrix) {
    for (int n : {1, 2, 3, 5, 8, 15}) {
        Mat a = testing::randomMatrix(n, n, 40 + n);
        Mat t = a, z(n * n);
        std::vector<double> work(n + 1);
        bool pair = false;
        // t is overwritten in place with the quasi-triangular factor, and z receives the
        // orthogonal factor.
        ASSERT_TRUE(computeRealSchur(work.data(), n, t.data(), z.data(), &pair)) << n;
        EXPECT_LT(realSchurResidual(a, t, z, n), 1e-12) << n;
        // Quasi-triangular: nothing below the subdiagonal, and no two
        // consecutive subdiagonal entries.
        for (int i = 2; i < n; ++i)
            for (int j = 0; j + 1 < i; ++j) EXPECT_EQ(t[i * n + j], 0.0);
        // No two consecutive subdiagonal entries may both be nonzero, so 2-by-2 blocks never
        // overlap.
        for (int i = 2; i < n; ++i) EXPECT_FALSE(t[i * n + i - 1] != 0.0 && t[(i - 1) * n + i - 2] != 0.0);
    }
}

TEST(Schur, RealBlockWithRealEigenvaluesIsSplit) {
    Mat t = {1, 2, 3, 4}, z(4);
    double work[2];
    // pair starts true, so the test can see the kernel clear it.
    bool pair = true;
    ASSERT_TRUE(computeRealSchur(work, 2, t.data(), z.data(), &pair));
    EXPECT_FALSE(pair);
    EXPECT_EQ(t[2], 0.0);
    // Trace 5 and determinant -2 give the eigenvalues (5 ± sqrt(25 + 8)) / 2.
    EXPECT_NEAR(t[0], (5 - std::sqrt(33.0)) / 2, 1e-14);
    EXPECT_NEAR(t[3], (5 + std::sqrt(33.0)) / 2, 1e-14);
}

TEST(Schur, RotationKeepsPairAndConversionMakesItTriangular) {
    Mat t = {0, 1, -1, 0}, z(4), ti(4), zi(4);
    double work[2];
    bool pair = false;
    // The eigenvalues ±i cannot be split into real ones, so the 2-by-2 block is kept and pair is
    // set.
    ASSERT_TRUE(computeRealSchur(work, 2, t.data(), z.data(), &pair));
    EXPECT_TRUE(pair);
    // The imaginary parts go into the separate arrays zi and ti, next to the real t and z that are
    // updated in place.
    convertRealSchurToComplex(zi.data(), t.data(), ti.data(), z.data(), 2);
    auto T = testing::toComplex(t.data(), ti.data(), 4);
    auto Z = testing::toComplex(z.data(), zi.data(), 4);
    EXPECT_EQ(T[2], testing::Cd(0.0));
    EXPECT_NEAR(T[0].imag(), 1.0, 1e-15);
    EXPECT_NEAR(T[3].imag(), -1.0, 1e-15);
    auto back = testing::cProduct(testing::cProduct(Z, T, 2, 2, 2), testing::cAdjoint(Z, 2), 2, 2, 2);
    auto A = testing::toComplex(Mat{0, 1, -1, 0}.data(), nullptr, 4);
    EXPECT_LT(testing::maxAbsDiff(back, A), 1e-15);
}

TEST(Schur, ComplexFormIsTriangularAndReproducesMatrix) {
    for (int n : {1, 2, 3, 6, 12}) {
        Mat re = testing::randomMatrix(n, n, 70 + n), im = testing::randomMatrix(n, n, 90 + n);
        if (n == 6) std::fill(im.begin(), im.end(), 0.0);  // real input through the complex kernel
        // A is captured before the call, because computeComplexSchur overwrites re and im with T.
        auto A = testing::toComplex(re.data(), im.data(), n * n);
        Mat ur(n * n), ui(n * n), work(2 * n);
        ASSERT_TRUE(computeComplexSchur(work.data(), re.data(), im.data(), n, ur.data(), ui.data())) << n;
        auto T = testing::toComplex(re.data(), im.data(), n * n);
        auto U = testing::toComplex(ur.data(), ui.data(), n * n);
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j) EXPECT_LT(std::abs(T[i * n + j]), 1e-13) << n;
        auto back = testing::cProduct(testing::cProduct(U, T, n, n, n), testing::cAdjoint(U, n), n, n, n);
        EXPECT_LT(testing::maxAbsDiff(back, A), 1e-12) << n;
        // U U^H must be the identity, so U is unitary and U^H is its inverse.
        auto uu = testing::cProduct(U, testing::cAdjoint(U, n), n, n, n);
        auto I = testing::toComplex(testing::identity(n).data(), nullptr, n * n);
        EXPECT_LT(testing::maxAbsDiff(uu, I), 1e-13) << n;
    }
}

TEST(Schur, HessenbergReductionIsSimilarWithExactZeros) {
    const int n = 6;
    Mat a = testing::randomMatrix(n, n, 5), h = a, q(n * n), work(n);
    // h is reduced in place, and q receives the accumulated similarity, so that q h q' = a.
    hessenbergHouseholderReal(n, h.data(), q.data(), work.data());
    for (int i = 2; i < n; ++i)
        for (int j = 0; j + 1 < i; ++j) EXPECT_EQ(h[i * n + j], 0.0);
    EXPECT_LT(realSchurResidual(a, h, q, n), 1e-13);
}

TEST(Schur, BalancingScalesByPowersOfTwoAndSkipsZeroRows) {
    Mat a = {1, 1024, 0, 1.0 / 1024, 1, 0, 0, 0, 0};  // row 2 and column 2 zero
    double scale[3];
    // The null second argument is accepted, and scale receives one factor per row.
    balanceMatrix(3, a.data(), nullptr, scale);
    EXPECT_EQ(scale[2], 1.0);
    for (double s : scale) {
        int e;
        // frexp returns exactly 0.5 only when its argument is a power of two.
        EXPECT_EQ(std::frexp(s, &e), 0.5);  // a power of 2
    }
    // B = T^-1 A T with T = diag(scale).
    Mat orig = {1, 1024, 0, 1.0 / 1024, 1, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(a[i * 3 + j], orig[i * 3 + j] * scale[j] / scale[i]);
    // The large entry (0,1) is scaled down, which means scale[1] < scale[0].
    EXPECT_LT(std::fabs(a[1]), 1024.0);
}

}  // namespace
}  // namespace kvx
