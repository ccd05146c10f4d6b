// The polynomial kernels: roots of polynomials with known roots (repeated,
// zero, complex), the bounded restarts of the Laguerre deflation, the
// conjugate-pair test, and characteristic polynomials including a zero pivot
// and a failed eigenvalue iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/operator_test_support.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/polynomials.h"

namespace kvx {
namespace {

using Cd = std::complex<double>;
using Cl = std::complex<long double>;

bool lessComplex(const Cd& a, const Cd& b) {
    return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
}

// Largest distance between the two root lists after sorting both.
double rootDistance(std::vector<Cd> got, std::vector<Cd> want) {
    std::sort(got.begin(), got.end(), lessComplex);
    std::sort(want.begin(), want.end(), lessComplex);
    double worst = 0.0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    return worst;
}

struct RootCase {
    std::vector<Cd> roots;  // real polynomials: conjugates come in pairs
    double tol;             // repeated roots are found to about eps^(1/multiplicity)
    bool split = false;     // a repeated real root may split into a complex pair
};

const RootCase kRealCases[] = {
    {{{2, 0}, {1, 0}}, 1e-14},
    {{{0, 1}, {0, -1}}, 1e-14},
    {{{1, 0}, {-2, 0}, {3, 0}, {-4, 0}, {5, 0}}, 1e-12},
    {{{1, 2}, {1, -2}, {-3, 0}, {0.5, 0}}, 1e-13},
    {{{2, 0}, {2, 0}, {-1, 0}}, 1e-6, true},
    {{{-1, 0}, {-1, 0}, {-1, 0}, {4, 0}}, 1e-4, true},
    {{{0.1, 3}, {0.1, -3}, {-0.2, 0.5}, {-0.2, -0.5}, {7, 0}, {-7, 0}}, 1e-12},
};

std::vector<double> realCoefficients(const std::vector<Cd>& roots) {
    std::vector<double> re(roots.size()), im(roots.size());
    for (size_t i = 0; i < roots.size(); ++i) {
        re[i] = roots[i].real();
        im[i] = roots[i].imag();
    }
    std::vector<double> cRe(roots.size() + 1), cIm(roots.size() + 1);
    EXPECT_TRUE(buildPolyFromComplexRoots(re.data(), im.data(), int32_t(roots.size()), cRe.data(), cIm.data()));
    return cRe;
}

TEST(PolynomialRoots, RealPolynomialsByCompanionAndByQuadratics) {
    for (const RootCase& c : kRealCases) {
        const int32_t n = int32_t(c.roots.size());
        const std::vector<double> coef = realCoefficients(c.roots);
        const bool complexWanted = std::any_of(c.roots.begin(), c.roots.end(), [](Cd r) { return r.imag() != 0; });
        std::vector<double> re(n), im(n), work(size_t(n) * n + n);
        const std::vector<double> kept = coef;
        const bool complexFound = computeRealPolyRoots(n, coef.data(), re.data(), im.data(), work.data());
        if (!c.split) {
            EXPECT_EQ(complexFound, complexWanted);
        }
        EXPECT_EQ(coef, kept);
        std::vector<Cd> got(n);
        for (int32_t i = 0; i < n; ++i) got[i] = Cd(re[i], im[i]);
        EXPECT_LE(rootDistance(got, c.roots), c.tol) << "companion, degree " << n;

        std::vector<double> copy = coef;
        for (double& v : copy) v *= -2.5;  // the deflation normalises first
        const bool quadraticsComplex = computePolyRootsByQuadratics(n, copy.data(), re.data(), im.data());
        if (!c.split) {
            EXPECT_EQ(quadraticsComplex, complexWanted);
        }
        for (int32_t i = 0; i < n; ++i) got[i] = Cd(re[i], im[i]);
        // The iteration stops at a step tolerance of 1e-7, deflation adds to it.
        EXPECT_LE(rootDistance(got, c.roots), std::max(c.tol, 1e-8)) << "quadratics, degree " << n;
    }
}

// Zero roots come last, after the others, in both real solvers.
TEST(PolynomialRoots, ZeroRootsComeLast) {
    const std::vector<double> coef = {1, 2, -3, 0, 0};  // x^2 (x^2 + 2x - 3)
    std::vector<double> re(4), im(4), work(20);
    EXPECT_FALSE(computeRealPolyRoots(4, coef.data(), re.data(), im.data(), work.data()));
    EXPECT_EQ(re[2], 0.0);
    EXPECT_EQ(re[3], 0.0);
    EXPECT_NEAR(std::max(re[0], re[1]), 1.0, 1e-14);
    EXPECT_NEAR(std::min(re[0], re[1]), -3.0, 1e-14);
    std::vector<double> copy = coef;
    EXPECT_FALSE(computePolyRootsByQuadratics(4, copy.data(), re.data(), im.data()));
    EXPECT_EQ(re[2], 0.0);
    EXPECT_EQ(re[3], 0.0);
}

// When every attempt fails (a NaN coefficient) the deflation still ends:
// after 30 failed starts the start value 30 is taken as a real root.
TEST(PolynomialRoots, QuadraticsGiveUpAfterThirtyAttempts) {
    std::vector<double> coef = {1, NAN, 1, 1};
    std::vector<double> re(3), im(3);
    computePolyRootsByQuadratics(3, coef.data(), re.data(), im.data());
    EXPECT_EQ(re[2], 30.0);
    EXPECT_EQ(im[2], 0.0);
}

// |p(z)| over sum |c_k| |z|^(n-k) in extended precision: near the rounding
// unit for a root of a polynomial within rounding of coef, near 1 for a
// value that is no root (p(0) / |c_n| at a made-up zero).
double residualRatio(const std::vector<double>& coef, Cd z) {
    Cl p = 0, w = Cl(z.real(), z.imag());
    long double bound = 0, size = std::abs(w);
    const bool inside = size <= 1;
    if (!inside) w = Cl(1) / w, size = 1 / size;
    const size_t n = coef.size() - 1;
    for (size_t k = 0; k <= n; ++k) {
        const long double c = coef[inside ? k : n - k];
        p = p * w + c;
        bound = bound * size + std::fabs(c);
    }
    return double(std::abs(p) / bound);
}

// High degrees, where the companion matrix's first row spans twenty orders:
// every root must be a root (none made up, none zero), and the real roots of
// the product of (x - k) stay where an independent eigenvalue solver puts them.
TEST(PolynomialRoots, HighDegreesGiveNoMadeUpRoots) {
    struct Case {
        int32_t degree;
        double realSpread;  // largest distance of sorted real parts from 1..n; 0: not checked
    };
    const Case cases[] = {{18, 0.01}, {19, 0.05}, {20, 0.2}, {21, 0}, {22, 0}, {23, 0}, {25, 0}, {26, 0}};
    for (const Case& c : cases) {
        const int32_t n = c.degree;
        std::vector<double> wanted(n), coef(n + 1), re(n), im(n), work(size_t(n) * n + n);
        for (int32_t i = 0; i < n; ++i) wanted[i] = i + 1;
        buildPolyFromRealRoots(n, wanted.data(), coef.data());
        computeRealPolyRoots(n, coef.data(), re.data(), im.data(), work.data());
        double worst = 0;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_FALSE(re[i] == 0 && im[i] == 0) << "degree " << n << ", root " << i;
            worst = std::max(worst, residualRatio(coef, Cd(re[i], im[i])));
        }
        EXPECT_LE(worst, 1e-12) << "degree " << n;
        if (c.realSpread > 0) {
            std::sort(re.begin(), re.end());
            for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(re[i], i + 1, c.realSpread) << "degree " << n;
            for (int32_t i = 0; i < n; ++i) EXPECT_EQ(im[i], 0.0) << "degree " << n;
        }
    }
    // Products of random real and complex factors, degrees 19 to 34.
    uint64_t state = 12345;
    auto uniform = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return double(state >> 11) * 0x1p-53 * 2 - 1;
    };
    for (int32_t trial = 0; trial < 40; ++trial) {
        const int32_t n = 19 + trial % 16;
        std::vector<Cd> roots;
        while (int32_t(roots.size()) < n) {
            const double scale = trial % 2 ? 30 : 3;
            if (int32_t(roots.size()) + 2 <= n && uniform() > 0) {
                const Cd r(scale * uniform(), scale * std::fabs(uniform()) + 0.1);
                roots.push_back(r);
                roots.push_back(std::conj(r));
            } else {
                roots.emplace_back(scale * uniform(), 0);
            }
        }
        const std::vector<double> coef = realCoefficients(roots);
        std::vector<double> re(n), im(n), work(size_t(n) * n + n);
        computeRealPolyRoots(n, coef.data(), re.data(), im.data(), work.data());
        double worst = 0;
        for (int32_t i = 0; i < n; ++i) worst = std::max(worst, residualRatio(coef, Cd(re[i], im[i])));
        EXPECT_LE(worst, 1e-10) << "trial " << trial << ", degree " << n;
    }
}

