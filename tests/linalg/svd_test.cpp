/*
 * Tests the real and complex singular value decompositions. The real helper hands computeSvdReal a
 * copy of A, which the call overwrites with the m×n left factor U; it also gets buffers for the
 * values and V that are pre-filled with -7, so any cell the call leaves unwritten shows up.
 * realResiduals then measures how well U diag(w) V^T rebuilds A and how far U and V are from
 * orthonormal. The complex tests cover two routes: values only through computeSvdComplex, and
 * computeSvdComplexVectors with full or economy column counts for U and V. The cases cover empty
 * input, exact small matrices, power-of-two scaling, extreme magnitudes, non-finite entries, zero
 * bidiagonal entries and the order of equal values.
 */
#include "lib/linalg/svd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg/linalg_test_util.h"

namespace kvx {
namespace {

using testing::Cd;
using testing::CMat;
using testing::Mat;

// u is row-major m×n and is A's storage after the call, w holds n values, and v is n×n with column
// t as the t-th right singular vector.
struct RealSvd {
    Mat u, w, v;
};

// a is taken by value so the caller's matrix survives. With vectors false, V is passed as nullptr
// and r.v keeps its -7 fill.
RealSvd realSvd(Mat a, int m, int n, bool vectors = true) {
    RealSvd r;
    r.w.assign(n, -7.0);
    r.v.assign(size_t(n) * n, -7.0);
    std::vector<double> work(svdRealWorkCells(n) + 1, -7.0);
    computeSvdReal(n, a.data(), m, r.w.data(), vectors ? r.v.data() : nullptr, work.data());
    r.u = a;
    return r;
}

// max |A - U diag(w) V^T| and the departures of U^T U (over the first k
// columns) and V^T V from the identity.
void realResiduals(const Mat& a, const RealSvd& r, int m, int n, double* rec, double* orthU, double* orthV) {
    *rec = *orthU = *orthV = 0.0;
    // Entry (i, j) of the rebuild is the sum over t of U(i,t) w_t V(j,t); rec keeps the largest
    // absolute error.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int t = 0; t < n; ++t) s += r.u[i * n + t] * r.w[t] * r.v[j * n + t];
            *rec = std::max(*rec, std::fabs(s - a[i * n + j]));
        }
    // Only the first min(m, n) columns of U are checked, because for m < n its n columns cannot
    // all be orthonormal in m dimensions.
    const int k = std::min(m, n);
    for (int p = 0; p < k; ++p)
        for (int q = 0; q < k; ++q) {
            double s = 0.0;
            for (int i = 0; i < m; ++i) s += r.u[i * n + p] * r.u[i * n + q];
            *orthU = std::max(*orthU, std::fabs(s - (p == q)));
        }
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += r.v[i * n + p] * r.v[i * n + q];
            *orthV = std::max(*orthV, std::fabs(s - (p == q)));
        }
}

// With m = 0 there are no rows, so every value comes out 0 and V is the identity.
TEST(SvdReal, EmptyRowsGiveZeroValuesAndIdentityV) {
    RealSvd r = realSvd({}, 0, 3);
    EXPECT_EQ(r.w, Mat({0, 0, 0}));
    EXPECT_EQ(r.v, testing::identity(3));
    // n = 0 writes nothing.
    double w = 5.0, work[2] = {};
    computeSvdReal(0, nullptr, 4, &w, nullptr, work);
    EXPECT_EQ(w, 5.0);
}

