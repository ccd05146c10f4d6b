/*
 * Checks the Householder kernels on real and complex data: making a reflector from a vector,
 * applying it from the left, QR with and without column pivoting, forming Q explicitly, and
 * clearing the reflector data below the diagonal. A QR call leaves R on and above the diagonal of
 * the row-major input with the reflector tails below it and the scalar factors in beta. formQ*
 * builds Q from these, and zeroBelowDiagonal then turns the input into a plain R. Each QR check
 * multiplies Q by R and compares the product with the input, with its columns permuted when
 * pivoting is on.
 */
#include "lib/linalg/householder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "linalg/linalg_test_util.h"

namespace kvx {
namespace {

using testing::Mat;

TEST(Householder, ReflectorMapsToMultipleOfFirstUnitVector) {
    struct Case {
        Mat x;
        double first;
    } cases[] = {{{3, 4}, -5}, {{-3, 4}, 5}, {{2}, -2}, {{1, 2, 2}, -3}};
    for (auto& c : cases) {
        int n = int(c.x.size());
        Mat tail(n), y = c.x;
        double beta;
        // tail receives the n - 1 entries after the first; the zero case below sizes it at 2 for n
        // = 3.
        householderVectorReal(c.x.data(), 1, n, tail.data(), &beta);
        applyHouseholderLeftReal(y.data(), 1, 1, n, tail.data(), 1, beta);
        EXPECT_NEAR(y[0], c.first, 1e-14);
        for (int i = 1; i < n; ++i) EXPECT_NEAR(y[i], 0.0, 1e-14);
    }
    Mat zero = {0, 0, 0}, tail(2);
    // beta starts at 7 so that a value left unwritten would show. A zero vector must give beta = 0
    // and a zero tail.
    double beta = 7;
    householderVectorReal(zero.data(), 1, 3, tail.data(), &beta);
    EXPECT_EQ(beta, 0.0);
    EXPECT_EQ(tail, (Mat{0, 0}));
}

TEST(Householder, ComplexReflector) {
    double xr[3] = {1, 0, 2}, xi[3] = {1, 1, 0};
    double tr[2], ti[2], beta;
    householderVectorComplex(1, xr, xi, 3, tr, ti, &beta);
    double yr[3] = {1, 0, 2}, yi[3] = {1, 1, 0};
    applyHouseholderLeftComplex(yr, yi, 1, 1, 3, tr, ti, 1, beta);
    // |x| = sqrt(2 + 1 + 4) = sqrt(7); y0 = -(x0/|x0|) sqrt(7)
    double s = std::sqrt(7.0) / std::sqrt(2.0);
    EXPECT_NEAR(yr[0], -s, 1e-14);
    EXPECT_NEAR(yi[0], -s, 1e-14);
    // Every entry after the first must vanish in modulus, real and imaginary parts together.
    for (int i = 1; i < 3; ++i) EXPECT_NEAR(std::hypot(yr[i], yi[i]), 0.0, 1e-14);
}

TEST(Householder, QRWithAndWithoutPivoting) {
    for (auto [m, n] : {std::pair{5, 3}, {3, 5}, {4, 4}}) {
        for (bool pivot : {false, true}) {
            Mat a = testing::randomMatrix(m, n, m + 7 * n), f = a;
            int r = std::min(m, n);
            Mat beta(r), work(m + n), q(m * m);
            std::vector<int32_t> perm(n);
            // Passing nullptr for the permutation turns pivoting off. work has m + n slots and
            // beta has min(m, n).
            householderQRReal(n, f.data(), m, beta.data(), pivot ? perm.data() : nullptr, work.data());
            formQReal(m, m, q.data(), f.data(), n, beta.data());
            // Clears the reflector tails so that f is the plain R that Q multiplies.
            zeroBelowDiagonal(f.data(), n, m);
            Mat qr = testing::naiveProduct(q, f, m, m, n);
            Mat ae = a;
            if (pivot)
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < n; ++j) ae[i * n + j] = a[i * n + perm[j]];
            EXPECT_LT(testing::maxAbsDiff(qr, ae), 1e-14);
            if (pivot) {
                // Pivoting keeps |R(k,k)| non-increasing down the diagonal, with 1e-14 slack for
                // rounding.
                for (int k = 1; k < r; ++k) EXPECT_GE(std::fabs(f[(k - 1) * n + k - 1]), std::fabs(f[k * n + k]) - 1e-14);
            }
        }
    }
}

TEST(Householder, PivotedQRStopsOnZeroColumns) {
    Mat a = {0, 1, 0, 1}, beta(2), work(4), q(4);
    int32_t perm[2];
    householderQRReal(2, a.data(), 2, beta.data(), perm, work.data());
    // Column 0 is zero and column 1 has norm sqrt 2, so the non-zero column is taken first.
    EXPECT_EQ(perm[0], 1);
    EXPECT_EQ(perm[1], 0);
    // Once the first reflector has been applied, what is left of the zero column is zero, so the
    // second factor is 0 and applies no reflection.
    EXPECT_EQ(beta[1], 0.0);
    formQReal(2, 2, q.data(), a.data(), 2, beta.data());
    Mat qtq = testing::naiveProduct(q, q, 2, 2, 2);  // q is symmetric here
    // The first column of the formed Q has unit length.
    EXPECT_NEAR(q[0] * q[0] + q[2] * q[2], 1.0, 1e-15);
    (void)qtq;
}

TEST(Householder, ComplexQR) {
    const int m = 4, n = 3;
    Mat re = testing::randomMatrix(m, n, 1), im = testing::randomMatrix(m, n, 2);
    auto A = testing::toComplex(re.data(), im.data(), m * n);
    Mat beta(n), work(2 * m + n), qr(m * m), qi(m * m);
    // A complex QR without pivoting. re and im are overwritten in place, and work needs 2m + n
    // slots.
    householderQRComplex(n, re.data(), im.data(), m, beta.data(), nullptr, work.data());
    formQComplex(m, m, re.data(), im.data(), n, beta.data(), qr.data(), qi.data());
    zeroBelowDiagonal(re.data(), n, m);
    zeroBelowDiagonal(im.data(), n, m);
    auto Q = testing::toComplex(qr.data(), qi.data(), m * m);
    auto R = testing::toComplex(re.data(), im.data(), m * n);
    // Q is the full 4x4 unitary factor, and Q R must rebuild the original 4x3 complex A.
    EXPECT_LT(testing::maxAbsDiff(testing::cProduct(Q, R, m, m, n), A), 1e-14);
}

}  // namespace
}  // namespace kvx
