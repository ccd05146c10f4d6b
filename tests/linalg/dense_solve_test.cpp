/*
 * Checks the dense LU-based solvers for real and complex systems, for right division, for
 * determinants and for bare LU factoring. All data is row-major. A complex matrix or right side is
 * stored as one array with the real block first and the imaginary block after it. Each check
 * either rebuilds the expected answer from a known X with a naive product and solves back to X, or
 * compares against a small hand-worked case. Every solver takes a caller-provided perm buffer of
 * length n for the pivot order.
 */
#include "lib/linalg/dense_solve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "linalg/linalg_test_util.h"

namespace kvx {
namespace {

using testing::Mat;

TEST(DenseSolve, LeftSolveMatchesProductForSeveralSizes) {
    for (int n : {1, 2, 3, 7, 20}) {
        Mat a = testing::randomMatrix(n, n, n);
        Mat x = testing::randomMatrix(n, 3, 100 + n);
        // B = A X is built first, so solving A X = B in place in b must give back x.
        Mat b = testing::naiveProduct(a, x, n, n, 3);
        std::vector<int32_t> perm(n);
        // A copy is passed so that a stays intact whatever the solver does to the matrix it is
        // given.
        Mat work = a;
        // Passes 3 right-hand columns, order n, and a final 0 for a real right side.
        solveLinearSystemReal(3, work.data(), b.data(), n, perm.data(), 0);
        EXPECT_LT(testing::maxAbsDiff(b, x), 1e-11) << n;
    }
}

TEST(DenseSolve, InverseFromIdentityRightSide) {
    Mat a = {4, 7, 2, 6};
    Mat inv = testing::identity(2);
    int32_t perm[2];
    Mat work = a;
    // With the identity as the right side, the solution is the inverse: det = 4*6 - 7*2 = 10, so
    // the inverse is [6 -7; -2 4] / 10.
    solveLinearSystemReal(2, work.data(), inv.data(), 2, perm, 0);
    // inv([4 7; 2 6]) = [0.6 -0.7; -0.2 0.4]
    Mat expect = {0.6, -0.7, -0.2, 0.4};
    EXPECT_LT(testing::maxAbsDiff(inv, expect), 1e-15);
}

TEST(DenseSolve, ComplexRightSideAgainstRealMatrix) {
    // [2 1; 1 3] x = [3+1i; 4+2i]: x = [1 + 0.2i; 1 + 0.6i]
    Mat a = {2, 1, 1, 3};
    // The right side [3+1i; 4+2i] is stored as the real parts 3, 4 followed by the imaginary parts
    // 1, 2. The final argument 1 below makes the solver read it that way.
    Mat b = {3, 4, 1, 2};  // real block, then imaginary block
    int32_t perm[2];
    solveLinearSystemReal(1, a.data(), b.data(), 2, perm, 1);
    // The real and imaginary blocks are solved separately: [2 1; 1 3] x = [3; 4] gives [1; 1], and
    // [1; 2] gives [(3 - 2)/5; (4 - 1)/5] = [0.2; 0.6].
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 1.0, 1e-15);
    EXPECT_NEAR(b[2], 0.2, 1e-15);
    EXPECT_NEAR(b[3], 0.6, 1e-15);
}

TEST(DenseSolve, ComplexLeftAndRightSolves) {
    const int n = 4, k = 2;
    Mat ar = testing::randomMatrix(n, n, 7), ai = testing::randomMatrix(n, n, 8);
    Mat xr = testing::randomMatrix(n, k, 9), xi = testing::randomMatrix(n, k, 10);
    auto A = testing::toComplex(ar.data(), ai.data(), n * n);
    auto X = testing::toComplex(xr.data(), xi.data(), n * k);
    auto B = testing::cProduct(A, X, n, n, k);
    Mat a(2 * n * n), b(2 * n * k);
    for (int e = 0; e < n * n; ++e) a[e] = A[e].real(), a[n * n + e] = A[e].imag();
    for (int e = 0; e < n * k; ++e) b[e] = B[e].real(), b[n * k + e] = B[e].imag();
    int32_t perm[n];
    // Both a and b use the split layout, with the real block first and the imaginary block second.
    // The solution replaces b.
    solveLinearSystemComplex(a.data(), b.data(), n, k, perm);
    auto got = testing::toComplex(b.data(), b.data() + n * k, n * k);
    EXPECT_LT(testing::maxAbsDiff(got, X), 1e-12);

    // Right division: Y A = C with Y k-by-n.
    Mat yr = testing::randomMatrix(k, n, 11), yi = testing::randomMatrix(k, n, 12);
    auto Y = testing::toComplex(yr.data(), yi.data(), k * n);
    auto C = testing::cProduct(Y, A, k, n, n);
    // a is refilled from A before the second solve, because the first call was handed a as working
    // storage.
    for (int e = 0; e < n * n; ++e) a[e] = A[e].real(), a[n * n + e] = A[e].imag();
    Mat c(2 * k * n);
    for (int e = 0; e < n * k; ++e) c[e] = C[e].real(), c[n * k + e] = C[e].imag();
    // Solves Y A = C for k rows of Y and writes Y over c in the same split layout.
    solveRightDivisionComplex(c.data(), a.data(), n, k, perm);
    got = testing::toComplex(c.data(), c.data() + n * k, n * k);
    EXPECT_LT(testing::maxAbsDiff(got, Y), 1e-12);
}

TEST(DenseSolve, RightDivisionReal) {
    // [1 2] / [1 2; 3 4] = [1 0]
    Mat b = {1, 2}, a = {1, 2, 3, 4};
    int32_t perm[2];
    // The argument order is: right side, order n, matrix, row count of the right side, perm. A
    // check by hand: [1 0] [1 2; 3 4] = [1 2].
    solveRightDivisionReal(b.data(), 2, a.data(), 1, perm);
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 0.0, 1e-15);
    const int n = 6, rows = 4;
    Mat A = testing::randomMatrix(n, n, 21), Y = testing::randomMatrix(rows, n, 22);
    Mat C = testing::naiveProduct(Y, A, rows, n, n);
    std::vector<int32_t> p(n);
    solveRightDivisionReal(C.data(), n, A.data(), rows, p.data());
    EXPECT_LT(testing::maxAbsDiff(C, Y), 1e-12);
}