TEST(SvdReal, SmallCasesExactly) {
    // -3 comes back as value 3, with the sign carried by U = -1 and V = 1.
    RealSvd r = realSvd({-3}, 1, 1);
    EXPECT_EQ(r.w, Mat({3}));
    EXPECT_EQ(r.u, Mat({-1}));
    EXPECT_EQ(r.v, Mat({1}));

    // diag(1, 3, 2): values sorted, U and V the same signed permutation.
    r = realSvd({1, 0, 0, 0, 3, 0, 0, 0, 2}, 3, 3);
    EXPECT_EQ(r.w, Mat({3, 2, 1}));
    // Column 0 is -e2 (value 3), column 1 is -e3 (value 2) and column 2 is -e1 (value 1), in
    // row-major order.
    const Mat perm = {0, 0, -1, -1, 0, 0, 0, -1, 0};
    EXPECT_EQ(r.u, perm);
    EXPECT_EQ(r.v, perm);

    // Equal values keep their places: U and V stay diagonal (the Householder
    // steps put signs into them).
    r = realSvd(testing::identity(3), 3, 3);
    EXPECT_EQ(r.w, Mat({1, 1, 1}));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(std::fabs(r.u[i * 3 + j]), i == j ? 1.0 : 0.0);
            EXPECT_EQ(r.u[i * 3 + j], r.v[i * 3 + j]);
        }
}

// A 2×3 matrix has rank at most 2, so w[2] is an absolute near-zero. Orthogonality of U is not
// asserted here (ou is unused).
TEST(SvdReal, FewerRowsThanColumnsEndsWithZeroValue) {
    const Mat a = {1, 2, 3, 4, 5, 6};
    RealSvd r = realSvd(a, 2, 3);
    EXPECT_NEAR(r.w[0], 9.508032000695723, 1e-13);
    EXPECT_NEAR(r.w[1], 0.7728696356734844, 1e-13);
    EXPECT_LT(std::fabs(r.w[2]), 1e-14);
    double rec, ou, ov;
    realResiduals(a, r, 2, 3, &rec, &ou, &ov);
    EXPECT_LT(rec, 1e-13);
    EXPECT_LT(ov, 1e-13);
}

// The run without vectors must give the same values as the run with vectors, and in non-increasing
// order.
TEST(SvdReal, ValuesOnlyAreSortedAndMatchTheVectorRun) {
    const Mat a = testing::randomMatrix(6, 4, 3);
    RealSvd with = realSvd(a, 6, 4), without = realSvd(a, 6, 4, false);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(with.w[j], without.w[j], 1e-14);
    for (int j = 1; j < 4; ++j) EXPECT_GE(without.w[j - 1], without.w[j]);
}

// The shapes include both m < n and m > n, so the wide and tall paths each run with full residual
// checks.
TEST(SvdReal, RandomMatricesReconstructWithOrthogonalFactors) {
    const int shapes[][2] = {{1, 5}, {3, 7}, {5, 5}, {9, 4}, {12, 12}, {4, 11}, {20, 3}};
    uint32_t seed = 11;
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        const Mat a = testing::randomMatrix(m, n, seed++);
        RealSvd r = realSvd(a, m, n);
        double norm = r.w[0], rec, ou, ov;
        realResiduals(a, r, m, n, &rec, &ou, &ov);
        // The error bound grows with the largest value and the larger dimension. For example, a
        // 12×12 matrix allows 1.2e-12 times w[0].
        EXPECT_LE(rec, 1e-13 * norm * std::max(m, n)) << m << "x" << n;
        EXPECT_LT(ou, 1e-13) << m << "x" << n;
        EXPECT_LT(ov, 1e-13) << m << "x" << n;
        for (int j = 1; j < n; ++j) EXPECT_GE(r.w[j - 1], r.w[j]);
    }
}

