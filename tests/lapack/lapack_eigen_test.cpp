// Eigenvalues, Schur forms, Hessenberg form, balancing, matrix logarithm
// and square root over LAPACK on seeded random matrices: A V = V D, the
// similarity transforms rebuild A, the forms have their zeros, X X = A and
// exp(log(A)) = A.
#include "lib/linalg/lapack_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lapack/lapack_test_support.h"
#include "lib/linalg/lapack_decomp.h"
#include "lib/linalg/lapack_matfun.h"
#include "lib/linalg/linalg_builtins.h"

namespace kvx::testing {
namespace {

// Each builtin is looked up once through table(). logm and sqrtm share lapackMatrixFunction and
// differ only in the selector constant passed with it.
const AnyBuiltin eig = table(lapackEig);
const AnyBuiltin schur = table(lapackSchur);
const AnyBuiltin qz = table(lapackQz);
const AnyBuiltin hess = table(lapackHess);
const AnyBuiltin balance = table(lapackBalance);
const AnyBuiltin logm = table(lapackMatrixFunction, kLapackLogm);
const AnyBuiltin sqrtm = table(lapackMatrixFunction, kLapackSqrtm);
// expm is only the checker here: results of logm are put through it and compared with the
// argument.
const AnyBuiltin expm = table(builtinExpm);  // the native twin

// Reads element (i, j) of a row-order V at index i * cols + j, so in a 3-by-4 matrix (1, 2) is
// entry 6. Asking for the imaginary part of a real V returns 0.0 without touching im.
double at(const V& t, int i, int j, bool imag = false) {
    const size_t k = size_t(i * t.dims[1] + j);
    return imag ? (t.isComplex ? t.im[k] : 0.0) : t.re[k];
}

// Real quasi-triangular: zeros below the subdiagonal, 2-by-2 blocks that
// never touch.
bool quasiTriangular(const V& t) {
    if (belowBand(t, 1) != 0.0) return false;
    // Two nonzero subdiagonal entries in a row, such as t(2, 1) and t(1, 0), would make two 2-by-2
    // blocks share a row, so the form is rejected.
    for (int i = 2; i < t.dims[0]; ++i)
        if (at(t, i, i - 1) != 0.0 && at(t, i - 1, i - 2) != 0.0) return false;
    return true;
}

// Copies the diagonal of a square D into an n-by-1 column, made complex first when D is. The
// one-output eig result is compared against this column.
V diagonalOf(const V& d) {
    const int n = d.dims[0];
    V v = M(n, 1, std::vector<double>(size_t(n)));
    if (d.isComplex) v = complexOf(v);
    for (int i = 0; i < n; ++i) {
        v.re[size_t(i)] = at(d, i, i);
        if (d.isComplex) v.im[size_t(i)] = at(d, i, i, true);
    }
    return v;
}

// Works on its own copy of A and adds shift to each diagonal entry. A + sI has eigenvalues lambda
// + s, so this moves the spectrum without changing the eigenvectors.
V plusIdentity(V a, double shift) {
    for (int i = 0; i < a.dims[0]; ++i) a.re[size_t(i * a.dims[1] + i)] += shift;
    return a;
}

class LapackEigen : public OperatorTest {};

// Which of the two arguments are complex.
const std::pair<bool, bool> kComplexities[] = {{false, false}, {true, false}, {false, true}, {true, true}};

TEST_F(LapackEigen, EigenvectorsSatisfyAVEqualsVD) {
    // A fixed seed makes the random matrices the same on every run, so a failure repeats.
    std::mt19937 gen(41);
    for (int n : {1, 2, 5, 8})
        for (bool complex : {false, true}) {
            const V a = random(&gen, n, n, complex);
            const std::vector<V> out = run(ctx, eig, {a}, 2);
            const V &v = out[0], &d = out[1];
            ASSERT_EQ(v.dims, a.dims);
            // Below-band of D and of its adjoint both vanish only when D has nothing off its
            // diagonal.
            EXPECT_LE(belowBand(d, 0) + belowBand(adjoint(d), 0), 0.0);
            // A V = V D column by column. The one-output call must return the same eigenvalues as
            // D's diagonal.
            EXPECT_TRUE(small(minus(product(a, v), product(v, d)), 1, 1e-12)) << n << " " << complex;
            EXPECT_TRUE(closeTo(one(ctx, eig, {a}), diagonalOf(d), 1e-12)) << n << " " << complex;
        }
    // A symmetric matrix has real eigenvalues and a real V.
    V s = random(&gen, 6, 6, false);
    // s' s is Hermitian, here real symmetric, which is why both outputs should stay real.
    s = product(adjoint(s), s);
    const std::vector<V> out = run(ctx, eig, {s}, 2);
    EXPECT_FALSE(out[0].isComplex);
    EXPECT_FALSE(out[1].isComplex);
}

TEST_F(LapackEigen, GeneralizedEigenvectorsSatisfyAVEqualsBVD) {
    std::mt19937 gen(42);
    for (auto [ac, bc] : kComplexities)
        for (int n : {1, 3, 6}) {
            // Shifting B by 2 on the diagonal keeps the random B away from singular, so every
            // eigenvalue is finite.
            const V a = random(&gen, n, n, ac), b = plusIdentity(random(&gen, n, n, bc), 2);
            const std::vector<V> out = run(ctx, eig, {a, b}, 2);
            const V &v = out[0], &d = out[1];
            EXPECT_EQ(d.isComplex, v.isComplex);
            // Any complex input forces complex output. Two real inputs may still give complex D,
            // but V must then match it.
            if (ac || bc) {
                EXPECT_TRUE(d.isComplex);
            }
            // The generalized relation A V = B V D, with a looser 1e-11 because B enters the
            // product.
            EXPECT_TRUE(small(minus(product(a, v), product(product(b, v), d)), 1, 1e-11)) << n << ac << bc;
            EXPECT_TRUE(closeTo(one(ctx, eig, {a, b}), diagonalOf(d), 1e-11));
        }
    // With the identity as B, the eigenvalues of A.
    const V a = random(&gen, 4, 4, false);
    // Both sides are made complex so a real result on one side still compares with a complex one.
    EXPECT_TRUE(closeTo(complexOf(one(ctx, eig, {a, eye(4)})), complexOf(one(ctx, eig, {a})), 1e-12));
    // beta = 0 gives an infinite eigenvalue.
    const V lambda = one(ctx, eig, {eye(2), M(2, 2, {1, 0, 0, 0})});
    EXPECT_FALSE(lambda.isComplex);
    EXPECT_EQ(lambda.re[0], 1.0);
    EXPECT_EQ(lambda.re[1], INFINITY);
    // Square matrices of different sizes fail with kIncompSize, a non-square B with kBadSize.
    EXPECT_TRUE(failsWithCode(ctx, eig, {eye(2), eye(3)}, kIncompSize));
    EXPECT_TRUE(failsWithCode(ctx, eig, {eye(2), M(2, 3, {1, 2, 3, 4, 5, 6})}, kBadSize));
}

TEST_F(LapackEigen, SchurAndHessenbergFormsRebuildTheMatrix) {
    std::mt19937 gen(43);
    for (int n : {1, 2, 6})
        for (bool complex : {false, true}) {
            const V a = random(&gen, n, n, complex);
            std::vector<V> out = run(ctx, schur, {a}, 2);
            const V &u = out[0], &t = out[1];
            EXPECT_EQ(u.isComplex, complex);
            EXPECT_TRUE(orthonormal(u));
            // A complex Schur form is upper triangular. A real one keeps 2-by-2 blocks for
            // conjugate pairs.
            EXPECT_TRUE(complex ? belowBand(t, 0) == 0.0 : quasiTriangular(t)) << t;
            // A = U T U' with U orthonormal.
            EXPECT_TRUE(small(minus(product(product(u, t), adjoint(u)), a), 1, 1e-13)) << n << complex;
            EXPECT_TRUE(closeTo(one(ctx, schur, {a}), t, 1e-12));

            out = run(ctx, hess, {a}, 2);
            const V &p = out[0], &h = out[1];
            EXPECT_TRUE(orthonormal(p));
            EXPECT_EQ(belowBand(h, 1), 0.0);
            // The Hessenberg form rebuilds A the same way: A = P H P'.
            EXPECT_TRUE(small(minus(product(product(p, h), adjoint(p)), a), 1, 1e-13)) << n << complex;
            EXPECT_TRUE(closeTo(one(ctx, hess, {a}), h, 1e-13));
        }
}

TEST_F(LapackEigen, QzRebuildsBothMatrices) {
    std::mt19937 gen(44);
    for (auto [ac, bc] : kComplexities)
        for (int n : {1, 3, 6}) {
            const V a = random(&gen, n, n, ac), b = random(&gen, n, n, bc);
            // Four outputs AA, BB, Q, Z, used below to rebuild A = Q AA Z and B = Q BB Z.
            const std::vector<V> out = run(ctx, qz, {a, b}, 4);
            const V &aa = out[0], &bb = out[1], &q = out[2], &z = out[3];
            const bool cx = ac || bc;
            EXPECT_EQ(aa.isComplex, cx);
            EXPECT_EQ(z.isComplex, cx);
            EXPECT_TRUE(orthonormal(q));
            EXPECT_TRUE(orthonormal(z));
            EXPECT_EQ(belowBand(bb, 0), 0.0);
            EXPECT_TRUE(cx ? belowBand(aa, 0) == 0.0 : quasiTriangular(aa)) << aa;
            EXPECT_TRUE(small(minus(product(product(q, aa), z), a), 1, 1e-13)) << n << ac << bc;
            EXPECT_TRUE(small(minus(product(product(q, bb), z), b), 1, 1e-13)) << n << ac << bc;
            // Asking for 1, 2 or 3 outputs must give the same leading outputs as the four-output
            // call.
            for (int outputs = 1; outputs <= 3; ++outputs) {
                const std::vector<V> fewer = run(ctx, qz, {a, b}, outputs);
                for (int k = 0; k < outputs; ++k) EXPECT_TRUE(closeTo(fewer[size_t(k)], out[size_t(k)], 1e-12));
            }
        }
    EXPECT_TRUE(failsWithCode(ctx, qz, {eye(2), eye(3)}, kIncompSize));
}

TEST_F(LapackEigen, BalancingScalesByPowersOfTwo) {
    std::mt19937 gen(45);
    for (bool complex : {false, true}) {
        V a = random(&gen, 5, 5, complex);
        // Row 0 is scaled up by 1e4 and column 0 down by 1e-4. Entry (0, 0) gets both factors and
        // ends unchanged.
        for (int j = 0; j < 5; ++j) a.re[size_t(j)] *= 1e4, a.re[size_t(j * 5)] *= 1e-4;  // badly scaled
        const std::vector<V> out = run(ctx, balance, {a}, 2);
        const V &t = out[0], &b = out[1];
        // T is real and diagonal even for complex A. A frexp mantissa of exactly 0.5 means a power
        // of two, e.g. 8 = 0.5 * 2^4.
        EXPECT_FALSE(t.isComplex);
        EXPECT_EQ(belowBand(t, 0) + belowBand(adjoint(t), 0), 0.0);
        for (int i = 0; i < 5; ++i) {
            int exponent = 0;
            EXPECT_EQ(std::frexp(at(t, i, i), &exponent), 0.5);
        }
        // B = T^-1 A T is checked as T B = A T, relative to maxAbs(a). The one-output B must match
        // exactly, at tolerance 0.
        EXPECT_TRUE(small(minus(product(t, b), product(a, t)), maxAbs(a), 1e-15));
        EXPECT_TRUE(closeTo(one(ctx, balance, {a}), b, 0));
    }
}

TEST_F(LapackEigen, SquareRootAndLogarithmInvertTheirFunctions) {
    std::mt19937 gen(46);
    for (int n : {1, 2, 5, 9})
        for (bool complex : {false, true}) {
            // Eigenvalues near 3: distinct and off the negative real axis.
            const V a = plusIdentity(random(&gen, n, n, complex), 3);
            std::vector<V> out = run(ctx, sqrtm, {a}, 2);
            const V &x = out[0], &e = out[1];
            // X X = A relative to the size of A. The second output e must lie in [eps, 1].
            EXPECT_TRUE(small(minus(product(x, x), a), maxAbs(a), 1e-12)) << n << complex;
            EXPECT_GE(e.re[0], lapack::kEps);
            EXPECT_LE(e.re[0], 1.0);
            // A real A with eigenvalues near 3 must keep a real root.
            if (!complex) {
                EXPECT_FALSE(x.isComplex);
            }
            const V l = one(ctx, logm, {a});
            EXPECT_TRUE(small(minus(one(ctx, expm, {l}), a), maxAbs(a), 1e-12)) << n << complex;
            // For a small matrix logm inverts expm.
            V s = random(&gen, n, n, complex);
            // Scaling by 0.2 keeps the eigenvalues of exp(s) near 1, where the principal logarithm
            // gives back s itself.
            for (double& v : s.re) v *= 0.2;
            for (double& v : s.im) v *= 0.2;
            EXPECT_TRUE(small(minus(one(ctx, logm, {one(ctx, expm, {s})}), s), 1, 1e-12)) << n << complex;
        }
}

// Equal, close and well-separated eigenvalues, triangular or hidden by a
// similarity: X X = A and exp(log(A)) = A to 1e-12 relative.
TEST_F(LapackEigen, SquareRootAndLogarithmWithRepeatedEigenvalues) {
    // c differs from 1 by 1e-10, so those cases have eigenvalues close but not equal.
    const double c = 1 + 1e-10;
    const struct {
        const char* name;
        int n;
        std::vector<double> a;
    } cases[] = {
        {"jordan 2, eigenvalue 1", 2, {1, 1, 0, 1}},
        {"jordan 3, eigenvalue 2", 3, {2, 1, 0, 0, 2, 1, 0, 0, 2}},
        {"jordan 4, eigenvalue 0.5", 4, {0.5, 1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0.5}},
        {"jordan 3, eigenvalue -2", 3, {-2, 1, 0, 0, -2, 1, 0, 0, -2}},
        {"two jordan blocks", 4, {3, 1, 5, 0, 0, 3, 0, 2, 0, 0, 3, 1, 0, 0, 0, 3}},
        {"close 1 and 1 + 1e-10", 2, {1, 1, 0, c}},
        {"close, strong coupling", 3, {1, 100, 7, 0, c, 50, 0, 0, 1}},
        {"jordan block under a similarity", 3, {2, 1, 0, 0, 3, 1, 1, -1, 4}},  // eigenvalue 3 (x3)
        {"well separated", 3, {2, 1, 4, 0, 3, 1, 0, 0, 7}},
        {"complex pair, separated", 2, {1, -2, 2, 1}},
    };
    // Each case is read in row order. Both checks are relative to maxAbs(a), at 1e-12.
    for (const auto& k : cases) {
        const V a = M(k.n, k.n, k.a);
        const V x = one(ctx, sqrtm, {a});
        EXPECT_TRUE(small(minus(product(x, x), a), maxAbs(a), 1e-12)) << k.name;
        const V l = one(ctx, logm, {a});
        EXPECT_TRUE(small(minus(one(ctx, expm, {l}), a), maxAbs(a), 1e-12)) << k.name;
    }
    // A real matrix whose eigenvalues are positive keeps real roots.
    EXPECT_FALSE(one(ctx, sqrtm, {M(2, 2, {1, 1, 0, 1})}).isComplex);
    // [0 1; 0 0] has no square root: non-finite entries, never a finite
    // matrix; the zero matrix is its own root.
    const V none = one(ctx, sqrtm, {M(2, 2, {0, 1, 0, 0})});
    // Tracks whether every real entry is finite. The test needs at least one that is not.
    bool finite = true;
    for (double v : none.re) finite = finite && std::isfinite(v);
    EXPECT_FALSE(finite);
    // The zero matrix must come back exactly, at tolerance 0.
    EXPECT_TRUE(closeTo(one(ctx, sqrtm, {M(2, 2, {0, 0, 0, 0})}), M(2, 2, {0, 0, 0, 0}), 0));
}

TEST_F(LapackEigen, MatrixFunctionEdges) {
    // The logarithm of the identity is a real zero matrix.
    const V zero = one(ctx, logm, {eye(2)});
    // The result must be real and exactly zero, not merely small.
    EXPECT_FALSE(zero.isComplex);
    EXPECT_EQ(maxAbs(zero), 0.0);
    // sqrt(-4) is exactly 2i. log(-1) is i*pi to 1e-15.
    EXPECT_TRUE(closeTo(one(ctx, sqrtm, {D(-4)}), Z(0, 2), 0));
    EXPECT_TRUE(closeTo(one(ctx, logm, {D(-1)}), Z(0, M_PI), 1e-15));
    // A diagonal with positive entries has exact roots 2 and 3.
    EXPECT_TRUE(closeTo(one(ctx, sqrtm, {M(2, 2, {4, 0, 0, 9})}), M(2, 2, {2, 0, 0, 3}), 0));
    // A 1-by-1 argument: nothing above the diagonal, e = eps.
    EXPECT_TRUE(closeTo(run(ctx, sqrtm, {D(5)}, 2)[1], D(lapack::kEps), 0));
    // Equal eigenvalues with a coupling: the coupling survives.
    EXPECT_TRUE(closeTo(one(ctx, sqrtm, {M(2, 2, {1, 1, 0, 1})}), M(2, 2, {1, 0.5, 0, 1}), 1e-15));
    // log([1 1; 0 1]) = [0 1; 0 0], since exp of a nilpotent N is I + N.
    EXPECT_TRUE(closeTo(one(ctx, logm, {M(2, 2, {1, 1, 0, 1})}), M(2, 2, {0, 1, 0, 0}), 1e-15));
    std::vector<V> out;
    // A 0-by-0 argument succeeds and still yields both requested outputs.
    ASSERT_EQ(runBuiltin(ctx, logm, {M(0, 0, {})}, 2, &out), kOk);
    EXPECT_EQ(out.size(), 2u);
    // A non-square argument fails with kBadSize.
    EXPECT_TRUE(failsWithCode(ctx, sqrtm, {M(1, 2, {1, 2})}, kBadSize));
    // The scalar functions on the branch cut and at zero.
    double re = 0, im = 0;
    // -9 with a negative-zero imaginary part must still give +3i; the sign of that zero is not
    // followed.
    lapack::principalSqrt(-9, -0.0, &re, &im);
    EXPECT_EQ(im, 3.0);
    // (2 - 2i)^2 = 4 - 8i - 4 = -8i, so the root of -8i is 2 - 2i.
    lapack::principalSqrt(0, -8, &re, &im);
    EXPECT_NEAR(re, 2.0, 1e-15);
    EXPECT_NEAR(im, -2.0, 1e-15);
    // log 0 has real part -Inf.
    lapack::principalLog(0, 0, &re, &im);
    EXPECT_EQ(re, -INFINITY);
    // The modulus is 1e300 * sqrt(2), but re^2 + im^2 would overflow. The expected value is
    // log(1e300) + 0.5 log 2.
    lapack::principalLog(1e300, 1e300, &re, &im);
    EXPECT_NEAR(re, std::log(1e300) + 0.5 * std::log(2.0), 1e-12);
}

// LAPACK rejects some NaN arguments through its error handler (108) or
// does not converge (9); the others give NaNs. The process goes on either way.
TEST_F(LapackEigen, NonFiniteArgumentsEndInAResultOrAnError) {
    // Only entry (0, 0) is non-finite; the rest of each 3-by-3 matrix is the same finite data.
    const V nan = M(3, 3, {NAN, 1, 2, 1, 1, 2, 3, 4, 5}), inf = M(3, 3, {INFINITY, 1, 2, 1, 1, 2, 3, 4, 5});
    const std::vector<std::pair<const char*, AnyBuiltin>> all = {
        {"eig", eig},       {"schur", schur},   {"hess", hess},
        {"balance", balance}, {"logm", logm},   {"sqrtm", sqrtm},
        {"svd", table(lapackSvd)}, {"cond", table(lapackCondRank, kLapackCond)}, {"orth", table(lapackOrth)},
        {"null", table(lapackNull)}, {"qr", table(lapackQr)}, {"chol", table(lapackChol)},
    };
    for (const V& a : {nan, inf})
        for (const auto& [name, f] : all)
            for (int32_t nargout : {1, 2}) {
                // A null output pointer discards the results; only the status is checked, against
                // three accepted codes.
                const int32_t st = runBuiltin(ctx, f, {a}, nargout, nullptr);
                EXPECT_TRUE(st == kOk || st == kNoConvergence || st == kBadArg) << name << " " << st;
            }
    for (const V& a : {nan, inf}) {
        for (int32_t nargout : {1, 4}) {
            // qz is tried with one and four outputs, and generalized eig is tried too, each with
            // the identity as B.
            const int32_t st = runBuiltin(ctx, qz, {a, eye(3)}, nargout, nullptr);
            EXPECT_TRUE(st == kOk || st == kNoConvergence || st == kBadArg) << "qz " << st;
        }
        // The generalized path is called with two outputs and must end in the same three statuses.
        const int32_t st = runBuiltin(ctx, eig, {a, eye(3)}, 2, nullptr);
        EXPECT_TRUE(st == kOk || st == kNoConvergence || st == kBadArg) << "eig " << st;
    }
}

TEST_F(LapackEigen, TheFreeAreaCheckCoversTheRoutinesMinimum) {
    std::mt19937 gen(47);
    // Every call draws from the one generator, so each case gets its own successive matrix.
    auto r = [&](int m, int n, bool c) { return random(&gen, m, n, c); };
    // The logm and sqrtm cases use matrices shifted by 3, as the matrix-function tests above do.
    const std::vector<WorkspaceCase> cases = {
        {"eig", eig, {r(5, 5, false)}, 1},
        {"eig 2", eig, {r(5, 5, false)}, 2},
        {"eig complex 2", eig, {r(4, 4, true)}, 2},
        {"eig generalized", eig, {r(4, 4, false), r(4, 4, false)}, 2},
        {"eig generalized complex", eig, {r(4, 4, true), r(4, 4, false)}, 1},
        {"schur", schur, {r(5, 5, false)}, 2},
        {"schur complex", schur, {r(5, 5, true)}, 1},
        {"qz", qz, {r(4, 4, false), r(4, 4, false)}, 4},
        {"qz complex", qz, {r(4, 4, true), r(4, 4, true)}, 3},
        {"hess", hess, {r(5, 5, false)}, 2},
        {"hess complex", hess, {r(5, 5, true)}, 1},
        {"balance", balance, {r(5, 5, true)}, 2},
        {"logm", logm, {plusIdentity(r(5, 5, false), 3)}, 2},
        {"sqrtm complex", sqrtm, {plusIdentity(r(4, 4, true), 3)}, 1},
    };
    // Every listed builtin, argument set and output count goes through checkFreeAreaMinimum in
    // turn.
    for (const WorkspaceCase& c : cases) checkFreeAreaMinimum(ctx, c);
}

}  // namespace
}  // namespace kvx::testing
