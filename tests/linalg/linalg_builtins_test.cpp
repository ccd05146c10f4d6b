/*
 * Checks the interpreter-level linear algebra builtins end to end through runBuiltin on the
 * OperatorTest fixture's ctx. Each builtin is bound once into an AnyBuiltin by table; sqrtm and
 * logm share one entry point told apart by a selector constant. The tests rebuild inputs from the
 * factor outputs (L U, U T U', Q R, P H P'), check output shapes and when outputs are real or
 * complex, and follow how the outputs change with the number of results asked for. Bad arguments
 * are checked for their exact status codes through failsWithCode.
 */
#include "lib/linalg/linalg_builtins.h"

#include <gtest/gtest.h>

#include <cmath>

#include "linalg/stack_values.h"

namespace kvx::testing {
namespace {

const AnyBuiltin lu = table(builtinLu);
const AnyBuiltin hess = table(builtinHess);
const AnyBuiltin schur = table(builtinSchur);
const AnyBuiltin balance = table(builtinBalance);
const AnyBuiltin expm = table(builtinExpm);
// sqrtm and logm run the same builtin. Only the selector constant bound here differs.
const AnyBuiltin sqrtm = table(builtinMatrixFunction, kMatrixFunctionSqrt);
const AnyBuiltin logm = table(builtinMatrixFunction, kMatrixFunctionLog);
const AnyBuiltin householder = table(builtinHouseholder);
const AnyBuiltin householderapply = table(builtinHouseholderApply);
const AnyBuiltin qr = table(builtinQr);

class LinalgBuiltins : public OperatorTest {};

// With three outputs L U equals P A, so the input is permuted by P before the comparison.
V permuteRows(const V& a, const V& p) {  // P * A
    return product(p, a);
}

TEST_F(LinalgBuiltins, LuOutputsReproduceTheMatrix) {
    const std::vector<V> inputs = {
        M(3, 3, {2, 1, 1, 4, -6, 0, -2, 7, 2}), M(3, 2, {1, 2, 3, 4, 5, 6}), M(2, 3, {1, 2, 3, 4, 5, 6}),
        Cx(M(2, 2, {1, 2, 3, 4}), {1, 0, -1, 2}), M(2, 2, {1, 2, -1, 3})};
    for (const V& a : inputs) {
        std::vector<V> out;
        ASSERT_EQ(runBuiltin(ctx, lu, {a}, 3, &out), kOk);
        ASSERT_EQ(out.size(), 3u);
        const V &L = out[0], &U = out[1], &P = out[2];
        const int m = a.dims[0], n = a.dims[1], k = std::min(m, n);
        // For k = min(m, n), L is m-by-k, U is k-by-n and P is m-by-m. For example, a 3x2 input
        // gives L 3x2, U 2x2 and P 3x3.
        EXPECT_EQ(L.dims, (std::vector<int32_t>{m, k}));
        EXPECT_EQ(U.dims, (std::vector<int32_t>{k, n}));
        EXPECT_EQ(P.dims, (std::vector<int32_t>{m, m}));
        EXPECT_FALSE(P.isComplex);
        EXPECT_EQ(L.isComplex, a.isComplex);
        EXPECT_TRUE(closeTo(product(L, U), permuteRows(a, P), 1e-14)) << a;
        // L always has a unit diagonal, even for complex input.
        for (int i = 0; i < k; ++i) EXPECT_EQ(L.re[i * k + i], 1.0);
        // With two outputs the row permutation is folded into the first output, so its product
        // with U gives A itself.
        ASSERT_EQ(runBuiltin(ctx, lu, {a}, 2, &out), kOk);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_TRUE(closeTo(product(out[0], out[1]), a, 1e-14)) << a;
    }
    std::vector<V> out;
    // Ties keep the first row: P is the identity.
    ASSERT_EQ(runBuiltin(ctx, lu, {M(2, 2, {1, 2, -1, 3})}, 3, &out), kOk);
    // |1| equals |-1|, so no swap happens and P is exactly the identity.
    EXPECT_TRUE(closeTo(out[2], eye(2), 0));
    // A zero first column: L = I, U = A, P = I.
    ASSERT_EQ(runBuiltin(ctx, lu, {M(2, 2, {0, 1, 0, 2})}, 3, &out), kOk);
    // A zero first column is skipped, not divided by, so the factors are exact copies with no
    // rounding.
    EXPECT_TRUE(closeTo(out[0], eye(2), 0));
    EXPECT_TRUE(closeTo(out[1], M(2, 2, {0, 1, 0, 2}), 0));
    // One output: the factored matrix in pivot order.
    ASSERT_EQ(runBuiltin(ctx, lu, {M(2, 2, {1, 2, 4, 4})}, 1, &out), kOk);
    // Row [4 4] becomes the pivot because 4 > 1. The multiplier is 1/4 = 0.25, and U's last entry
    // is 2 - 0.25*4 = 1, all packed into one matrix.
    EXPECT_TRUE(closeTo(out[0], M(2, 2, {4, 4, 0.25, 1}), 0));
    // An empty input still fills all three requested outputs.
    ASSERT_EQ(runBuiltin(ctx, lu, {Empty()}, 3, &out), kOk);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(failsWithCode(ctx, lu, {Str("ab")}, kWrongType47));
}

TEST_F(LinalgBuiltins, HessAndSchurReproduceTheMatrix) {
    const V a = M(4, 4, {4, 1, -2, 2, 1, 2, 0, 1, -2, 0, 3, -2, 2, 1, -2, -1});
    std::vector<V> out;
    ASSERT_EQ(runBuiltin(ctx, hess, {a}, 2, &out), kOk);
    const V &P = out[0], &H = out[1];
    // Entries below the subdiagonal must be exact zeros, not merely small.
    for (int i = 2; i < 4; ++i)
        for (int j = 0; j + 1 < i; ++j) EXPECT_EQ(H.re[i * 4 + j], 0.0);
    // P is unitary and H is similar to A, so P H P' rebuilds A.
    EXPECT_TRUE(closeTo(product(product(P, H), adjoint(P)), a, 1e-14));

    const std::vector<V> inputs = {a, M(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}),
                                   Cx(M(2, 2, {1, 2, 3, 4}), {0, 1, -1, 0.5})};
    for (const V& x : inputs) {
        // U T U' must rebuild the input for a general real matrix, a cyclic permutation matrix and
        // a complex matrix.
        ASSERT_EQ(runBuiltin(ctx, schur, {x}, 2, &out), kOk);
        EXPECT_TRUE(closeTo(product(product(out[0], out[1]), adjoint(out[0])), x, 1e-13)) << x;
    }
    // [1 2; 3 4] is split into a triangular T with the eigenvalues in order.
    ASSERT_EQ(runBuiltin(ctx, schur, {M(2, 2, {1, 2, 3, 4})}, 1, &out), kOk);
    // The eigenvalues are (5 +- sqrt 33)/2 and the smaller comes first on the diagonal, with an
    // exact 0 below it.
    EXPECT_NEAR(out[0].re[0], (5 - std::sqrt(33.0)) / 2, 1e-14);
    EXPECT_EQ(out[0].re[2], 0.0);
    // A rotation keeps its 2-by-2 block; "c" makes it complex triangular.
    ASSERT_EQ(runBuiltin(ctx, schur, {M(2, 2, {0, 1, -1, 0})}, 1, &out), kOk);
    // The rotation's eigenvalues are +-i, so the real form keeps a 2x2 block and stays real.
    EXPECT_FALSE(out[0].isComplex);
    ASSERT_EQ(runBuiltin(ctx, schur, {M(2, 2, {0, 1, -1, 0}), Str("complex")}, 2, &out), kOk);
    ASSERT_TRUE(out[0].isComplex && out[1].isComplex);
    // In complex form the diagonal of T holds +i and then -i.
    EXPECT_NEAR(out[1].im[0], 1.0, 1e-15);
    EXPECT_NEAR(out[1].im[3], -1.0, 1e-15);
    EXPECT_TRUE(closeTo(product(product(out[0], out[1]), adjoint(out[0])), complexOf(M(2, 2, {0, 1, -1, 0})), 1e-15));
    // The option "c" is accepted as a short form of "complex".
    ASSERT_EQ(runBuiltin(ctx, schur, {M(2, 2, {0, 1, -1, 0}), Str("c")}, 1, &out), kOk);
    EXPECT_TRUE(out[0].isComplex);
    // A real matrix whose eigenvalues are real gets a real T even when "c" is given.
    ASSERT_EQ(runBuiltin(ctx, schur, {M(2, 2, {1, 2, 0, 3}), Str("c")}, 2, &out), kOk);
    EXPECT_FALSE(out[1].isComplex);
    ASSERT_EQ(runBuiltin(ctx, schur, {D(5)}, 2, &out), kOk);
    // For a scalar, U is exactly 1.
    EXPECT_TRUE(closeTo(out[0], D(1), 0));
    ASSERT_EQ(runBuiltin(ctx, schur, {Empty()}, 2, &out), kOk);
    EXPECT_EQ(out.size(), 2u);
    // An unknown option string is rejected with its own code before any size check.
    EXPECT_TRUE(failsWithCode(ctx, schur, {a, Str("x")}, kUnknownOpt));
    EXPECT_TRUE(failsWithCode(ctx, schur, {Row({1, 2})}, kNonSquareSize));
    EXPECT_TRUE(failsWithCode(ctx, hess, {Row({1, 2})}, kNonSquareSize));
}

TEST_F(LinalgBuiltins, BalanceGivesSimilarMatrixAndPowerOfTwoScaling) {
    const V a = M(3, 3, {1, 100, 10000, 0.01, 1, 100, 0.0001, 0.01, 1});
    std::vector<V> out;
    ASSERT_EQ(runBuiltin(ctx, balance, {a}, 2, &out), kOk);
    const V &T = out[0], &B = out[1];
    for (int i = 0; i < 3; ++i) {
        int e;
        // Each diagonal entry of T (stride 4 in a 3x3) has mantissa 0.5, so the scaling is an
        // exact power of two and adds no rounding.
        EXPECT_EQ(std::frexp(T.re[i * 4], &e), 0.5);
        // B = T^-1 A T entry by entry: B(i,j) = A(i,j) * t_j / t_i.
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(B.re[i * 3 + j], a.re[i * 3 + j] * T.re[j * 4] / T.re[i * 4]);
    }
    EXPECT_TRUE(failsWithCode(ctx, balance, {Str("a")}, kWrongType47));
}

TEST_F(LinalgBuiltins, Expm) {
    // The exponential of the zero matrix is exactly I, with tolerance 0.
    EXPECT_TRUE(givesClose(ctx, expm, {M(3, 3, std::vector<double>(9, 0.0))}, eye(3), 0));
    // N = [0 1; 0 0] has N^2 = 0, so exp(N) = I + N.
    EXPECT_TRUE(givesClose(ctx, expm, {M(2, 2, {0, 1, 0, 0})}, M(2, 2, {1, 1, 0, 1}), 1e-15));
    EXPECT_TRUE(givesClose(ctx, expm, {M(2, 2, {1, 0, 0, 2})}, M(2, 2, {std::exp(1.0), 0, 0, std::exp(2.0)}), 1e-14));
    // exp(i*pi) = -1 for the 1x1 complex case.
    EXPECT_TRUE(givesClose(ctx, expm, {Cx(M(1, 1, {0}), {M_PI})}, Cx(D(-1), {0}), 1e-14));
    // Calls the builtin directly with a trailing 0 instead of through the table, and expects an
    // empty input to give an empty result.
    EXPECT_TRUE(runsTo(ctx, [](EngineContext* c, int32_t i, int32_t o) { return builtinExpm(c, i, o, 0); }, {Empty()},
                       Empty()));
    EXPECT_TRUE(failsWithCode(ctx, expm, {Row({1, 2})}, kNonSquareSize));
    // A single-precision input is rejected with kWrongType47.
    EXPECT_TRUE(failsWithCode(ctx, expm, {S(1, "single")}, kWrongType47));
}

TEST_F(LinalgBuiltins, SqrtmAndLogm) {
    EXPECT_TRUE(givesClose(ctx, sqrtm, {M(2, 2, {4, 0, 0, 9})}, M(2, 2, {2, 0, 0, 3}), 1e-15));
    // A negative scalar gets the principal root 2i.
    EXPECT_TRUE(givesClose(ctx, sqrtm, {D(-4)}, Z(0, 2), 1e-15));
    // Repeated eigenvalues: the Jordan block's root keeps its coupling.
    EXPECT_TRUE(givesClose(ctx, sqrtm, {M(2, 2, {1, 1, 0, 1})}, M(2, 2, {1, 0.5, 0, 1}), 1e-15));
    // The root of a Jordan block keeps its off-diagonal term: [1 0.5; 0 1]^2 = [1 1; 0 1].
    EXPECT_TRUE(givesClose(ctx, sqrtm, {eye(2)}, eye(2), 1e-15));
    // A non-triangular matrix: X * X = A.
    const V a = M(3, 3, {5, 2, 1, 2, 6, 2, 1, 2, 7});
    std::vector<V> out;
    // The second output is an error estimate; the first must square back to a within 1e-13.
    ASSERT_EQ(runBuiltin(ctx, sqrtm, {a}, 2, &out), kOk);
    EXPECT_TRUE(closeTo(product(out[0], out[0]), a, 1e-13));
    EXPECT_LE(out[1].re[0], 1e-14);  // the estimate
    ASSERT_EQ(runBuiltin(ctx, sqrtm, {M(2, 2, {4, 0, 0, 9})}, 2, &out), kOk);
    // For this diagonal input the estimate is exactly 2^-52, the double epsilon.
    EXPECT_EQ(out[1].re[0], 0x1p-52);
    ASSERT_EQ(runBuiltin(ctx, sqrtm, {Empty()}, 2, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], Empty(), 0));
    // An empty input gives an empty root and an estimate of exactly 0.
    EXPECT_TRUE(closeTo(out[1], D(0), 0));

