// Singular values, QR and Cholesky over LAPACK on seeded random matrices:
// the factors rebuild the matrix, the bases are orthonormal, the triangles
// are triangles, and the shapes follow the economy flag.
#include "lib/linalg/lapack_decomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lapack/lapack_test_support.h"

namespace kvx::testing {
namespace {

const AnyBuiltin svd = table(lapackSvd);
// cond and rank share one routine and differ only in the selector passed with it.
const AnyBuiltin cond = table(lapackCondRank, kLapackCond);
const AnyBuiltin rank = table(lapackCondRank, kLapackRank);
const AnyBuiltin orth = table(lapackOrth);
const AnyBuiltin null = table(lapackNull);
const AnyBuiltin qr = table(lapackQr);
const AnyBuiltin chol = table(lapackChol);

// A rank-r m-by-n matrix.
V lowRank(std::mt19937* gen, int m, int n, int r, bool complex) {
    // The product of an m-by-r and an r-by-n matrix has rank at most r, and random factors are
    // taken to reach it.
    return product(random(gen, m, r, complex), random(gen, r, n, complex));
}

class LapackDecompositions : public OperatorTest {};

struct Shape {
    int m, n;
    bool complex;
};
// Besides square, tall and wide shapes, the single row 1x4 and single column 5x1 test the edge
// where min(m, n) is 1.
const Shape kShapes[] = {{4, 4, false}, {4, 4, true}, {6, 3, false}, {6, 3, true},
                         {3, 6, false}, {2, 5, true}, {1, 4, false}, {5, 1, true}};

TEST_F(LapackDecompositions, SingularValueDecompositionRebuildsTheMatrix) {
    std::mt19937 gen(31);
    for (const Shape& s : kShapes) {
        const V a = random(&gen, s.m, s.n, s.complex);
        const int k = std::min(s.m, s.n);
        const V values = one(ctx, svd, {a});
        ASSERT_EQ(values.dims, (std::vector<int32_t>{k, 1}));
        EXPECT_FALSE(values.isComplex);
        // With one output, svd gives the k singular values as a real column, largest first.
        for (int i = 1; i < k; ++i) EXPECT_GE(values.re[size_t(i - 1)], values.re[size_t(i)]);
        for (bool economy : {false, true}) {
            std::vector<V> args = {a};
            // Appending the flag 0 asks for the economy size.
            if (economy) args.push_back(D(0));
            const std::vector<V> out = run(ctx, svd, args, 3);
            const V &u = out[0], &sv = out[1], &v = out[2];
            // Full size gives U m-by-m, S m-by-n and V n-by-n; economy trims these to k columns
            // and S to k-by-k, so a 6x3 input gives U 6x3, S 3x3 and V 3x3.
            const int ucols = economy ? k : s.m, vcols = economy ? k : s.n;
            ASSERT_EQ(u.dims, (std::vector<int32_t>{s.m, ucols})) << s.m << "x" << s.n;
            ASSERT_EQ(sv.dims, (std::vector<int32_t>{economy ? k : s.m, economy ? k : s.n}));
            ASSERT_EQ(v.dims, (std::vector<int32_t>{s.n, vcols}));
            EXPECT_FALSE(sv.isComplex);
            EXPECT_TRUE(orthonormal(u)) << s.m << "x" << s.n;
            EXPECT_TRUE(orthonormal(v)) << s.m << "x" << s.n;
            EXPECT_TRUE(small(minus(product(product(u, sv), adjoint(v)), a), 1, 1e-13)) << s.m << "x" << s.n;
            for (int i = 0; i < k; ++i)
                EXPECT_NEAR(sv.re[size_t(i * sv.dims[1] + i)], values.re[size_t(i)], 1e-13);
            // Two outputs: the same U and S.
            const std::vector<V> two = run(ctx, svd, args, 2);
            EXPECT_TRUE(closeTo(two[1], sv, 1e-13));
            EXPECT_TRUE(closeTo(two[0], u, 1e-12));
        }
    }
}

TEST_F(LapackDecompositions, ConditionRankAndBasesFollowTheSingularValues) {
    std::mt19937 gen(32);
    for (const Shape& s : kShapes) {
        // The target rank r is one below full, but at least 1, so 4x4 gets rank 3 while 1x4 and
        // 5x1 stay at rank 1.
        const int k = std::min(s.m, s.n), r = std::max(1, k - 1);
        const V a = lowRank(&gen, s.m, s.n, r, s.complex);
        const int want = std::min(r, k);
        EXPECT_TRUE(closeTo(one(ctx, rank, {a}), D(want))) << s.m << "x" << s.n;
        const V values = one(ctx, svd, {a});
        // An absolute tolerance counts the values above it, whatever s1.
        const double between = values.re[0] * 0.999;
        EXPECT_TRUE(closeTo(one(ctx, rank, {a, D(between)}), D(1)));
        EXPECT_TRUE(closeTo(one(ctx, rank, {a, D(NAN)}), D(0)));
        EXPECT_TRUE(closeTo(one(ctx, rank, {a, D(-1)}), D(want)));
        const V q = one(ctx, orth, {a});
        ASSERT_EQ(q.dims, (std::vector<int32_t>{s.m, want})) << s.m << "x" << s.n;
        EXPECT_TRUE(orthonormal(q));
        // Q Q' A = A shows that the columns of Q span the range of A.
        EXPECT_TRUE(small(minus(product(q, product(adjoint(q), a)), a), maxAbs(a), 1e-12));  // spans the range
        const V z = one(ctx, null, {a});
        // The null space has n - want columns: 4x4 at rank 3 gives one column, while 5x1 at rank 1
        // gives none, which is the empty case.
        if (s.n - want == 0) {
            EXPECT_EQ(z.re.size(), 0u);
        } else {
            ASSERT_EQ(z.dims, (std::vector<int32_t>{s.n, s.n - want})) << s.m << "x" << s.n;
            EXPECT_EQ(z.isComplex, s.complex);
            EXPECT_TRUE(orthonormal(z));
            EXPECT_TRUE(small(product(a, z), maxAbs(a), 1e-12)) << s.m << "x" << s.n;
        }
        const V full = random(&gen, s.m, s.n, s.complex), fv = one(ctx, svd, {full});
        // For a full-rank random matrix, cond is s1 / sk, the largest singular value over the
        // smallest.
        EXPECT_TRUE(closeTo(one(ctx, cond, {full}), D(fv.re[0] / fv.re[size_t(k - 1)]), 1e-13));
    }
}

TEST_F(LapackDecompositions, QrFactorsAndPivots) {
    std::mt19937 gen(33);
    for (const Shape& s : kShapes) {
        const V a = random(&gen, s.m, s.n, s.complex);
        const int k = std::min(s.m, s.n);
        const V r1 = one(ctx, qr, {a});
        ASSERT_EQ(r1.dims, a.dims);
        // With one output, qr returns R with a's shape; belowBand(., 0) must be exactly 0 below
        // the diagonal.
        EXPECT_EQ(belowBand(r1, 0), 0.0);
        for (bool economy : {false, true}) {
            std::vector<V> args = {a};
            if (economy) args.push_back(D(0));
            const int b = economy ? k : s.m;
            std::vector<V> out = run(ctx, qr, args, 2);
            const V &q = out[0], &r = out[1];
            ASSERT_EQ(q.dims, (std::vector<int32_t>{s.m, b}));
            ASSERT_EQ(r.dims, (std::vector<int32_t>{b, s.n}));
            EXPECT_TRUE(orthonormal(q)) << s.m << "x" << s.n;
            EXPECT_EQ(belowBand(r, 0), 0.0);
            EXPECT_TRUE(small(minus(product(q, r), a), 1, 1e-13)) << s.m << "x" << s.n;

            out = run(ctx, qr, args, 3);
            const V &qp = out[0], &rp = out[1], &e = out[2];
            EXPECT_TRUE(orthonormal(qp));
            EXPECT_EQ(belowBand(rp, 0), 0.0);
            // With column pivoting, the magnitudes on R's diagonal do not increase; R has s.n
            // columns, so (i, i) sits at i * s.n + i, and the factor 1 + 1e-13 allows for
            // rounding.
            for (int i = 1; i < k; ++i) {
                const size_t at = size_t(i * s.n + i), before = size_t((i - 1) * s.n + i - 1);
                EXPECT_LE(std::hypot(rp.re[at], s.complex ? rp.im[at] : 0.0),
                          std::hypot(rp.re[before], s.complex ? rp.im[before] : 0.0) * (1 + 1e-13));
            }
            // A E = Q R, with E a permutation matrix, or its pivot row.
            V ae = M(s.m, s.n, std::vector<double>(size_t(s.m) * s.n));
            if (s.complex) ae = complexOf(ae);
            // In economy mode E is a row of 1-based column numbers: column j of ae is column e[j]
            // of a, so e = [2 1 ...] moves a's second column first.
            if (economy) {
                ASSERT_EQ(e.dims, (std::vector<int32_t>{1, s.n}));
                for (int j = 0; j < s.n; ++j)
                    for (int i = 0; i < s.m; ++i) {
                        const size_t from = size_t(i * s.n + int(e.re[size_t(j)]) - 1), to = size_t(i * s.n + j);
                        ae.re[to] = a.re[from];
                        if (s.complex) ae.im[to] = a.im[from];
                    }
            } else {
                ASSERT_EQ(e.dims, (std::vector<int32_t>{s.n, s.n}));
                // A permutation matrix has E' E equal to the identity exactly, hence the zero
                // tolerance.
                EXPECT_TRUE(small(minus(product(adjoint(e), e), eye(s.n)), 1, 0));
                ae = product(a, e);
            }
            EXPECT_TRUE(small(minus(product(qp, rp), ae), 1, 1e-13)) << s.m << "x" << s.n << " " << economy;
        }
    }
}

TEST_F(LapackDecompositions, CholeskyReadsTheUpperTriangleOnly) {
    std::mt19937 gen(34);
    for (bool complex : {false, true}) {
        const int n = 5;
        V a = product(adjoint(random(&gen, n, n, complex)), random(&gen, n, n, complex));
        // A' A, with n then added to its real diagonal, is Hermitian positive definite, which chol
        // requires.
        a = product(adjoint(a), a);
        for (int i = 0; i < n; ++i) a.re[size_t(i * n + i)] += n;
        const V r = one(ctx, chol, {a});
        EXPECT_EQ(belowBand(r, 0), 0.0);
        for (int i = 0; i < n; ++i) EXPECT_GT(r.re[size_t(i * n + i)], 0.0);
        EXPECT_TRUE(small(minus(product(adjoint(r), r), a), maxAbs(a), 1e-13));
        V garbled = a;  // another lower triangle
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j) garbled.re[size_t(i * n + j)] = 1e6 * (i + j);
        EXPECT_TRUE(closeTo(one(ctx, chol, {garbled}), r, 0));
    }
    // [1 2; 2 1] is symmetric, but its eigenvalues are 3 and -1, so it has no Cholesky factor
    // (kBadArg); a 2x3 matrix is not square (kBadSize).
    EXPECT_TRUE(failsWithCode(ctx, chol, {M(2, 2, {1, 2, 2, 1})}, kBadArg));
    EXPECT_TRUE(failsWithCode(ctx, chol, {M(2, 3, {1, 0, 0, 0, 1, 0})}, kBadSize));
}

TEST_F(LapackDecompositions, EmptyArgumentsAndFlags) {
    const V empty = M(0, 0, {});
    std::vector<V> out;
    ASSERT_EQ(runBuiltin(ctx, svd, {empty}, 3, &out), kOk);
    EXPECT_EQ(out.size(), 3u);
    ASSERT_EQ(runBuiltin(ctx, qr, {empty}, 3, &out), kOk);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(closeTo(one(ctx, rank, {empty}), D(0)));
    // cond is s1 / s_min: the empty matrix and the singular [1 0; 0 0] (1 / 0) give Inf, while the
    // zero matrix gives 0 / 0, which is NaN.
    EXPECT_TRUE(closeTo(one(ctx, cond, {empty}), D(INFINITY)));
    EXPECT_TRUE(closeTo(one(ctx, cond, {M(2, 2, {1, 0, 0, 0})}), D(INFINITY)));
    EXPECT_TRUE(std::isnan(one(ctx, cond, {M(2, 2, {0, 0, 0, 0})}).re[0]));
    EXPECT_TRUE(failsWithCode(ctx, svd, {eye(2), D(0.5)}, kWrongType47));
    EXPECT_TRUE(failsWithCode(ctx, qr, {eye(2), D(0.5)}, kWrongType47));
    // A nonzero flag is the full size.
    ASSERT_EQ(runBuiltin(ctx, svd, {M(3, 2, {1, 2, 3, 4, 5, 6}), D(2)}, 3, &out), kOk);
    EXPECT_EQ(out[0].dims, (std::vector<int32_t>{3, 3}));
}

// xGESVD can loop for ever on an infinite element: such a matrix gets NaN
// singular values and vectors of the usual shapes at once.
TEST_F(LapackDecompositions, AnInfiniteElementGivesNaNSingularVectors) {
    const V infinite = M(3, 3, {INFINITY, 1, 2, 1, 1, 2, 3, 4, 5});
    const V undefined = Cx(M(2, 3, {1, 2, 3, 4, 5, NAN}), {1, 0, 0, 0, 0, 0});
    for (const V& a : {infinite, undefined}) {
        const std::vector<V> out = run(ctx, svd, {a}, 3);
        ASSERT_EQ(out[0].dims, (std::vector<int32_t>{a.dims[0], a.dims[0]}));
        ASSERT_EQ(out[2].dims, (std::vector<int32_t>{a.dims[1], a.dims[1]}));
        EXPECT_TRUE(std::isnan(out[0].re[0]) && std::isnan(out[1].re[0]) && std::isnan(out[2].re[0]));
        // out[1].re[1] is S(0, 1), off the diagonal, so it stays 0 even when the values are NaN.
        EXPECT_EQ(out[1].re[1], 0.0);
        EXPECT_EQ(one(ctx, orth, {a}).re.size(), 0u);  // no singular value passes the rank test
        const V z = one(ctx, null, {a});
        ASSERT_EQ(z.dims, (std::vector<int32_t>{a.dims[1], a.dims[1]}));
        EXPECT_TRUE(std::isnan(z.re[0]));
    }
}

TEST_F(LapackDecompositions, TheFreeAreaCheckCoversTheRoutinesMinimum) {
    std::mt19937 gen(35);
    auto r = [&](int m, int n, bool c) { return random(&gen, m, n, c); };
    V spd = product(adjoint(r(4, 4, true)), r(4, 4, true));
    for (int i = 0; i < 4; ++i) spd.re[size_t(i * 4 + i)] += 8;
    spd = product(adjoint(spd), spd);
    const std::vector<WorkspaceCase> cases = {
        {"svd 1", svd, {r(5, 3, false)}, 1},
        {"svd 2 complex", svd, {r(3, 5, true)}, 2},
        {"svd 3", svd, {r(5, 3, false)}, 3},
        {"svd 3 complex wide", svd, {r(2, 6, true)}, 3},
        {"cond", cond, {r(4, 6, false)}, 1},
        {"rank complex", rank, {r(6, 4, true)}, 1},
        {"orth", orth, {r(6, 4, false)}, 1},
        {"null wide", null, {r(2, 6, false)}, 1},
        {"null complex wide", null, {r(1, 5, true)}, 1},
        {"qr 1", qr, {r(5, 3, false)}, 1},
        {"qr 2 complex", qr, {r(3, 5, true)}, 2},
        {"qr 3", qr, {r(5, 3, false)}, 3},
        {"qr 3 complex", qr, {r(3, 5, true)}, 3},
        {"chol complex", chol, {spd}, 1},
    };
    for (const WorkspaceCase& c : cases) checkFreeAreaMinimum(ctx, c);
}

// Routines some providers have dropped: each is called here once, so that
// a library without them fails to load this test.
TEST(LapackProviderRoutines, TheOlderRoutinesAreExported) {
    // Column pivoting puts the column of largest norm first.
    int32_t m = 3, n = 2, info = 0;
    // In column order, the first column is [1 3 5], with norm sqrt(35), and the second is [2 4 6],
    // with norm sqrt(56); pivoting must bring column 2 first, so |R11| = sqrt(56).
    double a[6] = {1, 3, 5, 2, 4, 6};  // column order
    int32_t jpvt[2] = {0, 0};
    double tau[2], work[6];
    dgeqpf_(&m, &n, a, &m, jpvt, tau, work, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(jpvt[0], 2);
    EXPECT_NEAR(std::fabs(a[0]), std::sqrt(56.0), 1e-13);
    // The same matrix in interleaved complex form, with zero imaginary parts, so zgeqpf_ must give
    // the same pivot and norm.
    double z[12] = {1, 0, 3, 0, 5, 0, 2, 0, 4, 0, 6, 0}, ztau[4], zwork[4], rwork[4];
    jpvt[0] = jpvt[1] = 0;
    zgeqpf_(&m, &n, z, &m, jpvt, ztau, zwork, rwork, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(jpvt[0], 2);
    EXPECT_NEAR(std::hypot(z[0], z[1]), std::sqrt(56.0), 1e-13);
    // diag(2, 3) v = lambda diag(1, 2) v: lambda 2 and 1.5.
    int32_t two = 2, ld1 = 1, lwork = 16;
    double ga[4] = {2, 0, 0, 3}, gb[4] = {1, 0, 0, 2}, ar[2], ai[2], be[2], gwork[16];
    // The "N" flags ask for no eigenvectors, so ar and the leading dimension 1 only fill the
    // unused vector arguments; the ratios alpha / beta are 2/1 and 3/2, and their sum, 3.5, does
    // not depend on their order.
    dgegv_("N", "N", &two, ga, &two, gb, &two, ar, ai, be, ar, &ld1, ar, &ld1, gwork, &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    EXPECT_NEAR(ar[0] / be[0] + ar[1] / be[1], 3.5, 1e-13);
    double ca[8] = {2, 0, 0, 0, 0, 0, 3, 0}, cb[8] = {1, 0, 0, 0, 0, 0, 2, 0}, al[4], bt[4], cwork[32], crwork[16];
    zgegv_("N", "N", &two, ca, &two, cb, &two, al, bt, al, &ld1, al, &ld1, cwork, &lwork, crwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    // al and bt are interleaved complex, so al[2] and bt[2] are the real parts of the second
    // eigenvalue's alpha and beta.
    EXPECT_NEAR(al[0] / bt[0] + al[2] / bt[2], 3.5, 1e-13);
}

}  // namespace
}  // namespace kvx::testing