// A power of two times A has exactly that power times A's values and the
// very same factors, at any scale the doubles reach: the shifts never
// square an entry beyond the range (NaN or lost values before).
TEST(SvdReal, PowerOfTwoScalingScalesTheValuesExactly) {
    const int shapes[][2] = {{2, 2}, {5, 3}, {3, 6}};
    uint32_t seed = 40;
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        const Mat a = testing::randomMatrix(m, n, seed++);
        const RealSvd plain = realSvd(a, m, n);
        // Exponents up to ±1000 push entries near the subnormal edge and near overflow, where
        // squaring any entry would leave the double range.
        for (int k : {-1000, -900, -560, -300, 300, 512, 900, 1000}) {
            Mat scaled = a;
            for (double& x : scaled) x = std::ldexp(x, k);
            const RealSvd r = realSvd(scaled, m, n);
            // EXPECT_EQ, not NEAR: the values must be bit-exact scaled copies, and U and V must be
            // identical bit for bit.
            for (int j = 0; j < n; ++j) EXPECT_EQ(r.w[j], std::ldexp(plain.w[j], k)) << m << "x" << n << " 2^" << k;
            EXPECT_EQ(r.u, plain.u) << m << "x" << n << " 2^" << k;
            EXPECT_EQ(r.v, plain.v) << m << "x" << n << " 2^" << k;
        }
    }
}

// A^T A is [10 14; 14 20], with trace 30 and determinant 4, so its eigenvalues are 15 ± sqrt(221).
// Their roots are the singular values.
TEST(SvdReal, ValuesOfTinyAndHugeMatrices) {
    // [1 2; 3 4] has the values sqrt(15 +- sqrt(221)).
    const double big = std::sqrt(15 + std::sqrt(221.0)), small = std::sqrt(15 - std::sqrt(221.0));
    // At 1e-300 and 1e300, squaring an entry would underflow to 0 or overflow to inf. Dividing by
    // scale compares against the unscaled values.
    for (double scale : {1e-300, 1e-170, 1e154, 1e300}) {
        const RealSvd r = realSvd({1 * scale, 2 * scale, 3 * scale, 4 * scale}, 2, 2);
        EXPECT_NEAR(r.w[0] / scale, big, 1e-14) << scale;
        EXPECT_NEAR(r.w[1] / scale, small, 1e-14) << scale;
    }
    // A value of a rank-one matrix far below the normal range is (nearly) 0.
    const RealSvd r = realSvd({1e-300, 1e-300, 1e-300, 1e-300}, 2, 2);
    // All four entries equal 1e-300, giving values 2e-300 and 0. The second is only bounded
    // relative to the first.
    EXPECT_NEAR(r.w[0] / 1e-300, 2.0, 1e-15);
    EXPECT_LE(r.w[1], 1e-15 * r.w[0]);
}

TEST(SvdReal, NonFiniteEntriesAreNotScaled) {
    // The arithmetic of the unscaled iteration decides, as it always did.
    const RealSvd withInf = realSvd({INFINITY, 1e-300, 1e-300, 1e-300}, 2, 2, false);
    const RealSvd withNaN = realSvd({NAN, 1e300, 1e300, 1e300}, 2, 2, false);
    // Only a non-finite leading value is required; the test does not say which one.
    EXPECT_TRUE(std::isnan(withInf.w[0]) || std::isinf(withInf.w[0]));
    EXPECT_TRUE(std::isnan(withNaN.w[0]));
}

