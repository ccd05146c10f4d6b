/*
 * Checks the dense matrix-function kernels against closed forms, naive loops and round trips: the
 * real and complex exponential, a scalar raised to a matrix power, the Schur-based square root and
 * logarithm helpers, the blocked product and the magic-square filler. The complex kernels use a
 * split layout in which one buffer holds all n*n real parts followed by all n*n imaginary parts,
 * so entry (i, j) has its real part at i*n + j and its imaginary part at n*n + i*n + j. Each
 * kernel writes into caller-owned output and work buffers sized by the test.
 */
#include "lib/linalg/matrix_functions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/magic.h"
#include "lib/linalg/matrix_product.h"
#include "lib/linalg/schur.h"
#include "linalg/linalg_test_util.h"

namespace kvx {
namespace {

using testing::Cd;
using testing::CMat;
using testing::Mat;

// Takes a by value, so the caller's matrix stays unchanged whatever the kernel does with the
// pointer it is given; the work buffer holds n*(2n+1) doubles.
Mat expmReal(Mat a, int n) {
    Mat r(n * n), work(n * (2 * n + 1));
    computeExpmReal(n, a.data(), r.data(), work.data());
    return r;
}

TEST(MatrixFunctions, ExpmOfZeroNilpotentAndDiagonal) {
    // Compared with EXPECT_EQ, so the exponential of the zero matrix must be the identity exactly,
    // with no rounding.
    EXPECT_EQ(expmReal(Mat(9, 0.0), 3), testing::identity(3));
    Mat e = expmReal({0, 1, 0, 0}, 2);
    // [0 1; 0 0] squares to zero, so the series stops at I + N, which gives [1 1; 0 1].
    EXPECT_LT(testing::maxAbsDiff(e, Mat{1, 1, 0, 1}), 1e-15);
    // Strictly upper 3-by-3: exp = I + N + N^2/2.
    e = expmReal({0, 1, 2, 0, 0, 3, 0, 0, 0}, 3);
    // Here N^2 has a single nonzero, (0,2) = 1*3 = 3, so exp(0,2) = 2 + 3/2 = 3.5.
    EXPECT_LT(testing::maxAbsDiff(e, Mat{1, 1, 3.5, 0, 1, 3, 0, 0, 1}), 1e-14);
    e = expmReal({1, 0, 0, -2}, 2);
    EXPECT_NEAR(e[0], std::exp(1.0), 1e-14);
    EXPECT_NEAR(e[3], std::exp(-2.0), 1e-15);
    // e^20 is about 4.85e8, so the check is relative: an absolute tolerance would be meaningless
    // at that size.
    e = expmReal({20, 0, 0, 0}, 2);  // needs many squarings
    EXPECT_NEAR(e[0] / std::exp(20.0), 1.0, 1e-12);
}

TEST(MatrixFunctions, ExpmOfRotationGenerator) {
    // exp([0 t; -t 0]) = [cos t sin t; -sin t cos t]
    double t = 2.5;
    Mat e = expmReal({0, t, -t, 0}, 2);
    EXPECT_LT(testing::maxAbsDiff(e, Mat{std::cos(t), std::sin(t), -std::sin(t), std::cos(t)}), 1e-14);
    // Complex: exp(i t I) = e^{it} I
    Mat a = {t, 0, 0, t}, c(8, 0.0), r(8), work(2 * (4 * 2 + 2));
    for (int i = 0; i < 4; ++i) c[4 + i] = a[i];  // purely imaginary
    computeExpmComplex(2, c.data(), r.data(), work.data());
    // r[0] and r[4] are the real and imaginary parts of entry (0,0), and r[1] is the real part of
    // entry (0,1), which must stay zero.
    EXPECT_NEAR(r[0], std::cos(t), 1e-14);
    EXPECT_NEAR(r[4], std::sin(t), 1e-14);
    EXPECT_NEAR(r[1], 0.0, 1e-15);
}

// The norm alone decides the squarings: 2^31 and more for t = 2e9 (the
// rotation was [0.8316 0.5553; -0.5553 0.8316] when they stopped at 2^30).
TEST(MatrixFunctions, ExpmOfLargeNormsScalesAsFarAsNeeded) {
    for (double t : {2e9, 3.5e10, 1e12}) {
        // The relative accuracy is about t times the rounding unit.
        const double tol = std::max(1e-14, t * 1e-15);
        Mat e = expmReal({0, t, -t, 0}, 2);
        EXPECT_LT(testing::maxAbsDiff(e, Mat{std::cos(t), std::sin(t), -std::sin(t), std::cos(t)}), tol) << t;
        Mat c = {0, 0, 0, 0, t, 0, 0, t}, r(8), work(2 * (4 * 2 + 2));
        computeExpmComplex(2, c.data(), r.data(), work.data());
        EXPECT_NEAR(r[0], std::cos(t), tol) << t;
        EXPECT_NEAR(r[4], std::sin(t), tol) << t;
    }
    // Norms up to the largest double take up to 1025 squarings: a decay
    // underflows to 0 and a growth overflows to Inf.
    Mat e = expmReal({-1.7e308, 0, 0, -1e300}, 2);
    EXPECT_EQ(e, Mat(4, 0.0));
    e = expmReal({-1e10, 0, 0, 1e3}, 2);
    EXPECT_EQ(e[0], 0.0);
    // e^-1e10 underflows to 0, and e^1000 is beyond the largest double, so it must come out as Inf
    // rather than NaN.
    EXPECT_EQ(e[3], INFINITY);
}

TEST(MatrixFunctions, ScalarToMatrixPower) {
    Mat a = {1, 0, 0, 1}, r(4), work(2 * 5);
    raiseRealToMatrixPower(r.data(), work.data(), 2.0, a.data(), 2);
    EXPECT_LT(testing::maxAbsDiff(r, Mat{2, 0, 0, 2}), 1e-14);
    // (-1)^I = -I through the complex kernel.
    Mat c = {1, 0, 0, 1, 0, 0, 0, 0}, rc(8), wc(2 * 10);
    // The base -1 + 0i raised to the identity gives -I; rc[0] is the real part of (0,0) and rc[4]
    // is its imaginary part.
    raiseComplexToMatrixPower(c.data(), 2, rc.data(), wc.data(), -1.0, 0.0);
    EXPECT_NEAR(rc[0], -1.0, 1e-14);
    EXPECT_NEAR(rc[4], 0.0, 1e-14);
}

// Complex Schur pair of a real or complex matrix.
struct SchurPair {
    // Each holds 2n*n doubles in the split layout.
    Mat t, u;  // split complex
    int n;
};
// Copies re and, when im is empty, zeros into t; computeComplexSchur then overwrites t in place
// with the triangular factor and fills u. A failure is only recorded, and the helper still
// returns.
SchurPair schurOf(const Mat& re, const Mat& im, int n) {
    SchurPair p{Mat(2 * n * n), Mat(2 * n * n), n};
    for (int e = 0; e < n * n; ++e) p.t[e] = re[e], p.t[n * n + e] = im.empty() ? 0.0 : im[e];
    Mat work(2 * n);
    EXPECT_TRUE(computeComplexSchur(work.data(), p.t.data(), p.t.data() + n * n, n, p.u.data(), p.u.data() + n * n));
    return p;
}

// a is already triangular with distinct eigenvalues 4, 9 and 16, so the diagonal of f gets their
// principal roots, and the call must complete f so that its real block squares back to a itself,
// not to T.
TEST(MatrixFunctions, ParlettSquareRootOfDistinctEigenvalues) {
    const int n = 3;
    Mat a = {4, 1, 0, 0, 9, 2, 0, 0, 16};
    SchurPair p = schurOf(a, {}, n);
    Mat f(2 * n * n, 0.0);
    for (int k = 0; k < n; ++k)
        principalSqrt(p.t[k * n + k], p.t[n * n + k * n + k], &f[k * n + k], &f[n * n + k * n + k]);
    bool flag = true;
    double est = 0;
    computeSchurEigenvectors(p.t.data(), p.t.data() + n * n, p.u.data(), p.u.data() + n * n, n, f.data(),
                             f.data() + n * n, &flag, &est);
    // Distinct eigenvalues must leave the flag cleared, even though it starts out true.
    EXPECT_FALSE(flag);
    Mat x(f.begin(), f.begin() + n * n);
    EXPECT_LT(testing::maxAbsDiff(testing::naiveProduct(x, x, n, n, n), a), 1e-12);
    EXPECT_GE(est, 0x1p-52);
    EXPECT_LE(est, 1.0);
}

// The identity has the eigenvalue 1 twice; the flag pointer may be null, and only the estimate is
// checked, which must reach its ceiling of 1.
TEST(MatrixFunctions, ParlettEstimateFlagsCoincidingEigenvalues) {
    const int n = 2;
    SchurPair p = schurOf({1, 0, 0, 1}, {}, n);
    Mat f = {1, 0, 0, 1, 0, 0, 0, 0};
    double est = 0;
    computeSchurEigenvectors(p.t.data(), p.t.data() + 4, p.u.data(), p.u.data() + 4, n, f.data(), f.data() + 4,
                             nullptr, &est);
    EXPECT_EQ(est, 1.0);
}

TEST(MatrixFunctions, TriangularSquareRootHandlesJordanBlock) {
    // sqrt([1 1; 0 1]) = [1 0.5; 0 1]
    Mat tr = {1, 1, 0, 1}, ti(4, 0.0), fr(4), fi(4);
    // The off-diagonal entry x of the root solves 1*x + x*1 = 1, so x = 0.5.
    sqrtUpperTriangular(tr.data(), ti.data(), 2, fr.data(), fi.data());
    EXPECT_LT(testing::maxAbsDiff(fr, Mat{1, 0.5, 0, 1}), 1e-15);
    // sqrt(-4) = 2i
    Mat r1 = {-4}, i1 = {0}, o1(1), o2(1);
    sqrtUpperTriangular(r1.data(), i1.data(), 1, o1.data(), o2.data());
    // The results are checked exactly: the real part must be 0 and the imaginary part 2.
    EXPECT_EQ(o1[0], 0.0);
    EXPECT_EQ(o2[0], 2.0);
}

TEST(MatrixFunctions, TriangularLogarithm) {
    // log([1 1; 0 1]) = [0 1; 0 0]; log of diag(e, e^2) = diag(1, 2).
    Mat tr = {1, 1, 0, 1}, ti(4, 0.0), fr(4), fi(4), work(16);
    logUpperTriangular(tr.data(), ti.data(), 2, fr.data(), fi.data(), work.data());
    EXPECT_LT(testing::maxAbsDiff(fr, Mat{0, 1, 0, 0}), 1e-14);
    // The diagonal gives the logarithms directly, but the off-diagonal entry 3 has no simple
    // closed form, so it is checked through the exponential below.
    tr = {std::exp(1.0), 3, 0, std::exp(2.0)};
    logUpperTriangular(tr.data(), ti.data(), 2, fr.data(), fi.data(), work.data());
    EXPECT_NEAR(fr[0], 1.0, 1e-14);
    EXPECT_NEAR(fr[3], 2.0, 1e-14);
    // Check the off-diagonal entry through exp: exp(L) must give back T.
    Mat l = {fr[0], fr[1], fr[2], fr[3]};
    Mat back = expmReal(l, 2);
    EXPECT_LT(testing::maxAbsDiff(back, tr), 1e-12);
    // log(-1) = i*pi
    Mat r1 = {-1}, i1 = {0}, o1(1), o2(1), w1(4);
    logUpperTriangular(r1.data(), i1.data(), 1, o1.data(), o2.data(), w1.data());
    EXPECT_NEAR(o1[0], 0.0, 1e-15);
    // Only the magnitude is checked, so either sign of pi passes.
    EXPECT_NEAR(std::fabs(o2[0]), M_PI, 1e-14);
    // A zero eigenvalue: not finite.
    tr = {0, 1, 0, 1};
    logUpperTriangular(tr.data(), ti.data(), 2, fr.data(), fi.data(), work.data());
    EXPECT_FALSE(std::isfinite(fr[0]));
}

TEST(MatrixProduct, BlockedProductEqualsNaiveLoopExactly) {
    // The sizes include n = 0, where every output must become 0, and sizes just past powers of
    // two, such as 513, to cross block edges.
    for (auto [r, n, s] : {std::tuple{1, 1, 1}, {3, 5, 2}, {37, 300, 41}, {64, 513, 530}, {5, 0, 4}}) {
        Mat a = testing::randomMatrix(r, n, r), b = testing::randomMatrix(n, s, s);
        // c is prefilled with 42 so that any entry the kernel fails to write shows up in the
        // comparison.
        Mat c(size_t(r) * s, 42.0);
        multiplyReal(c.data(), a.data(), b.data(), r, n, s);
        // The comparison is exact, so the blocked kernel must add the products in the same k order
        // as naiveProduct.
        EXPECT_EQ(c, testing::naiveProduct(a, b, r, n, s)) << r << " " << n << " " << s;
    }
    // Complex times complex and real times complex.
    Mat ar = {1, 2}, ai = {1, -1}, br = {3, 4}, bi = {0, 2};
    double cr, ci;
    multiplyComplex(&cr, &ci, ar.data(), ai.data(), br.data(), bi.data(), 1, 2, 1);
    // (1+i)*3 + (2-i)(4+2i) = 3+3i + 8+4i-4i+2 = 13 + 3i
    EXPECT_EQ(cr, 13.0);
    EXPECT_EQ(ci, 3.0);
    // A null imaginary pointer makes a real: 1*3 + 2*4 = 11 for the real part, and 1*0 + 2*2 = 4
    // for the imaginary part.
    multiplyComplex(&cr, &ci, ar.data(), nullptr, br.data(), bi.data(), 1, 2, 1);
    EXPECT_EQ(cr, 11.0);
    EXPECT_EQ(ci, 4.0);
}

TEST(Magic, KnownSquaresAndSums) {
    auto square = [](int n) {
        // The -1 fill exposes any cell the filler leaves unwritten.
        Mat a(n * n, -1.0);
        fillMagicSquare(n, a.data());
        return a;
    };
    EXPECT_EQ(square(1), (Mat{1}));
    EXPECT_EQ(square(2), (Mat{1, 3, 4, 2}));
    EXPECT_EQ(square(3), (Mat{8, 1, 6, 3, 5, 7, 4, 9, 2}));
    EXPECT_EQ(square(4), (Mat{16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1}));
    EXPECT_EQ(square(6), (Mat{35, 1, 6, 26, 19, 24, 3, 32, 7, 21, 23, 25, 31, 9, 2, 22, 27, 20,
                              8, 28, 33, 17, 10, 15, 30, 5, 34, 12, 14, 16, 4, 36, 29, 13, 18, 11}));
    for (int n = 3; n <= 30; ++n) {
        Mat a = square(n);
        // Each line must sum to n(n*n + 1)/2, for example 15 for n = 3 and 34 for n = 4.
        double target = n * (double(n) * n + 1) / 2;
        double d1 = 0, d2 = 0;
        std::vector<bool> seen(n * n + 1, false);
        for (int i = 0; i < n; ++i) {
            double rs = 0, cs = 0;
            for (int j = 0; j < n; ++j) rs += a[i * n + j], cs += a[j * n + i];
            EXPECT_EQ(rs, target) << n;
            EXPECT_EQ(cs, target) << n;
            d1 += a[i * n + i], d2 += a[i * n + n - 1 - i];
        }
        EXPECT_EQ(d1, target) << n;
        EXPECT_EQ(d2, target) << n;
        for (double v : a) {
            // seen is indexed by value, from 1 to n*n, so each value may appear once only.
            ASSERT_TRUE(v >= 1 && v <= n * n && !seen[int(v)]) << n;
            seen[int(v)] = true;
        }
    }
}

}  // namespace
}  // namespace kvx