    // [1 1; 0 1] is I + N with N^2 = 0, so its logarithm is N.
    EXPECT_TRUE(givesClose(ctx, logm, {M(2, 2, {1, 1, 0, 1})}, M(2, 2, {0, 1, 0, 0}), 1e-14));
    EXPECT_TRUE(givesClose(ctx, logm, {eye(3)}, M(3, 3, std::vector<double>(9, 0.0)), 1e-15));
    double e = std::exp(1.0);
    EXPECT_TRUE(givesClose(ctx, logm, {M(2, 2, {e, 0, 0, e * e})}, M(2, 2, {1, 0, 0, 2}), 1e-14));
    // logm of a rotation by 1 radian is the generator [0 1; -1 0].
    EXPECT_TRUE(givesClose(ctx, logm, {M(2, 2, {std::cos(1.0), std::sin(1.0), -std::sin(1.0), std::cos(1.0)})},
                           M(2, 2, {0, 1, -1, 0}), 1e-14));
    // exp(logm(A)) = A for a general matrix.
    ASSERT_EQ(runBuiltin(ctx, logm, {a}, 2, &out), kOk);
    // Round trip: feeding logm's result to expm must give back the original symmetric matrix.
    std::vector<V> back;
    ASSERT_EQ(runBuiltin(ctx, expm, {out[0]}, 1, &back), kOk);
    EXPECT_TRUE(closeTo(back[0], a, 1e-13));
    EXPECT_LE(out[1].re[0], 1e-13);
    // A zero eigenvalue gives non-finite entries.
    ASSERT_EQ(runBuiltin(ctx, logm, {M(2, 2, {0, 1, 0, 1})}, 1, &out), kOk);
    // The status is still success; only the values show the zero eigenvalue, as non-finite
    // entries.
    bool finite = true;
    for (double x : out[0].re) finite = finite && std::isfinite(x);
    EXPECT_FALSE(finite);
    EXPECT_TRUE(failsWithCode(ctx, logm, {Row({1, 2})}, kNonSquareSize));
    EXPECT_TRUE(failsWithCode(ctx, sqrtm, {Str("a")}, kWrongType));
}