TEST(PolynomialRoots, ComplexPolynomials) {
    const std::vector<std::vector<Cd>> cases = {
        {{0, 2}},
        {{1, 1}, {2, -1}},
        {{0, 1}, {0, 1}, {3, 0}},
        {{1, 2}, {-1, 0.5}, {0.25, -3}, {2, 2}},
        {{1, 1}, {0, 0}, {0, 0}},
    };
    for (const auto& roots : cases) {
        const int32_t n = int32_t(roots.size());
        std::vector<double> rRe(n), rIm(n), cRe(n + 1), cIm(n + 1);
        for (int32_t i = 0; i < n; ++i) {
            rRe[i] = roots[i].real();
            rIm[i] = roots[i].imag();
        }
        buildPolyFromComplexRoots(rRe.data(), rIm.data(), n, cRe.data(), cIm.data());
        for (int32_t k = 0; k <= n; ++k) {  // a complex leading coefficient
            const Cd scaled = Cd(cRe[k], cIm[k]) * Cd(0.5, -2.0);
            cRe[k] = scaled.real();
            cIm[k] = scaled.imag();
        }
        const double tol = n == 3 && roots[0] == roots[1] ? 1e-6 : 1e-12;
        std::vector<double> re(n), im(n), work(2 * size_t(n) * n + 2 * n);
        computeComplexPolyRoots(n, cRe.data(), cIm.data(), re.data(), im.data(), work.data());
        std::vector<Cd> got(n);
        for (int32_t i = 0; i < n; ++i) got[i] = Cd(re[i], im[i]);
        EXPECT_LE(rootDistance(got, roots), tol) << "Schur, degree " << n;
        if (roots.back() == Cd(0, 0)) {
            EXPECT_EQ(got[n - 1], Cd(0, 0));
        }
        computeComplexPolyRootsByIteration(n, cRe.data(), cIm.data(), re.data(), im.data());
        for (int32_t i = 0; i < n; ++i) got[i] = Cd(re[i], im[i]);
        EXPECT_LE(rootDistance(got, roots), std::max(tol, 1e-9)) << "iteration, degree " << n;
    }
}

