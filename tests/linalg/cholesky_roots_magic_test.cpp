/*
 * Checks the Cholesky kernels, the polynomial root kernels and the magic-square filler against
 * hand-worked small cases and against rebuilt random inputs. Matrices are row-major Mat vectors
 * that the kernels overwrite in place. The real Cholesky kernel leaves an upper-triangular R with
 * zeros below it, where R^T R equals the input. The root tests go through the quadratic helper,
 * which starts every search at (1, -1) unless told otherwise and reports where the kernel's
 * iterate ends. The magic-square test checks every order up to 40 and pins the exact output for a
 * few small orders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/magic.h"
#include "lib/linalg/cholesky.h"
#include "lib/linalg/poly_roots.h"
#include "linalg/linalg_test_util.h"

namespace kvx {
namespace {

using testing::Cd;
using testing::Mat;

TEST(Cholesky, RealCases) {
    // Row-major [4 2; 2 3] gives R = [2 1; 0 sqrt 2], since 2*2 = 4, 2*1 = 2 and 1*1 + sqrt2*sqrt2
    // = 3. The slot that held 999 comes back as 0.
    Mat a = {4, 2, 999, 3};  // the lower triangle is never read
    ASSERT_TRUE(computeCholeskyReal(2, a.data()));
    EXPECT_EQ(a, Mat({2, 1, 0, std::sqrt(2.0)}));
    // Each of these must be rejected: a negative 1-by-1 pivot, a zero 1-by-1 pivot, and [1 2; 2
    // 1], whose second pivot would be 1 - 2*2 = -3.
    struct Bad {
        Mat a;
        int n;
    } bad[] = {{{-4}, 1}, {{0}, 1}, {{1, 2, 2, 1}, 2}};
    for (Bad& b : bad) EXPECT_FALSE(computeCholeskyReal(b.n, b.a.data()));
    // An order of 0 counts as success even with a null buffer.
    EXPECT_TRUE(computeCholeskyReal(0, nullptr));
}

TEST(Cholesky, RandomPositiveDefiniteMatricesReconstruct) {
    const int n = 7;
    const Mat b = testing::randomMatrix(n, n, 5), bi = testing::randomMatrix(n, n, 6);
    // A = B^H B + n I, Hermitian positive definite.
    std::vector<Cd> B = testing::toComplex(b.data(), bi.data(), n * n);
    std::vector<Cd> A = testing::cProduct(testing::cAdjoint(B, n), B, n, n, n);
    // Adding n to the diagonal lifts every eigenvalue of the semidefinite B^H B to at least n, so
    // A is positive definite.
    for (int i = 0; i < n; ++i) A[i * n + i] += double(n);
    Mat re(n * n), im(n * n);
    for (int i = 0; i < n * n; ++i) re[i] = A[i].real(), im[i] = A[i].imag();
    // Forces a diagonal that is exactly real, as a Hermitian input needs, before the kernel reads
    // the split real and imaginary arrays.
    for (int i = 0; i < n; ++i) im[i * n + i] = 0.0;
    ASSERT_TRUE(computeCholeskyComplex(re.data(), im.data(), n));
    std::vector<Cd> R = testing::toComplex(re.data(), im.data(), n * n);
    // The kernel must write exact zeros below the diagonal in both arrays, not leave A's entries
    // there.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) EXPECT_EQ(R[i * n + j], Cd(0.0));
    EXPECT_LT(testing::maxAbsDiff(testing::cProduct(testing::cAdjoint(R, n), R, n, n, n), A), 1e-12);
    // [2 i; -i 2] gives [sqrt 2, i/sqrt 2; 0, sqrt 1.5].
    Mat r2 = {2, 0, 0, 2}, i2 = {0, 1, -1, 0};
    // R00 = sqrt 2, R01 = i / sqrt 2, and R11 = sqrt(2 - |R01|^2) = sqrt(2 - 0.5) = sqrt 1.5.
    ASSERT_TRUE(computeCholeskyComplex(r2.data(), i2.data(), 2));
    EXPECT_NEAR(r2[0], std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(i2[1], 1 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(r2[3], std::sqrt(1.5), 1e-15);
    // The lower-left entry is cleared in the real array and in the imaginary array.
    EXPECT_EQ(r2[1], 0.0);
    EXPECT_EQ(i2[2], 0.0);
}

// The real-coefficient kernel from the roots code's start (1, -1).
struct Found {
    // ok is the kernel's success flag; re and im are passed by pointer and hold whatever the
    // kernel leaves there.
    bool ok;
    double re, im;
};
// Hands the kernel the coefficients, highest power first, with degree size - 1 and tolerance 1e-7.
// The start values are copied into f first so that they are updated in place.
Found quadratic(const Mat& p, double xRe = 1.0, double xIm = -1.0) {
    Found f{false, xRe, xIm};
    f.ok = findQuadraticFactor(&f.re, p.data(), int32_t(p.size()) - 1, &f.im, 1e-7);
    return f;
}

TEST(Laguerre, RealRootsAndPairs) {
    // x^3 - 6x^2 + 11x - 6: the root 1 is real.
    Found f = quadratic({1, -6, 11, -6});
    // The cubic is (x - 1)(x - 2)(x - 3). For a real result only re moves, and im keeps the -1 it
    // was given.
    EXPECT_TRUE(f.ok);
    EXPECT_NEAR(f.re, 1.0, 1e-12);
    EXPECT_EQ(f.im, -1.0);
    // x^3 - 1: the start is the root.
    f = quadratic({1, 0, 0, -1});
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.re, 1.0);
    EXPECT_EQ(f.im, -1.0);
    // x^3 + x + 10 = (x + 2)(x^2 - 2x + 5): the discriminant at 1 is negative,
    // and the iteration finds one of 1 +- 2i or the real -2.
    f = quadratic({1, 0, 1, 10});
    // The sign of im tells the two outcomes apart. -1 marks the real root -2. Otherwise re and im
    // are the real part and the positive imaginary part of the pair 1 +- 2i.
    EXPECT_TRUE(f.ok);
    if (f.im < 0) {
        EXPECT_NEAR(f.re, -2.0, 1e-9);
    } else {
        EXPECT_NEAR(f.re, 1.0, 1e-9);
        EXPECT_NEAR(f.im, 2.0, 1e-9);
    }
    // x^2 + 1 from a complex start: the pair +-i.
    f = quadratic({1, 0, 1}, 0.5, 0.5);
    // From the start 0.5 + 0.5i the result is reported as 0 + 1i, that is, the pair +-i.
    EXPECT_TRUE(f.ok);
    EXPECT_NEAR(f.re, 0.0, 1e-9);
    EXPECT_NEAR(f.im, 1.0, 1e-9);
}

TEST(Laguerre, DoubleRealRootsComeBackReal) {
    // (x - 1)^2 (x + 2), (x - 2)^2 (x^2 + 1), (x - 3)^2 and (x + 0.5)^2 (x - 4).
    const struct {
        Mat p;
        double roots[2];
    } cases[] = {
        {{1, 0, -3, 2}, {1, -2}},
        {{1, -4, 5, -4, 4}, {2, 2}},
        {{1, -6, 9}, {3, 3}},
        {{1, -3, -3.75, -1}, {-0.5, 4}},
    };
    for (const auto& c : cases) {
        Found f = quadratic(c.p);
        // A double real root must not come back as a false complex pair, so im has to stay exactly
        // -1.
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.im, -1.0) << c.p[1] << " gave " << f.re << " +- " << f.im << "i";
        // Either of the two roots is accepted, because the tests do not fix which one the
        // iteration reaches. For example, (x + 0.5)^2 (x - 4) expands to x^3 - 3x^2 - 3.75x - 1.
        EXPECT_TRUE(std::fabs(f.re - c.roots[0]) < 1e-6 || std::fabs(f.re - c.roots[1]) < 1e-6) << f.re;
    }
}

TEST(Laguerre, ZeroStepConvergesAtOnce) {
    // x^3 + 1 at 0: p' and the discriminant vanish, the step is zero.
    Found f = quadratic({1, 0, 0, 1}, 0.0, -1.0);
    // With a zero step the start is returned untouched: re is exactly 0 and im is exactly -1.
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.re, 0.0);
    EXPECT_EQ(f.im, -1.0);
}

TEST(Laguerre, ComplexCoefficients) {
    // (x - i)(x - 2) = x^2 - (2 + i) x + 2i.
    const Mat re = {1, -2, 0}, im = {0, -1, 2};
    // The start 0.1 + 0.9i is far nearer to the root i than to 2, and the kernel is expected to
    // land on i.
    double xr = 0.1, xi = 0.9;
    EXPECT_TRUE(findComplexPolynomialRoot(re.data(), im.data(), 2, &xr, &xi, 1e-7));
    EXPECT_NEAR(xr, 0.0, 1e-12);
    EXPECT_NEAR(xi, 1.0, 1e-12);
}

TEST(MagicSquare, EveryOrderIsMagicAndTheSmallOnesAreExact) {
    for (int n = 1; n <= 40; ++n) {
        Mat a(n * n, 0.0);
        fillMagicSquare(n, a.data());
        std::vector<int> seen(n * n + 1, 0);
        for (double x : a) {
            // Stops at the first entry that is out of range or not an integer, so the ++seen below
            // never indexes outside 1..n^2.
            ASSERT_TRUE(x >= 1 && x <= n * n && x == std::floor(x)) << n;
            ++seen[int(x)];
        }
        for (int v = 1; v <= n * n; ++v) EXPECT_EQ(seen[v], 1) << n;
        // Orders 1 and 2 get only the permutation check, since 1..4 cannot be placed in a 2-by-2
        // square with all line sums equal.
        if (n < 3) continue;
        // The magic sum is n(n^2 + 1)/2, for example 3*10/2 = 15 for n = 3 and 4*17/2 = 34 for n =
        // 4. Exact equality holds because integer sums of this size are exact in double.
        const double sum = n * (double(n) * n + 1) / 2;
        double d1 = 0, d2 = 0;
        for (int i = 0; i < n; ++i) {
            double r = 0, c = 0;
            for (int j = 0; j < n; ++j) r += a[i * n + j], c += a[j * n + i];
            EXPECT_EQ(r, sum) << n;
            EXPECT_EQ(c, sum) << n;
            d1 += a[i * n + i], d2 += a[i * n + n - 1 - i];
        }
        EXPECT_EQ(d1, sum) << n;
        EXPECT_EQ(d2, sum) << n;
    }
    // Pins the exact layout for orders 1, 2, 3, 4 and 6, not just the magic property.
    const struct {
        int n;
        Mat a;
    } exact[] = {
        {1, {1}},
        {2, {1, 3, 4, 2}},
        {3, {8, 1, 6, 3, 5, 7, 4, 9, 2}},
        {4, {16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1}},
        {6, {35, 1, 6, 26, 19, 24, 3, 32, 7, 21, 23, 25, 31, 9, 2, 22, 27, 20,
             8, 28, 33, 17, 10, 15, 30, 5, 34, 12, 14, 16, 4, 36, 29, 13, 18, 11}},
    };
    for (const auto& e : exact) {
        Mat a(e.n * e.n);
        fillMagicSquare(e.n, a.data());
        EXPECT_EQ(a, e.a) << e.n;
    }
}

}  // namespace
}  // namespace kvx