TEST_F(LinalgBuiltins, HouseholderAndApply) {
    std::vector<V> out;
    // With two outputs the reflector returns v with leading entry 1 and its scalar beta.
    ASSERT_EQ(runBuiltin(ctx, householder, {Col({3, 4})}, 2, &out), kOk);
    ASSERT_EQ(out.size(), 2u);
    const V v = out[0];
    const double beta = out[1].re[0];
    EXPECT_EQ(v.re[0], 1.0);
    // Applying the reflector to the vector it was built from gives [-5; 0], since |[3 4]| = 5.
    ASSERT_EQ(runBuiltin(ctx, householderapply, {Col({3, 4}), v, D(beta)}, 1, &out), kOk);
    EXPECT_TRUE(closeTo(out[0], Col({-5, 0}), 1e-15));
    ASSERT_EQ(runBuiltin(ctx, householder, {Col({0, 0, 0})}, 2, &out), kOk);
    // A zero vector gives v = e1 and beta = 0.
    EXPECT_TRUE(closeTo(out[0], Col({1, 0, 0}), 0));
    EXPECT_EQ(out[1].re[0], 0.0);
    ASSERT_EQ(runBuiltin(ctx, householder, {D(2)}, 2, &out), kOk);
    // A single entry still gets a non-zero beta, 2, unlike the zero vector's 0.
    EXPECT_EQ(out[1].re[0], 2.0);
    // Right side: A * H with the reflector of [3; 4] applied to the rows.
    ASSERT_EQ(runBuiltin(ctx, householderapply, {Row({3, 4}), v, D(beta), Str("r")}, 1, &out), kOk);
    // "r" applies the reflector from the right, so the row [3 4] maps to [-5 0].
    EXPECT_TRUE(closeTo(out[0], Row({-5, 0}), 1e-15));
    // A complex reflector makes a real matrix complex.
    ASSERT_EQ(runBuiltin(ctx, householder, {Cx(Col({1, 0}), {1, 1})}, 2, &out), kOk);
    // A complex v or beta turns a real input into a complex result.
    ASSERT_EQ(runBuiltin(ctx, householderapply, {M(2, 2, {1, 0, 0, 1}), out[0], out[1]}, 1, &out), kOk);
    EXPECT_TRUE(out[0].isComplex);
    // Error cases, in order: empty input, a row instead of a column, a v whose first entry is 0.5
    // instead of 1, a v whose length does not match the column count under "r", and an unknown
    // side option.
    EXPECT_TRUE(failsWithCode(ctx, householder, {Empty()}, kBadSize));
    EXPECT_TRUE(failsWithCode(ctx, householder, {Row({1, 2})}, kNonColumnVector));
    EXPECT_TRUE(failsWithCode(ctx, householderapply, {eye(2), Col({0.5, 1}), D(1)}, kBadArg));
    EXPECT_TRUE(failsWithCode(ctx, householderapply, {eye(2), Col({1, 1, 1}), D(1), Str("r")}, kIncompSize));
    EXPECT_TRUE(failsWithCode(ctx, householderapply, {eye(2), Col({1, 1}), D(1), Str("x")}, kUnknownOpt));
}