TEST(SvdReal, ZeroEntriesInTheBidiagonalFormStayFinite) {
    // Zero diagonal and superdiagonal entries of the bidiagonal form take the
    // cancellation and the zero-value branches of the QR sweeps.
    const Mat cases[] = {
        {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e-300, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    // Each 4×4 case must give finite U, w and V that still rebuild A, with V orthonormal; U's
    // orthogonality is not asserted.
    for (const Mat& a : cases) {
        RealSvd r = realSvd(a, 4, 4);
        for (double x : r.w) EXPECT_TRUE(std::isfinite(x));
        for (double x : r.u) EXPECT_TRUE(std::isfinite(x));
        for (double x : r.v) EXPECT_TRUE(std::isfinite(x));
        double rec, ou, ov;
        realResiduals(a, r, 4, 4, &rec, &ou, &ov);
        EXPECT_LT(rec, 1e-13);
        EXPECT_LT(ov, 1e-13);
    }
}

// Returns n values from the values-only complex routine, with a work buffer sized by
// svdComplexWorkCells(m, n).
std::vector<double> complexValues(const Mat& re, const Mat& im, int m, int n) {
    std::vector<double> w(n), work(svdComplexWorkCells(m, n));
    computeSvdComplex(re.data(), im.data(), m, n, w.data(), work.data());
    return w;
}

TEST(SvdComplex, ZeroImaginaryPartGivesTheRealValues) {
    // A zero imaginary part must reproduce the real routine's values to 1e-14.
    const Mat re = testing::randomMatrix(5, 3, 8), im(15, 0.0);
    const std::vector<double> w = complexValues(re, im, 5, 3);
    RealSvd r = realSvd(re, 5, 3, false);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(w[j], r.w[j], 1e-14);
}

TEST(SvdComplex, ValuesOfAScaledUnitaryMatrix) {
    // (1 + i) times the identity: every value sqrt(2); re and im untouched.
    const Mat re = testing::identity(3), im = testing::identity(3);
    const std::vector<double> w = complexValues(re, im, 3, 3);
    for (double x : w) EXPECT_NEAR(x, std::sqrt(2.0), 1e-15);
    EXPECT_EQ(re, testing::identity(3));
}

// ok is the return value of computeSvdComplexVectors. U is m×ncu and V is n×ncv, each split into
// real and imaginary arrays, and s holds n values.
struct ComplexSvd {
    bool ok;
    Mat s, uRe, uIm, vRe, vIm;
};

// re and im are copies. Outputs and work are pre-filled with -7, and the work size depends on
// whether U is wanted (ncu > 0) and on ncv.
ComplexSvd complexSvd(Mat re, Mat im, int m, int n, int ncu, int ncv) {
    ComplexSvd r;
    r.s.assign(n, -7.0);
    r.uRe.assign(size_t(m) * ncu, -7.0), r.uIm = r.uRe;
    r.vRe.assign(size_t(n) * ncv, -7.0), r.vIm = r.vRe;
    std::vector<double> work(svdComplexVectorsWorkCells(m, n, ncu > 0, ncv), -7.0);
    r.ok = computeSvdComplexVectors(n, re.data(), im.data(), m, r.s.data(), r.uRe.data(), r.uIm.data(), ncu,
                                    r.vRe.data(), r.vIm.data(), ncv, work.data());
    return r;
}

TEST(SvdComplexVectors, RandomMatricesReconstructWithUnitaryFactors) {
    const int shapes[][2] = {{4, 4}, {7, 3}, {3, 7}, {1, 4}, {10, 6}};
    uint32_t seed = 70;
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1], k = std::min(m, n);
        const Mat re = testing::randomMatrix(m, n, seed++), im = testing::randomMatrix(m, n, seed++);
        for (bool econ : {false, true}) {
            // Full runs use m and n columns and economy runs use k = min(m, n). For a 7×3 full
            // run, cu = 7 and cv = 3.
            const int cu = econ ? k : m, cv = econ ? k : n;
            ComplexSvd r = complexSvd(re, im, m, n, cu, cv);
            ASSERT_TRUE(r.ok);
            // Only the wide case (m < n) checks that a values-only run leaves A's storage
            // unchanged.
            if (m < n) {
                // A is left unchanged: run again on the same storage.
                Mat re2 = re, im2 = im;
                std::vector<double> s(n), work(svdComplexVectorsWorkCells(m, n, false, 0));
                computeSvdComplexVectors(n, re2.data(), im2.data(), m, s.data(), nullptr, nullptr, 0, nullptr,
                                         nullptr, 0, work.data());
                EXPECT_EQ(re2, re);
                EXPECT_EQ(im2, im);
            }
            CMat a = testing::toComplex(re.data(), im.data(), m * n);
            CMat u = testing::toComplex(r.uRe.data(), r.uIm.data(), m * cu);
            CMat v = testing::toComplex(r.vRe.data(), r.vIm.data(), n * cv);
            double rec = 0.0;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) {
                    Cd sum = 0.0;
                    // The rebuild uses U S V^H, summing over min(cu, cv) columns, since only that
                    // many values pair up with columns of both factors.
                    for (int t = 0; t < std::min(cu, cv); ++t) sum += u[i * cu + t] * r.s[t] * std::conj(v[j * cv + t]);
                    rec = std::max(rec, std::abs(sum - a[i * n + j]));
                }
            EXPECT_LE(rec, 1e-13 * r.s[0] * std::max(m, n)) << m << "x" << n << " econ " << econ;
            // Returns the largest deviation of X^H X from the identity over the cols columns of a
            // row-major rows×cols matrix.
            auto orth = [](const CMat& x, int rows, int cols) {
                double d = 0.0;
                for (int p = 0; p < cols; ++p)
                    for (int q = 0; q < cols; ++q) {
                        Cd s = 0.0;
                        for (int i = 0; i < rows; ++i) s += std::conj(x[i * cols + p]) * x[i * cols + q];
                        d = std::max(d, std::abs(s - Cd(p == q)));
                    }
                return d;
            };
            EXPECT_LT(orth(u, m, cu), 1e-13) << m << "x" << n;
            EXPECT_LT(orth(v, n, cv), 1e-13) << m << "x" << n;
            // Only the first k values are checked for order; the rest are not compared.
            for (int j = 1; j < k; ++j) EXPECT_GE(r.s[j - 1], r.s[j]);
        }
    }
}