TEST(DenseSolve, SingularSystemGivesNonFiniteWithoutReport) {
    Mat a = {1, 2, 2, 4}, b = {1, 1};
    int32_t perm[2];
    // Row 2 is twice row 1, so elimination meets a zero pivot. The test only asks that some entry
    // is non-finite.
    solveLinearSystemReal(1, a.data(), b.data(), 2, perm, 0);
    EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]));
}

TEST(DenseSolve, ZeroMultiplierDoesNotSpreadNaN) {
    // Column 0 pivots on row 1; row 0 has a zero multiplier and must not
    // receive Inf * 0 from the pivot row's infinite right side.
    Mat a = {0, 1, 1, 0};
    // The pivot row carries the infinite right side. Row 0's multiplier is 0, and 0 * Inf would be
    // NaN if it were formed.
    Mat b = {5, INFINITY};
    int32_t perm[2];
    solveLinearSystemReal(1, a.data(), b.data(), 2, perm, 0);
    // The system reads x1 = 5 and x0 = Inf, so the exact answer has no NaN.
    EXPECT_EQ(b[0], INFINITY);
    EXPECT_EQ(b[1], 5.0);
}

TEST(DenseSolve, Determinants) {
    struct Case {
        int n;
        Mat a;
        double det;
    } cases[] = {
        {0, {}, 1.0},
        {2, {0, 1, 1, 0}, -1.0},
        {2, {1, 2, 3, 4}, -2.0},
        {3, {2, 0, 0, 0, 3, 0, 0, 0, 4}, 24.0},
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.0},
        {3, {1, 2, 3, 2, 4, 6, 1, 1, 1}, 0.0},  // zero pivot after elimination
    };
    for (auto& c : cases) {
        // perm gets n + 1 slots, so even the n = 0 case passes a valid pointer. d starts at 99 so
        // that a value left unwritten would be caught.
        std::vector<int32_t> perm(c.n + 1);
        double d = 99;
        computeDeterminantReal(c.n, c.a.data(), &d, perm.data());
        EXPECT_NEAR(d, c.det, 1e-12) << c.n;
    }
    // det([1+1i 2; 3 4i]) = (1+1i)(4i) - 6 = -10 + 4i
    Mat re = {1, 2, 3, 0}, im = {1, 0, 0, 4};
    // dr and di receive the real and imaginary parts of the determinant, computed from split real
    // and imaginary inputs.
    double dr, di;
    int32_t perm[2];
    computeDeterminantComplex(2, re.data(), im.data(), &dr, &di, perm);
    EXPECT_NEAR(dr, -10.0, 1e-14);
    EXPECT_NEAR(di, 4.0, 1e-14);
}

TEST(DenseSolve, FactorLUReproducesPermutedMatrix) {
    for (auto [m, n] : {std::pair{4, 4}, {5, 3}, {3, 5}}) {
        Mat a = testing::randomMatrix(m, n, m * 10 + n);
        Mat f = a;
        std::vector<int32_t> perm(m);
        // After the call, f holds the multipliers of L below the diagonal and U on and above it.
        // perm[i] is the original row now in position i.
        factorLUReal(f.data(), m, n, perm.data());
        int k = std::min(m, n);
        Mat L(m * k, 0.0), U(k * n, 0.0);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < k; ++j) L[i * k + j] = i == j ? 1.0 : (j < i ? f[i * n + j] : 0.0);
        for (int i = 0; i < k; ++i)
            for (int j = i; j < n; ++j) U[i * n + j] = f[i * n + j];
        Mat lu = testing::naiveProduct(L, U, m, k, n);
        Mat pa(m * n);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) pa[i * n + j] = a[perm[i] * n + j];
        EXPECT_LT(testing::maxAbsDiff(lu, pa), 1e-14) << m << "x" << n;
    }
}

TEST(DenseSolve, FactorLUTiesAndZeroColumn) {
    Mat a = {1, 2, -1, 3};
    int32_t perm[2];
    factorLUReal(a.data(), 2, 2, perm);
    // The pivot search keeps the first row when magnitudes are equal, here |1| against |-1|.
    EXPECT_EQ(perm[0], 0);  // |1| = |-1|: the first row stays
    Mat z = {0, 1, 0, 2};
    // With an all-zero first column no multiplier is formed, so there is no 0/0. The matrix comes
    // back exactly as given.
    factorLUReal(z.data(), 2, 2, perm);
    EXPECT_EQ(perm[0], 0);
    EXPECT_EQ(z, (Mat{0, 1, 0, 2}));
}

}  // namespace
}  // namespace kvx