TEST_F(LinalgBuiltins, Qr) {
    const V a = M(3, 2, {1, 2, 3, 4, 5, 6});
    std::vector<V> out;
    // With two outputs the full form is returned: Q is 3x3 and orthonormal, and R is 3x2.
    ASSERT_EQ(runBuiltin(ctx, qr, {a}, 2, &out), kOk);
    EXPECT_EQ(out[0].dims, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(out[1].dims, (std::vector<int32_t>{3, 2}));
    EXPECT_TRUE(closeTo(product(out[0], out[1]), a, 1e-14));
    EXPECT_TRUE(closeTo(product(adjoint(out[0]), out[0]), eye(3), 1e-14));
    ASSERT_EQ(runBuiltin(ctx, qr, {a, D(0)}, 2, &out), kOk);
    EXPECT_EQ(out[0].dims, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(out[1].dims, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(out[1].re[4], 0.0);
    EXPECT_EQ(out[1].re[5], 0.0);
    // Pivoting moves the non-zero column first.
    ASSERT_EQ(runBuiltin(ctx, qr, {M(2, 2, {0, 1, 0, 1})}, 3, &out), kOk);
    // Column 0 is zero, so pivoting swaps the columns, and Q R equals A times the permutation
    // matrix.
    EXPECT_TRUE(closeTo(out[2], M(2, 2, {0, 1, 1, 0}), 0));
    EXPECT_TRUE(closeTo(product(out[0], out[1]), product(M(2, 2, {0, 1, 0, 1}), out[2]), 1e-15));
    ASSERT_EQ(runBuiltin(ctx, qr, {M(2, 2, {0, 1, 0, 1}), D(0)}, 3, &out), kOk);
    // With the second argument 0 the permutation comes back as a row of column numbers, [2 1],
    // instead of a matrix.
    EXPECT_TRUE(closeTo(out[2], Row({2, 1}), 0));
    // Complex
    const V c = Cx(M(2, 2, {1, 2, 3, 4}), {1, -1, 0, 2});
    // A complex input must also rebuild from Q R.
    ASSERT_EQ(runBuiltin(ctx, qr, {c}, 2, &out), kOk);
    EXPECT_TRUE(closeTo(product(out[0], out[1]), c, 1e-14));
    ASSERT_EQ(runBuiltin(ctx, qr, {a}, 1, &out), kOk);
    // With one output the entry in row 2, column 1, below the diagonal, reads exactly 0.
    EXPECT_EQ(out[0].re[2], 0.0);
}

}  // namespace
}  // namespace kvx::testing