TEST(PolynomialCoefficients, ConjugatePairTest) {
    struct Case {
        std::vector<double> re, im;
        bool paired;
    };
    const Case cases[] = {
        {{1, 1}, {2, -2}, true},
        {{1, 3}, {2, -2}, false},
        {{2, 3}, {0, 0}, true},
        {{0, 0, 0}, {1, -1, 1}, false},
        {{0, 5, 0}, {1, 0, -1}, true},
        {{0, 0}, {NAN, NAN}, false},
        {{NAN, NAN}, {1, -1}, false},
        {{1, 1}, {-0.5, 0.5}, true},
        {{}, {}, true},
    };
    for (const Case& c : cases) {
        const int32_t n = int32_t(c.re.size());
        std::vector<double> cRe(n + 1), cIm(n + 1);
        EXPECT_EQ(buildPolyFromComplexRoots(c.re.data(), c.im.data(), n, cRe.data(), cIm.data()), c.paired)
            << "degree " << n << " first " << (n ? c.re[0] : 0.0);
        EXPECT_EQ(cRe[0], 1.0);
    }
    // (x - (1+2i))(x - (3-2i)) = x^2 - 4x + (7 + 4i)
    const double re[] = {1, 3}, im[] = {2, -2};
    double cRe[3], cIm[3];
    buildPolyFromComplexRoots(re, im, 2, cRe, cIm);
    EXPECT_EQ(cRe[1], -4.0);
    EXPECT_EQ(cIm[1], 0.0);
    EXPECT_EQ(cRe[2], 7.0);
    EXPECT_EQ(cIm[2], 4.0);
    const double roots[] = {2, -1, 3};
    double coef[4];
    buildPolyFromRealRoots(3, roots, coef);
    EXPECT_EQ(std::vector<double>(coef, coef + 4), (std::vector<double>{1, -4, 1, 6}));
}

// Coefficients of det(xI - A) by the Faddeev-LeVerrier recurrence in long
// double, independent of the kernels.
std::vector<Cl> referenceCharPoly(const std::vector<Cd>& a, int n) {
    std::vector<Cl> coef(n + 1), m(size_t(n) * n, 0.0L), am(size_t(n) * n);
    coef[0] = 1.0L;
    for (int k = 1; k <= n; ++k) {
        for (int i = 0; i < n; ++i) m[i * n + i] += coef[k - 1];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                Cl s = 0;
                for (int l = 0; l < n; ++l) s += Cl(a[i * n + l]) * m[l * n + j];
                am[i * n + j] = s;
            }
        Cl trace = 0;
        for (int i = 0; i < n; ++i) trace += am[i * n + i];
        coef[k] = -trace / static_cast<long double>(k);
        m = am;
    }
    return coef;
}

