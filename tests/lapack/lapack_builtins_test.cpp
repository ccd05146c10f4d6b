// The lapack group's built-ins on seeded random matrices, checked against
// products computed here (residuals, normal equations, the Moore-Penrose
// conditions) or against LAPACK called directly; the free-area check at
// exactly the minimum and one cell below it; and a rejected call.
#include "lib/linalg/lapack_solve.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "lapack/lapack_test_support.h"
#include "lib/linalg/lapack_bridge.h"
#include "lib/linalg/lapack_eigen.h"
#include "linalg/stack_values.h"

namespace kvx::testing {
namespace {

// Every built-in under test is wrapped once here and shared by all the tests below; det and rcond
// are also checked against direct LAPACK calls further down.
const AnyBuiltin mtimes = table(lapackMtimes);
const AnyBuiltin mldivide = table(lapackMldivide);
const AnyBuiltin mrdivide = table(lapackMrdivide);
const AnyBuiltin lu = table(lapackLu);
const AnyBuiltin inv = table(lapackInv);
const AnyBuiltin pinv = table(lapackPinv);
const AnyBuiltin det = table(lapackDet);
const AnyBuiltin rcond = table(lapackRcond);

class LapackBuiltins : public OperatorTest {};

struct Shape {
    int m, n, p;  // A m-by-n; B n-by-p (products) or m-by-p (left division)
    bool aComplex, bComplex;
};
// The shapes cover square (m = n), tall (m > n, so left division is a least-squares problem) and
// wide (m < n, an underdetermined one) matrices, each with real, complex and mixed operands.
const Shape kShapes[] = {{4, 4, 2, false, false}, {5, 5, 3, true, false}, {3, 3, 2, false, true},
                         {6, 6, 1, true, true},   {7, 3, 2, false, false}, {7, 3, 2, true, true},
                         {3, 7, 2, false, true},  {2, 6, 3, true, false},  {8, 4, 5, false, true}};

TEST_F(LapackBuiltins, ProductsMatchTheSumsOfProducts) {
    std::mt19937 gen(11);
    for (const Shape& s : kShapes) {
        const V a = random(&gen, s.m, s.n, s.aComplex), b = random(&gen, s.n, s.p, s.bComplex);
        // The expected value comes from product, computed in this file, so the built-in's result
        // is compared with an independent sum of products to a relative 1e-14.
        EXPECT_TRUE(closeTo(one(ctx, mtimes, {a, b}), product(a, b), 1e-14)) << s.m << "x" << s.n;
    }
}

TEST_F(LapackBuiltins, LeftDivisionSolvesOrMinimisesWithMinimumNorm) {
    std::mt19937 gen(12);
    for (const Shape& s : kShapes) {
        const V a = random(&gen, s.m, s.n, s.aComplex), b = random(&gen, s.m, s.p, s.bComplex);
        const V x = one(ctx, mldivide, {a, b});
        ASSERT_EQ(x.dims, (std::vector<int32_t>{s.n, s.p}));
        EXPECT_EQ(x.isComplex, s.aComplex || s.bComplex);
        const V r = minus(product(a, x), b);
        // Square and wide random matrices are taken to have full row rank, so A x = b has an exact
        // solution and the residual itself must vanish; for a tall A, such as 7x3, only A' r = 0
        // can hold.
        if (s.m <= s.n) {
            EXPECT_TRUE(small(r, maxAbs(b), 1e-12)) << s.m << "x" << s.n;  // consistent
        } else {
            EXPECT_TRUE(small(product(adjoint(a), r), maxAbs(b), 1e-12)) << s.m << "x" << s.n;  // normal equations
        }
        // Only the wide shapes (3x7, 2x6) have many solutions, so only there is the minimum-norm
        // choice checked.
        if (s.m < s.n) {
            // Minimum norm: x lies in the range of A', so pinv(A) A x = x.
            const V p = one(ctx, pinv, {a});
            EXPECT_TRUE(small(minus(product(product(p, a), x), x), maxAbs(x), 1e-12));
        }
    }
}

TEST_F(LapackBuiltins, RightDivisionMirrorsLeftDivision) {
    std::mt19937 gen(13);
    for (const Shape& s : kShapes) {
        // X B = A with B s.n-by-s.m: consistent when s.m <= s.n, else the
        // residual is orthogonal to the rows of B.
        const V b = random(&gen, s.n, s.m, s.aComplex), a = random(&gen, s.p, s.m, s.bComplex);
        const V x = one(ctx, mrdivide, {a, b});
        ASSERT_EQ(x.dims, (std::vector<int32_t>{s.p, s.n}));
        EXPECT_EQ(x.isComplex, s.aComplex || s.bComplex);
        const V r = minus(product(x, b), a);
        if (s.m <= s.n)
            EXPECT_TRUE(small(r, maxAbs(a), 1e-12)) << s.m << "x" << s.n;
        else
            EXPECT_TRUE(small(product(r, adjoint(b)), maxAbs(a), 1e-12)) << s.m << "x" << s.n;
    }
}

TEST_F(LapackBuiltins, InverseAndPseudoInverse) {
    std::mt19937 gen(14);
    for (bool complex : {false, true}) {
        const V a = random(&gen, 5, 5, complex);
        // In the complex case the identity is made complex, so that both sides have the same kind.
        EXPECT_TRUE(closeTo(product(a, one(ctx, inv, {a})), complex ? complexOf(eye(5)) : eye(5), 1e-12));
        for (auto [m, n] : {std::pair{6, 3}, std::pair{3, 6}}) {
            const V b = random(&gen, m, n, complex), x = one(ctx, pinv, {b});
            ASSERT_EQ(x.dims, (std::vector<int32_t>{n, m}));
            // These four checks are the Moore-Penrose conditions: B X B = B, X B X = X, and both B
            // X and X B Hermitian; a 6x3 B gives a 3x6 X.
            EXPECT_TRUE(small(minus(product(product(b, x), b), b), 1, 1e-12));
            EXPECT_TRUE(small(minus(product(product(x, b), x), x), maxAbs(x), 1e-12));
            const V bx = product(b, x), xb = product(x, b);
            EXPECT_TRUE(small(minus(bx, adjoint(bx)), 1, 1e-12));
            EXPECT_TRUE(small(minus(xb, adjoint(xb)), 1, 1e-12));
        }
    }
}

TEST_F(LapackBuiltins, LuFactorsRebuildTheMatrix) {
    std::mt19937 gen(15);
    for (bool complex : {false, true}) {
        const V a = random(&gen, 6, 6, complex);
        std::vector<V> out;
        // With three outputs, P a = L U, where P is a real permutation matrix.
        ASSERT_EQ(runBuiltin(ctx, lu, {a}, 3, &out), kOk);
        ASSERT_EQ(out.size(), 3u);
        const V &L = out[0], &U = out[1], &P = out[2];
        EXPECT_FALSE(P.isComplex);
        EXPECT_TRUE(closeTo(product(P, a), product(L, U), 1e-14));
        // Elements are read row by row (i * 6 + j): L must have a unit diagonal and zeros above
        // it, and U must have zeros below its diagonal, all exactly.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(L.re[size_t(i * 6 + i)], 1.0);
            for (int j = i + 1; j < 6; ++j) EXPECT_EQ(L.re[size_t(i * 6 + j)], 0.0);
            for (int j = 0; j < i; ++j) EXPECT_EQ(U.re[size_t(i * 6 + j)], 0.0);
        }
        // With two outputs the permutation is folded into the first factor, so its product with
        // the second rebuilds a itself.
        ASSERT_EQ(runBuiltin(ctx, lu, {a}, 2, &out), kOk);
        EXPECT_TRUE(closeTo(product(out[0], out[1]), a, 1e-14));
        ASSERT_EQ(runBuiltin(ctx, lu, {a}, 1, &out), kOk);
        ASSERT_EQ(out.size(), 1u);
    }
}

// det and rcond against LAPACK called here on the same column-order copy.
TEST_F(LapackBuiltins, DeterminantAndConditionAgreeWithLapack) {
    std::mt19937 gen(16);
    for (int n : {1, 4, 9}) {
        const V a = random(&gen, n, n, false);
        std::vector<double> f(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) f[size_t(i + n * j)] = a.re[size_t(i * n + j)];
        std::vector<int32_t> ipiv(static_cast<size_t>(n)), iwork(static_cast<size_t>(n));
        std::vector<double> work(static_cast<size_t>(4 * n));
        int32_t info = 0;
        // The 1-norm must be taken before dgetrf_ overwrites f with its factors, because dgecon_
        // needs the norm of the original matrix; the trailing 1 is the hidden length of the "1"
        // string argument.
        const double norm = dlange_("1", &n, &n, f.data(), &n, work.data(), 1);
        dgetrf_(&n, &n, f.data(), &n, ipiv.data(), &info);
        double d = 1, rc = 0;
        // det(A) is the product of U's diagonal, negated once for each row swap; ipiv is 1-based,
        // so a row k that kept its place has ipiv[k] == k + 1.
        for (int k = 0; k < n; ++k) d *= ipiv[size_t(k)] != k + 1 ? -f[size_t(k + n * k)] : f[size_t(k + n * k)];
        dgecon_("1", &n, f.data(), &n, &norm, &rc, work.data(), iwork.data(), &info, 1);
        EXPECT_TRUE(closeTo(one(ctx, det, {a}), D(d), 1e-12)) << n;
        // rcond is compared to 1e-10, looser than det's 1e-12.
        EXPECT_TRUE(closeTo(one(ctx, rcond, {a}), D(rc), 1e-10)) << n;
    }
    for (int n : {3, 7}) {
        const V a = random(&gen, n, n, true);
        // Complex elements are interleaved real and imaginary parts, so f holds 2 n^2 doubles;
        // work has 4n doubles, which is the 2n complex entries zgecon_ needs, and rwork holds 2n
        // reals.
        std::vector<double> f(size_t(2 * n) * n), work(size_t(4 * n)), rwork(size_t(2 * n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                f[size_t(2 * (i + n * j))] = a.re[size_t(i * n + j)];
                f[size_t(2 * (i + n * j) + 1)] = a.im[size_t(i * n + j)];
            }
        std::vector<int32_t> ipiv(static_cast<size_t>(n));
        int32_t info = 0;
        const double norm = zlange_("1", &n, &n, f.data(), &n, rwork.data(), 1);
        zgetrf_(&n, &n, f.data(), &n, ipiv.data(), &info);
        double rc = 0;
        zgecon_("1", &n, f.data(), &n, &norm, &rc, work.data(), rwork.data(), &info, 1);
        EXPECT_TRUE(closeTo(one(ctx, rcond, {a}), D(rc), 1e-10)) << n;
        double dr = 1, di = 0;
        for (int k = 0; k < n; ++k) {
            const double xr = f[size_t(2 * (k + n * k))], xi = f[size_t(2 * (k + n * k) + 1)];
            // The new real part is kept in r, because di must still be computed from the old dr.
            const double r = dr * xr - di * xi;
            di = dr * xi + di * xr;
            dr = r;
            if (ipiv[size_t(k)] != k + 1) dr = -dr, di = -di;
        }
        EXPECT_TRUE(closeTo(one(ctx, det, {a}), Z(dr, di), 1e-12)) << n;
    }
    // A complex determinant: the product of a triangular matrix's diagonal.
    const V t = Cx(M(2, 2, {2, 5, 0, 3}), {1, 7, 0, -1});  // (2+i)(3-i) = 7+i
    EXPECT_TRUE(closeTo(one(ctx, det, {t}), Z(7, 1), 1e-15));
}

TEST_F(LapackBuiltins, TheFreeAreaCheckCoversTheRoutinesMinimum) {
    std::mt19937 gen(17);
    auto r = [&](int m, int n, bool c) { return random(&gen, m, n, c); };
    const std::vector<WorkspaceCase> cases = {
        {"mtimes", mtimes, {r(3, 4, false), r(4, 2, false)}, 1},
        {"mtimes complex", mtimes, {r(3, 4, true), r(4, 2, true)}, 1},
        {"mtimes mixed", mtimes, {r(3, 4, false), r(4, 2, true)}, 1},
        {"mldivide square", mldivide, {r(4, 4, false), r(4, 3, true)}, 1},
        {"mldivide complex square", mldivide, {r(4, 4, true), r(4, 9, false)}, 1},
        {"mldivide tall", mldivide, {r(6, 3, false), r(6, 2, true)}, 1},
        {"mldivide wide", mldivide, {r(2, 5, true), r(2, 4, false)}, 1},
        {"mrdivide square", mrdivide, {r(3, 4, true), r(4, 4, false)}, 1},
        {"mrdivide complex square", mrdivide, {r(9, 4, false), r(4, 4, true)}, 1},
        {"mrdivide tall", mrdivide, {r(2, 3, true), r(6, 3, false)}, 1},
        {"mrdivide wide", mrdivide, {r(4, 5, false), r(2, 5, true)}, 1},
        {"lu 1", lu, {r(5, 5, false)}, 1},
        {"lu 2", lu, {r(5, 5, false)}, 2},
        {"lu 3 complex", lu, {r(5, 5, true)}, 3},
        {"inv", inv, {r(5, 5, false)}, 1},
        {"inv complex", inv, {r(5, 5, true)}, 1},
        {"pinv tall", pinv, {r(7, 3, false)}, 1},
        {"pinv wide complex", pinv, {r(3, 7, true)}, 1},
        {"det complex", det, {r(5, 5, true)}, 1},
        {"rcond", rcond, {r(5, 5, false)}, 1},
        {"rcond complex", rcond, {r(5, 5, true)}, 1},
    };
    for (const WorkspaceCase& c : cases) checkFreeAreaMinimum(ctx, c);
}

// Every write during the test is collected here, so that an empty gStreams shows nothing was
// printed.
std::string gStreams;
int32_t captureWrite(EngineContext*, int32_t, const char* text, int32_t length, intptr_t) {
    gStreams.append(text, size_t(length));
    return kOk;
}

// The handler records the routine and the parameter; nothing reaches the
// program's output (either stream): the error is "Bad argument" alone.
TEST_F(LapackBuiltins, AnIllegalArgumentIsBadArgumentWithoutAMessage) {
    // The table is static, so it stays alive after the registration call.
    static FunctionTableEntry console[2] = {};
    std::strcpy(console[0].name, "+write");
    console[0].function = asTableFunction(captureWrite);
    ASSERT_EQ(registerFunctionTable(ctx, console), kOk);
    gStreams.clear();
    char name[8] = {};
    int32_t parameter = 0;

    // LAPACK: a negative order.
    int32_t n = -1, nrhs = 1, ld = 1, info = 0, ipiv = 0;
    double a = 0, b = 0;
    // beginCall is made before each call, so that handler state from an earlier call is not seen
    // by the next check.
    lapack::beginCall();
    dgesv_(&n, &nrhs, &a, &ld, &ipiv, &b, &ld, &info);
    EXPECT_EQ(info, -1);
    ASSERT_TRUE(lapack::errorHandlerReached(name, &parameter));
    EXPECT_STREQ(name, "DGESV");
    EXPECT_EQ(parameter, 1);
    EXPECT_EQ(lapack::checkCall(ctx, lapack::Routine::Dgesv, info), kBadArg);

    // BLAS: a leading dimension below the rows (parameter 8, LDA).
    const int32_t m = 2, k = 1, lda = 1;
    const double alpha = 1, beta = 0;
    double x[2] = {}, y[2] = {}, c[4] = {};
    lapack::beginCall();
    dgemm_("N", "N", &m, &m, &k, &alpha, x, &lda, y, &k, &beta, c, &m, 1, 1);
    ASSERT_TRUE(lapack::errorHandlerReached(name, &parameter));
    EXPECT_STREQ(name, "DGEMM");
    EXPECT_EQ(parameter, 8);
    EXPECT_EQ(lapack::checkCall(ctx, lapack::Routine::Dgemm, 0), kBadArg);

    // A negative INFO without the handler (a routine's own check).
    lapack::beginCall();
    // A negative INFO alone is enough for kBadArg, even when the handler was not called.
    EXPECT_EQ(lapack::checkCall(ctx, lapack::Routine::Dgeev, -4), kBadArg);

    // eig of a matrix with a NaN: the library's Hessenberg QR refuses it.
    std::vector<V> out;
    EXPECT_EQ(runBuiltin(ctx, table(lapackEig), {M(2, 2, {NAN, 1, 2, 3})}, 1, &out), kBadArg);
    EXPECT_EQ(gStreams, "");

    // The next call starts clean.
    lapack::beginCall();
    EXPECT_EQ(lapack::checkCall(ctx, lapack::Routine::Dgesv, 0), kOk);
}

// The second run of these tests puts the reference libraries first in the
// library path: they must then be the ones that answer.
TEST(LapackProvider, TheLibraryPathChoosesTheProvider) {
    Dl_info lapackInfo{}, blasInfo{};
    // dladdr gives the shared object that holds each symbol, so the test sees which library
    // actually resolved dgesv_ and dgemm_.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dgesv_), &lapackInfo), 0);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dgemm_), &blasInfo), 0);
    std::printf("LAPACK from %s, BLAS from %s\n", lapackInfo.dli_fname, blasInfo.dli_fname);
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const std::string folders = path ? path : "";
    const std::string lapackFile = lapackInfo.dli_fname, blasFile = blasInfo.dli_fname;
    // The folder is the file path up to its last '/'; the last part of that folder must then be
    // "/lapack" or "/blas" when the library path names such a folder.
    const std::string lapackFolder = lapackFile.substr(0, lapackFile.rfind('/'));
    const std::string blasFolder = blasFile.substr(0, blasFile.rfind('/'));
    if (folders.find("/lapack") != std::string::npos) {
        EXPECT_EQ(lapackFolder.substr(lapackFolder.rfind('/')), "/lapack");
    }
    if (folders.find("/blas") != std::string::npos) {
        EXPECT_EQ(blasFolder.substr(blasFolder.rfind('/')), "/blas");
    }
}

}  // namespace
}  // namespace kvx::testing