TEST(SvdComplexVectors, PowerOfTwoScalingScalesTheValuesExactly) {
    const int shapes[][2] = {{3, 3}, {5, 2}, {2, 4}};
    uint32_t seed = 90;
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1], k = std::min(m, n);
        const Mat re = testing::randomMatrix(m, n, seed++), im = testing::randomMatrix(m, n, seed++);
        const ComplexSvd plain = complexSvd(re, im, m, n, m, n);
        ASSERT_TRUE(plain.ok);
        for (int e : {-1000, -600, 600, 1000}) {
            Mat sre = re, sim = im;
            for (double& x : sre) x = std::ldexp(x, e);
            for (double& x : sim) x = std::ldexp(x, e);
            const ComplexSvd r = complexSvd(sre, sim, m, n, m, n);
            ASSERT_TRUE(r.ok);
            for (int j = 0; j < k; ++j) EXPECT_EQ(r.s[j], std::ldexp(plain.s[j], e)) << m << "x" << n << " 2^" << e;
            EXPECT_EQ(r.uRe, plain.uRe);
            EXPECT_EQ(r.uIm, plain.uIm);
            EXPECT_EQ(r.vRe, plain.vRe);
            EXPECT_EQ(r.vIm, plain.vIm);
            // The values alone, through the real embedding.
            std::vector<double> w(n), work(svdComplexWorkCells(m, n));
            computeSvdComplex(sre.data(), sim.data(), m, n, w.data(), work.data());
            // The values-only route through the real embedding is held to 1e-14 relative, not to
            // bit equality.
            for (int j = 0; j < k; ++j) EXPECT_NEAR(w[j] / r.s[j], 1.0, 1e-14) << m << "x" << n << " 2^" << e;
        }
    }
}

TEST(SvdComplexVectors, RealInputMatchesTheRealValues) {
    const Mat re = testing::randomMatrix(4, 4, 5), im(16, 0.0);
    ComplexSvd r = complexSvd(re, im, 4, 4, 4, 4);
    ASSERT_TRUE(r.ok);
    RealSvd real = realSvd(re, 4, 4, false);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(r.s[j], real.w[j], 1e-14);
}

TEST(SvdComplexVectors, EqualValuesKeepTheirOrder) {
    // The selection sort moves a value only past a strictly smaller one.
    ComplexSvd r = complexSvd(Mat{0, 0, 0, 0}, Mat{1, 0, 0, 1}, 2, 2, 2, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.s, Mat({1, 1}));
    EXPECT_EQ(r.vRe, testing::identity(2));
}

}  // namespace
}  // namespace kvx
