#include "lib/linalg/eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "lib/linalg/schur.h"
#include "linalg/linalg_test_util.h"

namespace kvx {
namespace {

using testing::Cd;
using testing::Mat;

TEST(Jacobi, RandomSymmetricMatricesGiveEigenpairs) {
    for (int n : {1, 2, 3, 6, 10}) {
        Mat a = testing::randomMatrix(n, n, 90 + n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
        Mat work = a, d(n), v(n * n), scratch(2 * n);
        computeSymmetricEigenJacobi(n, work.data(), d.data(), v.data(), scratch.data());
        // A V = V D and V^T V = I.
        Mat av = testing::naiveProduct(a, v, n, n, n);
        double res = 0.0, orth = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                res = std::max(res, std::fabs(av[i * n + j] - v[i * n + j] * d[j]));
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += v[k * n + i] * v[k * n + j];
                orth = std::max(orth, std::fabs(s - (i == j)));
            }
        EXPECT_LT(res, 1e-13) << n;
        EXPECT_LT(orth, 1e-13) << n;
        // Without vectors: the same values; the diagonal and lower triangle
        // of a are left alone.
        Mat a2 = a, d2(n);
        computeSymmetricEigenJacobi(n, a2.data(), d2.data(), nullptr, scratch.data());
        EXPECT_EQ(d2, d) << n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) EXPECT_EQ(a2[i * n + j], a[i * n + j]);
    }
}

TEST(Jacobi, ReadsOnlyTheUpperTriangleAndKeepsSweepOrder) {
    // [2 1; 1 2] with garbage below the diagonal: 1 and 3, in the order the
    // rotation leaves them on the diagonal.
    Mat a = {2, 1, 99, 2}, d(2), v(4), work(4);
    computeSymmetricEigenJacobi(2, a.data(), d.data(), v.data(), work.data());
    EXPECT_NEAR(d[0], 1.0, 1e-15);
    EXPECT_NEAR(d[1], 3.0, 1e-15);
    EXPECT_NEAR(std::fabs(v[0]), std::sqrt(0.5), 1e-15);
}

// Eigenvalues of a general real matrix through both kernels.
bool hessenbergEigenvalues(Mat a, int n, Mat* wr, Mat* wi) {
    std::vector<int32_t> perm(n, -1);
    reduceToHessenberg(n, a.data(), perm.data());
    wr->assign(n, 0.0);
    wi->assign(n, 0.0);
    return computeHessenbergEigenvalues(wr->data(), wi->data(), 0x1p-52, n, a.data());
}

TEST(HessenbergQr, TwoByTwoInDeflationOrder) {
    Mat wr, wi;
    ASSERT_TRUE(hessenbergEigenvalues({1, 2, 3, 4}, 2, &wr, &wi));
    EXPECT_NEAR(wr[0], (5 - std::sqrt(33.0)) / 2, 1e-15);
    EXPECT_NEAR(wr[1], (5 + std::sqrt(33.0)) / 2, 1e-15);
    EXPECT_EQ(wi, Mat({0, 0}));
    // A complex pair: the positive imaginary part first.
    ASSERT_TRUE(hessenbergEigenvalues({0, 1, -1, 0}, 2, &wr, &wi));
    EXPECT_EQ(wr, Mat({0, 0}));
    EXPECT_EQ(wi, Mat({1, -1}));
}

TEST(HessenbergQr, RandomMatricesMatchTheSchurForm) {
    for (int n : {3, 5, 8, 13}) {
        const Mat a = testing::randomMatrix(n, n, 300 + n);
        Mat wr, wi;
        ASSERT_TRUE(hessenbergEigenvalues(a, n, &wr, &wi)) << n;
        Mat t = a, work(n);
        bool pair = false;
        ASSERT_TRUE(computeRealSchur(work.data(), n, t.data(), nullptr, &pair));
        Mat ti(n * n, 0.0);
        convertRealSchurToComplex(nullptr, t.data(), ti.data(), nullptr, n);
        std::vector<Cd> got, want;
        for (int i = 0; i < n; ++i) {
            got.emplace_back(wr[i], wi[i]);
            want.emplace_back(t[i * n + i], ti[i * n + i]);
        }
        // Each eigenvalue matches a distinct one of the Schur form.
        for (const Cd& g : got) {
            auto nearest = std::min_element(want.begin(), want.end(),
                                            [&](Cd x, Cd y) { return std::abs(x - g) < std::abs(y - g); });
            EXPECT_LT(std::abs(*nearest - g), 1e-12) << n;
            want.erase(nearest);
        }
        // Pairs come positive imaginary part first.
        for (int i = 0; i + 1 < n; ++i) {
            if (wi[i] != 0.0 && wi[i] == -wi[i + 1]) {
                EXPECT_GT(wi[i], 0.0);
            }
        }
    }
}

TEST(HessenbergQr, ZeroMatrixAndAnExhaustedBudget) {
    // Entries below the subdiagonal are ignored: a zero Hessenberg part gives
    // zeros at once.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Mat h = {0, 0, 0, 0, 0, 0, nan, 0, 0}, wr(3, 5.0), wi(3, 5.0);
    EXPECT_TRUE(computeHessenbergEigenvalues(wr.data(), wi.data(), 0x1p-52, 3, h.data()));
    EXPECT_EQ(wr, Mat({0, 0, 0}));
    EXPECT_EQ(wi, Mat({0, 0, 0}));
    // A NaN subdiagonal never splits off: the budget runs out.
    Mat bad = {1, 2, 3, nan, 4, 5, 0, 6, 7};
    EXPECT_FALSE(computeHessenbergEigenvalues(wr.data(), wi.data(), 0x1p-52, 3, bad.data()));
}

TEST(HessenbergReduction, PivotsOnTheLargestEntry) {
    // Column 0 below the diagonal: rows 1, 2, 3 hold 1, -5, 5; the first
    // largest (row 2) is the pivot of step 1.
    Mat a = {1, 2, 3, 4, 1, 0, 0, 0, -5, 1, 0, 0, 5, 0, 1, 0};
    std::vector<int32_t> perm(4, -1);
    reduceToHessenberg(4, a.data(), perm.data());
    EXPECT_EQ(perm[1], 2);
    EXPECT_EQ(a[1 * 4 + 0], -5.0);
    EXPECT_EQ(a[2 * 4 + 0], -0.2);  // multiplier 1 / -5
    EXPECT_EQ(a[3 * 4 + 0], -1.0);  // multiplier 5 / -5
}

}  // namespace
}  // namespace kvx