struct CharCase {
    int n;
    std::vector<Cd> a;
};

const CharCase kComplexCharCases[] = {
    {2, {{0, 1}, 0, 0, 2}},                             // diagonal: the first pivot is zero
    {3, {{1, 1}, 2, {0, -1}, 0, 3, 1, 0, 0, {2, 2}}},   // triangular: zero pivots at once
    {3, {{1, 1}, 2, {0, -1}, {0.5, 1}, 3, 1, {-2, 0.25}, 4, {2, 2}}},
    {4, {1, {0, 1}, 2, 0, {3, -1}, 0, 1, 1, 0, {2, 0}, {1, 1}, 5, {0.5, 0}, 1, 0, {0, -3}}},
    {3, {1, 0, 0, {0, 2}, 2, 0, 1, 1, {3, 1}}},          // zero pivot after a first step
};

TEST(CharacteristicPolynomial, ComplexMatricesIncludingZeroPivots) {
    for (const CharCase& c : kComplexCharCases) {
        const int n = c.n;
        std::vector<double> re(size_t(n) * n), im(size_t(n) * n), cRe(n + 1), cIm(n + 1), work(2 * n);
        for (size_t i = 0; i < c.a.size(); ++i) {
            re[i] = c.a[i].real();
            im[i] = c.a[i].imag();
        }
        std::vector<int32_t> perm(n);
        ASSERT_TRUE(computeComplexCharPoly(n, re.data(), im.data(), cRe.data(), cIm.data(), perm.data(), work.data()));
        const std::vector<Cl> want = referenceCharPoly(c.a, n);
        for (int k = 0; k <= n; ++k) {
            EXPECT_TRUE(std::isfinite(cRe[k]) && std::isfinite(cIm[k])) << "n " << n << " k " << k;
            EXPECT_NEAR(cRe[k], double(want[k].real()), 1e-12 * (1 + std::abs(double(want[k].real()))))
                << "n " << n << " k " << k;
            EXPECT_NEAR(cIm[k], double(want[k].imag()), 1e-12 * (1 + std::abs(double(want[k].real()))))
                << "n " << n << " k " << k;
        }
    }
}

TEST(CharacteristicPolynomial, RealMatricesAndTheConvergenceFlag) {
    const std::vector<double> a = {2, 1, 0, 1, 3, 1, 4, 0, 1};
    std::vector<Cd> ac(a.begin(), a.end());
    std::vector<double> m = a, coef(4), work(13);
    ASSERT_TRUE(computeRealCharPoly(work.data(), m.data(), 3, coef.data()));
    const std::vector<Cl> want = referenceCharPoly(ac, 3);
    for (int k = 0; k <= 3; ++k) EXPECT_NEAR(coef[k], double(want[k].real()), 1e-12) << k;
    // An iteration that cannot converge is reported, not returned as success.
    std::vector<double> bad = {1, NAN, 0, 2, 3, 1, 1, 0, 1};
    EXPECT_FALSE(computeRealCharPoly(work.data(), bad.data(), 3, coef.data()));
}

// poly reports the failed iteration as error 9; a complex diagonal matrix
// gives its finite polynomial.
TEST(CharacteristicPolynomial, PolyBuiltin) {
    testing::Block block(256 * 1024);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(testing::pushV(ctx, testing::M(3, 3, {1, NAN, 0, 2, 3, 1, 1, 0, 1})), kOk);
    EXPECT_EQ(builtinPoly(ctx, 1, 1, 0), kNoConvergence);
    ctx->descTop = 0;
    ctx->dataTop = 0;
    testing::V diag = testing::Cx(testing::M(2, 2, {0, 0, 0, 2}), {1, 0, 0, 0});
    ASSERT_EQ(testing::pushV(ctx, diag), kOk);
    ASSERT_EQ(builtinPoly(ctx, 1, 1, 0), kOk);
    const testing::V got = testing::readV(ctx, 0);
    const testing::V want = testing::Cx(testing::Row({1, -2, 0}), {0, -1, 2});
    EXPECT_TRUE(testing::sameValue(got, want)) << got;
}

}  // namespace
}  // namespace kvx
